// The application side of a TWAIN session: the source manager library and its
// hidden message window (`TMarletTwain`), identities (`TTwainIdentity`) and the
// data sources (`TTwainSource`) with their capabilities, enabling, notifications
// and image transfers (native, memory, file) into our bitmap type.
//
// Everything runs on the thread that created the session. Sources' notifications
// reach the session's message port in one of two ways: managers of the old kind
// post them there (and MSG_PROCESSEVENT tells which source they belong to); a
// TWAIN 2 manager calls the application's callback, on any thread and possibly
// inside MSG_ENABLEDS, which only records the notification and wakes the port.
// Either way they are handled when the session's thread runs its Qt event loop
// (a dialog, a wait, processEvents), and events are raised from there, nested
// in the dispatch.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Bitmap.h"
#include "TwainContainers.h"
#include "TwainProtocol.h"

namespace pagrin {

class TMarletTwain;
class TTwainSource;
class TwainVirtualWindow;
class TwainNotificationInbox;

enum class TTwainTransferMode { ttmFile, ttmNative, ttmMemory };
enum class TCapabilityRet {
  crSuccess,
  crUnsupported,
  crBadOperation,
  crDependencyError,
  crLowMemory,
  crInvalidState,
  crInvalidContainer
};
enum class TRetrieveCap { rcGet, rcGetCurrent, rcGetDefault, rcReset };
enum class TTwainUnit { tuInches, tuCentimeters, tuPicas, tuPoints, tuTwips, tuPixels, tuUnknown };
enum class TTwainPixelFlavor { tpfChocolate, tpfVanilla, tpfUnknown };
enum class TTwainPixelType {
  tbdBw,
  tbdGray,
  tbdRgb,
  tbdPalette,
  tbdCmy,
  tbdCmyk,
  tbdYuv,
  tbdYuvk,
  tbdCieXYZ,
  tbdUnknown
};
enum class TTwainFormat {
  tfTIFF,
  tfPICT,
  tfBMP,
  tfXBM,
  tfJPEG,
  tfFlashPix,
  tfTIFFMulti,
  tfPNG,
  tfSPIFF,
  tfEXIF,
  tfUnknown
};
// The ordinal is the TWLG code plus one: tlUserLocale is TWLG_USERLOCALE (-1),
// tlDanish 0, and so on in the standard's order; any ordinal may be cast in.
enum class TTwainLanguage : int {
  tlUserLocale = 0,
  tlDanish,
  tlDutch,
  tlEnglish,
  tlFrenchCanadian,
  tlFinnish,
  tlFrench,
  tlGerman,
  tlIcelandic,
  tlItalian,
  tlNorwegian,
  tlPortuguese,
  tlSpanish,
  tlSwedish,
  tlEnglishUsa
};
// Supported data groups: control is always part of what is read.
enum TTwainGroup : unsigned { tgControl = 1, tgImage = 2, tgAudio = 4 };

// One TW_IDENTITY record with typed access to its fields.
class TTwainIdentity {
 public:
  // The application defaults ("Application name", protocol 1.9, groups control
  // and image, and DF_APP2: the application follows the TWAIN 2 rules, so that
  // a TWAIN 2 manager offers its memory functions and callbacks).
  explicit TTwainIdentity(void* owner = nullptr);
  virtual ~TTwainIdentity() = default;
  TTwainIdentity(const TTwainIdentity&) = delete;
  TTwainIdentity& operator=(const TTwainIdentity&) = delete;

  twain::TW_IDENTITY Structure{};

  // Copies the whole record (not the owner).
  void Assign(const TTwainIdentity& source) { Structure = source.Structure; }
  void* GetOwner() const { return owner_; }

  int MajorVersion() const { return Structure.Version.MajorNum; }
  void SetMajorVersion(int v) { Structure.Version.MajorNum = static_cast<uint16_t>(v); }
  int MinorVersion() const { return Structure.Version.MinorNum; }
  void SetMinorVersion(int v) { Structure.Version.MinorNum = static_cast<uint16_t>(v); }
  TTwainLanguage Language() const;
  void SetLanguage(TTwainLanguage l);
  int CountryCode() const { return Structure.Version.Country; }
  void SetCountryCode(int c) { Structure.Version.Country = static_cast<uint16_t>(c); }
  unsigned Groups() const;  // TTwainGroup bits; always contains tgControl
  // Sets the data groups; the TWAIN 2 flags (DF_*) are kept.
  void SetGroups(unsigned groups);

