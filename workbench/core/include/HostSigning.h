// Signing by the host, without any window: the two-step signer session of one
// host session and the second step's file handling (target, backup copy).
//
// The session's owner creates it next to the document-type records (the
// library's module state; the program's window) and hands it to the workbench
// controller, whose digest step runs step 1 on it; sign requests run step 2
// on it directly, so they need neither a window nor a display.
//
// All texts are GBK; file names are UTF-8 paths with "/" as separator.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

#include "UHGSigner.h"
#include "UScanFileInfo.h"
#include "WorkbenchPorts.h"

namespace pagrin::workbench {

class HostSigning {
 public:
  static constexpr const char* kCodeSigned = "000";
  static constexpr const char* kCodeRefused = "804";
  // A signed file that could not be written.
  static constexpr const char* kCodeWriteFailed = "800";

  // The text answering a signed file that could not be written (UTF-8):
  // "未知错误：写入文件失败，" with the system's reason and the file.
  static std::string WriteFailedMessage(const std::system_error& e,
                                        const std::filesystem::path& file);

  // `settings` gives the backup folder; not owned.
  explicit HostSigning(IWorkbenchSettings& settings) : settings_(settings) {}
  HostSigning(const HostSigning&) = delete;
  HostSigning& operator=(const HostSigning&) = delete;

  // The session's step 1 and its session id.
  THGSigner& Signer() { return hgSigner_; }

  // Embeds the host's signature value into the record's prepared PDF and
  // writes it to `aFileName`: "000" "加签成功" with the file's length, or "804"
  // with the session's text and `FileLen` 0. A signed file is copied into the
  // backup folder when one is set and exists. An error while writing the file
  // raises std::system_error; the old target is then untouched.
  bool DoSign(const NativeString& aID, const NativeString& aSignHash,
              const std::filesystem::path& aFileName, int64_t& FileLen, NativeString& retCode,
              NativeString& retMessage, TScanFileInfo& ScanFileInfo);
  // The same into folder `aFolder` under the name `signedPdfFullName`, which
  // comes back as the full path of the written file.
  bool DoSign(const NativeString& aID, const NativeString& aSignHash,
              const std::filesystem::path& aFolder, std::filesystem::path& signedPdfFullName,
              int64_t& FileLen, NativeString& retCode, NativeString& retMessage,
              TScanFileInfo& ScanFileInfo);

 private:
  IWorkbenchSettings& settings_;
  THGSigner hgSigner_;
};

}  // namespace pagrin::workbench
