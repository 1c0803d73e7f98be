#include "UMyXML.h"

#include <istream>
#include <iterator>
#include <ostream>
#include <pugixml.hpp>
#include <sstream>

#include "Errors.h"
#include "AtomicFile.h"
#include "CodePage.h"
#include "XmlSyntax.h"

namespace pagrin {
namespace {

// Comments and processing instructions are nodes; DOCTYPE declarations are
// skipped, never expanded. White-space-only text is kept by the parser and
// dropped afterwards where it only lays out elements (DropLayoutWhiteSpace):
// between CDATA sections, comments and processing instructions it is part
// of an element's character data. The parser reads only text that
// IsWellFormedXml took: it would take much that is no XML (repeated
// attributes, a raw "<" in a value, "&" before anything) and read it somehow.
// References are resolved after parsing (ResolveReferences), not by the parser,
// which would cut a value at a reference to U+0000.
constexpr unsigned kParseOptions = (pugi::parse_default | pugi::parse_declaration |
                                    pugi::parse_comments | pugi::parse_pi | pugi::parse_ws_pcdata) &
                                   ~pugi::parse_escapes;
constexpr unsigned kFormatOptions = pugi::format_raw | pugi::format_no_declaration;

pugi::xml_node Wrap(pugi::xml_node_struct* n) { return pugi::xml_node(n); }

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool IsUtf8Name(std::string_view encoding) {
  const std::string e = Lower(encoding);
  return e.empty() || e == "utf-8" || e == "utf8";
}

// The encoding named in a leading XML declaration, or "".
std::string DeclaredEncodingOf(std::string_view bytes) {
  if (!StartsWithXmlDeclaration(bytes)) return {};
  const std::size_t end = bytes.find("?>");
  if (end == std::string_view::npos) return {};
  const std::string_view decl = bytes.substr(0, end);
  const std::size_t at = decl.find("encoding");
  if (at == std::string_view::npos) return {};
  std::size_t i = at + 8;
  while (i < decl.size() && (decl[i] == ' ' || decl[i] == '\t' || decl[i] == '\r' ||
                             decl[i] == '\n' || decl[i] == '=')) {
    ++i;
  }
  if (i >= decl.size() || (decl[i] != '"' && decl[i] != '\'')) return {};
  const char quote = decl[i];
  const std::size_t close = decl.find(quote, i + 1);
  if (close == std::string_view::npos) return {};
  return std::string(decl.substr(i + 1, close - i - 1));
}

[[noreturn]] void LoadDataFailed() { throw EXMLError(TMyXML::kLoadDataFailed); }

// `raw` with its references replaced as an XML reader replaces them: the five
// predefined entities and character references. Nothing when an "&" starts
// no such reference (text that passed IsWellFormedXml holds none).
std::optional<std::string> ResolveReferences(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  std::size_t i = 0;
  for (std::size_t amp = raw.find('&'); amp != std::string_view::npos; amp = raw.find('&', i)) {
    out.append(raw.substr(i, amp - i));
    const auto reference = ReadReference(raw, amp);
    if (!reference) return std::nullopt;
    AppendUtf8(out, reference->character);
    i = reference->end;
  }
  out.append(raw.substr(i));
  return out;
}

// The node after `node` in document order within the tree of `root`; null at the end.
pugi::xml_node NextInTree(pugi::xml_node node, pugi::xml_node root) {
  if (node.first_child()) return node.first_child();
  for (; node && node != root; node = node.parent()) {
    if (node.next_sibling()) return node.next_sibling();
  }
  return {};
}

// Calls visit(item) for every node and attribute of the document (both have
// value() and set_value()); stops and returns false when a visit returns false.
template <typename Visit>
bool EveryValue(pugi::xml_document& doc, Visit visit) {
  for (pugi::xml_node node = doc; node; node = NextInTree(node, doc)) {
    if (!visit(node)) return false;
    for (pugi::xml_attribute attr : node.attributes()) {
      if (!visit(attr)) return false;
    }
  }
  return true;
}

bool IsWhiteSpaceText(pugi::xml_node node) {
  if (node.type() != pugi::node_pcdata) return false;
  for (const char* c = node.value(); *c != '\0'; ++c) {
    if (*c != ' ' && *c != '\t' && *c != '\n' && *c != '\r') return false;
  }
  return true;
}

// Whether white-space-only text among the children of `node` is character
// data: the node is an element that holds no element and more than one
// node (text beside a CDATA section, comment or processing instruction).
// Elsewhere it lays out elements, or it is all an element holds, which
// reads as no content.
bool WhiteSpaceIsCharacterData(pugi::xml_node node) {
  if (node.type() != pugi::node_element) return false;
  int count = 0;
  for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
    if (child.type() == pugi::node_element) return false;
    ++count;
  }
  return count > 1;
}

// Removes the white-space-only text nodes that are no character data (see
// WhiteSpaceIsCharacterData), so that white space between elements makes no
// nodes. Runs before references are resolved: "&#32;" is text, not layout.
void DropLayoutWhiteSpace(pugi::xml_document& doc) {
  for (pugi::xml_node node = doc; node; node = NextInTree(node, doc)) {
    if (!node.first_child() || WhiteSpaceIsCharacterData(node)) continue;
    for (pugi::xml_node child = node.first_child(); child;) {
      const pugi::xml_node next = child.next_sibling();
      if (IsWhiteSpaceText(child)) node.remove_child(child);
      child = next;
    }
  }
}

// Resolves the references in every text node and attribute value of `doc`
// (comments, CDATA sections and processing instructions hold none). False when
// an "&" starts no reference that ReadReference takes.
bool ResolveAllReferences(pugi::xml_document& doc) {
  const auto resolve = [](auto item) {
    const std::string_view raw = item.value();
    if (raw.find('&') == std::string_view::npos) return true;
    const auto text = ResolveReferences(raw);
    return text && item.set_value(text->c_str());
  };
  for (pugi::xml_node node = doc; node; node = NextInTree(node, doc)) {
    if (node.type() == pugi::node_pcdata && !resolve(node)) return false;
    for (pugi::xml_attribute attr : node.attributes()) {
      if (!resolve(attr)) return false;
    }
  }
  return true;
}

}  // namespace

