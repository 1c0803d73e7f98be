// The image-PDF writer: exact structure with a fixed clock, outside tools on
// the files, reading them back (fingerprint, extra information, page
// analysis), and an incremental update of our own file.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "MyZLib.h"
#include "PdfDate.h"
#include "VuZUV.h"
#include "AtomicFile.h"
#include "Bitmap.h"
#include "pdf/PdfDocTestSupport.h"
#include "pdf/PdfTestSupport.h"
#include "support/TestSupport.h"

namespace pagrin {
namespace {

using test::Inflated;
using test::PdfBuilder;
namespace fs = std::filesystem;

// Fixed clock value handed to each written document, so CreationDate and ModDate come out the same
// on every run and the golden test can compare exact bytes.
constexpr std::time_t kFixedTime = 1767323045;

// A text-like 1-bit page: black bars and dots on white (bit 1 = black).
Bitmap BilevelPage(int w, int h) {
  // Rows whose index divided by 7 leaves 1 mod 5 form 7-pixel-high bars, broken into 26 black then
  // 13 white columns. For example, y=10 gives 10/7=1, which is a bar row, and x=30 gives 30/13=2,
  // which is a gap. The diagonal then adds one black pixel per row up to min(w, h).
  Bitmap bmp(w, h, PixelFormat::pf1bit);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      if ((y / 7) % 5 == 1 && (x / 13) % 3 != 2) bmp.SetBit(x, y, true);
      if (x == y) bmp.SetBit(x, y, true);
    }
  }
  return bmp;
}

Bitmap ColourPage(int w, int h) {
  // 24-bit gradient where each byte is a coordinate cast to uint8_t, so it wraps every 256 pixels.
  // For example, x=300, y=10 gives bytes 44, 10, 54.
  Bitmap bmp(w, h, PixelFormat::pf24bit);
  for (int y = 0; y < h; ++y) {
    uint8_t* row = bmp.Row(y);
    for (int x = 0; x < w; ++x) {
      row[3 * x] = static_cast<uint8_t>(x);
      row[3 * x + 1] = static_cast<uint8_t>(y);
      row[3 * x + 2] = static_cast<uint8_t>(x + y);
    }
  }
  return bmp;
}

// Raw file bytes paired with the keyword fingerprint the writing document reports for them.
struct Written {
  std::string bytes;
  NativeString fingerprint;
};

// Clear runs before SetExtraInfo and the pages, so the extra text survives into the file. Pages
// are added in vector order and point at bitmaps the caller keeps alive. A failed GenerateImagePDF
// is only an expectation failure, so the returned bytes may then be empty.
Written Write(const std::vector<std::pair<const Bitmap*, int>>& pages, const NativeString& extra) {
  TVuZUVDocument doc;
  doc.SetClock([] { return kFixedTime; });
  doc.Clear();
  doc.SetExtraInfo(extra);
  for (const auto& [bmp, dpi] : pages) doc.AddPageImage(*bmp, dpi);
  EXPECT_TRUE(doc.GenerateImagePDF(0));
  return {doc.RawStream().ToString(), doc.PDFKeyWord()};
}

// The file with every Flate stream's data inflated and every /Length shown as
// "L"; other stream data is replaced by "[image]" and collected in `images`.
std::string Normalised(const std::string& file, std::vector<std::string>* images = nullptr) {
  // Walks the file one stream at a time. Text between streams is copied as is, and pos always
  // resumes just past the previous stream's data.
  std::string out;
  std::size_t pos = 0;
  static const std::regex kLength("/Length (\\d+)>>$");
  while (true) {
    // The writer puts ">>stream\r\n" right after every stream dictionary, so this 10-byte marker
    // finds each stream start.
    const std::size_t s = file.find(">>stream\r\n", pos);
    if (s == std::string::npos) break;
    // Searching back for " obj" limits the FlateDecode test below to the current object's header
    // and dictionary.
    const std::size_t objStart = file.rfind(" obj", s);
    std::string dict = file.substr(pos, s + 2 - pos);
    std::smatch m;
    // The regex is anchored at the dictionary end, so /Length must be the last key. If it is not,
    // the loop stops and the rest of the file is appended untouched.
    if (!std::regex_search(dict, m, kLength)) break;
    const std::size_t length = std::stoul(m[1]);
    const std::size_t dataAt = s + 10;
    const std::string data = file.substr(dataAt, length);
    const bool flate =
        file.substr(objStart, s - objStart).find("/FlateDecode") != std::string::npos;
    // m.position(1) is relative to dict because the search ran on dict, so only the digits become
    // "L".
    dict.replace(static_cast<std::size_t>(m.position(1)), m[1].length(), "L");
    out += dict + "stream\r\n";
    if (flate) {
      out += Inflated(data);
    } else {
      out += "[image]";
      if (images != nullptr) images->push_back(data);
    }
    // Skipping exactly length bytes leaves "\r\nendstream" to be copied with the next chunk.
    pos = dataAt + length;
  }
  return out + file.substr(pos);
}

