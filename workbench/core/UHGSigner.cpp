#include "UHGSigner.h"

#include <exception>
#include <string>
#include <string_view>
#include <system_error>

#include "SystemErrorText.h"

namespace pagrin {
namespace {

constexpr std::string_view kDigestReady = "获取摘要成功";
constexpr std::string_view kPdfNotLoaded = "PDF数据错误，无法载入";
constexpr std::string_view kNoDigest = "尚未获取摘要";
constexpr std::string_view kNoFolder = "存储路径不存在(";
constexpr std::string_view kSignFailed = "加签失败";
constexpr std::string_view kNulInName = "存储路径不合法，不能含有空字符";
constexpr std::string_view kReplaceFailed = "覆盖文件失败，";
constexpr std::string_view kTargetInUse = "覆盖文件失败，文件被占用";
constexpr std::string_view kSigned = "加签成功";

bool Refuse(int64_t& FileLen, NativeString& retMessage, std::string_view utf8Message) {
  FileLen = 0;
  retMessage = StrToNative(utf8Message);
  return false;
}

// Everything up to and including the last "/"; empty for a bare file name.
std::string FolderPart(const std::string& fileName) {
  const std::size_t slash = fileName.rfind('/');
  return slash == std::string::npos ? std::string() : fileName.substr(0, slash + 1);
}

// Why the signed file may not take the place of `target`, or "" when it may:
// nothing of that name or a regular file is there. A directory, a device or a
// pipe is "in use"; a name that cannot be examined (too long, no permission)
// gets the system's reason.
std::string TargetRefusal(const std::filesystem::path& target) {
  std::error_code ec;
  const std::filesystem::file_status st = std::filesystem::status(target, ec);
  if (st.type() == std::filesystem::file_type::not_found) return {};
  if (ec) return std::string(kReplaceFailed) + workbench::SystemErrorText(ec);
  if (std::filesystem::is_regular_file(st)) return {};
  return std::string(kTargetInUse);
}

}  // namespace

void THGSigner::Clear() {
  fID.clear();
  fVuZUVSigner.reset();
}

bool THGSigner::GetDigest(const NativeString& aID, const NativeString& aCert,
                          const NativeString& aSignDatetime, const NativeString& aFiletypecode,
                          const NativeString& aFiletype, TMemoryStream& PDFStream,
                          NativeString& retDigest, NativeString& retMessage,
                          TScanFileInfo& ScanFileInfo) {
  ScanFileInfo.DocStream.Clear();
  Clear();
  ScanFileInfo.VuZUVSigner.reset();
  ScanFileInfo.VuZUVSigner = std::make_unique<TVuZUVSigner>();
  return PrepareDigest(*ScanFileInfo.VuZUVSigner, aID, aCert, aSignDatetime, aFiletypecode,
                       aFiletype, PDFStream, retDigest, retMessage, &ScanFileInfo.DocStream);
}

bool THGSigner::GetDigest(const NativeString& aID, const NativeString& aCert,
                          const NativeString& aSignDatetime, const NativeString& aSigTypeCode,
                          const NativeString& aFiletype, TMemoryStream& PDFStream,
                          NativeString& retDigest, NativeString& retMessage) {
  Clear();
  fVuZUVSigner = std::make_unique<TVuZUVSigner>();
  return PrepareDigest(*fVuZUVSigner, aID, aCert, aSignDatetime, aSigTypeCode, aFiletype, PDFStream,
                       retDigest, retMessage, nullptr);
}

bool THGSigner::PrepareDigest(TVuZUVSigner& signer, const NativeString& aID,
                              const NativeString& aCert, const NativeString& aSignDatetime,
                              const NativeString& aTypeCode, const NativeString& aFiletype,
                              TMemoryStream& PDFStream, NativeString& retDigest,
                              NativeString& retMessage, TMemoryStream* preparedCopy) {
  try {
    // A PDF that does not load makes step 1 fail with the signer's message.
    signer.LoadPDFStream(PDFStream);
    signer.Stamp().StampType = 3;
    signer.PageNo = 1;
    signer.Stamp().SigType = aFiletype;
    signer.Stamp().SigTypeCode = aTypeCode;
    const int step1 = signer.DoSignByQPStep1(aCert, aSignDatetime, aID);
    if (step1 == TVuZUVSigner::kStepInputUnreadable) {
      // Texts that are no hex or no date, or a document the update cannot be
      // written into: the caller's digest stays.
      retMessage = StrToNative(kPdfNotLoaded);
      return false;
    }
    if (step1 != 1) {
      retDigest.clear();
      retMessage = signer.ErrorMessage();
      fID.clear();
      return false;
    }
    if (preparedCopy != nullptr) preparedCopy->Assign(signer.PdfStream().View());
    retDigest = signer.QP_UnsignedHashHexString();
    retMessage = StrToNative(kDigestReady);
    fID = aID;
    return true;
  } catch (const std::exception&) {
    // Anything else that cannot be processed ends the same way. The session id
    // stays empty (Clear ran first) and the new signer stays.
    retMessage = StrToNative(kPdfNotLoaded);
    return false;
  }
}

bool THGSigner::DoSign(const NativeString& aID, const NativeString& aSignHash,
                       const std::filesystem::path& aFileName, int64_t& FileLen,
                       NativeString& retMessage, TScanFileInfo& ScanFileInfo) {
  if (fID != aID || !ScanFileInfo.VuZUVSigner) return Refuse(FileLen, retMessage, kNoDigest);
  // The prepared PDF is restored first, so every call signs it afresh.
  return SignAndSave(*ScanFileInfo.VuZUVSigner, &ScanFileInfo.DocStream, aID, aSignHash, aFileName,
                     FileLen, retMessage);
}

bool THGSigner::DoSign(const NativeString& aID, const NativeString& aSignHash,
                       const std::filesystem::path& aFileName, int64_t& FileLen,
                       NativeString& retMessage) {
  if (fID != aID || !fVuZUVSigner) return Refuse(FileLen, retMessage, kNoDigest);
  return SignAndSave(*fVuZUVSigner, nullptr, aID, aSignHash, aFileName, FileLen, retMessage);
}

bool THGSigner::SignAndSave(TVuZUVSigner& signer, const TMemoryStream* restore,
                            const NativeString& aID, const NativeString& aSignHash,
                            const std::filesystem::path& aFileName, int64_t& FileLen,
                            NativeString& retMessage) {
  FileLen = 0;
  // The system would take the name only up to a zero byte: another file.
  if (aFileName.native().find('\0') != std::string::npos) return Refuse(FileLen, retMessage, kNulInName);
  const std::string folder = FolderPart(aFileName.string());
  std::error_code ec;
  if (folder.empty() || !std::filesystem::is_directory(folder, ec)) {
    return Refuse(FileLen, retMessage, std::string(kNoFolder) + folder + ")");
  }
  try {
    if (restore != nullptr) signer.PdfStream().Assign(restore->View());
    // The signer refuses a value that is not hex, does not fit the placeholder
    // or does not verify with the certificate of step 1, and a signer without
    // a prepared update; nothing is written then.
    if (signer.DoSignByQPStep2(aSignHash, aID) != 1) {
      return Refuse(FileLen, retMessage, kSignFailed);
    }
  } catch (const std::exception&) {
    return Refuse(FileLen, retMessage, kSignFailed);
  }
  if (const std::string refusal = TargetRefusal(aFileName); !refusal.empty()) {
    return Refuse(FileLen, retMessage, refusal + "(" + aFileName.string() + ")");
  }
  // Temporary file in the target's folder, renamed over the target: the old
  // file stays whole when the write fails (the error goes to the caller).
  signer.SaveSignedPDFFile(aFileName);
  FileLen = signer.PdfSize();
  retMessage = StrToNative(kSigned);
  return true;
}

}  // namespace pagrin
