// Signing a PDF by incremental update: the old file stays byte for byte and a
// visible signature (widget, signature dictionary, form dictionary, appearance
// streams and seal image) is appended, then an RSA/SHA-1 value is embedded into
// the /Contents placeholder. One-step signing uses the certificate source's key
// (the card); two-step signing hands the digest to a host and embeds its value.
//
// The stamp bitmap is drawn by the seal target (pdf/seal, Qt Gui); this core
// only calls the drawer that target installs (SetStampImageDrawer).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "MemStream.h"
#include "MySHA1.h"
#include "StampSettings.h"
#include "UNativeString.h"
#include "VuZUV.h"
#include "VuZUVSigInfo.h"
#include "VuZUVSignerCert.h"
#include "Bitmap.h"

namespace pagrin {

// Draws the stamp into StampImage (and normalises the type fields): 1 on
// success, below 1 with a UTF-8 message in `error` otherwise.
using StampImageDrawer = std::function<int(StampSettings& stamp, std::string& error)>;
// Installs the process-wide drawer (the seal target installs the real one); an
// empty function removes it.
void SetStampImageDrawer(StampImageDrawer drawer);

class TVuZUVSigner {
 public:
  // Longest signature value the 264-digit placeholder holds after 04 81 len.
  static constexpr std::size_t kMaxSignatureBytes = 129;
  static constexpr std::size_t kContentsDigits = 264;
  // An update cannot carry an encrypted file's /Encrypt and /ID forward, so
  // encrypted files are not signed.
  static constexpr const char* kMsgEncryptedPdf = "不支持对加密的PDF文件进行签名!";

  TVuZUVSigner();
  ~TVuZUVSigner();
  TVuZUVSigner(const TVuZUVSigner&) = delete;
  TVuZUVSigner& operator=(const TVuZUVSigner&) = delete;

  // --- documents ------------------------------------------------------------
  // False unless the name ends in ".PDF" (any case) and the file loads (with
  // FindSigOnLoad: and its signature fields read); ErrorMessage then says why.
  // Never throw.
  bool LoadPDFFile(const std::filesystem::path& PDFFile);
  bool LoadPDFStream(TMemoryStream& Src);
  TVuZUVDocument& OldPDF() { return *FOldPDF; }
  // The output document's bytes (the signed file after DoSign or a step).
  TMemoryStream& PdfStream() { return FPDF->RawStream(); }
  int64_t PdfSize() const { return FPDF->RawStream().Size(); }
  // File errors raise std::system_error, which callers pass on (the old file
  // stays whole).
  void SaveSignedPDFFile(const std::filesystem::path& SaveAsFileName);
  void SaveSignedPDFStream(TMemoryStream& aStream);
  // The output document without a signature, closed and saved; a document
  // that does not load again raises EReadError, file errors std::system_error.
  void SaveAs(const std::filesystem::path& SaveAsFileName);

  // --- signing --------------------------------------------------------------
  // 1, or -101..-105 with ErrorMessage set (-103 also for a document the update
  // cannot be written into); -105 (an encrypted file) before anything is
  // written. Never throws.
  int DoSign();
  // DoSignByQPStep1's answer for a document the update cannot be written into
  // (malformed objects). Certificate text that is not hexadecimal and a sign
  // time that is no date answer -102 and -103.
  static constexpr int kStepInputUnreadable = -106;
  // Writes the update with the host's certificate and returns the digest in
  // QP_UnsignedHashHexString: 1, or a code below 1 with ErrorMessage set
  // (kStepInputUnreadable among them); kStepEncrypted before anything is
  // written. Never throws.
  static constexpr int kStepEncrypted = -107;
  int DoSignByQPStep1(const NativeString& HexCertString, const NativeString& SignTimeString,
                      const NativeString& QPFileName);
  // Embeds the host's value: 1, or a negative code with ErrorMessage set
  // (no update prepared, a value that is no even number of hexadecimal digits
  // for 1..129 bytes, or one that does not verify). Never throws.
  int DoSignByQPStep2(const NativeString& HexSignedHashString, const NativeString& QPFileName);

