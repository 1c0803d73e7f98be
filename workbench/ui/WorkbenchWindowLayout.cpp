// The workbench window's layout: the caption bar, the category panel, the
// centre with the viewer, the tool column, the splitters between them, the
// tabs and status bar and the signature box; with the commands' wiring to the
// controller, and the layout that follows the window's size.
#include "UfrmScanCtrl.h"

#include <QApplication>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QStatusBar>
#include <QTabBar>
#include <QVBoxLayout>

#include "CheckedSplitter.h"
#include "BgrColor.h"
#include "EventGuard.h"
#include "QtText.h"
#include "SongFont.h"
#include "UGroupBar.h"
#include "UMyImageButton.h"
#include "UScanIcoBar.h"
#include "UScanImageViewer.h"
#include "UfrmOptions.h"
#include "UnGlobalFun.h"
#include "WidgetResources.h"

namespace pagrin {
namespace {

constexpr uint32_t kGrey = 0x999999;       // RGB 153, 153, 153
constexpr uint32_t kLightGrey = 0xD6D6D6;  // RGB 214, 214, 214
constexpr int kHeaderLeftWidth = 411;
constexpr int kHeaderRightWidth = 613;
constexpr int kHeaderTileWidth = 16;
// labVer is placed this far from the left edge of the right header picture (Image3), so it moves
// with that picture.
constexpr int kVerOffset = 465;
constexpr int kFileTypePanelHeight = 28;
constexpr int kFileTypeComboWidth = 112;
constexpr int kNavPanelHeight = 30;
constexpr int kTabPanelHeight = 25;
// The width of the page-number edit over a cell.
constexpr int kPositionEditWidth = 75;

// The image lists of the window's buttons, loaded once.
const TMyImageButton::PixmapList& ImageList(int list) {
  // A function-local static, so the four lists are loaded on the first call only. Their cell sizes
  // match the buttons made from them: 48x47 caption, 29x20 window, 53x54 tool and 20x22 navigation
  // buttons.
  static const TMyImageButton::PixmapList lists[4] = {
      TMyImageButton::LoadImageList(kImageList1Picture, {48, 47}),
      TMyImageButton::LoadImageList(kImageList2Picture, {29, 20}),
      TMyImageButton::LoadImageList(kImageList3Picture, {53, 54}),
      TMyImageButton::LoadImageList(kImageList4Picture, {20, 22}),
  };
  // `list` counts from 1: list 1 is lists[0]. Nothing checks that it lies in 1..4.
  return lists[list - 1];
}

// The header's pictures: a dark blue band with a lighter line at its foot.
// The middle tile is one row taller and is stretched to the caption's height,
// which puts its line on the same row as the line of the caption-high side
// pictures.
QPixmap HeaderPicture(int width, int height, bool withTitle) {
  // The pixmap starts uninitialised, but the gradient fill below covers every pixel.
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
    // The title is right-aligned in a 290 px box that ends 10 px before the picture's right edge.
    // At alpha 60 it shows faintly on the band. Only the right header picture is made with a
    // title.
    p.drawText(QRect(width - 300, 0, 290, pic.height()), Qt::AlignVCenter | Qt::AlignRight,
               QString::fromUtf8(TfrmScanCtrl::kCaption));
  }
  return pic;
}

// A named panel filled with the colour `bgr`.
QWidget* Panel(QWidget* parent, const char* name, uint32_t bgr) {
  auto* w = new QWidget(parent);
  w->setObjectName(QString::fromLatin1(name));
  // Without auto-fill the palette's Window colour would not be painted behind the children.
  w->setAutoFillBackground(true);
  QPalette pal = w->palette();
  // For example, 0xE1FFFF gives red 0xFF, green 0xFF and blue 0xE1, which is pale yellow.
  pal.setColor(QPalette::Window, ColorFromBgr(bgr));
  w->setPalette(pal);
  return w;
}

}  // namespace

