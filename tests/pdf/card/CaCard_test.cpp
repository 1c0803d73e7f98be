// libSCAClient.so over PKCS#11 with a SoftHSM2 card, through TMyEpCAWrapper.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>

#include <string>
#include <vector>

#include "Hex.h"
#include "MyEpCAWrapper.h"
#include "scaclient_abi.h"
#include "Registry.h"
#include "pdf/CaTestSupport.h"

namespace pagrin {
namespace {

using test::ScopedEnv;
using test::SharedToken;
using test::TestToken;

class CACard : public ::testing::Test {
 protected:
  void SetUp() override {
    token_ = &SharedToken();
    ASSERT_TRUE(std::filesystem::exists(token_->certDer()));
  }
  const TestToken* token_ = nullptr;
};

// The wrapper loads the library named at build time. Enabled() must be true before any call can
// reach the card, and CheckToken() gives 1 when the token is found. The certificate read through
// the PIN has to be exactly the fixture's DER file, hex-encoded.
TEST_F(CACard, CertificateIsTheFixturesDerAndTheSignatureVerifies) {
  TMyEpCAWrapper w(PAGRIN_SCACLIENT_LIB);
  ASSERT_TRUE(w.Enabled());
  EXPECT_EQ(w.CheckToken(), 1);

  std::string hex;
  ASSERT_EQ(w.GetCertHex(TestToken::kPin, hex), 1);
  EXPECT_EQ(hex, HexEncode(test::ReadBytes(token_->certDer())));

  const std::string digest = test::Sha1Bytes("the signed byte ranges");
  std::string signature;
  ASSERT_EQ(w.SignString(TestToken::kPin, digest, signature), 1);
  // The size follows from the key: a 1024-bit RSA key gives a signature of 1024 / 8 = 128 bytes.
  EXPECT_EQ(signature.size(), 128u);  // 1024-bit key
  EXPECT_TRUE(test::VerifiesWithOpenssl(digest, signature));

  std::string signatureHex;
  const std::vector<uint8_t> digestBytes(digest.begin(), digest.end());
  // The same 20 digest bytes go in again, this time as hex text, and the hex result is compared
  // with the hex of the binary signature from SignString.
  ASSERT_EQ(w.SignStringHex(TestToken::kPin, HexEncode(digestBytes), signatureHex), 1);
  // PKCS#1 v1.5 is deterministic: the same digest gives the same value.
  EXPECT_EQ(signatureHex, HexEncode(std::vector<uint8_t>(signature.begin(), signature.end())));
}

// Each failure maps to its own code: -3 for a rejected PIN, -4 for a digest of the wrong length or
// a missing key, and -2 when the card or the module cannot be reached. The output string must keep
// "kept" through every failure.
TEST_F(CACard, FailuresGiveTheirCodes) {
  TMyEpCAWrapper w(PAGRIN_SCACLIENT_LIB);
  std::string out = "kept";
  EXPECT_EQ(w.GetCertHex("00000000", out), -3);  // wrong PIN
  // An empty PIN is rejected with the same -3 as a wrong one.
  EXPECT_EQ(w.SignString("", test::Sha1Bytes("x"), out), -3);
  EXPECT_EQ(out, "kept");
  // Only a 20-byte SHA-1 digest is signed.
  EXPECT_EQ(w.SignString(TestToken::kPin, std::string(19, 'a'), out), -4);
  // A digest that is too long is refused with -4, just like one that is too short, so a 36-byte
  // input is neither cut down nor hashed.
  EXPECT_EQ(w.SignString(TestToken::kPin, std::string(36, 'a'), out), -4);
  EXPECT_EQ(out, "kept");
  {
    // The same wrapper w is reused across these blocks while its results change. So the library
    // reads these environment variables on each call, not once when it is loaded.
    ScopedEnv label("SCACLIENT_TOKEN_LABEL", "NoSuchCard");
    EXPECT_EQ(w.GetCertHex(TestToken::kPin, out), -2);
    EXPECT_EQ(w.ErrorMessage(), "No card (token) is present");
    EXPECT_EQ(w.CheckToken(), -2);
  }
  {
    ScopedEnv module("SCACLIENT_PKCS11_MODULE", "/nonexistent/module.so");
    EXPECT_EQ(w.GetCertHex(TestToken::kPin, out), -2);
    EXPECT_EQ(w.ErrorMessage(), "The PKCS#11 module could not be loaded");
  }
  {
    // A relative module path is never resolved against the current folder,
    // even when the module really is there.
    const auto previous = std::filesystem::current_path();
    // The working folder is switched to the module's own folder, so a lookup relative to the
    // current folder would succeed. It is restored right after the call, before the check, so a
    // failing expectation cannot leave later tests in that folder.
    std::filesystem::current_path(std::filesystem::path(PAGRIN_SOFTHSM_MODULE).parent_path());
    ScopedEnv module("SCACLIENT_PKCS11_MODULE", "./libsofthsm2.so");
    const int result = w.GetCertHex(TestToken::kPin, out);
    std::filesystem::current_path(previous);
    EXPECT_EQ(result, -2);
  }
  {
    // The settings test below configures the fixture's key as "01", so id "02" matches neither a
    // certificate nor a key. Reading and signing both give -4.
    ScopedEnv id("SCACLIENT_KEY_ID", "02");  // no such key or certificate
    EXPECT_EQ(w.GetCertHex(TestToken::kPin, out), -4);
    EXPECT_EQ(w.SignString(TestToken::kPin, test::Sha1Bytes("x"), out), -4);
  }
  EXPECT_EQ(out, "kept");
  // The card still works after all that.
  EXPECT_EQ(w.GetCertHex(TestToken::kPin, out), 1);
}

// When the module variable has no value, the module path, token label and key id come from these
// settings values. Changing only TokenLabel to "Other" turns success into -2. The key is deleted
// at the end; the checks before it are EXPECTs, which do not abort the test, so the deletion still
// runs.
TEST_F(CACard, ConfigurationComesFromTheSettingsWhenTheEnvironmentIsSilent) {
  auto& store = RegistryStore::CurrentUser();
  const char* key = "HKEY_CURRENT_USER\\SOFTWARE\\PagrinService\\SCAClient";
  store.WriteString(key, "PKCS11Module", PAGRIN_SOFTHSM_MODULE);
  store.WriteString(key, "TokenLabel", TestToken::kLabel);
  store.WriteString(key, "KeyID", "01");
  ScopedEnv module("SCACLIENT_PKCS11_MODULE", std::nullopt);
  std::string hex;
  EXPECT_EQ(TMyEpCAWrapper(PAGRIN_SCACLIENT_LIB).GetCertHex(TestToken::kPin, hex), 1);
  EXPECT_EQ(hex, HexEncode(test::ReadBytes(token_->certDer())));
  store.WriteString(key, "TokenLabel", "Other");
  EXPECT_EQ(TMyEpCAWrapper(PAGRIN_SCACLIENT_LIB).GetCertHex(TestToken::kPin, hex), -2);
  store.DeleteKey(key);
}

// Each iteration builds and destroys its own wrapper, so the library is loaded, used and unloaded
// fifty times. Every signature must equal the first one, and that one must verify.
TEST_F(CACard, FiftyLoadSignUnloadCyclesAllSucceed) {
  const std::string digest = test::Sha1Bytes("cycle");
  std::string first;
  for (int i = 0; i < 50; ++i) {
    TMyEpCAWrapper w(PAGRIN_SCACLIENT_LIB);
    std::string signature;
    ASSERT_EQ(w.SignString(TestToken::kPin, digest, signature), 1) << "cycle " << i;
    if (i == 0) first = signature;
    ASSERT_EQ(signature, first);
  }
  EXPECT_TRUE(test::VerifiesWithOpenssl(digest, first));
}

// The library's own contract, called directly: CloseEnv is safe at any time,
// calls outside InitEnv ... CloseEnv fail, a short buffer reports the size needed.
TEST_F(CACard, EntryPointsCalledDirectly) {
  // The library is opened on its own with RTLD_LOCAL, without going through the wrapper, and six
  // entry points are looked up by name. A null from any lookup stops the test.
  void* lib = ::dlopen(PAGRIN_SCACLIENT_LIB, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << ::dlerror();
  auto initEnv = reinterpret_cast<SCA_InitEnv_t>(::dlsym(lib, "InitEnv"));
  auto closeEnv = reinterpret_cast<SCA_CloseEnv_t>(::dlsym(lib, "CloseEnv"));
  auto verifyPin = reinterpret_cast<SCA_VerifyPIN_t>(::dlsym(lib, "VerifyPIN"));
  auto getCert = reinterpret_cast<SCA_GetCert_t>(::dlsym(lib, "GetCert"));
  auto signHash = reinterpret_cast<SCA_SignHashData_t>(::dlsym(lib, "SignHashData"));
  auto errMsg = reinterpret_cast<SCA_GetErrMsg_t>(::dlsym(lib, "ScaGetErrMsg"));
  ASSERT_TRUE(initEnv && closeEnv && verifyPin && getCert && signHash && errMsg);

  EXPECT_EQ(closeEnv(), 0);  // nothing open
  std::vector<uint8_t> buf(4096);
  int32_t len = 4096;
  // The PIN is passed with its length, 8 here. Both PIN and certificate calls must fail before
  // InitEnv.
  EXPECT_NE(verifyPin(TestToken::kPin, 8), 0);  // no InitEnv yet
  EXPECT_NE(getCert(buf.data(), &len, 0), 0);
  {
    ScopedEnv label("SCACLIENT_TOKEN_LABEL", "NoSuchCard");
    // InitEnv fails when no token carries the configured label. ScaGetErrMsg turns the returned
    // code into text.
    const int32_t rc = initEnv();
    EXPECT_NE(rc, 0);
    EXPECT_STREQ(errMsg(rc), "No card (token) is present");
    EXPECT_EQ(closeEnv(), 0);  // after a failed InitEnv
    EXPECT_EQ(closeEnv(), 0);  // and again
  }
  ASSERT_EQ(initEnv(), 0);
  ASSERT_EQ(verifyPin(TestToken::kPin, 8), 0);
  EXPECT_EQ(verifyPin(TestToken::kPin, 8), 0);  // already logged in counts as success
  const auto der = test::ReadBytes(token_->certDer());
  // The length is an in/out argument. With room for only 100 bytes, GetCert fails and writes the
  // size actually needed back into len.
  len = 100;
  EXPECT_NE(getCert(buf.data(), &len, 0), 0);
  EXPECT_EQ(len, static_cast<int32_t>(der.size()));  // the size needed
  len = 4096;
  ASSERT_EQ(getCert(buf.data(), &len, 12345), 0);  // the last argument is ignored
  EXPECT_EQ(std::vector<uint8_t>(buf.begin(), buf.begin() + len), der);
  const std::string digest = test::Sha1Bytes("direct");
  // The same in/out rule holds for signing: 64 bytes is too few, the call fails and reports the
  // 128 needed. It then succeeds once 256 bytes are offered.
  int32_t sigLen = 64;
  EXPECT_NE(signHash(reinterpret_cast<const uint8_t*>(digest.data()), 20, buf.data(), &sigLen), 0);
  EXPECT_EQ(sigLen, 128);
  sigLen = 256;
  ASSERT_EQ(signHash(reinterpret_cast<const uint8_t*>(digest.data()), 20, buf.data(), &sigLen), 0);
  EXPECT_TRUE(test::VerifiesWithOpenssl(
      digest, std::string(reinterpret_cast<const char*>(buf.data()), sigLen)));
  EXPECT_EQ(closeEnv(), 0);
  EXPECT_EQ(closeEnv(), 0);
  // After CloseEnv, signing fails again until a new InitEnv.
  EXPECT_NE(signHash(reinterpret_cast<const uint8_t*>(digest.data()), 20, buf.data(), &sigLen), 0);
  EXPECT_STREQ(errMsg(0x12345), "Unknown error");
  ::dlclose(lib);
}

}  // namespace
}  // namespace pagrin
