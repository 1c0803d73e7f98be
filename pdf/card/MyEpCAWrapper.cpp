/*
 * Loads a smart-card signing library with dlopen, binds its six entry points into function
 * pointers, and offers certificate reading and signing as integer result codes. The library path
 * comes from the user settings store or a built-in name and is resolved by ResolveLibrary. Each
 * card operation goes through RunWithPin, which opens the library's environment with InitEnv,
 * verifies the PIN, runs one step and pairs the InitEnv with a CloseEnv through CloseEnvGuard.
 * FEnabled is set only after every symbol bound, and it is checked before any call into the
 * library.
 */
#include "MyEpCAWrapper.h"

#include <dlfcn.h>

#include <array>
#include <climits>
#include <cstring>
#include <optional>
#include <string_view>
#include <system_error>

#include "CheckedMath.h"
#include "Errors.h"
#include "Hex.h"
#include "ModuleInfo.h"
#include "Registry.h"

namespace pagrin {
namespace {

// Longest error text copied from the library.
constexpr std::size_t kMaxErrorText = 4096;

// The pointer is stored even when the lookup fails, so a missing symbol leaves it null; the cast
// from void* to a function pointer is how dlsym results are used on POSIX.
template <typename Fn>
bool Bind(void* lib, const char* name, Fn& fn) {
  void* sym = ::dlsym(lib, name);
  fn = reinterpret_cast<Fn>(sym);
  return sym != nullptr;
}

std::filesystem::path ProgramFolder() {
  std::error_code ec;
  // When /proc/self/exe cannot be read, the empty result makes ResolveLibrary skip this folder.
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : exe.parent_path();
}

bool IsRegularFile(const std::filesystem::path& p) {
  std::error_code ec;
  return !p.empty() && std::filesystem::is_regular_file(p, ec);
}

// Calls CloseEnv when it goes out of scope, so every InitEnv is paired with
// exactly one CloseEnv whatever happens in between.
class CloseEnvGuard {
 public:
  explicit CloseEnvGuard(SCA_CloseEnv_t fn) : fn_(fn) {}
  // CloseEnv runs even when InitEnv failed, because both callers build the guard whatever InitEnv
  // returned.
  ~CloseEnvGuard() { fn_(); }
  CloseEnvGuard(const CloseEnvGuard&) = delete;
  CloseEnvGuard& operator=(const CloseEnvGuard&) = delete;

