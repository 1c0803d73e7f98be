// A host program without Qt that loads libpagrinScanCtrl.so the way a host
// application does and drives whole scan-and-save sessions through its four
// exports. The window and its dialogs are clicked through by the driver
// plugin (loaded first, so that the library's QApplication arms it); the pages
// come from the simulated TWAIN manager and the card is the SoftHSM2 test card.
// The host signs the returned digests itself with the card's key (from the
// card's PKCS#12 twin). Every PDF written is checked with qpdf, pdfinfo,
// pdfimages and pdftoppm, and its signature with openssl over the byte ranges.
//
// The sessions share one library instance, in this order: digest mode and the
// sign requests against its records; local mode; closing without saving; the
// wrong PIN; the refused resolution; a step the driver cannot do.
#include <dlfcn.h>

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/rsa.h>
#include <openssl/sha.h>
#include <pugixml.hpp>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "CodePage.h"
#include "E2eDriver.h"
#include "Hex.h"
#include "OpenSslHandles.h"
#include "SimTwain.h"
#include "pdf/SignedPdfTestSupport.h"

namespace pagrin::test {
namespace {

namespace fs = std::filesystem;

// --- the loaded pieces -------------------------------------------------------------------

using QbDoScanFn = const char* (*)(int32_t, const char*);
using DataFn = const char* (*)(const char*);
using VersionFn = const char* (*)(void);
using SetPagesFn = void (*)(int, const SimPage*, int);
using ViolationsFn = int (*)(void);
using LastViolationFn = const char* (*)(void);

template <typename Fn>
Fn Symbol(void* handle, const char* name) {
  void* p = handle ? ::dlsym(handle, name) : nullptr;
  if (!p) ADD_FAILURE() << "missing symbol " << name;
  return reinterpret_cast<Fn>(p);
}

void* Open(const char* file) {
  void* h = ::dlopen(file, RTLD_NOW | RTLD_LOCAL);
  if (!h) ADD_FAILURE() << "dlopen " << file << ": " << ::dlerror();
  return h;
}

struct Loaded {
  // The manager first: the library later loads the same file and shares its
  // state, so the pages set here are the ones it scans.
  void* dsm = Open(PAGRIN_SIM_DSM);
  void* driver = Open(PAGRIN_E2E_DRIVER);
  void* lib = Open(PAGRIN_SCAN_CTRL);
  VersionFn version = Symbol<VersionFn>(lib, "pagrinGetClientVersion");
  QbDoScanFn qbDoScan = Symbol<QbDoScanFn>(lib, "pagrinQbDoScan");
  DataFn doScan = Symbol<DataFn>(lib, "pagrinDoScan");
  DataFn doSign = Symbol<DataFn>(lib, "pagrinDoSign");
  driver_set_script_fn setScript = Symbol<driver_set_script_fn>(driver, "driver_set_script");
  driver_result_fn result = Symbol<driver_result_fn>(driver, "driver_result");
  SetPagesFn setPages = Symbol<SetPagesFn>(dsm, "simtw_set_pages");
  ViolationsFn violations = Symbol<ViolationsFn>(dsm, "simtw_violations");
  LastViolationFn lastViolation = Symbol<LastViolationFn>(dsm, "simtw_last_violation");
};

// The host's world: its own home, the card, an output folder; loaded once.
// Removed at exit, after the library's own exit handlers.
const TempDir& HostDir() {
  static TempDir dir;
  return dir;
}

struct World {
  const TempDir& dir = HostDir();
  const TestToken& token = SharedToken();
  std::string certHex;
  EvpPkeyPtr key;
  std::unique_ptr<Loaded> loaded;

