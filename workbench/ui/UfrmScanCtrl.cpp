/*
 * Frameless main scan window that owns the WorkbenchController and turns widget events into
 * controller calls. Its view, prompt and pump objects are the controller's ports, and the scanner
 * and card reach the controller through small wrappers. Every handler runs inside commands_.Run.
 * Handlers that react to selection or scrolling return early while applying_ is set, which the
 * view does while it changes widgets itself. An application-wide event filter handles keys, frame
 * presses, clicks on labels, the wheel and panel resizes. Construction and destruction follow a
 * fixed order between the category bar, viewer and controller.
 */
#include "UfrmScanCtrl.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QShowEvent>
#include <QSplitter>
#include <QStatusBar>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "BitmapFileReader.h"
#include "EventGuard.h"
#include "SongFont.h"
#include "UGroupBar.h"
#include "UMyImageButton.h"
#include "UScanIcoBar.h"
#include "UScanImageViewer.h"
#include "UfrmInputPassword.h"
#include "WidgetResources.h"

namespace pagrin {
namespace {

// A widget's rectangle in global coordinates.
QRect GlobalRect(const QWidget* widget) {
  // The widget's origin mapped to the screen, with its size unchanged.
  return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
}

// The card with one addition: a PIN the card refuses is not offered again.
class PinForgettingCard : public workbench::ICard {
 public:
  // Only a reference is kept, so the wrapped card must outlive this wrapper.
  explicit PinForgettingCard(workbench::ICard& card) : card_(card) {}
  bool ReadCertificate(const NativeString& pin, NativeString& certHex) override {
    const bool ok = card_.ReadCertificate(pin, certHex);
    // Any failed read drops the remembered PIN, whatever the cause, so the next PIN dialog opens
    // empty.
    if (!ok) ForgetRememberedPin();
    return ok;
  }
  bool SignDocument(UVuZUVDocs::TVuZUVDoc& doc, const std::filesystem::path& file,
                    const NativeString& pin, const NativeString& typeCode,
                    const NativeString& typeName, NativeString& retCode,
                    NativeString& retMessage) override {
    // Signing passes straight through; a failed signature does not forget the PIN.
    return card_.SignDocument(doc, file, pin, typeCode, typeName, retCode, retMessage);
  }
  bool SignDocument(UVuZUVDocs::TVuZUVDoc& doc, TMemoryStream& out, const NativeString& pin,
                    const NativeString& typeCode, const NativeString& typeName,
                    NativeString& retCode, NativeString& retMessage) override {
    return card_.SignDocument(doc, out, pin, typeCode, typeName, retCode, retMessage);
  }

 private:
  workbench::ICard& card_;
};

// The scanner with one addition: the controller's handling of a page counts
// as one of the window's commands (unguarded: its exceptions still reach the
// transfer).
class CommandCountingScanner : public workbench::IScanner {
 public:
  CommandCountingScanner(workbench::IScanner& scanner, RunningCommands& commands)
      : scanner_(scanner), commands_(commands) {}
  bool DoScan() override { return scanner_.DoScan(); }
  std::string ErrorMessage() override { return scanner_.ErrorMessage(); }
  NativeString CurrentName() override { return scanner_.CurrentName(); }
  bool Transferring() override { return scanner_.Transferring(); }
  void SetOnAcquire(workbench::AcquireHandler handler) override {
    // An empty handler is passed on as empty rather than wrapped, so the inner scanner still sees
    // that no handler is set.
    if (!handler) {
      scanner_.SetOnAcquire({});
      return;
    }
    // The wrapper captures this, so the window must outlive any transfer that can still call the
    // handler.
    scanner_.SetOnAcquire([this, handler = std::move(handler)](
                              int index, const SharedBitmap& page, bool& cancel, int dpi) {
      // The scope counts the page's handling as a running command for as long as the handler runs,
      // including when it throws.
      const RunningCommands::Scope command(commands_);
      handler(index, page, cancel, dpi);
    });
  }
  bool DoScanVx(bool showSetup) override { return scanner_.DoScanVx(showSetup); }
  bool DoScanConfig() override { return scanner_.DoScanConfig(); }
  bool Init() override { return scanner_.Init(); }

