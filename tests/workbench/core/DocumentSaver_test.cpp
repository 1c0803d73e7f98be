// The save command with scripted fakes: both modes, the failure codes, the
// checks and refusals before anything is written, backups, the guards against
// re-entry during a save, and host signatures embedded afterwards with the
// controller's DoSign forms (UnreachedPaths) into the digest save's records.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "AtomicFile.h"
#include "Hex.h"
#include "WorkbenchController.h"
#include "ControllerTestSupport.h"
#include "pdf/SignedPdfTestSupport.h"

namespace pagrin {
namespace {

namespace fs = std::filesystem;
using test::FakeWorkbench;
using test::TempDir;
using workbench::WorkbenchController;

// The file's own three-type list in bar order 00000001, 00000002, 00000004. It is the default for
// every SaveSession.
const std::vector<std::pair<std::string, std::string>> kThreeTypes = {
    {"00000001", "发票"}, {"00000002", "装箱清单"}, {"00000004", "合同"}};

// The page gets a sparse dot pattern: every third row, every fourth column, with the start shifted
// by y % 5. A 1-bit page sets bits; other formats get byte value 40 at byte index x, which for
// 24-bit pages is one byte of a pixel.
SharedBitmap Page(PixelFormat format = PixelFormat::pf1bit, int w = 48, int h = 64) {
  Bitmap bmp(w, h, format);
  for (int y = 0; y < h; y += 3)
    for (int x = y % 5; x < w; x += 4) {
      if (format == PixelFormat::pf1bit)
        bmp.SetBit(x, y, true);
      else
        bmp.Row(y)[x] = 40;
    }
  return ShareBitmap(std::move(bmp));
}

// A colour page of noise whose JPEG estimate is far above the page budget.
SharedBitmap NoisePage() {
  // 1200 x 1200 at 24 bits is 4,320,000 bytes of noise. Noise compresses poorly, which keeps the
  // estimated size of this page high.
  Bitmap bmp(1200, 1200, PixelFormat::pf24bit);
  uint32_t s = 12345;
  for (int y = 0; y < bmp.Height(); ++y)
    for (std::size_t x = 0; x < bmp.RowBytes(); ++x) {
      // This linear congruential step with a fixed seed repeats on every run. The top byte is
      // taken because the low bits of such a generator cycle quickly.
      s = s * 1103515245u + 12345u;
      bmp.Row(y)[x] = static_cast<uint8_t>(s >> 24);
    }
  return ShareBitmap(std::move(bmp));
}

// Appends or prepends `spaces` blanks. The confirm lines below expect type names padded this way,
// for example Pad(name, 16, false) appends 16 spaces.
std::string Pad(const std::string& text, int spaces, bool left) {
  return left ? std::string(static_cast<std::size_t>(spaces), ' ') + text
              : text + std::string(static_cast<std::size_t>(spaces), ' ');
}

// The value DoScan returned, with its code and message out-parameters as the session left them.
struct SessionResult {
  bool result;
  NativeString code, message;
};

// A workbench session whose script scans pages into categories and saves.
struct SaveSession {
  // Each session owns a fresh workbench built from the given types, plus a temporary folder for
  // output and backups.
  explicit SaveSession(const std::vector<std::pair<std::string, std::string>>& types = kThreeTypes)
      : w(types) {}
  FakeWorkbench w;
  TempDir dir;

