// The workbench dialogs, offscreen: PIN entry and the remembered PIN (typed
// over), the save list's names and exists column, the confirmation window's
// buttons, the waiting window's counter, the options dialog's backup folder,
// the folder picker and the folder browser, and Qt's own dialog texts in
// Chinese.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <functional>
#include <string>
#include <vector>

#include "ListViewDialog.h"
#include "Prompt.h"
#include "QtTranslations.h"
#include "Registry.h"
#include "UBrowseForFolder.h"
#include "UFrmMsgInfo.h"
#include "UfrmDirDialog.h"
#include "UfrmInputPassword.h"
#include "UfrmOptions.h"
#include "UfrmWaiting.h"
#include "WorkbenchSettings.h"
#include "support/QtTestSupport.h"
#include "support/Screenshot.h"

namespace pagrin {
namespace {

// Every test here builds widgets, so the test binary is set up with a QApplication rather than a
// core application.
PAGRIN_QT_TEST_APP(QApplication);

// Keeps the kind and text of each prompt and drops the caption; it always returns false, so any
// question counts as declined.
struct RecordingPrompter final : Prompter {
  std::vector<std::pair<PromptKind, std::string>> calls;
  bool Show(PromptKind kind, const std::string&, const std::string& text) override {
    calls.emplace_back(kind, text);
    return false;
  }
};

// Runs `step` on the modal dialog of type D once it is shown.
template <typename D>
void WhenShown(std::function<void(D&)> step) {
  // A zero-delay single shot fires only once control returns to an event loop. Queued before
  // InputPassword or exec, it runs inside the dialog's own modal loop, where activeModalWidget is
  // that dialog. ASSERT_NE only leaves this lambda, not the test.
  QTimer::singleShot(0, [step] {
    auto* dialog = qobject_cast<D*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    step(*dialog);
  });
}

// A cell the dialog never filled has no item; it reads as an empty string instead of dereferencing
// null.
QString Cell(QTableWidget* table, int row, int column) {
  const QTableWidgetItem* item = table->item(row, column);
  return item ? item->text() : QString();
}

// ---------------------------------------------------------------------------
// PIN entry

class InputPasswordTest : public ::testing::Test {
 protected:
  // Cleared before and after, so a PIN remembered by one test never prefills the next.
  void SetUp() override { ForgetRememberedPin(); }
  void TearDown() override { ForgetRememberedPin(); }
  RecordingPrompter prompter;
  // Declared after prompter, so it is destroyed first and prompter outlives it.
  ScopedPrompter scope{prompter};
};

// Exactly eight characters pass: seven, nine and none are refused.
TEST_F(InputPasswordTest, OnlyEightCharactersAreAccepted) {
  const struct {
    QString typed;
    bool accepted;
  } cases[] = {{QStringLiteral("1234567"), false},
               {QStringLiteral("123456789"), false},
               {QString(), false},
               {QStringLiteral("12345678"), true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed.toStdString());
    // Each case must see only its own prompts.
    prompter.calls.clear();
    bool stillOpen = false;
    QColor lengthColour;
    QString lengthText;
    WhenShown<TfrmInputPassword>([&](TfrmInputPassword& form) {
      QTest::keyClicks(form.Edit1, c.typed);
      lengthText = form.Label2->text();
      lengthColour = form.Label2->palette().color(QPalette::WindowText);
      // OK either closes the dialog or leaves it open after a refusal. Cancel then ends exec so
      // InputPassword returns, and the expected result is an empty string.
      form.Button1->click();
      stillOpen = form.isVisible();
      if (stillOpen) form.Button2->click();
    });
    const QString result = InputPassword(QString());
    EXPECT_EQ(stillOpen, !c.accepted);
    EXPECT_EQ(result, c.accepted ? c.typed : QString());
    // With nothing typed the length label is not checked.
    if (!c.typed.isEmpty()) {
      EXPECT_EQ(lengthText, QString::number(c.typed.length()));
      // Green for exactly eight characters, red for any other length.
      EXPECT_EQ(lengthColour, c.accepted ? QColor(0, 128, 0) : QColor(255, 0, 0));
    }
    if (c.accepted) {
      EXPECT_TRUE(prompter.calls.empty());
    } else {
      // A refused entry raises exactly one information prompt and no more.
      ASSERT_EQ(prompter.calls.size(), 1u);
      EXPECT_EQ(prompter.calls[0].first, PromptKind::kInformation);
      EXPECT_EQ(prompter.calls[0].second, "密码位数错误");
    }
  }
}

TEST_F(InputPasswordTest, AcceptedPinIsPrefilledUntilForgotten) {
  WhenShown<TfrmInputPassword>([](TfrmInputPassword& form) {
    EXPECT_EQ(form.windowTitle(), QStringLiteral("签章保存输入密码"));
    EXPECT_EQ(form.Edit1->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(form.Edit1->text().isEmpty());
    EXPECT_TRUE(form.Button1->isDefault());
    EXPECT_EQ(form.Button1->text(), QStringLiteral("确定&O"));
    EXPECT_EQ(form.Button2->text(), QStringLiteral("取消&C"));
    QTest::keyClicks(form.Edit1, QStringLiteral("abcd1234"));
    // Masked: as long as the typed PIN but not equal to it.
    EXPECT_EQ(form.Edit1->displayText().size(), 8);
    EXPECT_NE(form.Edit1->displayText(), QStringLiteral("abcd1234"));
    // Return activates the default button, which the checks above require to be Button1.
    QTest::keyClick(form.Edit1, Qt::Key_Return);  // the default button
  });
  EXPECT_EQ(InputPassword(QString()), QStringLiteral("abcd1234"));

  // Prefilled next time; OK takes it as it is.
  QString prefilled;
  WhenShown<TfrmInputPassword>([&](TfrmInputPassword& form) {
    prefilled = form.Edit1->text();
    // The length label already counts the prefilled PIN.
    EXPECT_EQ(form.Label2->text(), QStringLiteral("8"));
    form.Button1->click();
  });
  EXPECT_EQ(InputPassword(QString()), QStringLiteral("abcd1234"));
  EXPECT_EQ(prefilled, QStringLiteral("abcd1234"));

  // Cancel returns the default even with a remembered PIN; so does Escape.
  WhenShown<TfrmInputPassword>([](TfrmInputPassword& form) { form.Button2->click(); });
  EXPECT_EQ(InputPassword(QString()), QString());
  WhenShown<TfrmInputPassword>([](TfrmInputPassword& form) { QTest::keyClick(&form, Qt::Key_Escape); });
  EXPECT_EQ(InputPassword(QStringLiteral("dflt")), QStringLiteral("dflt"));

  // The card refused it: the next entry starts empty.
  ForgetRememberedPin();
  WhenShown<TfrmInputPassword>([&](TfrmInputPassword& form) {
    prefilled = form.Edit1->text();
    form.Button2->click();
  });
  EXPECT_EQ(InputPassword(QString()), QString());
  EXPECT_TRUE(prefilled.isEmpty());
}

// Activates every dialog of type D as it is shown, as a window manager does
// that focuses a window when it maps it: the dialog's focus widget then has
// the focus before the dialog's own first focus-in (which would select a line
// edit's text).
template <typename D>
class ActivateOnShow : public QObject {
 public:
  // An application-wide filter sees the Show event of every object, the dialog's included.
  ActivateOnShow() { qApp->installEventFilter(this); }
  ~ActivateOnShow() override { qApp->removeEventFilter(this); }

 protected:
  // Returns false so the Show event still reaches the dialog unchanged.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show)
      if (auto* dialog = qobject_cast<D*>(watched)) QApplication::setActiveWindow(dialog);
    return false;
  }
};

// The remembered PIN shows selected in the focused edit: the operator who
// types the PIN again replaces it instead of adding eight more characters.
TEST_F(InputPasswordTest, TypingOverTheRememberedPinReplacesIt) {
  // A first entry leaves abcd1234 remembered.
  WhenShown<TfrmInputPassword>([](TfrmInputPassword& form) {
    QTest::keyClicks(form.Edit1, QStringLiteral("abcd1234"));
    form.Button1->click();
  });
  ASSERT_EQ(InputPassword(QString()), QStringLiteral("abcd1234"));

  // Created after the first entry, so only the second dialog is activated; destruction at the end
  // of the test removes the filter.
  ActivateOnShow<TfrmInputPassword> windowManager;
  QString shown;
  WhenShown<TfrmInputPassword>([&](TfrmInputPassword& form) {
    shown = form.Edit1->text();
    EXPECT_EQ(QApplication::focusWidget(), form.Edit1);
    // Typed where the keyboard goes.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("8765432x"));
    form.Button1->click();
    if (form.isVisible()) form.Button2->click();
  });
  EXPECT_EQ(InputPassword(QString()), QStringLiteral("8765432x"));
  EXPECT_EQ(shown, QStringLiteral("abcd1234"));
  // No prompt at all: the replaced PIN passed the length check.
  EXPECT_TRUE(prompter.calls.empty());
}

// Shown, not exec'd, so the capture needs no modal handling; the edit holds seven characters.
TEST_F(InputPasswordTest, Screenshot) {
  TfrmInputPassword form;
  form.Edit1->setText(QStringLiteral("1234567"));
  form.show();
  EXPECT_TRUE(test::SaveScreenshot(form, QStringLiteral("input-password")));
}

// ---------------------------------------------------------------------------
// Save list

// The columns the save fills.
void AddSaveColumns(TdlgListView& dialog) {
  // Column order matters: kExistsColumn and kNameColumn index into these four.
  dialog.AddColumn(QStringLiteral("保存类型"), 90);
  dialog.AddColumn(QStringLiteral("保存页数"), 70);
  dialog.AddColumn(QStringLiteral("文件是否存在"), 90);
  dialog.AddColumn(QStringLiteral("保存文件名"), 285);
}

class ListViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    AddSaveColumns(dialog);
    // A caption and its page count; the exists and name cells start empty for the dialog to fill.
    dialog.AddItem(QStringLiteral("发票"), {QStringLiteral("3"), QString(), QString()});
    dialog.AddItem(QStringLiteral("装箱单"), {QStringLiteral("1"), QString(), QString()});
    dialog.SetTalFix(QStringLiteral("_signed"));
    // An empty file matching only the A_ prefix; the QFile closes it when it leaves scope.
    QFile existing(dir.path() + QStringLiteral("/A_发票_signed.pdf"));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
  }
  QString Name(int row) { return Cell(dialog.lvMsg, row, TdlgListView::kNameColumn); }
  QString Exists(int row) { return Cell(dialog.lvMsg, row, TdlgListView::kExistsColumn); }