 private:
  workbench::IScanner& scanner_;
  RunningCommands& commands_;
};

}  // namespace

// --- creation ------------------------------------------------------------------------

TfrmScanCtrl::TfrmScanCtrl(ScanFileInfoList& types, workbench::IScanner& scanner,
                           workbench::IWorkbenchSettings& settings, workbench::ICard& card,
                           IDeviceIdResolver& devices)
    : TfrmScanCtrl(types, std::make_unique<workbench::HostSigning>(settings), nullptr, scanner,
                   settings, card, devices) {}

// Uses a signing object the caller keeps; the window does not own it.
TfrmScanCtrl::TfrmScanCtrl(ScanFileInfoList& types, workbench::HostSigning& signing,
                           workbench::IScanner& scanner, workbench::IWorkbenchSettings& settings,
                           workbench::ICard& card, IDeviceIdResolver& devices)
    : TfrmScanCtrl(types, nullptr, &signing, scanner, settings, card, devices) {}

// Both public constructors end here: a non-null signing is used as given, otherwise ownSigning is
// owned and used.
TfrmScanCtrl::TfrmScanCtrl(ScanFileInfoList& types,
                           std::unique_ptr<workbench::HostSigning> ownSigning,
                           workbench::HostSigning* signing, workbench::IScanner& scanner,
                           workbench::IWorkbenchSettings& settings, workbench::ICard& card,
                           IDeviceIdResolver& devices)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint),
      view_(*this, ui_, applying_, [this](TBarItem& item) { WireCategoryItem(item); }),
      prompts_(*this),
      pump_(*this),
      frame_(*this,
             [this](QObject* watched) {
               // Lets the frame helper pick out presses, moves and releases on Image2, Image3 and
               // Image4 among everything the event filter sees.
               return watched == ui_.Image2 || watched == ui_.Image3 || watched == ui_.Image4;
             }),
      scanner_(std::make_unique<CommandCountingScanner>(scanner, commands_)),
      card_(std::make_unique<PinForgettingCard>(card)),
      ownSigning_(std::move(ownSigning)) {
  InitWidgetResources();
  setObjectName(QStringLiteral("frmScanCtrl"));
  // Closing this window does not quit the application; SetProgramMode turns quitting on.
  setAttribute(Qt::WA_QuitOnClose, false);
  setWindowTitle(QString::fromUtf8(kCaption));
  setFont(SongFont(12));
  resize(1008, 576);
  setMinimumSize(kMinWidth, kMinHeight);

  // The controller resets tabs and status at its creation; the category bar
  // counts from the controller's page store: tabs and status come first, the
  // bar after the controller.
  BuildCaptionBar();
  BuildBottom();
  // pump_ fills three of the ports.
  workbench::WorkbenchPorts ports{view_,     prompts_, pump_,  pump_,   pump_,
                                  *scanner_, settings, *card_, devices, SharedBitmapFileReader()};
  controller_ = std::make_unique<workbench::WorkbenchController>(
      ports, types, signing != nullptr ? *signing : *ownSigning_);
  BuildLeftPanel();
  BuildCentre();
  BuildToolbar();

  // Top to bottom: the caption bar, the splitter that takes all spare height, the sheet tabs and
  // the status bar.
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);
  root->addWidget(ui_.PanelMnu);
  // The splitters must be built before Splitter1 can be added to the layout.
  BuildSplitters();
  root->addWidget(ui_.Splitter1, 1);
  root->addWidget(ui_.panelSheet);
  root->addWidget(ui_.StatusBar1);

  WireCategoryBar();
  WireStrip();
  BuildSignBox();
  // Filters events for every object in the application, so eventFilter sees events of all widgets
  // and of other windows too.
  qApp->installEventFilter(this);
}

