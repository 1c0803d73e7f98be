#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "My1DBarCode.h"

namespace pagrin {
namespace {

// Width of one module in pixels in the lists made here.
constexpr double kModule = 3.0;

// A bar list from element widths in modules, one digit each, bar first.
std::vector<TMyBar> BarsFromWidths(std::string_view widths, double module = kModule) {
  std::vector<TMyBar> bars;
  for (std::size_t i = 0; i < widths.size(); ++i) {
    bars.push_back({i % 2 == 0, 0, (widths[i] - '0') * module});
  }
  return bars;
}

// A bar list from a `zint --dump` line: hex digits of the modules (1 = bar); the
// symbol ends with a bar, so zero bits after the last bar are padding.
std::vector<TMyBar> BarsFromDump(std::string_view hexDump, double module = kModule) {
  std::string bits;
  for (char d : hexDump) {
    const int v = std::stoi(std::string(1, d), nullptr, 16);
    for (int b = 3; b >= 0; --b) bits.push_back(((v >> b) & 1) ? '1' : '0');
  }
  bits.erase(bits.find_last_of('1') + 1);
  std::vector<TMyBar> bars;
  for (std::size_t i = 0; i < bits.size();) {
    std::size_t run = 1;
    while (i + run < bits.size() && bits[i + run] == bits[i]) ++run;
    bars.push_back({bits[i] == '1', 0, static_cast<double>(run) * module});
    i += run;
  }
  return bars;
}

std::vector<TMyBar> Reversed(std::vector<TMyBar> bars) {
  std::reverse(bars.begin(), bars.end());
  return bars;
}

std::size_t BarCount(const std::vector<TMyBar>& bars) { return bars.size() / 2 + bars.size() % 2; }

std::string FromHex(const std::string& hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return out;
}

struct ZintSymbol {
  std::string typeName;
  std::string content;
  std::string dump;
};

// tests/fixtures/barcode/zint-dumps.tsv, made by make-zint-dumps.py beside it.
const std::vector<ZintSymbol>& ZintSymbols() {
  static const std::vector<ZintSymbol> symbols = [] {
    std::vector<ZintSymbol> out;
    std::ifstream in(PAGRIN_FIXTURES "/barcode/zint-dumps.tsv");
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#') continue;
      std::istringstream fields(line);
      ZintSymbol s;
      std::string contentHex;
      std::getline(fields, s.typeName, '\t');
      std::getline(fields, contentHex, '\t');
      std::getline(fields, s.dump, '\t');
      s.content = FromHex(contentHex);
      out.push_back(s);
    }
    return out;
  }();
  return symbols;
}

const ZintSymbol& ZintSymbolOf(const std::string& typeName, const std::string& content) {
  for (const ZintSymbol& s : ZintSymbols()) {
    if (s.typeName == typeName && s.content == content) return s;
  }
  ADD_FAILURE() << "no zint symbol " << typeName << " " << content;
  static const ZintSymbol none;
  return none;
}

TBarcodeType TypeOfName(const std::string& name) {
  static const std::map<std::string, TBarcodeType> types = {
      {"CODE39", TBarcodeType::btCode39},
      {"CODE128A", TBarcodeType::btCode128A},
      {"CODE128B", TBarcodeType::btCode128B},
      {"CODE128C", TBarcodeType::btCode128C},
      {"EAN128", TBarcodeType::btEAN128},
      {"Interleaved 2 of 5", TBarcodeType::btCodeITL25},
  };
  return types.at(name);
}

TMyBarcode1D Parse(const std::vector<TMyBar>& bars) {
  TMyBarcode1DDecoder decoder;
  TMyBarcode1D record;
  return decoder.DoParse(bars, record);
}

void ExpectRead(const std::vector<TMyBar>& bars, const std::string& typeName,
                const std::string& content, bool listOrder) {
  const TMyBarcode1D r = Parse(bars);
  EXPECT_EQ(r.BarcodeTypeString, typeName);
  EXPECT_EQ(r.BarcodeType, TypeOfName(typeName));
  EXPECT_EQ(r.BarcodeContent, content);
  EXPECT_EQ(r.BarcodeDicrection, listOrder);
}

void ExpectUnknown(const TMyBarcode1D& r) {
  EXPECT_EQ(r.BarcodeType, TBarcodeType::btUnknown);
  EXPECT_EQ(r.BarcodeTypeString, "未知");
  EXPECT_EQ(r.BarcodeContent, "");
  EXPECT_TRUE(r.BarcodeDicrection);
}

// Every Code 39 character, every Code 128 set B value, all set C pairs, all
// Interleaved 2 of 5 pairs and symbols through set A, shift, code switches and
// function character 1, as zint encodes them, read in both directions.
TEST(My1DBarCode, ReadsEveryZintSymbolInBothDirections) {
  const auto& symbols = ZintSymbols();
  ASSERT_EQ(symbols.size(), 354u);
  for (const ZintSymbol& s : symbols) {
    SCOPED_TRACE(s.typeName + " " + s.dump);
    const std::vector<TMyBar> bars = BarsFromDump(s.dump);
    ExpectRead(bars, s.typeName, s.content, true);
    ExpectRead(Reversed(bars), s.typeName, s.content, false);
  }
}

TEST(My1DBarCode, ReadsWhateverTheModuleWidth) {
  for (double module : {1.0, 2.5, 7.0, 0.75}) {
    SCOPED_TRACE(module);
    for (const auto& [type, content] : std::vector<std::pair<std::string, std::string>>{
             {"CODE39", "AB1"}, {"Interleaved 2 of 5", "12"}, {"CODE128C", "0001"}}) {
      const std::vector<TMyBar> bars = BarsFromDump(ZintSymbolOf(type, content).dump, module);
      ExpectRead(bars, type, content, true);
      ExpectRead(Reversed(bars), type, content, false);
    }
  }
}

TEST(My1DBarCode, BarCountsOfTheSmallSymbols) {
  EXPECT_EQ(BarCount(BarsFromDump(ZintSymbolOf("CODE39", "AB1").dump)), 25u);
  EXPECT_EQ(BarCount(BarsFromDump(ZintSymbolOf("Interleaved 2 of 5", "12").dump)), 9u);
}

// Code 128 symbols of 5 or 10 symbol characters have a bar count of 4 + 5k, which
// is the count of an Interleaved 2 of 5 symbol; they still read as Code 128.
TEST(My1DBarCode, Code128WithAnInterleavedTwoOfFiveBarCountReadsAsCode128) {
  for (const std::string content : {"ABC", "ABCDEFGH"}) {
    SCOPED_TRACE(content);
    const std::vector<TMyBar> bars = BarsFromDump(ZintSymbolOf("CODE128B", content).dump);
    ASSERT_EQ((BarCount(bars) - 4) % 5, 0u);
    ExpectRead(bars, "CODE128B", content, true);
    ExpectRead(Reversed(bars), "CODE128B", content, false);
  }
}

// A digit pattern that is not in the table fails the whole reading; it is not
// reported as "-1" in a successful one.
TEST(My1DBarCode, InterleavedTwoOfFivePairOutsideTheTableIsUnknown) {
  std::vector<TMyBar> bars = BarsFromDump(ZintSymbolOf("Interleaved 2 of 5", "12").dump);
  // Digit 1 is bars wide, narrow, narrow, narrow, wide (elements 4, 6, ... 12);
  // a third wide bar makes a pattern of no digit.
  bars[6].RealWidth = bars[4].RealWidth;
  ExpectUnknown(Parse(bars));
  ExpectUnknown(Parse(Reversed(bars)));
}

TEST(My1DBarCode, Code39NeedsItsStartAndStopCharacters) {
  const std::vector<TMyBar> ab1 = BarsFromDump(ZintSymbolOf("CODE39", "AB1").dump);
  // Without the stop character (its nine elements and the gap before it).
  const std::vector<TMyBar> cut(ab1.begin(), ab1.end() - 10);
  ExpectUnknown(Parse(cut));
  // A character of no pattern inside: all five bars of "A" narrow, one wide space.
  std::vector<TMyBar> bad = ab1;
  for (int e = 10; e <= 18; ++e) bad[e].RealWidth = kModule;
  bad[11].RealWidth = 2 * kModule;
  bad[13].RealWidth = 2 * kModule;
  ExpectUnknown(Parse(bad));
}

// Longer than the 2048 bars of a fixed level array: the text of 450 characters
// between the start and stop characters, put together from zint's characters.
TEST(My1DBarCode, Code39WithMoreThan2048Bars) {
  const std::string chars = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-. $/+%";
  const std::vector<TMyBar> frame = BarsFromDump(ZintSymbolOf("CODE39", "0").dump);
  std::vector<TMyBar> bars(frame.begin(), frame.begin() + 10);  // "*" and its gap
  std::string text;
  for (int i = 0; i < 450; ++i) {
    const char c = chars[(i * 7) % chars.size()];
    const std::vector<TMyBar> one = BarsFromDump(ZintSymbolOf("CODE39", std::string(1, c)).dump);
    bars.insert(bars.end(), one.begin() + 10, one.begin() + 20);  // the character and its gap
    text.push_back(c);
  }
  bars.insert(bars.end(), frame.end() - 9, frame.end());  // "*"
  ASSERT_GT(BarCount(bars), 2048u);
  ExpectRead(bars, "CODE39", text, true);
  ExpectRead(Reversed(bars), "CODE39", text, false);
}

// Code 128 lists built from the element widths of the symbol values.
constexpr std::string_view kStartB = "211214";
constexpr std::string_view kStartC = "211232";
constexpr std::string_view kStop = "2331112";

std::string Join(std::initializer_list<std::string_view> parts) {
  std::string s;
  for (std::string_view p : parts) s += p;
  return s;
}

TEST(My1DBarCode, Code128Symbols) {
  struct Case {
    const char* what;
    std::string widths;
    const char* typeName;  // nullptr: unknown
    std::string content;
  };
  const Case cases[] = {
      // Set C: values 0 and 1, check (105 + 0 + 2) mod 103 = 4.
      {"set C 0001", Join({kStartC, "212222", "222122", "121322", kStop}), "CODE128C", "0001"},
      {"set C 0001, check 5", Join({kStartC, "212222", "222122", "131222", kStop}), nullptr, ""},
      // Start B, shift, 70 read in set A (control character 6), 70 in set B
      // ("f"); check (104 + 98 + 2 * 70 + 3 * 70) mod 103 = 37.
      {"shift", Join({kStartB, "411311", "112412", "112412", "132113", kStop}), "CODE128B",
       std::string("\x06") + "f"},
      // Start B, "A", function character 1, "!"; check (104 + 33 + 204 + 3) mod 103 = 35.
      {"FNC1 among the data", Join({kStartB, "111323", "411131", "222122", "131321", kStop}),
       "EAN128", "A!"},
      // Start B, "A", then the start B pattern as data; check (104 + 33 + 208) mod 103 = 36.
      {"start pattern as data", Join({kStartB, "111323", "211214", "112313", kStop}), nullptr,
       ""},
      // Start B and check 1 only.
      {"no data", Join({kStartB, "222122", kStop}), "CODE128B", ""},
      {"stop only", std::string(kStop), nullptr, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<TMyBar> bars = BarsFromWidths(c.widths);
    if (c.typeName == nullptr) {
      ExpectUnknown(Parse(bars));
      ExpectUnknown(Parse(Reversed(bars)));
    } else {
      ExpectRead(bars, c.typeName, c.content, true);
      ExpectRead(Reversed(bars), c.typeName, c.content, false);
    }
  }
}

// One element one module too wide or too narrow leaves a symbol whose classes do
// not add up to 11; of the table patterns one element away, the one that makes
// the check hold is taken.
TEST(My1DBarCode, Code128RepairsOneDamagedSymbolAgainstTheCheck) {
  const std::string good = Join({kStartC, "212222", "222122", "121322", kStop});
  struct Damage {
    std::size_t element;
    int modules;
  };
  // The start, the first data symbol, the second, the check symbol.
  const Damage damages[] = {{2, +1}, {5, -1}, {7, +1}, {9, -1}, {14, -1}, {21, -1}};
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.element);
    std::string widths = good;
    widths[d.element] = static_cast<char>(widths[d.element] + d.modules);
    const std::vector<TMyBar> bars = BarsFromWidths(widths);
    ExpectRead(bars, "CODE128C", "0001", true);
    ExpectRead(Reversed(bars), "CODE128C", "0001", false);
  }
  // With a wrong check symbol (5 for 4) no candidate for a damaged 0 ("112222":
  // 0, 12 or 15) fits.
  std::string wrong = Join({kStartC, "212222", "222122", "131222", kStop});
  wrong[6] = '1';
  ExpectUnknown(Parse(BarsFromWidths(wrong)));
  // The repair trusts the check: a damaged 0 ("222222": 0, 1 or 2) beside a check
  // of 5 becomes the 1 that the check asks for.
  wrong = Join({kStartC, "212222", "222122", "131222", kStop});
  wrong[7] = '2';
  ExpectRead(BarsFromWidths(wrong), "CODE128C", "0101", true);
}

