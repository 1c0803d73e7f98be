// Where a PDF file ends: the "startxref" that closes the file and the
// cross-reference data it names, where each revision's "%%EOF" lies, and why
// a file without a readable end is refused.
//
// A revision ends with the keyword "startxref", a whole number (the offset of
// its cross-reference data) and "%%EOF"; white space and comments may stand
// between them. Other readers take the last "startxref" followed by a whole
// number as the file's end, so this reader takes that one too, or refuses the
// file: an end met earlier (in a string, in stream data, before lines of any
// form) is never read in its place, and neither is the revision before it.
//
// The bytes are read one way, forward from the header as the PDF lexer reads
// them (PdfFileView): comments and strings are read over and stream data is
// skipped, by its /Length where that lands on "endstream". That reading finds
// every revision's end and every "%%EOF", and whether object, stream, table or
// trailer tokens stand between two ends. Only the text after the closing end
// is read by lines (TailShowsStructure), since it is no PDF.
//
// Telling a quoted end from the real one. Text after the real end may quote
// a whole end ("startxref 1234 %%EOF", a mail gateway's footer, short junk a
// tool appended). Such an end is taken as the closing end when it names the
// cross-reference data of the revision it closes, as every reader takes it.
// Otherwise it is text, and the real end before it closes the file, only when
// no word of PDF structure ("obj", "stream", "xref", "trailer" and their
// ends) stands anywhere after that real end, not even in a comment or a
// string, and, if the quote names cross-reference data at all, it names the
// real end's own. A quote naming an older revision's data, which other
// readers would follow, refuses the file, as does any end that cannot close
// the file with structure after the end before it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace pagrin {

// Why a file is refused for its end or its cross-reference data (UTF-8).
inline constexpr char kXrefNotFound[] = "[文件结构错误]无法定位交叉引用表";
inline constexpr char kXrefStreamDamaged[] = "[文件结构错误]交叉引用流格式错误";
inline constexpr char kEofNotFound[] = "[文件结构错误]文件末尾找不到%%EOF";
inline constexpr char kStartxrefNotFound[] = "[文件结构错误]文件末尾找不到startxref";
inline constexpr char kStartxrefNotNumber[] = "[文件结构错误]startxref后不是交叉引用表的位置";
inline constexpr char kStructureAfterEnd[] =
    "[文件结构错误]文件末尾的对象、交叉引用表或trailer后没有startxref";
inline constexpr char kEndNamesOlderRevision[] =
    "[文件结构错误]文件末尾的startxref指向较早版本的交叉引用表";

// --- cross-reference data at an offset -----------------------------------------

enum class XrefKind : uint8_t { None, Table, Stream };

struct XrefData {
  XrefKind kind = XrefKind::None;
  std::size_t start = 0;                // the keyword "xref", or a stream object's number
  std::size_t body = 0;                 // a stream object's dictionary, just after "obj"
  int32_t number = -1;                  // a stream object's number, -1 beyond 32 bits
  const char* refusal = kXrefNotFound;  // why there is none
};

// The one judge of the cross-reference data at the offset that a
// "startxref", /Prev or /XRefStm names. After at most 64 white-space bytes,
// the keyword "xref" standing alone starts a table (damage further on is the
// table's own and is reported when it is read), or the head of an object
// whose dictionary has /Type /XRef and is followed by "stream" starts a
// stream. `examined` grows by the bytes looked at.
XrefData XrefDataAt(std::span<const uint8_t> bytes, int64_t offset, int64_t& examined);

// --- the bytes read forward ----------------------------------------------------

// What follows a "startxref" keyword.
enum class StartxrefKind : uint8_t {
  End,        // a whole number, then "%%EOF" within the end window: a revision's end
  NoNumber,   // no whole number: a stray word
  NoEof,      // a whole number with no "%%EOF" after it
  EofTooFar,  // a whole number whose "%%EOF" lies beyond the end window
};

