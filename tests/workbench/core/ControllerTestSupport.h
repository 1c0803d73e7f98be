// Scripted stand-ins for everything around the workbench controller: a view
// that records what it is told, prompts with queued answers, a pump that
// delivers the fake scanner's pages and advances the fake clock, and a card
// with scripted outcomes. Below them the fixtures the tests of the
// controller's collaborators share: sessions run with a script, pages scanned
// into categories, and the fixture for viewing PDFs.
#pragma once

#include <algorithm>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AtomicFile.h"
#include "CoreTestSupport.h"
#include "PopplerPageRenderer.h"
#include "TwainImageImport.h"
#include "WorkbenchController.h"
#include "workbench/WorkbenchSettingsTestSupport.h"

namespace pagrin::test {

using workbench::CategoryItem;
using workbench::ImagePos;
using workbench::StripCell;

class FakeView : public workbench::IWorkbenchView {
 public:
  workbench::WorkbenchController* controller = nullptr;
  std::string status[3];
  std::vector<CategoryItem> categories;
  int activeCategory = -1;
  workbench::FileTypeChoice choice;
  std::vector<StripCell> cells;
  int thumbnails = 0;
  bool ctrl = false, shift = false;
  int positionEdit = -1;
  int stripScroll = 0;
  int stripScrollSets = 0;
  std::string jumpText;
  SharedBitmap page;
  TViewMode mode = vmFitPage;
  ImagePos imagePos{7, 9};
  bool pagesVisible = true;
  std::vector<std::string> tabs;
  bool toolbar = false;
  bool scanSaveEnabled = true;
  bool open = false;
  int closeRequests = 0;
  int barWidth = 300;
  int modelessShows = 0;
  std::optional<workbench::SignBoxTexts> signBox;  // shown box
  std::string saveCaption = "签章保存";
  // What the operator does while the window is shown modally.
  std::function<void()> whileShown;

  void SetStatusText(int panel, const std::string& text) override { status[panel] = text; }
  void SetCategories(const std::vector<CategoryItem>& items, int active) override {
    categories = items;
    activeCategory = active;
  }
  void SetCategoryText(int index, const std::string& text) override {
    categories.at(static_cast<std::size_t>(index)).text = text;
  }
  void SetCategoryVisible(int index, bool visible) override {
    categories.at(static_cast<std::size_t>(index)).visible = visible;
  }
  void SetCategoryCount(int index, int count) override {
    categories.at(static_cast<std::size_t>(index)).count = count;
  }
  void SetActiveCategory(int index) override { activeCategory = index; }
  void SetFileTypeChoice(const workbench::FileTypeChoice& c) override { choice = c; }
  // A strip filled anew starts at its top, as the window's does.
  void SetStripCells(const std::vector<StripCell>& c) override {
    cells = c;
    stripScroll = 0;
    if (whileFillingStrip) whileFillingStrip();
  }
  // Runs inside SetStripCells: events let run there would meet the workbench
  // between two documents.
  std::function<void()> whileFillingStrip;
  void AppendStripCell(const StripCell& cell) override { cells.push_back(cell); }
  void SetStripCell(int index, const StripCell& cell) override {
    cells.at(static_cast<std::size_t>(index)) = cell;
  }
  void SetStripThumbnail(int index, const Bitmap& ico) override {
    EXPECT_LT(index, static_cast<int>(cells.size()));
    // Scanned pages fit 75 x 100; pages of a loaded PDF are renderings at a
    // whole dpi, about 100 pixels on their longer side.
    const UVuZUVDocs::TVuZUVDoc* doc = controller->Documents().ActiveDoc();
    if (doc != nullptr && !doc->Empty()) {
      EXPECT_FALSE(ico.Empty());
    } else {
      EXPECT_LE(ico.Width(), 75);
    }
    ++thumbnails;
  }
  void LocateStripCell(int) override {}
  void SetStripModifiers(bool c, bool s) override {
    ctrl = c;
    shift = s;
  }
  std::pair<int, int> VisibleStripRange() const override {
    return {0, static_cast<int>(cells.size()) - 1};
  }
  int StripScrollPosition() const override { return stripScroll; }
  void SetStripScrollPosition(int position) override {
    stripScroll = std::max(position, 0);
    ++stripScrollSets;
  }
  void ShowPositionEdit(int cellIndex) override { positionEdit = cellIndex; }
  void SetPageJumpText(const std::string& text) override { jumpText = text; }
  void ShowPage(const SharedBitmap& p, TViewMode m, double, std::optional<ImagePos>) override {
    page = p;
    mode = m;
  }
  // Runs inside ClearViewer, as events would if the viewer let them run.
  std::function<void()> whileClearing;
  void ClearViewer() override {
    page.reset();
    if (whileClearing) whileClearing();
  }
  void SetViewMode(TViewMode m) override { mode = m; }
  ImagePos ViewerImagePos() const override { return imagePos; }
  void SetPagesVisible(bool visible) override { pagesVisible = visible; }
  void SetTabs(const std::vector<std::string>& titles, int) override { tabs = titles; }
  void SetToolbarVisible(bool visible) override { toolbar = visible; }
  void SetScanSaveEnabled(bool enabled) override { scanSaveEnabled = enabled; }
  void ShowModal() override {
    open = true;
    if (whileShown) whileShown();
    // The operator closes the window when the script leaves it open.
    if (open) CloseWindow();
  }
  void CloseWindow() override {
    ++closeRequests;
    if (controller->FormCloseQuery()) {
      open = false;
      controller->FormClose(barWidth);
    }
  }
  // The posted job runs once the window is up, before the operator acts;
  // with `holdPosted` it is kept in `heldPost` instead.
  bool holdPosted = false;
  std::function<void()> heldPost;
  void ShowModalPosting(std::function<void()> posted) override {
    open = true;
    if (holdPosted)
      heldPost = std::move(posted);
    else
      posted();
    if (whileShown) whileShown();
    if (open) CloseWindow();
  }
  void ShowModeless() override {
    open = true;
    ++modelessShows;
  }
  void ShowSignBox(const workbench::SignBoxTexts& texts) override { signBox = texts; }
  void HideSignBox() override { signBox.reset(); }
  void SetSaveCaption(const std::string& text) override { saveCaption = text; }
};

struct Message {
  PromptKind kind;
  std::string text;
};

class FakePrompts : public workbench::IWorkbenchPrompts {
 public:
  std::vector<Message> messages;
  std::deque<bool> answers;  // questions; No when empty
  bool confirm = true;
  std::vector<std::string> confirmLines;
  int confirmShown = 0;
  std::optional<workbench::SaveListChoice> saveChoice;
  std::optional<workbench::SaveListRequest> saveRequest;
  NativeString pin = "12345678";
  std::vector<std::string> waiting;  // "show:title:n", "step:text", "close"
  std::function<void()> onStep;       // runs inside StepWaiting
  std::function<void()> onMessage;    // runs inside ShowMsg (a box's own loop)

