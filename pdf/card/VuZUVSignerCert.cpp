#include "VuZUVSignerCert.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/provider.h>
#include <openssl/x509.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <vector>

#include "Errors.h"
#include "Hex.h"
#include "MyEpCAWrapper.h"
#include "OpenSslChecks.h"
#include "OpenSslHandles.h"
#include "AtomicFile.h"

namespace pagrin {

struct TVuZUVSignerCert::OpenSslState {
  X509Ptr cert;
  EvpPkeyPtr key;  // the PKCS#12 file's private key, if any
};

namespace {

// PKCS#12 files bigger than this are not certificate files.
constexpr std::uintmax_t kMaxPfxFileSize = 16u << 20;

PasswordDialogFactory& CurrentFactory() {
  static PasswordDialogFactory factory;
  return factory;
}

// Used when no window layer installed a dialog: there is nobody to ask.
class CancellingDialog final : public PasswordDialog {
 public:
  std::optional<std::string> Execute() override { return std::nullopt; }
};

std::string UpperAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

bool StartsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

// Old PKCS#12 files use RC2-40 and 3DES, which OpenSSL 3 keeps in its legacy
// provider. Loading any provider switches off the implicit default one, so both
// are loaded, once, into the default library context, and unloaded at exit
// before OpenSSL's own clean-up (which is registered first).
class Providers {
 public:
  Providers() {
    OPENSSL_init_crypto(0, nullptr);
    defaultProvider_.reset(OSSL_PROVIDER_load(nullptr, "default"));
    legacy_.reset(OSSL_PROVIDER_load(nullptr, "legacy"));  // without it modern files still load
    ERR_clear_error();
  }

 private:
  // Unloaded in reverse order: the legacy provider first.
  OsslProviderPtr defaultProvider_;
  OsslProviderPtr legacy_;
};

void LoadProviders() {
  static Providers providers;
}

// The entry of the name as GBK, or "" when there is none.
NativeString NameEntry(const X509_NAME* name, int nid) {
  if (name == nullptr) return {};
  const int index = X509_NAME_get_index_by_NID(name, nid, -1);
  if (index < 0) return {};
  const ASN1_STRING* data = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, index));
  unsigned char* utf8 = nullptr;
  const int n = ASN1_STRING_to_UTF8(&utf8, data);
  const OpenSslBytesPtr owned(utf8);
  if (n < 0) {
    ERR_clear_error();
    return {};
  }
  return StrToNative(
      std::string_view(reinterpret_cast<const char*>(utf8), static_cast<std::size_t>(n)));
}

NativeString FormatValidity(const ASN1_TIME* t) {
  std::tm tm{};
  if (t == nullptr || ASN1_TIME_to_tm(t, &tm) != 1) {
    ERR_clear_error();
    return {};
  }
  DateTime d;
  d.year = tm.tm_year + 1900;
  d.month = tm.tm_mon + 1;
  d.day = tm.tm_mday;
  d.hour = tm.tm_hour;
  d.minute = tm.tm_min;
  d.second = tm.tm_sec;
  return NativeFormatDateTime(StrToNative("yyyy年mm月dd日"), d);
}

// The content octets of the DER INTEGER (with a leading 00 where the top bit is set).
NativeString SerialHex(const ASN1_INTEGER* serial) {
  if (serial == nullptr) return {};
  unsigned char* der = nullptr;
  const int n = i2d_ASN1_INTEGER(serial, &der);
  const OpenSslBytesPtr owned(der);
  if (n <= 0) {
    ERR_clear_error();
    return {};
  }
  // Skip the tag and the length octets.
  std::size_t pos = 1;
  if (n > 1) pos += (der[1] & 0x80) ? 1 + (der[1] & 0x7F) : 1;
  return pos <= static_cast<std::size_t>(n)
             ? HexEncode({der + pos, static_cast<std::size_t>(n) - pos})
             : NativeString();
}

// The certificate last decoded, shared by every signature with the same
// certificate: the card hands over its certificate for each signature, and
// decoding it (its public key through OpenSSL's decoders) costs more than the
// rest of a small signature's work. The certificate is only read, never
// changed, so owners share it by its reference count.
struct DecodedCertificate {
  std::mutex lock;
  std::vector<uint8_t> der;
  X509Ptr cert;
};

DecodedCertificate& LastDecoded() {
  static DecodedCertificate last;
  return last;
}

X509Ptr SharedCertificate(X509* cert) {
  X509_up_ref(cert);
  return X509Ptr(cert);
}

