/*
 * Drives a scan through a TMarletTwain session and keeps each scanner's settings in a
 * TScanParameters backed by the store. Every entry point begins with StartSession, which answers
 * busy while a source is mid-transfer. Otherwise StartSession tears down the previous session,
 * loads the library and manager, and fails when no source is listed. A source is then chosen by
 * the dialog, by stored name or as the first supported one, opened, given the stored parameters
 * and enabled. Each page reaches OnAcquire with the source's DPI, and the end of acquisition shuts
 * the session down. scannerIndex_ holds the chosen source, -1 for none, and failures leave their
 * text in scannerErrorMessage_.
 */
#include "UMyScaner.h"

#include <QCoreApplication>
#include <charconv>
#include <cmath>
#include <optional>

#include "CheckedMath.h"

namespace pagrin {

using namespace twain;

namespace {

// Vendor capabilities of the supported models: automatic processing that the
// controller switches off, and the serial number.
constexpr uint16_t kVendorCapAutoProcess = 0x9211;
constexpr uint16_t kVendorCapSerialNo = 0x9214;
// Threshold sent with ICAP_BITDEPTHREDUCTION TWBR_THRESHOLD.
constexpr uint8_t kThreshold = 128;

// Function-local static shared by all instances; it stays empty until SetDefaultScanConfDialog
// fills it.
ScanConfDialogFunc& DefaultDialog() {
  static ScanConfDialogFunc dialog;
  return dialog;
}

// A range text of the source ("-1000.0") as a whole number, truncated toward
// zero; nothing for text that is not a number an int holds.
std::optional<int32_t> TruncatedNumber(const std::string& text) {
  double v = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, v);
  // The whole text must parse: "12abc" stops early and gives nothing, as do infinities and NaN.
  if (ec != std::errc() || ptr != end || !std::isfinite(v)) return std::nullopt;
  // trunc drops the fraction toward zero: "-1000.7" becomes -1000 and "0.5" becomes 0.
  return CheckedNarrow<int32_t>(std::trunc(v));
}

struct RangeInts {
  int32_t min, max, step;
};

std::optional<RangeInts> ReadRange(TTwainSource& source, uint16_t cap) {
  uint16_t itemType = 0;
  std::string min, max, step, def, current;
  if (source.GetRangeValue(cap, itemType, min, max, step, def, current) !=
      TCapabilityRet::crSuccess) {
    return std::nullopt;
  }
  const auto lo = TruncatedNumber(min);
  const auto hi = TruncatedNumber(max);
  const auto st = TruncatedNumber(step);
  // A range counts only when minimum, maximum and step all parse; otherwise the stored values stay
  // as they are.
  if (!lo || !hi || !st) return std::nullopt;
  // A step below 1 (a fraction truncated to 0) would divide the dialog's bars by zero.
  return RangeInts{*lo, *hi, DividingStep(*st)};
}

}  // namespace

void SetDefaultScanConfDialog(ScanConfDialogFunc dialog) { DefaultDialog() = std::move(dialog); }

uint16_t ColorTypeToPixelType(TColorType colorType) {
  switch (colorType) {
    case TColorType::ctGRAY:
      return TWPT_GRAY;
    case TColorType::ctCOLOR:
      return TWPT_RGB;
    default:
      return TWPT_BW;
  }
}

void LoadRangesFromSource(TTwainSource& source, TScanParameters& parameters) {
  if (const auto r = ReadRange(source, ICAP_BRIGHTNESS)) {
    parameters.SetMinBrightness(r->min);
    parameters.SetMaxBrightness(r->max);
    parameters.SetBrightnessStep(r->step);
  }
  if (const auto r = ReadRange(source, ICAP_CONTRAST)) {
    parameters.SetMinContrast(r->min);
    parameters.SetMaxContrast(r->max);
    parameters.SetContrastStep(r->step);
  }
  // The stored ranges are written only when the parameters report a change.
  if (parameters.Modified()) parameters.SaveParameters();
}

