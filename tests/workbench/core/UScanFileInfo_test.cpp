// The document-type records and the result list: lookup by code (first exact
// match, no trimming), the single-record test, and that clearing frees what the
// records own (the sanitizer build's LeakSanitizer checks the freeing).
#include "UScanFileInfo.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CoreTestSupport.h"

namespace pagrin {
namespace {

// One record to add: its code and its type name as UTF-8 text, which Fill converts with
// StrToNative before adding.
struct Entry {
  const char* code;
  const char* type;
};

// Adds the entries in their given order, so list indices match positions in the vector.
void Fill(ScanFileInfoList& list, const std::vector<Entry>& entries) {
  for (const Entry& e : entries) list.Add(e.code, StrToNative(e.type));
}

TEST(ScanFileInfoList, FindsTheFirstRecordWithExactlyThatCode) {
  struct Case {
    const char* name;
    std::vector<Entry> records;
    std::string code;
    int expected;  // index of the record found, -1 for none
  };
  // Code 00000001 appears at index 0 and again at index 2, so a lookup must stop at the first.
  const std::vector<Entry> three = {
      {"00000001", "发票"}, {"00000002", "装箱单"}, {"00000001", "合同"}};
  const std::vector<Case> cases = {
      {"duplicate codes give the first", three, "00000001", 0},
      {"a later record", three, "00000002", 1},
      {"trailing blank", three, "00000001 ", -1},
      {"leading blank", three, " 00000001", -1},
      {"prefix of a code", three, "0000000", -1},
      {"empty code", three, "", -1},
      {"case matters", {{"abc", "x"}}, "ABC", -1},
      {"empty list", {}, "00000001", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScanFileInfoList list;
    Fill(list, c.records);
    // Codes are compared exactly as given: blanks, prefixes, an empty code and a change of case
    // all miss.
    TScanFileInfo* found = FindScanFileInfo(list, c.code);
    if (c.expected < 0) {
      EXPECT_EQ(found, nullptr);
    } else {
      // Comparing addresses checks that the result points at the record held in the list.
      EXPECT_EQ(found, &list[static_cast<std::size_t>(c.expected)]);
    }
  }
}

TEST(ScanFileInfoList, IsSingleOnlyForExactlyOneRecord) {
  for (const auto& [count, single] :
       {std::pair{0, false}, std::pair{1, true}, std::pair{2, false}}) {
    SCOPED_TRACE(count);
    ScanFileInfoList list;
    // The codes are the loop counters, so each record here has a distinct code.
    for (int i = 0; i < count; ++i) list.Add(std::to_string(i), "t");
    EXPECT_EQ(ScanFileInfoListIsSingle(list), single);
  }
}

TEST(ScanFileInfoList, RecordsKeepRequestOrderAndStartEmpty) {
  ScanFileInfoList list;
  Fill(list, {{"00000003", "c"}, {"00000001", "a"}});
  ASSERT_EQ(list.Count(), 2u);
  EXPECT_EQ(list[0].FileTypeCode, "00000003");
  EXPECT_EQ(list[1].FileTypeCode, "00000001");
  EXPECT_EQ(list[1].FileType, "a");
  // A freshly added record has no digest, no save name, no signer and an empty document stream.
  EXPECT_TRUE(list[0].Digest.empty());
  EXPECT_TRUE(list[0].SaveFileName.empty());
  EXPECT_EQ(list[0].VuZUVSigner, nullptr);
  EXPECT_EQ(list[0].DocStream.Size(), 0);
}

// Records holding a loaded signer and a prepared PDF are freed by clearing; a
// leak would fail the sanitizer run.
TEST(ScanFileInfoList, ClearingFreesEverySignerAndStream) {
  const std::string pdf = test::OneImagePagePdf();
  ScanFileInfoList list;
  for (int i = 0; i < 3; ++i) {
    // Codes run from 00000000 to 00000002. Each record gets its own signer loaded from the test
    // PDF and its own copy of the PDF bytes.
    TScanFileInfo& record = list.Add("0000000" + std::to_string(i), "t");
    record.VuZUVSigner = std::make_unique<TVuZUVSigner>();
    TMemoryStream src(pdf);
    ASSERT_TRUE(record.VuZUVSigner->LoadPDFStream(src));
    record.DocStream.Assign(pdf);
  }
  // After clearing, the list is empty, and neither the lookup nor the single-record test sees the
  // old records.
  ClearScanFileInfoList(list);
  EXPECT_EQ(list.Count(), 0u);
  EXPECT_EQ(FindScanFileInfo(list, "00000000"), nullptr);
  EXPECT_FALSE(ScanFileInfoListIsSingle(list));

  // The list serves the next session.
  list.Add("00000009", "t");
  // Adding after a clear starts again at index 0, so one record makes the list single again.
  EXPECT_TRUE(ScanFileInfoListIsSingle(list));
  EXPECT_EQ(FindScanFileInfo(list, "00000009"), &list[0]);
}

TEST(VuZUVResults, LastItemLookupAndClear) {
  TVuZUVResults results;
  // An empty result list has no last item and finds nothing.
  EXPECT_EQ(results.LastItem(), nullptr);
  EXPECT_EQ(results.Count(), 0u);
  EXPECT_EQ(results.GetItemByTypeCode("00000001"), nullptr);

  results.BatchID = "batch-7";
  TVuZUVResult& first = results.Add("00000001", StrToNative("发票"));
  // The streams are per result: the first holds a whole PDF, the third only a header, and the
  // second stays empty.
  first.PDFStream().WriteString(test::OneImagePagePdf());
  TVuZUVResult& second = results.Add("00000002", "b");
  TVuZUVResult& third = results.Add("00000001", "c");
  third.PDFStream().WriteString("%PDF-");
  EXPECT_EQ(results.Count(), 3u);
  // LastItem is the most recently added result. Here that is the third, which shares its code with
  // the first.
  EXPECT_EQ(results.LastItem(), &third);
  EXPECT_EQ(first.FileType, StrToNative("发票"));
  EXPECT_GT(first.PDFStream().Size(), 0);
  EXPECT_EQ(second.PDFStream().Size(), 0);

  struct Case {
    std::string code;
    const TVuZUVResult* expected;
  };
  // Code 00000001 finds the first result, not the later third one. A trailing blank or an empty
  // code finds none.
  for (const Case& c : std::vector<Case>{
           {"00000001", &first}, {"00000002", &second}, {"00000001 ", nullptr}, {"", nullptr}}) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(results.GetItemByTypeCode(c.code), c.expected);
  }

  results.Clear();
  EXPECT_EQ(results.Count(), 0u);
  EXPECT_EQ(results.LastItem(), nullptr);
  EXPECT_EQ(results.GetItemByTypeCode("00000001"), nullptr);
  // Clear empties the items but leaves BatchID as it was.
  EXPECT_EQ(results.BatchID, "batch-7");
}

}  // namespace
}  // namespace pagrin
