#include "UfrmScanCtrl.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QEventLoop>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScreen>
#include <QShowEvent>
#include <QSplitter>
#include <QStatusBar>
#include <QTabBar>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QWindow>
#include <chrono>

#include "BitmapFileReader.h"
#include "DelphiColor.h"
#include "EventGuard.h"
#include "ListViewDialog.h"
#include "SongFont.h"
#include "UFrmMsgInfo.h"
#include "UGroupBar.h"
#include "UMyImageButton.h"
#include "UScanIcoBar.h"
#include "UScanImageViewer.h"
#include "UfrmInputPassword.h"
#include "UfrmOptions.h"
#include "UfrmWaiting.h"
#include "UnGlobalFun.h"
#include "WidgetResources.h"

namespace pagrin {

using workbench::CategoryItem;
using workbench::StripCell;

namespace {

constexpr const char* kCaption = "海关PDF扫描采集";
constexpr uint32_t kGrey = 0x999999;       // RGB 153, 153, 153
constexpr uint32_t kLightGrey = 0xD6D6D6;  // RGB 214, 214, 214
constexpr int kHeaderLeftWidth = 411;
constexpr int kHeaderRightWidth = 613;
constexpr int kHeaderTileWidth = 16;
constexpr int kVerOffset = 465;
constexpr int kFileTypePanelHeight = 28;
constexpr int kFileTypeComboWidth = 112;
constexpr int kNavPanelHeight = 30;
constexpr int kTabPanelHeight = 25;
// The page-number edit over a cell: its width and its place from the cell's
// top-left corner (over the cell's page number).
constexpr int kPositionEditWidth = 75;
constexpr int kPositionEditLeft = 12;
constexpr int kPositionEditTop = 120;
// The save's confirmation window.
constexpr int kConfirmWidth = 400;
constexpr int kConfirmHeight = 200;

QString Q(const std::string& text) { return QString::fromStdString(text); }

// A widget's rectangle in global coordinates.
QRect GlobalRect(const QWidget* widget) {
  return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
}

// The image lists of the window's buttons, loaded once.
const TMyImageButton::TImageList& ImageList(int list) {
  static const TMyImageButton::TImageList lists[4] = {
      TMyImageButton::LoadImageList(kImageList1Picture, {48, 47}),
      TMyImageButton::LoadImageList(kImageList2Picture, {29, 20}),
      TMyImageButton::LoadImageList(kImageList3Picture, {53, 54}),
      TMyImageButton::LoadImageList(kImageList4Picture, {20, 22}),
  };
  return lists[list - 1];
}

// The header's pictures: a dark blue band with a lighter line at its foot.
// The middle tile is one row taller and is stretched to the caption's height,
// which puts its line on the same row as the line of the caption-high side
// pictures.
QPixmap HeaderPicture(int width, int height, bool withTitle) {
  QPixmap pic(width, height);
  QPainter p(&pic);
  QLinearGradient band(0, 0, 0, pic.height());
  band.setColorAt(0, QColor(28, 74, 140));
  band.setColorAt(1, QColor(12, 42, 92));
  p.fillRect(pic.rect(), band);
  p.setPen(QColor(90, 150, 220));
  p.drawLine(0, pic.height() - 2, width, pic.height() - 2);
  if (withTitle) {
    p.setPen(QColor(255, 255, 255, 60));
    QFont f = SongFont(26);
    f.setBold(true);
    p.setFont(f);
    p.drawText(QRect(width - 300, 0, 290, pic.height()), Qt::AlignVCenter | Qt::AlignRight,
               QString::fromUtf8(kCaption));
  }
  return pic;
}

// The card with one addition: a PIN the card refuses is not offered again.
class PinForgettingCard : public workbench::ICard {
 public:
  explicit PinForgettingCard(workbench::ICard& card) : card_(card) {}
  bool ReadCertificate(const NativeString& pin, NativeString& certHex) override {
    const bool ok = card_.ReadCertificate(pin, certHex);
    if (!ok) ForgetRememberedPin();
    return ok;
  }
  bool SignDocument(UVuZUVDocs::TVuZUVDoc& doc, const std::filesystem::path& file,
                    const NativeString& pin, const NativeString& typeCode,
                    const NativeString& typeName, NativeString& retCode,
                    NativeString& retMessage) override {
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

// A splitter whose handles ask before they move: a position the rule refuses
// leaves the handle where it was, so the parts keep their sizes. (A minimum
// width would instead stop the handle at the limit and hold the part at that
// width from the start.)
class TCheckedSplitter final : public QSplitter {
 public:
  // Whether the handle may move to `pos` (in the splitter's coordinates).
  using TCanResize = std::function<bool(int pos)>;

  TCheckedSplitter(QWidget* parent, TCanResize canResize)
      : QSplitter(Qt::Horizontal, parent), canResize_(std::move(canResize)) {
    setOpaqueResize(true);
  }

 protected:
  QSplitterHandle* createHandle() override { return new Handle(*this); }

 private:
  class Handle final : public QSplitterHandle {
   public:
    explicit Handle(TCheckedSplitter& owner)
        : QSplitterHandle(Qt::Horizontal, &owner), owner_(owner) {}

   protected:
    void mousePressEvent(QMouseEvent* event) override {
      if (event->button() == Qt::LeftButton) {
        pressed_ = true;
        pressOffset_ = static_cast<int>(event->position().x());
      }
      QSplitterHandle::mousePressEvent(event);
    }
    void mouseMoveEvent(QMouseEvent* event) override {
      if (!pressed_) return;
      const int pos =
          owner_.mapFromGlobal(event->globalPosition().toPoint()).x() - pressOffset_;
      if (owner_.canResize_(pos)) moveSplitter(pos);
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
      if (event->button() == Qt::LeftButton) pressed_ = false;
      QSplitterHandle::mouseReleaseEvent(event);
    }

   private:
    TCheckedSplitter& owner_;
    bool pressed_ = false;
    int pressOffset_ = 0;
  };

  TCanResize canResize_;
};

QWidget* Panel(QWidget* parent, const char* name, uint32_t bgr) {
  auto* w = new QWidget(parent);
  w->setObjectName(QString::fromLatin1(name));
  w->setAutoFillBackground(true);
  QPalette pal = w->palette();
  pal.setColor(QPalette::Window, ColorFromBgr(bgr));
  w->setPalette(pal);
  return w;
}

// The window's geometry after its `edges` were dragged by `delta` from
// `start`. A dragged edge stops where the window would get smaller than
// `minimum`; the opposite edge stays where it was.
QRect ResizedGeometry(const QRect& start, Qt::Edges edges, QPoint delta, QSize minimum) {
  int left = start.x();
  int top = start.y();
  int right = start.x() + start.width();
  int bottom = start.y() + start.height();
  if (edges.testFlag(Qt::LeftEdge)) left = std::min(left + delta.x(), right - minimum.width());
  if (edges.testFlag(Qt::RightEdge)) right = std::max(right + delta.x(), left + minimum.width());
  if (edges.testFlag(Qt::TopEdge)) top = std::min(top + delta.y(), bottom - minimum.height());
  if (edges.testFlag(Qt::BottomEdge))
    bottom = std::max(bottom + delta.y(), top + minimum.height());
  return QRect(left, top, right - left, bottom - top);
}

}  // namespace

int HeaderTileCount(int width, int tileWidth) {
  if (tileWidth <= 0) return 0;
  if (tileWidth >= width) return 1;
  return width / tileWidth + (width % tileWidth != 0 ? 1 : 0);
}

// --- creation ------------------------------------------------------------------------

TfrmScanCtrl::TfrmScanCtrl(ScanFileInfoList& types, workbench::IScanner& scanner,
                           workbench::IWorkbenchSettings& settings, workbench::ICard& card,
                           IDeviceIdResolver& devices)
    : TfrmScanCtrl(types, std::make_unique<workbench::THostSigning>(settings), nullptr, scanner,
                   settings, card, devices) {}

TfrmScanCtrl::TfrmScanCtrl(ScanFileInfoList& types, workbench::THostSigning& signing,
                           workbench::IScanner& scanner, workbench::IWorkbenchSettings& settings,
                           workbench::ICard& card, IDeviceIdResolver& devices)
    : TfrmScanCtrl(types, nullptr, &signing, scanner, settings, card, devices) {}

TfrmScanCtrl::TfrmScanCtrl(ScanFileInfoList& types,
                           std::unique_ptr<workbench::THostSigning> ownSigning,
                           workbench::THostSigning* signing, workbench::IScanner& scanner,
                           workbench::IWorkbenchSettings& settings, workbench::ICard& card,
                           IDeviceIdResolver& devices)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint),
      card_(std::make_unique<PinForgettingCard>(card)),
      ownSigning_(std::move(ownSigning)) {
  InitWidgetResources();
  setObjectName(QStringLiteral("frmScanCtrl"));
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
  workbench::WorkbenchPorts ports{*this,   *this,    *this,  *this,   *this,
                                  scanner, settings, *card_, devices, SharedBitmapFileReader()};
  controller_ = std::make_unique<workbench::TWorkbenchController>(
      ports, types, signing != nullptr ? *signing : *ownSigning_);
  BuildLeftPanel();
  BuildCentre();
  BuildToolbar();

  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);
  root->addWidget(PanelMnu);
  BuildSplitters();
  root->addWidget(Splitter1, 1);
  root->addWidget(panelSheet);
  root->addWidget(StatusBar1);

