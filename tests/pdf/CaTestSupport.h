// Shared pieces of the CA tests: environment overrides, quoting and file
// helpers for outside tools, and the SoftHSM2 card made by
// scripts/make-softhsm-token.sh (created once per test process).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <gtest/gtest.h>

#include "scaclient_fake.h"
#include "support/TestSupport.h"

namespace pagrin::test {

// Sets (or, with nullopt, removes) an environment variable for its lifetime.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> previous_;
};

std::vector<uint8_t> ReadBytes(const std::filesystem::path& file);
std::string Sha1Bytes(const std::string& data);

// The test card. Its PIN is kPin; the PKCS#12 files use kPfxPassword.
struct TestToken {
  static constexpr const char* kPin = "12345678";
  static constexpr const char* kPfxPassword = "pfx-test";
  static constexpr const char* kLabel = "PagrinTestCard";
  std::filesystem::path dir;
  std::filesystem::path certPem() const { return dir / "cert.pem"; }
  std::filesystem::path certDer() const { return dir / "cert.der"; }
  std::filesystem::path pfx() const { return dir / "signer.p12"; }
  std::filesystem::path legacyPfx() const { return dir / "signer-legacy.p12"; }
};
// Creates the card on first use (failing the test when the script fails) and
// points SOFTHSM2_CONF and SCACLIENT_PKCS11_MODULE at it.
const TestToken& SharedToken();

// Verifies a raw RSA signature of a SHA-1 digest against the card's
// certificate with `openssl pkeyutl -verify`; returns its output on failure.
::testing::AssertionResult VerifiesWithOpenssl(const std::string& digest,
                                               const std::string& signature);

// Keeps the fake loaded for the whole test (the wrapper unloads it after every
// operation) and reaches its control functions.
class FakeLibrary {
 public:
  explicit FakeLibrary(const char* file) : handle_(::dlopen(file, RTLD_NOW | RTLD_LOCAL)) {
    EXPECT_NE(handle_, nullptr) << ::dlerror();
    Sym("FakeSca_Reset", reset);
    Sym("FakeSca_SetResults", setResults);
    Sym("FakeSca_SetCert", setCert);
    Sym("FakeSca_SetSignatureLength", setSignatureLength);
    Sym("FakeSca_SetReportedLengths", setReportedLengths);
    Sym("FakeSca_Calls", calls);
    Sym("FakeSca_LastPin", lastPin);
    Sym("FakeSca_LastData", lastData);
    Sym("FakeSca_LastKind", lastKind);
    reset();
  }
  ~FakeLibrary() {
    if (handle_ != nullptr) ::dlclose(handle_);
  }
  FakeLibrary(const FakeLibrary&) = delete;
  FakeLibrary& operator=(const FakeLibrary&) = delete;

  std::string Log() const { return calls(); }
  std::string Pin() const {
    std::string pin(64, '\0');
    pin.resize(static_cast<std::size_t>(lastPin(pin.data(), 64)));
    return pin;
  }
  std::vector<uint8_t> Data() const {
    std::vector<uint8_t> data(512);
    data.resize(static_cast<std::size_t>(lastData(data.data(), 512)));
    return data;
  }

  FakeSca_Reset_t reset = nullptr;
  FakeSca_SetResults_t setResults = nullptr;
  FakeSca_SetCert_t setCert = nullptr;
  FakeSca_SetSignatureLength_t setSignatureLength = nullptr;
  FakeSca_SetReportedLengths_t setReportedLengths = nullptr;
  FakeSca_Calls_t calls = nullptr;
  FakeSca_LastPin_t lastPin = nullptr;
  FakeSca_LastData_t lastData = nullptr;
  FakeSca_LastKind_t lastKind = nullptr;

 private:
  template <typename Fn>
  void Sym(const char* name, Fn& fn) {
    fn = handle_ != nullptr ? reinterpret_cast<Fn>(::dlsym(handle_, name)) : nullptr;
    ASSERT_NE(fn, nullptr) << name;
  }
  void* handle_;
};

// The settings file of this test process ($PAGRIN_SETTINGS_FILE, set at start).
std::filesystem::path SettingsFile();

}  // namespace pagrin::test
