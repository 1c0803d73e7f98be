// The thumbnail strip: columns and cell places, selection by click, Ctrl and
// Shift (held keys seen as key events), Pack, Delete, MoveItem, scrolling,
// dragging by synthetic mouse events and what a cell draws.
#include "UScanIcoBar.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>
#include <string>
#include <vector>

#include "BgrColor.h"
#include "UGroupBar.h"
#include "SongFont.h"
#include "support/QtTestSupport.h"
#include "workbench/WidgetTestSupport.h"

namespace pagrin {
namespace {

using test::Grabbed;
using test::PixelAt;

PAGRIN_QT_TEST_APP(QApplication);

Bitmap Thumbnail(uint8_t grey, int w = 75, int h = 100) {
  Bitmap bmp(w, h, PixelFormat::pf24bit);
  for (int y = 0; y < h; ++y) std::fill_n(bmp.Row(y), bmp.RowBytes(), grey);
  return bmp;
}

// A page viewer showing a page, linked with the strip.
struct LinkedViewer {
  explicit LinkedViewer(TScanIcoBar* strip) {
    viewer.resize(300, 400);
    strip->SetIcoBarViewer(&viewer);
    Show();
  }
  void Show() { viewer.DisplayBitmap(ShareBitmap(Thumbnail(120))); }
  bool Showing() const { return viewer.Bitmap() != nullptr; }
  TScanIcoBarViewer viewer;
};

class StripTest : public ::testing::Test {
 protected:
  QWidget window;
  TScanIcoBar* strip = nullptr;
  std::unique_ptr<IcoBarKeyWatcher> keys;
  int scrolls = 0;

