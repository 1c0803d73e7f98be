// Opening existing PDFs: the font list (checked against pdffonts), the page
// lists, the last signature's information (its rectangle checked against a
// pdftoppm rendering), the validation's failure texts, the document loaders,
// thumbnails and page images of loaded pages, and the page-text search.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "CoreTestSupport.h"
#include "Hex.h"
#include "PopplerPageRenderer.h"
#include "UVuZUVDocs.h"
#include "pdf/Jbig2PageTestSupport.h"
#include "pdf/PdfDocTestSupport.h"

namespace pagrin {
namespace {

namespace fs = std::filesystem;
using test::Quote;
using test::RunCommandWithStderr;
using test::TempDir;
using UVuZUVDocs::TVuZUVPage;

// Turns native text into UTF-8 so it can be compared with the UTF-8 literals in these tests.
std::string Utf8(const NativeString& s) { return NativeToStr(s); }

// Installs the poppler renderer before each test and gives each test its own temporary directory.
// Write stores bytes there and returns the path.
class Validation : public ::testing::Test {
 protected:
  void SetUp() override { InstallPopplerPageRenderer(); }
  fs::path Write(const std::string& name, const std::string& bytes) {
    const fs::path file = dir_.path() / name;
    test::WriteBytes(file, bytes);
    return file;
  }
  TempDir dir_;
};

TEST(Fonts, StandardNamesAreFoundAnywhereInTheName) {
  const std::pair<const char*, bool> cases[] = {
      {"Helvetica", true},
      {"ABCDEF+Helvetica-Bold", true},
      {"Times-BoldItalic", true},
      {"ZapfDingbats", true},
      {"helvetica", false},  // case-sensitive
      {"SimSun", false},
      {"ABCDEF+DejaVuSans", false},
      {"", false},
  };
  // The standard names are looked for anywhere in the name, so a subset prefix still counts. The
  // match is case-sensitive, and an empty name is not standard.
  for (const auto& [name, standard] : cases) EXPECT_EQ(IsStandardFont(name), standard) << name;
}

// Two pages: the second inherits its resources from the page tree; the first
// draws a form with a font of its own.
std::string FontsPdf() {
  // Page 3 uses F1 (an embedded subset TrueType font, via FontFile2), Helvetica, and a form X1
  // whose MyOwnFont has a descriptor but no font file. Page 4 has only Helvetica, inherited from
  // the Pages node.
  test::PdfBuilder b;
  b.Obj(1, "<</Type/Catalog/Pages 2 0 R>>");
  b.Obj(2, "<</Type/Pages/Kids[3 0 R 4 0 R]/Count 2/Resources<</Font<</F2 6 0 R>>>>>>");
  b.Obj(3, "<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 200]/Contents 10 0 R"
           "/Resources<</Font<</F1 5 0 R/F2 6 0 R>>/XObject<</X1 9 0 R>>>>>>");
  b.Obj(4, "<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 200]/Contents 11 0 R>>");
  b.Obj(5, "<</Type/Font/Subtype/TrueType/BaseFont/ABCDEF+DejaVuSans/FirstChar 97/LastChar 97"
           "/Widths[500]/FontDescriptor 7 0 R>>");
  b.Obj(6, "<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>");
  b.Obj(7, "<</Type/FontDescriptor/FontName/ABCDEF+DejaVuSans/Flags 32/FontBBox[0 0 1000 1000]"
           "/ItalicAngle 0/Ascent 800/Descent -200/CapHeight 700/StemV 80/FontFile2 8 0 R>>");
  // These bytes are not a font, yet the test expects F1 to count as embedded from both readers.
  b.Stream(8, "<<", "not a real font program");
  b.Stream(9, "<</Type/XObject/Subtype/Form/BBox[0 0 50 50]/Resources<</Font<</F3 12 0 R>>>>",
           "BT /F3 12 Tf 0 0 Td (a) Tj ET");
  b.Stream(10, "<<", "BT /F1 12 Tf 10 10 Td (a) Tj /F2 12 Tf (b) Tj ET /X1 Do");
  b.Stream(11, "<<", "BT /F2 12 Tf 10 10 Td (c) Tj ET");
  b.Obj(12, "<</Type/Font/Subtype/Type1/BaseFont/MyOwnFont/FirstChar 97/LastChar 97"
            "/Widths[500]/FontDescriptor 13 0 R>>");
  b.Obj(13, "<</Type/FontDescriptor/FontName/MyOwnFont/Flags 32/FontBBox[0 0 1000 1000]"
            "/ItalicAngle 0/Ascent 800/Descent -200/CapHeight 700/StemV 80>>");
  return b.FinishTable("/Root 1 0 R");
}

TEST_F(Validation, NonStandardFontsAgreeWithPdffonts) {
  const fs::path file = Write("fonts.pdf", FontsPdf());
  TVuZUVDocument doc;
  ASSERT_TRUE(doc.LoadFromFile(file));
  TFontsInfo fonts;
  // A leftover entry added first must be gone afterwards, since the sets are compared whole.
  fonts.Add("stale", true, true);
  CollectPDFFonts(doc, fonts);
  std::set<std::tuple<std::string, bool, bool>> ours;
  for (int i = 0; i < fonts.Count(); ++i)
    ours.insert({fonts.Items(i).FontName, fonts.Items(i).IsEmbedded, fonts.Items(i).IsSubsetted});

  // pdffonts: name type encoding emb sub uni object ID
  const auto listed = RunCommandWithStderr("pdffonts " + Quote(file) + " 2>/dev/null");
  ASSERT_EQ(listed.exitCode, 0) << listed.output;
  std::set<std::tuple<std::string, bool, bool>> theirs;
  std::istringstream lines(listed.output);
  std::string line;
  while (std::getline(lines, line) && line.rfind("----", 0) != 0) {
  }  // up to the rule under the heading
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::vector<std::string> w{std::istream_iterator<std::string>(words), {}};
    ASSERT_GE(w.size(), 6u) << line;
    // The columns are read from the end because the type can be several words. The object ID is
    // two numbers, so emb and sub are fifth and fourth from the end.
    const std::string& emb = w[w.size() - 5];
    const std::string& sub = w[w.size() - 4];
    // Standard fonts are dropped here as well, so both sets hold only non-standard fonts.
    if (!IsStandardFont(w[0])) theirs.insert({w[0], emb == "yes", sub == "yes"});
  }
  EXPECT_EQ(ours, theirs) << listed.output;
  EXPECT_EQ(ours, (std::set<std::tuple<std::string, bool, bool>>{
                      {"ABCDEF+DejaVuSans", true, true}, {"MyOwnFont", false, false}}));
}

TEST_F(Validation, OwnUnsignedPdfGivesItsPageListsAndNoSignature) {
  // The pages are 400 x 400 noise at 200 dpi, a blank 1000 x 1000 page at 150 dpi, and 300 x 300
  // colour noise at 300 dpi.
  TMemoryStream pdf(test::OwnImagePdf({{test::NoiseBitmap(400, 400, PixelFormat::pf1bit, 1), 200},
                            {Bitmap(1000, 1000, PixelFormat::pf1bit), 150},
                            {test::NoiseBitmap(300, 300, PixelFormat::pf24bit, 2), 300}}));
  TSignInfo info;
  info.digest = "kept";
  NativeString message = "untouched", code = "untouched";
  ASSERT_TRUE(ValidPDFStream(pdf, 0, info, message, code));
  EXPECT_EQ(code, "untouched");
  EXPECT_EQ(message, "untouched");
  EXPECT_EQ(info.sourceType, 0);
  EXPECT_EQ(info.pagecount, 3);
  // blankpage has a 0 only for the blank second page, and resolution lists each page's dpi in page
  // order.
  EXPECT_EQ(info.blankpage, "1,0,1");
  EXPECT_EQ(info.resolution, "200,150,300");
  EXPECT_EQ(info.validMsg, "0000");
  EXPECT_EQ(info.signStatus, "0");
  EXPECT_EQ(info.digest, "kept");  // fields a validation does not reach keep their values
  EXPECT_EQ(info.MyFontsInfo.Count(), 0);
}

TEST_F(Validation, FailuresGive807WithTheirDetail) {
  // A catalog whose page tree has no kids: a PDF that parses but has no pages.
  test::PdfBuilder empty;
  empty.Obj(1, "<</Type/Catalog/Pages 2 0 R>>");
  empty.Obj(2, "<</Type/Pages/Kids[]/Count 0>>");
  const std::string noPages = empty.FinishTable("/Root 1 0 R");

  const std::pair<std::string, std::string> cases[] = {
      {noPages, "PDF文件校验出错 [PDF无内容]"},
      {"this is no PDF", "PDF文件校验出错 ["},
  };
  for (const auto& [bytes, expected] : cases) {
    SCOPED_TRACE(expected);
    TSignInfo info;
    NativeString message, code;
    TMemoryStream stream(bytes);
    EXPECT_FALSE(ValidPDFStream(stream, 0, info, message, code));
    EXPECT_EQ(code, "807");
    // Each message starts with the validation prefix and ends with the bracket closing the detail.
    // For text that is no PDF, only the prefix is fixed.
    EXPECT_EQ(Utf8(message).substr(0, expected.size()), expected);
    EXPECT_EQ(Utf8(message).back(), ']');

    const fs::path file = Write("bad.pdf", bytes);
    // Clearing the code makes the file check produce its own 807.
    code.clear();
    EXPECT_FALSE(ValidPDFFile(file, 0, info, message, code));
    EXPECT_EQ(code, "807");
  }
}

TEST_F(Validation, LoadersAddPagesOrAnswer806And804) {
  // Page 1 is 400 x 600 pixels at 200 dpi (144 x 216 points); page 2 is 200 x 100 at 100 dpi (144
  // x 72 points).
  const std::string own = test::OwnImagePdf({{test::NoiseBitmap(400, 600, PixelFormat::pf1bit, 3), 200},
                                  {test::NoiseBitmap(200, 100, PixelFormat::pf8bit, 4), 100}});
  TVuZUVList list;
  TVuZUVDoc& doc = list.Add();
  NativeString code, message;
  TMemoryStream stream(own);
  ASSERT_TRUE(doc.LoadPDF("id-1", "title", stream, code, message));
  EXPECT_FALSE(doc.Empty());
  EXPECT_EQ(doc.Count(), 2);
  EXPECT_EQ(doc.FileID(), "id-1");
  EXPECT_EQ(doc.SignInfo().pagecount, 2);
  EXPECT_TRUE(code.empty());

  // A thumbnail of a loaded page: the page (144 x 216 pt) fitted into 75 x 100
  // and rendered at the whole dpi nearest to a longer side of 100 pixels.
  TVuZUVPage& first = *doc.Pages(0);
  // Fitting 216 points into 100 pixels gives about 33 dpi, so roughly 66 x 99 pixels, within the
  // one-pixel tolerance. Resolution keeps the page's own 200 dpi.
  ASSERT_TRUE(first.GetIco(true, 0, false));
  EXPECT_NEAR(first.IcoBmp().Height(), 100, 1);
  EXPECT_NEAR(first.IcoBmp().Width(), 67, 1);
  EXPECT_EQ(first.Resolution, 200);
  // The page image for the viewer: longer side 1920, sizes recorded.
  SharedBitmap shown;
  // Page 2 is landscape, so its width is the longer side scaled to 1920. The document's current
  // bitmap is the same shared one.
  ASSERT_TRUE(doc.Pages(1)->GetPageBmp(shown, true, 1));
  EXPECT_EQ(shown->Width(), 1920);
  EXPECT_EQ(doc.Pages(1)->LogicWidth(), 144);
  EXPECT_EQ(doc.Pages(1)->LogicHeight(), 72);
  EXPECT_EQ(doc.Pages(1)->ImageWidth(), 1920);
  EXPECT_EQ(doc.Pages(1)->ImageHeight(), shown->Height());
  EXPECT_EQ(doc.CurrentBmp(), shown);

  // No PDF: the validation's 807, then the loader's 806 replaces it.
  TMemoryStream junk(std::string("no PDF at all"));
  EXPECT_FALSE(doc.LoadPDF("id-2", "junk", junk, code, message));
  EXPECT_EQ(code, "806");
  EXPECT_EQ(Utf8(message).rfind("PDF文件格式错误", 0), 0u) << Utf8(message);
  // The failed load leaves the document without pages; the two loaded before are gone.
  EXPECT_TRUE(doc.Empty());
  EXPECT_EQ(doc.Count(), 0);

  const fs::path ownFile = Write("own.pdf", own);
  code.clear();
  ASSERT_TRUE(doc.LoadPDF("id-3", "file", ownFile, code, message));
  EXPECT_EQ(doc.Count(), 2);
  // LoadPDFWithValid takes no title and leaves Title empty. On junk it keeps the validation's 807
  // rather than turning it into 806.
  ASSERT_TRUE(doc.LoadPDFWithValid(ownFile, 100000, code, message));
  EXPECT_TRUE(doc.Title().empty());
  EXPECT_EQ(doc.Count(), 2);
  EXPECT_FALSE(doc.LoadPDFWithValid(Write("junk.pdf", "junk"), 0, code, message));
  EXPECT_EQ(code, "807");
  EXPECT_TRUE(doc.Empty());
}

TEST_F(Validation, TextSearchOfAGhostscriptPdfReadsThePagesOnce) {
  const fs::path file = dir_.path() / "text.pdf";
  test::GhostscriptPdf(file,
                       "/Helvetica findfont 24 scalefont setfont 72 700 moveto (Hello customs) "
                       "show 72 600 moveto (Hello again) show showpage 72 700 moveto (Page two) "
                       "show showpage");
  // Stops here if making the PDF has already failed the test.
  ASSERT_FALSE(HasFailure());
  TVuZUVList list;
  TVuZUVDoc& doc = list.Add();
  NativeString code, message;
  ASSERT_TRUE(doc.LoadPDF("t", "text", file, code, message)) << Utf8(message);
  // A text PDF reports source type 1, unlike the own image PDFs' 0. It marks every page non-blank
  // and gives 0 as each page's resolution.
  EXPECT_EQ(doc.SignInfo().sourceType, 1);
  EXPECT_EQ(doc.SignInfo().blankpage, "1,1");
  EXPECT_EQ(doc.SignInfo().resolution, "0,0");
  // Search stays off until the first DoSearch reads the page texts.
  EXPECT_FALSE(doc.CanSearch());

  EXPECT_EQ(doc.DoSearch("Hello"), 0);
  ASSERT_TRUE(doc.CanSearch());
  const TPageTextInfo* firstPage = &doc.PDFTextInfo().GetItems(0);
  EXPECT_EQ(doc.DoSearch("Hello"), 1);  // the same key moves to the next hit
  // Past the last hit for a key, the search wraps back to hit 0.
  EXPECT_EQ(doc.DoSearch("Hello"), 0);
  EXPECT_EQ(&doc.PDFTextInfo().GetItems(0), firstPage);  // not read again
  // A new key starts again from hit 0; here the hit is on page 2.
  EXPECT_EQ(doc.DoSearch("two"), 0);
  EXPECT_EQ(doc.PDFSearch().CurrentItem()->PageNo, 2);
  EXPECT_EQ(doc.DoSearch(""), -1);
}

// --- a signed PDF ----------------------------------------------------------------------

class SignedValidation : public Validation {
 protected:
  // The drawer is held as a member, so it stays in place for the whole of each signed test.
  test::ScopedSquareStampDrawer drawer_;
};

TEST_F(SignedValidation, LastSignatureIsDescribedAndItsRectangleCoversTheStamp) {
  const std::string pdf = test::CardSignedPdf();
  TMemoryStream stream(pdf);
  TSignInfo info;
  NativeString code, message;
  ASSERT_TRUE(ValidPDFStream(stream, 0, info, message, code)) << Utf8(message);
  // Status 1 is a signature that verifies; the tampered copy below gives 2.
  EXPECT_EQ(info.signStatus, "1");
  EXPECT_EQ(info.sourceType, 0);
  EXPECT_EQ(info.SignOnPage, 1);
  EXPECT_EQ(Utf8(info.SigType), "发票");
  EXPECT_EQ(info.SigTypeCode, "00000001");
  EXPECT_FALSE(info.ExtraInfo.empty());
  EXPECT_FALSE(info.SignImg.Empty());
  // The digest is 40 uppercase hex digits, and cert is the hex of the card's DER certificate file.
  EXPECT_TRUE(std::regex_match(info.digest, std::regex("[0-9A-F]{40}"))) << info.digest;
  EXPECT_FALSE(info.sign.empty());

  // The certificate as openssl reads it from the card's certificate file.
  const auto der = test::ReadBytes(test::SharedToken().certDer());
  EXPECT_EQ(info.cert, HexEncode(der));
  const auto subject =
      RunCommandWithStderr("openssl x509 -noout -subject -nameopt RFC2253,-esc_msb -in " +
                           Quote(test::SharedToken().certPem()));
  EXPECT_NE(subject.output.find("CN=" + Utf8(info.certCN) + "\n"), std::string::npos)
      << subject.output;
  EXPECT_TRUE(std::regex_match(info.certQxqq, std::regex("\\d{8}")));
  EXPECT_TRUE(std::regex_match(Utf8(info.certFormatQxqz), std::regex("\\d{4}年\\d{2}月\\d{2}日")));
  EXPECT_TRUE(std::regex_match(info.signDatetime, std::regex("20\\d{12}"))) << info.signDatetime;
  // signDatetime is 14 digits, year to second. The formatted form puts a unit character after each
  // part, with a space before the hour.
  EXPECT_EQ(Utf8(info.signFormatDatetime),
            info.signDatetime.substr(0, 4) + "年" + info.signDatetime.substr(4, 2) + "月" +
                info.signDatetime.substr(6, 2) + "日 " + info.signDatetime.substr(8, 2) + "时" +
                info.signDatetime.substr(10, 2) + "分" + info.signDatetime.substr(12, 2) + "秒");

  // Drawn by poppler with the longer side 1920, every stamp pixel (the page
  // itself is white) lies inside the rectangle, and they reach its sides.
  const fs::path file = Write("signed.pdf", pdf);
  const auto drawn = RunCommandWithStderr("pdftoppm -scale-to 1920 -singlefile " + Quote(file) +
                                          " " + Quote(dir_.path() / "page") + " 2>&1");
  ASSERT_EQ(drawn.exitCode, 0) << drawn.output;
  const std::string ppm = test::ReadFileBytes(dir_.path() / "page.ppm");
  int w = 0, h = 0, maxval = 0, headerEnd = 0;
  // %n records where the maxval ends. One more byte skips the single whitespace before the binary
  // pixels.
  ASSERT_EQ(std::sscanf(ppm.c_str(), "P6 %d %d %d%n", &w, &h, &maxval, &headerEnd), 3);
  // A height of 1920 means the page's longer side is its height.
  ASSERT_EQ(h, 1920);
  int left = w, top = h, right = -1, bottom = -1;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const auto* p = reinterpret_cast<const unsigned char*>(ppm.data()) + headerEnd + 1 +
                      3 * (static_cast<std::size_t>(y) * w + x);
      // Any channel under 250 counts as stamp ink, and the bounding box of those pixels is
      // collected.
      if (p[0] < 250 || p[1] < 250 || p[2] < 250) {
        left = std::min(left, x), right = std::max(right, x);
        top = std::min(top, y), bottom = std::max(bottom, y);
      }
    }
  }
  ASSERT_GE(right, 0) << "no stamp drawn";
  const PageRect& r = info.SignRect;
  EXPECT_GT(top, h / 2);  // the stamp sits at the bottom of the page
  // SignRect is in the same top-down 1920-pixel image coordinates. The ink must lie inside it with
  // 2 pixels of slack and come within 10 pixels of its left and bottom edges.
  EXPECT_GE(left, r.Left - 2);
  EXPECT_LE(right, r.Right + 2);
  EXPECT_GE(top, r.Top - 2);
  EXPECT_LE(bottom, r.Bottom + 2);
  EXPECT_LE(left - r.Left, 10);
  EXPECT_LE(r.Bottom - bottom, 10);
}

TEST_F(SignedValidation, ATamperedCopyFailsVerification) {
  std::string pdf = test::CardSignedPdf();
  // One byte of the image data, inside the first signed range.
  const std::size_t image = pdf.find("stream", pdf.find("/JBIG2Decode"));
  ASSERT_NE(image, std::string::npos);
  pdf[image + 20] ^= 0x01;
  TMemoryStream stream(pdf);
  TSignInfo info;
  NativeString code, message;
  // The damaged file still opens and validates without error. Only the signature check fails,
  // giving status 2 and no certificate.
  ASSERT_TRUE(ValidPDFStream(stream, 0, info, message, code)) << Utf8(message);
  EXPECT_EQ(info.signStatus, "2");
  EXPECT_TRUE(info.cert.empty());
}

}  // namespace
}  // namespace pagrin
