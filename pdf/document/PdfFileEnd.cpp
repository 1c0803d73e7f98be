// Where a PDF file ends (see PdfFileEnd.h): the forward reading of the
// bytes, the judge of what an offset names, the choice of the closing end and
// the reading of the text after it.
#include "PdfFileEnd.h"

#include <algorithm>
#include <string_view>

#include "Errors.h"
#include "PdfTokenizer.h"
#include "VuZUVTypes.h"

namespace pagrin {

namespace {

// How far after its "startxref" keyword a revision's "%%EOF" may lie.
constexpr std::size_t kTailWindow = 8292;
// How many white-space bytes may stand between the offset a "startxref" or
// /Prev names and its cross-reference data (the line end an offset one byte
// short leaves, as other readers allow), and between a stream's data and its
// "endstream": a short look, whatever follows.
constexpr std::size_t kLeadingBlanks = 64;

constexpr std::string_view kStartxref = "startxref";
constexpr std::string_view kEof = "%%EOF";
constexpr std::string_view kEndstream = "endstream";

// A byte of a run of regular bytes: neither white space nor a delimiter.
bool IsRegular(uint8_t b) {
  return !IsPdfWhiteSpace(b) && !IsPdfDelimiter(b);
}

// True when a token may start at `at`: the data's start, white space or a
// delimiter before it.
bool TokenMayStartAt(std::span<const uint8_t> bytes, std::size_t at) {
  return at == 0 || !IsRegular(bytes[at - 1]);
}

// True when a token ends at `end`: the end of the data, white space or a
// delimiter there.
bool TokenEndsAt(std::span<const uint8_t> bytes, std::size_t end) {
  return end >= bytes.size() || !IsRegular(bytes[end]);
}

// The words of PDF structure: objects, streams, tables and trailers.
bool IsStructureWord(std::string_view w) {
  return w == "obj" || w == "endobj" || w == "stream" || w == "endstream" || w == "xref" ||
         w == "trailer";
}

// True when the `length` bytes at `at` stand as a token of their own.
bool StandsAlone(std::span<const uint8_t> bytes, std::size_t at, std::size_t length) {
  return TokenMayStartAt(bytes, at) && TokenEndsAt(bytes, at + length);
}

// Reads an object's head "N G obj" (whole numbers, N may carry a "+"): N, or
// nothing when the tokens are no object's head. Looks at the next byte
// before each token, so that it reads no string or other long token that
// cannot belong to a head.
std::optional<int64_t> ReadObjectHead(PdfTokenizer& t) {
  const auto whole = [&t]() {
    t.SkipBlanks();
    const int b = t.PeekByte();
    if (b < 0 || !(b == '+' || IsNumberStart(static_cast<uint8_t>(b)))) return PdfNumber{};
    return ParsePdfNumber(t.Next().text, PdfNumberForm::Object);
  };
  const PdfNumber number = whole();
  if (!number.integer || !whole().integer) return std::nullopt;
  t.SkipBlanks();
  if (!t.StartsWith("obj") || !StandsAlone(t.Cursor().All(), t.Pos(), 3)) return std::nullopt;
  t.Skip(3);
  return number.intValue;
}

// A cross-reference stream object at `at`: "N G obj" (its number at `at`), a
// dictionary whose /Type is /XRef and the keyword "stream". An object of
// another kind is no cross-reference stream. `end` is where reading stopped.
XrefData XrefStreamHeadAt(std::span<const uint8_t> bytes, std::size_t at, std::size_t& end) {
  XrefData data;
  data.start = at;
  PdfTokenizer t(bytes, at);
  try {
    // The head starts at `at` itself, as a token of its own: no more blanks
    // or comments before it, and not inside a longer number.
    const std::optional<int64_t> number =
        at < bytes.size() && (bytes[at] == '+' || IsNumberStart(bytes[at])) &&
                TokenMayStartAt(bytes, at)
            ? ReadObjectHead(t)
            : std::nullopt;
    if (number) {
      if (*number >= 0 && *number <= INT32_MAX) data.number = static_cast<int32_t>(*number);
      data.body = t.Pos();
      data.refusal = kXrefStreamDamaged;
      TVuZUVDictionary dict;
      dict.ReadFrom(t, 0);
      t.SkipBlanks();
      const TVuZUVName* type = dict.PdfNameByName("Type");
      if (t.StartsWith("stream") && type != nullptr && type->Value() == "XRef") {
        data.kind = XrefKind::Stream;
      }
    }
  } catch (const EToolkitError&) {
    // Not a well-formed object head: no cross-reference stream starts here.
  }
  end = t.Pos();
  return data;
}

// --- what follows a "startxref" ---------------------------------------------------

// Moves over white space and comments up to `limit`, stopping at a "%%EOF"
// comment: between "startxref", its number and "%%EOF" a comment is white
// space, as everywhere else in PDF.
void SkipBlanksAndComments(PdfTokenizer& t, std::size_t limit) {
  while (!t.AtEnd() && t.Pos() < limit) {
    const auto b = static_cast<uint8_t>(t.PeekByte());
    if (IsPdfWhiteSpace(b)) {
      t.Skip(1);
    } else if (b == '%' && !t.StartsWith(kEof)) {
      while (!t.AtEnd() && t.PeekByte() != '\r' && t.PeekByte() != '\n') t.Skip(1);
    } else {
      break;
    }
  }
}

// What follows the "startxref" keyword at `at`, read no further than
// `limit`: a whole number (decimal digits; a "(" or any other byte is not
// read on), then "%%EOF". `examined` grows by the bytes looked at after the
// keyword.
StartxrefMark JudgeStartxref(std::span<const uint8_t> bytes, std::size_t at, std::size_t limit,
                             int64_t& examined) {
  StartxrefMark mark;
  mark.at = at;
  const std::size_t after = at + kStartxref.size();
  PdfTokenizer t(bytes, after, PdfLexMode::Xref);
  SkipBlanksAndComments(t, limit);
  if (t.Pos() < limit && IsDecimalDigit(t.PeekByte())) {
    const PdfNumber offset = ParsePdfNumber(t.Next().text, PdfNumberForm::Xref);
    if (offset.valid) mark.offset = offset.intValue;
  }
  if (mark.offset >= 0) {
    SkipBlanksAndComments(t, limit);
    if (t.Pos() >= limit || !t.StartsWith(kEof)) {
      mark.kind = StartxrefKind::NoEof;
    } else if (t.Pos() - after > kTailWindow) {
      mark.kind = StartxrefKind::EofTooFar;
    } else {
      mark.kind = StartxrefKind::End;
      mark.eof = t.Pos();
    }
  }
  examined += static_cast<int64_t>(t.Pos() - after);
  return mark;
}

// True when a run of regular bytes ends with the keyword "startxref": a
// "startxref" that bytes of a cut line run into still reads from its "s" on,
// as other readers find it.
bool EndsWithStartxref(const PdfToken& token) {
  return (token.kind == PdfTokenKind::Keyword || token.kind == PdfTokenKind::Number) &&
         token.text.size() >= kStartxref.size() &&
         token.text.substr(token.text.size() - kStartxref.size()) == kStartxref;
}

// The direct /Length of the dictionary before a "stream" keyword, followed
// as its tokens go by: "/Length" and a whole number that no "G R" turns into
// a reference. -1 when there is none.
class DirectLength {
 public:
  void See(const PdfToken& token) {
    switch (stage_) {
      case Stage::Idle:
        if (token.kind == PdfTokenKind::Name && token.text == "/Length") stage_ = Stage::Name;
        return;
      case Stage::Name:
        stage_ = Stage::Idle;
        if (const std::optional<int64_t> v = Whole(token)) {
          value_ = *v;
          stage_ = Stage::Number;
        }
        return;
      case Stage::Number:
        stage_ = Whole(token) ? Stage::Generation : Stage::Idle;
        return;
      case Stage::Generation:
        if (token.kind == PdfTokenKind::Keyword && token.text == "R") value_ = -1;
        stage_ = Stage::Idle;
        return;
    }
  }
  int64_t Value() const { return value_; }
  void Reset() {
    stage_ = Stage::Idle;
    value_ = -1;
  }

