// A host program without Qt (HostSessionTestSupport.h) drives whole
// scan-and-save sessions through the library's four exports. Every PDF written
// is checked with qpdf, pdfinfo, pdfimages and pdftoppm, and its signature
// with openssl over the byte ranges.
//
// The sessions share one library instance, in this order: digest mode and the
// sign requests against its records; local mode; closing without saving; the
// wrong PIN; the refused resolution; a step the driver cannot do.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "CodePage.h"
#include "HostSessionTestSupport.h"

namespace pagrin::test {
namespace {

namespace fs = std::filesystem;

// --- the sessions ------------------------------------------------------------------------

class ScanCtrlHost : public ::testing::Test {
 protected:
  // Builds the World, and so loads all three libraries, once before the first test of the suite.
  static void SetUpTestSuite() { TheWorld(); }
  // Every session's folders sit under this one home, shared by all tests in the process.
  const fs::path& Root() { return TheWorld().dir.path(); }
  fs::path Folder(const std::string& name) { return HostFolder(name); }
  // Digests of the digest-mode session, by type code; shared by the sign requests.
  static inline std::map<std::string, std::string> digests_;
};

// Scans two pages, clicks Pnl_1, then scans again, declining to clear the strip, takes a
// screenshot and saves in digest mode. The digests stored in digests_ are what the next test
// signs, so it must run after this one in the same process.
TEST_F(ScanCtrlHost, DigestModeWithTwoTypesThenTheHostSignsTheDigests) {
  // Every export below calls through a function pointer resolved from this handle, so the test
  // stops if the library did not load.
  ASSERT_NE(Lib().lib, nullptr);
  Pages({Page(SIM_PAGE_BW, 300), Page(SIM_PAGE_GREY, 300)});
  const fs::path shot = Root() / "digest-mode.png";
  const std::string script = kStart + ScanSteps(2, false) + "click Pnl_1\n" + ScanSteps(2, true) +
                             "shot frmScanCtrl | " + shot.string() + "\n" + kSaveDigests;
  // Signmode 1 is answered here with digests; the local-mode test sends 2.
  const std::string request = GbkRequest(ListRequest("1", Folder("a"), "BGD001", kTypes));
  auto a = Session(script, [&] { return Lib().doScan(request.c_str()); });
  EXPECT_EQ(a->code, "000") << a->text;
  EXPECT_EQ(a->message, "获取摘要成功");
  EXPECT_TRUE(fs::is_regular_file(shot));
  // Digest mode writes nothing yet.
  EXPECT_TRUE(PdfsIn(Root() / "a").empty());
  std::vector<pugi::xml_node> rows;
  // All children are collected without filtering by name, so the name check below also catches a
  // stray element.
  for (pugi::xml_node t : a->data.child("filetypelist").children()) rows.push_back(t);
  ASSERT_EQ(rows.size(), 2u) << a->text;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_STREQ(rows[i].name(), "filetype");
    EXPECT_EQ(AttributeNames(rows[i]),
              (std::vector<std::string>{"filetypecode", "filetype", "SaveFileName", "digest"}));
    EXPECT_EQ(rows[i].attribute("filetypecode").value(), kTypes[i].code);
    EXPECT_EQ(rows[i].attribute("filetype").value(), kTypes[i].name);
    EXPECT_STREQ(rows[i].attribute("SaveFileName").value(), "");
    const std::string digest = rows[i].attribute("digest").value();
    // 40 uppercase hex characters are the 20 bytes that SignDigest requires.
    EXPECT_TRUE(std::regex_match(digest, std::regex("[0-9A-F]{40}"))) << digest;
    digests_[kTypes[i].code] = digest;
  }
  // Distinct digests show that each type's record covers different content.
  EXPECT_NE(digests_["00000001"], digests_["00000002"]);
}

// The sign requests against the records of the digest-mode session: the
// refusals first (nothing written), then the list form writes both files.
TEST_F(ScanCtrlHost, SignRequestsAgainstTheDigestSession) {
  // Stops when the digest-mode test did not run first, for example when this test is selected
  // alone.
  ASSERT_EQ(digests_.size(), 2u) << "needs the digest-mode session";
  const fs::path out = Folder("signed");
  const std::string sign1 = SignDigest(digests_["00000001"]);
  const std::string sign2 = SignDigest(digests_["00000002"]);
  // The name defaults to empty, which leaves the library's default naming, checked below as
  // BGD001_ plus the type name.
  auto child = [](const Type& t, const std::string& sign, const std::string& name = "") {
    return "<t filetypecode=\"" + t.code + "\" filetype=\"" + t.name + "\" signedPdfName=\"" +
           name + "\" sign=\"" + sign + "\"/>";
  };
  auto list = [](const std::string& filename, const fs::path& folder, const std::string& rows) {
    return "<req><filename>" + filename + "</filename><signedPdfPath>" + folder.string() +
           "</signedPdfPath><filetypelist>" + rows + "</filetypelist></req>";
  };
  auto single = [](const std::string& filename, const fs::path& file, const std::string& sign) {
    return "<req><filename>" + filename + "</filename><signedPdfPath>" + file.string() +
           "</signedPdfPath><sign>" + sign + "</sign></req>";
  };
  // Each row gives a request, whether it gets the GBK declaration, the expected retcode, and a
  // substring that retmessage must contain.
  const struct {
    const char* what;
    std::string request;
    bool xmlDecl;
    const char* code;
    std::string message;  // contained in retmessage
  } refusals[] = {
      {"not XML", "<req><filename>", false, "801", "参数格式错误。可能是不合法的XML格式"},
      {"list without children", "<req><filename>BGD001</filename><signedPdfPath>" + out.string() +
                                    "</signedPdfPath><FileTypeList/></req>",
       true, "802", "参数格式错误。filetypelist 未传参"},
      {"another session's file name", single("BGD999", out / "x.pdf", sign1), true, "804",
       "尚未获取摘要"},
      {"sign with an element", "<req><filename>BGD001</filename><signedPdfPath>" +
                                   (out / "x.pdf").string() + "</signedPdfPath><sign><x/></sign></req>",
       true, "802", "可能缺少参数"},
      {"unknown type code", list("BGD001", out, child({"99999999", "其他"}, sign1)), true, "802",
       "读取PDF流出错"},
      {"folder missing", list("BGD001", "/nope", child(kTypes[0], sign1)), true, "804",
       "存储路径不存在(/nope/)"},
      {"name with a separator", list("BGD001", out, child(kTypes[0], sign1, "../escape")), true,
       "802", "signedPdfName"},
      {"value longer than the key", list("BGD001", out, child(kTypes[0], sign1 + sign1)), true,
       "804", "加签失败"},
  };
  // Each refusal must leave out empty and must not create escape.pdf in the home. Since out is
  // home/signed, the name ../escape would otherwise resolve to home/escape.pdf.
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.what);
    // The non-XML row is converted without the declaration, so the broken text arrives exactly as
    // written.
    const std::string gbk = r.xmlDecl ? GbkRequest(r.request) : Utf8ToGbk(r.request);
    auto a = ReadAnswer(Lib().doSign(gbk.c_str()));
    EXPECT_EQ(a->code, r.code) << a->text;
    EXPECT_NE(a->message.find(r.message), std::string::npos) << a->text;
    EXPECT_TRUE(PdfsIn(out).empty());
    EXPECT_FALSE(fs::exists(Root() / "escape.pdf"));
  }
  // Not XML still answers the single form's shape.
  auto bad = ReadAnswer(Lib().doSign("no xml"));
  EXPECT_STREQ(bad->data.child("fileLength").text().get(), "0") << bad->text;

  // A good first child, then an unknown code: the first is written, then it stops.
  {
    // A separate folder keeps this partial file out of the emptiness checks on out and out of the
    // final two-file listing.
    const fs::path partial = Folder("partial");
    auto a = ReadAnswer(Lib().doSign(
        GbkRequest(
            list("BGD001", partial, child(kTypes[0], sign1) + child({"99999999", "其他"}, sign1)))
            .c_str()));
    EXPECT_EQ(a->code, "802") << a->text;
    // Only the first child's file exists: the second child's unknown code stops the request after
    // the first file is written.
    EXPECT_EQ(PdfsIn(partial), std::vector<fs::path>{partial / "BGD001_发票.pdf"});
  }

  // Both types, the folder given without a trailing separator, default names.
  auto a = ReadAnswer(Lib().doSign(
      GbkRequest(list("BGD001", out, child(kTypes[0], sign1) + child(kTypes[1], sign2))).c_str()));
  EXPECT_EQ(a->code, "000") << a->text;
  EXPECT_EQ(a->message, "加签成功");
  std::vector<pugi::xml_node> rows;
  // Unlike the digest answer, only filetype children are gathered here.
  for (pugi::xml_node t : a->data.child("filetypelist").children("filetype")) rows.push_back(t);
  ASSERT_EQ(rows.size(), 2u) << a->text;
  for (std::size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    // Default name: filename, underscore, type name, .pdf, for example BGD001_发票.pdf.
    const fs::path file = out / ("BGD001_" + kTypes[i].name + ".pdf");
    EXPECT_EQ(AttributeNames(rows[i]), (std::vector<std::string>{"filetypecode", "filetype",
                                                                 "fileLength",
                                                                 "signedPdfFullName"}));
    EXPECT_EQ(rows[i].attribute("signedPdfFullName").value(), file.string());
    // fileLength must equal the size actually on disk.
    EXPECT_EQ(rows[i].attribute("fileLength").as_llong(),
              static_cast<long long>(fs::file_size(file)));
    // Two pages, and the SHA-1 over the byte ranges must equal the digest the first test recorded
    // and the host signed.
    CheckSignedPdf(file, 2, digests_[kTypes[i].code]);
  }
  // The same record signed again in the single form: the same file again.
  const fs::path again = Folder("again") / "copy.pdf";
  // In the single form, signedPdfPath names the file itself, not a folder.
  auto b = ReadAnswer(Lib().doSign(GbkRequest(single("BGD001", again, sign1)).c_str()));
  EXPECT_EQ(b->code, "000") << b->text;
  EXPECT_EQ(b->data.child("fileLength").text().as_llong(),
            static_cast<long long>(fs::file_size(again)));
  // Byte-identical to the list-form output, so signing the same record with the same signature
  // reproduces the same file.
  EXPECT_EQ(FileText(again), FileText(out / "BGD001_发票.pdf"));
}