  bool ShowMsg(PromptKind kind, const std::string& text) override {
    messages.push_back({kind, text});
    if (onMessage) onMessage();
    if (kind != PromptKind::kQuestion || answers.empty()) return false;
    const bool yes = answers.front();
    answers.pop_front();
    return yes;
  }
  bool ConfirmList(const std::vector<std::string>& lines) override {
    ++confirmShown;
    confirmLines = lines;
    return confirm;
  }
  std::optional<workbench::SaveListChoice> SaveList(
      const workbench::SaveListRequest& request) override {
    saveRequest = request;
    return saveChoice;
  }
  NativeString InputPin() override { return pin; }
  std::vector<std::filesystem::path> openFiles;  // the open dialog's choice
  std::vector<std::filesystem::path> OpenBitmapFiles() override { return openFiles; }
  void ShowWaiting(const std::string& title, int steps) override {
    waiting.push_back("show:" + title + ":" + std::to_string(steps));
  }
  void StepWaiting(int, const std::string& text) override {
    waiting.push_back("step:" + text);
    if (onStep) onStep();
  }
  void CloseWaiting() override { waiting.push_back("close"); }
  bool Asked(const std::string& text) const {
    for (const Message& m : messages)
      if (m.text == text) return true;
    return false;
  }
};

class FakeClock : public workbench::IClock {
 public:
  uint32_t tick = 1000;
  std::deque<DateTime> times;  // scripted Now() values; then `now`
  DateTime now{2026, 12, 14, 9, 30, 5};
  uint32_t TickMs() override { return tick; }
  DateTime Now() override {
    if (times.empty()) return now;
    const DateTime t = times.front();
    times.pop_front();
    return t;
  }
};

class FakeScanner : public workbench::IScanner {
 public:
  bool result = true;
  std::string error = "系统未安装任何扫描设备!";
  NativeString name = "Virtual Scanner";
  int scans = 0;
  // Pages the next DoScan's batch delivers, one per pump call.
  std::vector<std::pair<SharedBitmap, int>> batch;
  std::deque<std::pair<SharedBitmap, int>> pending;
  bool holdBatch = false;  // keeps the batch open after its last page
  workbench::AcquireHandler handler;

