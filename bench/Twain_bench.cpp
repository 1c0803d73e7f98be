// Time from a source's ready notification to the page event, for 300 dpi A4
// pages through the simulated scanner (as a TWAIN 2 manager: the source
// calls the application's callback), native transfer as TIFF (LZW, as image
// libraries save colour scans; G4 for bilevel pages) and as DIB, and memory
// transfer; the counter import_ms is the part from the source's handing the
// image over to the page event (our import alone). The "kept" cases keep every
// page, as the workbench does, so each page is imported into fresh memory.
// The target is well under 50 ms (a 60 pages-per-minute scanner's time per
// page).
//
// A native transfer holds the page twice for a moment: the source's handle
// (25 MB here) and our bitmap. When a handler does not keep its pages, both
// blocks were freed together after each page, the C library gave that much
// heap back to the kernel, and the next page faulted every 4 KiB page of both
// blocks in again (hundreds of milliseconds on a busy machine, as against a
// memory transfer's single bitmap, which stays in the heap). The import now
// writes each page into the previous page's bitmap when the handler left it.
//
// The import alone (the second group) takes the bytes a native transfer hands
// over and imports them into the previous page's bitmap, as the session does;
// beside it, libtiff decoding the same file into one buffer (the peer) and the
// import of the same page as a DIB (the floor: a copy of the rows). The pages:
// the 300 dpi A4 text page Ghostscript renders for the JBIG2 benchmark as
// CCITT G4 (how drivers send bilevel pages), and a colour page of gradients at
// 1700 x 2200 and at A4 size as LZW, with and without horizontal prediction;
// and the simulated scanner's own A4 pages, bilevel (G4) and colour (LZW).
// Targets: colour under 20 ms, bilevel A4 G4 under 10 ms.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

#include "BenchPages.h"
#include "BenchTiff.h"
#include "LargeMemory.h"
#include "SimTwain.h"
#include "TwainImageImport.h"
#include "UnMarletTwain.h"
#include "pdf/Jbig2PageTestSupport.h"

using namespace pagrin;
namespace fs = std::filesystem;

