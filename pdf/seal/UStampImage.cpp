#include "UStampImage.h"

#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygon>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QTransform>
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

#include "Errors.h"
#include "Rounding.h"

namespace pagrin {

namespace {

constexpr double kSquareFactor = 1.1811023622047244;  // 30 mm in inches
constexpr double kSealFactor = 1.7716535433070866;    // 45 mm in inches

constexpr PaletteEntry kRed{255, 0, 0};

// The song-style face that stands in for "宋体", and the file it comes from.
const char* const kSongFamily = "AR PL UMing CN";
const char* const kSongFile = "/usr/share/fonts/truetype/arphic/uming.ttc";

// Glyph outlines are taken at this pixel size and scaled into their cells.
constexpr int kOutlineSize = 512;

// Font of one piece of text: GDI-style cell height and character width (a
// full-width glyph is 2 * charWidth wide) and weight (400 normal, 700 bold).
struct CellFont {
  int height = 0;
  int charWidth = 0;
  int weight = 400;
};

enum class Anchor { kTopLeft, kTopCentre, kBottomCentre };

// Finds the song-style face: by family name through the font database
// (fontconfig), else by loading the package's font file into the application's
// fonts (once: afterwards the database lists the family).
QString SongFamily() {
  const QString wanted = QString::fromLatin1(kSongFamily);
  if (QFontDatabase::families().contains(wanted)) return wanted;
  const int id = QFontDatabase::addApplicationFont(QString::fromLatin1(kSongFile));
  if (id < 0) return QString();
  const QStringList loaded = QFontDatabase::applicationFontFamilies(id);
  if (loaded.contains(wanted)) return wanted;
  return loaded.isEmpty() ? QString() : loaded.first();
}

QFont OutlineFont() {
  const auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  if (app == nullptr) throw EToolkitError("stamp drawing needs a QGuiApplication");
  if (QThread::currentThread() != app->thread()) {
    throw EToolkitError("stamp drawing must run in the GUI thread");
  }
  const QString family = SongFamily();
  if (family.isEmpty()) {
    throw EToolkitError(std::string("song-style face not found: family \"") + kSongFamily +
                        "\" or file " + kSongFile + " (package fonts-arphic-uming)");
  }
  QFont font(family);
  font.setPixelSize(kOutlineSize);
  font.setStyleStrategy(QFont::StyleStrategy(QFont::NoAntialias | QFont::PreferOutline));
  font.setHintingPreference(QFont::PreferNoHinting);
  if (QFontInfo(font).family() != family) {
    throw EToolkitError("song-style face \"" + family.toStdString() + "\" cannot be selected");
  }
  return font;
}

void CheckSide(int64_t side) {
  if (side < 1 || side > kMaxStampSide) {
    throw EToolkitError("stamp size out of range: " + std::to_string(side) + " pixels");
  }
}

// The characters of native text, two bytes each (a trailing odd byte is
// dropped), as UTF-16; bytes that are not GBK draw nothing.
std::vector<QString> CharactersOf(const NativeString& text) {
  std::vector<QString> out;
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
    QString s = QString::fromUtf8(NativeToStr(text.substr(i, 2)));
    s.remove(QChar(0xFFFD));
    out.push_back(s);
  }
  return out;
}

// A grey drawing surface, white, painted in black without antialiasing.
class Canvas {
 public:
  Canvas(int width, int height) : image_(width, height, QImage::Format_Grayscale8) {
    image_.fill(255);
    painter_.begin(&image_);
    painter_.setRenderHint(QPainter::Antialiasing, false);
    painter_.setRenderHint(QPainter::TextAntialiasing, false);
  }
  QPainter& Painter() { return painter_; }