// The number of tiles needed to cover `width`, rounded up. With width 100 and tile 16 that is 6
// full tiles plus 1 for the last 4 px, so 7. A tile at least as wide as `width` gives 1, and a
// non-positive tile width gives 0.
int HeaderTileCount(int width, int tileWidth) {
  if (tileWidth <= 0) return 0;
  if (tileWidth >= width) return 1;
  return width / tileWidth + (width % tileWidth != 0 ? 1 : 0);
}

void TfrmScanCtrl::BuildSplitters() {
  // Category panel | ui_.Splitter1 | centre | ui_.Splitter2 | tool column. The centre
  // takes what the window gains or loses.
  ui_.Splitter2 = new CheckedSplitter(this, [this](int pos) {
    // The refused case: the part right of the handle (the tool column) would become narrower than
    // kMinSplitPart. A refused move leaves both parts as they were.
    return ui_.Splitter2->width() - pos - ui_.Splitter2->handleWidth() >= kMinSplitPart;
  });
  ui_.Splitter2->setObjectName(QStringLiteral("Splitter2"));
  // Neither part may be dragged shut.
  ui_.Splitter2->setChildrenCollapsible(false);
  ui_.Splitter2->setHandleWidth(4);
  ui_.Splitter2->addWidget(ui_.Panel1);
  ui_.Splitter2->addWidget(ui_.PanelToolbar);
  // Stretch 1 on the centre and 0 on the tool column, so a window resize changes only the centre's
  // width here.
  ui_.Splitter2->setStretchFactor(0, 1);
  ui_.Splitter2->setStretchFactor(1, 0);

  // Refuses any handle position that would make the category panel narrower than kMinSplitPart.
  ui_.Splitter1 = new CheckedSplitter(this, [](int pos) { return pos >= kMinSplitPart; });
  ui_.Splitter1->setObjectName(QStringLiteral("Splitter1"));
  ui_.Splitter1->setChildrenCollapsible(false);
  ui_.Splitter1->setHandleWidth(4);
  ui_.Splitter1->addWidget(ui_.panelbar);
  ui_.Splitter1->addWidget(ui_.Splitter2);
  ui_.Splitter1->setStretchFactor(0, 0);
  ui_.Splitter1->setStretchFactor(1, 1);

  const int barWidth = controller_->InitialBarWidth();
  // The floor keeps Splitter2's first part at kMinSplitPart or more even in a narrow window. For
  // example, a width of 1000, a bar of 200 and a 4 px handle give rest 796, and the centre then
  // gets 796 - 4 - kToolbarWidth.
  const int rest = std::max(width() - barWidth - ui_.Splitter1->handleWidth(),
                            kMinSplitPart + ui_.Splitter2->handleWidth() + kToolbarWidth);
  ui_.Splitter1->setSizes({barWidth, rest});
  ui_.Splitter2->setSizes({rest - ui_.Splitter2->handleWidth() - kToolbarWidth, kToolbarWidth});
}

// Each button uses three consecutive images of its list: firstIndex for the plain state, then the
// active and the down states. This is why the first indexes of the buttons step by 3.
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
  // The work is moved into the handler, and a click always goes through commands_.Run. Setting
  // OnClick again replaces the earlier handler.
  button->OnClick = [this, work = std::move(work)] { commands_.Run(work); };
}

// The button is kept on the label as the dynamic property "clicks". A label without that property
// carries no button.
void TfrmScanCtrl::ClickableLabel(QLabel* label, TMyImageButton* button) {
  // The application event filter (below) sees the label's presses.
  label->setProperty("clicks", QVariant::fromValue<QObject*>(button));
}