namespace {

// One end-to-end case: the page, the transfer and whether the handler keeps
// each page (the workbench does: then every page is imported into fresh memory).
struct EndToEnd {
  TTwainTransferMode mode;
  int nativeFormat;
  int kind;
  int width, height;
  bool keep;
};

void ReadyToPage(benchmark::State& state, EndToEnd c) {
  simtw_reset();
  simtw_set_native_format(0, c.nativeFormat, 0, 0, 0);
  SimPage page{};
  page.width = c.width;
  page.height = c.height;
  page.kind = c.kind;
  page.dpi = 300;
  simtw_set_pages(0, &page, 1);
  simtw_set_enable_mode(0, SIM_ENABLE_WAIT);
  simtw_set_memory(0, 4096, 1u << 20, 256u << 10, 0, 1, 0);

  TMarletTwain session;
  session.SetDsmCandidates({PAGRIN_SIM_DSM});
  session.SetTransferMode(c.mode);
  if (!session.LoadLibrary() || !session.LoadSourceManager() || session.SourceCount() == 0) {
    state.SkipWithError("the simulated manager did not open");
    return;
  }
  TTwainSource* source = session.GetSource(0);
  source->LoadSource();
  using Clock = std::chrono::steady_clock;
  Clock::time_point arrived;
  bool done = false;
  std::vector<Bitmap> kept;
  session.OnTwainAcquire = [&](TMarletTwain&, int, Bitmap& image, bool&) {
    arrived = Clock::now();
    benchmark::DoNotOptimize(image.Bytes().data());
    if (c.keep) kept.push_back(std::move(image));
  };
  session.OnAcquireOver = [&](TMarletTwain&) { done = true; };
  double importSeconds = 0;
  auto scanOnce = [&] {
    source->EnableSource(false, false);
    done = false;
    const auto posted = Clock::now();
    simtw_ui_scan(0);
    while (!done) QCoreApplication::processEvents();
    if (c.mode == TTwainTransferMode::ttmNative) {
      const Clock::time_point handed(std::chrono::nanoseconds(simtw_native_done_ns(0)));
      importSeconds += std::chrono::duration<double>(arrived - handed).count();
    }
    if (kept.size() > 8) kept.clear();  // a batch's worth of pages in memory at most
    return std::chrono::duration<double>(arrived - posted).count();
  };
  scanOnce();  // the simulator computes the page once
  importSeconds = 0;
  for (auto _ : state) state.SetIterationTime(scanOnce());
  if (c.mode == TTwainTransferMode::ttmNative) {
    // From the source's handing over to the page event: our part alone.
    state.counters["import_ms"] = benchmark::Counter(importSeconds * 1e3,
                                                     benchmark::Counter::kAvgIterations);
  }
  state.counters["violations"] = simtw_violations();
}

// ---- the import alone ------------------------------------------------------

// The page as a packed DIB (BITMAPINFOHEADER, colour table, rows bottom-up).
std::vector<uint8_t> DibOf(const Bitmap& page) {
  const bool bilevel = page.Format() == PixelFormat::pf1bit;
  const uint32_t entries = bilevel ? 2 : 0;
  std::vector<uint8_t> d(40 + 4 * entries + page.Stride() * static_cast<std::size_t>(page.Height()));
  auto put32 = [&](std::size_t at, uint32_t v) { std::memcpy(d.data() + at, &v, 4); };
  put32(0, 40);
  put32(4, static_cast<uint32_t>(page.Width()));
  put32(8, static_cast<uint32_t>(page.Height()));
  d[12] = 1;
  d[14] = static_cast<uint8_t>(page.BitsPerPixel());
  put32(24, 11811);  // 300 dpi
  put32(28, 11811);
  put32(32, entries);
  if (bilevel) put32(44, 0xFFFFFF);  // index 0 black, 1 white
  uint8_t* rows = d.data() + 40 + 4 * entries;
  for (int y = 0; y < page.Height(); ++y) {
    const uint8_t* in = page.Row(page.Height() - 1 - y);
    uint8_t* out = rows + page.Stride() * static_cast<std::size_t>(y);
    std::memcpy(out, in, page.Stride());
    if (bilevel) {
      for (std::size_t i = 0; i < page.Stride(); ++i) out[i] = static_cast<uint8_t>(~out[i]);
    }
  }
  return d;
}

struct ImportCase {
  const char* name;
  std::vector<uint8_t> tiff;
  std::vector<uint8_t> dib;
  int width = 0, height = 0;
};

Bitmap TextPageA4() {
  std::string tmpl = (fs::temp_directory_path() / "twainbench.XXXXXX").string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  Bitmap page = test::RenderTextPage(tmpl, 300);
  std::error_code ec;
  fs::remove_all(tmpl, ec);
  return page;
}

const std::vector<ImportCase>& ImportCases() {
  static const std::vector<ImportCase> cases = [] {
    std::vector<ImportCase> v;
    auto add = [&](const char* name, const Bitmap& page, uint16_t compression, bool predictor) {
      v.push_back({name, bench::TiffOf(page, compression, predictor), DibOf(page), page.Width(),
                   page.Height()});
    };
    const Bitmap text = TextPageA4();
    add("bilevel A4 G4", text, COMPRESSION_CCITTFAX4, false);
    const Bitmap colour = bench::ColourPage(2480, 3508);
    add("colour A4 LZW", colour, COMPRESSION_LZW, false);
    add("colour A4 LZW predictor", colour, COMPRESSION_LZW, true);
    add("colour 1700x2200 LZW", bench::ColourPage(1700, 2200), COMPRESSION_LZW, false);
    // The simulated scanner's own A4 pages as its native transfers hand them over.
    for (const int kind : {SIM_PAGE_BW, SIM_PAGE_RGB}) {
      simtw_reset();
      simtw_set_native_format(0, SIM_NATIVE_TIFF, 0, 0, 0);
      const SimPage page{2480, 3508, kind, 300, 0, 0};
      const fs::path file = fs::temp_directory_path() / "twainbench-sim.tif";
      if (simtw_write_native(0, &page, file.c_str()) != 1) throw std::runtime_error("simtw_write_native");
      const std::string bytes = test::ReadFileBytes(file);
      fs::remove(file);
      ImportCase c{kind == SIM_PAGE_BW ? "simulator bilevel A4 G4" : "simulator colour A4 LZW",
                   std::vector<uint8_t>(bytes.begin(), bytes.end()), {}, 2480, 3508};
      Bitmap decoded;
      ImportNativeImage(c.tiff, decoded);
      c.dib = DibOf(decoded);
      v.push_back(std::move(c));
    }
    return v;
  }();
  return cases;
}

void SetImportCounters(benchmark::State& state, const ImportCase& c) {
  state.SetLabel(c.name);
  state.counters["tiff_bytes"] = static_cast<double>(c.tiff.size());
}

// Ours: the TIFF file into the bitmap of the previous page.
void BM_ImportTiff(benchmark::State& state) {
  const ImportCase& c = ImportCases()[static_cast<std::size_t>(state.range(0))];
  Bitmap page;
  for (auto _ : state) {
    if (!ImportNativeImage(c.tiff, page).ok) state.SkipWithError("import failed");
    benchmark::DoNotOptimize(page.Bytes().data());
  }
  SetImportCounters(state, c);
}

// The peer: libtiff decodes the same file, strip by strip, into one buffer.
void BM_LibtiffDecode(benchmark::State& state) {
  const ImportCase& c = ImportCases()[static_cast<std::size_t>(state.range(0))];
  bench::MemoryTiff m{c.tiff};
  std::vector<uint8_t> out;
  for (auto _ : state) {
    if (!bench::LibtiffDecode(m, out)) state.SkipWithError("libtiff cannot read");
    benchmark::DoNotOptimize(out.data());
  }
  SetImportCounters(state, c);
}

// The floor: the same page as a DIB.
void BM_ImportDib(benchmark::State& state) {
  const ImportCase& c = ImportCases()[static_cast<std::size_t>(state.range(0))];
  Bitmap page;
  for (auto _ : state) {
    if (!ImportNativeImage(c.dib, page).ok) state.SkipWithError("import failed");
    benchmark::DoNotOptimize(page.Bytes().data());
  }
  SetImportCounters(state, c);
}

void ImportArgs(benchmark::internal::Benchmark* b) {
  for (int i = 0; i < 6; ++i) b->Arg(i);
  b->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_ImportTiff)->Apply(ImportArgs);
BENCHMARK(BM_LibtiffDecode)->Apply(ImportArgs);
BENCHMARK(BM_ImportDib)->Apply(ImportArgs);

// ---- a memory transfer that ends before any row arrives ----------------------

// Resident bytes of the process now (Linux), 0 where that cannot be read.
double ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  double pages = 0, resident = 0;
  if (!(statm >> pages >> resident)) return 0;
  return resident * static_cast<double>(sysconf(_SC_PAGESIZE));
}

