// The paths no command of the window reaches (UnreachedPaths), through the
// controller with scripted fakes: viewing an image PDF, a card-signed PDF and
// a Ghostscript text PDF; the PDF check; thumbnails (sizes checked with
// identify) and their copy-out; the digest without a record; the scanner's
// initialisation; the second session variant and its save.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "CoreTestSupport.h"
#include "UVuZUVDocs.h"
#include "ControllerTestSupport.h"
#include "pdf/PdfDocTestSupport.h"

namespace pagrin {
namespace {

namespace fs = std::filesystem;
using test::FakeWorkbench;
using test::kTwoTypes;
using test::Quote;
using test::RunCommandWithStderr;
using test::ScanInto;
using test::Utf8;
using test::ViewTest;

// A wide page: 800 x 400 pixels, shown 1920 x 960.
std::string WidePdf() { return test::OwnImagePdf({{test::NoiseBitmap(800, 400, PixelFormat::pf8bit, 1), 200}}); }

// A well-formed PDF whose page tree is empty, so parsing succeeds and no page is found.
std::string NoPagesPdf() {
  test::PdfBuilder empty;
  empty.Obj(1, "<</Type/Catalog/Pages 2 0 R>>");
  empty.Obj(2, "<</Type/Pages/Kids[]/Count 0>>");
  return empty.FinishTable("/Root 1 0 R");
}

// Width and height of a JPEG file as djpeg decodes it (the PNM header).
std::pair<int, int> ImageSize(const fs::path& file) {
  // djpeg writes a PNM header "P6 width height"; the first 20 bytes hold it, and as the format
  // expects P6 the JPEG must be a colour one.
  const auto r = RunCommandWithStderr("djpeg -pnm " + Quote(file) + " | head -c 20");
  int w = 0, h = 0;
  EXPECT_EQ(std::sscanf(r.output.c_str(), "P6 %d %d", &w, &h), 2) << r.output;
  return {w, h};
}

// --- thumbnails ----------------------------------------------------------------------------

TEST_F(ViewTest, ThumbnailCodesKeepThePreviousThumbnailOnEarlyFailures) {
  FakeWorkbench w(kTwoTypes);
  TMemoryStream wide(WidePdf());
  int len = 0;
  NativeString code, message;
  // The page is shown 1920 x 960, so a 100-pixel limit gives 100 x 50.
  ASSERT_TRUE(w.c().GetPdfThumb(wide, 100, 80, len, code, message)) << Utf8(message);
  EXPECT_EQ(code, "000");
  EXPECT_TRUE(message.empty());
  const std::string first = w.c().PdfThumbStream().ToString();
  EXPECT_EQ(len, static_cast<int>(first.size()));
  EXPECT_EQ(ImageSize(Write("thumb.jpg", first)), std::make_pair(100, 50));

  struct Case {
    std::string pdf;
    const char* code;
    const char* message;
  } cases[] = {
      {"", "802", "空的数据流"},
      {"this is no PDF", "803", "解析PDF失败"},
      {NoPagesPdf(), "804", "PDF中不存在图像"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    TMemoryStream stream(c.pdf);
    int caseLen = -1;
    EXPECT_FALSE(w.c().GetPdfThumb(stream, 100, 80, caseLen, code, message));
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(Utf8(message), c.message);
    // On failure len stays as it was passed and the last good thumbnail is kept.
    EXPECT_EQ(caseLen, -1);
    EXPECT_EQ(w.c().PdfThumbStream().ToString(), first);
  }
}

TEST_F(ViewTest, ThumbnailIsTheShownPageFittedIntoMaxSize) {
  FakeWorkbench w(kTwoTypes);
  const std::string wide = WidePdf();
  const fs::path pdfFile = Write("wide.pdf", wide);
  // The page is shown 1920 x 960: a larger limit gives that size.
  struct Case {
    int maxSize, wantW, wantH;
  } cases[] = {{1000, 1000, 500}, {5000, 1920, 960}, {1920, 1920, 960}, {64, 64, 32}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.maxSize);
    const fs::path out = dir_.path() / ("thumb" + std::to_string(c.maxSize) + ".jpg");
    int len = 0;
    NativeString code, message;
    ASSERT_TRUE(w.c().GetPdfThumb(out, pdfFile, c.maxSize, 90, len, code, message))
        << Utf8(message);
    EXPECT_EQ(code, "000");
    EXPECT_EQ(ImageSize(out), std::make_pair(c.wantW, c.wantH));
    // len reports the bytes written to the file.
    EXPECT_EQ(static_cast<uintmax_t>(len), fs::file_size(out));
    // Written out, the thumbnail is no longer kept.
    EXPECT_EQ(w.c().PdfThumbStream().Size(), 0);
  }
}

TEST_F(ViewTest, ThumbnailOfAFileAnswersMissingFilesAndWriteErrors) {
  FakeWorkbench w(kTwoTypes);
  const fs::path pdfFile = Write("wide.pdf", WidePdf());
  int len = 0;
  NativeString code, message;
  const fs::path missing = dir_.path() / "missing.pdf";
  // A missing PDF gives 801 with its path in brackets in the message.
  EXPECT_FALSE(w.c().GetPdfThumb(dir_.path() / "t.jpg", missing, 100, 80, len, code, message));
  EXPECT_EQ(code, "801");
  EXPECT_EQ(Utf8(message), "文件不存在[" + missing.string() + "]");

  // No output file: the stream form's thumbnail is kept for the copy-out.
  EXPECT_TRUE(w.c().GetPdfThumb(fs::path(), pdfFile, 100, 80, len, code, message));
  EXPECT_EQ(w.c().PdfThumbStream().Size(), len);

  const fs::path badOut = dir_.path() / "no-such-folder" / "t.jpg";
  // An output folder that does not exist gives 805, with the write error inside the brackets, and
  // no file is made.
  EXPECT_FALSE(w.c().GetPdfThumb(badOut, pdfFile, 100, 80, len, code, message));
  EXPECT_EQ(code, "805");
  EXPECT_EQ(Utf8(message).rfind("图像文件保存出错(", 0), 0u) << Utf8(message);
  EXPECT_EQ(Utf8(message).back(), ')');
  EXPECT_FALSE(fs::exists(badOut));
}

TEST_F(ViewTest, CopyOutNeedsTheExactLengthAndEmptiesTheThumbnail) {
  FakeWorkbench w(kTwoTypes);
  NativeString code, message;
  std::vector<uint8_t> buffer(16, 0xAB);
  // Before any thumbnail is made the copy-out gives 804.
  w.c().GetPdfThumbResponse(buffer.data(), 16, code, message);
  EXPECT_EQ(code, "804");
  EXPECT_EQ(Utf8(message), "缩略图不存在,请先执行流模式获取缩略图");

  TMemoryStream wide(WidePdf());
  int len = 0;
  ASSERT_TRUE(w.c().GetPdfThumb(wide, 120, 75, len, code, message));
  const std::string jpeg = w.c().PdfThumbStream().ToString();
  // A guard byte after the caller's block shows any write past its end.
  buffer.assign(static_cast<std::size_t>(len) + 1, 0xAB);
  // A length one short, one too long or zero is refused with 805 and nothing is written into the
  // buffer.
  for (const int wrong : {len - 1, len + 1, 0}) {
    SCOPED_TRACE(wrong);
    w.c().GetPdfThumbResponse(buffer.data(), wrong, code, message);
    EXPECT_EQ(code, "805");
    EXPECT_EQ(Utf8(message), "分配的内存空间长度与缩略图所需长度不符");
    EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](uint8_t b) { return b == 0xAB; }));
  }
  w.c().GetPdfThumbResponse(buffer.data(), len, code, message);
  EXPECT_EQ(code, "000");
  EXPECT_TRUE(message.empty());
  EXPECT_EQ(std::memcmp(buffer.data(), jpeg.data(), jpeg.size()), 0);
  EXPECT_EQ(buffer.back(), 0xAB);
  // The first copy-out empties the thumbnail, so a second finds none.
  w.c().GetPdfThumbResponse(buffer.data(), len, code, message);
  EXPECT_EQ(code, "804");
}

