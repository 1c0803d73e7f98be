// The base of a frame that shows and saves a scanner driver's own settings.
// The scan-settings dialog talks to its frame only through this class.
#pragma once

#include <QFrame>
#include <string>

namespace pagrin {

class TFram_Config : public QFrame {
 public:
  explicit TFram_Config(QWidget* parent = nullptr);

  const std::string& ScanerName() const { return fScanerName; }
  bool ConfigEnable() const { return fConfigEnable; }
  int ColorType() const { return fColorType; }

  // Each stores the value when it differs.
  virtual void SetScanerName(const std::string& name);
  virtual void SetConfigEnable(bool enable);
  // 0 bilevel, 1 grey, 2 colour.
  virtual void SetColorType(int colorType);
  // Reads the driver's settings into the controls; nothing here.
  virtual void ReadValue() {}
  // Writes the controls' settings for the driver; true when the dialog may close.
  virtual bool UpdateValue() { return true; }
  virtual bool UpdateMainVlaue(const std::string& /*key*/, const std::string& /*item*/,
                               const std::string& /*value*/) {
    return false;
  }
  virtual bool UpdateMainVlaue(const std::string& /*key*/, const std::string& /*item*/,
                               int /*value*/) {
    return false;
  }

 protected:
  bool fConfigEnable = false;
  int fColorType = 0;
  std::string fScanerName;
};

}  // namespace pagrin