  // --- forwarders to the old document -----------------------------------------
  int32_t PageCount() const { return FOldPDF->PageCount(); }
  int32_t GetPageWidth(int32_t PageNo) const { return FOldPDF->GetPageWidth(PageNo); }
  int32_t GetPageHeight(int32_t PageNo) const { return FOldPDF->GetPageHeight(PageNo); }
  int32_t GetPageRotate(int32_t PageNo) const { return FOldPDF->GetPageRotate(PageNo); }
  // Raises as TVuZUVDocument::GetExtraInfo.
  NativeString ExtraInfo() { return FOldPDF->GetExtraInfo(); }
  NativeString DoCheckPDF() { return FOldPDF->DoCheckPDF(); }
  NativeString DoCheckPDF(int32_t MaxPageSizeLimit) {
    return FOldPDF->DoCheckPDF(MaxPageSizeLimit);
  }
  const NativeString& GetCheckPDFResultText() const { return FOldPDF->PDFCheckResultText(); }

  // --- signatures of the loaded document (listed at load when FindSigOnLoad) ---
  int32_t SigCount() const { return FSigList.SigCount(); }
  int64_t LastVersionFileSize() const { return FSigList.LastVersionFileSize(); }
  // 1-based, in field order; null outside 1..SigCount.
  TVuZUVSigInfo* GetExistSignature(int32_t SigIndex) const {
    return FSigList.GetExistSignature(SigIndex);
  }
  NativeString GetExistSigName(int32_t SigIndex) const { return FSigList.GetExistSigName(SigIndex); }
  NativeString GetExistSigCert(int32_t SigIndex) const { return FSigList.GetExistSigCert(SigIndex); }
  // True when the signature's byte ranges end at the end of the file; false
  // when anything follows the signed revision, or outside 1..SigCount.
  bool GetExistSigCoversWholeFile(int32_t SigIndex) const {
    return FSigList.GetExistSigCoversWholeFile(SigIndex);
  }
  bool GetEditionBySigIndex(int32_t SigIndex, bool AfterSign, TMemoryStream& DocContent) const {
    return FSigList.GetEditionBySigIndex(*FOldPDF, SigIndex, AfterSign, DocContent);
  }
  // False (no message) unless FindSigOnLoad is set and the signature exists;
  // otherwise the verification's result, with ErrorMessage set on failure.
  bool DoVerify(int32_t SigIndex);

  // --- certificate and stamp ----------------------------------------------------
  TVuZUVSignerCert& SignerCert() { return *FSignerCert; }
  const NativeString& CertURL() const { return FSignerCert->CertURL(); }
  void SetCertURL(const NativeString& v) { FSignerCert->SetCertURL(v); }
  void SetCertPassword(const NativeString& v) { FSignerCert->SetCertPassword(v); }
  int LoadCert() { return FSignerCert->LoadCert(); }
  int LoadCertFromX509Stream(std::span<const uint8_t> s) {
    return FSignerCert->LoadCertFromX509Stream(s);
  }
  StampSettings& Stamp() { return FStamp; }
  // Prepares the stamp image unless it is prepared already: 1, or 0 with ErrorMessage.
  int PrepareStampImage();
  bool StampImagePrepared() const { return FStampPrepared; }

  // --- properties -------------------------------------------------------------
  int32_t PageNo = -1;
  int32_t SigX1 = 0, SigY1 = 0;
  int32_t SigWidth = 120, SigHeight = 120;
  NativeString SigOwner;
  NativeString SigReason = "<NONE>";
  NativeString SigContactInfo = "<NONE>";
  NativeString SigLocation;
  NativeString SigName;  // kept, not used in the signature
  bool FindSigOnLoad = false;
  int32_t SupportedSignatureFormat = 1;

