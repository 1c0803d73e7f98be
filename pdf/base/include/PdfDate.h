// PDF dates (ISO 32000-1, 7.9.4): "D:YYYYMMDDHHmmSSOHH'mm'", read and written.
//
// Every date read from a file or a caller goes through ParsePdfDate, which
// checks the fields before anything uses them; a date it refuses is malformed
// wherever it is read, never "corrected" into another day.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "UNativeString.h"

namespace pagrin {

// A date read from a PDF: the clock fields as written and the zone they are in.
struct PdfDate {
  DateTime local;                       // the wall-clock fields of the text
  std::optional<int> utcOffsetMinutes;  // east of UTC; nothing when no zone is named
};

// Reads "D:YYYYMMDDHHmmSS" followed by an optional zone; the "D:" prefix may be
// left out, as older writers do. The zone is "Z", or "+" or "-" with two-digit
// hours HH, which an apostrophe, two-digit minutes mm and a closing apostrophe
// may follow in that order ("+08", "+08'", "+08'00", "+08'00'"); after "Z" the
// same fields may follow and must be zero. Nothing is returned when a field is
// missing or not digits, when the month, the day of that month (leap years
// included), the hour (0..23), minute or second (0..59) or the zone's hours
// (0..23) or minutes (0..59) are out of range, or when anything else follows.
std::optional<PdfDate> ParsePdfDate(std::string_view text);

// Seconds since the epoch (UTC) of a parsed date; a date without zone is taken
// as UTC.
std::time_t PdfDateToUtc(const PdfDate& date);

// True when the fields name a real day (year 1 and later) and a time of day
// with hours 0..23 and minutes and seconds 0..59.
bool IsValidDateTime(const DateTime& when);

// "D:yyyymmddhhnnss+08'00'" of a wall-clock time of UTC+8.
std::string FormatPdfDate(const DateTime& chinaTime);
// "D:yyyymmddhhnnss+08'00'" with the wall-clock time of UTC+8, which the label
// names, whatever the machine's time zone.
std::string PdfDateFromTime(std::time_t when);
std::string PdfNowDate();

}  // namespace pagrin