void TfrmScanCtrl::BuildCaptionBar() {
  ui_.PanelMnu = new QWidget(this);
  ui_.PanelMnu->setObjectName(QStringLiteral("PanelMnu"));
  ui_.PanelMnu->setFixedHeight(kCaptionHeight);
  headerLeft_ = HeaderPicture(kHeaderLeftWidth, kCaptionHeight, false);
  headerRight_ = HeaderPicture(kHeaderRightWidth, kCaptionHeight, true);
  ui_.Image4 = new QLabel(ui_.PanelMnu);
  ui_.Image4->setObjectName(QStringLiteral("Image4"));
  ui_.Image2 = new QLabel(ui_.PanelMnu);
  ui_.Image2->setObjectName(QStringLiteral("Image2"));
  ui_.Image2->setPixmap(headerLeft_);
  ui_.Image3 = new QLabel(ui_.PanelMnu);
  ui_.Image3->setObjectName(QStringLiteral("Image3"));
  ui_.Image3->setPixmap(headerRight_);

  ui_.btnScan = MakeButton(ui_.PanelMnu, "btnScan", 1, 0, {48, 47});
  ui_.btnSave = MakeButton(ui_.PanelMnu, "btnSave", 1, 3, {48, 47});
  ui_.btnClose = MakeButton(ui_.PanelMnu, "btnClose", 1, 6, {48, 47});
  ui_.btnOpen = MakeButton(ui_.PanelMnu, "btnOpen", 1, 3, {48, 47});
  ui_.btnOpen->setVisible(false);
  // Left x of the four top buttons, each 48 px wide; the open button's slot is the fourth.
  const int xs[] = {14, 113, 230, 350};
  TMyImageButton* top[] = {ui_.btnScan, ui_.btnSave, ui_.btnClose, ui_.btnOpen};
  const char* captions[] = {"扫描", "签章保存", "关闭", "打开"};
  const char* labelNames[] = {"Label1", "Label10", "Label11", "Label9"};
  QLabel* labels[4];
  for (int i = 0; i < 4; ++i) {
    top[i]->move(xs[i], 0);
    labels[i] = new QLabel(QString::fromUtf8(captions[i]), ui_.PanelMnu);
    labels[i]->setObjectName(QString::fromLatin1(labelNames[i]));
    labels[i]->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    labels[i]->adjustSize();
    // Centres the caption under its 48 px button, just below the button's 47 px height. For
    // example, a 30 px label at x 14 lands at 14 + 9 = 23.
    labels[i]->move(xs[i] + (48 - labels[i]->width()) / 2, 47);
  }
  ui_.Label1 = labels[0];
  ui_.Label10 = labels[1];
  ui_.Label11 = labels[2];
  ui_.Label9 = labels[3];
  // The open button and its caption are both hidden, so only three commands show.
  ui_.Label9->setVisible(false);
  ClickableLabel(ui_.Label1, ui_.btnScan);
  ClickableLabel(ui_.Label10, ui_.btnSave);
  ClickableLabel(ui_.Label11, ui_.btnClose);
  ClickableLabel(ui_.Label9, ui_.btnOpen);

  ui_.labVer = new QLabel(Q("Ver " + GetModuleVersionStr()), ui_.PanelMnu);
  ui_.labVer->setObjectName(QStringLiteral("labVer"));
  ui_.labVer->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
  ui_.labVer->adjustSize();

  ui_.btnSysMnu = MakeButton(ui_.PanelMnu, "btnSysMnu", 2, 0, {29, 20});
  ui_.btnMinMnu = MakeButton(ui_.PanelMnu, "btnMinMnu", 2, 3, {29, 20});
  ui_.btnMaxMnu = MakeButton(ui_.PanelMnu, "btnMaxMnu", 2, 6, {29, 20});
  ui_.btnCloseMnu = MakeButton(ui_.PanelMnu, "btnCloseMnu", 2, 9, {29, 20});

  OnClick(ui_.btnScan, [this] { controller_->ScanCommand(); });
  OnClick(ui_.btnSave, [this] { controller_->SaveCommand(); });
  OnClick(ui_.btnClose, [this] { controller_->CloseCommand(); });
  OnClick(ui_.btnOpen, [this] { controller_->btnOpenClick(); });
  // The four window buttons also go through commands_.Run, like the document commands.
  OnClick(ui_.btnCloseMnu, [this] { close(); });
  OnClick(ui_.btnMaxMnu, [this] { frame_.ToggleMaximised(); });
  OnClick(ui_.btnMinMnu, [this] { showMinimized(); });
  OnClick(ui_.btnSysMnu, [this] { ShowSysMenu(); });

  ui_.popSysMnu = new QMenu(this);
  ui_.popSysMnu->setObjectName(QStringLiteral("popSysMnu"));
  QAction* options = ui_.popSysMnu->addAction(QStringLiteral("设置"));
  connect(options, &QAction::triggered, this, [this] {
    commands_.Run([] {
      TfrmOptions dialog;
      // With WA_QuitOnClose off, closing this dialog is not counted when Qt decides whether the
      // last window has closed. It runs modally and is destroyed when the work returns.
      dialog.setAttribute(Qt::WA_QuitOnClose, false);
      dialog.exec();
    });
  });
}