  // Declared before dialog, so the folder exists throughout and outlives the dialog.
  QTemporaryDir dir;
  TdlgListView dialog;
  RecordingPrompter prompter;
  ScopedPrompter scope{prompter};
};

TEST_F(ListViewTest, NamesAndExistsColumnFollowFolderAndPrefix) {
  // A folder typed without a separator gets one.
  dialog.Edt_path->setText(dir.path());
  // The folder comes back with a trailing separator, and the property reports the same value.
  EXPECT_EQ(dialog.SaveFilePath(), dir.path() + QLatin1Char('/'));
  EXPECT_EQ(dialog.property("SaveFilePath").toString(), dir.path() + QLatin1Char('/'));
  // No prefix yet: caption plus the _signed suffix plus .pdf.
  EXPECT_EQ(Name(0), QStringLiteral("发票_signed.pdf"));

  const struct {
    bool ticked;
    QString typed;
    QString prefix;
    QString name0, exists0, name1;
  } cases[] = {
      {true, QStringLiteral("A"), QStringLiteral("A_"), QStringLiteral("A_发票_signed.pdf"),
       QStringLiteral("文件已存在"), QStringLiteral("A_装箱单_signed.pdf")},
      {true, QStringLiteral("  A "), QStringLiteral("A_"), QStringLiteral("A_发票_signed.pdf"),
       QStringLiteral("文件已存在"), QStringLiteral("A_装箱单_signed.pdf")},
      // Ticked with nothing typed: no prefix in the list and none returned.
      {true, QString(), QString(), QStringLiteral("发票_signed.pdf"), QString(),
       QStringLiteral("装箱单_signed.pdf")},
      {true, QStringLiteral("   "), QString(), QStringLiteral("发票_signed.pdf"), QString(),
       QStringLiteral("装箱单_signed.pdf")},
      {false, QStringLiteral("A"), QString(), QStringLiteral("发票_signed.pdf"), QString(),
       QStringLiteral("装箱单_signed.pdf")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.ticked << " '" << c.typed.toStdString() << "'");
    // Each case starts unticked and empty, then ticks by mouse so the dialog reacts as to a user
    // click.
    dialog.Chk_prefix->setChecked(false);
    dialog.Edt_prefix->clear();
    QTest::mouseClick(dialog.Chk_prefix, Qt::LeftButton);  // ticks it
    // Typed while ticked; the text stays in the edit if the box is unticked afterwards, yet no
    // prefix results.
    QTest::keyClicks(dialog.Edt_prefix, c.typed);
    if (!c.ticked) QTest::mouseClick(dialog.Chk_prefix, Qt::LeftButton);
    EXPECT_EQ(dialog.Edt_prefix->isEnabled(), c.ticked);
    // The typed text is trimmed and gets an underscore: "  A " gives A_. Blank text gives no
    // prefix at all.
    EXPECT_EQ(dialog.prefix(), c.prefix);
    EXPECT_EQ(Name(0), c.name0);
    // Only A_发票_signed.pdf exists on disk, so row 0 says so only with the A_ prefix, and row 1
    // never.
    EXPECT_EQ(Exists(0), c.exists0);
    EXPECT_EQ(Name(1), c.name1);
    EXPECT_EQ(Exists(1), QString());
    // What is listed is what the save will write.
    EXPECT_EQ(dialog.prefix() + QStringLiteral("发票") + dialog.TalFix() + QStringLiteral(".pdf"),
              Name(0));
  }
  // The caption and page count stay; rows alternate tooltip and window colours.
  EXPECT_EQ(Cell(dialog.lvMsg, 1, 0), QStringLiteral("装箱单"));
  EXPECT_EQ(Cell(dialog.lvMsg, 1, 1), QStringLiteral("1"));
  // Row 0 has the tooltip base colour and row 1 the window base colour.
  EXPECT_EQ(dialog.lvMsg->item(0, 0)->background().color(),
            dialog.palette().color(QPalette::ToolTipBase));
  EXPECT_EQ(dialog.lvMsg->item(1, 0)->background().color(), dialog.palette().color(QPalette::Base));
}

