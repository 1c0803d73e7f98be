// Page analysis on an A4 page at 300 dpi (2480 x 3508 pixels): the run scan,
// connected components and line detection, beside leptonica's run and
// component functions on the same pages. Two pages drawn here: a text page
// (60 lines of glyph-like strokes, dots and flecks) and a ruled form (a table of
// 1..4-pixel rules at a slight skew, with text in its cells). Counters give the
// runs, components and lines found.
//
// The skew angle runs on the text page and on the ruled form, each turned by a
// further 1.5 degrees, beside leptonica's pixFindSkew on the same pages. The
// barcode search runs on the turned form with a Code 128 symbol from zint
// (3-pixel modules) in its top margin, and on pages of 24, 48 and 95 rows of
// bars; zbar reads the same pages beside it, in process (libzbar, from the grey
// bytes) and as the command zbarimg (process start and file decoding
// included), so the figures compare like with like.
//
// Benchmarks that reuse one fast bitmap report the code's cost on memory it
// touched before (the first iteration, or an untimed run, grows the run
// pools); BM_BarcodeSearchBusyPageCold makes a new one for every page.
#include <benchmark/benchmark.h>
#include <zbar.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <unistd.h>

#include "MyConnectComponent.h"
#include "MyFastBitmap.h"
#include "imaging/ImageTestSupport.h"
#include "imaging/PageTestSupport.h"

