// The workbench controller with scripted fakes: category layouts, the scan
// session's outcomes and close rules, page acquisition inside the focus wait,
// appending and clearing, category switching, and the editing commands.
#include "WorkbenchController.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "WorkbenchFakes.h"

namespace pagrin {
namespace {

using test::FakeWorkbench;
using workbench::DragSource;
using workbench::TWorkbenchController;

const std::vector<std::pair<std::string, std::string>> kThreeTypes = {
    {"00000001", "发票"}, {"00000002", "装箱清单"}, {"00000004", "合同"}};

SharedBitmap Page(PixelFormat format = PixelFormat::pf8bit, int w = 40, int h = 60) {
  Bitmap bmp(w, h, format);
  if (format != PixelFormat::pf1bit) bmp.Row(0)[0] = 77;
  return ShareBitmap(std::move(bmp));
}

// The store's pages of a category in page-number order.
std::vector<const Bitmap*> CategoryPages(TWorkbenchController& c, int tag) {
  std::vector<const Bitmap*> pages;
  for (int n = 1; n <= c.Store().GetMaxPageNo(tag); ++n)
    pages.push_back(c.Store().GetImgRecByPageNo(tag, n).FOriginalBmp.get());
  return pages;
}

std::vector<const Bitmap*> DocPages(TWorkbenchController& c) {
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
SessionResult RunSession(FakeWorkbench& w, const std::function<void()>& script,
                         const NativeString& signmode = "1") {
  w.view.whileShown = script;
  NativeString code = "000", message;
  const bool result = w.c().DoScan(signmode, "A0001", "", test::SharedCertificate().hex, code,
                                   message, 7);
  return {result, code, message};
}

// Scans `pages` into the active category: all delivered inside the focus wait.
void Scan(FakeWorkbench& w, const std::vector<SharedBitmap>& pages, int dpi = 200) {
  for (const SharedBitmap& p : pages) w.scanner.batch.push_back({p, dpi});
  w.foreground.brought = 0;
  w.foreground.activeAfter = static_cast<int>(pages.size());
  w.c().ScanCommand();
  w.scanner.DeliverAll();
}

// --- category layouts -------------------------------------------------------------------

TEST(WorkbenchLayout, CategoryBarForOneBuiltInOneUnknownAndSeveralTypes) {
  {
    SCOPED_TRACE("one built-in type");
    FakeWorkbench w(test::TypeList{{"00000003", "提单"}});
    RunSession(w, [&] {
      ASSERT_EQ(w.view.categories.size(), 1u);
      EXPECT_EQ(w.view.categories[0].text, "提（运）单");
      EXPECT_TRUE(w.view.categories[0].visible);
      EXPECT_FALSE(w.view.choice.panelVisible);
      EXPECT_EQ(w.view.choice.itemIndex, 2);
      EXPECT_EQ(w.view.choice.names.size(), 8u);
    });
  }
  {
    SCOPED_TRACE("one unknown type");
    FakeWorkbench w(test::TypeList{{"12345678", "报关单草稿"}});
    RunSession(w, [&] {
      ASSERT_EQ(w.view.categories.size(), 1u);
      EXPECT_FALSE(w.view.categories[0].visible);
      EXPECT_TRUE(w.view.choice.panelVisible);
      EXPECT_TRUE(w.view.choice.editable);
      EXPECT_EQ(w.view.choice.text, "报关单草稿");
      w.c().FileTypeTextChanged("报关单");
      EXPECT_EQ(w.view.categories[0].text, "报关单");
      EXPECT_EQ(w.c().Categories()[0].text, "报关单");
    });
  }
  {
    SCOPED_TRACE("three types");
    FakeWorkbench w(kThreeTypes);
    RunSession(w, [&] {
      ASSERT_EQ(w.view.categories.size(), 3u);
      EXPECT_EQ(w.view.categories[0].text, "发票");
      EXPECT_EQ(w.view.categories[1].text, "装箱清单");
      EXPECT_EQ(w.view.categories[2].text, "合同");
      EXPECT_EQ(w.view.activeCategory, 0);
      EXPECT_FALSE(w.view.choice.panelVisible);
      EXPECT_EQ(w.view.tabs, std::vector<std::string>{"A0001"});
      EXPECT_EQ(w.view.status[0], "  共0页");
      EXPECT_TRUE(w.view.toolbar);
      EXPECT_TRUE(w.view.scanSaveEnabled);
    });
  }
}

TEST(WorkbenchLayout, NoDocumentTypesDisablesScanAndSaveAndSaysWhy) {
  FakeWorkbench w(test::TypeList{});
  const SessionResult r = RunSession(w, [&] {
    EXPECT_TRUE(w.view.categories.empty());
    EXPECT_FALSE(w.view.scanSaveEnabled);
    EXPECT_EQ(w.view.status[1], "没有文档类型，不能扫描和保存");
    w.c().ScanCommand();
    EXPECT_EQ(w.scanner.scans, 0);
    bool cancel = false;
    w.scanner.handler(0, Page(), cancel, 200);  // a page that arrives anyway
    w.c().SaveCommand();
    w.c().MoveSelectionToCategory(0);
  });
  EXPECT_EQ(w.c().Store().Count(), 0);
  EXPECT_TRUE(w.prompts.messages.empty());
  EXPECT_FALSE(r.result);
  EXPECT_EQ(r.code, "821");
}

TEST(WorkbenchLayout, BarWidthIsCappedAndWrittenBackAtClose) {
  FakeWorkbench w(kThreeTypes);
  EXPECT_EQ(w.c().InitialBarWidth(), 241);
  w.settings.barWidth = 1000;
  EXPECT_EQ(w.c().InitialBarWidth(), 800);
  w.view.barWidth = 333;
  RunSession(w, [] {});
  EXPECT_EQ(w.settings.savedBarWidth, 333);
}

TEST(WorkbenchLayout, AWidthThatCannotBeWrittenDoesNotStopTheClose) {
  FakeWorkbench w(kThreeTypes);
  w.settings.writeError = std::make_exception_ptr(std::filesystem::filesystem_error(
      "cannot open settings lock", "/home/op/.config/pagrin/settings.reg.lock",
      std::make_error_code(std::errc::read_only_file_system)));
  EXPECT_NO_THROW(w.c().FormClose(333));
  EXPECT_TRUE(w.prompts.messages.empty());
}

// --- session outcomes and close rules ------------------------------------------------------

TEST(WorkbenchSession, DoScanOutcomes) {
  struct Case {
    const char* how;
    bool scan;
    std::vector<bool> answers;  // to the quit question
    bool save;
    bool result;
    const char* code;
    const char* message;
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
    w.prompts.answers.assign(c.answers.begin(), c.answers.end());
    const SessionResult r = RunSession(w, [&] {
      if (c.scan) Scan(w, {Page()});
      if (!c.answers.empty()) {
        w.view.CloseWindow();
        EXPECT_EQ(w.view.open, !c.answers.front());
      }
      if (c.save && w.view.open) w.c().SaveCommand();
    });
    EXPECT_EQ(r.result, c.result);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(NativeToStr(r.message), c.message);
    int questions = 0;
    for (const auto& m : w.prompts.messages) questions += m.kind == PromptKind::kQuestion;
    EXPECT_EQ(questions, c.questions);
    EXPECT_FALSE(w.view.open);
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
    NativeString code = "keep";
    auto check = [&] {
      if (c.pages) Scan(w, {Page()});
      if (c.deletedOnly) w.c().DeleteOne();
      if (c.saved) w.c().SaveCommand();
      if (c.saved) return;  // the save closed the window
      w.prompts.answers = {c.answer};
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
      closes = w.c().FormCloseQuery();
      code = w.c().RetCode().empty() ? "keep" : w.c().RetCode();
    }
    EXPECT_EQ(closes, c.closes);
    EXPECT_EQ(w.prompts.Asked("文件尚未保存，确定要退出程序吗？"), c.asked);
    EXPECT_EQ(code, c.code);
  }
}

// A close asked for while DoScan sets the session up (events run there) is
// answered by the close rules of the new session, which then ends unshown; the
// next session is shown as usual.
TEST(WorkbenchSession, CloseAskedWhileTheSessionStarts) {
  FakeWorkbench w(kThreeTypes);
  int shown = 0;
  auto closeWhileClearing = [&] {
    w.view.whileClearing = [&] {
      w.view.whileClearing = nullptr;
      w.view.CloseWindow();
      EXPECT_FALSE(w.settings.savedBarWidth);  // not closed yet
    };
  };
  const struct {
    const char* what;
    bool earlyClose;
    bool scan;  // then close with Yes
    bool shown;
    const char* code;
  } sessions[] = {
      {"first session, closed while starting", true, false, false, "821"},
      {"a session with a page, abandoned", false, true, true, "820"},
      {"closed while starting after it", true, false, false, "821"},
      {"the next one is shown", false, false, true, "821"},
  };
  for (const auto& session : sessions) {
    SCOPED_TRACE(session.what);
    shown = 0;
    w.settings.savedBarWidth.reset();
    if (session.earlyClose) closeWhileClearing();
    w.prompts.answers = {true};
    const SessionResult r = RunSession(w, [&] {
      ++shown;
      if (session.scan) Scan(w, {Page()});
    });
    EXPECT_EQ(shown, session.shown ? 1 : 0);
    EXPECT_FALSE(r.result);
    EXPECT_EQ(r.code, session.code);
    EXPECT_EQ(w.settings.savedBarWidth, w.view.barWidth);
    EXPECT_FALSE(w.view.open);
  }
}

// --- acquisition -----------------------------------------------------------------------

TEST(WorkbenchScan, PagesArrivingInsideTheFocusWaitLandInTheActiveCategory) {
  FakeWorkbench w(kThreeTypes);
  RunSession(w, [&] {
    w.c().GroupBarItemChange(1);
    const std::vector<SharedBitmap> pages = {Page(), Page(PixelFormat::pf1bit), Page()};
    for (const auto& p : pages) w.scanner.batch.push_back({p, 300});
    w.foreground.activeAfter = 3;
    w.c().ScanCommand();
    // Three rounds of 100 ms, one page delivered in each.
    EXPECT_EQ(w.pump.delays, (std::vector<uint32_t>{100, 100, 100}));
    EXPECT_TRUE(w.scanner.pending.empty());
    EXPECT_EQ(CategoryPages(w.c(), 1),
              (std::vector<const Bitmap*>{pages[0].get(), pages[1].get(), pages[2].get()}));
    EXPECT_EQ(DocPages(w.c()), CategoryPages(w.c(), 1));
    for (int i = 0; i < 3; ++i) {
      const TImgRec& rec = *w.c().Store().GetItems(i);
      EXPECT_EQ(rec.FPageNo, i + 1);
      EXPECT_EQ(rec.FResolution, 300);
      EXPECT_EQ(w.c().Cells()[static_cast<std::size_t>(i)].oldBmpIndex, i);
    }
    EXPECT_EQ(w.view.cells, w.c().Cells());
    EXPECT_EQ(w.c().SelectedCells(), std::vector<int>{2});
    EXPECT_EQ(w.view.page, pages[2]);
    EXPECT_EQ(w.view.status[0], "  共3页");
    EXPECT_EQ(w.view.categories[1].count, 3);
    EXPECT_EQ(w.view.categories[0].count, 0);
    EXPECT_GT(w.view.thumbnails, 0);
  });
}

TEST(WorkbenchScan, FocusWaitGivesUpAfterItsLimitAcrossATickWrap) {
  for (const uint32_t start : {1000u, 0xFFFFFF00u}) {
    FakeWorkbench w(kThreeTypes);
    w.clock.tick = start;
    w.foreground.activeAfter = -1;
    w.c().SetFocusWaitLimit(1000);
    RunSession(w, [&] { w.c().ScanCommand(); });
    // Gives up once more than 1000 ms have passed: after the 11th round.
    EXPECT_EQ(w.pump.delays.size(), 11u) << start;
    EXPECT_EQ(w.foreground.brought, 11);
  }
}

TEST(WorkbenchScan, FocusWaitEndsWhenTheWindowClosesDuringIt) {
  FakeWorkbench w(kThreeTypes);
  w.foreground.activeAfter = -1;
  const SessionResult r = RunSession(w, [&] {
    // The operator closes the window in the third round of the wait.
    w.pump.onDelay = [&] {
      if (w.pump.delays.size() == 3) w.view.CloseWindow();
    };
    w.c().ScanCommand();
    EXPECT_FALSE(w.view.open);
  });
  EXPECT_EQ(w.pump.delays.size(), 3u);
  EXPECT_EQ(r.code, "821");
}

TEST(WorkbenchScan, ScannerFailureIsShownAndTheWaitStillRuns) {
  FakeWorkbench w(kThreeTypes);
  w.scanner.result = false;
  w.foreground.activeAfter = 1;
  RunSession(w, [&] { w.c().ScanCommand(); });
  ASSERT_FALSE(w.prompts.messages.empty());
  EXPECT_EQ(w.prompts.messages[0].kind, PromptKind::kInformation);
  EXPECT_EQ(w.prompts.messages[0].text, "系统未安装任何扫描设备!");
  EXPECT_EQ(w.pump.delays.size(), 1u);
}

TEST(WorkbenchScan, SecondScanAppendsOnNoAndStartsOverOnYes) {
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
      w.prompts.answers = {true};
    });
  }
}

