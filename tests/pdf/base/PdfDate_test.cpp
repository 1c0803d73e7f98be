/*
 * Tests the PDF date parser, the conversion of a parsed date to a UTC time_t, and the writer,
 * which the cases show emitting the +08'00' zone. Parsing returns nullopt for rejected text, and
 * the refusal tests compare against that. Each field is checked on its own, and every failure
 * reports the input text.
 */
#include "PdfDate.h"

#include <gtest/gtest.h>

#include <ctime>
#include <optional>
#include <string>

namespace pagrin {
namespace {

// The zone is kept in minutes east of UTC: -05'30' gives -(5*60+30) = -330, and -08'15 gives -495.
// The zone may stop after its hours or leave out the closing apostrophe. A date with no zone has
// no offset at all, which is not the same as Z, which gives 0.
TEST(PdfDate, ReadsFieldsAndZone) {
  const struct {
    const char* text;
    DateTime want;
    std::optional<int> offset;  // minutes east of UTC
  } cases[] = {
      {"D:20250102030405+08'00'", {2025, 1, 2, 3, 4, 5}, 480},
      {"D:20240229000000", {2024, 2, 29, 0, 0, 0}, std::nullopt},  // leap year
      {"D:20000229120000Z", {2000, 2, 29, 12, 0, 0}, 0},           // every 400 years
      {"D:20250430235959-05'30'", {2025, 4, 30, 23, 59, 59}, -330},
      {"D:20251231000000+08", {2025, 12, 31, 0, 0, 0}, 480},
      {"D:20251231000000+08'", {2025, 12, 31, 0, 0, 0}, 480},
      {"D:20251231000000-08'15", {2025, 12, 31, 0, 0, 0}, -495},
      {"D:20251231000000Z00'00'", {2025, 12, 31, 0, 0, 0}, 0},
      {"D:20251231000000+00'00'", {2025, 12, 31, 0, 0, 0}, 0},
      {"20250102030405+08'00'", {2025, 1, 2, 3, 4, 5}, 480},  // without the prefix
  };
  for (const auto& c : cases) {
    const std::optional<PdfDate> d = ParsePdfDate(c.text);
    ASSERT_TRUE(d.has_value()) << c.text;
    EXPECT_EQ(d->local.year, c.want.year) << c.text;
    EXPECT_EQ(d->local.month, c.want.month) << c.text;
    EXPECT_EQ(d->local.day, c.want.day) << c.text;
    EXPECT_EQ(d->local.hour, c.want.hour) << c.text;
    EXPECT_EQ(d->local.minute, c.want.minute) << c.text;
    EXPECT_EQ(d->local.second, c.want.second) << c.text;
    EXPECT_EQ(d->utcOffsetMinutes, c.offset) << c.text;
  }
}

// The calendar checks include the Gregorian century rule: 2000 is a leap year and 1900 is not.
// Hours run 00..23, minutes and seconds 00..59. The two checks after the loop show that the last
// day of April and the last second of a day are accepted.
TEST(PdfDate, RefusesDatesThatDoNotExist) {
  for (const char* bad : {
           "D:20250231120000+08'00'",  // 31 February
           "D:20250229000000",         // 29 February of a common year
           "D:19000229000000",         // 1900 is no leap year
           "D:20250431000000",         // April has 30 days
           "D:20250631000000", "D:20250931000000", "D:20251131000000",
           "D:20250132000000", "D:20250100000000", "D:20250001000000", "D:20251301000000",
           "D:00000101000000",  // no year 0
           "D:20250102240000",  // 24:00 is the next day's 00:00
           "D:20250102236000", "D:20250102235960",
       }) {
    EXPECT_EQ(ParsePdfDate(bad), std::nullopt) << bad;
  }
  EXPECT_TRUE(ParsePdfDate("D:20250430000000"));
  EXPECT_TRUE(ParsePdfDate("D:20250102235959"));
}

// The text must hold all 14 digits after an exact uppercase "D:" or after no prefix. Nothing may
// follow a complete zone. After Z, only 00'00' is allowed.
TEST(PdfDate, RefusesMalformedTextAndZones) {
  for (const char* bad : {
           "", "D:", "D:2025", "D:202501020304", "D:2025010203040", "D:2025x102030405",
           "D:2025-1-2 3:4:5", "d:20250102030405", "DD20250102030405", "D:+20250102030405",
           "D:20250102030405 ",        // trailing blank
           "D:20250102030405X",        // O must be +, - or Z
           "D:20250102030405+",        // a sign needs its hours
           "D:20250102030405-",        // likewise
           "D:20250102030405+8'00'",   // one hour digit
           "D:20250102030405+08'0'",   // one minute digit
           "D:20250102030405+0800",    // minutes need the apostrophe
           "D:20250102030405+24'00'",  // zone hours 00..23
           "D:20250102030405+08'60'",  // zone minutes 00..59
           "D:20250102030405+08''",    // an apostrophe without minutes
           "D:20250102030405+08'00'x", "D:20250102030405+08'00''",
           "D:20250102030405Z01'00'",  // Z is UTC: no offset
           "D:20250102030405Z'",
       }) {
    EXPECT_EQ(ParsePdfDate(bad), std::nullopt) << bad;
  }
}

// Apart from the epoch and leap-day cases, every input names one instant. 12:05:30 at +08'00' less
// 480 minutes is 04:05:30 Z. 22:35:30 on the 20th at -05'30' plus 330 minutes is the same 04:05:30
// on the 21st.
TEST(PdfDate, UtcTimeUsesTheZone) {
  const struct {
    const char* text;
    std::time_t want;
  } cases[] = {
      {"D:20190321120530+08'00'", 1553141130},
      {"D:20190321040530Z", 1553141130},
      {"D:20190321040530", 1553141130},  // no zone: taken as UTC
      {"D:20190320223530-05'30'", 1553141130},
      {"D:19700101000000Z", 0},
      {"D:20240229235959+00'00'", 1709251199},
  };
  for (const auto& c : cases) {
    const std::optional<PdfDate> d = ParsePdfDate(c.text);
    ASSERT_TRUE(d.has_value()) << c.text;
    EXPECT_EQ(PdfDateToUtc(*d), c.want) << c.text;
  }
}

// Time 0 is written as 08:00 because the writer shows UTC+8. PdfNowDate's 23 characters are "D:",
// 14 digits and the 7-character zone. The loop writes each time, parses it and converts it back,
// and expects the same time.
TEST(PdfDate, WritesUtcPlusEightAndReadsItBack) {
  EXPECT_EQ(PdfDateFromTime(0), "D:19700101080000+08'00'");
  EXPECT_EQ(PdfDateFromTime(1553141130), "D:20190321120530+08'00'");
  EXPECT_EQ(FormatPdfDate({2025, 1, 2, 3, 4, 5}), "D:20250102030405+08'00'");
  const std::string now = PdfNowDate();
  ASSERT_EQ(now.size(), 23u);
  EXPECT_EQ(now.substr(0, 2), "D:");
  EXPECT_EQ(now.substr(16), "+08'00'");
  for (std::time_t t : {std::time_t{0}, std::time_t{951782400}, std::time_t{1553141130},
                        std::time_t{1709251199}, std::time_t{4102444799}}) {
    const std::optional<PdfDate> d = ParsePdfDate(PdfDateFromTime(t));
    ASSERT_TRUE(d.has_value()) << t;
    EXPECT_EQ(PdfDateToUtc(*d), t);
  }
}

}  // namespace
}  // namespace pagrin
