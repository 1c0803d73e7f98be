/*
 * Asks the user for a folder: a fixed-size dialog with a tree of folders only, a read-only line
 * showing the current folder's full path, and OK and Cancel buttons. Every change of the tree's
 * current item, and each showing of the dialog, rewrites that line from the model. SetInitPath
 * preselects a folder the model can resolve. OK sets FResult and accepts; Cancel rejects.
 */
#include "UfrmDirDialog.h"

#include <QFileSystemModel>
#include <QHeaderView>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTreeView>

#include "SongFont.h"

namespace pagrin {
namespace {

// A right click selects the folder under the pointer, as a left click does.
class ShellTreeView final : public QTreeView {
 public:
  using QTreeView::QTreeView;

 protected:
  // Handled without the base class, so a right click only moves the current item, which through
  // currentChanged also updates the path line; on empty space it does nothing.
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() == Qt::RightButton) {
      const QModelIndex index = indexAt(event->position().toPoint());
      if (index.isValid()) setCurrentIndex(index);
      return;
    }
    QTreeView::mousePressEvent(event);
  }
};

}  // namespace

TfrmDirDialog::TfrmDirDialog(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frmDirDialog"));
  setWindowTitle(QStringLiteral("请选择路径"));
  setFont(SongFont(12));
  setFixedSize(487, 346);

  edtResult = new QLineEdit(this);
  edtResult->setObjectName(QStringLiteral("edtResult"));
  edtResult->setReadOnly(true);
  edtResult->setGeometry(7, 8, 472, 20);

  // Folders only, read once (no watching), the file-system root as top item.
  FModel = new QFileSystemModel(this);
  // Without QDir::Files no files are listed.
  FModel->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
  FModel->setOption(QFileSystemModel::DontWatchForChanges);
  FModel->setRootPath(QStringLiteral("/"));
  ShellTreeView1 = new ShellTreeView(this);
  ShellTreeView1->setObjectName(QStringLiteral("ShellTreeView1"));
  ShellTreeView1->setGeometry(7, 29, 472, 265);
  ShellTreeView1->setModel(FModel);
  ShellTreeView1->setIndentation(19);
  ShellTreeView1->setHeaderHidden(true);
  // Only the name column stays visible.
  for (int column = 1; column < FModel->columnCount(); ++column) ShellTreeView1->hideColumn(column);

  Button1 = new QPushButton(QStringLiteral("确定&O"), this);
  Button1->setObjectName(QStringLiteral("Button1"));
  Button1->setGeometry(314, 308, 75, 25);
  Button1->setDefault(true);
  Button2 = new QPushButton(QStringLiteral("取消&C"), this);
  Button2->setObjectName(QStringLiteral("Button2"));
  Button2->setGeometry(404, 308, 75, 25);

  // Connected after setModel, which gives the view a new selection model.
  connect(ShellTreeView1->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this] { ShowSelected(); });
  connect(Button1, &QPushButton::clicked, this, [this] {
    FResult = true;
    accept();
  });
  connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
}

void TfrmDirDialog::SetInitPath(const QString& Value) {
  // FInitPath is stored even when the path cannot be found, so passing that path again does
  // nothing.
  if (Value.isEmpty() || Value == FInitPath) return;
  FInitPath = Value;
  const QModelIndex index = FModel->index(Value);
  if (!index.isValid()) return;
  ShellTreeView1->setCurrentIndex(index);
  ShellTreeView1->scrollTo(index);
}

void TfrmDirDialog::ShowSelected() {
  const QModelIndex index = ShellTreeView1->currentIndex();
  edtResult->setText(index.isValid() ? FModel->filePath(index) : QString());
}

void TfrmDirDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  ShowSelected();
}

}  // namespace pagrin