 private:
  SCA_CloseEnv_t fn_;
};

}  // namespace

std::filesystem::path TMyEpCAWrapper::ConfiguredLibrary() {
  std::string value;
  try {
    value = RegistryStore::CurrentUser().ReadString(kSettingsKey, kLibraryValue, "");
  } catch (const std::exception&) {
    value.clear();  // an unreadable settings file means the default
  }
  // An empty or missing setting selects SCACLIENT_LIBRARY_NAME.
  if (value.empty()) return SCACLIENT_LIBRARY_NAME;
  return value;
}

std::filesystem::path TMyEpCAWrapper::ResolveLibrary(const std::filesystem::path& configured) {
  // An empty path is replaced by the default name and resolved the same way.
  if (configured.empty()) return ResolveLibrary(SCACLIENT_LIBRARY_NAME);
  if (configured.is_absolute()) return configured;
  const auto moduleFolder = ModuleFilePath().parent_path();
  if (configured.has_parent_path()) {
    // Relative paths are taken from this module's folder, never the current folder.
    return moduleFolder.empty() ? std::filesystem::path() : moduleFolder / configured;
  }
  // A bare name is looked for first beside this module, then beside the executable; the first
  // regular file found wins.
  for (const auto& folder : {moduleFolder, ProgramFolder()}) {
    if (folder.empty()) continue;
    auto candidate = folder / configured;
    if (IsRegularFile(candidate)) return candidate;
  }
  // A bare name: dlopen searches LD_LIBRARY_PATH, the cache and the system
  // library folders, not the current folder.
  return configured;
}

TMyEpCAWrapper::TMyEpCAWrapper() {
  Load(ResolveLibrary(ConfiguredLibrary()));
}

TMyEpCAWrapper::TMyEpCAWrapper(const std::filesystem::path& library) {
  Load(ResolveLibrary(library));
}

TMyEpCAWrapper::~TMyEpCAWrapper() {
  if (FHLib != nullptr) ::dlclose(FHLib);
}

void TMyEpCAWrapper::Load(const std::filesystem::path& library) {
  if (library.empty()) return;
  // RTLD_NOW resolves all of the library's symbols at load time, so a missing dependency fails
  // here rather than at a later call; RTLD_LOCAL keeps its symbols out of later lookups by other
  // libraries.
  FHLib = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (FHLib == nullptr) return;
  // The && chain stops at the first missing symbol, leaving the pointers after it unbound.
  const bool all =
      Bind(FHLib, "InitEnv", lpfnEPCA_InitEnv) && Bind(FHLib, "CloseEnv", lpfnEPCA_CloseEnv) &&
      Bind(FHLib, "VerifyPIN", lpfnEPCA_VerifyPIN) &&
      Bind(FHLib, "SignHashData", lpfnEPCA_SignHashData) &&
      Bind(FHLib, "GetCert", lpfnEPCA_GetCert) && Bind(FHLib, "ScaGetErrMsg", lpfnEPCA_GetErrMsg);
  if (!all) {
    // A library without all six entry points counts as not loaded.
    ::dlclose(FHLib);
    FHLib = nullptr;
    // Resetting every pointer keeps a partly bound set from being used; FEnabled stays false.
    lpfnEPCA_InitEnv = nullptr;
    lpfnEPCA_CloseEnv = nullptr;
    lpfnEPCA_VerifyPIN = nullptr;
    lpfnEPCA_SignHashData = nullptr;
    lpfnEPCA_GetCert = nullptr;
    lpfnEPCA_GetErrMsg = nullptr;
    return;
  }
  FEnabled = true;
}

int TMyEpCAWrapper::CheckToken() {
  if (!FEnabled) return kNotLoaded;
  CloseEnvGuard close(lpfnEPCA_CloseEnv);
  // This only tests that InitEnv succeeds; the guard closes the environment straight afterwards.
  return lpfnEPCA_InitEnv() == 0 ? kOk : kInitEnvFailed;
}

template <typename Step>
int TMyEpCAWrapper::RunWithPin(const NativeString& PassWord, bool keepInitError, Step&& step) {
  if (!FEnabled) return kNotLoaded;
  // InitEnv is called before the guard is built, yet CloseEnv still follows on both the success
  // and failure paths.
  const int32_t rc = lpfnEPCA_InitEnv();
  CloseEnvGuard close(lpfnEPCA_CloseEnv);
  if (rc != 0) {
    // Only GetCert passes true: the library's text for the code is copied, capped at kMaxErrorText
    // bytes, and a null text leaves FErrorMessage empty.
    if (keepInitError) {
      const char* text = lpfnEPCA_GetErrMsg(rc);
      FErrorMessage.assign(text != nullptr ? text : "",
                           text != nullptr ? ::strnlen(text, kMaxErrorText) : 0);
    }
    return kInitEnvFailed;
  }
  // The PIN goes to the library as it is; the wrapper keeps no copy of it.
  const std::optional<int32_t> pinLength = CheckedNarrow<int32_t>(PassWord.size());
  // When CheckedNarrow gives nothing for the PIN length, VerifyPIN is not called and the result is
  // kPinRejected.
  if (!pinLength || lpfnEPCA_VerifyPIN(PassWord.data(), *pinLength) != 0) {
    return kPinRejected;
  }
  return step();
}

int TMyEpCAWrapper::GetCert(const NativeString& PassWord, std::vector<uint8_t>& aStream) {
  return RunWithPin(PassWord, true, [&] {
    std::array<uint8_t, SCACLIENT_CERT_BUFFER_SIZE> buf{};
    // len goes in as the buffer capacity and comes back as the certificate length.
    int32_t len = SCACLIENT_CERT_BUFFER_SIZE;
    if (lpfnEPCA_GetCert(buf.data(), &len, 0) != 0) return kCardOpFailed;
    // A length outside the buffer would read past it: refuse it.
    if (len < 0 || len > SCACLIENT_CERT_BUFFER_SIZE) return kCardOpFailed;
    // aStream is replaced only on success; on any failure it keeps its earlier content.
    aStream.assign(buf.begin(), buf.begin() + len);
    return kOk;
  });
}

int TMyEpCAWrapper::GetCertHex(const NativeString& PassWord, NativeString& aHexString) {
  std::vector<uint8_t> cert;
  const int result = GetCert(PassWord, cert);
  if (result == kOk) {
    // AppendHex appends, so the output is cleared first; on failure aHexString is left untouched.
    aHexString.clear();
    AppendHex(aHexString, cert);
  }
  return result;
}

int TMyEpCAWrapper::SignBytes(const NativeString& PassWord, std::span<const uint8_t> data,
                              NativeString& SignedString) {
  return RunWithPin(PassWord, false, [&] {
    const std::optional<int32_t> dataLength = CheckedNarrow<int32_t>(data.size());
    // A data size that does not narrow to int32_t fails before the library is called.
    if (!dataLength) return kCardOpFailed;
    std::array<uint8_t, SCACLIENT_SIGNATURE_BUFFER_SIZE> buf{};
    int32_t len = SCACLIENT_SIGNATURE_BUFFER_SIZE;
    if (lpfnEPCA_SignHashData(data.data(), *dataLength, buf.data(), &len) != 0) {
      return kCardOpFailed;
    }
    if (len < 0 || len > SCACLIENT_SIGNATURE_BUFFER_SIZE) return kCardOpFailed;
    // The signature's raw bytes are stored in a std::string, not as text.
    SignedString.assign(reinterpret_cast<const char*>(buf.data()), static_cast<std::size_t>(len));
    return kOk;
  });
}

int TMyEpCAWrapper::SignStream(const NativeString& PassWord, std::span<const uint8_t> aStream,
                               NativeString& SignedString) {
  return SignBytes(PassWord, aStream, SignedString);
}

int TMyEpCAWrapper::SignString(const NativeString& PassWord, const NativeString& aString,
                               NativeString& SignedString) {
  // The string's bytes are signed as they are, with no encoding conversion.
  return SignBytes(PassWord,
                   std::span(reinterpret_cast<const uint8_t*>(aString.data()), aString.size()),
                   SignedString);
}

int TMyEpCAWrapper::SignStringHex(const NativeString& PassWord, const NativeString& aHexString,
                                  NativeString& SignedHexString) {
  // Cleared up front, so every failure returns an empty string.
  SignedHexString.clear();
  // Whole digit pairs only: a lone last digit is left out.
  const std::optional<std::vector<uint8_t>> data = HexDecode(
      std::string_view(aHexString).substr(0, aHexString.size() & ~std::size_t{1}));
  // Text that is not hex returns kBadHexText before the library is touched.
  if (!data) return kBadHexText;
  NativeString signature;
  const int result = SignBytes(PassWord, *data, signature);
  if (result == kOk) {
    AppendHex(SignedHexString,
              std::span(reinterpret_cast<const uint8_t*>(signature.data()), signature.size()));
  }
  return result;
}

}  // namespace pagrin