// ---- XMLNode -----------------------------------------------------------

XmlNodeType XMLNode::NodeType() const {
  switch (Wrap(node_).type()) {
    case pugi::node_element: return XmlNodeType::kElement;
    case pugi::node_pcdata: return XmlNodeType::kText;
    case pugi::node_cdata: return XmlNodeType::kCData;
    case pugi::node_comment: return XmlNodeType::kComment;
    case pugi::node_pi: return XmlNodeType::kProcessingInstruction;
    case pugi::node_declaration: return XmlNodeType::kDeclaration;
    default: return XmlNodeType::kNull;
  }
}

std::string XMLNode::NodeName() const { return Wrap(node_).name(); }

XMLChildren XMLNode::Children() const {
  return XMLChildren(XMLNode(Wrap(node_).first_child().internal_object(), owner_));
}

bool XMLNode::HasChildNodes() const { return static_cast<bool>(Wrap(node_).first_child()); }

XMLNode XMLNode::NextSibling() const {
  return {Wrap(node_).next_sibling().internal_object(), owner_};
}

int XMLNode::ChildCount() const {
  int n = 0;
  for (auto child = Wrap(node_).first_child(); child; child = child.next_sibling()) ++n;
  return n;
}

XMLNode XMLNode::ChildNodes(std::string_view name) {
  if (IsNull()) throw EXMLError("no such node");
  const std::string key(name);
  pugi::xml_node child = Wrap(node_).child(key.c_str());
  if (!child) {
    child = Wrap(node_).append_child(key.c_str());
    owner_->modified_ = true;
  }
  return {child.internal_object(), owner_};
}

XMLNode XMLNode::ChildNodes(int index) {
  if (index >= 0) {
    int i = 0;
    for (auto child = Wrap(node_).first_child(); child; child = child.next_sibling(), ++i) {
      if (i == index) return {child.internal_object(), owner_};
    }
  }
  throw EXMLError("list index out of bounds (" + std::to_string(index) + ")");
}

bool XMLNode::HasChild(std::string_view name) const {
  const std::string key(name);
  return static_cast<bool>(Wrap(node_).child(key.c_str()));
}

XMLNode XMLNode::AddChild(std::string_view name) {
  if (IsNull()) throw EXMLError("no such node");
  const std::string key(name);
  owner_->modified_ = true;
  return {Wrap(node_).append_child(key.c_str()).internal_object(), owner_};
}

XmlValue XMLNode::Text() const {
  const pugi::xml_node node = Wrap(node_);
  if (node.type() != pugi::node_element) {
    if (!node) return std::nullopt;
    return std::string(node.value());
  }
  // The element's character data: its text and CDATA sections in order,
  // with the comments and processing instructions between them left out.
  XmlValue text;
  for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
    switch (child.type()) {
      case pugi::node_pcdata:
      case pugi::node_cdata:
        if (!text) text.emplace();
        text->append(child.value());
        break;
      case pugi::node_element:
        // A record of fields, not a value.
        throw EXMLError("element \"" + NodeName() + "\" holds elements and no text value");
      default:
        break;
    }
  }
  return text;
}

void XMLNode::SetText(std::string_view text) {
  pugi::xml_node node = Wrap(node_);
  while (node.first_child()) node.remove_child(node.first_child());
  const std::string value(text);
  node.append_child(pugi::node_pcdata).set_value(value.c_str());
  owner_->modified_ = true;
}

XmlValue XMLNode::Attribute(std::string_view name) const {
  const std::string key(name);
  const pugi::xml_attribute attr = Wrap(node_).attribute(key.c_str());
  if (!attr) return std::nullopt;
  return std::string(attr.value());
}

void XMLNode::SetAttribute(std::string_view name, std::string_view value) {
  const std::string key(name);
  const std::string text(value);
  pugi::xml_node node = Wrap(node_);
  pugi::xml_attribute attr = node.attribute(key.c_str());
  if (!attr) attr = node.append_attribute(key.c_str());
  attr.set_value(text.c_str());
  owner_->modified_ = true;
}

