// The driver settings frame of the Founder GI scanners: descreen, filter and
// fixed threshold, which their driver reads from its own keys under
// HKEY_CURRENT_USER when it scans. The frame reads those keys after each
// scanner choice and, on OK, rewrites the values that are already there.
#pragma once

#include <QCheckBox>
#include <QLabel>
#include <QScrollBar>
#include <string>

#include "UConfig.h"
#include "UFram_Config.h"
#include "UMyComboBox.h"

namespace pagrin {

// The driver's key of a model ("Software\Founder\<code>\TWAIN\Last Settings\ADF
// Front\1" below HKEY_CURRENT_USER); empty for a model it does not serve.
std::string GIConfigKey(const std::string& scanerName);
// The two duplex forms of a front key ("ADF Duplex\1", "ADF Duplex\2").
std::string GIDuplexKey(const std::string& frontKey, int side);

class TFram_GIConfig : public TFram_Config {
 public:
  // Reads and writes through `store` (the current user's by default).
  explicit TFram_GIConfig(QWidget* parent = nullptr,
                          RegistryStore& store = RegistryStore::CurrentUser());

  void SetScanerName(const std::string& name) override;
  void SetConfigEnable(bool enable) override;
  void SetColorType(int colorType) override;
  void ReadValue() override;
  bool UpdateValue() override;
  bool UpdateMainVlaue(const std::string& key, const std::string& item,
                       const std::string& value) override;
  bool UpdateMainVlaue(const std::string& key, const std::string& item, int value) override;

  const std::string& KeyItem() const { return fkeyItem; }

  // Change handlers, run by the operator's actions and by the setters.
  void cmbDescreenChange();
  void chkThresholdClick();
  void sbThresholdChange();

  QLabel* Label1;
  TMyComboBox* cmbDescreen;
  QLabel* Label3;
  TMyComboBox* cmbFilter;
  QCheckBox* chkThreshold;
  QScrollBar* sbThreshold;
  QLabel* lblThreshold;
  QLabel* lblDbd;

 private:
  void FillLists();
  // The enabling that follows from ConfigEnable, ColorType and the descreen
  // choice, resetting the choices that the colour type excludes.
  void ApplyColorType();
  // The same enabling, leaving every choice as it is.
  void ApplyEnabling();

  TRegConfig reg_;
  std::string fkeyItem;
};

}  // namespace pagrin