  bool DoScan() override {
    ++scans;
    if (!result) return false;
    for (auto& p : batch) pending.push_back(p);
    batch.clear();
    return true;
  }
  std::string ErrorMessage() override { return error; }
  NativeString CurrentName() override { return name; }
  bool Transferring() override { return !pending.empty() || holdBatch; }
  void SetOnAcquire(workbench::AcquireHandler h) override { handler = std::move(h); }
  // The second session variant's scan, the setup dialog and initialisation.
  std::vector<bool> vxScans;  // showSetup of each DoScanVx
  int configs = 0;
  bool initResult = true;
  bool DoScanVx(bool showSetup) override {
    vxScans.push_back(showSetup);
    return DoScan();
  }
  bool DoScanConfig() override {
    ++configs;
    return true;
  }
  bool Init() override { return initResult; }
  // Delivers one pending page; false when none is left.
  bool DeliverOne() {
    if (pending.empty()) return false;
    auto [page, dpi] = pending.front();
    pending.pop_front();
    bool cancel = false;
    handler(0, page, cancel, dpi);
    return true;
  }
  void DeliverAll() {
    while (DeliverOne()) {
    }
  }
};

class FakePump : public workbench::IEventPump {
 public:
  FakeClock& clock;
  FakeScanner& scanner;
  std::vector<uint32_t> delays;
  std::function<void()> onDelay;  // runs inside each Delay (operator input, say)
  FakePump(FakeClock& c, FakeScanner& s) : clock(c), scanner(s) {}
  void Delay(uint32_t ms) override {
    delays.push_back(ms);
    clock.tick += ms;
    scanner.DeliverOne();
    if (onDelay) onDelay();
  }
};

class FakeForeground : public workbench::IForeground {
 public:
  int activeAfter = 0;  // rounds of BringToFront before the window is active; -1 never
  int brought = 0;
  bool IsActive() override { return activeAfter >= 0 && brought >= activeAfter; }
  void BringToFront() override { ++brought; }
};

// Per signature: success (writes the unsigned PDF) or a code and message.
struct CardOutcome {
  bool ok = true;
  const char* code = "";
  const char* message = "";
};
class FakeCard : public workbench::ICard {
 public:
  bool certOk = true;
  NativeString cert = SharedCertificate().hex;
  std::deque<CardOutcome> outcomes;
  std::vector<std::filesystem::path> signedFiles;
  std::vector<NativeString> types;
  std::vector<NativeString> pins;  // the PIN of every card call
  std::exception_ptr writeError;   // raised instead of writing a signed file, when set
  bool ReadCertificate(const NativeString& pin, NativeString& certHex) override {
    pins.push_back(pin);
    if (certOk) certHex = cert;
    return certOk;
  }
  // Stream signatures: the document's PDF with a marker appended.
  static constexpr const char* kSignedMarker = "%signed\n";
  bool SignDocument(UVuZUVDocs::TVuZUVDoc& doc, TMemoryStream& out, const NativeString& pin,
                    const NativeString&, const NativeString& typeName, NativeString& retCode,
                    NativeString& retMessage) override {
    pins.push_back(pin);
    types.push_back(typeName);
    if (!TakeOutcome(retCode, retMessage)) return false;
    out.Assign(std::string(doc.PDFStream().View()) + kSignedMarker);
    return true;
  }
  bool SignDocument(UVuZUVDocs::TVuZUVDoc& doc, const std::filesystem::path& file,
                    const NativeString&, const NativeString&, const NativeString& typeName,
                    NativeString& retCode, NativeString& retMessage) override {
    signedFiles.push_back(file);
    types.push_back(typeName);
    if (!TakeOutcome(retCode, retMessage)) return false;
    if (writeError) std::rethrow_exception(writeError);
    WriteFileAtomic(file, doc.PDFStream().View());
    return true;
  }

 private:
  // The next scripted outcome (success when none is left); a failure sets
  // its code and message.
  bool TakeOutcome(NativeString& retCode, NativeString& retMessage) {
    CardOutcome o;
    if (!outcomes.empty()) {
      o = outcomes.front();
      outcomes.pop_front();
    }
    if (!o.ok) {
      retCode = o.code;
      retMessage = StrToNative(o.message);
    }
    return o.ok;
  }
};

// The program's reader of bitmap files.
class ImportBitmapFiles : public workbench::IBitmapFiles {
 public:
  Bitmap LoadBitmapFile(const std::filesystem::path& file) override {
    return ::pagrin::LoadBitmapFile(file);
  }
};

class FakeDevices : public IDeviceIdResolver {
 public:
  std::string FindDeviceId(const std::string&) override { return "USB\\VID_04C5&PID_1234"; }
};

using TypeList = std::vector<std::pair<std::string, std::string>>;

// A workbench with every port faked; `types` holds the session's document types.
struct FakeWorkbench {
  ScopedSquareStampDrawer drawer;
  FakeView view;
  FakePrompts prompts;
  FakeClock clock;
  FakeScanner scanner;
  FakePump pump{clock, scanner};
  FakeForeground foreground;
  FakeSettings settings;
  FakeCard card;
  FakeDevices devices;
  ImportBitmapFiles bitmapFiles;
  ScanFileInfoList types;
  workbench::HostSigning signing{settings};
  std::unique_ptr<workbench::WorkbenchController> controller;

