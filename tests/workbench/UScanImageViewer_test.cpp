// The page viewer, offscreen: render geometry per view mode, wheel scrolling
// and page changes, zoom limits and steps, quarter turns in the page's own
// pixel format, panning, coalesced resizes, what is painted at each zoom and
// that zooms never wait for other threads.
#include "UScanImageViewer.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QTest>
#include <QSemaphore>
#include <QThreadPool>
#include <QTimer>
#include <QWheelEvent>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "BitmapToQImage.h"
#include "support/QtTestSupport.h"
#include "support/Screenshot.h"

namespace pagrin {
namespace {

PAGRIN_QT_TEST_APP(QApplication);

using V = TScanIcoBarViewer;

// An A4 page at 300 dpi.
constexpr int kA4W = 2480;
constexpr int kA4H = 3508;

SharedBitmap Page(int w, int h, PixelFormat format = PixelFormat::pf24bit) {
  return ShareBitmap(Bitmap(w, h, format));
}

// A page of random pixels in the given format.
SharedBitmap NoisePage(int w, int h, PixelFormat format) {
  Bitmap bmp(w, h, format);
  uint32_t state = 12345;
  for (uint8_t& b : bmp.Bytes()) {
    state = state * 1664525u + 1013904223u;
    b = static_cast<uint8_t>(state >> 24);
  }
  if (format == PixelFormat::pf8bit) {
    std::vector<PaletteEntry> palette(256);
    for (int i = 0; i < 256; ++i)
      palette[static_cast<std::size_t>(i)] = {static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i),
                                              static_cast<uint8_t>(i / 2)};
    bmp.SetPalette(std::move(palette));
  }
  return ShareBitmap(std::move(bmp));
}

// Keeps every thread of Qt's global pool busy, the pool Qt uses to convert and
// paint large images in several threads. Work that waits for the pool stalls
// until the pool is let go: at the end of the scope, or by a safety release
// long after anything that does not wait would have finished.
class BusyGlobalPool {
 public:
  BusyGlobalPool() : threads_(QThreadPool::globalInstance()->maxThreadCount()) {
    for (int i = 0; i < threads_; ++i) {
      QThreadPool::globalInstance()->start([this] {
        started_.release();
        gate_.acquire();
      });
    }
    started_.acquire(threads_);
    safety_ = std::thread([this] {
      std::unique_lock lock(mutex_);
      safetyReleased_ = !ended_cv_.wait_for(lock, std::chrono::seconds(30), [this] { return ended_; });
      gate_.release(threads_);
    });
  }
  ~BusyGlobalPool() {
    End();
    QThreadPool::globalInstance()->waitForDone();
  }
  // Lets the pool go; true when the safety release had to do it.
  bool End() {
    {
      std::lock_guard lock(mutex_);
      ended_ = true;
    }
    ended_cv_.notify_all();
    if (safety_.joinable()) safety_.join();
    return safetyReleased_;
  }

 private:
  const int threads_;
  QSemaphore started_;
  QSemaphore gate_;
  std::mutex mutex_;
  std::condition_variable ended_cv_;
  bool ended_ = false;
  bool safetyReleased_ = false;
  std::thread safety_;
};

// Stands in for the thumbnail strip: the viewer reads only SelectionsCount.
class FakeStrip : public QObject {
 public:
  explicit FakeStrip(int selections) { setProperty("SelectionsCount", selections); }
};

class ViewerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    viewer.resize(800, 600);
    viewer.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&viewer));
    QCoreApplication::processEvents();
  }
  QWidget& Image() { return *viewer.findChild<QWidget*>(QStringLiteral("FImage")); }
  QRect ImageRect() { return Image().geometry(); }

  V viewer;
};

