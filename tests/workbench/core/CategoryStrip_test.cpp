// The category strip through the controller with scripted fakes: the category
// bar's layouts, switching categories, the editing and navigation commands,
// the drag decisions, the signature status and its box, and the Ctrl/Shift
// tracking.
#include "CategoryStrip.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "UVuZUVDocs.h"
#include "ControllerTestSupport.h"

namespace pagrin {
namespace {

using test::CategoryPages;
using test::DocPages;
using test::FakeWorkbench;
using test::kThreeTypes;
using test::kTwoTypes;
using test::Page;
using test::RunSession;
using test::Scan;
using test::Utf8;
using test::ViewTest;
using workbench::DragSource;

// --- the category bar --------------------------------------------------------------------

TEST(WorkbenchLayout, CategoryBarForOneBuiltInOneUnknownAndSeveralTypes) {
  {
    SCOPED_TRACE("one built-in type");
    FakeWorkbench w(test::TypeList{{"00000003", "提单"}});
    RunSession(w, [&] {
      // SCOPED_TRACE names the case in failure output, because the three blocks run the same kind
      // of assertions on separate fakes. For this type code the bar shows a text other than the
      // passed name. The choice panel stays hidden, with item 2 chosen among 8 names.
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
    // An unknown code hides its category and opens the editable choice panel with the passed name.
    // Editing that text renames the category in both the view and the controller's list.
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
    // Before any scan, three types give three categories in the given order with the first active.
    // There is one tab, a status of zero pages, and the toolbar and scan-save enabled.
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

// Pages scanned into category 1 stay with it while category 0 is scanned. Switching back restores
// them with their old indices, selects the last one and shows it in the viewer.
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
    // Queues a false answer for the fake's prompts during this second scan. The checks below show
    // that category 1 still holds a and b afterwards.
    w.prompts.answers = {false};
    Scan(w, {c});
    w.c().GroupBarItemChange(1);
    EXPECT_EQ(DocPages(w.c()), (std::vector<const Bitmap*>{a.get(), b.get()}));
    EXPECT_EQ(w.c().Cells()[0].oldBmpIndex, 0);
    EXPECT_EQ(w.c().Cells()[1].oldBmpIndex, 1);
    EXPECT_EQ(w.c().SelectedCells(), std::vector<int>{1});
    EXPECT_EQ(w.view.page, b);
    EXPECT_EQ(w.view.activeCategory, 1);
    // Leaves a true answer queued for prompts raised once the body returns, as Editor::Session
    // does.
    w.prompts.answers = {true};
  });
}

// --- editing --------------------------------------------------------------------------

// A session with pages p[0..n) in category 0 and, when asked, q in category 1.
struct Editor {
  // Each Editor owns a fresh three-type fake. p keeps the scanned pages so that tests can compare
  // the controller's bitmaps by pointer.
  FakeWorkbench w{kThreeTypes};
  std::vector<SharedBitmap> p;
  // Scans n new pages into the active category 0 before running body inside the session.
  void Session(int n, const std::function<void()>& body) {
    RunSession(w, [&] {
      for (int i = 0; i < n; ++i) p.push_back(Page());
      Scan(w, p);
      body();
      w.prompts.answers = {true};
    });
  }
  // Passes the last listed cell as the focused index, or -1 for an empty list, together with the
  // whole selection.
  void Select(std::vector<int> cells) {
    w.c().IcoBarItemChanged(cells.empty() ? -1 : cells.back(), cells);
  }
};
// Joins gtest's Test with Editor, so TEST_F bodies reach w, p, Session and Select directly.
struct EditFixture : ::testing::Test, Editor {};

// With no selection, or with two pages selected, rotation only prompts: first a plain message,
// then a warning. With one page selected it swaps the stored scan.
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
    // Rotation replaces the bitmap in the store. The document and the viewer both point at that
    // same new bitmap, while the record's offsets read 7 and 9.
    EXPECT_EQ(rec.FOriginalBmp.get(), DocPages(w.c())[0]);
    EXPECT_EQ(w.view.page, rec.FOriginalBmp);
    EXPECT_EQ(rec.BarImgLeft, 7);
    EXPECT_EQ(rec.BarImgTop, 9);
    // Net turns since the first rotation: +1 -1 +1 +1 +1 +1 = 4 quarter turns. That is one full
    // turn, so the pixels match p[0] again.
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
    // DeleteOne acts only on a single selection. PopDelete marks every selected cell in four
    // places: controller cells, view cells, document pages and store records. Unselected cell 2
    // stays clear.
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
    // PopUnDelete clears all three marks; the loop checks every record, 0 through 3.
    w.c().PopUnDelete();
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(w.c().Store().GetItems(i)->Fdeleted);
    Select({2});
    w.c().DeleteOne();
    EXPECT_TRUE(w.c().Store().GetItems(2)->Fdeleted);
    // A second DeleteOne on a marked page changes nothing, and UnDeleteOne then clears it.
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
  // The selected p[2] holds page 3 of 3. "1" moves it first, giving order 2,0,1. "3" is its own
  // number, while "0" and "4" fall outside 1..3: all three close the editor and leave the order
  // unchanged. "abc" returns false and keeps the editor open.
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
      // positionEdit holds the selected cell index while the editor is open and -1 once it is
      // hidden.
      EXPECT_EQ(w.view.positionEdit, 2);
      EXPECT_EQ(w.c().ChangePageNumber(c.text), c.hides);
      EXPECT_EQ(w.view.positionEdit, c.hides ? -1 : 2);
      std::vector<const Bitmap*> expected;
      for (const int i : c.order) expected.push_back(p[static_cast<std::size_t>(i)].get());
      EXPECT_EQ(CategoryPages(w.c(), 0), expected);
      EXPECT_EQ(DocPages(w.c()), expected);
      // The moved page stays selected.
      const int selected = w.c().SelectedCells().at(0);
      // The selection follows the page. With "1" the selected cell is 0, which holds p[2].
      EXPECT_EQ(DocPages(w.c())[static_cast<std::size_t>(selected)], p[2].get());
    });
  }
}

