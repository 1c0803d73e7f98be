/*
 * Wraps the signer's DoSign for the host. A refused signature is reported as kCodeRefused and a
 * successful one as kCodeSigned. After a success, the signed file is also copied into the
 * configured backup folder when that folder exists. The folder overload joins the folder and the
 * name, and reports the joined path back through signedPdfFullName.
 */
#include "HostSigning.h"

#include <system_error>

#include "AtomicFile.h"
#include "SystemErrorText.h"

namespace pagrin::workbench {

namespace fs = std::filesystem;

// The message is built from the system reason for the code, followed by the file path in
// parentheses.
std::string HostSigning::WriteFailedMessage(const std::system_error& e, const fs::path& file) {
  return "未知错误：写入文件失败，" + SystemErrorText(e.code()) + "(" + file.string() + ")";
}

bool HostSigning::DoSign(const NativeString& aID, const NativeString& aSignHash,
                          const fs::path& aFileName, int64_t& FileLen, NativeString& retCode,
                          NativeString& retMessage, TScanFileInfo& ScanFileInfo) {
  // The signer fills retMessage and FileLen itself; only retCode is decided here.
  if (!hgSigner_.DoSign(aID, aSignHash, aFileName, FileLen, retMessage, ScanFileInfo)) {
    retCode = kCodeRefused;
    return false;
  }
  // A failed backup copy does not fail the signature.
  const std::string bakPath = settings_.LoadBakPath();
  // With the error_code overload, a backup folder that cannot be examined counts as absent instead
  // of throwing.
  std::error_code ec;
  if (!bakPath.empty() && fs::is_directory(bakPath, ec))
    CopyFileReplacing(aFileName, fs::path(bakPath) / aFileName.filename());
  retCode = kCodeSigned;
  return true;
}

bool HostSigning::DoSign(const NativeString& aID, const NativeString& aSignHash,
                          const fs::path& aFolder, fs::path& signedPdfFullName, int64_t& FileLen,
                          NativeString& retCode, NativeString& retMessage,
                          TScanFileInfo& ScanFileInfo) {
  // Folder /out and name a.pdf give /out/a.pdf. On success signedPdfFullName becomes that full
  // path; on failure it keeps the name it came with.
  const fs::path target = aFolder / signedPdfFullName;
  if (!DoSign(aID, aSignHash, target, FileLen, retCode, retMessage, ScanFileInfo)) return false;
  signedPdfFullName = target;
  return true;
}

}  // namespace pagrin::workbench