namespace {

using pagrin::Bitmap;
using pagrin::TMyFastBitmap;
using namespace pagrin::test;

constexpr int kA4Width = 2480;
constexpr int kA4Height = 3508;

// Glyph-like strokes: a stem, a bar and sometimes a bowl or a dot.
void DrawGlyph(Bitmap& page, int x, int y, std::mt19937& rng) {
  const int w = 14 + static_cast<int>(rng() % 14);
  const int h = 24 + static_cast<int>(rng() % 8);
  FillRect(page, x, y, x + 3, y + h);
  if (rng() % 2) FillRect(page, x, y + h / 2, x + w, y + h / 2 + 3);
  if (rng() % 3 == 0) FillRect(page, x + w - 3, y, x + w, y + h);
  if (rng() % 5 == 0) FillRect(page, x + 1, y - 9, x + 4, y - 6);
  if (rng() % 7 == 0) FillRect(page, x + w + 3, y + h - 2, x + w + 4, y + h - 1);
}

void DrawText(Bitmap& page, int x1, int y1, int x2, int y2, int lineStep, std::mt19937& rng) {
  for (int y = y1; y + 40 < y2; y += lineStep) {
    for (int x = x1; x + 40 < x2;) {
      DrawGlyph(page, x, y, rng);
      x += 24 + static_cast<int>(rng() % 10);
      if (rng() % 6 == 0) x += 20;  // word gap
    }
  }
}

const Bitmap& TextPage() {
  static const Bitmap page = [] {
    Bitmap p = WhitePage(kA4Width, kA4Height);
    std::mt19937 rng(1);
    DrawText(p, 150, 200, kA4Width - 150, kA4Height - 200, 52, rng);
    return p;
  }();
  return page;
}

const Bitmap& FormPage() {
  static const Bitmap page = [] {
    Bitmap p = WhitePage(kA4Width, kA4Height);
    std::mt19937 rng(2);
    const double skew = 0.4;
    for (int i = 0; i <= 30; ++i) DrawRule(p, 150, 250.0 + 100 * i, 2180, 1 + i % 4, skew);
    for (int j = 0; j <= 6; ++j) {
      const int x = 150 + 363 * j;
      for (int y = 250; y <= 3260; ++y) {
        const int xs = x - static_cast<int>((y - 250) * std::tan(skew * 3.14159265358979 / 180.0));
        FillRect(p, xs, y, xs + 1 + j % 3, y);
      }
    }
    for (int i = 0; i < 30; ++i) DrawText(p, 180, 280 + 100 * i, 2300, 330 + 100 * i, 52, rng);
    return p;
  }();
  return page;
}

constexpr const char* kBarcodeText = "Pagrin-Scan 42";

// The form turned by 1.5 degrees clockwise, with the symbol pasted level into
// the top margin (as a label stuck on after scanning would be).
const Bitmap& BarcodePage() {
  static const Bitmap page = [] {
    TMyFastBitmap fb;
    fb.LoadImage(FormPage());
    fb.DoRotate({kA4Width / 2, kA4Height / 2}, 1.5);
    Bitmap p = fb.Bitmap();
    TempDir dir;
    const auto png = dir / "symbol.png";
    const auto pgm = dir / "symbol.pgm";
    Run(std::string("zint -b 20 --notext --scale=1.5 --height=50 -d '") + kBarcodeText + "' -o " + png.string());
    Run("pngtopnm " + png.string() + " | ppmtopgm > " + pgm.string());
    const Bitmap symbol = ReadPnm(pgm);
    for (int y = 0; y < symbol.Height(); ++y) {
      for (int x = 0; x < symbol.Width(); ++x) p.Row(40 + y)[1500 + x] = symbol.Row(y)[x];
    }
    return p;
  }();
  return page;
}

const std::filesystem::path& BarcodePageFile() {
  static const std::filesystem::path file = [] {
    const auto f = std::filesystem::temp_directory_path() / ("pagrin-bench-page-" + std::to_string(getpid()) + ".pgm");
    WritePnm(BarcodePage(), f);
    return f;
  }();
  return file;
}

const Bitmap& PageArg(const benchmark::State& state) { return state.range(0) == 0 ? TextPage() : FormPage(); }

TMyFastBitmap& Loaded(const Bitmap& page) {
  static TMyFastBitmap fb;
  static const Bitmap* loaded = nullptr;
  if (loaded != &page) {
    fb.LoadImage(page);
    loaded = &page;
  }
  return fb;
}

void BM_RunsAndConnectivity(benchmark::State& state) {
  TMyFastBitmap& fb = Loaded(PageArg(state));
  for (auto _ : state) {
    fb.ScanImage();
    fb.HRLPool().DoCheckConnectivity();
    fb.VRLPool().DoCheckConnectivity();
  }
  state.counters["hruns"] = static_cast<double>(fb.HRLPool().RunCount());
  state.counters["vruns"] = static_cast<double>(fb.VRLPool().RunCount());
}
BENCHMARK(BM_RunsAndConnectivity)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_Components(benchmark::State& state) {
  TMyFastBitmap& fb = Loaded(PageArg(state));
  for (auto _ : state) fb.DoCCL();
  int components = 0;
  for (int i = 0; i < fb.CCPool().CCRowCount(); ++i) components += fb.CCPool().GetCCRow(i).CCCount();
  state.counters["components"] = components;
  state.counters["groups"] = fb.CCPool().CCRowCount();
}
BENCHMARK(BM_Components)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_Lines(benchmark::State& state) {
  TMyFastBitmap& fb = Loaded(PageArg(state));
  for (auto _ : state) fb.DoDetectLine();
  state.counters["hlines"] = fb.HorLineCount();
  state.counters["vlines"] = fb.VerLineCount();
  state.counters["scan_ms"] = fb.ScanRLTime();
  state.counters["hor_ms"] = fb.HorScanTime();
  state.counters["ver_ms"] = fb.VerScanTime();
}
BENCHMARK(BM_Lines)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// leptonica: every row's and every column's runs.
void BM_LeptonicaRuns(benchmark::State& state) {
  const Bitmap& page = PageArg(state);
  PixPtr pix = ToPix(page);
  std::vector<l_int32> a(kA4Height + 1);
  std::vector<l_int32> b(kA4Height + 1);
  int64_t runs = 0;
  for (auto _ : state) {
    runs = 0;
    for (int y = 0; y < page.Height(); ++y) {
      l_int32 n = 0;
      pixFindHorizontalRuns(pix.get(), y, a.data(), b.data(), &n);
      runs += n;
    }
    for (int x = 0; x < page.Width(); ++x) {
      l_int32 n = 0;
      pixFindVerticalRuns(pix.get(), x, a.data(), b.data(), &n);
      runs += n;
    }
  }
  state.counters["runs"] = static_cast<double>(runs);
}
BENCHMARK(BM_LeptonicaRuns)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_LeptonicaComponents(benchmark::State& state) {
  PixPtr pix = ToPix(PageArg(state));
  int count = 0;
  for (auto _ : state) {
    BoxaPtr boxa(pixConnCompBB(pix.get(), 4));
    count = boxaGetCount(boxa.get());
  }
  state.counters["components"] = count;
}
BENCHMARK(BM_LeptonicaComponents)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The text page turned by 1.5 degrees clockwise (the ruled form so turned is
// the barcode page).
const Bitmap& TurnedTextPage() {
  static const Bitmap page = [] {
    TMyFastBitmap fb;
    fb.LoadImage(TextPage());
    fb.DoRotate({kA4Width / 2, kA4Height / 2}, 1.5);
    return fb.Bitmap();
  }();
  return page;
}

const Bitmap& SkewPageArg(const benchmark::State& state) {
  return state.range(0) == 0 ? TurnedTextPage() : BarcodePage();
}

// Skew angle of a turned text page (0) and a turned ruled form (1), beside
// leptonica's pixFindSkew on the same pages (BM_LeptonicaSkew).
void BM_SkewAngle(benchmark::State& state) {
  TMyFastBitmap& fb = Loaded(SkewPageArg(state));
  fb.SetDetectHorLine(true);  // a barcode search leaves it off
  double angle = 0;
  for (auto _ : state) angle = fb.GetSkewAngle(true);
  state.counters["angle"] = angle;
  state.counters["hlines"] = fb.HorLineCount();
  state.counters["vlines"] = fb.VerLineCount();
}
BENCHMARK(BM_SkewAngle)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// leptonica's skew search on the 1-bit page (its defaults: 4x reduction for
// the sweep, 2x for the binary search). Its angle has the opposite sign.
void BM_LeptonicaSkew(benchmark::State& state) {
  PixPtr pix = ToPix(SkewPageArg(state));
  l_float32 angle = 0;
  l_float32 conf = 0;
  for (auto _ : state) pixFindSkew(pix.get(), &angle, &conf);
  state.counters["angle"] = angle;
  state.counters["confidence"] = conf;
}
BENCHMARK(BM_LeptonicaSkew)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_BarcodeSearch(benchmark::State& state) {
  TMyFastBitmap& fb = Loaded(BarcodePage());
  int found = 0;
  for (auto _ : state) {
    fb.DoInit();
    found = fb.DoDetect1DBarcode();
  }
  int read = 0;
  for (int i = 1; i <= found; ++i) read += fb.GetBarcode(i).BarcodeContent == kBarcodeText;
  state.counters["candidate_groups"] = fb.GetTempHorBlockCount();
  state.counters["groups"] = found;
  state.counters["read"] = read;
}
BENCHMARK(BM_BarcodeSearch)->Unit(benchmark::kMillisecond);

// The worst pages for the grouping: 1-pixel strokes 32 rows tall in every other
// column of an A4 page, in 24, 48 or 95 rows (95 rows: 115 000 candidate bars
// in 94 groups). The search's cost should follow the candidates: 95 rows
// within 5x of 24 rows. BM_ZbarBusyPage reads the same pages (its peer).
const Bitmap& BusyPage(int rows) {
  static std::map<int, Bitmap> pages;
  auto it = pages.find(rows);
  if (it == pages.end()) {
    Bitmap p = WhitePage(kA4Width, kA4Height);
    for (int r = 0, y = 10; r < rows && y + 40 < kA4Height; ++r, y += 37) {
      for (int x = 10; x < kA4Width - 10; x += 2) FillRect(p, x, y, x, y + 31);
    }
    it = pages.emplace(rows, std::move(p)).first;
  }
  return it->second;
}

// Reports the code's cost on a warm object: one search before the timing has
// grown the run pools to the page (a fresh object pays the page faults of
// its first pool growth once).
void BM_BarcodeSearchBusyPage(benchmark::State& state) {
  TMyFastBitmap& fb = Loaded(BusyPage(static_cast<int>(state.range(0))));
  fb.DoInit();
  int found = fb.DoDetect1DBarcode();
  for (auto _ : state) {
    fb.DoInit();
    found = fb.DoDetect1DBarcode();
  }
  state.counters["candidates"] = fb.VerLineCount();
  state.counters["groups"] = found;
  state.counters["scan_ms"] = fb.ScanRLTime();
  state.counters["check_ms"] = fb.HRLCheckTime();
  state.counters["build_ms"] = fb.VerBuildTime();
  state.counters["link_ms"] = fb.VerLinkTime();
  state.counters["group_ms"] = fb.BarcodeDetectionTime();
}
BENCHMARK(BM_BarcodeSearchBusyPage)->Arg(24)->Arg(48)->Arg(95)->Unit(benchmark::kMillisecond);

// The same search on a fresh object for each page (load included), as a
// scanned page meets it: the first growth of the pools is counted.
void BM_BarcodeSearchBusyPageCold(benchmark::State& state) {
  const Bitmap& page = BusyPage(static_cast<int>(state.range(0)));
  int found = 0;
  for (auto _ : state) {
    TMyFastBitmap fb;
    fb.LoadImage(page);
    fb.DoInit();
    found = fb.DoDetect1DBarcode();
  }
  state.counters["groups"] = found;
}
BENCHMARK(BM_BarcodeSearchBusyPageCold)->Arg(24)->Arg(95)->Unit(benchmark::kMillisecond);

// libzbar on the grey bytes of a page (all symbologies, its defaults).
int ZbarRead(zbar::zbar_image_scanner_t* scanner, const std::vector<uint8_t>& grey, int width, int height) {
  using namespace zbar;
  zbar_image_t* image = zbar_image_create();
  zbar_image_set_format(image, zbar_fourcc('Y', '8', '0', '0'));
  zbar_image_set_size(image, static_cast<unsigned>(width), static_cast<unsigned>(height));
  zbar_image_set_data(image, grey.data(), grey.size(), nullptr);
  zbar_scan_image(scanner, image);
  int read = 0;
  for (const zbar_symbol_t* s = zbar_image_first_symbol(image); s; s = zbar_symbol_next(s)) {
    read += std::string(zbar_symbol_get_data(s)) == kBarcodeText;
  }
  zbar_image_destroy(image);
  return read;
}

std::vector<uint8_t> GreyBytes(const Bitmap& page) {
  std::vector<uint8_t> grey(static_cast<std::size_t>(page.Width()) * page.Height());
  for (int y = 0; y < page.Height(); ++y) {
    std::copy(page.Row(y), page.Row(y) + page.Width(), grey.begin() + static_cast<std::ptrdiff_t>(y) * page.Width());
  }
  return grey;
}

void BM_ZbarBusyPage(benchmark::State& state) {
  const Bitmap& page = BusyPage(static_cast<int>(state.range(0)));
  const std::vector<uint8_t> grey = GreyBytes(page);
  zbar::zbar_image_scanner_t* scanner = zbar::zbar_image_scanner_create();
  zbar::zbar_image_scanner_set_config(scanner, zbar::ZBAR_NONE, zbar::ZBAR_CFG_ENABLE, 1);
  for (auto _ : state) benchmark::DoNotOptimize(ZbarRead(scanner, grey, page.Width(), page.Height()));
  zbar::zbar_image_scanner_destroy(scanner);
}
BENCHMARK(BM_ZbarBusyPage)->Arg(24)->Arg(48)->Arg(95)->Unit(benchmark::kMillisecond);

// libzbar on the grey bytes of the barcode page.
void BM_ZbarLibrary(benchmark::State& state) {
  const Bitmap& page = BarcodePage();
  const std::vector<uint8_t> grey = GreyBytes(page);
  zbar::zbar_image_scanner_t* scanner = zbar::zbar_image_scanner_create();
  zbar::zbar_image_scanner_set_config(scanner, zbar::ZBAR_NONE, zbar::ZBAR_CFG_ENABLE, 1);
  int read = 0;
  for (auto _ : state) read = ZbarRead(scanner, grey, page.Width(), page.Height());
  zbar::zbar_image_scanner_destroy(scanner);
  state.counters["read"] = read;
}
BENCHMARK(BM_ZbarLibrary)->Unit(benchmark::kMillisecond);

// The zbarimg command on the page written as PGM.
void BM_Zbarimg(benchmark::State& state) {
  const std::string command = "zbarimg -q --raw " + BarcodePageFile().string() + " 2>/dev/null";
  int read = 0;
  for (auto _ : state) {
    FILE* out = popen(command.c_str(), "r");
    char line[256] = {};
    read = out != nullptr && std::fgets(line, sizeof line, out) != nullptr &&
           std::string(line) == std::string(kBarcodeText) + "\n";
    if (out != nullptr) pclose(out);
  }
  state.counters["read"] = read;
}
BENCHMARK(BM_Zbarimg)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  std::filesystem::remove(BarcodePageFile(), ec);
  return 0;
}
