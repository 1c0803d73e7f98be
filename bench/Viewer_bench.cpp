// The page viewer with a 300 dpi A4 colour page (2480 x 3508, 26 MB), offscreen
// at 1280 x 900: showing it fitted (render and paint), zooming (fit width,
// actual size, custom zooms), wheel scrolling of a tall page (move and paint)
// and a burst of 30 resizes as a splitter drag makes them (one render).
#include <benchmark/benchmark.h>

#include "QtBenchMain.h"

#include <QApplication>
#include <QCoreApplication>
#include <QTest>
#include <cstdlib>

#include "BenchPages.h"
#include "UScanImageViewer.h"

namespace pagrin {
namespace {

using V = TScanIcoBarViewer;

const SharedBitmap& A4Colour() {
  static const SharedBitmap page = ShareBitmap(bench::ColourPage(2480, 3508));
  return page;
}

struct Shown {
  Shown() {
    viewer.resize(1280, 900);
    viewer.show();
    QCoreApplication::processEvents();
  }
  V viewer;
};

void BM_ShowFitPage(benchmark::State& state) {
  Shown s;
  for (auto _ : state) {
    s.viewer.Clear();
    s.viewer.DisplayBitmap(A4Colour());
    s.viewer.repaint();
  }
}
BENCHMARK(BM_ShowFitPage)->Unit(benchmark::kMillisecond);

void BM_Zoom(benchmark::State& state) {
  Shown s;
  s.viewer.DisplayBitmap(A4Colour());
  const int which = static_cast<int>(state.range(0));
  for (auto _ : state) {
    switch (which) {
      case 0:  // fit width and back
        s.viewer.SetViewMode(V::vmFitWidth);
        s.viewer.SetViewMode(V::vmFitPage);
        break;
      case 1:  // actual size and back
        s.viewer.SetViewMode(V::vmOrgSize);
        s.viewer.SetViewMode(V::vmFitPage);
        break;
      case 2:  // two custom zooms below 100 %
        s.viewer.SetZoomPer(0.5);
        s.viewer.SetZoomPer(0.25);
        break;
      case 3:  // two custom zooms above 100 %
        s.viewer.SetZoomPer(2.0);
        s.viewer.SetZoomPer(4.0);
        break;
    }
    s.viewer.repaint();
  }
  state.SetLabel(which == 0 ? "fit width + fit page" : which == 1 ? "actual size + fit page"
                 : which == 2 ? "50% + 25%" : "200% + 400%");
}
BENCHMARK(BM_Zoom)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

void BM_WheelScroll(benchmark::State& state) {
  Shown s;
  s.viewer.SetViewMode(static_cast<V::TViewMode>(state.range(0)));
  s.viewer.DisplayBitmap(A4Colour());
  int direction = -120;
  for (auto _ : state) {
    const int top = s.viewer.BitmapOwner()->y();
    s.viewer.DoMyMouseWheel(direction);
    if (s.viewer.BitmapOwner()->y() == top) direction = -direction;  // an end: turn back
    s.viewer.repaint();
  }
  state.SetLabel(state.range(0) == V::vmFitWidth ? "fit width" : "actual size");
}
BENCHMARK(BM_WheelScroll)->Arg(V::vmFitWidth)->Arg(V::vmOrgSize)->Unit(benchmark::kMicrosecond);

void BM_ResizeBurst(benchmark::State& state) {
  Shown s;
  s.viewer.DisplayBitmap(A4Colour());
  int renders = 0;
  for (auto _ : state) {
    const int before = s.viewer.RenderCount();
    for (int i = 0; i < 30; ++i) {
      s.viewer.resize(1000 + 10 * i, 900);
      QCoreApplication::processEvents();
    }
    // The render after the burst, then a quiet spell in which no other follows.
    if (!QTest::qWaitFor([&] { return s.viewer.RenderCount() > before; }, 2000))
      state.SkipWithError("no render after the burst");
    QTest::qWait(2 * V::kResizeSettleMs);
    renders += s.viewer.RenderCount() - before;
  }
  state.counters["renders_per_burst"] =
      benchmark::Counter(renders, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ResizeBurst)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace pagrin

PAGRIN_QT_BENCHMARK_MAIN()
