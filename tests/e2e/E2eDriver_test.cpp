// The scripted driver against real widgets in this process: typing, combo
// choices, clicks on push and image buttons, message-box answers, property
// waits, pictures, steps held back while a command runs, and the way out after
// a step runs out of time (the modal loop under test must return, also through
// a window that asks before it closes; the application keeps running).
#include "E2eDriver.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QTimer>

#include "EventGuard.h"
#include "UMyImageButton.h"
#include "support/QtTestSupport.h"
#include "support/TestSupport.h"

namespace pagrin {
namespace {

PAGRIN_QT_TEST_APP(QApplication);

// The build's factor of time limits (see E2eDriver.h): the driver's failure
// texts give the limits multiplied by it.
constexpr int kScale = PAGRIN_E2E_TIME_SCALE;

// A dialog whose handlers run as commands and that says whether one runs in
// the current event loop, as the workbench window does.
class CommandDialog : public QDialog {
  Q_OBJECT
  Q_PROPERTY(bool commandRunning READ CommandRunning)

 public:
  RunningCommands commands;
  bool CommandRunning() const { return commands.RunningInCurrentLoop(); }
};

// A small form with the kinds of controls the workbench's dialogs have.
struct Form {
  CommandDialog dialog;
  QLineEdit* edit = new QLineEdit(&dialog);
  QComboBox* combo = new QComboBox(&dialog);
  TMyImageButton* image = new TMyImageButton(&dialog);
  QPushButton* ok = new QPushButton(QStringLiteral("OK"), &dialog);
  int imageClicks = 0;
  Form() {
    dialog.setObjectName(QStringLiteral("FrmTest"));
    edit->setObjectName(QStringLiteral("Edit1"));
    combo->setObjectName(QStringLiteral("cmbFbl"));
    combo->addItems({QStringLiteral("200"), QStringLiteral("300"), QStringLiteral("黑白")});
    image->setObjectName(QStringLiteral("btnScan"));
    image->setGeometry(0, 60, 40, 40);
    image->OnClick = [this] { ++imageClicks; };
    ok->setObjectName(QStringLiteral("btnOK"));
    ok->setGeometry(0, 110, 60, 24);
    edit->setGeometry(0, 0, 120, 24);
    combo->setGeometry(0, 30, 120, 24);
    dialog.resize(200, 150);
    QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
  }
};

// Waits (running events) until the driver has left its "running" state,
// which it does within its steps' limits; `ms` only guards against a hang.
std::string Outcome(int ms = 60000 * kScale) {
  test::PumpUntil([] { return std::string(driver_result()).rfind("running", 0) != 0; }, ms);
  return driver_result();
}

TEST(E2eDriver, FillsAFormAndPressesItsButtons) {
  Form form;
  ASSERT_EQ(driver_set_script("# a comment\n"
                              "limit 5000\n"
                              "modal FrmTest\n"
                              "type Edit1 | 1234 五六\n"
                              "combo cmbFbl | 黑白\n"
                              "click btnScan\n"
                              "click btnScan\n"
                              "click FrmTest/btnOK\n"),
            0);
  int activated = -1;
  QObject::connect(form.combo, &QComboBox::activated, [&](int i) { activated = i; });
  EXPECT_EQ(form.dialog.exec(), QDialog::Accepted);
  EXPECT_EQ(Outcome(), "ok");
  EXPECT_EQ(form.edit->text(), QStringLiteral("1234 五六"));
  EXPECT_EQ(form.combo->currentIndex(), 2);
  EXPECT_EQ(activated, 2);  // as if the operator had chosen it
  EXPECT_EQ(form.imageClicks, 2);
}

// A command that waits in a loop of its own (as the scan command waits for
// its window to come back to the front) is still running: the next step comes
// after it returns, however long it takes, as an operator's next click would.
TEST(E2eDriver, NextStepWaitsForACommandsOwnWaitLoop) {
  Form form;
  int waitsRunning = 0;
  bool waitRunningAtOk = true;
  int rounds = 0;
  form.image->OnClick = [&] {
    ++form.imageClicks;
    ++waitsRunning;
    // Many turns of a nested loop: the driver ticks many times inside it.
    QEventLoop wait;
    QTimer turn;
    QObject::connect(&turn, &QTimer::timeout, &wait, [&] {
      if (++rounds >= 15) wait.quit();
    });
    turn.start(20);
    wait.exec();
    --waitsRunning;
  };
  QObject::connect(form.ok, &QPushButton::clicked, [&] { waitRunningAtOk = waitsRunning > 0; });
  ASSERT_EQ(driver_set_script("limit 10000\nmodal FrmTest\nclick btnScan\nclick btnOK\n"), 0);
  EXPECT_EQ(form.dialog.exec(), QDialog::Accepted);
  EXPECT_EQ(Outcome(), "ok");
  EXPECT_EQ(form.imageClicks, 1);
  EXPECT_EQ(rounds, 15);
  EXPECT_FALSE(waitRunningAtOk);
}

// A command that lets events run by hand until what it waits for has come (as
// the scan command does while the scanner opens its source) is running in the
// loop it started in: the next step comes after it returns. A message box it
// asks meanwhile waits for the operator, and the driver answers it.
TEST(E2eDriver, NextStepWaitsForACommandThatRunsEventsByHand) {
  const struct {
    const char* name;
    bool asks;
    const char* script;
  } cases[] = {
      {"pumps", false, "limit 10000\nmodal FrmTest\nclick btnScan\nclick btnOK\n"},
      {"asks, then pumps", true,
       "limit 10000\nmodal FrmTest\nclick btnScan\nanswer 是否继续 | Yes\nclick btnOK\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Form form;
    bool running = false;
    bool runningAtOk = true;
    int rounds = 0;
    int answer = 0;
    form.image->OnClick = [&] {
      form.dialog.commands.Run([&] {
        running = true;
        if (c.asks)
          answer = QMessageBox::question(&form.dialog, QStringLiteral("提示"),
                                         QStringLiteral("是否继续？"),
                                         QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        // What the command waits for: fifteen turns of a timer. The driver
        // ticks many times in here.
        QTimer turn;
        QObject::connect(&turn, &QTimer::timeout, [&] { ++rounds; });
        turn.start(20);
        while (rounds < 15)
          QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        running = false;
      });
    };
    QObject::connect(form.ok, &QPushButton::clicked, [&] { runningAtOk = running; });
    ASSERT_EQ(driver_set_script(c.script), 0);
    EXPECT_EQ(form.dialog.exec(), QDialog::Accepted);
    EXPECT_EQ(Outcome(), "ok");
    EXPECT_GE(rounds, 15);
    EXPECT_FALSE(runningAtOk);
    if (c.asks) {
      EXPECT_EQ(answer, QMessageBox::Yes);
    }
  }
}

// A program pumps events by hand before its event loop runs: the steps go on
// in that loop afterwards.
TEST(E2eDriver, StepsGoOnInTheLoopAfterEventsPumpedByHand) {
  QWidget main;
  main.setObjectName(QStringLiteral("frmMain"));
  auto* ok = new QPushButton(QStringLiteral("OK"), &main);
  ok->setObjectName(QStringLiteral("btnOK"));
  main.show();
  ASSERT_EQ(driver_set_script("limit 5000\nvisible frmMain\nclick btnOK\n"), 0);
  ASSERT_TRUE(test::PumpUntil(
      [] { return std::string(driver_result()).find("line 3") != std::string::npos; }));
  QEventLoop programLoop;
  QObject::connect(ok, &QPushButton::clicked, &programLoop, &QEventLoop::quit);
  QTimer::singleShot(10000, &programLoop, &QEventLoop::quit);
  programLoop.exec();
  EXPECT_EQ(Outcome(), "ok");
}

TEST(E2eDriver, AnswersMessageBoxesByTheirText) {
  // The first box does not match the step's text: the step waits for the second.
  ASSERT_EQ(driver_set_script("limit 5000\nanswer 已有扫描文档 | No\n"), 0);
  QTimer::singleShot(400, qApp, [] {
    QMessageBox::question(nullptr, QStringLiteral("提示"), QStringLiteral("当前已有扫描文档，是否继续？"),
                          QMessageBox::Yes | QMessageBox::No);
  });
  // Shown before the matching one and closed by the test itself.
  QMessageBox other(QMessageBox::Information, QStringLiteral("提示"), QStringLiteral("别的"),
                    QMessageBox::Ok);
  QTimer::singleShot(800, &other, [&] { other.accept(); });
  other.exec();
  EXPECT_EQ(Outcome(), "ok");

  ASSERT_EQ(driver_set_script("limit 5000\nanswer 继续 | No\n"), 0);
  const auto answer = QMessageBox::question(nullptr, QStringLiteral("提示"),
                                            QStringLiteral("是否继续？"),
                                            QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
  EXPECT_EQ(answer, QMessageBox::No);
  EXPECT_EQ(Outcome(), "ok");
}

TEST(E2eDriver, WaitsForACountAndSavesAPicture) {
  test::TempDir dir;
  Form form;
  form.dialog.setProperty("Count", 0);
  QTimer grow;
  QObject::connect(&grow, &QTimer::timeout, [&] {
    form.dialog.setProperty("Count", form.dialog.property("Count").toInt() + 1);
  });
  grow.start(50);
  const std::string png = (dir.path() / "form.png").string();
  ASSERT_EQ(driver_set_script(("limit 5000\natleast FrmTest | Count | 5\nshot FrmTest | " + png +
                               "\nclick btnOK\n")
                                  .c_str()),
            0);
  form.dialog.exec();
  EXPECT_EQ(Outcome(), "ok");
  EXPECT_GE(form.dialog.property("Count").toInt(), 5);
  const QImage shot(QString::fromStdString(png));
  ASSERT_FALSE(shot.isNull());
  EXPECT_EQ(shot.size(), form.dialog.size());
}

// A widget that paints itself one fixed colour all over, whatever the style,
// the palette or whether it was shown on a screen yet.
class BlankWidget : public QWidget {
 public:
  BlankWidget() { setAttribute(Qt::WA_OpaquePaintEvent); }

 protected:
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), QColor(0x40, 0x80, 0xC0)); }
};

// A picture that comes out one colour all over (a widget with nothing drawn on
// it) fails its step, as does one that cannot be written.
TEST(E2eDriver, APictureMustBeWrittenAndNotBlank) {
  test::TempDir dir;
  const struct {
    std::string file;
    const char* problem;
  } cases[] = {
      {(dir.path() / "blank.png").string(), "blank.png is one colour all over"},
      {(dir.path() / "no" / "blank.png").string(), "cannot save a picture as"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    BlankWidget blank;
    blank.setObjectName(QStringLiteral("frmBlank"));
    blank.resize(120, 80);
    blank.show();
    ASSERT_EQ(driver_set_script(("limit 5000\nshot frmBlank | " + c.file + "\n").c_str()), 0);
    const std::string failure = Outcome();
    EXPECT_NE(failure.find(c.problem), std::string::npos) << failure;
  }
}

// A program's save: a waiting window while the files are written, then the
// operator closes the main window.
TEST(E2eDriver, WaitsForFilesAndTheWaitingWindowThenClosesTheMainWindow) {
  test::TempDir dir;
  QWidget main;
  main.setObjectName(QStringLiteral("frmMain"));
  main.show();
  QWidget waiting;
  waiting.setObjectName(QStringLiteral("frmwaiting"));
  waiting.show();
  QTimer::singleShot(300, &main, [&] { test::WriteBytes(dir.path() / "a.pdf", "%PDF"); });
  QTimer::singleShot(600, &main, [&] { waiting.hide(); });
  ASSERT_EQ(driver_set_script(("limit 5000\nfiles " + dir.path().string() +
                               " | 1\ngone frmwaiting\nclose frmMain\n")
                                  .c_str()),
            0);
  QElapsedTimer t;
  t.start();
  EXPECT_EQ(Outcome(), "ok");
  EXPECT_GE(t.elapsed(), 550);  // not before the waiting window went
  QCoreApplication::processEvents();
  EXPECT_FALSE(main.isVisible());
}

// A step that never becomes possible: the failure names it, and whatever is
// modal is closed so that the code under test goes on. The next script starts clean.
TEST(E2eDriver, AStepOutOfTimeIsReportedAndTheModalLoopsEnd) {
  Form form;
  ASSERT_EQ(driver_set_script("limit 300\nclick btnMissing\n"), 0);
  int boxAnswer = 0;
  QTimer::singleShot(0, &form.dialog, [&] {
    boxAnswer = QMessageBox::question(&form.dialog, QStringLiteral("提示"),
                                      QStringLiteral("放弃保存？"),
                                      QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
  });
  QElapsedTimer t;
  t.start();
  EXPECT_EQ(form.dialog.exec(), QDialog::Rejected);
  EXPECT_LT(t.elapsed(), 10000 * kScale);
  EXPECT_EQ(boxAnswer, QMessageBox::Yes);
  const std::string failure = driver_result();
  EXPECT_NE(failure.find("line 2: click btnMissing: not done within " + std::to_string(300 * kScale) +
                         " ms (no such widget)"),
            std::string::npos)
      << failure;

  ASSERT_EQ(driver_set_script("modal FrmTest\nclick btnOK\n"), 0);
  EXPECT_EQ(form.dialog.exec(), QDialog::Accepted);
  EXPECT_EQ(Outcome(), "ok");
}

// A program's main window that asks before it closes, as the workbench window
// does with unsaved pages: the question runs a loop inside the close.
class AskingWindow : public QWidget {
 public:
  int questions = 0;

 protected:
  void closeEvent(QCloseEvent* event) override {
    ++questions;
    const auto answer = QMessageBox::question(this, QStringLiteral("提示"),
                                              QStringLiteral("文件尚未保存，确定要退出程序吗？"),
                                              QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer == QMessageBox::Yes)
      event->accept();
    else
      event->ignore();
  }
};

// After a failure the driver closes the program's window from an event of
// its own, so that its next ticks answer the window's question: the program's
// loop ends and the failure names the step.
TEST(E2eDriver, AfterAFailureAWindowThatAsksFirstIsClosed) {
  AskingWindow main;
  main.setObjectName(QStringLiteral("frmMain"));
  main.resize(200, 100);
  main.show();
  ASSERT_EQ(driver_set_script("limit 200\nvisible frmMain\nclick btnMissing\n"), 0);
  QEventLoop programLoop;
  // Only a guard against a hang: should nobody answer the question, the test
  // answers it itself (and fails) instead of waiting forever.
  bool answeredByTheTest = false;
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      answeredByTheTest = true;
      box->button(QMessageBox::Yes)->click();
    }
    programLoop.quit();
  });
  guard.start(60000 * kScale);
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (!main.isVisible()) programLoop.quit();
  });
  watch.start(10);
  programLoop.exec();
  EXPECT_FALSE(answeredByTheTest);
  EXPECT_FALSE(main.isVisible());
  EXPECT_EQ(main.questions, 1);
  const std::string failure = driver_result();
  EXPECT_NE(failure.find("line 3: click btnMissing: not done within"), std::string::npos)
      << failure;
}

