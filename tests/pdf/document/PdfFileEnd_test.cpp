// Where a PDF file ends, judged directly on small byte strings: the forward
// reading's ends and "%%EOF"s, the choice of the closing end and its
// refusals, and the lines of the text after it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PdfFileEnd.h"

namespace pagrin {
namespace {

std::span<const uint8_t> BytesOf(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

const std::string kHeader = "%PDF-1.4\n";
// A table at offset 9, just after the header.
const std::string kTable = "xref\n0 1\n0000000000 65535 f\r\ntrailer\n<</Size 1>>\n";

std::string End(int64_t offset) {
  return "startxref\n" + std::to_string(offset) + "\n%%EOF\n";
}

// The header, a table and its end.
std::string OneRevision() {
  return kHeader + kTable + End(9);
}

// OneRevision and an update, a table naming the first with /Prev; `end` closes it.
std::string TwoRevisions(bool withEnd = true) {
  std::string file = OneRevision();
  const auto at = static_cast<int64_t>(file.size());
  file += "xref\n0 1\n0000000000 65535 f\r\ntrailer\n<</Size 1/Prev 9>>\n";
  return withEnd ? file + End(at) : file;
}

TEST(PdfFileEnd, TheForwardReadingFindsEndsOnlyWhereTheLexerSeesTheKeyword) {
  const std::string quoted = "startxref\n7\n%%EOF\n";
  const std::string data = "endstream\n" + quoted;
  // In a comment, in a string, and in stream data that the stream's /Length
  // skips though it holds "endstream": no keyword. Comments within an end
  // are white space.
  const std::string ends = kHeader + "% startxref 1 %%EOF\n(startxref 2 %%EOF)\n" +
                           "1 0 obj <</Length " + std::to_string(data.size()) + ">>stream\n" +
                           data + "\nendstream endobj\n" + "startxref % c\n4 %c\n%%EOF\n";
  const struct {
    const char* what;
    std::string tail;  // after `ends`
    StartxrefKind lastKind;
    int64_t lastNumber;
  } cases[] = {
      {"the end", "", StartxrefKind::End, 4},
      {"a stray word", "startxref(\n", StartxrefKind::NoNumber, 4},
      // A "startxref" that the bytes of a cut line run into reads from its "s".
      {"no %%EOF", "x0000startxref 5\n", StartxrefKind::NoEof, 5},
      {"%%EOF too far", "startxref 6\n" + std::string(9000, ' ') + "%%EOF",
       StartxrefKind::EofTooFar, 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file = ends + c.tail;
    int64_t examined = 0;
    const PdfFileView view(BytesOf(file), 0, examined);
    ASSERT_TRUE(view.LastEnd());
    EXPECT_EQ(view.LastEnd()->at, file.find("startxref % c"));
    EXPECT_EQ(view.LastEnd()->offset, 4);
    EXPECT_EQ(view.LastEnd()->eof, ends.rfind("%%EOF"));
    EXPECT_EQ(view.LastEnd()->revisionStart, 0U);
    EXPECT_TRUE(view.LastEnd()->structureBefore);
    ASSERT_TRUE(view.LastKeyword());
    EXPECT_EQ(view.LastKeyword()->kind, c.lastKind);
    EXPECT_EQ(view.LastWithNumber()->offset, c.lastNumber);
    std::vector<std::size_t> eofs = {ends.rfind("%%EOF")};
    if (c.lastKind == StartxrefKind::EofTooFar) eofs.push_back(file.rfind("%%EOF"));
    EXPECT_EQ(view.Eofs(), eofs);
  }
}

TEST(PdfFileEnd, TheEndAfterTheLastStructureAndWhereEachRevisionBegins) {
  const std::string head = kHeader + "1 0 obj 1 endobj\n" + End(1) + "text\n" + End(0) + "text\n";
  const std::string withTrailer = head + End(2) + "trailer <<>>\n" + End(3);
  // Just after the "%%EOF" of End(1) and of End(2).
  const std::size_t afterFirst = head.find("%%EOF") + 5;
  const std::size_t afterSecond = (head + End(2)).rfind("%%EOF") + 5;
  const struct {
    const char* what;
    std::string file;
    int64_t endOfLastStructure;  // its number; -1: none
    std::size_t lastRevisionStart;
  } cases[] = {
      {"structure before the last end", withTrailer, 3, afterSecond},
      {"structure after the last end", withTrailer + "stream\n", -1, afterSecond},
      // An end naming 0 begins no revision.
      {"text before the last end", head + End(2), 1, afterFirst},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    int64_t examined = 0;
    const PdfFileView view(BytesOf(c.file), 0, examined);
    ASSERT_TRUE(view.LastEnd());
    EXPECT_EQ(view.LastEnd()->revisionStart, c.lastRevisionStart);
    if (c.endOfLastStructure < 0) {
      EXPECT_FALSE(view.EndOfLastStructure());
    } else {
      ASSERT_TRUE(view.EndOfLastStructure());
      EXPECT_EQ(view.EndOfLastStructure()->offset, c.endOfLastStructure);
    }
  }
}

TEST(PdfFileEnd, TheClosingEndIsTheLastOneOrTheRealEndBeforeQuotedText) {
  const std::string two = TwoRevisions();
  const auto newest = static_cast<int64_t>(OneRevision().size());
  const std::string lin = [] {
    // A linearized layout: the first-page table, its trailer and an end
    // naming 0; the objects and the main table; the last end names the first table.
    std::string f = kHeader + kTable;
    f += "startxref\n0\n%%EOF\n1 0 obj\n<<>>\nendobj\n";
    f += "xref\n0 2\n0000000000 65535 f\r\n0000000068 00000 n\r\ntrailer\n<</Size 2>>\n";
    return f + End(9);
  }();
  const struct {
    const char* what;
    std::string file;
    int64_t offset;  // -1: refused
    const char* refusal = nullptr;
  } cases[] = {
      {"one revision", OneRevision(), 9},
      {"two revisions", two, newest},
      {"a linearized layout", lin, 9},
      {"comments within the end", kHeader + kTable + "startxref %a\n%b\n9 %c\n%d\n%%EOF\n", 9},
      {"a quote naming nothing", two + End(5), newest},
      {"a quote of the real end", two + "-- footer\n" + End(newest), newest},
      {"a quote in a comment", two + "% " + End(newest) + "% " + End(3), newest},
      {"a quote naming the older revision", two + End(9), -1, kEndNamesOlderRevision},
      {"a quote naming the older revision, in a comment", two + "% startxref 9 %%EOF\n", -1,
       kEndNamesOlderRevision},
      {"an update without its end", TwoRevisions(false), -1, kStructureAfterEnd},
      {"an update without its end, then a quote", TwoRevisions(false) + End(5), -1, kXrefNotFound},
      {"an object after the end", two + "2 0 obj\n<<>>\n", -1, kStructureAfterEnd},
      {"an object after a quote after the end", two + End(5) + "2 0 obj\n<<>>\n", -1,
       kXrefNotFound},
      {"an update hidden in a string after the end, then a quote",
       two + "(\n+2 0 obj <</A 1>> endobj\n)\n" + End(5), -1, kXrefNotFound},
      // Other readers follow what the last end names, whatever stands around it.
      {"an update in parentheses after the end, then its own end",
       two + "(xref\n0 1\n0000000000 65535 f\r\ntrailer<</Prev 9>>)\n" +
           End(static_cast<int64_t>(two.size()) + 1),
       static_cast<int64_t>(two.size()) + 1},
      {"a cross-reference stream whose head has a sign",
       kHeader + "+1 0 obj <</Type/XRef/Size 2/W[1 1 0]/Length 4>>stream\n\x01\x09\x01\x00\n" +
           "endstream endobj\n" + End(9),
       9},
      {"a newest end without %%EOF",
       TwoRevisions(false) + "startxref\n" + std::to_string(newest) + "\n", -1, kEofNotFound},
      {"a newest end with its %%EOF too far",
       TwoRevisions(false) + "startxref\n" + std::to_string(newest) + std::string(8300, '\n') +
           "%%EOF\n",
       -1, kStartxrefNotFound},
      {"no number after startxref", kHeader + kTable + "startxref\nx\n%%EOF\n", -1,
       kStartxrefNotNumber},
      {"no startxref", kHeader + kTable + "%%EOF\n", -1, kStartxrefNotFound},
      {"no startxref, no %%EOF", kHeader + kTable, -1, kEofNotFound},
      {"an end naming no cross-reference data", kHeader + kTable + End(12), -1, kXrefNotFound},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    int64_t examined = 0;
    const PdfFileView view(BytesOf(c.file), 0, examined);
    const FileEnd end = ClosingEnd(view, examined);
    EXPECT_EQ(end.xrefOffset, c.offset);
    EXPECT_STREQ(end.refusal, c.refusal);
    EXPECT_LE(examined, 4 * static_cast<int64_t>(c.file.size()));
  }
}

TEST(PdfFileEnd, TextAfterTheEndShowsStructureOnlyInTheFormWritersGiveIt) {
  const struct {
    const char* text;
    bool structure;
  } cases[] = {
      {"12 0 obj\n<<>>\n", true},
      {"+12 0 obj <</A 1>>\n", true},
      {"  endobj\n", true},
      {"endstream endobj % note\n", true},
      {"xref\r\n0 3\r\n", true},
      {"trailer\n<</Size 3>>\n", true},
      {"item 12 0 obj\n", false},
      {"12 0 obj is attached\n", false},
      {"endobj of message\n", false},
      {"xref 12 attachments follow\n", false},
      {"trailer <<archived>>\n", false},
      {"% 12 0 obj <<\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The line holding "%%EOF" is not part of the text after it.
    const std::string bytes = std::string("%%EOF 12 0 obj <<\n") + c.text;
    int64_t examined = 0;
    EXPECT_EQ(TailShowsStructure(BytesOf(bytes), 0, examined), c.structure);
  }
}

}  // namespace
}  // namespace pagrin
