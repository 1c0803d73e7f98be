/*
 * Keeps the rectangular marks placed on one page and draws them. TMark holds a rectangle in page
 * units and draws it as a thick outline at a given zoom, restoring the canvas pen afterwards.
 * TPageMarks owns its page's marks in a list and keeps each mark's FIndex equal to its position.
 * It reports every add, delete and clear through OnMarkChanged. It can also turn all marks a
 * quarter turn together with the page size.
 */
#include "UPageMarks.h"

#include <cmath>
#include <stdexcept>

namespace pagrin {

namespace {
constexpr uint32_t kMarkColor = 0x000000FF;  // red
constexpr int kMinDrawnSide = 6;

// Rounds toward zero, so 2.7 gives 2 and -2.7 gives -2; every zoomed coordinate in this file goes
// through it.
int Trunc(double v) { return static_cast<int>(std::trunc(v)); }
}  // namespace

// The frame is one pixel larger on each side than the zoomed mark; for example, Left 10 at zoom
// 1.5 gives 15 - 1 = 14.
PageRect TMark::ZoomFrameRect(double ZoomPer) const {
  return {Trunc(Left() * ZoomPer) - 1, Trunc(Top() * ZoomPer) - 1, Trunc(Right() * ZoomPer) + 1,
          Trunc(Bottom() * ZoomPer) + 1};
}

void TMark::ReDraw(MarkCanvas& DCanvas, double ZoomPer) const {
  const uint32_t oldColor = DCanvas.PenColor();
  const int oldWidth = DCanvas.PenWidth();
  DCanvas.SetPen(kMarkColor, 1);
  // The corners are moved one page unit inward before zooming, so the outline sits just inside the
  // mark.
  const int x1 = Trunc((Left() + 1) * ZoomPer), y1 = Trunc((Top() + 1) * ZoomPer);
  const int x2 = Trunc((Right() - 1) * ZoomPer), y2 = Trunc((Bottom() - 1) * ZoomPer);
  // A side shorter than kMinDrawnSide units gets no outline. A mark that is thin in one direction
  // becomes a line along its long side, and a mark that is small both ways draws nothing.
  const bool wide = Right() - Left() >= kMinDrawnSide;
  const bool high = Bottom() - Top() >= kMinDrawnSide;
  // The pen is one pixel wide, so three passes, each one pixel further in, give a border three
  // pixels thick.
  for (int i = 0; i < 3; ++i) {
    if (wide && high)
      DCanvas.Polyline({{x1 + i, y1 + i},
                        {x2 - i, y1 + i},
                        {x2 - i, y2 - i},
                        {x1 + i, y2 - i},
                        {x1 + i, y1 + i}});
    else if (wide)
      DCanvas.Polyline({{x1, y1 + i}, {x2, y1 + i}});
    else if (high)
      DCanvas.Polyline({{x1 + i, y1}, {x1 + i, y2}});
  }
  DCanvas.SetPen(oldColor, oldWidth);
}

TPageMarks::~TPageMarks() { FList.clear(); }

void TPageMarks::Changed() {
  if (OnMarkChanged) OnMarkChanged(*this);
}

TMark& TPageMarks::Add() {
  auto mark = std::make_unique<TMark>();
  mark->FIndex = Count();
  mark->FPageIndex = PageIndex;
  FList.push_back(std::move(mark));
  // Counts the marks added since the last Clear; Delete does not lower it.
  ++FAccMarkCount;
  Changed();
  return *FList.back();
}

void TPageMarks::Delete(int Index) {
  if (Index < 0 || Index >= Count()) return;
  // Each mark after the removed one moves down a place, so its FIndex must drop by one to keep
  // matching its position.
  for (int i = Index + 1; i < Count(); ++i) --FList[static_cast<std::size_t>(i)]->FIndex;
  FList.erase(FList.begin() + Index);
  Changed();
}

void TPageMarks::Clear() {
  FList.clear();
  FAccMarkCount = 0;
  Changed();
}

TMark& TPageMarks::GetMark(int Index) const {
  if (Index < 0 || Index >= Count())
    throw std::out_of_range("List index out of bounds (" + std::to_string(Index) + ")");
  return *FList[static_cast<std::size_t>(Index)];
}

// Turns each rectangle within the Width x Height page and then swaps the sides. For example, on a
// 100 x 200 page, {10,20,30,40} with a nonzero direction becomes {200-40, 10, 200-20, 30} =
// {160,10,180,30} on a 200 x 100 page.
void TPageMarks::Trun(int TrunDirection) {
  const int w = Width, h = Height;
  for (auto& mark : FList) {
    const PageRect r = mark->FFrameRect;
    mark->FFrameRect = TrunDirection != 0 ? PageRect{h - r.Bottom, r.Left, h - r.Top, r.Right}
                                          : PageRect{r.Top, w - r.Right, r.Bottom, w - r.Left};
  }
  Width = h;
  Height = w;
}

}  // namespace pagrin
