// The image button: which picture each state shows, where it is drawn, and
// the state machine of the mouse.
#include "UMyImageButton.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QTest>
#include <vector>

#include "SongFont.h"
#include "WidgetResources.h"
#include "support/QtTestSupport.h"
#include "workbench/WidgetTestSupport.h"

namespace pagrin {
namespace {

using test::Filled;
using test::Grabbed;
using test::PixelAt;
using test::SendEnter;
using test::SendLeave;
using Status = TMyImageButton::TMyButtonStatus;

// One QApplication, shared by every test in this program.
PAGRIN_QT_TEST_APP(QApplication);

// Four distinct colours, so a pixel sampled from a grab tells which picture was drawn.
const QColor kNormal(200, 30, 30);
const QColor kHover(30, 200, 30);
const QColor kPressed(30, 30, 200);
const QColor kOther(120, 120, 0);

// The fixture button is 48 x 47 and uses indexes 0, 1 and 2 for its normal, hover and pressed
// pictures. The list is declared before the button, so the list is destroyed after the button that
// holds its address.
class ImageButtonTest : public ::testing::Test {
 protected:
  // Index 0..2: normal, hover, pressed; 3: an empty picture; 4: another colour.
  TMyImageButton::PixmapList list{Filled(40, 40, kNormal), Filled(40, 40, kHover),
                                  Filled(40, 40, kPressed), QPixmap(), Filled(40, 40, kOther)};
  TMyImageButton button;

  void SetUp() override {
    button.resize(48, 47);
    button.SetImageList(&list);
    button.SetImageIndex(0);
    button.SetActiveIndex(1);
    button.SetDownIndex(2);
  }
  // Samples (24, 23), which lies inside the 40 x 40 picture drawn at (4, 3).
  QColor Centre() { return PixelAt(Grabbed(button), 24, 23); }
};

TEST_F(ImageButtonTest, PictureIsCentredWithTruncatedHalves) {
  const QImage image = Grabbed(button);
  // 40 x 40 in 48 x 47: left (48-40) div 2 = 4, top (47-40) div 2 = 3.
  EXPECT_EQ(PixelAt(image, 4, 3), kNormal);
  // The picture's last pixel is at 4 + 39 by 3 + 39; the pixels just outside it on each side stay
  // white.
  EXPECT_EQ(PixelAt(image, 43, 42), kNormal);
  EXPECT_EQ(PixelAt(image, 3, 3), QColor(Qt::white));
  EXPECT_EQ(PixelAt(image, 4, 2), QColor(Qt::white));
  EXPECT_EQ(PixelAt(image, 44, 42), QColor(Qt::white));
  EXPECT_EQ(PixelAt(image, 43, 43), QColor(Qt::white));
}

// The full cycle: entering shows hover, pressing shows pressed, releasing inside goes back to
// hover and counts one click, and leaving shows normal.
TEST_F(ImageButtonTest, MouseStatesAndTheirPictures) {
  int clicks = 0;
  button.OnClick = [&] { ++clicks; };
  EXPECT_EQ(button.property("Status").value<Status>(), TMyImageButton::bsNormal);
  EXPECT_EQ(Centre(), kNormal);
  SendEnter(button);
  EXPECT_EQ(button.Status(), TMyImageButton::bsActive);
  EXPECT_EQ(Centre(), kHover);
  QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(10, 10));
  EXPECT_EQ(button.Status(), TMyImageButton::bsDown);
  EXPECT_EQ(Centre(), kPressed);
  QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(10, 10));
  EXPECT_EQ(button.Status(), TMyImageButton::bsActive);
  EXPECT_EQ(clicks, 1);
  SendLeave(button);
  EXPECT_EQ(button.Status(), TMyImageButton::bsNormal);
  EXPECT_EQ(Centre(), kNormal);
}