TEST_F(EditFixture, JumpsAndBrowsing) {
  Session(3, [&] {
    Select({0});
    // Each of these falls outside 1..3 and yields exactly one "not found" message. Non-numeric
    // text gets a different message, and the messages are cleared before every try.
    for (const char* bad : {"0", "4", "-1"}) {
      w.prompts.messages.clear();
      w.c().JumpToPage(bad);
      ASSERT_EQ(w.prompts.messages.size(), 1u) << bad;
      EXPECT_EQ(w.prompts.messages[0].text, "不存在该页");
    }
    w.prompts.messages.clear();
    w.c().JumpToPage("abc");
    EXPECT_EQ(w.prompts.messages.at(0).text, "请输入正确的页码");
    // Page text is one-based, so "2" selects cell 1, echoes the text in the jump box and shows
    // p[1].
    w.c().JumpToPage("2");
    EXPECT_EQ(w.c().SelectedCells(), std::vector<int>{1});
    EXPECT_EQ(w.view.jumpText, "2");
    EXPECT_EQ(w.view.page, p[1]);
    w.c().Last();
    EXPECT_EQ(w.c().SelectedCells(), std::vector<int>{2});
    // Last then Next stays on cell 2, and First then Prior stays on cell 0: browsing stops at the
    // ends and does not wrap.
    w.c().Next();
    EXPECT_EQ(w.c().SelectedCells(), std::vector<int>{2});
    // ViewerPageChange takes a zero-based index that maps straight to a cell.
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
    // The viewer's image position is read when the mode is chosen and saved into the selected
    // page's record with the mode.
    w.view.imagePos = {-30, -40};
    w.c().OnViewModeChosen(vmFitWidth);
    const TImgRec& rec = *w.c().Store().GetItems(0);
    EXPECT_EQ(rec.FViewMode, vmFitWidth);
    EXPECT_EQ(rec.BarImgLeft, -30);
    w.view.imagePos = {-5, -6};
    // Releasing the mouse on the image saves the current position (-5,-6) into the same record.
    w.c().ViewerImageMouseUp();
    EXPECT_EQ(rec.BarImgTop, -6);
    Select({1});
    // Page 1 was never set and shows vmFitPage, while page 0 brings back its stored vmFitWidth.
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
    // Dragging over the active category is refused. The viewer image is refused while three pages
    // are selected, and only thumbnails may carry several.
    EXPECT_FALSE(w.c().BarItemDragOver(0, DragSource::kThumbnail));  // the active category
    EXPECT_FALSE(w.c().BarItemDragOver(1, DragSource::kViewerImage));  // viewer, 3 selected
    EXPECT_TRUE(w.c().BarItemDragOver(1, DragSource::kThumbnail));
    w.c().EndDragOnCategory(1, DragSource::kThumbnail);
    // The moved pages follow q in their old order: category 1 becomes q,p0,p2,p3 and category 0
    // keeps p1. The bar counts become 1 and 4, and the status line shows one page.
    EXPECT_EQ(CategoryPages(w.c(), 1),
              (std::vector<const Bitmap*>{q.get(), p[0].get(), p[2].get(), p[3].get()}));
    EXPECT_EQ(CategoryPages(w.c(), 0), std::vector<const Bitmap*>{p[1].get()});
    EXPECT_EQ(DocPages(w.c()), std::vector<const Bitmap*>{p[1].get()});
    EXPECT_EQ(w.view.categories[0].count, 1);
    EXPECT_EQ(w.view.categories[1].count, 4);
    EXPECT_EQ(w.view.status[0], "  共1页");
    // Every page number from 1 to each category's maximum resolves to a record carrying that
    // category's tag, so the renumbering leaves no gaps or strays.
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
    // The acceptance decided on the first event is reused over cell 0 without being checked again.
    EXPECT_TRUE(w.c().IcoBarDragOver(2, 0, DragSource::kThumbnail));  // decision kept
    // Dropping cell 2 onto cell 0 gives p[2] page number 1. The others shift to 0,1 → p[0],p[1],
    // and the selection follows to cell 0.
    w.c().EndDragOnCell(2, 0);
    EXPECT_EQ(CategoryPages(w.c(), 0),
              (std::vector<const Bitmap*>{p[2].get(), p[0].get(), p[1].get()}));
    EXPECT_EQ(w.c().SelectedCells(), std::vector<int>{0});
    // Another drag, with two cells selected: refused and nothing moves.
    Select({0, 1});
    // A refused drag makes the later EndDragOnCell(0,2) move nothing, so p[2] stays first.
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
    // The source is cell 0, but the first event comes over cell 2. The refusal then holds even
    // over cell 0 itself.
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
    // A viewer drop on a thumbnail leaves the order p0,p1,p2 as it was.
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
    // The one selected page p[2] moves to category 1. Category 0 keeps p0,p1 and category 1's
    // count becomes 1.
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
  // Codes "0", "1" and "2" map to their own texts and colours. An empty code and any other code,
  // such as "7", share the unknown text and black.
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
      // The tab change refreshes status field 2 from the active document's sign info.
      w.c().PageTabChanged(0);
      EXPECT_EQ(w.view.status[2], c.text) << c.status;
    });
    // SignStatusColour works from the shown text rather than the code, and runs after the session
    // has ended.
    EXPECT_EQ(workbench::SignStatusColour(c.text), c.colour) << c.text;
  }
}

