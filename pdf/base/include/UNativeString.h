// 8-bit "native" text: GBK bytes held in std::string, the working text of the
// PDF, XML, certificate and host layers. The other side of each conversion is
// UTF-8 (std::string) outside the user interface. Lengths, positions and the
// trimming test count bytes, not characters.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pagrin {

// A GBK byte string (documentation only: the type system cannot tell the two apart).
using NativeString = std::string;

// GBK -> UTF-8; bytes that are not GBK become U+FFFD.
std::string NativeToStr(std::string_view native);
// UTF-8 -> GBK; characters GBK lacks become "?".
NativeString StrToNative(std::string_view text);
// UTF-8 -> GBK; nothing when GBK lacks one of the characters (which
// StrToNative writes as "?"), so that a caller can tell text that GBK cannot
// hold from text that holds "?" itself.
std::optional<NativeString> StrToNativeExact(std::string_view text);

// Decimal, or hexadecimal after a leading "$" (an optional sign may precede
// either), as a 32-bit signed integer. Hexadecimal takes up to 8 digits and
// wraps into the signed range ("$FFFFFFFF" is -1). Anything else, including a
// decimal value out of range, raises EConvertError.
int32_t NativeStrToInt(std::string_view text);
// The bytes of the hexadecimal digit pairs of a host or card text, from its
// start; a trailing single digit is ignored. A pair that is not two hex digits
// raises EConvertError.
std::vector<uint8_t> HexPairsToBytes(std::string_view hex);

NativeString IntToNativeStr(int64_t value);

// Shortest decimal form with at most 15 significant digits, in fixed notation,
// "." as separator, no trailing zeros, no point for integral values, "-0" as
// "0". Not-a-number and infinities (never a valid PDF number) give "0".
NativeString FloatToNativeStr(double value);

// A wall-clock date and time without time zone.
struct DateTime {
  int year = 1899, month = 12, day = 30;
  int hour = 0, minute = 0, second = 0;
  static DateTime Now();                  // local time
  static DateTime FromLocal(std::time_t t);
};

// Formats with the tokens yyyy, yy, mm, m, dd, d, hh, h, nn, n, ss, s; text in
// double or single quotes and every other character are copied. The format is
// GBK: double-byte characters are copied whole, never read as tokens.
NativeString NativeFormatDateTime(std::string_view format, const DateTime& when);

// Removes leading and trailing bytes of value 32 or less; bytes of 128 and more stay.
NativeString NativeTrim(std::string_view text);
// 1-based byte position of `sub` in `text`; 0 when absent or when `sub` is empty.
int NativePos(std::string_view sub, std::string_view text);

}  // namespace pagrin