  World() {
    ::setenv("HOME", dir.path().c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (dir.path() / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (dir.path() / "data").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
    const std::vector<uint8_t> der = ReadBytes(token.certDer());
    certHex = HexEncode(der);
    LoadKey();
    loaded = std::make_unique<Loaded>();
  }

  void LoadKey() {
    const BioPtr bio(BIO_new_file(token.pfx().c_str(), "rb"));
    const Pkcs12Ptr p12(bio ? d2i_PKCS12_bio(bio.get(), nullptr) : nullptr);
    EVP_PKEY* pkey = nullptr;
    X509* cert = nullptr;
    if (!p12 || !PKCS12_parse(p12.get(), TestToken::kPfxPassword, &pkey, &cert, nullptr)) {
      ADD_FAILURE() << "cannot read the card's PKCS#12 twin";
      return;
    }
    const X509Ptr certOwner(cert);
    key.reset(pkey);
  }
};

World& TheWorld() {
  static World* world = new World;  // the library stays loaded until exit
  return *world;
}
Loaded& Lib() { return *TheWorld().loaded; }

// --- requests and answers ----------------------------------------------------------------

// Hosts send GBK; the answer comes back as GBK and is read here as UTF-8.
std::string Gbk(const std::string& utf8) {
  return Utf8ToGbk("<?xml version=\"1.0\" encoding=\"GBK\"?>" + utf8);
}

struct Answer {
  std::string text;  // UTF-8
  pugi::xml_document doc;
  std::string code, message;
  pugi::xml_node data;
};

std::unique_ptr<Answer> Read(const char* gbk) {
  auto a = std::make_unique<Answer>();
  if (!gbk) {
    ADD_FAILURE() << "null answer";
    return a;
  }
  a->text = GbkToUtf8(gbk);
  EXPECT_TRUE(a->doc.load_string(a->text.c_str())) << a->text;
  const pugi::xml_node root = a->doc.child("response");
  a->code = root.child("retcode").text().get();
  a->message = root.child("retmessage").text().get();
  a->data = root.child("retdata");
  return a;
}

// Runs an export while the driver follows `script`; the driver's outcome (its
// failures, one a line) once the export returned goes to `driver`.
std::unique_ptr<Answer> DrivenCall(const std::string& script,
                                   const std::function<const char*()>& call, std::string& driver) {
  EXPECT_EQ(Lib().setScript(script.c_str()), 0) << Lib().result();
  auto answer = Read(call());
  driver = Lib().result();
  EXPECT_EQ(Lib().violations(), 0) << Lib().lastViolation();
  return answer;
}

// The same; the driver must finish the script.
std::unique_ptr<Answer> Session(const std::string& script, const std::function<const char*()>& call) {
  std::string driver;
  auto answer = DrivenCall(script, call, driver);
  EXPECT_EQ(driver, "ok") << "driver: " << driver;
  return answer;
}

std::vector<std::string> AttributeNames(pugi::xml_node n) {
  std::vector<std::string> names;
  for (pugi::xml_attribute a : n.attributes()) names.push_back(a.name());
  return names;
}

struct Type {
  std::string code, name;
};
const std::vector<Type> kTypes{{"00000001", "发票"}, {"00000002", "装箱清单"}};

std::string ListRequest(const std::string& signmode, const fs::path& folder,
                        const std::string& filename, const std::vector<Type>& types) {
  std::string r = "<req><signmode>" + signmode + "</signmode><filepath>" + folder.string() +
                  "</filepath><filename>" + filename + "</filename><cert>" + TheWorld().certHex +
                  "</cert><filetypelist>";
  for (const Type& t : types)
    r += "<t filetypecode=\"" + t.code + "\" filetype=\"" + t.name + "\"/>";
  return r + "</filetypelist></req>";
}

// Pages of the next scans: each scan transfers the whole batch.
void Pages(std::vector<SimPage> pages) {
  Lib().setPages(0, pages.data(), static_cast<int>(pages.size()));
}
SimPage Page(int kind, int dpi) { return SimPage{850, 1100, kind, dpi, 0, 0}; }

// --- driver scripts ----------------------------------------------------------------------

// The scan dialog: the supported model, bilevel, 300 dpi.
std::string ScanSteps(int stripCount, bool askClear) {
  std::string s = "click btnScan\n";
  if (askClear) s += "answer 当前已有扫描文档 | No\n";
  return s +
         "modal FrmScanConf\n"
         "combo cmbScanners | Founder GI3000\n"
         "combo cmbTxlx | 黑白\n"
         "combo cmbFbl | 300 DPI\n"
         "click btnOK\n"
         "atleast FIcoBar | Count | " +
         std::to_string(stripCount) + "\n";
}
const std::string kStart = "limit 30000\nvisible frmScanCtrl\n";
const std::string kCloseAbandoning = "click btnCloseMnu\nanswer 尚未保存 | Yes\n";

// --- checks on written files -------------------------------------------------------------

std::string Sha1Hex(const std::string& bytes) {
  const std::string d = Sha1Bytes(bytes);
  return HexEncode(std::span(reinterpret_cast<const uint8_t*>(d.data()), d.size()));
}

std::string FileText(const fs::path& p) {
  const std::vector<uint8_t> b = ReadBytes(p);
  return std::string(b.begin(), b.end());
}

// The outside tools accept the file; its pages and images are as scanned; its
// signature verifies over the byte ranges; `digest` (when given) is SHA-1 of them.
void CheckSignedPdf(const fs::path& pdf, int pages, const std::string& digest) {
  SCOPED_TRACE(pdf.string());
  ASSERT_TRUE(fs::is_regular_file(pdf));
  const auto qpdf = RunCommandWithStderr("qpdf --check " + Quote(pdf) + " 2>&1");
  EXPECT_EQ(qpdf.exitCode, 0) << qpdf.output;
  const auto info = RunCommandWithStderr("pdfinfo " + Quote(pdf) + " 2>&1");
  EXPECT_TRUE(std::regex_search(info.output, std::regex("Pages: +" + std::to_string(pages) + "\n")))
      << info.output;
  // Bilevel pages stay bilevel (JBIG2); grey pages are JPEG.
  const auto images = RunCommandWithStderr("pdfimages -list " + Quote(pdf) + " 2>&1");
  EXPECT_NE(images.output.find("jbig2"), std::string::npos) << images.output;
  EXPECT_NE(images.output.find("jpeg"), std::string::npos) << images.output;
  // Every page renders.
  const fs::path pictures = pdf.parent_path() / ".render";
  fs::create_directories(pictures);
  const auto render = RunCommandWithStderr("pdftoppm -r 30 -png " + Quote(pdf) + " " +
                                           Quote(pictures / "page") + " 2>&1");
  EXPECT_EQ(render.exitCode, 0) << render.output;
  EXPECT_EQ(std::distance(fs::directory_iterator(pictures), fs::directory_iterator()), pages);
  fs::remove_all(pictures);
  const std::string file = FileText(pdf);
  EXPECT_TRUE(OpensslVerifiesSignedPdf(file, TheWorld().token.certPem()));
  const SignedRanges r = ReadByteRange(file);
  EXPECT_EQ(file.substr(static_cast<std::size_t>(r.br2) + 1, 6), "048180");
  if (!digest.empty()) {
    EXPECT_EQ(Sha1Hex(file.substr(0, static_cast<std::size_t>(r.br2)) +
                      file.substr(static_cast<std::size_t>(r.br3))),
              digest);
  }
}

std::vector<fs::path> PdfsIn(const fs::path& folder) {
  std::vector<fs::path> found;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec))
    if (e.path().extension() == ".pdf") found.push_back(e.path());
  std::sort(found.begin(), found.end());
  return found;
}

// The host's signature value: RSA PKCS#1 v1.5 over DigestInfo(SHA-1, digest).
std::string SignDigest(const std::string& digestHex) {
  const auto digest = HexDecode(digestHex);
  EVP_PKEY* key = TheWorld().key.get();
  if (!digest || digest->size() != 20 || !key) {
    ADD_FAILURE() << "no digest or key: " << digestHex;
    return {};
  }
  const EvpPkeyCtxPtr ctx(EVP_PKEY_CTX_new(key, nullptr));
  std::size_t len = 0;
  if (!ctx || EVP_PKEY_sign_init(ctx.get()) <= 0 ||
      EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) <= 0 ||
      EVP_PKEY_CTX_set_signature_md(ctx.get(), EVP_sha1()) <= 0 ||
      EVP_PKEY_sign(ctx.get(), nullptr, &len, digest->data(), digest->size()) <= 0) {
    ADD_FAILURE() << "EVP_PKEY_sign set-up failed";
    return {};
  }
  std::vector<uint8_t> sig(len);
  if (EVP_PKEY_sign(ctx.get(), sig.data(), &len, digest->data(), digest->size()) <= 0) {
    ADD_FAILURE() << "EVP_PKEY_sign failed";
    return {};
  }
  sig.resize(len);
  return HexEncode(sig);
}

// --- the sessions ------------------------------------------------------------------------

class ScanCtrlHost : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { TheWorld(); }
  const fs::path& Root() { return TheWorld().dir.path(); }
  fs::path Folder(const std::string& name) {
    const fs::path p = Root() / name;
    fs::create_directories(p);
    return p;
  }
  // Digests of the digest-mode session, by type code; shared by the sign requests.
  static inline std::map<std::string, std::string> digests_;
};