  // Text fields: index 0 VersionInfo, 1 Manufacturer, 2 ProductFamily, 3 ProductName.
  std::string Text(int index) const;
  void SetText(int index, const std::string& utf8);
  std::string VersionInfo() const { return Text(0); }
  std::string Manufacturer() const { return Text(1); }
  std::string ProductFamily() const { return Text(2); }
  std::string ProductName() const { return Text(3); }
  void SetVersionInfo(const std::string& s) { SetText(0, s); }
  void SetManufacturer(const std::string& s) { SetText(1, s); }
  void SetProductFamily(const std::string& s) { SetText(2, s); }
  void SetProductName(const std::string& s) { SetText(3, s); }

 private:
  void* owner_;
};

using TOnSourceNotify = std::function<void(TMarletTwain& sender, int index)>;
// The bitmap belongs to the transfer and is discarded after the event; a handler
// keeps a page by copying or moving it out.
using TOnTwainAcquire =
    std::function<void(TMarletTwain& sender, int index, Bitmap& image, bool& cancel)>;
using TOnSourceFileTransfer =
    std::function<void(TTwainSource& sender, int index, const std::string& fileName,
                       TTwainFormat format, bool& cancel)>;
using TOnTwainError =
    std::function<void(TMarletTwain& sender, int index, int errorCode, int additional)>;
using TOnAcquireProgress = std::function<void(TTwainSource& sender, int index, const Bitmap& image,
                                              int current, int total)>;
using TNotifyEvent = std::function<void(TMarletTwain& sender)>;

// One data source as the manager listed it.
class TTwainSource : public TTwainIdentity {
 public:
  explicit TTwainSource(TMarletTwain* owner);
  ~TTwainSource() override;

  const twain::TW_IDENTITY* SourceIdentity() const { return &Structure; }
  int Index() const { return index_; }
  void SetIndex(int i) { index_ = i; }
  TTwainTransferMode TransferMode() const { return transferMode_; }
  void SetTransferMode(TTwainTransferMode m) { transferMode_ = m; }
  bool ShowUI() const { return showUI_; }
  void SetShowUI(bool v) { showUI_ = v; }
  bool Modal() const { return modal_; }
  void SetModal(bool v) { modal_ = v; }
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool v);
  bool Loaded() const { return loaded_; }
  void SetLoaded(bool v);
  TMarletTwain* Owner() const { return owner_; }
  int LastDPI() const { return lastDpi_; }
  // DAT_PENDINGXFERS / MSG_GET Count while open and enabled; 32767 otherwise.
  int PendingXfers();
  // True while the transfer loop of this source runs.
  bool InTransfer() const { return inTransfer_; }

  bool LoadSource();
  bool UnloadSource();
  // Negotiates ICAP_XFERMECH for `TransferMode`, then MSG_ENABLEDS.
  bool EnableSource(bool showUI, bool modal);
  // MSG_DISABLEDS; a source known to wait for a transfer (it reported one
  // ready that was not taken) has its pending transfers reset first.
  bool DisableSource();
  uint16_t GetReturnStatus();
  // Offers a posted notification to the source (MSG_PROCESSEVENT); true when
  // it was the source's.
  bool ProcessMessage(const twain::TwainMessage& message);
  // True when the source reports through the application's TWAIN 2 callback
  // (registered after opening when the manager is a TWAIN 2 one).
  bool CallbackRegistered() const { return callback_; }

