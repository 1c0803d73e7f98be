// Signatures already in a PDF: finding the signature fields of a loaded
// document, reading their values, certificates and seal images back, the
// revision a signature covers, and verification of the signature against the
// certificate embedded in the file (OpenSSL).
//
// "Valid" means: the signed byte ranges start at 0, leave out exactly the
// /Contents hexadecimal string, end at the end of the file or of a revision,
// the value verifies under the embedded certificate's public key (full PKCS#1
// v1.5 check, or CMS for adbe.pkcs7.detached) and the certificate was valid at
// the signing time /M. There is no trust store: nothing says who the signer is.
// A signature of an earlier revision stays valid whatever follows it; whether
// it covers the whole file is reported apart (SigCoversWholeFile).
//
// All texts are native (GBK).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "MemStream.h"
#include "UNativeString.h"
#include "VuZUVTypes.h"
#include "Bitmap.h"

namespace pagrin {

class TVuZUVDocument;

// The signature formats DoVerify accepts (SupportedSignatureFormat).
inline constexpr int32_t kSigFormatX509Only = 1;   // adbe.x509.rsa_sha1
inline constexpr int32_t kSigFormatWithPkcs7 = 2;  // also adbe.pkcs7.detached
inline constexpr int32_t kSigFormatAny = 3;        // any /SubFilter

inline constexpr std::string_view kSubFilterX509RsaSha1 = "adbe.x509.rsa_sha1";
inline constexpr std::string_view kSubFilterPkcs7Detached = "adbe.pkcs7.detached";

// Largest side of a seal image read back from an appearance stream, and the
// most bytes of 24-bit seal images one document's signatures may hold; seals
// beyond either are not read back (the signature is then not visible).
inline constexpr int kMaxSealImageSide = 4096;
inline constexpr int64_t kMaxSealBytesPerDocument = int64_t{64} << 20;

// One signature found in a document.
class TVuZUVSigInfo {
 public:
  TVuZUVSigInfo() = default;
  TVuZUVSigInfo(const TVuZUVSigInfo&) = delete;
  TVuZUVSigInfo& operator=(const TVuZUVSigInfo&) = delete;

  int32_t SigOnPage = 1;
  // Widget rectangle with the origin at the top-left of the page.
  TVuZUVRect SigPosition;
  NativeString SigName;
  NativeString SigTime;                 // /M as written
  std::optional<DateTime> SigDateTime;  // /M read as a date; empty when it is none
  NativeString SigType, SigTypeCode;    // from the bracketed part of the name
  NativeString SigReason;
  NativeString SigOwner, SigLocation;  // not filled by discovery
  NativeString SigFormat;              // the /SubFilter name
  TVuZUVByteRange SigByteRange;
  // True when the signed byte ranges end at the end of the file. False means
  // bytes follow the signed revision (a later update, or anything appended
  // after its "%%EOF"): the signature may still be valid for what it covers,
  // but not for the file as it is shown.
  bool SigCoversWholeFile = false;
  TMemoryStream SigContents;     // decoded /Contents; for PKCS#7 after GetCertInfo the signature
  TMemoryStream SigCertificate;  // the signer's DER certificate
  // The /Contents bytes as read; GetCertInfo always parses these, so calling it
  // again (or verifying twice) reads the same message.
  TMemoryStream SigRawContents;
  bool SigVisible = false;
  Bitmap SigImage;                  // 24 bits per pixel, red on white
  NativeString SigDigestHexString;  // after DoVerify: the digest the signature carries
  NativeString SigSignedHexString;  // after GetCertInfo: SigContents in hexadecimal
  NativeString SigCert_HexString;
  NativeString SigCert_CommonName;
  DateTime SigCert_ValidFrom, SigCert_ValidTo;  // local time

  // Fills the certificate members and SigSignedHexString. For adbe.pkcs7.detached
  // the message's last certificate becomes SigCertificate and the last signer's
  // signature value replaces SigContents. Bad data raises EToolkitError.
  void GetCertInfo();
  // The value of certificate extension `aOID` (dotted form; the last match
  // counts): the content of a single short DER element, otherwise the whole
  // value in upper-case hexadecimal; empty when there is none. A certificate
  // that cannot be read raises EToolkitError.
  NativeString GetCertExtInfo(std::string_view aOID) const;
};

// Standard Base64 (RFC 4648 alphabet, "=" padding, no line breaks) of all the
// stream's bytes; the stream is rewound.
std::string StreamToBase64(TMemoryStream& stream);

// The signatures of one document and the operations over them: what the
// signer keeps as its signature list. The signer fills it after each load when
// FindSigOnLoad is set (a later load appends), and answers DoVerify False at
// once when FindSigOnLoad is not set; everything else forwards unchanged.
class VuZUVSigList {
 public:
  static constexpr const char* kMsgUnsupportedFormat = "不支持的签名格式!";
  static constexpr const char* kMsgUnsupportedDigest = "不支持的摘要算法!";
  static constexpr const char* kMsgDocumentChanged = "签名失效,文档被更改";
  static constexpr const char* kMsgVerifyError = "验证签名时发生错误(数据不完整或格式错误)";

  // Appends the signature fields of the loaded document (AcroForm /Fields, in
  // order) and sets LastVersionFileSize. Malformed PDF objects raise.
  void FindSignatures(TVuZUVDocument& doc);

  int32_t SigCount() const { return static_cast<int32_t>(FSigs.size()); }
  // Size of the file before its last incremental update, or 0.
  int64_t LastVersionFileSize() const { return FLastVersionFileSize; }
  void Clear();

  // 1-based; nullptr outside 1..SigCount.
  TVuZUVSigInfo* GetExistSignature(int32_t SigIndex) const;
  // Empty outside 1..SigCount.
  NativeString GetExistSigName(int32_t SigIndex) const;
  // The certificate in Base64; empty outside 1..SigCount.
  NativeString GetExistSigCert(int32_t SigIndex) const;
  // SigCoversWholeFile of the signature; false outside 1..SigCount.
  bool GetExistSigCoversWholeFile(int32_t SigIndex) const;

  // The file as it was when signature SigIndex was made (AfterSign), or the
  // revision before that signature's update, closed with CR LF. False outside
  // 1..SigCount or when the ranges or revisions do not fit the document.
  bool GetEditionBySigIndex(const TVuZUVDocument& doc, int32_t SigIndex, bool AfterSign,
                            TMemoryStream& DocContent) const;

  // Verifies signature SigIndex of `doc`. SupportedSignatureFormat outside 1..3
  // is set to 1. False with a message in ErrorMessage (unchanged for a bad index).
  bool DoVerify(const TVuZUVDocument& doc, int32_t SigIndex, int32_t& SupportedSignatureFormat,
                NativeString& ErrorMessage) const;

 private:
  std::vector<std::unique_ptr<TVuZUVSigInfo>> FSigs;
  int64_t FLastVersionFileSize = 0;
};

// The type part of a signature name: the text between the first "[" and the
// first "]", split at its first "_" into code and type ("00000000" without one).
void SplitSigTypeFromName(std::string_view name, NativeString& SigType, NativeString& SigTypeCode);

}  // namespace pagrin
