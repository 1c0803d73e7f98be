// The scan session through the controller with scripted fakes: the category
// panel's width, the session's outcomes and close rules, page acquisition
// inside the focus wait, appending and clearing, and the open command for
// bitmap files.
#include "ScanSession.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "ControllerTestSupport.h"

namespace pagrin {
namespace {

namespace fs = std::filesystem;
using test::CategoryPages;
using test::DocPages;
using test::FakeWorkbench;
using test::kThreeTypes;
using test::kTwoTypes;
using test::Page;
using test::Quote;
using test::RunCommandWithStderr;
using test::RunSession;
using test::Scan;
using test::ScanInto;
using test::SessionResult;
using test::ViewTest;

// --- the category panel's width ------------------------------------------------------------

TEST(WorkbenchLayout, BarWidthIsCappedAndWrittenBackAtClose) {
  // The default settings give an initial width of 241. A stored width of 1000 comes back capped at
  // 800. At close, the width written back is the view's width (333), not the settings value.
  FakeWorkbench w(kThreeTypes);
  EXPECT_EQ(w.c().InitialBarWidth(), 241);
  w.settings.barWidth = 1000;
  EXPECT_EQ(w.c().InitialBarWidth(), 800);
  w.view.barWidth = 333;
  // An empty script opens and closes a session with no pages, so the width is written back on the
  // plain close path too.
  RunSession(w, [] {});
  EXPECT_EQ(w.settings.savedBarWidth, 333);
}

TEST(WorkbenchLayout, AWidthThatCannotBeWrittenDoesNotStopTheClose) {
  FakeWorkbench w(kThreeTypes);
  // The settings fake throws a filesystem_error on write. The close must absorb it without showing
  // any prompt.
  w.settings.writeError = std::make_exception_ptr(std::filesystem::filesystem_error(
      "cannot open settings lock", "/home/op/.config/pagrin/settings.reg.lock",
      std::make_error_code(std::errc::read_only_file_system)));
  // FormClose is called directly with a width, outside any session.
  EXPECT_NO_THROW(w.c().FormClose(333));
  EXPECT_TRUE(w.prompts.messages.empty());
}

// --- session outcomes and close rules ------------------------------------------------------

TEST(WorkbenchSession, DoScanOutcomes) {
  // Each row scripts one ending: whether a page is scanned, the answers queued for the quit
  // question, and whether a save follows. It also gives the result, code, message and question
  // count DoScan must report.
  struct Case {
    const char* how;
    bool scan;
    std::vector<bool> answers;  // to the quit question
    bool save;
    bool result;
    const char* code;
    const char* message;
    // Only prompts of kind kQuestion are counted, so information boxes do not add to this.
    int questions;
  };
  const Case cases[] = {
      {"closed without pages", false, {}, false, false, "821", "用户未扫描文件", 0},
      {"unsaved pages, Yes", true, {true}, false, false, "820", "用户放弃保存", 1},
      {"unsaved pages, No, then saved", true, {false}, true, true, "000", "获取摘要成功", 1},
      {"closed by a save", true, {}, true, true, "000", "获取摘要成功", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    FakeWorkbench w(kThreeTypes);
    // The prompt fake consumes answers in order. An empty list means the quit question is not
    // expected.
    w.prompts.answers.assign(c.answers.begin(), c.answers.end());
    const SessionResult r = RunSession(w, [&] {
      if (c.scan) Scan(w, {Page()});
      if (!c.answers.empty()) {
        // With unsaved pages, closing asks the quit question. Yes (true) lets the window close and
        // No keeps it open, hence open == !answer.
        w.view.CloseWindow();
        EXPECT_EQ(w.view.open, !c.answers.front());
      }
      // A save is only tried while the window is still open. In the No row that save is what ends
      // the session with code 000.
      if (c.save && w.view.open) w.c().SaveCommand();
    });
    EXPECT_EQ(r.result, c.result);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(NativeToStr(r.message), c.message);
    int questions = 0;
    for (const auto& m : w.prompts.messages) questions += m.kind == PromptKind::kQuestion;
    EXPECT_EQ(questions, c.questions);
    EXPECT_FALSE(w.view.open);
    // Serial number 7 and the shared certificate's hex are expected after every ending, including
    // the abandoned ones.
    EXPECT_EQ(w.c().SerialNo(), 7);
    EXPECT_EQ(w.c().CurCert(), test::SharedCertificate().hex);
  }
}

TEST(WorkbenchSession, CloseRules) {
  struct Case {
    const char* what;
    bool session;  // a scan session (op type 2) rather than the view mode
    bool pages, deletedOnly, saved;
    bool answer;
    bool asked, closes;
    const char* code;
  };
  // Rows vary in whether a session runs, which pages exist when the close is queried, and the
  // answer given. A session whose only page was deleted still asks and ends with 820, like one
  // with unsaved pages.
  const Case cases[] = {
      {"view mode", false, false, false, false, false, false, true, "keep"},
      {"session, no pages", true, false, false, false, false, false, true, "821"},
      {"session, unsaved, No", true, true, false, false, false, true, false, "000"},
      {"session, unsaved, Yes", true, true, false, false, true, true, true, "820"},
      {"session, only deleted pages, Yes", true, true, true, false, true, true, true, "820"},
      {"session, saved", true, true, false, true, false, false, true, "000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeWorkbench w(kThreeTypes);
    bool closes = false;
    // "keep" marks that no code was set, so the view-mode row can tell an empty RetCode from a
    // real code.
    NativeString code = "keep";
    auto check = [&] {
      if (c.pages) Scan(w, {Page()});
      if (c.deletedOnly) w.c().DeleteOne();
      if (c.saved) w.c().SaveCommand();
      // The save already closed the window, so FormCloseQuery is skipped and the outcome is read
      // from the session result after RunSession.
      if (c.saved) return;  // the save closed the window
      w.prompts.answers = {c.answer};
      // Clearing earlier prompts lets Asked see only what this close query raised.
      w.prompts.messages.clear();
      closes = w.c().FormCloseQuery();
      code = w.c().RetCode();
      w.view.open = false;
    };
    if (c.session) {
      const SessionResult r = RunSession(w, check);
      if (c.saved) {
        closes = !w.view.open;
        code = r.code;
      }
    } else {
      // In view mode the close is queried outside a session. An empty RetCode is mapped to "keep",
      // which the row expects.
      closes = w.c().FormCloseQuery();
      code = w.c().RetCode().empty() ? "keep" : w.c().RetCode();
    }
    EXPECT_EQ(closes, c.closes);
    EXPECT_EQ(w.prompts.Asked("文件尚未保存，确定要退出程序吗？"), c.asked);
    EXPECT_EQ(code, c.code);
  }
}

// --- acquisition -----------------------------------------------------------------------

TEST(WorkbenchScan, PagesArrivingInsideTheFocusWaitLandInTheActiveCategory) {
  FakeWorkbench w(kThreeTypes);
  RunSession(w, [&] {
    // Category 1 is made active first, so every page must land there rather than in category 0.
    w.c().GroupBarItemChange(1);
    const std::vector<SharedBitmap> pages = {Page(), Page(PixelFormat::pf1bit), Page()};
    for (const auto& p : pages) w.scanner.batch.push_back({p, 300});
    // The window reports active only after the third check, so the wait runs three rounds.
    w.foreground.activeAfter = 3;
    w.c().ScanCommand();
    // Three rounds of 100 ms, one page delivered in each.
    EXPECT_EQ(w.pump.delays, (std::vector<uint32_t>{100, 100, 100}));
    EXPECT_TRUE(w.scanner.pending.empty());
    // Pages keep their delivery order, including the 1-bit page in the middle.
    EXPECT_EQ(CategoryPages(w.c(), 1),
              (std::vector<const Bitmap*>{pages[0].get(), pages[1].get(), pages[2].get()}));
    EXPECT_EQ(DocPages(w.c()), CategoryPages(w.c(), 1));
    // Each record gets a 1-based page number in arrival order and the resolution passed with its
    // page. Its cell's oldBmpIndex equals its 0-based store index.
    for (int i = 0; i < 3; ++i) {
      const TImgRec& rec = *w.c().Store().GetItems(i);
      EXPECT_EQ(rec.FPageNo, i + 1);
      EXPECT_EQ(rec.FResolution, 300);
      EXPECT_EQ(w.c().Cells()[static_cast<std::size_t>(i)].oldBmpIndex, i);
    }
    EXPECT_EQ(w.view.cells, w.c().Cells());
    // The last page delivered (index 2) is the only selected cell and the one the viewer shows.
    EXPECT_EQ(w.c().SelectedCells(), std::vector<int>{2});
    EXPECT_EQ(w.view.page, pages[2]);
    EXPECT_EQ(w.view.status[0], "  共3页");
    EXPECT_EQ(w.view.categories[1].count, 3);
    // Only the active category's count changes; category 0 stays at zero.
    EXPECT_EQ(w.view.categories[0].count, 0);
    EXPECT_GT(w.view.thumbnails, 0);
  });
}

// Every page delivered is in the store once, and each category's document
// shows exactly the store's pages of that category.
void ExpectEveryPageKeptAndShown(FakeWorkbench& w, int delivered) {
  EXPECT_EQ(w.c().Store().Count(), delivered);
  for (int category = 0; category < static_cast<int>(w.c().Categories().size()); ++category) {
    SCOPED_TRACE("category " + std::to_string(category));
    // Switching to each category rebuilds its document, so every category is compared, not only
    // the active one.
    w.c().GroupBarItemChange(category);
    EXPECT_EQ(DocPages(w.c()), CategoryPages(w.c(), category));
    // The view's cell count must equal the document's page count.
    EXPECT_EQ(w.view.cells.size(), DocPages(w.c()).size());
  }
}

// The places where the workbench lets events run while a scan command is
// under way: a page delivered there and a category switch and scan command
// queued with it find the documents whole, and no page is lost.
TEST(WorkbenchScan, PagesAndCommandsInsideTheWorkbenchsWaitsKeepEveryPage) {
  // Both cases run the same nested script at different event points. One is the pump's delay in
  // the focus wait; the other is the prompt fake's message callback during the question about
  // existing pages.
  const struct {
    const char* where;
    bool question;  // inside the question box of a scan over existing pages
  } cases[] = {{"the wait for the window's return", false}, {"a question box", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.where);
    FakeWorkbench w(kThreeTypes);
    RunSession(w, [&] {
      Scan(w, {Page()});
      int delivered = 1;
      bool reached = false;
      // point is a reference, so assigning it installs the hook in the chosen fake and resetting
      // it removes it.
      std::function<void()>& point = c.question ? w.prompts.onMessage : w.pump.onDelay;
      point = [&] {
        // reached lets the hook act once. The nested ScanCommand passes the same point again and
        // would otherwise nest without end.
        if (reached) return;
        reached = true;
        bool cancel = false;
        // Calling the scanner handler directly delivers a page outside any batch, as if it arrived
        // mid-scan.
        w.scanner.handler(0, Page(), cancel, 200);
        ++delivered;
        w.c().GroupBarItemChange(2);
        w.scanner.batch.push_back({Page(), 200});
        ++delivered;
        w.c().ScanCommand();
      };
      // No to the clear question keeps the first page, so every delivered page must survive.
      w.prompts.answers = {false};  // the pages stay
      w.scanner.batch.push_back({Page(), 200});
      ++delivered;
      // Resetting brought and setting activeAfter to 2 gives the focus wait rounds in which the
      // pump hook can fire.
      w.foreground.brought = 0;
      w.foreground.activeAfter = 2;
      w.c().ScanCommand();
      // Pages still queued after the nested commands are delivered here, so delivered matches what
      // the store must hold.
      w.scanner.DeliverAll();
      EXPECT_TRUE(reached);
      point = nullptr;  // the close after the script asks again
      ExpectEveryPageKeptAndShown(w, delivered);
    });
  }
}

// A page that comes while the workbench is between two documents (were the
// view to let events run while it is emptied) waits for the next document:
// it joins the category that was active when it came.
TEST(WorkbenchScan, APageBetweenTwoDocumentsJoinsTheNextOne) {
  const struct {
    const char* where;
    bool fillingStrip;  // else: clearing the viewer
    bool clearOnScan;   // else: a switch to category 1
  } cases[] = {
      {"strip filled in a category switch", true, false},
      {"viewer cleared in a category switch", false, false},
      {"strip filled when a scan clears the pages", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.where);
    FakeWorkbench w(kThreeTypes);
    RunSession(w, [&] {
      Scan(w, {Page()});
      const SharedBitmap late = Page(PixelFormat::pf1bit);
      bool reached = false;
      // These hooks fire while the view rebuilds, between the old document going away and the new
      // one being complete.
      std::function<void()>& point = c.fillingStrip ? w.view.whileFillingStrip : w.view.whileClearing;
      point = [&] {
        if (reached) return;
        reached = true;
        bool cancel = false;
        w.scanner.handler(0, late, cancel, 300);
      };
      if (c.clearOnScan) {
        // Yes to the clear question removes the first page. The late page then lands in category
        // 0, which is still active.
        w.prompts.answers = {true};
        w.c().ScanCommand();
      } else {
        w.c().GroupBarItemChange(1);
      }
      EXPECT_TRUE(reached);
      point = nullptr;
      // The expected category is 0 when the scan cleared, since no switch happened, and 1 after
      // the switch. In both cases the late page is last in the category, in the document and in
      // the viewer.
      const std::vector<const Bitmap*> stored = CategoryPages(w.c(), c.clearOnScan ? 0 : 1);
      const std::vector<const Bitmap*> shown = DocPages(w.c());
      ASSERT_FALSE(stored.empty());
      ASSERT_FALSE(shown.empty());
      EXPECT_EQ(stored.back(), late.get());
      EXPECT_EQ(shown.back(), late.get());
      EXPECT_EQ(w.view.cells, w.c().Cells());
      EXPECT_EQ(w.view.page, late);
      // The store's last record is the late page and carries the 300 passed to the handler.
      EXPECT_EQ(w.c().Store().GetItems(w.c().Store().Count() - 1)->FResolution, 300);
      // After a clear only the late page remains (1); after a switch the first page and the late
      // one remain (2).
      ExpectEveryPageKeptAndShown(w, c.clearOnScan ? 1 : 2);
    });
  }
}

// A page that comes while a new session is set up belongs to it.
TEST(WorkbenchScan, APageWhileASessionStartsJoinsIt) {
  FakeWorkbench w(kThreeTypes);
  RunSession(w, [&] { Scan(w, {Page()}); });
  const SharedBitmap late = Page();
  bool reached = false;
  // The hook fires during the strip fill that sets up the second session, before that session's
  // script runs.
  w.view.whileFillingStrip = [&] {
    if (reached) return;
    reached = true;
    bool cancel = false;
    w.scanner.handler(0, late, cancel, 200);
  };
  w.prompts.answers = {true};  // leave the session without saving
  RunSession(w, [&] {
    EXPECT_TRUE(reached);
    // The late page is the new session's only page, in category 0.
    EXPECT_EQ(DocPages(w.c()), std::vector<const Bitmap*>{late.get()});
    EXPECT_EQ(CategoryPages(w.c(), 0), std::vector<const Bitmap*>{late.get()});
  });
  // Because the late page belongs to the session, leaving without a save counts as leaving unsaved
  // pages and asks the quit question.
  EXPECT_TRUE(w.prompts.Asked("文件尚未保存，确定要退出程序吗？"));
}

TEST(WorkbenchScan, FocusWaitGivesUpAfterItsLimitAcrossATickWrap) {
  // The second start lies 256 ms before the 32-bit tick count wraps. Elapsed time must use
  // unsigned wraparound for the limit to trip on the same round as from 1000.
  for (const uint32_t start : {1000u, 0xFFFFFF00u}) {
    FakeWorkbench w(kThreeTypes);
    w.clock.tick = start;
    // -1 keeps the window from ever turning active, so only the time limit ends the wait.
    w.foreground.activeAfter = -1;
    w.c().SetFocusWaitLimit(1000);
    RunSession(w, [&] { w.c().ScanCommand(); });
    // Gives up once more than 1000 ms have passed: after the 11th round.
    EXPECT_EQ(w.pump.delays.size(), 11u) << start;
    // Each round brings the window forward once, so brought equals the round count.
    EXPECT_EQ(w.foreground.brought, 11);
  }
}

TEST(WorkbenchScan, FocusWaitEndsWhenTheWindowClosesDuringIt) {
  FakeWorkbench w(kThreeTypes);
  w.foreground.activeAfter = -1;
  const SessionResult r = RunSession(w, [&] {
    // The operator closes the window in the third round of the wait.
    w.pump.onDelay = [&] {
      // The close happens inside the third delay, so the wait must notice it before starting a
      // fourth round.
      if (w.pump.delays.size() == 3) w.view.CloseWindow();
    };
    w.c().ScanCommand();
    EXPECT_FALSE(w.view.open);
  });
  EXPECT_EQ(w.pump.delays.size(), 3u);
  // The session had no pages when it closed, so it ends with 821, as in closing without scanning.
  EXPECT_EQ(r.code, "821");
}

TEST(WorkbenchScan, ScannerFailureIsShownAndTheWaitStillRuns) {
  FakeWorkbench w(kThreeTypes);
  // The scanner fake reports failure. An information box is still shown, and the wait runs its
  // single round because the window turns active after one check.
  w.scanner.result = false;
  w.foreground.activeAfter = 1;
  RunSession(w, [&] { w.c().ScanCommand(); });
  ASSERT_FALSE(w.prompts.messages.empty());
  EXPECT_EQ(w.prompts.messages[0].kind, PromptKind::kInformation);
  EXPECT_EQ(w.prompts.messages[0].text, "系统未安装任何扫描设备!");
  EXPECT_EQ(w.pump.delays.size(), 1u);
}

TEST(WorkbenchScan, SecondScanAppendsOnNoAndStartsOverOnYes) {
  // false is No, which keeps the earlier pages and appends; true is Yes, which clears them. The
  // third scan, in category 2, is the first one over existing pages.
  for (const bool clear : {false, true}) {
    SCOPED_TRACE(clear ? "Yes" : "No");
    FakeWorkbench w(kThreeTypes);
    RunSession(w, [&] {
      const SharedBitmap a = Page(), b = Page(), c = Page(), d = Page();
      Scan(w, {a});
      w.c().GroupBarItemChange(2);
      Scan(w, {b, c});
      w.prompts.answers = {clear};
      Scan(w, {d});
      EXPECT_TRUE(w.prompts.Asked("当前已有扫描文档，要清空原扫描文档吗？"));
      if (clear) {
        // Yes empties every category, not only the active one: category 0 loses page a and the
        // store holds only d.
        EXPECT_EQ(w.c().Store().Count(), 1);
        EXPECT_EQ(CategoryPages(w.c(), 0).size(), 0u);
        EXPECT_EQ(CategoryPages(w.c(), 2), std::vector<const Bitmap*>{d.get()});
        EXPECT_EQ(w.view.categories[0].count, 0);
      } else {
        EXPECT_EQ(CategoryPages(w.c(), 2),
                  (std::vector<const Bitmap*>{b.get(), c.get(), d.get()}));
        EXPECT_EQ(CategoryPages(w.c(), 0), std::vector<const Bitmap*>{a.get()});
      }
      EXPECT_EQ(DocPages(w.c()), CategoryPages(w.c(), 2));
      EXPECT_EQ(w.view.status[0], clear ? "  共1页" : "  共3页");
      // Yes to the quit question at the end, since the pages were never saved.
      w.prompts.answers = {true};
    });
  }
}

// --- the open command ------------------------------------------------------------------------

TEST_F(ViewTest, OpenedBitmapFilesBecomePagesOfTheActiveCategoryAt200Dpi) {
  std::vector<fs::path> files;
  // Ghostscript writes the bitmap files: grey 30 x 40 and colour 50 x 20.
  for (const char* device : {"bmpgray -g30x40", "bmp16m -g50x20"}) {
    const fs::path file = dir_.path() / ("open" + std::to_string(files.size()) + ".bmp");
    const auto r = RunCommandWithStderr(
        "gs -q -dSAFER -dNOPAUSE -dBATCH -r72 -sDEVICE=" + std::string(device) + " -o " +
        Quote(file) + " -c showpage 2>&1");
    // gs output includes stderr, so a failed conversion shows its message.
    ASSERT_EQ(r.exitCode, 0) << r.output;
    files.push_back(file);
  }
  for (const bool clear : {false, true}) {
    SCOPED_TRACE(clear);
    FakeWorkbench w(kTwoTypes);
    NativeString code = "000", message;
    w.view.whileShown = [&] {
      // ScanInto leaves existing pages before the open, which is why base is 2 when they are kept.
      ScanInto(w, 1, 2);
      w.prompts.openFiles = files;
      w.prompts.answers.push_back(clear);
      w.c().btnOpenClick();
    };
    // Op type "2" runs a scan session, and whileShown runs the script once the window is up.
    w.c().DoScan("2", "A0001", "", "", code, message, 1);
    const int base = clear ? 0 : 2;
    ASSERT_EQ(w.c().Store().Count(), base + 2);
    for (int i = 0; i < 2; ++i) {
      const TImgRec& rec = *w.c().Store().GetItems(base + i);
      // Opened files continue the store index and page numbering after any kept pages. They take
      // the active category's tag 1 and 200 dpi, though gs wrote them at 72.
      EXPECT_EQ(rec.FIdx, base + i);
      EXPECT_EQ(rec.FCategoryTag, 1);
      EXPECT_EQ(rec.FResolution, 200);
      EXPECT_EQ(rec.FPageNo, base + i + 1);
    }
    // The sizes show the files were read in order: the grey one is 30 wide, the colour one 20
    // high.
    EXPECT_EQ(w.c().Store().GetItems(base)->FOriginalBmp->Width(), 30);
    EXPECT_EQ(w.c().Store().GetItems(base + 1)->FOriginalBmp->Height(), 20);
    EXPECT_EQ(w.view.cells.size(), static_cast<std::size_t>(base + 2));
    EXPECT_TRUE(w.view.cells.back().selected);
    EXPECT_EQ(w.view.status[0], "  共" + std::to_string(base + 2) + "页");
    EXPECT_EQ(w.view.categories[1].count, base + 2);
  }
}

TEST_F(ViewTest, OpenCommandCancelledOrOnAFileThatIsNoBitmap) {
  FakeWorkbench w(kTwoTypes);
  NativeString code = "000", message;
  w.view.whileShown = [&] {
    // With openFiles empty, the prompt fake behaves as a cancelled dialog.
    w.c().btnOpenClick();  // cancelled: nothing asked, nothing added
    EXPECT_TRUE(w.prompts.messages.empty());
    // The file begins with the BM signature but holds no bitmap. Loading throws, and the store
    // stays empty, so nothing is partly added.
    w.prompts.openFiles = {Write("x.bmp", "BM this is no bitmap")};
    EXPECT_THROW(w.c().btnOpenClick(), std::runtime_error);
    EXPECT_EQ(w.c().Store().Count(), 0);
  };
  w.c().DoScan("2", "A0001", "", "", code, message, 1);
}

}  // namespace
}  // namespace pagrin