TfrmScanCtrl::~TfrmScanCtrl() {
  // Removed first, so no event reaches the filter while widgets and the controller are torn down.
  qApp->removeEventFilter(this);
  // The category bar (with the strip in it) counts from the controller's page
  // store and the strip's events call the controller: both go first, with the
  // viewer, then the controller.
  delete ui_.FGroupBar;
  // The strip and the page-number edit were deleted with the category bar, so their pointers are
  // cleared without deleting them again.
  ui_.FGroupBar = nullptr;
  ui_.FIcoBar = nullptr;
  ui_.editPosition = nullptr;
  delete ui_.FIcoBarViewer;
  ui_.FIcoBarViewer = nullptr;
  controller_.reset();
}

void TfrmScanCtrl::StatusBarMouseMove(QObject* watched, QEvent* event) {
  auto* w = qobject_cast<QWidget*>(watched);
  // Only moves over the status bar or any of its child widgets count.
  if (w == nullptr || (w != ui_.StatusBar1 && !ui_.StatusBar1->isAncestorOf(w))) return;
  // The cast holds because the filter calls this only for MouseMove.
  const QPoint global = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
  const QPoint pos = ui_.StatusBar1->mapFromGlobal(global);
  // The controller gets the pointer in status-bar coordinates together with the bar's size.
  controller_->StatusBarMouseMove(pos.x(), pos.y(), ui_.StatusBar1->width(),
                                  ui_.StatusBar1->height());
}

void TfrmScanCtrl::WireCategoryBar() {
  ui_.FGroupBar->OnItemChange = [this](TBarItem*, int, int newIndex) {
    // Changes the view makes while applying categories are not sent back to the controller.
    if (applying_) return;
    commands_.Run([this, newIndex] { controller_->GroupBarItemChange(newIndex); });
  };
}

void TfrmScanCtrl::WireCategoryItem(TBarItem& item) {
  item.OnBarDragover = [this](QObject* sender, QObject* source, int, int, TDragState,
                              bool& accept) {
    // accept is written through the reference captured here, from inside Run.
    commands_.Run([&] {
      // A sender that is not a category item refuses the drag.
      auto* bar = qobject_cast<TBarItem*>(sender);
      accept = bar != nullptr &&
               controller_->BarItemDragOver(bar->ItemIndex(), DragSourceOf(source));
    });
  };
}

void TfrmScanCtrl::WireStrip() {
  ui_.FIcoBar->SetIcoBarViewer(ui_.FIcoBarViewer);
  ui_.FIcoBar->OnItemChanged = [this](TScanImageItem* item) {
    // Strip changes made by the view, and changes without an item, are ignored.
    if (applying_ || item == nullptr) return;
    commands_.Run([this, item] {
      // The selection is rebuilt from every cell on each change; for example cells 0, 2 and 3
      // selected give {0, 2, 3}.
      std::vector<int> selection;
      for (int i = 0; i < ui_.FIcoBar->Count(); ++i)
        if (ui_.FIcoBar->GetItems(i)->Selected()) selection.push_back(i);
      controller_->IcoBarItemChanged(item->Index(), selection);
    });
  };
  ui_.FIcoBar->OnScroll = [this](QObject*) {
    if (applying_) return;
    commands_.Run([this] { controller_->IcoBarScroll(); });
  };
  ui_.FIcoBar->OnItemDragOver = [this](QObject* sender, QObject* source, int, int, TDragState,
                                       bool& accept) {
    commands_.Run([&] {
      // The source is -1 when it is the viewer's image and not a cell.
      accept = controller_->IcoBarDragOver(CellIndexOf(source), CellIndexOf(sender),
                                           DragSourceOf(source));
    });
  };
  ui_.FIcoBar->OnItemDragDrop = [this](QObject*, QObject*, int, int) {
    commands_.Run([this] { controller_->IcoBarDragDrop(); });
  };
  ui_.FIcoBar->OnItemEndDrag = [this](QObject* sender, QObject* target, int, int) {
    commands_.Run([this, sender, target] {
      // Walks up from the drop target: the first category item or cell found decides, so a drop on
      // a cell's child widget counts as the cell.
      for (QObject* o = target; o != nullptr; o = o->parent()) {
        if (auto* item = qobject_cast<TBarItem*>(o)) {
          controller_->EndDragOnCategory(item->ItemIndex(), DragSourceOf(sender));
          return;
        }
        if (qobject_cast<TScanImageItem*>(o) != nullptr) {
          controller_->EndDragOnCell(CellIndexOf(sender), CellIndexOf(o));
          return;
        }
      }
      // A drop on neither a category nor a cell reaches the controller as cell -1.
      controller_->EndDragOnCell(CellIndexOf(sender), -1);
    });
  };
  // The viewer's image is dragged onto the same targets; its end of drag
  // goes to the same handler, with the image as sender.
  ui_.FIcoBarViewer->OnImageEndDrag = ui_.FIcoBar->OnItemEndDrag;
  // The strip asks for its menu through customContextMenuRequested and shows it itself.
  ui_.FIcoBar->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(ui_.FIcoBar, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
    commands_.Run([&] {
      // No menu on an empty strip.
      if (ui_.FIcoBar->Count() > 0) ui_.PopMenuIcoBar->exec(ui_.FIcoBar->mapToGlobal(pos));
    });
  });
}

