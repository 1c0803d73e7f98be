// The scripted test driver (see E2eDriver.h). A 20-ms timer looks at the
// application's windows and runs the current step when it can; the step's
// action itself is queued, so that an action opening a modal dialog (whose
// event loop runs inside it) never blocks the timer that drives the dialog.
// Nothing the timer runs waits: a Qt timer does not fire again while its own
// callback runs, so a loop entered there would stop the driver.
// Steps are done only while the application waits for its operator: in the
// event loop of the program, of its modal window or of a modal dialog, never
// in a loop that code runs to wait for something else (a timed wait inside a
// command) and never while a command lets events run by hand, whatever the
// machine's speed.
#include "E2eDriver.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "support/Screenshot.h"

namespace {

struct Step {
  int line = 0;
  QString verb;
  QStringList args;
  int limitMs = 30000;
  // What a typed text was is not told (it may be a PIN); its length is.
  QString Describe() const {
    QStringList shown = args;
    if (verb == QLatin1String("type"))
      shown[1] = QStringLiteral("<%1 characters>").arg(shown[1].size());
    return QStringLiteral("line %1: %2 %3").arg(line).arg(verb, shown.join(QStringLiteral(" | ")));
  }
};

// The number of fields after the verb each step takes.
int Arity(const QString& verb) {
  static const QHash<QString, int> arity{
      {QStringLiteral("limit"), 1},   {QStringLiteral("visible"), 1}, {QStringLiteral("modal"), 1},
      {QStringLiteral("click"), 1},   {QStringLiteral("type"), 2},    {QStringLiteral("combo"), 2},
      {QStringLiteral("atleast"), 3}, {QStringLiteral("answer"), 2},  {QStringLiteral("shot"), 2},
      {QStringLiteral("close"), 1},   {QStringLiteral("gone"), 1},    {QStringLiteral("files"), 2}};
  return arity.value(verb, -1);
}

class Driver {
 public:
  static Driver& Get() {
    static Driver* driver = new Driver;  // never destroyed: Qt may outlive any static order
    return *driver;
  }

  int SetScript(const char* text) {
    std::lock_guard lock(mutex_);
    steps_.clear();
    failures_.clear();
    next_ = 0;
    aborting_ = false;
    restLevels_.clear();
    stepClock_.invalidate();
    constexpr int scale = PAGRIN_E2E_TIME_SCALE;
    int limit = 30000 * scale;
    const QStringList lines = QString::fromUtf8(text ? text : "").split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
      const QString line = lines[i].trimmed();
      if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
      Step step;
      step.line = i + 1;
      const qsizetype space = line.indexOf(QLatin1Char(' '));
      step.verb = line.left(space < 0 ? line.size() : space);
      if (space >= 0)
        for (const QString& field : line.mid(space + 1).split(QLatin1Char('|')))
          step.args << field.trimmed();
      bool numberOk = true;
      if (Arity(step.verb) != step.args.size() ||
          (step.verb == QLatin1String("limit") && (step.args[0].toInt(&numberOk), !numberOk)) ||
          (step.verb == QLatin1String("atleast") && (step.args[2].toInt(&numberOk), !numberOk)) ||
          (step.verb == QLatin1String("files") && (step.args[1].toInt(&numberOk), !numberOk))) {
        steps_.clear();
        failures_ << QStringLiteral("line %1: not a step: %2").arg(i + 1).arg(line);
        Publish();
        return -1;
      }
      if (step.verb == QLatin1String("limit")) {
        limit = step.args[0].toInt() * scale;
        continue;
      }
      step.limitMs = limit;
      steps_.push_back(step);
    }
    Publish();
    return 0;
  }

  std::string Result() {
    std::lock_guard lock(mutex_);
    return ResultText().toStdString();
  }

  // Runs inside the QApplication constructor: only schedules.
  void Arm() {
    if (const char* file = std::getenv("PAGRIN_E2E_SCRIPT"); file && *file && !scriptFromEnv_) {
      scriptFromEnv_ = true;
      QFile f(QString::fromLocal8Bit(file));
      if (f.open(QIODevice::ReadOnly)) {
        SetScript(f.readAll().constData());
      } else {
        std::lock_guard lock(mutex_);
        failures_ << QStringLiteral("cannot read the script %1").arg(f.fileName());
        Publish();
      }
    }
    QTimer::singleShot(0, qApp, [this] {
      auto* timer = new QTimer(qApp);
      timer->setInterval(20);
      QObject::connect(timer, &QTimer::timeout, timer, [this] { Tick(); });
      timer->start();
    });
  }

