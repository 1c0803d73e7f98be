// The workbench window, offscreen: the modal run and its close outcomes with
// a real message box, the tab row, the size limits, caption and edge drags,
// the splitters, the wheel, the page-number edit, the save dialog's folder,
// the confirmation window's size, the page box of a new session, the status
// colours, the Ctrl/Shift tracking, exceptions kept inside the event loop,
// a scan through the simulated TWAIN manager saved in digest mode, and the
// strip's cells in view after a category switch, a page move and a save, and
// the last page in view after a switch to a longer category.
#include "UfrmScanCtrl.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QStatusBar>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>
#include <QElapsedTimer>
#include <chrono>
#include <fstream>
#include <iterator>
#include <functional>
#include <stdexcept>

#include "ListViewDialog.h"
#include "ScannerPort.h"
#include "QtPrompter.h"
#include "UFrmMsgInfo.h"
#include "UfrmInputPassword.h"
#include "UGroupBar.h"
#include "UMyImageButton.h"
#include "UScanImageViewer.h"
#include "UMyScaner.h"
#include "UScanIcoBar.h"
#include "SimTwain.h"
#include "StampImageDrawer.h"
#include "VuZUVSigner.h"
#include "workbench/WorkbenchSettingsTestSupport.h"
#include "workbench/WidgetTestSupport.h"
#include "scanner/SettingsTestSupport.h"
#include "support/QtTestSupport.h"
#include "support/TestSupport.h"

namespace pagrin {
namespace {

PAGRIN_QT_TEST_APP(QApplication);

namespace fs = std::filesystem;
using test::AnswerModal;
using test::PumpUntil;
using workbench::WorkbenchController;

TEST(WorkbenchStatus, HeaderTileCount) {
  EXPECT_EQ(HeaderTileCount(160, 16), 10);
  EXPECT_EQ(HeaderTileCount(161, 16), 11);
  EXPECT_EQ(HeaderTileCount(15, 16), 1);
  EXPECT_EQ(HeaderTileCount(16, 16), 1);
  EXPECT_EQ(HeaderTileCount(0, 16), 1);
}

// --- stand-ins for the world outside the window ---------------------------------------------

class ScriptedScanner : public workbench::IScanner {
 public:
  std::vector<std::pair<SharedBitmap, int>> batch;  // delivered by DoScan, through the event loop
  std::function<void()> onScan;
  workbench::AcquireHandler handler;
  bool DoScan() override {
    if (onScan) onScan();
    auto pages = std::move(batch);
    batch.clear();
    for (auto& [page, dpi] : pages) {
      QTimer::singleShot(0, qApp, [this, page = page, dpi = dpi] {
        bool cancel = false;
        handler(0, page, cancel, dpi);
      });
    }
    return true;
  }
  std::string ErrorMessage() override { return {}; }
  NativeString CurrentName() override { return "Virtual Scanner"; }
  bool Transferring() override { return false; }
  void SetOnAcquire(workbench::AcquireHandler h) override { handler = std::move(h); }
  bool DoScanVx(bool) override { return DoScan(); }
  bool DoScanConfig() override { return true; }
  bool Init() override { return true; }
};

class NoCard : public workbench::ICard {
 public:
  bool ReadCertificate(const NativeString&, NativeString&) override { return false; }
  bool SignDocument(UVuZUVDocs::TVuZUVDoc&, const fs::path&, const NativeString&,
                    const NativeString&, const NativeString&, NativeString&,
                    NativeString&) override {
    return false;
  }
  bool SignDocument(UVuZUVDocs::TVuZUVDoc&, TMemoryStream&, const NativeString&,
                    const NativeString&, const NativeString&, NativeString&,
                    NativeString&) override {
    return false;
  }
};

class NoDevices : public IDeviceIdResolver {
 public:
  std::string FindDeviceId(const std::string&) override { return {}; }
};

// Records every message instead of showing it.
class RecordingPrompter : public Prompter {
 public:
  std::vector<std::pair<PromptKind, std::string>> shown;
  bool answer = false;  // to questions
  bool Show(PromptKind kind, const std::string&, const std::string& text) override {
    shown.emplace_back(kind, text);
    return kind == PromptKind::kQuestion && answer;
  }
};

SharedBitmap Page(int w, int h, PixelFormat f) {
  Bitmap bmp(w, h, f);
  // A dark block in the top-left quarter and a frame, so the page shows.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const bool ink = (x < w / 3 && y < h / 4) || x < 4 || y < 4 || x >= w - 4 || y >= h - 4 ||
                       (y % 40 < 3 && x > w / 8 && x < w * 7 / 8 && y > h / 3);
      if (f == PixelFormat::pf1bit) {
        bmp.SetBit(x, y, ink);
      } else {
        uint8_t* px = bmp.Row(y) + static_cast<std::size_t>(x) * (bmp.BitsPerPixel() / 8);
        for (int c = 0; c < bmp.BitsPerPixel() / 8; ++c)
          px[c] = ink ? static_cast<uint8_t>(40 * c) : 255;
      }
    }
  return ShareBitmap(std::move(bmp));
}

// Runs `act` once `w` is shown (inside its modal run). The session start lets
// pending events run before the window shows, so a plain zero timer would be early.
void WhenShown(QWidget& w, std::function<void()> act) {
  auto* timer = new QTimer(qApp);
  timer->setInterval(5);
  QObject::connect(timer, &QTimer::timeout, timer, [timer, &w, act = std::move(act)] {
    if (!w.isVisible()) return;
    timer->stop();
    timer->deleteLater();
    act();
  });
  timer->start();
}



class WindowTest : public ::testing::Test {
 protected:
  WindowTest() {
    types.Add("00000001", StrToNative("发票"));
    types.Add("00000002", StrToNative("装箱清单"));
  }
  TfrmScanCtrl& Window() {
    if (!window) {
      window = std::make_unique<TfrmScanCtrl>(types, scanner, settings, card, devices);
      // The pages come through the event loop; no wait for the window's focus.
      window->Controller().SetFocusWaitLimit(0);
    }
    return *window;
  }
  bool RunSession(NativeString& code, NativeString& message, const NativeString& signmode = "2") {
    code = "000";
    message.clear();
    return Window().DoScan(signmode, "declaration", dir.path(), "", code, message, 7);
  }
  void ScanPages(int n) {
    for (int i = 0; i < n; ++i)
      scanner.batch.emplace_back(Page(300, 420, i % 2 ? PixelFormat::pf8bit : PixelFormat::pf1bit),
                                 200);
    Window().Widgets().btnScan->Click();
    ASSERT_TRUE(PumpUntil([&] { return Window().Controller().Store().Count() >= n; }));
  }