  // Pages into a category, delivered inside the focus wait.
  void ScanInto(int category, const std::vector<SharedBitmap>& pages, int dpi = 200) {
    // The category is switched first, so the delivered pages are stored in it.
    w.c().GroupBarItemChange(category);
    for (const SharedBitmap& p : pages) w.scanner.batch.push_back({p, dpi});
    w.foreground.brought = 0;
    // With activeAfter set to the page count, the window stays inactive for one BringToFront round
    // per page. The pump's Delay hands over one page per call, and DeliverAll passes on any pages
    // still pending.
    w.foreground.activeAfter = static_cast<int>(pages.size());
    // Only this one answer is queued. Once the deque is empty, FakePrompts answers No to any
    // further question.
    w.prompts.answers = {false};  // keep the pages already scanned
    w.c().ScanCommand();
    w.scanner.DeliverAll();
  }
  SessionResult Run(const NativeString& signmode, const std::function<void()>& script,
                    const NativeString& licFile = test::SharedCertificate().hex) {
    // The script runs inside ShowModal. If it leaves the window open, ShowModal calls CloseWindow,
    // whose close query asks a question; queuing Yes lets that close go through.
    w.view.whileShown = [&] {
      script();
      if (w.view.open) w.prompts.answers = {true};  // leave without saving
    };
    NativeString code = "000", message;
    // DoScan returns only after the modal window has closed, so the script has run by the time the
    // result is read.
    const bool r = w.c().DoScan(signmode, "A0001", "", licFile, code, message, 1);
    return {r, code, message};
  }
  // A session that scans one page into the first category and saves it: the
  // messages the save showed.
  std::vector<test::Message> SaveOnePage(const NativeString& signmode) {
    // The messages are copied inside the script, before leaving asks its question. The result
    // therefore holds only what the save showed.
    std::vector<test::Message> shown;
    Run(signmode, [&] {
      ScanInto(0, {Page()});
      w.prompts.messages.clear();
      w.c().SaveCommand();
      shown = w.prompts.messages;
    });
    return shown;
  }
  // Backup copies on, into the new folder "bak" of the test's folder.
  fs::path BackUpIntoNewFolder() {
    // The folder is created before bakPath names it, so the backups have somewhere to go.
    const fs::path bak = dir.path() / "bak";
    fs::create_directories(bak);
    w.settings.bakPath = bak.string() + "/";
    return bak;
  }
  void ChooseFolder(const fs::path& folder, const std::string& prefix) {
    fs::create_directories(folder);
    // SaveList returns this choice: the folder and the file-name prefix. Leaving it empty acts as
    // a cancelled dialog.
    w.prompts.saveChoice = workbench::SaveListChoice{folder.string(), prefix};
  }
  std::vector<std::string> Files(const fs::path& folder) const {
    std::vector<std::string> names;
    if (!fs::exists(folder)) return names;
    // A missing folder counts as empty, and sorting makes the result independent of directory
    // order.
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
};

// SHA-1 of the two signed byte ranges of a prepared PDF, in upper-case hex.
std::string RangesDigest(const std::string& pdf) {
  const test::SignedRanges r = test::ReadByteRange(pdf);
  // The ByteRange leaves a gap from br2 to br3 for the signature contents. The digest covers [0,
  // br2) followed by [br3, end), and the 20 SHA-1 bytes are hex-encoded.
  const std::string ranges =
      pdf.substr(0, static_cast<std::size_t>(r.br2)) + pdf.substr(static_cast<std::size_t>(r.br3));
  return HexEncode(std::span(reinterpret_cast<const uint8_t*>(test::Sha1Bytes(ranges).data()), 20));
}

// --- digest mode ---------------------------------------------------------------------------

TEST(WorkbenchDigestSave, EveryCategoryInBarOrderWithDigestsAndBackups) {
  SaveSession s;
  s.w.settings.bakPath = (s.dir.path() / "bak").string() + "/";
  fs::create_directories(s.dir.path() / "bak");
  const SessionResult r = s.Run("1", [&] {
    s.ScanInto(2, {Page()});
    s.ScanInto(0, {Page(), Page(PixelFormat::pf8bit)});
    s.ScanInto(1, {Page(PixelFormat::pf24bit)}, 300);
    // Delays from scanning are dropped, so the check below counts only the pauses the save makes:
    // one of 200 ms per category.
    s.w.pump.delays.clear();
    s.w.c().SaveCommand();
  });
  EXPECT_TRUE(r.result);
  EXPECT_EQ(r.code, "000");
  EXPECT_EQ(NativeToStr(r.message), "获取摘要成功");
  EXPECT_FALSE(s.w.view.open);
  // The lines follow bar order, not the order of scanning (category 2 was scanned first), and each
  // line gives that category's page count.
  EXPECT_EQ(s.w.prompts.confirmLines,
            (std::vector<std::string>{"请核对以下信息，确认是否需要保存：",
                                      "类型：" + Pad("发票", 16, false) + " 共【2】页",
                                      "类型：" + Pad("装箱清单", 14, false) + " 共【1】页",
                                      "类型：" + Pad("合同", 16, false) + " 共【1】页"}));
  // The title carries the number of categories to save, 3, followed by one step per category.
  EXPECT_EQ(s.w.prompts.waiting,
            (std::vector<std::string>{"show:正在签章保存，请稍等……:3", "step:【发票】处理中，请稍等……",
                                      "step:【装箱清单】处理中，请稍等……",
                                      "step:【合同】处理中，请稍等……", "close"}));
  EXPECT_EQ(s.w.pump.delays, (std::vector<uint32_t>{200, 200, 200}));
  for (std::size_t i = 0; i < 3; ++i) {
    TScanFileInfo& rec = s.w.types[i];
    SCOPED_TRACE(NativeToStr(rec.FileType));
    const std::string prepared = rec.DocStream.ToString();
    ASSERT_FALSE(prepared.empty());
    // The digest handed to the host must be the SHA-1 of the prepared PDF's signed ranges.
    EXPECT_EQ(rec.Digest, RangesDigest(prepared));
    // Each digest-mode backup is named after the type name plus .pdf and holds the prepared bytes.
    EXPECT_EQ(ReadWholeFile(s.dir.path() / "bak" / (NativeToStr(rec.FileType) + ".pdf")), prepared);
    EXPECT_TRUE(rec.SaveFileName.empty());  // set by local signing only
  }
  // The signer keeps the session ID passed to DoScan, which DoSign checks later.
  EXPECT_EQ(s.w.c().HGSigner().ID(), "A0001");
}

TEST(WorkbenchDigestSave, AFailedDigestFailsTheSessionWithItsCode) {
  SaveSession s;
  // The second digest gets a signing time that is no date.
  s.w.clock.times = {DateTime{2026, 12, 14, 9, 0, 0}, DateTime{2026, 13, 40, 9, 0, 0},
                     DateTime{2026, 12, 14, 9, 0, 2}};
  const SessionResult r = s.Run("1", [&] {
    s.ScanInto(0, {Page()});
    s.ScanInto(1, {Page()});
    s.ScanInto(2, {Page()});
    s.w.c().SaveCommand();
  });
  EXPECT_FALSE(r.result);
  EXPECT_EQ(r.code, "803");
  EXPECT_FALSE(r.message.empty());
  EXPECT_FALSE(s.w.view.open);  // the save went through the loop: the window closes
  // The loop goes past the failure: the third category still gets its digest.
  EXPECT_FALSE(s.w.types[0].Digest.empty());
  EXPECT_TRUE(s.w.types[1].Digest.empty());
  EXPECT_FALSE(s.w.types[2].Digest.empty());
}

TEST(WorkbenchDigestSave, AFailedDigestLeavesNoBackupCopy) {
  SaveSession s;
  const fs::path bak = s.dir.path() / "bak";
  s.w.settings.bakPath = bak.string() + "/";
  fs::create_directories(bak);
  // The second digest gets a signing time that is no date.
  s.w.clock.times = {DateTime{2026, 12, 14, 9, 0, 0}, DateTime{2026, 13, 40, 9, 0, 0},
                     DateTime{2026, 12, 14, 9, 0, 2}};
  const SessionResult r = s.Run("1", [&] {
    s.ScanInto(0, {Page()});
    s.ScanInto(1, {Page()});
    s.ScanInto(2, {Page()});
    s.w.c().SaveCommand();
  });
  EXPECT_EQ(r.code, "803");
  // A backup is written only for a category whose digest succeeded.
  EXPECT_TRUE(fs::exists(bak / "发票.pdf"));
  EXPECT_FALSE(fs::exists(bak / "装箱清单.pdf"));
  EXPECT_TRUE(fs::exists(bak / "合同.pdf"));
}

TEST(WorkbenchDigestSave, AFailedBuildStopsTheLoopAndKeepsTheWindowOpen) {
  SaveSession s;
  bool openAfterSave = false;
  const SessionResult r = s.Run(
      "1",
      [&] {
        s.ScanInto(0, {Page()});
        s.ScanInto(1, {Page()});
        s.w.c().SaveCommand();
        openAfterSave = s.w.view.open;
        // The code and message are read inside the script. Leaving afterwards without saving sets
        // the session's code to 820.
        EXPECT_EQ(s.w.c().RetCode(), "821");
        EXPECT_EQ(NativeToStr(s.w.c().RetMessage()), "保存文件失败");
        EXPECT_FALSE(s.w.c().Saved());
      },
      "30ZZ");  // a certificate text that is no hex: the PDF cannot be built
  EXPECT_TRUE(openAfterSave);
  // Exactly one waiting step was shown, so the failed build on the first category stopped the
  // loop.
  EXPECT_EQ(std::count_if(s.w.prompts.waiting.begin(), s.w.prompts.waiting.end(),
                          [](const std::string& e) { return e.rfind("step:", 0) == 0; }),
            1);
  // Leaving afterwards asks, and Yes abandons the pages.
  EXPECT_TRUE(s.w.prompts.Asked("文件尚未保存，确定要退出程序吗？"));
  EXPECT_EQ(r.code, "820");
  EXPECT_FALSE(r.result);
}

// --- local mode -------------------------------------------------------------------------------

TEST(WorkbenchLocalSave, FilesNamedFromFolderPrefixAndTypeWithBackups) {
  SaveSession s;
  const fs::path out = s.dir.path() / "out";
  const fs::path bak = s.BackUpIntoNewFolder();
  // A default path that does not exist is still passed in the dialog request. The chosen folder
  // then replaces it in the settings.
  s.w.settings.defPath = "/nonexistent-default";
  s.ChooseFolder(out, "A_");
  const SessionResult r = s.Run("2", [&] {
    s.ScanInto(0, {Page()});
    s.ScanInto(2, {Page(PixelFormat::pf8bit)}, 250);
    s.w.c().SaveCommand();
  });
  EXPECT_TRUE(r.result);
  EXPECT_EQ(r.code, "000");
  EXPECT_FALSE(s.w.view.open);
  ASSERT_TRUE(s.w.prompts.saveRequest.has_value());
  EXPECT_EQ(s.w.prompts.saveRequest->path, "/nonexistent-default");
  EXPECT_EQ(s.w.prompts.saveRequest->nameSuffix, "_signed");
  ASSERT_EQ(s.w.prompts.saveRequest->rows.size(), 2u);
  EXPECT_EQ(s.w.prompts.saveRequest->rows[1].typeName, "合同");
  EXPECT_EQ(s.w.settings.defPath, out.string());
  // A name is prefix plus type name plus _signed.pdf. Category 1 has no pages and gets no file.
  EXPECT_EQ(s.Files(out), (std::vector<std::string>{"A_发票_signed.pdf", "A_合同_signed.pdf"}));
  EXPECT_EQ(s.Files(bak), s.Files(out));
  EXPECT_EQ(ReadWholeFile(bak / "A_合同_signed.pdf"), ReadWholeFile(out / "A_合同_signed.pdf"));
  EXPECT_EQ(s.w.card.types, (std::vector<NativeString>{StrToNative("发票"), StrToNative("合同")}));
  // Local signing stores the session ID in SaveFileName of each record it saved.
  EXPECT_EQ(s.w.types[0].SaveFileName, "A0001");
  EXPECT_TRUE(s.w.types[1].SaveFileName.empty());  // no pages, not saved
  EXPECT_EQ(s.w.types[2].SaveFileName, "A0001");
  EXPECT_EQ(s.w.c().CurCert(), test::SharedCertificate().hex);
}

TEST(WorkbenchLocalSave, SignatureFailureCodes) {
  struct Case {
    const char* what;
    test::CardOutcome first, second;
    bool result;
    const char* code;
    const char* message;
  };
  // In these cases the result follows the last signature, while the code and message are those of
  // a failed one. A failed first signature therefore still ends in true with 1012.
  const Case cases[] = {
      {"both signed", {}, {}, true, "000", ""},
      {"second fails", {}, {false, "1012", "签名失败"}, false, "1012", "签名失败"},
      {"first fails, second signed", {false, "1012", "签名失败"}, {}, true, "1012", "签名失败"},
      {"certificate not loaded", {false, "1011", "加载CA证书失败!"}, {}, true, "1011",
       "加载CA证书失败!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SaveSession s;
    s.ChooseFolder(s.dir.path() / "out", "");
    // One outcome per signature in category order. FakeCard succeeds once the deque is empty.
    s.w.card.outcomes = {c.first, c.second};
    const SessionResult r = s.Run("2", [&] {
      s.ScanInto(0, {Page()});
      s.ScanInto(1, {Page()});
      s.w.c().SaveCommand();
    });
    EXPECT_EQ(r.result, c.result);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(NativeToStr(r.message), c.message);
    EXPECT_FALSE(s.w.view.open);  // the window closes after signing failures too
    EXPECT_EQ(s.w.types[0].SaveFileName, c.first.ok ? "A0001" : "");
    EXPECT_EQ(s.w.types[1].SaveFileName, c.second.ok ? "A0001" : "");
  }
}

TEST(WorkbenchLocalSave, ACategoryWhosePagesAreAllDeletedGivesNoFile) {
  SaveSession s;
  const fs::path out = s.dir.path() / "out";
  s.ChooseFolder(out, "");
  const SessionResult r = s.Run("2", [&] {
    s.ScanInto(0, {Page()});
    s.ScanInto(1, {Page()});
    // DeleteOne marks the selected page, the one just scanned into the second category, so that
    // category has no page left to save.
    s.w.c().DeleteOne();
    s.w.c().SaveCommand();
  });
  EXPECT_TRUE(r.result);
  EXPECT_EQ(r.code, "000");
  EXPECT_EQ(s.Files(out), std::vector<std::string>{"发票_signed.pdf"});
  EXPECT_EQ(s.w.types[1].SaveFileName, "");
}

TEST(WorkbenchLocalSave, AFolderThatCannotBeRememberedStopsNothingAndIsToldAfterwards) {
  SaveSession s;
  const fs::path out = s.dir.path() / "out";
  s.ChooseFolder(out, "");
  // The settings store's error when its folder is read-only.
  s.w.settings.writeError = std::make_exception_ptr(fs::filesystem_error(
      "cannot open settings lock", "/home/op/.config/pagrin/settings.reg.lock",
      std::make_error_code(std::errc::read_only_file_system)));
  std::vector<std::string> waitingAtMessage;
  const SessionResult r = s.Run("2", [&] {
    s.ScanInto(0, {Page()});
    s.w.prompts.messages.clear();
    s.w.c().SaveCommand();
    waitingAtMessage = s.w.prompts.waiting;
  });
  EXPECT_TRUE(r.result);
  EXPECT_EQ(r.code, "000");
  // Only ReadCertificate and the stream form of SignDocument record a PIN. A single entry with the
  // prompt's PIN shows the certificate was read once and signing went ahead.
  EXPECT_EQ(s.w.card.pins, std::vector<NativeString>{"12345678"});
  EXPECT_EQ(s.Files(out), std::vector<std::string>{"发票_signed.pdf"});
  // Told once, in the system's language, after the save (the waiting window is closed).
  ASSERT_FALSE(s.w.prompts.messages.empty());
  EXPECT_EQ(s.w.prompts.messages[0].kind, PromptKind::kWarning);
  EXPECT_EQ(s.w.prompts.messages[0].text,
            "未能记住保存路径，设置文件无法写入：只读文件系统（/home/op/.config/pagrin/"
            "settings.reg.lock）");
  // The waiting log is captured right after SaveCommand returns; ending in close means the waiting
  // window was shut.
  ASSERT_FALSE(waitingAtMessage.empty());
  EXPECT_EQ(waitingAtMessage.back(), "close");
}

TEST(WorkbenchLocalSave, FileErrorsAreToldInTheSystemsLanguage) {
  SaveSession s;
  s.ChooseFolder(s.dir.path() / "out", "");
  // The card writes the signed file; a full disk makes that write fail.
  s.w.card.writeError = std::make_exception_ptr(
      fs::filesystem_error("cannot write", s.dir.path() / "out" / "发票_signed.pdf",
                           std::make_error_code(std::errc::no_space_on_device)));
  const std::vector<test::Message> shown = s.SaveOnePage("2");
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].kind, PromptKind::kError);
  EXPECT_EQ(shown[0].text,
            "保存文件失败：磁盘空间不足（" + (s.dir.path() / "out" / "发票_signed.pdf").string() +
                "）");
}

TEST(WorkbenchLocalSave, ABuildFailureIs821AndLeavesTheWindowOpen) {
  SaveSession s;
  s.ChooseFolder(s.dir.path() / "out", "");
  // A certificate that is not hex, as in the digest-mode build failure, stops the PDF build.
  s.w.card.cert = "30ZZ";
  bool open = false;
  s.Run("2", [&] {
    s.ScanInto(0, {Page()});
    s.w.c().SaveCommand();
    open = s.w.view.open;
    EXPECT_EQ(s.w.c().RetCode(), "821");
  });
  EXPECT_TRUE(open);
  EXPECT_TRUE(s.Files(s.dir.path() / "out").empty());
}

TEST(WorkbenchLocalSave, BackupOntoItselfAndOntoAFolderLeaveThemAlone) {
  // Two layouts: the backup folder is the output folder itself, or the backup file name is taken
  // by a folder with content.
  for (const bool sameFolder : {true, false}) {
    SCOPED_TRACE(sameFolder ? "backup folder = output folder" : "backup name is a folder");
    SaveSession s;
    const fs::path out = s.dir.path() / "out";
    const fs::path bak = sameFolder ? out : s.dir.path() / "bak";
    s.ChooseFolder(out, "");
    // In the same-folder case the blocking tree is removed again, so the output name is free. In
    // the other case the folder stays at the backup name.
    fs::create_directories(bak / "发票_signed.pdf" / "inside");
    if (sameFolder) fs::remove_all(bak / "发票_signed.pdf");
    s.w.settings.bakPath = bak.string() + "/";
    const SessionResult r = s.Run("2", [&] {
      s.ScanInto(0, {Page()});
      s.w.c().SaveCommand();
    });
    EXPECT_TRUE(r.result);
    EXPECT_EQ(r.code, "000");
    EXPECT_TRUE(fs::is_regular_file(out / "发票_signed.pdf"));
    // The output must have content after the save, even where its backup would go onto the same
    // file.
    EXPECT_GT(fs::file_size(out / "发票_signed.pdf"), 0u);
    if (!sameFolder) {
      EXPECT_TRUE(fs::is_directory(bak / "发票_signed.pdf" / "inside"));
    }
  }
}

TEST(WorkbenchLocalSave, AnOutputNameThatIsAFolderIsNeverRemoved) {
  SaveSession s;
  const fs::path out = s.dir.path() / "out";
  s.ChooseFolder(out, "");
  // A folder holding content sits where the output file would be written.
  fs::create_directories(out / "发票_signed.pdf" / "keep");
  bool open = false;
  s.Run("2", [&] {
    s.ScanInto(0, {Page()});
    s.w.c().SaveCommand();
    open = s.w.view.open;
    // The save did not complete, so Saved stays false and the window remains open.
    EXPECT_FALSE(s.w.c().Saved());
  });
  EXPECT_TRUE(open);
  EXPECT_TRUE(fs::is_directory(out / "发票_signed.pdf" / "keep"));
  ASSERT_FALSE(s.w.prompts.messages.empty());
  bool shown = false;
  for (const auto& m : s.w.prompts.messages)
    shown |= m.kind == PromptKind::kError && m.text.find("发票_signed.pdf") != std::string::npos;
  EXPECT_TRUE(shown);
}

// --- refusals ---------------------------------------------------------------------------------

TEST(WorkbenchSaveRefusals, NothingIsWrittenAndTheWindowStaysOpen) {
  struct Case {
    const char* what;
    const char* signmode;
    std::vector<std::pair<std::string, std::string>> types;
    std::function<void(SaveSession&)> arrange;
    const char* message;  // shown, or "" for a silent stop
  };
  const Case cases[] = {
      {"nothing scanned, digest", "1", kThreeTypes, [](SaveSession&) {}, "请先通过扫描创建档案"},
      {"nothing scanned, local", "2", kThreeTypes, [](SaveSession&) {}, "请先通过扫描创建档案"},
      {"240 dpi", "1", kThreeTypes,
       [](SaveSession& s) { s.ScanInto(0, {Page()}, 240); },
       "以下为不支持的分辨率，请检查：\r\n           发票：页码[1]  扫描分辨率[240]"},
      {"confirmation answered No", "1", kThreeTypes,
       [](SaveSession& s) {
         s.ScanInto(0, {Page()});
         s.w.prompts.confirm = false;
       },
       ""},
      {"save dialog cancelled", "2", kThreeTypes,
       [](SaveSession& s) {
         s.ScanInto(0, {Page()});
         // With no saveChoice, SaveList returns nothing, which the controller treats as a
         // cancelled dialog.
         s.w.prompts.saveChoice.reset();
       },
       ""},
      {"empty PIN", "2", kThreeTypes,
       [](SaveSession& s) {
         s.ScanInto(0, {Page()});
         // InputPin returns an empty string.
         s.w.prompts.pin.clear();
       },
       ""},
      {"no certificate on the card", "2", kThreeTypes,
       [](SaveSession& s) {
         s.ScanInto(0, {Page()});
         s.w.card.certOk = false;
       },
       "获取证书失败"},
      {"type name with a separator", "2", {{"00000001", "发票/../x"}, {"00000002", "b"}},
       [](SaveSession& s) { s.ScanInto(0, {Page()}); },
       "文件名中不能含有路径分隔符或控制字符，也不能是“.”、“..”或临时文件的名字：发票/../x"},
      {"prefix leaving the folder", "2", kThreeTypes,
       [](SaveSession& s) {
         s.ScanInto(0, {Page()});
         // The prefix is edited after ChooseFolder has set saveChoice, so the optional holds a
         // value here.
         s.w.prompts.saveChoice->prefix = "../";
       },
       "文件名中不能含有路径分隔符或控制字符，也不能是“.”、“..”或临时文件的名字：../"},
      {"record type name with a control character, backups on", "1",
       {{"00000001", "发\n票"}, {"00000002", "b"}},
       [](SaveSession& s) {
         // Backups go into the output folder, so a backup written before the refusal would show up
         // in the single emptiness check below.
         s.w.settings.bakPath = (s.dir.path() / "out").string() + "/";
         s.ScanInto(0, {Page()});
       },
       "文件名中不能含有路径分隔符或控制字符，也不能是“.”、“..”或临时文件的名字：发\n票"},
      {"a batch still arriving", "1", kThreeTypes,
       [](SaveSession& s) {
         s.ScanInto(0, {Page()});
         // holdBatch keeps Transferring true even with nothing pending, so a batch looks like it
         // is still arriving.
         s.w.scanner.holdBatch = true;
       },
       "扫描仪正在传送页面，请等传送结束后再保存"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SaveSession s(c.types);
    s.ChooseFolder(s.dir.path() / "out", "");
    bool open = false;
    std::vector<test::Message> shown;
    s.Run(c.signmode, [&] {
      c.arrange(s);
      s.w.prompts.messages.clear();
      s.w.c().SaveCommand();
      open = s.w.view.open;
      shown = s.w.prompts.messages;
      // The hold is lifted before the script ends, so leaving the window does not meet a transfer
      // still in progress.
      s.w.scanner.holdBatch = false;
    });
    EXPECT_TRUE(open);
    // Every refusal happens before a file, a card signature or the waiting window.
    EXPECT_TRUE(s.Files(s.dir.path() / "out").empty());
    EXPECT_TRUE(s.w.card.signedFiles.empty());
    EXPECT_TRUE(s.w.prompts.waiting.empty());
    // An empty expected message means the stop must show nothing at all.
    if (*c.message == '\0') {
      EXPECT_TRUE(shown.empty());
    } else {
      ASSERT_EQ(shown.size(), 1u);
      EXPECT_EQ(shown[0].text, c.message);
    }
  }
}

// Document types whose files get one name on disk: the type names as GBK
// keeps them (a character GBK lacks becomes "?", a tag character is dropped),
// or one name given twice. The save fails naming both types and the file, and
// writes nothing, in both modes; the window stays open.
TEST(WorkbenchSaveRefusals, TwoDocumentsNeverGoIntoOneFile) {
  struct Case {
    const char* what;
    const char* signmode;
    std::vector<std::pair<std::string, std::string>> types;
    bool backups;
    const char* file;  // the file named, in the output or backup folder; nullptr: saved
  };
  const Case cases[] = {
      {"emoji GBK lacks, local", "2", {{"01", "x\U0001F600"}, {"02", "x\U0001F601"}}, false,
       "x?_signed.pdf"},
      {"tag characters GBK drops, local", "2", {{"01", "x\U000E0041"}, {"02", "x\U000E0042"}},
       false, "x_signed.pdf"},
      {"one type name twice, local with backups", "2", {{"01", "发票"}, {"02", "发票"}}, true,
       "发票_signed.pdf"},
      {"emoji GBK lacks, digest with backups", "1", {{"01", "x\U0001F600"}, {"02", "x\U0001F601"}},
       true, "x?.pdf"},
      {"one type name twice, digest without backups: no file", "1",
       {{"01", "发票"}, {"02", "发票"}}, false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SaveSession s(c.types);
    const fs::path out = s.dir.path() / "out";
    s.ChooseFolder(out, "");
    const bool local = std::string(c.signmode) == "2";
    // Digest-mode backups go into the output folder here, so that one look
    // finds anything written.
    if (c.backups) s.w.settings.bakPath = (local ? s.dir.path() / "bak" : out).string() + "/";
    // The bak folder always exists, so its emptiness check below means something even without
    // backups.
    fs::create_directories(s.dir.path() / "bak");
    bool open = false;
    std::vector<test::Message> shown;
    const SessionResult r = s.Run(c.signmode, [&] {
      s.ScanInto(0, {Page()});
      s.ScanInto(1, {Page()});
      s.w.prompts.messages.clear();
      s.w.c().SaveCommand();
      open = s.w.view.open;
      shown = s.w.prompts.messages;
    });
    // In digest mode without backups nothing is written to disk, so the shared name collides
    // nowhere and the save succeeds.
    if (c.file == nullptr) {
      EXPECT_EQ(r.code, "000");
      EXPECT_FALSE(open);
      continue;
    }
    EXPECT_TRUE(open);
    EXPECT_TRUE(s.Files(out).empty());
    EXPECT_TRUE(s.Files(s.dir.path() / "bak").empty());
    EXPECT_TRUE(s.w.card.signedFiles.empty());
    // The expected text names category 0's strip name twice, for both clashing types.
    const std::string name = s.w.c().Strip().CategoryName(0);
    EXPECT_EQ(shown.size(), 1u);
    // Skips the index checks after the non-fatal size check above has failed.
    if (shown.empty()) continue;
    EXPECT_EQ(shown[0].kind, PromptKind::kError);
    EXPECT_EQ(shown[0].text, "保存文件失败：【" + name + "】和【" + name +
                                 "】会写入同一个文件：" + (out / c.file).string());
  }
}

// A name the file system takes for a file this save already wrote for
// another document (here a link made during the save; a folder that ignores
// letter case does the same) is not written: the backup copy, whose failure
// fails no save, is left out and the first document's copy stays.
TEST(WorkbenchLocalSave, AFileWrittenForOneDocumentIsNeverReplacedByAnother) {
  SaveSession s;
  const fs::path out = s.dir.path() / "out";
  const fs::path bak = s.BackUpIntoNewFolder();
  s.ChooseFolder(out, "");
  int steps = 0;
  s.w.prompts.onStep = [&] {
    // The second step starts the second category. Its backup name becomes a link to the first
    // document's backup just before it would be written.
    if (++steps == 2) fs::create_symlink("发票_signed.pdf", bak / "装箱清单_signed.pdf");
  };
  const SessionResult r = s.Run("2", [&] {
    s.ScanInto(0, {Page()});
    s.ScanInto(1, {Page(PixelFormat::pf8bit)});
    s.w.c().SaveCommand();
  });
  EXPECT_EQ(r.code, "000");
  EXPECT_EQ(s.Files(out), (std::vector<std::string>{"发票_signed.pdf", "装箱清单_signed.pdf"}));
  // The outputs differ because the two pages differ, one 1-bit and one 8-bit.
  EXPECT_NE(ReadWholeFile(out / "发票_signed.pdf"), ReadWholeFile(out / "装箱清单_signed.pdf"));
  EXPECT_EQ(ReadWholeFile(bak / "发票_signed.pdf"), ReadWholeFile(out / "发票_signed.pdf"));
  // The link is left as it was; the second backup was not written through it.
  EXPECT_TRUE(fs::is_symlink(bak / "装箱清单_signed.pdf"));
}

TEST(WorkbenchSaveRefusals, PagesAllMarkedDeletedAreToldBeforeTheCardOrADialog) {
  for (const char* signmode : {"2", "1"}) {
    SCOPED_TRACE(signmode);
    SaveSession s;
    s.ChooseFolder(s.dir.path() / "out", "");
    bool open = false;
    std::vector<test::Message> shown;
    s.Run(signmode, [&] {
      s.ScanInto(0, {Page()});
      // Each DeleteOne marks the page just scanned, so every page of both categories is deleted.
      s.w.c().DeleteOne();
      s.ScanInto(1, {Page()});
      s.w.c().DeleteOne();
      s.w.prompts.messages.clear();
      s.w.c().SaveCommand();
      open = s.w.view.open;
      shown = s.w.prompts.messages;
      if (std::string(signmode) == "1") {
        // The session's result says why nothing was saved.
        EXPECT_FALSE(s.w.c().Result());
        EXPECT_EQ(s.w.c().RetCode(), "821");
        EXPECT_EQ(NativeToStr(s.w.c().RetMessage()), "未保存任何文件：所有页面均已标记删除");
      }
    });
    EXPECT_TRUE(open);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].kind, PromptKind::kInformation);
    EXPECT_EQ(shown[0].text, "未保存任何文件：所有页面均已标记删除");
    // The message comes before the PIN, the waiting window, the save dialog and the confirmation
    // list.
    EXPECT_TRUE(s.w.card.pins.empty());
    EXPECT_TRUE(s.w.prompts.waiting.empty());
    EXPECT_FALSE(s.w.prompts.saveRequest.has_value());
    EXPECT_EQ(s.w.prompts.confirmShown, 0);
    EXPECT_TRUE(s.Files(s.dir.path() / "out").empty());
  }
}

TEST(WorkbenchDigestSave, ABackupThatCannotBeWrittenIsToldInTheSystemsLanguage) {
  SaveSession s;
  const fs::path missing = s.dir.path() / "no-such-folder";
  // bakPath names a folder that does not exist, so writing the backup fails with the system's
  // reason.
  s.w.settings.bakPath = missing.string() + "/";
  const std::vector<test::Message> shown = s.SaveOnePage("1");
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].kind, PromptKind::kError);
  EXPECT_EQ(shown[0].text, "保存文件失败：路径不存在（" + (missing / "发票.pdf").string() + "）");
}