 private:
  QString ResultText() const {
    if (!failures_.isEmpty()) return failures_.join(QLatin1Char('\n'));
    // A step whose action is queued is not done yet: it may still fail.
    if (busy_) return QStringLiteral("running: ") + queued_.Describe();
    if (next_ < steps_.size()) return QStringLiteral("running: ") + steps_[next_].Describe();
    return QStringLiteral("ok");
  }

  // Writes the outcome where a program run with LD_PRELOAD can find it.
  void Publish() const {
    const char* file = std::getenv("PAGRIN_E2E_RESULT");
    if (!file || !*file) return;
    QFile f(QString::fromLocal8Bit(file));
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(ResultText().toUtf8() + '\n');
  }

  void Tick() {
    // Never twice at once, should anything below come back here.
    if (ticking_) return;
    ticking_ = true;
    struct Done {
      bool& flag;
      ~Done() { flag = false; }
    } done{ticking_};
    std::unique_lock lock(mutex_);
    if (busy_ && !aborting_) {
      // A queued action has not run yet: it waits for the application to
      // come to rest, at most the rest of its step's limit.
      if (stepClock_.elapsed() > queued_.limitMs)
        Failed(queued_.Describe() + QStringLiteral(": not done within %1 ms (a command runs)")
                                        .arg(queued_.limitMs));
      return;
    }
    ActivateLikeAWindowManager();
    if (aborting_) {
      QueueClose();
      return;
    }
    if (next_ >= steps_.size()) return;
    const Step step = steps_[next_];
    if (!stepClock_.isValid()) stepClock_.start();
    QString problem;
    std::function<void()> action;
    if (AtRest()) {
      lock.unlock();
      action = Prepare(step, problem);
      lock.lock();
    } else {
      problem = QStringLiteral("the application waits in a loop of its own");
    }
    if (action) {
      if (std::getenv("PAGRIN_E2E_TRACE"))
        std::fprintf(stderr, "e2e driver: %s after %lld ms\n", qPrintable(step.Describe()),
                     static_cast<long long>(stepClock_.elapsed()));
      ++next_;
      busy_ = true;
      queued_ = step;
      lock.unlock();
      RunWhenAtRest(std::move(action));
      return;
    }
    if (stepClock_.elapsed() > step.limitMs)
      Failed(step.Describe() + QStringLiteral(": not done within %1 ms").arg(step.limitMs) +
             (problem.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(problem)));
  }

  // Records a failure; from then on the driver closes what is open. The
  // failure is also written to standard error at once, so that it shows even
  // when the run is ended from outside. (Called with the mutex held.)
  void Failed(const QString& what) {
    failures_ << what;
    aborting_ = true;
    Publish();
    std::fprintf(stderr, "e2e driver: %s\n", qPrintable(what));
  }

  // Closes what is open from an event of its own: a close that asks first
  // (the window's question before it closes) waits in a loop inside it, where
  // later ticks answer the question. One close at a time is queued; the next
  // is queued once it has started. (Called with the mutex held.)
  void QueueClose() {
    if (closeQueued_) return;
    closeQueued_ = true;
    QTimer::singleShot(0, qApp, [this] {
      {
        std::lock_guard relock(mutex_);
        closeQueued_ = false;
        if (!aborting_) return;  // a new script came first
      }
      CloseWhatIsOpen();
    });
  }

  // The application waits for its operator when
  // - no window says that one of its commands runs in the current event loop
  //   (a command that lets events run by hand stays in the loop it started
  //   in; one waiting in a message box or dialog it opened does not), and
  // - its thread runs no deeper event loop than the least deep one seen at
  //   rest while the same modal window (or none) was on top: the loop of the
  //   program, of its modal window or of a modal dialog, not one that a
  //   command runs inside to wait for something.
  // Windows that went away are forgotten, so that a new window at the same
  // address starts afresh. Events pumped outside any loop and outside any
  // command count as a rest. (Called with the mutex held.)
  bool AtRest() {
    const int level = QThread::currentThread()->loopLevel();
    QWidget* top = QApplication::activeModalWidget();
    const QWidgetList tops = QApplication::topLevelWidgets();
    for (auto it = restLevels_.begin(); it != restLevels_.end();) {
      QWidget* w = it.key();
      const bool shown = w == nullptr || (tops.contains(w) && w->isVisible() && w->isModal());
      if (shown)
        ++it;
      else
        it = restLevels_.erase(it);
    }
    if (ACommandRuns()) return false;
    // Events pumped by hand outside any loop (a program starting, a test)
    // are no command's wait.
    if (level == 0) return true;
    auto it = restLevels_.find(top);
    if (it == restLevels_.end() || level < it.value()) {
      restLevels_[top] = level;
      return true;
    }
    return level <= it.value();
  }