  WireCategoryBar();
  WireStrip();
  BuildSignBox();
  qApp->installEventFilter(this);
}

void TfrmScanCtrl::BuildSplitters() {
  // Category panel | Splitter1 | centre | Splitter2 | tool column. The centre
  // takes what the window gains or loses.
  Splitter2 = new TCheckedSplitter(this, [this](int pos) {
    return Splitter2->width() - pos - Splitter2->handleWidth() >= kMinSplitPart;
  });
  Splitter2->setObjectName(QStringLiteral("Splitter2"));
  Splitter2->setChildrenCollapsible(false);
  Splitter2->setHandleWidth(4);
  Splitter2->addWidget(Panel1);
  Splitter2->addWidget(PanelToolbar);
  Splitter2->setStretchFactor(0, 1);
  Splitter2->setStretchFactor(1, 0);

  Splitter1 = new TCheckedSplitter(this, [](int pos) { return pos >= kMinSplitPart; });
  Splitter1->setObjectName(QStringLiteral("Splitter1"));
  Splitter1->setChildrenCollapsible(false);
  Splitter1->setHandleWidth(4);
  Splitter1->addWidget(panelbar);
  Splitter1->addWidget(Splitter2);
  Splitter1->setStretchFactor(0, 0);
  Splitter1->setStretchFactor(1, 1);

  const int barWidth = controller_->InitialBarWidth();
  const int rest = std::max(width() - barWidth - Splitter1->handleWidth(),
                            kMinSplitPart + Splitter2->handleWidth() + kToolbarWidth);
  Splitter1->setSizes({barWidth, rest});
  Splitter2->setSizes({rest - Splitter2->handleWidth() - kToolbarWidth, kToolbarWidth});
}

TfrmScanCtrl::~TfrmScanCtrl() {
  qApp->removeEventFilter(this);
  // The category bar (with the strip in it) counts from the controller's page
  // store and the strip's events call the controller: both go first, with the
  // viewer, then the controller.
  delete FGroupBar;
  FGroupBar = nullptr;
  FIcoBar = nullptr;
  editPosition = nullptr;
  delete FIcoBarViewer;
  FIcoBarViewer = nullptr;
  controller_.reset();
}

TMyImageButton* TfrmScanCtrl::MakeButton(QWidget* parent, const char* name, int list,
                                         int firstIndex, QSize size) {
  auto* b = new TMyImageButton(parent);
  b->setObjectName(QString::fromLatin1(name));
  b->SetImageList(&ImageList(list));
  b->SetImageIndex(firstIndex);
  b->SetActiveIndex(firstIndex + 1);
  b->SetDownIndex(firstIndex + 2);
  b->setFixedSize(size);
  return b;
}

void TfrmScanCtrl::OnClick(TMyImageButton* button, std::function<void()> work) {
  button->OnClick = [work = std::move(work)] { RunGuarded(work); };
}

void TfrmScanCtrl::ClickableLabel(QLabel* label, TMyImageButton* button) {
  // The application event filter (below) sees the label's presses.
  label->setProperty("clicks", QVariant::fromValue<QObject*>(button));
}

void TfrmScanCtrl::BuildCaptionBar() {
  PanelMnu = new QWidget(this);
  PanelMnu->setObjectName(QStringLiteral("PanelMnu"));
  PanelMnu->setFixedHeight(kCaptionHeight);
  headerLeft_ = HeaderPicture(kHeaderLeftWidth, kCaptionHeight, false);
  headerRight_ = HeaderPicture(kHeaderRightWidth, kCaptionHeight, true);
  Image4 = new QLabel(PanelMnu);
  Image4->setObjectName(QStringLiteral("Image4"));
  Image2 = new QLabel(PanelMnu);
  Image2->setObjectName(QStringLiteral("Image2"));
  Image2->setPixmap(headerLeft_);
  Image3 = new QLabel(PanelMnu);
  Image3->setObjectName(QStringLiteral("Image3"));
  Image3->setPixmap(headerRight_);

  btnScan = MakeButton(PanelMnu, "btnScan", 1, 0, {48, 47});
  btnSave = MakeButton(PanelMnu, "btnSave", 1, 3, {48, 47});
  btnClose = MakeButton(PanelMnu, "btnClose", 1, 6, {48, 47});
  btnOpen = MakeButton(PanelMnu, "btnOpen", 1, 3, {48, 47});
  btnOpen->setVisible(false);
  const int xs[] = {14, 113, 230, 350};
  TMyImageButton* top[] = {btnScan, btnSave, btnClose, btnOpen};
  const char* captions[] = {"扫描", "签章保存", "关闭", "打开"};
  const char* labelNames[] = {"Label1", "Label10", "Label11", "Label9"};
  QLabel* labels[4];
  for (int i = 0; i < 4; ++i) {
    top[i]->move(xs[i], 0);
    labels[i] = new QLabel(QString::fromUtf8(captions[i]), PanelMnu);
    labels[i]->setObjectName(QString::fromLatin1(labelNames[i]));
    labels[i]->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    labels[i]->adjustSize();
    labels[i]->move(xs[i] + (48 - labels[i]->width()) / 2, 47);
  }
  Label1 = labels[0];
  Label10 = labels[1];
  Label11 = labels[2];
  Label9 = labels[3];
  Label9->setVisible(false);
  ClickableLabel(Label1, btnScan);
  ClickableLabel(Label10, btnSave);
  ClickableLabel(Label11, btnClose);
  ClickableLabel(Label9, btnOpen);

  labVer = new QLabel(Q("Ver " + GetModuleVersionStr()), PanelMnu);
  labVer->setObjectName(QStringLiteral("labVer"));
  labVer->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
  labVer->adjustSize();

  btnSysMnu = MakeButton(PanelMnu, "btnSysMnu", 2, 0, {29, 20});
  btnMinMnu = MakeButton(PanelMnu, "btnMinMnu", 2, 3, {29, 20});
  btnMaxMnu = MakeButton(PanelMnu, "btnMaxMnu", 2, 6, {29, 20});
  btnCloseMnu = MakeButton(PanelMnu, "btnCloseMnu", 2, 9, {29, 20});

  OnClick(btnScan, [this] { controller_->ScanCommand(); });
  OnClick(btnSave, [this] { controller_->SaveCommand(); });
  OnClick(btnClose, [this] { controller_->CloseCommand(); });
  OnClick(btnOpen, [this] { controller_->btnOpenClick(); });
  OnClick(btnCloseMnu, [this] { close(); });
  OnClick(btnMaxMnu, [this] { ToggleMaximised(); });
  OnClick(btnMinMnu, [this] { showMinimized(); });
  OnClick(btnSysMnu, [this] { ShowSysMenu(); });

  popSysMnu = new QMenu(this);
  popSysMnu->setObjectName(QStringLiteral("popSysMnu"));
  QAction* options = popSysMnu->addAction(QStringLiteral("设置"));
  connect(options, &QAction::triggered, this, [] {
    RunGuarded([] {
      TfrmOptions dialog;
      dialog.setAttribute(Qt::WA_QuitOnClose, false);
      dialog.exec();
    });
  });
}

void TfrmScanCtrl::BuildLeftPanel() {
  panelbar = Panel(this, "panelbar", 0xFFFFFF);
  panelbar->setMinimumWidth(kMinSplitPart);
  auto* column = new QVBoxLayout(panelbar);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  pnl_FileType = new QWidget(panelbar);
  pnl_FileType->setObjectName(QStringLiteral("pnl_FileType"));
  pnl_FileType->setFixedHeight(kFileTypePanelHeight);
  cmbFileTypes = new QComboBox(pnl_FileType);
  cmbFileTypes->setObjectName(QStringLiteral("cmbFileTypes"));
  cmbFileTypes->setGeometry(4, 3, kFileTypeComboWidth, kFileTypePanelHeight - 6);
  pnl_FileType->setVisible(false);
  connect(cmbFileTypes, &QComboBox::currentTextChanged, this, [this](const QString& text) {
    if (applying_) return;
    RunGuarded([&] { controller_->FileTypeTextChanged(text.toStdString()); });
  });
  column->addWidget(pnl_FileType);

  Pnl_Bar = new QWidget(panelbar);
  Pnl_Bar->setObjectName(QStringLiteral("Pnl_Bar"));
  column->addWidget(Pnl_Bar, 1);
  FGroupBar = new TGroupBar(Pnl_Bar, &controller_->Store());
  FGroupBar->setObjectName(QStringLiteral("FGroupBar"));

  FIcoBar = new TScanIcoBar(FGroupBar);
  FIcoBar->setObjectName(QStringLiteral("FIcoBar"));
  editPosition = new QLineEdit(FIcoBar->viewport());
  editPosition->setObjectName(QStringLiteral("editPosition"));
  editPosition->setFixedWidth(kPositionEditWidth);
  editPosition->setVisible(false);
  connect(editPosition, &QLineEdit::returnPressed, this, [this] {
    RunGuarded([this] {
      if (controller_->ChangePageNumber(editPosition->text().toStdString()))
        editPosition->setVisible(false);
    });
  });

  Panel2 = new QWidget(panelbar);
  Panel2->setObjectName(QStringLiteral("Panel2"));
  Panel2->setFixedHeight(kNavPanelHeight);
  auto* nav = new QHBoxLayout(Panel2);
  nav->setContentsMargins(0, 4, 0, 4);
  nav->setSpacing(0);
  btnFirst = MakeButton(Panel2, "btnFirst", 4, 0, {20, 22});
  btnPre = MakeButton(Panel2, "btnPre", 4, 3, {20, 22});
  btnNext = MakeButton(Panel2, "btnNext", 4, 6, {20, 22});
  btnLast = MakeButton(Panel2, "btnLast", 4, 9, {20, 22});
  Edit1 = new QLineEdit(Panel2);
  Edit1->setObjectName(QStringLiteral("Edit1"));
  Edit1->setAlignment(Qt::AlignCenter);
  // Left group 38 px, right group 41 px, the edit between them.
  nav->addWidget(btnFirst);
  nav->addWidget(btnPre);
  nav->addWidget(Edit1, 1);
  nav->addWidget(btnNext);
  nav->addWidget(btnLast);
  column->addWidget(Panel2);
  OnClick(btnFirst, [this] { controller_->First(); });
  OnClick(btnPre, [this] { controller_->Prior(); });
  OnClick(btnNext, [this] { controller_->Next(); });
  OnClick(btnLast, [this] { controller_->Last(); });
  connect(Edit1, &QLineEdit::returnPressed, this,
          [this] { RunGuarded([this] { controller_->JumpToPage(Edit1->text().toStdString()); }); });

  PopMenuIcoBar = new QMenu(this);
  PopMenuIcoBar->setObjectName(QStringLiteral("PopMenuIcoBar"));
  connect(PopMenuIcoBar->addAction(QStringLiteral("删除")), &QAction::triggered, this,
          [this] { RunGuarded([this] { controller_->PopDelete(); }); });
  connect(PopMenuIcoBar->addAction(QStringLiteral("撤销删除")), &QAction::triggered, this,
          [this] { RunGuarded([this] { controller_->PopUnDelete(); }); });
  connect(PopMenuIcoBar->addAction(QStringLiteral("更改页码")), &QAction::triggered, this,
          [this] { RunGuarded([this] { controller_->PopChangeIndex(); }); });
  PopMenuIcoBar->addAction(QStringLiteral("取消"));
}

void TfrmScanCtrl::BuildCentre() {
  Panel1 = Panel(this, "Panel1", kGrey);
  Panel1->setMinimumWidth(kMinSplitPart);
  // The background picture under the viewer, painted grey.
  ImgBg = new QLabel(Panel1);
  ImgBg->setObjectName(QStringLiteral("ImgBg"));
  ImgBg->setAutoFillBackground(true);
  QPalette grey = ImgBg->palette();
  grey.setColor(QPalette::Window, ColorFromBgr(kGrey));
  ImgBg->setPalette(grey);
  ImgBg->lower();
  PanelViewer = Panel(Panel1, "PanelViewer", kGrey);
  FIcoBarViewer = new TScanIcoBarViewer(PanelViewer);
  FIcoBarViewer->setObjectName(QStringLiteral("FIcoBarViewer"));
  FIcoBarViewer->setPalette(grey);  // the viewer is grey in the workbench
  auto* fill = new QVBoxLayout(PanelViewer);
  fill->setContentsMargins(0, 0, 0, 0);
  fill->addWidget(FIcoBarViewer);
  FIcoBarViewer->OnImageMouseUp = [this](QWidget&, Qt::MouseButton, Qt::KeyboardModifiers, int,
                                         int) {
    RunGuarded([this] { controller_->ViewerImageMouseUp(); });
  };
  FIcoBarViewer->OnViewPageChange = [this](TScanIcoBarViewer&, int direction) {
    RunGuarded([this, direction] { controller_->ViewerPageChange(direction); });
  };
}

void TfrmScanCtrl::BuildToolbar() {
  PanelToolbar = Panel(this, "PanelToolbar", kLightGrey);
  PanelToolbar->setMinimumWidth(kToolbarWidth);
  // Under the buttons: the background picture and, at the foot, Image1.
  ImgToolBg = new QLabel(PanelToolbar);
  ImgToolBg->setObjectName(QStringLiteral("ImgToolBg"));
  Image1 = new QLabel(PanelToolbar);
  Image1->setObjectName(QStringLiteral("Image1"));
  Image1->setPixmap(QPixmap(kToolColumnFootPicture));
  Image1->resize(Image1->pixmap().size());
  toolColumn_ = new QWidget(PanelToolbar);
  auto* column = new QVBoxLayout(toolColumn_);
  column->setContentsMargins(5, 6, 6, 6);
  column->setSpacing(2);
  struct Def {
    TMyImageButton** button;
    const char* name;
    int first;
  } defs[] = {{&btnFitPage, "btnFitPage", 0},    {&btnFitWidth, "btnFitWidth", 3},
              {&btnOrgSize, "btnOrgSize", 6},    {&btnTrunLeft, "btnTrunLeft", 9},
              {&btnTrunRight, "btnTrunRight", 12}, {&btnDelete, "btnDelete", 15},
              {&btnUnDelete, "btnUnDelete", 18}};
  for (const Def& d : defs) {
    *d.button = MakeButton(toolColumn_, d.name, 3, d.first, {53, 54});
    column->addWidget(*d.button);
    auto* line = new QFrame(toolColumn_);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    column->addWidget(line);
  }
  column->addStretch(1);
  OnClick(btnFitPage, [this] { controller_->OnViewModeChosen(vmFitPage); });
  OnClick(btnFitWidth, [this] { controller_->OnViewModeChosen(vmFitWidth); });
  OnClick(btnOrgSize, [this] { controller_->OnViewModeChosen(vmOrgSize); });
  OnClick(btnTrunLeft, [this] { controller_->RotateSelectedPage(3); });
  OnClick(btnTrunRight, [this] { controller_->RotateSelectedPage(1); });
  OnClick(btnDelete, [this] { controller_->DeleteOne(); });
  OnClick(btnUnDelete, [this] { controller_->UnDeleteOne(); });
}

void TfrmScanCtrl::BuildBottom() {
  panelSheet = new QWidget(this);
  panelSheet->setObjectName(QStringLiteral("panelSheet"));
  panelSheet->setFixedHeight(kTabPanelHeight);
  pgList = new QTabBar(panelSheet);
  pgList->setObjectName(QStringLiteral("pgList"));
  pgList->setShape(QTabBar::RoundedSouth);
  pgList->setExpanding(false);
  auto* row = new QHBoxLayout(panelSheet);
  row->setContentsMargins(0, 0, 0, 0);
  row->addWidget(pgList);
  row->addStretch(1);
  panelSheet->setVisible(false);
  connect(pgList, &QTabBar::currentChanged, this, [this](int index) {
    if (applying_) return;
    RunGuarded([this, index] { controller_->PageTabChanged(index); });
  });

  StatusBar1 = new QStatusBar(this);
  StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
  StatusBar1->setSizeGripEnabled(false);
  for (int i = 0; i < 3; ++i) {
    StatusPanels[i] = new QLabel(StatusBar1);
    StatusPanels[i]->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
  }
  StatusPanels[0]->setFixedWidth(kStatusLeftWidth);
  StatusPanels[2]->setFixedWidth(kStatusRightWidth);
  StatusPanels[2]->setAlignment(Qt::AlignCenter);
  StatusPanels[2]->setAutoFillBackground(true);
  StatusBar1->addWidget(StatusPanels[0]);
  StatusBar1->addWidget(StatusPanels[1], 1);
  StatusBar1->addWidget(StatusPanels[2]);
  // The signature box follows the pointer over the bar, panels included.
  StatusBar1->setMouseTracking(true);
  for (QLabel* panel : StatusPanels) panel->setMouseTracking(true);
}

void TfrmScanCtrl::BuildSignBox() {
  PanelSign = Panel(this, "PanelSign", 0xE1FFFF);  // pale yellow
  PanelSign->setAttribute(Qt::WA_StyledBackground, true);
  PanelSign->setStyleSheet(QStringLiteral("#PanelSign { border: 1px solid #808080; }"));
  auto* form = new QFormLayout(PanelSign);
  form->setContentsMargins(8, 6, 8, 6);
  const auto row = [&](const char* name, const char* caption) {
    auto* value = new QLabel(PanelSign);
    value->setObjectName(QString::fromLatin1(name));
    form->addRow(QString::fromUtf8(caption), value);
    return value;
  };
  labSignStatus = row("labSignStatus", "签名状态：");
  LabSignOwner = row("LabSignOwner", "证书持有人：");
  LabSignBDate = row("LabSignBDate", "证书有效日期起：");
  LabSignEDate = row("LabSignEDate", "证书有效日期止：");
  LabSignTime = row("LabSignTime", "签名时间：");
  PanelSign->setVisible(false);
}

void TfrmScanCtrl::PlaceSignBox() {
  // Right and bottom edges on Panel1's.
  PanelSign->adjustSize();
  const QPoint bottomRight = Panel1->mapTo(this, QPoint(Panel1->width(), Panel1->height()));
  PanelSign->move(bottomRight.x() - PanelSign->width(), bottomRight.y() - PanelSign->height());
  PanelSign->raise();
}

void TfrmScanCtrl::StatusBarMouseMove(QObject* watched, QEvent* event) {
  auto* w = qobject_cast<QWidget*>(watched);
  if (w == nullptr || (w != StatusBar1 && !StatusBar1->isAncestorOf(w))) return;
  const QPoint global = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
  const QPoint pos = StatusBar1->mapFromGlobal(global);
  controller_->StatusBarMouseMove(pos.x(), pos.y(), StatusBar1->width(), StatusBar1->height());
}

void TfrmScanCtrl::WireCategoryBar() {
  FGroupBar->OnItemChange = [this](TBarItem*, int, int newIndex) {
    if (applying_) return;
    RunGuarded([this, newIndex] { controller_->GroupBarItemChange(newIndex); });
  };
}

void TfrmScanCtrl::WireStrip() {
  FIcoBar->SetIcoBarViewer(FIcoBarViewer);
  FIcoBar->OnItemChanged = [this](TScanImageItem* item) {
    if (applying_ || item == nullptr) return;
    RunGuarded([this, item] {
      std::vector<int> selection;
      for (int i = 0; i < FIcoBar->Count(); ++i)
        if (FIcoBar->GetItems(i)->Selected()) selection.push_back(i);
      controller_->IcoBarItemChanged(item->Index(), selection);
    });
  };
  FIcoBar->OnScroll = [this](QObject*) {
    if (applying_) return;
    RunGuarded([this] { controller_->IcoBarScroll(); });
  };
  FIcoBar->OnItemDragOver = [this](QObject* sender, QObject* source, int, int, TDragState,
                                   bool& accept) {
    RunGuarded([&] {
      accept = controller_->IcoBarDragOver(CellIndexOf(source), CellIndexOf(sender),
                                           DragSourceOf(source));
    });
  };
  FIcoBar->OnItemDragDrop = [this](QObject*, QObject*, int, int) {
    RunGuarded([this] { controller_->IcoBarDragDrop(); });
  };
  FIcoBar->OnItemEndDrag = [this](QObject* sender, QObject* target, int, int) {
    RunGuarded([this, sender, target] {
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
      controller_->EndDragOnCell(CellIndexOf(sender), -1);
    });
  };
  // The viewer's image is dragged onto the same targets; its end of drag
  // goes to the same handler, with the image as sender.
  FIcoBarViewer->OnImageEndDrag = FIcoBar->OnItemEndDrag;
  FIcoBar->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(FIcoBar, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
    RunGuarded([&] {
      if (FIcoBar->Count() > 0) PopMenuIcoBar->exec(FIcoBar->mapToGlobal(pos));
    });
  });
}