TEST(WorkbenchSaveRefusals, ScanIsRefusedWhileABatchArrives) {
  SaveSession s;
  s.Run("1", [&] {
    s.ScanInto(0, {Page()});
    s.w.scanner.holdBatch = true;
    s.w.prompts.messages.clear();
    s.w.c().ScanCommand();
    // The count stays at the one scan from ScanInto, so the refused command never reached the
    // scanner.
    EXPECT_EQ(s.w.scanner.scans, 1);
    ASSERT_EQ(s.w.prompts.messages.size(), 1u);
    EXPECT_EQ(s.w.prompts.messages[0].text, "扫描仪正在传送页面，请等传送结束后再扫描");
    s.w.scanner.holdBatch = false;
  });
}

TEST(WorkbenchSaveChecks, DeletedPagesAreNotCheckedForResolutionButWarnedForSize) {
  SaveSession s;
  s.Run("1", [&] {
    s.ScanInto(0, {Page()});
    // The second page, at 240 dpi, would be refused by the resolution check if it counted. After
    // DeleteOne it is skipped there but still appears in the size warning.
    s.ScanInto(0, {NoisePage()}, 240);
    s.w.c().DeleteOne();  // the 240-dpi page, selected as the last one scanned
    // Answering No to the confirmation stops the save once the list has been captured.
    s.w.prompts.confirm = false;
    s.w.c().SaveCommand();
  });
  const std::vector<std::string>& lines = s.w.prompts.confirmLines;
  // The size warning takes the fourth and fifth lines. Its page line names page 2, the deleted
  // noise page, with a size to two decimals.
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[3],
            "由于海关总署规范中附件(含加签)不能超过200KB/每页，因此对以下附件大小预警，请注意：");
  EXPECT_TRUE(std::regex_match(lines[4], std::regex(R"( {11}发票：页码【2】 预估大小：\d+\.\d\d KB)")))
      << lines[4];
}