  test::TempDir dir;
  ScanFileInfoList types;
  ScriptedScanner scanner;
  test::FakeSettings settings;
  NoCard card;
  NoDevices devices;
  std::unique_ptr<TfrmScanCtrl> window;
};

TEST_F(WindowTest, ModalRunClosedAtOnceReportsNothingScanned) {
  RecordingPrompter prompts;
  ScopedPrompter scoped(prompts);
  bool shownModal = false;
  WhenShown(Window(), [&] {
    shownModal = Window().isVisible() && Window().windowModality() == Qt::ApplicationModal;
    Window().Widgets().btnCloseMnu->Click();
  });
  NativeString code, message;
  EXPECT_FALSE(RunSession(code, message));
  EXPECT_TRUE(shownModal);
  EXPECT_EQ(code, "821");
  EXPECT_EQ(NativeToStr(message), "用户未扫描文件");
  EXPECT_TRUE(prompts.shown.empty());
  EXPECT_FALSE(Window().isVisible());
  EXPECT_FALSE(Window().testAttribute(Qt::WA_QuitOnClose));
  // The category panel's width is written back at the close.
  EXPECT_EQ(settings.savedBarWidth, Window().Widgets().panelbar->width());
}

TEST_F(WindowTest, CloseWithUnsavedPagesAsksInARealMessageBox) {
  QtPrompter real;
  ScopedPrompter scoped(real);
  int questions = 0;
  WhenShown(Window(), [&] {
    ScanPages(2);
    EXPECT_EQ(Window().Widgets().StatusPanels[0]->text(), QStringLiteral("  共2页"));
    // No keeps the window open; Yes closes it.
    AnswerModal<QMessageBox>([&](QMessageBox* box) {
      ++questions;
      EXPECT_EQ(box->text(), QStringLiteral("文件尚未保存，确定要退出程序吗？"));
      box->button(QMessageBox::No)->click();
    });
    // The label closes like its button.
    QTest::mouseClick(Window().Widgets().Label11, Qt::LeftButton);
    EXPECT_TRUE(Window().isVisible());
    AnswerModal<QMessageBox>([&](QMessageBox* box) {
      ++questions;
      box->button(QMessageBox::Yes)->click();
    });
    Window().Widgets().btnClose->Click();
  });
  NativeString code, message;
  EXPECT_FALSE(RunSession(code, message));
  EXPECT_EQ(questions, 2);
  EXPECT_EQ(code, "820");
  EXPECT_EQ(NativeToStr(message), "用户放弃保存");
}

// A close asked for before the session starts (a zero timer) waits until the
// session is set up, which lets no event run, and then ends it with the close
// rules' answer.
TEST_F(WindowTest, CloseAskedBeforeTheSessionStartsEndsIt) {
  RecordingPrompter prompts;
  ScopedPrompter scoped(prompts);
  TfrmScanCtrl& w = Window();
  int shows = 0;
  bool whole = false;
  test::EventSpy spy(w, QEvent::Show, [&] { ++shows; });
  QTimer::singleShot(0, &w, [&] {
    whole = w.Controller().Documents().ActiveDoc() != nullptr && w.Controller().ActiveCategory() == 0;
    w.close();
  });
  // Should the close be lost, the session is closed later and the test fails
  // instead of waiting forever.
  QTimer::singleShot(3000, &w, [&] { w.close(); });
  NativeString code, message;
  EXPECT_FALSE(RunSession(code, message));
  EXPECT_TRUE(whole);
  EXPECT_EQ(code, "821");
  EXPECT_EQ(NativeToStr(message), "用户未扫描文件");
  EXPECT_EQ(settings.savedBarWidth, w.Widgets().panelbar->width());
  EXPECT_TRUE(prompts.shown.empty());
  // The next session shows as usual.
  WhenShown(w, [&] {
    ++shows;
    w.close();
  });
  EXPECT_FALSE(RunSession(code, message));
  EXPECT_GE(shows, 1);
}

// A category switch lets no event run while it empties and refills the
// viewer and the strip: a page the scanner delivers meanwhile is taken after
// it, into the new category, and is shown there.
TEST_F(WindowTest, APageDeliveredDuringACategorySwitchIsKept) {
  RecordingPrompter prompts;
  prompts.answer = true;
  ScopedPrompter scoped(prompts);
  int shown = -1;
  bool switching = false, ranInside = false;
  WhenShown(Window(), [&] {
    ScanPages(1);
    const SharedBitmap late = Page(300, 420, PixelFormat::pf1bit);
    QTimer::singleShot(0, qApp, [&, late] {
      ranInside = switching;
      bool cancel = false;
      scanner.handler(0, late, cancel, 200);
    });
    switching = true;
    Window().Controller().GroupBarItemChange(1);
    switching = false;
    ASSERT_TRUE(PumpUntil([&] { return Window().Controller().Store().Count() == 2; }));
    shown = Window().Widgets().FIcoBar->Count();
    EXPECT_EQ(Window().Widgets().FIcoBarViewer->Bitmap(), late);
    Window().Widgets().btnCloseMnu->Click();
  });
  NativeString code, message;
  RunSession(code, message);
  EXPECT_FALSE(ranInside);
  EXPECT_EQ(shown, 1);
}

// Calls `seen` for each child added to a widget inside `area` (sent at once,
// from inside whatever adds it).
class ChildAddedSpy : public QObject {
 public:
  ChildAddedSpy(QWidget& area, std::function<void()> seen) : area_(area), seen_(std::move(seen)) {
    qApp->installEventFilter(this);
  }
  ~ChildAddedSpy() override { qApp->removeEventFilter(this); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* w = qobject_cast<QWidget*>(watched);
    if (event->type() == QEvent::ChildAdded && w != nullptr && area_.isAncestorOf(w)) seen_();
    return false;
  }

