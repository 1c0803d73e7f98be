/*
 * Scan-settings dialog. Prepare lists the TWAIN sources and copies the stored parameters into the
 * controls, exec runs it, and Finish writes the controls back and saves them only after OK.
 * Picking a scanner opens its source for that handler alone to read value ranges, then closes it.
 * The advanced frame follows the scanner and colour type. Finish returns the chosen source index
 * or a kScanConf code.
 */
#include "UnFrmScanConf.h"

#include <QFont>
#include <QPalette>
#include <QSignalBlocker>
#include <charconv>

#include "Prompt.h"
#include "UMyScaner.h"

namespace pagrin {

namespace {

constexpr const char* kDuplexScanners[] = {"Founder GI5000", "Founder GI7000", "Founder D3570C"};

// An exact product-name match against the list above. Any other name keeps the duplex box off.
bool DuplexOffered(const std::string& scannerName) {
  for (const char* name : kDuplexScanners) {
    if (scannerName == name) return true;
  }
  return false;
}

// A bar in units of the step: source range and value divided by the step.
void SetBar(QScrollBar* bar, int32_t min, int32_t max, int32_t position, int32_t step) {
  // Integer division truncates toward zero. With s = 10, a range -100..100 at position 55 becomes
  // a bar of -10..10 at 5, and the remainder is lost.
  const int32_t s = DividingStep(step);
  bar->setRange(min / s, max / s);
  bar->setSingleStep(1);
  bar->setPageStep(1);
  bar->setValue(position / s);
}

// No exception leaves a Qt event handler: one (out of memory) ends the handler.
template <typename F>
auto Guarded(F handler) {
  // The handler is copied into the returned lambda. catch(...) swallows every exception, so a
  // failed handler simply stops where it threw.
  return [handler] {
    try {
      handler();
    } catch (...) {
    }
  };
}

// Closes the source it holds when the scope ends, however it ends.
class SourceCloser {
 public:
  explicit SourceCloser(TTwainSource* source) : source_(source) {}
  // A null source means nothing was opened. The copy operations are deleted so that one source is
  // never unloaded twice.
  ~SourceCloser() {
    if (source_ != nullptr) source_->UnloadSource();
  }
  SourceCloser(const SourceCloser&) = delete;
  SourceCloser& operator=(const SourceCloser&) = delete;