TEST_F(ScanCtrlHost, DigestModeWithTwoTypesThenTheHostSignsTheDigests) {
  ASSERT_NE(Lib().lib, nullptr);
  Pages({Page(SIM_PAGE_BW, 300), Page(SIM_PAGE_GREY, 300)});
  const fs::path shot = Root() / "digest-mode.png";
  const std::string script = kStart + ScanSteps(2, false) + "click Pnl_1\n" + ScanSteps(2, true) +
                             "shot frmScanCtrl | " + shot.string() +
                             "\nclick btnSave\nmodal FrmMsgInfo\nclick btn_ok\n";
  const std::string request = Gbk(ListRequest("1", Folder("a"), "BGD001", kTypes));
  auto a = Session(script, [&] { return Lib().doScan(request.c_str()); });
  EXPECT_EQ(a->code, "000") << a->text;
  EXPECT_EQ(a->message, "获取摘要成功");
  EXPECT_TRUE(fs::is_regular_file(shot));
  // Digest mode writes nothing yet.
  EXPECT_TRUE(PdfsIn(Root() / "a").empty());
  std::vector<pugi::xml_node> rows;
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
    EXPECT_TRUE(std::regex_match(digest, std::regex("[0-9A-F]{40}"))) << digest;
    digests_[kTypes[i].code] = digest;
  }
  EXPECT_NE(digests_["00000001"], digests_["00000002"]);
}

