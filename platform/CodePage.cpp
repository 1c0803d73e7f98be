/*
 * Converts text between UTF-8 and GBK or any iconv charset, with its own UTF-8 decoder and encoder
 * for validation and fallback handling. Every conversion runs through Convert, which feeds iconv
 * into 4096-byte output chunks and hands each bad input sequence to a callback that appends a
 * replacement and says how far to skip. Lenient variants substitute, strict ones stop and return
 * nothing. The fixed GBK directions reuse one descriptor per thread, while named-charset
 * conversions open and close their own.
 */
#include "CodePage.h"

#include <iconv.h>

#include <cerrno>
#include <memory>
#include <stdexcept>

namespace pagrin {
namespace {

constexpr char kNative[] = "GBK";

// One iconv descriptor, closed on destruction. Descriptors carry shift state,
// so each thread keeps its own for the fixed conversions.
class Iconv {
 public:
  // iconv_open signals failure with (iconv_t)-1, which Valid tests; copying is deleted so each
  // descriptor is closed once.
  Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Iconv() {
    if (Valid()) iconv_close(cd_);
  }
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;
  bool Valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t Get() const { return cd_; }

 private:
  iconv_t cd_;
};

Iconv& GbkToUtf8Converter() {
  // Opened on a thread's first call; if opening failed, each later call on that thread throws as
  // well.
  thread_local Iconv cd("UTF-8", kNative);
  if (!cd.Valid()) throw std::runtime_error("iconv cannot convert from GBK");
  return cd;
}

Iconv& Utf8ToGbkConverter() {
  thread_local Iconv cd(kNative, "UTF-8");
  if (!cd.Valid()) throw std::runtime_error("iconv cannot convert to GBK");
  return cd;
}

// Converts as much as possible; on an invalid or unconvertible sequence calls
// onError(in, left), which appends its replacement and returns how many input
// bytes to skip (0 stops the conversion with failure).
template <typename OnError>
bool Convert(iconv_t cd, std::string_view input, std::string& out, OnError onError) {
  // A strict conversion that failed returns without the final flush below, so a reused descriptor
  // may still hold its state.
  iconv(cd, nullptr, nullptr, nullptr, nullptr);  // reset shift state
  char* in = const_cast<char*>(input.data());
  std::size_t inLeft = input.size();
  char buffer[4096];
  while (inLeft > 0) {
    char* dst = buffer;
    std::size_t dstLeft = sizeof buffer;
    const std::size_t rc = iconv(cd, &in, &inLeft, &dst, &dstLeft);
    const int err = errno;  // read before append, which may allocate and touch errno
    out.append(buffer, static_cast<std::size_t>(dst - buffer));
    if (rc != static_cast<std::size_t>(-1)) continue;
    // E2BIG only means the chunk filled; its bytes are already appended, so the loop continues
    // with a fresh chunk.
    if (err == E2BIG) continue;
    // EILSEQ (invalid or unmappable) or EINVAL (incomplete at the end).
    const std::size_t skip = onError(std::string_view(in, inLeft));
    // A skip of zero or past the end fails the conversion, leaving the text converted so far in
    // out.
    if (skip == 0 || skip > inLeft) return false;
    in += skip;
    inLeft -= skip;
  }
  char* dst = buffer;
  std::size_t dstLeft = sizeof buffer;
  // Null input makes iconv write whatever returns the output to its initial shift state.
  iconv(cd, nullptr, nullptr, &dst, &dstLeft);
  out.append(buffer, static_cast<std::size_t>(dst - buffer));
  return true;
}

// Only names of up to 40 letters, digits and - _ . : reach iconv_open.
bool IsCharsetName(std::string_view name) {
  if (name.empty() || name.size() > 40) return false;
  for (char c : name) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '_' || c == '.' || c == ':';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

// pos must be below s.size(). Returns 0 for a bad lead byte, truncation, a bad continuation byte,
// an overlong form, a surrogate or a value above U+10FFFF. E4 B8 AD gives 4, then 4<<6|0x38 =
// 0x138, then 0x4E2D with length 3; E0 80 80 decodes to 0, below 0x800, and is rejected.
std::size_t DecodeUtf8(std::string_view s, std::size_t pos, char32_t& cp) {
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const std::size_t left = s.size() - pos;
  const unsigned char c0 = b(pos);
  if (c0 < 0x80) {
    cp = c0;
    return 1;
  }
  std::size_t len;
  char32_t min;
  if (c0 >= 0xC2 && c0 <= 0xDF) {
    len = 2, min = 0x80, cp = c0 & 0x1F;
  } else if (c0 >= 0xE0 && c0 <= 0xEF) {
    len = 3, min = 0x800, cp = c0 & 0x0F;
  } else if (c0 >= 0xF0 && c0 <= 0xF4) {
    len = 4, min = 0x10000, cp = c0 & 0x07;
  } else {
    return 0;
  }
  if (left < len) return 0;
  for (std::size_t i = 1; i < len; ++i) {
    const unsigned char c = b(pos + i);
    if ((c & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (c & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

// U+20AC gives 0xE0|2 = E2, 0x80|(0x82&0x3F) = 82 and 0x80|0x2C = AC.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Empty input counts as valid.
bool IsValidUtf8(std::string_view bytes) {
  char32_t cp;
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t n = DecodeUtf8(bytes, i, cp);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

// Each byte iconv rejects becomes one U+FFFD and conversion resumes at the next byte; the reserve
// allows for two GBK bytes becoming three UTF-8 bytes.
std::string GbkToUtf8(std::string_view gbk) {
  std::string out;
  out.reserve(gbk.size() + gbk.size() / 2);
  Convert(GbkToUtf8Converter().Get(), gbk, out, [&](std::string_view) -> std::size_t {
    out += "\xEF\xBF\xBD";  // U+FFFD
    return 1;
  });
  return out;
}

std::optional<std::string> GbkToUtf8Strict(std::string_view gbk) {
  std::string out;
  out.reserve(gbk.size() + gbk.size() / 2);
  if (!Convert(GbkToUtf8Converter().Get(), gbk, out, [](std::string_view) { return 0; })) {
    return std::nullopt;
  }
  return out;
}

namespace {

// Invalid UTF-8 costs one '?' per byte, while a valid character iconv can't map is skipped whole
// and replaced by '?' or a decimal reference, e.g. U+1F600 as &#128512;.
std::string FromUtf8With(iconv_t cd, std::string_view utf8, Unmappable policy) {
  std::string out;
  out.reserve(utf8.size());
  Convert(cd, utf8, out, [&](std::string_view rest) -> std::size_t {
    char32_t cp = 0;
    const std::size_t n = DecodeUtf8(rest, 0, cp);
    if (n == 0) {  // invalid UTF-8: one byte is one unknown character
      out += '?';
      return 1;
    }
    if (policy == Unmappable::kCharRef) {
      out += "&#" + std::to_string(static_cast<uint32_t>(cp)) + ";";
    } else {
      out += '?';
    }
    return n;
  });
  return out;
}

}  // namespace

std::string Utf8ToGbk(std::string_view utf8, Unmappable policy) {
  return FromUtf8With(Utf8ToGbkConverter().Get(), utf8, policy);
}

std::optional<std::string> Utf8ToGbkStrict(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  if (!Convert(Utf8ToGbkConverter().Get(), utf8, out, [](std::string_view) { return 0; })) {
    return std::nullopt;
  }
  // The converter drops some characters without an error (the tag characters
  // U+E0000-U+E007F): the text is exact only when it converts back unchanged.
  const std::optional<std::string> back = GbkToUtf8Strict(out);
  // Also fails when the GBK bytes don't decode strictly.
  if (!back || *back != utf8) return std::nullopt;
  return out;
}

// A malformed or unknown charset name gives nothing; the conversion itself is lenient, as in
// Utf8ToGbk.
std::optional<std::string> ConvertFromUtf8(std::string_view utf8, std::string_view charset,
                                           Unmappable policy) {
  if (!IsCharsetName(charset)) return std::nullopt;
  const std::string to(charset);
  Iconv cd(to.c_str(), "UTF-8");
  if (!cd.Valid()) return std::nullopt;
  return FromUtf8With(cd.Get(), utf8, policy);
}

// Unlike ConvertFromUtf8 this is strict: any sequence the charset can't decode gives nothing.
std::optional<std::string> ConvertToUtf8(std::string_view bytes, std::string_view charset) {
  if (!IsCharsetName(charset)) return std::nullopt;
  const std::string from(charset);
  Iconv cd("UTF-8", from.c_str());
  if (!cd.Valid()) return std::nullopt;
  std::string out;
  if (!Convert(cd.Get(), bytes, out, [](std::string_view) { return 0; })) return std::nullopt;
  return out;
}

}  // namespace pagrin