 private:
  QWidget& area_;
  std::function<void()> seen_;
};

// The window says whether one of its commands runs in the current event loop
// (for the end-to-end driver): yes while a command runs, also while it lets
// events run by hand, and while the controller takes a page from the scanner;
// no while the command waits in a message box it opened, and no at rest.
TEST_F(WindowTest, SaysWhetherOneOfItsCommandsRuns) {
  RecordingPrompter prompts;
  prompts.answer = true;  // closing with the page unsaved
  ScopedPrompter scoped(prompts);
  std::vector<std::pair<std::string, bool>> seen;
  auto look = [&](const std::string& when) {
    seen.emplace_back(when, Window().property("commandRunning").toBool());
  };
  scanner.onScan = [&] {
    look("in the scan command");
    bool pumped = false;
    QTimer::singleShot(0, qApp, [&] {
      look("in events the command runs");
      pumped = true;
    });
    while (!pumped)
      QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    AnswerModal<QMessageBox>([&](QMessageBox* box) {
      look("in its message box");
      box->button(QMessageBox::Ok)->click();
    });
    QMessageBox::information(&Window(), QStringLiteral("提示"), QStringLiteral("扫描"));
  };
  WhenShown(Window(), [&] {
    look("shown");
    ChildAddedSpy spy(*Window().Widgets().FIcoBar, [&] { look("taking a page"); });
    ScanPages(1);
    look("after the scan");
    Window().close();
  });
  NativeString code, message;
  RunSession(code, message);
  ASSERT_GE(seen.size(), 6u);
  EXPECT_EQ(seen[0], std::make_pair(std::string("shown"), false));
  EXPECT_EQ(seen[1], std::make_pair(std::string("in the scan command"), true));
  EXPECT_EQ(seen[2], std::make_pair(std::string("in events the command runs"), true));
  EXPECT_EQ(seen[3], std::make_pair(std::string("in its message box"), false));
  for (std::size_t i = 4; i + 1 < seen.size(); ++i)
    EXPECT_EQ(seen[i], std::make_pair(std::string("taking a page"), true));
  EXPECT_EQ(seen.back(), std::make_pair(std::string("after the scan"), false));
}

TEST_F(WindowTest, TabRowOnlyForMoreThanOneTab) {
  TfrmScanCtrl& w = Window();
  w.show();
  w.View().SetTabs({"a"}, 0);
  EXPECT_FALSE(w.Widgets().panelSheet->isVisible());
  w.View().SetTabs({"a", "b"}, 1);
  EXPECT_TRUE(w.Widgets().panelSheet->isVisible());
  EXPECT_EQ(w.Widgets().pgList->count(), 2);
  EXPECT_EQ(w.Widgets().pgList->currentIndex(), 1);
  w.View().SetTabs({"a"}, 0);
  EXPECT_FALSE(w.Widgets().panelSheet->isVisible());
  w.hide();
  // A session opens one document: no tab row.
  RecordingPrompter prompts;
  ScopedPrompter scoped(prompts);
  bool rowShown = true;
  WhenShown(Window(), [&] {
    rowShown = w.Widgets().panelSheet->isVisible();
    w.close();
  });
  NativeString code, message;
  RunSession(code, message);
  EXPECT_FALSE(rowShown);
}

TEST_F(WindowTest, SizeLimitsAndBarWidth) {
  settings.barWidth = 1000;
  TfrmScanCtrl& w = Window();
  w.showNormal();
  w.resize(800, 600);
  EXPECT_EQ(w.size(), QSize(1024, 720));
  w.resize(1200, 800);
  QCoreApplication::processEvents();
  // A stored 1000 gives 800.
  EXPECT_EQ(w.Widgets().Splitter1->sizes().at(0), 800);
  // Neither side of the splitter goes below 118.
  w.Widgets().Splitter1->setSizes({20, 1200});
  EXPECT_GE(w.Widgets().panelbar->width(), 118);
  w.Widgets().Splitter1->setSizes({1200, 20});
  EXPECT_GE(w.Widgets().Panel1->width(), 118);
  // The caption buttons sit at the right edge, edge to edge.
  EXPECT_EQ(w.Widgets().btnCloseMnu->x(), w.width() - 29 - 5);
  EXPECT_EQ(w.Widgets().btnMaxMnu->x(), w.Widgets().btnCloseMnu->x() - 29);
  EXPECT_EQ(w.Widgets().btnSysMnu->x(), w.Widgets().btnMinMnu->x() - 29);
  EXPECT_FALSE(w.Widgets().btnOpen->isVisible());
  EXPECT_FALSE(w.Widgets().Label9->isVisible());
  EXPECT_TRUE(w.windowFlags().testFlag(Qt::FramelessWindowHint));
}

// Presses the left button at the global point `from`, moves through `path`
// (global points) and releases at its end. The points are mapped anew at
// each step: the window may move under the pointer.
void DragGlobal(QWidget& w, QPoint from, std::initializer_list<QPoint> path) {
  QTest::mousePress(&w, Qt::LeftButton, {}, w.mapFromGlobal(from));
  QPoint last = from;
  for (QPoint p : path) QTest::mouseMove(&w, w.mapFromGlobal(last = p));
  QTest::mouseRelease(&w, Qt::LeftButton, {}, w.mapFromGlobal(last));
}

// Offscreen the window system takes no move or resize: the window follows a
// caption drag and an edge drag itself. A double click on the caption
// toggles maximised; a maximised window neither moves nor resizes.
TEST_F(WindowTest, CaptionAndEdgeDragsWithoutTheWindowSystem) {
  TfrmScanCtrl& w = Window();
  w.showNormal();
  const QRect start(100, 80, 1100, 800);
  w.setGeometry(start);
  QCoreApplication::processEvents();
  ASSERT_EQ(w.geometry(), start);

  // The caption moves the window only once the pointer has gone the drag
  // distance, then by the pointer's whole travel.
  const QPoint grip = w.Widgets().Image2->mapToGlobal(QPoint(200, 30));
  const int near = QApplication::startDragDistance() / 2 - 1;
  QTest::mousePress(w.Widgets().Image2, Qt::LeftButton, {}, QPoint(200, 30));
  QTest::mouseMove(w.Widgets().Image2, w.Widgets().Image2->mapFromGlobal(grip + QPoint(near, 0)));
  EXPECT_EQ(w.geometry(), start);
  QTest::mouseMove(w.Widgets().Image2, w.Widgets().Image2->mapFromGlobal(grip + QPoint(120, 70)));
  EXPECT_EQ(w.geometry(), start.translated(120, 70));
  QTest::mouseMove(w.Widgets().Image2, w.Widgets().Image2->mapFromGlobal(grip + QPoint(-30, 15)));
  EXPECT_EQ(w.geometry(), start.translated(-30, 15));
  QTest::mouseRelease(w.Widgets().Image2, Qt::LeftButton, {},
                      w.Widgets().Image2->mapFromGlobal(grip));
  QTest::mouseMove(w.Widgets().Image2, w.Widgets().Image2->mapFromGlobal(grip + QPoint(300, 0)));
  EXPECT_EQ(w.geometry(), start.translated(-30, 15)) << "no drag after the release";
  // The drag leaves no grab behind: the next click reaches its button.
  QTest::mouseClick(w.Widgets().btnMaxMnu, Qt::LeftButton, {}, QPoint(10, 10));
  ASSERT_TRUE(PumpUntil([&] { return w.isMaximized(); }));
  w.showNormal();

  // A press inside the 4-pixel band at an edge drags that edge; the window
  // keeps 1024x720 and a left or top edge stops, the opposite edge stays.
  const int r = start.width() - 1, b = start.height() - 1;
  const struct {
    const char* name;
    QPoint at;  // in the window
    QPoint delta;
    QRect expected;
  } cases[] = {
      {"right", {r, 400}, {60, 10}, {100, 80, 1160, 800}},
      {"right band inner pixel", {r - 3, 400}, {60, 0}, {100, 80, 1160, 800}},
      {"right shrinks to the minimum", {r, 400}, {-300, 0}, {100, 80, 1024, 800}},
      {"bottom", {600, b}, {5, 40}, {100, 80, 1100, 840}},
      {"bottom shrinks to the minimum", {600, b}, {0, -200}, {100, 80, 1100, 720}},
      {"left", {0, 400}, {-50, 0}, {50, 80, 1150, 800}},
      {"left stops at the minimum", {0, 400}, {200, 0}, {176, 80, 1024, 800}},
      {"top", {600, 0}, {0, -30}, {100, 50, 1100, 830}},
      {"top stops at the minimum", {600, 0}, {0, 200}, {100, 160, 1100, 720}},
      {"bottom-right corner", {r, b}, {20, 30}, {100, 80, 1120, 830}},
      {"top-left corner", {1, 1}, {-10, -20}, {90, 60, 1110, 820}},  // (0, 0) means the centre to QTest
      {"top band over the close button", {r - 10, 1}, {10, -10}, {100, 70, 1100, 810}},
      {"outside the band", {r - 4, 400}, {60, 0}, start},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    w.setGeometry(start);
    QCoreApplication::processEvents();
    const QPoint from = w.mapToGlobal(c.at);
    DragGlobal(w, from, {from + c.delta / 2, from + c.delta});
    EXPECT_EQ(w.geometry(), c.expected);
  }
  EXPECT_TRUE(w.isVisible()) << "the press at the close button's top closed nothing";

  // Double clicks on the caption toggle maximised; maximised, neither the
  // caption nor an edge moves the window.
  w.setGeometry(start);
  QCoreApplication::processEvents();
  QTest::mouseDClick(w.Widgets().Image4, Qt::LeftButton, {}, QPoint(10, 30));
  ASSERT_TRUE(PumpUntil([&] { return w.isMaximized(); }));
  const QRect maximised = w.geometry();
  const QPoint caption = w.Widgets().Image2->mapToGlobal(QPoint(200, 30));
  DragGlobal(w, caption, {caption + QPoint(40, 40), caption + QPoint(120, 70)});
  const QPoint edge = w.mapToGlobal(QPoint(w.width() - 1, 300));
  DragGlobal(w, edge, {edge + QPoint(-100, 0), edge + QPoint(-200, 0)});
  EXPECT_TRUE(w.isMaximized());
  EXPECT_EQ(w.geometry(), maximised);
  QTest::mouseDClick(w.Widgets().Image3, Qt::LeftButton, {}, QPoint(10, 30));
  ASSERT_TRUE(PumpUntil([&] { return !w.isMaximized(); }));
  EXPECT_EQ(w.geometry(), start);
}

// Splitter2 follows a drag only to a tool column of at least 118 pixels; a
// refused position leaves the column as it was. The column starts at 64 and
// keeps its width when the window grows; its pictures follow its size.
TEST_F(WindowTest, ToolColumnAndSplitter2) {
  TfrmScanCtrl& w = Window();
  w.showNormal();
  w.resize(1200, 800);
  QCoreApplication::processEvents();
  EXPECT_EQ(w.Widgets().PanelToolbar->width(), TfrmScanCtrl::kToolbarWidth);
  w.resize(1400, 800);
  QCoreApplication::processEvents();
  EXPECT_EQ(w.Widgets().PanelToolbar->width(), TfrmScanCtrl::kToolbarWidth);
  EXPECT_EQ(w.Widgets().PanelToolbar->x() + w.Widgets().PanelToolbar->width(),
            w.Widgets().Splitter2->width());

  QSplitterHandle* handle = w.Widgets().Splitter2->handle(1);
  ASSERT_NE(handle, nullptr);
  // Drags the handle so that the column would get `toolWidth`.
  auto dragTo = [&](int toolWidth) {
    const QPoint grip(handle->width() / 2, 100);
    QTest::mousePress(handle, Qt::LeftButton, {}, grip);
    const int pos = w.Widgets().Splitter2->width() - handle->width() - toolWidth;
    const QPoint global = w.Widgets().Splitter2->mapToGlobal(QPoint(pos + grip.x(), 100));
    QTest::mouseMove(handle, handle->mapFromGlobal(global));
    QTest::mouseRelease(handle, Qt::LeftButton, {}, handle->mapFromGlobal(global));
  };
  const int widest = w.Widgets().Splitter2->width() - handle->width() - TfrmScanCtrl::kMinSplitPart;
  const struct {
    int asked;
    int width;
  } cases[] = {{100, 64},  {150, 150},
               {117, 150}, {118, 118},
               {40, 118},  {w.Widgets().Splitter2->width(), widest}};  // the centre keeps 118
  for (const auto& c : cases) {
    SCOPED_TRACE(c.asked);
    dragTo(c.asked);
    EXPECT_EQ(w.Widgets().PanelToolbar->width(), c.width);
  }
  EXPECT_EQ(w.Widgets().Panel1->width(), TfrmScanCtrl::kMinSplitPart);

  // A wider column: Image1 in its bottom-right corner, the buttons above it,
  // light grey above Image1 and grey to its left.
  dragTo(200);
  ASSERT_EQ(w.Widgets().PanelToolbar->width(), 200);
  const QSize foot = w.Widgets().Image1->size();
  EXPECT_EQ(
      w.Widgets().Image1->geometry(),
      QRect(QPoint(200 - foot.width(), w.Widgets().PanelToolbar->height() - foot.height()), foot));
  EXPECT_GE(w.Widgets().btnFitPage->mapTo(w.Widgets().PanelToolbar, QPoint(0, 0)).x(),
            w.Widgets().Image1->x());
  const QImage shot = test::Grabbed(*w.Widgets().PanelToolbar);
  EXPECT_EQ(shot.pixelColor(199, w.Widgets().Image1->y() - 2), QColor(214, 214, 214));
  EXPECT_EQ(shot.pixelColor(10, 10), QColor(153, 153, 153));
  EXPECT_EQ(shot.pixelColor(10, w.Widgets().PanelToolbar->height() - 2), QColor(153, 153, 153));
}

// A drag of Splitter1 that would leave the category panel narrower than 118
// pixels is refused: the panel keeps the width it had, where a minimum width
// would stop it at 118.
TEST_F(WindowTest, Splitter1RefusesANarrowerCategoryPanel) {
  TfrmScanCtrl& w = Window();
  w.showNormal();
  w.resize(1200, 800);
  QCoreApplication::processEvents();
  ASSERT_EQ(w.Widgets().panelbar->width(), 241);
  QSplitterHandle* handle = w.Widgets().Splitter1->handle(1);
  ASSERT_NE(handle, nullptr);
  // Drags the handle so that the category panel would get `barWidth`.
  auto dragTo = [&](int barWidth) {
    const QPoint grip(handle->width() / 2, 100);
    QTest::mousePress(handle, Qt::LeftButton, {}, grip);
    const QPoint global = w.Widgets().Splitter1->mapToGlobal(QPoint(barWidth + grip.x(), 100));
    QTest::mouseMove(handle, handle->mapFromGlobal(global));
    QTest::mouseRelease(handle, Qt::LeftButton, {}, handle->mapFromGlobal(global));
  };
  const struct {
    int asked;
    int width;
  } cases[] = {{100, 241}, {150, 150}, {117, 150}, {118, 118}, {20, 118}, {300, 300}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.asked);
    dragTo(c.asked);
    EXPECT_EQ(w.Widgets().panelbar->width(), c.width);
  }
}