// --- viewing ---------------------------------------------------------------------------------

TEST_F(ViewTest, ShowMeShowsTheWindowWithoutBlocking) {
  FakeWorkbench w(kTwoTypes);
  w.c().ShowMe();
  EXPECT_EQ(w.view.modelessShows, 1);
}

TEST_F(ViewTest, ViewingOpensImageSignedAndTextPdfsInViewMode) {
  const std::string signedPdf = test::CardSignedPdf();
  struct Case {
    const char* title;
    int pdfMode;  // 0: file
    std::string pdf;
    int pages;
    const char* status;
  } cases[] = {
      {"image", 1, test::OwnImagePdf({{test::NoiseBitmap(400, 600, PixelFormat::pf1bit, 2), 200},
                           {test::NoiseBitmap(300, 200, PixelFormat::pf24bit, 3), 150}}),
       2, "未签名"},
      {"signed", 0, signedPdf, 1, "签名有效"},
      {"text", 0, "", 2, "未签名"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.title);
    FakeWorkbench w(kTwoTypes);
    const fs::path file =
        c.pdf.empty() ? GhostscriptPdf() : Write(std::string(c.title) + ".pdf", c.pdf);
    TMemoryStream stream(c.pdf);
    bool shownWhileOpen = false;
    // The hook runs while the window is shown modally and records whether the document was already
    // loaded then.
    w.view.whileShown = [&] {
      shownWhileOpen = w.view.open && w.c().Documents().Count() == 1;
    };
    // Mode 0 reads the file and mode 1 the stream; the text case has no bytes and is read from the
    // Ghostscript file.
    w.c().ViewPDF("0", c.pdfMode, c.title, file, &stream, false);
    EXPECT_TRUE(shownWhileOpen);  // loaded from the modal run's event loop
    EXPECT_EQ(w.c().RetCode(), "000");
    // OpType 1 is view mode, in which the toolbar is hidden.
    EXPECT_EQ(w.c().OpType(), 1);
    EXPECT_FALSE(w.view.toolbar);
    EXPECT_EQ(w.view.tabs, std::vector<std::string>{c.title});
    ASSERT_EQ(w.c().Documents().Count(), 1);
    EXPECT_EQ(w.view.cells.size(), static_cast<std::size_t>(c.pages));
    EXPECT_GT(w.view.thumbnails, 0);
    EXPECT_EQ(w.view.status[0], "  共" + std::to_string(c.pages) + "页");
    EXPECT_EQ(w.view.status[2], c.status);
    ASSERT_NE(w.view.page, nullptr);
    // Rendered at a whole dpi with its longer side at most 1920 pixels.
    const int longer = std::max(w.view.page->Width(), w.view.page->Height());
    EXPECT_LE(longer, 1920);
    EXPECT_GT(longer, 1900);
  }
}

