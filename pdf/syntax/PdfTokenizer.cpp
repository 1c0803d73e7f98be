/*
 * Splits PDF bytes into tokens and parses their numbers, using two byte-class tables. In the
 * object-text table, comments are skipped and all ten delimiters end a run; in the page-content
 * table only five bytes besides white space do. Next skips blanks from the cursor c_, picks a
 * token kind by the first byte and leaves the cursor after the token. For strings it calls
 * ReadLiteralString or ReadHexString with null output just to find the end. ParsePdfNumber splits
 * number text once, then converts it in object, content or cross-reference form. The
 * cross-reference readers, SkipInlineImageData and FindWithin read or move the same cursor without
 * tokenizing.
 */
#include "PdfTokenizer.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <optional>

#include "Hex.h"


namespace pagrin {

namespace {

// These are bit flags in one table entry. A white byte carries both, so it is skipped between
// tokens and also ends a run.
constexpr uint8_t kWhite = 1;  // skipped between tokens
constexpr uint8_t kEnds = 2;   // ends a run of regular bytes

constexpr bool White(int b) {
  return b == 0 || b == 9 || b == 10 || b == 12 || b == 13 || b == 32;
}

constexpr bool Delimiter(int b) {
  return b == '%' || b == '(' || b == ')' || b == '/' || b == '<' || b == '>' || b == '[' ||
         b == ']' || b == '{' || b == '}';
}

// Byte classes of object text (and cross-reference data) and of page content.
constexpr std::array<uint8_t, 256> MakeClasses(bool content) {
  // The table is value-initialized, so any byte that is neither white nor ending stays 0 and
  // counts as regular.
  std::array<uint8_t, 256> t{};
  for (int b = 0; b < 256; ++b) {
    if (White(b)) {
      t[b] = kWhite | kEnds;
    } else if (content ? (b == '(' || b == '/' || b == '<' || b == '[' || b == ']')
                       : Delimiter(b)) {
      // In content only these five bytes end a run, so ')', '>', '{', '}' and '%' stay inside one;
      // for example "a>b" is a single run.
      t[b] = kEnds;
    }
  }
  return t;
}

constexpr std::array<uint8_t, 256> kObjectClasses = MakeClasses(false);
constexpr std::array<uint8_t, 256> kContentClasses = MakeClasses(true);

// Every mode other than Content uses the object table.
const std::array<uint8_t, 256>& ClassesOf(PdfLexMode mode) {
  return mode == PdfLexMode::Content ? kContentClasses : kObjectClasses;
}

constexpr bool IsDigit(int c) {
  return c >= '0' && c <= '9';
}

constexpr bool NumberStart(int c) {
  return IsDigit(c) || c == '-' || c == '.';
}

// The scanning loops index the bytes directly: they run for every byte of
// object text and page content.

// Where the white space (and, with `comments`, the comments) from `p` end.
std::size_t BlanksEnd(std::span<const uint8_t> bytes, std::size_t p,
                      const std::array<uint8_t, 256>& classes, bool comments) {
  // A comment stops before its CR or LF, and the next pass skips that byte as white space. With
  // comments off, a '%' ends the blanks.
  while (p < bytes.size()) {
    const uint8_t b = bytes[p];
    if (classes[b] & kWhite) {
      ++p;
    } else if (b == '%' && comments) {
      while (p < bytes.size() && bytes[p] != 10 && bytes[p] != 13) ++p;
    } else {
      break;
    }
  }
  return p;
}

// Where the run of regular bytes from `p` ends.
std::size_t RunEnd(std::span<const uint8_t> bytes, std::size_t p,
                   const std::array<uint8_t, 256>& classes) {
  while (p < bytes.size() && !(classes[bytes[p]] & kEnds)) ++p;
  return p;
}

std::string_view BytesView(std::span<const uint8_t> bytes, std::size_t from, std::size_t to) {
  // The view points into the byte buffer and is only usable while that buffer lives.
  return {reinterpret_cast<const char*>(bytes.data()) + from, to - from};
}

// Indexed by the number of fraction digits, 0 to 9; ContentNumber never passes more than nine.
constexpr double kPow10[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};

// The parts of a number's text: [+] [-] whole [. fraction] [e exponent].
struct NumberParts {
  std::size_t signedFrom = 0;  // after a "+"
  std::string_view signedWhole;  // "-" and the integer digits
  bool negative = false;
  std::string_view whole, fraction;
  bool dot = false;
  bool exponent = false;
};

// Fills p and returns true only when the whole text is one number. A '+' is accepted only in
// Object form, a '.' never in Xref form and an exponent only in Object form, with at least one
// digit before or after the dot. For example "-.5" gives negative, an empty whole and fraction
// "5".
bool SplitNumber(std::string_view text, PdfNumberForm form, NumberParts& p) {
  const std::size_t size = text.size();
  std::size_t i = 0;
  if (form == PdfNumberForm::Object && i < size && text[i] == '+') ++i;
  p.signedFrom = i;
  if (i < size && text[i] == '-') {
    p.negative = true;
    ++i;
  }
  const std::size_t wholeAt = i;
  while (i < size && IsDigit(text[i])) ++i;
  p.whole = text.substr(wholeAt, i - wholeAt);
  p.signedWhole = text.substr(p.signedFrom, i - p.signedFrom);
  if (form != PdfNumberForm::Xref && i < size && text[i] == '.') {
    p.dot = true;
    const std::size_t fractionAt = ++i;
    while (i < size && IsDigit(text[i])) ++i;
    p.fraction = text.substr(fractionAt, i - fractionAt);
  }
  // A lone "-" or "." has no digits and is refused here.
  if (p.whole.empty() && p.fraction.empty()) return false;
  if (form == PdfNumberForm::Object && i < size && (text[i] == 'e' || text[i] == 'E')) {
    std::size_t k = i + 1;
    if (k < size && (text[k] == '+' || text[k] == '-')) ++k;
    const std::size_t digitsAt = k;
    while (k < size && IsDigit(text[k])) ++k;
    // An 'e' without digits stays unread, so i stops short of size and the split fails; "1e" is
    // not a number.
    if (k > digitsAt) {
      p.exponent = true;
      i = k;
    }
  }
  return i == size;
}

// Object text: the nearest double; integers of at most 19 characters (after a
// "+") also as 64-bit values.
PdfNumber ObjectNumber(std::string_view text, const NumberParts& p) {
  PdfNumber n;
  // The 19-character limit counts the '-' too. If ParseInteger gives no value, the general
  // conversion below still yields a double.
  if (!p.dot && !p.exponent && text.size() - p.signedFrom <= 19) {
    if (const auto v = ParseInteger<int64_t>(p.signedWhole)) {
      n.valid = n.integer = true;
      n.intValue = *v;
      // The same value the general conversion gives, "-0" included.
      n.value = p.negative && *v == 0 ? -0.0 : static_cast<double>(*v);
      return n;
    }
  }
  const char* first = text.data() + p.signedFrom;
  const char* last = text.data() + text.size();
  double v = 0;
  // The span starts after any '+', which from_chars does not take. A value beyond double's range
  // sets ec and leaves the number invalid.
  const auto [end, ec] = std::from_chars(first, last, v, std::chars_format::general);
  if (ec != std::errc() || end != last || !std::isfinite(v)) return n;
  n.valid = true;
  n.value = v;
  return n;
}

// Page content: the integer part as a 64-bit value (0 beyond), plus the first
// nine fraction digits; the sign of a number with "." applies to the sum.
PdfNumber ContentNumber(const NumberParts& p) {
  PdfNumber n;
  n.valid = true;
  // A whole part beyond int64 reads as 0 yet stays valid: a 20-digit integer gives value 0 with
  // integer false.
  const std::optional<int64_t> fits = ParseInteger<int64_t>(p.signedWhole);
  const int64_t whole = fits.value_or(0);
  if (!p.dot) {
    n.integer = fits.has_value();
    n.intValue = whole;
    n.value = static_cast<double>(whole);
    return n;
  }
  // Fraction digits past the ninth are dropped. The whole part is taken as a magnitude and the
  // sign applied once. So "-1.5" gives -(1 + 0.5) = -1.5, where adding the fraction to the signed
  // whole would give -0.5.
  const std::string_view digits = p.fraction.substr(0, 9);
  const int64_t fraction = ParseInteger<int64_t>(digits).value_or(0);
  n.value = std::fabs(static_cast<double>(whole)) +
            static_cast<double>(fraction) / kPow10[digits.size()];
  if (p.negative) n.value = -n.value;
  return n;
}

// Trims every byte up to 32, not only PDF white space.
std::string_view TrimBlanks(std::string_view text) {
  std::size_t a = 0, b = text.size();
  while (a < b && static_cast<uint8_t>(text[a]) <= 32) ++a;
  while (b > a && static_cast<uint8_t>(text[b - 1]) <= 32) --b;
  return text.substr(a, b - a);
}

}  // namespace

bool IsPdfWhiteSpace(uint8_t b) {
  return White(b);
}

bool IsPdfDelimiter(uint8_t b) {
  return Delimiter(b);
}

bool IsNumberStart(uint8_t b) {
  return NumberStart(b);
}

bool IsDecimalDigit(int b) {
  return IsDigit(b);
}

// Shows at most the first 40 bytes in quotes, with bytes outside printable ASCII as '?'.
std::string QuotedInput(std::string_view bytes) {
  std::string out = "'";
  for (char ch : bytes.substr(0, 40)) out += (ch >= 32 && ch < 127) ? ch : '?';
  return out + "'";
}

PdfNumber ParsePdfNumber(std::string_view text, PdfNumberForm form) {
  // Only cross-reference fields may carry surrounding blanks.
  if (form == PdfNumberForm::Xref) text = TrimBlanks(text);
  NumberParts parts;
  if (!SplitNumber(text, form, parts)) return {};
  switch (form) {
    case PdfNumberForm::Object:
      return ObjectNumber(text, parts);
    case PdfNumberForm::Content:
      return ContentNumber(parts);
    case PdfNumberForm::Xref:
      break;
  }
  // In Xref form the text is only digits with an optional '-', and a negative value is refused.
  const std::optional<int64_t> v = ParseInteger<int64_t>(parts.signedWhole);
  if (!v || *v < 0) return {};
  PdfNumber n;
  n.valid = n.integer = true;
  n.intValue = *v;
  n.value = static_cast<double>(*v);
  return n;
}

// --- tokens ------------------------------------------------------------------

void PdfTokenizer::SkipBlanks() {
  // Comments are skipped only in object mode.
  c_.SetPos(BlanksEnd(c_.All(), c_.Pos(), ClassesOf(mode_), mode_ == PdfLexMode::Object));
}

void PdfTokenizer::ReadRun() {
  c_.SetPos(RunEnd(c_.All(), c_.Pos(), ClassesOf(mode_)));
}

std::string_view PdfTokenizer::ReadRegular() {
  const std::size_t start = c_.Pos();
  ReadRun();
  return BytesView(c_.All(), start, c_.Pos());
}

PdfToken PdfTokenizer::Next() {
  const auto& classes = ClassesOf(mode_);
  const bool content = mode_ == PdfLexMode::Content;
  const std::span<const uint8_t> bytes = c_.All();
  const std::size_t from = BlanksEnd(bytes, c_.Pos(), classes, mode_ == PdfLexMode::Object);
  c_.SetPos(from);
  // At the end, the result is an End token with empty text, positioned at the end.
  if (from >= bytes.size()) return {PdfTokenKind::End, {}, from};
  const uint8_t b = bytes[from];
  // -1 when b is the last byte, so neither "<<" nor ">>" can match.
  const int after = from + 1 < bytes.size() ? bytes[from + 1] : -1;
  std::size_t to = from + 1;
  PdfTokenKind kind = PdfTokenKind::Keyword;
  switch (b) {
    case '(':
      // Null output only moves the cursor past the string. An unterminated string runs to the end
      // of the bytes.
      ReadLiteralString(nullptr);
      to = c_.Pos();
      kind = PdfTokenKind::String;
      break;
    case '<':
      // In content, "<<" is not a dictionary opener; a '<' always starts a hex string there.
      if (!content && after == '<') {
        to = from + 2;
        kind = PdfTokenKind::DictOpen;
      } else {
        // Outside content, a non-hex byte makes this throw EConvertError, which leaves Next.
        ReadHexString(nullptr);
        to = c_.Pos();
        kind = PdfTokenKind::HexString;
      }
      break;
    case '[':
      kind = PdfTokenKind::ArrayOpen;
      break;
    case ']':
      kind = PdfTokenKind::ArrayClose;
      break;
    case '/':
      // The name text keeps its '/' and any #xx escapes; DecodeName handles those.
      to = RunEnd(bytes, from + 1, classes);
      kind = PdfTokenKind::Name;
      break;
    default:
      // A lone '>' or another delimiter such as ')' or '{' becomes a one-byte Delimiter token in
      // object text.
      if (!content && b == '>' && after == '>') {
        to = from + 2;
        kind = PdfTokenKind::DictClose;
      } else if (!content && Delimiter(b)) {
        kind = PdfTokenKind::Delimiter;
      } else {
        // A run of regular bytes; in content "'" is an operator of its own.
        if (!(content && b == '\'')) to = RunEnd(bytes, from + 1, classes);
        // The kind is chosen only by the first byte: "-x" or "." is a Number token that
        // ParsePdfNumber may still refuse. Anything else, such as "true" or "Tj", is a Keyword.
        if (b == '+' || NumberStart(b)) kind = PdfTokenKind::Number;
      }
      break;
  }
  c_.SetPos(to);
  return {kind, BytesView(bytes, from, to), from};
}

bool PdfTokenizer::ReadLiteralString(std::string* out) {
  c_.Skip(1);  // "("
  // Nesting depth is counted in 64 bits, so it cannot overflow before the bytes run out.
  int64_t open = 1;  // balanced parentheses inside the string
  for (;;) {
    const int b = c_.Get();
    if (b < 0) return false;  // unterminated: what was read
    if (b == '(') {
      ++open;
    } else if (b == ')') {
      // The closing parenthesis is consumed, so the cursor ends after it.
      if (--open == 0) return true;
    } else if (b == '\\') {
      // The escaped byte never opens or closes; octal digits after it are plain bytes.
      const int e = c_.Get();
      if (e < 0) return false;
      // Without output, the escape only keeps its byte from counting as a parenthesis.
      if (out == nullptr) continue;
      switch (e) {
        case 'n':
          *out += '\n';
          continue;
        case 'r':
          *out += '\r';
          continue;
        case 't':
          *out += '\t';
          continue;
        case 'b':
          *out += '\b';
          continue;
        case 'f':
          *out += '\f';
          continue;
        case 13:  // line continuation
          if (c_.Peek() == 10) c_.Skip(1);
          continue;
        case 10:
          continue;
        default:
          break;
      }
      if (e >= '0' && e <= '7') {
        int v = e - '0';
        // Takes up to three octal digits in all: "\101" gives 65, and "\1012" gives 65 then a
        // plain '2'. Only the low byte is kept, so "\777" (511) gives 0xFF.
        for (int k = 0; k < 2 && c_.Peek() >= '0' && c_.Peek() <= '7'; ++k) {
          v = v * 8 + (c_.Get() - '0');
        }
        *out += static_cast<char>(v & 0xFF);
        continue;
      }
      *out += static_cast<char>(e);  // \( \) \\ and any other byte stand for themselves
      continue;
    } else if (b == 13 && out != nullptr) {
      // A line end inside a string reads as LF, whatever its bytes.
      if (c_.Peek() == 10) c_.Skip(1);
      *out += '\n';
      continue;
    }
    // Line feeds and every other byte are kept as read; with null output they are only passed
    // over.
    if (out != nullptr) *out += static_cast<char>(b);
  }
}

void PdfTokenizer::ReadHexString(std::vector<uint8_t>* out) {
  c_.Skip(1);  // "<"
  // In content the body is only skipped to the '>', with no check and no output.
  const bool checked = mode_ != PdfLexMode::Content;
  int high = -1;
  for (;;) {
    const int b = c_.Get();
    // A missing '>' ends the string at the end of the bytes without error.
    if (b < 0 || b == '>') break;
    if (!checked) continue;
    if (IsPdfWhiteSpace(static_cast<uint8_t>(b))) continue;
    const int v = HexDigitValue(b);
    if (v < 0) {
      throw EConvertError(QuotedInput(std::string(1, static_cast<char>(b))) +
                          " is not a valid hexadecimal digit");
    }
    if (out == nullptr) continue;
    if (high < 0) {
      high = v;
    } else {
      out->push_back(static_cast<uint8_t>(high << 4 | v));
      high = -1;
    }
  }
  // An odd digit count pads the last digit with 0, so "<ABC>" gives the bytes AB C0.
  if (out != nullptr && high >= 0) out->push_back(static_cast<uint8_t>(high << 4));
}

std::string PdfTokenizer::DecodeName(std::string_view raw) {
  std::string value;
  value.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    // An escape needs two bytes after the '#'. A '#' without two hex digits is kept as it is, so
    // "A#zz" stays unchanged.
    if (raw[i] == '#' && i + 2 < raw.size()) {
      const int hi = HexDigitValue(static_cast<uint8_t>(raw[i + 1]));
      const int lo = HexDigitValue(static_cast<uint8_t>(raw[i + 2]));
      if (hi >= 0 && lo >= 0) {
        value += static_cast<char>(hi << 4 | lo);
        i += 2;
        continue;
      }
    }
    value += raw[i];
  }
  return value;
}