// --- re-entry and the saved state ----------------------------------------------------------------

TEST(WorkbenchReentry, DuringASaveInputIsIgnoredAndPagesWaitForItsEnd) {
  SaveSession s;
  const SharedBitmap late = Page(PixelFormat::pf8bit);
  bool open = false;
  s.Run("1", [&] {
    s.ScanInto(0, {Page()});
    s.ScanInto(1, {Page()});
    s.w.c().GroupBarItemChange(0);
    s.w.prompts.onStep = [&] {
      // The hook clears itself, so the save's later steps run undisturbed. Everything inside it
      // happens while the controller is busy.
      s.w.prompts.onStep = nullptr;
      EXPECT_TRUE(s.w.c().Busy());
      bool cancel = false;
      // A page arriving inside the save loop is held back and added only after the save ends.
      s.w.scanner.handler(0, late, cancel, 200);  // a page event inside the save loop
      EXPECT_FALSE(s.w.c().FormCloseQuery());
      // The switch, delete, scan and nested save are all ignored while busy. The scan count and
      // single confirmation below show this.
      s.w.c().GroupBarItemChange(2);
      s.w.c().DeleteOne();
      s.w.c().ScanCommand();
      s.w.c().SaveCommand();
    };
    s.w.c().SaveCommand();
    open = s.w.view.open;
  });
  EXPECT_EQ(s.w.scanner.scans, 2);
  // The late page came in after the save, into the active category; it is
  // not saved, so the window stayed open and closing asked.
  EXPECT_TRUE(open);
  // Three pages: the late one was appended after the save into category 0, which stayed active
  // because the switch to 2 was ignored.
  EXPECT_EQ(s.w.c().Store().Count(), 3);
  EXPECT_EQ(s.w.c().Store().GetItems(2)->FOriginalBmp, late);
  EXPECT_EQ(s.w.c().Store().GetItems(2)->FCategoryTag, 0);
  EXPECT_FALSE(s.w.c().Store().GetItems(0)->Fdeleted);
  EXPECT_EQ(s.w.prompts.confirmShown, 1);
  EXPECT_TRUE(s.w.prompts.Asked("文件尚未保存，确定要退出程序吗？"));
}