  // Ends painting; dark pixels become bit 1, and the bitmap gets {white, red}.
  Bitmap Finish() {
    painter_.end();
    Bitmap bmp(image_.width(), image_.height(), PixelFormat::pf1bit);
    for (int y = 0; y < image_.height(); ++y) {
      const uchar* row = image_.constScanLine(y);
      for (int x = 0; x < image_.width(); ++x) {
        if (row[x] < 128) bmp.SetBit(x, y, true);
      }
    }
    bmp.SetPalette({kWhite, kRed});
    return bmp;
  }

 private:
  QImage image_;
  QPainter painter_;
};

Bitmap BlankStamp(int side) {
  Bitmap bmp(side, side, PixelFormat::pf1bit);
  bmp.SetPalette({kWhite, kRed});
  return bmp;
}

// Draws one character (one text piece) as a GDI TextOut with an opaque white
// background would: the glyph is scaled into a cell of `font.height` by the
// text's advance at 2 * charWidth per em, the cell is anchored at `ref` and
// turned counter-clockwise by `escapement` tenths of a degree about `ref`.
// The ink is clipped to the cell.
void DrawCell(QPainter& p, const QFont& outlineFont, const QString& text, const CellFont& font,
              QPointF ref, Anchor anchor, int escapement = 0) {
  if (text.isEmpty() || font.height <= 0 || font.charWidth <= 0) return;
  const QFontMetricsF metrics(outlineFont);
  const double sx = 2.0 * font.charWidth / kOutlineSize;
  const double sy = font.height / (metrics.ascent() + metrics.descent());
  const double width = metrics.horizontalAdvance(text) * sx;
  const double dx = anchor == Anchor::kTopLeft ? 0.0 : -width / 2;
  const double dy = anchor == Anchor::kBottomCentre ? -font.height : 0.0;

  QTransform cell;  // cell coordinates (origin top-left) to device
  cell.translate(ref.x(), ref.y());
  cell.rotate(-escapement / 10.0);
  cell.translate(dx, dy);
  const QTransform glyph =
      QTransform::fromScale(sx, sy) * QTransform::fromTranslate(0, metrics.ascent() * sy) * cell;

  QPainterPath outline;
  outline.addText(0, 0, outlineFont, text);
  QPainterPath box;
  box.addRect(QRectF(0, 0, width, font.height));
  const QPainterPath cellArea = cell.map(box);
  const QPainterPath ink = glyph.map(outline);

  p.save();
  p.fillPath(cellArea, Qt::white);
  p.setClipPath(cellArea);
  p.fillPath(ink, Qt::black);
  if (font.weight > 400) {
    // The face has one weight; heavier weights widen the strokes, as GDI's
    // emboldening of a face without a bold member does.
    const double em = std::min(2.0 * font.charWidth, kOutlineSize * sy);
    QPen pen(Qt::black, em * (font.weight - 400) / 8000.0);
    pen.setJoinStyle(Qt::RoundJoin);
    p.strokePath(ink, pen);
  }
  p.restore();
}

}  // namespace

int NearestInt(double x) {
  // Values beyond the int range (absurd resolutions) saturate; callers reject them.
  return RoundHalfEven<int>(x).value_or(x < 0 ? INT_MIN : INT_MAX);
}

int SquareStampGeometry::NameGap(int n) const {
  return NearestInt(static_cast<double>(side - 2 * pen - 2 * n * nameCharWidth) / (n + 1));
}

SquareStampGeometry SquareStampGeometryFor(int resolution) {
  SquareStampGeometry g;
  g.side = NearestInt(resolution * kSquareFactor);
  g.pen = NearestInt(g.side / 35.0);
  g.half = g.pen / 2;
  g.rowHeight = NearestInt((g.side - 6.0 * g.pen) / 3.0);
  g.headCharWidth = NearestInt((g.side - 7.0 * g.pen) / 8.0);
  g.nameCharWidth = NearestInt((g.side - 9.0 * g.pen) / 12.0);
  return g;
}