// --- cross-reference tables ----------------------------------------------------

std::optional<int64_t> PdfTokenizer::ReadLineInteger() {
  while (c_.Peek() == ' ' || c_.Peek() == '\t') c_.Skip(1);
  // The digits end at the first non-digit. A sign or '.' therefore leaves an empty field, and the
  // result is nullopt.
  const std::size_t from = c_.Pos();
  while (IsDigit(c_.Peek())) c_.Skip(1);
  const PdfNumber n = ParsePdfNumber(c_.View(from, c_.Pos() - from), PdfNumberForm::Xref);
  if (!n.valid) return std::nullopt;
  return n.intValue;
}

PdfXrefLine PdfTokenizer::ReadXrefLine() {
  PdfXrefLine line;
  const std::size_t from = c_.Pos();
  while (!c_.AtEnd() && c_.Peek() != '\r' && c_.Peek() != '\n') c_.Skip(1);
  // The text excludes the line end. Then CR, LF and spaces are all skipped, leaving the cursor on
  // the next line's first other byte.
  line.text = c_.View(from, c_.Pos() - from);
  while (c_.Peek() == '\r' || c_.Peek() == '\n' || c_.Peek() == ' ') c_.Skip(1);
  // A full entry reads "oooooooooo ggggg n": ten offset digits, a space, five generation digits, a
  // space, and the type byte at index 17.
  line.complete = line.text.size() >= 18;
  if (!line.complete) return line;
  // A type byte other than 'n' or 'f' leaves both flags false.
  line.inUse = line.text[17] == 'n';
  line.free = line.text[17] == 'f';
  const auto field = [&line](std::size_t at, std::size_t count) -> std::optional<int64_t> {
    const PdfNumber n = ParsePdfNumber(line.text.substr(at, count), PdfNumberForm::Xref);
    if (!n.valid) return std::nullopt;
    return n.intValue;
  };
  // Each field is trimmed and must hold only digits, or it stays empty.
  line.offset = field(0, 10);
  line.generation = field(11, 5);
  return line;
}

