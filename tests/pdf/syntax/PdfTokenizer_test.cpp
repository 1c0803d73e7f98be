// The one tokenizer and number reader: token kinds and extents in object text,
// page content and cross-reference data; numbers of every form with their edge
// cases; names, strings and hex strings; the cross-reference table pieces.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "PdfTokenizer.h"

namespace pagrin {
namespace {

using Kind = PdfTokenKind;
using Mode = PdfLexMode;
using Form = PdfNumberForm;

const char* KindName(Kind k) {
  switch (k) {
    case Kind::End:
      return "End";
    case Kind::Number:
      return "Num";
    case Kind::Keyword:
      return "Key";
    case Kind::Name:
      return "Name";
    case Kind::String:
      return "Str";
    case Kind::HexString:
      return "Hex";
    case Kind::ArrayOpen:
      return "[";
    case Kind::ArrayClose:
      return "]";
    case Kind::DictOpen:
      return "<<";
    case Kind::DictClose:
      return ">>";
    case Kind::Delimiter:
      return "Delim";
  }
  return "?";
}

// Every token as "Kind text", "|"-separated.
std::string Tokens(std::string_view text, Mode mode) {
  // Each Next() result is recorded until an End token comes back, so trailing blanks or comments
  // add nothing to the string.
  PdfTokenizer t(text, 0, mode);
  std::string out;
  for (PdfToken tok = t.Next(); tok.kind != Kind::End; tok = t.Next()) {
    // The separator goes only between tokens, so input holding no token gives "" (the blank-only
    // case in the table).
    if (!out.empty()) out += '|';
    out += KindName(tok.kind);
    out += ' ';
    out += tok.text;
    // The token text must be the exact slice of the input at its offset: a token that decoded
    // escapes or reported a shifted offset fails here, which is what "extents" means in these
    // tests.
    EXPECT_EQ(text.substr(tok.offset, tok.text.size()), tok.text);
  }
  return out;
}

// Mode, input and the expected "Kind text" list in the form Tokens() builds.
struct TokenCase {
  Mode mode;
  std::string text;
  std::string tokens;
};

TEST(PdfTokenizerTest, TokenKindsAndExtentsInEveryMode) {
  // In content mode "<" reads to the first ">", so "<</MCID 0>>" splits into a Hex token and a
  // lone ">" keyword, and "'" is split off only at a token's start ("a'b" stays one keyword);
  // object text instead yields "<<"/">>" and skips "%" comments to the line end.
  const TokenCase cases[] = {
      // Object text.
      {Mode::Object, "<</Type/Page/Kids[3 0 R]>>",
       "<< <<|Name /Type|Name /Page|Name /Kids|[ [|Num 3|Num 0|Key R|] ]|>> >>"},
      {Mode::Object, "1 0 obj<</Length 5>>stream",
       "Num 1|Num 0|Key obj|<< <<|Name /Length|Num 5|>> >>|Key stream"},
      {Mode::Object, "% comment\n12%c\r-3.5 true%\nnull",
       "Num 12|Num -3.5|Key true|Key null"},
      {Mode::Object, "(a(b)c\\)) <41 42>", "Str (a(b)c\\))|Hex <41 42>"},
      {Mode::Object, ") > { }", "Delim )|Delim >|Delim {|Delim }"},
      {Mode::Object, "/A#20B/C//", "Name /A#20B|Name /C|Name /|Name /"},
      {Mode::Object, "+.5 .5. -x abc'def", "Num +.5|Num .5.|Num -x|Key abc'def"},
      {Mode::Object, "12(x)34<41>R", "Num 12|Str (x)|Num 34|Hex <41>|Key R"},
      {Mode::Object, "(unterminated", "Str (unterminated"},
      {Mode::Object, " \t\r\n\f", ""},
      // Page content: operators are keywords, no comments, "<" reads to ">",
      // "'" is an operator of its own at a token's start.
      {Mode::Content, "q 612 0 0 792 0 0 cm /Im1 Do Q",
       "Key q|Num 612|Num 0|Num 0|Num 792|Num 0|Num 0|Key cm|Name /Im1|Key Do|Key Q"},
      {Mode::Content, "[(a) -250 (b)]TJ", "[ [|Str (a)|Num -250|Str (b)|] ]|Key TJ"},
      {Mode::Content, "/P <</MCID 0>> BDC", "Name /P|Hex <</MCID 0>|Key >|Key BDC"},
      {Mode::Content, "% not a comment\n1 w", "Key %|Key not|Key a|Key comment|Num 1|Key w"},
      {Mode::Content, "(x)' 'ab a'b", "Str (x)|Key '|Key '|Key ab|Key a'b"},
      {Mode::Content, "/A)B{}>/C", "Name /A)B{}>|Name /C"},
      {Mode::Content, "<4G> 1 0 0 1 0 0cm", "Hex <4G>|Num 1|Num 0|Num 0|Num 1|Num 0|Num 0cm"},
      // Cross-reference data: object text without comments.
      {Mode::Xref, "xref\n0 1%x\ntrailer<</Size 1>>",
       "Key xref|Num 0|Num 1|Delim %|Key x|Key trailer|<< <<|Name /Size|Num 1|>> >>"},
  };
  // The input is streamed as the failure message so the failing row can be found.
  for (const auto& c : cases) {
    EXPECT_EQ(Tokens(c.text, c.mode), c.tokens) << c.text;
  }
}

// A non-hex digit raises EConvertError out of Next() in object and cross-reference text, while
// content mode passes "<4G>" through as a Hex token unchecked.
TEST(PdfTokenizerTest, HexStringsAreCheckedOnlyInObjectText) {
  EXPECT_THROW(Tokens("<4G>", Mode::Object), EConvertError);
  EXPECT_THROW(Tokens("<41 g>", Mode::Xref), EConvertError);
  EXPECT_EQ(Tokens("<4G>", Mode::Content), "Hex <4G>");
}

// --- numbers -------------------------------------------------------------------

struct NumberCase {
  // Which reader rules apply: object text, page content or cross-reference columns.
  Form form;
  std::string text;
  bool valid;
  // Expected flag that the number also came out as an exact intValue.
  bool integer;
  double value;
};

TEST(PdfNumberReaderTest, EveryFormAndItsEdges) {
  // A 400-digit integer is expected invalid in object text, like "1e999".
  const std::string nines400(400, '9');
  // Per these rows, object text is an integer only up to 19 characters after a leading "+" and
  // within int64: "+1234567890123456789" is, "-1234567890123456789" (20 with the sign) is not;
  // content drops fraction digits past nine and an integer part past 64 bits
  // ("99999999999999999999.5" reads 0.5); cross-reference columns take digits only, with bytes up
  // to space trimmed around them.
  const NumberCase cases[] = {
      // Object text.
      {Form::Object, "12", true, true, 12},
      {Form::Object, "+.5", true, false, 0.5},
      {Form::Object, "-.5", true, false, -0.5},
      {Form::Object, ".5", true, false, 0.5},
      {Form::Object, "4.", true, false, 4},
      {Form::Object, "-0", true, true, 0},
      {Form::Object, "+7", true, true, 7},
      {Form::Object, "1e3", true, false, 1000},
      {Form::Object, "2E-1", true, false, 0.2},
      {Form::Object, "1.5e+2", true, false, 150},
      {Form::Object, "0.1", true, false, 0.1},
      {Form::Object, "+-5", true, true, -5},  // a "+" before the sign has always been read
      {Form::Object, "9223372036854775807", true, true, 9223372036854775807.0},
      // Overlong digit strings: a number, but no object number.
      {Form::Object, "9223372036854775808", true, false, 9223372036854775808.0},
      {Form::Object, "1234567890123456789012345", true, false, 1234567890123456789012345.0},
      {Form::Object, "0000000000000000000001", true, false, 1},
      {Form::Object, "-1234567890123456789", true, false, -1234567890123456789.0},
      {Form::Object, "+1234567890123456789", true, true, 1234567890123456789.0},
      {Form::Object, nines400, false, false, 0},
      {Form::Object, "1e999", false, false, 0},
      {Form::Object, "--5", false, false, 0},
      {Form::Object, "1.2.3", false, false, 0},
      {Form::Object, "1e", false, false, 0},
      {Form::Object, "12abc", false, false, 0},
      {Form::Object, ".", false, false, 0},
      {Form::Object, "+", false, false, 0},
      {Form::Object, "-", false, false, 0},
      {Form::Object, "", false, false, 0},
      {Form::Object, "inf", false, false, 0},
      {Form::Object, "-nan", false, false, 0},
      {Form::Object, " 1", false, false, 0},
      // Page content.
      {Form::Content, "12.250", true, false, 12.25},
      {Form::Content, "-.5", true, false, -0.5},
      {Form::Content, "4.", true, false, 4},
      {Form::Content, "-0", true, true, 0},
      {Form::Content, "-612", true, true, -612},
      {Form::Content, "0.1234567891", true, false, 0.123456789},  // nine fraction digits count
      {Form::Content, "99999999999999999999", true, false, 0},     // beyond 64 bits: 0
      {Form::Content, "99999999999999999999.5", true, false, 0.5},
      {Form::Content, "-9223372036854775808", true, true, -9223372036854775808.0},
      {Form::Content, "+.5", false, false, 0},
      {Form::Content, "1e3", false, false, 0},
      {Form::Content, "1-2", false, false, 0},
      {Form::Content, "--1", false, false, 0},
      {Form::Content, "-", false, false, 0},
      // Cross-reference data.
      {Form::Xref, "0000000017", true, true, 17},
      {Form::Xref, " \x01" "17\r\n", true, true, 17},  // any byte up to space around
      {Form::Xref, "00000000000000000000000017", true, true, 17},
      {Form::Xref, "9223372036854775807", true, true, 9223372036854775807.0},
      {Form::Xref, "-0", true, true, 0},
      {Form::Xref, "9223372036854775808", false, false, 0},
      {Form::Xref, "-1", false, false, 0},
      {Form::Xref, "+1", false, false, 0},
      {Form::Xref, "1.0", false, false, 0},
      {Form::Xref, "1 2", false, false, 0},
      {Form::Xref, "  ", false, false, 0},
  };
  for (const auto& c : cases) {
    // Truncated to 40 characters so the 400-digit case does not flood the log.
    SCOPED_TRACE(c.text.substr(0, 40));
    const PdfNumber n = ParsePdfNumber(c.text, c.form);
    EXPECT_EQ(n.valid, c.valid);
    // For invalid rows the 0 in the table is never compared; value and integer are unspecified
    // then.
    if (!c.valid) continue;
    EXPECT_EQ(n.integer, c.integer);
    EXPECT_DOUBLE_EQ(n.value, c.value);
    if (c.integer) {
      // Only integer rows check intValue, compared through a double so it matches the table's
      // double literal.
      EXPECT_EQ(static_cast<double>(n.intValue), c.value);
    }
  }
  // "-0" in object text keeps its sign, as the general conversion gives it.
  EXPECT_TRUE(std::signbit(ParsePdfNumber("-0", Form::Object).value));
  // Both an integer and a decimal negative zero must keep the sign bit.
  EXPECT_TRUE(std::signbit(ParsePdfNumber("-0.0", Form::Object).value));
  // The magnitude 9223372036854775808 exceeds INT64_MAX, yet content reading still lands exactly
  // on INT64_MIN.
  EXPECT_EQ(ParsePdfNumber("-9223372036854775808", Form::Content).intValue, INT64_MIN);
}

// Integers up to 19 characters convert exactly as the general conversion does,
// also above 2^53 where doubles are no longer exact.
TEST(PdfNumberReaderTest, IntegersMatchTheGeneralConversion) {
  // Fixed seed: the 20000 texts are the same on every run.
  std::mt19937_64 rng(11);
  for (int i = 0; i < 20000; ++i) {
    // 1 to 18 digits plus an optional "-" stays within 19 characters and below 10^18, so every
    // text must come back as an integer.
    const int digits = 1 + static_cast<int>(rng() % 18);
    std::string text = (rng() % 2) ? "-" : "";
    for (int k = 0; k < digits; ++k) text += static_cast<char>('0' + rng() % 10);
    const PdfNumber n = ParsePdfNumber(text, Form::Object);
    ASSERT_TRUE(n.integer) << text;
    double general = 0;
    // std::from_chars is the reference; EXPECT_EQ demands the identical double, not a near one.
    std::from_chars(text.data(), text.data() + text.size(), general);
    EXPECT_EQ(n.value, general) << text;
  }
}

// --- names and strings ------------------------------------------------------------

TEST(PdfTokenizerTest, NamesDecodeHashEscapes) {
  // "#" with two hex digits of either case becomes that byte; anything shorter or non-hex is kept
  // as written, so "##41" keeps the first "#" (followed by "#4") and decodes "#41" to "A"; "#00"
  // gives a NUL, hence the explicit length.
  const std::pair<const char*, std::string> cases[] = {
      {"A#20B", "A B"}, {"a#2f#2F", "a//"}, {"#41#42", "AB"}, {"##41", "#A"}, {"A#2", "A#2"},
      {"A#", "A#"},     {"A#zz", "A#zz"},   {"A#4g", "A#4g"}, {"", ""},        {"#00", std::string(1, '\0')},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(PdfTokenizer::DecodeName(text), want) << text;
}

// Input, decoded bytes, and the offset the reader must stop at.
struct StringCase {
  std::string text;
  std::string bytes;
  std::size_t end;  // where the string ends (in every mode)
};

TEST(PdfTokenizerTest, LiteralStringsNestAndEscape) {
  const StringCase cases[] = {
      {"(a(b)c)rest", "a(b)c", 7},
      {"(a\\)b)", "a)b", 6},
      {"(a\\(b)x", "a(b", 6},  // an escaped parenthesis does not nest
      {"(\\101\\60x)", "A0x", 10},
      {"(\\0053)", std::string("\x05" "3", 2), 7},  // at most three octal digits
      {"(\\777)", std::string(1, '\xFF'), 6},
      {"(ab\\\ncd)", "abcd", 8},  // line continuations
      {"(ab\\\r\ncd)", "abcd", 9},
      {"(ab\\\rcd)", "abcd", 8},
      {"(x\r\ny\rz\n)", "x\ny\nz\n", 9},  // a raw line end reads as LF
      {"(\\n\\r\\t\\b\\f\\\\)", "\n\r\t\b\f\\", 14},
      {"(a\\qb)", "aqb", 6},  // an unknown escape is the byte itself
      {"()", "", 2},
      {"(abc", "abc", 4},  // unterminated: what was read
      {"(a\\", "a", 3},
  };
  // Octal escapes stop at three digits ("\0053" gives byte 5 then "3"), and "(a\" ends at 3 with
  // the lone backslash consumed and nothing emitted.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::string bytes;
    // Default offset and mode; ReadLiteralString starts at the "(" and leaves Pos() just past the
    // closing ")" or at the input's end.
    PdfTokenizer t(c.text);
    t.ReadLiteralString(&bytes);
    EXPECT_EQ(bytes, c.bytes);
    EXPECT_EQ(t.Pos(), c.end);
    // The undecoded token from Next() must cover the same bytes in all three modes.
    for (Mode mode : {Mode::Object, Mode::Content, Mode::Xref}) {
      PdfTokenizer raw(c.text, 0, mode);
      EXPECT_EQ(raw.Next().text, c.text.substr(0, c.end));
    }
  }
}

// Decoding never changes where a string ends: random strings of parentheses,
// backslashes, digits and line ends end at the same byte raw and decoded.
TEST(PdfTokenizerTest, DecodedAndRawStringsEndAtTheSameByte) {
  // Fixed seed keeps the 5000 strings reproducible.
  std::mt19937 rng(5);
  // The backslash appears twice, so it is drawn twice as often as the other bytes.
  const std::string alphabet = "()\\\\0n7\r\nx";
  for (int i = 0; i < 5000; ++i) {
    std::string text = "(";
    // 0 to 29 bytes after "(" with no closing ")" forced, so unterminated and unbalanced strings
    // are included.
    for (int k = static_cast<int>(rng() % 30); k > 0; --k) text += alphabet[rng() % alphabet.size()];
    std::string bytes;
    PdfTokenizer decoded(text);
    decoded.ReadLiteralString(&bytes);
    PdfTokenizer content(text, 0, Mode::Content);
    // Both tokenizers start at 0, so the raw token's length must equal the decoded reader's end
    // position.
    ASSERT_EQ(content.Next().text.size(), decoded.Pos()) << text;
  }
}

TEST(PdfTokenizerTest, HexStrings) {
  // White space between digits is skipped, a lone last digit is read as if followed by 0 ("<414>"
  // gives 0x41 then 0x40), and an unterminated string gives what was read.
  const std::pair<const char*, std::string> cases[] = {
      {"<41 42\n43>", "ABC"}, {"<414>", "A@"}, {"<>", ""}, {"<4a4B>", "JK"}, {"<41", "A"},
  };
  for (const auto& [text, want] : cases) {
    std::vector<uint8_t> bytes;
    PdfTokenizer t(text);
    t.ReadHexString(&bytes);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), want) << text;
  }
  std::vector<uint8_t> bytes;
  PdfTokenizer bad("<4G>");
  // A non-hex digit raises EConvertError from ReadHexString itself.
  EXPECT_THROW(bad.ReadHexString(&bytes), EConvertError);
}