// ---- TMyXML ---------------------------------------------------------------

TMyXML::TMyXML() : doc_(std::make_unique<pugi::xml_document>()) {}
TMyXML::~TMyXML() = default;

void TMyXML::New(std::string_view rootNodeName, std::string_view encoding) {
  const std::string root = NativeToStr(rootNodeName);
  const std::string enc = NativeToStr(encoding);
  pugi::xml_node decl = doc_->first_child();
  if (decl.type() != pugi::node_declaration) decl = doc_->prepend_child(pugi::node_declaration);
  decl.remove_attributes();
  decl.append_attribute("version").set_value("1.0");
  if (!enc.empty()) decl.append_attribute("encoding").set_value(enc.c_str());
  if (pugi::xml_node old = doc_->document_element()) doc_->remove_child(old);
  doc_->append_child(root.c_str());
  modified_ = true;
}

void TMyXML::Parse(std::string_view utf8) {
  // Only a well-formed document, of characters XML 1.0 can hold: U+0000 would
  // also end the text for the parser.
  if (!IsWellFormedXml(utf8)) LoadDataFailed();
  auto doc = std::make_unique<pugi::xml_document>();
  const pugi::xml_parse_result result =
      doc->load_buffer(utf8.data(), utf8.size(), kParseOptions, pugi::encoding_utf8);
  if (!result) LoadDataFailed();
  DropLayoutWhiteSpace(*doc);
  if (!ResolveAllReferences(*doc)) LoadDataFailed();
  doc_ = std::move(doc);
  modified_ = false;
}

void TMyXML::LoadFromUtf8(std::string_view utf8) {
  if (utf8.starts_with("\xEF\xBB\xBF")) utf8.remove_prefix(3);
  Parse(utf8);
}

void TMyXML::LoadFromString(std::string_view bytes) {
  if (bytes.starts_with("\xEF\xBB\xBF")) {
    Parse(bytes.substr(3));
    return;
  }
  const bool le = bytes.starts_with("\xFF\xFE");
  if (le || bytes.starts_with("\xFE\xFF")) {
    const auto utf8 = ConvertToUtf8(bytes.substr(2), le ? "UTF-16LE" : "UTF-16BE");
    if (!utf8) LoadDataFailed();
    Parse(*utf8);
    return;
  }
  const std::string encoding = DeclaredEncodingOf(bytes);
  if (IsUtf8Name(encoding)) {
    Parse(bytes);
    return;
  }
  const auto utf8 = ConvertToUtf8(bytes, encoding);
  if (!utf8) LoadDataFailed();
  Parse(*utf8);
}

void TMyXML::LoadFromStream(std::istream& in) {
  std::string bytes;
  try {
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  } catch (const std::exception&) {
    LoadDataFailed();
  }
  if (in.bad()) LoadDataFailed();
  LoadFromString(bytes);
}

void TMyXML::LoadFromFile(const std::filesystem::path& file) {
  try {
    LoadFromString(ReadWholeFile(file));
  } catch (const std::exception&) {
    throw EXMLError(kLoadFileFailed);
  }
}

std::string TMyXML::DeclaredEncoding() const {
  const pugi::xml_node decl = doc_->first_child();
  if (decl.type() != pugi::node_declaration) return {};
  return decl.attribute("encoding").value();
}

std::string TMyXML::XMLText() const {
  // pugixml writes a control character as a reference ("&#01;") and other
  // characters XML cannot hold as they are; either makes the output no XML.
  // A copy with "?" in their place is written instead.
  const pugi::xml_document* doc = doc_.get();
  pugi::xml_document replaced;
  if (!EveryValue(*doc_, [](auto item) { return !XmlCharsOnly(item.value()); })) {
    replaced.reset(*doc_);
    EveryValue(replaced, [](auto item) {
      if (const auto text = XmlCharsOnly(item.value())) item.set_value(text->c_str());
      return true;
    });
    doc = &replaced;
  }
  std::ostringstream out;
  doc->save(out, "", kFormatOptions, pugi::encoding_utf8);
  const std::string utf8 = out.str();
  if (utf8.empty()) return {};
  const std::string encoding = DeclaredEncoding();
  if (IsUtf8Name(encoding)) return utf8;
  if (const auto bytes = ConvertFromUtf8(utf8, encoding, Unmappable::kCharRef)) return *bytes;
  throw EXMLError(kSaveDataFailed);
}

void TMyXML::SaveToStream(std::ostream& out) const {
  try {
    const std::string text = XMLText();
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
  } catch (const std::exception&) {
    throw EXMLError(kSaveDataFailed);
  }
  if (!out) throw EXMLError(kSaveDataFailed);
}

void TMyXML::SaveToFile(const std::filesystem::path& file) const {
  try {
    WriteFileAtomic(file, XMLText());
  } catch (const std::exception&) {
    throw EXMLError(kSaveFileFailed);
  }
}

XMLNode TMyXML::RootNode() { return {doc_->document_element().internal_object(), this}; }

NativeString VarToAnsiStr(const XmlValue& value) {
  if (!value) return {};
  try {
    return StrToNative(*value);
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace pagrin