TEST_F(ViewerTest, RenderGeometryPerViewMode) {
  const struct {
    int bw, bh;
    V::TViewMode mode;
    QRect image;
    bool xCanMove, yCanMove;
  } cases[] = {
      // zoom 600/3508: 424 by 600, centred across
      {kA4W, kA4H, V::vmFitPage, QRect(188, 0, 424, 600), false, false},
      // zoom 800/2480 held as a double: 2480 * zoom falls just short of 800
      {kA4W, kA4H, V::vmFitWidth, QRect(0, 0, 799, 1131), false, true},
      {kA4W, kA4H, V::vmOrgSize, QRect(0, 0, kA4W, kA4H), true, true},
      // the double 0.6 lies below 3/5: 1000 * 0.6 truncates to 599
      {1000, 1000, V::vmFitPage, QRect(100, 0, 599, 599), false, false},
      // a landscape page: limited by the width, centred down
      {1000, 500, V::vmFitPage, QRect(0, 100, 800, 400), false, false},
      // smaller than the panel at its own size: centred both ways
      {400, 300, V::vmOrgSize, QRect(200, 150, 400, 300), false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bw << "x" << c.bh << " mode " << c.mode);
    viewer.SetViewMode(c.mode);
    viewer.DisplayBitmap(Page(c.bw, c.bh));
    EXPECT_EQ(ImageRect(), c.image);
    EXPECT_TRUE(Image().isVisible());
    EXPECT_EQ(viewer.property("XCanMove").toBool(), c.xCanMove);
    EXPECT_EQ(viewer.property("YCanMove").toBool(), c.yCanMove);
    EXPECT_EQ(Image().cursor().shape(),
              c.xCanMove || c.yCanMove ? Qt::PointingHandCursor : Qt::ArrowCursor);
  }
  viewer.SetViewMode(V::vmFitPage);
  viewer.DisplayBitmap(Page(kA4W, kA4H));
  EXPECT_DOUBLE_EQ(viewer.ZoomPer(), 600.0 / kA4H);
}

TEST_F(ViewerTest, NullOrEmptyPageLeavesThePreviousOne) {
  const SharedBitmap page = Page(400, 300);
  viewer.DisplayBitmap(page);
  const int renders = viewer.RenderCount();
  viewer.DisplayBitmap(nullptr);
  viewer.DisplayBitmap(ShareBitmap(Bitmap()));
  EXPECT_EQ(viewer.Bitmap(), page);
  EXPECT_EQ(viewer.RenderCount(), renders);
  EXPECT_EQ(ImageRect(), QRect(0, 0, 800, 600));  // fitted: zoom 2
  EXPECT_TRUE(Image().isVisible());
}

TEST_F(ViewerTest, ShownPageKeepsItsBitmapAndPixelFormat) {
  // Rendering at a reduced size makes a 24-bit copy for the screen; the page
  // itself (here bilevel and grey) is neither copied nor converted.
  for (PixelFormat format : {PixelFormat::pf1bit, PixelFormat::pf8bit}) {
    Bitmap bmp(kA4W, kA4H, format);
    const Bitmap before = bmp;
    const SharedBitmap page = ShareBitmap(std::move(bmp));
    viewer.DisplayBitmap(page);
    EXPECT_EQ(viewer.Bitmap(), page);
    EXPECT_EQ(page->Format(), format);
    EXPECT_TRUE(*page == before);
  }
}

