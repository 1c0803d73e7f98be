// libSCAClient.so: the CA client library's six entry points over any PKCS#11
// module (a card reader's module such as OpenSC's, or SoftHSM2 for tests).
//
// Configuration, the environment first, then the settings store
// (HKEY_CURRENT_USER\SOFTWARE\PagrinService\SCAClient):
//   SCACLIENT_PKCS11_MODULE  / "PKCS11Module"  the PKCS#11 module to load
//                                              (default "opensc-pkcs11.so")
//   SCACLIENT_TOKEN_LABEL    / "TokenLabel"    the token to use (default: the
//                                              first slot with a token)
//   SCACLIENT_KEY_ID         / "KeyID"         CKA_ID of the signing key and
//                                              its certificate, in hexadecimal
//                                              (default: the first RSA signing key)
//
// The entry points have no handle argument, so the open module, session and
// login live in this library's static state between InitEnv and CloseEnv.
#include <dlfcn.h>

#include <array>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "scaclient_abi.h"
#include "Hex.h"
#include "Registry.h"
#include "scaclient_errors.h"

#include <p11-kit/pkcs11.h>

namespace {

constexpr const char* kSettingsKey = "HKEY_CURRENT_USER\\SOFTWARE\\PagrinService\\SCAClient";
constexpr const char* kDefaultModule = "opensc-pkcs11.so";
constexpr CK_ULONG kMaxObjects = 64;

// DER prefix of DigestInfo { sha1, NULL } with a 20-byte OCTET STRING.
constexpr std::array<uint8_t, 15> kSha1DigestInfoPrefix = {
    0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2B, 0x0E, 0x03, 0x02, 0x1A, 0x05, 0x00, 0x04, 0x14};
constexpr int32_t kSha1Length = 20;

struct State {
  void* module = nullptr;
  CK_FUNCTION_LIST_PTR p11 = nullptr;
  bool initializedByUs = false;
  bool haveSession = false;
  CK_SESSION_HANDLE session = CK_INVALID_HANDLE;
  bool loggedIn = false;
  std::optional<std::vector<uint8_t>> configuredKeyId;
};

std::mutex gMutex;
State gState;

int32_t Rv(CK_RV rv) {
  return static_cast<int32_t>(static_cast<uint32_t>(rv));
}

std::string Setting(const char* envName, const char* valueName) {
  if (const char* env = std::getenv(envName); env != nullptr && *env != '\0') return env;
  try {
    return pagrin::RegistryStore::CurrentUser().ReadString(kSettingsKey, valueName, "");
  } catch (const std::exception&) {
    return {};
  }
}

// Hexadecimal digits, with blanks or colons between them allowed ("01:A2 f3").
std::optional<std::vector<uint8_t>> ParseHex(const std::string& text) {
  std::string digits;
  for (char c : text) {
    if (c == ' ' || c == ':') continue;
    if (pagrin::HexDigitValue(static_cast<unsigned char>(c)) < 0) return std::nullopt;
    digits.push_back(c);
  }
  return pagrin::HexDecode(digits);
}

// Closes whatever is open; errors are ignored. Caller holds gMutex.
void CloseAll() {
  State& s = gState;
  if (s.p11 != nullptr && s.haveSession) {
    if (s.loggedIn) s.p11->C_Logout(s.session);
    s.p11->C_CloseSession(s.session);
  }
  if (s.p11 != nullptr && s.initializedByUs) s.p11->C_Finalize(nullptr);
  if (s.module != nullptr) ::dlclose(s.module);
  s = State{};
}

std::string TokenLabel(const CK_TOKEN_INFO& info) {
  std::string label(reinterpret_cast<const char*>(info.label), sizeof info.label);
  while (!label.empty() && (label.back() == ' ' || label.back() == '\0')) label.pop_back();
  return label;
}

int32_t OpenEnvironment() {
  State& s = gState;
  std::string module = Setting("SCACLIENT_PKCS11_MODULE", "PKCS11Module");
  if (module.empty()) module = kDefaultModule;
  const std::string label = Setting("SCACLIENT_TOKEN_LABEL", "TokenLabel");
  const std::string keyId = Setting("SCACLIENT_KEY_ID", "KeyID");
  if (!keyId.empty()) {
    s.configuredKeyId = ParseHex(keyId);
    if (!s.configuredKeyId) return kScaBadConfiguration;
  }

  // A module is named by an absolute path or a bare name searched in the system
  // library folders; a relative path would be resolved against the current folder.
  if (module.find('/') != std::string::npos && module.front() != '/') return kScaModuleNotFound;

  // Modules do not always survive being unmapped and mapped again in one process.
  s.module = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (s.module == nullptr) return kScaModuleNotFound;
  auto getList = reinterpret_cast<CK_C_GetFunctionList>(::dlsym(s.module, "C_GetFunctionList"));
  if (getList == nullptr) return kScaModuleNotFound;
  if (CK_RV rv = getList(&s.p11); rv != CKR_OK || s.p11 == nullptr) {
    s.p11 = nullptr;
    return rv != CKR_OK ? Rv(rv) : kScaModuleNotFound;
  }

  CK_C_INITIALIZE_ARGS args{};
  args.flags = CKF_OS_LOCKING_OK;
  CK_RV rv = s.p11->C_Initialize(&args);
  if (rv == CKR_OK) {
    s.initializedByUs = true;
  } else if (rv != CKR_CRYPTOKI_ALREADY_INITIALIZED) {
    return Rv(rv);
  }

  CK_ULONG count = 0;
  if ((rv = s.p11->C_GetSlotList(CK_TRUE, nullptr, &count)) != CKR_OK) return Rv(rv);
  std::vector<CK_SLOT_ID> slots(count);
  if (count > 0 && (rv = s.p11->C_GetSlotList(CK_TRUE, slots.data(), &count)) != CKR_OK) {
    return Rv(rv);
  }
  slots.resize(count);
  std::optional<CK_SLOT_ID> chosen;
  for (CK_SLOT_ID slot : slots) {
    if (label.empty()) {
      chosen = slot;
      break;
    }
    CK_TOKEN_INFO info{};
    if (s.p11->C_GetTokenInfo(slot, &info) == CKR_OK && TokenLabel(info) == label) {
      chosen = slot;
      break;
    }
  }
  if (!chosen) return kScaNoToken;

  if ((rv = s.p11->C_OpenSession(*chosen, CKF_SERIAL_SESSION, nullptr, nullptr, &s.session)) !=
      CKR_OK) {
    return Rv(rv);
  }
  s.haveSession = true;
  return 0;
}

std::vector<CK_OBJECT_HANDLE> FindObjects(std::vector<CK_ATTRIBUTE> templ) {
  State& s = gState;
  std::vector<CK_OBJECT_HANDLE> found;
  if (s.p11->C_FindObjectsInit(s.session, templ.data(), templ.size()) != CKR_OK) return found;
  std::array<CK_OBJECT_HANDLE, kMaxObjects> batch{};
  CK_ULONG n = 0;
  if (s.p11->C_FindObjects(s.session, batch.data(), batch.size(), &n) == CKR_OK) {
    found.assign(batch.begin(), batch.begin() + static_cast<std::ptrdiff_t>(n));
  }
  s.p11->C_FindObjectsFinal(s.session);
  return found;
}

std::optional<std::vector<uint8_t>> ReadAttribute(CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type) {
  State& s = gState;
  CK_ATTRIBUTE attr{type, nullptr, 0};
  if (s.p11->C_GetAttributeValue(s.session, object, &attr, 1) != CKR_OK ||
      attr.ulValueLen == CK_UNAVAILABLE_INFORMATION) {
    return std::nullopt;
  }
  std::vector<uint8_t> value(attr.ulValueLen);
  attr.pValue = value.data();
  if (s.p11->C_GetAttributeValue(s.session, object, &attr, 1) != CKR_OK) return std::nullopt;
  value.resize(attr.ulValueLen);
  return value;
}

// Private RSA signing keys, with the configured CKA_ID when there is one.
std::vector<CK_OBJECT_HANDLE> SigningKeys() {
  CK_OBJECT_CLASS cls = CKO_PRIVATE_KEY;
  CK_KEY_TYPE type = CKK_RSA;
  CK_BBOOL yes = CK_TRUE;
  std::vector<CK_ATTRIBUTE> templ = {{CKA_CLASS, &cls, sizeof cls},
                                     {CKA_KEY_TYPE, &type, sizeof type},
                                     {CKA_SIGN, &yes, sizeof yes}};
  auto& id = gState.configuredKeyId;
  if (id) templ.push_back({CKA_ID, id->data(), id->size()});
  return FindObjects(templ);
}

std::vector<CK_OBJECT_HANDLE> Certificates(const std::vector<uint8_t>* id) {
  CK_OBJECT_CLASS cls = CKO_CERTIFICATE;
  CK_CERTIFICATE_TYPE type = CKC_X_509;
  std::vector<CK_ATTRIBUTE> templ = {{CKA_CLASS, &cls, sizeof cls},
                                     {CKA_CERTIFICATE_TYPE, &type, sizeof type}};
  std::vector<uint8_t> copy;
  if (id != nullptr) {
    copy = *id;
    templ.push_back({CKA_ID, copy.data(), copy.size()});
  }
  return FindObjects(templ);
}

bool SessionOpen() {
  return gState.p11 != nullptr && gState.haveSession;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int32_t InitEnv(void) {
  std::lock_guard lock(gMutex);
  try {
    CloseAll();  // a second InitEnv starts afresh
    const int32_t rc = OpenEnvironment();
    if (rc != 0) CloseAll();
    return rc;
  } catch (...) {
    CloseAll();
    return kScaInternalError;
  }
}

__attribute__((visibility("default"))) int32_t CloseEnv(void) {
  std::lock_guard lock(gMutex);
  CloseAll();
  return 0;
}

__attribute__((visibility("default"))) int32_t VerifyPIN(const char* pin, int32_t pinLen) {
  std::lock_guard lock(gMutex);
  if (!SessionOpen()) return kScaNotInitialized;
  if (pinLen < 0 || (pin == nullptr && pinLen > 0)) return Rv(CKR_ARGUMENTS_BAD);
  // The module only reads the PIN; no copy of it is made here.
  CK_UTF8CHAR empty = 0;
  auto* bytes = pin != nullptr ? reinterpret_cast<CK_UTF8CHAR*>(const_cast<char*>(pin)) : &empty;
  const CK_RV rv =
      gState.p11->C_Login(gState.session, CKU_USER, bytes, static_cast<CK_ULONG>(pinLen));
  if (rv != CKR_OK && rv != CKR_USER_ALREADY_LOGGED_IN) return Rv(rv);
  gState.loggedIn = true;
  return 0;
}

__attribute__((visibility("default"))) int32_t GetCert(uint8_t* cert, int32_t* len,
                                                       int32_t /*kind*/) {
  std::lock_guard lock(gMutex);
  if (!SessionOpen()) return kScaNotInitialized;
  if (len == nullptr || *len < 0 || (cert == nullptr && *len > 0)) {
    return Rv(CKR_ARGUMENTS_BAD);
  }
  try {
    std::vector<CK_OBJECT_HANDLE> certs;
    if (gState.configuredKeyId) {
      certs = Certificates(&*gState.configuredKeyId);
    } else {
      for (CK_OBJECT_HANDLE key : SigningKeys()) {
        if (auto id = ReadAttribute(key, CKA_ID)) {
          certs = Certificates(&*id);
          if (!certs.empty()) break;
        }
      }
      if (certs.empty()) certs = Certificates(nullptr);
    }
    if (certs.empty()) return kScaNoCertificate;
    auto value = ReadAttribute(certs.front(), CKA_VALUE);
    if (!value) return kScaNoCertificate;
    if (value->size() > static_cast<std::size_t>(*len)) {
      *len = value->size() > static_cast<std::size_t>(INT32_MAX)
                 ? INT32_MAX
                 : static_cast<int32_t>(value->size());
      return kScaBufferTooSmall;
    }
    if (!value->empty()) std::memcpy(cert, value->data(), value->size());
    *len = static_cast<int32_t>(value->size());
    return 0;
  } catch (...) {
    return kScaInternalError;
  }
}

__attribute__((visibility("default"))) int32_t SignHashData(const uint8_t* data, int32_t dataLen,
                                                            uint8_t* signature,
                                                            int32_t* signatureLen) {
  std::lock_guard lock(gMutex);
  if (!SessionOpen()) return kScaNotInitialized;
  if (dataLen != kSha1Length) return kScaBadDigestLength;
  if (data == nullptr || signatureLen == nullptr || *signatureLen < 0 ||
      (signature == nullptr && *signatureLen > 0)) {
    return Rv(CKR_ARGUMENTS_BAD);
  }
  try {
    const auto keys = SigningKeys();
    if (keys.empty()) return kScaNoKey;
    std::array<uint8_t, kSha1DigestInfoPrefix.size() + kSha1Length> digestInfo{};
    std::memcpy(digestInfo.data(), kSha1DigestInfoPrefix.data(), kSha1DigestInfoPrefix.size());
    std::memcpy(digestInfo.data() + kSha1DigestInfoPrefix.size(), data, kSha1Length);

    CK_MECHANISM mechanism{CKM_RSA_PKCS, nullptr, 0};
    CK_FUNCTION_LIST_PTR p11 = gState.p11;
    CK_RV rv = p11->C_SignInit(gState.session, &mechanism, keys.front());
    if (rv != CKR_OK) return Rv(rv);
    CK_ULONG size = 0;
    rv = p11->C_Sign(gState.session, digestInfo.data(), digestInfo.size(), nullptr, &size);
    if (rv != CKR_OK) return Rv(rv);  // the failed call ended the operation
    // Sign into a buffer of the module's size, so the operation always ends here.
    std::vector<uint8_t> out(size);
    rv = p11->C_Sign(gState.session, digestInfo.data(), digestInfo.size(), out.data(), &size);
    if (rv != CKR_OK) return Rv(rv);
    out.resize(size);
    if (out.size() > static_cast<std::size_t>(*signatureLen)) {
      *signatureLen = static_cast<int32_t>(out.size());
      return kScaBufferTooSmall;
    }
    if (!out.empty()) std::memcpy(signature, out.data(), out.size());
    *signatureLen = static_cast<int32_t>(out.size());
    return 0;
  } catch (...) {
    return kScaInternalError;
  }
}

__attribute__((visibility("default"))) const char* ScaGetErrMsg(int32_t code) {
  return ScaErrorText(code);
}

}  // extern "C"