TEST_F(ListViewTest, FolderButtonBrowsesFromTheTypedFolder) {
  // A subfolder the picker switches to.
  const QString other = dir.path() + QStringLiteral("/输出");
  ASSERT_TRUE(QDir().mkpath(other));
  dialog.Edt_path->setText(dir.path());
  WhenShown<QFileDialog>([&](QFileDialog& d) {
    EXPECT_EQ(d.windowTitle(), QStringLiteral("请选择路径："));
    // The picker opens in the typed folder; canonical paths hide any difference in separators or
    // links.
    EXPECT_EQ(QDir(d.directory()).canonicalPath(), QDir(dir.path()).canonicalPath());
    EXPECT_TRUE(test::SaveScreenshot(d, QStringLiteral("browse-for-folder")));
    d.setDirectory(other);
    static_cast<QDialog&>(d).accept();
  });
  // SpeedButton1 opens the modal picker that WhenShown answers.
  dialog.SpeedButton1->click();
  EXPECT_EQ(QDir(dialog.Edt_path->text()).canonicalPath(), QDir(other).canonicalPath());
  // The picked folder is stored with a trailing separator.
  EXPECT_TRUE(dialog.SaveFilePath().endsWith(QStringLiteral("输出/")));
  // Cancelled: the folder stays.
  const QString before = dialog.Edt_path->text();
  // Rejected: the edit keeps its text.
  WhenShown<QFileDialog>([](QFileDialog& d) { d.reject(); });
  dialog.SpeedButton1->click();
  EXPECT_EQ(dialog.Edt_path->text(), before);
}

