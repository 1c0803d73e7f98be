// The workbench window in view mode, offscreen: an image PDF, a card-signed
// PDF and a Ghostscript text PDF load from the modal run's event loop, the
// signature box answers the pointer over the status bar's right end, and
// each document tab keeps its strip position.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QStatusBar>
#include <QTabBar>
#include <QTimer>
#include <functional>

#include "PopplerPageRenderer.h"
#include "StampImageDrawer.h"
#include "UScanIcoBar.h"
#include "UfrmScanCtrl.h"
#include "pdf/CaTestSupport.h"
#include "workbench/core/CoreTestSupport.h"
#include "support/QtTestSupport.h"
#include "workbench/WorkbenchSettingsTestSupport.h"

namespace pagrin {
namespace {

PAGRIN_QT_TEST_APP(QApplication);

namespace fs = std::filesystem;

class IdleScanner : public workbench::IScanner {
 public:
  bool DoScan() override { return true; }
  std::string ErrorMessage() override { return {}; }
  NativeString CurrentName() override { return "Virtual Scanner"; }
  bool Transferring() override { return false; }
  void SetOnAcquire(workbench::AcquireHandler) override {}
  bool DoScanVx(bool) override { return true; }
  bool DoScanConfig() override { return true; }
  bool Init() override { return true; }
};

class IdleDevices : public IDeviceIdResolver {
 public:
  std::string FindDeviceId(const std::string&) override { return {}; }
};

// Runs `act` from the event loop once `ready` holds. The viewer lets events
// run while it shows a page, so a check may come in the middle of a load;
// `ready` names the load's last visible step.
void WhenReady(std::function<bool()> ready, std::function<void()> act) {
  auto* timer = new QTimer(qApp);
  timer->setInterval(5);
  QObject::connect(timer, &QTimer::timeout, timer,
                   [timer, ready = std::move(ready), act = std::move(act)] {
                     if (!ready()) return;
                     timer->stop();
                     timer->deleteLater();
                     act();
                   });
  timer->start();
}

// A pointer move over `target` at `local`, as the window system delivers it.
void MoveOver(QWidget* target, QPoint local) {
  QMouseEvent move(QEvent::MouseMove, QPointF(local), QPointF(target->mapToGlobal(local)),
                   Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(target, &move);
}

std::string ImagePdf() {
  return test::OwnImagePdf({{test::NoiseBitmap(300, 400, PixelFormat::pf8bit, 4), 200},
                            {test::NoiseBitmap(300, 400, PixelFormat::pf8bit, 5), 200}});
}

std::string SignedPdf() {
  InstallStampImageDrawer();
  return test::CardSignedPdf();
}

class ViewWindowTest : public ::testing::Test {
 protected:
  void SetUp() override { InstallPopplerPageRenderer(); }
  TfrmScanCtrl& Window() {
    if (!window) window = std::make_unique<TfrmScanCtrl>(types, scanner, settings, card, devices);
    return *window;
  }
  test::TempDir dir;
  ScanFileInfoList types;
  IdleScanner scanner;
  test::FakeSettings settings;
  workbench::CaClientCard card;
  IdleDevices devices;
  std::unique_ptr<TfrmScanCtrl> window;
};

TEST_F(ViewWindowTest, PdfsOpenInViewModeWithTheirSignatureBox) {
  const fs::path text = dir.path() / "text.pdf";
  test::GhostscriptPdf(text, "/Helvetica findfont 24 scalefont setfont 72 700 moveto "
                             "(Customs text) show showpage");
  ASSERT_FALSE(HasFailure());
  const fs::path signedFile = dir.path() / "signed.pdf";
  test::WriteBytes(signedFile, SignedPdf());
  struct Case {
    const char* title;
    int pdfMode;
    std::string stream;  // for pdfMode 1
    fs::path file;       // for pdfMode 0
    int pages;
    const char* status;
  } cases[] = {
      {"image", 1, ImagePdf(), {}, 2, "未签名"},
      {"signed", 0, {}, signedFile, 1, "签名有效"},
      {"text", 0, {}, text, 1, "未签名"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    TfrmScanCtrl& w = Window();
    TMemoryStream stream(c.stream);
    bool checked = false;
    const QString pageCount = QStringLiteral("  共%1页").arg(c.pages);
    const auto loaded = [&] {
      return w.isVisible() && w.Widgets().FIcoBar->Count() == c.pages &&
             w.Widgets().StatusPanels[0]->text() == pageCount &&
             w.Widgets().StatusPanels[2]->text() == QString::fromUtf8(c.status);
    };
    WhenReady(loaded, [&] {
      EXPECT_FALSE(w.Widgets().PanelToolbar->isVisible());

      QStatusBar* bar = w.Widgets().StatusBar1;
      ASSERT_GT(bar->height(), 10);
      const int midY = bar->height() / 2;
      MoveOver(bar, {bar->width() - 50, midY});
      EXPECT_TRUE(w.Widgets().PanelSign->isVisible());
      EXPECT_EQ(w.Widgets().labSignStatus->text(), QString::fromUtf8(c.status));
      const bool isSigned = std::string(c.status) == "签名有效";
      EXPECT_EQ(w.Widgets().LabSignBDate->text().size(), isSigned ? 8 : 0);
      EXPECT_EQ(w.Widgets().LabSignTime->text().size(), isSigned ? 14 : 0);
      // Right and bottom edges on the viewer panel's.
      const QPoint panelCorner = w.Widgets().Panel1->mapTo(
          &w, QPoint(w.Widgets().Panel1->width(), w.Widgets().Panel1->height()));
      EXPECT_EQ(w.Widgets().PanelSign->geometry().right() + 1, panelCorner.x());
      EXPECT_EQ(w.Widgets().PanelSign->geometry().bottom() + 1, panelCorner.y());
      MoveOver(w.Widgets().StatusPanels[0], {10, midY});
      EXPECT_FALSE(w.Widgets().PanelSign->isVisible());
      checked = true;
      w.close();
    });
    // A load that never completes fails the case instead of hanging the run.
    QTimer giveUp;
    giveUp.setSingleShot(true);
    QObject::connect(&giveUp, &QTimer::timeout, [&] {
      ADD_FAILURE() << "the document was not shown";
      w.close();
    });
    giveUp.start(30000);
    w.Controller().ViewPDF("0", c.pdfMode, c.title, c.file, &stream, false);
    EXPECT_TRUE(checked);
    EXPECT_EQ(w.Controller().RetCode(), "000");
    EXPECT_FALSE(w.isVisible());
  }
}

// A PDF of `pages` small pages (seed `seed`), enough to make the strip scroll.
std::string ManyPagesPdf(int pages, int seed) {
  std::vector<std::pair<Bitmap, int>> list;
  for (int i = 0; i < pages; ++i)
    list.emplace_back(test::NoiseBitmap(120, 160, PixelFormat::pf8bit, seed + i), 200);
  return test::OwnImagePdf(list);
}

// Two documents in tabs (view mode with appending): each keeps the strip's
// scroll position and its selected page while the other one is shown.
TEST_F(ViewWindowTest, EachDocumentKeepsItsStripPositionAcrossTabChanges) {
  TfrmScanCtrl& w = Window();
  TMemoryStream a(ManyPagesPdf(14, 10));
  TMemoryStream b(ManyPagesPdf(14, 40));
  w.Controller().ViewPDF("1", 1, "A", "", &a, false);
  QCoreApplication::processEvents();
  TScanIcoBar& strip = *w.Widgets().FIcoBar;
  ASSERT_EQ(strip.Count(), 14);
  ASSERT_GE(strip.ScrollBarRange(), strip.ClientSize() + 300) << "the strip must scroll";
  strip.SetScrollBarPosition(200);
  w.Controller().JumpToPage("5");  // in view (third row), so the strip stays
  ASSERT_EQ(strip.ScrollBarPosition(), 200);

  w.Controller().ViewPDF("1", 1, "B", "", &b, true);
  QCoreApplication::processEvents();
  ASSERT_EQ(w.Widgets().pgList->count(), 2);
  ASSERT_EQ(w.Widgets().pgList->currentIndex(), 1);
  EXPECT_EQ(strip.ScrollBarPosition(), 0) << "a document shown first starts at the top";
  EXPECT_EQ(w.Controller().SelectedCells(), std::vector<int>{0});
  strip.SetScrollBarPosition(300);
  ASSERT_EQ(strip.ScrollBarPosition(), 300);

  const struct {
    int tab;
    int position;
    int selected;
  } steps[] = {{0, 200, 4}, {1, 300, 0}, {0, 200, 4}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.tab);
    w.Widgets().pgList->setCurrentIndex(step.tab);
    QCoreApplication::processEvents();
    EXPECT_EQ(w.Controller().Documents().ActiveIndex(), step.tab);
    EXPECT_EQ(strip.ScrollBarPosition(), step.position);
    EXPECT_EQ(w.Controller().SelectedCells(), std::vector<int>{step.selected});
    EXPECT_TRUE(strip.GetItems(step.selected)->Selected());
    // The cells shown have their thumbnails, those built before included.
    for (int i = strip.FirstVisibleIndex(); i <= strip.LastVisibleIndex(); ++i)
      EXPECT_TRUE(strip.GetItems(i)->HasIco()) << i;
  }
  w.hide();
}

TEST_F(ViewWindowTest, ModelessViewAndTheSecondVariantsSaveCaption) {
  TfrmScanCtrl& w = Window();
  TMemoryStream stream(ImagePdf());
  w.Controller().ViewPDF("1", 1, "image", "", &stream, false);
  EXPECT_TRUE(w.isVisible());
  EXPECT_NE(w.windowModality(), Qt::ApplicationModal);
  EXPECT_EQ(w.Widgets().FIcoBar->Count(), 2);
  w.hide();

  WhenReady([&] { return w.isVisible(); },
            [&] {
              EXPECT_EQ(w.Widgets().Label10->text(), QStringLiteral("保存"));
              EXPECT_EQ(w.Widgets().FIcoBar->Count(), 0);
              w.close();
            });
  NativeString code = "000", message;
  w.Controller().DoScanVx("0", "1", "", "BATCH", code, message);
  EXPECT_EQ(code, "821");  // nothing scanned
}

}  // namespace
}  // namespace pagrin