TEST(WorkbenchScan, SwitchingCategoriesShowsEachCategorysPagesInOrder) {
  FakeWorkbench w(kThreeTypes);
  RunSession(w, [&] {
    const SharedBitmap a = Page(), b = Page(), c = Page();
    w.c().GroupBarItemChange(1);
    Scan(w, {a, b});
    w.c().GroupBarItemChange(0);
    EXPECT_TRUE(w.view.pagesVisible);
    EXPECT_TRUE(DocPages(w.c()).empty());
    EXPECT_EQ(w.view.status[0], "  共0页");
    w.prompts.answers = {false};
    Scan(w, {c});
    w.c().GroupBarItemChange(1);
    EXPECT_EQ(DocPages(w.c()), (std::vector<const Bitmap*>{a.get(), b.get()}));
    EXPECT_EQ(w.c().Cells()[0].oldBmpIndex, 0);
    EXPECT_EQ(w.c().Cells()[1].oldBmpIndex, 1);
    EXPECT_EQ(w.c().SelectedCells(), std::vector<int>{1});
    EXPECT_EQ(w.view.page, b);
    EXPECT_EQ(w.view.activeCategory, 1);
    w.prompts.answers = {true};
  });
}

// --- editing --------------------------------------------------------------------------

// A session with pages p[0..n) in category 0 and, when asked, q in category 1.
struct Editor {
  FakeWorkbench w{kThreeTypes};
  std::vector<SharedBitmap> p;
  void Session(int n, const std::function<void()>& body) {
    RunSession(w, [&] {
      for (int i = 0; i < n; ++i) p.push_back(Page());
      Scan(w, p);
      body();
      w.prompts.answers = {true};
    });
  }
  void Select(std::vector<int> cells) {
    w.c().IcoBarItemChanged(cells.empty() ? -1 : cells.back(), cells);
  }
};
struct EditFixture : ::testing::Test, Editor {};

