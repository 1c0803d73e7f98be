#include "UFram_GIConfig.h"

#include <QSignalBlocker>
#include <charconv>

namespace pagrin {

namespace {

constexpr const char* kFrontPart = "ADF Front\\1";

struct ModelCode {
  const char* model;
  const char* code;
};
constexpr ModelCode kModels[] = {{"Founder GI3000", "J21U"},
                                 {"Founder GI5000", "K52U"},
                                 {"Founder GI3100", "J52U"},
                                 {"Founder GI7000", "K13U"}};

// The driver's values.
constexpr const char* kScanMode = "Scan Mode";
constexpr const char* kDescreen = "Descreen";
constexpr const char* kFilter = "Filter";
constexpr const char* kThresholdMethod = "Threshold Method";
constexpr const char* kThreshold = "Threshold";
constexpr int kNoDescreen = 65535;
constexpr int kNoFilter = 0;
constexpr int kMethodFixed = 0;
constexpr int kMethodAuto = 1;
constexpr int kDefaultThreshold = 128;

}  // namespace

std::string GIConfigKey(const std::string& scanerName) {
  for (const auto& m : kModels) {
    if (scanerName == m.model) {
      return std::string("Software\\Founder\\") + m.code + "\\TWAIN\\Last Settings\\" + kFrontPart;
    }
  }
  return {};
}

std::string GIDuplexKey(const std::string& frontKey, int side) {
  const std::size_t at = frontKey.rfind(kFrontPart);
  if (at == std::string::npos) return frontKey;
  return frontKey.substr(0, at) + "ADF Duplex\\" + std::to_string(side);
}

TFram_GIConfig::TFram_GIConfig(QWidget* parent, RegistryStore& store)
    : TFram_Config(parent), reg_("HKEY_CURRENT_USER", store) {
  setObjectName("Fram_GIConfig");
  resize(391, 68);
  setMinimumSize(391, 68);
  auto label = [this](const char* name, const char* text, int x, int y, int w) {
    auto* l = new QLabel(QString::fromUtf8(text), this);
    l->setObjectName(name);
    l->setGeometry(x, y, w, 20);
    return l;
  };
  Label1 = label("Label1", "去网纹", 8, 8, 44);
  cmbDescreen = new TMyComboBox(this);
  cmbDescreen->setObjectName("cmbDescreen");
  cmbDescreen->setGeometry(56, 8, 120, 22);
  Label3 = label("Label3", "滤  镜", 196, 8, 44);
  cmbFilter = new TMyComboBox(this);
  cmbFilter->setObjectName("cmbFilter");
  cmbFilter->setGeometry(244, 8, 120, 22);
  chkThreshold = new QCheckBox(QString::fromUtf8("阀值"), this);
  chkThreshold->setObjectName("chkThreshold");
  chkThreshold->setGeometry(8, 40, 52, 20);
  sbThreshold = new QScrollBar(Qt::Horizontal, this);
  sbThreshold->setObjectName("sbThreshold");
  sbThreshold->setGeometry(64, 42, 280, 16);
  sbThreshold->setRange(0, 255);
  sbThreshold->setPageStep(10);
  lblThreshold = label("lblThreshold", "0", 352, 40, 36);
  lblDbd = label("lblDbd", "0", 352, 40, 36);
  lblDbd->hide();  // not used

  // These handlers only enable widgets and set texts.
  connect(cmbDescreen, &QComboBox::activated, this, [this] { cmbDescreenChange(); });
  connect(chkThreshold, &QCheckBox::toggled, this, [this] { chkThresholdClick(); });
  connect(sbThreshold, &QScrollBar::valueChanged, this, [this] { sbThresholdChange(); });
  // Inactive until a scanner is named.
  for (QWidget* w : {static_cast<QWidget*>(cmbDescreen), static_cast<QWidget*>(cmbFilter),
                     static_cast<QWidget*>(chkThreshold), static_cast<QWidget*>(sbThreshold)}) {
    w->setEnabled(false);
  }
}

void TFram_GIConfig::SetScanerName(const std::string& name) {
  fScanerName = name;
  const std::string key = GIConfigKey(name);
  if (!key.empty()) fkeyItem = key;  // another model keeps the earlier key
  SetConfigEnable(!key.empty());
}

void TFram_GIConfig::SetConfigEnable(bool enable) {
  fConfigEnable = enable;
  if (enable) {
    cmbDescreen->setEnabled(true);
    cmbDescreenChange();
    chkThreshold->setEnabled(fColorType == 0);
    sbThreshold->setEnabled(chkThreshold->isChecked() && fColorType == 0);
  } else {
    cmbDescreen->setEnabled(false);
    cmbFilter->setEnabled(false);
    chkThreshold->setEnabled(false);
    sbThreshold->setEnabled(false);
  }
}

void TFram_GIConfig::SetColorType(int colorType) {
  fColorType = colorType;
  ApplyColorType();
}

void TFram_GIConfig::ApplyColorType() {
  ApplyEnabling();
  // A descreen mode that the colour type excludes goes back to "none", and a
  // descreen mode resets the filter.
  if (!cmbDescreen->isEnabledTo(this) && cmbDescreen->currentIndex() != 0) {
    const QSignalBlocker block(cmbDescreen);
    cmbDescreen->setCurrentIndex(0);
  }
  cmbDescreenChange();
}

void TFram_GIConfig::ApplyEnabling() {
  // Descreen (and with it the filter) only for grey and colour, the fixed
  // threshold only for bilevel scans.
  const bool descreen = fColorType != 0 && fConfigEnable;
  cmbDescreen->setEnabled(descreen);
  // A descreen mode excludes the filter.
  cmbFilter->setEnabled(descreen && cmbDescreen->currentIndex() == 0);
  chkThreshold->setEnabled(fColorType == 0 && fConfigEnable);
  sbThreshold->setEnabled(chkThreshold->isEnabledTo(this) && chkThreshold->isChecked());
}

void TFram_GIConfig::cmbDescreenChange() {
  if (cmbDescreen->currentIndex() != 0) {
    // A descreen mode excludes the filter.
    cmbFilter->setEnabled(false);
    const QSignalBlocker block(cmbFilter);
    cmbFilter->setCurrentIndex(0);
  } else {
    cmbFilter->setEnabled(cmbDescreen->isEnabledTo(this));
  }
}

void TFram_GIConfig::chkThresholdClick() {
  sbThreshold->setEnabled(chkThreshold->isChecked() && chkThreshold->isEnabledTo(this));
}

void TFram_GIConfig::sbThresholdChange() {
  lblThreshold->setText(QString::number(sbThreshold->value()));
}

void TFram_GIConfig::FillLists() {
  cmbDescreen->Clear();
  cmbDescreen->Add("65535", "65535", "无");
  cmbDescreen->Add("0", "0", "报纸");
  cmbDescreen->Add("1", "1", "杂志");
  cmbDescreen->Add("2", "2", "精致杂志");
  cmbFilter->Clear();
  const char* filters[] = {"无", "均化", "模糊", "更模糊", "锐利", "更锐利", "反锐利"};
  for (int i = 0; i < 7; ++i) cmbFilter->Add(std::to_string(i), std::to_string(i), filters[i]);
  const QSignalBlocker blockDescreen(cmbDescreen);
  const QSignalBlocker blockFilter(cmbFilter);
  cmbDescreen->setCurrentIndex(0);
  cmbFilter->setCurrentIndex(0);
}

void TFram_GIConfig::ReadValue() {
  FillLists();
  // Before any of the models was named there is no key: the defaults.
  auto read = [this](const char* item, int fallback) {
    return fkeyItem.empty() ? fallback : reg_.ReadKeyInteger(fkeyItem, item, fallback);
  };
  sbThreshold->setValue(read(kThreshold, kDefaultThreshold));
  // Ticking runs the box's click handler.
  chkThreshold->setChecked(read(kThresholdMethod, kMethodAuto) == kMethodFixed);
  SelectComboItemByInt(*cmbDescreen, read(kDescreen, kNoDescreen));
  SelectComboItemByInt(*cmbFilter, read(kFilter, kNoFilter));
  // The lists were empty when the setters last ran: the enabling follows the
  // values just read. The selections stay as the driver stored them, so that
  // OK writes back what it keeps (a bilevel scan its descreen mode, a stored
  // descreen mode its filter) instead of "none".
  ApplyEnabling();
}

bool TFram_GIConfig::UpdateValue() {
  if (fkeyItem.empty()) return true;
  UpdateMainVlaue(fkeyItem, kScanMode, fColorType);
  UpdateMainVlaue(fkeyItem, kDescreen, NumberOr(cmbDescreen->SelectedItem(), kNoDescreen));
  UpdateMainVlaue(fkeyItem, kFilter, NumberOr(cmbFilter->SelectedItem(), kNoFilter));
  const std::string keys[] = {fkeyItem, GIDuplexKey(fkeyItem, 1), GIDuplexKey(fkeyItem, 2)};
  const int method = chkThreshold->isChecked() ? kMethodFixed : kMethodAuto;
  for (const auto& key : keys) UpdateMainVlaue(key, kThresholdMethod, method);
  const int threshold = sbThreshold->isEnabledTo(this) ? sbThreshold->value() : kDefaultThreshold;
  for (const auto& key : keys) UpdateMainVlaue(key, kThreshold, threshold);
  return true;
}

bool TFram_GIConfig::UpdateMainVlaue(const std::string& key, const std::string& item,
                                     const std::string& value) {
  return reg_.SetKeyString(key, item, value, false);
}

bool TFram_GIConfig::UpdateMainVlaue(const std::string& key, const std::string& item, int value) {
  return reg_.SetKeyInteger(key, item, value, false);
}

}  // namespace pagrin