// What the operator could not do either is no step done.
TEST(E2eDriver, StepsTheOperatorCouldNotDoFail) {
  const struct {
    const char* step;
    const char* problem;
  } cases[] = {
      {"type Edit1 | x", "(read-only)"},
      {"type cmbFbl | x", "(not a line edit)"},
      {"click btnOK", "(disabled)"},
      {"combo cmbFbl | 600 DPI", "(no entry 600 DPI)"},
      {"atleast FrmTest | Count | 1", "(Count is 0)"},
      {"answer 继续 | Yes", "(no message box)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step);
    Form form;
    form.edit->setReadOnly(true);
    form.ok->setEnabled(false);
    ASSERT_EQ(driver_set_script((std::string("limit 200\n") + c.step).c_str()), 0);
    EXPECT_EQ(form.dialog.exec(), QDialog::Rejected);
    const std::string failure = driver_result();
    EXPECT_NE(failure.find(c.problem), std::string::npos) << failure;
    EXPECT_TRUE(form.edit->text().isEmpty());
  }
}

TEST(E2eDriver, RefusesLinesThatAreNoSteps) {
  const struct {
    const char* script;
    const char* failure;
  } cases[] = {
      {"click", "line 1: not a step: click"},
      {"visible a\nclick a | b", "line 2: not a step: click a | b"},
      {"limit soon", "line 1: not a step: limit soon"},
      {"atleast FIcoBar | Count | many", "line 1: not a step: atleast FIcoBar | Count | many"},
      {"press btnOK", "line 1: not a step: press btnOK"},
      {"files /tmp | some", "line 1: not a step: files /tmp | some"},
      // Scripts wait on states, not on time.
      {"pause 300", "line 1: not a step: pause 300"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    EXPECT_EQ(driver_set_script(c.script), -1);
    EXPECT_EQ(std::string(driver_result()), c.failure);
  }
  EXPECT_EQ(driver_set_script(""), 0);
  EXPECT_EQ(std::string(driver_result()), "ok");
}

}  // namespace
}  // namespace pagrin

#include "E2eDriver_test.moc"