TEST_F(EditFixture, TurnsNeedExactlyOneSelectedPageAndReplaceTheScanEverywhere) {
  Session(2, [&] {
    Select({});
    w.c().RotateSelectedPage(1);
    Select({0, 1});
    w.c().RotateSelectedPage(1);
    ASSERT_EQ(w.prompts.messages.size(), 2u);
    EXPECT_EQ(w.prompts.messages[0].text, "请先选择缩图");
    EXPECT_EQ(w.prompts.messages[1].text, "旋转操作不能多选，请确认");
    EXPECT_EQ(w.prompts.messages[1].kind, PromptKind::kWarning);

    Select({0});
    w.c().RotateSelectedPage(1);
    const TImgRec& rec = *w.c().Store().GetItems(0);
    EXPECT_EQ(rec.FOriginalBmp->Width(), 60);
    EXPECT_EQ(rec.FOriginalBmp.get(), DocPages(w.c())[0]);
    EXPECT_EQ(w.view.page, rec.FOriginalBmp);
    EXPECT_EQ(rec.BarImgLeft, 7);
    EXPECT_EQ(rec.BarImgTop, 9);
    w.c().RotateSelectedPage(-1);
    w.c().RotateSelectedPage(1);
    w.c().RotateSelectedPage(1);
    w.c().RotateSelectedPage(1);
    w.c().RotateSelectedPage(1);
    EXPECT_TRUE(Bitmap::SamePixels(*w.c().Store().GetItems(0)->FOriginalBmp, *p[0]));
  });
}