int TfrmScanCtrl::CellIndexOf(QObject* cell) const {
  for (QObject* o = cell; o != nullptr; o = o->parent())
    if (auto* item = qobject_cast<TScanImageItem*>(o)) return item->Index();
  return -1;
}

workbench::DragSource TfrmScanCtrl::DragSourceOf(QObject* source) const {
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

void TfrmScanCtrl::ShowModal() {
  if (isVisible()) hide();
  setWindowModality(Qt::ApplicationModal);
  showMaximized();
  QEventLoop loop;
  modalLoop_ = &loop;
  loop.exec();
  modalLoop_ = nullptr;
  hide();
}

void TfrmScanCtrl::CloseWindow() { close(); }

void TfrmScanCtrl::ShowModalPosting(std::function<void()> posted) {
  QTimer::singleShot(0, this, [posted = std::move(posted)] { RunGuarded(posted); });
  ShowModal();
}

void TfrmScanCtrl::ShowModeless() {
  setWindowModality(Qt::NonModal);
  showMaximized();
}

void TfrmScanCtrl::ShowSignBox(const workbench::SignBoxTexts& texts) {
  labSignStatus->setText(Q(texts.status));
  LabSignOwner->setText(Q(texts.owner));
  LabSignBDate->setText(Q(texts.validFrom));
  LabSignEDate->setText(Q(texts.validTo));
  LabSignTime->setText(Q(texts.signTime));
  PlaceSignBox();
  PanelSign->setVisible(true);
}

void TfrmScanCtrl::HideSignBox() { PanelSign->setVisible(false); }

void TfrmScanCtrl::SetSaveCaption(const std::string& text) {
  Label10->setText(Q(text));
  Label10->adjustSize();
  Label10->move(btnSave->x() + (btnSave->width() - Label10->width()) / 2, Label10->y());
}

void TfrmScanCtrl::closeEvent(QCloseEvent* event) {
  bool closes = false;
  RunGuarded([&] {
    closes = controller_->FormCloseQuery();
    if (closes) controller_->FormClose(panelbar->width());
  });
  if (!closes) {
    event->ignore();
    return;
  }
  event->accept();
  if (modalLoop_ != nullptr) modalLoop_->quit();
}

void TfrmScanCtrl::SetProgramMode(std::filesystem::path fileTypesIni) {
  controller_->SetProgramMode(std::move(fileTypesIni));
  Label11->setText(QStringLiteral("清空"));
  Label11->adjustSize();
  Label11->move(btnClose->x() + (btnClose->width() - Label11->width()) / 2, Label11->y());
  setAttribute(Qt::WA_QuitOnClose, true);
}

void TfrmScanCtrl::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The window system shows the window again when it is restored from the
  // task bar: that is no new start.
  if (!event->spontaneous()) RunGuarded([this] { controller_->WindowShown(); });
}

