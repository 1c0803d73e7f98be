// Page marks: numbering, turning with the page, the zoomed frame and drawing.
#include "UPageMarks.h"

#include <stdexcept>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace pagrin {
namespace {

// Adds an empty mark to the store and sets its four edges one by one. The stored mark comes back
// by reference, so tests can read it or pass it on.
TMark& AddMark(TPageMarks& marks, PageRect r) {
  TMark& m = marks.Add();
  m.SetLeft(r.Left);
  m.SetTop(r.Top);
  m.SetRight(r.Right);
  m.SetBottom(r.Bottom);
  return m;
}

TEST(PageMarks, AddDeleteClearNumberMarksAndFireEvents) {
  TPageMarks marks;
  marks.PageIndex = 4;
  int events = 0;
  // The handler counts every change notification and checks that the store passes itself as the
  // sender.
  marks.OnMarkChanged = [&](TPageMarks& sender) {
    EXPECT_EQ(&sender, &marks);
    ++events;
  };
  for (int i = 0; i < 3; ++i) AddMark(marks, {i, i, i + 10, i + 10});
  EXPECT_EQ(marks.GetMark(2).PageIndex(), 4);
  // Deleting index 0 renumbers the rest, so the mark added second (Left 1) becomes index 0.
  marks.Delete(0);
  marks.Delete(7);  // ignored, no event
  ASSERT_EQ(marks.Count(), 2);
  EXPECT_EQ(marks.GetMark(0).Index(), 0);
  EXPECT_EQ(marks.GetMark(0).Left(), 1);
  EXPECT_EQ(marks.GetMark(1).Index(), 1);
  // AccMarkCount keeps counting every mark ever added, so a delete leaves it at 3. Only the Clear
  // below resets it to 0.
  EXPECT_EQ(marks.AccMarkCount(), 3);
  // Three adds and the one valid delete make four events. The out-of-range Delete(7) raises none.
  EXPECT_EQ(events, 4);
  EXPECT_THROW(marks.GetMark(2), std::out_of_range);
  marks.Clear();
  EXPECT_EQ(marks.Count(), 0);
  EXPECT_EQ(marks.AccMarkCount(), 0);
  EXPECT_EQ(events, 5);
}

TEST(PageMarks, TurnsWithThePage) {
  struct Case {
    int direction;
    PageRect expected;
  } cases[] = {{1, {730, 10, 780, 110}}, {0, {20, 890, 70, 990}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.direction);
    TPageMarks marks;
    marks.Width = 1000;
    marks.Height = 800;
    AddMark(marks, {10, 20, 110, 70});
    // On a 1000 x 800 page, a clockwise turn (1) maps {10,20,110,70} to {800-70, 10, 800-20, 110}
    // = {730,10,780,110}. Direction 0 gives {20, 1000-110, 70, 1000-10} = {20,890,70,990}. Both
    // directions swap Width and Height.
    marks.Trun(c.direction);
    EXPECT_EQ(marks.GetMark(0).FrameRect(), c.expected);
    EXPECT_EQ(marks.Width, 800);
    EXPECT_EQ(marks.Height, 1000);
  }
  // Four clockwise turns give the mark back.
  TPageMarks marks;
  marks.Width = 1000;
  marks.Height = 800;
  AddMark(marks, {10, 20, 110, 70});
  // Each turn swaps Width and Height, so after four turns both sizes and the mark are back where
  // they began.
  for (int i = 0; i < 4; ++i) marks.Trun(1);
  EXPECT_EQ(marks.GetMark(0).FrameRect(), (PageRect{10, 20, 110, 70}));
  EXPECT_EQ(marks.Width, 1000);
}

TEST(PageMarks, ZoomFrameRectTruncatesAndWidens) {
  TPageMarks marks;
  const TMark& m = AddMark(marks, {10, 20, 110, 70});
  // The edges are scaled and then widened by one on each side. At 0.5, {5,10,55,35} becomes
  // {4,9,56,36}; at 1.0 the rect simply grows by one.
  EXPECT_EQ(m.ZoomFrameRect(0.5), (PageRect{4, 9, 56, 36}));
  EXPECT_EQ(m.ZoomFrameRect(1.0), (PageRect{9, 19, 111, 71}));
}

// Records the pen in force at each Polyline call and keeps the current pen, which starts at
// 0x00FF00 and width 3. A test can then tell the drawing pen from the pen left behind.
class RecordingCanvas : public MarkCanvas {
 public:
  uint32_t color = 0x00FF00;
  int width = 3;
  std::vector<std::vector<std::pair<int, int>>> lines;
  uint32_t drawnColor = 0;
  int drawnWidth = 0;
  uint32_t PenColor() const override { return color; }
  int PenWidth() const override { return width; }
  void SetPen(uint32_t c, int w) override {
    color = c;
    width = w;
  }
  void Polyline(const std::vector<std::pair<int, int>>& points) override {
    drawnColor = color;
    drawnWidth = width;
    lines.push_back(points);
  }
};

TEST(PageMarks, ReDrawShapesBySize) {
  using Line = std::vector<std::pair<int, int>>;
  struct Case {
    const char* name;
    PageRect rect;
    std::vector<Line> expected;
  } cases[] = {
      {"outlines",
       {10, 20, 30, 40},
       {{{11, 21}, {29, 21}, {29, 39}, {11, 39}, {11, 21}},
        {{12, 22}, {28, 22}, {28, 38}, {12, 38}, {12, 22}},
        {{13, 23}, {27, 23}, {27, 37}, {13, 37}, {13, 23}}}},
      {"5 wide, 40 high: vertical lines",
       {10, 20, 15, 60},
       {{{11, 21}, {11, 59}}, {{12, 21}, {12, 59}}, {{13, 21}, {13, 59}}}},
      {"40 wide, 5 high: horizontal lines",
       {10, 20, 50, 25},
       {{{11, 21}, {49, 21}}, {{11, 22}, {49, 22}}, {{11, 23}, {49, 23}}}},
      {"4 by 4: nothing", {10, 20, 14, 24}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TPageMarks marks;
    const TMark& m = AddMark(marks, c.rect);
    RecordingCanvas canvas;
    // At zoom 1.0 the {10,20,30,40} mark yields three closed outlines inset by 1, 2 and 3. A
    // 5-wide mark yields vertical lines at x 11 to 13, a 5-high mark horizontal lines at y 21 to
    // 23, and a 4 by 4 mark nothing.
    m.ReDraw(canvas, 1.0);
    EXPECT_EQ(canvas.lines, c.expected);
    // drawnColor and drawnWidth only change when a line is drawn, so the pen checks apply to the
    // drawing cases only.
    if (!c.expected.empty()) {
      EXPECT_EQ(canvas.drawnColor, 0x000000FFu);
      EXPECT_EQ(canvas.drawnWidth, 1);
    }
    EXPECT_EQ(canvas.color, 0x00FF00u);  // pen restored
    EXPECT_EQ(canvas.width, 3);
  }
}

}  // namespace
}  // namespace pagrin
