/*
 * Holds the scan settings of one scanner and the list of scanner names the program supports. The
 * settings are stored as integers in a subkey of kScannerParametersKey derived from the scanner's
 * name. Construction ensures the parent key and selects the last scanner recorded there. Every
 * change of scanner name reloads the values and marks them modified. SaveParameters writes all the
 * values and records the name as the last scanner. Store exceptions are caught throughout, so a
 * failing store reads as defaults and leaves writes pending.
 */
#include "UScanParameters.h"

#include <algorithm>
#include <exception>

namespace pagrin {

namespace {

// The value names in the order they are written.
constexpr const char* kColorType = "ColorType";
constexpr const char* kDPI = "DPI";
constexpr const char* kMinBrightness = "MinBrightness";
constexpr const char* kMaxBrightness = "MaxBrightness";
constexpr const char* kBrightnessStep = "BrightnessStep";
constexpr const char* kBrightness = "Brightness";
constexpr const char* kMinContrast = "MinContrast";
constexpr const char* kMaxContrast = "MaxContrast";
constexpr const char* kContrastStep = "ContrastStep";
constexpr const char* kContrast = "Contrast";
constexpr const char* kIsDbScan = "IsDbScan";
constexpr const char* kShowUI = "ShowUI";

// A stored colour type outside the three known ones reads as bilevel.
TColorType ColorTypeFrom(int32_t v) {
  // Values 0 to 2 cast straight to the enum; 7 or -1 becomes ctMon.
  return v >= 0 && v <= 2 ? static_cast<TColorType>(v) : TColorType::ctMon;
}

}  // namespace

TScanParameters::TScanParameters(RegistryStore& store) : store_(store) {
  std::string last;
  try {
    store_.CreateKey(kScannerParametersKey);
  } catch (const std::exception&) {
    // A store that cannot be written: the values are read all the same.
  }
  try {
    last = store_.ReadString(kScannerParametersKey, kLastScannerValue);
  } catch (const std::exception&) {
    last.clear();
  }
  SetScannerName(last);
}

// An empty name yields an empty key, which LoadParameters and SaveParameters read as no key of its
// own.
std::string TScanParameters::ScannerKey(const std::string& scannerName) {
  if (scannerName.empty()) return {};
  return std::string(kScannerParametersKey) + "\\" + RegistryKeyComponent(scannerName);
}

void TScanParameters::SetScannerName(const std::string& name) {
  // The same name again reloads nothing and leaves modified_ as it was.
  if (name == scannerName_) return;
  scannerName_ = name;
  LoadParameters();
  // Marked after loading, so the next SaveParameters records this name as the last scanner even
  // when no value changed.
  modified_ = true;
}

// The two default sets differ only in the minimum brightness: 0 when nothing is stored, 1 as the
// base for stored values.
void TScanParameters::SetLoadDefaults(int32_t minBrightness) {
  colorType_ = TColorType::ctMon;
  dpi_ = 200;
  minBrightness_ = minBrightness;
  maxBrightness_ = 100;
  brightnessStep_ = 1;
  brightness_ = 1;
  minContrast_ = 1;
  maxContrast_ = 100;
  contrastStep_ = 1;
  contrast_ = 1;
  isDbScan_ = false;
  showUI_ = false;
}

void TScanParameters::LoadParameters() {
  const std::string key = ScannerKey(scannerName_);
  bool exists = false;
  try {
    exists = !key.empty() && store_.KeyExists(key);
  } catch (const std::exception&) {
    exists = false;
  }
  if (!exists) {
    SetLoadDefaults(0);
    modified_ = false;
    // parameterValueExists_ false tells callers that this scanner has no saved settings.
    parameterValueExists_ = false;
    return;
  }
  SetLoadDefaults(1);
  // Each value that is there and holds an integer replaces its default; a
  // value of another type counts as missing.
  auto read = [&](const char* name, int32_t fallback) {
    try {
      return store_.ReadInteger(key, name, fallback);
    } catch (const std::exception&) {
      return fallback;
    }
  };
  // The colour type falls back to 0 rather than to the default's value, and is then mapped.
  colorType_ = ColorTypeFrom(read(kColorType, 0));
  dpi_ = read(kDPI, dpi_);
  minBrightness_ = read(kMinBrightness, minBrightness_);
  maxBrightness_ = read(kMaxBrightness, maxBrightness_);
  brightnessStep_ = read(kBrightnessStep, brightnessStep_);
  brightness_ = read(kBrightness, brightness_);
  minContrast_ = read(kMinContrast, minContrast_);
  maxContrast_ = read(kMaxContrast, maxContrast_);
  contrastStep_ = read(kContrastStep, contrastStep_);
  contrast_ = read(kContrast, contrast_);
  // Only positive values count as true, so a stored -1 reads as false.
  isDbScan_ = read(kIsDbScan, 0) > 0;
  showUI_ = read(kShowUI, 0) > 0;
  modified_ = false;
  parameterValueExists_ = true;
}

void TScanParameters::SaveParameters() {
  // Unmodified values are not written, and neither is the last-scanner name.
  if (!modified_) return;
  // Without a scanner there is no key of its own: the values would land in
  // the parent key.
  const std::string key = ScannerKey(scannerName_);
  if (key.empty()) return;
  try {
    store_.CreateKey(key);
    const std::pair<const char*, int32_t> values[] = {
        {kColorType, static_cast<int32_t>(colorType_)},
        {kDPI, dpi_},
        {kMinBrightness, minBrightness_},
        {kMaxBrightness, maxBrightness_},
        {kBrightnessStep, brightnessStep_},
        {kBrightness, brightness_},
        {kMinContrast, minContrast_},
        {kMaxContrast, maxContrast_},
        {kContrastStep, contrastStep_},
        {kContrast, contrast_},
        {kIsDbScan, isDbScan_ ? 1 : 0},
        {kShowUI, showUI_ ? 1 : 0},
    };
    // A throw partway through leaves the values before it written and the rest unwritten.
    for (const auto& [name, value] : values) store_.WriteInteger(key, name, value);
    // The last-scanner name is written only after all values went through.
    store_.WriteString(kScannerParametersKey, kLastScannerValue, scannerName_);
  } catch (const std::exception&) {
    // The key could not be written: the values stay modified.
    return;
  }
  modified_ = false;
  parameterValueExists_ = true;
}

void TScanParameters::AddSupportScaner(const std::string& name) {
  // Erasing first keeps the names unique; adding a name again moves it to the end.
  std::erase(supportedScaners_, name);
  supportedScaners_.push_back(name);
}

bool TScanParameters::IsScanerSupported(const std::string& name) const {
  return std::find(supportedScaners_.begin(), supportedScaners_.end(), name) !=
         supportedScaners_.end();
}

}  // namespace pagrin