TEST_F(ViewerTest, WheelScrollsATallPageAndChangesPagesAtItsEnds) {
  std::vector<int> directions;
  viewer.OnViewPageChange = [&](V& sender, int direction) {
    EXPECT_EQ(&sender, &viewer);
    directions.push_back(direction);
  };
  viewer.SetViewMode(V::vmFitWidth);
  viewer.DisplayBitmap(Page(kA4W, kA4H));
  ASSERT_EQ(ImageRect(), QRect(0, 0, 799, 1131));

  // Down: 20 pixels per notch, stopping where the page's bottom meets the panel's.
  viewer.SetLeftTop(0, -520);
  viewer.DoMyMouseWheel(-120);
  EXPECT_EQ(Image().y(), -531);
  EXPECT_TRUE(directions.empty());
  viewer.DoMyMouseWheel(-120);
  EXPECT_EQ(directions, std::vector<int>{2});
  EXPECT_EQ(viewer.VMode(), 1);

  // Up to the top, then the previous page, which shows its bottom.
  viewer.SetLeftTop(0, -10);
  viewer.DoMyMouseWheel(120);
  EXPECT_EQ(Image().y(), 0);
  viewer.DoMyMouseWheel(120);
  EXPECT_EQ(directions, (std::vector<int>{2, 1}));
  EXPECT_EQ(viewer.VMode(), 2);
  viewer.DisplayBitmap(Page(kA4W, kA4H));
  EXPECT_EQ(Image().y(), 600 - 1131);
  EXPECT_EQ(viewer.VMode(), 1);
  // The next tall page shows its top again.
  viewer.DisplayBitmap(Page(kA4W, kA4H));
  EXPECT_EQ(Image().y(), 0);

  // A fast wheel (|delta| > 120) moves 100 pixels.
  viewer.SetLeftTop(0, -300);
  viewer.DoMyMouseWheel(-240);
  EXPECT_EQ(Image().y(), -400);
  viewer.DoMyMouseWheel(121);
  EXPECT_EQ(Image().y(), -300);

  // A wheel event over the viewer does the same.
  QWheelEvent wheel(QPointF(400, 300), viewer.mapToGlobal(QPointF(400, 300)), QPoint(),
                    QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(&viewer, &wheel);
  EXPECT_EQ(Image().y(), -320);
}

TEST_F(ViewerTest, PageThatFitsChangesPageAtOnceAndNothingWithoutHandler) {
  viewer.DisplayBitmap(Page(kA4W, kA4H));  // fit page
  viewer.DoMyMouseWheel(-120);             // no handler: nothing
  EXPECT_EQ(viewer.VMode(), 1);
  viewer.DoMyMouseWheel(120);
  EXPECT_EQ(viewer.VMode(), 1);
  EXPECT_EQ(ImageRect(), QRect(188, 0, 424, 600));
  int fired = 0;
  viewer.OnViewPageChange = [&](V&, int direction) { fired = direction; };
  viewer.DoMyMouseWheel(-120);
  EXPECT_EQ(fired, 2);
  viewer.DoMyMouseWheel(1);
  EXPECT_EQ(fired, 1);
}

TEST_F(ViewerTest, ZoomLimits) {
  viewer.DisplayBitmap(Page(200, 100));
  const struct {
    double zoom;
    bool accepted;
  } cases[] = {{0.05, false}, {10.5, false}, {10.0, true}, {0.1, true}, {0.0999, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.zoom);
    viewer.SetViewMode(V::vmFitPage);
    const double before = viewer.ZoomPer();
    const QRect rectBefore = ImageRect();
    viewer.SetZoomPer(c.zoom);
    if (c.accepted) {
      EXPECT_EQ(viewer.ZoomPer(), c.zoom);
      EXPECT_EQ(viewer.ViewMode(), V::vmCustom);
      EXPECT_EQ(ImageRect().size(), QSize(static_cast<int>(200 * c.zoom), static_cast<int>(100 * c.zoom)));
    } else {
      EXPECT_EQ(viewer.ZoomPer(), before);
      EXPECT_EQ(viewer.ViewMode(), V::vmFitPage);
      EXPECT_EQ(ImageRect(), rectBefore);
    }
  }
  // The current zoom again changes nothing, not even the view mode.
  viewer.SetViewMode(V::vmFitPage);
  viewer.SetZoomPer(viewer.ZoomPer());
  EXPECT_EQ(viewer.ViewMode(), V::vmFitPage);
  // Through the property, as a test driver would.
  EXPECT_TRUE(viewer.setProperty("ZoomPer", 0.5));
  EXPECT_EQ(viewer.property("ViewMode").toInt(), V::vmCustom);
  EXPECT_EQ(ImageRect(), QRect(350, 275, 100, 50));
}

TEST_F(ViewerTest, ZoomSteps) {
  viewer.DisplayBitmap(Page(400, 300));
  const struct {
    double from;
    bool up;
    double to;
  } cases[] = {
      {0.97, true, 1.0},    // 97 % is step 19: up to 100 %
      {1.5, true, 1.0},     // from above 100 % back to 100 %
      {1.0, true, 1.0},     // never past 100 %
      {0.5, true, 0.55},
      {0.5, false, 0.45},
      {0.12, false, 0.12},  // 5 % is refused: 10 % is the lowest step reached
      {0.15, false, 0.1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << (c.up ? " up" : " down"));
    viewer.SetZoomPer(c.from);
    ASSERT_EQ(viewer.ZoomPer(), c.from);
    c.up ? viewer.StepZoomUp() : viewer.StepZoomDown();
    EXPECT_NEAR(viewer.ZoomPer(), c.to, 1e-12);
  }
}

TEST_F(ViewerTest, QuarterTurnsKeepThePixelFormatAndLeaveThePageAlone) {
  for (PixelFormat format : {PixelFormat::pf1bit, PixelFormat::pf8bit, PixelFormat::pf24bit}) {
    SCOPED_TRACE(static_cast<int>(format));
    Bitmap bmp(1000, 600, format);
    if (format == PixelFormat::pf1bit) {
      bmp.SetBit(0, 0, true);  // a black pixel in the top-left corner
    } else {
      std::fill_n(bmp.Row(0), bmp.BitsPerPixel() / 8, uint8_t{0x80});
    }
    const Bitmap original = bmp;
    const SharedBitmap page = ShareBitmap(std::move(bmp));
    viewer.SetViewMode(V::vmOrgSize);
    viewer.DisplayBitmap(page);

    viewer.TrunImg(V::R0Degrees);
    EXPECT_EQ(viewer.Bitmap(), page);

    viewer.TrunImg(V::R90Degrees);  // clockwise: top-left goes to top-right
    ASSERT_NE(viewer.Bitmap(), page);
    const Bitmap& turned = *viewer.Bitmap();
    EXPECT_EQ(turned.Width(), 600);
    EXPECT_EQ(turned.Height(), 1000);
    EXPECT_EQ(turned.Format(), format);
    EXPECT_EQ(turned.PixelColour(599, 0), original.PixelColour(0, 0));
    EXPECT_NE(turned.PixelColour(0, 0), original.PixelColour(0, 0));
    EXPECT_EQ(ImageRect().size(), QSize(600, 1000));
    EXPECT_TRUE(*page == original);  // the shown page is never changed in place

    viewer.TrunImg(V::R270Degrees);  // counter-clockwise: back again
    EXPECT_TRUE(Bitmap::SamePixels(*viewer.Bitmap(), original));
    viewer.TrunImg(V::R270Degrees);  // top-left goes to bottom-left
    EXPECT_EQ(viewer.Bitmap()->PixelColour(0, 999), original.PixelColour(0, 0));
    viewer.TrunImg(V::R180Degrees);
    EXPECT_EQ(viewer.Bitmap()->PixelColour(599, 0), original.PixelColour(0, 0));
  }
}

TEST_F(ViewerTest, TurnOfAnUnsupportedFormatThrowsAndKeepsThePage) {
  const SharedBitmap page = Page(40, 20, PixelFormat::pf32bit);
  viewer.DisplayBitmap(page);
  try {
    viewer.TrunImg(V::R90Degrees);
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "不支持的文件类型");
  }
  EXPECT_EQ(viewer.Bitmap(), page);
  // Without a page a turn does nothing.
  viewer.Clear();
  EXPECT_NO_THROW(viewer.TrunImg(V::R90Degrees));
  EXPECT_EQ(viewer.Bitmap(), nullptr);
}