// Walks the parents, so any child widget of a cell resolves to that cell's index; -1 when no cell
// encloses it, including for null.
int TfrmScanCtrl::CellIndexOf(QObject* cell) const {
  for (QObject* o = cell; o != nullptr; o = o->parent())
    if (auto* item = qobject_cast<TScanImageItem*>(o)) return item->Index();
  return -1;
}

workbench::DragSource TfrmScanCtrl::DragSourceOf(QObject* source) const {
  // Anything outside a cell, null included, counts as the viewer's image.
  return CellIndexOf(source) >= 0 ? workbench::DragSource::kThumbnail
                                  : workbench::DragSource::kViewerImage;
}

// --- the modal run -----------------------------------------------------------------------

bool TfrmScanCtrl::DoScan(const NativeString& signmode, const NativeString& fileName,
                          const std::filesystem::path& filePath, const NativeString& licFile,
                          NativeString& retCode, NativeString& retMessage, int aSerialNo) {
  return controller_->DoScan(signmode, fileName, filePath, licFile, retCode, retMessage,
                             aSerialNo);
}

void TfrmScanCtrl::closeEvent(QCloseEvent* event) {
  bool closes = false;
  commands_.Run([&] {
    // When the controller refuses, FormClose is not called and the close is ignored.
    closes = controller_->FormCloseQuery();
    if (closes) controller_->FormClose(ui_.panelbar->width());
  });
  if (!closes) {
    event->ignore();
    return;
  }
  event->accept();
  // Lets ShowModal's event loop end, so ShowModal returns.
  view_.EndModal();
}

void TfrmScanCtrl::SetProgramMode(std::filesystem::path fileTypesIni) {
  controller_->SetProgramMode(std::move(fileTypesIni));
  ui_.Label11->setText(QStringLiteral("清空"));
  ui_.Label11->adjustSize();
  // Centres the label under btnClose; for example a button at x 100 with width 60 and a label 40
  // wide puts the label at x 110.
  ui_.Label11->move(ui_.btnClose->x() + (ui_.btnClose->width() - ui_.Label11->width()) / 2,
                    ui_.Label11->y());
  // In program mode, closing this window may end the application.
  setAttribute(Qt::WA_QuitOnClose, true);
}

void TfrmScanCtrl::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The window system shows the window again when it is restored from the
  // task bar: that is no new start.
  if (!event->spontaneous()) commands_.Run([this] { controller_->WindowShown(); });
}

// --- window behaviour -------------------------------------------------------------------

void TfrmScanCtrl::ShowSysMenu() {
  // The menu opens at the button's bottom-left corner.
  ui_.popSysMnu->exec(ui_.btnSysMnu->mapToGlobal(QPoint(0, ui_.btnSysMnu->height())));
}

void TfrmScanCtrl::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  commands_.Run([this] { LayoutCaptionBar(); });
}