TEST_F(ListViewTest, YesNeedsAnExistingFolderAndAPlainPrefix) {
  const struct {
    QString folder;
    QString typedPrefix;
    const char* message;  // nullptr: accepted
  } cases[] = {
      {QString(), QString(), "当前路径不存在，请重新选择！"},
      {QStringLiteral("/nonexistent-pagrin/out"), QString(), "当前路径不存在，请重新选择！"},
      {QStringLiteral("@"), QStringLiteral("../up"), "文件名前缀不能包含“/”、“\\”或“..”，请重新输入！"},
      {QStringLiteral("@"), QStringLiteral("a/b"), "文件名前缀不能包含“/”、“\\”或“..”，请重新输入！"},
      {QStringLiteral("@"), QStringLiteral("报关"), nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typedPrefix.toStdString());
    TdlgListView form;
    // "@" stands for the temporary folder, which exists; the other folders do not.
    form.Edt_path->setText(c.folder == QStringLiteral("@") ? dir.path() : c.folder);
    form.Chk_prefix->setChecked(true);
    form.Edt_prefix->setText(c.typedPrefix);
    prompter.calls.clear();
    bool stillOpen = false;
    // exec makes the form itself the active modal widget.
    WhenShown<TdlgListView>([&](TdlgListView& d) {
      d.btnYes->click();
      stillOpen = d.isVisible();
      // A refusal leaves the form open; No ends exec, so the result is Rejected.
      if (stillOpen) d.btnNo->click();
    });
    const int result = form.exec();
    EXPECT_EQ(stillOpen, c.message != nullptr);
    EXPECT_EQ(result, c.message ? QDialog::Rejected : QDialog::Accepted);
    if (c.message) {
      ASSERT_EQ(prompter.calls.size(), 1u);
      EXPECT_EQ(prompter.calls[0].second, c.message);
    } else {
      EXPECT_TRUE(prompter.calls.empty());
      // An accepted prefix comes back with its underscore appended.
      EXPECT_EQ(form.prefix(), QStringLiteral("报关_"));
    }
  }
}