  explicit FakeWorkbench(const TypeList& typeList) {
    for (const auto& [code, name] : typeList) types.Add(code, StrToNative(name));
    controller = std::make_unique<workbench::WorkbenchController>(
        workbench::WorkbenchPorts{view, prompts, pump, clock, foreground, scanner, settings, card,
                                  devices, bitmapFiles},
        types, signing);
    view.controller = controller.get();
  }
  workbench::WorkbenchController& c() { return *controller; }
};

// --- shared fixtures -------------------------------------------------------------------

inline const TypeList kThreeTypes = {
    {"00000001", "发票"}, {"00000002", "装箱清单"}, {"00000004", "合同"}};
inline const TypeList kTwoTypes = {{"00000001", "发票"}, {"00000002", "装箱清单"}};

inline std::string Utf8(const NativeString& s) { return NativeToStr(s); }

inline SharedBitmap Page(PixelFormat format = PixelFormat::pf8bit, int w = 40, int h = 60) {
  Bitmap bmp(w, h, format);
  if (format != PixelFormat::pf1bit) bmp.Row(0)[0] = 77;
  return ShareBitmap(std::move(bmp));
}

// The store's pages of a category in page-number order.
inline std::vector<const Bitmap*> CategoryPages(workbench::WorkbenchController& c, int tag) {
  std::vector<const Bitmap*> pages;
  for (int n = 1; n <= c.Store().GetMaxPageNo(tag); ++n)
    pages.push_back(c.Store().GetImgRecByPageNo(tag, n).FOriginalBmp.get());
  return pages;
}

inline std::vector<const Bitmap*> DocPages(workbench::WorkbenchController& c) {
  std::vector<const Bitmap*> pages;
  const TVuZUVDoc* doc = c.Documents().ActiveDoc();
  for (int i = 0; doc != nullptr && i < doc->Count(); ++i)
    pages.push_back(doc->Pages(i)->ScanedBmp().get());
  return pages;
}

// Runs a scan session in digest mode ("1") unless told otherwise; `script`
// is what the operator does while the window is shown.
struct SessionResult {
  bool result;
  NativeString code, message;
};
inline SessionResult RunSession(FakeWorkbench& w, const std::function<void()>& script,
                                const NativeString& signmode = "1") {
  w.view.whileShown = script;
  NativeString code = "000", message;
  const bool result = w.c().DoScan(signmode, "A0001", "", SharedCertificate().hex, code,
                                   message, 7);
  return {result, code, message};
}

// Scans `pages` into the active category: all delivered inside the focus wait.
inline void Scan(FakeWorkbench& w, const std::vector<SharedBitmap>& pages, int dpi = 200) {
  for (const SharedBitmap& p : pages) w.scanner.batch.push_back({p, dpi});
  w.foreground.brought = 0;
  w.foreground.activeAfter = static_cast<int>(pages.size());
  w.c().ScanCommand();
  w.scanner.DeliverAll();
}

// Makes `category` active and scans `pages` pages of noise into it.
inline void ScanInto(FakeWorkbench& w, int category, int pages) {
  w.c().GroupBarItemChange(category);
  for (int i = 0; i < pages; ++i)
    w.scanner.batch.push_back(
        {ShareBitmap(NoiseBitmap(80, 120, PixelFormat::pf8bit, static_cast<unsigned>(category * 10 + i))),
         200});
  w.c().ScanCommand();
  w.scanner.DeliverAll();
}

// Viewing PDFs: pages rendered by Poppler, files in a temporary folder and
// the square stamp drawer.
class ViewTest : public ::testing::Test {
 protected:
  void SetUp() override { InstallPopplerPageRenderer(); }
  std::filesystem::path Write(const std::string& name, const std::string& bytes) {
    const std::filesystem::path file = dir_.path() / name;
    WriteBytes(file, bytes);
    return file;
  }
  // A text PDF of two pages made by Ghostscript.
  std::filesystem::path GhostscriptPdf() {
    const std::filesystem::path file = dir_.path() / "text.pdf";
    test::GhostscriptPdf(file,
                         "/Helvetica findfont 24 scalefont setfont 72 700 moveto (Customs text) "
                         "show showpage 72 700 moveto (Page two) show showpage");
    return file;
  }
  TempDir dir_;
  ScopedSquareStampDrawer drawer_;
};

}  // namespace pagrin::test