// Sends a vertical wheel turn of `delta` to `target` at `local`.
void SendWheel(QWidget* target, QPoint local, int delta) {
  QWheelEvent wheel(QPointF(local), QPointF(target->mapToGlobal(local)), QPoint(),
                    QPoint(0, delta), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(target, &wheel);
}

// The wheel over the category bar (a thumbnail, the strip's empty area, a
// header) scrolls the strip by five steps; over the viewer it turns the
// viewer's page; anywhere in the window it hides the page-number edit.
TEST_F(WindowTest, WheelScrollsTheStripOverTheCategoryBarAndTheViewerOverItsPanel) {
  RecordingPrompter prompts;
  ScopedPrompter scoped(prompts);
  WhenShown(Window(), [&] {
    TfrmScanCtrl& w = Window();
    ScanPages(20);
    QCoreApplication::processEvents();
    TScanIcoBar& strip = *w.Widgets().FIcoBar;
    ASSERT_GT(strip.ScrollBarRange(), strip.ClientSize() + 500) << "the strip must scroll";
    const int step = 5 * strip.verticalScrollBar()->singleStep();
    ASSERT_GT(step, 0);
    strip.SetScrollBarPosition(300);
    // The last page is selected; the edit over it shows.
    ASSERT_EQ(w.Controller().SelectedCells(), std::vector<int>{19});
    w.Controller().PopChangeIndex();
    ASSERT_TRUE(w.Widgets().editPosition->isVisible());

    // Over a thumbnail, up.
    const QPoint inView(50, 60);
    auto* cell = qobject_cast<TScanImageItem*>(strip.viewport()->childAt(inView));
    ASSERT_NE(cell, nullptr);
    SendWheel(cell, cell->mapFrom(strip.viewport(), inView), 120);
    EXPECT_FALSE(w.Widgets().editPosition->isVisible());
    EXPECT_EQ(strip.ScrollBarPosition(), 300 - step);
    // Over the strip's empty area right of the two columns, down.
    ASSERT_EQ(strip.Cols(), 2);
    ASSERT_GT(strip.viewport()->width(), 2 * TScanIcoBar::kItemShapeWidth + 5);
    SendWheel(strip.viewport(), QPoint(2 * TScanIcoBar::kItemShapeWidth + 5, 40), -120);
    EXPECT_EQ(strip.ScrollBarPosition(), 300);
    // Over a category header, down.
    SendWheel(w.Widgets().FGroupBar->GetItems(1), QPoint(30, 10), -120);
    EXPECT_EQ(strip.ScrollBarPosition(), 300 + step);

    // Over the viewer (its panel or the page's image): the page fits, so the
    // wheel turns to the previous or next page, one page per turn.
    w.Controller().PopChangeIndex();
    ASSERT_TRUE(w.Widgets().editPosition->isVisible());
    SendWheel(w.Widgets().FIcoBarViewer, QPoint(100, 100), 120);
    EXPECT_FALSE(w.Widgets().editPosition->isVisible());
    EXPECT_EQ(w.Controller().SelectedCells(), std::vector<int>{18});
    SendWheel(w.Widgets().FIcoBarViewer->BitmapOwner(), QPoint(5, 5), -120);
    EXPECT_EQ(w.Controller().SelectedCells(), std::vector<int>{19});

    // Elsewhere the wheel only hides the edit.
    const int position = strip.ScrollBarPosition();
    w.Controller().PopChangeIndex();
    SendWheel(w.Widgets().StatusBar1, QPoint(20, 5), 120);
    EXPECT_FALSE(w.Widgets().editPosition->isVisible());
    EXPECT_EQ(strip.ScrollBarPosition(), position);
    EXPECT_EQ(w.Controller().SelectedCells(), std::vector<int>{19});
    prompts.answer = true;
    w.close();
  });
  NativeString code, message;
  RunSession(code, message);
  EXPECT_EQ(code, "820");
}

// "更改页码" puts the 75-pixel page-number edit over the selected cell's page
// number: at the cell's left + 12 and top + 120.
TEST_F(WindowTest, PageNumberEditCoversTheCellsPageNumber) {
  RecordingPrompter prompts;
  ScopedPrompter scoped(prompts);
  WhenShown(Window(), [&] {
    TfrmScanCtrl& w = Window();
    ScanPages(4);
    QCoreApplication::processEvents();
    for (const int index : {3, 0}) {
      SCOPED_TRACE(index);
      w.Controller().JumpToPage(std::to_string(index + 1));
      ASSERT_EQ(w.Controller().SelectedCells(), std::vector<int>{index});
      QAction* change = w.Widgets().PopMenuIcoBar->actions().at(2);
      ASSERT_EQ(change->text(), QStringLiteral("更改页码"));
      change->trigger();
      ASSERT_TRUE(w.Widgets().editPosition->isVisible());
      const TScanImageItem* cell = w.Widgets().FIcoBar->GetItems(index);
      const QPoint corner = cell->mapTo(w.Widgets().FIcoBar->viewport(), QPoint(0, 0));
      EXPECT_EQ(w.Widgets().editPosition->parentWidget(), w.Widgets().FIcoBar->viewport());
      EXPECT_EQ(w.Widgets().editPosition->width(), 75);
      EXPECT_EQ(w.Widgets().editPosition->pos(), corner + QPoint(12, 120));
      EXPECT_EQ(w.Widgets().editPosition->text(), QString::number(index + 1));
      if (index == 0) {
        EXPECT_TRUE(test::SaveScreenshot(*w.Widgets().panelbar, QStringLiteral("page-number-edit")));
      }
      w.Widgets().editPosition->setVisible(false);
    }
    prompts.answer = true;
    w.close();
  });
  NativeString code, message;
  RunSession(code, message);
}

// The digest save's confirmation window is 400 x 200, its buttons at their
// distance to the right edge.
TEST_F(WindowTest, DigestSaveConfirmsInAWindowOf400By200) {
  RecordingPrompter prompts;
  ScopedPrompter scoped(prompts);
  QSize size;
  int noRight = 0, okRight = 0, noLeft = 0;
  bool bothVisible = false;
  WhenShown(Window(), [&] {
    TfrmScanCtrl& w = Window();
    ScanPages(2);
    AnswerModal<TFrmMsgInfo>([&](TFrmMsgInfo* box) {
      size = box->size();
      noLeft = box->btn_No->x();
      noRight = box->btn_No->x() + box->btn_No->width();
      okRight = box->btn_ok->x() + box->btn_ok->width();
      bothVisible = box->btn_ok->isVisible() && box->btn_No->isVisible();
      EXPECT_TRUE(test::SaveScreenshot(*box, QStringLiteral("digest-confirmation")));
      box->btn_No->click();
    });
    w.Widgets().btnSave->Click();
    prompts.answer = true;
    w.close();
  });
  NativeString code, message;
  RunSession(code, message, "1");
  EXPECT_EQ(size, QSize(400, 200));
  EXPECT_EQ(noRight, 400 - 11);
  EXPECT_EQ(okRight, noLeft - 20);
  EXPECT_TRUE(bothVisible);
  EXPECT_EQ(code, "820");  // the answer No saved nothing
}

// The save dialog of local signing shows the folder the signed files go to.
TEST_F(WindowTest, SaveDialogShowsTheOutputFolder) {
  RecordingPrompter prompts;
  ScopedPrompter scoped(prompts);
  QString shown, chosen;
  WhenShown(Window(), [&] {
    TfrmScanCtrl& w = Window();
    ScanPages(2);
    AnswerModal<TdlgListView>([&](TdlgListView* dialog) {
      shown = dialog->Edt_path->text();
      chosen = dialog->SaveFilePath();
      EXPECT_TRUE(test::SaveScreenshot(*dialog, QStringLiteral("save-dialog-folder")));
      dialog->btnNo->click();
    });
    w.Widgets().btnSave->Click();
    prompts.answer = true;
    w.close();
  });
  NativeString code, message;
  RunSession(code, message);
  const QString folder = QString::fromStdString(dir.path().string());
  EXPECT_TRUE(shown == folder || shown == folder + QLatin1Char('/')) << shown.toStdString();
  EXPECT_EQ(chosen, folder + QLatin1Char('/'));
}

// The window is reused from one session to the next: the page box of the
// new session starts empty, beside its page count.
TEST_F(WindowTest, ANewSessionStartsWithAnEmptyPageBox) {
  RecordingPrompter prompts;
  ScopedPrompter scoped(prompts);
  prompts.answer = true;
  WhenShown(Window(), [&] {
    ScanPages(2);
    EXPECT_EQ(Window().Widgets().Edit1->text(), QStringLiteral("2"));
    Window().close();
  });
  NativeString code, message;
  RunSession(code, message);
  QString pageBox = QStringLiteral("unset"), pageCount;
  WhenShown(Window(), [&] {
    pageBox = Window().Widgets().Edit1->text();
    pageCount = Window().Widgets().StatusPanels[0]->text();
    Window().close();
  });
  RunSession(code, message);
  EXPECT_EQ(pageBox, QString());
  EXPECT_EQ(pageCount, QStringLiteral("  共0页"));
}

TEST_F(WindowTest, SignatureStatusColours) {
  TfrmScanCtrl& w = Window();
  const struct {
    const char* text;
    QColor colour;
  } cases[] = {{"未签名", Qt::blue},
               {"签名有效", QColor(0, 128, 0)},
               {"签名无效", Qt::red},
               {"签名未知", Qt::black}};
  for (const auto& c : cases) {
    w.View().SetStatusText(2, c.text);
    EXPECT_EQ(w.Widgets().StatusPanels[2]->text(), QString::fromUtf8(c.text));
    EXPECT_EQ(w.Widgets().StatusPanels[2]->palette().color(QPalette::WindowText), c.colour)
        << c.text;
    EXPECT_EQ(w.Widgets().StatusPanels[2]->alignment(), Qt::AlignCenter);
  }
  EXPECT_EQ(w.Widgets().StatusPanels[0]->width(), 200);
  EXPECT_EQ(w.Widgets().StatusPanels[2]->width(), 100);
}

TEST_F(WindowTest, CtrlAndShiftReachTheStrip) {
  RecordingPrompter prompts;
  ScopedPrompter scoped(prompts);
  WhenShown(Window(), [&] {
    TfrmScanCtrl& w = Window();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    QTest::keyPress(&w, Qt::Key_Control);
    EXPECT_TRUE(w.Controller().CtrlDown());
    EXPECT_TRUE(w.Widgets().FIcoBar->CtrlDown());
    QTest::keyPress(&w, Qt::Key_Shift);
    EXPECT_TRUE(w.Widgets().FIcoBar->ShiftDown());
    QTest::keyRelease(&w, Qt::Key_Control);
    EXPECT_FALSE(w.Widgets().FIcoBar->CtrlDown());
    EXPECT_TRUE(w.Widgets().FIcoBar->ShiftDown());
    // Any other key clears both.
    QTest::keyPress(&w, Qt::Key_Control);
    QTest::keyPress(&w, Qt::Key_A);
    EXPECT_FALSE(w.Controller().CtrlDown());
    EXPECT_FALSE(w.Controller().ShiftDown());
    w.close();
  });
  NativeString code, message;
  RunSession(code, message);
}

// The white labels under the caption bar's buttons do what their buttons do.
TEST_F(WindowTest, CaptionLabelsActLikeTheirButtons) {
  RecordingPrompter prompts;
  ScopedPrompter scoped(prompts);
  int scans = 0;
  scanner.onScan = [&] { ++scans; };
  bool closedByLabel = false;
  WhenShown(Window(), [&] {
    TfrmScanCtrl& w = Window();
    QTest::mouseClick(w.Widgets().Label1, Qt::LeftButton);  // "扫描"
    EXPECT_EQ(scans, 1);
    QTest::mouseClick(w.Widgets().Label10, Qt::LeftButton);  // "签章保存", with nothing scanned
    EXPECT_EQ(prompts.shown,
              (std::vector<std::pair<PromptKind, std::string>>{
                  {PromptKind::kInformation, "请先通过扫描创建档案"}}));
    QTest::mouseClick(w.Widgets().Label11, Qt::LeftButton);  // "关闭"
    closedByLabel = PumpUntil([&] { return !w.isVisible(); });
    if (!closedByLabel) w.close();
  });
  NativeString code, message;
  EXPECT_FALSE(RunSession(code, message));
  EXPECT_TRUE(closedByLabel);
  EXPECT_EQ(code, "821");
}

// A left press anywhere outside the page-number edit hides it; one on the edit
// keeps it.
TEST_F(WindowTest, PressOutsideThePageNumberEditHidesIt) {
  RecordingPrompter prompts;
  ScopedPrompter scoped(prompts);
  WhenShown(Window(), [&] {
    TfrmScanCtrl& w = Window();
    ScanPages(1);
    auto* edit = w.findChild<QWidget*>(QStringLiteral("editPosition"));
    auto* elsewhere = w.findChild<QWidget*>(QStringLiteral("Edit1"));  // the page-jump box
    ASSERT_NE(edit, nullptr);
    ASSERT_NE(elsewhere, nullptr);
    w.View().ShowPositionEdit(0);
    ASSERT_TRUE(edit->isVisible());
    QTest::mouseClick(edit, Qt::LeftButton);
    EXPECT_TRUE(edit->isVisible());
    QTest::mouseClick(elsewhere, Qt::LeftButton);
    EXPECT_FALSE(edit->isVisible());
    prompts.answer = true;  // leave without saving
    w.close();
  });
  NativeString code, message;
  RunSession(code, message);
}

TEST_F(WindowTest, ExceptionsInHandlersAreShownAndTheRunGoesOn) {
  RecordingPrompter prompts;
  ScopedPrompter scoped(prompts);
  scanner.onScan = [] { throw std::runtime_error("扫描仪故障"); };
  WhenShown(Window(), [&] {
    Window().Widgets().btnScan->Click();
    QCoreApplication::processEvents();
    Window().close();
  });
  NativeString code, message;
  EXPECT_FALSE(RunSession(code, message));
  ASSERT_EQ(prompts.shown.size(), 1u);
  EXPECT_EQ(prompts.shown[0].first, PromptKind::kError);
  EXPECT_EQ(prompts.shown[0].second, "扫描仪故障");
  EXPECT_EQ(code, "821");
}

// The window's event pump waits with the platform's Qt wait: a quit of the
// application during a delay does not end it early, and events run on.
TEST_F(WindowTest, DelayRunsItsTimeThroughAQuit) {
  workbench::IEventPump& pump = Window().EventPump();
  bool ran = false;
  QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
  QTimer::singleShot(50, [&] { ran = true; });
  const auto start = std::chrono::steady_clock::now();
  pump.Delay(200);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  const bool ranDuringTheDelay = ran;
  // The application's loop clears the quit when it starts and ends.
  QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
  QCoreApplication::exec();
  EXPECT_GE(elapsed, std::chrono::milliseconds(200));
  EXPECT_TRUE(ranDuringTheDelay);
}

// Texts of the controller reach the message box as they are, characters GBK
// lacks included.
TEST_F(WindowTest, PromptTextsReachTheBoxUnchanged) {
  RecordingPrompter prompts;
  ScopedPrompter scoped(prompts);
  workbench::IWorkbenchPrompts& port = Window().Prompts();
  const std::string text = "无法保存“发票 € 😀 𠀀.pdf”";
  port.ShowMsg(PromptKind::kError, text);
  ASSERT_EQ(prompts.shown.size(), 1u);
  EXPECT_EQ(prompts.shown[0].second, text);
}

TEST_F(WindowTest, PagesGoToTheActiveCategoryAndScreenshot) {
  RecordingPrompter prompts;
  ScopedPrompter scoped(prompts);
  WhenShown(Window(), [&] {
    TfrmScanCtrl& w = Window();
    ScanPages(3);
    // The second category, chosen on the bar, gets the next pages.
    w.Widgets().FGroupBar->GetItems(1)->Click();
    scanner.batch.emplace_back(Page(420, 300, PixelFormat::pf24bit), 300);
    scanner.batch.emplace_back(Page(300, 420, PixelFormat::pf24bit), 300);
    w.Widgets().btnScan->Click();
    ASSERT_TRUE(PumpUntil([&] { return w.Controller().Store().Count() == 5; }));
    EXPECT_EQ(w.Controller().ActiveCategory(), 1);
    EXPECT_EQ(w.Widgets().FIcoBar->Count(), 2);
    EXPECT_EQ(w.Widgets().FGroupBar->GetItems(0)->Count(), 3);
    EXPECT_EQ(w.Widgets().FGroupBar->GetItems(1)->Count(), 2);
    EXPECT_EQ(w.Widgets().StatusPanels[0]->text(), QStringLiteral("  共2页"));
    EXPECT_EQ(w.Widgets().StatusPanels[2]->text(), QStringLiteral("签名未知"));
    ASSERT_NE(w.Widgets().FIcoBarViewer->Bitmap(), nullptr);
    w.Widgets().FGroupBar->GetItems(0)->Click();
    EXPECT_EQ(w.Widgets().FIcoBar->Count(), 3);
    // Turn the last page of the first category with the tool button.
    const int before = w.Widgets().FIcoBarViewer->Bitmap()->Width();
    w.Widgets().btnTrunRight->Click();
    EXPECT_EQ(w.Widgets().FIcoBarViewer->Bitmap()->Width(), 420);
    EXPECT_NE(before, 420);
#ifdef PAGRIN_SCREENSHOTS
    w.showNormal();
    w.resize(1280, 800);
    // The panes are laid out for the new size and the viewer has rendered the
    // page for its own.
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(PumpUntil(
        [&] { return w.size() == QSize(1280, 800) && !w.Widgets().FIcoBarViewer->ResizePending(); }));
    EXPECT_TRUE(test::SaveScreenshot(w, QStringLiteral("workbench-window")));
#endif
    prompts.answer = true;
    w.close();
  });
  NativeString code, message;
  RunSession(code, message);
  ASSERT_EQ(prompts.shown.size(), 2u);
  EXPECT_EQ(prompts.shown[0].second, "当前已有扫描文档，要清空原扫描文档吗？");
  EXPECT_EQ(prompts.shown[1].second, "文件尚未保存，确定要退出程序吗？");
  EXPECT_EQ(code, "820");
}


// The viewer's image as drag source: a press and a move inside the viewer is
// the image's own gesture; once the pointer leaves the viewer it is a drag
// of the shown page, which a category header takes.
class ViewerDragTest : public WindowTest {
 protected:
  QWidget& Image() { return *Window().Widgets().FIcoBarViewer->BitmapOwner(); }
  // `at` in `target`'s coordinates, as the image sees it.
  QPoint Over(QWidget& target, QPoint at) { return Image().mapFromGlobal(target.mapToGlobal(at)); }
  void Drag(std::initializer_list<QPoint> moves) {
    QTest::mousePress(&Image(), Qt::LeftButton, {}, QPoint(20, 20));
    QPoint last(20, 20);
    for (const QPoint& m : moves) QTest::mouseMove(&Image(), last = m);
    QTest::mouseRelease(&Image(), Qt::LeftButton, {}, last);
  }
  void Session(const std::function<void(TfrmScanCtrl&)>& act) {
    RecordingPrompter prompts;
    ScopedPrompter scoped(prompts);
    WhenShown(Window(), [&] {
      act(Window());
      prompts.answer = true;
      Window().close();
    });
    NativeString code, message;
    RunSession(code, message);
    EXPECT_EQ(code, "820");
    for (std::size_t i = 1; i < prompts.shown.size(); ++i) ADD_FAILURE() << prompts.shown[i].second;
  }
};

TEST_F(ViewerDragTest, ShownPageDraggedOntoAnotherCategory) {
  Session([&](TfrmScanCtrl& w) {
    ScanPages(3);
    ASSERT_EQ(w.Controller().SelectedCells(), std::vector<int>{2});
    TBarItem& other = *w.Widgets().FGroupBar->GetItems(1);
    TBarItem& active = *w.Widgets().FGroupBar->GetItems(0);
    // Onto the active category: refused, nothing moves.
    Drag({QPoint(40, 40), Over(active, QPoint(30, 10))});
    EXPECT_EQ(active.Count(), 3);
    // Inside the viewer no drag starts; outside it does, and the header takes it.
    QTest::mousePress(&Image(), Qt::LeftButton, {}, QPoint(20, 20));
    QTest::mouseMove(&Image(), QPoint(60, 50));
    EXPECT_FALSE(w.Widgets().FIcoBarViewer->Dragging());
    QTest::mouseMove(&Image(), Over(other, QPoint(30, 10)));
    EXPECT_TRUE(w.Widgets().FIcoBarViewer->Dragging());
    QTest::mouseRelease(&Image(), Qt::LeftButton, {}, Over(other, QPoint(30, 10)));
    EXPECT_FALSE(w.Widgets().FIcoBarViewer->Dragging());
    EXPECT_EQ(active.Count(), 2);
    EXPECT_EQ(other.Count(), 1);
    EXPECT_EQ(w.Widgets().FIcoBar->Count(), 2);
    EXPECT_EQ(w.Controller().Store().GetItems(2)->FCategoryTag, 1);

    // With two thumbnails selected the viewer's page is not dragged anywhere
    // (the same drop of two thumbnails would move both).
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    QTest::keyPress(&w, Qt::Key_Control);
    ASSERT_EQ(w.Controller().SelectedCells(), std::vector<int>{1});  // the reload's choice
    QTest::mouseClick(w.Widgets().FIcoBar->GetItems(0), Qt::LeftButton, {}, QPoint(40, 40));
    QTest::keyRelease(&w, Qt::Key_Control);
    ASSERT_EQ(w.Controller().SelectedCells(), (std::vector<int>{0, 1}));
    Drag({Over(other, QPoint(30, 10))});
    EXPECT_EQ(active.Count(), 2);
  });
}

// A page larger than the panel pans while the pointer stays in the viewer;
// leaving the viewer undoes the pan, and a drag dropped nowhere leaves the
// page and its remembered position as they were.
TEST_F(ViewerDragTest, PanThenLeaveBecomesADragAndUndoesThePan) {
  Session([&](TfrmScanCtrl& w) {
    scanner.batch.emplace_back(Page(300, 2000, PixelFormat::pf8bit), 200);
    w.Widgets().btnScan->Click();
    ASSERT_TRUE(PumpUntil([&] { return w.Controller().Store().Count() == 1; }));
    w.Widgets().btnFitWidth->Click();
    ASSERT_TRUE(w.Widgets().FIcoBarViewer->YCanMove());
    const QPoint start = Image().pos();
    const TImgRec& rec = *w.Controller().Store().GetItems(0);
    const int rememberedTop = rec.BarImgTop;

    QTest::mousePress(&Image(), Qt::LeftButton, {}, QPoint(100, 300));
    QTest::mouseMove(&Image(), QPoint(100, 250));
    EXPECT_EQ(Image().pos(), start + QPoint(0, -50));  // panned
    QTest::mouseMove(&Image(), Over(*w.Widgets().StatusBar1, QPoint(300, 5)));
    EXPECT_TRUE(w.Widgets().FIcoBarViewer->Dragging());
    EXPECT_EQ(Image().pos(), start);
    QTest::mouseRelease(&Image(), Qt::LeftButton, {},
                        Over(*w.Widgets().StatusBar1, QPoint(300, 5)));
    EXPECT_FALSE(w.Widgets().FIcoBarViewer->Dragging());
    EXPECT_EQ(Image().pos(), start);
    EXPECT_EQ(rec.BarImgTop, rememberedTop);
    EXPECT_EQ(w.Widgets().FGroupBar->GetItems(0)->Count(), 1);
    // The next press pans again.
    QTest::mousePress(&Image(), Qt::LeftButton, {}, QPoint(100, 300));
    QTest::mouseMove(&Image(), QPoint(100, 280));
    QTest::mouseRelease(&Image(), Qt::LeftButton, {}, QPoint(100, 280));
    EXPECT_EQ(rec.BarImgTop, start.y() - 20);
  });
}

TEST_F(WindowTest, WithoutDocumentTypesScanAndSaveAreOff) {
  RecordingPrompter prompts;
  ScopedPrompter scoped(prompts);
  ScanFileInfoList none;
  TfrmScanCtrl w(none, scanner, settings, card, devices);
  bool checked = false;
  WhenShown(w, [&] {
    EXPECT_FALSE(w.Widgets().btnScan->isEnabled());
    EXPECT_FALSE(w.Widgets().btnSave->isEnabled());
    EXPECT_FALSE(w.Widgets().Label1->isEnabled());
    EXPECT_EQ(w.Widgets().StatusPanels[1]->text(), QStringLiteral("没有文档类型，不能扫描和保存"));
    EXPECT_EQ(w.Widgets().FGroupBar->Count(), 0);
    // A press on the disabled label or a scanner page changes nothing.
    QTest::mouseClick(w.Widgets().Label1, Qt::LeftButton);
    bool cancel = false;
    scanner.handler(0, Page(100, 100, PixelFormat::pf1bit), cancel, 200);
    EXPECT_EQ(w.Controller().Store().Count(), 0);
    checked = true;
    w.close();
  });
  NativeString code = "000", message;
  EXPECT_FALSE(w.DoScan("2", "declaration", dir.path(), "", code, message, 1));
  EXPECT_TRUE(checked);
  EXPECT_EQ(code, "821");
  EXPECT_TRUE(prompts.shown.empty());
}

// A certificate of our own as upper-case hex DER (the session's certificate
// in digest mode).
std::string MakeCertificateHex(const fs::path& dir) {
  const fs::path der = dir / "cert.der";
  const auto made = test::RunCommand(
      "openssl req -x509 -newkey rsa:2048 -nodes -keyout '" + (dir / "key.pem").string() +
      "' -outform DER -out '" + der.string() + "' -subj /CN=window-test -days 2 2>&1");
  EXPECT_EQ(made.exitCode, 0) << made.output;
  std::ifstream in(der, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  static const char* const kHex = "0123456789ABCDEF";
  std::string hex;
  for (unsigned char c : bytes) {
    hex += kHex[c >> 4];
    hex += kHex[c & 15];
  }
  return hex;
}

// Bilevel, grey and colour pages from the simulated TWAIN manager into the
// window, then the save command in digest mode: each category's prepared PDF
// passes qpdf and its digest is handed back.
TEST_F(WindowTest, SimulatedScannerPagesSavedInDigestMode) {
  RecordingPrompter prompts;
  ScopedPrompter scoped(prompts);
  test::TempDir home;
  ::setenv("HOME", home.path().c_str(), 1);
  ::unsetenv("PAGRIN_TWAIN_DSM");
  simtw_reset();
  const char* const sources[] = {"Founder GI3000"};
  simtw_set_sources(sources, 1);
  const SimPage batch[] = {{1200, 1700, SIM_PAGE_BW, 200, 0, 0},
                           {1200, 1700, SIM_PAGE_GREY, 200, 0, 0},
                           {1200, 1700, SIM_PAGE_RGB, 200, 0, 0}};
  simtw_set_pages(0, batch, 3);
  test::TempSettings scanSettings;
  TMyScaner real(
      [](TMarletTwain& twain, TScanParameters& p, bool) {
        p.SetScannerName(twain.GetSource(0)->ProductName());
        p.SaveParameters();
        return 0;
      },
      scanSettings.Store());
  real.TwainMain().SetDsmCandidates({PAGRIN_SIM_DSM});
  ScannerPort port(real);
  TfrmScanCtrl w(types, port, settings, card, devices);
  w.Controller().SetFocusWaitLimit(0);
  const std::string cert = MakeCertificateHex(dir.path());
  // The seal of the prepared signature is drawn as the program draws it.
  InstallStampImageDrawer();

  int confirmations = 0;
  WhenShown(w, [&] {
    w.Widgets().btnScan->Click();
    ASSERT_TRUE(PumpUntil([&] { return w.Controller().Store().Count() == 3 && !port.Transferring(); }));
    EXPECT_EQ(w.Widgets().FIcoBar->Count(), 3);
    AnswerModal<TFrmMsgInfo>([&](TFrmMsgInfo* box) {
      ++confirmations;
      box->btn_ok->click();
    });
    w.Widgets().btnSave->Click();
  });
  NativeString code = "000", message;
  const bool ok = w.DoScan("1", "declaration", dir.path(), cert, code, message, 1);
  EXPECT_EQ(confirmations, 1);
  for (const auto& [kind, text] : prompts.shown) ADD_FAILURE() << text;
  EXPECT_TRUE(ok) << NativeToStr(message);
  EXPECT_EQ(code, "000") << NativeToStr(message);
  const TScanFileInfo& record = types[0];
  EXPECT_EQ(record.Digest.size(), 40u);
  ASSERT_FALSE(record.DocStream.View().empty());
  const fs::path pdf = dir.path() / "prepared.pdf";
  std::ofstream(pdf, std::ios::binary) << record.DocStream.View();
  const auto check = test::RunCommand("qpdf --check '" + pdf.string() + "' 2>&1");
  EXPECT_EQ(check.exitCode, 0) << check.output;
  const auto images = test::RunCommand("pdfimages -list '" + pdf.string() + "' 2>&1");
  EXPECT_NE(images.output.find("jbig2"), std::string::npos) << images.output;
  EXPECT_NE(images.output.find("jpeg"), std::string::npos) << images.output;
  EXPECT_TRUE(types[1].Digest.empty());
  SetStampImageDrawer({});
}

// A card that takes any PIN, hands out `certificate` and signs without
// writing anything.
class AgreeingCard : public workbench::ICard {
 public:
  std::string certificate;
  bool ReadCertificate(const NativeString&, NativeString& cert) override {
    cert = certificate;
    return true;
  }
  bool SignDocument(UVuZUVDocs::TVuZUVDoc&, const fs::path&, const NativeString&,
                    const NativeString&, const NativeString&, NativeString&,
                    NativeString&) override {
    return true;
  }
  bool SignDocument(UVuZUVDocs::TVuZUVDoc&, TMemoryStream&, const NativeString&,
                    const NativeString&, const NativeString&, NativeString&,
                    NativeString&) override {
    return true;
  }
};

// What is wrong with the cells the strip's view shows, wholly or in part:
// each shows its thumbnail and page number, the selected one its frame too.
// One line per faulty cell; empty when none is.
std::string CellsInViewFaults(TScanIcoBar& strip) {
  const QColor white(Qt::white);
  std::string faults;
  for (int i = 0; i < strip.Count(); ++i) {
    TScanImageItem& cell = *strip.GetItems(i);
    const QRect place(cell.mapTo(strip.viewport(), QPoint()), cell.size());
    if (!place.intersects(strip.viewport()->rect())) continue;
    const QImage shot = test::Grabbed(cell);
    std::string missing;
    if (!cell.isVisibleTo(&strip)) missing += " shown";
    if (!cell.HasIco() || test::InkBounds(shot, cell.IcoRect(), white).isEmpty())
      missing += " thumbnail";
    // The page number between its dashes, under the frame.
    if (test::InkBounds(shot, QRect(0, 121, cell.width(), 21), white).isEmpty())
      missing += " number";
    // The selection frame reaches above the thumbnail.
    if (cell.Selected() && test::InkBounds(shot, QRect(0, 0, cell.width(), 13), white).isEmpty())
      missing += " frame";
    if (!missing.empty()) faults += "cell " + std::to_string(i) + " lacks:" + missing + "\n";
  }
  return faults;
}

// Three document types: two long enough to scroll the strip, one short.
class StripCellsTest : public WindowTest {
 protected:
  static constexpr int kLong = 30;  // 15 rows: more than the strip shows on a screen
  StripCellsTest() { types.Add("00000003", StrToNative("其他")); }
  // Scans `n` pages into the category `index`, keeping the pages scanned before.
  void ScanInto(TfrmScanCtrl& w, int index, int n) {
    w.Widgets().FGroupBar->GetItems(index)->Click();
    const int before = w.Controller().Store().Count();
    for (int i = 0; i < n; ++i) scanner.batch.emplace_back(Page(300, 420, PixelFormat::pf8bit), 200);
    w.Widgets().btnScan->Click();
    ASSERT_TRUE(PumpUntil([&] { return w.Controller().Store().Count() == before + n; }));
  }
  AgreeingCard agreeing;
};

// After a category switch, a page moved by "更改页码" and a save, the strip
// shows the selected page (the last one, or the moved one) scrolled into view
// from the top: every cell in view, the selected one included, shows its
// page with its thumbnail, number and frame.
TEST_F(StripCellsTest, CellsInViewShowTheirPagesAfterSwitchRenumberAndSave) {
  RecordingPrompter prompts;  // No to clearing the pages at each category's first scan
  ScopedPrompter scoped(prompts);
  agreeing.certificate = MakeCertificateHex(dir.path());
  TfrmScanCtrl w(types, scanner, settings, agreeing, devices);
  w.Controller().SetFocusWaitLimit(0);
  TScanIcoBar& strip = *w.Widgets().FIcoBar;
  // The strip at its top with the first page selected.
  auto toTheTop = [&] {
    w.Controller().JumpToPage("1");
    ASSERT_EQ(strip.ScrollBarPosition(), 0);
  };
  bool saved = false;
  WhenShown(w, [&] {
    ScanInto(w, 0, kLong);
    ScanInto(w, 1, kLong);
    ScanInto(w, 2, 2);
    ASSERT_FALSE(HasFailure());

    // A category switch from a strip at its top selects the last page.
    w.Widgets().FGroupBar->GetItems(1)->Click();
    ASSERT_GT(strip.ScrollBarRange(), strip.ClientSize() + 2 * TScanIcoBar::kItemShapeHeight)
        << "the strip must scroll";
    toTheTop();
    w.Widgets().FGroupBar->GetItems(0)->Click();
    ASSERT_EQ(w.Controller().SelectedCells(), std::vector<int>{kLong - 1});
    ASSERT_GT(strip.ScrollBarPosition(), 0);
    EXPECT_EQ(CellsInViewFaults(strip), "") << "after the category switch";

    // The first page moved to the end stays selected there.
    toTheTop();
    w.Controller().PopChangeIndex();
    ASSERT_TRUE(w.Widgets().editPosition->isVisible());
    w.Widgets().editPosition->setText(QString::number(kLong));
    QTest::keyClick(w.Widgets().editPosition, Qt::Key_Return);
    ASSERT_EQ(w.Controller().SelectedCells(), std::vector<int>{kLong - 1});
    ASSERT_GT(strip.ScrollBarPosition(), 0);
    EXPECT_EQ(CellsInViewFaults(strip), "") << "after the page number change";

    // The save reloads every category, the short one last, then the active
    // one with its last page selected.
    toTheTop();
    AnswerModal<TdlgListView>([](TdlgListView* dialog) { dialog->btnYes->click(); });
    AnswerModal<TfrmInputPassword>([](TfrmInputPassword* dialog) {
      dialog->Edit1->setText(QStringLiteral("12345678"));
      dialog->Button1->click();
    });
    w.Widgets().btnSave->Click();
    saved = w.Controller().Saved();
    ASSERT_EQ(strip.Count(), kLong);
    ASSERT_EQ(w.Controller().SelectedCells(), std::vector<int>{kLong - 1});
    ASSERT_GT(strip.ScrollBarPosition(), 0);
    EXPECT_EQ(CellsInViewFaults(strip), "") << "after the save";
    if (w.isVisible()) {
      prompts.answer = true;
      w.close();
    }
  });
  NativeString code = "000", message;
  w.DoScan("2", "declaration", dir.path(), "", code, message, 7);
  EXPECT_TRUE(saved);
}

// Whether the cell lies wholly inside the strip's view.
bool WhollyInView(TScanIcoBar& strip, int index) {
  const TScanImageItem& cell = *strip.GetItems(index);
  const QRect place(cell.mapTo(strip.viewport(), QPoint()), cell.size());
  return strip.viewport()->rect().contains(place);
}

// A category switch selects the last page and scrolls it into view, also
// when the category shown before was shorter: the strip is filled while it
// is hidden, so it must take the new length before it scrolls.
TEST_F(StripCellsTest, TheLastPageIsInViewAfterASwitchToALongerCategory) {
  RecordingPrompter prompts;  // No to clearing the pages at each category's first scan
  ScopedPrompter scoped(prompts);
  TfrmScanCtrl w(types, scanner, settings, card, devices);
  w.Controller().SetFocusWaitLimit(0);
  TScanIcoBar& strip = *w.Widgets().FIcoBar;
  constexpr int kLonger = 2 * kLong;
  auto switches = [&] {
    ScanInto(w, 2, 2);
    ScanInto(w, 1, kLong);
    ScanInto(w, 0, kLonger);
    ASSERT_FALSE(HasFailure());
    const struct {
      const char* what;
      int from, fromPages;
      int to, toPages;
    } cases[] = {
        {"short to long", 2, 2, 1, kLong},
        {"long to longer", 1, kLong, 0, kLonger},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.what);
      // The category left shows its last page at the strip's bottom.
      w.Widgets().FGroupBar->GetItems(c.from)->Click();
      w.Controller().JumpToPage("1");
      w.Controller().JumpToPage(std::to_string(c.fromPages));
      ASSERT_EQ(strip.Count(), c.fromPages);
      ASSERT_TRUE(WhollyInView(strip, c.fromPages - 1));

      w.Widgets().FGroupBar->GetItems(c.to)->Click();
      ASSERT_EQ(strip.Count(), c.toPages);
      ASSERT_EQ(w.Controller().SelectedCells(), std::vector<int>{c.toPages - 1});
      EXPECT_TRUE(WhollyInView(strip, c.toPages - 1))
          << "strip at " << strip.ScrollBarPosition() << " of " << strip.ScrollBarRange();
      EXPECT_EQ(CellsInViewFaults(strip), "");
    }
    EXPECT_TRUE(test::SaveScreenshot(w, QStringLiteral("strip-after-switch-to-longer")));
  };
  WhenShown(w, [&] {
    switches();
    prompts.answer = true;  // Yes to closing with the pages unsaved
    w.close();
  });
  NativeString code = "000", message;
  w.DoScan("2", "declaration", dir.path(), "", code, message, 7);
}

}  // namespace
}  // namespace pagrin