// --- window behaviour -------------------------------------------------------------------

void TfrmScanCtrl::ToggleMaximised() {
  if (isMinimized()) return;
  if (isMaximized())
    showNormal();
  else
    showMaximized();
}

void TfrmScanCtrl::ShowSysMenu() {
  popSysMnu->exec(btnSysMnu->mapToGlobal(QPoint(0, btnSysMnu->height())));
}

void TfrmScanCtrl::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  RunGuarded([this] { LayoutCaptionBar(); });
}

void TfrmScanCtrl::LayoutCaptionBar() {
  const int w = PanelMnu->width() > 0 ? PanelMnu->width() : width();
  Image2->setGeometry(0, 0, kHeaderLeftWidth, kCaptionHeight);
  Image3->setGeometry(w - kHeaderRightWidth, 0, kHeaderRightWidth, kCaptionHeight);
  Image4->setGeometry(kHeaderLeftWidth, 0, std::max(w - kHeaderLeftWidth - kHeaderRightWidth, 0),
                      kCaptionHeight);
  PaintHeaderCentre();
  Image2->lower();
  Image3->lower();
  Image4->lower();
  labVer->move(Image3->x() + kVerOffset, kCaptionHeight - labVer->height() - 4);
  int x = w - btnCloseMnu->width() - 5;
  for (TMyImageButton* b : {btnCloseMnu, btnMaxMnu, btnMinMnu, btnSysMnu}) {
    b->move(x, 0);
    x -= b->width();
  }
}