 private:
  static std::optional<int64_t> Whole(const PdfToken& token) {
    if (token.kind != PdfTokenKind::Number || !IsDecimalDigit(token.text[0])) return std::nullopt;
    const PdfNumber n = ParsePdfNumber(token.text, PdfNumberForm::Object);
    return n.integer ? std::optional<int64_t>(n.intValue) : std::nullopt;
  }

  enum class Stage : uint8_t { Idle, Name, Number, Generation };
  Stage stage_ = Stage::Idle;
  int64_t value_ = -1;
};

// Moves `t` (just after a "stream" keyword) to the "endstream" that ends its
// data: where the direct /Length `length` says, as the object parser cuts
// the data, else at the next "endstream". Without one, `t` stays and
// `endstreamAhead` turns false. `examined` grows by the bytes searched;
// `jumped` by the data passed over unread.
void SkipStreamData(PdfTokenizer& t, int64_t length, bool& endstreamAhead, int64_t& examined,
                    int64_t& jumped) {
  const std::span<const uint8_t> bytes = t.Cursor().All();
  const std::size_t keywordEnd = t.Pos();
  std::size_t data = keywordEnd;
  if (t.PeekByte() == '\r') {
    data += t.PeekByte(1) == '\n' ? 2 : 1;
  } else if (t.PeekByte() == '\n') {
    data += 1;
  }
  if (length >= 0 && static_cast<uint64_t>(length) <= bytes.size() - std::min(data, bytes.size())) {
    std::size_t end = data + static_cast<std::size_t>(length);
    const std::size_t blanksEnd = std::min(bytes.size(), end + kLeadingBlanks);
    while (end < blanksEnd && IsPdfWhiteSpace(bytes[end])) ++end;
    if (ByteCursor(bytes, end).StartsWith(kEndstream)) {
      jumped += static_cast<int64_t>(end - keywordEnd);
      t.SetPos(end);
      return;
    }
  }
  if (!endstreamAhead) return;
  const std::size_t endstream = t.Cursor().Find(kEndstream, keywordEnd);
  endstreamAhead = endstream != std::string_view::npos;
  if (endstreamAhead) {
    t.SetPos(endstream);
  } else {
    examined += static_cast<int64_t>(bytes.size() - keywordEnd);
  }
}

}  // namespace

XrefData XrefDataAt(std::span<const uint8_t> bytes, int64_t offset, int64_t& examined) {
  if (offset < 0 || offset >= static_cast<int64_t>(bytes.size())) return {};
  const auto from = static_cast<std::size_t>(offset);
  std::size_t at = from;
  const std::size_t blanksEnd = std::min(bytes.size(), from + kLeadingBlanks);
  while (at < blanksEnd && IsPdfWhiteSpace(bytes[at])) ++at;
  constexpr std::string_view kXref = "xref";
  if (ByteCursor(bytes, at).StartsWith(kXref) && StandsAlone(bytes, at, kXref.size())) {
    examined += static_cast<int64_t>(at + kXref.size() - from);
    return {XrefKind::Table, at};
  }
  std::size_t end = at;
  const XrefData data = XrefStreamHeadAt(bytes, at, end);
  examined += static_cast<int64_t>(end - from);
  return data;
}

// --- the bytes read forward ----------------------------------------------------

PdfFileView::PdfFileView(std::span<const uint8_t> bytes, std::size_t from, int64_t& examined)
    : bytes_(bytes), from_(std::min(from, bytes.size())) {
  PdfTokenizer t(bytes, from_, PdfLexMode::Xref);
  bool stringsClose = true;
  bool endstreamAhead = true;
  bool structure = false;  // since the last end
  std::size_t revisionStart = from_;
  int64_t jumped = 0;
  DirectLength length;
  while (!t.AtEnd()) {
    const auto b = static_cast<uint8_t>(t.PeekByte());
    const std::size_t at = t.Pos();
    if (IsPdfWhiteSpace(b)) {
      t.Skip(1);
    } else if (b == '%') {
      if (t.StartsWith(kEof)) eofs_.push_back(at);
      while (!t.AtEnd() && t.PeekByte() != '\r' && t.PeekByte() != '\n') t.Skip(1);
    } else if (b == '(') {
      stringsClose = stringsClose && t.ReadLiteralString(nullptr);
      if (!stringsClose) {
        examined += static_cast<int64_t>(t.Pos() - at);
        t.SetPos(at + 1);
      }
    } else {
      try {
        const PdfToken token = t.Next();
        if (EndsWithStartxref(token)) {
          const std::size_t after = t.Pos();
          StartxrefMark mark =
              JudgeStartxref(bytes, after - kStartxref.size(), bytes.size(), examined);
          if (mark.kind == StartxrefKind::End) {
            mark.revisionStart = revisionStart;
            mark.structureBefore = structure;
            structure = false;
            if (mark.offset != 0) revisionStart = mark.eof + kEof.size();
            // Only blanks, comments and the number stand before its "%%EOF":
            // read on from there.
            jumped += static_cast<int64_t>(mark.eof - after);
            t.SetPos(mark.eof);
          }
          Keep(mark);
        } else if (token.kind == PdfTokenKind::Keyword && IsStructureWord(token.text)) {
          structure = true;
          if (token.text == "stream") {
            SkipStreamData(t, length.Value(), endstreamAhead, examined, jumped);
          }
          // Each object and stream has a dictionary of its own.
          length.Reset();
        } else {
          length.See(token);
        }
      } catch (const EToolkitError&) {
        examined += static_cast<int64_t>(t.Pos() - at);
        t.SetPos(at + 1);
      }
    }
  }
  if (structure) endOfLastStructure_.reset();
  examined += static_cast<int64_t>(t.Pos() - from_) - jumped;
}

void PdfFileView::Keep(const StartxrefMark& mark) {
  lastKeyword_ = mark;
  if (mark.offset >= 0) lastWithNumber_ = mark;
  if (mark.kind != StartxrefKind::End) return;
  lastEnd_ = mark;
  if (mark.structureBefore) endOfLastStructure_ = mark;
}

// --- the end that closes the file ---------------------------------------------

namespace {

// The last "startxref" keyword (from its "s") whose next token is a whole
// number, as other readers take the file's end, whatever this reading makes
// of the bytes around it: its mark, read with no limit but the next
// candidate. Only the bytes after the view's last end are searched, since
// that end is such a keyword itself. `examined` grows by the bytes looked at.
std::optional<StartxrefMark> LastStartxrefWithNumber(const PdfFileView& view, int64_t& examined) {
  const std::span<const uint8_t> bytes = view.Bytes();
  const std::string_view all = ByteCursor(bytes).View(0, bytes.size());
  const std::optional<StartxrefMark>& lastEnd = view.LastEnd();
  const std::size_t floor = lastEnd ? lastEnd->at : view.From();
  std::size_t limit = all.size();  // where the later candidate starts
  std::size_t searchFrom = all.size();
  while (searchFrom >= floor + kStartxref.size()) {
    const std::size_t hit = all.rfind(kStartxref, searchFrom - kStartxref.size());
    examined += static_cast<int64_t>(searchFrom - (hit == std::string_view::npos ? floor : hit));
    if (hit == std::string_view::npos || hit < floor) break;
    searchFrom = hit;
    if (!TokenEndsAt(bytes, hit + kStartxref.size())) continue;
    const StartxrefMark mark = JudgeStartxref(bytes, hit, limit, examined);
    if (mark.offset >= 0) return mark;
    limit = hit;
  }
  return lastEnd;
}

// True when `data` lies within the revision that `end` closes.
bool ClosesItsOwnData(const StartxrefMark& end, const XrefData& data) {
  return data.start >= end.revisionStart && data.start < end.at;
}

// True when a word of PDF structure ("obj", "endobj", "stream",
// "endstream", "xref", "trailer") stands as a token of its own anywhere in the
// bytes from `from` on: in a comment, a string or a line of text as well.
// The text after the real end is passed over only when it holds none, so
// that no update hidden in it is passed over. `examined` grows by the bytes
// looked at.
bool StructureWordFrom(std::span<const uint8_t> bytes, std::size_t from, int64_t& examined) {
  const ByteCursor cursor(bytes);
  std::size_t at = from;
  bool found = false;
  while (at < bytes.size() && !found) {
    if (!IsRegular(bytes[at])) {
      ++at;
      continue;
    }
    std::size_t end = at;
    while (end < bytes.size() && IsRegular(bytes[end])) ++end;
    found = IsStructureWord(cursor.View(at, end - at));
    at = end;
  }
  examined += static_cast<int64_t>(at - std::min(from, at));
  return found;
}

// Why a "startxref" keyword of `kind` ends no revision; nothing for an end.
const char* WhatTheKeywordLacks(StartxrefKind kind) {
  switch (kind) {
    case StartxrefKind::NoNumber:
      return kStartxrefNotNumber;
    case StartxrefKind::NoEof:
      return kEofNotFound;
    case StartxrefKind::EofTooFar:
      return kStartxrefNotFound;
    case StartxrefKind::End:
      break;
  }
  return nullptr;
}

// Why the file has no end, as this reading sees its bytes (the last
// "startxref" that other readers take lies in a comment, string or stream
// data here, or there is none): structure after the last end; else what the
// last "startxref" keyword lacks; else whether any "%%EOF" stands.
const char* NoEndRefusal(const PdfFileView& view) {
  if (view.LastEnd()) return kStructureAfterEnd;
  if (view.LastKeyword()) {
    if (const char* why = WhatTheKeywordLacks(view.LastKeyword()->kind)) return why;
  }
  return view.Eofs().empty() ? kEofNotFound : kStartxrefNotFound;
}

// Why the last "startxref" (`mark` in this reading, if any) closes no
// revision, given the data its number names.
const char* RefusalOfLast(const PdfFileView& view, const StartxrefMark* mark,
                          const XrefData& named) {
  if (mark == nullptr) return NoEndRefusal(view);
  if (const char* why = WhatTheKeywordLacks(mark->kind)) return why;
  // It names no data, or the data of a revision that an earlier end closes
  // while structure stands after that end.
  return named.kind == XrefKind::None ? named.refusal : kStructureAfterEnd;
}

// The file closes with `end` when no line of the text after its "%%EOF"
// shows structure.
FileEnd ClosedBy(std::span<const uint8_t> bytes, const StartxrefMark& end, int64_t& examined) {
  if (TailShowsStructure(bytes, end.eof, examined)) return {-1, kStructureAfterEnd};
  return {end.offset, nullptr};
}

// White space within a line: the PDF white-space bytes but the line ends.
bool IsLineBlank(uint8_t b) {
  return b != '\r' && b != '\n' && IsPdfWhiteSpace(b);
}

// True when a line whose first byte is `b` may show structure: an object
// number, or the first letter of "endobj", "endstream", "trailer" or "xref".
bool MayStartStructure(uint8_t b) {
  return IsDecimalDigit(b) || b == '+' || b == 'e' || b == 't' || b == 'x';
}

// True when nothing but white space or a comment follows on the line; moves
// over that white space.
bool RestOfLineIsBlank(PdfTokenizer& t) {
  while (!t.AtEnd() && IsLineBlank(static_cast<uint8_t>(t.PeekByte()))) t.Skip(1);
  const int b = t.PeekByte();
  return b < 0 || b == '\r' || b == '\n' || b == '%';
}

// True when the next token (after white space and comments) starts an
// object's value: a number, a name, a string, a dictionary or array, or one
// of the keywords true, false and null. Reads no string.
bool ValueFollows(PdfTokenizer& t) {
  t.SkipBlanks();
  const int b = t.PeekByte();
  if (b < 0) return false;
  const auto byte = static_cast<uint8_t>(b);
  if (byte == '+' || IsNumberStart(byte) || byte == '/' || byte == '(' || byte == '<' ||
      byte == '[') {
    return true;
  }
  if (IsPdfWhiteSpace(byte) || IsPdfDelimiter(byte)) return false;
  const std::string_view word = t.ReadRegular();
  return word == "true" || word == "false" || word == "null";
}

// True when a whole number stands next (after white space and comments);
// moves over it.
bool WholeNumberFollows(PdfTokenizer& t) {
  t.SkipBlanks();
  return IsDecimalDigit(t.PeekByte()) &&
         ParsePdfNumber(t.Next().text, PdfNumberForm::Object).integer;
}

// True when the first token of the line at `at` shows structure, in the form
// writers give it, so that a line of text that merely starts with such a word
// is told from it:
//  - an object head "N G obj" followed by the start of a value ("2024 10 obj"
//    ending a line of prose, or followed by words, is text);
//  - "endobj" or "endstream" (or "endstream endobj") alone on its line
//    ("endobj of message" is text);
//  - "xref" followed by its first subsection's header, two whole numbers
//    that end their line ("xref 12 attachments follow" is text);
//  - "trailer" followed by a dictionary, "<<" and then a key or ">>"
//    ("trailer <<archived>>" is text).
// Reads a few tokens, and no string or other long token; `stop` is where
// reading stopped.
bool LineShowsStructure(std::span<const uint8_t> bytes, std::size_t at, std::size_t& stop) {
  PdfTokenizer t(bytes, at);
  bool structure = false;
  try {
    const int first = t.PeekByte();
    if (IsDecimalDigit(first) || first == '+') {
      structure = ReadObjectHead(t).has_value() && ValueFollows(t);
    } else if (first >= 0 && !IsPdfWhiteSpace(static_cast<uint8_t>(first)) &&
               !IsPdfDelimiter(static_cast<uint8_t>(first))) {
      const std::string_view word = t.ReadRegular();
      if (word == "endobj") {
        structure = RestOfLineIsBlank(t);
      } else if (word == "endstream") {
        structure = RestOfLineIsBlank(t) ||
                    (t.StartsWith("endobj") && t.ReadRegular() == "endobj" && RestOfLineIsBlank(t));
      } else if (word == "xref") {
        structure = WholeNumberFollows(t) && WholeNumberFollows(t) && RestOfLineIsBlank(t);
      } else if (word == "trailer") {
        t.SkipBlanks();
        if (t.StartsWith("<<")) {
          t.Skip(2);
          t.SkipBlanks();
          structure = t.PeekByte() == '/' || t.StartsWith(">>");
        }
      }
    }
  } catch (const EToolkitError&) {
    // Bytes that are no tokens show no structure.
  }
  stop = t.Pos();
  return structure;
}

}  // namespace

FileEnd ClosingEnd(const PdfFileView& view, int64_t& examined) {
  const std::span<const uint8_t> bytes = view.Bytes();
  const std::optional<StartxrefMark> last = LastStartxrefWithNumber(view, examined);
  if (!last) return {-1, NoEndRefusal(view)};
  // Its mark in this reading, when the reading meets it as a keyword.
  const StartxrefMark* mark = view.LastWithNumber() && view.LastWithNumber()->at == last->at
                                  ? &*view.LastWithNumber()
                                  : nullptr;
  const XrefData named = XrefDataAt(bytes, last->offset, examined);
  if (mark != nullptr && mark->kind == StartxrefKind::End && named.kind != XrefKind::None &&
      ClosesItsOwnData(*mark, named)) {
    return ClosedBy(bytes, *mark, examined);
  }
  // The last one closes no revision here: it can only be text after the
  // real end, with no structure after that end.
  const std::optional<StartxrefMark>& real = view.EndOfLastStructure();
  if (!real || (mark != nullptr && real->at == mark->at) ||
      StructureWordFrom(bytes, real->eof + kEof.size(), examined)) {
    return {-1, RefusalOfLast(view, mark, named)};
  }
  const XrefData own = XrefDataAt(bytes, real->offset, examined);
  if (own.kind == XrefKind::None) return {-1, own.refusal};
  if (!ClosesItsOwnData(*real, own)) return {-1, kStructureAfterEnd};
  if (named.kind != XrefKind::None && named.start != own.start) {
    return {-1, kEndNamesOlderRevision};
  }
  return ClosedBy(bytes, *real, examined);
}

bool TailShowsStructure(std::span<const uint8_t> bytes, std::size_t from, int64_t& examined) {
  std::size_t start = from;
  // The tail begins with the line after the one `from` stands on.
  while (start < bytes.size() && bytes[start] != '\r' && bytes[start] != '\n') ++start;
  examined += static_cast<int64_t>(start - std::min(from, start));
  while (start < bytes.size()) {
    std::size_t end = start;
    while (end < bytes.size() && bytes[end] != '\r' && bytes[end] != '\n') ++end;
    std::size_t first = start;
    while (first < end && IsLineBlank(bytes[first])) ++first;
    // The line's tokens may be read on into the lines after it.
    std::size_t stop = std::min(end + 1, bytes.size());
    const bool structure =
        first < end && MayStartStructure(bytes[first]) && LineShowsStructure(bytes, first, stop);
    examined += static_cast<int64_t>(std::max(stop, std::min(end + 1, bytes.size())) - start);
    if (structure) return true;
    start = end + 1;
  }
  return false;
}

std::optional<std::size_t> RevisionEofAfter(const std::vector<std::size_t>& eofs,
                                            std::size_t from) {
  const auto it = std::lower_bound(eofs.begin(), eofs.end(), from);
  if (it == eofs.end()) return std::nullopt;
  return *it;
}

}  // namespace pagrin