void TfrmScanCtrl::BuildLeftPanel() {
  ui_.panelbar = Panel(this, "panelbar", 0xFFFFFF);
  ui_.panelbar->setMinimumWidth(kMinSplitPart);
  auto* column = new QVBoxLayout(ui_.panelbar);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  ui_.pnl_FileType = new QWidget(ui_.panelbar);
  ui_.pnl_FileType->setObjectName(QStringLiteral("pnl_FileType"));
  ui_.pnl_FileType->setFixedHeight(kFileTypePanelHeight);
  ui_.cmbFileTypes = new QComboBox(ui_.pnl_FileType);
  ui_.cmbFileTypes->setObjectName(QStringLiteral("cmbFileTypes"));
  // A 22 px combo box leaves a 3 px margin above and below in the 28 px panel.
  ui_.cmbFileTypes->setGeometry(4, 3, kFileTypeComboWidth, kFileTypePanelHeight - 6);
  ui_.pnl_FileType->setVisible(false);
  connect(ui_.cmbFileTypes, &QComboBox::currentTextChanged, this, [this](const QString& text) {
    // While applying_ is set, the controller is not told of text changes.
    if (applying_) return;
    commands_.Run([&] { controller_->FileTypeTextChanged(text.toStdString()); });
  });
  column->addWidget(ui_.pnl_FileType);

  ui_.Pnl_Bar = new QWidget(ui_.panelbar);
  ui_.Pnl_Bar->setObjectName(QStringLiteral("Pnl_Bar"));
  // Stretch 1, so the group bar area takes all the height that the file-type and navigation rows
  // leave.
  column->addWidget(ui_.Pnl_Bar, 1);
  // The group bar gets a pointer to the controller's store.
  ui_.FGroupBar = new TGroupBar(ui_.Pnl_Bar, &controller_->Store());
  ui_.FGroupBar->setObjectName(QStringLiteral("FGroupBar"));

  ui_.FIcoBar = new TScanIcoBar(ui_.FGroupBar);
  ui_.FIcoBar->setObjectName(QStringLiteral("FIcoBar"));
  // As a child of the icon bar's viewport, the edit is placed in the viewport's coordinates, over
  // a cell. It stays hidden until something shows it.
  ui_.editPosition = new QLineEdit(ui_.FIcoBar->viewport());
  ui_.editPosition->setObjectName(QStringLiteral("editPosition"));
  ui_.editPosition->setFixedWidth(kPositionEditWidth);
  ui_.editPosition->setVisible(false);
  connect(ui_.editPosition, &QLineEdit::returnPressed, this, [this] {
    commands_.Run([this] {
      // The edit stays open when ChangePageNumber returns false, so the text can be corrected and
      // Return pressed again.
      if (controller_->ChangePageNumber(ui_.editPosition->text().toStdString()))
        ui_.editPosition->setVisible(false);
    });
  });

  ui_.Panel2 = new QWidget(ui_.panelbar);
  ui_.Panel2->setObjectName(QStringLiteral("Panel2"));
  ui_.Panel2->setFixedHeight(kNavPanelHeight);
  auto* nav = new QHBoxLayout(ui_.Panel2);
  nav->setContentsMargins(0, 4, 0, 4);
  nav->setSpacing(0);
  ui_.btnFirst = MakeButton(ui_.Panel2, "btnFirst", 4, 0, {20, 22});
  ui_.btnPre = MakeButton(ui_.Panel2, "btnPre", 4, 3, {20, 22});
  ui_.btnNext = MakeButton(ui_.Panel2, "btnNext", 4, 6, {20, 22});
  ui_.btnLast = MakeButton(ui_.Panel2, "btnLast", 4, 9, {20, 22});
  ui_.Edit1 = new QLineEdit(ui_.Panel2);
  ui_.Edit1->setObjectName(QStringLiteral("Edit1"));
  ui_.Edit1->setAlignment(Qt::AlignCenter);
  // Left group 38 px, right group 41 px, the edit between them.
  nav->addWidget(ui_.btnFirst);
  nav->addWidget(ui_.btnPre);
  // Stretch 1, so the page edit takes whatever width the four fixed 20 px buttons leave.
  nav->addWidget(ui_.Edit1, 1);
  nav->addWidget(ui_.btnNext);
  nav->addWidget(ui_.btnLast);
  column->addWidget(ui_.Panel2);
  OnClick(ui_.btnFirst, [this] { controller_->First(); });
  OnClick(ui_.btnPre, [this] { controller_->Prior(); });
  OnClick(ui_.btnNext, [this] { controller_->Next(); });
  OnClick(ui_.btnLast, [this] { controller_->Last(); });
  connect(ui_.Edit1, &QLineEdit::returnPressed, this,
          [this] {
            commands_.Run([this] { controller_->JumpToPage(ui_.Edit1->text().toStdString()); });
          });

  ui_.PopMenuIcoBar = new QMenu(this);
  ui_.PopMenuIcoBar->setObjectName(QStringLiteral("PopMenuIcoBar"));
  connect(ui_.PopMenuIcoBar->addAction(QStringLiteral("删除")), &QAction::triggered, this,
          [this] { commands_.Run([this] { controller_->PopDelete(); }); });
  connect(ui_.PopMenuIcoBar->addAction(QStringLiteral("撤销删除")), &QAction::triggered, this,
          [this] { commands_.Run([this] { controller_->PopUnDelete(); }); });
  connect(ui_.PopMenuIcoBar->addAction(QStringLiteral("更改页码")), &QAction::triggered, this,
          [this] { commands_.Run([this] { controller_->PopChangeIndex(); }); });
  // This last action has no handler: choosing it only closes the menu.
  ui_.PopMenuIcoBar->addAction(QStringLiteral("取消"));
}

