#include "My1DBarCode.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <string_view>

namespace pagrin {

namespace {

constexpr const char* kUnknownName = "未知";

// Class counts (bars, spaces) tried in turn until a symbology is read.
constexpr std::array<std::array<int, 2>, 5> kClassTries = {{{2, 2}, {3, 3}, {3, 4}, {4, 3}, {4, 4}}};

// Upper bound of the top width class.
constexpr double kTopBoundary = 10000.0;

// Interleaved 2 of 5 (ISO/IEC 16390): the five element classes of the digits
// 0 .. 9, 1 = narrow, 2 = wide.
constexpr std::array<std::string_view, 10> kITFDigits = {
    "11221", "21112", "12112", "22111", "11212", "21211", "12211", "11122", "21121", "12121",
};
constexpr std::string_view kITFStart = "1111";
constexpr std::string_view kITFStop = "211";
constexpr std::string_view kITFStopReversed = "112";

// Code 39 (ISO/IEC 16388): the nine element classes (bar, space, ..., bar) of each
// character. The position of a character in this table is its check value; the
// start/stop character "*" comes last.
struct Code39Char {
  char Char;
  std::string_view Classes;
};
constexpr std::array<Code39Char, 44> kCode39Chars = {{
    {'0', "111221211"}, {'1', "211211112"}, {'2', "112211112"}, {'3', "212211111"},
    {'4', "111221112"}, {'5', "211221111"}, {'6', "112221111"}, {'7', "111211212"},
    {'8', "211211211"}, {'9', "112211211"}, {'A', "211112112"}, {'B', "112112112"},
    {'C', "212112111"}, {'D', "111122112"}, {'E', "211122111"}, {'F', "112122111"},
    {'G', "111112212"}, {'H', "211112211"}, {'I', "112112211"}, {'J', "111122211"},
    {'K', "211111122"}, {'L', "112111122"}, {'M', "212111121"}, {'N', "111121122"},
    {'O', "211121121"}, {'P', "112121121"}, {'Q', "111111222"}, {'R', "211111221"},
    {'S', "112111221"}, {'T', "111121221"}, {'U', "221111112"}, {'V', "122111112"},
    {'W', "222111111"}, {'X', "121121112"}, {'Y', "221121111"}, {'Z', "122121111"},
    {'-', "121111212"}, {'.', "221111211"}, {' ', "122111211"}, {'$', "121212111"},
    {'/', "121211121"}, {'+', "121112121"}, {'%', "111212121"}, {'*', "121121211"},
}};
constexpr std::string_view kCode39StartStop = "121121211";
constexpr std::string_view kCode39StartStopReversed = "112121121";

// The 9-bit key of a Code 39 character: bits 8 .. 4 for its wide bars, bits 3 .. 0
// for its wide spaces, each in reading order.
constexpr unsigned Code39Key(std::string_view classes) {
  unsigned key = 0;
  for (int bar = 0; bar < 5; ++bar) {
    if (classes[2 * bar] == '2') key |= 1u << (8 - bar);
  }
  for (int space = 0; space < 4; ++space) {
    if (classes[2 * space + 1] == '2') key |= 1u << (3 - space);
  }
  return key;
}

// Code 128 (ISO/IEC 15417): the six element classes of the values 0 .. 105 and the
// seven of the stop pattern as value 106.
constexpr std::array<std::string_view, 107> kCode128Patterns = {
    "212222", "222122", "222221", "121223", "121322", "131222", "122213", "122312", "132212",
    "221213", "221312", "231212", "112232", "122132", "122231", "113222", "123122", "123221",
    "223211", "221132", "221231", "213212", "223112", "312131", "311222", "321122", "321221",
    "312212", "322112", "322211", "212123", "212321", "232121", "111323", "131123", "131321",
    "112313", "132113", "132311", "211313", "231113", "231311", "112133", "112331", "132131",
    "113123", "113321", "133121", "313121", "211331", "231131", "213113", "213311", "213131",
    "311123", "311321", "331121", "312113", "312311", "332111", "314111", "221411", "431111",
    "111224", "111422", "121124", "121421", "141122", "141221", "112214", "112412", "122114",
    "122411", "142112", "142211", "241211", "221114", "413111", "241112", "134111", "111242",
    "121142", "121241", "114212", "124112", "124211", "411212", "421112", "421211", "212141",
    "214121", "412121", "111143", "111341", "131141", "114113", "114311", "411113", "411311",
    "113141", "114131", "311141", "411131", "211412", "211214", "211232", "2331112",
};
constexpr std::string_view kCode128Stop = "2331112";
constexpr std::string_view kCode128StopReversed = "2111332";
constexpr int kCode128Modulus = 103;
constexpr int kCode128StartA = 103;
constexpr int kCode128StartB = 104;
constexpr int kCode128StartC = 105;
constexpr int kCode128Shift = 98;
constexpr int kCode128CodeC = 99;
constexpr int kCode128CodeB = 100;
constexpr int kCode128CodeA = 101;
constexpr int kCode128FNC1 = 102;

void SetUnknown(TMyBarcode1D& r) {
  r.BarcodeDicrection = true;
  r.BarcodeType = TBarcodeType::btUnknown;
  r.BarcodeTypeString = kUnknownName;
  r.BarcodeContent.clear();
}

// The widths of the elements at even (bars) or odd (spaces) positions, ascending.
std::vector<double> SortedWidths(const std::vector<TMyBar>& bars, std::size_t first) {
  std::vector<double> widths;
  widths.reserve(bars.size() / 2 + 1);
  for (std::size_t i = first; i < bars.size(); i += 2) widths.push_back(bars[i].RealWidth);
  std::sort(widths.begin(), widths.end());
  return widths;
}

// The differences between neighbouring sorted widths, largest first.
std::vector<double> Jumps(const std::vector<double>& sortedWidths) {
  std::vector<double> jumps;
  for (std::size_t i = 1; i < sortedWidths.size(); ++i) {
    jumps.push_back(sortedWidths[i] - sortedWidths[i - 1]);
  }
  std::sort(jumps.begin(), jumps.end(), std::greater<>());
  return jumps;
}

// Gives every element of one colour (by its Black flag) one of classCount width
// classes. The boundaries are 0, the midpoints of the jumps above the threshold
// (halfway between the (k-1)-th and k-th largest jump; a jump that the list does
// not have counts as 0), 10000 last, and 0 in the places no jump fills. Class c
// goes, for c = 1 .. k in turn, to the widths strictly between boundaries c-1 and
// c; so with fewer than k-1 jumps above the threshold the last interval is
// (0, 10000) and every element gets the top class. A width on a boundary keeps
// the class it had.
void AssignClasses(std::vector<TMyBar>& bars, const std::vector<double>& sortedWidths,
                   const std::vector<double>& jumps, int classCount, bool black) {
  const auto jump = [&](int k) {
    return k >= 1 && static_cast<std::size_t>(k) <= jumps.size() ? jumps[k - 1] : 0.0;
  };
  const double threshold = (jump(classCount - 1) + jump(classCount)) / 2;
  std::vector<double> boundaries(classCount + 1, 0.0);
  boundaries[classCount] = kTopBoundary;
  int filled = 0;
  for (std::size_t i = 1; i < sortedWidths.size() && filled < classCount - 1; ++i) {
    if (sortedWidths[i] - sortedWidths[i - 1] > threshold) {
      boundaries[++filled] = (sortedWidths[i - 1] + sortedWidths[i]) / 2;
    }
  }
  for (int c = 1; c <= classCount; ++c) {
    for (TMyBar& bar : bars) {
      if (bar.Black == black && bar.RealWidth > boundaries[c - 1] &&
          bar.RealWidth < boundaries[c]) {
        bar.width = c;
      }
    }
  }
}

// The width classes of all elements in list order, one decimal digit each.
std::string ClassString(const std::vector<TMyBar>& bars) {
  std::string s;
  s.reserve(bars.size());
  for (const TMyBar& bar : bars) s.push_back(static_cast<char>('0' + bar.width));
  return s;
}

long long ClassSum(const std::vector<TMyBar>& bars) {
  long long sum = 0;
  for (const TMyBar& bar : bars) sum += bar.width;
  return sum;
}

int ITFDigit(std::string_view classes) {
  for (std::size_t d = 0; d < kITFDigits.size(); ++d) {
    if (kITFDigits[d] == classes) return static_cast<int>(d);
  }
  return -1;
}

int Code39Index(unsigned key) {
  for (std::size_t i = 0; i < kCode39Chars.size(); ++i) {
    if (Code39Key(kCode39Chars[i].Classes) == key) return static_cast<int>(i);
  }
  return -1;
}

// The first six classes of a Code 128 table entry (the stop pattern has seven).
std::string_view Code128Head(int value) { return kCode128Patterns[value].substr(0, 6); }

// The value of a 6-class group whose classes add up to 11: the last table entry
// that equals it, -1 for none.
int Code128Value(std::string_view group) {
  int value = -1;
  for (int v = 0; v < static_cast<int>(kCode128Patterns.size()); ++v) {
    if (Code128Head(v) == group) value = v;
  }
  return value;
}

int DigitSum(std::string_view group) {
  int sum = 0;
  for (char c : group) sum += c - '0';
  return sum;
}

// Weight of symbol j of q in the Code 128 check: 1 for the start, the position for
// the data symbols 1 .. q-2, none for the check symbol and the stop.
long long Code128Weight(std::size_t j, std::size_t symbolCount) {
  if (j == 0) return 1;
  return j + 1 < symbolCount ? static_cast<long long>(j) : 0;
}

// Code 128 check sum: start value plus position times value over the data
// symbols (values[1 .. q-2] of q symbols); the check is this modulo 103.
long long Code128Sum(const std::vector<int>& values, std::size_t symbolCount) {
  long long sum = 0;
  for (std::size_t j = 0; j + 1 < symbolCount; ++j) {
    sum += Code128Weight(j, symbolCount) * values[j];
  }
  return sum;
}

// The table entries that agree with a group in exactly five of its six classes.
void AddRepairCandidates(std::string_view group, std::vector<int>& candidates) {
  for (int v = 0; v < static_cast<int>(kCode128Patterns.size()); ++v) {
    const std::string_view head = Code128Head(v);
    int same = 0;
    for (std::size_t k = 0; k < 6; ++k) same += head[k] == group[k] ? 1 : 0;
    if (same == 5) candidates.push_back(v);
  }
}

// Tries the candidates in turn as the value of symbol `bad`, keeping the first
// that satisfies the check, else the last. The sum without symbol `bad` is taken
// once, so that each candidate costs one step whatever the length.
void RepairCode128(std::vector<int>& values, std::size_t symbolCount, std::size_t bad,
                   const std::vector<int>& candidates) {
  values[bad] = 0;
  const long long rest = Code128Sum(values, symbolCount);
  const long long weight = bad < symbolCount ? Code128Weight(bad, symbolCount) : 0;
  for (int candidate : candidates) {
    values[bad] = candidate;
    const long long check = bad == symbolCount - 1 ? candidate : values[symbolCount - 1];
    if ((rest + weight * candidate) % kCode128Modulus == check) break;
  }
}

// The symbol values of the groups 0 .. q of u (q symbols, then the first six
// classes of the stop). The last group whose classes do not add up to 11 is
// repaired with the table entries that differ from a bad group in exactly one
// place; other bad groups stay 0.
std::vector<int> Code128Values(std::string_view u, std::size_t symbolCount) {
  std::vector<int> values(symbolCount + 1, 0);
  std::vector<int> candidates;
  std::size_t lastBad = values.size();
  for (std::size_t i = 0; i <= symbolCount; ++i) {
    const std::string_view group = u.substr(6 * i, 6);
    if (DigitSum(group) == 11) {
      values[i] = Code128Value(group);
    } else {
      lastBad = i;
      AddRepairCandidates(group, candidates);
    }
  }
  if (lastBad < values.size()) RepairCode128(values, symbolCount, lastBad, candidates);
  return values;
}

enum class Code128Set { csA, csB, csC };

// The character of value v (0 .. 95) in code set A or B.
char Code128Char(Code128Set set, int v) {
  if (set == Code128Set::csB || v < 64) return static_cast<char>(32 + v);
  return static_cast<char>(v - 64);  // control characters 0 .. 31 of set A
}

}  // namespace

TMyBarcode1DDecoder::TMyBarcode1DDecoder() { ResetReading(); }

TMyBarcode1D TMyBarcode1DDecoder::DoParse(std::span<const TMyBar> Bars, TMyBarcode1D& aBarCode) {
  SetUnknown(aBarCode);
  // The decoder classifies its own copy; a class passed in is not read.
  std::vector<TMyBar> bars(Bars.begin(), Bars.end());
  for (TMyBar& bar : bars) bar.width = 0;
  // Widths that do not compare (not-a-number) or give no finite jumps read as nothing.
  const bool finite = std::all_of(bars.begin(), bars.end(),
                                  [](const TMyBar& b) { return std::isfinite(b.RealWidth); });
  if (!finite) return aBarCode;

  const std::vector<double> blackWidths = SortedWidths(bars, 0);
  const std::vector<double> whiteWidths = SortedWidths(bars, 1);
  const std::vector<double> blackJumps = Jumps(blackWidths);
  const std::vector<double> whiteJumps = Jumps(whiteWidths);
  ReadOutcome reading = ReadOutcome::rdNone;
  for (const auto& [blackClasses, whiteClasses] : kClassTries) {
    AssignClasses(bars, blackWidths, blackJumps, blackClasses, true);
    AssignClasses(bars, whiteWidths, whiteJumps, whiteClasses, false);
    reading = ReadClasses(bars, blackClasses, whiteClasses);
    if (reading != ReadOutcome::rdNone) break;
  }
  if (reading == ReadOutcome::rdDecoded) {
    aBarCode.BarcodeDicrection = FBarcode.BarcodeDicrection;
    aBarCode.BarcodeType = FBarcode.BarcodeType;
    aBarCode.BarcodeTypeString = FBarcode.BarcodeTypeString;
    aBarCode.BarcodeContent = FBarcode.BarcodeContent;
  }
  return aBarCode;
}

void TMyBarcode1DDecoder::ResetReading() {
  SetUnknown(FBarcode);
  FNormalizeString.clear();
  FBlackLevels.clear();
  FWhiteLevels.clear();
}

// Interleaved 2 of 5 is recognised by its bar count, Code 39 by its bar count
// and start/stop characters, both on two classes; Code 128 by its class sum and
// stop pattern. rdNone lets the caller try the next class counts.
TMyBarcode1DDecoder::ReadOutcome TMyBarcode1DDecoder::ReadClasses(const std::vector<TMyBar>& bars,
                                                               int blackClasses,
                                                               int whiteClasses) {
  ResetReading();
  const std::string s = ClassString(bars);
  const long long barCount = static_cast<long long>(bars.size() / 2 + bars.size() % 2);
  const bool twoClasses = blackClasses == 2 && whiteClasses == 2;
  if (twoClasses && (barCount - 4) % 5 == 0) {
    // Code 128 symbols of 5, 10, 15 ... characters have such a bar count too, so
    // an Interleaved 2 of 5 reading that fails is no reading at all.
    if (MatchITF(s)) {
      if (DecodeITF()) return ReadOutcome::rdDecoded;
      ResetReading();
    }
  } else if (twoClasses && barCount % 5 == 0 && MatchCode39(bars, s)) {
    return DecodeCode39() ? ReadOutcome::rdDecoded : ReadOutcome::rdFailed;
  }
  if (MatchCode128(s, ClassSum(bars))) {
    return DecodeCode128() ? ReadOutcome::rdDecoded : ReadOutcome::rdFailed;
  }
  return ReadOutcome::rdNone;
}

bool TMyBarcode1DDecoder::MatchITF(const std::string& s) {
  if (s.starts_with(kITFStart) && s.ends_with(kITFStop)) {
    FNormalizeString = s;
  } else if (s.starts_with(kITFStopReversed) && s.ends_with(kITFStart)) {
    FBarcode.BarcodeDicrection = false;
    FNormalizeString.assign(s.rbegin(), s.rend());
  } else {
    return false;
  }
  FBarcode.BarcodeType = TBarcodeType::btCodeITL25;
  return true;
}

bool TMyBarcode1DDecoder::MatchCode39(const std::vector<TMyBar>& bars, const std::string& s) {
  const auto classOf = [&](std::size_t element) { return static_cast<unsigned>(bars[element].width); };
  const std::size_t barCount = bars.size() / 2 + bars.size() % 2;
  const std::size_t spaceCount = bars.size() / 2;
  const bool forward = s.starts_with(kCode39StartStop) && s.ends_with(kCode39StartStop);
  const bool reversed =
      !forward && s.starts_with(kCode39StartStopReversed) && s.ends_with(kCode39StartStopReversed);
  if (!forward && !reversed) return false;
  FBlackLevels.resize(barCount);
  FWhiteLevels.resize(spaceCount);
  for (std::size_t k = 0; k < barCount; ++k) {
    FBlackLevels[k] = classOf(2 * (forward ? k : barCount - 1 - k));
  }
  for (std::size_t k = 0; k < spaceCount; ++k) {
    FWhiteLevels[k] = classOf(2 * (forward ? k : spaceCount - 1 - k) + 1);
  }
  FBarcode.BarcodeDicrection = forward;
  FBarcode.BarcodeType = TBarcodeType::btCode39;
  return true;
}

bool TMyBarcode1DDecoder::MatchCode128(const std::string& s, long long classSum) {
  const long long r = (classSum - 13) % 11;
  if (r != 0 && r != 1 && r != 10) return false;
  if (s.ends_with(kCode128Stop)) {
    FNormalizeString = s;
  } else if (s.starts_with(kCode128StopReversed)) {
    FBarcode.BarcodeDicrection = false;
    FNormalizeString.assign(s.rbegin(), s.rend());
  } else {
    return false;
  }
  FBarcode.BarcodeType = TBarcodeType::btCode128;
  return true;
}

// Start "1111", pairs of digits (five bar classes for the first digit
// interleaved with five space classes for the second), stop "211". No check
// digit is tested; a pattern not in the table fails the reading.
bool TMyBarcode1DDecoder::DecodeITF() {
  const std::string& u = FNormalizeString;
  if (u.size() < kITFStart.size() + kITFStop.size()) return false;
  const std::size_t digitCount = (u.size() - kITFStart.size()) / 5;
  std::string content;
  for (std::size_t pair = 0; pair < digitCount / 2; ++pair) {
    const std::size_t at = kITFStart.size() + 10 * pair;
    if (at + 10 > u.size()) return false;
    std::string barClasses;
    std::string spaceClasses;
    for (std::size_t k = 0; k < 5; ++k) {
      barClasses.push_back(u[at + 2 * k]);
      spaceClasses.push_back(u[at + 2 * k + 1]);
    }
    const int first = ITFDigit(barClasses);
    const int second = ITFDigit(spaceClasses);
    if (first < 0 || second < 0) return false;
    content.push_back(static_cast<char>('0' + first));
    content.push_back(static_cast<char>('0' + second));
  }
  FBarcode.BarcodeType = TBarcodeType::btCodeITL25;
  FBarcode.BarcodeTypeString = "Interleaved 2 of 5";
  FBarcode.BarcodeContent = content;
  return true;
}

// Characters of five bars and four spaces (the fifth space is the gap between
// characters) until a character without wide elements; the text must be framed
// by "*". No check character is tested and full-ASCII pairs stay as they are.
bool TMyBarcode1DDecoder::DecodeCode39() {
  // Classes past the end of the list read as narrow, which ends the text.
  const auto level = [](const std::vector<unsigned>& levels, std::size_t k) {
    return k < levels.size() ? levels[k] : 0u;
  };
  std::string text;
  for (std::size_t k = 0;; ++k) {
    unsigned key = 0;
    for (std::size_t bar = 0; bar < 5; ++bar) {
      if (level(FBlackLevels, 5 * k + bar) == 2) key |= 1u << (8 - bar);
    }
    for (std::size_t space = 0; space < 4; ++space) {
      if (level(FWhiteLevels, 5 * k + space) == 2) key |= 1u << (3 - space);
    }
    if (key == 0) break;
    const int index = Code39Index(key);
    if (index < 0) return false;
    text.push_back(kCode39Chars[index].Char);
  }
  if (text.size() < 2 || text.front() != '*' || text.back() != '*') return false;
  FBarcode.BarcodeType = TBarcodeType::btCode39;
  FBarcode.BarcodeTypeString = "CODE39";
  FBarcode.BarcodeContent = text.substr(1, text.size() - 2);
  return true;
}

// Symbols of six classes (start, data, check) and the seven-class stop; code sets
// A, B and C with shift, code switches and function character 1 (which makes the
// symbol EAN 128); the modulo-103 check must hold.
bool TMyBarcode1DDecoder::DecodeCode128() {
  const std::string& u = FNormalizeString;
  if (u.size() < kCode128Stop.size()) return false;
  const std::size_t symbolCount = (u.size() - kCode128Stop.size()) / 6;
  if (symbolCount < 2) return false;  // a start and a check symbol at the least
  const std::vector<int> values = Code128Values(u, symbolCount);
  for (std::size_t j = 0; j < symbolCount; ++j) {
    if (values[j] < 0) return false;
    // Start and stop patterns are no data.
    if (j > 0 && j + 1 < symbolCount && values[j] > kCode128FNC1) return false;
  }
  Code128Set set;
  switch (values[0]) {
    case kCode128StartA:
      set = Code128Set::csA;
      FBarcode.BarcodeType = TBarcodeType::btCode128A;
      FBarcode.BarcodeTypeString = "CODE128A";
      break;
    case kCode128StartB:
      set = Code128Set::csB;
      FBarcode.BarcodeType = TBarcodeType::btCode128B;
      FBarcode.BarcodeTypeString = "CODE128B";
      break;
    case kCode128StartC:
      set = Code128Set::csC;
      FBarcode.BarcodeType = TBarcodeType::btCode128C;
      FBarcode.BarcodeTypeString = "CODE128C";
      break;
    default:
      return false;
  }
  std::string text;
  bool shifted = false;
  for (std::size_t j = 1; j + 1 < symbolCount; ++j) {
    const int v = values[j];
    // After a shift one character is read in the other of sets A and B.
    const Code128Set current =
        shifted ? (set == Code128Set::csA ? Code128Set::csB : Code128Set::csA) : set;
    shifted = false;
    if (v == kCode128FNC1) {
      FBarcode.BarcodeType = TBarcodeType::btEAN128;
      FBarcode.BarcodeTypeString = "EAN128";
    } else if (current == Code128Set::csC) {
      if (v == kCode128CodeB) {
        set = Code128Set::csB;
      } else if (v == kCode128CodeA) {
        set = Code128Set::csA;
      } else {
        text.push_back(static_cast<char>('0' + v / 10));
        text.push_back(static_cast<char>('0' + v % 10));
      }
    } else if (v < 96) {
      text.push_back(Code128Char(current, v));
    } else if (v == kCode128Shift) {
      shifted = true;
    } else if (v == kCode128CodeC) {
      set = Code128Set::csC;
    } else if (v == kCode128CodeB && current != Code128Set::csB) {
      set = Code128Set::csB;
    } else if (v == kCode128CodeA && current != Code128Set::csA) {
      set = Code128Set::csA;
    }
    // 96 and 97 (function characters 3 and 2), and code A in set A or code B in
    // set B (function character 4), add nothing.
  }
  if (Code128Sum(values, symbolCount) % kCode128Modulus != values[symbolCount - 1]) return false;
  FBarcode.BarcodeContent = text;
  return true;
}

}  // namespace pagrin
