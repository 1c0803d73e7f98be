// The category bar: accordion order, clicks and their events, deleting and
// renumbering headers, page counts, label positions and long names shortened.
#include "UGroupBar.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QPointer>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "Errors.h"
#include "UScanIcoBar.h"
#include "UScanOriginalImg.h"
#include "WidgetResources.h"
#include "support/QtTestSupport.h"
#include "workbench/WidgetTestSupport.h"

namespace pagrin {
namespace {

// One QApplication, created before the first test and shared by every test in this program.
PAGRIN_QT_TEST_APP(QApplication);

// Each layout expectation below is written in header heights: a 500-pixel bar with three headers
// puts the bottom two at 500 - 2 * kH and 500 - kH.
constexpr int kH = TBarItem::kHeight;

// Each test gets a 241 x 500 owner that the bar fills, a page store with no pages, and a log of
// the bar's click and category-change events.
class GroupBarTest : public ::testing::Test {
 protected:
  QWidget owner;
  TScanOriginalImg store;
  // Owned by owner as its Qt child and destroyed with it. The test never deletes it itself.
  TGroupBar* bar = nullptr;
  std::vector<std::string> events;

  void SetUp() override {
    owner.resize(241, 500);
    bar = new TGroupBar(&owner, &store);
    owner.show();
    // Logs a change as the sender's object name followed by the old and new active index, e.g.
    // "change Pnl_2 0 2".
    bar->OnItemChange = [this](TBarItem* sender, int oldIndex, int newIndex) {
      events.push_back("change " + sender->objectName().toStdString() + " " +
                       std::to_string(oldIndex) + " " + std::to_string(newIndex));
    };
  }
  // Clears first, so calling it twice leaves only the second set of headers. Header i is named
  // Pnl_i and logs its clicks as "click Pnl_i".
  void AddItems(int n) {
    bar->Clear();
    for (int i = 0; i < n; ++i) {
      TBarItem* item = bar->Add(i);
      item->SetItemText(QStringLiteral("类别%1").arg(i));
      item->OnBarItemClick = [this](TBarItem* sender) {
        events.push_back("click " + sender->objectName().toStdString());
      };
    }
  }
  int Top(int index) { return bar->GetItems(index)->y(); }
};

// The bar keeps the owner's whole rectangle after the owner is resized, and BarWidth follows the
// new width.
TEST_F(GroupBarTest, FillsItsOwnerAndFollowsItsSize) {
  EXPECT_EQ(bar->geometry(), owner.rect());
  owner.resize(300, 400);
  EXPECT_EQ(bar->geometry(), QRect(0, 0, 300, 400));
  EXPECT_EQ(bar->BarWidth(), 300);
  EXPECT_EQ(bar->objectName(), QStringLiteral("TGroupBar"));
}

// The first call builds two headers and the second clears them and adds three. The first header
// added is the active one.
TEST_F(GroupBarTest, AccordionAfterClearAndThreeAdds) {
  AddItems(2);
  AddItems(3);
  ASSERT_EQ(bar->property("Count").toInt(), 3);
  EXPECT_EQ(bar->property("ActiveItem").value<TBarItem*>(), bar->GetItems(0));
  // With header 0 open, it sits at the top and the other two stack at the bottom.
  bar->SetBarAlign(0);
  EXPECT_EQ(Top(0), 0);
  EXPECT_EQ(Top(1), 500 - 2 * kH);
  EXPECT_EQ(Top(2), 500 - kH);
  // Repeating the layout changes nothing; the strip fills the space between.
  auto* strip = new TScanIcoBar(bar);
  bar->SetBarAlign(0);
  EXPECT_EQ(Top(1), 500 - 2 * kH);
  // The strip runs from the bottom of header 0 (kH) to the top of header 1 (500 - 2kH), so its
  // height is 500 - 3kH.
  EXPECT_EQ(strip->geometry(), QRect(0, kH, 241, 500 - 3 * kH));
}

TEST_F(GroupBarTest, ClickingAHeaderOpensItsCategory) {
  AddItems(4);
  bar->SetBarAlign(0);
  // A click on the header's caption label counts as a click on the header.
  QTest::mouseClick(bar->GetItems(2)->CaptionLabel(), Qt::LeftButton, {}, QPoint(2, 2));
  // The click is reported before the category change. Opening header 2 stacks headers 0 to 2 at
  // the top and leaves only header 3 at the bottom.
  EXPECT_EQ(events, (std::vector<std::string>{"click Pnl_2", "change Pnl_2 0 2"}));
  EXPECT_EQ(bar->ActiveItem(), bar->GetItems(2));
  EXPECT_EQ(Top(0), 0);
  EXPECT_EQ(Top(1), kH);
  EXPECT_EQ(Top(2), 2 * kH);
  EXPECT_EQ(Top(3), 500 - kH);

  events.clear();
  QTest::mouseClick(bar->GetItems(2), Qt::LeftButton, {}, QPoint(100, 5));
  // Clicking the header that is already open reports the click but no change.
  EXPECT_EQ(events, (std::vector<std::string>{"click Pnl_2"}));

  events.clear();
  QTest::mouseClick(bar->GetItems(0), Qt::LeftButton, {}, QPoint(100, 5));
  // Reopening header 0 sends headers 1 to 3 back to the bottom stack.
  EXPECT_EQ(events, (std::vector<std::string>{"click Pnl_0", "change Pnl_0 2 0"}));
  EXPECT_EQ(Top(1), 500 - 3 * kH);
  EXPECT_EQ(Top(2), 500 - 2 * kH);
  EXPECT_EQ(Top(3), 500 - kH);
}

TEST_F(GroupBarTest, DeleteRenumbersLaterHeadersAndKeepsTheirNames) {
  AddItems(3);
  // Indexes 7 and -1 are outside the bar and are ignored without an exception, so only one header
  // is removed.
  bar->Delete(1);
  bar->Delete(7);
  bar->Delete(-1);
  ASSERT_EQ(bar->Count(), 2);
  // The header that was at index 2 now answers to index 1, but its object name is still Pnl_2.
  TBarItem* former2 = bar->GetItems(1);
  EXPECT_EQ(former2->property("ItemIndex").toInt(), 1);
  EXPECT_EQ(former2->objectName(), QStringLiteral("Pnl_2"));
  EXPECT_EQ(bar->findChild<TBarItem*>(QStringLiteral("Pnl_1")), nullptr);
  // An index past the end gives nullptr rather than throwing.
  EXPECT_EQ(bar->GetItems(2), nullptr);
  EXPECT_EQ(bar->ActiveItem(), bar->GetItems(0));
}

TEST_F(GroupBarTest, WithoutAnActiveHeaderAClickIsRefused) {
  test::RecordingPrompter prompter;
  ScopedPrompter scope(prompter);
  AddItems(2);
  // Deleting the active header leaves the bar with no active one.
  bar->Delete(0);
  EXPECT_EQ(bar->ActiveItem(), nullptr);
  events.clear();
  // A mouse click with no active header logs no event. The error goes to the prompter as an error
  // message, so nothing is thrown out of the event handler.
  QTest::mouseClick(bar->GetItems(0), Qt::LeftButton, {}, QPoint(100, 5));
  EXPECT_TRUE(events.empty());
  ASSERT_EQ(prompter.shown.size(), 1u);
  EXPECT_EQ(prompter.shown[0].kind, PromptKind::kError);
  EXPECT_EQ(prompter.shown[0].text, "TGroupBar.ActiveItem 值为空");
  // Calling Click directly, outside any event handler, throws the error instead.
  EXPECT_THROW(bar->GetItems(0)->Click(), EToolkitError);
  // The next header added becomes the active one.
  TBarItem* added = bar->Add(1);
  EXPECT_EQ(bar->ActiveItem(), added);
}

// The owner may rebuild the bar from a click on one of its headers.
TEST_F(GroupBarTest, ClickHandlerMayClearTheBar) {
  AddItems(3);
  QPointer<TBarItem> clicked = bar->GetItems(1);
  // The handler deletes every header, including the one whose click is being handled.
  clicked->OnBarItemClick = [this](TBarItem*) { bar->Clear(); };
  QTest::mouseClick(clicked, Qt::LeftButton, {}, QPoint(100, 5));
  EXPECT_EQ(bar->Count(), 0);
  EXPECT_EQ(bar->ActiveItem(), nullptr);
  // Clear already left no active header, so the click produces no change event.
  EXPECT_TRUE(events.empty());  // no category change for a header that is gone
  // Flushing the deferred deletions leaves the QPointer null, so the clicked header is gone by
  // then.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(clicked.isNull());
}

TEST_F(GroupBarTest, SetBarAlignOutOfRangeChangesNothing) {
  AddItems(3);
  // Opening header 1 puts headers 0 and 1 at the top and header 2 at the bottom; the checks at the
  // end expect this layout.
  bar->SetBarAlign(1);
  for (int bad : {-1, 3}) {
    try {
      bar->SetBarAlign(bad);
      ADD_FAILURE() << bad;
    } catch (const EToolkitError& e) {
      EXPECT_STREQ(e.what(), "数组越界");
    }
  }
  // Neither -1 nor 3 (one past the last of three headers) moved any header.
  EXPECT_EQ(Top(1), kH);
  EXPECT_EQ(Top(2), 500 - kH);
}

TEST_F(GroupBarTest, CountsPagesOfTheStoreDeletedOnesIncluded) {
  const SharedBitmap page = ShareBitmap(Bitmap(8, 8, PixelFormat::pf24bit));
  // The third argument picks the category. Category 0 gets two pages, one of them marked deleted
  // below; category 1 gets one; category 2 gets none.
  store.AddBmp(page, 0, 0, 200);
  store.AddBmp(page, 1, 0, 200);
  store.AddBmp(page, 2, 1, 200);
  store.GetItems(1)->Fdeleted = true;
  AddItems(3);
  // Before ShowCount runs, the count label reads "[0]", whatever the store holds.
  EXPECT_EQ(bar->GetItems(0)->CountLabel()->text(), QStringLiteral("[0]"));
  const char* expected[] = {"[2]", "[1]", "[0]"};
  for (int i = 0; i < 3; ++i) {
    bar->GetItems(i)->ShowCount();
    // The page marked deleted is still counted, so category 0 shows "[2]".
    EXPECT_EQ(bar->GetItems(i)->CountLabel()->text(), QString::fromUtf8(expected[i])) << i;
  }

  QWidget other;
  // A bar built without a store cannot count pages, so ShowCount throws.
  TGroupBar noStore(&other, nullptr);
  TBarItem* item = noStore.Add(0);
  try {
    item->ShowCount();
    ADD_FAILURE();
  } catch (const EToolkitError& e) {
    EXPECT_STREQ(e.what(), "内存出错");
  }
}

TEST_F(GroupBarTest, LabelPositions) {
  AddItems(2);
  // A 241-pixel bar whose widest caption is 60 pixels.
  bar->GetItems(0)->CaptionLabel()->resize(60, 10);
  bar->GetItems(1)->CaptionLabel()->resize(40, 10);
  // MaxLblWidth is the widest caption over all headers, here 60.
  EXPECT_EQ(bar->MaxLblWidth(), 60);
  for (int i = 0; i < 2; ++i) {
    // Worked example for the caption position: (241 - 60) / 2 - 10 = 90 - 10 = 80, the same for
    // every header. The count label sits at 241 - 40 = 201.
    EXPECT_EQ(bar->GetItems(i)->CaptionLabel()->x(), 80);
    EXPECT_EQ(bar->GetItems(i)->CountLabel()->x(), 201);
  }
  // Real captions: as wide as their text; a new width lays them out again.
  bar->GetItems(0)->SetItemText(QStringLiteral("委托报关协议"));
  bar->GetItems(1)->SetItemText(QStringLiteral("发票"));
  // Resizing the owner resizes the bar, which lays the labels out again using the new caption
  // widths.
  owner.resize(300, 500);
  const int widest =
      QFontMetrics(bar->GetItems(0)->CaptionLabel()->font()).horizontalAdvance(QStringLiteral("委托报关协议"));
  EXPECT_EQ(bar->GetItems(0)->CaptionLabel()->width(), widest);
  for (int i = 0; i < 2; ++i) {
    TBarItem* item = bar->GetItems(i);
    EXPECT_EQ(item->CaptionLabel()->x(), (300 - widest) / 2 - 10);
    // The count label is 40 pixels from the right edge: 300 - 40 = 260.
    EXPECT_EQ(item->CountLabel()->x(), 260);
    const int captionHeight = QFontMetrics(item->CaptionLabel()->font()).height();
    const int countHeight = QFontMetrics(item->CountLabel()->font()).height();
    EXPECT_EQ(item->CaptionLabel()->y(), (kH - captionHeight) / 2);
    // Both labels are centred vertically in the header, and the count label sits 2 pixels lower.
    EXPECT_EQ(item->CountLabel()->y(), (kH - countHeight) / 2 + 2);
    EXPECT_EQ(item->CaptionLabel()->font().pixelSize(), 13);  // 10 points
    EXPECT_EQ(item->CountLabel()->font().pixelSize(), 12);    // 9 points
  }
}

// A name too long for the bar is shortened with "…" so that its page count
// stays readable; the header's tooltip holds the whole name. A bar wide
// enough shows it whole again.
TEST_F(GroupBarTest, LongNameIsElidedBeforeItsCount) {
  InitWidgetResources();
  const QString longName =
      QStringLiteral("中华人民共和国海关进口货物报关单及其随附单证（正本）");
  const SharedBitmap page = ShareBitmap(Bitmap(8, 8, PixelFormat::pf24bit));
  // Category 1 gets 12 pages and category 0 gets one, so the long name's header must fit "[12]".
  for (int i = 0; i < 12; ++i) store.AddBmp(page, i, 1, 200);
  store.AddBmp(page, 12, 0, 200);
  const QString names[] = {QStringLiteral("发票"), longName, QStringLiteral("合同")};
  bar->Clear();
  for (int i = 0; i < 3; ++i) {
    TBarItem* item = bar->Add(i);
    item->SetItemText(names[i]);
    item->SetMouseEnterPic(QPixmap(QString::fromLatin1(kBarItemMovePicture)));
    item->SetMouseLeavePic(QPixmap(QString::fromLatin1(kBarItemLeavePicture)));
    item->ShowCount();
  }
  // Opens header 1, so the long-named header is laid out at the top.
  bar->SetBarAlign(1);
  ASSERT_EQ(bar->width(), 241);
  const QFontMetrics metrics(bar->GetItems(1)->CaptionLabel()->font());
  // Fails early if the font is narrow enough for the name to fit, since then nothing would be
  // elided.
  ASSERT_GT(metrics.horizontalAdvance(longName), 241) << "the name must be too long";

  const auto check = [&](bool elided) {
    for (int i = 0; i < 3; ++i) {
      SCOPED_TRACE(i);
      const TBarItem* item = bar->GetItems(i);
      const QLabel* caption = item->CaptionLabel();
      const QLabel* count = item->CountLabel();
      // ItemText always keeps the full name, whatever the caption shows.
      EXPECT_EQ(item->ItemText(), names[i]);
      const bool shortened = elided && i == 1;
      if (shortened) {
        EXPECT_TRUE(caption->text().endsWith(QChar(0x2026))) << caption->text().toStdString();
        // The visible part before the ellipsis is a prefix of the full name.
        EXPECT_TRUE(longName.startsWith(caption->text().chopped(1)));
        EXPECT_EQ(item->toolTip(), longName);
      } else {
        EXPECT_EQ(caption->text(), names[i]);
        EXPECT_EQ(item->toolTip(), QString());
      }
      // Every caption starts inside the header and ends before its count.
      EXPECT_GE(caption->x(), 0);
      EXPECT_EQ(caption->x(), bar->GetItems(0)->CaptionLabel()->x());
      EXPECT_LE(metrics.horizontalAdvance(caption->text()), caption->width());
      // The caption, plus the fixed gap, must end at or before the count label's left edge.
      EXPECT_LE(caption->x() + caption->width() + TGroupBar::kCaptionCountGap, count->x());
      EXPECT_EQ(count->x(), bar->width() - 40);
    }
    EXPECT_EQ(bar->GetItems(1)->CountLabel()->text(), QStringLiteral("[12]"));
  };
  check(true);
  EXPECT_TRUE(test::SaveScreenshot(owner, QStringLiteral("category-bar-long-name")));
  owner.resize(900, 500);
  // At 900 pixels the long name fits, so it is shown whole and its tooltip is empty.
  check(false);
  owner.resize(241, 500);
  // Narrowing the bar again elides the name again, which shows the shortening is recomputed from
  // ItemText and not from the caption already shortened.
  check(true);
}

TEST_F(GroupBarTest, HoverShowsTheOtherPicture) {
  AddItems(1);
  TBarItem* item = bar->GetItems(0);
  item->SetMouseEnterPic(test::Filled(25, 27, QColor(250, 200, 100)));
  item->SetMouseLeavePic(test::Filled(25, 27, QColor(200, 210, 230)));
  // Pixel (3, 3) lies inside the 25 x 27 picture. The leave picture shows until the mouse enters.
  EXPECT_EQ(test::PixelAt(test::Grabbed(*item), 3, 3), QColor(200, 210, 230));
  test::SendEnter(*item);
  EXPECT_EQ(test::PixelAt(test::Grabbed(*item), 3, 3), QColor(250, 200, 100));
  test::SendLeave(*item);
  EXPECT_EQ(test::PixelAt(test::Grabbed(*item), 3, 3), QColor(200, 210, 230));
}

// The eight built-in categories with the strip of the active one, drawn with
// the resource pictures, for a person to look at.
TEST_F(GroupBarTest, ScreenshotWithChineseCategories) {
  InitWidgetResources();
  const QPixmap leave(QString::fromLatin1(kBarItemLeavePicture));
  const QPixmap move(QString::fromLatin1(kBarItemMovePicture));
  ASSERT_EQ(leave.size(), QSize(25, 27));
  ASSERT_EQ(move.size(), QSize(25, 27));
  const char* names[] = {"发票", "装箱清单", "提（运）单", "合同", "其它1", "其它2", "其它3", "委托报关协议"};
  const SharedBitmap page = ShareBitmap(Bitmap(8, 8, PixelFormat::pf24bit));
  // Even-numbered pages go to category 0 and odd ones to category 3, so those headers show [3] and
  // [2].
  for (int i = 0; i < 5; ++i) store.AddBmp(page, i, i % 2 == 0 ? 0 : 3, 200);
  bar->Clear();
  for (int i = 0; i < 8; ++i) {
    TBarItem* item = bar->Add(i);
    item->SetItemText(QString::fromUtf8(names[i]));
    item->SetMouseEnterPic(move);
    item->SetMouseLeavePic(leave);
    item->ShowCount();
  }
  bar->SetBarAlign(0);
  auto* strip = new TScanIcoBar(bar);
  strip->show();
  owner.resize(241, 620);
  owner.show();
  Bitmap thumb(75, 100, PixelFormat::pf24bit);
  for (int y = 0; y < 100; ++y) {
    for (int x = 0; x < 75; ++x) {
      uint8_t* p = thumb.Row(y) + 3 * x;
      p[0] = 235;
      p[1] = 240;
      // In a 24-bit pixel the third byte is red, as the bitmap test shows. The top 12 rows, and
      // every ninth row between x 9 and 65, get red 120 instead of 248, drawing a band and ruled
      // lines on a pale page.
      p[2] = static_cast<uint8_t>(y < 12 || (y % 9 == 0 && x > 8 && x < 66) ? 120 : 248);
    }
  }
  strip->InitItems(3);
  for (int i = 0; i < 3; ++i) strip->DrawIco(i, thumb);
  strip->ShowItems();
  // Item 1 is shown selected, item 2 deleted, and header 3 hovered, so each of these looks appears
  // in one screenshot.
  strip->GetItems(1)->SetSelected(true);
  strip->GetItems(2)->SetDeleted(true);
  test::SendEnter(*bar->GetItems(3));
  EXPECT_TRUE(test::SaveScreenshot(owner, QStringLiteral("category-bar")));
  SUCCEED();
}

}  // namespace
}  // namespace pagrin