  // Runs a step's action from the event loop once the application is at rest
  // there; an action that comes up inside a deeper loop waits for it to end.
  void RunWhenAtRest(std::function<void()> action, int delayMs = 0) {
    QTimer::singleShot(delayMs, qApp, [this, action = std::move(action)]() mutable {
      {
        std::lock_guard relock(mutex_);
        if (aborting_) {  // the step ran out of time meanwhile
          busy_ = false;
          return;
        }
        if (!AtRest()) {
          RunWhenAtRest(std::move(action), 5);
          return;
        }
        busy_ = false;
        stepClock_.invalidate();
        Publish();
      }
      action();
    });
  }

  // Whether a top-level widget says that one of its commands runs (its
  // property commandRunning, as the workbench window has).
  static bool ACommandRuns() {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->property("commandRunning").toBool()) return true;
    return false;
  }

  // The action of a step when it can be done now, else null with what is missing.
  std::function<void()> Prepare(const Step& step, QString& problem) {
    const QString& v = step.verb;
    if (v == QLatin1String("answer")) return PrepareAnswer(step.args[0], step.args[1], problem);
    if (v == QLatin1String("modal")) {
      QWidget* m = QApplication::activeModalWidget();
      if (m && m->objectName() == step.args[0]) return [] {};
      problem = QStringLiteral("modal widget is %1").arg(m ? m->objectName() : QStringLiteral("none"));
      return nullptr;
    }
    if (v == QLatin1String("files")) {
      const int have = static_cast<int>(
          QDir(step.args[0]).entryList({QStringLiteral("*.pdf")}, QDir::Files).size());
      if (have >= step.args[1].toInt()) return [] {};
      problem = QStringLiteral("%1 PDF files").arg(have);
      return nullptr;
    }
    QWidget* w = Find(step.args[0]);
    if (v == QLatin1String("gone")) {
      if (!w) return [] {};
      problem = QStringLiteral("still visible");
      return nullptr;
    }
    if (!w || !w->isVisible()) {
      problem = w ? QStringLiteral("not visible") : QStringLiteral("no such widget");
      return nullptr;
    }
    QPointer<QWidget> target(w);
    if (v == QLatin1String("visible")) return [] {};
    if (v == QLatin1String("close"))
      return [target] {
        if (target) target->window()->close();
      };
    if (v == QLatin1String("shot")) {
      const QString file = step.args[1];
      return [this, target, file] {
        const QString fault = target ? pagrin::test::SaveScreenshotAs(*target, file)
                                     : QStringLiteral("cannot save a picture as %1").arg(file);
        if (!fault.isEmpty()) Fail(fault);
      };
    }
    if (v == QLatin1String("atleast")) {
      bool ok = false;
      const int value = w->property(step.args[1].toLatin1().constData()).toInt(&ok);
      if (ok && value >= step.args[2].toInt()) return [] {};
      problem = QStringLiteral("%1 is %2").arg(step.args[1]).arg(value);
      return nullptr;
    }
    if (!w->isEnabled()) {
      problem = QStringLiteral("disabled");
      return nullptr;
    }
    if (v == QLatin1String("click"))
      return [target] {
        if (target) QTest::mouseClick(target, Qt::LeftButton, {}, target->rect().center());
      };
    if (v == QLatin1String("type")) return PrepareType(w, step.args[1], problem);
    if (v == QLatin1String("combo")) return PrepareCombo(w, step.args[1], problem);
    problem = QStringLiteral("unknown step");
    return nullptr;
  }

  // Types `text` into the line edit `w`.
  std::function<void()> PrepareType(QWidget* w, const QString& text, QString& problem) {
    QPointer<QWidget> target(w);
    auto* edit = qobject_cast<QLineEdit*>(w);
    if (!edit || edit->isReadOnly()) {
      problem = edit ? QStringLiteral("read-only") : QStringLiteral("not a line edit");
      return nullptr;
    }
    return [target, text] {
      auto* e = qobject_cast<QLineEdit*>(target.data());
      if (!e) return;
      e->setFocus();
      e->clear();
      // Key events carrying the text, one character each: QTest's key
      // table knows only Latin characters.
      for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(e, &press);
        QApplication::sendEvent(e, &release);
      }
    };
  }

  // Chooses `entry` in the combo box `w`, as a user would.
  std::function<void()> PrepareCombo(QWidget* w, const QString& entry, QString& problem) {
    QPointer<QWidget> target(w);
    auto* combo = qobject_cast<QComboBox*>(w);
    const int index = combo ? combo->findText(entry) : -1;
    if (index < 0) {
      problem =
          combo ? QStringLiteral("no entry %1").arg(entry) : QStringLiteral("not a combo box");
      return nullptr;
    }
    return [target, index] {
      auto* c = qobject_cast<QComboBox*>(target.data());
      if (!c) return;
      c->setCurrentIndex(index);
      emit c->activated(index);
    };
  }

  std::function<void()> PrepareAnswer(const QString& text, const QString& button,
                                      QString& problem) {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) {
      problem = QStringLiteral("no message box");
      return nullptr;
    }
    if (!box->text().contains(text) && !box->windowTitle().contains(text)) {
      problem = QStringLiteral("the message box says: %1").arg(box->text());
      return nullptr;
    }
    static const QHash<QString, QMessageBox::StandardButton> standard{
        {QStringLiteral("Yes"), QMessageBox::Yes}, {QStringLiteral("No"), QMessageBox::No},
        {QStringLiteral("OK"), QMessageBox::Ok}, {QStringLiteral("Cancel"), QMessageBox::Cancel}};
    QAbstractButton* b = standard.contains(button) ? box->button(standard[button]) : nullptr;
    for (QAbstractButton* candidate : box->buttons())
      if (!b && candidate->text().remove(QLatin1Char('&')) == button) b = candidate;
    if (!b) {
      problem = QStringLiteral("the message box has no button %1").arg(button);
      return nullptr;
    }
    QPointer<QAbstractButton> target(b);
    return [target] {
      if (target) target->click();
    };
  }

  void Fail(const QString& what) {
    std::lock_guard lock(mutex_);
    Failed(what);
  }

  // "Top/child" looks only inside the top-level widget Top.
  static QWidget* Find(const QString& name) {
    QString top;
    QString child = name;
    if (const qsizetype slash = name.indexOf(QLatin1Char('/')); slash >= 0) {
      top = name.left(slash);
      child = name.mid(slash + 1);
    }
    QList<QWidget*> roots;
    if (QWidget* modal = QApplication::activeModalWidget()) roots << modal;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isVisible() && !roots.contains(w)) roots << w;
    for (QWidget* root : roots) {
      if (!top.isEmpty() && root->objectName() != top) continue;
      if (root->objectName() == child) return root;
      // The first visible one: hidden twins (a page's editor and a dialog's) do not count.
      for (QWidget* w : root->findChildren<QWidget*>(child))
        if (w->isVisible()) return w;
    }
    return nullptr;
  }

  // The offscreen platform has no window manager to activate a window when
  // it is shown or when the dialog above it closes (a closed dialog may stay
  // the active window); the driver does.
  static void ActivateLikeAWindowManager() {
    QWidget* active = QApplication::activeWindow();
    if (active && active->isVisible() &&
        (!QApplication::activeModalWidget() || active == QApplication::activeModalWidget()))
      return;
    QWidget* w = QApplication::activeModalWidget();
    if (!w)
      for (QWidget* top : QApplication::topLevelWidgets())
        if (top->isVisible() && top->isWindow() && !(top->windowFlags() & Qt::ToolTip)) w = top;
    if (w && w->isVisible()) QApplication::setActiveWindow(w);
  }

  // After a failure: whatever is modal is answered or closed, so that the
  // code waiting on it returns.
  static void CloseWhatIsOpen() {
    QWidget* modal = QApplication::activeModalWidget();
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
      for (auto which : {QMessageBox::Yes, QMessageBox::Ok, QMessageBox::Close})
        if (QAbstractButton* b = box->button(which)) {
          b->click();
          return;
        }
      box->reject();
    } else if (auto* dialog = qobject_cast<QDialog*>(modal)) {
      dialog->reject();
    } else if (modal) {
      modal->close();
    } else {
      // A program's main window: closing it is the operator's way out.
      for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->isWindow()) w->close();
    }
  }

  std::mutex mutex_;
  std::vector<Step> steps_;
  std::size_t next_ = 0;
  QStringList failures_;
  QElapsedTimer stepClock_;
  bool aborting_ = false;
  bool busy_ = false;
  bool closeQueued_ = false;
  Step queued_;  // the step whose action is queued (busy_)
  bool ticking_ = false;  // only the GUI thread's timer touches it
  // By modal window on top (null: none), the least event-loop level seen.
  QHash<QWidget*, int> restLevels_;
  bool scriptFromEnv_ = false;
};

void ArmDriver() { Driver::Get().Arm(); }

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(ArmDriver)

extern "C" __attribute__((visibility("default"))) int driver_set_script(const char* script) {
  return Driver::Get().SetScript(script);
}

extern "C" __attribute__((visibility("default"))) const char* driver_result(void) {
  static std::string text;
  text = Driver::Get().Result();
  return text.c_str();
}
