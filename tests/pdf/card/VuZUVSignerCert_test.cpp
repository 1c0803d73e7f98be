// TVuZUVSignerCert: source strings, certificate fields, hashing and signature
// values, with the SoftHSM2 card, PKCS#12 files of the fixture and the fake library.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <optional>
#include <string>
#include <vector>

#include "Errors.h"
#include "MyEpCAWrapper.h"
#include "VuZUVSignerCert.h"
#include "Registry.h"
#include "pdf/CaTestSupport.h"

namespace pagrin {
namespace {

using test::FakeLibrary;
using test::SharedToken;
using test::TestToken;

// Shared between the test and each dialog: shown counts the Execute calls, and answer is returned
// for each one.
struct DialogScript {
  int shown = 0;
  std::optional<std::string> answer;  // UTF-8 text after OK; nothing = Cancel
};

// Holds a reference to the fixture's script, not a copy, so the fixture must outlive every dialog
// it creates.
class ScriptedDialog final : public PasswordDialog {
 public:
  explicit ScriptedDialog(DialogScript& script) : script_(script) {}
  std::optional<std::string> Execute() override {
    ++script_.shown;
    return script_.answer;
  }

 private:
  DialogScript& script_;
};

// Writes the card library path into the settings. A TMyEpCAWrapper built without a path reads it
// from there.
void UseCardLibrary(const std::string& file) {
  RegistryStore::CurrentUser().WriteString(TMyEpCAWrapper::kSettingsKey,
                                           TMyEpCAWrapper::kLibraryValue, file);
}

// Every test here starts with the real card library configured. factory_ lives as long as the
// fixture, so each password prompt during a test is answered from dialog_.
class SignerCert : public ::testing::Test {
 protected:
  void SetUp() override {
    token_ = &SharedToken();
    UseCardLibrary(PAGRIN_SCACLIENT_LIB);
  }
  std::vector<uint8_t> Der() const { return test::ReadBytes(token_->certDer()); }

