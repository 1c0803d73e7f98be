// The PDF reader: cross-reference tables and streams, hybrid files, object
// streams, page trees, failures on broken files, incremental updates, and the
// page-content interpreter.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <regex>

#include "MySHA1.h"
#include "MyZLib.h"
#include "VuZUV.h"
#include "AtomicFile.h"
#include "pdf/PdfDocTestUtil.h"
#include "pdf/PdfTestUtil.h"
#include "support/TestSupport.h"

namespace pagrin {
namespace {

using testing::TPdfBuilder;
namespace fs = std::filesystem;

const char kContent[] = "q 612 0 0 792 0 0 cm /Im1 Do Q";

// Three pages under two /Pages kids: the first kid carries a MediaBox, the
// second none (its pages take the first kid's box) and a /Rotate.
void AddTreeObjects(TPdfBuilder& b) {
  b.Obj(1, "<</Type/Catalog/Pages 2 0 R>>");
  b.Obj(2, "<</Type/Pages/Kids[3 0 R 4 0 R]/Count 3>>");
  b.Obj(3, "<</Type/Pages/Parent 2 0 R/Kids[5 0 R]/Count 1/MediaBox[0 0 595.28 841.89]>>");
  b.Obj(4, "<</Type/Pages/Parent 2 0 R/Kids[6 0 R 7 0 R]/Count 2/Rotate 90>>");
  b.Obj(5, "<</Type/Page/Parent 3 0 R/Contents 8 0 R/Resources<</XObject<</Im1 9 0 R>>>>>>");
  b.Obj(6, "<</Type/Page/Parent 4 0 R>>");
  b.Obj(7, "<</Type/Page/Parent 4 0 R/MediaBox[0 0 200 300]/Rotate 180>>");
  b.Stream(8, "<<", kContent);
  b.Stream(9,
           "<</Type/XObject/Subtype/Image/Width 1700/Height 2200/BitsPerComponent 1"
           "/ColorSpace/DeviceGray/Filter/JBIG2Decode",
           "0123456789");
  b.Obj(10, "<</Producer(test)/Title(T)/Subject(S)/Keywords(K)>>");
}

std::string TreeFile() {
  TPdfBuilder b;
  AddTreeObjects(b);
  return b.FinishTable("/Root 1 0 R/Info 10 0 R");
}

// The same objects, object 8 listed free in the table and in use in the /XRefStm.
std::string HybridFile() {
  TPdfBuilder b;
  AddTreeObjects(b);
  const int64_t stm = b.XrefStreamObject(11, {8}, "/Size 12");
  return b.FinishTable("/Root 1 0 R/Info 10 0 R/XRefStm " + std::to_string(stm), {8, 11});
}

std::string XrefStreamFile(const std::string& w = "[1 4 1]") {
  TPdfBuilder b;
  AddTreeObjects(b);
  const int64_t at = b.XrefStreamObject(11, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11},
                                        "/Size 12/Root 1 0 R/Info 10 0 R", w);
  return b.FinishAt(at);
}

bool Load(TVuZUVDocument& doc, const std::string& bytes) {
  TMemoryStream s(bytes);
  return doc.LoadFromStream(s);
}

std::string Qpdf(const test::TempDir& dir, const std::string& bytes, const std::string& options) {
  const fs::path in = dir / "in.pdf", out = dir / "out.pdf";
  test::WriteBytes(in, bytes);
  const auto r =
      test::RunCommand("qpdf " + options + " " + in.string() + " " + out.string() + " 2>&1");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  return ReadWholeFile(out);
}

void ExpectCheckPasses(const test::TempDir& dir, const std::string& bytes) {
  const fs::path f = dir / "check.pdf";
  test::WriteBytes(f, bytes);
  const auto r = test::RunCommand("qpdf --check " + f.string() + " 2>&1");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(r.output.find("WARNING"), std::string::npos) << r.output;
}

void ExpectTreePages(TVuZUVDocument& doc) {
  ASSERT_EQ(doc.PageCount(), 3);
  EXPECT_EQ(doc.getPageMediaBox(1), (TPdfIntRect{0, 0, 596, 842}));
  EXPECT_EQ(doc.GetPageRotate(1), 0);
  EXPECT_EQ(doc.getPageMediaBox(2), (TPdfIntRect{0, 0, 596, 842}));
  EXPECT_EQ(doc.GetPageRotate(2), 90);
  EXPECT_EQ(doc.GetPageWidth(3), 200);
  EXPECT_EQ(doc.GetPageHeight(3), 300);
  EXPECT_EQ(doc.GetPageRotate(3), 180);
}

TEST(PdfReader, ReadsTableFileWithInheritedMediaBoxAndInfo) {
  TVuZUVDocument doc;
  const std::string file = TreeFile();
  ASSERT_TRUE(Load(doc, file));
  ExpectTreePages(doc);
  EXPECT_EQ(doc.PDFVersion(), "1.4");
  EXPECT_EQ(doc.RootID(), 1);
  EXPECT_EQ(doc.InfoID(), 10);
  EXPECT_EQ(doc.PagesID(), 2);
  EXPECT_EQ(doc.LastID(), 10);
  EXPECT_EQ(doc.DocumentProducer(), "test");
  EXPECT_EQ(doc.DocumentTitle(), "T");
  EXPECT_EQ(doc.DocumentSubject(), "S");
  EXPECT_EQ(doc.PDFKeyWord(), "K");
  EXPECT_TRUE(doc.UnkownSource());
  EXPECT_FALSE(doc.UseXRefStream());
  EXPECT_TRUE(doc.UpdateMode());
  EXPECT_EQ(doc.StreamSize(), static_cast<int64_t>(file.size()));
  ASSERT_EQ(doc.OldVersionCount(), 1);
  EXPECT_EQ(doc.GetOldVersionSize(0), static_cast<int64_t>(file.size()) - 1);
  EXPECT_EQ(doc.GetOldVersionSize(-1), -1);
  EXPECT_EQ(doc.GetOldVersionSize(1), -1);
  ASSERT_EQ(doc.GetEOFPositionCount(), 1);
  EXPECT_EQ(doc.GetEOFPosition(1), static_cast<int64_t>(file.size()) - 2);
  EXPECT_EQ(doc.GetObjectAsString(7),
            "\n<</Type/Page/Parent 4 0 R/MediaBox[0 0 200 300]/Rotate 180>>");
  EXPECT_EQ(doc.GetObjectAsString(99), "null");
  // Page queries bound by the page records, whatever /Count says.
  EXPECT_EQ(doc.GetPageID(0), -1);
  EXPECT_EQ(doc.GetPageID(1), 5);
  EXPECT_EQ(doc.GetPageWidth(4), -1);
  EXPECT_EQ(doc.getPageMediaBox(0), (TPdfIntRect{-1, -1, -1, -1}));
}

TEST(PdfReader, ReadsQpdfRewrites) {
  test::TempDir dir;
  for (const std::string options : {"--object-streams=generate", "--qdf", "--linearize"}) {
    SCOPED_TRACE(options);
    TVuZUVDocument doc;
    ASSERT_TRUE(Load(doc, Qpdf(dir, TreeFile(), options)));
    EXPECT_EQ(doc.PageCount(), 3);
    EXPECT_EQ(doc.GetPageWidth(1), 596);
    EXPECT_EQ(doc.GetPageWidth(3), 200);
    EXPECT_EQ(doc.DocumentProducer(), "test");
    EXPECT_EQ(doc.GetPageImageCount(1), 1);
    EXPECT_EQ(doc.GetPageFullFrameImageIndex(1), 1);
    if (options == "--object-streams=generate") {
      EXPECT_TRUE(doc.UseXRefStream());
      const auto& xref = doc.Xref();
      EXPECT_TRUE(
          std::any_of(xref.begin(), xref.end(), [](const auto& e) { return e->Compressed; }));
    }
  }
}

TEST(PdfReader, ReadsCrossReferenceStreamAndHybridFile) {
  for (const bool hybrid : {false, true}) {
    SCOPED_TRACE(hybrid ? "hybrid" : "stream");
    TVuZUVDocument doc;
    ASSERT_TRUE(Load(doc, hybrid ? HybridFile() : XrefStreamFile()));
    ExpectTreePages(doc);
    EXPECT_EQ(doc.UseXRefStream(), !hybrid);
    EXPECT_EQ(doc.OldVersionCount(), 1);
    // Object 8 is known only to the hybrid file's stream: the free table entry must not hide it.
    EXPECT_EQ(doc.GetPageContent(1), kContent);
    EXPECT_EQ(doc.GetPageFullFrameImageIndex(1), 1);
    EXPECT_EQ(doc.GetPageImageResolutionByIndex(1, 1), 200);
  }
}

struct FailureCase {
  const char* name;
  std::string bytes;
  bool xrefMessage;
};

std::string Replace(std::string s, const std::string& from, const std::string& to) {
  const auto at = s.rfind(from);
  if (at != std::string::npos) s.replace(at, from.size(), to);
  return s;
}

TEST(PdfReader, BrokenFilesFailCleanly) {
  const std::string good = TreeFile();
  const std::string tail = good.substr(good.rfind("startxref"));
  const std::string cut = good.substr(0, good.find("trailer") - 30) + tail;
  TPdfBuilder kidless;
  kidless.Obj(1, "<</Type/Catalog/Pages 2 0 R>>");
  kidless.Obj(2, "<</Type/Pages/Kids[3 0 R]/Count 1>>");
  kidless.Obj(3, "<</Parent 2 0 R>>");
  TPdfBuilder loop;
  loop.Obj(1, "<</Type/Catalog/Pages 2 0 R>>");
  loop.Obj(2, "<</Type/Pages/Kids[3 0 R]/Count 1>>");
  loop.Obj(3, "<</Type/Pages/Kids[2 0 R]/Count 1>>");
  std::string selfPrev = good;
  {
    const std::string startxref = good.substr(good.rfind("startxref") + 10);
    const std::string offset = startxref.substr(0, startxref.find('\n'));
    selfPrev = Replace(good, "/Root 1 0 R", "/Root 1 0 R/Prev " + offset);
  }
  const std::vector<FailureCase> cases = {
      {"header beyond 1024 bytes", std::string(1018, ' ') + good, false},
      {"header after a zero byte", std::string(1, '\0') + good, false},
      {"no header", good.substr(9), false},
      {"%%EOF too far from the end", good + std::string(8300, ' '), false},
      {"startxref not a number", Replace(good, tail, "startxref\nabc\n%%EOF\n"), false},
      {"offset at garbage", Replace(good, tail, "startxref\n12\n%%EOF\n"), true},
      {"offset beyond the end", Replace(good, tail, "startxref\n99999999\n%%EOF\n"), true},
      {"table cut before trailer", cut, false},
      {"/W sum 10", XrefStreamFile("[1 8 1]"), false},
      {"kid without /Type", kidless.FinishTable("/Root 1 0 R"), false},
      {"page tree loop", loop.FinishTable("/Root 1 0 R"), false},
      {"/Prev pointing at itself", selfPrev, false},
      {"/Prev beyond any offset",
       Replace(good, "/Root 1 0 R", "/Root 1 0 R/Prev 100000000000000000000000"), true},
      {"/XRefStm beyond any offset", Replace(good, "/Root 1 0 R", "/Root 1 0 R/XRefStm 1e30"),
       false},
      {"empty", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TVuZUVDocument doc;
    EXPECT_FALSE(Load(doc, c.bytes));
    EXPECT_EQ(doc.ErrorMessage(),
              c.xrefMessage ? StrToNative("[文件结构错误]无法定位交叉引用表") : "");
  }
}

// One small compressed content stream listed many times in /Contents: the
// gathered content stays within the decoder's limit instead of growing with
// every repetition.
TEST(PdfReader, RepeatedContentStreamsAreBounded) {
  const std::string packed = testing::Deflated(std::string(4 << 20, ' '));
  std::string refs;
  for (int i = 0; i < 80; ++i) refs += "4 0 R ";
  TPdfBuilder b;
  b.Obj(1, "<</Type/Catalog/Pages 2 0 R>>");
  b.Obj(2, "<</Type/Pages/Kids[3 0 R]/Count 1/MediaBox[0 0 612 792]>>");
  b.Obj(3, "<</Type/Page/Parent 2 0 R/Contents[" + refs + "]>>");
  b.Stream(4, "<</Filter/FlateDecode", packed);
  TVuZUVDocument doc;
  ASSERT_TRUE(Load(doc, b.FinishTable("/Root 1 0 R")));
  const std::string content = doc.GetPageContent(1);
  EXPECT_FALSE(content.empty());
  EXPECT_LE(static_cast<int64_t>(content.size()), kMaxInflatedSize);
}

// Files of other producers on this machine: Ghostscript, cairo, and qpdf's
// object-stream rewrite of them; page count and sizes as pdfinfo reports them.
TEST(PdfReader, ReadsOtherProducers) {
  test::TempDir dir;
  const fs::path ps = dir / "a.ps";
  test::WriteBytes(
      ps,
      "%!PS\n<< /PageSize [300 400] >> setpagedevice\n/Helvetica findfont 20 scalefont "
      "setfont 50 50 moveto (Hello) show showpage\n<< /PageSize [595.3 841.9] >> "
      "setpagedevice 50 50 moveto (World) show showpage\n"
      "<< /PageSize [612 792] >> setpagedevice showpage\n");
  const std::string gs = (dir / "gs.pdf").string(), cairo = (dir / "cairo.pdf").string(),
                    objstm = (dir / "objstm.pdf").string();
  for (const std::string& cmd :
       {"ps2pdf " + ps.string() + " " + gs, "pdftocairo -pdf " + gs + " " + cairo,
        "qpdf --object-streams=generate " + gs + " " + objstm}) {
    const auto r = test::RunCommand(cmd + " 2>&1");
    ASSERT_EQ(r.exitCode, 0) << cmd << "\n" << r.output;
  }
  for (const std::string& file : {gs, cairo, objstm}) {
    SCOPED_TRACE(file);
    const auto info = test::RunCommand("pdfinfo -f 1 -l 99 " + file + " 2>&1");
    ASSERT_EQ(info.exitCode, 0) << info.output;
    TVuZUVDocument doc;
    ASSERT_TRUE(doc.LoadFromFile(file));
    EXPECT_TRUE(doc.UnkownSource());
    const std::regex pageSize("Page +(\\d+) size: +([\\d.]+) x ([\\d.]+)");
    int pages = 0;
    for (std::sregex_iterator it(info.output.begin(), info.output.end(), pageSize), end; it != end;
         ++it) {
      const int no = std::stoi((*it)[1]);
      EXPECT_EQ(doc.GetPageWidth(no), static_cast<int>(std::ceil(std::stod((*it)[2])))) << no;
      EXPECT_EQ(doc.GetPageHeight(no), static_cast<int>(std::ceil(std::stod((*it)[3])))) << no;
      ++pages;
    }
    EXPECT_EQ(pages, 3);
    EXPECT_EQ(doc.PageCount(), pages);
  }
}

// A media box whose sides differ by more than the 32-bit range: the sizes
// stay positive (capped) rather than wrapping.
TEST(PdfReader, HugeMediaBoxSizesDoNotWrap) {
  TPdfBuilder b;
  b.Obj(1, "<</Type/Catalog/Pages 2 0 R>>");
  b.Obj(2, "<</Type/Pages/Kids[3 0 R]/Count 1>>");
  b.Obj(3,
        "<</Type/Page/Parent 2 0 R/MediaBox[-2000000000 -2000000000 2000000000 "
        "2000000000]>>");
  TVuZUVDocument doc;
  ASSERT_TRUE(Load(doc, b.FinishTable("/Root 1 0 R")));
  EXPECT_EQ(doc.GetPageWidth(1), INT32_MAX);
  EXPECT_EQ(doc.GetPageHeight(1), INT32_MAX);
  EXPECT_EQ(doc.GetPageDPI(1, 2000), 0);
}

TEST(PdfReader, LoadFromFileTakesOnlyPdfNames) {
  test::TempDir dir;
  test::WriteBytes(dir / "a.PdF", TreeFile());
  test::WriteBytes(dir / "a.txt", TreeFile());
  TVuZUVDocument doc;
  EXPECT_TRUE(doc.LoadFromFile(dir / "a.PdF"));
  EXPECT_FALSE(doc.LoadFromFile(dir / "a.txt"));
  EXPECT_FALSE(doc.LoadFromFile(dir / "missing.pdf"));
}

TEST(PdfReader, PageQueriesTrustOnlyThePageRecords) {
  TVuZUVDocument doc;
  // Same length, so every offset stays right.
  ASSERT_TRUE(
      Load(doc, Replace(TreeFile(), "Kids[3 0 R 4 0 R]/Count 3", "Kids[3 0 R 4 0 R]/Count 9")));
  EXPECT_EQ(doc.PageCount(), 9);
  EXPECT_EQ(doc.GetPageWidth(3), 200);
  for (const int32_t page : {4, 9}) {
    EXPECT_EQ(doc.GetPageWidth(page), -1);
    EXPECT_EQ(doc.GetPageID(page), -1);
    EXPECT_EQ(doc.GetPageImageCount(page), -1);
    EXPECT_EQ(doc.GetPageImageResolutionByIndex(page, 1), -1);
  }
}

TEST(PdfReader, LoadingTwiceResetsRevisions) {
  TVuZUVDocument doc;
  ASSERT_TRUE(Load(doc, TreeFile()));
  ASSERT_TRUE(Load(doc, TreeFile()));
  EXPECT_EQ(doc.OldVersionCount(), 1);
  EXPECT_EQ(doc.GetEOFPositionCount(), 1);
}

// An incremental update: a new object and a rewritten catalog, closed with a
// table (table file) or a stream (object-stream file), reloads with two revisions.
TEST(PdfUpdate, IncrementalUpdateReloadsWithTwoRevisions) {
  test::TempDir dir;
  for (const bool streamForm : {false, true}) {
    SCOPED_TRACE(streamForm ? "xref stream" : "xref table");
    const std::string original =
        streamForm ? Qpdf(dir, TreeFile(), "--object-streams=generate") : TreeFile();
    TVuZUVDocument doc;
    ASSERT_TRUE(Load(doc, original));
    EXPECT_EQ(doc.UseXRefStream(), streamForm);
    const int32_t rootID = doc.RootID();
    TVuZUVObjectPtr root;
    doc.GetObject(rootID, root);
    auto* catalog = dynamic_cast<TVuZUVDictionary*>(root.get());
    ASSERT_NE(catalog, nullptr);
    const int32_t extra = doc.GetNewObjectID();
    TVuZUVDictionary added;
    added.AddStringItem("Note", "added");
    doc.AddObject(extra, 0, added);
    catalog->AddIndirectItem("Extra", extra, 0);
    doc.AddObject(rootID, 0, *catalog);
    doc.AddObject(rootID, 0, *catalog);  // written twice: one entry
    const int64_t size = doc.EnclosePDF();
    EXPECT_EQ(size, doc.RawStream().Size());
    const auto& appended = doc.AppendedObjects();
    for (std::size_t i = 1; i < appended.size(); ++i) {
      EXPECT_LT(appended[i - 1]->Index, appended[i]->Index);
    }
    TMemoryStream saved;
    saved.WriteString("longer old content that must disappear entirely .........................");
    ASSERT_TRUE(doc.SaveToStream(saved));
    ASSERT_EQ(saved.ToString(), doc.RawStream().ToString());
    ExpectCheckPasses(dir, saved.ToString());

    TVuZUVDocument again;
    ASSERT_TRUE(Load(again, saved.ToString()));
    EXPECT_EQ(again.OldVersionCount(), 2);
    EXPECT_EQ(again.GetOldVersionSize(0), size - 2);
    EXPECT_EQ(again.GetOldVersionSize(1), static_cast<int64_t>(original.size()) - 1);
    EXPECT_EQ(again.GetEOFPositionCount(), 2);
    EXPECT_EQ(again.PageCount(), 3);
    TVuZUVObjectPtr note;
    again.GetObject(extra, note);
    auto* dict = dynamic_cast<TVuZUVDictionary*>(note.get());
    ASSERT_NE(dict, nullptr);
    EXPECT_NE(dict->ValueByName("Note"), nullptr);
    TVuZUVObjectPtr newRoot;
    again.GetObject(rootID, newRoot);
    EXPECT_NE(dynamic_cast<TVuZUVDictionary*>(newRoot.get())->ValueByName("Extra"), nullptr);
  }
}

// Cross-reference stream rows: offsets of 16 MiB and more get a four-byte field.
TEST(PdfUpdate, XrefStreamWidensOffsetsBeyond16MiB) {
  test::TempDir dir;
  TVuZUVDocument doc;
  ASSERT_TRUE(Load(doc, XrefStreamFile()));
  ASSERT_TRUE(doc.UseXRefStream());
  TVuZUVStream big;
  big.Stream().SetSize(int64_t{17} << 20);
  const int32_t bigID = doc.GetNewObjectID();
  doc.AddObject(bigID, 0, big);
  const int32_t afterID = doc.GetNewObjectID();
  TVuZUVDictionary after;
  after.AddNameItem("Type", "After");
  doc.AddObject(afterID, 0, after);
  const int64_t afterAt = doc.AppendedObjects().back()->StreamOffset;
  ASSERT_GE(afterAt, int64_t{1} << 24);
  doc.EnclosePDF();
  const std::string bytes = doc.RawStream().ToString();
  const std::string xrefObj = bytes.substr(bytes.rfind(std::to_string(afterID + 1) + " 0 obj"));
  EXPECT_NE(xrefObj.find("/W[1 4 1]"), std::string::npos) << xrefObj.substr(0, 200);
  EXPECT_NE(xrefObj.find("/DecodeParms<</Columns 6/Predictor 12>>"), std::string::npos);
  EXPECT_NE(xrefObj.find("/Index[0 1 12 1 13 1 14 1]"), std::string::npos);
  ExpectCheckPasses(dir, bytes);
  TVuZUVDocument again;
  ASSERT_TRUE(Load(again, bytes));
  EXPECT_EQ(again.OldVersionCount(), 2);
  TVuZUVObjectPtr obj;
  again.GetObject(afterID, obj);
  auto* dict = dynamic_cast<TVuZUVDictionary*>(obj.get());
  ASSERT_NE(dict, nullptr);
  EXPECT_EQ(dict->PdfNameByName("Type")->Value(), "After");
}

TEST(PdfUpdate, XrefTableBytes) {
  TVuZUVDocument doc;
  ASSERT_TRUE(Load(doc, TreeFile()));
  const int64_t before = doc.RawStream().Size();
  TVuZUVDictionary d;
  doc.AddObject(11, 0, d);
  doc.AddObject(12, 0, d);
  doc.AddObject(1, 0, d);
  doc.SetLastID(12);
  doc.SetDocumentID("AB");
  doc.EnclosePDF();
  const std::string tail = doc.RawStream().ToString().substr(static_cast<std::size_t>(before));
  const int64_t xrefAt = before + static_cast<int64_t>(tail.find("xref"));
  const std::string expected =
      "11 0 obj<<>>\rendobj\r\n12 0 obj<<>>\rendobj\r\n1 0 obj<<>>\rendobj\r\n"
      "xref\r\n0 2\r\n0000000000 65535 f\r\n" +
      TPdfBuilder::Pad(before + 42, 10) + " 00000 n\r\n11 2\r\n" + TPdfBuilder::Pad(before, 10) +
      " 00000 n\r\n" + TPdfBuilder::Pad(before + 21, 10) +
      " 00000 n\r\ntrailer\r\n<</Size 13/Prev " + std::to_string(doc.XrefOffset()) +
      "/Root 1 0 R/Info 10 0 R/ID [<AB><AB>]>>\r\nstartxref\r\n" + std::to_string(xrefAt) +
      "\r\n%%EOF\r\n";
  EXPECT_EQ(tail, expected);
}

TEST(PdfUpdate, DeletedObjectsFormTheFreeList) {
  TVuZUVDocument doc;
  ASSERT_TRUE(Load(doc, TreeFile()));
  doc.DeleteObject(10);
  doc.DeleteObject(9);
  doc.EnclosePDF();
  const std::string bytes = doc.RawStream().ToString();
  const std::string table = bytes.substr(bytes.rfind("\nxref\r\n") + 1);
  EXPECT_EQ(table.substr(0, table.find("trailer")),
            "xref\r\n0 1\r\n0000000000 65535 f\r\n9 2\r\n0000000010 00001 f\r\n"
            "0000000000 00001 f\r\n");
  TVuZUVDocument again;
  ASSERT_TRUE(Load(again, bytes));
  EXPECT_EQ(again.OldVersionCount(), 2);
  EXPECT_EQ(again.GetObjectAsString(9), "null");
}

TEST(PdfUpdate, RawAccessIsBounded) {
  TVuZUVDocument doc;
  ASSERT_TRUE(Load(doc, TreeFile()));
  const int64_t size = doc.RawStream().Size();
  doc.RawUpdate(0, "%PDF-1.7");
  EXPECT_EQ(doc.RawStream().ToString().substr(0, 8), "%PDF-1.7");
  TMemoryStream out;
  doc.RawRead(5, 3, out);
  EXPECT_EQ(out.ToString(), "1.7");
  EXPECT_THROW(doc.RawUpdate(size - 1, "ab"), EPdfInvalidOperation);
  EXPECT_THROW(doc.RawUpdate(-1, "a"), EPdfInvalidOperation);
  EXPECT_THROW(doc.RawRead(size - 2, 3, out), EPdfInvalidOperation);
  EXPECT_THROW(doc.RawRead(0, -1, out), EPdfInvalidOperation);
  EXPECT_EQ(doc.RawStream().Size(), size);
}

TEST(PdfUpdate, SaveToFileReplacesTheFile) {
  test::TempDir dir;
  const fs::path target = dir / "out.pdf";
  test::WriteBytes(target, std::string(100000, 'x'));
  TVuZUVDocument doc;
  ASSERT_TRUE(Load(doc, TreeFile()));
  ASSERT_TRUE(doc.SaveToFile(target));
  EXPECT_EQ(ReadWholeFile(target), TreeFile());
  EXPECT_THROW(doc.SaveToFile(dir / "no" / "such" / "folder.pdf"), std::exception);
}

// --- page content -------------------------------------------------------------

struct ContentCase {
  const char* content;
  std::vector<std::tuple<std::string, int, int>> drawn;
};

TEST(PdfPageContent, InterpreterTable) {
  const std::vector<ContentCase> cases = {
      {"q 612 0 0 792 0 0 cm /Im1 Do Q", {{"/Im1", 612, 792}}},
      // Leading operands missing: 0, so the matrix is [0 0 1 0 0 1].
      {"q 2 0 0 2 0 0 cm 1 0 0 1 cm /A Do Q /B Do", {{"/A", 0, 0}, {"/B", 1, 1}}},
      {"Q 10 0 0 20 0 0 cm /A Do", {{"/A", 10, 20}}},
      {"q 2 0 0 3 0 0 cm q 5 0 0 7 0 0 cm /A Do Q /B Do Q /C Do",
       {{"/A", 10, 21}, {"/B", 2, 3}, {"/C", 1, 1}}},
      {"[(a) 10 (b)] TJ /X Do", {{"/X", 1, 1}}},
      {"(a(b)c) Tj <48656C6C6F> Tj 3 0 0 4 0 0 cm/Im2 Do", {{"/Im2", 3, 4}}},
      {"1e3 0 0 5 0 0 cm /A Do", {{"/A", 0, 5}}},
      {"0.5 0 0 1.5 0 0 cm /A Do 5 0 0 1 0 0 cm /B Do", {{"/A", 0, 2}, {"/B", 2, 2}}},
      {"-612 0 0 -792 0 0 cm /A Do", {{"/A", 612, 792}}},
      {"", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    TVuZUVPage page;
    page.DoParsePageContent(c.content, true);
    const auto& drawn = page.DrawedXObjects();
    ASSERT_EQ(drawn.size(), c.drawn.size());
    for (std::size_t i = 0; i < drawn.size(); ++i) {
      EXPECT_EQ(drawn[i]->ObjectName, std::get<0>(c.drawn[i]));
      EXPECT_EQ(drawn[i]->ImageDrawWidth, std::get<1>(c.drawn[i]));
      EXPECT_EQ(drawn[i]->ImageDrawHeight, std::get<2>(c.drawn[i]));
    }
  }
}

std::unique_ptr<TMyPDFXObjectInfo> ImageInfo(const char* name, int w, int h) {
  auto info = std::make_unique<TMyPDFXObjectInfo>();
  info->ObjectName = name;
  info->ImageWidth = w;
  info->ImageHeight = h;
  return info;
}

TEST(PdfPageContent, ImageRecordsResolutionAndFullFrame) {
  TVuZUVPage page;
  page.MediaBox = {0, 0, 612, 792};
  page.DoParsePageContent(
      "q 612 0 0 792 0 0 cm /Im1 Do Q q 1700 0 0 2200 0 0 cm /Im2 Do Q "
      "q 550.8 0 0 792 0 0 cm /Im3 Do Q",
      true);
  page.AddImageXObject(ImageInfo("Im1", 1700, 2200));
  page.AddImageXObject(ImageInfo("Im2", 1700, 2200));
  page.AddImageXObject(ImageInfo("Im3", 1700, 2200));
  page.AddImageXObject(ImageInfo("Im4", 1700, 2200));  // never drawn
  ASSERT_EQ(page.ImageCount, 4);
  EXPECT_EQ(page.GetImageXObjectInfo(1)->ImageResolution, 200);
  EXPECT_EQ(page.GetImageXObjectInfo(2)->ImageResolution, 72);
  EXPECT_EQ(page.GetImageXObjectInfo(3)->ImageDrawWidth, 551);  // 90 % would be 550.8
  EXPECT_EQ(page.GetImageXObjectInfo(4)->ImageResolution, 0);
  EXPECT_EQ(page.GetImageXObjectInfo(4)->ImageDrawWidth, 0);
  // Im1, Im2 and Im3 pass; the last one wins.
  EXPECT_EQ(page.PageFullFrameImageID(), 3);
  EXPECT_TRUE(page.ScannedPage());
  EXPECT_EQ(page.GetImageXObjectInfo(0), nullptr);
  EXPECT_EQ(page.GetImageXObjectInfo(5), nullptr);

  TVuZUVPage own;
  own.MediaBox = {0, 0, 612, 792};
  own.DoParsePageContent("q 1700 0 0 2200 0 0 cm /Im1 Do Q q 550 0 0 792 0 0 cm /Im2 Do Q", false);
  own.AddImageXObject(ImageInfo("Im1", 1700, 2200));
  own.AddImageXObject(ImageInfo("Im2", 1700, 2200));
  EXPECT_EQ(own.GetImageXObjectInfo(1)->ImageResolution, 200);  // 72 in our own files means 200
  EXPECT_EQ(own.PageFullFrameImageID(), 1);                     // 550/612 is not above 0.9

  TVuZUVPage flat;  // a zero-height box has no full-frame image
  flat.MediaBox = {0, 0, 612, 0};
  flat.DoParsePageContent("q 612 0 0 792 0 0 cm /Im1 Do Q", true);
  flat.AddImageXObject(ImageInfo("Im1", 10, 10));
  EXPECT_EQ(flat.PageFullFrameImageID(), -1);
}

TEST(PdfPageContent, CompressRatio) {
  TMyPDFXObjectInfo info;
  info.ImageWidth = 100;
  info.ImageHeight = 80;
  info.ImagePixelFormat = 8;
  info.ImageComponentNumber = 3;
  info.EncodedLength = 1000;
  EXPECT_DOUBLE_EQ(info.ImageCompressRatio(), 24.0);
  info.ImageWidth = 3;  // whole bytes only: 3 * 80 * 8 * 3 / 8 = 720
  EXPECT_DOUBLE_EQ(info.ImageCompressRatio(), 0.72);
  // Sizes a hostile file may declare: no overflow.
  info.ImageWidth = info.ImageHeight = info.ImagePixelFormat = 2000000000;
  info.ImageComponentNumber = 4;
  EXPECT_DOUBLE_EQ(info.ImageCompressRatio(), 4e27 / 1000);
  info.EncodedLength = 0;
  EXPECT_EQ(info.ImageCompressRatio(), 0);
  info.EncodedLength = -1;
  EXPECT_EQ(info.ImageCompressRatio(), 0);
}

TEST(PdfPageContent, QueriesBeforeAndAfterAnalysis) {
  TVuZUVDocument doc;
  ASSERT_TRUE(Load(doc, TreeFile()));
  EXPECT_EQ(doc.GetPageImageResolutionByIndex(1, 1), -2);
  EXPECT_EQ(doc.GetPageImageResolutionByIndex(9, 1), -1);
  EXPECT_EQ(doc.GetPageImageCount(1), 1);
  EXPECT_EQ(doc.GetPageImageResolutionByIndex(1, 2), -3);
  EXPECT_EQ(doc.GetPageImageResolutionByIndex(1, 1), 200);
  EXPECT_EQ(doc.GetPageImageBPPByIndex(1, 1), 1);
  EXPECT_DOUBLE_EQ(doc.GetPageImageCompressRatioByIndex(1, 1), 1700.0 * 2200 / 8 / 10);
  EXPECT_EQ(doc.GetPageImageCompressRatioByIndex(1, 0), -3.0);
  const TMyPDFXObjectInfo* info = doc.GetPageImageInfoByIndex(1, 1);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->ObjectID, 9);
  EXPECT_EQ(info->FilterType, ftJBIG2Decode);
  EXPECT_EQ(info->EncodedLength, 10);
  EXPECT_EQ(doc.GetPageImageCount(2), 0);  // no resources
  EXPECT_EQ(doc.GetPageFullFrameImageIndex(2), -1);
}

// --- SHA-1 and the fingerprint -----------------------------------------------------

TEST(MySHA1, FipsVectors) {
  auto hex = [](std::string_view s) {
    return SHA1Hex(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(s.data()), s.size()));
  };
  EXPECT_EQ(hex("abc"), "A9993E364706816ABA3E25717850C26C9CD0D89D");
  EXPECT_EQ(hex(""), "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709");
  EXPECT_EQ(hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "84983E441C3BD26EBAAE4AA1F95129E5E54670F1");
  TSHA1Context ctx;
  const std::string thousand(1000, 'a');
  for (int i = 0; i < 1000; ++i) ctx.Update(thousand);
  EXPECT_EQ(SHA1Hex(ctx.Final()), "34AA973CD4C4DAA4F61EEB2BDBAD27316534016F");
}

TEST(Fingerprint, HashCoversDataAndTheConstant) {
  const std::string data = "image data";
  std::string salted = data + std::string(TVuZUVDocument::kFingerPrintSalt);
  EXPECT_EQ(TVuZUVDocument::HashData(TMemoryStream(data)),
            SHA1Hex(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(salted.data()),
                                             salted.size())));
  EXPECT_EQ(TVuZUVDocument::kFingerPrintSalt.size(), 6u);
}