  void SetUp() override {
    window.resize(700, 900);
    strip = new TScanIcoBar(&window);
    strip->setGeometry(0, 0, 235, 600);
    keys = std::make_unique<IcoBarKeyWatcher>(strip);
    strip->OnScroll = [this](QObject*) { ++scrolls; };
    window.show();
  }
  void TearDown() override {
    // Leave no key held for the next test.
    strip->SetCtrlDown(false);
    strip->SetShiftDown(false);
  }
  void Fill(int n) {
    strip->InitItems(n);
    const Bitmap thumb = Thumbnail(200);
    for (int i = 0; i < n; ++i) strip->DrawIco(i, thumb);
    strip->ShowItems();
  }
  TScanImageItem* Cell(int i) { return strip->GetItems(i); }
  std::vector<int> Selected() {
    std::vector<int> out;
    for (int i = 0; i < strip->Count(); ++i) {
      if (Cell(i)->property("Selected").toBool()) out.push_back(i);
    }
    return out;
  }
  void Select(std::vector<int> indices) {
    strip->ClearSelections();
    strip->SetCtrlDown(true);
    for (int i : indices) Cell(i)->SetSelected(true);
    strip->SetCtrlDown(false);
  }
  void ClickWith(Qt::Key key, int index, Qt::MouseButton button = Qt::LeftButton) {
    QTest::keyPress(strip, key);
    QTest::mouseClick(Cell(index), button, {}, QPoint(50, 50));
    QTest::keyRelease(strip, key);
  }
};

TEST_F(StripTest, ColumnsFollowTheWidth) {
  EXPECT_EQ(strip->objectName(), QStringLiteral("TScanIcoBar"));
  Fill(3);
  EXPECT_EQ(strip->property("Cols").toInt(), 2);  // 235 pixels
  const struct {
    int width;
    int cols;
  } steps[] = {{217, 1}, {117, 1}, {235, 2}, {117, 2}, {17, 2}, {330, 3}, {318, 3}};
  scrolls = 0;
  for (const auto& s : steps) {
    strip->resize(s.width, 600);
    EXPECT_EQ(strip->Cols(), s.cols) << s.width;
  }
  EXPECT_EQ(scrolls, 3);  // one per change of the count: 2->1, 1->2, 2->3
}

TEST_F(StripTest, CellPlaces) {
  Fill(8);
  scrolls = 0;
  ASSERT_EQ(strip->Cols(), 2);
  EXPECT_EQ(strip->property("Count").toInt(), 8);
  EXPECT_EQ(Cell(5)->x(), 100);
  EXPECT_EQ(strip->ItemTop(Cell(5)), 286);
  EXPECT_EQ(Cell(5)->size(), QSize(100, 143));
  EXPECT_EQ(Cell(0)->property("Index").toInt(), 0);
  EXPECT_EQ(Cell(7)->Index(), 7);
  EXPECT_EQ(strip->ScrollBarRange(), 4 * 143);
  // The strip is 600 high: the content of 572 pixels does not scroll.
  strip->resize(235, 300);
  strip->SetScrollBarPosition(100);
  EXPECT_EQ(strip->property("ScrollBarPosition").toInt(), 100);
  EXPECT_EQ(strip->ItemTop(Cell(5)), 186);
  EXPECT_EQ(scrolls, 0);  // a position set by the program is no scroll event
}

TEST_F(StripTest, ShiftClickSelectsRanges) {
  Fill(10);
  const struct {
    std::vector<int> before;
    int clicked;
    std::vector<int> after;
  } cases[] = {
      {{2, 3, 4}, 0, {0, 1, 2, 3, 4}}, {{2, 3, 4}, 3, {2, 3}}, {{2, 3, 4}, 7, {2, 3, 4, 5, 6, 7}},
      {{2, 5}, 0, {0, 1, 2}},          {{2, 5}, 7, {5, 6, 7}}, {{2, 5}, 4, {2, 3, 4}},
      {{}, 6, {6}},
  };
  for (const auto& c : cases) {
    Select(c.before);
    ClickWith(Qt::Key_Shift, c.clicked);
    EXPECT_EQ(Selected(), c.after) << "clicked " << c.clicked;
    EXPECT_FALSE(strip->ShiftDown());
  }
}

TEST_F(StripTest, CtrlClickAddsAndRemovesButKeepsTheLastOne) {
  Fill(6);
  std::vector<int> changed;
  strip->OnItemChanged = [&](TScanImageItem* item) { changed.push_back(item->Index()); };
  Select({1});
  changed.clear();
  ClickWith(Qt::Key_Control, 1);
  EXPECT_EQ(Selected(), (std::vector<int>{1}));
  EXPECT_TRUE(changed.empty());
  ClickWith(Qt::Key_Control, 4);
  EXPECT_EQ(Selected(), (std::vector<int>{1, 4}));
  ClickWith(Qt::Key_Control, 1);
  EXPECT_EQ(Selected(), (std::vector<int>{4}));
  EXPECT_EQ(changed, (std::vector<int>{4, 1}));
  EXPECT_EQ(strip->property("SelectionsCount").toInt(), 1);
}

TEST_F(StripTest, HeldKeysSwitchTheLeftButtonBetweenDragAndSelect) {
  Fill(3);
  EXPECT_FALSE(Cell(0)->DragManual());
  QTest::keyPress(strip, Qt::Key_Control);
  EXPECT_TRUE(strip->property("CtrlDown").toBool());
  EXPECT_TRUE(Cell(2)->property("DragManual").toBool());
  // Any other key ends the multiple selection mode.
  QTest::keyPress(strip, Qt::Key_A);
  EXPECT_FALSE(strip->CtrlDown());
  EXPECT_FALSE(Cell(2)->DragManual());
  QTest::keyRelease(strip, Qt::Key_A);
  QTest::keyPress(strip, Qt::Key_Shift);
  EXPECT_TRUE(strip->ShiftDown());
  EXPECT_FALSE(strip->CtrlDown());
  QTest::keyRelease(strip, Qt::Key_Shift);
  EXPECT_FALSE(strip->ShiftDown());
  EXPECT_FALSE(Cell(0)->DragManual());
}

TEST_F(StripTest, RightButtonKeepsASelectionItHits) {
  Fill(5);
  Select({1, 3});
  QTest::mouseClick(Cell(3), Qt::RightButton, {}, QPoint(50, 50));
  EXPECT_EQ(Selected(), (std::vector<int>{1, 3}));
  QTest::mouseClick(Cell(4), Qt::RightButton, {}, QPoint(50, 50));
  EXPECT_EQ(Selected(), (std::vector<int>{4}));
  ClickWith(Qt::Key_Control, 0, Qt::RightButton);
  EXPECT_EQ(Selected(), (std::vector<int>{0, 4}));
}

TEST_F(StripTest, PackRemovesDeletedCellsAndSelectsTheLast) {
  Fill(5);
  LinkedViewer linked(strip);
  Cell(1)->setProperty("Deleted", true);
  Cell(3)->SetDeleted(true);
  for (int i = 0; i < 5; ++i) Cell(i)->SetOldBmpIndex(10 + i);
  Select({2});
  strip->Pack();
  ASSERT_EQ(strip->Count(), 3);
  const int oldIndices[] = {10, 12, 14};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(Cell(i)->Index(), i);
    EXPECT_EQ(Cell(i)->property("OldBmpIndex").toInt(), oldIndices[i]);
    EXPECT_EQ(Cell(i)->x(), (i % 2) * 100);
    EXPECT_EQ(strip->ItemTop(Cell(i)), (i / 2) * 143);
  }
  EXPECT_EQ(Selected(), (std::vector<int>{2}));
  EXPECT_TRUE(linked.Showing());
}

TEST_F(StripTest, DeletingTheSelectedCellClearsTheViewer) {
  Fill(4);
  LinkedViewer linked(strip);
  EXPECT_EQ(linked.viewer.IconBar(), strip);
  EXPECT_EQ(strip->IcoBarViewer(), &linked.viewer);
  Select({2});
  strip->Delete(0);
  EXPECT_TRUE(linked.Showing());
  strip->Delete(1);  // the selected one, now at 1
  EXPECT_FALSE(linked.Showing());
  linked.Show();
  strip->Delete(5);
  EXPECT_EQ(strip->Count(), 2);
  EXPECT_EQ(strip->SelectionsCount(), 0);
  EXPECT_TRUE(linked.Showing());
  strip->Clear();
  EXPECT_FALSE(linked.Showing());
  EXPECT_EQ(strip->Count(), 0);
  EXPECT_EQ(strip->FirstVisibleIndex(), -1);
  EXPECT_EQ(strip->LastVisibleIndex(), -1);
}

TEST_F(StripTest, MoveItemOnlyReportsTheMove) {
  Fill(6);
  std::vector<std::pair<int, int>> moves;
  strip->MoveItem(1, 4);  // no handler: nothing
  EXPECT_TRUE(Cell(2)->HasIco());
  strip->OnMoveItem = [&](TScanIcoBar*, int from, int to) { moves.push_back({from, to}); };
  for (auto [from, to] : {std::pair{2, 2}, {-1, 3}, {3, 6}}) strip->MoveItem(from, to);
  EXPECT_TRUE(moves.empty());
  for (int i = 0; i < 6; ++i) EXPECT_TRUE(Cell(i)->HasIco()) << i;
  strip->MoveItem(4, 1);
  EXPECT_EQ(moves, (std::vector<std::pair<int, int>>{{4, 1}}));
  for (int i = 0; i < 6; ++i) EXPECT_EQ(Cell(i)->HasIco(), i < 1 || i > 4) << i;
  EXPECT_EQ(Cell(4)->Index(), 4);  // the cells stay where they are
}

// The visible range holds every cell the view shows, partly or wholly, and
// one cell beyond on either side: the thumbnails are built for it.
TEST_F(StripTest, VisibleRangeHoldsRowsPartlyInView) {
  Fill(20);
  strip->resize(235, 300);  // two columns, rows of 143 pixels
  const struct {
    int position;
    int first;
    int last;
  } cases[] = {
      {0, 0, 6},      // rows 0 and 1 whole, row 2 in part
      {143, 1, 8},    // row 0 just out of view
      {142, 0, 8},    // one line of row 0 in view
      {300, 3, 10},   // row 2 partly scrolled out at the top
      {1130, 13, 19}, // the end: row 7 partly in view
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.position);
    strip->SetScrollBarPosition(c.position);
    ASSERT_EQ(strip->ScrollBarPosition(), c.position);
    EXPECT_EQ(strip->FirstVisibleIndex(), c.first);
    EXPECT_EQ(strip->LastVisibleIndex(), c.last);
    // Each cell the view shows is in the range.
    for (int i = 0; i < strip->Count(); ++i) {
      const QRect place(Cell(i)->mapTo(strip->viewport(), QPoint()), Cell(i)->size());
      if (!place.intersects(strip->viewport()->rect())) continue;
      EXPECT_GE(i, strip->FirstVisibleIndex()) << i;
      EXPECT_LE(i, strip->LastVisibleIndex()) << i;
    }
  }
}

