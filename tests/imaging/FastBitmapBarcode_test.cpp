// The barcode search of the fast bitmap: grouping and filtering of drawn bars,
// and whole symbols made by zint and GNU barcode (rendered by ghostscript),
// plain, turned by pnmrotate and upside down, read beside zbarimg.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "MyFastBitmap.h"
#include "MyObjectList.h"
#include "imaging/ImageTestSupport.h"
#include "imaging/PageTestSupport.h"

namespace pagrin {
namespace {

using namespace test;

// Vertical bars `width` columns wide from column x every `step` columns, rows
// top .. bottom.
void Bars(Bitmap& page, int x, int count, int step, int width, int top, int bottom) {
  for (int i = 0; i < count; ++i) FillRect(page, x + i * step, top, x + i * step + width - 1, bottom);
}

int Search(TMyFastBitmap& fb, const Bitmap& page) {
  EXPECT_TRUE(fb.LoadImage(page));
  fb.DoInit();
  return fb.DoDetect1DBarcode();
}

TEST(BarcodeSearch, CornersOfAnAcceptedGroup) {
  Bitmap page = WhitePage(400, 300);
  // The centre-line fit leans a quarter pixel toward the right column of an even
  // width (it averages a run's exact centre with the previous run's stored
  // middle), so bars on columns 99..100 .. 199..200 have their lines at 100 .. 200.
  Bars(page, 99, 11, 10, 2, 50, 150);
  TMyFastBitmap fb;
  ASSERT_EQ(Search(fb, page), 1);
  ASSERT_EQ(fb.GetBlockCount(), 1);
  EXPECT_EQ(fb.GetBlockLineCount(1), 11);
  EXPECT_EQ(fb.GetLine(1, 1).P1.X, 100);
  EXPECT_EQ(fb.GetLine(1, 11).P1.X, 200);
  const TMyBarcode1D code = fb.GetBarcode(1);
  EXPECT_EQ(code.p1, (TPoint{96, 45}));
  EXPECT_EQ(code.p2, (TPoint{204, 45}));
  EXPECT_EQ(code.p3, (TPoint{204, 155}));
  EXPECT_EQ(code.p4, (TPoint{96, 155}));
  EXPECT_EQ(code.BarcodeType, TBarcodeType::btUnknown);  // equal bars read as nothing
  EXPECT_EQ(code.BarcodeTypeString, "未知");
}

TEST(BarcodeSearch, GroupingAndFilteringRules) {
  struct Case {
    const char* name;
    void (*draw)(Bitmap&);
    int candidateGroups;
    std::vector<int> acceptedBars;
  };
  const Case cases[] = {
      {"bars of 400 rows are no candidates", [](Bitmap& p) { Bars(p, 100, 12, 8, 2, 50, 450); }, 0, {}},
      {"bars of 340 rows are", [](Bitmap& p) { Bars(p, 100, 12, 8, 2, 50, 390); }, 1, {12}},
      {"middles 40 columns apart never group", [](Bitmap& p) { Bars(p, 60, 10, 40, 3, 50, 150); }, 10, {}},
      {"middles 39 apart group but are not regular", [](Bitmap& p) { Bars(p, 60, 10, 39, 3, 50, 150); }, 1, {}},
      {"eight regular bars at the end of their group",
       [](Bitmap& p) {
         Bars(p, 60, 8, 8, 2, 50, 150);
         Bars(p, 124, 8, 8, 2, 80, 140);
       },
       1, {8}},
      {"nine regular bars before a break",
       [](Bitmap& p) {
         Bars(p, 60, 9, 8, 2, 50, 150);
         Bars(p, 132, 8, 8, 2, 80, 140);
       },
       1, {9, 8}},
      {"seven at the end, six are too few",
       [](Bitmap& p) {
         Bars(p, 60, 9, 8, 2, 50, 150);
         Bars(p, 132, 6, 8, 2, 80, 140);
         Bars(p, 300, 7, 8, 2, 50, 150);
       },
       2, {7, 9}},  // groups open from the right
      {"a wide space splits a group", [](Bitmap& p) {
         Bars(p, 60, 9, 6, 2, 50, 150);
         Bars(p, 60 + 8 * 6 + 30, 9, 6, 2, 50, 150);
       },
       1, {9, 9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bitmap page = WhitePage(600, 500);
    c.draw(page);
    TMyFastBitmap fb;
    const int found = Search(fb, page);
    EXPECT_EQ(fb.GetTempHorBlockCount(), c.candidateGroups);
    ASSERT_EQ(found, static_cast<int>(c.acceptedBars.size()));
    EXPECT_EQ(fb.GetBlockCount(), found);
    EXPECT_EQ(fb.Barcode1DCount(), found);
    for (int i = 1; i <= found; ++i) {
      EXPECT_EQ(fb.GetBlockLineCount(i), c.acceptedBars[i - 1]) << "group " << i;
      for (int j = 2; j <= fb.GetBlockLineCount(i); ++j) {
        EXPECT_LT(fb.GetLine(i, j - 1).P1.X, fb.GetLine(i, j).P1.X);
      }
    }
  }
}

TEST(BarcodeSearch, RepeatedSearchesGiveTheSameResultAndTheIndexesAreChecked) {
  Bitmap page = WhitePage(600, 400);
  Bars(page, 100, 11, 10, 2, 50, 150);
  Bars(page, 300, 11, 10, 2, 200, 300);
  FillRect(page, 20, 370, 580, 372);  // a rule
  TMyFastBitmap fb;
  ASSERT_TRUE(fb.LoadImage(page));
  ASSERT_EQ(fb.DoDetect1DBarcode(), 2);
  EXPECT_EQ(fb.DoDetect1DBarcode(), 2);  // no accumulation without DoInit
  EXPECT_EQ(fb.GetBlockCount(), 2);
  EXPECT_EQ(fb.GetTempHorBlockCount(), 2);
  EXPECT_EQ(fb.GetBlockLineCount(2), 11);
  EXPECT_THROW(fb.GetBarcode(0), std::out_of_range);
  EXPECT_THROW(fb.GetBarcode(3), std::out_of_range);
  EXPECT_THROW(fb.GetLine(1, 12), std::out_of_range);
  EXPECT_THROW(fb.GetLine(-1, 1), std::out_of_range);
  EXPECT_THROW(fb.GetTempHorLine(3, 1), std::out_of_range);
  EXPECT_THROW(fb.GetBlockLineCount(0), std::out_of_range);
  EXPECT_THROW(fb.GetTempHorBlockLineCount(3), std::out_of_range);
  // The bar presets stay, and horizontal lines stay off.
  EXPECT_FALSE(fb.DetectHorLine());
  EXPECT_EQ(fb.VerLineParameter().MinLineLength(), 30);
  EXPECT_EQ(fb.VerLineParameter().MaxLineThickness(), 30);
  EXPECT_EQ(fb.VerLineParameter().MaxGap(), 4);
  EXPECT_EQ(fb.VerLineParameter().MinLineQuality(), 6);
  fb.DoDetectLine();
  EXPECT_EQ(fb.HorLineCount(), 0);
  fb.SetDetectHorLine(true);
  fb.DoDetectLine();
  EXPECT_EQ(fb.HorLineCount(), 1);
  fb.DoInit();
  EXPECT_EQ(fb.GetBlockCount(), 0);
  EXPECT_EQ(fb.GetTempHorBlockCount(), 0);
  EXPECT_THROW(fb.GetBarcode(1), std::out_of_range);
}

// The grouping as written out plainly: the sorted candidates in a vector, each
// pass over all that are left, a joined candidate erased at once.
std::vector<TLines> PlainGrouping(TLines a) {
  const auto mid = [](const TMyLine& l) { return (l.P1.X + l.P2.X) / 2; };
  TListSort(a, [&](const TMyLine& x, const TMyLine& y) { return mid(x) < mid(y) ? -1 : (mid(x) > mid(y) ? 1 : 0); });
  std::vector<TLines> groups;
  while (!a.empty()) {
    TLines g(1, a.back());
    a.pop_back();
    TMyLine r = g.back();
    for (int i = static_cast<int>(a.size()) - 1; i >= 0; --i) {
      const TMyLine c = a[static_cast<std::size_t>(i)];
      const int dy = r.P2.Y - r.P1.Y;
      bool crossed = false;
      for (const int yr : {r.P1.Y + dy / 2, r.P1.Y + dy / 4, r.P1.Y + 3 * (dy / 4)}) {
        TMyLine h;
        h.k = -r.k;
        h.b = (1 + r.k * r.k) * yr + r.k * r.b;
        const TPoint q = CrossPoint(h, c);
        crossed = crossed || (q.Y >= c.P1.Y && q.Y <= c.P2.Y);
      }
      if (crossed && mid(r) - mid(c) < 40) {
        g.push_back(c);
        a.erase(a.begin() + i);
        r = c;
      }
    }
    groups.push_back(g);
  }
  return groups;
}

// Random bars leaning by up to 3 x leanStep columns a row, searched with the
// given largest skew of a line; the candidate groups must be those of the
// plain form. Returns the number of candidates that joined a group.
int ExpectGroupingMatchesPlain(uint32_t seed, double leanStep, double maxSkew) {
  SCOPED_TRACE(seed);
  std::mt19937 rng(seed);
  Bitmap page = WhitePage(700, 500);
  for (int i = 0; i < 120; ++i) {
    const int x = 5 + static_cast<int>(rng() % 680);
    const int y = 5 + static_cast<int>(rng() % 300);
    const int w = 1 + static_cast<int>(rng() % 5);
    const int h = 31 + static_cast<int>(rng() % 150);
    const double lean = (static_cast<int>(rng() % 7) - 3) * leanStep;
    for (int r = 0; r <= h && y + r < 495; ++r) {
      const int dx = static_cast<int>(lean * r);
      FillRect(page, x + dx, y + r, x + dx + w - 1, y + r);
    }
  }
  TMyFastBitmap fb;
  EXPECT_TRUE(fb.LoadImage(page));
  fb.DoInit();
  fb.VerLineParameter().SetMaxSkewAngle(maxSkew);
  fb.DoDetect1DBarcode();
  TLines candidates;
  for (int i = 1; i <= fb.VerLineCount(); ++i) {
    if (fb.GetVerLine(i).Length > 0 && fb.GetVerLine(i).Length < 350) candidates.push_back(fb.GetVerLine(i));
  }
  const std::vector<TLines> plain = PlainGrouping(candidates);
  EXPECT_EQ(fb.GetTempHorBlockCount(), static_cast<int>(plain.size()));
  if (fb.GetTempHorBlockCount() != static_cast<int>(plain.size())) return 0;
  for (int g = 1; g <= fb.GetTempHorBlockCount(); ++g) {
    const TLines& expected = plain[static_cast<std::size_t>(g - 1)];
    EXPECT_EQ(fb.GetTempHorBlockLineCount(g), static_cast<int>(expected.size())) << "group " << g;
    // Candidate groups are sorted by the filter afterwards; compare as sets of end points.
    std::multiset<std::pair<int, int>> ours, theirs;
    for (int j = 1; j <= fb.GetTempHorBlockLineCount(g); ++j) ours.insert({fb.GetTempHorLine(g, j).P1.X, fb.GetTempHorLine(g, j).P1.Y});
    for (const TMyLine& l : expected) theirs.insert({l.P1.X, l.P1.Y});
    EXPECT_EQ(ours, theirs) << "group " << g;
  }
  return static_cast<int>(candidates.size() - plain.size());
}

TEST(BarcodeSearch, GroupingMatchesThePlainFormOnRandomBars) {
  int joined = 0;
  for (uint32_t seed = 1; seed <= 12; ++seed) joined += ExpectGroupingMatchesPlain(seed, 0.03, 20.0);
  EXPECT_GT(joined, 100);  // the pages do make groups
}

// Steep bars (a search after the largest skew was raised): slopes up to 1/2
// keep the grouping's row index, steeper ones visit every candidate.
TEST(BarcodeSearch, GroupingMatchesThePlainFormOnSteepBars) {
  int joined = 0;
  for (uint32_t seed = 1; seed <= 8; ++seed) {
    joined += ExpectGroupingMatchesPlain(seed, 0.15, 26.0);  // up to 0.45
    joined += ExpectGroupingMatchesPlain(seed, 0.25, 60.0);  // up to 0.75
  }
  EXPECT_GT(joined, 100);
}

// --- Whole symbols, beside zbarimg -------------------------------------------

std::string Capture(const std::string& command) {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) throw std::runtime_error("popen failed: " + command);
  std::string out;
  std::array<char, 512> buf;
  while (std::fgets(buf.data(), buf.size(), pipe.get()) != nullptr) out += buf.data();
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// zbarimg's readings as lines "TYPE:content". On a turned Interleaved 2 of 5
// symbol it sometimes adds a shorter reading of part of the bars.
std::vector<std::string> Zbar(const std::filesystem::path& file) {
  std::vector<std::string> lines;
  std::istringstream all(Capture("zbarimg -q -Si25.min-length=2 " + file.string() + " 2>/dev/null"));
  for (std::string line; std::getline(all, line);) lines.push_back(line);
  return lines;
}

// Our reading in zbarimg's terms.
std::string AsZbar(const TMyBarcode1D& code) {
  switch (code.BarcodeType) {
    case TBarcodeType::btCode39: return "CODE-39:" + code.BarcodeContent;
    case TBarcodeType::btCode128A:
    case TBarcodeType::btCode128B:
    case TBarcodeType::btCode128C: return "CODE-128:" + code.BarcodeContent;
    case TBarcodeType::btCodeITL25: return "I2/5:" + code.BarcodeContent;
    default: return code.BarcodeTypeString + ":" + code.BarcodeContent;
  }
}

// Any image file leptonica reads, as a grey page.
Bitmap ReadGrey(const std::filesystem::path& file) {
  PixPtr pix(pixRead(file.string().c_str()));
  if (!pix) throw std::runtime_error("leptonica cannot read " + file.string());
  PixPtr grey(pixConvertTo8(pix.get(), 0));
  Bitmap page(pixGetWidth(grey.get()), pixGetHeight(grey.get()), PixelFormat::pf8bit);
  for (int y = 0; y < page.Height(); ++y) {
    for (int x = 0; x < page.Width(); ++x) {
      l_uint32 v = 0;
      pixGetPixel(grey.get(), x, y, &v);
      page.Row(y)[x] = static_cast<uint8_t>(v);
    }
  }
  return page;
}

struct Turned {
  std::string name;
  std::string command;  // from {in} to {out}; empty for the plain file
  bool reversed;
};

const Turned kTurns[] = {
    {"plain", "", false},
    {"turned +3", "pnmrotate -noantialias -background=white -3 {in} > {out}", false},
    {"turned -3", "pnmrotate -noantialias -background=white 3 {in} > {out}", false},
    {"upside down", "pamflip -r180 {in} > {out}", true},
};

std::string Replace(std::string s, const std::string& key, const std::string& value) {
  for (std::size_t at; (at = s.find(key)) != std::string::npos;) s.replace(at, key.size(), value);
  return s;
}

// Searches the symbol in `png` plain and turned, and compares with zbarimg.
void ExpectReadsLikeZbar(const TempDir& dir, const std::filesystem::path& png, const std::string& expected,
                         TBarcodeType type) {
  const auto pgm = dir / "symbol.pgm";
  test::Run("pngtopnm " + png.string() + " | ppmtopgm > " + pgm.string());
  // A white margin, so that a turned symbol stays inside the image.
  test::Run("pnmpad -white -left=60 -right=60 -top=60 -bottom=60 " + pgm.string() + " > " +
            (dir / "padded.pgm").string());
  for (const Turned& t : kTurns) {
    SCOPED_TRACE(t.name);
    auto file = dir / "padded.pgm";
    if (!t.command.empty()) {
      file = dir / "turned.pgm";
      test::Run(Replace(Replace(t.command, "{in}", (dir / "padded.pgm").string()), "{out}",
                        file.string()));
    }
    const std::vector<std::string> zbar = Zbar(file);
    ASSERT_NE(std::find(zbar.begin(), zbar.end(), expected), zbar.end()) << "zbarimg read " << ::testing::PrintToString(zbar);
    const Bitmap page = ReadGrey(file);
    TMyFastBitmap fb;
    ASSERT_TRUE(fb.LoadImage(page));
    fb.DoBinarizationTransform(0);
    fb.DoInit();
    ASSERT_GE(fb.DoDetect1DBarcode(), 1);
    const TMyBarcode1D code = fb.GetBarcode(1);
    EXPECT_EQ(AsZbar(code), expected);
    EXPECT_EQ(code.BarcodeType, type);
    EXPECT_EQ(code.BarcodeDicrection, !t.reversed);
    // The corners enclose the bars: the symbol's black pixels lie between them.
    int left = page.Width(), right = -1, top = page.Height(), bottom = -1;
    for (int y = 1; y + 1 < page.Height(); ++y) {
      for (int x = 1; x + 1 < page.Width(); ++x) {
        if (page.Row(y)[x] < 128) {
          left = std::min(left, x);
          right = std::max(right, x);
          top = std::min(top, y);
          bottom = std::max(bottom, y);
        }
      }
    }
    if (t.command.empty()) {
      EXPECT_LE(code.p1.X, left);
      EXPECT_GE(code.p1.X, left - 2 * fb.GetLine(1, 1).Thickness - 1);
      EXPECT_GE(code.p2.X, right);
      EXPECT_LE(code.p2.X, right + 2 * fb.GetLine(1, fb.GetBlockLineCount(1)).Thickness + 1);
      EXPECT_EQ(code.p1.Y, top - 5);
      EXPECT_EQ(code.p3.Y, bottom + 5);
    }
  }
}

struct ZintCase {
  int symbology;  // zint -b
  const char* data;
  double scale;   // 2 x scale pixels a module
  int height;     // bar height in modules (2 x scale pixels each)
  const char* expected;
  TBarcodeType type;
};

TEST(BarcodeSearch, ZintSymbolsReadLikeZbarPlainTurnedAndUpsideDown) {
  const ZintCase cases[] = {
      {8, "AB1", 1, 50, "CODE-39:AB1", TBarcodeType::btCode39},
      {8, "CUSTOMS-2026", 1.5, 30, "CODE-39:CUSTOMS-2026", TBarcodeType::btCode39},
      {8, "$ %./+", 2, 20, "CODE-39:$ %./+", TBarcodeType::btCode39},
      {20, "ABC", 1, 40, "CODE-128:ABC", TBarcodeType::btCode128B},
      {20, "ABCDEFGH", 1.5, 60, "CODE-128:ABCDEFGH", TBarcodeType::btCode128B},
      {20, "Pagrin-Scan 42", 1, 25, "CODE-128:Pagrin-Scan 42", TBarcodeType::btCode128B},
      {20, "12345678901234", 1, 40, "CODE-128:12345678901234", TBarcodeType::btCode128C},
      {20, "440301", 2.5, 30, "CODE-128:440301", TBarcodeType::btCode128C},
      {3, "12", 1.5, 50, "I2/5:12", TBarcodeType::btCodeITL25},
      {3, "20261214", 1, 60, "I2/5:20261214", TBarcodeType::btCodeITL25},
      {3, "0123456789", 2, 40, "I2/5:0123456789", TBarcodeType::btCodeITL25},
  };
  TempDir dir;
  for (const ZintCase& c : cases) {
    SCOPED_TRACE(std::string(c.expected) + " scale " + std::to_string(c.scale));
    const auto png = dir / "zint.png";
    test::Run("zint -b " + std::to_string(c.symbology) +
              " --notext --scale=" + std::to_string(c.scale) +
              " --height=" + std::to_string(c.height) + " -d '" + c.data + "' -o " + png.string());
    ExpectReadsLikeZbar(dir, png, c.expected, c.type);
  }
}

// GNU barcode draws EPS at its natural size (one point a module), rasterised by
// ghostscript at 288 dpi: 4 pixels a module.
TEST(BarcodeSearch, GnuBarcodeSymbolsReadLikeZbar) {
  struct Case {
    const char* encoding;
    const char* data;
    const char* expected;
    TBarcodeType type;
  };
  const Case cases[] = {
      {"39", "AB1", "CODE-39:AB1", TBarcodeType::btCode39},
      {"39", "HS 8471", "CODE-39:HS 8471", TBarcodeType::btCode39},
      {"128b", "Invoice-07", "CODE-128:Invoice-07", TBarcodeType::btCode128B},
      {"128c", "20261214", "CODE-128:20261214", TBarcodeType::btCode128C},
      {"i25", "4711", "I2/5:4711", TBarcodeType::btCodeITL25},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    const auto eps = dir / "symbol.eps";
    const auto png = dir / "symbol.png";
    test::Run(std::string("barcode -E -n -c -e ") + c.encoding + " -b '" + c.data + "' -o " +
              eps.string());
    test::Run("gs -q -dSAFER -dEPSCrop -sDEVICE=pnggray -r288 -o " + png.string() + " " +
              eps.string());
    ExpectReadsLikeZbar(dir, png, c.expected, c.type);
  }
}

}  // namespace
}  // namespace pagrin