bool TfrmScanCtrl::eventFilter(QObject* watched, QEvent* event) {
  // Set to true when the event must not reach its widget.
  bool consumed = false;
  commands_.Run([&] {
    switch (event->type()) {
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
        // Only while this window is active, so keys typed in other windows do not change the
        // modifier state.
        if (isActiveWindow()) CheckModifierKeys(event);
        break;
      case QEvent::MouseButtonPress:
        // Runs before the frame check, so a press elsewhere hides the edit even when the frame
        // takes the press.
        HidePositionEditOutside(watched, event);
        if (frame_.OnPress(watched, event)) {
          consumed = true;
          break;
        }
        // A label whose "clicks" property holds an image button passes left presses to that
        // button's Click; the press still reaches the label.
        if (auto* label = qobject_cast<QLabel*>(watched)) {
          auto* me = static_cast<QMouseEvent*>(event);
          if (me->button() != Qt::LeftButton) break;
          if (auto* button = qobject_cast<TMyImageButton*>(
                  label->property("clicks").value<QObject*>()))
            button->Click();
        }
        break;
      case QEvent::Wheel:
        consumed = FormMouseWheel(watched, event);
        break;
      case QEvent::MouseMove:
        consumed = frame_.OnMove(watched, event);
        // The status bar only sees moves the frame did not take.
        if (!consumed) StatusBarMouseMove(watched, event);
        break;
      case QEvent::MouseButtonRelease:
        consumed = frame_.OnRelease(watched, event);
        break;
      case QEvent::MouseButtonDblClick:
        // Double clicks always go on to their widget.
        frame_.OnDoubleClick(watched);
        break;
      case QEvent::Resize:
        // After Panel1 resizes, the sign box is placed again, but only while it is shown.
        if (watched == ui_.Panel1) {
          LayoutPanel1();
          if (ui_.PanelSign != nullptr && ui_.PanelSign->isVisible()) view_.PlaceSignBox();
        }
        if (watched == ui_.PanelToolbar) LayoutToolbar();
        break;
      default:
        break;
    }
  });
  return consumed;
}

void TfrmScanCtrl::CheckModifierKeys(QEvent* event) {
  auto* ke = static_cast<QKeyEvent*>(event);
  // Auto-repeated keys are skipped, so one press gives one KeyDown.
  if (ke->isAutoRepeat()) return;
  int key = ke->key();
  // Shift and Control become the workbench's codes; any other key goes on as its Qt key code.
  if (key == Qt::Key_Shift)
    key = workbench::kKeyShift;
  else if (key == Qt::Key_Control)
    key = workbench::kKeyControl;
  if (event->type() == QEvent::KeyPress)
    controller_->KeyDown(key);
  else
    controller_->KeyUp(key);
}

void TfrmScanCtrl::HidePositionEditOutside(QObject* watched, QEvent* event) {
  if (!ui_.editPosition->isVisible()) return;
  auto* w = qobject_cast<QWidget*>(watched);
  // Only presses in this window can hide the edit.
  if (w == nullptr || w->window() != this) return;
  const QPoint global = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
  // A press inside the edit keeps it open.
  if (!GlobalRect(ui_.editPosition).contains(global)) ui_.editPosition->setVisible(false);
}

// Any wheel in the window hides the page-number edit. Over the category bar
// the wheel scrolls the strip (which ignores the wheel itself), over the
// viewer panel it scrolls the viewer. The pointer and both rectangles are
// compared in global coordinates. Returns whether the wheel was used here;
// it then reaches no widget, so that nothing scrolls twice.
bool TfrmScanCtrl::FormMouseWheel(QObject* watched, QEvent* event) {
  auto* w = qobject_cast<QWidget*>(watched);
  if (w == nullptr || w->window() != this) return false;
  ui_.editPosition->setVisible(false);
  auto* wheel = static_cast<QWheelEvent*>(event);
  const int delta = wheel->angleDelta().y();
  // A wheel with no vertical delta is left for the widget.
  if (delta == 0) return false;
  const QPoint global = wheel->globalPosition().toPoint();
  if (GlobalRect(ui_.FGroupBar).contains(global)) {
    // Over the category bar the strip scrolls, not the bar.
    ui_.FIcoBar->DoMyMouseWheel(delta);
    return true;
  }
  if (GlobalRect(ui_.PanelViewer).contains(global)) {
    ui_.FIcoBarViewer->DoMyMouseWheel(delta);
    return true;
  }
  return false;
}

}  // namespace pagrin
