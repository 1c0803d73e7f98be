/*
 * Converts between GBK and UTF-8 text and between native strings and integers, hex bytes,
 * floating-point numbers and dates, using the codec of CodePage.h and the decoder of Hex.h. Parse
 * failures raise EConvertError quoting the offending text. NativeFormatDateTime formats in UTF-8
 * and converts the result back to GBK, and DateTime::FromLocal and Now read the machine's local
 * time zone.
 */
#include "UNativeString.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "Errors.h"
#include "CodePage.h"
#include "Hex.h"

namespace pagrin {

std::string NativeToStr(std::string_view native) { return GbkToUtf8(native); }

NativeString StrToNative(std::string_view text) {
  return Utf8ToGbk(text, Unmappable::kQuestionMark);
}

std::optional<NativeString> StrToNativeExact(std::string_view text) {
  return Utf8ToGbkStrict(text);
}

int32_t NativeStrToInt(std::string_view text) {
  const std::optional<int32_t> v = ParseInteger<int32_t>(text);
  // The message quotes the input as given, so an empty text yields "'' is not a valid integer
  // value".
  if (!v) throw EConvertError("'" + std::string(text) + "' is not a valid integer value");
  return *v;
}

std::vector<uint8_t> HexPairsToBytes(std::string_view hex) {
  std::size_t badAt = 0;
  std::optional<std::vector<uint8_t>> bytes =
      HexDecode(hex.substr(0, hex.size() - hex.size() % 2), &badAt);
  if (!bytes) {
    // The message quotes up to two characters starting at the offset HexDecode reported as bad.
    throw EConvertError("'" + std::string(hex.substr(badAt, 2)) + "' is not a hex number");
  }
  return std::move(*bytes);
}

NativeString IntToNativeStr(int64_t value) { return std::to_string(value); }

NativeString FloatToNativeStr(double value) {
  if (!std::isfinite(value)) return "0";
  // Round to 15 significant digits in scientific form, then place the point.
  char buf[64];
  // Precision 14 after the point gives 15 significant digits, such as "1.23450000000000e+03" for
  // 1234.5.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, 14);
  if (ec != std::errc()) return "0";
  std::string_view sci(buf, static_cast<std::size_t>(end - buf));
  const bool negative = sci[0] == '-';
  if (negative) sci.remove_prefix(1);
  const std::size_t ePos = sci.find('e');
  std::string digits;  // 15 digits, the first before the point
  for (char c : sci.substr(0, ePos)) {
    if (c != '.') digits += c;
  }
  int exponent = 0;
  std::string_view expText = sci.substr(ePos + 1);
  if (!expText.empty() && expText[0] == '+') expText.remove_prefix(1);
  std::from_chars(expText.data(), expText.data() + expText.size(), exponent);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  // Zero, including -0.0, reduces to the single digit "0" and returns without a sign.
  if (digits == "0") return "0";

  std::string out;
  if (negative) out += '-';
  // A negative exponent puts (-exponent - 1) zeros after "0.": 0.001 has exponent -3 and becomes
  // "0.001".
  if (exponent < 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-exponent - 1), '0');
    out += digits;
  } else {
    // Exponent 3 means four digits before the point, so "12345" becomes "1234.5"; 1e20 has one
    // digit and gets 20 zeros appended.
    const auto intDigits = static_cast<std::size_t>(exponent) + 1;
    if (digits.size() <= intDigits) {
      out += digits;
      out.append(intDigits - digits.size(), '0');
    } else {
      out += digits.substr(0, intDigits);
      out += '.';
      out += digits.substr(intDigits);
    }
  }
  return out;
}

DateTime DateTime::FromLocal(std::time_t t) {
  std::tm tm{};
  // localtime_r applies the process time zone; tm_year counts from 1900 and tm_mon from 0, hence
  // the offsets.
  localtime_r(&t, &tm);
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

DateTime DateTime::Now() { return FromLocal(std::time(nullptr)); }

NativeString NativeFormatDateTime(std::string_view format, const DateTime& when) {
  // Work in UTF-8, where no byte of a multi-byte character looks like ASCII.
  const std::string fmt = NativeToStr(format);
  std::string out;
  const auto pad = [&](int v, int width) {
    std::string s = std::to_string(v);
    if (static_cast<int>(s.size()) < width) s.insert(0, width - s.size(), '0');
    out += s;
  };
  for (std::size_t i = 0; i < fmt.size();) {
    const char c = fmt[i];
    const char lower = static_cast<char>((c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c);
    std::size_t run = 1;
    // The run counts following characters equal to c in either letter case, so "YYyy" is one run
    // of four.
    while (i + run < fmt.size() &&
           (fmt[i + run] == c || fmt[i + run] == static_cast<char>(lower - 'a' + 'A') ||
            fmt[i + run] == lower)) {
      ++run;
    }
    switch (lower) {
      case 'y':
        // Three or more y's give the four-digit year and consume the whole run; one or two give
        // year % 100, so 2024 prints as "24".
        if (run >= 3) {
          pad(when.year, 4);
        } else {
          pad(when.year % 100, 2);
        }
        i += run;
        continue;
      case 'm': pad(when.month, run >= 2 ? 2 : 1); break;
      case 'd': pad(when.day, run >= 2 ? 2 : 1); break;
      case 'h': pad(when.hour, run >= 2 ? 2 : 1); break;
      case 'n': pad(when.minute, run >= 2 ? 2 : 1); break;
      case 's': pad(when.second, run >= 2 ? 2 : 1); break;
      case '"':
      case '\'': {
        // Quoted text is copied without its quotes; an unmatched quote copies everything to the
        // end of the format.
        const std::size_t close = fmt.find(c, i + 1);
        const std::size_t stop = close == std::string::npos ? fmt.size() : close;
        out.append(fmt, i + 1, stop - i - 1);
        i = stop == fmt.size() ? stop : stop + 1;
        continue;
      }
      default:
        out += c;
        ++i;
        continue;
    }
    // Other tokens consume at most two letters, so "mmm" prints the month twice: "03" and then "3"
    // for March.
    i += std::min<std::size_t>(run, 2);
  }
  return StrToNative(out);
}

NativeString NativeTrim(std::string_view text) {
  // The unsigned cast keeps GBK bytes of 128 and more, negative where char is signed, from
  // counting as blanks.
  const auto blank = [](char c) { return static_cast<unsigned char>(c) <= 32; };
  std::size_t first = 0;
  std::size_t last = text.size();
  while (first < last && blank(text[first])) ++first;
  while (last > first && blank(text[last - 1])) --last;
  return std::string(text.substr(first, last - first));
}

int NativePos(std::string_view sub, std::string_view text) {
  if (sub.empty()) return 0;
  const std::size_t at = text.find(sub);
  // Example: "b" in "abc" is found at index 1 and reported as 2.
  return at == std::string_view::npos ? 0 : static_cast<int>(at) + 1;
}

}  // namespace pagrin