// The sign requests against the records of the digest-mode session: the
// refusals first (nothing written), then the list form writes both files.
TEST_F(ScanCtrlHost, SignRequestsAgainstTheDigestSession) {
  ASSERT_EQ(digests_.size(), 2u) << "needs the digest-mode session";
  const fs::path out = Folder("signed");
  const std::string sign1 = SignDigest(digests_["00000001"]);
  const std::string sign2 = SignDigest(digests_["00000002"]);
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
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.what);
    const std::string gbk = r.xmlDecl ? Gbk(r.request) : Utf8ToGbk(r.request);
    auto a = Read(Lib().doSign(gbk.c_str()));
    EXPECT_EQ(a->code, r.code) << a->text;
    EXPECT_NE(a->message.find(r.message), std::string::npos) << a->text;
    EXPECT_TRUE(PdfsIn(out).empty());
    EXPECT_FALSE(fs::exists(Root() / "escape.pdf"));
  }
  // Not XML still answers the single form's shape.
  auto bad = Read(Lib().doSign("no xml"));
  EXPECT_STREQ(bad->data.child("fileLength").text().get(), "0") << bad->text;

  // A good first child, then an unknown code: the first is written, then it stops.
  {
    const fs::path partial = Folder("partial");
    auto a = Read(Lib().doSign(
        Gbk(list("BGD001", partial, child(kTypes[0], sign1) + child({"99999999", "其他"}, sign1)))
            .c_str()));
    EXPECT_EQ(a->code, "802") << a->text;
    EXPECT_EQ(PdfsIn(partial), std::vector<fs::path>{partial / "BGD001_发票.pdf"});
  }

  // Both types, the folder given without a trailing separator, default names.
  auto a = Read(Lib().doSign(
      Gbk(list("BGD001", out, child(kTypes[0], sign1) + child(kTypes[1], sign2))).c_str()));
  EXPECT_EQ(a->code, "000") << a->text;
  EXPECT_EQ(a->message, "加签成功");
  std::vector<pugi::xml_node> rows;
  for (pugi::xml_node t : a->data.child("filetypelist").children("filetype")) rows.push_back(t);
  ASSERT_EQ(rows.size(), 2u) << a->text;
  for (std::size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const fs::path file = out / ("BGD001_" + kTypes[i].name + ".pdf");
    EXPECT_EQ(AttributeNames(rows[i]), (std::vector<std::string>{"filetypecode", "filetype",
                                                                 "fileLength",
                                                                 "signedPdfFullName"}));
    EXPECT_EQ(rows[i].attribute("signedPdfFullName").value(), file.string());
    EXPECT_EQ(rows[i].attribute("fileLength").as_llong(),
              static_cast<long long>(fs::file_size(file)));
    CheckSignedPdf(file, 2, digests_[kTypes[i].code]);
  }
  // The same record signed again in the single form: the same file again.
  const fs::path again = Folder("again") / "copy.pdf";
  auto b = Read(Lib().doSign(Gbk(single("BGD001", again, sign1)).c_str()));
  EXPECT_EQ(b->code, "000") << b->text;
  EXPECT_EQ(b->data.child("fileLength").text().as_llong(),
            static_cast<long long>(fs::file_size(again)));
  EXPECT_EQ(FileText(again), FileText(out / "BGD001_发票.pdf"));
}