int RoundSealRadiusFor(int resolution) {
  const double across = std::clamp(std::trunc(resolution * kSealFactor),
                                   static_cast<double>(INT_MIN), static_cast<double>(INT_MAX));
  return static_cast<int>(across) / 2;
}

Bitmap DrawSquareStamp(int resolution, const NativeString& typeName, bool empty) {
  const SquareStampGeometry g = SquareStampGeometryFor(resolution);
  CheckSide(g.side);
  if (empty) return BlankStamp(g.side);

  const QFont outlineFont = OutlineFont();
  Canvas canvas(g.side, g.side);
  QPainter& p = canvas.Painter();

  // Frame: the outer band of P pixels, white inside.
  const int w = g.side;
  p.fillRect(0, 0, w, g.pen, Qt::black);
  p.fillRect(0, w - g.pen, w, g.pen, Qt::black);
  p.fillRect(0, 0, g.pen, w, Qt::black);
  p.fillRect(w - g.pen, 0, g.pen, w, Qt::black);

  const CellFont headFont{g.rowHeight, g.headCharWidth, 800};
  const std::vector<std::string> heads = {"报关专用", "电子签章"};
  for (int row = 1; row <= 2; ++row) {
    const std::vector<QString> chars = CharactersOf(StrToNative(heads[row - 1]));
    for (int i = 0; i < static_cast<int>(chars.size()); ++i) {
      DrawCell(p, outlineFont, chars[i], headFont, QPointF(g.HeadX(i), g.RowY(row)),
               Anchor::kTopLeft);
    }
  }

  const CellFont nameFont{g.rowHeight, g.nameCharWidth, 900};
  const std::vector<QString> name = CharactersOf(typeName);
  const int n = static_cast<int>(name.size());
  for (int i = 0; i < n; ++i) {
    DrawCell(p, outlineFont, name[i], nameFont, QPointF(g.NameX(i, n), g.RowY(3)),
             Anchor::kTopLeft);
  }
  return canvas.Finish();
}