TEST(WorkbenchKeys, CtrlAndShiftTracking) {
  // Key tracking is checked without RunSession; the view's ctrl and shift flags change on key
  // events alone.
  FakeWorkbench w(kThreeTypes);
  w.c().KeyDown(workbench::kKeyControl);
  EXPECT_TRUE(w.view.ctrl);
  w.c().KeyDown('A');  // any other key ends the multiple selection
  EXPECT_FALSE(w.view.ctrl);
  EXPECT_FALSE(w.view.shift);
  w.c().KeyDown(workbench::kKeyShift);
  EXPECT_TRUE(w.view.shift);
  // Releasing Ctrl leaves Shift set, so the two flags are tracked independently.
  w.c().KeyUp(workbench::kKeyControl);
  EXPECT_TRUE(w.view.shift);
  w.c().KeyUp(workbench::kKeyShift);
  EXPECT_FALSE(w.view.shift);
}

// --- the signature box -----------------------------------------------------------------------

TEST_F(ViewTest, SignatureBoxAnswersOnlyOverTheStatusBarsRightEnd) {
  FakeWorkbench w(kTwoTypes);
  NativeString code = "000", message;
  // The checks run from whileShown while DoScan shows the window. DoScan at the end is what starts
  // them.
  w.view.whileShown = [&] {
    // With an 800x30 bar the cases place the box's area at x 701..794 and y 6..24. For example,
    // x=700 and x=795 miss, as do y=5 and y=25.
    constexpr int kW = 800, kH = 30;
    struct Case {
      int x, y;
      bool shown;
    } cases[] = {
        {kW - 50, 15, true},  {kW - 100, 15, false}, {kW - 99, 15, true}, {kW - 5, 15, false},
        {kW - 6, 6, true},    {kW - 50, 5, false},   {kW - 50, kH - 6, true},
        {kW - 50, kH - 5, false}, {10, 15, false},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
      w.c().StatusBarMouseMove(c.x, c.y, kW, kH);
      EXPECT_EQ(w.view.signBox.has_value(), c.shown);
      // The leave call hides the box between cases, so each case starts with none shown.
      w.c().OnSignBoxLeave();
    }
    // In a scan session the box has no signature to tell of.
    w.c().StatusBarMouseMove(kW - 50, 15, kW, kH);
    ASSERT_TRUE(w.view.signBox.has_value());
    // Status is unknown and the four certificate fields stay empty.
    EXPECT_EQ(*w.view.signBox, (workbench::SignBoxTexts{"签名未知", "", "", "", ""}));
    // A tab change hides it.
    w.c().PageTabChanged(0);
    EXPECT_FALSE(w.view.signBox.has_value());
  };
  w.c().DoScan("2", "A0001", "", "", code, message, 1);
}