TEST_F(StripTest, FirstLastNextPriorNeedExactlyOneSelected) {
  Fill(20);
  strip->resize(235, 300);
  Select({5});
  strip->Next();
  EXPECT_EQ(Selected(), (std::vector<int>{6}));
  strip->Prior();
  strip->Prior();
  EXPECT_EQ(Selected(), (std::vector<int>{4}));
  strip->Last();
  EXPECT_EQ(Selected(), (std::vector<int>{19}));
  EXPECT_EQ(strip->ScrollBarPosition(), 10 * 143 - 300);  // scrolled into view
  strip->Next();
  EXPECT_EQ(Selected(), (std::vector<int>{19}));
  strip->First();
  EXPECT_EQ(Selected(), (std::vector<int>{0}));
  EXPECT_EQ(strip->ScrollBarPosition(), 0);
  Select({3, 4});
  strip->Next();
  strip->First();
  EXPECT_EQ(Selected(), (std::vector<int>{3, 4}));
}

TEST_F(StripTest, LocateWheelAndVisibleRange) {
  Fill(20);
  strip->resize(235, 300);
  EXPECT_EQ(strip->property("ClientSize").toInt(), 300);
  EXPECT_EQ(strip->FirstVisibleIndex(), 0);
  EXPECT_EQ(strip->LastVisibleIndex(), 6);
  scrolls = 0;
  strip->LocateItem(15);  // row 7: bottom 1144 - 300 over the strip
  EXPECT_EQ(strip->ScrollBarPosition(), 844);
  strip->LocateItem(14);  // already in view
  EXPECT_EQ(strip->ScrollBarPosition(), 844);
  strip->LocateItem(3);
  EXPECT_EQ(strip->ScrollBarPosition(), 143);
  strip->LocateItem(99);
  EXPECT_EQ(scrolls, 2);

  strip->SetScrollBarPosition(300);
  EXPECT_EQ(strip->FirstVisibleIndex(), 3);  // row 2 (cells 4 and 5) is partly in view
  EXPECT_EQ(strip->LastVisibleIndex(), 10);

  scrolls = 0;
  strip->DoMyMouseWheel(-120);
  EXPECT_EQ(strip->ScrollBarPosition(), 340);
  strip->DoMyMouseWheel(240);
  EXPECT_EQ(strip->ScrollBarPosition(), 300);
  strip->SetScrollBarPosition(20);
  strip->DoMyMouseWheel(120);
  EXPECT_EQ(strip->ScrollBarPosition(), 0);
  EXPECT_EQ(scrolls, 3);

  // The wheel over the strip is left to the window (which calls DoMyMouseWheel).
  QWheelEvent wheel(QPointF(50, 50), strip->mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, -120),
                    Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(strip->viewport(), &wheel);
  EXPECT_EQ(strip->ScrollBarPosition(), 0);

  // The operator's own use of the scroll bar reports a scroll.
  strip->verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
  EXPECT_EQ(scrolls, 4);
}