// --- cross-reference tables ------------------------------------------------------

TEST(PdfTokenizerTest, SubsectionHeaderIntegersStayOnTheirLine) {
  // ReadLineInteger skips spaces and tabs but stops at a line end; only SkipBlanks moves past it.
  PdfTokenizer t(" 12\t 5\n7 +3 x", 0, Mode::Xref);
  EXPECT_EQ(t.ReadLineInteger(), 12);
  EXPECT_EQ(t.ReadLineInteger(), 5);
  EXPECT_EQ(t.ReadLineInteger(), std::nullopt);  // at the line end
  t.SkipBlanks();
  EXPECT_EQ(t.ReadLineInteger(), 7);
  EXPECT_EQ(t.ReadLineInteger(), std::nullopt);  // "+" is no digit
  // Twenty digits exceed int64, so no value is returned.
  PdfTokenizer big("99999999999999999999", 0, Mode::Xref);
  EXPECT_EQ(big.ReadLineInteger(), std::nullopt);
}

// Expected columns of one fixed-width entry line and the position after it.
struct XrefLineCase {
  std::string text;
  bool complete, inUse, free;
  std::optional<int64_t> offset, generation;
  // "\n\n  X" gives 22: 18 bytes of columns, two line feeds, two spaces.
  std::size_t next;  // position after the line ends and spaces
};

