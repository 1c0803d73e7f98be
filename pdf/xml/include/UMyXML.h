// An XML document behind a small wrapper, with the DOM conventions that the host
// requests and responses and the extra-information text rely on:
// - looking up a child element by a name it does not have appends an empty
//   element of that name and returns it (reading a missing element never fails);
// - a missing attribute reads as null;
// - an element's text is all its character data, as XML readers give it:
//   its text and CDATA sections in order, comments and processing
//   instructions between them left out; an element that holds none (empty,
//   only white space, only comments or processing instructions) reads as
//   null; reading an element that holds elements raises EXMLError;
// - adding a child always appends; attributes keep their order of creation;
// - white space between elements, and white space that is all an element
//   holds, makes no nodes; white space beside CDATA sections, comments and
//   processing instructions in an element without elements is text; comments
//   and processing instructions are kept as nodes;
// - children are addressed by name (first match) or by 0-based index; a list
//   of children is read in one walk with Children(), whose cost grows with the
//   list (an index walks the list from its start on every call).
// Text inside the DOM is UTF-8; `XMLText` gives the bytes in the declared encoding.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "UNativeString.h"

namespace pugi {
class xml_document;
struct xml_node_struct;
}  // namespace pugi

namespace pagrin {

class TMyXML;
class XMLChildren;

// A node value: text (UTF-8), or null.
using XmlValue = std::optional<std::string>;

enum class XmlNodeType { kNull, kElement, kText, kCData, kComment, kProcessingInstruction, kDeclaration };

// A handle to one node of a TMyXML document; valid while the document lives and
// the node is part of it.
class XMLNode {
 public:
  XMLNode() = default;

  bool IsNull() const { return node_ == nullptr; }
  // The same node of the same document.
  bool operator==(const XMLNode& other) const { return node_ == other.node_; }
  XmlNodeType NodeType() const;
  std::string NodeName() const;

  // The child nodes of every type, in document order, for a range-for.
  XMLChildren Children() const;
  bool HasChildNodes() const;
  // The next node of the same parent; a null node after the last.
  XMLNode NextSibling() const;

  // Number of child nodes of every type (walks them all).
  int ChildCount() const;
  // The first child element of that name; appended (empty) when there is none.
  XMLNode ChildNodes(std::string_view name);
  // The child node at a 0-based index; throws EXMLError when out of range.
  XMLNode ChildNodes(int index);
  // True when a child element of that name exists (does not add one).
  bool HasChild(std::string_view name) const;
  // Appends a new child element.
  XMLNode AddChild(std::string_view name);

  // The node's value: for an element, its text and CDATA children joined in
  // order (null when it has none), EXMLError when it has a child element;
  // for other nodes, their text.
  XmlValue Text() const;
  // Replaces the element's content by one text node (UTF-8).
  void SetText(std::string_view text);

  XmlValue Attribute(std::string_view name) const;
  // Sets an attribute, creating it after the existing ones when missing.
  void SetAttribute(std::string_view name, std::string_view value);

 private:
  friend class TMyXML;
  XMLNode(pugi::xml_node_struct* node, TMyXML* owner) : node_(node), owner_(owner) {}
  pugi::xml_node_struct* node_ = nullptr;
  TMyXML* owner_ = nullptr;
};

// The children of a node as a forward range; each step goes to the next
// sibling. Valid while no child is removed.
class XMLChildren {
 public:
  class iterator {
   public:
    explicit iterator(XMLNode node) : node_(node) {}
    XMLNode operator*() const { return node_; }
    iterator& operator++() {
      node_ = node_.NextSibling();
      return *this;
    }
    bool operator==(const iterator& other) const { return node_ == other.node_; }

   private:
    XMLNode node_;
  };

  explicit XMLChildren(XMLNode first) : first_(first) {}
  iterator begin() const { return iterator(first_); }
  iterator end() const { return iterator(XMLNode()); }

 private:
  XMLNode first_;
};

class TMyXML {
 public:
  // The fixed messages (UTF-8) of EXMLError.
  static constexpr const char* kLoadFileFailed = "文件不存在或不是合法的XML文件";
  static constexpr const char* kLoadDataFailed = "XML数据格式不正确";
  static constexpr const char* kSaveFileFailed = "文件保存出错";
  static constexpr const char* kSaveDataFailed = "数据保存出错";

  TMyXML();
  ~TMyXML();
  TMyXML(const TMyXML&) = delete;
  TMyXML& operator=(const TMyXML&) = delete;

  // Declaration with version "1.0" and the encoding, and a new document element.
  void New(std::string_view rootNodeName, std::string_view encoding);

  // Parses bytes decoded by their byte-order mark, else by the encoding their
  // XML declaration names, else as UTF-8. Text that is no UTF-8, also by a
  // reference to a surrogate or beyond U+10FFFF, and any character XML 1.0
  // does not allow, raw or as a reference, is refused: U+0000 (so a value is
  // never cut short), control characters other than tab, line feed and
  // carriage return, U+FFFE and U+FFFF. So is any other text that is no
  // well-formed XML 1.0 document (a repeated attribute, a raw "<" in a value,
  // an "&" that starts no reference, tags that do not match). A document type
  // declaration is read over, never expanded: a reference to an entity other
  // than the five predefined ones makes the text unreadable even where the
  // declaration declares it.
  void LoadFromString(std::string_view bytes);
  // Parses UTF-8 text, whatever encoding its declaration names (the text was
  // converted to UTF-8 before it got here).
  void LoadFromUtf8(std::string_view utf8);
  void LoadFromStream(std::istream& in);
  void LoadFromFile(const std::filesystem::path& file);

  // The whole document in its declared encoding (UTF-8 when none is declared);
  // characters that encoding lacks become numeric character references, and
  // characters XML 1.0 cannot hold (control characters other than tab, line
  // feed and carriage return, U+FFFE, U+FFFF, lone surrogates) become "?", never
  // references to them. "" for a document that serialises to nothing.
  std::string XMLText() const;
  void SaveToStream(std::ostream& out) const;
  // Replaces the file atomically.
  void SaveToFile(const std::filesystem::path& file) const;

  XMLNode RootNode();
  bool Active() const { return true; }
  bool Modified() const { return modified_; }

 private:
  friend class XMLNode;
  void Parse(std::string_view utf8);
  std::string DeclaredEncoding() const;

  std::unique_ptr<pugi::xml_document> doc_;
  bool modified_ = false;
};

// GBK text of a value: "" for null and for anything that cannot be converted.
NativeString VarToAnsiStr(const XmlValue& value);

}  // namespace pagrin
