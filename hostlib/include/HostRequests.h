// The scan and sign requests of the library, without widgets: each takes the
// host's request text and gives the answer text (GBK XML).
//
// A scan request refills the session's document-type records and runs one
// modal scan session through `IScanWorkbench`; a sign request writes the
// host's signature values into the documents the last scan request prepared,
// through the session's host signing. The requests keep a busy flag for the
// running scan session: a request that arrives while it runs (a host pumping
// events during the session) is refused with "800" and leaves the session
// alone.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>

#include "HostSigning.h"
#include "UNativeString.h"
#include "UScanFileInfo.h"

namespace pagrin::host {

// One modal scan session over the session's records: returns when the window
// closed, with the session's code and message (WorkbenchController::DoScan).
class IScanWorkbench {
 public:
  virtual ~IScanWorkbench() = default;
  virtual bool DoScan(const NativeString& signmode, const NativeString& fileName,
                      const std::filesystem::path& filePath, const NativeString& licFile,
                      NativeString& retCode, NativeString& retMessage, int aSerialNo) = 0;
};

// Raised by the workbench provider when no window can be shown (no display,
// a host application without widgets, a call from another thread); the
// request is answered "800" with the message (UTF-8).
class ScanWindowUnavailable : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Codes and texts (UTF-8) of the requests.
inline constexpr const char* kCodeScanBadXml = "888";
inline constexpr const char* kMessageScanBadXml = "参数格式错误。可能是不合法的XML格式";
inline constexpr const char* kCodeScanMissing = "887";
inline constexpr const char* kMessageScanMissing = "参数格式错误。可能缺少参数";
inline constexpr const char* kCodeSignBadXml = "801";
inline constexpr const char* kMessageSignBadXml = "参数格式错误。可能是不合法的XML格式";
inline constexpr const char* kCodeSignBadValue = "802";
inline constexpr const char* kMessageSignMissing = "参数格式错误。可能缺少参数";
inline constexpr const char* kMessageNoFileTypeList = "参数格式错误。filetypelist 未传参";
inline constexpr const char* kMessageBadFileTypeChild = "参数格式错误。filetypelist子节点错误";
inline constexpr const char* kCodeNoDigest = "804";
inline constexpr const char* kMessageNoDigest = "尚未获取摘要";
inline constexpr const char* kMessageSessionRunning =
    "扫描窗口正在使用中，请在本次扫描结束后再调用";

class HostRequests {
 public:
  // `workbench` gives what runs the scan sessions in their windows; it raises
  // ScanWindowUnavailable when no window can be shown. None owned.
  HostRequests(ScanFileInfoList& types, workbench::HostSigning& signing,
               std::function<IScanWorkbench&()> workbench)
      : types_(types), signing_(signing), workbench_(std::move(workbench)) {}
  HostRequests(const HostRequests&) = delete;
  HostRequests& operator=(const HostRequests&) = delete;

  // List-form scan request; the answer carries no digests.
  std::string QbDoScan(int32_t aSerialNo, const char* data);
  // List-form or single-document scan request; the answer carries digests.
  std::string DoScan(const char* data);
  // Sign request, single-document or list form.
  std::string DoSign(const char* data);

  // True while a scan session runs.
  bool Busy() const { return busy_; }

 private:
  // The steps of a scan request; `serial` is -1 for the single-capable form.
  std::string ScanRequest(const char* data, int32_t serial, bool fromDoScan);
  void RunScanSession(const NativeString& signmode, const NativeString& fileName,
                      const NativeString& filePath, const NativeString& cert,
                      NativeString& code, NativeString& message, int32_t serial);
  std::string SignSingle(const char* data);
  std::string SignList(const char* data);

  ScanFileInfoList& types_;
  workbench::HostSigning& signing_;
  std::function<IScanWorkbench&()> workbench_;
  bool busy_ = false;
};

// True when the request parses and its root has a child node whose name,
// lower-cased, is "filetypelist".
bool RequestHasFileTypeList(const char* data);

}  // namespace pagrin::host