// Clearing happens between two documents: no event may run in there.
TEST_F(ViewerTest, ClearHidesTheImageAndReturnsToViewLettingNoEventRun) {
  viewer.DisplayBitmap(Page(400, 300));
  viewer.SetViewState(V::vsSign);
  EXPECT_EQ(viewer.cursor().shape(), Qt::CrossCursor);
  bool ran = false;
  QTimer::singleShot(0, qApp, [&] { ran = true; });
  viewer.Clear();
  EXPECT_FALSE(ran);
  QCoreApplication::processEvents();
  EXPECT_TRUE(ran);
  EXPECT_FALSE(Image().isVisible());
  EXPECT_EQ(viewer.Bitmap(), nullptr);
  EXPECT_EQ(viewer.ViewState(), V::vsView);
  EXPECT_EQ(viewer.cursor().shape(), Qt::ArrowCursor);
  viewer.SetViewMode(V::vmFitWidth);  // nothing to render
  EXPECT_FALSE(Image().isVisible());
  viewer.DisplayBitmap(Page(400, 300));
  EXPECT_TRUE(Image().isVisible());
}

TEST_F(ViewerTest, DragPansOnlyWithOneSelectedThumbnail) {
  viewer.SetViewMode(V::vmFitWidth);
  viewer.DisplayBitmap(Page(kA4W, kA4H));
  std::vector<QPoint> ups;
  viewer.OnImageMouseUp = [&](QWidget& sender, Qt::MouseButton button, Qt::KeyboardModifiers,
                              int x, int y) {
    EXPECT_EQ(&sender, &Image());
    EXPECT_EQ(button, Qt::LeftButton);
    ups.emplace_back(x, y);
  };
  const struct {
    int selections;
    bool linked;
    int expectedTop;
  } cases[] = {{1, true, -50}, {2, true, 0}, {0, true, 0}, {1, false, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.selections << " selected, linked " << c.linked);
    FakeStrip strip(c.selections);
    viewer.SetIconBar(c.linked ? &strip : nullptr);
    viewer.SetLeftTop(0, 0);
    QTest::mousePress(&Image(), Qt::LeftButton, {}, QPoint(100, 100));
    EXPECT_EQ(viewer.Moving(), c.selections == 1 && c.linked);
    QTest::mouseMove(&Image(), QPoint(130, 50));  // only the height can move
    EXPECT_EQ(Image().pos(), QPoint(0, c.expectedTop));
    QTest::mouseRelease(&Image(), Qt::LeftButton, {}, Image().mapFromGlobal(QCursor::pos()));
    EXPECT_FALSE(viewer.Moving());
    EXPECT_EQ(viewer.StartX(), 0);
  }
  EXPECT_EQ(ups.size(), 4u);
  // Panning stops where the page's bottom meets the panel's bottom.
  FakeStrip one(1);
  viewer.SetIconBar(&one);
  viewer.SetLeftTop(0, -500);
  QTest::mousePress(&Image(), Qt::LeftButton, {}, QPoint(10, 600));
  QTest::mouseMove(&Image(), QPoint(10, 400));
  EXPECT_EQ(Image().y(), 600 - 1131);
  // Positions are relative to the moving image: 600 pixels down from the press.
  QTest::mouseMove(&Image(), QPoint(10, 1200));
  EXPECT_EQ(Image().y(), 0);  // stops at the page's top
  QTest::mouseRelease(&Image(), Qt::LeftButton, {}, QPoint(10, 1200));
  viewer.SetIconBar(nullptr);
}

