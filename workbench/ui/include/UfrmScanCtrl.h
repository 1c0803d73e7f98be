// The scan workbench window: a frameless, maximised window with its own
// caption bar, the category bar with the thumbnail strip on the left, the page
// viewer in the middle, the tool column on the right, the document tabs and the
// status bar at the bottom.
//
// The window is thin: every rule lives in the workbench controller. The window
// builds the layout (WorkbenchWindowLayout.cpp), forwards each operator event
// to one controller method, and composes the controller's ports: what the
// window shows (WindowView), the operator's dialogs (WindowPrompts), the event
// pump with the clock and the window's place in front (WindowEventPump). Its
// frameless moving and resizing is FramelessWindowDrag's. Every handler runs
// guarded: an exception is shown to the operator and never crosses the event
// loop.
//
// The window says whether one of its commands is running (the read-only
// property commandRunning): true while a handler of the window, or the
// controller's handling of a page from the scanner, runs in the current event
// loop, also while it lets pending events run by hand; false while it waits
// in a nested loop (a message box or dialog it opened). The end-to-end driver
// acts only when no window says so.
#pragma once

#include <QPixmap>
#include <QWidget>
#include <memory>

#include "FramelessWindowDrag.h"
#include "EventGuard.h"
#include "WindowEventPump.h"
#include "WindowPrompts.h"
#include "WindowView.h"
#include "WorkbenchController.h"
#include "WorkbenchWindowWidgets.h"

class QLabel;

namespace pagrin {

class TBarItem;
class TMyImageButton;

// How many copies of the header's centre picture (tileWidth wide) fill a
// width: one per whole tile plus one for a remainder, and one when the tile is
// at least as wide as the space.
int HeaderTileCount(int width, int tileWidth);

class TfrmScanCtrl : public QWidget {
  Q_OBJECT
  Q_PROPERTY(bool commandRunning READ CommandRunning)

 public:
  // The window's title, also drawn into the header picture.
  static constexpr const char* kCaption = "海关PDF扫描采集";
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

  // The window's outside world: the session's document types, the scanner,
  // the settings, the card and the device identities (none owned). The
  // window keeps the session's host signing itself.
  TfrmScanCtrl(ScanFileInfoList& types, workbench::IScanner& scanner,
               workbench::IWorkbenchSettings& settings, workbench::ICard& card,
               IDeviceIdResolver& devices);
  // The same with the host signing of the session's owner (not owned), which
  // sign requests use without the window.
  TfrmScanCtrl(ScanFileInfoList& types, workbench::HostSigning& signing,
               workbench::IScanner& scanner, workbench::IWorkbenchSettings& settings,
               workbench::ICard& card, IDeviceIdResolver& devices);
  ~TfrmScanCtrl() override;

  workbench::WorkbenchController& Controller() { return *controller_; }

  // The parts of the window, by their names.
  const WorkbenchWindowWidgets& Widgets() const { return ui_; }
  // The controller's ports the window composes.
  WindowView& View() { return view_; }
  WindowPrompts& Prompts() { return prompts_; }
  WindowEventPump& EventPump() { return pump_; }

  // Whether one of the window's commands runs in the current event loop
  // (see RunningCommands).
  bool CommandRunning() const { return commands_.RunningInCurrentLoop(); }

  // Makes this the program's main window (see the controller's program mode):
  // the close command's label reads "清空", closing the window ends the
  // program, and each show by the program starts an untitled document with
  // the document types of `fileTypesIni`. Call before the first show.
  void SetProgramMode(std::filesystem::path fileTypesIni);

  // One modal scan session (see the controller).
  bool DoScan(const NativeString& signmode, const NativeString& fileName,
              const std::filesystem::path& filePath, const NativeString& licFile,
              NativeString& retCode, NativeString& retMessage, int aSerialNo);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  TfrmScanCtrl(ScanFileInfoList& types, std::unique_ptr<workbench::HostSigning> ownSigning,
               workbench::HostSigning* signing, workbench::IScanner& scanner,
               workbench::IWorkbenchSettings& settings, workbench::ICard& card,
               IDeviceIdResolver& devices);

  // The layout (WorkbenchWindowLayout.cpp).
  void BuildCaptionBar();
  void BuildLeftPanel();
  void BuildCentre();
  void BuildToolbar();
  void BuildSplitters();
  void BuildBottom();
  void BuildSignBox();
  TMyImageButton* MakeButton(QWidget* parent, const char* name, int list, int firstIndex,
                             QSize size);
  void OnClick(TMyImageButton* button, std::function<void()> work);
  void ClickableLabel(QLabel* label, TMyImageButton* button);
  void LayoutCaptionBar();
  void PaintHeaderCentre();
  void LayoutPanel1();
  void LayoutToolbar();

  // The events of the strip and the category bar.
  void WireStrip();
  void WireCategoryBar();
  void WireCategoryItem(TBarItem& item);
  int CellIndexOf(QObject* cell) const;
  workbench::DragSource DragSourceOf(QObject* source) const;

  // The application-wide event filter's parts.
  void ShowSysMenu();
  void StatusBarMouseMove(QObject* watched, QEvent* event);
  void CheckModifierKeys(QEvent* event);
  void HidePositionEditOutside(QObject* watched, QEvent* event);
  bool FormMouseWheel(QObject* watched, QEvent* event);

  WorkbenchWindowWidgets ui_;
  bool applying_ = false;  // the controller changes a widget: no event back
  RunningCommands commands_;  // every handler of the window runs as one of them
  WindowView view_;
  WindowPrompts prompts_;
  WindowEventPump pump_;
  FramelessWindowDrag frame_;
  std::unique_ptr<workbench::IScanner> scanner_;
  std::unique_ptr<workbench::ICard> card_;
  std::unique_ptr<workbench::HostSigning> ownSigning_;
  std::unique_ptr<workbench::WorkbenchController> controller_;
  QPixmap headerLeft_, headerRight_;
  QWidget* toolColumn_ = nullptr;  // the tool buttons, kept at the column's right edge
};

}  // namespace pagrin