  const TestToken* token_ = nullptr;
  DialogScript dialog_;
  ScopedPasswordDialogFactory factory_{
      [this] { return std::make_unique<ScriptedDialog>(dialog_); }};
};

// Each row checks the load result, whether a certificate is held, and how many prompts appeared.
// The prefix is matched in any letter case, but a trailing space makes a token string unusable:
// with a ready password it returns 1 without loading, otherwise it prompts and returns 0. A wrong
// PIN gives -1, while a wrong PFX password or a non-PKCS#12 file gives -2. Cancel gives -1. MS CSP
// returns 1 without prompting even with no password. The Chinese file name is converted because
// source strings are native-encoded.
TEST_F(SignerCert, SourceStringsDecideWhatLoads) {
  const test::TempDir extra;
  const auto chinesePfx = extra.path() / "证书.p12";
  std::filesystem::copy_file(token_->pfx(), chinesePfx);
  const std::string pfx = token_->pfx().string();
  struct Row {
    std::string url;                    // GBK
    std::optional<std::string> ready;   // password handed over beforehand
    std::optional<std::string> dialog;  // dialog answer (UTF-8), nothing = Cancel
    int expected;
    bool loaded;
    int shown;
  };
  const std::string pin = TestToken::kPin, pw = TestToken::kPfxPassword;
  const Row rows[] = {
      {"TOKEN:SCACLIENT.DLL", pin, {}, 1, true, 0},
      {"token:ScaClient.dll", pin, {}, 1, true, 0},
      {"TOKEN:SCACLIENT.DLL ", pin, {}, 1, false, 0},
      {"TOKEN:SCACLIENT.DLL ", {}, "x", 0, false, 1},
      {"TOKEN:SCACLIENT.DLL", {}, pin, 1, true, 1},
      {"TOKEN:SCACLIENT.DLL", {}, {}, -1, false, 1},
      {"TOKEN:SCACLIENT.DLL", "00000000", {}, -1, false, 0},
      {"PFX:" + pfx, pw, {}, 1, true, 0},
      {"pfx:" + token_->legacyPfx().string(), pw, {}, 1, true, 0},
      {"PFX:" + StrToNative(chinesePfx.string()), pw, {}, 1, true, 0},
      {"PFX:" + pfx, "wrong", {}, -2, false, 0},
      {"PFX:" + pfx, {}, pw, 1, true, 1},
      {"PFX:" + pfx, {}, {}, -1, false, 1},
      {"PFX:" + token_->certDer().string(), pw, {}, -2, false, 0},
      {"P11:NGP11V211.DLL", "x", {}, 1, false, 0},
      {"P11:NGP11V211.DLL", {}, "x", 0, false, 1},
      {"MS CSP:Default", {}, {}, 1, false, 0},
      {"", {}, "x", 0, false, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("\"" + row.url + "\"");
    // The script is reset for each row, so shown counts only that row's prompts.
    dialog_ = DialogScript{0, row.dialog};
    TVuZUVSignerCert source;
    source.SetCertURL(row.url);
    if (row.ready) source.SetCertPassword(*row.ready);
    EXPECT_EQ(source.LoadCert(), row.expected);
    EXPECT_EQ(source.HasCertificate(), row.loaded);
    EXPECT_EQ(dialog_.shown, row.shown);
    EXPECT_EQ(source.CommonName(), row.loaded ? StrToNative("海关申报测试用户") : "");
  }
}

TEST_F(SignerCert, FieldsOfTheFixtureCertificate) {
  TVuZUVSignerCert source;
  ASSERT_EQ(source.LoadCertFromX509Stream(Der()), 1);  // empty source string: DER
  EXPECT_EQ(source.CommonName(), StrToNative("海关申报测试用户"));
  EXPECT_EQ(source.IssuerName(), StrToNative("测试证书颁发机构"));
  EXPECT_EQ(source.eMailAddress(), "declarant@example.com");
  EXPECT_EQ(source.SerialNumber(), "008F3C2A01");  // DER content octets, sign byte included
  EXPECT_EQ(source.ValidBegin(), StrToNative("2024年03月01日"));
  EXPECT_EQ(source.ValidEnd(), StrToNative("2034年02月28日"));

  // The existing byte stays in front, so the output grows by exactly the DER size plus 1.
  std::vector<uint8_t> out = {0xAA};
  EXPECT_EQ(source.GetX509Cert(out), 1);  // written after what the stream holds
  ASSERT_EQ(out.size(), Der().size() + 1);
  EXPECT_EQ(std::vector<uint8_t>(out.begin() + 1, out.end()), Der());

  // Bytes that are no certificate: a failure result, and the old certificate stays.
  const std::vector<uint8_t> junk = {0x30, 0x03, 0x02, 0x01};
  EXPECT_EQ(source.LoadCertFromX509Stream(junk), -1);
  EXPECT_EQ(source.LoadCertFromX509Stream({}), -1);
  EXPECT_EQ(source.CommonName(), StrToNative("海关申报测试用户"));

  // A source with no certificate returns 0 and appends nothing.
  TVuZUVSignerCert empty;
  std::vector<uint8_t> none;
  EXPECT_EQ(empty.GetX509Cert(none), 0);
  EXPECT_TRUE(none.empty());
}

// A self-signed certificate of another holder, as DER.
std::vector<uint8_t> OtherCertificateDer() {
  // Builds a self-signed certificate: a 1024-bit RSA key, serial 0x1234, valid for 86400 seconds
  // (one day) from now, and issuer set to the subject, with CN "Other Holder", signed with
  // SHA-256. i2d_X509 allocates the DER buffer, which is copied and then released with
  // OPENSSL_free.
  EVP_PKEY* key = EVP_RSA_gen(1024);
  X509* cert = X509_new();
  ASN1_INTEGER_set(X509_get_serialNumber(cert), 0x1234);
  X509_gmtime_adj(X509_getm_notBefore(cert), 0);
  X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("Other Holder"), -1, -1, 0);
  X509_set_issuer_name(cert, name);
  X509_sign(cert, key, EVP_sha256());
  unsigned char* der = nullptr;
  const int len = i2d_X509(cert, &der);
  std::vector<uint8_t> bytes(der, der + len);
  OPENSSL_free(der);
  X509_free(cert);
  EVP_PKEY_free(key);
  return bytes;
}

// Certificates decoded before are shared between sources: each source keeps
// the fields and the bytes of the certificate it was given, whichever came
// before or after it, and one source going away leaves the others theirs.
TEST_F(SignerCert, EachSourceKeepsItsCertificateWhenCertificatesAlternate) {
  const std::vector<uint8_t> other = OtherCertificateDer();
  auto load = [](const std::vector<uint8_t>& der) {
    auto source = std::make_unique<TVuZUVSignerCert>();
    EXPECT_EQ(source->LoadCertFromX509Stream(der), 1);
    return source;
  };
  auto bytes = [](const TVuZUVSignerCert& source) {
    std::vector<uint8_t> out;
    EXPECT_EQ(source.GetX509Cert(out), 1);
    return out;
  };
  // The order matters: two sources share the same DER, then a different certificate comes in, the
  // first source is destroyed, and the same DER is loaded again. The second and fourth sources
  // must still report their own certificate, and the third must report its own.
  auto first = load(Der());
  auto second = load(Der());
  auto third = load(other);
  first.reset();
  auto fourth = load(Der());
  EXPECT_EQ(second->CommonName(), StrToNative("海关申报测试用户"));
  EXPECT_EQ(bytes(*second), Der());
  EXPECT_EQ(third->CommonName(), "Other Holder");
  // The serial is hex of the DER content octets. 0x12 has its high bit clear, so no 00 sign byte
  // appears, unlike the fixture's "008F3C2A01".
  EXPECT_EQ(third->SerialNumber(), "1234");
  EXPECT_EQ(bytes(*third), other);
  EXPECT_EQ(fourth->SerialNumber(), "008F3C2A01");
  EXPECT_EQ(bytes(*fourth), Der());
}

// A PFX source loads from its file even when given stream bytes: the junk {1, 2, 3} still gives 1
// and the fixture's serial. A missing file gives -3 from both load paths.
TEST_F(SignerCert, PfxSourceReadsTheFileNotTheStreamAndAMissingFileGivesMinus3) {
  TVuZUVSignerCert source;
  source.SetCertURL("PFX:" + token_->legacyPfx().string());
  source.SetCertPassword(TestToken::kPfxPassword);
  const std::vector<uint8_t> junk = {1, 2, 3};
  EXPECT_EQ(source.LoadCertFromX509Stream(junk), 1);
  EXPECT_EQ(source.SerialNumber(), "008F3C2A01");

  source.SetCertURL("PFX:" + (token_->dir / "missing.p12").string());
  EXPECT_EQ(source.LoadCert(), -3);
  EXPECT_EQ(source.LoadCertFromX509Stream(junk), -3);
}

// The known SHA-1 digests of the empty input and of "abc", as 40 upper-case hex characters for the
// 20 bytes.
TEST_F(SignerCert, HashDataIsUpperCaseSha1OfAllBytes) {
  TVuZUVSignerCert source;
  std::string hash;
  EXPECT_EQ(source.HashData({}, hash), 1);
  EXPECT_EQ(hash, "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709");
  const std::string abc = "abc";
  EXPECT_EQ(source.HashData({reinterpret_cast<const uint8_t*>(abc.data()), 3}, hash), 1);
  EXPECT_EQ(hash, "A9993E364706816ABA3E25717850C26C9CD0D89D");
}

// The card and the PKCS#12 file hold the same key. Their signatures over the same bytes must match
// and verify against the SHA-1 of the text. After each signing, the password is cleared.
TEST_F(SignerCert, CardAndPfxSignaturesVerifyAndOtherSourcesMakeNone) {
  const std::string text = "bytes of the two signed ranges";
  const std::vector<uint8_t> data(text.begin(), text.end());

  TVuZUVSignerCert card;
  card.SetCertURL("TOKEN:SCACLIENT.DLL");
  card.SetCertPassword(TestToken::kPin);
  ASSERT_EQ(card.LoadCert(), 1);
  std::string cardSignature;
  EXPECT_EQ(card.SignData(data, cardSignature), 1);
  EXPECT_TRUE(test::VerifiesWithOpenssl(test::Sha1Bytes(text), cardSignature));
  EXPECT_FALSE(card.PasswordReady());
  EXPECT_EQ(card.CertPassword(), "");  // wiped after use

  TVuZUVSignerCert pfx;
  pfx.SetCertURL("PFX:" + token_->pfx().string());
  pfx.SetCertPassword(TestToken::kPfxPassword);
  ASSERT_EQ(pfx.LoadCert(), 1);
  std::string pfxSignature;
  EXPECT_EQ(pfx.SignData(data, pfxSignature), 1);
  EXPECT_EQ(pfxSignature, cardSignature);  // same key, deterministic padding
  EXPECT_FALSE(pfx.PasswordReady());

  // The signer hashes the ranges itself and hands over the digest: the same
  // value, from the card and from the file.
  const SHA1Digest digest = SHA1Buffer(data);
  // SignData wiped the PIN, so it must be handed over again before SignDigest.
  card.SetCertPassword(TestToken::kPin);
  std::string fromDigest;
  EXPECT_EQ(card.SignDigest(digest, fromDigest), 1);
  EXPECT_EQ(fromDigest, cardSignature);
  EXPECT_FALSE(card.PasswordReady());
  pfx.SetCertPassword(TestToken::kPfxPassword);
  fromDigest.clear();
  EXPECT_EQ(pfx.SignDigest(digest, fromDigest), 1);
  EXPECT_EQ(fromDigest, cardSignature);

  // A PKCS#11 string, a CSP string, an empty string and a token string with a trailing space all
  // return 0. Each leaves the output as it was but still clears the password.
  for (const char* url : {"P11:NGP11V211.DLL", "CSP:x", "", "TOKEN:SCACLIENT.DLL "}) {
    SCOPED_TRACE(url);
    TVuZUVSignerCert other;
    other.SetCertURL(url);
    other.SetCertPassword("x");
    std::string out = "kept";
    EXPECT_EQ(other.SignData(data, out), 0);
    EXPECT_EQ(out, "kept");
    EXPECT_FALSE(other.PasswordReady());
  }

  // A PKCS#12 source that never loaded has no key: a failure, not an empty success.
  TVuZUVSignerCert unloaded;
  unloaded.SetCertURL("PFX:" + token_->pfx().string());
  std::string out = "kept";
  EXPECT_EQ(unloaded.SignData(data, out), -1);
  EXPECT_EQ(out, "kept");
}

// The fake is used through the settings, so the call log shows what a TVuZUVSignerCert asks of the
// card. Cancelling the PIN prompt gives -1 before any library call. Certificate bytes that do not
// parse give -1 after the full read sequence. A failing SignHashData gives -1, clears the
// password, and shows that the card received the PIN and a 20-byte digest. A success with no
// signature bytes is also -1 here, although at the wrapper level a length of 0 counts as success.
TEST_F(SignerCert, CardFailuresBecomeMinusOneAndCancelLeavesTheCardAlone) {
  FakeLibrary fake(PAGRIN_SCACLIENT_FAKE);
  UseCardLibrary(PAGRIN_SCACLIENT_FAKE);
  TVuZUVSignerCert source;
  source.SetCertURL("TOKEN:SCACLIENT.DLL");

  dialog_.answer.reset();  // Cancel
  EXPECT_EQ(source.LoadCert(), -1);
  EXPECT_EQ(fake.Log(), "");

  // The card hands over bytes that are no certificate.
  const std::vector<uint8_t> junk = {0x30, 0x82, 0xFF};
  fake.setCert(junk.data(), static_cast<int32_t>(junk.size()));
  source.SetCertPassword("1234");
  EXPECT_EQ(source.LoadCert(), -1);
  EXPECT_EQ(fake.Log(), "InitEnv,VerifyPIN,GetCert,CloseEnv");

  fake.reset();
  fake.setResults(0, 0, 0, 5);
  std::string out = "kept";
  EXPECT_EQ(source.SignData(std::vector<uint8_t>{1, 2, 3}, out), -1);
  EXPECT_EQ(out, "kept");
  EXPECT_FALSE(source.PasswordReady());
  EXPECT_EQ(fake.Pin(), "1234");
  EXPECT_EQ(fake.Data().size(), 20u);  // the SHA-1 digest, not the data

  // A card that answers success with no signature bytes has not signed.
  fake.reset();
  fake.setSignatureLength(0);
  source.SetCertPassword("1234");
  EXPECT_EQ(source.SignData(std::vector<uint8_t>{1, 2, 3}, out), -1);
  EXPECT_EQ(out, "kept");
  EXPECT_EQ(fake.Log(), "InitEnv,VerifyPIN,SignHashData,CloseEnv");
}

// The dialog's UTF-8 answer is stored in native encoding, and the result is 0. Cancel gives -1 and
// leaves no password ready.
TEST_F(SignerCert, InquirePasswordStoresTheGbkTextOrReportsCancel) {
  TVuZUVSignerCert source;
  dialog_.answer = "密码pw";
  EXPECT_EQ(source.InquirePassword(), 0);
  EXPECT_TRUE(source.PasswordReady());
  EXPECT_EQ(source.CertPassword(), StrToNative("密码pw"));

  TVuZUVSignerCert other;
  dialog_.answer.reset();
  EXPECT_EQ(other.InquirePassword(), -1);
  EXPECT_FALSE(other.PasswordReady());
}

// A plain test without the fixture, so no dialog factory is installed, and the prompt gives -1.
TEST(SignerCertDialog, WithoutAWindowLayerTheDialogCancels) {
  TVuZUVSignerCert source;
  EXPECT_EQ(source.InquirePassword(), -1);
}

}  // namespace
}  // namespace pagrin