TEST_F(StripTest, DrawIcoTakesTheSamePageAgainOrOnReload) {
  strip->InitItems(1);
  TScanImageItem* cell = Cell(0);
  Bitmap page = Thumbnail(100);
  const Bitmap other = Thumbnail(30, 60, 80);
  cell->DrawIco(page, false);
  EXPECT_EQ(cell->IcoRect(), QRect(12, 14, 75, 100));
  const auto centre = [&] { return PixelAt(Grabbed(*cell), 50, 60); };
  EXPECT_EQ(centre(), QColor(100, 100, 100));
  cell->DrawIco(other, false);  // another page's thumbnail: kept the first
  EXPECT_EQ(centre(), QColor(100, 100, 100));
  page = Thumbnail(150);  // the page's thumbnail renewed in place
  cell->DrawIco(page, false);
  EXPECT_EQ(centre(), QColor(150, 150, 150));
  cell->DrawIco(Bitmap(), true);  // empty: kept
  EXPECT_EQ(centre(), QColor(150, 150, 150));
  cell->DrawIco(other, true);
  EXPECT_EQ(cell->IcoRect(), QRect(20, 14, 60, 80));
  EXPECT_EQ(centre(), QColor(30, 30, 30));
  // The cell keeps its own copy: the page's thumbnail may go away.
  {
    auto gone = std::make_unique<Bitmap>(Thumbnail(90));
    cell->DrawIco(*gone, true);
  }
  EXPECT_EQ(centre(), QColor(90, 90, 90));
}

