// Conversion between the fixed 8-bit "native" code page (GBK, code page 936)
// and UTF-8. Native text is GBK whatever the process locale says.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pagrin {

// What to write for a character the target code page cannot hold.
enum class Unmappable {
  kQuestionMark,  // "?" (the code page's default character)
  kCharRef,       // an XML numeric character reference "&#NNNN;"
};

// GBK bytes to UTF-8. Byte sequences that are not GBK become U+FFFD.
std::string GbkToUtf8(std::string_view gbk);
// GBK bytes to UTF-8, or nothing when the bytes are not valid GBK.
std::optional<std::string> GbkToUtf8Strict(std::string_view gbk);

// UTF-8 to GBK bytes. Characters GBK lacks, and invalid UTF-8 sequences, are
// written as the policy says.
std::string Utf8ToGbk(std::string_view utf8, Unmappable policy = Unmappable::kQuestionMark);
// UTF-8 to GBK bytes, or nothing when GBK lacks one of the characters or the
// bytes are not valid UTF-8 (where Utf8ToGbk writes a replacement): exact
// means that the bytes convert back to the same text, since the converter
// drops some characters without an error (the tag characters U+E0000-U+E007F,
// which Utf8ToGbk leaves out).
std::optional<std::string> Utf8ToGbkStrict(std::string_view utf8);

// Bytes in any encoding iconv knows to UTF-8; nothing when the name is unknown,
// not a plain charset name, or the bytes are invalid in it.
std::optional<std::string> ConvertToUtf8(std::string_view bytes, std::string_view charset);

// UTF-8 to any encoding iconv knows, unmappable characters written as the policy
// says; nothing when the charset name is unknown or not a plain name.
std::optional<std::string> ConvertFromUtf8(std::string_view utf8, std::string_view charset,
                                           Unmappable policy);

// True when the bytes are well-formed UTF-8 (no overlongs, surrogates or values above U+10FFFF).
bool IsValidUtf8(std::string_view bytes);

// Decodes one UTF-8 code point at `pos`; returns its length, or 0 when invalid.
std::size_t DecodeUtf8(std::string_view s, std::size_t pos, char32_t& cp);
void AppendUtf8(std::string& out, char32_t cp);

}  // namespace pagrin
