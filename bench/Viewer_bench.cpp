// The page viewer with a 300 dpi A4 colour page (2480 x 3508, 26 MB), offscreen
// at 1280 x 900: showing it fitted (render and paint), zooming (fit width,
// actual size, custom zooms; the first zoom of a page just selected), wheel
// scrolling of a tall page (move and paint) and a burst of 30 resizes as a
// splitter drag makes them (one render).
//
// "Time" is wall time and "CPU" the benchmark thread's CPU time; the counter
// process_cpu adds the CPU time of every other thread (Qt's pool threads), so
// a wait for other threads shows as Time well above CPU.
#include <benchmark/benchmark.h>

#include "QtBenchMain.h"

#include <QApplication>
#include <QCoreApplication>
#include <QTest>
#include <cstdlib>
#include <ctime>

#include "BenchPages.h"
#include "UScanImageViewer.h"

namespace pagrin {
namespace {

using V = TScanIcoBarViewer;

const SharedBitmap& A4Colour() {
  static const SharedBitmap page = ShareBitmap(bench::ColourPage(2480, 3508));
  return page;
}

// A second page of the same size (its own pixels), as the next page of a scan.
const SharedBitmap& A4ColourNext() {
  static const SharedBitmap page = ShareBitmap(bench::ColourPage(2480, 3508));
  return page;
}

double ProcessCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Reports the CPU time of the whole process per iteration, in the unit of
// the benchmark's own figures (milliseconds).
class ProcessCpu {
 public:
  explicit ProcessCpu(benchmark::State& state) : state_(state), start_(ProcessCpuSeconds()) {}
  ~ProcessCpu() {
    state_.counters["process_cpu_ms"] = benchmark::Counter(
        (ProcessCpuSeconds() - start_) * 1e3, benchmark::Counter::kAvgIterations);
  }

 private:
  benchmark::State& state_;
  double start_;
};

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
  ProcessCpu cpu(state);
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

// The operator selects a page (shown fitted) and zooms it: to actual size or to
// 200 %. Two pages take turns, so each zoom is the first of its page.
void BM_FirstZoom(benchmark::State& state) {
  Shown s;
  const bool actualSize = state.range(0) == 0;
  bool next = false;
  ProcessCpu cpu(state);
  for (auto _ : state) {
    s.viewer.SetViewMode(V::vmFitPage);
    s.viewer.DisplayBitmap(next ? A4ColourNext() : A4Colour());
    s.viewer.repaint();
    if (actualSize) {
      s.viewer.SetViewMode(V::vmOrgSize);
    } else {
      s.viewer.SetZoomPer(2.0);
    }
    s.viewer.repaint();
    next = !next;
  }
  state.SetLabel(actualSize ? "select, fit page, actual size" : "select, fit page, 200%");
}
BENCHMARK(BM_FirstZoom)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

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