std::optional<Bitmap> DrawRoundSeal(const NativeString& owner, const NativeString& usage, int kind,
                                    int radius) {
  if (owner.size() % 2 != 0) return std::nullopt;
  const int r = radius;
  CheckSide(2 * static_cast<int64_t>(r));
  if (kind != 0 && kind != 1) return BlankStamp(2 * r);

  const QFont outlineFont = OutlineFont();
  Canvas canvas(2 * r, 2 * r);
  QPainter& p = canvas.Painter();

  // Ring.
  const int pw = NearestInt(2.0 * r / 35.0);
  const int inset = pw / 2;
  p.setPen(QPen(Qt::black, pw));
  p.setBrush(Qt::white);
  p.drawEllipse(QRectF(inset, inset, 2 * r - 2 * inset, 2 * r - 2 * inset));

  // Five-pointed star, one point straight up, filled solid (winding rule).
  const int e = kind == 0 ? NearestInt(0.333 * r) : NearestInt(0.28 * r);
  const QPoint starOrigin(r, kind == 0 ? r : r - e / 2);
  QPolygon star;
  for (const int degrees : {162, 18, 234, 90, 306}) {
    const double a = degrees * std::numbers::pi / 180.0;
    star << starOrigin + QPoint(NearestInt(e * std::cos(a)), -NearestInt(e * std::sin(a)));
  }
  p.setPen(QPen(Qt::black, 1));
  p.setBrush(Qt::black);
  p.drawPolygon(star, Qt::WindingFill);

  // Owner text clockwise over the top: kind 0 spans 270° from 225°, kind 1
  // 190° from 185°. A single character stands centred at the top.
  const QPointF centre(r, r);
  const std::vector<QString> chars = CharactersOf(owner);
  const int n = static_cast<int>(chars.size());
  if (n > 0) {
    const int span = kind == 0 ? 2700 : 1900;
    const int start = kind == 0 ? 2250 : 1850;
    const int step = n > 1 ? span / (n - 1) : 0;
    const int first = n > 1 ? start : start - span / 2;
    const int rimRadius = kind == 0 ? NearestInt(0.9 * r) : NearestInt(0.92 * r);
    const int height = kind == 0 ? NearestInt(0.4 * r) : NearestInt(0.33 * r);
    const double spread = (kind == 0 ? 135.0 : 100.0) / n * std::numbers::pi / 180.0;
    const int width = std::min(NearestInt((kind == 0 ? 0.65 : 0.55) * r * std::sin(spread)),
                               NearestInt(0.35 * height));
    const CellFont font{height, width, kind == 0 ? 600 : 800};
    for (int j = 0; j < n; ++j) {
      const int angle = first - j * step;  // tenths of a degree
      const double theta = angle * std::numbers::pi / 1800.0;
      const QPointF at(NearestInt(std::cos(theta) * rimRadius),
                       -NearestInt(std::sin(theta) * rimRadius));
      DrawCell(p, outlineFont, chars[j], font, centre + at, Anchor::kTopCentre, angle - 900);
    }
  }

  if (kind == 1) {
    const int g = NearestInt(0.31 * r);
    const CellFont font{g, NearestInt(0.31 * g), 600};
    const std::vector<QString> use = CharactersOf(usage);
    const int m = static_cast<int>(use.size());
    for (int j = 0; j < m; ++j) {
      // A single usage character stands centred.
      const int x = m > 1 ? j * (NearestInt(1.18 * r) / (m - 1)) - NearestInt(0.59 * r) : 0;
      DrawCell(p, outlineFont, use[j], font, centre + QPointF(x, r / 2), Anchor::kBottomCentre);
    }
    const std::vector<QString> tail = CharactersOf(StrToNative("专用章"));
    for (int j = 0; j < static_cast<int>(tail.size()); ++j) {
      const int x = j * (NearestInt(0.6 * r) / 2) - NearestInt(0.3 * r);
      DrawCell(p, outlineFont, tail[j], font, centre + QPointF(x, NearestInt(0.85 * r)),
               Anchor::kBottomCentre);
    }
  }
  return canvas.Finish();
}

Bitmap RecolourStampImage(const Bitmap& decoded) {
  Bitmap out = decoded.ConvertedTo(PixelFormat::pf24bit);
  for (int y = 0; y < out.Height(); ++y) {
    uint8_t* px = out.Row(y);
    for (int x = 0; x < out.Width(); ++x, px += 3) {
      if (px[0] == 0) {
        px[0] = px[1] = px[2] = 255;
      } else {
        px[0] = 0;
        px[1] = 0;
        px[2] = 255;
      }
    }
  }
  return out;
}

int StampImageBuilder::PrepareStampImage() {
  prepared_ = true;
  ErrorMessage.clear();
  if (StampSource != 1) return 1;
  try {
    if (StampType == 3) {
      if (NativeTrim(SigTypeCode).empty()) SigTypeCode = "00000000";
      if (NativeTrim(SigType).empty()) {
        SigType = StrToNative("未分类");
        SigTypeName = SigType;
      }
      if (NativeTrim(SigTypeName).empty()) SigTypeName = SigType;
      if (NativePos(StrToNative("其他"), SigTypeName) > 0) SigTypeName = StrToNative("其他");
      StampImage = DrawSquareStamp(SignPageReslution, SigTypeName, StampImageEmpty);
    } else {
      std::optional<Bitmap> seal =
          DrawRoundSeal(StampOwner, StampUsage, StampType, RoundSealRadiusFor(SignPageReslution));
      if (seal) StampImage = std::move(*seal);
    }
  } catch (const std::exception& e) {
    ErrorMessage = e.what();
    return 0;
  }
  return 1;
}

bool StampImageBuilder::DoGetStampImage(Bitmap& aSeal) {
  if (PrepareStampImage() < 1) return false;
  aSeal = StampImage;
  return true;
}

}  // namespace pagrin
