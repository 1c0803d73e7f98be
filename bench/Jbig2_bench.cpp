// JBIG2 codec speed and size on an A4 text page at 300 dpi (2480 x 3508).
//
// The page is rendered by Ghostscript from PostScript made in code at start-up.
// Google Benchmark times our encoder, our decoder and libjbig2dec decoding the
// same stream, and libtiff's CCITT G4 encoder and decoder on the same page (the
// bilevel codec it stands beside); a summary then prints ms per page, Mpixel/s
// and the stream size beside CCITT G4 (tiffcp -c g4) and JBIG1 (pbmtojbg) of
// the same page. Targets: encode <= 25 ms on one core and within 1.0 x G4's
// encode; decode <= half of jbig2dec's time and within 2 x G4's decode.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "BenchTiff.h"
#include "MyJbig2Codec.h"
#include "Bitmap.h"
#include "pdf/Jbig2PageTestSupport.h"

extern "C" {
#include <jbig2.h>
}

using namespace pagrin;
namespace fs = std::filesystem;

namespace {

struct Fixture {
  fs::path dir;
  Bitmap page;
  std::vector<uint8_t> stream;
};

Fixture& Page() {
  static Fixture f = [] {
    Fixture x;
    std::string tmpl = (fs::temp_directory_path() / "jbig2bench.XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    x.dir = tmpl;
    x.page = test::RenderTextPage(x.dir, 300);
    TMyJbig2Enc enc;
    enc.LoadFromBitmap(x.page);
    enc.SaveToStream(x.stream, true);
    return x;
  }();
  return f;
}

// An uncompressed bilevel TIFF (1 = black) of the page, as input for tiffcp.
void WriteTiff(const fs::path& file, const Bitmap& bmp) {
  std::vector<uint8_t> t = {'I', 'I', 42, 0, 8, 0, 0, 0};
  auto u16 = [&](uint32_t v) {
    t.push_back(static_cast<uint8_t>(v));
    t.push_back(static_cast<uint8_t>(v >> 8));
  };
  auto u32 = [&](uint32_t v) {
    u16(v & 0xFFFF);
    u16(v >> 16);
  };
  const uint32_t w = static_cast<uint32_t>(bmp.Width());
  const uint32_t h = static_cast<uint32_t>(bmp.Height());
  const uint32_t rowBytes = (w + 7) / 8;
  const int entries = 9;
  const uint32_t dataAt = 8 + 2 + 12 * entries + 4;
  u16(entries);
  auto entry = [&](uint16_t tag, uint16_t type, uint32_t value) {
    u16(tag);
    u16(type);
    u32(1);
    if (type == 3) {
      u16(value);
      u16(0);
    } else {
      u32(value);
    }
  };
  entry(256, 4, w);
  entry(257, 4, h);
  entry(258, 3, 1);
  entry(259, 3, 1);             // no compression
  entry(262, 3, 0);             // WhiteIsZero: 1 is black
  entry(273, 4, dataAt);        // strip offset
  entry(277, 3, 1);             // samples per pixel
  entry(278, 4, h);             // one strip
  entry(279, 4, rowBytes * h);  // strip bytes
  u32(0);
  for (uint32_t y = 0; y < h; ++y) {
    const uint8_t* row = bmp.Row(static_cast<int>(y));
    t.insert(t.end(), row, row + rowBytes);
  }
  test::WriteBytes(file, t.data(), t.size());
}

std::uintmax_t ToolSize(const std::string& command, const fs::path& output) {
  if (test::RunForStatus(command) != 0) throw std::runtime_error("failed: " + command);
  return fs::file_size(output);
}

// libjbig2dec on the embedded stream; returns the number of black bytes seen
// so the work cannot be skipped.
std::size_t DecodeWithJbig2dec(const std::vector<uint8_t>& stream) {
  Jbig2Ctx* ctx = jbig2_ctx_new(nullptr, JBIG2_OPTIONS_EMBEDDED, nullptr, nullptr, nullptr);
  if (!ctx) throw std::runtime_error("jbig2_ctx_new failed");
  jbig2_data_in(ctx, stream.data(), stream.size());
  jbig2_complete_page(ctx);
  Jbig2Image* image = jbig2_page_out(ctx);
  std::size_t n = 0;
  if (image) {
    n = image->data[image->stride * (image->height / 2)];
    jbig2_release_page(ctx, image);
  }
  jbig2_ctx_free(ctx);
  return n;
}

double Pixels() {
  return static_cast<double>(Page().page.Width()) * Page().page.Height();
}

void BM_Encode(benchmark::State& state) {
  const Bitmap& page = Page().page;
  std::vector<uint8_t> out;
  for (auto _ : state) {
    TMyJbig2Enc enc;
    enc.LoadFromBitmap(page);
    enc.SaveToStream(out, true);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["Mpixel/s"] =
      benchmark::Counter(Pixels() / 1e6, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["bytes"] = static_cast<double>(out.size());
}
BENCHMARK(BM_Encode)->Unit(benchmark::kMillisecond);

void BM_Decode(benchmark::State& state) {
  const auto& stream = Page().stream;
  for (auto _ : state) {
    TMyJbig2Dec dec;
    dec.LoadFromStream(stream);
    benchmark::DoNotOptimize(dec.Data().data());
  }
  state.counters["Mpixel/s"] =
      benchmark::Counter(Pixels() / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Decode)->Unit(benchmark::kMillisecond);

// A 32 x 32 region, as a fuzzing input or a small stamp has: the decoder's set-up
// for a region, not its pixel loop, decides the time.
void BM_DecodeSmallRegion(benchmark::State& state) {
  static const std::vector<uint8_t> stream = [] {
    Bitmap bmp(32, 32, PixelFormat::pf1bit);
    for (int y = 0; y < 32; ++y) {
      for (int x = 0; x < 32; ++x) bmp.SetBit(x, y, (x * 7 + y * 13) % 11 < 4);
    }
    TMyJbig2Enc enc;
    enc.LoadFromBitmap(bmp);
    std::vector<uint8_t> out;
    enc.SaveToStream(out, true);
    return out;
  }();
  for (auto _ : state) {
    TMyJbig2Dec dec;
    dec.LoadFromStream(stream);
    benchmark::DoNotOptimize(dec.Data().data());
  }
}
BENCHMARK(BM_DecodeSmallRegion)->Unit(benchmark::kMicrosecond);

void BM_DecodeJbig2dec(benchmark::State& state) {
  const auto& stream = Page().stream;
  for (auto _ : state) benchmark::DoNotOptimize(DecodeWithJbig2dec(stream));
  state.counters["Mpixel/s"] =
      benchmark::Counter(Pixels() / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_DecodeJbig2dec)->Unit(benchmark::kMillisecond);

// The peer: libtiff's CCITT G4 encoder writing the page as a one-strip TIFF.
std::vector<uint8_t> G4Encode(const Bitmap& page) {
  return bench::TiffOf(page, COMPRESSION_CCITTFAX4, false);
}

void BM_G4Encode(benchmark::State& state) {
  const Bitmap& page = Page().page;
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::vector<uint8_t> tiff = G4Encode(page);
    bytes = tiff.size();
    benchmark::DoNotOptimize(tiff.data());
  }
  state.counters["Mpixel/s"] =
      benchmark::Counter(Pixels() / 1e6, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_G4Encode)->Unit(benchmark::kMillisecond);

void BM_G4Decode(benchmark::State& state) {
  bench::MemoryTiff tiff{G4Encode(Page().page)};
  std::vector<uint8_t> out;
  for (auto _ : state) {
    if (!bench::LibtiffDecode(tiff, out)) state.SkipWithError("libtiff cannot read");
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["Mpixel/s"] =
      benchmark::Counter(Pixels() / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_G4Decode)->Unit(benchmark::kMillisecond);

// Median wall time of `runs` calls, in milliseconds.
double MedianMs(const std::function<void()>& work, int runs = 15) {
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    work();
    ms.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}

void PrintSummary() {
  Fixture& f = Page();
  const fs::path pbm = f.dir / "page.pbm";
  const fs::path tif = f.dir / "page.tif";
  test::WritePbm(pbm, f.page);
  WriteTiff(tif, f.page);
  const auto g4 =
      ToolSize("tiffcp -c g4 " + test::Quote(tif) + " " + test::Quote(f.dir / "g4.tif"),
               f.dir / "g4.tif");
  const auto jbg =
      ToolSize("pbmtojbg " + test::Quote(pbm) + " " + test::Quote(f.dir / "page.jbg"),
               f.dir / "page.jbg");

  std::vector<uint8_t> out;
  const double encMs = MedianMs([&] {
    TMyJbig2Enc enc;
    enc.LoadFromBitmap(f.page);
    enc.SaveToStream(out, true);
  });
  const double decMs = MedianMs([&] {
    TMyJbig2Dec dec;
    dec.LoadFromStream(f.stream);
  });
  const double refMs = MedianMs([&] { DecodeWithJbig2dec(f.stream); });
  bench::MemoryTiff g4tiff{G4Encode(f.page)};
  std::vector<uint8_t> g4rows;
  const double g4EncMs = MedianMs([&] { G4Encode(f.page); });
  const double g4DecMs = MedianMs([&] { bench::LibtiffDecode(g4tiff, g4rows); });
  const double mpx = Pixels() / 1e6;

  std::printf("\nA4 text page %d x %d at 300 dpi (%.2f Mpixel)\n", f.page.Width(), f.page.Height(),
              mpx);
  std::printf("  %-28s %9.2f ms  %8.1f Mpixel/s   (target <= 25 ms: %s)\n", "encode (ours)", encMs,
              mpx / encMs * 1e3, encMs <= 25 ? "met" : "NOT met");
  std::printf("  %-28s %9.2f ms  %8.1f Mpixel/s   (target <= %.2f ms: %s)\n", "decode (ours)",
              decMs, mpx / decMs * 1e3, refMs / 2, decMs <= refMs / 2 ? "met" : "NOT met");
  std::printf("  %-28s %9.2f ms  %8.1f Mpixel/s\n", "decode (libjbig2dec)", refMs,
              mpx / refMs * 1e3);
  std::printf("  %-28s %9.2f ms  %8.1f Mpixel/s\n", "CCITT G4 encode (libtiff)", g4EncMs,
              mpx / g4EncMs * 1e3);
  std::printf("  %-28s %9.2f ms  %8.1f Mpixel/s\n", "CCITT G4 decode (libtiff)", g4DecMs,
              mpx / g4DecMs * 1e3);
  std::printf("  encode / G4 encode %.2f (target <= 1.0: %s), decode / G4 decode %.2f "
              "(target <= 2.0: %s)\n",
              encMs / g4EncMs, encMs <= g4EncMs ? "met" : "NOT met", decMs / g4DecMs,
              decMs <= 2 * g4DecMs ? "met" : "NOT met");
  std::printf(
      "  sizes: JBIG2 generic (ours) %zu bytes, CCITT G4 (tiffcp -c g4) %ju bytes, "
      "JBIG1 (pbmtojbg) %ju bytes\n",
      f.stream.size(), g4, jbg);
  std::error_code ec;
  fs::remove_all(f.dir, ec);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Page();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  PrintSummary();
  return 0;
}
