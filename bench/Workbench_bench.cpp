// Saving a scanned document: 20 A4 pages at 300 dpi, bilevel and colour in
// turn, written by the document set as the workbench saves them (deleted-page
// removal, extra information, image-only PDF). Figures: pages per second, the
// share of the saving time spent inside the JBIG2/JPEG encoders, and the size
// estimate of the page store read again for an unchanged page (cached).
// Then the whole save command of the workbench controller on the same 20
// pages in two categories (checks, per-category reload, PDF build, card step,
// file write), with the share of its time spent outside the encoders.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>

#include <unistd.h>

#include "AtomicFile.h"
#include "BenchPages.h"
#include "UScanOriginalImg.h"
#include "UVuZUVDocs.h"
#include "VuZUVTypes.h"
#include "WorkbenchController.h"
#include "workbench/WorkbenchSettingsTestSupport.h"

namespace pagrin {
namespace {

using Clock = std::chrono::steady_clock;
// Page count of each benchmarked document; both pages/s figures use it, and BM_SaveCommand scans
// kPages / 2 pages into each of its two categories, so an odd count would leave the last page
// unscanned while still counting it.
constexpr int kPages = 20;
constexpr int kDpi = 300;

// The scanned pages, shared by every run as the page store shares them.
const std::vector<SharedBitmap>& ScannedPages() {
  // Built once on the first call, as a function-local static. Even indices each get their own text
  // page (TextPage takes i), and every odd index shares the one colour bitmap, so 20 pages give 10
  // text pages and 10 copies of one colour page; 2480 x 3508 pixels is A4 at 300 dpi.
  static const std::vector<SharedBitmap> pages = [] {
    std::vector<SharedBitmap> v;
    const SharedBitmap colour = ShareBitmap(bench::ColourPage(2480, 3508));
    for (int i = 0; i < kPages; ++i)
      v.push_back(i % 2 == 0 ? ShareBitmap(bench::TextPage(2480, 3508, i)) : colour);
    return v;
  }();
  return pages;
}

// Each iteration builds a fresh list and document from the shared pages, but only
// SavePDFBindScanner is timed with steady_clock, so page setup stays out of the reported counters.
void BM_SaveMixedDocument(benchmark::State& state) {
  std::chrono::duration<double> total{0};
  std::chrono::duration<double> encoding{0};
  // Only the last iteration's PDF size is kept, since every iteration saves the same pages.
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
    // EncoderTime is read before and after, and only the difference is added, so encoder time from
    // page setup or from earlier runs is not counted.
    const auto encodedBefore = TVuZUVSuperImage::EncoderTime();
    const auto t0 = Clock::now();
    // A failed save marks the run as errored, but its time is still added to the totals.
    if (!doc.SavePDFBindScanner("Virtual Scanner", "")) state.SkipWithError("save failed");
    total += Clock::now() - t0;
    encoding += TVuZUVSuperImage::EncoderTime() - encodedBefore;
    bytes = doc.PDFStream().Size();
  }
  // Pages per second over the save time alone; e.g. 3 iterations of 20 pages in 1.5 s total give
  // 60 / 1.5 = 40.
  state.counters["pages/s"] =
      benchmark::Counter(static_cast<double>(kPages) * static_cast<double>(state.iterations()) /
                         total.count());
  // E.g. 0.9 s spent in the encoders out of 1.5 s total gives 60.
  state.counters["codec share %"] = 100.0 * encoding.count() / total.count();
  state.counters["PDF MB"] = static_cast<double>(bytes) / 1e6;
}
// Three fixed iterations, reported in milliseconds.
BENCHMARK(BM_SaveMixedDocument)->Unit(benchmark::kMillisecond)->Iterations(3);

// The save path reads every page's size estimate; an unchanged page is encoded once.
void BM_EstimateUnchangedPage(benchmark::State& state) {
  TImgRec rec;
  // Index 1 is the shared colour page.
  rec.FOriginalBmp = ScannedPages()[1];
  // This untimed first call pays for the encoding, so the loop measures only the repeated
  // estimate.
  rec.EstimateJPEGSize();
  for (auto _ : state) benchmark::DoNotOptimize(rec.EstimateJPEGSize());
}
BENCHMARK(BM_EstimateUnchangedPage);

// --- the save command ------------------------------------------------------------------------

namespace wb = workbench;

// Ports that show nothing, answer Yes and pump nothing.
class QuietView : public wb::IWorkbenchView {
 public:
  wb::WorkbenchController* controller = nullptr;
  void SetStatusText(int, const std::string&) override {}
  void SetCategories(const std::vector<wb::CategoryItem>&, int) override {}
  void SetCategoryText(int, const std::string&) override {}
  void SetCategoryVisible(int, bool) override {}
  void SetCategoryCount(int, int) override {}
  void SetActiveCategory(int) override {}
  void SetFileTypeChoice(const wb::FileTypeChoice&) override {}
  void SetStripCells(const std::vector<wb::StripCell>&) override {}
  void AppendStripCell(const wb::StripCell&) override {}
  void SetStripCell(int, const wb::StripCell&) override {}
  void SetStripThumbnail(int, const Bitmap&) override {}
  void LocateStripCell(int) override {}
  void SetStripModifiers(bool, bool) override {}
  std::pair<int, int> VisibleStripRange() const override { return {0, 5}; }
  int StripScrollPosition() const override { return 0; }
  void SetStripScrollPosition(int) override {}
  void ShowPositionEdit(int) override {}
  void SetPageJumpText(const std::string&) override {}
  void ShowPage(const SharedBitmap&, TViewMode, double, std::optional<wb::ImagePos>) override {}
  void ClearViewer() override {}
  void SetViewMode(TViewMode) override {}
  wb::ImagePos ViewerImagePos() const override { return {}; }
  void SetPagesVisible(bool) override {}
  void SetTabs(const std::vector<std::string>&, int) override {}
  void SetToolbarVisible(bool) override {}
  void SetScanSaveEnabled(bool) override {}
  void ShowModal() override {}
  void CloseWindow() override {}
  void ShowModalPosting(std::function<void()>) override {}
  void ShowModeless() override {}
  void ShowSignBox(const wb::SignBoxTexts&) override {}
  void HideSignBox() override {}
  void SetSaveCaption(const std::string&) override {}
};

class YesPrompts : public wb::IWorkbenchPrompts {
 public:
  std::filesystem::path folder;
  // Every message and confirmation is answered true, so no save step stops at a question.
  bool ShowMsg(PromptKind, const std::string&) override { return true; }
  bool ConfirmList(const std::vector<std::string>&) override { return true; }
  std::optional<wb::SaveListChoice> SaveList(const wb::SaveListRequest&) override {
    // Every save list is sent to the benchmark's temporary folder, with an empty second field.
    return wb::SaveListChoice{folder.string(), ""};
  }
  NativeString InputPin() override { return "12345678"; }
  std::vector<std::filesystem::path> OpenBitmapFiles() override { return {}; }
  void ShowWaiting(const std::string&, int) override {}
  void StepWaiting(int, const std::string&) override {}
  void CloseWaiting() override {}
};

class NoPump : public wb::IEventPump {
 public:
  void Delay(uint32_t) override {}
};
class StillClock : public wb::IClock {
 public:
  // The clock never advances and Now is one fixed moment, so no run depends on the wall clock.
  uint32_t TickMs() override { return 0; }
  DateTime Now() override { return DateTime{2026, 12, 14, 9, 0, 0}; }
};
class Front : public wb::IForeground {
 public:
  bool IsActive() override { return true; }
  void BringToFront() override {}
};
class PagesScanner : public wb::IScanner {
 public:
  wb::AcquireHandler handler;
  std::vector<SharedBitmap> pages;
  // Hands every bitmap in pages, in order, to the handler set through SetOnAcquire, at kDpi and
  // index 0. The handler must be set first, since calling an empty std::function throws. The loop
  // does not check cancel afterwards.
  bool DoScan() override {
    bool cancel = false;
    for (const SharedBitmap& p : pages) handler(0, p, cancel, kDpi);
    return true;
  }
  std::string ErrorMessage() override { return {}; }
  NativeString CurrentName() override { return "Virtual Scanner"; }
  bool Transferring() override { return false; }
  void SetOnAcquire(wb::AcquireHandler h) override { handler = std::move(h); }
  // The flag is ignored; the same pages are scanned.
  bool DoScanVx(bool) override { return DoScan(); }
  bool DoScanConfig() override { return true; }
  bool Init() override { return true; }
};
// The card's own work (the RSA signature) is the device's; the signed file is
// written as the document's PDF.
class WritingCard : public wb::ICard {
 public:
  bool ReadCertificate(const NativeString&, NativeString& certHex) override {
    // Succeeds with an empty certificate.
    certHex.clear();
    return true;
  }
  bool SignDocument(TVuZUVDoc& doc, const std::filesystem::path& file, const NativeString&,
                    const NativeString&, const NativeString&, NativeString&,
                    NativeString&) override {
    // Writes the document's already built PDF as the signed file; no signature bytes are added.
    WriteFileAtomic(file, doc.PDFStream().View());
    return true;
  }
  bool SignDocument(TVuZUVDoc& doc, TMemoryStream& out, const NativeString&, const NativeString&,
                    const NativeString&, NativeString&, NativeString&) override {
    // The in-memory variant copies the same PDF into out.
    out.Assign(doc.PDFStream().View());
    return true;
  }
};
class NoDevices : public IDeviceIdResolver {
 public:
  // No device id is found for any name.
  std::string FindDeviceId(const std::string&) override { return {}; }
};

// The benchmark opens no bitmap files.
class NoBitmapFiles : public wb::IBitmapFiles {
 public:
  // Every load gives an empty Bitmap.
  Bitmap LoadBitmapFile(const std::filesystem::path&) override { return {}; }
};

void BM_SaveCommand(benchmark::State& state) {
  // The folder name includes the process id, so separate benchmark processes do not share a
  // folder. It is created once, used by every iteration, and removed after the last one.
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("bench_workbench_" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  std::chrono::duration<double> total{0};
  std::chrono::duration<double> encoding{0};
  for (auto _ : state) {
    // Building the controller and scanning are kept out of the framework's own timing as well as
    // out of the manual clock.
    state.PauseTiming();
    QuietView view;
    YesPrompts prompts;
    prompts.folder = folder;
    NoPump pump;
    StillClock clock;
    Front front;
    PagesScanner scanner;
    test::FakeSettings settings;
    WritingCard card;
    NoDevices devices;
    NoBitmapFiles bitmapFiles;
    ScanFileInfoList types;
    // Two document types, which the loop below uses as categories 0 and 1.
    types.Add("00000001", "invoice");
    types.Add("00000002", "packing");
    wb::HostSigning signing(settings);
    // The ports hold references to the fakes declared above, which outlive c because locals are
    // destroyed in reverse order; declaring any of them after c would leave it dangling while c is
    // destroyed.
    wb::WorkbenchController c(
        wb::WorkbenchPorts{view, prompts, pump, clock, front, scanner, settings, card, devices,
                           bitmapFiles},
        types, signing);
    NativeString code = "000", message;
    // Opens the session with sign mode "2", file name "bench", the temporary folder, an empty
    // certificate and serial 0. code and message receive the session's result.
    c.DoScan("2", "bench", folder, "", code, message, 0);
    // Ten pages into each category.
    const auto& pages = ScannedPages();
    for (int category = 0; category < 2; ++category) {
      // Selects the category before scanning, so ScanCommand files the pages under it. Category 0
      // gets pages [0, 10) and category 1 gets [10, 20).
      c.GroupBarItemChange(category);
      scanner.pages.assign(pages.begin() + category * (kPages / 2),
                           pages.begin() + (category + 1) * (kPages / 2));
      // Runs PagesScanner::DoScan, which passes the assigned half of the pages to the controller's
      // handler.
      c.ScanCommand();
    }
    state.ResumeTiming();
    const auto encodedBefore = TVuZUVSuperImage::EncoderTime();
    const auto t0 = Clock::now();
    c.SaveCommand();
    total += Clock::now() - t0;
    encoding += TVuZUVSuperImage::EncoderTime() - encodedBefore;
    // A save counts only when the controller reports it both saved and successful.
    if (!c.Saved() || !c.Result()) state.SkipWithError("save failed");
  }
  std::filesystem::remove_all(folder);
  state.counters["pages/s"] =
      benchmark::Counter(static_cast<double>(kPages) * static_cast<double>(state.iterations()) /
                         total.count());
  // Time outside the encoders; e.g. 1.5 s total with 0.9 s in the encoders gives 0.6 / 1.5 = 40.
  state.counters["outside codecs %"] = 100.0 * (total - encoding).count() / total.count();
}
BENCHMARK(BM_SaveCommand)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace pagrin

// Supplies main, which reads the benchmark flags and runs every benchmark registered in this file.
BENCHMARK_MAIN();
