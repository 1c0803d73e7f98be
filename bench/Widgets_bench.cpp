// The thumbnail strip with 200 pages: filling it (cells added, thumbnails
// taken, page numbers shown, the visible part painted) and scrolling through
// it with the wheel, painting after each step. Runs on the offscreen platform.
#include <benchmark/benchmark.h>

#include "QtBenchMain.h"

#include <QApplication>
#include <QCoreApplication>
#include <QImage>
#include <cstdlib>
#include <vector>

#include "UScanIcoBar.h"

namespace {

using pagrin::Bitmap;
using pagrin::PixelFormat;
using pagrin::TScanIcoBar;

// Both the number of thumbnails built and the number of cells the strip gets; Fill indexes thumbs
// up to this count, so thumbs must hold at least kPages bitmaps.
constexpr int kPages = 200;

// Each 75 x 100 24-bit thumbnail gets its own pixels: byte x of row y on page i is x*7 + y + i,
// kept to 8 bits, so page 1, row 0, byte 2 holds 15.
std::vector<Bitmap> Thumbnails() {
  std::vector<Bitmap> thumbs;
  for (int i = 0; i < kPages; ++i) {
    Bitmap bmp(75, 100, PixelFormat::pf24bit);
    for (int y = 0; y < bmp.Height(); ++y) {
      uint8_t* row = bmp.Row(y);
      for (std::size_t x = 0; x < bmp.RowBytes(); ++x) row[x] = static_cast<uint8_t>(x * 7 + y + i);
    }
    thumbs.push_back(std::move(bmp));
  }
  return thumbs;
}

// The cells are set up first, then each one is given its thumbnail, and ShowItems comes last, once
// every cell is filled.
void Fill(TScanIcoBar& strip, const std::vector<Bitmap>& thumbs) {
  strip.InitItems(kPages);
  for (int i = 0; i < kPages; ++i) strip.DrawIco(i, thumbs[i]);
  strip.ShowItems();
}

void BM_FillStrip200(benchmark::State& state) {
  const std::vector<Bitmap> thumbs = Thumbnails();
  TScanIcoBar strip;
  strip.resize(241, 700);
  strip.show();
  for (auto _ : state) {
    Fill(strip, thumbs);
    QImage shot = strip.grab().toImage();
    benchmark::DoNotOptimize(shot.constBits());
    // Runs the deferred deletions posted during this fill here, inside the timed loop, so their
    // cost is counted in every iteration.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  state.SetItemsProcessed(state.iterations() * kPages);
}
BENCHMARK(BM_FillStrip200)->Unit(benchmark::kMillisecond);

void BM_WheelThroughStrip200(benchmark::State& state) {
  const std::vector<Bitmap> thumbs = Thumbnails();
  TScanIcoBar strip;
  strip.resize(241, 700);
  strip.show();
  Fill(strip, thumbs);
  int steps = 0;
  for (auto _ : state) {
    strip.SetScrollBarPosition(0);
    // Wheels down from the top one notch at a time until the position reaches its largest value,
    // the range less the visible size.
    while (strip.ScrollBarPosition() < strip.ScrollBarRange() - strip.ClientSize()) {
      strip.DoMyMouseWheel(-120);
      QImage shot = strip.grab().toImage();
      benchmark::DoNotOptimize(shot.constBits());
      ++steps;
    }
  }
  // Reported per iteration, this is the number of notches one full pass takes.
  state.counters["wheel_steps"] = benchmark::Counter(steps, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_WheelThroughStrip200)->Unit(benchmark::kMillisecond);

}  // namespace

PAGRIN_QT_BENCHMARK_MAIN()