void TfrmScanCtrl::BuildCentre() {
  ui_.Panel1 = Panel(this, "Panel1", kGrey);
  ui_.Panel1->setMinimumWidth(kMinSplitPart);
  // The background picture under the viewer, painted grey.
  ui_.ImgBg = new QLabel(ui_.Panel1);
  ui_.ImgBg->setObjectName(QStringLiteral("ImgBg"));
  ui_.ImgBg->setAutoFillBackground(true);
  QPalette grey = ui_.ImgBg->palette();
  grey.setColor(QPalette::Window, ColorFromBgr(kGrey));
  ui_.ImgBg->setPalette(grey);
  // Lowered so that the background sits beneath PanelViewer, its sibling in Panel1.
  ui_.ImgBg->lower();
  ui_.PanelViewer = Panel(ui_.Panel1, "PanelViewer", kGrey);
  ui_.FIcoBarViewer = new TScanIcoBarViewer(ui_.PanelViewer);
  ui_.FIcoBarViewer->setObjectName(QStringLiteral("FIcoBarViewer"));
  ui_.FIcoBarViewer->setPalette(grey);  // the viewer is grey in the workbench
  auto* fill = new QVBoxLayout(ui_.PanelViewer);
  fill->setContentsMargins(0, 0, 0, 0);
  fill->addWidget(ui_.FIcoBarViewer);
  // The widget, button, modifiers and coordinates are ignored. Any mouse-up on the image becomes a
  // single controller call.
  ui_.FIcoBarViewer->OnImageMouseUp = [this](QWidget&, Qt::MouseButton, Qt::KeyboardModifiers, int,
                                             int) {
    commands_.Run([this] { controller_->ViewerImageMouseUp(); });
  };
  ui_.FIcoBarViewer->OnViewPageChange = [this](TScanIcoBarViewer&, int direction) {
    // direction is captured by value, so the work keeps its own copy.
    commands_.Run([this, direction] { controller_->ViewerPageChange(direction); });
  };
}