// Colours and places of a cell's drawing, probed on grabbed pixels.
TEST_F(StripTest, CellDrawing) {
  Fill(2);
  const QImage plain = Grabbed(*Cell(0));
  EXPECT_EQ(PixelAt(plain, 11, 13), QColor(180, 193, 212));   // outline corner
  EXPECT_EQ(PixelAt(plain, 87, 114), QColor(180, 193, 212));  // opposite corner
  EXPECT_EQ(PixelAt(plain, 10, 13), QColor(Qt::white));
  EXPECT_EQ(PixelAt(plain, 50, 142), QColor(180, 193, 212));  // bottom line
  EXPECT_EQ(PixelAt(plain, 50, 71), QColor(200, 200, 200));   // thumbnail
  const int x0 = (100 - 89) / 2;
  const QColor blue(75, 120, 210);
  EXPECT_EQ(PixelAt(plain, x0 + 6, 131), blue);  // dashes at y 131
  EXPECT_EQ(PixelAt(plain, x0 + 25, 131), blue);
  EXPECT_EQ(PixelAt(plain, x0 + 26, 131), QColor(Qt::white));
  EXPECT_EQ(PixelAt(plain, x0 + 83, 131), blue);
  EXPECT_EQ(PixelAt(plain, x0 + 64, 131), blue);
  EXPECT_EQ(PixelAt(plain, x0 + 6, 130), QColor(Qt::white));

  // The number "1", centred between the dashes by its font metrics (a glyph
  // may reach a pixel beyond the font's box).
  const auto numberBox = [&](int size, const QString& text) {
    const QFontMetrics metrics(SongFontPt(size));
    const int tw = metrics.horizontalAdvance(text);
    const int th = metrics.height();
    return QRect(x0 + (89 - tw) / 2, 121 + (22 - th) / 2, tw, th);
  };
  const QRect between(x0 + 27, 121, 36, 21);  // above the bottom line
  QRect ink = test::InkBounds(plain, between, Qt::white);
  ASSERT_FALSE(ink.isEmpty());
  EXPECT_TRUE(numberBox(12, QStringLiteral("1")).adjusted(-1, -1, 1, 1).contains(ink));
  EXPECT_EQ(test::InkBounds(Grabbed(*Cell(1)), between, Qt::white).isEmpty(), false);

  Cell(0)->SetSelected(true);
  Cell(1)->SetDeleted(true);
  const QImage selected = Grabbed(*Cell(0));
  const QImage frame = strip->FramePicture().toImage().convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(frame.size(), QSize(89, 114));
  EXPECT_EQ(PixelAt(selected, x0, 7), frame.pixelColor(0, 0));
  EXPECT_EQ(PixelAt(selected, x0 + 1, 60), frame.pixelColor(1, 53));
  EXPECT_EQ(PixelAt(selected, x0 + 6, 131), QColor(255, 154, 0));
  ink = test::InkBounds(selected, between, Qt::white);
  EXPECT_TRUE(numberBox(14, QStringLiteral("1")).adjusted(-1, -1, 1, 1).contains(ink));

  const QImage deleted = Grabbed(*Cell(1));
  EXPECT_EQ(PixelAt(deleted, 50, 71), QColor(255, 0, 0));
  EXPECT_EQ(PixelAt(deleted, 33, 47), QColor(255, 0, 0));
  EXPECT_EQ(PixelAt(deleted, 67, 96), QColor(255, 0, 0));
  EXPECT_EQ(PixelAt(deleted, 40, 71), QColor(200, 200, 200));

  // A cell without a thumbnail shows its page number only until redrawn.
  strip->InitItems(1);
  strip->ShowItems(0);
  EXPECT_EQ(Cell(0)->IcoRect(), QRect());
  EXPECT_FALSE(test::InkBounds(Grabbed(*Cell(0)), between, Qt::white).isEmpty());
  Cell(0)->SetSelected(true);
  EXPECT_EQ(Cell(0)->IcoRect(), QRect(0, 0, 100, 143));
  const QImage blank = Grabbed(*Cell(0));
  EXPECT_TRUE(test::InkBounds(blank, blank.rect(), Qt::white).isEmpty());
}