TEST_F(EditFixture, DeleteAndRestoreMarksReachStripDocumentAndStore) {
  Session(4, [&] {
    Select({0, 1, 3});
    w.c().DeleteOne();  // more than one selected: nothing
    EXPECT_FALSE(w.c().Cells()[0].deleted);
    w.c().PopDelete();
    for (const int i : {0, 1, 3}) {
      EXPECT_TRUE(w.c().Cells()[static_cast<std::size_t>(i)].deleted);
      EXPECT_TRUE(w.view.cells[static_cast<std::size_t>(i)].deleted);
      EXPECT_TRUE(w.c().Documents().ActiveDoc()->Pages(i)->Deleted);
      EXPECT_TRUE(w.c().Store().GetItems(i)->Fdeleted);
    }
    EXPECT_FALSE(w.c().Store().GetItems(2)->Fdeleted);
    // The marks survive a switch of category.
    w.c().GroupBarItemChange(1);
    w.c().GroupBarItemChange(0);
    EXPECT_TRUE(w.c().Cells()[1].deleted);
    EXPECT_TRUE(w.c().Documents().ActiveDoc()->Pages(1)->Deleted);
    Select({0, 1, 3});
    w.c().PopUnDelete();
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(w.c().Store().GetItems(i)->Fdeleted);
    Select({2});
    w.c().DeleteOne();
    EXPECT_TRUE(w.c().Store().GetItems(2)->Fdeleted);
    w.c().DeleteOne();  // already marked
    w.c().UnDeleteOne();
    EXPECT_FALSE(w.c().Store().GetItems(2)->Fdeleted);
  });
}