TEST_F(ListViewTest, FooterWithoutLinesMakesTheWindowLower) {
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("信息提示"));
  dialog.show();
  // Without footer lines the footer panel is hidden and the window is kFooterHeight lower than
  // 358.
  EXPECT_EQ(dialog.height(), 358 - TdlgListView::kFooterHeight);
  EXPECT_FALSE(dialog.pnlFooter->isVisible());
  dialog.hide();
  // A second show must not take the footer height off again.
  dialog.show();  // once only
  EXPECT_EQ(dialog.height(), 358 - TdlgListView::kFooterHeight);

  TdlgListView withFooter;
  // Footer lines keep the panel and the full height of 358.
  withFooter.mmoFooterInfo->appendPlainText(
      QStringLiteral("由于海关总署规范中附件(含加签)不能超过200KB/每页，因此对以下附件大小预警，请注意："));
  withFooter.mmoFooterInfo->appendPlainText(QStringLiteral("发票 第1页 约260KB"));
  AddSaveColumns(withFooter);
  withFooter.AddItem(QStringLiteral("发票"), {QStringLiteral("3"), QString(), QString()});
  withFooter.AddItem(QStringLiteral("提单"), {QStringLiteral("2"), QString(), QString()});
  withFooter.SetTalFix(QStringLiteral("_signed"));
  withFooter.Edt_path->setText(dir.path());
  withFooter.show();
  EXPECT_EQ(withFooter.height(), 358);
  EXPECT_TRUE(withFooter.pnlFooter->isVisible());
  EXPECT_TRUE(test::SaveScreenshot(withFooter, QStringLiteral("save-list")));
}

// ---------------------------------------------------------------------------
// Confirmation window

