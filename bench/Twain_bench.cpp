// Time from a source's ready notification to the page event, for a 300 dpi A4
// colour page through the simulated scanner (as a TWAIN 2 manager: the source
// calls the application's callback), native transfer as TIFF (LZW, as image
// libraries save colour scans) and as DIB, and memory transfer. The target is
// well under 50 ms (a 60 pages-per-minute scanner's time per page).
//
// A native transfer holds the page twice for a moment: the source's handle
// (25 MB here) and our bitmap. When a handler does not keep its pages, both
// blocks were freed together after each page, the C library gave that much
// heap back to the kernel, and the next page faulted every 4 KiB page of both
// blocks in again (hundreds of milliseconds on a busy machine, as against a
// memory transfer's single bitmap, which stays in the heap). The import now
// writes each page into the previous page's bitmap when the handler left it.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <chrono>

#include "UnMarletTwain.h"
#include "SimTwain.h"

using namespace pagrin;

namespace {

void ReadyToPage(benchmark::State& state, TTwainTransferMode mode, int nativeFormat) {
  simtw_reset();
  simtw_set_native_format(0, nativeFormat, 0, 0, 0);
  SimPage page{};
  page.width = 2480;  // A4 at 300 dpi
  page.height = 3508;
  page.kind = SIM_PAGE_RGB;
  page.dpi = 300;
  simtw_set_pages(0, &page, 1);
  simtw_set_enable_mode(0, SIM_ENABLE_WAIT);
  simtw_set_memory(0, 4096, 1u << 20, 256u << 10, 0, 1, 0);

  TMarletTwain session;
  session.SetDsmCandidates({PAGRIN_SIM_DSM});
  session.SetTransferMode(mode);
  if (!session.LoadLibrary() || !session.LoadSourceManager() || session.SourceCount() == 0) {
    state.SkipWithError("the simulated manager did not open");
    return;
  }
  TTwainSource* source = session.GetSource(0);
  source->LoadSource();
  using Clock = std::chrono::steady_clock;
  Clock::time_point arrived;
  bool done = false;
  session.OnTwainAcquire = [&](TMarletTwain&, int, Bitmap& image, bool&) {
    arrived = Clock::now();
    benchmark::DoNotOptimize(image.Bytes().data());
  };
  session.OnAcquireOver = [&](TMarletTwain&) { done = true; };
  auto scanOnce = [&] {
    source->EnableSource(false, false);
    done = false;
    const auto posted = Clock::now();
    simtw_ui_scan(0);
    while (!done) QCoreApplication::processEvents();
    return std::chrono::duration<double>(arrived - posted).count();
  };
  scanOnce();  // the simulator computes the page once
  for (auto _ : state) state.SetIterationTime(scanOnce());
  state.counters["violations"] = simtw_violations();
}

}  // namespace

BENCHMARK_CAPTURE(ReadyToPage, native_tiff, TTwainTransferMode::ttmNative, SIM_NATIVE_TIFF)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ReadyToPage, native_dib, TTwainTransferMode::ttmNative, SIM_NATIVE_DIB)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ReadyToPage, memory, TTwainTransferMode::ttmMemory, SIM_NATIVE_DEFAULT)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