TEST_F(ViewerTest, LineGestureDrawsOnTheShownCopyAndMovesReportPanelPositions) {
  Bitmap bmp(400, 300, PixelFormat::pf24bit);
  std::fill(bmp.Bytes().begin(), bmp.Bytes().end(), uint8_t{0xFF});
  const SharedBitmap page = ShareBitmap(bmp);
  viewer.SetViewMode(V::vmOrgSize);
  viewer.DisplayBitmap(page);
  ASSERT_EQ(ImageRect(), QRect(200, 150, 400, 300));

  std::vector<QPoint> moves;
  viewer.OnMouseMove = [&](V&, Qt::KeyboardModifiers, int x, int y) { moves.emplace_back(x, y); };
  QTest::mouseMove(&Image(), QPoint(10, 20));
  EXPECT_EQ(moves, std::vector<QPoint>{QPoint(210, 170)});  // in the viewer's coordinates

  viewer.DoTiltCorrection();
  EXPECT_EQ(viewer.ViewState(), V::vsLine);
  QTest::mousePress(&Image(), Qt::LeftButton, {}, QPoint(50, 100));
  QTest::mouseMove(&Image(), QPoint(250, 100));
  EXPECT_EQ(moves.size(), 1u);  // the line gesture does not report moves
  const QImage shot = Image().grab().toImage();
  EXPECT_EQ(shot.pixelColor(150, 100), QColor(0, 128, 0));
  EXPECT_EQ(shot.pixelColor(150, 110), QColor(Qt::white));
  QTest::mouseRelease(&Image(), Qt::LeftButton, {}, QPoint(250, 100));
  EXPECT_EQ(viewer.ViewState(), V::vsView);
  EXPECT_TRUE(*page == bmp);  // drawn on the shown copy only
  // The next render starts from the page again.
  viewer.SetViewMode(V::vmFitPage);
  viewer.SetViewMode(V::vmOrgSize);
  EXPECT_EQ(Image().grab().toImage().pixelColor(150, 100), QColor(Qt::white));
}

TEST_F(ViewerTest, ResizeBurstRendersOnce) {
  viewer.DisplayBitmap(Page(kA4W, kA4H));
  const int before = viewer.RenderCount();
  // The burst's events are delivered between the resizes, but no timer runs
  // in between: however slow the machine, the burst is one burst.
  for (int w = 700; w <= 990; w += 29) {
    viewer.resize(w, 600);
    QCoreApplication::sendPostedEvents();
  }
  EXPECT_EQ(viewer.RenderCount(), before);  // still settling
  EXPECT_TRUE(viewer.ResizePending());
  ASSERT_TRUE(test::PumpUntil([&] { return viewer.RenderCount() > before; }));
  EXPECT_EQ(viewer.RenderCount(), before + 1);
  EXPECT_FALSE(viewer.ResizePending());
  EXPECT_EQ(ImageRect(), QRect((990 - 424) / 2, 0, 424, 600));
}