 private:
  TTwainSource* source_;
};

}  // namespace

TFrmScanConf::TFrmScanConf(QWidget* parent, RegistryStore& store) : QDialog(parent) {
  setObjectName("FrmScanConf");
  setWindowTitle(QString::fromUtf8("扫描参数设置"));
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  setFixedSize(426, 271);
  QFont font;
  font.setFamilies({QString::fromUtf8("宋体"), "SimSun", "AR PL UMing CN"});
  font.setPixelSize(12);
  setFont(font);
  // The frame is built without a parent because BuildControls reparents it into the group box. It
  // must exist before BuildControls runs, and fFram_ConFig is only valid afterwards.
  Fram_GIConfig1 = new TFram_GIConfig(nullptr, store);
  BuildControls();
  fFram_ConFig = Fram_GIConfig1;
}

void TFrmScanConf::BuildControls() {
  auto label = [](QWidget* parent, const char* name, const char* text, int x, int y, int w,
                  int h = 20) {
    auto* l = new QLabel(QString::fromUtf8(text), parent);
    l->setObjectName(name);
    l->setGeometry(x, y, w, h);
    return l;
  };
  auto combo = [this](const char* name, int x, int y, int w) {
    auto* c = new TMyComboBox(this);
    c->setObjectName(name);
    c->setGeometry(x, y, w, 22);
    return c;
  };
  auto bar = [this](const char* name, int y) {
    auto* b = new QScrollBar(Qt::Horizontal, this);
    b->setObjectName(name);
    b->setGeometry(64, y, 300, 16);
    // These -50..50 bounds only hold until SetBar replaces them with the scanner's range.
    b->setRange(-50, 50);
    b->setPageStep(10);
    return b;
  };
  Label4 = label(this, "Label4", "扫描仪", 12, 13, 50);
  cmbScanners = combo("cmbScanners", 64, 12, 353);
  Label7 = label(this, "Label7", "色  彩", 12, 43, 50);
  cmbTxlx = combo("cmbTxlx", 64, 42, 140);
  Label8 = label(this, "Label8", "分辨率", 222, 43, 50);
  cmbFbl = combo("cmbFbl", 277, 42, 140);
  Label10 = label(this, "Label10", "亮  度", 12, 72, 50);
  sbLd = bar("sbLd", 74);
  lblLd = label(this, "lblLd", "0", 372, 72, 45);
  Label9 = label(this, "Label9", "对比度", 12, 98, 50);
  sbDbd = bar("sbDbd", 100);
  lblDbd = label(this, "lblDbd", "0", 372, 98, 45);

  GroupBox1 = new QGroupBox(QString::fromUtf8("高级"), this);
  GroupBox1->setObjectName("GroupBox1");
  GroupBox1->setGeometry(8, 124, 410, 112);
  Fram_GIConfig1->setParent(GroupBox1);
  Fram_GIConfig1->setObjectName("Fram_GIConfig1");
  Fram_GIConfig1->setGeometry(9, 16, 391, 68);
  chkDBScan = new QCheckBox(QString::fromUtf8("双面扫描"), GroupBox1);
  chkDBScan->setObjectName("chkDBScan");
  chkDBScan->setGeometry(16, 86, 90, 20);
  Label1 = label(GroupBox1, "Label1",
                 "注：高级设置需要特定扫描仪支持。\r\n    去网纹、滤镜需对[黑白]扫描模式有效。",
                 112, 80, 292, 30);
  Label1->setWordWrap(true);
  QPalette red = Label1->palette();
  red.setColor(QPalette::WindowText, Qt::red);
  Label1->setPalette(red);

  chkShowUI = new QCheckBox(QString::fromUtf8("显示扫描仪自带设置界面"), this);
  chkShowUI->setObjectName("chkShowUI");
  chkShowUI->setGeometry(12, 243, 220, 20);
  btnOK = new QPushButton(QString::fromUtf8("确定&O"), this);
  btnOK->setObjectName("btnOK");
  btnOK->setGeometry(250, 240, 80, 25);
  btnOK->setDefault(true);
  btnCancel = new QPushButton(QString::fromUtf8("取消&C"), this);
  btnCancel->setObjectName("btnCancel");
  btnCancel->setGeometry(338, 240, 80, 25);

  // The colour items' order (bilevel, grey, colour) is the TColorType order, since indices 0 to 2
  // are cast to and from that type.
  cmbTxlx->Add("BW", "1", "黑白");
  cmbTxlx->Add("GS", "2", "灰度");
  cmbTxlx->Add("CR", "3", "彩色");
  cmbFbl->Add("200", "200", "200 DPI");
  cmbFbl->Add("250", "250", "250 DPI");
  cmbFbl->Add("300", "300", "300 DPI");
  cmbTxlx->setCurrentIndex(0);
  // Index 2 is the "300" entry, the default resolution.
  cmbFbl->setCurrentIndex(2);

  // activated fires only on a user's pick, so the programmatic selections elsewhere never open a
  // source.
  connect(cmbScanners, &QComboBox::activated, this,
          Guarded([this] { cmbScannersPropertiesChange(); }));
  connect(cmbTxlx, &QComboBox::activated, this, Guarded([this] { cmbTxlxPropertiesChange(); }));
  connect(sbLd, &QScrollBar::valueChanged, this, Guarded([this] { sbLdChange(); }));
  connect(sbDbd, &QScrollBar::valueChanged, this, Guarded([this] { sbDbdChange(); }));
  connect(btnOK, &QPushButton::clicked, this, Guarded([this] { btnOKClick(); }));
  connect(btnCancel, &QPushButton::clicked, this, Guarded([this] { btnCancelClick(); }));
}

void TFrmScanConf::Prepare(TMarletTwain& twain, TScanParameters& parameters, bool isSetup) {
  setWindowTitle(QString::fromUtf8(isSetup ? "扫描设置" : "准备扫描"));
  btnOK->setText(QString::fromUtf8(isSetup ? "确定&O" : "开始扫描&O"));
  fTwainMain = &twain;
  fScanParameters = &parameters;
  cmbScanners->Clear();
  int select = 0;
  const int count = twain.SourceCount();
  if (count == 0) {
    // With no sources there is a single placeholder entry. Its value parses as 0.
    cmbScanners->Add("0", "0", "系统未安装扫描仪");
  } else {
    // The prompt entry's value -1 makes Finish report kScanConfNoScanner when nothing else is
    // picked.
    cmbScanners->Add("0", "-1", "请选择扫描仪");
    for (int i = 0; i < count; ++i) {
      const std::string name = twain.GetSource(i)->ProductName();
      // Skipped sources leave gaps, so each entry's value is the manager's source index i, not its
      // position in the list.
      if (name.find("WIA") != std::string::npos || !parameters.IsScanerSupported(name)) continue;
      cmbScanners->Add(name, std::to_string(i), name);
      // select is a list position, so the stored scanner is preselected even after skipped
      // entries.
      if (name == parameters.ScannerName()) select = cmbScanners->Count() - 1;
    }
  }
  {
    // Not the operator's pick: the source is not opened until one is made.
    const QSignalBlocker block(cmbScanners);
    cmbScanners->setCurrentIndex(select);
  }
  ParametersToControls(&parameters);
}

int TFrmScanConf::Finish() {
  // A cancel or closed window returns before any parameters are touched.
  if (!fResult) return kScanConfCancelled;
  const int index = NumberOr(cmbScanners->SelectedItem(), -1);
  if (index < 0) return kScanConfNoScanner;
  if (fScanParameters != nullptr) {
    ControlsToParameters(fScanParameters);
    // Parameters are saved only on OK with a real scanner picked.
    fScanParameters->SaveParameters();
  }
  return index;
}

void TFrmScanConf::ParametersToControls(TScanParameters* parameters) {
  if (parameters == nullptr) return;
  {
    const QSignalBlocker block(cmbTxlx);
    cmbTxlx->setCurrentIndex(static_cast<int>(parameters->ColorType()));
  }
  // The colour signal was blocked, so this call updates the contrast bar and the frame's colour
  // type by hand.
  cmbTxlxPropertiesChange();
  const std::string dpi = std::to_string(parameters->DPI());
  for (int i = 0; i < cmbFbl->Count(); ++i) {
    // The DPI is matched against the items' values. A DPI with no entry leaves the previous
    // selection in place.
    if (cmbFbl->GetComboItems(i)->Value() == dpi) {
      const QSignalBlocker block(cmbFbl);
      cmbFbl->setCurrentIndex(i);
      break;
    }
  }
  SetBar(sbLd, parameters->MinBrightness(), parameters->MaxBrightness(),
         parameters->Brightness(), parameters->BrightnessStep());
  SetBar(sbDbd, parameters->MinContrast(), parameters->MaxContrast(), parameters->Contrast(),
         parameters->ContrastStep());
  chkDBScan->setChecked(parameters->IsDbScan());
  chkShowUI->setChecked(parameters->ShowUI());
}

void TFrmScanConf::ControlsToParameters(TScanParameters* parameters) {
  if (parameters == nullptr) return;
  const int colour = cmbTxlx->currentIndex();
  // An index outside 0..2, for example -1 for an empty box, stores ctMon.
  parameters->SetColorType(colour >= 0 && colour <= 2 ? static_cast<TColorType>(colour)
                                                      : TColorType::ctMon);
  // If no resolution is selected or its value does not parse, the stored DPI is kept.
  parameters->SetDPI(NumberOr(cmbFbl->SelectedItem(), parameters->DPI()));
  // Bar positions are whole steps of a range the step divided, so the products
  // stay inside the stored range.
  const int32_t ls = DividingStep(parameters->BrightnessStep());
  parameters->SetMinBrightness(sbLd->minimum() * ls);
  parameters->SetMaxBrightness(sbLd->maximum() * ls);
  parameters->SetBrightness(sbLd->value() * ls);
  const int32_t cs = DividingStep(parameters->ContrastStep());
  parameters->SetMinContrast(sbDbd->minimum() * cs);
  parameters->SetMaxContrast(sbDbd->maximum() * cs);
  parameters->SetContrast(sbDbd->value() * cs);
  parameters->SetIsDbScan(chkDBScan->isChecked());
  parameters->SetShowUI(chkShowUI->isChecked());
}

int TFrmScanConf::SelectedScannerIndex() const {
  return NumberOr(cmbScanners->SelectedItem(), -1);
}

void TFrmScanConf::LoadRangesFromSource() {
  const int index = SelectedScannerIndex();
  // This does nothing until Prepare has set both pointers and a real source is selected.
  if (index < 0 || fTwainMain == nullptr || fScanParameters == nullptr) return;
  if (TTwainSource* source = fTwainMain->GetSource(index); source != nullptr) {
    pagrin::LoadRangesFromSource(*source, *fScanParameters);
  }
}

void TFrmScanConf::EnableScanControls(bool enable) {
  for (QWidget* w : {static_cast<QWidget*>(cmbTxlx), static_cast<QWidget*>(cmbFbl),
                     static_cast<QWidget*>(sbLd), static_cast<QWidget*>(sbDbd),
                     static_cast<QWidget*>(btnOK), static_cast<QWidget*>(chkDBScan)}) {
    w->setEnabled(enable);
  }
}

void TFrmScanConf::cmbScannersPropertiesChange() {
  if (fTwainMain == nullptr || fScanParameters == nullptr) return;
  const int index = SelectedScannerIndex();
  if (index < 0) {
    fScanParameters->SetScannerName("");
    fFram_ConFig->SetScanerName("");
    EnableScanControls(false);
  } else {
    TTwainSource* source = fTwainMain->GetSource(index);
    // A source that fails to load counts as unconnected and is not closed by the closer.
    const bool opened = source != nullptr && source->LoadSource();
    // Opened only for this handler.
    const SourceCloser closer(opened ? source : nullptr);
    if (opened) {
      fScanParameters->SetScannerName(source->ProductName());
      // Device ranges are read only when no stored values exist, so saved settings take priority.
      if (!fScanParameters->ParameterValueExists()) LoadRangesFromSource();
      ParametersToControls(fScanParameters);
      EnableScanControls(true);
      // Bilevel keeps the contrast bar disabled.
      cmbTxlxPropertiesChange();
      // The order matters: the name sets the frame's key and enabling, then the colour type, then
      // ReadValue fills the lists and loads the stored values.
      fFram_ConFig->SetScanerName(fScanParameters->ScannerName());
      fFram_ConFig->SetColorType(cmbTxlx->currentIndex());
      fFram_ConFig->ReadValue();
    } else {
      EnableScanControls(false);
      {
        const QSignalBlocker block(cmbScanners);
        // The scanner box goes back to the prompt entry so that Finish reports no scanner.
        cmbScanners->setCurrentIndex(0);
      }
      fFram_ConFig->SetScanerName("");
      ShowPrompt(PromptKind::kInformation, "未连接扫描仪");
    }
  }
  // This runs for every branch. An empty name after a failed or cleared pick unticks and disables
  // the duplex box.
  const bool duplex = DuplexOffered(fScanParameters->ScannerName());
  chkDBScan->setEnabled(duplex);
  if (!duplex) chkDBScan->setChecked(false);
}

void TFrmScanConf::cmbTxlxPropertiesChange() {
  const int colour = cmbTxlx->currentIndex();
  // Index 0 is bilevel, where contrast does not apply.
  const bool contrast = colour > 0;  // grey and colour
  sbDbd->setEnabled(contrast);
  lblDbd->setEnabled(contrast);
  fFram_ConFig->SetColorType(colour);
}

void TFrmScanConf::sbLdChange() { lblLd->setText(QString::number(sbLd->value())); }

void TFrmScanConf::sbDbdChange() { lblDbd->setText(QString::number(sbDbd->value())); }

void TFrmScanConf::btnOKClick() {
  // A disabled frame is not written. When UpdateValue returns false the dialog stays open.
  if (!fFram_ConFig->ConfigEnable() || fFram_ConFig->UpdateValue()) {
    fResult = true;
    accept();
  }
}

void TFrmScanConf::btnCancelClick() {
  fResult = false;
  reject();
}

// The form lives on the stack. Finish runs after exec returns but before the form is destroyed, so
// its controls can still be read.
int ShowScanConf(TMarletTwain& twain, TScanParameters& parameters, bool isSetup) {
  TFrmScanConf form(nullptr, parameters.Store());
  form.Prepare(twain, parameters, isSetup);
  form.exec();
  return form.Finish();
}

// Makes ShowScanConf the dialog that SetDefaultScanConfDialog's callers will open.
void InstallScanConfDialog() { SetDefaultScanConfDialog(&ShowScanConf); }

}  // namespace pagrin
