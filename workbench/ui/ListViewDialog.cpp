/*
 * A confirmation dialog that lists rows, each a caption plus sub-items, in a table, with an output
 * folder and an optional file-name prefix above it. The rows live in FRows, and every change
 * rebuilds their table cells through ShowRow. Changing the folder or the prefix recomputes every
 * row's file name (prefix, caption, FTalFix, ".pdf") and marks the names already present in that
 * folder. Yes accepts only when the folder exists and the prefix has no path parts. On the first
 * show, an empty footer is hidden and the dialog shrinks by its height.
 */
#include "ListViewDialog.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "UBrowseForFolder.h"
#include "SongFont.h"
#include "Prompt.h"
#include "UnGlobalFun.h"

namespace pagrin {
namespace {

// A prefix that would leave the output folder or name a folder of its own.
bool HasPathPart(const QString& prefix) {
  // Any ".." counts, even inside a name: "a..b" is refused as well as "../x".
  return prefix.contains(u'/') || prefix.contains(u'\\') || prefix.contains(QStringLiteral(".."));
}

}  // namespace

TdlgListView::TdlgListView(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("dlgListView"));
  setWindowTitle(QStringLiteral("信息提示"));
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  setFont(SongFont(13));
  resize(541, 358);

  pnlTop = new QWidget(this);
  pnlTop->setObjectName(QStringLiteral("pnlTop"));
  // The top panel's children are placed at fixed positions; only the panels themselves sit in the
  // dialog's layout.
  pnlTop->setFixedHeight(105);
  pnlTop->setAutoFillBackground(true);
  pnlTop->setBackgroundRole(QPalette::Base);
  lblTitle = new QLabel(QStringLiteral("请核对以下信息，确认是否需要保存"), pnlTop);
  lblTitle->setObjectName(QStringLiteral("lblTitle"));
  lblTitle->setFont(SongFont(16));
  lblTitle->move(12, 8);
  lblTitle->adjustSize();
  auto* line = new QFrame(pnlTop);
  line->setObjectName(QStringLiteral("Bevel1"));
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  line->setGeometry(8, 32, 525, 2);
  lblPath = new QLabel(QStringLiteral("文件路径："), pnlTop);
  lblPath->setObjectName(QStringLiteral("lblPath"));
  lblPath->move(12, 46);
  lblPath->adjustSize();
  Edt_path = new QLineEdit(pnlTop);
  Edt_path->setObjectName(QStringLiteral("Edt_path"));
  // The path is read-only and changes only through the folder browser; the textChanged handler
  // below follows every such change.
  Edt_path->setReadOnly(true);
  Edt_path->setGeometry(92, 42, 404, 22);
  SetTooltipBackground(Edt_path, true);
  SpeedButton1 = new QToolButton(pnlTop);
  SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
  SpeedButton1->setText(QStringLiteral("..."));
  SpeedButton1->setGeometry(500, 42, 30, 22);
  Chk_prefix = new QCheckBox(QStringLiteral("自定义前缀："), pnlTop);
  Chk_prefix->setObjectName(QStringLiteral("Chk_prefix"));
  Chk_prefix->move(12, 74);
  Chk_prefix->adjustSize();
  Edt_prefix = new QLineEdit(pnlTop);
  Edt_prefix->setObjectName(QStringLiteral("Edt_prefix"));
  Edt_prefix->setGeometry(120, 72, 150, 22);
  // The prefix edit stays disabled until Chk_prefix is ticked; Chk_prefixClick switches both its
  // state and its background.
  Edt_prefix->setEnabled(false);
  SetTooltipBackground(Edt_prefix, true);
  lblNote = new QLabel(QStringLiteral("注：可以统一设置文件名前缀"), pnlTop);
  lblNote->setObjectName(QStringLiteral("lblNote"));
  lblNote->move(282, 76);
  lblNote->adjustSize();

