/*
 * Base configuration frame: it only stores the scanner name, enable flag and colour type. Each
 * setter assigns only when the value differs and updates no widgets.
 */
#include "UFram_Config.h"

namespace pagrin {

TFram_Config::TFram_Config(QWidget* parent) : QFrame(parent) {
  setObjectName("Fram_Config");
  resize(394, 129);
}

void TFram_Config::SetScanerName(const std::string& name) {
  if (name != fScanerName) fScanerName = name;
}

void TFram_Config::SetConfigEnable(bool enable) {
  if (enable != fConfigEnable) fConfigEnable = enable;
}

void TFram_Config::SetColorType(int colorType) {
  if (colorType != fColorType) fColorType = colorType;
}

}  // namespace pagrin