X509Ptr DecodeDer(std::span<const uint8_t> der) {
  if (der.empty() || der.size() > static_cast<std::size_t>(INT32_MAX)) return nullptr;
  DecodedCertificate& last = LastDecoded();
  const std::lock_guard<std::mutex> guard(last.lock);
  if (last.cert && std::equal(der.begin(), der.end(), last.der.begin(), last.der.end())) {
    return SharedCertificate(last.cert.get());
  }
  const unsigned char* p = der.data();
  X509Ptr cert(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
  if (!cert) {
    ERR_clear_error();
    return cert;
  }
  last.cert = SharedCertificate(cert.get());
  last.der.assign(der.begin(), der.end());
  return cert;
}

// RSA PKCS#1 v1.5 over DigestInfo(SHA-1, digest); empty on failure.
std::string SignDigestWithKey(EVP_PKEY* key, const SHA1Digest& digest) {
  std::string out;
  if (key == nullptr || EVP_PKEY_is_a(key, "RSA") != 1) return out;
  const EvpPkeyCtxPtr ctx(EVP_PKEY_CTX_new(key, nullptr));
  std::size_t size = 0;
  if (ctx && EVP_PKEY_sign_init(ctx.get()) == 1 &&
      EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) == 1 &&
      EVP_PKEY_CTX_set_signature_md(ctx.get(), EVP_sha1()) == 1 &&
      EVP_PKEY_sign(ctx.get(), nullptr, &size, digest.data(), digest.size()) == 1) {
    out.resize(size);
    if (EVP_PKEY_sign(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &size, digest.data(),
                      digest.size()) == 1) {
      out.resize(size);
    } else {
      out.clear();
    }
  }
  ERR_clear_error();
  return out;
}

}  // namespace

void SetPasswordDialogFactory(PasswordDialogFactory factory) {
  CurrentFactory() = std::move(factory);
}

ScopedPasswordDialogFactory::ScopedPasswordDialogFactory(PasswordDialogFactory factory)
    : previous_(std::move(CurrentFactory())) {
  CurrentFactory() = std::move(factory);
}

ScopedPasswordDialogFactory::~ScopedPasswordDialogFactory() {
  CurrentFactory() = std::move(previous_);
}

void WipeString(std::string& secret) {
  if (!secret.empty()) OPENSSL_cleanse(secret.data(), secret.size());
  secret.clear();
}

TVuZUVSignerCert::TVuZUVSignerCert() : FX509Cert(std::make_unique<OpenSslState>()) {
  auto& factory = CurrentFactory();
  if (factory) FFrmPassword = factory();
  if (!FFrmPassword) FFrmPassword = std::make_unique<CancellingDialog>();
}

TVuZUVSignerCert::~TVuZUVSignerCert() {
  WipeString(FCertPassword);
}

void TVuZUVSignerCert::SetCertPassword(const NativeString& aPW) {
  WipeString(FCertPassword);
  FCertPassword = aPW;
  FPasswordReady = true;
}

bool TVuZUVSignerCert::HasCertificate() const {
  return FX509Cert->cert != nullptr;
}

bool TVuZUVSignerCert::VerifiesSha1Value(std::span<const uint8_t> der, const SHA1Digest& digest,
                                         std::span<const uint8_t> value) const {
  std::vector<uint8_t> own;
  if (GetX509Cert(own) != 1 || !std::equal(own.begin(), own.end(), der.begin(), der.end())) {
    return false;
  }
  return VerifyRsaSha1Value(X509_get0_pubkey(FX509Cert->cert.get()), digest, value);
}

int TVuZUVSignerCert::InquirePassword() {
  std::optional<std::string> text = FFrmPassword->Execute();
  if (!text) return -1;
  NativeString native = StrToNative(*text);
  WipeString(*text);
  SetCertPassword(native);
  WipeString(native);
  return 0;
}

int TVuZUVSignerCert::LoadPfxFile() {
  const std::filesystem::path file(NativeToStr(std::string_view(FCertURL).substr(4)));
  std::string bytes;
  try {
    std::error_code ec;
    const auto size = std::filesystem::file_size(file, ec);
    if (!ec && size > kMaxPfxFileSize) return -2;
    bytes = ReadWholeFile(file);
  } catch (const std::exception&) {
    return -3;
  }

  LoadProviders();
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const Pkcs12Ptr p12(d2i_PKCS12(nullptr, &p, static_cast<long>(bytes.size())));
  if (!p12) {
    ERR_clear_error();
    return -2;
  }
  std::string password = NativeToStr(FCertPassword);  // PKCS#12 passwords are UTF-8 here
  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;
  STACK_OF(X509)* chain = nullptr;
  const int ok = PKCS12_parse(p12.get(), password.c_str(), &key, &cert, &chain);
  auto loaded = std::make_unique<OpenSslState>();
  loaded->cert.reset(cert);
  loaded->key.reset(key);
  const X509StackPtr chainOwner(chain);
  WipeString(password);
  ERR_clear_error();
  if (ok != 1 || cert == nullptr) return -2;
  if (NativeTrim(NameEntry(X509_get_subject_name(cert), NID_commonName)).empty()) return -2;
  FX509Cert = std::move(loaded);
  return 1;
}