TEST_F(ImageButtonTest, ReleasedOutsideStaysActiveUntilLeaveAndDoesNotClick) {
  int clicks = 0;
  button.OnClick = [&] { ++clicks; };
  SendEnter(button);
  QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(10, 10));
  // Leaving while the button is held keeps it pressed.
  SendLeave(button);  // dragged out while pressed
  EXPECT_EQ(button.Status(), TMyImageButton::bsDown);
  QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(200, 200));
  // Releasing outside the button returns it to hover without a click. It only goes back to normal
  // on the next leave.
  EXPECT_EQ(button.Status(), TMyImageButton::bsActive);
  EXPECT_EQ(clicks, 0);
  SendLeave(button);
  EXPECT_EQ(button.Status(), TMyImageButton::bsNormal);
}

TEST_F(ImageButtonTest, LatchedDownIgnoresTheMouse) {
  // Down latches the pressed state, and no mouse event below changes it.
  button.setProperty("Down", true);
  EXPECT_EQ(button.Status(), TMyImageButton::bsDown);
  SendEnter(button);
  QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(10, 10));
  QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(10, 10));
  SendLeave(button);
  EXPECT_EQ(button.Status(), TMyImageButton::bsDown);
  EXPECT_EQ(Centre(), kPressed);
  // Unlatching returns the button to normal, not hover, even though a mouse enter was sent
  // earlier.
  button.SetDown(false);
  EXPECT_EQ(button.Status(), TMyImageButton::bsNormal);
  EXPECT_EQ(Centre(), kNormal);
}

TEST_F(ImageButtonTest, InvalidImageIndexKeepsThePicture) {
  for (int bad : {5, -3}) {
    // Both 5 (one past the end of the five-picture list) and -3 are out of range. The index reads
    // -1, but the picture already drawn stays.
    button.setProperty("ImageIndex", bad);
    EXPECT_EQ(button.ImageIndex(), -1);
    EXPECT_EQ(Centre(), kNormal);
  }
  button.SetImageIndex(4);
  EXPECT_EQ(button.ImageIndex(), 4);
  EXPECT_EQ(Centre(), kOther);
}

TEST_F(ImageButtonTest, EmptyHoverOrPressedPictureShowsTheNormalOne) {
  // Index 3 holds an empty picture, so both hover and pressed fall back to the normal picture.
  button.SetActiveIndex(3);
  button.SetDownIndex(3);
  EXPECT_EQ(button.ActiveIndex(), 3);
  SendEnter(button);
  EXPECT_EQ(Centre(), kNormal);
  QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(10, 10));
  EXPECT_EQ(Centre(), kNormal);
  QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(10, 10));
}

TEST_F(ImageButtonTest, NewImageListClearsEverything) {
  TMyImageButton::PixmapList other{Filled(10, 10, kOther)};
  // A new list resets all three indexes to -1 and clears every picture, so the grab is white all
  // over.
  button.SetImageList(&other);
  EXPECT_EQ(button.ImageIndex(), -1);
  EXPECT_EQ(button.ActiveIndex(), -1);
  EXPECT_EQ(button.DownIndex(), -1);
  EXPECT_TRUE(button.Picture().isNull());
  EXPECT_TRUE(button.ActivePicture().isNull());
  EXPECT_TRUE(button.DownPicture().isNull());
  const QImage image = Grabbed(button);
  EXPECT_TRUE(test::InkBounds(image, image.rect(), Qt::white).isEmpty());
}

TEST_F(ImageButtonTest, FitImageTakesThePictureSize) {
  // With FitImage on, the button takes the size of its current picture: 40 x 40 at first, then 53
  // x 54 once a bigger list and index are set.
  button.SetFitImage(true);
  EXPECT_EQ(button.size(), QSize(40, 40));
  TMyImageButton::PixmapList big{Filled(53, 54, kOther)};
  button.SetImageList(&big);
  button.SetImageIndex(0);
  EXPECT_EQ(button.size(), QSize(53, 54));
}