void TfrmScanCtrl::PaintHeaderCentre() {
  const int w = Image4->width();
  const int h = Image4->height();
  if (w <= 0 || h <= 0) return;
  QPixmap tile = HeaderPicture(kHeaderTileWidth, kCaptionHeight + 1, false);
  QPixmap pic(w, h);
  QPainter p(&pic);
  const int copies = HeaderTileCount(w, tile.width());
  for (int i = 0; i < copies; ++i)
    p.drawPixmap(QRect(i * tile.width(), 0, tile.width(), h), tile);
  p.end();
  Image4->setPixmap(pic);
}

void TfrmScanCtrl::LayoutPanel1() {
  ImgBg->setGeometry(Panel1->rect());
  PanelViewer->setGeometry(6, 6, std::max(Panel1->width() - 12, 0),
                           std::max(Panel1->height() - 12, 0));
}

void TfrmScanCtrl::LayoutToolbar() {
  // Image1 sits in the bottom-right corner. The background is grey, and light
  // grey above Image1 from its left edge to the right edge, where the buttons
  // stay when Splitter2 widens the column.
  const int w = PanelToolbar->width();
  const int h = PanelToolbar->height();
  if (w <= 0 || h <= 0) return;
  Image1->move(w - Image1->width(), h - Image1->height());
  QPixmap background(w, h);
  background.fill(ColorFromBgr(kGrey));
  QPainter p(&background);
  p.fillRect(QRect(Image1->x(), 0, w - Image1->x(), std::max(Image1->y(), 0)),
             ColorFromBgr(kLightGrey));
  p.end();
  ImgToolBg->setGeometry(0, 0, w, h);
  ImgToolBg->setPixmap(background);
  ImgToolBg->lower();
  toolColumn_->setGeometry(w - kToolbarWidth, 0, kToolbarWidth, h);
  toolColumn_->raise();
}

