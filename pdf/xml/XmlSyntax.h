// The syntax of XML 1.0 text as the wrapper reads it: the characters a
// document can hold, the references it resolves, and the check that a text is
// a well-formed document before the parser (which takes much that is not) sees it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace pagrin {

// The characters an XML 1.0 document can hold.
bool IsXmlChar(char32_t c);

// `text` with "?" for every character XML 1.0 cannot hold, as for a character
// the output encoding lacks; nothing when every character is one it can hold.
// A byte sequence that is no UTF-8 character (such as a lone surrogate in the
// three-byte form) is one character that XML cannot hold.
std::optional<std::string> XmlCharsOnly(std::string_view text);

// A reference as the text writes it: the character it stands for and the
// offset after its ";".
struct XmlReference {
  char32_t character;
  std::size_t end;
};

// The reference at `at` (an "&") that a document resolves without its DTD: one
// of the five predefined entities ("&lt;", "&gt;", "&amp;", "&apos;",
// "&quot;") or a character reference ("&#65;", "&#x41;") to a character XML
// 1.0 can hold. Nothing for anything else: a reference to another entity,
// "&#X41;", a reference to U+0000, another control character but tab, line
// feed and carriage return, U+FFFE, U+FFFF, a surrogate or a number beyond
// U+10FFFF, or an "&" that starts no reference.
std::optional<XmlReference> ReadReference(std::string_view text, std::size_t at);

// True when the text starts with an XML declaration ("<?xml" and white space
// or "?"), not with a processing instruction such as "<?xml-stylesheet".
bool StartsWithXmlDeclaration(std::string_view text);

// True when the UTF-8 `text` is a well-formed XML 1.0 document: only
// characters XML holds (the filter above), one document element, tags that
// match, attribute names unique within their element, attribute values
// without a raw "<", every "&" the start of a reference, comments, processing
// instructions, CDATA sections, the XML declaration and a document type
// declaration (with its internal subset) as the grammar has them.
// The document type declaration is never expanded, so references to entities
// it declares (and parameter-entity references within it) make the text
// unreadable, as do references to undeclared entities.
// The cost grows with the length of the text (attribute names are compared by
// sorting those of one element); nesting takes heap memory, not stack.
bool IsWellFormedXml(std::string_view text);

}  // namespace pagrin