TEST(My1DBarCode, FailureLeavesTheRecordUnknownAndKeepsTheCorners) {
  TMyBarcode1DDecoder decoder;
  TMyBarcode1D record;
  record.p1 = {1, 2};
  record.p3 = {5, 6};
  const std::vector<TMyBar> ab1 = BarsFromDump(ZintSymbolOf("CODE39", "AB1").dump);
  decoder.DoParse(Reversed(ab1), record);
  ASSERT_EQ(record.BarcodeContent, "AB1");
  ASSERT_FALSE(record.BarcodeDicrection);

  const std::vector<TMyBar> cut(ab1.begin(), ab1.end() - 10);
  const TMyBarcode1D returned = decoder.DoParse(cut, record);
  ExpectUnknown(record);
  ExpectUnknown(returned);
  EXPECT_EQ(record.p1, (TPoint{1, 2}));
  EXPECT_EQ(record.p3, (TPoint{5, 6}));
  EXPECT_EQ(returned.p3, (TPoint{5, 6}));

  // The same decoder reads again after a failure.
  EXPECT_EQ(decoder.DoParse(ab1, record).BarcodeContent, "AB1");
  EXPECT_TRUE(record.BarcodeDicrection);
}

TEST(My1DBarCode, TheCallersListIsNeitherReadForClassesNorChanged) {
  std::vector<TMyBar> bars = BarsFromDump(ZintSymbolOf("CODE128C", "0001").dump);
  for (TMyBar& b : bars) b.width = 9;
  const std::vector<TMyBar> before = bars;
  ExpectRead(bars, "CODE128C", "0001", true);
  for (std::size_t i = 0; i < bars.size(); ++i) {
    EXPECT_EQ(bars[i].width, before[i].width);
    EXPECT_EQ(bars[i].RealWidth, before[i].RealWidth);
  }
}