bool TfrmScanCtrl::eventFilter(QObject* watched, QEvent* event) {
  bool consumed = false;
  RunGuarded([&] {
    switch (event->type()) {
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
        if (isActiveWindow()) CheckModifierKeys(event);
        break;
      case QEvent::MouseButtonPress:
        HidePositionEditOutside(watched, event);
        if (BeginWindowDrag(watched, event)) {
          consumed = true;
          break;
        }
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
        consumed = FollowWindowDrag(watched, event);
        if (!consumed) StatusBarMouseMove(watched, event);
        break;
      case QEvent::MouseButtonRelease:
        consumed = EndWindowDrag(watched, event);
        break;
      case QEvent::MouseButtonDblClick:
        if (watched == Image2 || watched == Image3 || watched == Image4) {
          drag_ = {};
          ToggleMaximised();
        }
        break;
      case QEvent::Resize:
        if (watched == Panel1) {
          LayoutPanel1();
          if (PanelSign != nullptr && PanelSign->isVisible()) PlaceSignBox();
        }
        if (watched == PanelToolbar) LayoutToolbar();
        break;
      default:
        break;
    }
  });
  return consumed;
}

Qt::Edges TfrmScanCtrl::EdgesAt(QPoint pos) const {
  Qt::Edges edges;
  if (pos.x() < kResizeBorder) edges |= Qt::LeftEdge;
  if (pos.x() >= width() - kResizeBorder) edges |= Qt::RightEdge;
  if (pos.y() < kResizeBorder) edges |= Qt::TopEdge;
  if (pos.y() >= height() - kResizeBorder) edges |= Qt::BottomEdge;
  return edges;
}

// A press on an edge band resizes the window, a drag on the caption pictures
// moves it. The move starts only once the pointer has gone the drag distance:
// a window system that takes the move holds the pointer until the release, and
// a double click on the caption would never arrive. Returns whether the press
// belongs to such a drag; it reaches no widget then.
bool TfrmScanCtrl::BeginWindowDrag(QObject* watched, QEvent* event) {
  auto* w = qobject_cast<QWidget*>(watched);
  auto* me = static_cast<QMouseEvent*>(event);
  if (w == nullptr || w->window() != this || me->button() != Qt::LeftButton) return false;
  if (windowHandle() == nullptr) return false;
  const QPoint global = me->globalPosition().toPoint();
  const Qt::Edges edges = isMaximized() ? Qt::Edges() : EdgesAt(mapFromGlobal(global));
  if (edges != Qt::Edges()) {
    drag_ = windowHandle()->startSystemResize(edges)
                ? WindowDrag{DragKind::kSystem, {}, global, geometry()}
                : WindowDrag{DragKind::kResize, edges, global, geometry()};
    return true;
  }
  if (watched == Image2 || watched == Image3 || watched == Image4) {
    drag_ = WindowDrag{DragKind::kCaptionPress, {}, global, geometry()};
    return true;
  }
  return false;
}

// The drag's moves and its release are taken where they reach a widget of
// the window, not at the window system's window before: that one still
// dispatches them and so ends the press's mouse grab.
bool TfrmScanCtrl::OwnsDragEvent(QObject* watched) const {
  auto* w = qobject_cast<QWidget*>(watched);
  return drag_.kind != DragKind::kNone && w != nullptr && w->window() == this;
}

bool TfrmScanCtrl::FollowWindowDrag(QObject* watched, QEvent* event) {
  if (!OwnsDragEvent(watched)) return false;
  auto* me = static_cast<QMouseEvent*>(event);
  if (!me->buttons().testFlag(Qt::LeftButton)) {
    // The release went elsewhere (to the window system, or a popup).
    drag_ = {};
    return false;
  }
  const QPoint delta = me->globalPosition().toPoint() - drag_.pressGlobal;
  switch (drag_.kind) {
    case DragKind::kCaptionPress:
      if (delta.manhattanLength() < QApplication::startDragDistance()) break;
      if (windowHandle()->startSystemMove() || isMaximized()) {
        // The window system moves the window from here; a maximised window
        // is the window system's to move or to leave where it is.
        drag_.kind = DragKind::kSystem;
        break;
      }
      drag_.kind = DragKind::kMove;
      [[fallthrough]];
    case DragKind::kMove:
      setGeometry(drag_.startGeometry.translated(delta));
      break;
    case DragKind::kResize:
      setGeometry(ResizedGeometry(drag_.startGeometry, drag_.edges, delta, minimumSize()));
      break;
    case DragKind::kSystem:
    case DragKind::kNone:
      break;
  }
  return true;
}

