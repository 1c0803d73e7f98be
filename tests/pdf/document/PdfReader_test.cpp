// The PDF reader: cross-reference tables and streams, hybrid files, object
// streams, page trees, failures on broken files, incremental updates, and the
// page-content interpreter.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <regex>

#include "AtomicFile.h"
#include "MySHA1.h"
#include "MyZLib.h"
#include "VuZUV.h"
#include "pdf/ImagePdfTestSupport.h"
#include "pdf/PdfDocTestSupport.h"
#include "pdf/PdfTestSupport.h"
#include "support/TestSupport.h"

namespace pagrin {
namespace {

using test::PdfBuilder;
namespace fs = std::filesystem;

const char kContent[] = "q 612 0 0 792 0 0 cm /Im1 Do Q";

// Three pages under two /Pages kids of a Letter-sized root: the first kid
// carries an A4 MediaBox, the second none (its pages take the root's box, not
// the sibling's) and a /Rotate.
void AddTreeObjects(PdfBuilder& b) {
  b.Obj(1, "<</Type/Catalog/Pages 2 0 R>>");
  b.Obj(2, "<</Type/Pages/Kids[3 0 R 4 0 R]/Count 3/MediaBox[0 0 612 792]>>");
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
  PdfBuilder b;
  AddTreeObjects(b);
  return b.FinishTable("/Root 1 0 R/Info 10 0 R");
}

// The same objects, object 8 listed free in the table and in use in the /XRefStm.
std::string HybridFile() {
  PdfBuilder b;
  AddTreeObjects(b);
  const int64_t stm = b.XrefStreamObject(11, {8}, "/Size 12");
  return b.FinishTable("/Root 1 0 R/Info 10 0 R/XRefStm " + std::to_string(stm), {8, 11});
}

std::string XrefStreamFile(const std::string& w = "[1 4 1]") {
  PdfBuilder b;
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
  EXPECT_TRUE(test::QpdfReadsCleanly(f));
}

void ExpectTreePages(TVuZUVDocument& doc) {
  ASSERT_EQ(doc.PageCount(), 3);
  EXPECT_EQ(doc.getPageMediaBox(1), (PdfIntRect{0, 0, 596, 842}));
  EXPECT_EQ(doc.GetPageRotate(1), 0);
  EXPECT_EQ(doc.getPageMediaBox(2), (PdfIntRect{0, 0, 612, 792}));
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
  EXPECT_EQ(doc.getPageMediaBox(0), (PdfIntRect{-1, -1, -1, -1}));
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

// A page without /Resources of its own uses its nearest ancestor's.
TEST(PdfReader, PageImagesComeFromInheritedResources) {
  PdfBuilder b;
  b.Obj(1, "<</Type/Catalog/Pages 2 0 R>>");
  b.Obj(2,
        "<</Type/Pages/Kids[3 0 R]/Count 1/MediaBox[0 0 612 792]"
        "/Resources<</XObject<</Im1 5 0 R>>>>>>");
  b.Obj(3, "<</Type/Pages/Parent 2 0 R/Kids[4 0 R]/Count 1>>");
  b.Obj(4, "<</Type/Page/Parent 3 0 R/Contents 6 0 R>>");
  b.Stream(5,
           "<</Type/XObject/Subtype/Image/Width 1700/Height 2200/BitsPerComponent 1"
           "/ColorSpace/DeviceGray/Filter/JBIG2Decode",
           "0123456789");
  b.Stream(6, "<<", kContent);
  TVuZUVDocument doc;
  ASSERT_TRUE(Load(doc, b.FinishTable("/Root 1 0 R")));
  EXPECT_EQ(doc.GetPageImageCount(1), 1);
  EXPECT_EQ(doc.GetPageFullFrameImageIndex(1), 1);
  EXPECT_EQ(doc.GetPageImageResolutionByIndex(1, 1), 200);
}

struct FailureCase {
  const char* name;
  std::string bytes;
  std::string message;  // UTF-8
};

std::string Replace(std::string s, const std::string& from, const std::string& to) {
  const auto at = s.rfind(from);
  if (at != std::string::npos) s.replace(at, from.size(), to);
  return s;
}

// A catalog and a one-page tree whose objects the case replaces.
std::string SmallFile(const std::map<int, std::string>& replaced,
                      const std::string& trailerKeys = "/Root 1 0 R") {
  std::map<int, std::string> objects = {{1, "<</Type/Catalog/Pages 2 0 R>>"},
                                        {2, "<</Type/Pages/Kids[3 0 R]/Count 1>>"},
                                        {3, "<</Type/Page/Parent 2 0 R/MediaBox[0 0 10 10]>>"}};
  for (const auto& [n, body] : replaced) objects[n] = body;
  PdfBuilder b;
  for (const auto& [n, body] : objects) b.Obj(n, body);
  return b.FinishTable(trailerKeys);
}

std::string ObjectDamaged(int n) {
  return "[文件结构错误]第" + std::to_string(n) + "号对象格式错误";
}

// Every refused load says why, in the toolkit's "[kind]text" form.
TEST(PdfReader, BrokenFilesAreRefusedWithTheirReason) {
  const std::string good = TreeFile();
  const std::string tail = good.substr(good.rfind("startxref"));
  const std::string cut = good.substr(0, good.find("trailer") - 30) + tail;
  std::string selfPrev = good;
  {
    const std::string startxref = good.substr(good.rfind("startxref") + 10);
    const std::string offset = startxref.substr(0, startxref.find('\n'));
    selfPrev = Replace(good, "/Root 1 0 R", "/Root 1 0 R/Prev " + offset);
  }
  std::map<int, std::string> deepTree;
  for (int n = 2; n < 302; ++n) {
    deepTree[n] = "<</Type/Pages/Kids[" + std::to_string(n + 1) + " 0 R]/Count 1>>";
  }
  deepTree[302] = "<</Type/Page>>";
  PdfBuilder undecodable;
  AddTreeObjects(undecodable);
  const std::string undecodableStream = undecodable.FinishAt(undecodable.XrefStreamObject(
      11, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, "/Size 12/Root 1 0 R/Filter/FlateDecode"));
  const std::string xrefNotFound = "[文件结构错误]无法定位交叉引用表";
  const std::vector<FailureCase> cases = {
      {"empty", "", "[文件结构错误]找不到PDF文件头"},
      {"no header", good.substr(9), "[文件结构错误]找不到PDF文件头"},
      {"header beyond 1024 bytes", std::string(1018, ' ') + good, "[文件结构错误]找不到PDF文件头"},
      {"header after a zero byte", std::string(1, '\0') + good, "[文件结构错误]找不到PDF文件头"},
      {"header without a version", Replace(good, "%PDF-1.4", "%PDF-x.y"),
       "[文件结构错误]PDF文件头没有版本号"},
      {"no %%EOF", Replace(good, "%%EOF", "%%EOX"), "[文件结构错误]文件末尾找不到%%EOF"},
      {"%%EOF too far from the end, startxref without %%EOF",
       Replace(good, "%%EOF", "") + std::string(8300, ' ') + "%%EOF\n",
       "[文件结构错误]文件末尾找不到startxref"},
      {"no startxref", Replace(good, tail, "%%EOF\n"), "[文件结构错误]文件末尾找不到startxref"},
      {"startxref not a number", Replace(good, tail, "startxref\nabc\n%%EOF\n"),
       "[文件结构错误]startxref后不是交叉引用表的位置"},
      {"offset at garbage", Replace(good, tail, "startxref\n12\n%%EOF\n"), xrefNotFound},
      {"offset beyond the end", Replace(good, tail, "startxref\n99999999\n%%EOF\n"), xrefNotFound},
      {"/Prev beyond any offset",
       Replace(good, "/Root 1 0 R", "/Root 1 0 R/Prev 100000000000000000000000"), xrefNotFound},
      {"/XRefStm beyond any offset", Replace(good, "/Root 1 0 R", "/Root 1 0 R/XRefStm 1e30"),
       xrefNotFound},
      {"/Prev pointing at itself", selfPrev, "[文件结构错误]交叉引用表循环引用"},
      {"subsection header not a number", Replace(good, "xref\n0 ", "xref\n0 x"),
       "[文件结构错误]交叉引用表格式错误"},
      {"table cut before trailer", cut, "[文件结构错误]交叉引用表格式错误"},
      {"trailer no dictionary", Replace(good, "trailer\n<<", "trailer\n[["),
       "[文件结构错误]trailer不是合法的字典"},
      {"/W sum 10", XrefStreamFile("[1 8 1]"), "[文件结构错误]交叉引用流格式错误"},
      {"/W of two fields", XrefStreamFile("[1 4]"), "[文件结构错误]交叉引用流格式错误"},
      {"cross-reference stream that does not inflate", undecodableStream,
       "[文件结构错误]交叉引用流无法解压"},
      {"catalog no dictionary", SmallFile({{1, "[1 2 3]"}}),
       "[文件结构错误]文档目录(/Root)不是字典"},
      {"catalog without /Pages", SmallFile({{1, "<</Type/Catalog>>"}}),
       "[文件结构错误]文档目录缺少页面树(/Pages)"},
      {"malformed catalog", SmallFile({{1, "<</Type/Catalog/Pages 2 0 R/X<4G>>>"}}),
       ObjectDamaged(1)},
      {"malformed document information",
       SmallFile({{4, "<</Title<zz>>>"}}, "/Root 1 0 R/Info 4 0 R"), ObjectDamaged(4)},
      {"malformed extra information",
       SmallFile({{1, "<</Type/Catalog/Pages 2 0 R/ExtraInfo 4 0 R>>"},
                  {4, "<</Length 99999>>stream\nshort\nendstream"}}),
       ObjectDamaged(4)},
      {"page tree root no dictionary", SmallFile({{2, "42"}}), "[文件结构错误]页面树节点不是字典"},
      {"kid without /Type", SmallFile({{3, "<</Parent 2 0 R>>"}}),
       "[文件结构错误]页面树节点缺少/Type"},
      {"malformed kid", SmallFile({{3, "<</Type/Page/X<zz>>>"}}), ObjectDamaged(3)},
      {"malformed referenced /MediaBox",
       SmallFile({{3, "<</Type/Page/MediaBox 4 0 R>>"}, {4, "<zz>"}}), ObjectDamaged(4)},
      {"malformed referenced /Kids",
       SmallFile({{2, "<</Type/Pages/Kids 4 0 R/Count 1>>"}, {4, "[3 0 R<zz>]"}}),
       ObjectDamaged(4)},
      {"/Rotate beyond 32 bits", SmallFile({{3, "<</Type/Page/Rotate 3000000000>>"}}),
       "[文件结构错误]第3号对象的数值超出范围"},
      {"/Count beyond 32 bits", SmallFile({{2, "<</Type/Pages/Kids[3 0 R]/Count 5e9>>"}}),
       "[文件结构错误]第2号对象的数值超出范围"},
      {"page tree loop",
       SmallFile({{2, "<</Type/Pages/Kids[3 0 R]/Count 1>>"}, {3, "<</Type/Pages/Kids[2 0 R]>>"}}),
       "[文件结构错误]页面树循环引用"},
      {"page listed twice", SmallFile({{2, "<</Type/Pages/Kids[3 0 R 3 0 R]/Count 2>>"}}),
       "[文件结构错误]页面树中同一页面出现两次"},
      {"page tree 300 levels deep", SmallFile(deepTree), "[文件结构错误]页面树层数过多"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TVuZUVDocument doc;
    EXPECT_FALSE(Load(doc, c.bytes));
    EXPECT_EQ(NativeToStr(doc.ErrorMessage()), c.message);
    // A good load afterwards clears the reason.
    EXPECT_TRUE(Load(doc, good));
    EXPECT_EQ(doc.ErrorMessage(), "");
  }
}

// A one-page file whose object 5 lies in object stream 4, closed with a
// cross-reference stream; `host` replaces object stream 4 when it is not empty.
std::string ObjectStreamFile(const std::string& header, const std::string& host = "",
                             const std::string& object5 = "<</A 1>>") {
  PdfBuilder b("%PDF-1.5\n");
  b.Obj(1, "<</Type/Catalog/Pages 2 0 R>>");
  b.Obj(2, "<</Type/Pages/Kids[3 0 R]/Count 1/MediaBox[0 0 10 10]>>");
  b.Obj(3, "<</Type/Page/Parent 2 0 R>>");
  if (host.empty()) {
    b.ObjectStream(4, {{5, object5}, {7, "(seven)"}}, header);
  } else {
    b.Obj(4, host);
  }
  return b.FinishAt(b.XrefStreamObject(6, {1, 2, 3, 4, 6}, "/Size 8/Root 1 0 R", "[1 4 1]",
                                       {{5, {4, 0}}, {7, {4, 1}}}));
}

struct ObjectStreamCase {
  const char* name;
  std::string file;
  std::string text5;  // GetObjectAsString(5)
  bool parses;        // GetObject(5) gives a dictionary
};

// Objects inside object streams that cannot be unpacked: the text accessors
// answer "null" and never raise (a raise there aborted the fuzz target), and
// GetObject reads "null" as for a missing object stream. Object 5's own text
// is returned as it stands, and only parsing it raises.
TEST(PdfReader, DamagedObjectStreamsReadAsNull) {
  const std::vector<ObjectStreamCase> cases = {
      // The bytes up to the next object's offset.
      {"good", ObjectStreamFile(""), "<</A 1>>\n", true},
      {"header that does not parse", ObjectStreamFile("5 0 7 <zz> "), "null", false},
      {"header offset beyond the data", ObjectStreamFile("5 0 7 900 "), "null", false},
      {"object stream that does not parse",
       ObjectStreamFile("",
                        "<</Type/ObjStm/N 1/First 4/X<zz>/Length 9>>stream\n5 0 <<>>\nendstream"),
       "null", false},
      {"object stream whose data are short",
       ObjectStreamFile("", "<</Type/ObjStm/N 1/First 4/Length 9999>>stream\n5 0 <<>>\nendstream"),
       "null", false},
      {"object stream without /First",
       ObjectStreamFile("", "<</Type/ObjStm/N 1/Length 8>>stream\n5 0 <<>>\nendstream"), "null",
       false},
      {"object stream that is no stream", ObjectStreamFile("", "<</Type/ObjStm>>"), "null", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TVuZUVDocument doc;
    ASSERT_TRUE(Load(doc, c.file)) << NativeToStr(doc.ErrorMessage());
    std::string text;
    ASSERT_NO_THROW(text = doc.GetObjectAsString(5));
    EXPECT_EQ(text, c.text5);
    TMemoryStream s("old content");
    int64_t size = -1;
    ASSERT_NO_THROW(size = doc.GetObjectAsStream(5, s));
    EXPECT_EQ(size, static_cast<int64_t>(c.text5.size()));
    EXPECT_EQ(s.ToString(), c.text5);
    VuZUVObjectPtr obj;
    ASSERT_NO_THROW(doc.GetObject(5, obj));
    EXPECT_EQ(dynamic_cast<TVuZUVDictionary*>(obj.get()) != nullptr, c.parses);
    if (!c.parses) {
      EXPECT_NE(dynamic_cast<TVuZUVNull*>(obj.get()), nullptr);
    }
    // The neighbour in the same object stream reads alike.
    EXPECT_EQ(doc.GetObjectAsString(7), c.parses ? "(seven)" : "null");
  }
  // An object whose own text is malformed: its text reads, parsing it raises.
  TVuZUVDocument doc;
  ASSERT_TRUE(Load(doc, ObjectStreamFile("", "", "<</A<zz>>>")));
  EXPECT_EQ(doc.GetObjectAsString(5), "<</A<zz>>>\n");
  VuZUVObjectPtr obj;
  EXPECT_THROW(doc.GetObject(5, obj), EToolkitError);
}

// The fuzz target's seeds, its findings among them, go through the target's
// queries here too: the text accessors never raise, GetObject raises only the
// toolkit's own exceptions.
TEST(PdfReader, FuzzSeedsAreQueriedSafely) {
  const fs::path seeds = fs::path(PAGRIN_FIXTURES).parent_path() / "fuzz" / "corpus" / "pdf_load";
  int files = 0, loaded = 0;
  for (const auto& entry : fs::directory_iterator(seeds)) {
    SCOPED_TRACE(entry.path().filename().string());
    ++files;
    TVuZUVDocument doc;
    bool ok = false;
    ASSERT_NO_THROW(ok = Load(doc, ReadWholeFile(entry.path())));
    if (!ok) {
      EXPECT_NE(doc.ErrorMessage(), "");
      continue;
    }
    ++loaded;
    for (int32_t p = 0; p <= std::min(doc.PageCount(), 64) + 1; ++p) {
      ASSERT_NO_THROW(doc.GetPageImageCount(p));
      ASSERT_NO_THROW(doc.GetPageFullFrameImageIndex(p));
    }
    for (int32_t id = 0; id <= std::min(doc.LastID(), 64); ++id) {
      ASSERT_NO_THROW((void)doc.GetObjectAsString(id)) << id;
      try {
        VuZUVObjectPtr obj;
        doc.GetObject(id, obj);
      } catch (const EToolkitError&) {
        // reported, as documented
      }
    }
  }
  EXPECT_GE(files, 10);
  EXPECT_GE(loaded, 8);
}

// One small compressed content stream listed many times in /Contents: the
// gathered content stays within the decoder's limit instead of growing with
// every repetition.
TEST(PdfReader, RepeatedContentStreamsAreBounded) {
  const std::string packed = test::Deflated(std::string(4 << 20, ' '));
  std::string refs;
  for (int i = 0; i < 80; ++i) refs += "4 0 R ";
  PdfBuilder b;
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

// Page sizes and turns as pdfinfo reports them for pages 1..count.
struct PdfInfoPage {
  int width = -1, height = -1, rotate = -1;
};
std::map<int, PdfInfoPage> PdfInfoPages(const test::TempDir& dir, const std::string& bytes,
                                        int count) {
  const fs::path file = dir / "info.pdf";
  test::WriteBytes(file, bytes);
  const auto info =
      test::RunCommand("pdfinfo -f 1 -l " + std::to_string(count) + " " + file.string() + " 2>&1");
  EXPECT_EQ(info.exitCode, 0) << info.output;
  std::map<int, PdfInfoPage> pages;
  const std::regex size("Page +(\\d+) size: +([\\d.]+) x ([\\d.]+)");
  const std::regex rot("Page +(\\d+) rot: +(\\d+)");
  for (std::sregex_iterator it(info.output.begin(), info.output.end(), size), end; it != end;
       ++it) {
    PdfInfoPage& p = pages[std::stoi((*it)[1])];
    p.width = static_cast<int>(std::ceil(std::stod((*it)[2])));
    p.height = static_cast<int>(std::ceil(std::stod((*it)[3])));
  }
  for (std::sregex_iterator it(info.output.begin(), info.output.end(), rot), end; it != end; ++it) {
    pages[std::stoi((*it)[1])].rotate = std::stoi((*it)[2]);
  }
  return pages;
}

// /MediaBox and /Rotate come from the nearest /Pages ancestor that has them, at
// any depth, and never from a sibling subtree read earlier:
//   2 root Letter ── 3 A5, /Rotate 90 ── page 10
//                 ├─ 4 (nothing) ─────── page 11             Letter, 0
//                 ├─ 5 /Rotate 90 ── 7 200x300 ── 8 (nothing) ── page 12  200x300, 90
//                 │                                         └─ page 13  own box, 180
//                 └─ page 14                                 Letter, 0
std::string NestedTreeFile() {
  PdfBuilder b;
  b.Obj(1, "<</Type/Catalog/Pages 2 0 R>>");
  b.Obj(2, "<</Type/Pages/Kids[3 0 R 4 0 R 5 0 R 14 0 R]/Count 5/MediaBox[0 0 612 792]>>");
  b.Obj(3, "<</Type/Pages/Parent 2 0 R/Kids[10 0 R]/Count 1/MediaBox[0 0 420 595]/Rotate 90>>");
  b.Obj(4, "<</Type/Pages/Parent 2 0 R/Kids[11 0 R]/Count 1>>");
  b.Obj(5, "<</Type/Pages/Parent 2 0 R/Kids[7 0 R]/Count 2/Rotate 90>>");
  b.Obj(7, "<</Type/Pages/Parent 5 0 R/Kids[8 0 R]/Count 2/MediaBox[0 0 200 300]>>");
  b.Obj(8, "<</Type/Pages/Parent 7 0 R/Kids[12 0 R 13 0 R]/Count 2>>");
  for (const int page : {10, 11, 12, 14}) {
    const int parent = page == 10 ? 3 : page == 11 ? 4 : page == 12 ? 8 : 2;
    b.Obj(page, "<</Type/Page/Parent " + std::to_string(parent) + " 0 R>>");
  }
  b.Obj(13, "<</Type/Page/Parent 8 0 R/MediaBox[0 0 100 150]/Rotate 180>>");
  return b.FinishTable("/Root 1 0 R");
}

TEST(PdfReader, PageTreeInheritanceFollowsTheNearestAncestor) {
  test::TempDir dir;
  const std::string file = NestedTreeFile();
  const std::map<int, PdfInfoPage> expected = {{1, {420, 595, 90}},
                                               {2, {612, 792, 0}},
                                               {3, {200, 300, 90}},
                                               {4, {100, 150, 180}},
                                               {5, {612, 792, 0}}};
  const auto info = PdfInfoPages(dir, file, 5);
  TVuZUVDocument doc;
  ASSERT_TRUE(Load(doc, file));
  ASSERT_EQ(doc.PageCount(), 5);
  for (const auto& [no, want] : expected) {
    SCOPED_TRACE("page " + std::to_string(no));
    ASSERT_EQ(info.count(no), 1u);
    const PdfInfoPage& got = info.at(no);
    EXPECT_EQ(got.width, want.width);
    EXPECT_EQ(got.height, want.height);
    EXPECT_EQ(got.rotate, want.rotate);
    EXPECT_EQ(doc.GetPageWidth(no), got.width);
    EXPECT_EQ(doc.GetPageHeight(no), got.height);
    EXPECT_EQ(doc.GetPageRotate(no), got.rotate);
  }
  EXPECT_EQ(doc.GetPageID(3), 12);
  EXPECT_EQ(doc.GetPageID(5), 14);
  // The same file with object streams reads the same.
  TVuZUVDocument packed;
  ASSERT_TRUE(Load(packed, Qpdf(dir, file, "--object-streams=generate")));
  for (const auto& [no, want] : expected) {
    EXPECT_EQ(packed.GetPageWidth(no), want.width) << no;
    EXPECT_EQ(packed.GetPageRotate(no), want.rotate) << no;
  }
  // A flat tree without any box, loaded into the same document afterwards,
  // keeps no box from the earlier file.
  PdfBuilder flat;
  flat.Obj(1, "<</Type/Catalog/Pages 2 0 R>>");
  flat.Obj(2, "<</Type/Pages/Kids[3 0 R]/Count 1>>");
  flat.Obj(3, "<</Type/Page/Parent 2 0 R>>");
  ASSERT_TRUE(Load(doc, flat.FinishTable("/Root 1 0 R")));
  EXPECT_EQ(doc.getPageMediaBox(1), (PdfIntRect{0, 0, 0, 0}));
  EXPECT_EQ(doc.GetPageRotate(1), 0);
}

// A media box whose sides differ by more than the 32-bit range: the sizes
// stay positive (capped) rather than wrapping.
TEST(PdfReader, HugeMediaBoxSizesDoNotWrap) {
  PdfBuilder b;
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
  test::WriteBytes(dir / "broken.pdf", "%PDF-1.4\n");
  TVuZUVDocument doc;
  EXPECT_TRUE(doc.LoadFromFile(dir / "a.PdF"));
  EXPECT_FALSE(doc.LoadFromFile(dir / "a.txt"));
  EXPECT_EQ(NativeToStr(doc.ErrorMessage()), "[文件类型错误]文件扩展名不是.pdf");
  EXPECT_FALSE(doc.LoadFromFile(dir / "missing.pdf"));
  EXPECT_EQ(NativeToStr(doc.ErrorMessage()), "[文件读取错误]文件不存在或无法读取");
  EXPECT_FALSE(doc.LoadFromFile(dir / "broken.pdf"));
  EXPECT_EQ(NativeToStr(doc.ErrorMessage()), "[文件结构错误]文件末尾找不到%%EOF");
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

// A short tail that names `offset` as the cross-reference data.
std::string ShortTail(std::size_t offset) {
  return "startxref\r\n" + std::to_string(offset) + "\r\n%%EOF\r\n";
}

// Bytes after the file's "%%EOF" (a second "%%EOF", a tail longer than the
// window searched at the end, a "startxref" that leads nowhere or to something
// that is no cross-reference table or stream): the file's own
// last "startxref" is found further back, and the revision still ends at the
// file's own "%%EOF".
// The file's own "startxref" may stand any number of blank lines before its
// "%%EOF".
TEST(PdfReader, BlankLinesBeforeTheLastEofAreRead) {
  for (const bool streamForm : {false, true}) {
    SCOPED_TRACE(streamForm ? "xref stream" : "xref table");
    const std::string file = streamForm ? XrefStreamFile() : TreeFile();
    TVuZUVDocument plain;
    ASSERT_TRUE(Load(plain, file));
    const std::string spaced = file.substr(0, file.rfind("startxref")) + "startxref\n" +
                               std::to_string(plain.XrefOffset()) + std::string(200, '\n') +
                               "%%EOF\n";
    TVuZUVDocument doc;
    ASSERT_TRUE(Load(doc, spaced)) << NativeToStr(doc.ErrorMessage());
    EXPECT_EQ(doc.XrefOffset(), plain.XrefOffset());
    EXPECT_EQ(doc.PageCount(), 3);
  }
}

TEST(PdfReader, DataAfterTheEndLeavesTheFileReadable) {
  for (const bool streamForm : {false, true}) {
    const std::string file = streamForm ? XrefStreamFile() : TreeFile();
    TVuZUVDocument plain;
    ASSERT_TRUE(Load(plain, file));
    const struct {
      const char* what;
      std::string tail;
    } cases[] = {
        {"a second %%EOF", " %%EOF\n"},
        {"a second %%EOF after a line", "appended\n%%EOF\n"},
        {"a tail longer than the end window", std::string(9000, 'x')},
        {"a long tail of blanks", std::string(8300, ' ')},
        {"a long tail with %%EOF far from its end", "%%EOF\n" + std::string(9000, '\0')},
        {"a startxref at the start of the file", "startxref\n0\n%%EOF\n"},
        {"a startxref beyond the end", "startxref\n99999999\n%%EOF\n"},
        // Short tails whose offset starts with digits but names no
        // cross-reference data: an object, a stream that is none, digits
        // inside the cross-reference data.
        {"a startxref at an object", ShortTail(file.find("1 0 obj"))},
        {"a startxref at a stream that is no cross-reference stream",
         ShortTail(file.find("8 0 obj"))},
        {"a startxref at digits inside the cross-reference data",
         ShortTail(streamForm ? file.find("/Size 12") + 6 : file.find(" 00000 n") - 10)},
        {"a startxref at a reference", ShortTail(file.find("3 0 R"))},
        {"a startxref at the \"xref\" of a startxref", ShortTail(file.rfind("startxref") + 5)},
        // The line end before the data: read there, as the data it leads to.
        {"a startxref at the line end before the cross-reference data",
         ShortTail(static_cast<std::size_t>(plain.XrefOffset()) - 1)},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(streamForm ? "xref stream, " : "xref table, ") + c.what);
      TVuZUVDocument doc;
      ASSERT_TRUE(Load(doc, file + c.tail)) << NativeToStr(doc.ErrorMessage());
      EXPECT_EQ(doc.XrefOffset(), plain.XrefOffset());
      EXPECT_EQ(doc.PageCount(), 3);
      EXPECT_EQ(doc.StreamSize(), static_cast<int64_t>((file + c.tail).size()));
      ASSERT_EQ(doc.OldVersionCount(), 1);
      EXPECT_EQ(doc.GetOldVersionSize(0), plain.GetOldVersionSize(0));
      EXPECT_EQ(doc.GetEOFPosition(1), plain.GetEOFPosition(1));
    }
  }
  // Without cross-reference data a long tail is still refused.
  TVuZUVDocument doc;
  EXPECT_FALSE(Load(doc, "%PDF-1.4\n" + std::string(9000, 'x') + "startxref\n9\n%%EOF\n"));
  EXPECT_EQ(NativeToStr(doc.ErrorMessage()), "[文件结构错误]无法定位交叉引用表");
}

// Words that show structure in comments and in lines of text after the
// file's "%%EOF" (a mail gateway's footer among them): a comment is no
// structure, and an object head, "endobj", "xref" or "trailer" counts only as
// the first token of a line, where recovery scans look for them, and in the
// form writers give it (a head with its value, "endobj" alone on its line, a
// table's header, a trailer's dictionary). The file loads as it is, as qpdf
// and pdfinfo read it.
TEST(PdfReader, WordsAfterTheEndInCommentsAndTextLeaveTheFileReadable) {
  const char* const tails[] = {
      "% 1 0 obj\n",
      "% endobj\n",
      "% xref 3\n",
      "% trailer <<>>\n",
      "%% xref 1 0 obj trailer <<\n",
      "item 12 0 obj\n",
      "the endobj word\n",
      "see xref 12\n",
      "trailer <a href>\n",
      "--\r\nSent from the gateway, ref 2024 10 obj",
      "note: 3 0 R and 12 0 obj are fine\r\n% endstream\r\n",
      // Lines of text that start with such a word.
      "--\r\nSent from the gateway, ref\r\n2024 10 obj\r\n",
      "12 0 obj is attached\n",
      "endobj of message\r\n",
      "endstream of thought\n",
      "xref 12 attachments follow\n",
      "trailer <<archived>>\n",
  };
  test::TempDir dir;
  for (const bool streamForm : {false, true}) {
    const std::string file = streamForm ? XrefStreamFile() : TreeFile();
    TVuZUVDocument plain;
    ASSERT_TRUE(Load(plain, file));
    for (const char* tail : tails) {
      SCOPED_TRACE(std::string(streamForm ? "xref stream, " : "xref table, ") + tail);
      const std::string bytes = file + tail;
      const fs::path pdf = dir / "tail.pdf";
      test::WriteBytes(pdf, bytes);
      EXPECT_TRUE(test::OtherReadersReadCleanly(pdf));
      TVuZUVDocument doc;
      ASSERT_TRUE(Load(doc, bytes)) << NativeToStr(doc.ErrorMessage());
      EXPECT_EQ(doc.XrefOffset(), plain.XrefOffset());
      EXPECT_EQ(doc.PageCount(), 3);
      ASSERT_EQ(doc.OldVersionCount(), 1);
      EXPECT_EQ(doc.GetOldVersionSize(0), plain.GetOldVersionSize(0));
    }
  }
}

// Structure after the file's last end, with no "startxref" of its own: an
// object, a table or a trailer at the start of a line (after a comment line
// too). The file is refused naming that, never read as the revision before it.
TEST(PdfReader, StructureAfterTheLastEndIsRefusedNamingIt) {
  const std::string structureAfterEnd =
      "[文件结构错误]文件末尾的对象、交叉引用表或trailer后没有startxref";
  const char* const tails[] = {
      "12 0 obj\n<</A 1>>\nendobj\n",
      "% an update\n12 0 obj\n<</A 1>>\n",
      "12 0 obj % a note\n(text)\n",
      "  12 0 obj <</A 1>> endobj\n",
      "12 0 obj\n42\n",
      "endobj\n",
      "endobj % the last object\n",
      "endstream\n",
      "endstream endobj\r\n",
      "xref\n0 1\n0000000000 65535 f\r\n",
      "xref\r\n12 3 \r\n",
      "trailer\n<</Size 12/Root 1 0 R>>\n",
      "trailer <<>>\n",
      "trailer\n<</Size 12/Root 1 0 R>>\n%%EOF\n",
  };
  for (const bool streamForm : {false, true}) {
    const std::string file = streamForm ? XrefStreamFile() : TreeFile();
    for (const char* tail : tails) {
      SCOPED_TRACE(std::string(streamForm ? "xref stream, " : "xref table, ") + tail);
      TVuZUVDocument doc;
      EXPECT_FALSE(Load(doc, file + tail));
      EXPECT_EQ(NativeToStr(doc.ErrorMessage()), structureAfterEnd);
    }
  }
}

// The "startxref" read is the token that the closing "%%EOF" belongs to: a
// stray "startxref" word before it (as in qpdf's own test file for a bad
// token), one in a comment, or "startxref ... %%EOF" inside a string of the
// trailer do not hide it. The revision ends at the real "%%EOF".
TEST(PdfReader, TheStartxrefOfTheClosingEofIsReadAsAToken) {
  test::TempDir dir;
  for (const bool streamForm : {false, true}) {
    TVuZUVDocument plain;
    ASSERT_TRUE(Load(plain, streamForm ? XrefStreamFile() : TreeFile()));
    const std::string offset = std::to_string(plain.XrefOffset());
    const std::string ownTail = "startxref\n" + offset + "\n%%EOF\n";
    const auto withNote = [&](const std::string& note) {
      if (!streamForm) return Replace(TreeFile(), "/Root 1 0 R", "/Root 1 0 R/Note" + note);
      PdfBuilder b;
      AddTreeObjects(b);
      return b.FinishAt(b.XrefStreamObject(11, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11},
                                           "/Size 12/Root 1 0 R/Info 10 0 R/Note" + note));
    };
    const std::string file = withNote("(none)");
    const std::string body = file.substr(0, file.rfind("startxref"));
    const struct {
      const char* what;
      std::string bytes;
      bool pdfinfoQuiet = true;  // poppler reads it without a syntax error
    } cases[] = {
        {"a stray startxref before the real one", body + "startxref(\n" + ownTail, false},
        {"a startxref word on the line before",
         body + "startxref\nstartxref\n" + offset + "\n%%EOF\n"},
        {"a comment naming startxref", body + "%startxref is below\n" + ownTail},
        {"startxref and %%EOF in a string of the trailer", withNote("(startxref 1 %%EOF)")},
        {"startxref and %%EOF on lines of a string of the trailer",
         withNote("(\nstartxref\n1\n%%EOF\n)")},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(streamForm ? "xref stream, " : "xref table, ") + c.what);
      const fs::path pdf = dir / "startxref.pdf";
      test::WriteBytes(pdf, c.bytes);
      EXPECT_TRUE(c.pdfinfoQuiet ? test::OtherReadersReadCleanly(pdf)
                                 : test::QpdfReadsCleanly(pdf));
      TVuZUVDocument doc;
      ASSERT_TRUE(Load(doc, c.bytes)) << NativeToStr(doc.ErrorMessage());
      EXPECT_EQ(doc.XrefOffset(), plain.XrefOffset());
      EXPECT_EQ(doc.PageCount(), 3);
      ASSERT_EQ(doc.OldVersionCount(), 1);
      EXPECT_EQ(doc.GetOldVersionSize(0), static_cast<int64_t>(c.bytes.rfind("%%EOF") + 5));
      EXPECT_EQ(doc.GetEOFPosition(1), static_cast<int64_t>(c.bytes.rfind("%%EOF") + 4));
    }
  }
}

using test::UpdatedFile;
using test::UpdateLayout;

// `file` (TreeFile or XrefStreamFile, whose cross-reference data starts at
// `prev`) with an update laid out as `layout` that cuts its three pages to
// one (object 7) and titles it "updated".
UpdatedFile CutToOnePage(const std::string& file, int64_t prev, UpdateLayout layout) {
  const bool streamBase = file.find("/Type/XRef") != std::string::npos;
  return test::AppendUpdate(file, prev, layout,
                            {{2, "<</Type/Pages/Kids[7 0 R]/Count 1/MediaBox[0 0 612 792]>>"},
                             {10, "<</Title(updated)>>"}},
                            "/Root 1 0 R/Info 10 0 R", streamBase ? 12 : 11);
}

// An update that qpdf, pdfinfo and mutool all show (one page, a new title)
// is what the reader reads, however the bytes of the update are laid out:
// an older revision's end quoted in a string of its trailer or in the data of
// one of its streams, structure that does not start lines, object heads
// with a sign. The revision before it is never read in its place.
TEST(PdfReader, TheNewestRevisionOtherReadersShowIsRead) {
  const struct {
    const char* what;
    UpdateLayout layout;
  } forms[] = {
      {"an object head and the older end in a trailer's string",
       UpdateLayout::TrailerStringWithAnObjectHead},
      {"endobj and the older end in a trailer's string", UpdateLayout::TrailerStringWithEndobj},
      {"the older end in a stream's data", UpdateLayout::StreamDataHoldingAnEnd},
      {"one line, heads written +2 0 obj", UpdateLayout::OneLineWithSignedHeads},
  };
  test::TempDir dir;
  for (const bool streamForm : {false, true}) {
    const std::string file = streamForm ? XrefStreamFile() : TreeFile();
    TVuZUVDocument base;
    ASSERT_TRUE(Load(base, file));
    for (const auto& f : forms) {
      SCOPED_TRACE(std::string(streamForm ? "xref stream, " : "xref table, ") + f.what);
      const UpdatedFile updated = CutToOnePage(file, base.XrefOffset(), f.layout);
      const fs::path pdf = dir / "updated.pdf";
      test::WriteBytes(pdf, updated.bytes);
      EXPECT_TRUE(test::OtherReadersShow(pdf, 1, "updated"));
      TVuZUVDocument doc;
      ASSERT_TRUE(Load(doc, updated.bytes)) << NativeToStr(doc.ErrorMessage());
      EXPECT_EQ(doc.XrefOffset(), updated.xref);
      EXPECT_EQ(doc.PageCount(), 1);
      EXPECT_EQ(doc.DocumentTitle(), "updated");
      ASSERT_EQ(doc.OldVersionCount(), 2);
      EXPECT_EQ(doc.GetOldVersionSize(0), static_cast<int64_t>(updated.bytes.rfind("%%EOF") + 5));
      EXPECT_EQ(doc.GetOldVersionSize(1), base.GetOldVersionSize(0));
    }
  }
}

// A comment between "startxref", its number and "%%EOF" is white space, as
// everywhere else in PDF: the file reads as qpdf reads it, and as pdfinfo
// and mutool read it too where no comment stands between "startxref" and its
// number (there they look only for digits after white space, and repair the
// file).
TEST(PdfReader, CommentsWithinTheEndAreWhiteSpace) {
  test::TempDir dir;
  for (const bool streamForm : {false, true}) {
    const std::string file = streamForm ? XrefStreamFile() : TreeFile();
    TVuZUVDocument plain;
    ASSERT_TRUE(Load(plain, file));
    const std::string body = file.substr(0, file.rfind("startxref"));
    const std::string offset = std::to_string(plain.XrefOffset());
    const struct {
      std::string end;
      bool allThreeReadIt;
    } cases[] = {
        {"startxref\n" + offset + " % c\n%%EOF\n", true},
        {"startxref\n" + offset + "\n% comment\n%%EOF\n", true},
        {"startxref % c\n" + offset + "\n%%EOF\n", false},
        {"startxref %1\n%2\n" + offset + "%3\n%4\r\n%%EOF\n", false},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(streamForm ? "xref stream, " : "xref table, ") + c.end);
      const std::string bytes = body + c.end;
      const fs::path pdf = dir / "comment.pdf";
      test::WriteBytes(pdf, bytes);
      EXPECT_TRUE(c.allThreeReadIt ? test::OtherReadersShow(pdf, 3, "T")
                                   : test::QpdfReadsCleanly(pdf));
      TVuZUVDocument doc;
      ASSERT_TRUE(Load(doc, bytes)) << NativeToStr(doc.ErrorMessage());
      EXPECT_EQ(doc.XrefOffset(), plain.XrefOffset());
      EXPECT_EQ(doc.PageCount(), 3);
      ASSERT_EQ(doc.OldVersionCount(), 1);
      EXPECT_EQ(doc.GetOldVersionSize(0), static_cast<int64_t>(bytes.rfind("%%EOF") + 5));
    }
  }
}

// Text after the real end may quote a whole end. A quote of the real end
// reads as the real end; a quote that names nothing is text; a quote naming
// an older revision's data, which other readers then show, refuses the file
// rather than show that revision or one they do not show.
TEST(PdfReader, AnEndQuotedAfterTheRealEndNeverLeadsToAnOlderRevision) {
  test::TempDir dir;
  for (const bool streamForm : {false, true}) {
    SCOPED_TRACE(streamForm ? "xref stream" : "xref table");
    const std::string file = streamForm ? XrefStreamFile() : TreeFile();
    TVuZUVDocument base;
    ASSERT_TRUE(Load(base, file));
    const std::string older = std::to_string(base.XrefOffset());
    const UpdatedFile updated =
        CutToOnePage(file, base.XrefOffset(), UpdateLayout::TrailerStringWithEndobj);
    const std::string newest = std::to_string(updated.xref);
    for (const std::string& quote :
         {"startxref " + newest + " %%EOF\n", "--\r\nstartxref\r\n" + newest + "\r\n%%EOF\r\n",
          "% startxref " + newest + " %%EOF\n", std::string("startxref 5 %%EOF\n")}) {
      SCOPED_TRACE(quote);
      TVuZUVDocument doc;
      ASSERT_TRUE(Load(doc, updated.bytes + quote)) << NativeToStr(doc.ErrorMessage());
      EXPECT_EQ(doc.XrefOffset(), updated.xref);
      EXPECT_EQ(doc.PageCount(), 1);
      EXPECT_EQ(doc.GetOldVersionSize(0), static_cast<int64_t>(updated.bytes.rfind("%%EOF") + 5));
    }
    for (const std::string& quote :
         {"startxref " + older + " %%EOF\n", "% a footer: startxref\n" + older + "\n%%EOF\n"}) {
      SCOPED_TRACE(quote);
      const std::string bytes = updated.bytes + quote;
      const fs::path pdf = dir / "quoted.pdf";
      test::WriteBytes(pdf, bytes);
      EXPECT_TRUE(test::OtherReadersShow(pdf, 3, "T"));
      TVuZUVDocument doc;
      EXPECT_FALSE(Load(doc, bytes));
      EXPECT_EQ(NativeToStr(doc.ErrorMessage()),
                "[文件结构错误]文件末尾的startxref指向较早版本的交叉引用表");
    }
  }
}

// A newest revision with no end of its own, whose last bytes quote the older
// revision's end (in the data of a stream the file ends in, in a string of a
// trailer it ends in): other readers take that quote, this reader refuses
// the file naming the structure that has no end.
TEST(PdfReader, ANewestRevisionEndingInAQuotedEndIsRefused) {
  for (const bool streamForm : {false, true}) {
    const std::string file = streamForm ? XrefStreamFile() : TreeFile();
    TVuZUVDocument base;
    ASSERT_TRUE(Load(base, file));
    const std::string oldEnd = "startxref\n" + std::to_string(base.XrefOffset()) + "\n%%EOF\n";
    const std::string update = "10 0 obj\n<</Title(updated)>>\nendobj\n";
    for (const std::string& tail :
         {update + "12 0 obj\n<</Length 99>>stream\n" + oldEnd,
          update + "12 0 obj\n<</Length 20>>stream\n" + oldEnd + "endstream\nendobj\n" + oldEnd,
          update + "xref\n10 1\n0000000009 00000 n\r\ntrailer\n<</Size 11/Note(" + oldEnd + ")>>\n",
          "+10 0 obj <</Title(" + oldEnd + ")>> endobj\n"}) {
      SCOPED_TRACE(std::string(streamForm ? "xref stream, " : "xref table, ") + tail);
      TVuZUVDocument doc;
      EXPECT_FALSE(Load(doc, file + tail));
      EXPECT_EQ(NativeToStr(doc.ErrorMessage()),
                "[文件结构错误]文件末尾的对象、交叉引用表或trailer后没有startxref");
    }
  }
}

// A file with no end is refused for what its tokens lack, whatever strings
// its objects hold: "startxref" inside a string is no keyword.
TEST(PdfReader, TheReasonForAMissingEndComesFromTheTokens) {
  const std::string file = TreeFile();
  const std::string cut = file.substr(0, file.rfind("startxref"));
  const std::string withString =
      Replace(cut, "/Root 1 0 R", "/Root 1 0 R/Note(startxref)/Other(startxref 12 %%EOF)");
  TVuZUVDocument base;
  ASSERT_TRUE(Load(base, file));
  const UpdatedFile updated =
      CutToOnePage(file, base.XrefOffset(), UpdateLayout::TrailerStringWithAnObjectHead);
  const std::string updateCut = updated.bytes.substr(0, updated.bytes.rfind("startxref"));
  const std::string eofNotFound = "[文件结构错误]文件末尾找不到%%EOF";
  const std::string structureAfterEnd =
      "[文件结构错误]文件末尾的对象、交叉引用表或trailer后没有startxref";
  const std::vector<FailureCase> cases = {
      {"cut before its startxref", cut, eofNotFound},
      {"cut before its startxref, strings naming startxref", withString, eofNotFound},
      {"cut before its startxref, then %%EOF", cut + "%%EOF\n",
       "[文件结构错误]文件末尾找不到startxref"},
      {"an update cut before its startxref", updateCut, structureAfterEnd},
      {"an update cut before its startxref, strings naming startxref",
       Replace(updateCut, "/Note(", "/Other(startxref)/Note("), structureAfterEnd},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TVuZUVDocument doc;
    EXPECT_FALSE(Load(doc, c.bytes));
    EXPECT_EQ(NativeToStr(doc.ErrorMessage()), c.message);
  }
}

// In PDF an entry whose value is null is the same as an absent one: a
// cross-reference stream with /Filter null is read unfiltered, and a trailer's
// /Encrypt null does not make the file encrypted. A filter that is there and
// cannot be undone still refuses the file.
TEST(PdfReader, NullValuedEntriesAreAbsent) {
  test::TempDir dir;
  PdfBuilder b;
  AddTreeObjects(b);
  const std::string nullFilter = b.FinishAt(b.XrefStreamObject(
      11, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, "/Size 12/Root 1 0 R/Info 10 0 R/Filter null"));
  const std::string nullEncrypt =
      Replace(TreeFile(), "/Root 1 0 R", "/Root 1 0 R/Encrypt null/XRefStm null/Prev null");
  for (const std::string& bytes : {nullFilter, nullEncrypt}) {
    const fs::path pdf = dir / "null.pdf";
    test::WriteBytes(pdf, bytes);
    EXPECT_TRUE(test::OtherReadersShow(pdf, 3, "T"));
    TVuZUVDocument doc;
    ASSERT_TRUE(Load(doc, bytes)) << NativeToStr(doc.ErrorMessage());
    EXPECT_EQ(doc.PageCount(), 3);
    EXPECT_FALSE(doc.Encrypted());
  }
}

// Files that other writers produce from one of our own: every one that qpdf
// and pdfinfo read cleanly loads with its pages (MuPDF lists the head of the
// free list with generation 65536).
TEST(PdfReader, FilesOtherWritersProduceAreRead) {
  test::TempDir dir;
  const fs::path own = dir / "own.pdf";
  test::WriteBytes(own, test::OneImagePagePdf());
  for (const test::RewrittenFile& f : test::RewrittenByOtherWriters(dir.path(), own)) {
    SCOPED_TRACE(f.writer);
    const auto info = test::RunCommand("pdfinfo " + test::Quote(f.path) + " 2>&1");
    const std::smatch pages = [&] {
      std::smatch m;
      std::regex_search(info.output, m, std::regex("Pages: +(\\d+)"));
      return m;
    }();
    ASSERT_FALSE(pages.empty()) << info.output;
    TVuZUVDocument doc;
    ASSERT_TRUE(doc.LoadFromFile(f.path)) << NativeToStr(doc.ErrorMessage());
    EXPECT_EQ(doc.PageCount(), std::stoi(pages[1]));
  }
}

// A tail of many "startxref" lines, each naming another offset in the blanks
// before an object with a 60 KB dictionary: the bytes read while looking for
// the cross-reference data stay within a small multiple of the file's size,
// however many lines the tail holds, and the file loads as it is. Every pass
// counts: the reading of the whole file, the look at what the last line
// names (the 60 KB dictionary, once) and the tail's lines.
TEST(PdfReader, LookingForTheCrossReferenceDataCostsInProportionToTheFile) {
  for (const int lines : {10, 300, 3000}) {
    SCOPED_TRACE(lines);
    PdfBuilder b;
    AddTreeObjects(b);
    const int64_t blanks = b.Size();
    b.Raw(std::string(static_cast<std::size_t>(lines), ' '));
    b.Obj(11, "<</Pad(" + std::string(60000, 'a') + ")>>");
    std::string file = b.FinishTable("/Root 1 0 R/Info 10 0 R");
    for (int i = 0; i < lines; ++i) file += ShortTail(static_cast<std::size_t>(blanks + i));
    TVuZUVDocument doc;
    ASSERT_TRUE(Load(doc, file)) << NativeToStr(doc.ErrorMessage());
    EXPECT_EQ(doc.PageCount(), 3);
    EXPECT_EQ(doc.OldVersionCount(), 1);
    EXPECT_LE(doc.XrefSearchBytes(), 3 * static_cast<int64_t>(file.size()));
  }
}

// Bytes made to be slow for a lexer, repeated thousands of times between the
// trailer and its "startxref" (strings that never close, stray "startxref"
// words, "stream" keywords, hex strings that break) and after the end (lines
// that start like object heads and run into strings). The bytes the search
// reads stay within a small multiple of the file's size.
TEST(PdfReader, TailsMadeToBeSlowCostInProportionToTheFile) {
  const struct {
    const char* what;
    std::string beforeEnd, afterEnd;
    std::string first = "";  // once before the repeated bytes before the end
  } pieces[] = {
      {"strings that never close", "(", ""},
      {"stray startxref words", "startxref(\n", ""},
      // After a token, so that the trailer is read as a dictionary alone.
      {"stream keywords", "stream\n", "", "null\n"},
      {"hex strings that break", "<0 0 0 z ", ""},
      {"lines that start like object heads", "", "1 1 (\n1 1 R (\n"},
      {"comment lines", "% startxref 1 %%EOF xref 1 0 obj\n", "% 1 0 obj\n"},
  };
  for (const auto& p : pieces) {
    for (const int count : {300, 3000}) {
      SCOPED_TRACE(std::string(p.what) + ", " + std::to_string(count));
      TVuZUVDocument plain;
      const std::string clean = TreeFile();
      ASSERT_TRUE(Load(plain, clean));
      std::string before = p.first, after;
      for (int i = 0; i < count; ++i) before += p.beforeEnd, after += p.afterEnd;
      const std::size_t end = clean.rfind("startxref");
      const std::string file = clean.substr(0, end) + before + "\n" + clean.substr(end) + after;
      TVuZUVDocument doc;
      ASSERT_TRUE(Load(doc, file)) << NativeToStr(doc.ErrorMessage());
      EXPECT_EQ(doc.XrefOffset(), plain.XrefOffset());
      EXPECT_LE(doc.XrefSearchBytes(), 4 * static_cast<int64_t>(file.size()));
    }
  }
}

// TreeFile with `sections` - 1 more cross-reference tables chained by /Prev,
// each giving the document the title "rN" (N counting them), with no end
// between them: all of them end at the file's last "%%EOF", with `before`
// just before its "startxref".
std::string ManySections(int sections, const std::string& before) {
  std::string file = TreeFile();
  TVuZUVDocument base;
  EXPECT_TRUE(Load(base, file));
  int64_t prev = base.XrefOffset();
  for (int i = 1; i < sections; ++i) {
    const auto objAt = static_cast<int64_t>(file.size());
    file += "10 0 obj\n<</Title(r" + std::to_string(i) + ")>>\nendobj\n";
    const auto xrefAt = static_cast<int64_t>(file.size());
    file += "xref\n10 1\n" + PdfBuilder::Pad(objAt, 10) +
            " 00000 n\r\ntrailer\n<</Size 11/Root 1 0 R/Info 10 0 R/Prev " + std::to_string(prev) +
            ">>\n";
    prev = xrefAt;
  }
  return file + before + "\nstartxref\n" + std::to_string(prev) + "\n%%EOF\n";
}

// Every revision's "%%EOF" is found in one reading of the file: a thousand
// cross-reference sections chained by /Prev, all ending at one "%%EOF" with
// strings that never close (or "stream" keywords without their end) before
// it, cost in proportion to the file, as two sections of the same size do.
TEST(PdfReader, ManySectionsCostInProportionToTheFile) {
  test::TempDir dir;
  for (const std::string& piece : {std::string("("), std::string("stream\n")}) {
    for (const int sections : {2, 1000}) {
      SCOPED_TRACE(piece + ", " + std::to_string(sections) + " sections");
      std::string before = "null\n";
      for (int i = 0; i < 3000; ++i) before += piece;
      const std::string file = ManySections(sections, before);
      const fs::path pdf = dir / "sections.pdf";
      test::WriteBytes(pdf, file);
      EXPECT_TRUE(test::QpdfReadsCleanly(pdf));
      TVuZUVDocument doc;
      ASSERT_TRUE(Load(doc, file)) << NativeToStr(doc.ErrorMessage());
      ASSERT_EQ(doc.OldVersionCount(), sections);
      EXPECT_EQ(doc.DocumentTitle(), "r" + std::to_string(sections - 1));
      EXPECT_EQ(doc.GetOldVersionSize(0), static_cast<int64_t>(file.rfind("%%EOF") + 5));
      EXPECT_EQ(doc.GetOldVersionSize(sections - 1), static_cast<int64_t>(TreeFile().size() - 1));
      EXPECT_LE(doc.XrefSearchBytes(), 4 * static_cast<int64_t>(file.size()));
    }
  }
}

// The newest revision's table is damaged: the file is refused for that
// damage, never read as its older revision without a word.
TEST(PdfReader, ADamagedNewestTableIsRefusedNotPassedOver) {
  const std::string file = TreeFile();
  const std::string update = "\nxref\n0 1\nnot an entry line\ntrailer\n<< /Size 12 >>\n";
  const std::size_t table = file.size() + 1;
  TVuZUVDocument doc;
  EXPECT_FALSE(Load(doc, file + update + "startxref\n" + std::to_string(table) + "\n%%EOF\n"));
  EXPECT_EQ(NativeToStr(doc.ErrorMessage()), "[文件结构错误]交叉引用表格式错误");
}

// An update of `file` that rewrites object 10 (the document information) and
// lists it with the table entry line `entry`; "%OFFSET%" in it stands for the
// new object's offset, padded to ten digits.
std::string TableUpdate(const std::string& file, const std::string& entry) {
  TVuZUVDocument base;
  EXPECT_TRUE(Load(base, file));
  const std::size_t objAt = file.size();
  std::string update = "10 0 obj\n<</Title(updated)>>\nendobj\n";
  std::string line = entry;
  if (const auto at = line.find("%OFFSET%"); at != std::string::npos) {
    line.replace(at, 8, PdfBuilder::Pad(static_cast<int64_t>(objAt), 10));
  }
  const std::size_t xrefAt = objAt + update.size();
  update += "xref\n10 1\n" + line + "\r\ntrailer\n<</Size 11/Root 1 0 R/Info 10 0 R/Prev " +
            std::to_string(base.XrefOffset()) + ">>\nstartxref\n" + std::to_string(xrefAt) +
            "\n%%EOF\n";
  return file + update;
}

// A table entry is in use ("n") or free ("f"), and both kinds have the offset
// and generation columns in digits. An appended table whose only entry has
// another type, or a free entry with damaged columns, refuses the file for its
// table (as qpdf reports such an entry), never reads as a free entry. A free
// entry's generation may be any number, as other readers take it; an entry in
// use names a generation of 16 bits.
TEST(PdfReader, TableEntriesOfAnUnknownTypeOrWithDamagedColumnsAreRefused) {
  const std::string file = TreeFile();
  const struct {
    const char* what;
    std::string entry;
  } refused[] = {
      {"type x", "%OFFSET% 00000 x"},
      {"type N", "%OFFSET% 00000 N"},
      {"type F", "0000000000 00001 F"},
      {"a digit as the type", "%OFFSET% 00000 1"},
      {"a blank as the type", "%OFFSET% 00000  "},
      {"a free entry whose offset column holds letters", "00000000zz 00001 f"},
      {"a free entry whose generation column holds letters", "0000000000 0000z f"},
      {"an entry in use whose generation is beyond 65535", "%OFFSET% 65536 n"},
  };
  test::TempDir dir;
  for (const auto& c : refused) {
    SCOPED_TRACE(c.what);
    const std::string bytes = TableUpdate(file, c.entry);
    TVuZUVDocument doc;
    EXPECT_FALSE(Load(doc, bytes));
    EXPECT_EQ(NativeToStr(doc.ErrorMessage()), "[文件结构错误]交叉引用表格式错误");
    const fs::path f = dir / "entry.pdf";
    test::WriteBytes(f, bytes);
    EXPECT_TRUE(test::QpdfFindsDamage(f));
  }
  const struct {
    const char* what;
    std::string entry;
    NativeString title;
  } read[] = {
      {"in use", "%OFFSET% 00000 n", "updated"},
      {"free", "0000000000 00001 f", ""},
      // As Ghostscript and qpdf write the head of the free list, and as
      // MuPDF (mutool clean), PDFium and Word write it.
      {"free with the list head's generation", "0000000000 65535 f", ""},
      {"free with generation 65536", "0000000000 65536 f", ""},
      {"free with generation 99999", "0000000000 99999 f", ""},
  };
  for (const auto& c : read) {
    SCOPED_TRACE(c.what);
    const std::string bytes = TableUpdate(file, c.entry);
    TVuZUVDocument doc;
    ASSERT_TRUE(Load(doc, bytes)) << NativeToStr(doc.ErrorMessage());
    EXPECT_EQ(doc.OldVersionCount(), 2);
    EXPECT_EQ(doc.DocumentTitle(), c.title);
    ExpectCheckPasses(dir, bytes);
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
    VuZUVObjectPtr root;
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
    VuZUVObjectPtr note;
    again.GetObject(extra, note);
    auto* dict = dynamic_cast<TVuZUVDictionary*>(note.get());
    ASSERT_NE(dict, nullptr);
    EXPECT_NE(dict->ValueByName("Note"), nullptr);
    VuZUVObjectPtr newRoot;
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
  VuZUVObjectPtr obj;
  again.GetObject(afterID, obj);
  auto* dict = dynamic_cast<TVuZUVDictionary*>(obj.get());
  ASSERT_NE(dict, nullptr);
  EXPECT_EQ(dict->PdfNameByName("Type")->Value(), "After");
}

// The tree file closed with cross-reference stream object `streamNumber`,
// which lists objects 1 to 10 and itself when `listsItself`; `keys` holds /Size.
std::string XrefStreamNumbered(int streamNumber, bool listsItself, const std::string& keys) {
  PdfBuilder b;
  AddTreeObjects(b);
  std::vector<int> listed = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  if (listsItself) listed.push_back(streamNumber);
  return b.FinishAt(b.XrefStreamObject(streamNumber, listed, keys + "/Root 1 0 R/Info 10 0 R"));
}

// The tree file (its table's /Size replaced by `firstSize`) with an update
// whose table lists object 0 only and whose trailer holds /Size `newestSize`.
std::string TwoTableRevisions(const std::string& firstSize, const std::string& newestSize) {
  const std::string file = Replace(TreeFile(), "/Size 11", "/Size " + firstSize);
  TVuZUVDocument base;
  EXPECT_TRUE(Load(base, file));
  return file + "xref\n0 1\n0000000000 65535 f\r\ntrailer\n<</Size " + newestSize +
         "/Root 1 0 R/Prev " + std::to_string(base.XrefOffset()) + ">>\nstartxref\n" +
         std::to_string(file.size()) + "\n%%EOF\n";
}

// New objects are numbered above every number the file may hold: the highest
// listed entry, the /Size of any revision, and a cross-reference stream's own
// number, listed or not. A /Size beyond the 32-bit numbers leaves no number
// to take rather than one the file may hold; one that is no count is passed by.
TEST(PdfUpdate, NewObjectNumbersLieAboveSizeAndTheCrossReferenceStream) {
  const struct {
    const char* what;
    std::string file;
    int32_t next;  // 0: no number left
  } cases[] = {
      {"a stream that does not list itself, /Size one above it",
       XrefStreamNumbered(11, false, "/Size 12"), 12},
      {"a stream that does not list itself, /Size too small",
       XrefStreamNumbered(33, false, "/Size 11"), 34},
      {"a stream that lists itself, /Size above it", XrefStreamNumbered(11, true, "/Size 50"), 50},
      {"a table whose /Size is too small", Replace(TreeFile(), "/Size 11", "/Size 5"), 11},
      {"an older revision's /Size", TwoTableRevisions("40", "11"), 40},
      {"the newest revision's /Size", TwoTableRevisions("11", "40"), 40},
      {"a fractional /Size, rounded up", Replace(TreeFile(), "/Size 11", "/Size 11.5"), 12},
      {"a negative /Size", Replace(TreeFile(), "/Size 11", "/Size -40"), 11},
      {"a /Size that is no number", Replace(TreeFile(), "/Size 11", "/Size(40)"), 11},
      {"a /Size at the end of the 32-bit numbers",
       Replace(TreeFile(), "/Size 11", "/Size 2147483647"), 0},
      {"a /Size beyond 32 bits", Replace(TreeFile(), "/Size 11", "/Size 3000000000"), 0},
      {"a /Size beyond any number", XrefStreamNumbered(33, false, "/Size 1e300"), 0},
  };
  test::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TVuZUVDocument doc;
    ASSERT_TRUE(Load(doc, c.file)) << NativeToStr(doc.ErrorMessage());
    ExpectTreePages(doc);
    if (c.next == 0) {
      EXPECT_THROW(doc.GetNewObjectID(), EPdfInvalidOperation);
      continue;
    }
    const int32_t added = doc.GetNewObjectID();
    EXPECT_EQ(added, c.next);
    TVuZUVDictionary note;
    note.AddStringItem("Note", "added");
    doc.AddObject(added, 0, note);
    doc.EnclosePDF();
    const std::string bytes = doc.RawStream().ToString();
    ExpectCheckPasses(dir, bytes);
    TVuZUVDocument again;
    ASSERT_TRUE(Load(again, bytes)) << NativeToStr(again.ErrorMessage());
    EXPECT_EQ(again.GetObjectAsString(added), "<</Note(added)>>");
  }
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
      PdfBuilder::Pad(before + 42, 10) + " 00000 n\r\n11 2\r\n" + PdfBuilder::Pad(before, 10) +
      " 00000 n\r\n" + PdfBuilder::Pad(before + 21, 10) +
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
  bool saved = true;
  ASSERT_NO_THROW(saved = doc.SaveToFile(dir / "no" / "such" / "folder.pdf"));
  EXPECT_FALSE(saved);
  EXPECT_EQ(NativeToStr(doc.ErrorMessage()), "[文件保存错误]无法写入文件");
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
      // Inline image data is skipped whatever bytes it holds, up to a delimited EI.
      {"q 4 0 0 1 0 0 cm BI /W 4 /H 1 /BPC 8 /CS /G ID ((%) EI Q q 100 0 0 50 0 0 cm /Im1 Do Q",
       {{"/Im1", 100, 50}}},
      {"BI /W 5 /H 1 /BPC 8 /CS /G ID xEIy( EI\n/A Do", {{"/A", 1, 1}}},
      {"BI /W 1 /H 1 ID (/A Do", {}},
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
  SHA1Context ctx;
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
  PdfBuilder b;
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

// Faults in objects carry where they lie: the object number from the reader,
// the file offset from the parser (none for an object inside an object stream,
// whose bytes are decoded data), while the message stays the bare text.
struct ErrorContextCase {
  const char* name;
  std::string file;
  int32_t object;
  std::string body;  // the object's text in the file; empty when compressed
};

TEST(PdfReader, ObjectFaultsCarryObjectNumberAndOffset) {
  const std::string bad = "<</A<zz>>>";
  const ErrorContextCase cases[] = {
      {"object in the file", SmallFile({{4, bad}}), 4, bad},
      {"object in an object stream", ObjectStreamFile("", "", bad), 5, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TVuZUVDocument doc;
    ASSERT_TRUE(Load(doc, c.file));
    VuZUVObjectPtr obj;
    try {
      doc.GetObject(c.object, obj);
      ADD_FAILURE() << "no exception";
    } catch (const EToolkitError& e) {
      EXPECT_EQ(e.ObjectNumber(), c.object);
      const std::string description = e.Description();
      EXPECT_EQ(description.rfind(e.what(), 0), 0u) << description;
      EXPECT_NE(description.find("object " + std::to_string(c.object)), std::string::npos)
          << description;
      if (c.body.empty()) {
        EXPECT_FALSE(e.Offset().has_value());
      } else {
        const auto at = static_cast<int64_t>(c.file.rfind(c.body));
        ASSERT_TRUE(e.Offset().has_value());
        EXPECT_GE(*e.Offset(), at);
        EXPECT_LE(*e.Offset(), at + static_cast<int64_t>(c.body.size()));
      }
    }
  }
}

}  // namespace
}  // namespace pagrin