// Offset of the line that starts object n, or -1 if none. A match counts only at the file start or
// after '\n'. Looking for "1 0 obj" therefore skips the copy inside "11 0 obj", and "1 0 R"
// references never match.
int64_t ObjectOffset(const std::string& file, int n) {
  const std::string head = std::to_string(n) + " 0 obj";
  for (std::size_t at = file.find(head); at != std::string::npos; at = file.find(head, at + 1)) {
    if (at == 0 || file[at - 1] == '\n') return static_cast<int64_t>(at);
  }
  return -1;
}

// 1700x2200 pixels at 200 dpi is 8.5x11 inches, which gives 612x792 points. Objects appear in the
// order 1, 3, 4, 5, 6, 2, 8, and object 7 is never written. The table therefore has a run "0 7"
// and a run "8 1", with /Size 9.
TEST(PdfWriter, OnePageStructureGolden) {
  const Bitmap page = BilevelPage(1700, 2200);
  const NativeString extra = "<?xml version=\"1.0\" encoding=\"GBK\"?><Extra/>";
  const Written w = Write({{&page, 200}}, extra);
  std::vector<std::string> images;
  const std::string norm = Normalised(w.bytes, &images);
  const std::string date = PdfDateFromTime(kFixedTime);
  const std::string objects =
      "%PDF-1.6\r%\xE2\xE3\xCF\xD3\r\n"
      "1 0 obj<</Type/Catalog/Pages 3 0 R/ExtraInfo 8 0 R>>\rendobj\r\n"
      "3 0 obj<</Kids[4 0 R]/Type/Pages/Count 1>>\rendobj\r\n"
      "4 0 obj<</Type/Page/Parent 3 0 R/Contents 5 0 R/MediaBox[0 0 612 792]"
      "/CropBox[0 0 612 792]/Resources<</XObject<</Im1 6 0 R>>>>>>\rendobj\r\n"
      "5 0 obj<</Filter/FlateDecode/Length L>>stream\r\nq 612 0 0 792 0 0 cm /Im1 Do Q"
      "\r\nendstream\rendobj\r\n"
      "6 0 obj<</Type/XObject/Subtype/Image/Filter/JBIG2Decode/BitsPerComponent 1"
      "/ColorSpace/DeviceGray/Height 2200/Width 1700/Length L>>stream\r\n[image]"
      "\r\nendstream\rendobj\r\n"
      "2 0 obj<</CreationDate(" +
      date + ")/ModDate(" + date +
      ")/Producer(VuZUV SDK 3.0)/Title()/Subject(Full Frame Image)/Author(qv)/Keywords(" +
      w.fingerprint +
      ")>>\rendobj\r\n"
      "8 0 obj<</Filter/FlateDecode/Length L>>stream\r\n" +
      extra + "\r\nendstream\rendobj\r\n";
  // Object 0 is the free-list head with generation 65535.
  std::string xref = "xref\r\n0 7\r\n0000000000 65535 f\r\n";
  for (int n = 1; n <= 6; ++n)
    xref += PdfBuilder::Pad(ObjectOffset(w.bytes, n), 10) + " 00000 n\r\n";
  xref += "8 1\r\n" + PdfBuilder::Pad(ObjectOffset(w.bytes, 8), 10) + " 00000 n\r\n";
  // The +2 steps over the preceding CRLF, so xrefAt is the offset of the "x" that startxref must
  // name.
  const std::size_t xrefAt = w.bytes.rfind("\r\nxref\r\n") + 2;
  xref += "trailer\r\n<</Size 9/Root 1 0 R/Info 2 0 R>>\r\nstartxref\r\n" + std::to_string(xrefAt) +
          "\r\n%%EOF\r\n";
  EXPECT_EQ(norm, objects + xref);
  // No stream follows the table, so normalising leaves it unchanged and the raw tail must equal it
  // byte for byte.
  EXPECT_EQ(w.bytes.substr(xrefAt), xref);

  // The image data is the image object's own encoding of the page.
  TVuZUVSuperImage image;
  // Encoding the same page with ftJBIG2Decode and 50 must reproduce the embedded stream exactly.
  // The fingerprint must equal HashData of that stream.
  image.LoadFromBitmap(page, ftJBIG2Decode, 50);
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(images[0], image.Stream().ToString());
  EXPECT_EQ(w.fingerprint, TVuZUVDocument::HashData(image.Stream()));
}