TMyScaner::TMyScaner(ScanConfDialogFunc dialog, RegistryStore& store)
    : scanParameters_(std::make_unique<TScanParameters>(store)),
      twainMain_(std::make_unique<TMarletTwain>()),
      dialog_(std::move(dialog)) {
  // Both handlers capture this and are installed before any session loads, so every page and every
  // end of acquisition reaches this object.
  twainMain_->OnTwainAcquire = [this](TMarletTwain& sender, int index, Bitmap& image,
                                      bool& cancel) { TwainAcquire(sender, index, image, cancel); };
  twainMain_->OnAcquireOver = [this](TMarletTwain&) { Shutdown(); };
  for (const char* name : kSupportedScanners) scanParameters_->AddSupportScaner(name);
}

TMyScaner::~TMyScaner() {
  // The session's own teardown also copes with a batch that is still on the stack.
  if (!BatchRunning()) Shutdown();
  scanParameters_.reset();
  twainMain_.reset();
}

bool TMyScaner::BatchRunning() const {
  TMarletTwain& t = *twainMain_;
  // HasEnumerated is checked first because SourceCount would otherwise enumerate the sources just
  // to answer the question.
  if (!t.SourceManagerLoaded() || !t.HasEnumerated()) return false;
  for (int i = 0; i < t.SourceCount(); ++i) {
    if (const TTwainSource* s = t.GetSource(i); s != nullptr && s->InTransfer()) return true;
  }
  return false;
}

void TMyScaner::Shutdown() {
  TMarletTwain& t = *twainMain_;
  // Closing the manager closes its open sources first (disabled when enabled).
  if (t.SourceManagerLoaded() && !t.UnloadSourceManager(false)) t.UnloadSourceManager(true);
  if (t.LibraryLoaded()) t.UnloadLibrary();
}

bool TMyScaner::NoScannerChosen() {
  // OK without a scanner scans nothing: the operator hears of it, and nothing
  // stays loaded as if pages were to come.
  scannerIndex_ = -1;
  Shutdown();
  return Fail(kMsgNoDeviceConnected);
}

bool TMyScaner::Fail(const char* message) {
  scannerErrorMessage_ = message;
  return false;
}

TMyScaner::Start TMyScaner::StartSession(const char* noSourceMessage) {
  // Busy returns before anything is cleared or unloaded, so the running batch keeps its session
  // and its error text.
  if (BatchRunning()) return Start::kBusy;
  scannerErrorMessage_.clear();
  Shutdown();
  TMarletTwain& t = *twainMain_;
  if (!t.LoadLibrary()) {
    Fail(kMsgTwainLoadFailed);
    return Start::kFailed;
  }
  if (!t.LoadSourceManager()) {
    t.UnloadLibrary();
    Fail(kMsgManagerLoadFailed);
    return Start::kFailed;
  }
  // SourceCount enumerates the sources on this first call of the new session.
  if (t.SourceCount() == 0) {
    Shutdown();
    Fail(noSourceMessage);
    return Start::kFailed;
  }
  return Start::kReady;
}

int TMyScaner::RunDialog(bool isSetup) {
  // The instance's own dialog wins over the shared default; with neither set, the result is -1.
  const ScanConfDialogFunc& dialog = dialog_ ? dialog_ : DefaultDialog();
  if (!dialog) return -1;
  return dialog(*twainMain_, *scanParameters_, isSetup);
}

int TMyScaner::FindSource(const std::function<bool(const std::string&)>& usable) {
  TMarletTwain& t = *twainMain_;
  for (int i = 0; i < t.SourceCount(); ++i) {
    const TTwainSource* s = t.GetSource(i);
    // The first source whose product name passes usable wins; -1 when none does.
    if (s != nullptr && usable(s->ProductName())) return i;
  }
  return -1;
}