bool TfrmScanCtrl::EndWindowDrag(QObject* watched, QEvent* event) {
  if (!OwnsDragEvent(watched)) return false;
  if (static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton) return false;
  drag_ = {};
  return true;
}

void TfrmScanCtrl::CheckModifierKeys(QEvent* event) {
  auto* ke = static_cast<QKeyEvent*>(event);
  if (ke->isAutoRepeat()) return;
  int key = ke->key();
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
  if (!editPosition->isVisible()) return;
  auto* w = qobject_cast<QWidget*>(watched);
  if (w == nullptr || w->window() != this) return;
  const QPoint global = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
  if (!GlobalRect(editPosition).contains(global)) editPosition->setVisible(false);
}

// Any wheel in the window hides the page-number edit. Over the category bar
// the wheel scrolls the strip (which ignores the wheel itself), over the
// viewer panel it scrolls the viewer. The pointer and both rectangles are
// compared in global coordinates. Returns whether the wheel was used here;
// it then reaches no widget, so that nothing scrolls twice.
bool TfrmScanCtrl::FormMouseWheel(QObject* watched, QEvent* event) {
  auto* w = qobject_cast<QWidget*>(watched);
  if (w == nullptr || w->window() != this) return false;
  editPosition->setVisible(false);
  auto* wheel = static_cast<QWheelEvent*>(event);
  const int delta = wheel->angleDelta().y();
  if (delta == 0) return false;
  const QPoint global = wheel->globalPosition().toPoint();
  if (GlobalRect(FGroupBar).contains(global)) {
    FIcoBar->DoMyMouseWheel(delta);
    return true;
  }
  if (GlobalRect(PanelViewer).contains(global)) {
    FIcoBarViewer->DoMyMouseWheel(delta);
    return true;
  }
  return false;
}

// --- IWorkbenchView ---------------------------------------------------------------------

void TfrmScanCtrl::SetStatusText(int panel, const std::string& text) {
  if (panel < 0 || panel > 2) return;
  StatusPanels[panel]->setText(Q(text));
  if (panel == 2) ShowSignStatusColour();
}

void TfrmScanCtrl::ShowSignStatusColour() {
  QColor colour = Qt::black;
  switch (workbench::SignStatusColour(StatusPanels[2]->text().toStdString())) {
    case workbench::StatusColour::kBlue: colour = Qt::blue; break;
    case workbench::StatusColour::kGreen: colour = QColor(0, 128, 0); break;
    case workbench::StatusColour::kRed: colour = Qt::red; break;
    case workbench::StatusColour::kBlack: break;
  }
  QPalette pal = StatusPanels[2]->palette();
  pal.setColor(QPalette::WindowText, colour);
  StatusPanels[2]->setPalette(pal);
}

void TfrmScanCtrl::SetCategories(const std::vector<CategoryItem>& items, int active) {
  applying_ = true;
  FGroupBar->Clear();
  for (std::size_t i = 0; i < items.size(); ++i) {
    TBarItem* item = FGroupBar->Add(static_cast<int>(i));
    item->SetItemText(Q(items[i].text));
    item->SetMouseEnterPic(QPixmap(kBarItemMovePicture));
    item->SetMouseLeavePic(QPixmap(kBarItemLeavePicture));
    item->setVisible(items[i].visible);
    item->OnBarDragover = [this](QObject* sender, QObject* source, int, int, TDragState,
                                 bool& accept) {
      RunGuarded([&] {
        auto* bar = qobject_cast<TBarItem*>(sender);
        accept = bar != nullptr &&
                 controller_->BarItemDragOver(bar->ItemIndex(), DragSourceOf(source));
      });
    };
  }
  applying_ = false;
  if (active >= 0) SetActiveCategory(active);
}

void TfrmScanCtrl::SetCategoryText(int index, const std::string& text) {
  if (TBarItem* item = FGroupBar->GetItems(index)) item->SetItemText(Q(text));
}

void TfrmScanCtrl::SetCategoryVisible(int index, bool visible) {
  if (TBarItem* item = FGroupBar->GetItems(index)) item->setVisible(visible);
}

void TfrmScanCtrl::SetCategoryCount(int index, int) {
  // The header counts the store's records itself.
  if (TBarItem* item = FGroupBar->GetItems(index)) item->ShowCount();
}

void TfrmScanCtrl::SetActiveCategory(int index) {
  TBarItem* item = FGroupBar->GetItems(index);
  if (item == nullptr) return;
  applying_ = true;
  if (FGroupBar->ActiveItem() != item) item->Click();
  FGroupBar->SetBarAlign(index);
  applying_ = false;
}

void TfrmScanCtrl::SetFileTypeChoice(const workbench::FileTypeChoice& choice) {
  applying_ = true;
  cmbFileTypes->clear();
  for (const std::string& name : choice.names) cmbFileTypes->addItem(Q(name));
  cmbFileTypes->setEditable(choice.editable);
  if (choice.editable)
    cmbFileTypes->setEditText(Q(choice.text));
  else if (!choice.names.empty())
    cmbFileTypes->setCurrentIndex(choice.itemIndex);
  pnl_FileType->setVisible(choice.panelVisible);
  applying_ = false;
}

void TfrmScanCtrl::SetStripCells(const std::vector<StripCell>& cells) {
  applying_ = true;
  FIcoBar->Clear();
  FIcoBar->InitItems(static_cast<int>(cells.size()));
  for (std::size_t i = 0; i < cells.size(); ++i) {
    TScanImageItem* item = FIcoBar->GetItems(static_cast<int>(i));
    item->SetOldBmpIndex(cells[i].oldBmpIndex);
    item->SetSelected(cells[i].selected);
    item->SetDeleted(cells[i].deleted);
  }
  FIcoBar->ShowItems();
  applying_ = false;
}

void TfrmScanCtrl::AppendStripCell(const StripCell& cell) {
  applying_ = true;
  TScanImageItem* item = FIcoBar->Add();
  item->SetOldBmpIndex(cell.oldBmpIndex);
  item->SetSelected(cell.selected);
  item->SetDeleted(cell.deleted);
  applying_ = false;
}

void TfrmScanCtrl::SetStripCell(int index, const StripCell& cell) {
  TScanImageItem* item = FIcoBar->GetItems(index);
  if (item == nullptr) return;
  applying_ = true;
  item->SetOldBmpIndex(cell.oldBmpIndex);
  item->SetSelected(cell.selected);
  item->SetDeleted(cell.deleted);
  applying_ = false;
}

void TfrmScanCtrl::SetStripThumbnail(int index, const Bitmap& ico) {
  if (index >= 0 && index < FIcoBar->Count()) FIcoBar->DrawIco(index, ico);
}

void TfrmScanCtrl::LocateStripCell(int index) {
  applying_ = true;
  FIcoBar->LocateItem(index);
  applying_ = false;
}