// Signmode 2 with one type: after the PIN, the library signs with the card and writes the file
// itself, named from the type with _signed, while SaveFileName echoes the request's filename.
TEST_F(ScanCtrlHost, LocalModeSignsWithTheCardAfterThePin) {
  Pages({Page(SIM_PAGE_BW, 300), Page(SIM_PAGE_GREY, 300)});
  const fs::path out = Folder("local");
  const std::string script = kStart + ScanSteps(2, false) + SaveLocallySteps();
  const std::string request = GbkRequest(ListRequest("2", out, "BGD002", {kTypes[0]}));
  auto a = Session(script, [&] { return Lib().qbDoScan(2, request.c_str()); });
  EXPECT_EQ(a->code, "000") << a->text;
  const pugi::xml_node row = a->data.child("filetypelist").child("filetype");
  EXPECT_EQ(AttributeNames(row),
            (std::vector<std::string>{"filetypecode", "filetype", "SaveFileName"}));
  EXPECT_STREQ(row.attribute("SaveFileName").value(), "BGD002");
  ASSERT_EQ(PdfsIn(out), std::vector<fs::path>{out / "发票_signed.pdf"});
  // Local mode returns no digest, so the byte-range hash comparison is skipped.
  CheckSignedPdf(out / "发票_signed.pdf", 2, "");
}