  const NativeString& ErrorMessage() const { return FErrorMessage; }
  const NativeString& QP_UnsignedHashHexString() const { return FQPUnsignedHash; }
  const NativeString& QP_SignDateTime() const { return FQPSignDateTime; }
  const NativeString& QP_PDFFileName() const { return FQPPDFFileName; }
  const std::filesystem::path& PDFFileName() const { return FPDFFileName; }
  const std::vector<uint8_t>& CertStream() const { return FCertStream; }
  int64_t ByteRange2() const { return FBR2; }
  int64_t ByteRange3() const { return FBR3; }
  int64_t ByteRange4() const { return FBR4; }
  int64_t ByteRange4Pos() const { return FBR4Pos; }
  // The clock of the signing time (seconds since the epoch); tests fix it.
  void SetClock(PdfClock clock) { FClock = std::move(clock); }

  // "D:yyyymmddhhnnss+08'00'" from QP_SignDateTime or the clock; a
  // QP_SignDateTime that is no valid date raises EConvertError.
  std::string SignDateText() const;
  // The SHA-1 of the output's bytes outside the /Contents value.
  SHA1Digest RangeDigest() const;

 private:
  // Owner rule and placement (DoSign steps 3 and 4).
  void PrepareOwnerAndPlacement();
  // Writes the update into the output document: 0, or -1 for a bad page number.
  // Objects of the wrong kind (a form dictionary that is none, /Annots that
  // is no array...) raise EPdfInvalidValue.
  int WriteSignatureUpdate();
  // Steps of WriteSignatureUpdate that use the signer's settings: the
  // signature's name, its dictionary with the /Contents placeholder, the
  // widget, and closing the update with the last /ByteRange number patched in
  // (which sets ByteRange2..4).
  std::string SignatureName(const std::string& date) const;
  void FillSignatureDictionary(TVuZUVSigDict& sig, const std::string& date,
                               const std::string& sigName) const;
  void WriteWidget(TVuZUVDocument& out, int32_t widgetID, int32_t pageID, int32_t sigID,
                   int32_t nID, const std::string& date, const std::string& sigName) const;
  void CloseAndPatchByteRange(TVuZUVDocument& out, const TVuZUVSigDict& sig);
  // Owner and placement, the update and its range digest (FRangeDigest):
  // false when the update cannot be written, whatever the reason.
  bool PrepareUpdate();
  // Makes the output document a copy of the old one, with room for the update.
  bool PrepareOutput();
  // Checks the value against the certificate stream's key over the digest of
  // the prepared update (FRangeDigest) and writes it into the placeholder;
  // false (nothing written) otherwise.
  bool EmbedSignature(std::span<const uint8_t> value);
  int Fail(int code, std::string_view utf8Message);

  // Lists the loaded document's signatures when FindSigOnLoad is set; false
  // with ErrorMessage when its signature fields cannot be read.
  bool FindSignaturesAfterLoad();

  std::unique_ptr<TVuZUVDocument> FOldPDF;
  std::unique_ptr<TVuZUVDocument> FPDF;
  VuZUVSigList FSigList;
  std::unique_ptr<TVuZUVSignerCert> FSignerCert;
  std::vector<uint8_t> FCertStream;
  StampSettings FStamp;
  bool FStampPrepared = false;
  bool FFromFile = false;
  bool FOldLoaded = false;  // the last load of the old document succeeded
  std::filesystem::path FPDFFileName;
  NativeString FErrorMessage;
  NativeString FQPUnsignedHash, FQPSignDateTime, FQPPDFFileName;
  int64_t FBR2 = 0, FBR3 = 0, FBR4 = 0, FBR4Pos = 0;
  SHA1Digest FRangeDigest{};    // RangeDigest of the update, taken once when it is written
  bool FUpdatePrepared = false;  // an update with a placeholder waits for its value
  PdfClock FClock;
};

}  // namespace pagrin