void TfrmScanCtrl::SetStripModifiers(bool ctrl, bool shift) {
  FIcoBar->SetCtrlDown(ctrl);
  FIcoBar->SetShiftDown(shift);
}

std::pair<int, int> TfrmScanCtrl::VisibleStripRange() const {
  if (FIcoBar->Count() == 0) return {0, -1};
  return {FIcoBar->FirstVisibleIndex(), FIcoBar->LastVisibleIndex()};
}

int TfrmScanCtrl::StripScrollPosition() const { return FIcoBar->ScrollBarPosition(); }

void TfrmScanCtrl::SetStripScrollPosition(int position) {
  applying_ = true;
  FIcoBar->SetScrollBarPosition(position);
  applying_ = false;
}

void TfrmScanCtrl::ShowPositionEdit(int cellIndex) {
  TScanImageItem* item = FIcoBar->GetItems(cellIndex);
  if (item == nullptr) {
    editPosition->setVisible(false);
    return;
  }
  editPosition->setText(QString::number(cellIndex + 1));
  const QPoint at = item->mapTo(FIcoBar->viewport(), QPoint(0, 0));
  editPosition->move(at.x() + kPositionEditLeft, at.y() + kPositionEditTop);
  editPosition->setVisible(true);
  editPosition->raise();
  editPosition->setFocus();
  editPosition->selectAll();
}

void TfrmScanCtrl::SetPageJumpText(const std::string& text) { Edit1->setText(Q(text)); }

void TfrmScanCtrl::ShowPage(const SharedBitmap& page, TViewMode mode, double zoom,
                            std::optional<workbench::ImagePos> pos) {
  FIcoBarViewer->DisplayBitmap(page);
  SetViewMode(mode);
  if (mode == vmCustom) FIcoBarViewer->SetZoomPer(zoom);
  if (pos) FIcoBarViewer->SetLeftTop(pos->left, pos->top);
}

void TfrmScanCtrl::ClearViewer() { FIcoBarViewer->Clear(); }

void TfrmScanCtrl::SetViewMode(TViewMode mode) {
  FIcoBarViewer->SetViewMode(mode);
}

workbench::ImagePos TfrmScanCtrl::ViewerImagePos() const {
  const QWidget* image = FIcoBarViewer->BitmapOwner();
  return {image->x(), image->y()};
}

void TfrmScanCtrl::SetPagesVisible(bool visible) {
  FIcoBarViewer->setVisible(visible);
  FIcoBar->setVisible(visible);
}

void TfrmScanCtrl::SetTabs(const std::vector<std::string>& titles, int active) {
  applying_ = true;
  while (pgList->count() > 0) pgList->removeTab(pgList->count() - 1);
  for (const std::string& title : titles) pgList->addTab(Q(title));
  if (active >= 0 && active < pgList->count()) pgList->setCurrentIndex(active);
  applying_ = false;
  panelSheet->setVisible(pgList->count() > 1);
}

void TfrmScanCtrl::SetToolbarVisible(bool visible) { PanelToolbar->setVisible(visible); }

void TfrmScanCtrl::SetScanSaveEnabled(bool enabled) {
  for (QWidget* w : {static_cast<QWidget*>(btnScan), static_cast<QWidget*>(btnSave),
                     static_cast<QWidget*>(Label1), static_cast<QWidget*>(Label10)})
    w->setEnabled(enabled);
}

// --- IWorkbenchPrompts --------------------------------------------------------------------

bool TfrmScanCtrl::ShowMsg(PromptKind kind, const std::string& text) {
  return ShowPrompt(kind, text);
}

bool TfrmScanCtrl::ConfirmList(const std::vector<std::string>& lines) {
  TFrmMsgInfo dialog(this);
  dialog.setAttribute(Qt::WA_QuitOnClose, false);
  dialog.resize(kConfirmWidth, kConfirmHeight);
  dialog.SetDlgStyle(TFrmMsgInfo::Dlg_Select);
  for (const std::string& line : lines) dialog.Memo->appendPlainText(Q(line));
  return dialog.exec() == QDialog::Accepted;
}

std::optional<workbench::SaveListChoice> TfrmScanCtrl::SaveList(
    const workbench::SaveListRequest& request) {
  TdlgListView dialog(this);
  dialog.setAttribute(Qt::WA_QuitOnClose, false);
  dialog.AddColumn(QStringLiteral("保存类型"), 90);
  dialog.AddColumn(QStringLiteral("保存页数"), 70);
  dialog.AddColumn(QStringLiteral("文件是否存在"), 90);
  dialog.AddColumn(QStringLiteral("保存文件名"), 285);
  for (const workbench::SaveListRow& row : request.rows)
    dialog.AddItem(Q(row.typeName), {QString::number(row.pageCount), QString(), QString()});
  for (const std::string& line : request.footer) dialog.mmoFooterInfo->appendPlainText(Q(line));
  dialog.SetTalFix(Q(request.nameSuffix));
  // The path field shows the output folder; its change sets SaveFilePath.
  dialog.Edt_path->setText(Q(request.path));
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return workbench::SaveListChoice{dialog.SaveFilePath().toStdString(),
                                   dialog.prefix().toStdString()};
}

NativeString TfrmScanCtrl::InputPin() {
  return StrToNative(InputPassword(QString()).toStdString());
}

std::vector<std::filesystem::path> TfrmScanCtrl::OpenBitmapFiles() {
  const QStringList names = QFileDialog::getOpenFileNames(
      this, QStringLiteral("打开"), QString(),
      QStringLiteral("位图文件 (*.bmp *.tif *.tiff);;所有文件 (*)"));
  std::vector<std::filesystem::path> files;
  for (const QString& name : names) files.emplace_back(name.toStdString());
  return files;
}

void TfrmScanCtrl::ShowWaiting(const std::string& title, int steps) {
  pagrin::ShowWaiting(Q(title), steps);
}

void TfrmScanCtrl::StepWaiting(int step, const std::string& text) {
  pagrin::StepWaiting(step, Q(text));
}

void TfrmScanCtrl::CloseWaiting() { pagrin::CloseWaiting(); }

// --- IEventPump, IClock, IForeground --------------------------------------------------------

void TfrmScanCtrl::ProcessPending() { QCoreApplication::processEvents(); }

void TfrmScanCtrl::Delay(uint32_t milliseconds) {
  QEventLoop loop;
  QTimer::singleShot(static_cast<int>(milliseconds), &loop, &QEventLoop::quit);
  loop.exec();
}

uint32_t TfrmScanCtrl::TickMs() {
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

DateTime TfrmScanCtrl::Now() { return DateTime::Now(); }

bool TfrmScanCtrl::IsActive() { return isActiveWindow(); }

void TfrmScanCtrl::BringToFront() {
  raise();
  activateWindow();
}

}  // namespace pagrin