  lvMsg = new QTableWidget(this);
  lvMsg->setObjectName(QStringLiteral("lvMsg"));
  // The table starts with no columns: callers add them with AddColumn, before or after adding
  // rows.
  lvMsg->setColumnCount(0);
  lvMsg->setShowGrid(true);
  lvMsg->setEditTriggers(QAbstractItemView::NoEditTriggers);
  lvMsg->setSelectionBehavior(QAbstractItemView::SelectRows);
  lvMsg->setSelectionMode(QAbstractItemView::SingleSelection);
  lvMsg->verticalHeader()->hide();
  lvMsg->horizontalHeader()->setHighlightSections(false);
  // The list gives up the footer's height when the footer is hidden.
  lvMsg->setMinimumHeight(60);

  pnlFooter = new QWidget(this);
  pnlFooter->setObjectName(QStringLiteral("pnlFooter"));
  pnlFooter->setFixedHeight(kFooterHeight);
  mmoFooterInfo = new QPlainTextEdit(pnlFooter);
  mmoFooterInfo->setObjectName(QStringLiteral("mmoFooterInfo"));
  mmoFooterInfo->setReadOnly(true);
  mmoFooterInfo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  SetTooltipBackground(mmoFooterInfo, true);
  auto* footerLayout = new QVBoxLayout(pnlFooter);
  footerLayout->setContentsMargins(0, 0, 0, 0);
  footerLayout->addWidget(mmoFooterInfo);

  pnlBottom = new QWidget(this);
  pnlBottom->setObjectName(QStringLiteral("pnlBottom"));
  pnlBottom->setFixedHeight(41);
  btnYes = new QPushButton(QStringLiteral("是(&Y)"), pnlBottom);
  btnYes->setObjectName(QStringLiteral("btnYes"));
  btnNo = new QPushButton(QStringLiteral("否(&N)"), pnlBottom);
  btnNo->setObjectName(QStringLiteral("btnNo"));
  auto* buttons = new QHBoxLayout(pnlBottom);
  buttons->setContentsMargins(8, 8, 8, 8);
  buttons->addStretch();
  buttons->addWidget(btnYes);
  buttons->addWidget(btnNo);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(pnlTop);
  layout->addWidget(lvMsg, 1);
  layout->addWidget(pnlFooter);
  layout->addWidget(pnlBottom);

  connect(Edt_path, &QLineEdit::textChanged, this,
          [this](const QString& text) { SetSaveFilePath(text.trimmed()); });
  connect(SpeedButton1, &QToolButton::clicked, this, [this] {
    const QString folder = BrowseForFolder(QStringLiteral("请选择路径："), Edt_path->text());
    // An empty answer from the browser leaves the path as it was.
    if (!folder.isEmpty()) Edt_path->setText(folder);
  });
  connect(Chk_prefix, &QCheckBox::toggled, this, [this] { Chk_prefixClick(); });
  connect(Edt_prefix, &QLineEdit::textChanged, this,
          [this](const QString& text) { Setprefix(PrefixOf(text)); });
  connect(btnYes, &QPushButton::clicked, this, [this] { btnYesClick(); });
  connect(btnNo, &QPushButton::clicked, this, &QDialog::reject);
}

// Redraws every stored row, because rows added earlier have no cell in the new column. Returns the
// new column's index.
int TdlgListView::AddColumn(const QString& AColCaption, int AWidth) {
  const int column = lvMsg->columnCount();
  lvMsg->setColumnCount(column + 1);
  lvMsg->setHorizontalHeaderItem(column, new QTableWidgetItem(AColCaption));
  lvMsg->setColumnWidth(column, AWidth);
  for (int row = 0; row < static_cast<int>(FRows.size()); ++row) ShowRow(row);
  return column;
}

// FRows keeps the row text and the table only mirrors it, so later redraws rebuild the cells from
// FRows.
int TdlgListView::AddItem(const QString& Caption, const QStringList& SubItems) {
  FRows.push_back({Caption, SubItems});
  const int row = static_cast<int>(FRows.size()) - 1;
  lvMsg->setRowCount(row + 1);
  ShowRow(row);
  return row;
}

