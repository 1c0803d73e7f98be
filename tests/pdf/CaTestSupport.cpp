#include <gtest/gtest.h>

#include "pdf/CaTestSupport.h"

#include <openssl/sha.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>

namespace pagrin::test {
namespace {

std::filesystem::path MakeTempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/pagrin-ca-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

// Every test process gets its own settings file before anything reads settings.
struct SettingsSetup {
  TempDir dir;
  std::filesystem::path file;
  SettingsSetup() : file(dir.path() / "settings.reg") {
    ::setenv("PAGRIN_SETTINGS_FILE", file.c_str(), 1);
  }
};
SettingsSetup& Settings() {
  static SettingsSetup setup;
  return setup;
}
[[maybe_unused]] const bool gSettingsReady = (Settings(), true);

}  // namespace

TempDir::TempDir() : path_(MakeTempDir()) {}
TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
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

CommandResult RunCommand(const std::string& commandLine) {
  CommandResult r;
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen((commandLine + " 2>&1").c_str(), "r"),
                                             ::pclose);
  if (!pipe) return r;
  std::array<char, 4096> buf{};
  std::size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), pipe.get())) > 0)
    r.output.append(buf.data(), n);
  const int status = ::pclose(pipe.release());
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

std::string Quote(const std::filesystem::path& p) {
  std::string out = "'";
  for (char c : p.string()) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

std::vector<uint8_t> ReadBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const std::filesystem::path& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string Sha1Bytes(const std::string& data) {
  std::string digest(SHA_DIGEST_LENGTH, '\0');
  SHA1(reinterpret_cast<const unsigned char*>(data.data()), data.size(),
       reinterpret_cast<unsigned char*>(digest.data()));
  return digest;
}

const TestToken& SharedToken() {
  static TempDir dir;
  static TestToken token = [] {
    TestToken t;
    t.dir = dir.path() / "card";
    ScopedEnv pin("PAGRIN_TOKEN_PIN", TestToken::kPin);
    ScopedEnv pfx("PAGRIN_PFX_PASSWORD", TestToken::kPfxPassword);
    const auto r = RunCommand(Quote(PAGRIN_TOKEN_SCRIPT) + " " + Quote(t.dir));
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
  const auto r =
      RunCommand("openssl pkeyutl -verify -certin -inkey " + Quote(SharedToken().certPem()) +
                 " -pkeyopt digest:sha1 -in " + Quote(work.path() / "digest.bin") + " -sigfile " +
                 Quote(work.path() / "sig.bin"));
  if (r.exitCode == 0 && r.output.find("Signature Verified Successfully") != std::string::npos) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "openssl pkeyutl -verify: " << r.output;
}

std::filesystem::path SettingsFile() {
  return Settings().file;
}

}  // namespace pagrin::test
