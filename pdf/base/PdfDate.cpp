/*
 * Parses PDF date strings into wall-clock fields plus an optional UTC offset, converts them to
 * epoch seconds, and writes dates labelled UTC+8. ParsePdfDate reads six fixed-width digit fields
 * with Digits, refuses impossible calendar values through IsValidDateTime, then hands the rest of
 * the text to ReadZone. PdfDateFromTime shifts an epoch time by eight hours and formats it through
 * FormatPdfDate, which relies on NativeFormatDateTime for the digits.
 */
#include "PdfDate.h"

#include <chrono>

namespace pagrin {

namespace {

// Reads `count` decimal digits at `at`; nothing when any is not a digit or the
// text ends first. `at` moves past what was read.
std::optional<int> Digits(std::string_view text, std::size_t& at, std::size_t count) {
  // The length check comes before the loop, so a short text fails without reading past its end; on
  // a non-digit, `at` is left on that character.
  if (text.size() - at < count) return std::nullopt;
  int v = 0;
  for (std::size_t i = 0; i < count; ++i, ++at) {
    const char c = text[at];
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  return v;
}

// The zone after the seconds: empty, "Z", or "+"/"-" HH ['[mm[']]; its offset
// in minutes east of UTC, or nothing for no zone. False when it is malformed.
bool ReadZone(std::string_view zone, std::optional<int>& offsetMinutes) {
  offsetMinutes.reset();
  if (zone.empty()) return true;
  const char sign = zone[0];
  if (sign != 'Z' && sign != '+' && sign != '-') return false;
  std::size_t at = 1;
  int hours = 0, minutes = 0;
  // Hours are optional only after "Z": a lone "Z" yields offset 0, while a lone "+" or "-" falls
  // to the else branch and is refused.
  if (at < zone.size()) {
    const std::optional<int> hh = Digits(zone, at, 2);
    if (!hh || *hh > 23) return false;
    hours = *hh;
    if (at < zone.size()) {
      // Each apostrophe is consumed only when more text follows the hours or minutes, which is why
      // "+08", "+08'" and "+08'00" all parse.
      if (zone[at++] != '\'') return false;
      if (at < zone.size()) {
        const std::optional<int> mm = Digits(zone, at, 2);
        if (!mm || *mm > 59) return false;
        minutes = *mm;
        if (at < zone.size() && zone[at++] != '\'') return false;
      }
    }
  } else if (sign != 'Z') {
    return false;  // "+" or "-" needs its hours
  }
  // Anything left after the last field, as in "+08'00'x", makes the zone malformed.
  if (at != zone.size()) return false;
  if (sign == 'Z') {
    if (hours != 0 || minutes != 0) return false;
    offsetMinutes = 0;
    return true;
  }
  // Example: "-05'30'" gives -(5*60+30) = -330 minutes.
  offsetMinutes = (sign == '-' ? -1 : 1) * (hours * 60 + minutes);
  return true;
}

}  // namespace

bool IsValidDateTime(const DateTime& when) {
  if (when.year < 1 || when.month < 1 || when.month > 12 || when.day < 1) return false;
  if (when.hour < 0 || when.hour > 23 || when.minute < 0 || when.minute > 59 || when.second < 0 ||
      when.second > 59) {
    return false;
  }
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const int y = when.year;
  // Gregorian leap rule: 2000 is a leap year (divisible by 400), so 2000-02-29 passes, while
  // 1900-02-29 fails because 1900 is divisible by 100 but not by 400.
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return when.day <= kDays[when.month - 1] + (when.month == 2 && leap ? 1 : 0);
}

std::optional<PdfDate> ParsePdfDate(std::string_view text) {
  if (text.starts_with("D:")) text.remove_prefix(2);
  std::size_t at = 0;
  PdfDate date;
  // Pointers into date.local let one loop fill the six fields with widths 4,2,2,2,2,2. Example:
  // "D:20240131235959+08'00'" fills 2024,1,31,23,59,59 and leaves "+08'00'" for ReadZone, giving
  // an offset of 480.
  int* const fields[] = {&date.local.year, &date.local.month,  &date.local.day,
                         &date.local.hour, &date.local.minute, &date.local.second};
  const std::size_t widths[] = {4, 2, 2, 2, 2, 2};
  for (std::size_t i = 0; i < 6; ++i) {
    const std::optional<int> v = Digits(text, at, widths[i]);
    if (!v) return std::nullopt;
    *fields[i] = *v;
  }
  if (!IsValidDateTime(date.local)) return std::nullopt;
  // Either a bad calendar value or a malformed zone discards the whole date; no partial result is
  // returned.
  if (!ReadZone(text.substr(at), date.utcOffsetMinutes)) return std::nullopt;
  return date;
}

std::time_t PdfDateToUtc(const PdfDate& date) {
  using namespace std::chrono;
  const DateTime& d = date.local;
  // The conversion goes through std::chrono civil dates, so the machine's time zone plays no part.
  // Example: 2024-01-01 08:00:00 with +08'00' is 8 hours minus 480 minutes past that day's start,
  // 1704067200.
  const sys_days day{year{d.year} / month{static_cast<unsigned>(d.month)} /
                     static_cast<unsigned>(d.day)};
  const auto since = day.time_since_epoch() + hours{d.hour} + minutes{d.minute} +
                     seconds{d.second} - minutes{date.utcOffsetMinutes.value_or(0)};
  return static_cast<std::time_t>(duration_cast<seconds>(since).count());
}

std::string FormatPdfDate(const DateTime& chinaTime) {
  // The "+08'00'" suffix is fixed text, so the fields passed in must already be UTC+8 wall-clock
  // time.
  return "D:" + NativeFormatDateTime("yyyymmddhhnnss", chinaTime) + "+08'00'";
}

std::string PdfDateFromTime(std::time_t when) {
  // Adding eight hours and then reading the fields as UTC yields the UTC+8 wall clock whatever TZ
  // is set; a `when` of 0 gives "D:19700101080000+08'00'".
  const std::time_t china = when + 8 * 3600;
  std::tm tm{};
  gmtime_r(&china, &tm);
  return FormatPdfDate(
      DateTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec});
}

std::string PdfNowDate() {
  return PdfDateFromTime(std::time(nullptr));
}

}  // namespace pagrin
