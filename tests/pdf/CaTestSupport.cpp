/*
 * Points PAGRIN_SETTINGS_FILE at a per-process settings file during static initialisation, and
 * implements the shared CA test helpers. These cover scoped environment variables, whole-file
 * reading, raw SHA-1 digests, the SoftHSM2 card built once per process, and signature checks with
 * openssl pkeyutl. Function-local statics hold the temporary folders, so the folders last until
 * the process ends.
 */
#include <gtest/gtest.h>

#include "pdf/CaTestSupport.h"

#include <openssl/sha.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace pagrin::test {
namespace {

// Every test process gets its own settings file before anything reads settings.
struct SettingsSetup {
  TempDir dir;
  std::filesystem::path file;
  SettingsSetup() : file(dir.path() / "settings.reg") {
    ::setenv("PAGRIN_SETTINGS_FILE", file.c_str(), 1);
  }
};
// Built on the first call only, so there is one folder and path per process.
SettingsSetup& Settings() {
  static SettingsSetup setup;
  return setup;
}
// Initialising this global calls Settings() before main, so the variable is already set when tests
// run.
[[maybe_unused]] const bool gSettingsReady = (Settings(), true);

}  // namespace

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
  // The old value is kept for the destructor to restore; a variable that did not exist is removed
  // again.
  if (const char* old = std::getenv(name_.c_str())) previous_ = old;
  if (value) {
    ::setenv(name_.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(name_.c_str());
  }
}
ScopedEnv::~ScopedEnv() {
  if (previous_) {
    ::setenv(name_.c_str(), previous_->c_str(), 1);
  } else {
    ::unsetenv(name_.c_str());
  }
}

std::vector<uint8_t> ReadBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string Sha1Bytes(const std::string& data) {
  // The result is the raw 20-byte digest, not hex text.
  std::string digest(SHA_DIGEST_LENGTH, '\0');
  SHA1(reinterpret_cast<const unsigned char*>(data.data()), data.size(),
       reinterpret_cast<unsigned char*>(digest.data()));
  return digest;
}

const TestToken& SharedToken() {
  static TempDir dir;
  // Runs only on the first call. The PIN and PFX password are set only while the script runs. A
  // failing script is reported, but the path is still returned.
  static TestToken token = [] {
    TestToken t;
    t.dir = dir.path() / "card";
    ScopedEnv pin("PAGRIN_TOKEN_PIN", TestToken::kPin);
    ScopedEnv pfx("PAGRIN_PFX_PASSWORD", TestToken::kPfxPassword);
    const auto r = RunCommandWithStderr(Quote(PAGRIN_TOKEN_SCRIPT) + " " + Quote(t.dir));
    if (r.exitCode != 0) {
      ADD_FAILURE() << "make-softhsm-token.sh failed: " << r.output;
    }
    return t;
  }();
  ::setenv("SOFTHSM2_CONF", (token.dir / "softhsm2.conf").c_str(), 1);
  ::setenv("SCACLIENT_PKCS11_MODULE", PAGRIN_SOFTHSM_MODULE, 1);
  return token;
}

::testing::AssertionResult VerifiesWithOpenssl(const std::string& digest,
                                               const std::string& signature) {
  TempDir work;
  WriteBytes(work.path() / "digest.bin", digest);
  WriteBytes(work.path() / "sig.bin", signature);
  const auto r = RunCommandWithStderr(
      "openssl pkeyutl -verify -certin -inkey " + Quote(SharedToken().certPem()) +
      " -pkeyopt digest:sha1 -in " + Quote(work.path() / "digest.bin") + " -sigfile " +
      Quote(work.path() / "sig.bin"));
  // Success needs both a zero exit code and openssl's success message.
  if (r.exitCode == 0 && r.output.find("Signature Verified Successfully") != std::string::npos) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "openssl pkeyutl -verify: " << r.output;
}

std::filesystem::path SettingsFile() {
  return Settings().file;
}

}  // namespace pagrin::test