TEST_F(ViewerTest, HighZoomPaintsWithoutAPictureOfThatSize) {
  // 10 x an A4 page would be a 2.6 GB picture; only the exposed part is painted.
  Bitmap bmp(kA4W, kA4H, PixelFormat::pf24bit);
  std::fill(bmp.Bytes().begin(), bmp.Bytes().end(), uint8_t{0xFF});
  bmp.Row(0)[0] = bmp.Row(0)[1] = bmp.Row(0)[2] = 0;  // black top-left pixel
  viewer.DisplayBitmap(ShareBitmap(std::move(bmp)));
  viewer.SetZoomPer(10.0);
  EXPECT_EQ(ImageRect(), QRect(0, 0, kA4W * 10, kA4H * 10));
  const QImage shot = viewer.grab(QRect(0, 0, 40, 40)).toImage();
  EXPECT_EQ(shot.pixelColor(5, 5), QColor(Qt::black));
  EXPECT_EQ(shot.pixelColor(15, 5), QColor(Qt::white));
}

TEST_F(ViewerTest, ZoomsAndPaintsWithoutWaitingForOtherThreads) {
  // On a busy machine Qt's pool threads get their turn late; a zoom that hands
  // the page to them waited hundreds of milliseconds for a few of its own work.
  for (PixelFormat format : {PixelFormat::pf1bit, PixelFormat::pf24bit}) {
    SCOPED_TRACE(static_cast<int>(format));
    const SharedBitmap page = NoisePage(kA4W, kA4H, format);
    BusyGlobalPool busy;
    viewer.SetViewMode(V::vmFitPage);
    viewer.DisplayBitmap(page);
    viewer.grab();
    viewer.SetViewMode(V::vmOrgSize);
    EXPECT_EQ(ImageRect(), QRect(0, 0, kA4W, kA4H));  // applied on return, no wait
    viewer.grab();
    viewer.SetZoomPer(2.0);
    EXPECT_EQ(ImageRect().size(), QSize(2 * kA4W, 2 * kA4H));
    viewer.grab();
    viewer.SetViewMode(V::vmFitWidth);
    viewer.grab();
    EXPECT_FALSE(busy.End()) << "the viewer waited for the busy pool";
  }
}

// What the image control shows for a page at a zoom: the page as opaque RGB
// pixels drawn to its rendered size, nearest pixel, as the painter draws it.
QImage Expected(const SharedBitmap& page, QSize shown, QRect area) {
  const QImage whole = BitmapToQImage(page).convertToFormat(QImage::Format_RGB32);
  QImage out(area.size(), QImage::Format_RGB32);
  QPainter p(&out);
  p.translate(-area.topLeft());
  p.drawImage(QRectF(QPointF(0, 0), QSizeF(shown)), whole, QRectF(whole.rect()));
  return out;
}

TEST_F(ViewerTest, ShowsThePageAtActualSizeAndEnlargedWherePainted) {
  for (PixelFormat format : {PixelFormat::pf1bit, PixelFormat::pf8bit, PixelFormat::pf24bit,
                             PixelFormat::pf32bit}) {
    const SharedBitmap page = NoisePage(900, 700, format);
    viewer.SetViewMode(V::vmFitPage);
    viewer.DisplayBitmap(page);
    const struct {
      double zoom;  // 1 for actual size
      QPoint leftTop;
    } cases[] = {{1.0, {0, 0}}, {1.0, {-100, -100}}, {1.37, {0, 0}}, {1.37, {-433, -359}},
                 {2.0, {-1000, -800}}, {7.77, {-3000, -4000}}, {7.77, {-6192, -4838}}};
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << static_cast<int>(format) << " at " << c.zoom << " from "
                                      << c.leftTop.x() << "," << c.leftTop.y());
      c.zoom == 1.0 ? viewer.SetViewMode(V::vmOrgSize) : viewer.SetZoomPer(c.zoom);
      viewer.SetLeftTop(c.leftTop.x(), c.leftTop.y());
      const QRect visible = QRect(QPoint(0, 0), viewer.size()).translated(-c.leftTop) &
                            QRect(QPoint(0, 0), ImageRect().size());
      const QImage shot = Image().grab(visible).toImage().convertToFormat(QImage::Format_RGB32);
      EXPECT_TRUE(shot == Expected(page, ImageRect().size(), visible));
      // Panning shows more of the page: painted again, still the page.
      viewer.SetLeftTop(c.leftTop.x() + 150, c.leftTop.y() + 90);
      const QRect moved = visible.translated(-150, -90) & QRect(QPoint(0, 0), ImageRect().size());
      const QImage again = Image().grab(moved).toImage().convertToFormat(QImage::Format_RGB32);
      EXPECT_TRUE(again == Expected(page, ImageRect().size(), moved));
    }
  }
}

