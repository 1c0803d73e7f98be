// The toolkit's one PDF lexer and its one number reader.
//
// Object text (the object parser, trailers, object-stream headers), page
// content (the image-size interpreter) and cross-reference tables are all
// split into tokens here. What differs between them is a mode of the one
// tokenizer, never a second lexer:
//
//   Object   white space and comments ("%" to the line end) between tokens;
//            "<<", ">>", "[", "]" are tokens, and ")", ">", "{", "}" standing
//            alone are delimiter tokens; hex strings hold hex digits and
//            white space only.
//   Content  page-content operators are bare keywords; there are no comments;
//            a token runs until white space, "(", "/", "<", "[" or "]" (so
//            ")", ">", "{", "}" and "%" are part of the token they touch);
//            "<" reads to the next ">" whatever lies between (a marked-content
//            dictionary "<</MCID 0>>" gives "<</MCID 0>" and ">"); "'" is a
//            token by itself where a token starts with it.
//   Xref     the object rules without comments, plus the pieces of a
//            cross-reference table: line-bound integers of the subsection
//            headers, fixed-column entry lines, and the "obj" keyword looked
//            for within a window after an entry's offset.
//
// A token's text is the bytes as written ("/A#20B", "(a\)b)", "<41>"); the
// object readers decode names and strings through the readers below, which
// find a token's end by the same rules as Next().
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Errors.h"
#include "MemStream.h"

namespace pagrin {

// The PDF white-space bytes: NUL, TAB, LF, FF, CR and space.
bool IsPdfWhiteSpace(uint8_t b);
// The PDF delimiters: % ( ) / < > [ ] { }.
bool IsPdfDelimiter(uint8_t b);
// A byte that starts a number in object text (besides "+"): a digit, "-" or ".".
bool IsNumberStart(uint8_t b);
// A decimal digit; -1 (no byte, as PeekByte gives beyond the end) is none.
bool IsDecimalDigit(int b);
// Input bytes quoted for an error message: printable ASCII only (others as
// "?"), at most 40 bytes, so that messages stay valid UTF-8.
std::string QuotedInput(std::string_view bytes);

// --- numbers -------------------------------------------------------------------

// Where a number is read; each place accepts its own forms.
enum class PdfNumberForm : uint8_t {
  // Object text: an optional "+" and an optional "-", digits with at most one
  // "." (".5", "4." and "-.5" included) and an optional exponent ("1e3",
  // "2E-1"). The value is the nearest double; text whose value is beyond the
  // double range is no number.
  Object,
  // Page content: an optional "-" and digits with at most one "."; no "+" and
  // no exponent. Only the first nine fraction digits count, and an integer part
  // beyond 64 bits counts as 0.
  Content,
  // Cross-reference data: decimal digits within 64 bits, any bytes up to the
  // space around them; a value below 0 is none ("-0" reads as 0).
  Xref,
};

struct PdfNumber {
  bool valid = false;
  // No "." and no exponent, within 64 bits (in object text also at most 19
  // characters after a "+"): usable as an object number, offset or count.
  bool integer = false;
  int64_t intValue = 0;
  double value = 0;
};

// The one number reader: the whole of `text` as a number of `form`.
PdfNumber ParsePdfNumber(std::string_view text, PdfNumberForm form);

// --- tokens --------------------------------------------------------------------

enum class PdfLexMode : uint8_t { Object, Content, Xref };

enum class PdfTokenKind : uint8_t {
  End,         // no more tokens
  Number,      // a run of regular bytes that starts with a digit, "+", "-" or "."
  Keyword,     // any other run: true, null, R, obj, stream, content operators
  Name,        // "/" and the run after it
  String,      // "(" to the matching ")", nested pairs and escapes included
  HexString,   // "<" to ">"
  ArrayOpen,   // "["
  ArrayClose,  // "]"
  DictOpen,    // "<<" (not in content)
  DictClose,   // ">>" (not in content)
  Delimiter,   // ")", ">", "{" or "}" standing alone (not in content)
};

struct PdfToken {
  PdfTokenKind kind = PdfTokenKind::End;
  std::string_view text;  // the bytes as written
  std::size_t offset = 0;
};

// One entry line of a cross-reference table. The fields stand in fixed
// columns: the offset in the first ten bytes, the generation in bytes 12 to 16
// and the type ("n" for an object in use, "f" for a free one) in byte 18; a
// line shorter than 18 bytes has no fields. A line of any other type is
// neither in use nor free: damage for the reader to refuse.
struct PdfXrefLine {
  std::string_view text;  // the line without its end
  bool complete = false;  // at least 18 bytes long
  bool inUse = false;
  bool free = false;
  std::optional<int64_t> offset;      // nothing when the column is no number
  std::optional<int64_t> generation;  // nothing when the column is no number
};

class PdfTokenizer {
 public:
  explicit PdfTokenizer(std::span<const uint8_t> bytes, std::size_t pos = 0,
                         PdfLexMode mode = PdfLexMode::Object)
      : c_(bytes, pos), mode_(mode) {}
  explicit PdfTokenizer(std::string_view bytes, std::size_t pos = 0,
                         PdfLexMode mode = PdfLexMode::Object)
      : c_(bytes, pos), mode_(mode) {}