void TfrmScanCtrl::BuildToolbar() {
  ui_.PanelToolbar = Panel(this, "PanelToolbar", kLightGrey);
  ui_.PanelToolbar->setMinimumWidth(kToolbarWidth);
  // Under the buttons: the background picture and, at the foot, ui_.Image1.
  ui_.ImgToolBg = new QLabel(ui_.PanelToolbar);
  ui_.ImgToolBg->setObjectName(QStringLiteral("ImgToolBg"));
  ui_.Image1 = new QLabel(ui_.PanelToolbar);
  ui_.Image1->setObjectName(QStringLiteral("Image1"));
  ui_.Image1->setPixmap(QPixmap(kToolColumnFootPicture));
  // Sized to its picture, so LayoutToolbar can anchor it to the bottom-right corner from its own
  // width and height.
  ui_.Image1->resize(ui_.Image1->pixmap().size());
  // toolColumn_ has no layout in PanelToolbar. LayoutToolbar places it at the right edge by hand.
  toolColumn_ = new QWidget(ui_.PanelToolbar);
  auto* column = new QVBoxLayout(toolColumn_);
  column->setContentsMargins(5, 6, 6, 6);
  column->setSpacing(2);
  struct Def {
    TMyImageButton** button;
    const char* name;
    int first;
  } defs[] = {{&ui_.btnFitPage, "btnFitPage", 0},      {&ui_.btnFitWidth, "btnFitWidth", 3},
              {&ui_.btnOrgSize, "btnOrgSize", 6},      {&ui_.btnTrunLeft, "btnTrunLeft", 9},
              {&ui_.btnTrunRight, "btnTrunRight", 12}, {&ui_.btnDelete, "btnDelete", 15},
              {&ui_.btnUnDelete, "btnUnDelete", 18}};
  // Each tool button is followed by a sunken horizontal line. The buttons use image list 3 at
  // first indexes 0 to 18, three images each.
  for (const Def& d : defs) {
    *d.button = MakeButton(toolColumn_, d.name, 3, d.first, {53, 54});
    column->addWidget(*d.button);
    auto* line = new QFrame(toolColumn_);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    column->addWidget(line);
  }
  // The stretch after the last line keeps the buttons packed at the top of the column.
  column->addStretch(1);
  OnClick(ui_.btnFitPage, [this] { controller_->OnViewModeChosen(vmFitPage); });
  OnClick(ui_.btnFitWidth, [this] { controller_->OnViewModeChosen(vmFitWidth); });
  OnClick(ui_.btnOrgSize, [this] { controller_->OnViewModeChosen(vmOrgSize); });
  OnClick(ui_.btnTrunLeft, [this] { controller_->RotateSelectedPage(3); });
  OnClick(ui_.btnTrunRight, [this] { controller_->RotateSelectedPage(1); });
  OnClick(ui_.btnDelete, [this] { controller_->DeleteOne(); });
  OnClick(ui_.btnUnDelete, [this] { controller_->UnDeleteOne(); });
}