TEST(FrmMsgInfo, ButtonLayoutPerStyle) {
  TFrmMsgInfo form;
  form.show();
  EXPECT_EQ(form.windowTitle(), QStringLiteral("提示"));
  // The first layout puts No at x 298.
  EXPECT_EQ(form.btn_No->x(), 298);
  const struct {
    QSize size;
    TFrmMsgInfo::TDlgStyle style;
    int okLeft;
    bool noVisible;
  } cases[] = {
      {QSize(384, 243), TFrmMsgInfo::Dlg_Select, 298 - 75 - 20, true},
      {QSize(384, 243), TFrmMsgInfo::Dlg_Warning, 298, false},
      // the save's size: both buttons keep their distance to the right edge
      {QSize(400, 200), TFrmMsgInfo::Dlg_Select, 314 - 75 - 20, true},
  };
  for (const auto& c : cases) {
    // Events are processed so the resize is handled before the style lays the buttons out.
    form.resize(c.size);
    QCoreApplication::processEvents();
    form.SetDlgStyle(c.style);
    EXPECT_EQ(form.btn_ok->x(), c.okLeft);
    EXPECT_EQ(form.btn_ok->x() + form.btn_ok->width(), c.okLeft + 75);
    EXPECT_EQ(form.btn_No->isVisible(), c.noVisible);
    EXPECT_TRUE(form.btn_ok->isVisible());
    // No always ends 11 pixels short of the right edge.
    EXPECT_EQ(form.btn_No->x() + form.btn_No->width(), c.size.width() - 11);
  }
  form.Memo->setPlainText(QStringLiteral("请核对以下信息，确认是否需要保存：\n发票：3页\n装箱单：1页"));
  EXPECT_TRUE(test::SaveScreenshot(form, QStringLiteral("msg-info")));
  // exec shows it again, modally, for WhenShown to answer.
  form.hide();  // exec() shows it again, modally

  // OK accepts and No rejects.
  WhenShown<TFrmMsgInfo>([](TFrmMsgInfo& d) { d.btn_ok->click(); });
  EXPECT_EQ(form.exec(), QDialog::Accepted);
  WhenShown<TFrmMsgInfo>([](TFrmMsgInfo& d) { d.btn_No->click(); });
  EXPECT_EQ(form.exec(), QDialog::Rejected);
}

// ---------------------------------------------------------------------------
// Waiting window

TEST(Waiting, CounterAndProgress) {
  ShowWaiting(QStringLiteral("正在签章保存，请稍等……"), 3);
  // A QPointer turns null when the window is deleted, as the next ShowWaiting checks.
  QPointer<Tfrmwaiting> first = WaitingWindow();
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(first->isVisible());
  EXPECT_EQ(first->windowModality(), Qt::ApplicationModal);
  // Opacity 150 of 255, compared as a double.
  EXPECT_DOUBLE_EQ(first->windowOpacity(), 150 / 255.0);
  EXPECT_EQ(first->LabelTitle->text(), QStringLiteral("正在签章保存，请稍等……"));
  EXPECT_TRUE(first->ProgressBar1->isVisible());
  EXPECT_EQ(first->Label1->text(), QStringLiteral("0/3"));
  StepWaiting(1, QStringLiteral("【发票】处理中，请稍等……"));
  EXPECT_EQ(first->LabelTitle->text(), QStringLiteral("【发票】处理中，请稍等……"));
  EXPECT_EQ(first->Label1->text(), QStringLiteral("1/3"));
  EXPECT_EQ(first->ProgressBar1->value(), 1);
  // A step of 5 against a maximum of 3 shows 3/3.
  StepWaiting(5, QStringLiteral("【装箱单】处理中，请稍等……"));  // kept within the maximum
  EXPECT_EQ(first->Label1->text(), QStringLiteral("3/3"));
  EXPECT_TRUE(test::SaveScreenshot(*first, QStringLiteral("waiting")));

  // One window at a time; without a maximum neither bar nor counter shows.
  ShowWaiting(QStringLiteral("正在生成，请稍等……"), 0);
  EXPECT_TRUE(first.isNull());
  Tfrmwaiting* second = WaitingWindow();
  ASSERT_NE(second, nullptr);
  EXPECT_FALSE(second->ProgressBar1->isVisible());
  EXPECT_FALSE(second->Label1->isVisible());
  // Stepping a window opened with maximum 0 shows bar and counter, which read 0/0.
  StepWaiting(1, QStringLiteral("处理中"));
  EXPECT_TRUE(second->ProgressBar1->isVisible());
  EXPECT_TRUE(second->Label1->isVisible());
  EXPECT_EQ(second->Label1->text(), QStringLiteral("0/0"));

  QPointer<Tfrmwaiting> last = second;
  // Closing deletes the window; stepping or closing again with no window does nothing.
  CloseWaiting();
  EXPECT_TRUE(last.isNull());
  EXPECT_EQ(WaitingWindow(), nullptr);
  StepWaiting(1, QStringLiteral("x"));  // nothing to step
  CloseWaiting();
  EXPECT_EQ(WaitingWindow(), nullptr);
}

// ---------------------------------------------------------------------------
// Options, folder picker and folder browser

class OptionsTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir.isValid()); }
  QTemporaryDir dir;
  // Members are built in declaration order, so the temporary folder exists before the store is
  // given a path inside it.
  RegistryStore store{(dir.path() + QStringLiteral("/settings.reg")).toStdString()};
};

