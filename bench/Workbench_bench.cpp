// Saving a scanned document: 20 A4 pages at 300 dpi, bilevel and colour in
// turn, written by the document set as the workbench saves them (deleted-page
// removal, extra information, image-only PDF). Figures: pages per second, the
// share of the saving time spent inside the JBIG2/JPEG encoders, and the size
// estimate of the page store read again for an unchanged page (cached).
#include <benchmark/benchmark.h>

#include <chrono>

#include "BenchPages.h"
#include "UScanOriginalImg.h"
#include "UVuZUVDocs.h"
#include "VuZUVTypes.h"

namespace pagrin {
namespace {

using Clock = std::chrono::steady_clock;
constexpr int kPages = 20;
constexpr int kDpi = 300;

// The scanned pages, shared by every run as the page store shares them.
const std::vector<SharedBitmap>& ScannedPages() {
  static const std::vector<SharedBitmap> pages = [] {
    std::vector<SharedBitmap> v;
    const SharedBitmap colour = ShareBitmap(bench::ColourPage(2480, 3508));
    for (int i = 0; i < kPages; ++i)
      v.push_back(i % 2 == 0 ? ShareBitmap(bench::TextPage(2480, 3508, i)) : colour);
    return v;
  }();
  return pages;
}

void BM_SaveMixedDocument(benchmark::State& state) {
  std::chrono::duration<double> total{0};
  std::chrono::duration<double> encoding{0};
  int64_t bytes = 0;
  for (auto _ : state) {
    TVuZUVList list;
    TVuZUVDoc& doc = list.Add();
    doc.CreatePDF("bench", "");
    for (const SharedBitmap& page : ScannedPages()) {
      auto& p = doc.AddPage();
      p.SetScanedBmp(page);
      p.Resolution = kDpi;
    }
    const auto encodedBefore = TVuZUVSuperImage::EncoderTime();
    const auto t0 = Clock::now();
    if (!doc.SavePDFBindScanner("Virtual Scanner", "")) state.SkipWithError("save failed");
    total += Clock::now() - t0;
    encoding += TVuZUVSuperImage::EncoderTime() - encodedBefore;
    bytes = doc.PDFStream().Size();
  }
  state.counters["pages/s"] =
      benchmark::Counter(static_cast<double>(kPages) * static_cast<double>(state.iterations()) /
                         total.count());
  state.counters["codec share %"] = 100.0 * encoding.count() / total.count();
  state.counters["PDF MB"] = static_cast<double>(bytes) / 1e6;
}
BENCHMARK(BM_SaveMixedDocument)->Unit(benchmark::kMillisecond)->Iterations(3);

// The save path reads every page's size estimate; an unchanged page is encoded once.
void BM_EstimateUnchangedPage(benchmark::State& state) {
  TImgRec rec;
  rec.FOriginalBmp = ScannedPages()[1];
  rec.EstimateJPEGSize();
  for (auto _ : state) benchmark::DoNotOptimize(rec.EstimateJPEGSize());
}
BENCHMARK(BM_EstimateUnchangedPage);

}  // namespace
}  // namespace pagrin

BENCHMARK_MAIN();