TEST_F(ViewTest, AppendingAnOpenTitleOnlySwitchesItsTab) {
  FakeWorkbench w(kTwoTypes);
  TMemoryStream first(WidePdf());
  TMemoryStream second(test::OwnImagePdf({{test::NoiseBitmap(200, 300, PixelFormat::pf8bit, 5), 200},
                               {test::NoiseBitmap(200, 300, PixelFormat::pf8bit, 6), 200}}));
  w.c().ViewPDF("1", 1, "A", "", &first, false);
  w.c().ViewPDF("1", 1, "B", "", &second, true);
  ASSERT_EQ(w.c().Documents().Count(), 2);
  EXPECT_EQ(w.view.tabs, (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(w.view.cells.size(), 2u);

  // "A" again with bytes that are no PDF: nothing is loaded, its tab is shown.
  TMemoryStream garbage("no PDF at all");
  // "A" is already open, so its tab is shown and the bytes are not parsed: no error, and A's one
  // page fills the strip.
  w.c().ViewPDF("1", 1, "A", "", &garbage, true);
  EXPECT_EQ(w.c().RetCode(), "000");
  EXPECT_EQ(w.c().Documents().Count(), 2);
  EXPECT_EQ(w.c().Documents().ActiveIndex(), 0);
  EXPECT_EQ(w.view.cells.size(), 1u);
  EXPECT_TRUE(w.prompts.messages.empty());

  // Without bAppend every open document goes.
  w.c().ViewPDF("1", 1, "B", "", &second, false);
  EXPECT_EQ(w.c().Documents().Count(), 1);
  EXPECT_EQ(w.view.tabs, std::vector<std::string>{"B"});
  // Each of the four ViewPDF calls shows the window once, without blocking.
  EXPECT_EQ(w.view.modelessShows, 4);
}

// Each open document keeps the strip's scroll position and its active page
// while another tab is shown; a document shown first starts at the top with
// its first page.
TEST_F(ViewTest, EachDocumentGetsItsStripPositionBackOnItsTab) {
  FakeWorkbench w(kTwoTypes);
  std::vector<std::pair<Bitmap, int>> pages;
  for (unsigned i = 0; i < 3; ++i)
    pages.emplace_back(test::NoiseBitmap(60, 80, PixelFormat::pf8bit, 20 + i), 200);
  TMemoryStream first(test::OwnImagePdf(pages));
  TMemoryStream second(WidePdf());
  w.c().ViewPDF("1", 1, "A", "", &first, false);
  w.view.stripScroll = 70;  // the operator scrolled A's strip
  // JumpToPage("3") selects the third page, cell index 2.
  w.c().JumpToPage("3");
  w.c().ViewPDF("1", 1, "B", "", &second, true);
  EXPECT_EQ(w.view.stripScroll, 0);
  EXPECT_EQ(w.c().SelectedCells(), std::vector<int>{0});
  w.view.stripScroll = 150;  // and B's

  const struct {
    int tab;
    int position;
    int selected;
    std::size_t cells;
  } steps[] = {{0, 70, 2, 3}, {1, 150, 0, 1}, {0, 70, 2, 3}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.tab);
    const int thumbnails = w.view.thumbnails;
    // Switching tabs rebuilds the strip from the document and restores its saved scroll and
    // selection.
    w.c().PageTabChanged(step.tab);
    EXPECT_EQ(w.c().Documents().ActiveIndex(), step.tab);
    EXPECT_EQ(w.view.cells.size(), step.cells);
    EXPECT_EQ(w.view.stripScroll, step.position);
    EXPECT_EQ(w.c().SelectedCells(), std::vector<int>{step.selected});
    EXPECT_GT(w.view.thumbnails, thumbnails) << "the thumbnails shown are built";
  }
}

TEST_F(ViewTest, AFailedViewLoadLeavesNoDocumentAndShowsTheError) {
  FakeWorkbench w(kTwoTypes);
  TMemoryStream good(WidePdf());
  w.c().ViewPDF("1", 1, "good", "", &good, false);
  for (const bool append : {true, false}) {
    SCOPED_TRACE(append);
    w.prompts.messages.clear();
    TMemoryStream bad("not a PDF");
    w.c().ViewPDF("1", 1, "bad", "", &bad, append);
    EXPECT_EQ(w.c().RetCode(), "804");
    EXPECT_EQ(Utf8(w.c().RetMessage()), "解析PDF出错");
    ASSERT_EQ(w.prompts.messages.size(), 1u);
    EXPECT_EQ(w.prompts.messages[0].kind, PromptKind::kError);
    // The prompt text is the code, CR LF and the message.
    EXPECT_EQ(w.prompts.messages[0].text, "804\r\n解析PDF出错");
    for (int i = 0; i < w.c().Documents().Count(); ++i)
      EXPECT_NE(w.c().Documents().Docs(i)->Title(), "bad");
  }
  // The file form with a missing file fails the same way.
  NativeString code, message;
  // The file form with a missing file also gives 804, with no document left open.
  EXPECT_FALSE(w.c().Unreached().LoadViewPDFFile("gone", dir_.path() / "gone.pdf", false, message, code));
  EXPECT_EQ(code, "804");
  EXPECT_EQ(w.c().Documents().Count(), 0);
}

TEST_F(ViewTest, APostedLoadThatComesAfterTheWindowClosedDoesNothing) {
  FakeWorkbench w(kTwoTypes);
  // holdPosted keeps the posted load instead of running it, so it can be run after the stream is
  // gone.
  w.view.holdPosted = true;
  {
    TMemoryStream pdf(WidePdf());
    w.c().ViewPDF("0", 1, "late", "", &pdf, false);
  }
  ASSERT_TRUE(w.view.heldPost);
  w.view.heldPost();  // the caller's stream is gone by now
  // The late load loads nothing, shows no prompt and leaves the return code at 000.
  EXPECT_EQ(w.c().Documents().Count(), 0);
  EXPECT_TRUE(w.prompts.messages.empty());
  EXPECT_EQ(w.c().RetCode(), "000");
}

TEST_F(ViewTest, ViewingEndsAScanSession) {
  FakeWorkbench w(kTwoTypes);
  NativeString code = "000", message;
  w.view.whileShown = [&] {
    // The script adds a page to the scanner's batch, starts the scan and delivers it, so the
    // window is in a scan session.
    w.scanner.batch.push_back({ShareBitmap(test::NoiseBitmap(40, 60, PixelFormat::pf8bit, 9)), 200});
    w.c().ScanCommand();
    w.scanner.DeliverAll();
  };
  w.c().DoScan("2", "A0001", "", "", code, message, 1);
  ASSERT_EQ(w.c().OpType(), 2);
  TMemoryStream pdf(WidePdf());
  w.view.whileShown = nullptr;
  // Viewing, even with bAppend, ends the scan session: OpType goes to 1 and only the viewed
  // document's tab is left.
  w.c().ViewPDF("0", 1, "view", "", &pdf, true);
  EXPECT_EQ(w.c().OpType(), 1);
  EXPECT_EQ(w.view.tabs, std::vector<std::string>{"view"});
  EXPECT_EQ(w.c().Documents().Count(), 1);
}

// --- check, digest, scanner ------------------------------------------------------------------

TEST_F(ViewTest, CheckPdfValidatesStreamsAndFiles) {
  FakeWorkbench w(kTwoTypes);
  const std::string wide = WidePdf();
  TMemoryStream stream(wide);
  TSignInfo info;
  NativeString code = "000", message;
  // An image PDF without a signature reports one page and signStatus "0".
  EXPECT_TRUE(w.c().CheckPDF(stream, true, true, 0, info, code, message)) << Utf8(message);
  EXPECT_EQ(info.pagecount, 1);
  EXPECT_EQ(info.signStatus, "0");

  TSignInfo fileInfo;
  EXPECT_TRUE(w.c().CheckPDF(Write("w.pdf", wide), true, true, 0, fileInfo, code, message));
  EXPECT_EQ(fileInfo.pagecount, 1);

  // A file that is not a PDF gives 807, a missing file 803.
  EXPECT_FALSE(w.c().CheckPDF(Write("bad.pdf", "no PDF"), true, true, 0, info, code, message));
  EXPECT_EQ(code, "807");
  EXPECT_FALSE(w.c().CheckPDF(dir_.path() / "missing.pdf", true, true, 0, info, code, message));
  EXPECT_EQ(code, "803");
  EXPECT_EQ(Utf8(message), "载入文件出错");
}

TEST_F(ViewTest, DigestWithoutARecordAnswers000Or803) {
  FakeWorkbench w(kTwoTypes);
  TMemoryStream pdf(test::OneImagePagePdf());
  NativeString digest, code, message;
  // A valid certificate gives a 40-character digest and 000.
  EXPECT_TRUE(w.c().GetDigestStream("A0001", test::SharedCertificate().hex, "20261214093005",
                                    "00000001", StrToNative("发票"), pdf, digest, code, message));
  EXPECT_EQ(code, "000");
  EXPECT_EQ(digest.size(), 40u);
  // A certificate text that is not hex gives 803 with a message.
  EXPECT_FALSE(w.c().GetDigestStream("A0001", "ZZ", "20261214093005", "00000001",
                                     StrToNative("发票"), pdf, digest, code, message));
  EXPECT_EQ(code, "803");
  EXPECT_FALSE(message.empty());
}

TEST_F(ViewTest, InitScannerAnswers803WithTheScannersTextOrItsOwn) {
  struct Case {
    bool ok;
    std::string error;
    const char* code;
    std::string message;
  } cases[] = {
      {true, "ignored", "keep", "keep"},
      {false, "没有可用的扫描仪", "803", "没有可用的扫描仪"},
      {false, "", "803", "初始化扫描仪失败"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    FakeWorkbench w(kTwoTypes);
    w.scanner.initResult = c.ok;
    w.scanner.error = c.error;
    NativeString code = "keep", message = "keep";
    EXPECT_EQ(w.c().InitScanner(code, message), c.ok);
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(Utf8(message), c.message);
  }
}

// --- the second session variant --------------------------------------------------------------

struct VxRun {
  bool result;
  NativeString code, message;
};
VxRun RunVx(FakeWorkbench& w, const NativeString& setup, const NativeString& signmode,
            const std::function<void()>& script) {
  w.view.whileShown = script;
  NativeString code = "000", message;
  const bool result = w.c().DoScanVx(setup, signmode, "12345678", "BATCH-1", code, message);
  return {result, code, message};
}

TEST_F(ViewTest, SecondVariantFillsBuiltInTypesAndScansWithTheScannerChosenOnce) {
  for (const char* setup : {"0", "1"}) {
    SCOPED_TRACE(setup);
    // An empty type list makes the session fill in the built-in types.
    FakeWorkbench w(test::TypeList{});
    // The scanner fails, so the error is shown to the operator.
    w.scanner.result = false;
    RunVx(w, setup, "1", [&] {
      EXPECT_EQ(w.c().OpType(), 2);
      EXPECT_EQ(w.view.saveCaption, "保存");
      ASSERT_EQ(w.types.Count(), std::size(workbench::kBuiltInTypes));
      EXPECT_EQ(w.types[7].FileTypeCode, "00000008");
      EXPECT_EQ(Utf8(w.types[7].FileType), "委托报关协议");
      EXPECT_EQ(w.view.tabs, std::vector<std::string>{"BATCH-1"});
      w.c().ScanCommand();
    });
    // A scan shows the scanner dialog only when setup is "1".
    EXPECT_EQ(w.scanner.vxScans, std::vector<bool>{std::string(setup) == "1"});
    EXPECT_TRUE(w.prompts.Asked(w.scanner.error));
    // A failed scan without the dialog lets the operator choose again.
    EXPECT_EQ(w.scanner.configs, std::string(setup) == "1" ? 0 : 1);
    // After the run SignMode reads "2" whatever mode was passed.
    EXPECT_EQ(w.c().SignMode(), "2");
    EXPECT_TRUE(w.c().VxDLL());
  }
}

TEST_F(ViewTest, SecondVariantSavesEveryCategoryIntoTheResultList) {
  for (const char* signmode : {"1", "2"}) {
    SCOPED_TRACE(signmode);
    FakeWorkbench w(kTwoTypes);
    const VxRun run = RunVx(w, "0", signmode, [&] {
      // Two pages of the first type and one of the second are scanned before the save.
      ScanInto(w, 0, 2);
      ScanInto(w, 1, 1);
      w.c().VxSave();
    });
    EXPECT_TRUE(run.result);
    EXPECT_EQ(run.code, "000");
    EXPECT_FALSE(w.view.open);
    TVuZUVResults& results = w.c().VxResults();
    EXPECT_EQ(results.BatchID, "BATCH-1");
    ASSERT_EQ(results.Count(), 2u);
    const bool signs = std::string(signmode) != "1";
    for (const char* typeCode : {"00000001", "00000002"}) {
      TVuZUVResult* r = results.GetItemByTypeCode(typeCode);
      ASSERT_NE(r, nullptr) << typeCode;
      const std::string pdf = r->PDFStream().ToString();
      EXPECT_EQ(pdf.rfind("%PDF-", 0), 0u);
      // Only sign mode "2" signs, which shows as the fake card's marker at the end of the PDF.
      EXPECT_EQ(pdf.ends_with(test::FakeCard::kSignedMarker), signs);
    }
    EXPECT_EQ(Utf8(results.GetItemByTypeCode("00000002")->FileType), "装箱清单");
    // The card saw the caller's PIN (certificate and two signatures) or nothing.
    EXPECT_EQ(w.card.pins,
              signs ? std::vector<NativeString>(3, "12345678") : std::vector<NativeString>{});
    // A pause of 200 was asked of the message pump during the save.
    EXPECT_NE(std::find(w.pump.delays.begin(), w.pump.delays.end(), 200u), w.pump.delays.end());
  }
}

TEST_F(ViewTest, SecondVariantSaveConfirmsFirst) {
  FakeWorkbench w(kTwoTypes);
  w.prompts.confirm = false;
  RunVx(w, "0", "2", [&] {
    // With nothing scanned the save only tells the operator to scan first and asks no
    // confirmation.
    w.c().VxSave();  // nothing scanned yet
    EXPECT_TRUE(w.prompts.Asked("请先通过扫描创建档案"));
    EXPECT_EQ(w.prompts.confirmShown, 0);
    ScanInto(w, 1, 2);
    w.c().VxSave();  // the operator answers No
    ASSERT_EQ(w.prompts.confirmShown, 1);
    // The confirmation's second line names the type and its page count.
    EXPECT_NE(w.prompts.confirmLines.at(1).find("装箱清单"), std::string::npos);
    EXPECT_NE(w.prompts.confirmLines.at(1).find("共【2】页"), std::string::npos);
    EXPECT_TRUE(w.view.open);
    // This answer ends the session without a save.
    w.prompts.answers.push_back(true);
  });
  EXPECT_TRUE(w.card.pins.empty());
  EXPECT_TRUE(w.prompts.waiting.empty());
  EXPECT_EQ(w.c().VxResults().Count(), 0u);
}

// The caller's PIN is for the session it came with: one that ends without a
// save leaves nothing behind that a later save could offer to the card.
TEST_F(ViewTest, SecondVariantSessionEndedWithoutASaveForgetsThePin) {
  FakeWorkbench w(kTwoTypes);
  RunVx(w, "0", "2", [&] {
    ScanInto(w, 0, 1);
    // This answer leaves the window without saving.
    w.prompts.answers.push_back(true);  // leave without saving
  });
  ASSERT_FALSE(w.view.open);
  ASSERT_TRUE(w.card.pins.empty());
  w.c().VxSave();  // the pages are still there: the save reaches the card
  ASSERT_FALSE(w.card.pins.empty());
  // Every PIN the card saw after the session was empty.
  EXPECT_TRUE(std::all_of(w.card.pins.begin(), w.card.pins.end(),
                          [](const NativeString& pin) { return pin.empty(); }));
}

TEST_F(ViewTest, SecondVariantSaveFailuresAndThePinWipe) {
  {
    SCOPED_TRACE("certificate: 820, the window stays; the PIN is not offered again");
    FakeWorkbench w(kTwoTypes);
    // The card refuses the certificate, so the save fails with 820 and the window stays open.
    w.card.certOk = false;
    bool stillOpen = false;
    RunVx(w, "0", "2", [&] {
      ScanInto(w, 0, 1);
      w.c().VxSave();
      stillOpen = w.view.open;
      EXPECT_EQ(w.c().RetCode(), "820");
      EXPECT_TRUE(w.prompts.Asked("获取证书失败"));
      w.c().VxSave();
      w.prompts.answers.push_back(true);  // leave without saving
    });
    EXPECT_TRUE(stillOpen);
    ASSERT_EQ(w.card.pins.size(), 2u);
    EXPECT_EQ(w.card.pins[0], "12345678");
    // The first save used the caller's PIN; the second was given an empty one.
    EXPECT_EQ(w.card.pins[1], "");
  }
  {
    SCOPED_TRACE("signature: 822 and the window closes");
    FakeWorkbench w(kTwoTypes);
    // The first signature fails with the card's code 1012.
    w.card.outcomes.push_back({false, "1012", "签名失败"});
    const VxRun run = RunVx(w, "0", "2", [&] {
      ScanInto(w, 0, 1);
      ScanInto(w, 1, 1);
      w.prompts.answers.push_back(true);  // the close question after the failure
      w.c().VxSave();
    });
    EXPECT_FALSE(run.result);
    EXPECT_EQ(run.code, "820");  // the operator left without a save
    EXPECT_EQ(w.c().VxResults().Count(), 0u);
    EXPECT_FALSE(w.view.open);
    // Only one type reached the card before the save stopped.
    EXPECT_EQ(w.card.types.size(), 1u);  // the loop ended at the first failure
  }
  {
    SCOPED_TRACE("build: 821 with a certificate that is no hex");
    FakeWorkbench w(kTwoTypes);
    // A certificate that is not hex makes building the PDF fail with 821.
    w.card.cert = "ZZ";
    bool failed = false;
    RunVx(w, "0", "2", [&] {
      ScanInto(w, 0, 1);
      w.prompts.answers.push_back(false);  // stay after the failure
      w.c().VxSave();
      failed = w.c().RetCode() == "821" && Utf8(w.c().RetMessage()) == "保存文件失败";
      w.prompts.answers.push_back(true);
    });
    EXPECT_TRUE(failed);
    // The window was asked to close at least twice: once after the failure, answered No, and once
    // more.
    EXPECT_GE(w.view.closeRequests, 2);
  }
}

}  // namespace
}  // namespace pagrin
