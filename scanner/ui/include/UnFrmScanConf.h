// The scan-settings dialog: scanner, colour type, resolution, brightness,
// contrast, duplex, the driver's own interface and, for the Founder GI
// models, the driver settings frame. ShowScanConf runs it modally over an
// open TWAIN session and returns the index of the chosen source (negative for
// none: cancelled, or OK without a scanner).
//
// Widgets carry the names below as object names. The combo boxes are
// drop-down lists whose change handlers run on the operator's picks only
// (`activated`); selections made in code run none.
#pragma once

#include <QCheckBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>

#include "UFram_GIConfig.h"
#include "UMyComboBox.h"
#include "UScanParameters.h"
#include "UnMarletTwain.h"

namespace pagrin {

class TFrmScanConf : public QDialog {
 public:
  // The driver frame reads and writes through `store`.
  explicit TFrmScanConf(QWidget* parent = nullptr,
                        RegistryStore& store = RegistryStore::CurrentUser());

  // Captions by IsSetup, the scanner entries (the last scanner preselected
  // without running the change handler) and the parameters' values.
  void Prepare(TMarletTwain& twain, TScanParameters& parameters, bool isSetup);
  // After the modal run: the chosen index when closed with OK (the controls
  // written back and saved), kScanConfNoScanner when closed with OK and no
  // scanner chosen, else kScanConfCancelled.
  int Finish();

  void ParametersToControls(TScanParameters* parameters);
  void ControlsToParameters(TScanParameters* parameters);
  // The brightness and contrast ranges of the selected source (open).
  void LoadRangesFromSource();

  // Handlers.
  void cmbScannersPropertiesChange();
  void cmbTxlxPropertiesChange();
  void sbLdChange();
  void sbDbdChange();
  void btnOKClick();
  void btnCancelClick();

  bool Result() const { return fResult; }
  TFram_Config* FramConfig() const { return fFram_ConFig; }

  QLabel* Label4;
  TMyComboBox* cmbScanners;
  QLabel* Label7;
  TMyComboBox* cmbTxlx;
  QLabel* Label8;
  TMyComboBox* cmbFbl;
  QLabel* Label10;
  QScrollBar* sbLd;
  QLabel* lblLd;
  QLabel* Label9;
  QScrollBar* sbDbd;
  QLabel* lblDbd;
  QGroupBox* GroupBox1;
  TFram_GIConfig* Fram_GIConfig1;
  QCheckBox* chkDBScan;
  QLabel* Label1;
  QCheckBox* chkShowUI;
  QPushButton* btnOK;
  QPushButton* btnCancel;

 private:
  void BuildControls();
  // cmbTxlx, cmbFbl, sbLd, sbDbd, btnOK and chkDBScan.
  void EnableScanControls(bool enable);
  int SelectedScannerIndex() const;

  TMarletTwain* fTwainMain = nullptr;
  TScanParameters* fScanParameters = nullptr;
  bool fResult = false;
  TFram_Config* fFram_ConFig = nullptr;
};

// Builds the dialog, runs it modally and applies the choice.
int ShowScanConf(TMarletTwain& twain, TScanParameters& parameters, bool isSetup);
// Makes ShowScanConf the dialog of every scanner controller given none.
void InstallScanConfDialog();

}  // namespace pagrin