bool TMyScaner::DoScan() {
  switch (StartSession(kMsgNoDeviceInstalled)) {
    case Start::kBusy:
      // A batch that is already running counts as success, and its pages keep coming.
      return true;
    case Start::kFailed:
      return false;
    case Start::kReady:
      break;
  }
  scannerIndex_ = RunDialog(false);
  if (scannerIndex_ == kScanConfNoScanner) return NoScannerChosen();
  if (scannerIndex_ < 0) return true;  // cancelled; the manager stays open
  return ScanWithChosenSource();
}

bool TMyScaner::DoScanVx(bool showSetup) {
  switch (StartSession(kMsgNoDeviceInstalled)) {
    case Start::kBusy:
      return true;
    case Start::kFailed:
      return false;
    case Start::kReady:
      break;
  }
  // showSetup always asks; otherwise an index kept from an earlier call is reused as it stands.
  if (showSetup) {
    scannerIndex_ = RunDialog(false);
  } else if (scannerIndex_ < 0) {
    const TScanParameters& p = *scanParameters_;
    // Without a stored name and its saved values, the operator chooses instead.
    if (!p.ScannerName().empty() && p.ParameterValueExists()) {
      // A stored scanner that is no longer listed, or no longer supported, gives -1, and the call
      // then returns true without scanning.
      scannerIndex_ = FindSource([&](const std::string& name) {
        return name == p.ScannerName() && p.IsScanerSupported(name);
      });
    } else {
      scannerIndex_ = RunDialog(false);
    }
  }
  if (scannerIndex_ == kScanConfNoScanner) return NoScannerChosen();
  if (scannerIndex_ < 0) return true;
  return ScanWithChosenSource();
}

bool TMyScaner::DoScanConfig() {
  switch (StartSession(kMsgNoDeviceInstalled)) {
    case Start::kBusy:
      // Unlike the scan calls, a running batch makes configuration fail.
      return Fail(kMsgBatchRunning);
    case Start::kFailed:
      return false;
    case Start::kReady:
      break;
  }
  scannerIndex_ = RunDialog(true);
  // Any chosen index leaves the session loaded; a negative one unloads it.
  if (scannerIndex_ >= 0) return true;
  Shutdown();
  return Fail(kMsgNoDeviceConnected);
}

bool TMyScaner::Init() {
  // The batch's source keeps its index.
  if (BatchRunning()) return Fail(kMsgBatchRunning);
  // Cleared before the session starts, so any failure below leaves no scanner chosen.
  scannerIndex_ = -1;
  if (StartSession(kMsgNoDeviceInstalled) != Start::kReady) return false;
  TMarletTwain& t = *twainMain_;
  for (int i = 0; i < t.SourceCount(); ++i) {
    TTwainSource* s = t.GetSource(i);
    const std::string name = s->ProductName();
    // Sources whose product name contains "WIA", and names outside the supported list, are passed
    // over; one that fails to open is skipped too.
    if (name.find("WIA") != std::string::npos || !scanParameters_->IsScanerSupported(name)) {
      continue;
    }
    if (!s->LoadSource()) continue;
    scannerIndex_ = i;
    // Setting the name loads that scanner's stored values before the source's own ranges overwrite
    // the brightness and contrast limits.
    scanParameters_->SetScannerName(name);
    LoadRangesFromSource();
    return true;  // the source stays open, not enabled
  }
  Shutdown();
  return Fail(kMsgNoDeviceConnected);
}

std::string TMyScaner::GetSerialNo(std::string& scanerName) {
  switch (StartSession(kMsgScannerNotInstalled)) {
    case Start::kBusy:
      Fail(kMsgBatchRunning);
      return {};
    case Start::kFailed:
      return {};
    case Start::kReady:
      break;
  }
  TMarletTwain& t = *twainMain_;
  TTwainSource* source = nullptr;
  for (int i = 0; i < t.SourceCount() && source == nullptr; ++i) {
    TTwainSource* s = t.GetSource(i);
    // The first source that opens and whose product name lacks the given character is queried; the
    // sources after it are not opened.
    if (s->ProductName().find("捷") == std::string::npos && s->LoadSource()) source = s;
  }
  if (source == nullptr) {
    Shutdown();
    Fail(kMsgScannerNotInstalled);
    return {};
  }
  scanerName = source->ProductName();
  try {
    uint16_t itemType = 0;
    std::string value;
    // A refused capability returns an empty serial without an error text; only a throw sets one.
    // The source stays open either way.
    if (source->GetOneValue(kVendorCapSerialNo, itemType, value) != TCapabilityRet::crSuccess) {
      return {};
    }
    return value;
  } catch (const std::exception&) {
    Fail(kMsgSerialNoFailed);
    return {};
  }
}