// sizes and dpis are parallel by index. Every expected fragment must occur in the normalised file,
// and no absent fragment may.
struct LayoutCase {
  const char* name;
  std::vector<std::pair<int, int>> sizes;  // pixels at dpi
  std::vector<int> dpis;
  bool extra;
  std::vector<std::string> expected;  // fragments of the normalised file
  std::vector<std::string> absent;
};

TEST(PdfWriter, LayoutTable) {
  // 2480x3508 at 300 dpi gives 595.2x841.92 points, which rounds to 595x842. The second of two
  // pages uses page object 7 and image 9. With extra information it goes to 3n+5=11, and object 10
  // is skipped. 25 pixels at 144 dpi is 12.5 points, and the expectation 12 asks for rounding half
  // to even.
  const std::vector<LayoutCase> cases = {
      {"A4 at 300 dpi",
       {{2480, 3508}},
       {300},
       true,
       {"/MediaBox[0 0 595 842]/CropBox[0 0 595 842]", "q 595 0 0 842 0 0 cm /Im1 Do Q",
        "<</Size 9/Root 1 0 R/Info 2 0 R>>"},
       {}},
      {"two pages",
       {{1700, 2200}, {850, 1100}},
       {200, 100},
       true,
       {"<</Kids[4 0 R 7 0 R]/Type/Pages/Count 2>>", "/Resources<</XObject<</Im2 9 0 R>>>>",
        "q 612 0 0 792 0 0 cm /Im2 Do Q", "/ExtraInfo 11 0 R", "11 0 obj",
        "<</Size 12/Root 1 0 R/Info 2 0 R>>"},
       {"10 0 obj"}},
      {"no extra information",
       {{1700, 2200}},
       {200},
       false,
       {"<</Type/Catalog/Pages 3 0 R>>", "xref\r\n0 7\r\n", "<</Size 8/Root 1 0 R/Info 2 0 R>>"},
       {"ExtraInfo", "7 0 obj", "8 0 obj"}},
      {"halves to even", {{25, 25}}, {144}, false, {"/MediaBox[0 0 12 12]"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Bitmap> bitmaps;
    for (const auto& [w, h] : c.sizes) bitmaps.push_back(BilevelPage(w, h));
    std::vector<std::pair<const Bitmap*, int>> pages;
    // The addresses are taken only after bitmaps is fully built, so no later push_back can
    // invalidate them.
    for (std::size_t i = 0; i < bitmaps.size(); ++i) pages.emplace_back(&bitmaps[i], c.dpis[i]);
    const Written w = Write(pages, c.extra ? "<x/>" : "");
    const std::string norm = Normalised(w.bytes);
    for (const auto& f : c.expected) EXPECT_NE(norm.find(f), std::string::npos) << f;
    for (const auto& f : c.absent) EXPECT_EQ(norm.find(f), std::string::npos) << f;
    // Every cross-reference entry is 20 bytes; startxref names the "x" of "xref".
    const std::size_t xrefAt = w.bytes.rfind("\r\nxref\r\n") + 2;
    const std::string table = w.bytes.substr(xrefAt, w.bytes.find("trailer", xrefAt) - xrefAt);
    std::size_t entries = 0;
    // Skips the "xref" line itself. An entry is 10 digits, a space, 5 digits, a space, a letter
    // and CRLF, which is 20 bytes. Any other line must be a "first count" run header.
    for (std::size_t p = table.find("\r\n") + 2; p < table.size();) {
      const std::size_t e = table.find("\r\n", p) + 2;
      const std::string line = table.substr(p, e - p);
      if (line.size() != 20) {
        EXPECT_EQ(std::count(line.begin(), line.end(), ' '), 1) << line;  // a run header
      } else {
        ++entries;
      }
      p = e;
    }
    // With n pages and extra information, one page gives objects 0..6 plus 8, which is 8 = 3*1+5
    // entries.
    EXPECT_EQ(entries, 3 * c.sizes.size() + (c.extra ? 5 : 4));  // objects 0 .. 3n+3 and 3n+5
    // The +11 skips "startxref\r\n" so stoul reads the offset that follows.
    const std::string tail = w.bytes.substr(w.bytes.rfind("startxref\r\n") + 11);
    EXPECT_EQ(std::stoul(tail), xrefAt);
  }
}

TEST(PdfWriter, BothPolaritiesGiveTheSameFile) {
  const Bitmap normal = BilevelPage(300, 200);
  Bitmap inverted = normal;
  // Swapping the palette and complementing every byte keeps the same visible pixels. The writer
  // must normalise polarity so both files match.
  inverted.SetPalette({kBlack, kWhite});
  for (auto& b : inverted.Bytes()) b = static_cast<uint8_t>(~b);
  EXPECT_EQ(Write({{&normal, 200}}, "").bytes, Write({{&inverted, 200}}, "").bytes);
}

TEST(PdfWriter, RefusesBadInput) {
  TVuZUVDocument doc;
  // A document with no pages must fail and leave the output stream empty.
  doc.Clear();
  EXPECT_FALSE(doc.GenerateImagePDF(0));
  EXPECT_EQ(doc.RawStream().Size(), 0);
  const Bitmap page = BilevelPage(100, 100);
  for (const int dpi : {0, -200}) {
    // Clear between attempts drops the previous page, so each dpi is tested alone on one page.
    doc.Clear();
    doc.AddPageImage(page, dpi);
    bool written = true;
    ASSERT_NO_THROW(written = doc.GenerateImagePDF(0));
    EXPECT_FALSE(written);
    EXPECT_EQ(NativeToStr(doc.ErrorMessage()), "[生成PDF错误]图像分辨率必须大于0");
    EXPECT_EQ(doc.RawStream().Size(), 0);
  }
  // A grey page wider than JPEG allows: the encoder's failure is a false result.
  const Bitmap wide(65501, 1, PixelFormat::pf8bit);
  // The same document is reused. Clear discards the 100x100 page from the dpi loop.
  doc.Clear();
  doc.AddPageImage(wide, 200);
  bool written = true;
  ASSERT_NO_THROW(written = doc.GenerateImagePDF(0));
  EXPECT_FALSE(written);
  EXPECT_EQ(NativeToStr(doc.ErrorMessage()), "[生成PDF错误]无法生成PDF文件");
}

// Reading our own files back: ids, revisions, fingerprint, extra information,
// page analysis; a changed image byte or keyword loses the fingerprint.
TEST(PdfWriter, OwnFilesReadBack) {
  const Bitmap bilevel = BilevelPage(1700, 2200);
  const Bitmap colour = ColourPage(400, 300);
  Bitmap grey(400, 300, PixelFormat::pf8bit);
  // A 32-bit page, which the case name ties to a Flate-encoded first image.
  const Bitmap rgba = ColourPage(60, 40).ConvertedTo(PixelFormat::pf32bit);
  struct Case {
    const char* name;
    std::vector<std::pair<const Bitmap*, int>> pages;
    NativeString extra;
  };
  const std::vector<Case> cases = {
      {"bilevel", {{&bilevel, 200}}, "<e/>"},
      {"colour and grey", {{&colour, 150}, {&grey, 300}}, ""},
      {"flate first page", {{&rgba, 72}}, "<e/>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Written w = Write(c.pages, c.extra);
    TVuZUVDocument doc;
    TMemoryStream src(w.bytes);
    ASSERT_TRUE(doc.LoadFromStream(src));
    const int n = static_cast<int>(c.pages.size());
    EXPECT_EQ(doc.PageCount(), n);
    EXPECT_EQ(doc.RootID(), 1);
    EXPECT_EQ(doc.InfoID(), 2);
    // Extra information goes after the 3n+4 page and catalog objects, at 3n+5, and is absent (-1)
    // without extra text.
    EXPECT_EQ(doc.ExtraInfoID(), c.extra.empty() ? -1 : 3 * n + 5);
    EXPECT_EQ(doc.ExtraInfo(), c.extra);
    EXPECT_FALSE(doc.UnkownSource());
    EXPECT_EQ(doc.DocumentProducer(), "VuZUV SDK 3.0");
    EXPECT_EQ(doc.DocumentSubject(), "Full Frame Image");
    EXPECT_EQ(doc.OldVersionCount(), 1);
    // The recorded version size is two bytes less than the written file.
    EXPECT_EQ(doc.GetOldVersionSize(0), static_cast<int64_t>(w.bytes.size()) - 2);
    EXPECT_EQ(doc.GetEOFPositionCount(), 1);
    for (int p = 1; p <= n; ++p) {
      EXPECT_EQ(doc.GetPageFullFrameImageIndex(p), 1);
      const Bitmap& source = *c.pages[p - 1].first;
      Bitmap decoded;
      ASSERT_TRUE(doc.GetPageImageByIndex(p, 1, decoded));
      EXPECT_EQ(decoded.Width(), source.Width());
      EXPECT_EQ(decoded.Height(), source.Height());
      // Only 1-bit sources are compared pixel for pixel and checked for JBIG2. The encoders of the
      // other formats are not asserted here.
      if (source.BitsPerPixel() == 1) {
        EXPECT_TRUE(Bitmap::SamePixels(decoded, source));
        EXPECT_EQ(doc.GetPageImageEncoderByIndex(p, 1), ftJBIG2Decode);
      }
      EXPECT_EQ(doc.GetPageImageEncoderByIndex(p, 2), -1);
      EXPECT_FALSE(doc.GetPageImageByIndex(p, 2, decoded));
      // A page written at 72 dpi is expected to read back as 200 dpi. Every other resolution must
      // read back unchanged.
      EXPECT_EQ(doc.GetPageImageResolutionByIndex(p, 1),
                c.pages[p - 1].second == 72 ? 200 : c.pages[p - 1].second);
    }

    // One byte of the first image, or of the keywords, changed.
    const std::size_t image = w.bytes.find("stream\r\n", w.bytes.find("6 0 obj")) + 8;
    const std::size_t keywords = w.bytes.find("/Keywords(") + 10;
    for (const std::size_t at : {image + 3, keywords}) {
      std::string changed = w.bytes;
      // XOR with 0x01 flips the lowest bit, so the byte always differs from the original.
      changed[at] = static_cast<char>(changed[at] ^ 0x01);
      TMemoryStream bad(changed);
      TVuZUVDocument other;
      // A damaged file must still load. Only the source flag changes.
      ASSERT_TRUE(other.LoadFromStream(bad));
      EXPECT_TRUE(other.UnkownSource());
    }
  }
}

TEST(PdfWriter, OutsideToolsAcceptOurFiles) {
  test::TempDir dir;
  const Bitmap bilevel = BilevelPage(1700, 2200);
  const Bitmap colour = ColourPage(400, 300);
  Bitmap grey(400, 300, PixelFormat::pf8bit);
  const Written w = Write({{&bilevel, 200}, {&colour, 150}, {&grey, 300}}, "<e/>");
  const fs::path file = dir / "out.pdf";
  test::WriteBytes(file, w.bytes);

  // Warnings count as failures even when qpdf exits with 0.
  auto check = test::RunCommand("qpdf --check " + file.string() + " 2>&1");
  EXPECT_EQ(check.exitCode, 0) << check.output;
  EXPECT_EQ(check.output.find("WARNING"), std::string::npos) << check.output;

  const auto info = test::RunCommand("pdfinfo " + file.string() + " 2>&1");
  ASSERT_EQ(info.exitCode, 0) << info.output;
  // pdfinfo reports the first page size, 612x792 for the 200 dpi page.
  EXPECT_TRUE(std::regex_search(info.output, std::regex("Pages: +3\n"))) << info.output;
  EXPECT_TRUE(std::regex_search(info.output, std::regex("Page size: +612 x 792 pts")))
      << info.output;
  EXPECT_TRUE(std::regex_search(info.output, std::regex("Producer: +VuZUV SDK 3.0")))
      << info.output;
  EXPECT_NE(info.output.find(w.fingerprint), std::string::npos) << info.output;

  const auto list = test::RunCommand("pdfimages -list " + file.string() + " 2>&1");
  ASSERT_EQ(list.exitCode, 0) << list.output;
  // page num type width height color comp bpc enc interp object ID x-ppi y-ppi ...
  EXPECT_TRUE(std::regex_search(
      list.output, std::regex("1 +0 image +1700 +2200 +gray +1 +1 +jbig2 .* 200 +200")))
      << list.output;
  EXPECT_TRUE(std::regex_search(list.output,
                                std::regex("2 +1 image +400 +300 +rgb +3 +8 +jpeg .* 150 +150")))
      << list.output;
  EXPECT_TRUE(std::regex_search(list.output,
                                std::regex("3 +2 image +400 +300 +rgb +3 +8 +jpeg .* 300 +300")))
      << list.output;

  // The extracted JBIG2 image decodes to the source pixels.
  const auto all = test::RunCommand("cd " + dir.path().string() + " && pdfimages -f 1 -l 1 -all " +
                                    file.string() + " img 2>&1");
  ASSERT_EQ(all.exitCode, 0) << all.output;
  const fs::path jb2 = dir / "img-000.jb2e";
  ASSERT_TRUE(fs::exists(jb2)) << all.output;
  const auto dec = test::RunCommand("jbig2dec -e -t pbm -o " + (dir / "p.pbm").string() + " " +
                                    jb2.string() + " 2>&1");
  ASSERT_EQ(dec.exitCode, 0) << dec.output;
  const std::string pbm = ReadWholeFile(dir / "p.pbm");
  const std::string header = "P4\n1700 2200\n";
  ASSERT_EQ(pbm.substr(0, header.size()), header);
  std::string pixels;
  // Builds the expected PBM body from the bitmap's rows. A P4 row of width 1700 is 213 bytes with
  // 1 meaning black, so this matches only when RowBytes is 213.
  for (int y = 0; y < 2200; ++y) {
    pixels.append(reinterpret_cast<const char*>(bilevel.Row(y)), bilevel.RowBytes());
  }
  EXPECT_TRUE(pbm.substr(header.size()) == pixels);

  // A second renderer draws the bilevel page equal to the source bitmap.
  const fs::path drawn = dir / "draw.pbm";
  // Page 1 at 200 dpi renders 612*200/72=1700 by 792*200/72=2200 pixels, the same header as the
  // source bitmap.
  const auto draw = test::RunCommand("mutool draw -q -c mono -r 200 -o " + drawn.string() + " " +
                                     file.string() + " 1 2>&1");
  ASSERT_EQ(draw.exitCode, 0) << draw.output;
  const std::string rendered = ReadWholeFile(drawn);
  ASSERT_EQ(rendered.substr(0, header.size()), header);
  EXPECT_TRUE(rendered.substr(header.size()) == pixels);
}

TEST(PdfWriter, IncrementalUpdateOfOwnFile) {
  test::TempDir dir;
  const Bitmap page = BilevelPage(850, 1100);
  const Written w = Write({{&page, 100}}, "<e/>");
  TVuZUVDocument doc;
  TMemoryStream src(w.bytes);
  ASSERT_TRUE(doc.LoadFromStream(src));
  // The writer uses a classic xref table, as the golden test shows, so the update appends a table
  // rather than a stream.
  ASSERT_FALSE(doc.UseXRefStream());
  // One page with extra information uses ids up to 3*1+5=8, so the next free id is 9.
  const int32_t id = doc.GetNewObjectID();
  EXPECT_EQ(id, 9);  // after 3n+5 = 8
  TVuZUVDictionary added;
  added.AddNameItem("Type", "Annot");
  doc.AddObject(id, 0, added);
  doc.EnclosePDF();
  doc.EnclosePDF();  // a second close adds no duplicate records
  // Two records are expected after the two closes: the added object plus one more that EnclosePDF
  // adds once.
  EXPECT_EQ(doc.AppendedObjects().size(), 2u);
  const fs::path file = dir / "updated.pdf";
  ASSERT_TRUE(doc.SaveToFile(file));
  const auto check = test::RunCommand("qpdf --check " + file.string() + " 2>&1");
  EXPECT_EQ(check.exitCode, 0) << check.output;
  TVuZUVDocument again;
  ASSERT_TRUE(again.LoadFromFile(file));
  // The update adds a second version. The first keeps the original size minus two bytes, and the
  // appended object makes 9 the last id.
  EXPECT_EQ(again.OldVersionCount(), 2);
  EXPECT_EQ(again.GetOldVersionSize(1), static_cast<int64_t>(w.bytes.size()) - 2);
  EXPECT_FALSE(again.UnkownSource());
  EXPECT_EQ(again.LastID(), 9);
}

}  // namespace
}  // namespace pagrin
