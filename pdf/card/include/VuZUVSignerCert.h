// The signer's certificate source: a source string (`CertURL`) says where the
// X.509 certificate comes from and who makes the signature value.
//
//   "TOKEN:SCACLIENT.DLL"  (whole string, any case) the card, through the CA
//                          client library; the card also signs
//   "PFX:<path>"           a PKCS#12 file (GBK path) opened with the password;
//                          its private key signs
//   "P11:NGP11V211.DLL"    (whole string) nothing is loaded, nothing signs
//   anything with "CSP:"   nothing is loaded, no password is asked
//   ""                     certificates come only from LoadCertFromX509Stream
//
// All texts are GBK. X.509 and PKCS#12 handling is OpenSSL 3 (with the legacy
// provider, for PKCS#12 files protected with RC2 or 3DES).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "MySHA1.h"
#include "UNativeString.h"

namespace pagrin {

// The password dialog of a certificate source. The window layer provides the
// Qt dialog (pdf/ui/FrmPassword.h); tests provide scripted ones.
class PasswordDialog {
 public:
  virtual ~PasswordDialog() = default;
  // Shows the dialog modally: the entered text (UTF-8) after OK, nothing after Cancel.
  virtual std::optional<std::string> Execute() = 0;
};

// Makes the dialog each certificate source owns. Without a factory installed a
// source's dialog answers Cancel (there is no window to ask in).
using PasswordDialogFactory = std::function<std::unique_ptr<PasswordDialog>()>;
void SetPasswordDialogFactory(PasswordDialogFactory factory);

// Installs a factory for the lifetime of this object, then restores the previous one.
class ScopedPasswordDialogFactory {
 public:
  explicit ScopedPasswordDialogFactory(PasswordDialogFactory factory);
  ~ScopedPasswordDialogFactory();
  ScopedPasswordDialogFactory(const ScopedPasswordDialogFactory&) = delete;
  ScopedPasswordDialogFactory& operator=(const ScopedPasswordDialogFactory&) = delete;

 private:
  PasswordDialogFactory previous_;
};

// Overwrites the string's bytes and empties it (for PINs and passwords).
void WipeString(std::string& secret);

class TVuZUVSignerCert {
 public:
  static constexpr const char* kCardSource = "TOKEN:SCACLIENT.DLL";
  static constexpr const char* kPfxPrefix = "PFX:";
  static constexpr const char* kP11Source = "P11:NGP11V211.DLL";
  static constexpr const char* kCspMarker = "CSP:";

  TVuZUVSignerCert();
  ~TVuZUVSignerCert();
  TVuZUVSignerCert(const TVuZUVSignerCert&) = delete;
  TVuZUVSignerCert& operator=(const TVuZUVSignerCert&) = delete;

  const NativeString& CertURL() const { return FCertURL; }
  void SetCertURL(const NativeString& url) { FCertURL = url; }

  const NativeString& CommonName() const { return FCertCommonName; }
  const NativeString& IssuerName() const { return FCertIssuer; }
  const NativeString& eMailAddress() const { return FCertEmail; }
  // The DER content octets of the serial number in upper-case hexadecimal.
  const NativeString& SerialNumber() const { return FCertSerialNumber; }
  // "yyyy年mm月dd日" (GBK) as the certificate holds the date (UTC, not converted).
  const NativeString& ValidBegin() const { return FCertValidDateBegin; }
  const NativeString& ValidEnd() const { return FCertValidDateEnd; }

  // The PFX password or card PIN. SetCertPassword also makes it ready.
  const NativeString& CertPassword() const { return FCertPassword; }
  const NativeString& GetCertPassword() const { return FCertPassword; }
  void SetCertPassword(const NativeString& aPW);
  bool PasswordReady() const { return FPasswordReady; }
  void SetPasswordReady(bool ready) { FPasswordReady = ready; }

  // Shows the password dialog: 0 after OK (the text becomes the ready
  // password), -1 after Cancel.
  int InquirePassword();
  // Loads the certificate named by CertURL: 1 loaded (or nothing to load),
  // 0 password given but nothing loaded, -1 card failure or dialog cancelled,
  // -2 PKCS#12 file without a usable certificate, -3 PKCS#12 file missing or
  // unreadable. Never throws.
  int LoadCert();
  // Loads a DER certificate from the bytes (or, for a "PFX:" source, the file):
  // 1 loaded, -1 the bytes are no certificate, -2 and -3 as LoadCert.
  int LoadCertFromX509Stream(std::span<const uint8_t> aX509Stream);
  // SHA-1 of all bytes as 40 upper-case hex digits; returns 1.
  int HashData(std::span<const uint8_t> DataStream, NativeString& HashedString);
  // SHA-1 of all bytes, then the signature value (raw bytes) by source: 1 when
  // a value was made, -1 when the card or the key failed, 0 when the source
  // makes no value. The password is no longer ready afterwards, and is wiped.
  int SignData(std::span<const uint8_t> DataStream, NativeString& SignedString);
  // As SignData for data whose SHA-1 digest is `digest` (the caller hashed it).
  int SignDigest(const SHA1Digest& digest, NativeString& SignedString);
  // Appends the loaded certificate's DER encoding; 1, or 0 when none is loaded.
  int GetX509Cert(std::vector<uint8_t>& X509Stream) const;

  // True when a certificate is loaded.
  bool HasCertificate() const;
  // True when a certificate is loaded, its DER encoding is `der` and `value`
  // is an RSA PKCS#1 v1.5 signature of `digest` (SHA-1) under its public key:
  // the check of a value against the certificate already decoded.
  bool VerifiesSha1Value(std::span<const uint8_t> der, const SHA1Digest& digest,
                         std::span<const uint8_t> value) const;

 private:
  struct OpenSslState;

  int LoadPfxFile();
  void FillFields();

  NativeString FCertURL;
  NativeString FCertCommonName;
  NativeString FCertIssuer;
  NativeString FCertEmail;
  NativeString FCertSerialNumber;
  NativeString FCertValidDateBegin;
  NativeString FCertValidDateEnd;
  NativeString FCertPassword;
  bool FPasswordReady = false;
  std::unique_ptr<OpenSslState> FX509Cert;  // certificate and, for PKCS#12, its key
  std::unique_ptr<PasswordDialog> FFrmPassword;
};

}  // namespace pagrin