// Closing before any scan gives 821; scanning one page, then closing and confirming the loss gives
// 820. Neither answer lists rows, and neither writes a file.
TEST_F(ScanCtrlHost, ClosingWithoutSaving) {
  Pages({Page(SIM_PAGE_BW, 300)});
  const std::string request = GbkRequest(ListRequest("1", Folder("closed"), "BGD003", kTypes));
  auto atOnce = Session(kStart + "click btnCloseMnu\n", [&] { return Lib().qbDoScan(3, request.c_str()); });
  EXPECT_EQ(atOnce->code, "821") << atOnce->text;
  EXPECT_EQ(atOnce->message, "用户未扫描文件");
  // A null first_child converts to false, so this passes only when filetypelist is empty or
  // absent.
  EXPECT_FALSE(atOnce->data.child("filetypelist").first_child()) << atOnce->text;

  auto scanned = Session(kStart + ScanSteps(1, false) + kCloseAbandoning,
                         [&] { return Lib().qbDoScan(4, request.c_str()); });
  EXPECT_EQ(scanned->code, "820") << scanned->text;
  EXPECT_EQ(scanned->message, "用户放弃保存");
  EXPECT_FALSE(scanned->data.child("filetypelist").first_child()) << scanned->text;
  EXPECT_TRUE(PdfsIn(Root() / "closed").empty());
}