void TMyScaner::LoadRangesFromSource() {
  // Nothing is read while a batch runs or before a source is chosen.
  if (scannerIndex_ < 0 || BatchRunning()) return;
  if (TTwainSource* s = twainMain_->GetSource(scannerIndex_); s != nullptr) {
    pagrin::LoadRangesFromSource(*s, *scanParameters_);
  }
}

bool TMyScaner::ScanWithChosenSource() {
  TMarletTwain& t = *twainMain_;
  TTwainSource* source = t.GetSource(scannerIndex_);
  if (source == nullptr || !source->LoadSource()) {
    Shutdown();
    return Fail(kMsgOpenSourceFailed);
  }
  if (QCoreApplication::instance() != nullptr) QCoreApplication::processEvents();
  // What ran in there may have torn the session down.
  source = t.GetSource(scannerIndex_);
  if (source == nullptr || !source->Loaded()) {
    Shutdown();
    return Fail(kMsgOpenSourceFailed);
  }
  // Only the scanner named kMemoryTransferScanner transfers through memory; every other one uses
  // native transfer.
  source->SetTransferMode(scanParameters_->ScannerName() == kMemoryTransferScanner
                              ? TTwainTransferMode::ttmMemory
                              : TTwainTransferMode::ttmNative);
  ApplyParameters(*source);
  // The session's mode is what sources created by a later enumeration start with; it does not
  // change this source.
  t.SetTransferMode(TTwainTransferMode::ttmNative);
  // Enabling first agrees the transfer mechanism with the source.
  if (!source->EnableSource(scanParameters_->ShowUI(), true)) {
    Shutdown();
    return Fail(kMsgEnableSourceFailed);
  }
  return true;
}

void TMyScaner::ApplyParameters(TTwainSource& source) {
  // One value each, in this order; a capability the source refuses is skipped.
  const TScanParameters& p = *scanParameters_;
  const uint16_t pixelType = ColorTypeToPixelType(p.ColorType());
  source.SetOneValue(ICAP_PIXELTYPE, TWTY_UINT16, &pixelType);
  source.SetIXResolution(p.DPI());
  source.SetIYResolution(p.DPI());
  source.SetImageBrightness(p.Brightness());
  source.SetImageContrast(p.Contrast());
  source.SetImageRotation(0);
  source.SetImageDuplex(p.IsDbScan());
  // ICAP_BITDEPTHREDUCTION, then ICAP_THRESHOLD only when that was accepted.
  source.SetImageBWThreshold(kThreshold);
  // Zero sent as TWTY_BOOL switches both automatic features off.
  const uint16_t off = 0;
  source.SetOneValue(ICAP_AUTOMATICDESKEW, TWTY_BOOL, &off);
  source.SetOneValue(kVendorCapAutoProcess, TWTY_BOOL, &off);
}

void TMyScaner::TwainAcquire(TMarletTwain& sender, int index, Bitmap& image, bool& cancel) {
  // With no handler the page is dropped, and cancel stays as the session set it.
  if (!OnAcquire) return;
  int dpi = 0;
  // dpi stays 0 when no source is chosen or the index no longer names one.
  if (scannerIndex_ >= 0) {
    if (TTwainSource* s = twainMain_->GetSource(scannerIndex_); s != nullptr) dpi = s->LastDPI();
  }
  // Through a copy: the handler may replace OnAcquire.
  const TOnMyTwainAcquire handler = OnAcquire;
  handler(sender, index, image, cancel, dpi);
}

}  // namespace pagrin