// The caption's ink lies inside the box font metrics give for it (a glyph
// may reach a pixel beyond): centred across, at CaptionTop or centred down
// when CaptionTop is negative.
TEST(ImageButtonCaption, PlacedByFontMetrics) {
  TMyImageButton button;
  button.resize(120, 60);
  const QFont font = SongFontPt(10);
  button.SetCaptionFont(font);
  button.SetCaption(QStringLiteral("签章保存"));
  const QFontMetrics metrics(font);
  const int tw = metrics.horizontalAdvance(button.Caption());
  const int th = metrics.height();
  for (int top : {-1, 5}) {
    button.SetCaptionTop(top);
    // A negative CaptionTop centres the text vertically, (60 - th) / 2; otherwise the text starts
    // at that top.
    const int y = top < 0 ? (60 - th) / 2 : top;
    const QRect box((120 - tw) / 2, y, tw, th);
    const QImage image = Grabbed(button);
    const QRect ink = test::InkBounds(image, image.rect(), Qt::white);
    ASSERT_FALSE(ink.isEmpty()) << top;
    // The ink may reach one pixel beyond the metric box on any side.
    EXPECT_TRUE(box.adjusted(-1, -1, 1, 1).contains(ink)) << top;
    // Ink wider than half the text's advance rules out a stray speck that would pass the
    // containment check.
    EXPECT_GT(ink.width(), tw / 2) << top;
  }
}

// The window's image lists from the resources, each button shown in its three
// states for a person to look at.
TEST(ImageButtonPictures, ImageListsOfTheWindow) {
  InitWidgetResources();
  const struct {
    const char* file;
    QSize size;
    int count;
  } lists[] = {{kImageList1Picture, {48, 47}, 9},
               {kImageList2Picture, {29, 20}, 12},
               {kImageList3Picture, {53, 54}, 21},
               {kImageList4Picture, {20, 22}, 12}};
  QWidget board;
  board.resize(3 * 60, 0);
  std::vector<TMyImageButton::PixmapList> loaded;
  // Buttons keep the address of their list, so the vector must not reallocate while lists are
  // added. Reserving all four slots ensures that.
  loaded.reserve(4);
  int top = 0;
  for (const auto& l : lists) {
    // Cuts the resource picture into tiles of the given size; a file that cannot be loaded gives
    // an empty list, as checked below.
    loaded.push_back(TMyImageButton::LoadImageList(QString::fromLatin1(l.file), l.size));
    const TMyImageButton::PixmapList& list = loaded.back();
    ASSERT_EQ(list.size(), l.count) << l.file;
    for (const QPixmap& picture : list) EXPECT_EQ(picture.size(), l.size) << l.file;
    // Each button uses three consecutive pictures, so a list holds count / 3 buttons. For example,
    // the 53 x 54 list gives 7 rows, and each row moves top down by 58.
    for (int b = 0; b < l.count / 3; ++b, top += l.size.height() + 4) {
      for (int state = 0; state < 3; ++state) {
        auto* button = new TMyImageButton(&board);
        button->setGeometry(state * 60, top, l.size.width(), l.size.height());
        button->SetImageList(&list);
        button->SetImageIndex(3 * b);
        button->SetActiveIndex(3 * b + 1);
        button->SetDownIndex(3 * b + 2);
        if (state == 1) test::SendEnter(*button);
        // Column 0 is left normal, column 1 is hovered, and column 2 is latched down.
        if (state == 2) button->SetDown(true);
      }
    }
  }
  EXPECT_TRUE(TMyImageButton::LoadImageList(QStringLiteral(":/widgets/none.png"), {20, 22}).isEmpty());
  // After the loop, top holds the total height of all rows, so the board is sized to fit them
  // before the grab.
  board.resize(3 * 60, top);
  EXPECT_TRUE(test::SaveScreenshot(board, QStringLiteral("image-buttons")));
}

}  // namespace
}  // namespace pagrin