TEST_F(OptionsTest, OkWritesTheBackupFolderWithSeparatorOrNothing) {
  const struct {
    bool ticked;
    QString path;
    std::string written;
  } cases[] = {
      {false, QStringLiteral("/srv/bak"), ""},
      {true, QStringLiteral("/srv/bak"), "/srv/bak/"},
      {true, QStringLiteral("/srv/备份/"), "/srv/备份/"},
      {true, QString(), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.toStdString());
    // Each case starts from a stored /old/, so the form opens ticked and holding it.
    SaveBakPath("/old/", store);
    TfrmOptions form(store);
    EXPECT_TRUE(form.chkBak->isChecked());
    EXPECT_EQ(form.edtBakPath->text(), QStringLiteral("/old/"));
    form.edtBakPath->setText(c.path);
    form.chkBak->setChecked(c.ticked);
    EXPECT_EQ(form.edtBakPath->isEnabled(), c.ticked);
    EXPECT_EQ(form.btnSelDir->isEnabled(), c.ticked);
    form.Button1->click();
    // OK has written what LoadBakPathScan now reads back.
    EXPECT_EQ(LoadBakPathScan(store), c.written);
  }
}

TEST_F(OptionsTest, CancelWritesNothingAndAMissingValueIsUnticked) {
  TfrmOptions form(store);
  // A fresh store has no value, so the box opens unticked with the path disabled.
  EXPECT_TRUE(store.KeyExists(kScanCtrlKey));  // opening creates the key
  EXPECT_FALSE(form.chkBak->isChecked());
  EXPECT_FALSE(form.edtBakPath->isEnabled());
  form.chkBak->setChecked(true);
  form.edtBakPath->setText(QStringLiteral("/srv/bak"));
  form.Button2->click();
  // Cancel wrote no value.
  EXPECT_FALSE(store.ValueExists(kScanCtrlKey, kBakPathValue));
  form.show();
  EXPECT_TRUE(test::SaveScreenshot(form, QStringLiteral("options")));
}

TEST_F(OptionsTest, SettingsThatCannotBeWrittenAreToldAndTheDialogStaysOpen) {
  // The settings path names a folder: it is never replaced.
  const std::string folder = (dir.path() + QStringLiteral("/settings.reg")).toStdString();
  // A folder now sits where the settings file would be written.
  ASSERT_TRUE(QDir().mkpath(QString::fromStdString(folder)));
  RecordingPrompter prompts;
  ScopedPrompter scoped(prompts);
  TfrmOptions form(store);
  // Nothing readable is stored, so the box opens unticked.
  EXPECT_FALSE(form.chkBak->isChecked());
  form.chkBak->setChecked(true);
  form.edtBakPath->setText(QStringLiteral("/srv/bak"));
  form.Button1->click();
  // One error prompt naming the settings path.
  ASSERT_EQ(prompts.calls.size(), 1u);
  EXPECT_EQ(prompts.calls[0].first, PromptKind::kError);
  EXPECT_EQ(prompts.calls[0].second,
            "未能保存备份路径，设置文件无法写入：目标已存在且不是普通文件：" + folder);
  // The dialog was not accepted; it stays open for another try.
  EXPECT_NE(form.result(), QDialog::Accepted);
  // The folder was left as it was.
  EXPECT_TRUE(QFileInfo(QString::fromStdString(folder)).isDir());
}

TEST_F(OptionsTest, FolderButtonTakesThePickedFolder) {
  const QString start = dir.path() + QStringLiteral("/备份");
  const QString picked = dir.path() + QStringLiteral("/其他");
  ASSERT_TRUE(QDir().mkpath(start));
  ASSERT_TRUE(QDir().mkpath(picked));
  // The stored folder is where the picker starts.
  SaveBakPath(start.toStdString(), store);
  TfrmOptions form(store);
  QString shownAtStart;
  WhenShown<TfrmDirDialog>([&](TfrmDirDialog& d) {
    EXPECT_EQ(d.windowTitle(), QStringLiteral("请选择路径"));
    EXPECT_EQ(d.InitPath(), start);
    shownAtStart = d.edtResult->text();
    // No result before either button is pressed.
    EXPECT_FALSE(d.Result());
    EXPECT_TRUE(test::SaveScreenshot(d, QStringLiteral("dir-dialog")));
    // SetInitPath also updates the result edit.
    d.SetInitPath(picked);
    EXPECT_EQ(d.edtResult->text(), picked);
    d.Button1->click();
  });
  form.btnSelDir->click();
  EXPECT_EQ(shownAtStart, start);
  EXPECT_EQ(form.edtBakPath->text(), picked);

  // Cancel leaves the folder.
  WhenShown<TfrmDirDialog>([&](TfrmDirDialog& d) {
    d.SetInitPath(start);
    d.Button2->click();
  });
  form.btnSelDir->click();
  EXPECT_EQ(form.edtBakPath->text(), picked);
}