TEST(WorkbenchReentry, ScanningOrEditingAfterASaveClearsTheSavedState) {
  for (const bool scan : {true, false}) {
    SCOPED_TRACE(scan ? "scan" : "delete");
    SaveSession s;
    s.Run("1", [&] {
      // Run ends with the window closed. The scan or delete after it happens outside any session
      // and still clears Saved.
      s.ScanInto(0, {Page(), Page()});
      s.w.c().SaveCommand();
      EXPECT_TRUE(s.w.c().Saved());
    });
    if (scan)
      s.ScanInto(0, {Page()});
    else
      s.w.c().DeleteOne();
    EXPECT_FALSE(s.w.c().Saved());
    s.w.prompts.messages.clear();
    // No to the leave question makes the close query refuse.
    s.w.prompts.answers = {false};
    EXPECT_FALSE(s.w.c().FormCloseQuery());
    EXPECT_TRUE(s.w.prompts.Asked("文件尚未保存，确定要退出程序吗？"));
  }
}

// --- host signatures ---------------------------------------------------------------------------

TEST(WorkbenchHostSign, BothFormsWriteVerifiedFilesWriteErrorsAre800AndAForeignIdIs804) {
  SaveSession s;
  const fs::path bak = s.dir.path() / "bak";
  fs::create_directories(bak);
  s.w.settings.bakPath = bak.string() + "/";
  s.Run("1", [&] {
    s.ScanInto(0, {Page()});
    s.ScanInto(1, {Page(PixelFormat::pf8bit)});
    s.w.c().SaveCommand();
  });
  const fs::path key = test::SharedCertificate().keyPem;
  TScanFileInfo& first = s.w.types[0];
  int64_t len = 0;
  NativeString code, message;
  const fs::path file = s.dir.path() / "first.pdf";
  // The path form writes to the given file and reports its length through len.
  ASSERT_TRUE(s.w.c().DoSign("A0001", test::HostSignature(first.Digest, key), file, len, code,
                             message, first));
  EXPECT_EQ(code, "000");
  EXPECT_EQ(len, static_cast<int64_t>(fs::file_size(file)));
  // openssl must verify the embedded signature against the test certificate.
  EXPECT_TRUE(test::OpensslVerifiesSignedPdf(ReadWholeFile(file), test::SharedCertificate().certPem));
  // The backup copy takes the output's file name.
  EXPECT_EQ(ReadWholeFile(bak / "first.pdf"), ReadWholeFile(file));

  TScanFileInfo& second = s.w.types[1];
  fs::path name = "second.pdf";
  // The folder form joins the folder and name, and returns the full path through name.
  ASSERT_TRUE(s.w.c().DoSign("A0001", test::HostSignature(second.Digest, key), s.dir.path(), name,
                             len, code, message, second));
  EXPECT_EQ(name, s.dir.path() / "second.pdf");
  EXPECT_TRUE(test::OpensslVerifiesSignedPdf(ReadWholeFile(name), test::SharedCertificate().certPem));

  // A folder where no file can be created: the write error is answered as
  // the host interface answers it, "800" with the system's reason and the
  // file, in both forms.
  const std::string writeFailed = "未知错误：写入文件失败，";
  code = "000";
  // Linux's /proc refuses new files, so the write fails with the system's reason.
  EXPECT_FALSE(s.w.c().DoSign("A0001", test::HostSignature(first.Digest, key),
                              "/proc/signed.pdf", len, code, message, first));
  EXPECT_EQ(code, "800");
  EXPECT_TRUE(NativeToStr(message).starts_with(writeFailed)) << NativeToStr(message);
  EXPECT_TRUE(NativeToStr(message).ends_with("(/proc/signed.pdf)")) << NativeToStr(message);
  EXPECT_EQ(len, 0);
  code = "000";
  name = "signed.pdf";
  EXPECT_FALSE(s.w.c().DoSign("A0001", test::HostSignature(first.Digest, key), "/proc", name, len,
                              code, message, first));
  EXPECT_EQ(code, "800");
  EXPECT_TRUE(NativeToStr(message).starts_with(writeFailed)) << NativeToStr(message);
  EXPECT_TRUE(NativeToStr(message).ends_with("(/proc/signed.pdf)")) << NativeToStr(message);
  // On failure, name is left as given and len is reset to 0.
  EXPECT_EQ(name, "signed.pdf");
  EXPECT_EQ(len, 0);

  code = "000";
  // A session ID other than the one that made the digest is refused with 804, and no file is
  // written.
  EXPECT_FALSE(s.w.c().DoSign("B0002", test::HostSignature(first.Digest, key),
                              s.dir.path() / "foreign.pdf", len, code, message, first));
  EXPECT_EQ(code, "804");
  EXPECT_EQ(NativeToStr(message), "尚未获取摘要");
  EXPECT_FALSE(fs::exists(s.dir.path() / "foreign.pdf"));
}

}  // namespace
}  // namespace pagrin