  std::size_t Pos() const { return c_.Pos(); }
  void SetPos(std::size_t pos) { c_.SetPos(pos); }
  std::size_t Remaining() const { return c_.Remaining(); }
  bool AtEnd() const { return c_.AtEnd(); }
  // The byte `ahead` places after the position, or -1 beyond the end.
  int PeekByte(std::size_t ahead = 0) const { return c_.Peek(ahead); }
  void Skip(std::size_t n) { c_.Skip(n); }
  bool StartsWith(std::string_view bytes) const { return c_.StartsWith(bytes); }
  const ByteCursor& Cursor() const { return c_; }

  // Skips white space and, in object text, comments.
  void SkipBlanks();
  // The next token after blanks; kind End at the end of the data. In object
  // text a hex string with a byte other than a hex digit or white space raises
  // EConvertError. A copy of the tokenizer looks ahead without moving.
  PdfToken Next();

  // Page content, after the "ID" operator of an inline image: moves past the
  // image data and the "EI" that ends it, the first "EI" with white space
  // before it and white space or the end after it. Without one, moves to the
  // end and returns false. The data may hold any bytes, "(" and "%" included.
  bool SkipInlineImageData();

  // Token readers at the position (no blanks skipped), for the object readers.
  // A run of regular bytes; empty when the position holds none.
  std::string_view ReadRegular();
  // At "(": reads to the matching ")" (or the end of the data). With `out`,
  // the string's bytes go there: escapes decoded, a raw line end read as LF.
  // True when the matching ")" was read, false when the data ended first.
  bool ReadLiteralString(std::string* out);
  // At "<": reads to ">" (or the end of the data). With `out`, in object text,
  // the bytes go there; an odd last digit counts as if "0" followed. Page
  // content takes whatever stands before ">".
  void ReadHexString(std::vector<uint8_t>* out);
  // A name's bytes from its text after "/": "#" and two hex digits stand for
  // that byte; a "#" without them stands for itself.
  static std::string DecodeName(std::string_view text);

  // Cross-reference tables.
  // Skips spaces and tabs (not line ends), then reads a run of decimal digits;
  // nothing when there are no digits or the value is beyond 64 bits.
  std::optional<int64_t> ReadLineInteger();
  // Reads an entry line up to CR or LF and moves past the line ends and spaces
  // that follow it.
  PdfXrefLine ReadXrefLine();
  // Offset of the first `keyword` that starts at most `window` bytes after the
  // position and ends within the data, or nothing; the position is kept. A
  // plain byte search, so that an offset a few bytes off still finds its
  // object and a bogus one costs a short search.
  std::optional<std::size_t> FindWithin(std::string_view keyword, std::size_t window) const;

 private:
  void ReadRun();
  ByteCursor c_;
  PdfLexMode mode_;
};

}  // namespace pagrin