TEST(WorkbenchEdit, NewPageNumbers) {
  struct Case {
    const char* text;
    bool hides;
    std::vector<int> order;  // of p, by page number afterwards
  };
  const Case cases[] = {
      {"1", true, {2, 0, 1}},
      {"3", true, {0, 1, 2}},
      {"0", true, {0, 1, 2}},
      {"4", true, {0, 1, 2}},
      {"abc", false, {0, 1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Editor e;
    auto& w = e.w;
    auto& p = e.p;
    e.Session(3, [&] {
      auto Select = [&](std::vector<int> cells) { e.Select(std::move(cells)); };
      Select({2});
      w.c().PopChangeIndex();
      EXPECT_EQ(w.view.positionEdit, 2);
      EXPECT_EQ(w.c().ChangePageNumber(c.text), c.hides);
      EXPECT_EQ(w.view.positionEdit, c.hides ? -1 : 2);
      std::vector<const Bitmap*> expected;
      for (const int i : c.order) expected.push_back(p[static_cast<std::size_t>(i)].get());
      EXPECT_EQ(CategoryPages(w.c(), 0), expected);
      EXPECT_EQ(DocPages(w.c()), expected);
      // The moved page stays selected.
      const int selected = w.c().SelectedCells().at(0);
      EXPECT_EQ(DocPages(w.c())[static_cast<std::size_t>(selected)], p[2].get());
    });
  }
}

TEST_F(EditFixture, JumpsAndBrowsing) {
  Session(3, [&] {
    Select({0});
    for (const char* bad : {"0", "4", "-1"}) {
      w.prompts.messages.clear();
      w.c().JumpToPage(bad);
      ASSERT_EQ(w.prompts.messages.size(), 1u) << bad;
      EXPECT_EQ(w.prompts.messages[0].text, "不存在该页");
    }
    w.prompts.messages.clear();
    w.c().JumpToPage("abc");
    EXPECT_EQ(w.prompts.messages.at(0).text, "请输入正确的页码");
    w.c().JumpToPage("2");
    EXPECT_EQ(w.c().SelectedCells(), std::vector<int>{1});
    EXPECT_EQ(w.view.jumpText, "2");
    EXPECT_EQ(w.view.page, p[1]);
    w.c().Last();
    EXPECT_EQ(w.c().SelectedCells(), std::vector<int>{2});
    w.c().Next();
    EXPECT_EQ(w.c().SelectedCells(), std::vector<int>{2});
    w.c().ViewerPageChange(1);
    EXPECT_EQ(w.c().SelectedCells(), std::vector<int>{1});
    w.c().ViewerPageChange(2);
    EXPECT_EQ(w.c().SelectedCells(), std::vector<int>{2});
    w.c().First();
    EXPECT_EQ(w.c().SelectedCells(), std::vector<int>{0});
    w.c().Prior();
    EXPECT_EQ(w.c().SelectedCells(), std::vector<int>{0});
    Select({0, 2});
    w.c().Next();  // only with exactly one selected
    EXPECT_EQ(w.c().SelectedCells(), (std::vector<int>{0, 2}));
  });
}

TEST_F(EditFixture, ViewModesAreRememberedPerPage) {
  Session(2, [&] {
    Select({0});
    w.view.imagePos = {-30, -40};
    w.c().OnViewModeChosen(vmFitWidth);
    const TImgRec& rec = *w.c().Store().GetItems(0);
    EXPECT_EQ(rec.FViewMode, vmFitWidth);
    EXPECT_EQ(rec.BarImgLeft, -30);
    w.view.imagePos = {-5, -6};
    w.c().ViewerImageMouseUp();
    EXPECT_EQ(rec.BarImgTop, -6);
    Select({1});
    EXPECT_EQ(w.view.mode, vmFitPage);
    Select({0});
    EXPECT_EQ(w.view.mode, vmFitWidth);
  });
}

TEST_F(EditFixture, MovingSelectedPagesToAnotherCategoryKeepsTheirOrder) {
  Session(4, [&] {
    const SharedBitmap q = Page();
    w.c().GroupBarItemChange(1);
    w.prompts.answers = {false};
    Scan(w, {q});
    w.c().GroupBarItemChange(0);
    Select({0, 2, 3});
    EXPECT_FALSE(w.c().BarItemDragOver(0, DragSource::kThumbnail));  // the active category
    EXPECT_FALSE(w.c().BarItemDragOver(1, DragSource::kViewerImage));  // viewer, 3 selected
    EXPECT_TRUE(w.c().BarItemDragOver(1, DragSource::kThumbnail));
    w.c().EndDragOnCategory(1, DragSource::kThumbnail);
    EXPECT_EQ(CategoryPages(w.c(), 1),
              (std::vector<const Bitmap*>{q.get(), p[0].get(), p[2].get(), p[3].get()}));
    EXPECT_EQ(CategoryPages(w.c(), 0), std::vector<const Bitmap*>{p[1].get()});
    EXPECT_EQ(DocPages(w.c()), std::vector<const Bitmap*>{p[1].get()});
    EXPECT_EQ(w.view.categories[0].count, 1);
    EXPECT_EQ(w.view.categories[1].count, 4);
    EXPECT_EQ(w.view.status[0], "  共1页");
    for (int tag : {0, 1})
      for (int n = 1; n <= w.c().Store().GetMaxPageNo(tag); ++n)
        EXPECT_EQ(w.c().Store().GetImgRecByPageNo(tag, n).FCategoryTag, tag);
  });
}

TEST_F(EditFixture, DraggingAThumbnailOntoAnotherRenumbersIt) {
  Session(3, [&] {
    Select({0});
    // The first drag-over event comes from the dragged cell itself.
    EXPECT_TRUE(w.c().IcoBarDragOver(2, 2, DragSource::kThumbnail));
    EXPECT_EQ(w.c().SelectedCells(), std::vector<int>{2});
    EXPECT_TRUE(w.c().IcoBarDragOver(2, 0, DragSource::kThumbnail));  // decision kept
    w.c().EndDragOnCell(2, 0);
    EXPECT_EQ(CategoryPages(w.c(), 0),
              (std::vector<const Bitmap*>{p[2].get(), p[0].get(), p[1].get()}));
    EXPECT_EQ(w.c().SelectedCells(), std::vector<int>{0});
    // Another drag, with two cells selected: refused and nothing moves.
    Select({0, 1});
    EXPECT_FALSE(w.c().IcoBarDragOver(0, 0, DragSource::kThumbnail));
    w.c().EndDragOnCell(0, 2);
    EXPECT_EQ(CategoryPages(w.c(), 0)[0], p[2].get());
  });
}

// A thumbnail whose drag first passes over another thumbnail is refused there,
// and the refusal holds for the rest of the drag.
TEST_F(EditFixture, AThumbnailFirstDraggedOverAnotherIsRefused) {
  Session(3, [&] {
    Select({0});
    EXPECT_FALSE(w.c().IcoBarDragOver(0, 2, DragSource::kThumbnail));
    EXPECT_FALSE(w.c().IcoBarDragOver(0, 0, DragSource::kThumbnail));
    w.c().IcoBarDragDrop();
  });
}

// The viewer's image as drag source: it moves the one selected page to another
// category; over thumbnails it only selects, and its drop there renumbers nothing.
TEST_F(EditFixture, DraggingTheViewersPage) {
  Session(3, [&] {
    Select({0});
    // The first drag-over selects the thumbnail under the pointer; later ones
    // keep that decision.
    EXPECT_TRUE(w.c().IcoBarDragOver(-1, 1, DragSource::kViewerImage));
    EXPECT_EQ(w.c().SelectedCells(), std::vector<int>{1});
    EXPECT_TRUE(w.c().IcoBarDragOver(-1, 2, DragSource::kViewerImage));
    w.c().EndDragOnCell(-1, 2);
    EXPECT_EQ(CategoryPages(w.c(), 0),
              (std::vector<const Bitmap*>{p[0].get(), p[1].get(), p[2].get()}));

    Select({0, 2});  // the viewer shows one page: not with two selected
    EXPECT_FALSE(w.c().BarItemDragOver(1, DragSource::kViewerImage));
    w.c().EndDragOnCategory(1, DragSource::kViewerImage);
    EXPECT_EQ(CategoryPages(w.c(), 1), std::vector<const Bitmap*>{});

    Select({2});
    EXPECT_FALSE(w.c().BarItemDragOver(0, DragSource::kViewerImage));  // the active category
    EXPECT_TRUE(w.c().BarItemDragOver(1, DragSource::kViewerImage));
    w.c().EndDragOnCategory(1, DragSource::kViewerImage);
    EXPECT_EQ(CategoryPages(w.c(), 1), std::vector<const Bitmap*>{p[2].get()});
    EXPECT_EQ(DocPages(w.c()), (std::vector<const Bitmap*>{p[0].get(), p[1].get()}));
    EXPECT_EQ(w.view.categories[1].count, 1);
  });
}

TEST(WorkbenchStatus, SignatureStatusTextsAndColours) {
  struct Case {
    const char* status;
    const char* text;
    workbench::StatusColour colour;
  };
  const Case cases[] = {
      {"0", "未签名", workbench::StatusColour::kBlue},
      {"1", "签名有效", workbench::StatusColour::kGreen},
      {"2", "签名无效", workbench::StatusColour::kRed},
      {"", "签名未知", workbench::StatusColour::kBlack},
      {"7", "签名未知", workbench::StatusColour::kBlack},
  };
  for (const Case& c : cases) {
    FakeWorkbench w(kThreeTypes);
    RunSession(w, [&] {
      w.c().Documents().ActiveDoc()->SignInfo().signStatus = c.status;
      w.c().PageTabChanged(0);
      EXPECT_EQ(w.view.status[2], c.text) << c.status;
    });
    EXPECT_EQ(workbench::SignStatusColour(c.text), c.colour) << c.text;
  }
}

TEST(WorkbenchKeys, CtrlAndShiftTracking) {
  FakeWorkbench w(kThreeTypes);
  w.c().KeyDown(workbench::kKeyControl);
  EXPECT_TRUE(w.view.ctrl);
  w.c().KeyDown('A');  // any other key ends the multiple selection
  EXPECT_FALSE(w.view.ctrl);
  EXPECT_FALSE(w.view.shift);
  w.c().KeyDown(workbench::kKeyShift);
  EXPECT_TRUE(w.view.shift);
  w.c().KeyUp(workbench::kKeyControl);
  EXPECT_TRUE(w.view.shift);
  w.c().KeyUp(workbench::kKeyShift);
  EXPECT_FALSE(w.view.shift);
}

}  // namespace
}  // namespace pagrin