// Qt's own dialog texts follow the locale whose translations were loaded:
// Chinese for zh_CN, English again for the C locale, which has none.
TEST(QtTranslations, FolderPickerSpeaksTheLocalesLanguage) {
  struct Texts {
    QString lookIn, cancel;
  };
  // WhenShown captures texts by reference; BrowseForFolder runs the modal picker, the queued step
  // fills texts inside it, and the filled texts are returned afterwards.
  const auto picker = [](const char* shot) {
    Texts texts;
    WhenShown<QFileDialog>([&texts, shot](QFileDialog& d) {
      // Found by object name; a missing widget leaves its text empty, which the checks below
      // reject.
      if (auto* label = d.findChild<QLabel*>(QStringLiteral("lookInLabel")))
        texts.lookIn = label->text();
      if (auto* box = d.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox")))
        if (QPushButton* cancel = box->button(QDialogButtonBox::Cancel))
          texts.cancel = cancel->text();
      EXPECT_TRUE(test::SaveScreenshot(d, QLatin1String(shot)));
      // Rejecting ends the picker so BrowseForFolder returns.
      d.reject();
    });
    BrowseForFolder(QStringLiteral("请选择路径："), QDir::tempPath());
    return texts;
  };

  ASSERT_TRUE(InstallQtTranslations(QLocale(QLocale::Chinese, QLocale::China)));
  const Texts chinese = picker("folder-picker-zh_CN");
  // Compared with the loaded translation rather than fixed Chinese text; it must also differ from
  // the English and not be empty.
  EXPECT_EQ(chinese.lookIn, QCoreApplication::translate("QFileDialog", "Look in:"));
  EXPECT_NE(chinese.lookIn, QStringLiteral("Look in:"));
  EXPECT_FALSE(chinese.lookIn.isEmpty());
  EXPECT_EQ(chinese.cancel, QCoreApplication::translate("QPlatformTheme", "Cancel"));
  EXPECT_NE(chinese.cancel, QStringLiteral("Cancel"));

  // The C locale has no translations, so loading reports false and the English texts come back.
  EXPECT_FALSE(InstallQtTranslations(QLocale::c()));
  const Texts english = picker("folder-picker-C");
  EXPECT_EQ(english.lookIn, QStringLiteral("Look in:"));
  EXPECT_EQ(english.cancel, QStringLiteral("Cancel"));
}

TEST(BrowseForFolder, PickedFolderOrEmptyWhenCancelled) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString folder = dir.path() + QStringLiteral("/输出");
  ASSERT_TRUE(QDir().mkpath(folder));
  WhenShown<QFileDialog>([&](QFileDialog& d) {
    EXPECT_EQ(d.windowTitle(), QStringLiteral("请选择路径："));
    EXPECT_EQ(d.fileMode(), QFileDialog::Directory);
    EXPECT_EQ(QDir(d.directory()).canonicalPath(), QDir(folder).canonicalPath());
    // Accepted, the picker returns the folder it was opened in.
    static_cast<QDialog&>(d).accept();  // as its Choose button does
  });
  EXPECT_EQ(QDir(BrowseForFolder(QStringLiteral("请选择路径："), folder)).canonicalPath(),
            QDir(folder).canonicalPath());
  WhenShown<QFileDialog>([](QFileDialog& d) { d.reject(); });
  // A rejected picker returns an empty string.
  EXPECT_EQ(BrowseForFolder(QStringLiteral("请选择路径："), folder), QString());
}

}  // namespace
}  // namespace pagrin
