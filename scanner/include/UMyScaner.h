// The scanner controller: one TWAIN session and the scan parameters of the
// chosen scanner. A scan shows the scan-settings dialog, applies the stored
// parameters to the chosen source, enables it and returns before the first
// page; pages then arrive as OnAcquire events from the Qt event loop, each with
// its resolution, and the session is torn down after the batch.
//
// Only sources whose product name is one of the supported models are offered
// or used. Everything runs on the thread that created the controller.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "Bitmap.h"
#include "UScanParameters.h"
#include "UnMarletTwain.h"

namespace pagrin {

class TMyScaner;

// The scan-settings dialog: returns the index of the chosen source in the
// session's list, kScanConfCancelled when it was cancelled, or
// kScanConfNoScanner when it was closed with OK and no scanner chosen. IsSetup
// selects the captions of the setup mode.
using ScanConfDialogFunc = std::function<int(TMarletTwain& twain, TScanParameters& parameters,
                                        bool isSetup)>;
inline constexpr int kScanConfCancelled = -1;
inline constexpr int kScanConfNoScanner = -2;

// The dialog a controller uses when it was given none. The program and the
// library install the Qt dialog with their Qt services (InstallScanConfDialog);
// without one, every choice is "none".
void SetDefaultScanConfDialog(ScanConfDialogFunc dialog);

// A page: the bitmap belongs to the transfer and is discarded after the
// event (a handler keeps a copy or moves it out); setting cancel stops the
// batch; dpi is the resolution the source reported for this image.
using TOnMyTwainAcquire = std::function<void(TMarletTwain& sender, int index, Bitmap& image,
                                             bool& cancel, int dpi)>;

// The models, in the order they are added to the supported list.
inline constexpr const char* kSupportedScanners[] = {
    "Founder D3570C", "Founder GI3000", "Founder GI5000",
    "Founder GI7000", "Founder GI3100", "G7120",
    "TWAIN2 FreeImage Software Scanner", "GI3000+", "GI5000+",
    "GI7000+"};
// The one model scanned by memory transfers.
inline constexpr const char* kMemoryTransferScanner = "Founder D3570C";

// Messages of ScannerErrorMessage.
inline constexpr const char* kMsgTwainLoadFailed = "TWAIN加载失败!";
inline constexpr const char* kMsgManagerLoadFailed = "SOURCE管理器加载失败!";
inline constexpr const char* kMsgNoDeviceInstalled = "系统未安装任何扫描设备!";
inline constexpr const char* kMsgNoDeviceConnected = "系统未连接任何扫描设备!";
inline constexpr const char* kMsgOpenSourceFailed =
    "初始化扫描设备失败!可能是系统未连接扫描设备或驱动程序错误。";
inline constexpr const char* kMsgEnableSourceFailed =
    "扫描操作不能正常进行，可能是系统未连接任何扫描设备!";
inline constexpr const char* kMsgScannerNotInstalled = "扫描仪未安装!";
inline constexpr const char* kMsgSerialNoFailed = "当前扫描仪无法获取序列号";
// DoScanConfig, Init and GetSerialNo while a batch is transferring.
inline constexpr const char* kMsgBatchRunning = "扫描仪正在传送页面，请等传送结束后再操作";

// ICAP_PIXELTYPE of a colour type: grey TWPT_GRAY, colour TWPT_RGB, else TWPT_BW.
uint16_t ColorTypeToPixelType(TColorType colorType);

// Reads the brightness and contrast ranges of an open source into the
// parameters (minimum, maximum and step, truncated toward zero; steps below 1
// become 1); a range that cannot be read leaves its three values. Saves the
// parameters when they changed.
void LoadRangesFromSource(TTwainSource& source, TScanParameters& parameters);

class TMyScaner {
 public:
  // `dialog` replaces the installed scan-settings dialog (tests).
  explicit TMyScaner(ScanConfDialogFunc dialog = {},
                     RegistryStore& store = RegistryStore::CurrentUser());
  ~TMyScaner();
  TMyScaner(const TMyScaner&) = delete;
  TMyScaner& operator=(const TMyScaner&) = delete;

  TOnMyTwainAcquire OnAcquire;

  TScanParameters& ScanParameters() { return *scanParameters_; }
  TMarletTwain& TwainMain() { return *twainMain_; }
  const std::string& ScannerErrorMessage() const { return scannerErrorMessage_; }
  // The product name of the scanner last chosen; empty before any choice.
  const std::string& CurrentScanerName() const { return scanParameters_->ScannerName(); }
  int ScannerIndex() const { return scannerIndex_; }

  // Dialog, configure, enable: true when the source scans (pages follow as
  // events) or when the dialog was cancelled; false with ScannerErrorMessage,
  // also when the dialog was closed with OK and no scanner chosen (then
  // kMsgNoDeviceConnected, and no session stays loaded to wait for pages).
  // A command that comes while a batch is transferring changes nothing and
  // returns true: the running batch is the scan.
  bool DoScan();
  // As DoScan; without ShowSetup the known scanner is used without the dialog.
  bool DoScanVx(bool showSetup);
  // The dialog in setup mode only; the session stays loaded on success.
  // These three refuse while a batch is transferring (kMsgBatchRunning).
  bool DoScanConfig();
  // Opens the first usable supported source and reads its ranges.
  bool Init();
  // The serial number (vendor capability 0x9214) of the first source whose
  // name lacks "捷"; `scanerName` receives its product name.
  std::string GetSerialNo(std::string& scanerName);
  // Closes the open source (disabled first), closes the source manager and
  // unloads its library. Deferred by the session while a source transfers.
  void Shutdown();
  // Ranges of the source in use (see the free function).
  void LoadRangesFromSource();

 private:
  enum class Start { kReady, kFailed, kBusy };
  // Teardown, library, manager, at least one source.
  Start StartSession(const char* noSourceMessage);
  bool Fail(const char* message);
  // The dialog was closed with OK and no scanner: teardown and the message.
  bool NoScannerChosen();
  int RunDialog(bool isSetup);
  // Opens, configures and enables the source at scannerIndex_.
  bool ScanWithChosenSource();
  void ApplyParameters(TTwainSource& source);
  bool BatchRunning() const;
  // The first source whose product name matches, in list order; -1 for none.
  int FindSource(const std::function<bool(const std::string&)>& usable);
  void TwainAcquire(TMarletTwain& sender, int index, Bitmap& image, bool& cancel);

  std::unique_ptr<TScanParameters> scanParameters_;
  std::unique_ptr<TMarletTwain> twainMain_;
  ScanConfDialogFunc dialog_;
  int scannerIndex_ = -1;
  std::string scannerErrorMessage_;
};

}  // namespace pagrin