void TfrmScanCtrl::BuildBottom() {
  ui_.panelSheet = new QWidget(this);
  ui_.panelSheet->setObjectName(QStringLiteral("panelSheet"));
  ui_.panelSheet->setFixedHeight(kTabPanelHeight);
  ui_.pgList = new QTabBar(ui_.panelSheet);
  ui_.pgList->setObjectName(QStringLiteral("pgList"));
  // RoundedSouth draws the tabs opening downward, as on a sheet bar at the window's foot.
  ui_.pgList->setShape(QTabBar::RoundedSouth);
  ui_.pgList->setExpanding(false);
  auto* row = new QHBoxLayout(ui_.panelSheet);
  row->setContentsMargins(0, 0, 0, 0);
  row->addWidget(ui_.pgList);
  row->addStretch(1);
  ui_.panelSheet->setVisible(false);
  connect(ui_.pgList, &QTabBar::currentChanged, this, [this](int index) {
    // As with the file-type combo box, tab changes made while applying_ is set do not reach the
    // controller.
    if (applying_) return;
    commands_.Run([this, index] { controller_->PageTabChanged(index); });
  });

  ui_.StatusBar1 = new QStatusBar(this);
  ui_.StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
  ui_.StatusBar1->setSizeGripEnabled(false);
  for (int i = 0; i < 3; ++i) {
    ui_.StatusPanels[i] = new QLabel(ui_.StatusBar1);
    ui_.StatusPanels[i]->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
  }
  // The left and right panels have fixed widths, and the middle panel (stretch 1) takes the rest
  // of the bar.
  ui_.StatusPanels[0]->setFixedWidth(kStatusLeftWidth);
  ui_.StatusPanels[2]->setFixedWidth(kStatusRightWidth);
  ui_.StatusPanels[2]->setAlignment(Qt::AlignCenter);
  // Auto-fill lets the right panel show its palette's Window colour as a background.
  ui_.StatusPanels[2]->setAutoFillBackground(true);
  ui_.StatusBar1->addWidget(ui_.StatusPanels[0]);
  ui_.StatusBar1->addWidget(ui_.StatusPanels[1], 1);
  ui_.StatusBar1->addWidget(ui_.StatusPanels[2]);
  // The signature box follows the pointer over the bar, panels included.
  ui_.StatusBar1->setMouseTracking(true);
  for (QLabel* panel : ui_.StatusPanels) panel->setMouseTracking(true);
}

void TfrmScanCtrl::BuildSignBox() {
  ui_.PanelSign = Panel(this, "PanelSign", 0xE1FFFF);  // pale yellow
  // A plain QWidget draws style-sheet borders only with this attribute.
  ui_.PanelSign->setAttribute(Qt::WA_StyledBackground, true);
  // The id selector limits the border to the box itself, so the value labels inside it get no
  // border.
  ui_.PanelSign->setStyleSheet(QStringLiteral("#PanelSign { border: 1px solid #808080; }"));
  auto* form = new QFormLayout(ui_.PanelSign);
  form->setContentsMargins(8, 6, 8, 6);
  // Adds one caption row and returns its empty value label, which is filled later under the given
  // object name.
  const auto row = [&](const char* name, const char* caption) {
    auto* value = new QLabel(ui_.PanelSign);
    value->setObjectName(QString::fromLatin1(name));
    form->addRow(QString::fromUtf8(caption), value);
    return value;
  };
  ui_.labSignStatus = row("labSignStatus", "签名状态：");
  ui_.LabSignOwner = row("LabSignOwner", "证书持有人：");
  ui_.LabSignBDate = row("LabSignBDate", "证书有效日期起：");
  ui_.LabSignEDate = row("LabSignEDate", "证书有效日期止：");
  ui_.LabSignTime = row("LabSignTime", "签名时间：");
  ui_.PanelSign->setVisible(false);
}

