// The scan settings of one scanner (colour type, resolution, brightness and
// contrast with their ranges and steps, duplex, the driver's own interface),
// kept per scanner in the settings store under
// HKEY_CURRENT_USER\SOFTWARE\PagrinService\ScannerParameters\<product name>,
// together with the list of scanner models the system supports.
//
// The product name comes from the driver: it is stored as one escaped key
// component (RegistryKeyComponent), so it can never name another key.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Registry.h"

namespace pagrin {

enum class TColorType : int { ctMon = 0, ctGRAY = 1, ctCOLOR = 2 };

inline constexpr const char* kScannerParametersKey =
    "HKEY_CURRENT_USER\\SOFTWARE\\PagrinService\\ScannerParameters";
inline constexpr const char* kLastScannerValue = "LastScanner";

class TScanParameters {
 public:
  // The first set of defaults, then the last scanner saved (its values loaded).
  // The parent key is created when missing.
  explicit TScanParameters(RegistryStore& store = RegistryStore::CurrentUser());
  TScanParameters(const TScanParameters&) = delete;
  TScanParameters& operator=(const TScanParameters&) = delete;

  RegistryStore& Store() const { return store_; }

  // The scanner's settings key; empty for an empty name.
  static std::string ScannerKey(const std::string& scannerName);

  void LoadParameters();
  // Writes the twelve values and LastScanner when something changed and a
  // scanner is named; a store that cannot be written leaves Modified set.
  void SaveParameters();

  // Supported product names: exact, case-sensitive, never twice.
  void AddSupportScaner(const std::string& name);
  bool IsScanerSupported(const std::string& name) const;
  const std::vector<std::string>& SupportedScaners() const { return supportedScaners_; }

  const std::string& ScannerName() const { return scannerName_; }
  // A different name is stored, its values loaded (or defaulted) and the
  // parameters marked modified, so the next save writes them.
  void SetScannerName(const std::string& name);

  bool ParameterValueExists() const { return parameterValueExists_; }
  bool Modified() const { return modified_; }

  TColorType ColorType() const { return colorType_; }
  void SetColorType(TColorType v) { Set(colorType_, v); }
  int32_t DPI() const { return dpi_; }
  void SetDPI(int32_t v) { Set(dpi_, v); }
  int32_t MinBrightness() const { return minBrightness_; }
  void SetMinBrightness(int32_t v) { Set(minBrightness_, v); }
  int32_t MaxBrightness() const { return maxBrightness_; }
  void SetMaxBrightness(int32_t v) { Set(maxBrightness_, v); }
  int32_t BrightnessStep() const { return brightnessStep_; }
  void SetBrightnessStep(int32_t v) { Set(brightnessStep_, v); }
  int32_t Brightness() const { return brightness_; }
  void SetBrightness(int32_t v) { Set(brightness_, v); }
  int32_t MinContrast() const { return minContrast_; }
  void SetMinContrast(int32_t v) { Set(minContrast_, v); }
  int32_t MaxContrast() const { return maxContrast_; }
  void SetMaxContrast(int32_t v) { Set(maxContrast_, v); }
  int32_t ContrastStep() const { return contrastStep_; }
  void SetContrastStep(int32_t v) { Set(contrastStep_, v); }
  // Contrast and duplex mark the parameters modified like every other value,
  // so a change of only these is saved too.
  int32_t Contrast() const { return contrast_; }
  void SetContrast(int32_t v) { Set(contrast_, v); }
  bool IsDbScan() const { return isDbScan_; }
  void SetIsDbScan(bool v) { Set(isDbScan_, v); }
  bool ShowUI() const { return showUI_; }
  void SetShowUI(bool v) { Set(showUI_, v); }

 private:
  template <typename T>
  void Set(T& field, T value) {
    if (field == value) return;
    field = value;
    modified_ = true;
  }
  // The values of a load: MinBrightness as given, the rest shared.
  void SetLoadDefaults(int32_t minBrightness);

  RegistryStore& store_;
  std::string scannerName_;
  std::vector<std::string> supportedScaners_;
  bool parameterValueExists_ = false;
  TColorType colorType_ = TColorType::ctMon;
  int32_t dpi_ = 200;
  int32_t minBrightness_ = 1;
  int32_t maxBrightness_ = 255;
  int32_t brightnessStep_ = 1;
  int32_t brightness_ = 128;
  int32_t minContrast_ = 1;
  int32_t maxContrast_ = 255;
  int32_t contrastStep_ = 1;
  int32_t contrast_ = 128;
  bool isDbScan_ = false;
  bool showUI_ = false;
  bool modified_ = false;
};

// A range step that divides: steps below 1 count as 1.
inline int32_t DividingStep(int32_t step) { return step < 1 ? 1 : step; }

}  // namespace pagrin
