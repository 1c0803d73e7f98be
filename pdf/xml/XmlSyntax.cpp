#include "XmlSyntax.h"

#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

#include "CodePage.h"
#include "Hex.h"

namespace pagrin {

bool IsXmlChar(char32_t c) {
  return c == 0x09 || c == 0x0A || c == 0x0D || (c >= 0x20 && c <= 0xD7FF) ||
         (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

std::optional<std::string> XmlCharsOnly(std::string_view text) {
  std::optional<std::string> out;
  for (std::size_t i = 0; i < text.size();) {
    char32_t c = 0;
    std::size_t n = DecodeUtf8(text, i, c);
    if (n != 0 && IsXmlChar(c)) {
      if (out) out->append(text.substr(i, n));
      i += n;
      continue;
    }
    if (n == 0) {  // the lead byte and the continuation bytes that follow it
      const auto lead = static_cast<unsigned char>(text[i]);
      const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
      n = 1;
      while (n < length && i + n < text.size() &&
             (static_cast<unsigned char>(text[i + n]) & 0xC0) == 0x80) {
        ++n;
      }
    }
    if (!out) out.emplace(text.substr(0, i));
    *out += '?';
    i += n;
  }
  return out;
}

namespace {

// The numeric character reference at `at` ("&#65;", "&#x41;"): its number
// (capped just beyond U+10FFFF) and the offset after its ";". Nothing when the
// text there is no such reference.
std::optional<XmlReference> NumericReference(std::string_view text, std::size_t at) {
  std::size_t i = at + 2;  // after "&#"
  const bool hex = i < text.size() && text[i] == 'x';
  if (hex) ++i;
  const std::size_t first = i;
  char32_t value = 0;
  for (; i < text.size(); ++i) {
    const int digit = hex ? HexDigitValue(static_cast<unsigned char>(text[i]))
                          : (text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : -1);
    if (digit < 0) break;
    value = std::min<char32_t>(value * (hex ? 16 : 10) + static_cast<char32_t>(digit), 0x110000);
  }
  if (i == first || i >= text.size() || text[i] != ';') return std::nullopt;
  return XmlReference{value, i + 1};
}

}  // namespace

std::optional<XmlReference> ReadReference(std::string_view text, std::size_t at) {
  static constexpr std::pair<std::string_view, char32_t> kEntities[] = {
      {"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}, {"&apos;", '\''}, {"&quot;", '"'}};
  const std::string_view rest = text.substr(at);
  if (rest.starts_with("&#")) {
    const auto reference = NumericReference(text, at);
    if (!reference || !IsXmlChar(reference->character)) return std::nullopt;
    return reference;
  }
  for (const auto& [name, character] : kEntities) {
    if (rest.starts_with(name)) return XmlReference{character, at + name.size()};
  }
  return std::nullopt;
}

namespace {

struct NotWellFormed {};

[[noreturn]] void Refuse() { throw NotWellFormed{}; }

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }

bool IsNameStartChar(char32_t c) {
  if (c < 0x80) {
    const char a = static_cast<char>(c);
    return IsAsciiLetter(a) || a == ':' || a == '_';
  }
  return (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) ||
         (c >= 0x370 && c <= 0x37D) || (c >= 0x37F && c <= 0x1FFF) ||
         (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F) ||
         (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) ||
         (c >= 0xF900 && c <= 0xFDCF) || (c >= 0xFDF0 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0xEFFFF);
}

bool IsNameChar(char32_t c) {
  if (IsNameStartChar(c)) return true;
  if (c < 0x80) {
    const char a = static_cast<char>(c);
    return IsAsciiDigit(a) || a == '-' || a == '.';
  }
  return c == 0xB7 || (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

// The characters a public identifier may hold.
bool IsPubidChar(char c) {
  static constexpr std::string_view kMarks = "-'()+,./:=?;!*#@$_%";
  return c == ' ' || c == '\r' || c == '\n' || IsAsciiLetter(c) || IsAsciiDigit(c) ||
         kMarks.find(c) != std::string_view::npos;
}

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    return lower(x) == lower(y);
  });
}

// True when two of the names are the same. Names of one element are few as a
// rule and compared pairwise; many are sorted, so that no element costs the
// square of its attributes.
bool HasRepeatedName(std::vector<std::string_view>& names) {
  constexpr std::size_t kComparedPairwise = 8;
  if (names.size() <= kComparedPairwise) {
    for (std::size_t i = 0; i < names.size(); ++i) {
      for (std::size_t j = i + 1; j < names.size(); ++j) {
        if (names[i] == names[j]) return true;
      }
    }
    return false;
  }
  std::sort(names.begin(), names.end());
  return std::adjacent_find(names.begin(), names.end()) != names.end();
}

// Reads a text as the XML 1.0 grammar has a document, refusing (NotWellFormed)
// at the first thing the grammar or a well-formedness constraint does not
// allow. Every byte is looked at a bounded number of times; elements and
// content-model groups are kept on heap stacks, never by recursion. Expects
// text that holds only characters XML 1.0 holds, as valid UTF-8.
class WellFormedness {
 public:
  explicit WellFormedness(std::string_view text) : t_(text) {}

  void Document() {
    if (StartsWithXmlDeclaration(t_)) XmlDeclaration();
    Misc();
    if (Skip("<!DOCTYPE")) {
      DocumentType();
      Misc();
    }
    Element();
    Misc();
    if (!AtEnd()) Refuse();
  }

 private:
  // ---- the cursor
  bool AtEnd() const { return i_ >= t_.size(); }
  char Peek() const { return AtEnd() ? '\0' : t_[i_]; }
  bool At(std::string_view s) const { return t_.substr(i_).starts_with(s); }
  bool Skip(std::string_view s) {
    if (!At(s)) return false;
    i_ += s.size();
    return true;
  }
  void Expect(std::string_view s) {
    if (!Skip(s)) Refuse();
  }
  bool SkipSpace() {
    const std::size_t from = i_;
    while (!AtEnd() && IsSpace(t_[i_])) ++i_;
    return i_ > from;
  }
  void ExpectSpace() {
    if (!SkipSpace()) Refuse();
  }
  // Moves past the next `s`; refuses when there is none.
  void SkipPast(std::string_view s) {
    const std::size_t at = t_.find(s, i_);
    if (at == std::string_view::npos) Refuse();
    i_ = at + s.size();
  }
  // The character at the cursor, and its length; nothing at the end.
  std::size_t CharAt(char32_t& c) const { return AtEnd() ? 0 : DecodeUtf8(t_, i_, c); }

  // ---- names and literals
  std::string_view Name() {
    const std::size_t from = i_;
    char32_t c = 0;
    std::size_t n = CharAt(c);
    if (n == 0 || !IsNameStartChar(c)) Refuse();
    do {
      i_ += n;
      n = CharAt(c);
    } while (n != 0 && IsNameChar(c));
    return t_.substr(from, i_ - from);
  }
  void Nmtoken() {
    const std::size_t from = i_;
    char32_t c = 0;
    for (std::size_t n = CharAt(c); n != 0 && IsNameChar(c); n = CharAt(c)) i_ += n;
    if (i_ == from) Refuse();
  }
  void Eq() {
    SkipSpace();
    Expect("=");
    SkipSpace();
  }
  // The text between a pair of quotes, either kind, taken as it is.
  std::string_view Quoted() {
    const char quote = Peek();
    if (quote != '"' && quote != '\'') Refuse();
    const std::size_t close = t_.find(quote, i_ + 1);
    if (close == std::string_view::npos) Refuse();
    const std::string_view inside = t_.substr(i_ + 1, close - i_ - 1);
    i_ = close + 1;
    return inside;
  }
  void Reference() {
    const auto reference = ReadReference(t_, i_);
    if (!reference) Refuse();
    i_ = reference->end;
  }
  // A quoted literal in which `forbidden` may not stand and every "&" starts a
  // reference: one that ReadReference takes or, where `anyEntity`, a
  // reference to any general entity (left unexpanded).
  void LiteralWithReferences(char forbidden, bool anyEntity) {
    const char quote = Peek();
    if (quote != '"' && quote != '\'') Refuse();
    const char stops[] = {quote, forbidden, '&'};
    ++i_;
    for (;;) {
      i_ = t_.find_first_of(std::string_view(stops, 3), i_);
      if (i_ == std::string_view::npos || t_[i_] == forbidden) Refuse();
      if (t_[i_] == quote) break;
      if (anyEntity && !At("&#")) {
        ++i_;
        Name();
        Expect(";");
      } else {
        Reference();
      }
    }
    ++i_;
  }
  // An attribute value, also a default in an attribute-list declaration.
  void AttributeValue() { LiteralWithReferences('<', false); }

  // ---- markup that may stand anywhere
  void Misc() {
    for (;;) {
      SkipSpace();
      if (!CommentOrInstruction()) return;
    }
  }
  // A comment or a processing instruction at the cursor, read; false when
  // there is neither.
  bool CommentOrInstruction() {
    if (Skip("<!--")) {
      Comment();
    } else if (Skip("<?")) {
      ProcessingInstruction();
    } else {
      return false;
    }
    return true;
  }
  // After "<!--": no "--" inside, and none just before the end.
  void Comment() {
    SkipPast("--");
    Expect(">");
  }
  // After "<?": a target other than "xml" in any letter case, then text up to "?>".
  void ProcessingInstruction() {
    if (EqualsIgnoringAsciiCase(Name(), "xml")) Refuse();
    if (Skip("?>")) return;
    ExpectSpace();
    SkipPast("?>");
  }

  // ---- the XML declaration
  void XmlDeclaration() {
    i_ = 5;
    ExpectSpace();
    Expect("version");
    Eq();
    const std::string_view version = Quoted();
    if (version.size() < 3 || !version.starts_with("1.") ||
        !std::all_of(version.begin() + 2, version.end(), IsAsciiDigit)) {
      Refuse();
    }
    bool space = SkipSpace();
    if (space && Skip("encoding")) {
      Eq();
      const std::string_view encoding = Quoted();
      if (encoding.empty() || !IsAsciiLetter(encoding.front()) ||
          !std::all_of(encoding.begin(), encoding.end(), [](char c) {
            return IsAsciiLetter(c) || IsAsciiDigit(c) || c == '.' || c == '_' || c == '-';
          })) {
        Refuse();
      }
      space = SkipSpace();
    }
    if (space && Skip("standalone")) {
      Eq();
      const std::string_view standalone = Quoted();
      if (standalone != "yes" && standalone != "no") Refuse();
      SkipSpace();
    }
    Expect("?>");
  }

  // ---- the document type declaration, read to its end and never expanded
  // After "<!DOCTYPE".
  void DocumentType() {
    ExpectSpace();
    Name();
    if (SkipSpace() && Peek() != '[' && Peek() != '>') {
      ExternalId(false);
      SkipSpace();
    }
    if (Skip("[")) {
      InternalSubset();
      Expect("]");
      SkipSpace();
    }
    Expect(">");
  }
  // "SYSTEM" and a literal, or "PUBLIC" and two; a notation may name only the
  // public one.
  void ExternalId(bool publicIdAlone) {
    if (Skip("SYSTEM")) {
      ExpectSpace();
      Quoted();
      return;
    }
    Expect("PUBLIC");
    ExpectSpace();
    const std::string_view publicId = Quoted();
    if (!std::all_of(publicId.begin(), publicId.end(), IsPubidChar)) Refuse();
    const std::size_t afterPublicId = i_;
    const bool space = SkipSpace();
    if (publicIdAlone && (!space || (Peek() != '"' && Peek() != '\''))) {
      i_ = afterPublicId;
      return;
    }
    if (!space) Refuse();
    Quoted();
  }
  // Markup declarations, comments, processing instructions and white space up
  // to the "]". A parameter-entity reference would have to be expanded to be
  // checked: it is refused.
  void InternalSubset() {
    for (;;) {
      SkipSpace();
      if (Peek() == ']') return;
      if (Skip("<!ELEMENT")) {
        ElementDeclaration();
      } else if (Skip("<!ATTLIST")) {
        AttributeListDeclaration();
      } else if (Skip("<!ENTITY")) {
        EntityDeclaration();
      } else if (Skip("<!NOTATION")) {
        NotationDeclaration();
      } else if (!CommentOrInstruction()) {
        Refuse();
      }
    }
  }
  void ElementDeclaration() {
    ExpectSpace();
    Name();
    ExpectSpace();
    if (!Skip("EMPTY") && !Skip("ANY")) {
      Expect("(");
      SkipSpace();
      if (Skip("#PCDATA")) {
        MixedContent();
      } else {
        ChildrenContent();
      }
    }
    SkipSpace();
    Expect(">");
  }
  // After "(#PCDATA": names joined by "|", and then ")*"; ")" or ")*" alone.
  void MixedContent() {
    bool names = false;
    for (;;) {
      SkipSpace();
      if (!Skip("|")) break;
      SkipSpace();
      Name();
      names = true;
    }
    Expect(")");
    if (names) {
      Expect("*");
    } else {
      Skip("*");
    }
  }
  void SkipOccurrence() {
    if (Peek() == '?' || Peek() == '*' || Peek() == '+') ++i_;
  }
  // After the first "(": groups of names and groups, each joined by one kind
  // of separator ("|" or ","), nested to any depth.
  void ChildrenContent() {
    std::vector<char> separators{'\0'};  // one per open group; '\0' before the first
    for (;;) {
      SkipSpace();
      if (Skip("(")) {
        separators.push_back('\0');
        continue;
      }
      Name();
      SkipOccurrence();
      for (;;) {  // what follows a particle: a separator, or the ends of groups
        SkipSpace();
        const char c = Peek();
        if (c == '|' || c == ',') {
          char& separator = separators.back();
          if (separator != '\0' && separator != c) Refuse();
          separator = c;
          ++i_;
          break;
        }
        Expect(")");
        separators.pop_back();
        SkipOccurrence();
        if (separators.empty()) return;
      }
    }
  }
  void AttributeListDeclaration() {
    ExpectSpace();
    Name();
    for (;;) {
      const bool space = SkipSpace();
      if (Skip(">")) return;
      if (!space) Refuse();
      Name();
      ExpectSpace();
      AttributeType();
      ExpectSpace();
      DefaultDeclaration();
    }
  }
  void AttributeType() {
    static constexpr std::string_view kTypes[] = {"CDATA",  "ID",       "IDREF",   "IDREFS",
                                                  "ENTITY", "ENTITIES", "NMTOKEN", "NMTOKENS"};
    if (Skip("(")) {
      Enumeration(false);
      return;
    }
    const std::string_view type = Name();
    if (type == "NOTATION") {
      ExpectSpace();
      Expect("(");
      Enumeration(true);
      return;
    }
    if (std::find(std::begin(kTypes), std::end(kTypes), type) == std::end(kTypes)) Refuse();
  }
  // After "(": names (or name tokens) joined by "|", then ")".
  void Enumeration(bool names) {
    for (;;) {
      SkipSpace();
      if (names) {
        Name();
      } else {
        Nmtoken();
      }
      SkipSpace();
      if (Skip(")")) return;
      Expect("|");
    }
  }
  void DefaultDeclaration() {
    if (Skip("#REQUIRED") || Skip("#IMPLIED")) return;
    if (Skip("#FIXED")) ExpectSpace();
    AttributeValue();
  }
  void EntityDeclaration() {
    ExpectSpace();
    const bool parameter = Skip("%");
    if (parameter) ExpectSpace();
    Name();
    ExpectSpace();
    if (Peek() == '"' || Peek() == '\'') {
      EntityValue();
    } else {
      ExternalId(false);
      const std::size_t afterId = i_;
      if (!parameter && SkipSpace() && Skip("NDATA")) {
        ExpectSpace();
        Name();
      } else {
        i_ = afterId;
      }
    }
    SkipSpace();
    Expect(">");
  }
  // A quoted replacement text: references to characters and to general
  // entities, no parameter-entity reference (none may stand inside a
  // declaration of the internal subset).
  void EntityValue() { LiteralWithReferences('%', true); }
  void NotationDeclaration() {
    ExpectSpace();
    Name();
    ExpectSpace();
    ExternalId(true);
    SkipSpace();
    Expect(">");
  }

  // ---- the document element and its content
  void Element() {
    StartTag();
    while (!open_.empty()) {
      CharacterData();
      if (AtEnd()) Refuse();
      if (Peek() == '&') {
        Reference();
      } else if (Skip("</")) {
        EndTag();
      } else if (Skip("<![CDATA[")) {
        SkipPast("]]>");
      } else if (!CommentOrInstruction()) {
        StartTag();
      }
    }
  }
  // Text up to the next "<" or "&", which may not hold "]]>".
  void CharacterData() {
    std::size_t end = t_.find_first_of("<&", i_);
    if (end == std::string_view::npos) end = t_.size();
    if (t_.substr(i_, end - i_).find("]]>") != std::string_view::npos) Refuse();
    i_ = end;
  }
  // An element's start tag, or an empty element; the names of its attributes
  // are unique. A start tag opens the element.
  void StartTag() {
    Expect("<");
    const std::string_view name = Name();
    attributes_.clear();
    for (;;) {
      const bool space = SkipSpace();
      const bool empty = Skip("/>");
      if (empty || Skip(">")) {
        if (HasRepeatedName(attributes_)) Refuse();
        if (!empty) open_.push_back(name);
        return;
      }
      if (!space) Refuse();
      attributes_.push_back(Name());
      Eq();
      AttributeValue();
    }
  }
  // After "</": the name of the element it closes.
  void EndTag() {
    if (Name() != open_.back()) Refuse();
    SkipSpace();
    Expect(">");
    open_.pop_back();
  }

  std::string_view t_;
  std::size_t i_ = 0;
  std::vector<std::string_view> open_;        // the open elements, innermost last
  std::vector<std::string_view> attributes_;  // the attribute names of the tag being read
};

}  // namespace

bool StartsWithXmlDeclaration(std::string_view text) {
  return text.starts_with("<?xml") && (text.size() == 5 || IsSpace(text[5]) || text[5] == '?');
}

bool IsWellFormedXml(std::string_view text) {
  if (XmlCharsOnly(text)) return false;
  try {
    WellFormedness(text).Document();
  } catch (const NotWellFormed&) {
    return false;
  }
  return true;
}

}  // namespace pagrin
