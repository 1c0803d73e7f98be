// Page rendering, page text, the blank-page test and the size check of the
// document, with the poppler renderer installed.
#include <gtest/gtest.h>
#include <zlib.h>

#include <QGuiApplication>
#include <QImage>
#include <QString>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "MyJBIG2.h"
#include "VuZUV.h"
#include "PopplerPageRenderer.h"
#include "Bitmap.h"
#include "pdf/PdfDocTestSupport.h"
#include "support/QtTestSupport.h"

PAGRIN_QT_TEST_APP(QGuiApplication);

namespace pagrin {
namespace {

using test::PdfBuilder;

// Installs the poppler renderer for one test and removes it afterwards.
class RenderTest : public ::testing::Test {
 protected:
  void SetUp() override { InstallPopplerPageRenderer(); }
  void TearDown() override { SetPageRendererFactory({}); }

  static bool Load(TVuZUVDocument& doc, const std::string& bytes) {
    TMemoryStream src;
    src.WriteString(bytes);
    return doc.LoadFromStream(src);
  }
};

std::string Deflate(const std::string& raw) {
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  std::string out(size, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
            static_cast<uLong>(raw.size()), 9);
  out.resize(size);
  return out;
}

// One page per entry: its MediaBox, its content and extra resource entries.
struct PageDef {
  std::string mediaBox = "[0 0 612 792]";
  std::string content;
  std::string resources;
};

PageDef Box(const std::string& mediaBox) {
  PageDef p;
  p.mediaBox = mediaBox;
  return p;
}

// A file whose objects 1 (catalog) and 2 (pages) are followed by page, content
// and the objects of `extra` (number, body); `pad` adds a comment of that many bytes.
std::string BuildPdf(const std::vector<PageDef>& pages,
                     const std::vector<std::pair<int, std::string>>& extra = {},
                     std::size_t pad = 0) {
  PdfBuilder b;
  std::string kids;
  for (std::size_t i = 0; i < pages.size(); ++i) kids += std::to_string(10 + 2 * i) + " 0 R ";
  b.Obj(1, "<</Type/Catalog/Pages 2 0 R>>");
  b.Obj(2, "<</Type/Pages/Kids[" + kids + "]/Count " + std::to_string(pages.size()) + ">>");
  for (std::size_t i = 0; i < pages.size(); ++i) {
    const int n = static_cast<int>(10 + 2 * i);
    b.Obj(n, "<</Type/Page/Parent 2 0 R/MediaBox" + pages[i].mediaBox + "/Resources<<" +
                 pages[i].resources + ">>/Contents " + std::to_string(n + 1) + " 0 R>>");
    b.Stream(n + 1, "<<", pages[i].content);
  }
  for (const auto& [n, body] : extra) b.Obj(n, body);
  if (pad > 0) b.Raw("%" + std::string(pad - 2, 'x') + "\n");
  return b.FinishTable("/Root 1 0 R");
}

// The same file with another /Count in its page tree (same length, offsets kept).
std::string CountSays(std::string pdf, int count) {
  const std::size_t at = pdf.find("/Count ");
  pdf[at + 7] = static_cast<char>('0' + count);
  return pdf;
}

const char kHelvetica[] = "/Font<</F1 5 0 R>>";
const std::pair<int, std::string> kHelveticaObj{
    5, "<</Type/Font/Subtype/Type1/BaseFont/Helvetica/Encoding/WinAnsiEncoding>>"};

// A 1700 x 2200 bilevel image of deterministic marks: blocks, lines and noise.
Bitmap TestPage() {
  Bitmap bmp(1700, 2200, PixelFormat::pf1bit);
  uint32_t seed = 12345;
  for (int y = 0; y < bmp.Height(); ++y) {
    for (int x = 0; x < bmp.Width(); ++x) {
      bool ink = (y >= 100 && y < 300 && x >= 100 && x < 700) || (x % 97 == 0) || (y % 131 == 0);
      if (y >= 1000 && y < 1400 && x >= 200 && x < 1500) {
        seed = seed * 1103515245u + 12345u;
        ink = ((seed >> 16) & 3) == 0;
      }
      bmp.SetBit(x, y, ink);
    }
  }
  bmp.SetDpi(200, 200);
  return bmp;
}

std::string WriteImagePdf(const Bitmap& page, int dpi) {
  TVuZUVDocument writer;
  writer.AddPageImage(page, dpi);
  EXPECT_TRUE(writer.GenerateImagePDF(0));
  TMemoryStream out;
  writer.SaveToStream(out);
  return out.ToString();
}

std::filesystem::path TempDir() {
  auto dir =
      std::filesystem::temp_directory_path() / ("pagrin-render-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  return dir;
}

// --- resolution and size check (no renderer needed) ---------------------------

TEST(PageDpi, FitsTheLongerSideIntoMaxSizeRoundingHalvesToEven) {
  const std::string pdf = BuildPdf(
      {Box("[0 0 612 792]"), Box("[0 0 792 612]"), Box("[0 0 144 100]"), Box("[0 0 0 0]")});
  TVuZUVDocument doc;
  TMemoryStream src;
  src.WriteString(pdf);
  ASSERT_TRUE(doc.LoadFromStream(src));
  struct Case {
    int page, maxSize, dpi;
  } cases[] = {
      {1, 800, 73}, {1, 1584, 144}, {2, 800, 73}, {1, 2200, 200}, {3, 5, 2},  // 2.5 -> 2
      {3, 7, 4},                                                              // 3.5 -> 4
      {3, 1, 0},                                                              // 0.5 -> 0
      {4, 800, 0},                // a page without size has no resolution
      {0, 800, 0},  {5, 800, 0},  // bad page numbers
  };
  for (const Case& c : cases) {
    EXPECT_EQ(doc.GetPageDPI(c.page, c.maxSize), c.dpi) << c.page << " " << c.maxSize;
  }
}

TEST(CheckPdf, AveragePageSizeAgainstTheClampedLimit) {
  // Padding moves the cross-reference table, whose offset then grows by some digits.
  const std::size_t pad = 100000 - BuildPdf({{}, {}}).size();
  std::string pdf = BuildPdf({{}, {}}, {}, pad);
  pdf = BuildPdf({{}, {}}, {}, pad - (pdf.size() - 100000));
  ASSERT_EQ(pdf.size(), 100000u);
  struct Case {
    int32_t limit;
    const char* code;
    bool text;
    int32_t stored;
  } cases[] =
      {
          {40000, "1000", true, 40000},  {60000, "0000", false, 60000},
          {10000, "1000", true, 40000},  {300000, "0000", false, 256000},
          {50000, "0000", false, 50000},  // 50000 is not above the limit
      };
  for (const Case& c : cases) {
    TVuZUVDocument doc;
    TMemoryStream src;
    src.WriteString(pdf);
    ASSERT_TRUE(doc.LoadFromStream(src));
    EXPECT_EQ(doc.DoCheckPDF(c.limit), c.code) << c.limit;
    EXPECT_EQ(doc.PDFCheckResultCode(), c.code);
    EXPECT_EQ(doc.PDFCheckResultText(), c.text ? StrToNative("[PDF页平均字节数超限]") : "");
    EXPECT_EQ(doc.PDFCheckPerPageSizeLimit(), c.stored) << c.limit;
  }
}

TEST(CheckPdf, NoPagesAndFingerprintedFiles) {
  {
    TVuZUVDocument doc;
    TMemoryStream src;
    src.WriteString(BuildPdf({}));
    ASSERT_TRUE(doc.LoadFromStream(src));
    EXPECT_EQ(doc.DoCheckPDF(10000), "0001");
    EXPECT_EQ(doc.PDFCheckResultText(), StrToNative("[PDF文件无内容]"));
  }
  // A noisy colour page is far above 40000 bytes; with the fingerprint nothing is checked.
  Bitmap noisy(600, 600, PixelFormat::pf24bit);
  uint32_t seed = 7;
  for (auto& b : noisy.Bytes()) {
    seed = seed * 1103515245u + 12345u;
    b = static_cast<uint8_t>(seed >> 24);
  }
  std::string pdf = WriteImagePdf(noisy, 200);
  ASSERT_GT(pdf.size(), 60000u);
  {
    TVuZUVDocument doc;
    TMemoryStream src;
    src.WriteString(pdf);
    ASSERT_TRUE(doc.LoadFromStream(src));
    ASSERT_FALSE(doc.UnkownSource());
    doc.SetPDFCheckResultText("old");
    EXPECT_EQ(doc.DoCheckPDF(10000), "0000");
    EXPECT_EQ(doc.PDFCheckResultText(), "");
    EXPECT_EQ(doc.PDFCheckPerPageSizeLimit(), 10000);
  }
  // The same file with a spoilt fingerprint is checked.
  const std::size_t at = pdf.find("/Keywords(");
  ASSERT_NE(at, std::string::npos);
  char& digit = pdf[at + 10];
  digit = digit == '0' ? '1' : '0';
  TVuZUVDocument doc;
  TMemoryStream src;
  src.WriteString(pdf);
  ASSERT_TRUE(doc.LoadFromStream(src));
  ASSERT_TRUE(doc.UnkownSource());
  EXPECT_EQ(doc.DoCheckPDF(10000), "1000");
  EXPECT_EQ(doc.PDFCheckPerPageSizeLimit(), 40000);
}

// --- blank-page test ---------------------------------------------------------

// A page drawing image 6 over the whole page, with an optional line of text.
PageDef ImagePage(const std::string& text) {
  PageDef p;
  p.resources = std::string("/XObject<</Im1 6 0 R>>") + kHelvetica;
  p.content = "q 612 0 0 792 0 0 cm /Im1 Do Q";
  if (!text.empty()) p.content += " BT /F1 12 Tf 72 700 Td (" + text + ") Tj ET";
  return p;
}

std::pair<int, std::string> ImageObject(int width, int height, int bpc, const std::string& data,
                                        const std::string& filter) {
  return {6, "<</Type/XObject/Subtype/Image/Width " + std::to_string(width) + "/Height " +
                 std::to_string(height) + "/BitsPerComponent " + std::to_string(bpc) +
                 "/ColorSpace/DeviceGray" + filter + "/Length " + std::to_string(data.size()) +
                 ">>stream\n" + data + "\nendstream"};
}

TEST_F(RenderTest, BlankPageTable) {
  const std::string white = Deflate(std::string(1700 / 8 * 2200 + 2200, '\0'));
  const auto bilevel = ImageObject(1700, 2200, 1, white, "/Filter/FlateDecode");
  // 8-bit grey images whose /Length makes the ratio exactly 150 and just above it.
  const auto grey150 = ImageObject(150, 100, 8, std::string(100, '\xFF'), "");
  const auto grey151 = ImageObject(151, 100, 8, std::string(100, '\xFF'), "");
  struct Case {
    const char* name;
    std::string pdf;
    int page;
    int expected;
  } cases[] = {
      {"own blank page", WriteImagePdf(Bitmap(1700, 2200, PixelFormat::pf1bit), 200), 1, 1},
      {"blank image without text", BuildPdf({ImagePage("")}, {bilevel, kHelveticaObj}), 1, 1},
      {"blank image with text", BuildPdf({ImagePage("Hello")}, {bilevel, kHelveticaObj}), 1, 0},
      {"grey ratio 150", BuildPdf({ImagePage("")}, {grey150, kHelveticaObj}), 1, 0},
      {"grey ratio 151", BuildPdf({ImagePage("")}, {grey151, kHelveticaObj}), 1, 1},
      {"own page with marks", WriteImagePdf(TestPage(), 200), 1, 0},
      {"no images, no text", BuildPdf({{}}), 1, 1},
      {"no images, text",
       BuildPdf({{"[0 0 612 792]", "BT /F1 12 Tf 72 700 Td (x) Tj ET", kHelvetica}},
                {kHelveticaObj}),
       1, 0},
      {"page 0", BuildPdf({{}}), 0, -1},
      {"page count + 1", BuildPdf({{}}), 2, -1},
      {"page beyond the page records", CountSays(BuildPdf({{}}), 3), 2, -1},
  };
  for (const Case& c : cases) {
    TVuZUVDocument doc(true);
    ASSERT_TRUE(Load(doc, c.pdf)) << c.name;
    EXPECT_EQ(doc.IsBlankPage(c.page), c.expected) << c.name;
  }
}

TEST_F(RenderTest, WithoutRendererTheNoRendererResultsHold) {
  const std::string pdf = BuildPdf({ImagePage("Hello")}, {kHelveticaObj});
  TVuZUVDocument plain(false);
  ASSERT_TRUE(Load(plain, pdf));
  SetPageRendererFactory({});
  TVuZUVDocument noFactory(true);
  ASSERT_TRUE(Load(noFactory, pdf));
  for (TVuZUVDocument* doc : {&plain, &noFactory}) {
    EXPECT_EQ(doc->QPL(), nullptr);
    EXPECT_EQ(doc->IsBlankPage(1), -999);
    EXPECT_EQ(doc->IsBlankPage(0), -999);
    Bitmap bmp;
    EXPECT_FALSE(doc->GetPageRenderedImage(1, 800, true, 0, bmp));
    EXPECT_FALSE(doc->GetPageRenderedImage_old(1, 800, bmp));
    std::vector<NativeString> lines{"kept"};
    EXPECT_FALSE(doc->GetPageTextInfo(1, lines));
    EXPECT_EQ(lines, std::vector<NativeString>{"kept"});
    EXPECT_EQ(doc->GetPageDPI(1, 800), 73);
  }
}

// --- rendering -----------------------------------------------------------------

// Renders page 1 of `pdf` with an outside tool; the image it wrote, or a null image.
QImage RenderWithTool(const std::string& pdf, const std::string& tool, const std::string& options,
                      const std::string& extension) {
  const auto dir = TempDir();
  const auto file = dir / "page.pdf";
  {
    std::ofstream out(file, std::ios::binary);
    out << pdf;
  }
  const std::string cmd = tool + " " + options + " -singlefile '" + file.string() + "' '" +
                          (dir / "out").string() + "'";
  const int rc = std::system(cmd.c_str());
  EXPECT_EQ(rc, 0) << cmd;
  QImage image(QString::fromStdString((dir / ("out." + extension)).string()));
  std::filesystem::remove_all(dir);
  return image.convertToFormat(QImage::Format_RGB32);
}

// Pixels that differ between a rendering and a tool's image of the same size.
int64_t CountDifferences(const Bitmap& ours, const QImage& theirs) {
  EXPECT_EQ(theirs.width(), ours.Width());
  EXPECT_EQ(theirs.height(), ours.Height());
  if (theirs.width() != ours.Width() || theirs.height() != ours.Height()) return -1;
  int64_t differ = 0;
  for (int y = 0; y < ours.Height(); ++y) {
    for (int x = 0; x < ours.Width(); ++x) {
      const QRgb p = theirs.pixel(x, y);
      const PaletteEntry c = ours.PixelColour(x, y);
      if (c.red != qRed(p) || c.green != qGreen(p) || c.blue != qBlue(p)) ++differ;
    }
  }
  return differ;
}

TEST_F(RenderTest, OwnBilevelPageRendersToItsSourcePixelsAndAgreesWithPoppler) {
  const Bitmap source = TestPage();
  const std::string pdf = WriteImagePdf(source, 200);
  TVuZUVDocument doc(true);
  ASSERT_TRUE(Load(doc, pdf));
  ASSERT_FALSE(doc.UnkownSource());

  UseFullJBIG2Decoder = true;
  Bitmap rendered;
  ASSERT_TRUE(doc.GetPageRenderedImage(1, 2200, true, 0, rendered));
  // Rendering set the JBIG2 switch for our own file.
  EXPECT_FALSE(UseFullJBIG2Decoder);
  ASSERT_EQ(rendered.Width(), 1700);
  ASSERT_EQ(rendered.Height(), 2200);
  ASSERT_EQ(rendered.Format(), PixelFormat::pf24bit);
  EXPECT_EQ(Bitmap::PixelsPerMetreToDpi(rendered.XPixelsPerMetre()), 200);
  int64_t wrong = 0;
  for (int y = 0; y < source.Height(); ++y) {
    for (int x = 0; x < source.Width(); ++x) {
      if (rendered.PixelColour(x, y) != (source.Bit(x, y) ? kBlack : kWhite)) ++wrong;
    }
  }
  EXPECT_EQ(wrong, 0);
  // Without smoothing: the same pixels as poppler's cairo renderer without anti-aliasing.
  EXPECT_EQ(CountDifferences(
                rendered, RenderWithTool(pdf, "pdftocairo", "-png -r 200 -antialias none", "png")),
            0);

  // With smoothing: the same pixels as pdftoppm (poppler's own rasteriser, which
  // interpolates images and so blurs the page slightly).
  Bitmap smooth;
  ASSERT_TRUE(doc.GetPageRenderedImage(1, 2200, true, 1, smooth));
  EXPECT_EQ(CountDifferences(smooth, RenderWithTool(pdf, "pdftoppm", "-r 200", "ppm")), 0);

  // Half size: the longer side is the requested size.
  Bitmap half;
  ASSERT_TRUE(doc.GetPageRenderedImage(1, 1100, true, 1, half));
  EXPECT_EQ(half.Width(), 850);
  EXPECT_EQ(half.Height(), 1100);
}

TEST_F(RenderTest, RenderingFailsForBadPagesAndUnreadableFiles) {
  TVuZUVDocument doc(true);
  ASSERT_TRUE(Load(doc, BuildPdf({{}, Box("[0 0 0 0]")})));
  Bitmap bmp(3, 3, PixelFormat::pf24bit);
  EXPECT_FALSE(doc.GetPageRenderedImage(0, 800, true, 0, bmp));
  EXPECT_FALSE(doc.GetPageRenderedImage(3, 800, true, 0, bmp));
  EXPECT_FALSE(doc.GetPageRenderedImage(2, 800, true, 0, bmp));  // no size, no resolution
  EXPECT_FALSE(doc.GetPageRenderedImage(1, -800, true, 0, bmp));
  EXPECT_EQ(bmp.Width(), 3);  // untouched
  // 80 / 792 * 72 = 7.27: 7 dpi, 11 inches high.
  EXPECT_TRUE(doc.GetPageRenderedImage(1, 80, true, 0, bmp));
  EXPECT_EQ(bmp.Height(), 77);

  // The renderer got a file that poppler cannot open although our reader can.
  TVuZUVDocument broken(true);
  std::string pdf = BuildPdf({{}});
  ASSERT_TRUE(Load(broken, pdf));
  broken.QPL()->LoadFromData("not a PDF file");
  EXPECT_FALSE(broken.GetPageRenderedImage(1, 800, true, 0, bmp));
  EXPECT_EQ(broken.ErrorMessage(), "the PDF file could not be opened");
}

TEST_F(RenderTest, FormFieldsAreHiddenForLaterRenderingsUntilShownAgain) {
  // One text widget whose appearance fills its rectangle black.
  TVuZUVDocument doc(true);
  PdfBuilder b;
  b.Obj(1, "<</Type/Catalog/Pages 2 0 R/AcroForm<</Fields[5 0 R]>>>>");
  b.Obj(2, "<</Type/Pages/Kids[10 0 R]/Count 1>>");
  b.Obj(5,
        "<</Type/Annot/Subtype/Widget/FT/Tx/T(f1)/Rect[100 100 300 200]/F 4/P 10 0 R"
        "/AP<</N 6 0 R>>>>");
  b.Stream(6, "<</Type/XObject/Subtype/Form/BBox[0 0 200 100]", "0 g 0 0 200 100 re f");
  b.Obj(10, "<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Annots[5 0 R]/Contents 11 0 R>>");
  b.Stream(11, "<<", "");
  ASSERT_TRUE(Load(doc, b.FinishTable("/Root 1 0 R")));
  ASSERT_EQ(doc.QPL()->FormFieldCount(), 1);

  // At 72 dpi the field covers x 100..300 and, from the top, y 592..692.
  auto fieldInk = [&](bool visible, bool old = false) {
    Bitmap bmp;
    const bool ok = old ? doc.GetPageRenderedImage_old(1, 792, bmp)
                        : doc.GetPageRenderedImage(1, 792, visible, 0, bmp);
    EXPECT_TRUE(ok);
    return ok && bmp.PixelColour(200, 640) == kBlack;
  };
  EXPECT_TRUE(fieldInk(true));
  EXPECT_FALSE(fieldInk(false));
  EXPECT_TRUE(fieldInk(true));
  EXPECT_FALSE(fieldInk(false, /*old=*/true));  // the earlier form hides the first field
}

// --- page text -------------------------------------------------------------------

TEST_F(RenderTest, TextInfoLinesCarryFontSizeCornersAndText) {
  PageDef page{"[0 0 612 792]", "BT /F1 12 Tf 72 700 Td (Hello) Tj 100 0 Td (World) Tj ET",
               kHelvetica};
  TVuZUVDocument doc(true);
  ASSERT_TRUE(Load(doc, BuildPdf({page}, {kHelveticaObj})));
  std::vector<NativeString> lines{"old"};
  ASSERT_TRUE(doc.GetPageTextInfo(1, lines));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(doc.GetPagePlainText(1), "Hello World");

  // "Font",colour,size,x1,y1,x2,y2,x3,y3,x4,y4,"text"
  const std::string& line = lines[0];
  ASSERT_EQ(line.rfind("\"Helvetica\",0,12,", 0), 0u) << line;
  ASSERT_GE(line.size(), 8u);
  EXPECT_EQ(line.substr(line.size() - 8), ",\"Hello\"");
  std::vector<double> v;
  std::size_t pos = std::string("\"Helvetica\",0,").size();
  for (int i = 0; i < 9; ++i) {
    const std::size_t comma = line.find(',', pos);
    v.push_back(std::stod(line.substr(pos, comma - pos)));
    pos = comma + 1;
  }
  // v[0] size; (v1,v2) lower left, (v3,v4) upper right, (v5,v6) upper left, (v7,v8) lower right.
  EXPECT_NEAR(v[1], 72, 0.5);
  EXPECT_GT(v[2], 690);
  EXPECT_LE(v[2], 700.5);
  EXPECT_GT(v[4], 705);
  EXPECT_LT(v[4], 715);
  EXPECT_GT(v[3], 95);  // "Hello" is about 28 points wide at 12 points
  EXPECT_LT(v[3], 110);
  EXPECT_EQ(v[5], v[1]);
  EXPECT_EQ(v[6], v[4]);
  EXPECT_EQ(v[7], v[3]);
  EXPECT_EQ(v[8], v[2]);
  EXPECT_NE(lines[1].find("\"World\""), std::string::npos);

  // Page numbers outside the renderer's pages.
  lines = {"kept"};
  EXPECT_FALSE(doc.GetPageTextInfo(0, lines));
  EXPECT_FALSE(doc.GetPageTextInfo(2, lines));
  EXPECT_EQ(lines, std::vector<NativeString>{"kept"});

  // Every load hands the renderer the new file.
  page.content = "BT /F1 10 Tf 72 500 Td (Other) Tj ET";
  ASSERT_TRUE(Load(doc, BuildPdf({page, {}}, {kHelveticaObj})));
  EXPECT_EQ(doc.GetPagePlainText(1), "Other");
  EXPECT_TRUE(doc.GetPageTextInfo(2, lines));
  EXPECT_TRUE(lines.empty());
}

}  // namespace
}  // namespace pagrin