TEST(PdfTokenizerTest, XrefEntryLinesHaveFixedColumns) {
  // The columns are 10 offset bytes, a space, 5 generation bytes, a space and the type byte, 18 in
  // all; fewer bytes before the line end leave the line incomplete, a column that does not read as
  // a number comes back empty, and only lowercase "n" and "f" set inUse or free.
  const XrefLineCase cases[] = {
      {"0000000017 00000 n\r\nX", true, true, false, 17, 0, 20},
      {"0000000017 00001 n \nX", true, true, false, 17, 1, 20},
      {"0000000017 00000 n\n\n  X", true, true, false, 17, 0, 22},
      {"0000000017 00000 n", true, true, false, 17, 0, 18},
      {"0000000000 65535 f\r\n", true, false, true, 0, 65535, 20},
      {"0000000009 00001 f\r\n", true, false, true, 9, 1, 20},
      // Other types are neither in use nor free; the columns are read all the same.
      {"0000000017 00000 x\n", true, false, false, 17, 0, 19},
      {"0000000017 00000 N\n", true, false, false, 17, 0, 19},
      {"garbage garbage  f\n", true, false, true, std::nullopt, std::nullopt, 19},
      {"garbage garbage  x\n", true, false, false, std::nullopt, std::nullopt, 19},
      {"       17     0 n\n", false, false, false, std::nullopt, std::nullopt, 18},  // 17 bytes
      {"        17     0 n\n", true, true, false, 17, 0, 19},  // blanks in a column are allowed
      {"00000000-1 00000 n\n", true, true, false, std::nullopt, 0, 19},
      {"-000000000 00000 n\n", true, true, false, 0, 0, 19},
      {"0000000017 99999 n\n", true, true, false, 17, 99999, 19},  // the reader refuses it
      {"0000000017 0000x n\n", true, true, false, 17, std::nullopt, 19},
      {"0000000000 0000x f\n", true, false, true, 0, std::nullopt, 19},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    PdfTokenizer t(c.text, 0, Mode::Xref);
    const PdfXrefLine line = t.ReadXrefLine();
    EXPECT_EQ(line.complete, c.complete);
    EXPECT_EQ(line.inUse, c.inUse);
    EXPECT_EQ(line.free, c.free);
    EXPECT_EQ(line.offset, c.offset);
    EXPECT_EQ(line.generation, c.generation);
    EXPECT_EQ(t.Pos(), c.next);
  }
}