  // Generic capability access; values are exchanged as texts (TwainItemToStr).
  TCapabilityRet GetCapabilityRec(uint16_t cap, twain::TW_HANDLE& handle, TRetrieveCap mode,
                                  uint16_t& container);
  TCapabilityRet SetCapabilityRec(uint16_t cap, uint16_t conType, twain::TW_HANDLE handle);
  TCapabilityRet GetOneValue(uint16_t cap, uint16_t& itemType, std::string& value,
                             TRetrieveCap mode = TRetrieveCap::rcGet,
                             twain::TW_HANDLE memHandle = nullptr);
  TCapabilityRet GetRangeValue(uint16_t cap, uint16_t& itemType, std::string& min, std::string& max,
                               std::string& step, std::string& def, std::string& current,
                               twain::TW_HANDLE memHandle = nullptr);
  TCapabilityRet GetEnumerationValue(uint16_t cap, uint16_t& itemType,
                                     std::vector<std::string>& list, int& current, int& def,
                                     TRetrieveCap mode = TRetrieveCap::rcGet,
                                     twain::TW_HANDLE memHandle = nullptr);
  TCapabilityRet GetArrayValue(uint16_t cap, uint16_t& itemType, std::vector<std::string>& list,
                               twain::TW_HANDLE memHandle = nullptr);
  TCapabilityRet SetOneValue(uint16_t cap, uint16_t itemType, const void* value);
  TCapabilityRet SetRangeValue(uint16_t cap, uint16_t itemType, uint32_t min, uint32_t max,
                               uint32_t step, uint32_t current);
  TCapabilityRet SetEnumerationValue(uint16_t cap, uint16_t itemType, uint32_t currentIndex,
                                     const std::vector<const void*>& list);
  TCapabilityRet SetArrayValue(uint16_t cap, uint16_t itemType,
                               const std::vector<const void*>& list);

  // Typed capability operations.
  TCapabilityRet ChangeTransferMode(TTwainTransferMode mode);
  TCapabilityRet SetCapXferCount(int value);
  TCapabilityRet GetCapXferCount(int& value, TRetrieveCap mode = TRetrieveCap::rcGet);
  TCapabilityRet SetICapUnits(TTwainUnit value);
  TCapabilityRet GetICapUnits(TTwainUnit& value, std::vector<TTwainUnit>& supported,
                              TRetrieveCap mode = TRetrieveCap::rcGet);
  TCapabilityRet SetIPixelFlavor(TTwainPixelFlavor value);
  TCapabilityRet GetIPixelFlavor(TTwainPixelFlavor& value,
                                 std::vector<TTwainPixelFlavor>& supported,
                                 TRetrieveCap mode = TRetrieveCap::rcGet);
  TCapabilityRet SetIPixelType(TTwainPixelType value);
  TCapabilityRet GetIPixelType(TTwainPixelType& value, std::vector<TTwainPixelType>& supported,
                               TRetrieveCap mode = TRetrieveCap::rcGet);
  TCapabilityRet SetIBitDepth(int value);
  TCapabilityRet GetIBitDepth(int& value, std::vector<int>& supported,
                              TRetrieveCap mode = TRetrieveCap::rcGet);
  TCapabilityRet SetIXResolution(double value);
  TCapabilityRet SetIYResolution(double value);
  TCapabilityRet GetIXResolution(double& value, std::vector<double>& values,
                                 TRetrieveCap mode = TRetrieveCap::rcGet);
  TCapabilityRet GetIYResolution(double& value, std::vector<double>& values,
                                 TRetrieveCap mode = TRetrieveCap::rcGet);
  TCapabilityRet GetIPhysicalWidth(double& value, TRetrieveCap mode = TRetrieveCap::rcGet);
  TCapabilityRet GetIPhysicalHeight(double& value, TRetrieveCap mode = TRetrieveCap::rcGet);
  TCapabilityRet GetUIControllable(bool& value);
  TCapabilityRet GetFeederLoaded(bool& value);
  TCapabilityRet GetFeederEnabled(bool& value);
  TCapabilityRet GetAutofeed(bool& value);
  TCapabilityRet SetFeederEnabled(uint16_t value);
  TCapabilityRet SetAutoFeed(uint16_t value);
  TCapabilityRet SetImageDuplex(bool value);
  TCapabilityRet SetIndicators(bool value);
  TCapabilityRet SetImageBWThreshold(uint8_t value);
  TCapabilityRet SetImageRotation(int value);
  TCapabilityRet SetImageBrightness(int value);
  TCapabilityRet SetImageContrast(int value);
  TCapabilityRet SetImagelayoutFrame(double left, double top, double right, double bottom);
  bool SetupFileTransfer(const std::string& fileName, TTwainFormat format);

  // Maps a DSM_Entry return code to a capability result (condition code asked
  // for failures).
  TCapabilityRet ResultToCapabilityRet(uint16_t rc);

 private:
  friend class TMarletTwain;

