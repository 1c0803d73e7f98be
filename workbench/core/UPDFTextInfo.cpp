/*
 * Parses per-page text dump lines into text runs that carry point coordinates and pixel
 * rectangles, and searches those runs for a key. TPDFTextInfo::Add creates a page and parses its
 * lines. ParseLine splits each line at four quotes into font name, numbers and text, measures y
 * from the page height, and converts points to pixels at the page DPI. TPDFSearch::DoSearch
 * rebuilds its hit list only when the key changes; otherwise it steps to the next hit, wrapping to
 * the first.
 */
#include "UPDFTextInfo.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "Errors.h"
#include "Rounding.h"

namespace pagrin {

namespace {

constexpr int kDumpNumbers = 10;  // colour, size, four x y pairs

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Surrounding blanks are trimmed: " 12.5\t" reads 12.5, while "12.5pt", "" and any value beyond
// float's range throw EConvertError; NaN fails the range test too.
double ReadNumber(std::string_view field) {
  const std::string_view text = TrimBlanks(field);
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Coordinates are kept as float: a value beyond it is unreadable too.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() ||
      !(std::fabs(value) <= std::numeric_limits<float>::max()))
    throw EConvertError("'" + std::string(field) + "' is not a valid floating point value");
  return value;
}

// Nearest integer, halves to even; a value no int holds is unreadable.
int Round(double v) {
  const std::optional<int> rounded = RoundHalfEven<int>(v);
  if (!rounded) throw EConvertError("page text number out of range");
  return *rounded;
}

// 72 points at 150 dpi give 150*72/72 = 150 pixels; 1 point at 96 dpi gives 1.333, which rounds to
// 1.
int ToPixels(int dpi, float points) { return Round(dpi * static_cast<double>(points) / 72.0); }

TTextInfo ParseLine(std::string_view line, int dpi, float pageHeight) {
  std::size_t q[4];
  std::size_t from = 0;
  // The first four quotes found in order split the line: the font name lies between quotes 1 and
  // 2, the numbers between 2 and 3, and the text between 3 and 4; anything after quote 4 is
  // ignored.
  for (std::size_t& pos : q) {
    pos = line.find('"', from);
    if (pos == std::string_view::npos)
      throw EConvertError("page text line without its four quotes");
    from = pos + 1;
  }
  TTextInfo run;
  run.FontName = std::string(line.substr(q[0] + 1, q[1] - q[0] - 1));
  run.Text = std::string(line.substr(q[2] + 1, q[3] - q[2] - 1));
  std::string numbers(line.substr(q[1] + 1, q[2] - q[1] - 1));
  // A leading or trailing comma is blanked so that it yields no empty first or last field; ",0,12"
  // starts with the field "0".
  if (!numbers.empty() && numbers.front() == ',') numbers.front() = ' ';
  if (!numbers.empty() && numbers.back() == ',') numbers.back() = ' ';

  std::vector<std::string_view> fields;
  std::string_view rest = numbers;
  for (;;) {
    const std::size_t comma = rest.find(',');
    // substr with npos takes the rest of the string, so the last field is pushed before the loop
    // breaks; "a,b" gives two fields.
    fields.push_back(rest.substr(0, comma));
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  // More than ten fields are accepted and the extras are ignored; field 0 is never read.
  if (fields.size() < kDumpNumbers)
    throw EConvertError("page text line with fewer than ten numbers");
  auto field = [&](int k) { return ReadNumber(fields[static_cast<std::size_t>(k)]); };
  // Each y is taken from the page height: with a height of 842, a dump y of 800 becomes 42.
  auto y = [&](int k) { return pageHeight - static_cast<float>(field(k)); };
  run.FontSize = Round(field(1));
  run.FX1 = static_cast<float>(field(2));
  run.FY1 = y(3);
  run.FX2 = static_cast<float>(field(4));
  run.FY2 = y(5);
  run.FX3 = static_cast<float>(field(6));
  run.FY3 = y(7);
  run.FX4 = static_cast<float>(field(8));
  run.FY4 = y(9);
  // Rect1 is built from the first two corner points and Rect2 from the last two.
  run.Rect1 = {ToPixels(dpi, run.FX1), ToPixels(dpi, run.FY1), ToPixels(dpi, run.FX2),
               ToPixels(dpi, run.FY2)};
  run.Rect2 = {ToPixels(dpi, run.FX3), ToPixels(dpi, run.FY3), ToPixels(dpi, run.FX4),
               ToPixels(dpi, run.FY4)};
  return run;
}

}  // namespace

TTextInfo& TPageTextInfo::GetItems(int Index) const {
  return *FList.at(static_cast<std::size_t>(Index));
}

void TPageTextInfo::Parse(const std::vector<NativeString>& PageTexts, float PageHeight) {
  FList.clear();
  for (const NativeString& raw : PageTexts) {
    const std::string_view line = TrimBlanks(raw);
    // Blank lines are skipped. Any other malformed line throws, leaving FList with the runs parsed
    // before it.
    if (line.empty()) continue;
    FList.push_back(std::make_unique<TTextInfo>(ParseLine(line, DPI, PageHeight)));
  }
}

TPageTextInfo& TPDFTextInfo::Add(int PageNo, const std::vector<NativeString>& PageTexts, int DPI,
                                 float PageHeight) {
  auto page = std::make_unique<TPageTextInfo>();
  page->PageNo = PageNo;
  page->DPI = DPI;
  // An empty text list leaves the new page with no runs.
  if (!PageTexts.empty()) page->Parse(PageTexts, PageHeight);
  FList.push_back(std::move(page));
  return *FList.back();
}

TPageTextInfo& TPDFTextInfo::GetItems(int Index) const {
  return *FList.at(static_cast<std::size_t>(Index));
}

TSearchResult* TPDFSearch::CurrentItem() const {
  // CurrIndex is -1 after Clear, meaning there is no current hit.
  if (CurrIndex < 0 || CurrIndex >= Count()) return nullptr;
  return FList[static_cast<std::size_t>(CurrIndex)].get();
}

TSearchResult& TPDFSearch::Add() {
  FList.push_back(std::make_unique<TSearchResult>());
  return *FList.back();
}

void TPDFSearch::Clear() {
  const bool hadHits = !FList.empty();
  FList.clear();
  FKeyValue.clear();
  CurrIndex = -1;
  KeyRect = {};
  BKImg = Bitmap();
  // The callback fires only when hits were actually removed.
  if (hadHits && OnResultListChanged) OnResultListChanged(*this);
}

int TPDFSearch::DoSearch(const NativeString& aVaule, const TPDFTextInfo& aTextInfo) {
  if (aVaule != FKeyValue) {
    Clear();
    FKeyValue = aVaule;
    // An empty key clears the results and returns -1 without stepping.
    if (FKeyValue.empty()) return -1;
    for (int p = 0; p < aTextInfo.Count(); ++p) {
      const TPageTextInfo& page = aTextInfo.GetItems(p);
      for (int r = 0; r < page.Count(); ++r) {
        const TTextInfo& run = page.GetItems(r);
        // A plain substring match on the run text; each matching run becomes one hit, and only its
        // Rect1 is kept.
        if (run.Text.find(FKeyValue) == NativeString::npos) continue;
        TSearchResult& hit = Add();
        hit.PageNo = page.PageNo;
        hit.DPI = page.DPI;
        hit.Text = run.Text;
        hit.TextRect = run.Rect1;
        hit.FontName = run.FontName;
        hit.FontSize = run.FontSize;
      }
    }
    if (OnResultListChanged) OnResultListChanged(*this);
  }
  // With three hits, the first call after a new key moves -1 to 0; repeat calls with the same key
  // give 1, 2, then wrap to 0. With no hits the index stays -1.
  if (CurrIndex < Count() - 1)
    ++CurrIndex;
  else if (Count() > 0)
    CurrIndex = 0;
  return CurrIndex;
}

}  // namespace pagrin