int TVuZUVSignerCert::LoadCert() {
  const std::string url = UpperAscii(FCertURL);
  int result = 1;
  bool cancelled = false;
  if (url.find(kCspMarker) == std::string::npos && !FPasswordReady) {
    result = InquirePassword();
    cancelled = result != 0;
  }
  if (url == kCardSource) {
    // After Cancel the card is not touched: a stale or empty PIN would use up a retry.
    if (cancelled) {
      result = -1;
    } else {
      std::vector<uint8_t> der;
      TMyEpCAWrapper wrapper;
      X509Ptr cert;
      if (wrapper.GetCert(FCertPassword, der) == TMyEpCAWrapper::kOk &&
          (cert = DecodeDer(der)) != nullptr) {
        FX509Cert = std::make_unique<OpenSslState>();
        FX509Cert->cert = std::move(cert);
        result = 1;
      } else {
        result = -1;
      }
    }
  }
  if (StartsWith(url, kPfxPrefix)) result = cancelled ? -1 : LoadPfxFile();
  if (result == 1) FillFields();
  return result;
}

int TVuZUVSignerCert::LoadCertFromX509Stream(std::span<const uint8_t> aX509Stream) {
  int result;
  if (StartsWith(UpperAscii(FCertURL), kPfxPrefix)) {
    result = LoadPfxFile();
  } else {
    X509Ptr cert = DecodeDer(aX509Stream);
    if (!cert) return -1;
    FX509Cert = std::make_unique<OpenSslState>();
    FX509Cert->cert = std::move(cert);
    result = 1;
  }
  if (result == 1) FillFields();
  return result;
}

void TVuZUVSignerCert::FillFields() {
  X509* cert = FX509Cert->cert.get();
  if (cert == nullptr) {
    FCertCommonName.clear();
    FCertIssuer.clear();
    FCertEmail.clear();
    FCertSerialNumber.clear();
    FCertValidDateBegin.clear();
    FCertValidDateEnd.clear();
    return;
  }
  FCertCommonName = NameEntry(X509_get_subject_name(cert), NID_commonName);
  FCertIssuer = NameEntry(X509_get_issuer_name(cert), NID_commonName);
  FCertEmail = NameEntry(X509_get_subject_name(cert), NID_pkcs9_emailAddress);
  FCertSerialNumber = SerialHex(X509_get0_serialNumber(cert));
  FCertValidDateBegin = FormatValidity(X509_get0_notBefore(cert));
  FCertValidDateEnd = FormatValidity(X509_get0_notAfter(cert));
}

int TVuZUVSignerCert::HashData(std::span<const uint8_t> DataStream, NativeString& HashedString) {
  HashedString = SHA1Hex(DataStream);
  return 1;
}

int TVuZUVSignerCert::SignData(std::span<const uint8_t> DataStream, NativeString& SignedString) {
  return SignDigest(SHA1Buffer(DataStream), SignedString);
}

int TVuZUVSignerCert::SignDigest(const SHA1Digest& digest, NativeString& SignedString) {
  int result = 0;
  const std::string url = UpperAscii(FCertURL);
  if (StartsWith(url, kPfxPrefix)) {
    if (FX509Cert->cert != nullptr) {
      FCertCommonName = NameEntry(X509_get_subject_name(FX509Cert->cert.get()), NID_commonName);
    }
    // The file's private key signs, in the form the card produces.
    std::string signature = SignDigestWithKey(FX509Cert->key.get(), digest);
    if (!signature.empty()) {
      SignedString = std::move(signature);
      result = 1;
    } else {
      result = -1;
    }
  } else if (url == kP11Source) {
    if (FX509Cert->cert != nullptr) {
      FCertCommonName = NameEntry(X509_get_subject_name(FX509Cert->cert.get()), NID_commonName);
    }
    result = 0;  // this source makes no signature value
  } else if (url == kCardSource) {
    TMyEpCAWrapper wrapper;
    const NativeString data(reinterpret_cast<const char*>(digest.data()), digest.size());
    // A success without signature bytes is no signature.
    NativeString signature;
    if (wrapper.SignString(FCertPassword, data, signature) == TMyEpCAWrapper::kOk &&
        !signature.empty()) {
      SignedString = std::move(signature);
      result = 1;
    } else {
      result = -1;
    }
  }
  FPasswordReady = false;
  WipeString(FCertPassword);
  return result;
}

int TVuZUVSignerCert::GetX509Cert(std::vector<uint8_t>& X509Stream) const {
  if (FX509Cert->cert == nullptr) return 0;
  unsigned char* der = nullptr;
  const int n = i2d_X509(FX509Cert->cert.get(), &der);
  const OpenSslBytesPtr owned(der);
  if (n <= 0) {
    ERR_clear_error();
    return 0;
  }
  X509Stream.insert(X509Stream.end(), der, der + n);
  return 1;
}

}  // namespace pagrin
