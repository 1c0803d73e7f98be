// The parts of the workbench window, by their names. Each widget carries its
// name as its object name as well, the status panels "StatusPanel0" to
// "StatusPanel2" (tests and the end-to-end driver find them by it). The window
// makes them and owns them through Qt's parent chain.
#pragma once

class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QSplitter;
class QStatusBar;
class QTabBar;
class QWidget;

namespace pagrin {

class TGroupBar;
class TMyImageButton;
class TScanIcoBar;
class TScanIcoBarViewer;

struct WorkbenchWindowWidgets {
  // The caption bar: the header pictures, the commands with their captions,
  // the version and the window buttons.
  QWidget* PanelMnu = nullptr;
  QLabel* Image2 = nullptr;
  QLabel* Image3 = nullptr;
  QLabel* Image4 = nullptr;
  TMyImageButton* btnScan = nullptr;
  TMyImageButton* btnSave = nullptr;
  TMyImageButton* btnClose = nullptr;
  TMyImageButton* btnOpen = nullptr;
  QLabel* Label1 = nullptr;
  QLabel* Label10 = nullptr;
  QLabel* Label11 = nullptr;
  QLabel* Label9 = nullptr;
  QLabel* labVer = nullptr;
  TMyImageButton* btnSysMnu = nullptr;
  TMyImageButton* btnMinMnu = nullptr;
  TMyImageButton* btnMaxMnu = nullptr;
  TMyImageButton* btnCloseMnu = nullptr;

  // The category panel: the document-type choice, the category bar with the
  // thumbnail strip and its page-number edit, the page navigation.
  QSplitter* Splitter1 = nullptr;
  QWidget* panelbar = nullptr;
  QWidget* pnl_FileType = nullptr;
  QComboBox* cmbFileTypes = nullptr;
  QWidget* Pnl_Bar = nullptr;
  TGroupBar* FGroupBar = nullptr;
  TScanIcoBar* FIcoBar = nullptr;
  QLineEdit* editPosition = nullptr;
  QWidget* Panel2 = nullptr;
  TMyImageButton* btnFirst = nullptr;
  TMyImageButton* btnPre = nullptr;
  QLineEdit* Edit1 = nullptr;
  TMyImageButton* btnNext = nullptr;
  TMyImageButton* btnLast = nullptr;

  // The centre with the page viewer.
  QSplitter* Splitter2 = nullptr;
  QWidget* Panel1 = nullptr;
  QLabel* ImgBg = nullptr;
  QWidget* PanelViewer = nullptr;
  TScanIcoBarViewer* FIcoBarViewer = nullptr;

  // The tool column.
  QWidget* PanelToolbar = nullptr;
  QLabel* ImgToolBg = nullptr;  // the tool column's background picture
  QLabel* Image1 = nullptr;     // the picture at the tool column's foot
  TMyImageButton* btnFitPage = nullptr;
  TMyImageButton* btnFitWidth = nullptr;
  TMyImageButton* btnOrgSize = nullptr;
  TMyImageButton* btnTrunLeft = nullptr;
  TMyImageButton* btnTrunRight = nullptr;
  TMyImageButton* btnDelete = nullptr;
  TMyImageButton* btnUnDelete = nullptr;

  // The document tabs and the status bar.
  QWidget* panelSheet = nullptr;
  QTabBar* pgList = nullptr;
  QStatusBar* StatusBar1 = nullptr;
  QLabel* StatusPanels[3] = {};

  // The signature box shown over the status bar's right end.
  QWidget* PanelSign = nullptr;
  QLabel* labSignStatus = nullptr;
  QLabel* LabSignOwner = nullptr;
  QLabel* LabSignBDate = nullptr;
  QLabel* LabSignEDate = nullptr;
  QLabel* LabSignTime = nullptr;

  // The strip's context menu and the caption bar's system menu.
  QMenu* PopMenuIcoBar = nullptr;
  QMenu* popSysMnu = nullptr;
};

}  // namespace pagrin
