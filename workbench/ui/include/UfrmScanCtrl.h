// The scan workbench window: a frameless, maximised window with its own
// caption bar, the category bar with the thumbnail strip on the left, the page
// viewer in the middle, the tool column on the right, the document tabs and the
// status bar at the bottom.
//
// The window is thin: every rule lives in the workbench controller. The window
// builds the layout, forwards each operator event to one controller method and
// implements the controller's ports (what the window shows, the operator's
// dialogs, the event pump, the clock and the window's place in front). Every
// handler runs guarded: an exception is shown to the operator and never
// crosses the event loop.
#pragma once

#include <QPointer>
#include <QWidget>
#include <memory>

#include "WorkbenchController.h"

class QComboBox;
class QEventLoop;
class QLabel;
class QLineEdit;
class QMenu;
class QSplitter;
class QStatusBar;
class QTabBar;

namespace pagrin {

class TGroupBar;
class TMyImageButton;
class TScanIcoBar;
class TScanIcoBarViewer;
class TScanImageItem;

// How many copies of the header's centre picture (tileWidth wide) fill a
// width: one per whole tile plus one for a remainder, and one when the tile is
// at least as wide as the space.
int HeaderTileCount(int width, int tileWidth);

class TfrmScanCtrl : public QWidget,
                     public workbench::IWorkbenchView,
                     public workbench::IWorkbenchPrompts,
                     public workbench::IEventPump,
                     public workbench::IClock,
                     public workbench::IForeground {
  Q_OBJECT

 public:
  static constexpr int kMinWidth = 1024;
  static constexpr int kMinHeight = 720;
  // Neither splitter accepts a narrower part: a drag of Splitter1 that would
  // leave the category panel narrower, or of Splitter2 the tool column (which
  // starts narrower), is refused and the handle stays where it was. The
  // category panel and the centre never go below it.
  static constexpr int kMinSplitPart = 118;
  static constexpr int kCaptionHeight = 62;
  // The tool column's width until Splitter2 is dragged.
  static constexpr int kToolbarWidth = 64;
  static constexpr int kStatusLeftWidth = 200;
  static constexpr int kStatusRightWidth = 100;
  // Width of the edge band where a press resizes the window.
  static constexpr int kResizeBorder = 4;

  // The window's outside world: the session's document types, the scanner,
  // the settings, the card and the device identities (none owned). The
  // window keeps the session's host signing itself.
  TfrmScanCtrl(ScanFileInfoList& types, workbench::IScanner& scanner,
               workbench::IWorkbenchSettings& settings, workbench::ICard& card,
               IDeviceIdResolver& devices);
  // The same with the host signing of the session's owner (not owned), which
  // sign requests use without the window.
  TfrmScanCtrl(ScanFileInfoList& types, workbench::THostSigning& signing,
               workbench::IScanner& scanner, workbench::IWorkbenchSettings& settings,
               workbench::ICard& card, IDeviceIdResolver& devices);
  ~TfrmScanCtrl() override;

  workbench::TWorkbenchController& Controller() { return *controller_; }

  // Makes this the program's main window (see the controller's program mode):
  // the close command's label reads "清空", closing the window ends the
  // program, and each show by the program starts an untitled document with
  // the document types of `fileTypesIni`. Call before the first show.
  void SetProgramMode(std::filesystem::path fileTypesIni);

  // One modal scan session (see the controller).
  bool DoScan(const NativeString& signmode, const NativeString& fileName,
              const std::filesystem::path& filePath, const NativeString& licFile,
              NativeString& retCode, NativeString& retMessage, int aSerialNo);

  // IWorkbenchView
  void SetStatusText(int panel, const std::string& text) override;
  void SetCategories(const std::vector<workbench::CategoryItem>& items, int active) override;
  void SetCategoryText(int index, const std::string& text) override;
  void SetCategoryVisible(int index, bool visible) override;
  void SetCategoryCount(int index, int count) override;
  void SetActiveCategory(int index) override;
  void SetFileTypeChoice(const workbench::FileTypeChoice& choice) override;
  void SetStripCells(const std::vector<workbench::StripCell>& cells) override;
  void AppendStripCell(const workbench::StripCell& cell) override;
  void SetStripCell(int index, const workbench::StripCell& cell) override;
  void SetStripThumbnail(int index, const Bitmap& ico) override;
  void LocateStripCell(int index) override;
  void SetStripModifiers(bool ctrl, bool shift) override;
  std::pair<int, int> VisibleStripRange() const override;
  int StripScrollPosition() const override;
  void SetStripScrollPosition(int position) override;
  void ShowPositionEdit(int cellIndex) override;
  void SetPageJumpText(const std::string& text) override;
  void ShowPage(const SharedBitmap& page, TViewMode mode, double zoom,
                std::optional<workbench::ImagePos> pos) override;
  void ClearViewer() override;
  void SetViewMode(TViewMode mode) override;
  workbench::ImagePos ViewerImagePos() const override;
  void SetPagesVisible(bool visible) override;
  void SetTabs(const std::vector<std::string>& titles, int active) override;
  void SetToolbarVisible(bool visible) override;
  void SetScanSaveEnabled(bool enabled) override;
  void ShowModal() override;
  void CloseWindow() override;
  void ShowModalPosting(std::function<void()> posted) override;
  void ShowModeless() override;
  void ShowSignBox(const workbench::SignBoxTexts& texts) override;
  void HideSignBox() override;
  void SetSaveCaption(const std::string& text) override;

  // IWorkbenchPrompts
  bool ShowMsg(PromptKind kind, const std::string& text) override;
  bool ConfirmList(const std::vector<std::string>& lines) override;
  std::optional<workbench::SaveListChoice> SaveList(
      const workbench::SaveListRequest& request) override;
  NativeString InputPin() override;
  std::vector<std::filesystem::path> OpenBitmapFiles() override;
  void ShowWaiting(const std::string& title, int steps) override;
  void StepWaiting(int step, const std::string& text) override;
  void CloseWaiting() override;

  // IEventPump, IClock, IForeground
  void ProcessPending() override;
  void Delay(uint32_t milliseconds) override;
  uint32_t TickMs() override;
  DateTime Now() override;
  bool IsActive() override;
  void BringToFront() override;

  // Parts of the window, by their names.
  QWidget* PanelMnu;
  QLabel* Image2;
  QLabel* Image3;
  QLabel* Image4;
  TMyImageButton* btnScan;
  TMyImageButton* btnSave;
  TMyImageButton* btnClose;
  TMyImageButton* btnOpen;
  QLabel* Label1;
  QLabel* Label10;
  QLabel* Label11;
  QLabel* Label9;
  QLabel* labVer;
  TMyImageButton* btnSysMnu;
  TMyImageButton* btnMinMnu;
  TMyImageButton* btnMaxMnu;
  TMyImageButton* btnCloseMnu;
  QSplitter* Splitter1;
  QWidget* panelbar;
  QWidget* pnl_FileType;
  QComboBox* cmbFileTypes;
  QWidget* Pnl_Bar;
  TGroupBar* FGroupBar;
  TScanIcoBar* FIcoBar;
  QLineEdit* editPosition;
  QWidget* Panel2;
  TMyImageButton* btnFirst;
  TMyImageButton* btnPre;
  QLineEdit* Edit1;
  TMyImageButton* btnNext;
  TMyImageButton* btnLast;
  QSplitter* Splitter2;
  QWidget* Panel1;
  QLabel* ImgBg;
  QWidget* PanelViewer;
  TScanIcoBarViewer* FIcoBarViewer;
  QWidget* PanelToolbar;
  QLabel* ImgToolBg;  // the tool column's background picture
  QLabel* Image1;     // the picture at the tool column's foot
  TMyImageButton* btnFitPage;
  TMyImageButton* btnFitWidth;
  TMyImageButton* btnOrgSize;
  TMyImageButton* btnTrunLeft;
  TMyImageButton* btnTrunRight;
  TMyImageButton* btnDelete;
  TMyImageButton* btnUnDelete;
  QWidget* panelSheet;
  QTabBar* pgList;
  QStatusBar* StatusBar1;
  QLabel* StatusPanels[3];
  // The signature box shown over the status bar's right end.
  QWidget* PanelSign = nullptr;
  QLabel* labSignStatus;
  QLabel* LabSignOwner;
  QLabel* LabSignBDate;
  QLabel* LabSignEDate;
  QLabel* LabSignTime;
  QMenu* PopMenuIcoBar;
  QMenu* popSysMnu;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  TfrmScanCtrl(ScanFileInfoList& types, std::unique_ptr<workbench::THostSigning> ownSigning,
               workbench::THostSigning* signing, workbench::IScanner& scanner,
               workbench::IWorkbenchSettings& settings, workbench::ICard& card,
               IDeviceIdResolver& devices);
  void BuildCaptionBar();
  void BuildLeftPanel();
  void BuildCentre();
  void BuildToolbar();
  void BuildSplitters();
  void BuildBottom();
  void BuildSignBox();
  void PlaceSignBox();
  void StatusBarMouseMove(QObject* watched, QEvent* event);
  void WireStrip();
  void WireCategoryBar();
  TMyImageButton* MakeButton(QWidget* parent, const char* name, int list, int firstIndex,
                             QSize size);
  void OnClick(TMyImageButton* button, std::function<void()> work);
  void ClickableLabel(QLabel* label, TMyImageButton* button);
  void LayoutCaptionBar();
  void PaintHeaderCentre();
  void LayoutPanel1();
  void LayoutToolbar();
  void ShowSignStatusColour();
  void ToggleMaximised();
  void ShowSysMenu();
  void CheckModifierKeys(QEvent* event);
  Qt::Edges EdgesAt(QPoint pos) const;
  bool BeginWindowDrag(QObject* watched, QEvent* event);
  bool OwnsDragEvent(QObject* watched) const;
  bool FollowWindowDrag(QObject* watched, QEvent* event);
  bool EndWindowDrag(QObject* watched, QEvent* event);
  void HidePositionEditOutside(QObject* watched, QEvent* event);
  bool FormMouseWheel(QObject* watched, QEvent* event);
  int CellIndexOf(QObject* cell) const;
  workbench::DragSource DragSourceOf(QObject* source) const;

  std::unique_ptr<workbench::ICard> card_;
  std::unique_ptr<workbench::THostSigning> ownSigning_;
  std::unique_ptr<workbench::TWorkbenchController> controller_;
  QEventLoop* modalLoop_ = nullptr;
  bool applying_ = false;  // the controller changes a widget: no event back
  QPixmap headerLeft_, headerRight_;
  QWidget* toolColumn_ = nullptr;  // the tool buttons, kept at the column's right edge

  // A left-button drag on the caption or an edge band. The window system
  // moves or resizes the window where it takes the request; elsewhere the
  // window follows the pointer itself.
  enum class DragKind {
    kNone,
    kCaptionPress,  // pressed on the caption, not yet moved the drag distance
    kSystem,        // the window system has taken the drag
    kMove,          // the window follows the pointer
    kResize,        // the window's `edges` follow the pointer
  };
  struct WindowDrag {
    DragKind kind = DragKind::kNone;
    Qt::Edges edges;
    QPoint pressGlobal;
    QRect startGeometry;
  };
  WindowDrag drag_;
};

}  // namespace pagrin