  uint16_t Call(uint32_t dg, uint16_t dat, uint16_t msg, void* data);
  bool RegisterCallback();
  // Acts on a notification of the source, however it arrived.
  void HandleNotification(uint16_t message, bool viaCallback);
  // Reads the container of a capability (or `memHandle`, taken as `expected`).
  // A container of another type than `expected` (unless that is
  // TWON_DONTCARE16) gives crInvalidContainer; the handle is freed in any case.
  TCapabilityRet ReadContainerOf(uint16_t cap, TRetrieveCap mode, uint16_t expected,
                                 twain::TW_HANDLE memHandle, CapContainer& out);
  // A one-value read: TW_ONEVALUE, or an enumeration taken at its current item
  // (default item for rcGetDefault), as TWAIN 2 sources answer MSG_GET.
  TCapabilityRet ReadOneValueOf(uint16_t cap, TRetrieveCap mode, twain::TW_HANDLE memHandle,
                                CapContainer& out);
  TCapabilityRet GetEnumUInt16(uint16_t cap, TRetrieveCap mode, int& value,
                               std::vector<int>& supported);
  // GetEnumUInt16 with every value mapped to an enumeration type.
  template <typename T, typename Map>
  TCapabilityRet GetEnumMapped(uint16_t cap, TRetrieveCap mode, T& value,
                               std::vector<T>& supported, Map map) {
    int v = -1;
    std::vector<int> all;
    const auto ret = GetEnumUInt16(cap, mode, v, all);
    if (ret != TCapabilityRet::crSuccess) return ret;
    supported.clear();
    for (int x : all) supported.push_back(map(x));
    value = map(v);
    return ret;
  }
  TCapabilityRet GetBoolCap(uint16_t cap, bool& value);
  TCapabilityRet GetResolution(uint16_t cap, double& value, std::vector<double>& values,
                               TRetrieveCap mode);
  TCapabilityRet GetPhysical(uint16_t cap, double& value, TRetrieveCap mode);
  TCapabilityRet SetFix32Whole(uint16_t cap, int value);

  // Returned by a transfer that has already reported its failure.
  static constexpr uint16_t kReportedFailure = 0xFFFF;

  void TransferImages();
  uint16_t TransferNative(bool& cancel);
  uint16_t TransferMemory(bool& cancel);
  uint16_t TransferFile(bool& cancel);
  // Ends the transfer in progress (MSG_ENDXFER, then MSG_RESET when more are pending).
  void AbortTransfer();
  // The session let go of this source (it is being freed); no more DSM calls.
  void Detach() { owner_ = nullptr; }

  TMarletTwain* owner_;
  int index_ = 0;
  TTwainTransferMode transferMode_ = TTwainTransferMode::ttmNative;
  bool showUI_ = true;
  bool modal_ = true;
  bool enabled_ = false;
  bool loaded_ = false;
  int lastDpi_ = 0;
  bool inTransfer_ = false;
  bool callback_ = false;
  bool xferReadyQueued_ = false;
  bool queuedViaCallback_ = false;
  twain::TwainMessage queuedMessage_{};
  // The bitmap of the last native page when its handler did not keep it:
  // the next page of the same size is imported into the same memory.
  Bitmap nativePage_;
};

// The session: the manager library, the application identity, the hidden
// message window and the list of sources.
class TMarletTwain {
 public:
  // The manager's file name on this platform.
  static constexpr const char* kDsmFileName = "libtwaindsm.so";

  TMarletTwain();
  ~TMarletTwain();
  TMarletTwain(const TMarletTwain&) = delete;
  TMarletTwain& operator=(const TMarletTwain&) = delete;

  // Events (Sender and when they are raised: see TTwainSource).
  TOnSourceNotify OnSourceDisable;
  TOnSourceNotify OnAcquireCancel;
  TOnSourceNotify OnSourceSetupFileXfer;
  TOnTwainAcquire OnTwainAcquire;
  TOnSourceFileTransfer OnSourceFileTransfer;
  TOnTwainError OnAcquireError;
  TOnAcquireProgress OnAcquireProgress;
  TNotifyEvent OnAcquireOver;

  // Candidate files for the manager, in search order: $PAGRIN_TWAIN_DSM (a file,
  // or a folder holding kDsmFileName), the system library folders, the folder
  // of the program. Relative paths are never used. Tests may set their own list.
  std::vector<std::filesystem::path> DsmCandidates() const;
  void SetDsmCandidates(std::vector<std::filesystem::path> candidates) {
    candidates_ = std::move(candidates);
  }
  // The file found by the last successful search (empty when none).
  const std::filesystem::path& LoadedLibraryPath() const { return loadedPath_; }

