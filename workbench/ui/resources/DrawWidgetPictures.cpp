// Draws the widgets' pictures into the folder given as the only argument:
//   draw_widget_pictures workbench/ui/resources
// The PNG files it writes are the ones kept in widgets.qrc; run it again only
// to change their look.
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <cstdlib>

namespace {

// Selection frame of a thumbnail cell: 89 x 114, opaque, a soft orange
// rounded border around a pale warm field the thumbnail sits on.
QImage SelectionFrame() {
  QImage image(89, 114, QImage::Format_RGB888);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath outer;
  outer.addRoundedRect(QRectF(0.5, 0.5, 88, 113), 6, 6);
  QLinearGradient field(0, 0, 0, 114);
  field.setColorAt(0, QColor(255, 247, 232));
  field.setColorAt(1, QColor(255, 232, 196));
  painter.fillPath(outer, field);
  painter.setPen(QPen(QColor(255, 154, 0), 2));
  painter.drawPath(outer);
  painter.setPen(QPen(QColor(255, 210, 150), 1));
  painter.drawRoundedRect(QRectF(3.5, 3.5, 82, 107), 4, 4);
  return image;
}

// Category header, 25 x 27, stretched sideways over the header: a vertical
// gradient with a light top edge and a darker bottom line.
QImage Header(QColor top, QColor bottom, QColor line) {
  QImage image(25, 27, QImage::Format_RGB888);
  QPainter painter(&image);
  QLinearGradient fill(0, 0, 0, 27);
  fill.setColorAt(0, top);
  fill.setColorAt(1, bottom);
  painter.fillRect(image.rect(), fill);
  painter.setPen(QColor(255, 255, 255));
  painter.drawLine(0, 0, 24, 0);
  painter.setPen(line);
  painter.drawLine(0, 26, 24, 26);
  return image;
}

// Button pictures: one strip per image list, pictures side by side, three per
// button (normal, under the mouse, pressed).
enum class Glyph {
  Scan, Save, Close, Menu, Minimise, Maximise, CloseWindow, FitPage, FitWidth, OrgSize,
  TurnLeft, TurnRight, Delete, Undelete, First, Previous, Next, Last
};

// Fills a triangle in the painter's current brush. Its tip is at tip, and its base lies size
// behind along dir, with a half-width of 0.6 × size. The perpendicular n is dir turned by 90°, so
// dir needs unit length for size to be in pixels.
void DrawArrowHead(QPainter& p, QPointF tip, QPointF dir, double size) {
  const QPointF n(-dir.y(), dir.x());
  QPolygonF head;
  head << tip << tip - dir * size + n * size * 0.6 << tip - dir * size - n * size * 0.6;
  p.drawPolygon(head);
}

// Outlines the page, then draws text lines starting a quarter of the way down, spaced 18% of the
// height apart and inset 3 px from each side. For a 40-high rect with top 0, lines fall at 10,
// 17.2, 24.4 and 31.6; the next, 38.8, is not under bottom − 2.
void DrawPage(QPainter& p, const QRectF& r) {
  p.drawRect(r);
  for (double y = r.top() + r.height() * 0.25; y < r.bottom() - 2; y += r.height() * 0.18) {
    p.drawLine(QPointF(r.left() + 3, y), QPointF(r.right() - 3, y));
  }
}

// Draws a 260° open arc in a box inset by 20% on every side, then an arrowhead at the arc's end.
// Qt arc angles are in 1/16 degree, so the clockwise case starts at 200° and ends at 200 − 260 =
// −60°, and the other starts at −20° and ends at 240°, matching end.
void DrawTurn(QPainter& p, const QRectF& box, bool clockwise) {
  const QRectF arc = box.adjusted(box.width() * 0.2, box.height() * 0.2, -box.width() * 0.2,
                                  -box.height() * 0.2);
  p.setBrush(Qt::NoBrush);
  p.drawArc(arc, clockwise ? 200 * 16 : -20 * 16, clockwise ? -260 * 16 : 260 * 16);
  p.setBrush(p.pen().color());
  const double r = arc.width() / 2;
  const QPointF c = arc.center();
  const double end = qDegreesToRadians(clockwise ? -60.0 : 240.0);
  // Screen y grows downwards, so the sine term is subtracted to place the tip on the arc.
  const QPointF tip(c.x() + r * std::cos(end), c.y() - r * std::sin(end));
  const QPointF dir = clockwise ? QPointF(-std::sin(end), -std::cos(end)) : QPointF(std::sin(end), std::cos(end));
  DrawArrowHead(p, tip + dir * 2, dir, r * 0.45);
}

// Draws into box with shapes scaled from its width and height. The exceptions are Menu, Minimise,
// Maximise and the arrows, which use fixed pixel offsets from the centre.
void DrawGlyph(QPainter& p, Glyph glyph, const QRectF& box) {
  const QColor ink(40, 70, 120);
  // Relies on the enum order: First and every later glyph, plus the run Menu through CloseWindow,
  // get the thinner pen. Reordering Glyph changes which glyphs are thin.
  const bool small = glyph >= Glyph::First || (glyph >= Glyph::Menu && glyph <= Glyph::CloseWindow);
  p.setPen(QPen(ink, small ? 1.5 : 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  const QPointF c = box.center();
  const double w = box.width();
  const double h = box.height();
  switch (glyph) {
    case Glyph::Scan:
      DrawPage(p, QRectF(c.x() - w * 0.2, box.top() + h * 0.12, w * 0.4, h * 0.42));
      p.setBrush(QColor(230, 236, 246));
      p.drawRoundedRect(QRectF(box.left() + w * 0.12, c.y() + h * 0.02, w * 0.76, h * 0.3), 3, 3);
      p.setPen(QPen(QColor(40, 170, 90), 2));
      p.drawLine(QPointF(box.left() + w * 0.2, c.y() + h * 0.12), QPointF(box.right() - w * 0.2, c.y() + h * 0.12));
      break;
    case Glyph::Save:
      DrawPage(p, QRectF(c.x() - w * 0.25, box.top() + h * 0.12, w * 0.45, h * 0.72));
      p.setPen(QPen(QColor(210, 40, 40), 2.5));
      p.drawEllipse(QPointF(c.x() + w * 0.15, c.y() + h * 0.15), w * 0.16, w * 0.16);
      break;
    case Glyph::Close:
    case Glyph::CloseWindow: {
      // For ImageList1's 48 × 47 buttons, the box is 41 × 40, so s = 8.8 and the Close circle has
      // radius 14.08.
      const double s = std::min(w, h) * 0.22;
      if (glyph == Glyph::Close) p.drawEllipse(c, s * 1.6, s * 1.6);
      p.drawLine(c + QPointF(-s, -s), c + QPointF(s, s));
      p.drawLine(c + QPointF(s, -s), c + QPointF(-s, s));
      break;
    }
    case Glyph::Menu:
      for (int i = -1; i <= 1; ++i) p.drawLine(QPointF(c.x() - 5, c.y() + 4 * i), QPointF(c.x() + 5, c.y() + 4 * i));
      break;
    case Glyph::Minimise:
      p.drawLine(QPointF(c.x() - 5, c.y() + 4), QPointF(c.x() + 5, c.y() + 4));
      break;
    case Glyph::Maximise:
      p.drawRect(QRectF(c.x() - 5, c.y() - 4, 10, 8));
      break;
    case Glyph::FitPage: {
      DrawPage(p, QRectF(c.x() - w * 0.17, c.y() - h * 0.24, w * 0.34, h * 0.48));
      // DrawArrowHead fills with the current brush, so it is set to ink before the heads are
      // drawn.
      p.setBrush(ink);
      DrawArrowHead(p, QPointF(c.x(), box.top() + h * 0.08), QPointF(0, -1), 5);
      DrawArrowHead(p, QPointF(c.x(), box.bottom() - h * 0.08), QPointF(0, 1), 5);
      break;
    }
    case Glyph::FitWidth:
      DrawPage(p, QRectF(c.x() - w * 0.17, c.y() - h * 0.24, w * 0.34, h * 0.48));
      p.setBrush(ink);
      DrawArrowHead(p, QPointF(box.left() + w * 0.08, c.y()), QPointF(-1, 0), 5);
      DrawArrowHead(p, QPointF(box.right() - w * 0.08, c.y()), QPointF(1, 0), 5);
      break;
    case Glyph::OrgSize: {
      QFont font(QStringLiteral("DejaVu Sans"));
      // Text size follows the box. ImageList3's 53 × 54 button gives a 47-high box, and 47 × 0.34
      // truncates to a pixel size of 15.
      font.setPixelSize(static_cast<int>(h * 0.34));
      font.setBold(true);
      p.setFont(font);
      p.drawText(box, Qt::AlignCenter, QStringLiteral("1:1"));
      break;
    }
    case Glyph::TurnLeft:
    case Glyph::TurnRight:
      DrawTurn(p, box, glyph == Glyph::TurnRight);
      break;
    case Glyph::Delete:
    case Glyph::Undelete:
      DrawPage(p, QRectF(c.x() - w * 0.18, c.y() - h * 0.26, w * 0.36, h * 0.52));
      if (glyph == Glyph::Delete) {
        p.setPen(QPen(QColor(220, 30, 30), 3, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(c + QPointF(-w * 0.14, -h * 0.14), c + QPointF(w * 0.14, h * 0.14));
        p.drawLine(c + QPointF(w * 0.14, -h * 0.14), c + QPointF(-w * 0.14, h * 0.14));
      } else {
        p.setPen(QPen(QColor(30, 150, 70), 2.5, Qt::SolidLine, Qt::RoundCap));
        // The inset box keeps the undo arc inside the page outline. The green pen set just above
        // is also the colour DrawTurn takes for its arrowhead brush.
        DrawTurn(p, box.adjusted(w * 0.1, h * 0.1, -w * 0.1, -h * 0.1), false);
      }
      break;
    case Glyph::First:
    case Glyph::Previous:
    case Glyph::Next:
    case Glyph::Last: {
      const bool left = glyph == Glyph::First || glyph == Glyph::Previous;
      // d mirrors the shape: the triangle's tip sits 4 px toward the pointing side and its base 3
      // px back. The First/Last bar at 5 px lies just beyond the tip.
      const double d = left ? -1 : 1;
      p.setBrush(ink);
      QPolygonF tri;
      tri << QPointF(c.x() + d * 4, c.y()) << QPointF(c.x() - d * 3, c.y() - 5) << QPointF(c.x() - d * 3, c.y() + 5);
      p.drawPolygon(tri);
      if (glyph == Glyph::First || glyph == Glyph::Last) {
        p.drawLine(QPointF(c.x() + d * 5, c.y() - 5), QPointF(c.x() + d * 5, c.y() + 5));
      }
      break;
    }
  }
}

// One button face in a state: 0 normal, 1 under the mouse, 2 pressed.
QImage ButtonPicture(QSize size, Glyph glyph, int state) {
  // Format_RGB888 has no alpha. The grey fill covers the corners outside the rounded face, so they
  // match the tool column's background.
  QImage image(size, QImage::Format_RGB888);
  image.fill(QColor(214, 214, 214));
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  // The 1.5 px inset puts the 1 px border on pixel centres, so it stays sharp.
  const QRectF face = QRectF(image.rect()).adjusted(1.5, 1.5, -1.5, -1.5);
  QLinearGradient fill(0, 0, 0, size.height());
  const QColor tops[] = {QColor(250, 251, 253), QColor(255, 248, 230), QColor(205, 215, 230)};
  const QColor bottoms[] = {QColor(222, 229, 240), QColor(255, 222, 160), QColor(235, 240, 248)};
  const QColor borders[] = {QColor(180, 193, 212), QColor(230, 160, 50), QColor(120, 140, 170)};
  // state indexes three-entry arrays, so it must be 0, 1 or 2.
  fill.setColorAt(0, tops[state]);
  fill.setColorAt(1, bottoms[state]);
  p.setPen(QPen(borders[state], 1));
  p.setBrush(fill);
  p.drawRoundedRect(face, 4, 4);
  // A pressed face nudges the glyph 1 px right and down. The glyph box is then shrunk by 2 px so
  // the glyph keeps clear of the border.
  const double shift = state == 2 ? 1 : 0;
  DrawGlyph(p, glyph, face.translated(shift, shift).adjusted(2, 2, -2, -2));
  return image;
}

// Foot of the tool column (Image1), 64 x 120, on the column's light grey: a
// stack of scanned pages with a red seal over them, standing on a bevelled
// base that closes the column.
QImage ToolColumnFoot() {
  QImage image(64, 120, QImage::Format_RGB888);
  image.fill(QColor(214, 214, 214));
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  // The base: a sunken band across the whole width.
  QLinearGradient base(0, 96, 0, 120);
  // The sunken look comes from a dark line on row 96 with a light line just under it on row 97.
  base.setColorAt(0, QColor(196, 200, 206));
  base.setColorAt(1, QColor(168, 174, 184));
  p.fillRect(QRect(0, 96, 64, 24), base);
  p.setPen(QColor(150, 156, 166));
  p.drawLine(0, 96, 63, 96);
  p.setPen(QColor(236, 238, 241));
  p.drawLine(0, 97, 63, 97);
  // Three pages, fanned, the front one with text lines.
  const QColor ink(40, 70, 120);
  // Pages are painted back to front, from i = 2 down to 0, so the unrotated white front page ends
  // on top. save/restore keeps each page's translate and rotate from adding onto the next one.
  for (int i = 2; i >= 0; --i) {
    p.save();
    p.translate(32, 56);
    p.rotate(-8.0 * i);
    // Around the origin moved to (32, 56), the front page covers x 17–47 and y 26–66. Its text
    // lines run at page y −23, −18, −13, −8, −3 and 2, six lines in all.
    const QRectF page(-15, -30, 30, 40);
    p.setPen(QPen(QColor(150, 160, 176), 1));
    p.setBrush(i == 0 ? QColor(255, 255, 255) : QColor(238, 241, 246));
    p.drawRect(page);
    if (i == 0) {
      p.setPen(QPen(ink, 1.2));
      for (double y = page.top() + 7; y < page.bottom() - 5; y += 5)
        p.drawLine(QPointF(page.left() + 4, y), QPointF(page.right() - 4, y));
    }
    p.restore();
  }
  // The seal over the front page's lower corner.
  p.setPen(QPen(QColor(210, 40, 40), 2.2));
  p.setBrush(QColor(255, 235, 235, 160));
  // The seal is centred at (42, 74) with radius 10, so it overlaps the front page's lower right
  // corner, which ends at (47, 66).
  p.drawEllipse(QPointF(42, 74), 10, 10);
  p.setPen(QPen(QColor(210, 40, 40), 1.4));
  QPolygonF star;
  // Ten points alternate between radius 5 and 2.2 at 36° steps, starting straight up at −90°,
  // which gives a five-pointed star.
  for (int k = 0; k < 10; ++k) {
    const double r = k % 2 == 0 ? 5.0 : 2.2;
    const double a = qDegreesToRadians(-90.0 + 36.0 * k);
    star << QPointF(42 + r * std::cos(a), 74 + r * std::sin(a));
  }
  p.setBrush(QColor(210, 40, 40));
  p.drawPolygon(star);
  return image;
}

// Writes one strip per image list, with every glyph's three states in order, each size.width()
// wide. ImageList1 is 48 × 3 × 3 = 432 px wide and 47 high. The strip is never filled, because the
// pictures cover every pixel. Returns whether QImage::save succeeded.
bool SaveList(const QString& file, QSize size, std::initializer_list<Glyph> glyphs) {
  QImage strip(size.width() * 3 * static_cast<int>(glyphs.size()), size.height(), QImage::Format_RGB888);
  QPainter p(&strip);
  int x = 0;
  for (Glyph glyph : glyphs) {
    for (int state = 0; state < 3; ++state, x += size.width()) {
      p.drawImage(x, 0, ButtonPicture(size, glyph, state));
    }
  }
  // Ends painting before the image is saved, so every drawImage has landed in strip.
  p.end();
  return strip.save(file);
}

}  // namespace

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);  // no display needed
  // The application object is created before the argument check, because font and text rendering
  // in the glyphs need a QGuiApplication.
  QGuiApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: draw_widget_pictures <folder>\n");
    // Exit codes: 2 for a wrong argument count, 1 when a file could not be written, and 0 when
    // every file was written.
    return 2;
  }
  const QString folder = QString::fromLocal8Bit(argv[1]) + QLatin1Char('/');
  // The chain of && stops at the first save that fails, so none of the later files are written in
  // that run.
  const bool ok =
      SelectionFrame().save(folder + QStringLiteral("IcoFram.png")) &&
      Header(QColor(246, 249, 253), QColor(214, 224, 238), QColor(180, 193, 212))
          .save(folder + QStringLiteral("BarItemLeave.png")) &&
      Header(QColor(255, 246, 226), QColor(255, 214, 140), QColor(224, 150, 40))
          .save(folder + QStringLiteral("BarItemMove.png")) &&
      SaveList(folder + QStringLiteral("ImageList1.png"), QSize(48, 47),
               {Glyph::Scan, Glyph::Save, Glyph::Close}) &&
      SaveList(folder + QStringLiteral("ImageList2.png"), QSize(29, 20),
               {Glyph::Menu, Glyph::Minimise, Glyph::Maximise, Glyph::CloseWindow}) &&
      SaveList(folder + QStringLiteral("ImageList3.png"), QSize(53, 54),
               {Glyph::FitPage, Glyph::FitWidth, Glyph::OrgSize, Glyph::TurnLeft, Glyph::TurnRight,
                Glyph::Delete, Glyph::Undelete}) &&
      SaveList(folder + QStringLiteral("ImageList4.png"), QSize(20, 22),
               {Glyph::First, Glyph::Previous, Glyph::Next, Glyph::Last}) &&
      ToolColumnFoot().save(folder + QStringLiteral("ToolColumnFoot.png"));
  return ok ? 0 : 1;
}