TEST_F(ScanCtrlHost, LocalModeSignsWithTheCardAfterThePin) {
  Pages({Page(SIM_PAGE_BW, 300), Page(SIM_PAGE_GREY, 300)});
  const fs::path out = Folder("local");
  // The save list offers the request's folder.
  const std::string script = kStart + ScanSteps(2, false) +
                             "click btnSave\nmodal dlgListView\nclick btnYes\n"
                             "modal frmInputPassword\ntype Edit1 | " +
                             std::string(TestToken::kPin) + "\nclick Button1\n";
  const std::string request = Gbk(ListRequest("2", out, "BGD002", {kTypes[0]}));
  auto a = Session(script, [&] { return Lib().qbDoScan(2, request.c_str()); });
  EXPECT_EQ(a->code, "000") << a->text;
  const pugi::xml_node row = a->data.child("filetypelist").child("filetype");
  EXPECT_EQ(AttributeNames(row),
            (std::vector<std::string>{"filetypecode", "filetype", "SaveFileName"}));
  EXPECT_STREQ(row.attribute("SaveFileName").value(), "BGD002");
  ASSERT_EQ(PdfsIn(out), std::vector<fs::path>{out / "发票_signed.pdf"});
  CheckSignedPdf(out / "发票_signed.pdf", 2, "");
}

TEST_F(ScanCtrlHost, ClosingWithoutSaving) {
  Pages({Page(SIM_PAGE_BW, 300)});
  const std::string request = Gbk(ListRequest("1", Folder("closed"), "BGD003", kTypes));
  auto atOnce = Session(kStart + "click btnCloseMnu\n", [&] { return Lib().qbDoScan(3, request.c_str()); });
  EXPECT_EQ(atOnce->code, "821") << atOnce->text;
  EXPECT_EQ(atOnce->message, "用户未扫描文件");
  EXPECT_FALSE(atOnce->data.child("filetypelist").first_child()) << atOnce->text;

  auto scanned = Session(kStart + ScanSteps(1, false) + kCloseAbandoning,
                         [&] { return Lib().qbDoScan(4, request.c_str()); });
  EXPECT_EQ(scanned->code, "820") << scanned->text;
  EXPECT_EQ(scanned->message, "用户放弃保存");
  EXPECT_FALSE(scanned->data.child("filetypelist").first_child()) << scanned->text;
  EXPECT_TRUE(PdfsIn(Root() / "closed").empty());
}

TEST_F(ScanCtrlHost, AWrongPinKeepsTheWindowOpen) {
  Pages({Page(SIM_PAGE_BW, 300)});
  const fs::path out = Folder("wrong-pin");
  const std::string script = kStart + ScanSteps(1, false) +
                             "click btnSave\nmodal dlgListView\nclick btnYes\n"
                             "modal frmInputPassword\ntype Edit1 | 00000000\n"
                             "click Button1\nanswer 获取证书失败 | OK\nmodal frmScanCtrl\n" +
                             kCloseAbandoning;
  const std::string request = Gbk(ListRequest("2", out, "BGD004", {kTypes[0]}));
  auto a = Session(script, [&] { return Lib().qbDoScan(5, request.c_str()); });
  EXPECT_EQ(a->code, "820") << a->text;
  EXPECT_TRUE(PdfsIn(out).empty());
}

TEST_F(ScanCtrlHost, APageOf240DpiIsRefusedAtSave) {
  Pages({Page(SIM_PAGE_BW, 240)});
  const std::string script = kStart + ScanSteps(1, false) +
                             "click btnSave\nanswer 以下为不支持的分辨率 | OK\nmodal frmScanCtrl\n" +
                             kCloseAbandoning;
  const std::string request = Gbk(ListRequest("1", Folder("dpi"), "BGD005", kTypes));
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
  const std::string request = Gbk(ListRequest("1", Folder("failed"), "BGD006", kTypes));
  std::string driver;
  auto a = DrivenCall(script, [&] { return Lib().qbDoScan(6, request.c_str()); }, driver);
  EXPECT_EQ(driver, "line 11: click btnMissing: not done within " +
                        std::to_string(2000 * PAGRIN_E2E_TIME_SCALE) + " ms (no such widget)");
  EXPECT_EQ(a->code, "820") << a->text;
  EXPECT_TRUE(PdfsIn(Root() / "failed").empty());
}

}  // namespace
}  // namespace pagrin::test
