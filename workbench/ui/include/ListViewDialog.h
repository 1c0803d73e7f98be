// The save list of local signing: one row per document with pages, the output
// folder, an optional file-name prefix, and whether each file already exists.
// The names listed are the names the save writes: prefix + caption + TalFix + ".pdf".
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>
#include <vector>

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;
class QToolButton;
class QWidget;

namespace pagrin {

class TdlgListView : public QDialog {
  Q_OBJECT
  Q_PROPERTY(QString SaveFilePath READ SaveFilePath WRITE SetSaveFilePath)
  Q_PROPERTY(QString prefix READ prefix WRITE Setprefix)
  Q_PROPERTY(QString TalFix READ TalFix WRITE SetTalFix)

 public:
  // Height of the footer; without footer lines the window is that much lower.
  static constexpr int kFooterHeight = 77;
  // Column of the file-exists text and of the file name (sub-items 1 and 2).
  static constexpr int kExistsColumn = 2;
  static constexpr int kNameColumn = 3;

  explicit TdlgListView(QWidget* parent = nullptr);

  // Appends a column to lvMsg; returns its index.
  int AddColumn(const QString& AColCaption, int AWidth);
  // Appends a row: its caption (the type name) and its sub-items (columns 1...).
  int AddItem(const QString& Caption, const QStringList& SubItems);
  // Fills the file-name and file-exists columns of every row.
  void CheckFileExists(const QString& sprefix, const QString& SaveFilePath);

  // The output folder, ending in "/" once set (empty stays empty).
  const QString& SaveFilePath() const { return FSaveFilePath; }
  void SetSaveFilePath(const QString& Value);
  // The file-name prefix: the trimmed prefix edit + "_", or empty (box not
  // ticked, or nothing typed).
  const QString& prefix() const { return Fprefix; }
  void Setprefix(const QString& Value);
  // Inserted before ".pdf" (the save sets "_signed").
  const QString& TalFix() const { return FTalFix; }
  void SetTalFix(const QString& Value) { FTalFix = Value; }

  QWidget* pnlTop;
  QLabel* lblTitle;
  QLabel* lblPath;
  QLineEdit* Edt_path;
  QToolButton* SpeedButton1;  // "...": browse for the folder
  QCheckBox* Chk_prefix;
  QLineEdit* Edt_prefix;
  QLabel* lblNote;
  QTableWidget* lvMsg;
  QWidget* pnlFooter;
  QPlainTextEdit* mmoFooterInfo;
  QWidget* pnlBottom;
  QPushButton* btnYes;  // ends with Accepted when the folder exists
  QPushButton* btnNo;   // ends with Rejected

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  struct Row {
    QString caption;
    QStringList subItems;
  };
  void ShowRow(int index);
  void SetTooltipBackground(QWidget* w, bool tooltip);
  void Chk_prefixClick();
  void btnYesClick();
  static QString PrefixOf(const QString& edited);

  std::vector<Row> FRows;
  QString FSaveFilePath;
  QString Fprefix;
  QString FTalFix;
  bool FFooterChecked = false;
};

}  // namespace pagrin
