// Rectangles marked on a page image, in page-image pixels: drawn at a zoom and
// turned with the page.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace pagrin {

// A rectangle in pixels (right and bottom exclusive as the caller uses them).
struct PageRect {
  int Left = 0, Top = 0, Right = 0, Bottom = 0;
  friend bool operator==(const PageRect&, const PageRect&) = default;
};

// What a mark draws on: a pen (colour as 0x00BBGGRR, width) and lines.
class MarkCanvas {
 public:
  virtual ~MarkCanvas() = default;
  virtual uint32_t PenColor() const = 0;
  virtual int PenWidth() const = 0;
  virtual void SetPen(uint32_t Color, int Width) = 0;
  // Straight segments through the points, in order.
  virtual void Polyline(const std::vector<std::pair<int, int>>& Points) = 0;
};

class TPageMarks;

class TMark {
 public:
  int Index() const { return FIndex; }
  int PageIndex() const { return FPageIndex; }
  std::string Caption;  // GBK
  const PageRect& FrameRect() const { return FFrameRect; }
  int Left() const { return FFrameRect.Left; }
  int Top() const { return FFrameRect.Top; }
  int Right() const { return FFrameRect.Right; }
  int Bottom() const { return FFrameRect.Bottom; }
  void SetLeft(int v) { FFrameRect.Left = v; }
  void SetTop(int v) { FFrameRect.Top = v; }
  void SetRight(int v) { FFrameRect.Right = v; }
  void SetBottom(int v) { FFrameRect.Bottom = v; }

  // The area the mark covers at the zoom, one pixel wider on every side.
  PageRect ZoomFrameRect(double ZoomPer) const;
  // Draws the mark in red at the zoom: three nested outlines, or three lines
  // when one side is below 6 pixels, nothing when both are. The pen is
  // restored afterwards.
  void ReDraw(MarkCanvas& DCanvas, double ZoomPer) const;

 private:
  friend class TPageMarks;
  int FIndex = -1;
  int FPageIndex = -1;
  PageRect FFrameRect;
};

class TPageMarks {
 public:
  TPageMarks() = default;
  ~TPageMarks();
  TPageMarks(const TPageMarks&) = delete;
  TPageMarks& operator=(const TPageMarks&) = delete;

  int PageIndex = 0;
  int Width = 0;   // size of the page image the rectangles refer to
  int Height = 0;
  // Fired after every Add, Delete and Clear.
  std::function<void(TPageMarks& Sender)> OnMarkChanged;

  TMark& Add();
  // Out-of-range indexes are ignored.
  void Delete(int Index);
  void Clear();
  // Raises std::out_of_range for an invalid index.
  TMark& GetMark(int Index) const;
  int Count() const { return static_cast<int>(FList.size()); }
  // Marks added since creation or the last Clear; Delete does not lower it.
  int AccMarkCount() const { return FAccMarkCount; }
  // Turns every mark with the page: clockwise for TrunDirection != 0,
  // counter-clockwise for 0; then swaps Width and Height.
  void Trun(int TrunDirection);

 private:
  void Changed();
  std::vector<std::unique_ptr<TMark>> FList;
  int FAccMarkCount = 0;
};

}  // namespace pagrin
