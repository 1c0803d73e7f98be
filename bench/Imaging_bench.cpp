// Page-image operations on an A4 page scanned at 300 dpi (2480 x 3508 pixels), as
// the page viewer and the thumbnail strip run them. Target: each under 20 ms.
// The pages are random pixels, the worst case for the bilevel turn (a real page is
// mostly paper, whose blocks the turn skips).
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <random>

#include "MyFastBitmap.h"
#include "UMyGraphicFunc.h"

namespace {

using pagrin::Bitmap;
using pagrin::PixelFormat;

constexpr int kA4Width = 2480;
constexpr int kA4Height = 3508;

const Bitmap& Page(PixelFormat format) {
  static const auto make = [](PixelFormat f) {
    Bitmap b(kA4Width, kA4Height, f);
    std::mt19937 rng(1);
    for (auto& byte : b.Bytes()) byte = static_cast<uint8_t>(rng());
    return b;
  };
  static const Bitmap bilevel = make(PixelFormat::pf1bit);
  static const Bitmap colour = make(PixelFormat::pf24bit);
  return format == PixelFormat::pf1bit ? bilevel : colour;
}

PixelFormat FormatArg(const benchmark::State& state) {
  return state.range(0) == 1 ? PixelFormat::pf1bit : PixelFormat::pf24bit;
}

// The viewer's fit-page render into a 1920-pixel-high view: 1357 x 1920.
void BM_ShrinkToView(benchmark::State& state) {
  const Bitmap& page = Page(FormatArg(state));
  Bitmap view;
  for (auto _ : state) {
    pagrin::ResizeBitmap(page, view, kA4Width * 1920 / kA4Height, 1920);
    benchmark::DoNotOptimize(view.Bytes().data());
  }
}
BENCHMARK(BM_ShrinkToView)->Arg(1)->Arg(24)->Unit(benchmark::kMillisecond);

// The strip's thumbnail: the page scaled into 75 x 100, truncated: 70 x 100.
void BM_ShrinkToThumbnail(benchmark::State& state) {
  const Bitmap& page = Page(FormatArg(state));
  const double scale = std::min(75.0 / kA4Width, 100.0 / kA4Height);
  Bitmap thumb;
  for (auto _ : state) {
    pagrin::ResizeBitmap(page, thumb, static_cast<int>(kA4Width * scale),
                         static_cast<int>(kA4Height * scale));
    benchmark::DoNotOptimize(thumb.Bytes().data());
  }
}
BENCHMARK(BM_ShrinkToThumbnail)->Arg(1)->Arg(24)->Unit(benchmark::kMillisecond);

// The workbench's page turn (right, and upside down), keeping the pixel format, into
// a target bitmap that is reused from one turn to the next.
void BM_TurnPage(benchmark::State& state) {
  const Bitmap& page = Page(FormatArg(state));
  const int quarters = static_cast<int>(state.range(1));
  Bitmap turned;
  for (auto _ : state) {
    pagrin::TurnBitmap(page, quarters, turned);
    benchmark::DoNotOptimize(turned.Bytes().data());
  }
}
BENCHMARK(BM_TurnPage)
    ->Args({1, 1})
    ->Args({1, 2})
    ->Args({24, 1})
    ->Args({24, 2})
    ->Unit(benchmark::kMillisecond);

// The same turn in place (target = source), as the viewer turns its working bitmap:
// the target is new memory each time.
void BM_TurnPageInPlace(benchmark::State& state) {
  Bitmap page = Page(FormatArg(state));
  for (auto _ : state) {
    pagrin::TurnBitmap(page, 1, page);
    benchmark::DoNotOptimize(page.Bytes().data());
  }
}
BENCHMARK(BM_TurnPageInPlace)->Arg(1)->Arg(24)->Unit(benchmark::kMillisecond);

// Large allocations (a page is 9 to 26 MB) either come from memory the process
// already touched, or are fresh pages that fault in on first touch (about 10 us
// a page on a busy virtual machine, more than the turn itself). Which one a
// benchmark meets otherwise depends on what ran before it, so the benchmarks
// below that make new bitmaps set it. glibc: below the mmap threshold freed
// memory stays in the heap; above it every allocation is a fresh mapping.
void AllocatorKeepsPages() {
  mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);  // glibc's largest
  mallopt(M_TRIM_THRESHOLD, 1024 * 1024 * 1024);
}
void AllocatorGivesFreshPages() {
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  mallopt(M_TRIM_THRESHOLD, 128 * 1024);
}

void LoadAndTurn(const Bitmap& page) {
  pagrin::TMyFastBitmap fb;
  fb.LoadImage(page);
  fb.DoRotate90();
  benchmark::DoNotOptimize(fb.Bitmap().Bytes().data());
}

// The fast bitmap's load and framed quarter turn (the analysis path): the
// code's cost, on memory touched before (one untimed run first). Target: the
// 24-bit page within 3x the time of the bilevel one (it has three times its
// bytes once loaded).
void BM_FastBitmapLoadAndTurn(benchmark::State& state) {
  const Bitmap& page = Page(FormatArg(state));
  AllocatorKeepsPages();
  LoadAndTurn(page);
  for (auto _ : state) LoadAndTurn(page);
}
BENCHMARK(BM_FastBitmapLoadAndTurn)->Arg(1)->Arg(24)->Unit(benchmark::kMillisecond);

// The same with fresh pages for every bitmap: what a process meets on its
// first page, page faults included.
void BM_FastBitmapLoadAndTurnFresh(benchmark::State& state) {
  const Bitmap& page = Page(FormatArg(state));
  AllocatorGivesFreshPages();
  for (auto _ : state) LoadAndTurn(page);
  AllocatorKeepsPages();
}
BENCHMARK(BM_FastBitmapLoadAndTurnFresh)->Arg(1)->Arg(24)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
