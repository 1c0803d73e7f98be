/*
 * Loads the simulated scanner manager, the driver plugin and the scan library with dlopen,
 * resolves the functions a host calls, and keeps them in one process-wide World reached through
 * TheWorld and Lib. World first points HOME and the XDG variables at a shared temporary folder,
 * then reads the card's certificate as hex and its private key, and loads the libraries last. This
 * order lets the library see the temporary home from its first moment. Requests are built as UTF-8
 * XML and sent as GBK, and answers are converted back and parsed into Answer. DrivenCall arms the
 * driver with a script before each export, then collects the driver's outcome and the manager's
 * violation count.
 */
#include "HostSessionTestSupport.h"

#include <dlfcn.h>

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <regex>

#include "CodePage.h"
#include "Hex.h"
#include "pdf/SignedPdfTestSupport.h"

namespace pagrin::test {

namespace fs = std::filesystem;

namespace {

// Yields null both when the handle is null (a failed Open) and when the symbol is absent. Either
// case records a non-fatal failure, so the other lookups and tests still run.
template <typename Fn>
Fn Symbol(void* handle, const char* name) {
  void* p = handle ? ::dlsym(handle, name) : nullptr;
  if (!p) ADD_FAILURE() << "missing symbol " << name;
  return reinterpret_cast<Fn>(p);
}

// RTLD_NOW resolves every undefined symbol at load, so an incomplete library fails here rather
// than mid-session. RTLD_LOCAL keeps its symbols out of the global namespace, which is why each
// function is looked up through its own handle.
void* Open(const char* file) {
  void* h = ::dlopen(file, RTLD_NOW | RTLD_LOCAL);
  if (!h) ADD_FAILURE() << "dlopen " << file << ": " << ::dlerror();
  return h;
}

// Removed at exit, after the library's own exit handlers.
const TempDir& HostDir() {
  // A function-local static, built on first use, so every World and every session share this one
  // home.
  static TempDir dir;
  return dir;
}

// Sha1Bytes gives the raw digest bytes in a string. They are reinterpreted as unsigned bytes for
// HexEncode, so 20 digest bytes become 40 hex characters.
std::string Sha1Hex(const std::string& bytes) {
  const std::string d = Sha1Bytes(bytes);
  return HexEncode(std::span(reinterpret_cast<const uint8_t*>(d.data()), d.size()));
}

}  // namespace

// --- the loaded pieces -------------------------------------------------------------------

// The manager first: the library later loads the same file and shares its
// state, so the pages set here are the ones it scans.
Loaded::Loaded()
    : dsm(Open(PAGRIN_SIM_DSM)),
      driver(Open(PAGRIN_E2E_DRIVER)),
      lib(Open(PAGRIN_SCAN_CTRL)),
      version(Symbol<VersionFn>(lib, "pagrinGetClientVersion")),
      qbDoScan(Symbol<QbDoScanFn>(lib, "pagrinQbDoScan")),
      doScan(Symbol<DataFn>(lib, "pagrinDoScan")),
      doSign(Symbol<DataFn>(lib, "pagrinDoSign")),
      setScript(Symbol<driver_set_script_fn>(driver, "driver_set_script")),
      result(Symbol<driver_result_fn>(driver, "driver_result")),
      setPages(Symbol<SetPagesFn>(dsm, "simtw_set_pages")),
      violations(Symbol<ViolationsFn>(dsm, "simtw_violations")),
      lastViolation(Symbol<LastViolationFn>(dsm, "simtw_last_violation")) {}

// The environment is changed before the libraries are loaded at the end of this body, so anything
// the library reads from HOME or the XDG folders points into the temporary home. The runtime
// folder reuses the home itself.
World::World() : dir(HostDir()), token(SharedToken()) {
  ::setenv("HOME", dir.path().c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (dir.path() / "config").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (dir.path() / "data").c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
  // Requests carry the certificate as hex of its DER bytes (see ListRequest).
  const std::vector<uint8_t> der = ReadBytes(token.certDer());
  certHex = HexEncode(der);
  // A failed key load only records a failure and leaves key empty; SignDigest then reports it for
  // each digest.
  LoadKey();
  loaded = std::make_unique<Loaded>();
}

// Reads the PKCS#12 file with the test password. On a missing file, a parse error or a wrong
// password, it records a failure and returns with key still empty.
void World::LoadKey() {
  const BioPtr bio(BIO_new_file(token.pfx().c_str(), "rb"));
  const Pkcs12Ptr p12(bio ? d2i_PKCS12_bio(bio.get(), nullptr) : nullptr);
  EVP_PKEY* pkey = nullptr;
  X509* cert = nullptr;
  if (!p12 || !PKCS12_parse(p12.get(), TestToken::kPfxPassword, &pkey, &cert, nullptr)) {
    ADD_FAILURE() << "cannot read the card's PKCS#12 twin";
    return;
  }
  // PKCS12_parse hands ownership of both outputs to the caller. The certificate is not needed
  // here, since certHex comes from the DER file, so wrapping it only frees it at scope exit.
  const X509Ptr certOwner(cert);
  key.reset(pkey);
}

World& TheWorld() {
  // Never deleted, so the World, its key and its loaded pointers outlive every test and are not
  // torn down during static destruction. Construction runs once, on the first call.
  static World* world = new World;  // the library stays loaded until exit
  return *world;
}

// No null check is needed on loaded, because the World constructor always sets it; its handles and
// function pointers, however, may be null.
Loaded& Lib() {
  return *TheWorld().loaded;
}

// create_directories does nothing when the folder exists, so repeated calls with one name reuse
// the same folder. A real error throws filesystem_error.
fs::path HostFolder(const std::string& name) {
  const fs::path p = TheWorld().dir.path() / name;
  fs::create_directories(p);
  return p;
}

// --- requests and answers ----------------------------------------------------------------

std::string GbkRequest(const std::string& utf8) {
  // The declaration is prepended before conversion, so the whole text, declaration included, is
  // re-encoded together.
  return Utf8ToGbk("<?xml version=\"1.0\" encoding=\"GBK\"?>" + utf8);
}

// Always returns an Answer. On a null pointer it records a failure and leaves the strings empty
// and data a null node, so callers can read fields without crashing.
std::unique_ptr<Answer> ReadAnswer(const char* gbk) {
  auto a = std::make_unique<Answer>();
  if (!gbk) {
    ADD_FAILURE() << "null answer";
    return a;
  }
  a->text = GbkToUtf8(gbk);
  // A parse failure is only a non-fatal expectation. The lookups below then return empty strings
  // and a null node, because pugixml's child and text on null nodes yield empty results.
  EXPECT_TRUE(a->doc.load_string(a->text.c_str())) << a->text;
  const pugi::xml_node root = a->doc.child("response");
  a->code = root.child("retcode").text().get();
  a->message = root.child("retmessage").text().get();
  a->data = root.child("retdata");
  return a;
}

// The script is set before the export runs, and a non-zero return is shown with the driver's
// result text. The driver's result and the manager's violation count are read only after the
// export has returned.
std::unique_ptr<Answer> DrivenCall(const std::string& script,
                                   const std::function<const char*()>& call, std::string& driver) {
  EXPECT_EQ(Lib().setScript(script.c_str()), 0) << Lib().result();
  auto answer = ReadAnswer(call());
  driver = Lib().result();
  EXPECT_EQ(Lib().violations(), 0) << Lib().lastViolation();
  return answer;
}

// Requires the driver to report exactly the text ok. Any other text is its list of failed steps,
// which is shown with the failure.
std::unique_ptr<Answer> Session(const std::string& script,
                                const std::function<const char*()>& call) {
  std::string driver;
  auto answer = DrivenCall(script, call, driver);
  EXPECT_EQ(driver, "ok") << "driver: " << driver;
  return answer;
}

// Keeps document order, so callers check both which attributes exist and their order.
std::vector<std::string> AttributeNames(pugi::xml_node n) {
  std::vector<std::string> names;
  for (pugi::xml_attribute a : n.attributes()) names.push_back(a.name());
  return names;
}

// Values are inserted without escaping, so folder, filename and type strings must not contain XML
// special characters.
std::string ListRequest(const std::string& signmode, const fs::path& folder,
                        const std::string& filename, const std::vector<Type>& types) {
  std::string r = "<req><signmode>" + signmode + "</signmode><filepath>" + folder.string() +
                  "</filepath><filename>" + filename + "</filename><cert>" + TheWorld().certHex +
                  "</cert><filetypelist>";
  for (const Type& t : types)
    r += "<t filetypecode=\"" + t.code + "\" filetype=\"" + t.name + "\"/>";
  return r + "</filetypelist></req>";
}

// The count is narrowed to int for the C interface.
void Pages(std::vector<SimPage> pages) {
  Lib().setPages(0, pages.data(), static_cast<int>(pages.size()));
}

// Every page has the same 850 by 1100 size and zero in the last two fields; only kind and
// resolution vary.
SimPage Page(int kind, int dpi) {
  return SimPage{850, 1100, kind, dpi, 0, 0};
}

// The digest must decode to exactly 20 bytes, SHA-1's length. The first EVP_PKEY_sign call, with a
// null buffer, only reports the maximum length used to size sig. The second call signs, and sig is
// trimmed to the length actually written. Every failure records a test failure and returns an
// empty string.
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

// --- driver scripts ----------------------------------------------------------------------

std::string ScanSteps(int stripCount, bool askClear) {
  // Each line is one driver command, with the value after the bar being what it selects, types or
  // answers. For example, ScanSteps(2, true) clicks scan, answers No, fills the three combos,
  // confirms, and waits for at least 2 strip entries.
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

// The save list offers the request's folder.
std::string SaveLocallySteps() {
  // The PIN is the test card's own, so the password dialog accepts it.
  return "click btnSave\nmodal dlgListView\nclick btnYes\n"
         "modal frmInputPassword\ntype Edit1 | " +
         std::string(TestToken::kPin) + "\nclick Button1\n";
}

// --- checks on written files -------------------------------------------------------------

std::string FileText(const fs::path& p) {
  // Copies the bytes unchanged, zero bytes included, so binary PDF content survives slicing and
  // comparison.
  const std::vector<uint8_t> b = ReadBytes(p);
  return std::string(b.begin(), b.end());
}

// ASSERT_TRUE returns from this void function when the file is absent, so none of the tools run on
// a missing path.
void CheckSignedPdf(const fs::path& pdf, int pages, const std::string& digest) {
  SCOPED_TRACE(pdf.string());
  ASSERT_TRUE(fs::is_regular_file(pdf));
  const auto qpdf = RunCommandWithStderr("qpdf --check " + Quote(pdf));
  EXPECT_EQ(qpdf.exitCode, 0) << qpdf.output;
  const auto info = RunCommandWithStderr("pdfinfo " + Quote(pdf));
  // The newline after the count keeps "Pages: 2" from matching a file of 20 pages.
  EXPECT_TRUE(std::regex_search(info.output, std::regex("Pages: +" + std::to_string(pages) + "\n")))
      << info.output;
  const auto images = RunCommandWithStderr("pdfimages -list " + Quote(pdf));
  // Both encodings must appear, so callers need at least one bilevel and one grey page in the
  // file.
  EXPECT_NE(images.output.find("jbig2"), std::string::npos) << images.output;
  EXPECT_NE(images.output.find("jpeg"), std::string::npos) << images.output;
  // Every page renders.
  const fs::path pictures = pdf.parent_path() / ".render";
  fs::create_directories(pictures);
  const auto render =
      RunCommandWithStderr("pdftoppm -r 30 -png " + Quote(pdf) + " " + Quote(pictures / "page"));
  EXPECT_EQ(render.exitCode, 0) << render.output;
  // One PNG per page is expected. The folder is removed afterwards, so the next check starts with
  // an empty folder and the count stays exact.
  EXPECT_EQ(std::distance(fs::directory_iterator(pictures), fs::directory_iterator()), pages);
  fs::remove_all(pictures);
  const std::string file = FileText(pdf);
  EXPECT_TRUE(OpensslVerifiesSignedPdf(file, TheWorld().token.certPem()));
  const SignedRanges r = ReadByteRange(file);
  // br2 ends the first signed range, so the six characters from br2+1 start the unsigned contents
  // and must equal the fixed prefix.
  EXPECT_EQ(file.substr(static_cast<std::size_t>(r.br2) + 1, 6), "048180");
  // The hashed bytes are everything outside the signature gap: the start up to br2, then br3 to
  // the end of the file. An empty digest skips this check, as in local mode where no digest is
  // returned.
  if (!digest.empty()) {
    EXPECT_EQ(Sha1Hex(file.substr(0, static_cast<std::size_t>(r.br2)) +
                      file.substr(static_cast<std::size_t>(r.br3))),
              digest);
  }
}

// A missing folder yields an empty list through the error code instead of throwing. Sorting makes
// comparisons with expected vectors independent of directory order.
std::vector<fs::path> PdfsIn(const fs::path& folder) {
  std::vector<fs::path> found;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec))
    if (e.path().extension() == ".pdf") found.push_back(e.path());
  std::sort(found.begin(), found.end());
  return found;
}

}  // namespace pagrin::test