struct StartxrefMark {
  std::size_t at = 0;  // the keyword's "s"
  StartxrefKind kind = StartxrefKind::NoNumber;
  int64_t offset = -1;  // the number after it, -1 without one
  std::size_t eof = 0;  // where its "%%EOF" starts (kind End)
  // Kind End: where the revision it closes begins, just after the "%%EOF" of
  // the end before it (the header for the first). An end naming 0 (the
  // file's first byte, where the header stands) closes no revision, as the
  // one after a linearized file's first-page trailer does not: the next
  // revision begins where the one before it began.
  std::size_t revisionStart = 0;
  // Kind End: a token of PDF structure ("obj", "endobj", "stream",
  // "endstream", "xref", "trailer") stands between the end before and this one.
  bool structureBefore = false;
};

// The file read once, forward from `from` (its header) to its end, as the
// PDF lexer reads it. Bytes that are no token are passed over one at a time
// as junk, and so is a "(" whose string the data ends before it closes
// (after which every "(" is junk: the data holds too few ")"); a "stream"
// keyword whose data neither its /Length nor a later "endstream" ends is a
// word (and so is every later one). Each byte is read a bounded number of
// times. `examined` grows by the bytes looked at; data skipped by its
// /Length is not looked at. Of the "startxref" keywords it meets (outside
// comments, strings and stream data) it keeps the few that judging the end
// needs, so that a file of many costs no more memory than one of few.
class PdfFileView {
 public:
  PdfFileView(std::span<const uint8_t> bytes, std::size_t from, int64_t& examined);

  std::span<const uint8_t> Bytes() const { return bytes_; }
  std::size_t From() const { return from_; }
  // The last "startxref" keyword of any kind.
  const std::optional<StartxrefMark>& LastKeyword() const { return lastKeyword_; }
  // The last one followed by a whole number.
  const std::optional<StartxrefMark>& LastWithNumber() const { return lastWithNumber_; }
  // The last end (kind End).
  const std::optional<StartxrefMark>& LastEnd() const { return lastEnd_; }
  // The end after the file's last token of structure: the last end with
  // structure before it, when none stands after the last end.
  const std::optional<StartxrefMark>& EndOfLastStructure() const { return endOfLastStructure_; }
  // Where every "%%EOF" outside strings and stream data starts, in file order.
  const std::vector<std::size_t>& Eofs() const { return eofs_; }

 private:
  void Keep(const StartxrefMark& mark);

  std::span<const uint8_t> bytes_;
  std::size_t from_;
  std::optional<StartxrefMark> lastKeyword_, lastWithNumber_, lastEnd_, endOfLastStructure_;
  std::vector<std::size_t> eofs_;
};

// --- the end that closes the file ---------------------------------------------

struct FileEnd {
  int64_t xrefOffset = -1;        // what the closing "startxref" names
  const char* refusal = nullptr;  // why the file has no readable end
};

// The end that closes the file: the last "startxref" followed by a whole
// number, when it ends a revision in `view`'s reading and names that
// revision's cross-reference data; otherwise the real end before it, when
// the last one is text after it (see the head of this file). The text after
// the closing end must hold no line that shows structure. `examined` grows
// by the bytes looked at.
FileEnd ClosingEnd(const PdfFileView& view, int64_t& examined);

// True when a line of the text from `from` on shows PDF structure as its
// first token, in the form writers give it (an object head with its value,
// "endobj" or "endstream" alone on its line, "xref" before a subsection's
// header, "trailer" before its dictionary). The same words inside a line or
// starting a line of prose are text, and so is every comment. `examined`
// grows by the bytes looked at.
bool TailShowsStructure(std::span<const uint8_t> bytes, std::size_t from, int64_t& examined);

// The first of `eofs` (positions in file order) at or after `from`: where the
// revision whose cross-reference data starts at `from` ends.
std::optional<std::size_t> RevisionEofAfter(const std::vector<std::size_t>& eofs, std::size_t from);

}  // namespace pagrin