// Lists of any length and any widths read as unknown without reading outside
// the list: too short for four width classes, widths that do not compare or
// overflow, no bars at all.
TEST(My1DBarCode, MalformedListsAreUnknown) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<TMyBar> ab1 = BarsFromDump(ZintSymbolOf("CODE39", "AB1").dump);
  const auto withWidth = [&](std::size_t at, double w) {
    std::vector<TMyBar> b = ab1;
    b[at].RealWidth = w;
    return b;
  };
  std::vector<TMyBar> huge = ab1;
  for (TMyBar& b : huge) b.RealWidth *= 1e306;
  std::vector<TMyBar> negative = ab1;
  for (TMyBar& b : negative) b.RealWidth = -b.RealWidth;
  const std::vector<std::pair<const char*, std::vector<TMyBar>>> cases = {
      {"empty", {}},
      {"one bar", BarsFromWidths("1")},
      {"four bars", BarsFromWidths("1111211")},
      {"three bars, start and stop of Code 128", BarsFromWidths("2111332")},
      {"all equal", BarsFromWidths(std::string(40, '1'))},
      {"zero widths", BarsFromWidths(std::string(25, '0'))},
      {"not a number", withWidth(3, nan)},
      {"infinite", withWidth(4, inf)},
      {"minus infinite", withWidth(5, -inf)},
      {"widths near the largest double", huge},
      {"negative widths", negative},
  };
  for (const auto& [what, bars] : cases) {
    SCOPED_TRACE(what);
    ExpectUnknown(Parse(bars));
  }
}

}  // namespace
}  // namespace pagrin
