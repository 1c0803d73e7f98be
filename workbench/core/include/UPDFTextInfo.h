// Page text of a document in page-image pixels, and a search over it that
// cycles through its hits on repeated searches.
//
// The runs come from the page-text dump of TVuZUVDocument::GetPageTextInfo:
// one line per run, `"font",colour,size,x1,y1,x2,y2,x3,y3,x4,y4,"text"`, in
// PDF points with y counted from the bottom. Numbers are read with "." as the
// decimal point whatever the locale.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Bitmap.h"
#include "UNativeString.h"
#include "UPageMarks.h"

namespace pagrin {

// One text run of a page.
struct TTextInfo {
  NativeString FontName;
  uint32_t FontColor = 0;  // not in the dump
  int FontSize = 0;
  NativeString Text;
  // Corner points in points, y counted from the page top.
  float FX1 = 0, FY1 = 0, FX2 = 0, FY2 = 0, FX3 = 0, FY3 = 0, FX4 = 0, FY4 = 0;
  PageRect Rect1;  // (X1, Y1, X2, Y2) in pixels at the page's DPI
  PageRect Rect2;  // (X3, Y3, X4, Y4)
};

class TPageTextInfo {
 public:
  int PageNo = 0;  // 1-based
  int DPI = 0;     // resolution of the rectangles
  int Count() const { return static_cast<int>(FList.size()); }
  // Raises std::out_of_range for an invalid index.
  TTextInfo& GetItems(int Index) const;

  // Empties the runs, then adds one per non-blank dump line. An unreadable
  // number raises EConvertError; the runs before it stay.
  void Parse(const std::vector<NativeString>& PageTexts, float PageHeight);

 private:
  std::vector<std::unique_ptr<TTextInfo>> FList;
};

class TPDFTextInfo {
 public:
  // A new page entry; a non-empty dump is parsed with the page height in
  // points. The entry is appended only when the whole dump parsed.
  TPageTextInfo& Add(int PageNo, const std::vector<NativeString>& PageTexts, int DPI,
                     float PageHeight);
  void Clear() { FList.clear(); }
  int Count() const { return static_cast<int>(FList.size()); }
  // Raises std::out_of_range for an invalid index.
  TPageTextInfo& GetItems(int Index) const;

 private:
  std::vector<std::unique_ptr<TPageTextInfo>> FList;
};

// One hit: the whole run that holds the key.
struct TSearchResult {
  int PageNo = 0;
  NativeString Text;
  PageRect TextRect;  // the run's Rect1
  NativeString FontName;
  int FontSize = 0;
  int DPI = 0;
};

class TPDFSearch {
 public:
  TPDFSearch() = default;
  ~TPDFSearch() = default;
  TPDFSearch(const TPDFSearch&) = delete;
  TPDFSearch& operator=(const TPDFSearch&) = delete;

  const NativeString& KeyValue() const { return FKeyValue; }
  int CurrIndex = -1;
  // The hit at CurrIndex, nullptr outside the hits.
  TSearchResult* CurrentItem() const;
  PageRect KeyRect;
  Bitmap BKImg;
  std::function<void(TPDFSearch& Sender)> OnResultListChanged;

  int Count() const { return static_cast<int>(FList.size()); }
  TSearchResult& GetItems(int Index) const { return *FList.at(static_cast<std::size_t>(Index)); }
  TSearchResult& Add();
  // Drops the hits and the key; fires OnResultListChanged when there were hits.
  void Clear();
  // A new key collects one hit per run that contains it (case-sensitive); the
  // same key again moves to the next hit, wrapping to the first. Returns the
  // current hit's index, -1 without hits or for an empty key.
  int DoSearch(const NativeString& aVaule, const TPDFTextInfo& aTextInfo);

 private:
  std::vector<std::unique_ptr<TSearchResult>> FList;
  NativeString FKeyValue;
};

}  // namespace pagrin