TEST_F(ViewTest, SignatureBoxOfASignedPdfShowsItsCertificate) {
  FakeWorkbench w(kTwoTypes);
  TMemoryStream pdf(test::CardSignedPdf());
  // ViewPDF opens the signed document from the memory stream, with no scan session around it.
  w.c().ViewPDF("1", 1, "signed", "", &pdf, false);
  w.c().StatusBarMouseMove(750, 15, 800, 30);
  ASSERT_TRUE(w.view.signBox.has_value());
  const TSignInfo& info = w.c().Documents().ActiveDoc()->SignInfo();
  EXPECT_EQ(w.view.signBox->status, "签名有效");
  // Each box field is the matching sign info field converted by Utf8.
  EXPECT_EQ(w.view.signBox->owner, Utf8(info.certOwner));
  EXPECT_EQ(w.view.signBox->validFrom, Utf8(info.certQxqq));
  EXPECT_EQ(w.view.signBox->validTo, Utf8(info.certQxqz));
  EXPECT_EQ(w.view.signBox->signTime, Utf8(info.signDatetime));
  // The date texts pass through unchanged: 8 characters for the start of validity and 14 for the
  // signing time.
  EXPECT_EQ(w.view.signBox->validFrom.size(), 8u);
  EXPECT_EQ(w.view.signBox->signTime.size(), 14u);
}

}  // namespace
}  // namespace pagrin