bool PdfTokenizer::SkipInlineImageData() {
  const std::string_view all = BytesView(c_.All(), 0, c_.All().size());
  const auto white = [&](std::size_t at) {
    return at < all.size() && IsPdfWhiteSpace(static_cast<uint8_t>(all[at]));
  };
  // One white-space byte separates "ID" from the data.
  std::size_t from = c_.Pos() + (white(c_.Pos()) ? 1 : 0);
  for (std::size_t at = all.find("EI", from); at != std::string_view::npos;
       at = all.find("EI", at + 1)) {
    // An "EI" counts only with white space or the data start before it, and white space or the
    // buffer end after it. An "EI" glued to data bytes, as in "xEI ", is passed over.
    if ((at == from || white(at - 1)) && (at + 2 == all.size() || white(at + 2))) {
      c_.SetPos(at + 2);
      return true;
    }
  }
  // Without a match the cursor moves to the end and the result is false.
  c_.SetPos(all.size());
  return false;
}

std::optional<std::size_t> PdfTokenizer::FindWithin(std::string_view keyword,
                                                     std::size_t window) const {
  const std::span<const uint8_t> bytes = c_.All();
  const std::size_t pos = c_.Pos();
  if (pos >= bytes.size()) return std::nullopt;
  // Searches at most window plus the keyword's length bytes, so a keyword starting within window
  // bytes is found whole. For example, window 5 with "endobj" looks at 11 bytes, and the cursor
  // does not move.
  const std::size_t count = std::min(bytes.size() - pos, window + keyword.size());
  const std::string_view rest = BytesView(bytes, pos, pos + count);
  const std::size_t at = rest.find(keyword);
  if (at == std::string_view::npos) return std::nullopt;
  return pos + at;
}

}  // namespace pagrin