// Even rows on the tooltip background, odd rows on the window colour.
void TdlgListView::ShowRow(int index) {
  // Each call replaces every cell of the row: column 0 shows the caption, column c shows
  // subItems[c - 1], and columns past the sub-items stay empty. Row 3, for example, gets the Base
  // colour.
  const Row& row = FRows[static_cast<std::size_t>(index)];
  const QColor background =
      palette().color(index % 2 == 0 ? QPalette::ToolTipBase : QPalette::Base);
  for (int column = 0; column < lvMsg->columnCount(); ++column) {
    QString text;
    if (column == 0) {
      text = row.caption;
    } else if (column - 1 < row.subItems.size()) {
      text = row.subItems[column - 1];
    }
    auto* item = new QTableWidgetItem(text);
    item->setBackground(background);
    lvMsg->setItem(index, column, item);
  }
}

void TdlgListView::CheckFileExists(const QString& sprefix, const QString& SaveFilePath) {
  for (int i = 0; i < static_cast<int>(FRows.size()); ++i) {
    Row& row = FRows[static_cast<std::size_t>(i)];
    while (row.subItems.size() < kNameColumn) row.subItems.push_back(QString());
    // With prefix "X_" and caption "Report", the name is "X_Report" + FTalFix + ".pdf".
    const QString name = sprefix + row.caption + FTalFix + QStringLiteral(".pdf");
    row.subItems[kNameColumn - 1] = name;
    // SaveFilePath ends with the separator that SetSaveFilePath added, so plain concatenation
    // forms the full path.
    row.subItems[kExistsColumn - 1] =
        QFileInfo::exists(SaveFilePath + name) ? QStringLiteral("文件已存在") : QString();
    ShowRow(i);
  }
}

void TdlgListView::SetSaveFilePath(const QString& Value) {
  // The path is folded through IncludeTrailingBackslashA before the comparison, so spellings it
  // maps to the same folder do not recheck every file.
  const QString folder =
      QString::fromStdString(IncludeTrailingBackslashA(Value.toStdString()));
  if (folder == FSaveFilePath) return;
  FSaveFilePath = folder;
  CheckFileExists(Fprefix, FSaveFilePath);
}

void TdlgListView::Setprefix(const QString& Value) {
  // An unchanged prefix skips the file checks.
  if (Value == Fprefix) return;
  Fprefix = Value;
  CheckFileExists(Fprefix, FSaveFilePath);
}

// The typed prefix joined to the type name with "_"; nothing typed, no prefix.
QString TdlgListView::PrefixOf(const QString& edited) {
  // For example, "  inv " becomes "inv_", while blanks alone give no prefix.
  const QString trimmed = edited.trimmed();
  return trimmed.isEmpty() ? QString() : trimmed + QStringLiteral("_");
}

void TdlgListView::SetTooltipBackground(QWidget* w, bool tooltip) {
  QPalette pal = w->palette();
  pal.setColor(QPalette::Base, palette().color(tooltip ? QPalette::ToolTipBase : QPalette::Base));
  w->setPalette(pal);
}

void TdlgListView::Chk_prefixClick() {
  const bool on = Chk_prefix->isChecked();
  Edt_prefix->setEnabled(on);
  // An unticked, disabled edit takes the tooltip background like the read-only fields. Its text is
  // kept, so ticking the box again brings the prefix back.
  SetTooltipBackground(Edt_prefix, !on);
  Setprefix(on ? PrefixOf(Edt_prefix->text()) : QString());
}

void TdlgListView::btnYesClick() {
  // Checks the stored folder, not the edit's text; on either refusal the dialog stays open.
  if (FSaveFilePath.isEmpty() || !QFileInfo(FSaveFilePath).isDir()) {
    ShowPrompt(PromptKind::kInformation, "当前路径不存在，请重新选择！");
    return;
  }
  // Fprefix is empty when the box is unticked, so only a ticked prefix can be refused.
  if (HasPathPart(Fprefix)) {
    ShowPrompt(PromptKind::kInformation, "文件名前缀不能包含“/”、“\\”或“..”，请重新输入！");
    return;
  }
  accept();
}

void TdlgListView::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Only the first show decides: footer text set later does not bring a hidden footer back.
  if (FFooterChecked) return;
  FFooterChecked = true;
  if (mmoFooterInfo->document()->isEmpty()) {
    pnlFooter->hide();
    layout()->activate();  // the minimum height without the footer
    resize(width(), height() - kFooterHeight);
  }
}

}  // namespace pagrin
