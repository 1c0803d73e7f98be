// The folder picker over the file system's folder tree: the chosen folder is
// shown in edtResult; Result is true once OK was pressed.
#pragma once

#include <QDialog>
#include <QString>

class QFileSystemModel;
class QLineEdit;
class QPushButton;
class QTreeView;

namespace pagrin {

class TfrmDirDialog : public QDialog {
  Q_OBJECT
  Q_PROPERTY(bool Result READ Result)
  Q_PROPERTY(QString InitPath READ InitPath WRITE SetInitPath)

 public:
  explicit TfrmDirDialog(QWidget* parent = nullptr);

  bool Result() const { return FResult; }
  const QString& InitPath() const { return FInitPath; }
  // When not empty and different: points the tree at that folder.
  void SetInitPath(const QString& Value);

  QLineEdit* edtResult;
  QTreeView* ShellTreeView1;
  QPushButton* Button1;  // "确定&O"
  QPushButton* Button2;  // "取消&C"

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void ShowSelected();

  QFileSystemModel* FModel;
  QString FInitPath;
  bool FResult = false;
};

}  // namespace pagrin