TEST(BitmapToQImage, SharesPixelsAndReadsEveryFormat) {
  for (PixelFormat format : {PixelFormat::pf1bit, PixelFormat::pf8bit, PixelFormat::pf24bit,
                             PixelFormat::pf32bit}) {
    SCOPED_TRACE(static_cast<int>(format));
    Bitmap bmp(13, 5, format);
    switch (format) {
      case PixelFormat::pf1bit: bmp.SetBit(3, 2, true); break;
      case PixelFormat::pf8bit: bmp.Row(2)[3] = 200; break;
      case PixelFormat::pf24bit:
      case PixelFormat::pf32bit: {
        uint8_t* p = bmp.Row(2) + 3 * bmp.BitsPerPixel() / 8;
        p[0] = 10, p[1] = 20, p[2] = 30;  // blue, green, red
      } break;
    }
    const PaletteEntry expected = bmp.PixelColour(3, 2);
    const PaletteEntry other = bmp.PixelColour(4, 2);
    SharedBitmap shared = ShareBitmap(std::move(bmp));
    const uint8_t* pixels = shared->Bytes().data();
    const QImage image = BitmapToQImage(shared);
    shared.reset();  // the image keeps the bitmap alive
    ASSERT_EQ(image.size(), QSize(13, 5));
    EXPECT_EQ(image.pixelColor(3, 2), QColor(expected.red, expected.green, expected.blue));
    EXPECT_EQ(image.pixelColor(4, 2), QColor(other.red, other.green, other.blue));
    EXPECT_EQ(image.constBits() == pixels, format != PixelFormat::pf32bit);
  }
  EXPECT_TRUE(BitmapToQImage(SharedBitmap()).isNull());
  EXPECT_TRUE(BitmapToQImage(Bitmap()).isNull());
}

// A page with Chinese text, for a person to look at.
TEST_F(ViewerTest, Screenshot) {
  QImage page(1240, 1754, QImage::Format_RGB888);
  page.fill(Qt::white);
  {
    QPainter p(&page);
    QFont font(QStringLiteral("AR PL UMing CN"));
    font.setPixelSize(60);
    p.setFont(font);
    p.drawText(QRect(0, 100, 1240, 100), Qt::AlignCenter, QStringLiteral("商业发票"));
    font.setPixelSize(32);
    p.setFont(font);
    for (int i = 0; i < 20; ++i)
      p.drawText(120, 320 + i * 60, QStringLiteral("第%1行：货物名称　数量　单价　金额").arg(i + 1));
    p.setPen(QPen(Qt::red, 4));
    p.drawRect(60, 60, 1120, 1634);
  }
  Bitmap bmp(page.width(), page.height(), PixelFormat::pf24bit);
  for (int y = 0; y < page.height(); ++y) {
    const uchar* in = page.constScanLine(y);
    uint8_t* out = bmp.Row(y);
    for (int x = 0; x < page.width(); ++x) {
      out[3 * x] = in[3 * x + 2];
      out[3 * x + 1] = in[3 * x + 1];
      out[3 * x + 2] = in[3 * x];
    }
  }
  QPalette pal = viewer.palette();
  pal.setColor(QPalette::Window, QColor(153, 153, 153));  // as the workbench colours it
  viewer.setPalette(pal);
  viewer.DisplayBitmap(ShareBitmap(std::move(bmp)));
  EXPECT_TRUE(test::SaveScreenshot(viewer, QStringLiteral("viewer-fit-page")));
  viewer.SetViewMode(V::vmFitWidth);
  EXPECT_TRUE(test::SaveScreenshot(viewer, QStringLiteral("viewer-fit-width")));
}

}  // namespace
}  // namespace pagrin