TEST_F(StripTest, HintNamesThePageUnderTheMouse) {
  Fill(3);
  QMouseEvent move(QEvent::MouseMove, QPointF(40, 40), Cell(2)->mapToGlobal(QPointF(40, 40)),
                   Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(Cell(2), &move);
  EXPECT_TRUE(Cell(2)->toolTip().isEmpty());  // nothing selected yet
  Select({0});
  QApplication::sendEvent(Cell(2), &move);
  EXPECT_EQ(Cell(2)->toolTip(), QStringLiteral("当前页:3"));
}

// A left press drags at once; the cell under the pointer is asked, and the
// drop and the end of the drag are reported. Synthetic mouse events drive it.
class StripDragTest : public StripTest {
 protected:
  std::vector<std::string> log;
  bool refuse = false;

  static std::string Name(QObject* o) {
    if (!o) return "null";
    if (auto* cell = qobject_cast<TScanImageItem*>(o)) return "cell" + std::to_string(cell->Index());
    return o->objectName().toStdString();
  }
  void SetUp() override {
    StripTest::SetUp();
    strip->OnItemDragOver = [this](QObject* sender, QObject* source, int, int, TDragState state,
                                   bool& accept) {
      static const char* states[] = {"enter", "leave", "move"};
      log.push_back("over " + Name(sender) + " from " + Name(source) + " " + states[state]);
      if (refuse) accept = false;
    };
    strip->OnItemDragDrop = [this](QObject* sender, QObject* source, int x, int y) {
      log.push_back("drop " + Name(sender) + " from " + Name(source) + " at " + std::to_string(x) +
                    "," + std::to_string(y));
    };
    strip->OnItemEndDrag = [this](QObject* sender, QObject* target, int, int) {
      log.push_back("end " + Name(sender) + " on " + Name(target));
    };
    Fill(4);
  }
  // The pointer at `at` in `target`'s coordinates, as the dragged cell sees it.
  QPoint Over(QWidget* target, QPoint at) { return Cell(0)->mapFromGlobal(target->mapToGlobal(at)); }
};

TEST_F(StripDragTest, DragOntoAnotherCell) {
  QTest::mousePress(Cell(0), Qt::LeftButton, {}, QPoint(50, 50));
  QTest::mouseMove(Cell(0), QPoint(55, 50));
  QTest::mouseMove(Cell(0), Over(Cell(3), QPoint(30, 40)));
  QTest::mouseMove(Cell(0), Over(Cell(3), QPoint(31, 40)));
  QTest::mouseRelease(Cell(0), Qt::LeftButton, {}, Over(Cell(3), QPoint(31, 40)));
  EXPECT_EQ(log, (std::vector<std::string>{
                     "over cell0 from cell0 enter", "over cell0 from cell0 move",
                     "over cell0 from cell0 leave", "over cell3 from cell0 enter",
                     "over cell3 from cell0 move", "over cell3 from cell0 leave",
                     "drop cell3 from cell0 at 31,40", "end cell0 on cell3"}));
  EXPECT_EQ(strip->SelectionsCount(), 0);  // selecting is the window's business
}

TEST_F(StripDragTest, RefusedDropEndsWithoutTarget) {
  refuse = true;
  QTest::mousePress(Cell(1), Qt::LeftButton, {}, QPoint(50, 50));
  QTest::mouseRelease(Cell(1), Qt::LeftButton, {}, QPoint(50, 50));
  EXPECT_EQ(log, (std::vector<std::string>{"over cell1 from cell1 enter",
                                           "over cell1 from cell1 leave", "end cell1 on null"}));
}

TEST_F(StripDragTest, DragOntoACategoryHeader) {
  QWidget* holder = new QWidget(&window);
  holder->setGeometry(300, 0, 241, 400);
  auto* bar = new TGroupBar(holder, nullptr);
  TBarItem* header = bar->Add(0);
  header->SetItemText(QStringLiteral("装箱清单"));
  bar->Add(1);
  bar->SetBarAlign(0);
  holder->show();
  std::vector<std::string> headerLog;
  header->OnBarDragover = [&](QObject* sender, QObject* source, int x, int y, TDragState,
                              bool& accept) {
    headerLog.push_back(Name(sender) + " from " + Name(source) + " at " + std::to_string(x) + "," +
                        std::to_string(y));
    accept = true;
  };
  QLabel* label = header->CaptionLabel();
  QTest::mousePress(Cell(2), Qt::LeftButton, {}, QPoint(50, 50));
  const QPoint onLabel = Cell(2)->mapFromGlobal(label->mapToGlobal(QPoint(3, 4)));
  QTest::mouseMove(Cell(2), onLabel);
  QTest::mouseRelease(Cell(2), Qt::LeftButton, {}, onLabel);
  // The header answers for its label, with the label's coordinates.
  EXPECT_EQ(headerLog, (std::vector<std::string>{"Pnl_0 from cell2 at 3,4", "Pnl_0 from cell2 at 3,4"}));
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(), "end cell2 on Flbl_Capiton");
  // Over a header that takes no drags nothing is accepted.
  log.clear();
  QTest::mousePress(Cell(2), Qt::LeftButton, {}, QPoint(50, 50));
  const QPoint onOther = Cell(2)->mapFromGlobal(bar->GetItems(1)->mapToGlobal(QPoint(5, 5)));
  QTest::mouseMove(Cell(2), onOther);
  QTest::mouseRelease(Cell(2), Qt::LeftButton, {}, onOther);
  EXPECT_EQ(log.back(), "end cell2 on null");
}

// The end of a drag may rebuild the strip; the dragged cell goes safely.
TEST_F(StripDragTest, EndOfDragMayClearTheStrip) {
  strip->OnItemEndDrag = [this](QObject*, QObject*, int, int) { strip->InitItems(2); };
  Fill(4);
  QTest::mousePress(Cell(0), Qt::LeftButton, {}, QPoint(50, 50));
  QPointer<TScanImageItem> dragged = Cell(0);
  QTest::mouseRelease(dragged, Qt::LeftButton, {}, Over(Cell(1), QPoint(50, 50)));
  EXPECT_EQ(strip->Count(), 2);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(dragged.isNull());
}

TEST_F(StripTest, ScreenshotOfAStrip) {
  strip->resize(241, 470);
  Fill(7);
  Cell(2)->SetSelected(true);
  Cell(4)->SetDeleted(true);
  EXPECT_TRUE(test::SaveScreenshot(*strip, QStringLiteral("thumbnail-strip")));
  SUCCEED();
}

}  // namespace
}  // namespace pagrin