// A faulty source declares 65519 x 11774 pixels (just within the image cap at
// 8 bits) and ends the transfer before sending a row. Memory ready for the
// image is all the import should take, at 4 bits as at 8: the counters are the
// large-block bytes held at the peak and the resident bytes the transfer
// added (the bitmap's pages are only touched when rows arrive).
void BM_MemoryTransferWithoutRows(benchmark::State& state) {
  const int bits = static_cast<int>(state.range(0));
  double peak = 0, touched = 0;
  for (auto _ : state) {
    const std::size_t before = LargeBlockBytesInUse();
    const double residentBefore = ResidentBytes();
    ResetLargeBlockPeak();
    {
      MemoryImageAssembler a;
      std::string error;
      if (!a.Begin(65519, 11774, bits, false, {}, error)) {
        state.SkipWithError(error.c_str());
        break;
      }
      const Bitmap image = a.Finish();
      benchmark::DoNotOptimize(image.Bytes().data());
      peak = static_cast<double>(LargeBlockBytesPeak() - before);
      touched = ResidentBytes() - residentBefore;
    }
    // The image's block would be kept for the next one of its size and zeroed
    // then; a small block given back takes its place, so each transfer starts
    // as the first one does.
    state.PauseTiming();
    { const LargeBuffer displace(kLargeBlockBytes); }
    state.ResumeTiming();
  }
  state.SetLabel(std::to_string(bits) + " bits");
  state.counters["peak_MB"] = peak / 1e6;
  state.counters["touched_MB"] = touched / 1e6;
}
BENCHMARK(BM_MemoryTransferWithoutRows)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond);

}  // namespace

constexpr auto kNative = TTwainTransferMode::ttmNative;
constexpr auto kMemory = TTwainTransferMode::ttmMemory;
// A4 at 300 dpi.
BENCHMARK_CAPTURE(ReadyToPage, colour_native_tiff,
                  EndToEnd{kNative, SIM_NATIVE_TIFF, SIM_PAGE_RGB, 2480, 3508, false})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ReadyToPage, colour_native_dib,
                  EndToEnd{kNative, SIM_NATIVE_DIB, SIM_PAGE_RGB, 2480, 3508, false})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ReadyToPage, colour_memory,
                  EndToEnd{kMemory, SIM_NATIVE_DEFAULT, SIM_PAGE_RGB, 2480, 3508, false})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
// The handler keeps every page, as the workbench does.
BENCHMARK_CAPTURE(ReadyToPage, colour_native_tiff_kept,
                  EndToEnd{kNative, SIM_NATIVE_TIFF, SIM_PAGE_RGB, 2480, 3508, true})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ReadyToPage, colour_1700x2200_native_tiff_kept,
                  EndToEnd{kNative, SIM_NATIVE_TIFF, SIM_PAGE_RGB, 1700, 2200, true})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ReadyToPage, colour_native_dib_kept,
                  EndToEnd{kNative, SIM_NATIVE_DIB, SIM_PAGE_RGB, 2480, 3508, true})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ReadyToPage, bilevel_native_g4_kept,
                  EndToEnd{kNative, SIM_NATIVE_TIFF, SIM_PAGE_BW, 2480, 3508, true})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ReadyToPage, bilevel_native_dib_kept,
                  EndToEnd{kNative, SIM_NATIVE_DIB, SIM_PAGE_BW, 2480, 3508, true})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