  bool LoadLibrary();
  bool UnloadLibrary();
  bool LoadSourceManager();
  bool UnloadSourceManager(bool forced);
  bool EnumerateDevices();
  int SourceCount();
  TTwainSource* GetSource(int index);
  int SelectSource();
  int GetDefaultSourceIndex();
  int FindSourceIndex(const twain::TW_IDENTITY& identity) const;
  void ClearDeviceList();

  bool LibraryLoaded() const { return libraryLoaded_; }
  void SetLibraryLoaded(bool v);
  bool SourceManagerLoaded() const { return sourceManagerLoaded_; }
  void SetSourceManagerLoaded(bool v);
  bool HasEnumerated() const { return hasEnumerated_; }
  int SourcesLoaded() const { return sourcesLoaded_; }
  bool SelectDialogDisplayed() const { return selectDialogDisplayed_; }
  TTwainTransferMode TransferMode() const { return transferMode_; }
  void SetTransferMode(TTwainTransferMode m) { transferMode_ = m; }
  TTwainIdentity& Info() { return *info_; }
  void SetInfo(const TTwainIdentity& identity) { info_->Assign(identity); }
  twain::TW_IDENTITY* AppIdentity() { return &info_->Structure; }
  void* Handle() const { return module_; }
  twain::DSMENTRYPROC TwainProc() const { return entry_; }
  // True when the open manager answered MSG_OPENDSM as a TWAIN 2 one (DF_DSM2).
  bool Twain2Manager() const { return twain2_; }
  // How handles exchanged with the manager and its sources are allocated.
  const TwainMemory& Memory() const { return memory_; }
  // The port handed to the manager and the sources (the "window handle").
  twain::TwainMessagePort* VirtualWindow() const;
  // Messages that reached the hidden window and that no source took.
  int UnhandledMessages() const { return unhandledMessages_; }

  // Called by the hidden window for every posted message.
  void RouteMessage(const twain::TwainMessage& message);
  // Called by the hidden window when the callback recorded notifications.
  void DrainNotifications();

 private:
  friend class TTwainSource;
  friend class TwainVirtualWindow;

  std::filesystem::path FindTwainDsm() const;
  void RunDeferredTeardown();
  // DSM_Entry with the application as origin. Notifications that come in
  // while a call is on the stack are held until the outermost one returns.
  uint16_t CallDsm(twain::TW_IDENTITY* dest, uint32_t dg, uint16_t dat, uint16_t msg,
                   void* data);
  // After MSG_OPENDSM: DF_DSM2, the memory functions, the callback's address.
  void SetUpManager();
  void ForgetManager();
  // Removes the source's recorded ready notifications; true when there was one.
  bool TakeRecordedReady(uint32_t sourceId);

  // Teardown asked for while a source is still transferring, run in order as
  // soon as the loop has left the transfer states.
  enum class DeferredOp { kClear, kUnloadDsm, kUnloadDsmForced, kUnloadLibrary };

  std::vector<std::unique_ptr<TTwainSource>> deviceList_;
  std::vector<std::unique_ptr<TTwainSource>> retired_;  // freed once no loop uses them
  std::unique_ptr<TTwainIdentity> info_;
  TwainVirtualWindow* window_ = nullptr;
  void* module_ = nullptr;
  twain::DSMENTRYPROC entry_ = nullptr;
  bool twain2_ = false;
  TwainMemory memory_;
  std::shared_ptr<TwainNotificationInbox> inbox_;
  int callDepth_ = 0;  // CallDsm calls on the stack
  std::vector<std::pair<uint32_t, uint16_t>> heldNotifications_;
  std::vector<std::filesystem::path> candidates_;
  std::filesystem::path loadedPath_;
  bool libraryLoaded_ = false;
  bool sourceManagerLoaded_ = false;
  bool hasEnumerated_ = false;
  bool selectDialogDisplayed_ = false;
  int sourcesLoaded_ = 0;
  TTwainTransferMode transferMode_ = TTwainTransferMode::ttmMemory;
  int unhandledMessages_ = 0;
  int routingDepth_ = 0;     // RouteMessage calls on the stack
  int frameDepth_ = 0;       // transfer loops on the stack
  int activeTransfers_ = 0;  // transfer loops still talking to their source
  std::vector<DeferredOp> deferredOps_;
  std::shared_ptr<bool> alive_;
};

}  // namespace pagrin