TEST(PdfTokenizerTest, ObjKeywordIsLookedForWithinAWindow) {
  const std::string text = "garbage 12 0 obj<<>>";  // "obj" at 13
  PdfTokenizer t(text, 0, Mode::Xref);
  // FindWithin returns the absolute offset: a window of 13 reaches the match starting at 13, a
  // window of 12 does not.
  EXPECT_EQ(t.FindWithin("obj", 13), 13u);
  EXPECT_EQ(t.FindWithin("obj", 12), std::nullopt);
  // Searching leaves the tokenizer position untouched.
  EXPECT_EQ(t.Pos(), 0u);
  PdfTokenizer late(text, 14, Mode::Xref);
  // The search starts at the current position, so starting at 14, inside "obj", finds nothing
  // however wide the window.
  EXPECT_EQ(late.FindWithin("obj", 1000), std::nullopt);
  PdfTokenizer end(text, text.size(), Mode::Xref);
  EXPECT_EQ(end.FindWithin("obj", 1000), std::nullopt);
  // A plain byte search: the "obj" of a preceding "endobj" counts.
  PdfTokenizer after("endobj\n13 0 obj", 0, Mode::Xref);
  EXPECT_EQ(after.FindWithin("obj", 1000), 3u);
}

}  // namespace
}  // namespace pagrin