// A hand-made file whose object 6 is an image and whose /Keywords is its fingerprint.
std::string FingerprintedFile(const std::string& keywords, const std::string& imageData) {
  TPdfBuilder b;
  b.Obj(1, "<</Type/Catalog/Pages 3 0 R>>");
  b.Obj(2, "<</Keywords(" + keywords + ")>>");
  b.Obj(3, "<</Kids[4 0 R]/Type/Pages/Count 1>>");
  b.Obj(4, "<</Type/Page/Parent 3 0 R/MediaBox[0 0 10 10]>>");
  b.Stream(6,
           "<</Type/XObject/Subtype/Image/Width 1/Height 1/BitsPerComponent 8/Filter/FlateDecode",
           imageData);
  return b.FinishTable("/Root 1 0 R/Info 2 0 R");
}

TEST(Fingerprint, ReaderRecognisesTheStoredData) {
  // Stored bytes of a Flate image (zero bytes included); hashed as they stand.
  const std::string data("x\x9c\x01\x01\x00\xfe\xff\x00\x00\x01\x00\x01", 12);
  const std::string fp = TVuZUVDocument::HashData(TMemoryStream(data));
  TVuZUVDocument doc;
  ASSERT_TRUE(Load(doc, FingerprintedFile(fp, data)));
  EXPECT_FALSE(doc.UnkownSource());
  std::string flipped = data;
  flipped[5] ^= 1;
  ASSERT_TRUE(Load(doc, FingerprintedFile(fp, flipped)));
  EXPECT_TRUE(doc.UnkownSource());
  std::string lower = fp;
  std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
  ASSERT_TRUE(Load(doc, FingerprintedFile(lower, data)));
  EXPECT_EQ(doc.PDFKeyWord(), lower);
  EXPECT_TRUE(doc.UnkownSource());
  EXPECT_TRUE(DecodeStreamsOnLoad);
}

}  // namespace
}  // namespace pagrin