void TfrmScanCtrl::LayoutCaptionBar() {
  // Before the caption bar has a size of its own, the window's width stands in for it.
  const int w = ui_.PanelMnu->width() > 0 ? ui_.PanelMnu->width() : width();
  ui_.Image2->setGeometry(0, 0, kHeaderLeftWidth, kCaptionHeight);
  // The right picture is anchored to the right edge. With w at 1280 it starts at 667, and the
  // centre strip spans 411..667, 256 px wide. Below 1024 px the two side pictures overlap and the
  // centre strip's width is clamped to 0.
  ui_.Image3->setGeometry(w - kHeaderRightWidth, 0, kHeaderRightWidth, kCaptionHeight);
  ui_.Image4->setGeometry(kHeaderLeftWidth, 0,
                          std::max(w - kHeaderLeftWidth - kHeaderRightWidth, 0), kCaptionHeight);
  // This must follow the setGeometry calls above, because it reads Image4's new size.
  PaintHeaderCentre();
  // The three pictures go under their siblings, so the buttons and labels made later stay visible
  // on top.
  ui_.Image2->lower();
  ui_.Image3->lower();
  ui_.Image4->lower();
  // labVer's bottom sits 4 px above the caption bar's foot.
  ui_.labVer->move(ui_.Image3->x() + kVerOffset, kCaptionHeight - ui_.labVer->height() - 4);
  // The window buttons are placed right to left, starting 5 px from the edge, each one left of the
  // last. With the 29 px buttons the x values are w-34, w-63, w-92 and w-121.
  int x = w - ui_.btnCloseMnu->width() - 5;
  for (TMyImageButton* b : {ui_.btnCloseMnu, ui_.btnMaxMnu, ui_.btnMinMnu, ui_.btnSysMnu}) {
    b->move(x, 0);
    x -= b->width();
  }
}

void TfrmScanCtrl::PaintHeaderCentre() {
  const int w = ui_.Image4->width();
  const int h = ui_.Image4->height();
  // A strip with no size keeps its previous picture.
  if (w <= 0 || h <= 0) return;
  // The tile is one row taller than the caption. The centre strip is kCaptionHeight high after
  // layout, so each tile is drawn a little shrunk to the strip's height.
  QPixmap tile = HeaderPicture(kHeaderTileWidth, kCaptionHeight + 1, false);
  QPixmap pic(w, h);
  QPainter p(&pic);
  const int copies = HeaderTileCount(w, tile.width());
  for (int i = 0; i < copies; ++i)
    p.drawPixmap(QRect(i * tile.width(), 0, tile.width(), h), tile);
  p.end();
  ui_.Image4->setPixmap(pic);
}

void TfrmScanCtrl::LayoutPanel1() {
  ui_.ImgBg->setGeometry(ui_.Panel1->rect());
  // Leaves a 6 px grey border of Panel1 around the viewer. Sizes are clamped to 0 when the panel
  // is under 12 px.
  ui_.PanelViewer->setGeometry(6, 6, std::max(ui_.Panel1->width() - 12, 0),
                               std::max(ui_.Panel1->height() - 12, 0));
}

void TfrmScanCtrl::LayoutToolbar() {
  // ui_.Image1 sits in the bottom-right corner. The background is grey, and light
  // grey above ui_.Image1 from its left edge to the right edge, where the buttons
  // stay when ui_.Splitter2 widens the column.
  const int w = ui_.PanelToolbar->width();
  const int h = ui_.PanelToolbar->height();
  // Returns before the first real size, so no empty pixmap is made.
  if (w <= 0 || h <= 0) return;
  ui_.Image1->move(w - ui_.Image1->width(), h - ui_.Image1->height());
  QPixmap background(w, h);
  background.fill(ColorFromBgr(kGrey));
  QPainter p(&background);
  // The height is clamped at 0 for the case where Image1 is taller than the column and its y is
  // negative. For example, with w 80, h 600 and a 60x100 Image1: Image1 is at (20, 500) and the
  // light grey rect is (20, 0, 60, 500).
  p.fillRect(QRect(ui_.Image1->x(), 0, w - ui_.Image1->x(), std::max(ui_.Image1->y(), 0)),
             ColorFromBgr(kLightGrey));
  p.end();
  ui_.ImgToolBg->setGeometry(0, 0, w, h);
  ui_.ImgToolBg->setPixmap(background);
  // Lowered beneath Image1 and the button column, which share its parent.
  ui_.ImgToolBg->lower();
  // The buttons keep kToolbarWidth and hug the right edge, so when the splitter widens the column
  // the extra width opens on their left.
  toolColumn_->setGeometry(w - kToolbarWidth, 0, kToolbarWidth, h);
  // Raised above the background and Image1, so the buttons are drawn over both where they overlap.
  toolColumn_->raise();
}

}  // namespace pagrin