// The wrong PIN is refused with a message. The main window must come back as the modal, and
// closing it abandons the page, so the answer is 820 and nothing is written.
TEST_F(ScanCtrlHost, AWrongPinKeepsTheWindowOpen) {
  Pages({Page(SIM_PAGE_BW, 300)});
  const fs::path out = Folder("wrong-pin");
  const std::string script = kStart + ScanSteps(1, false) +
                             "click btnSave\nmodal dlgListView\nclick btnYes\n"
                             "modal frmInputPassword\ntype Edit1 | 00000000\n"
                             "click Button1\nanswer 获取证书失败 | OK\nmodal frmScanCtrl\n" +
                             kCloseAbandoning;
  const std::string request = GbkRequest(ListRequest("2", out, "BGD004", {kTypes[0]}));
  auto a = Session(script, [&] { return Lib().qbDoScan(5, request.c_str()); });
  EXPECT_EQ(a->code, "820") << a->text;
  EXPECT_TRUE(PdfsIn(out).empty());
}

// The save is refused with a message, and the window stays up. Closing it abandons the scanned
// page, so the answer is 820.
TEST_F(ScanCtrlHost, APageOf240DpiIsRefusedAtSave) {
  Pages({Page(SIM_PAGE_BW, 240)});
  const std::string script = kStart + ScanSteps(1, false) +
                             "click btnSave\nanswer 以下为不支持的分辨率 | OK\nmodal frmScanCtrl\n" +
                             kCloseAbandoning;
  const std::string request = GbkRequest(ListRequest("1", Folder("dpi"), "BGD005", kTypes));
  auto a = Session(script, [&] { return Lib().doScan(request.c_str()); });
  EXPECT_EQ(a->code, "820") << a->text;
}

// A step that cannot be done after a page was scanned: the driver closes the
// window and answers its question about the unsaved page, so the session
// returns (as abandoned) soon after the step's limit, and the failure names
// the step.
TEST_F(ScanCtrlHost, AFailedStepEndsTheSessionAndIsNamed) {
  Pages({Page(SIM_PAGE_BW, 300)});
  const std::string script = kStart + ScanSteps(1, false) + "limit 2000\nclick btnMissing\n";
  const std::string request = GbkRequest(ListRequest("1", Folder("failed"), "BGD006", kTypes));
  std::string driver;
  auto a = DrivenCall(script, [&] { return Lib().qbDoScan(6, request.c_str()); }, driver);
  // The reported time is the script's limit multiplied by the build's time scale.
  EXPECT_EQ(driver, "line 11: click btnMissing: not done within " +
                        std::to_string(2000 * PAGRIN_E2E_TIME_SCALE) + " ms (no such widget)");
  // The driver's clean-up closes the window and answers its question, so the export still returns,
  // as abandoned.
  EXPECT_EQ(a->code, "820") << a->text;
  EXPECT_TRUE(PdfsIn(Root() / "failed").empty());
}

}  // namespace
}  // namespace pagrin::test
