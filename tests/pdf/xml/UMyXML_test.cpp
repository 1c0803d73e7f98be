#include "UMyXML.h"

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <vector>

#include "Errors.h"
#include "support/TestSupport.h"

namespace pagrin {
namespace {

using test::RunCommand;
using test::TempDir;

// The message of the EXMLError that `fn` raises, or "" when it raises none.
template <typename Fn>
std::string XmlError(Fn fn) {
  try {
    fn();
  } catch (const EXMLError& e) {
    return e.what();
  }
  return {};
}

TEST(MyXML, LoadsUtf8WithoutDeclaration) {
  TMyXML xml;
  xml.LoadFromString("<request><filename>发票</filename></request>");
  EXPECT_EQ(xml.RootNode().NodeName(), "request");
  EXPECT_EQ(VarToAnsiStr(xml.RootNode().ChildNodes("filename").Text()), "\xB7\xA2\xC6\xB1");
}

TEST(MyXML, HonoursTheDeclaredEncodingOfRawBytes) {
  TMyXML xml;
  xml.LoadFromString("<?xml version=\"1.0\" encoding=\"GBK\"?><a>\xB7\xA2\xC6\xB1</a>");
  EXPECT_EQ(xml.RootNode().Text(), XmlValue("发票"));

  // UTF-8 bytes under a GBK declaration are read as GBK: garbled, ASCII intact.
  xml.LoadFromString("<?xml version=\"1.0\" encoding=\"GBK\"?><a>x\xE5\x8F\x91\xE7\xA5\xA8</a>");
  const std::string text = *xml.RootNode().Text();
  EXPECT_EQ(text.substr(0, 1), "x");
  EXPECT_NE(text, "x发票");

  // UTF-16 with a byte-order mark.
  const std::string utf16le("\xFF\xFE<\0a\0>\0\x2D\x4E<\0/\0a\0>\0", 18);
  xml.LoadFromString(utf16le);
  EXPECT_EQ(xml.RootNode().Text(), XmlValue("中"));
}

TEST(MyXML, Utf8LoadIgnoresTheDeclaredEncoding) {
  TMyXML xml;
  xml.LoadFromUtf8("<?xml version=\"1.0\" encoding=\"GBK\"?><a>发票</a>");
  EXPECT_EQ(xml.RootNode().Text(), XmlValue("发票"));
}

TEST(MyXML, UnparsableTextGivesTheOneMessage) {
  for (const std::string& bad : std::initializer_list<std::string>
       {"", "<a>", "<a></b>", "\xFF<a/>", "<a>\xC3</a>", "text", "<a/><b/>", "<a/>tail",
        "<?xml version=\"1.0\" encoding=\"NO-SUCH\"?><a/>",
        "<?xml version=\"1.0\" encoding=\"GBK\"?><a>\xFF\xFF</a>",
        // References to what no UTF-8 text holds: surrogates, numbers above U+10FFFF.
        "<a>&#xD800;</a>", "<a k=\"x&#57343;\"/>", "<a>&#x110000;</a>", "<a>&#xFFFFFFFF;</a>",
        // U+0000, raw or by reference (also by a number that wraps to it in 32 bits).
        std::string("<a>a\0z</a>", 10), std::string("<a/>\0<b/>", 9), "<a>a&#0;z</a>",
        "<a k=\"keep&#0;.pdf\"/>", "<a>&#x0;</a>", "<a>&#000;</a>", "<a>&#x00000;</a>",
        "<a>&#4294967296;</a>", "<a k=\"&#x100000000;\"/>",
        "<?xml version=\"1.0&#0;\"?><a/>"}) {
    TMyXML xml;
    EXPECT_EQ(XmlError([&] { xml.LoadFromString(bad); }), "XML数据格式不正确") << bad;
  }
}

TEST(MyXML, DomConventions) {
  TMyXML xml;
  xml.LoadFromString(
      "<r>\n  <a k=\"v\">text</a>\n  <b><c/></b>\n  <e></e>\n  <!-- note -->\n"
      "  <d><![CDATA[<raw>]]></d>\n</r>");
  XMLNode root = xml.RootNode();
  // White space between elements makes no nodes; the comment is one.
  EXPECT_EQ(root.ChildCount(), 5);
  EXPECT_EQ(root.ChildNodes(3).NodeType(), XmlNodeType::kComment);
  EXPECT_EQ(root.ChildNodes(1).NodeName(), "b");
  EXPECT_THROW(root.ChildNodes(5), EXMLError);

  EXPECT_EQ(root.ChildNodes("a").Text(), XmlValue("text"));
  EXPECT_EQ(root.ChildNodes("d").Text(), XmlValue("<raw>"));
  EXPECT_EQ(root.ChildNodes("e").Text(), std::nullopt);
  EXPECT_THROW(root.ChildNodes("b").Text(), EXMLError);
  EXPECT_EQ(root.ChildNodes("a").Attribute("k"), XmlValue("v"));
  EXPECT_EQ(root.ChildNodes("a").Attribute("missing"), std::nullopt);
  EXPECT_EQ(VarToAnsiStr(root.ChildNodes("a").Attribute("missing")), "");

  // Reading a missing element adds it, empty, at the end.
  EXPECT_FALSE(xml.Modified());
  EXPECT_FALSE(root.HasChild("missing"));
  EXPECT_EQ(VarToAnsiStr(root.ChildNodes("missing").Text()), "");
  EXPECT_TRUE(root.HasChild("missing"));
  EXPECT_EQ(root.ChildCount(), 6);
  EXPECT_TRUE(xml.Modified());
  EXPECT_NE(xml.XMLText().find("<missing"), std::string::npos);

  // AddChild always appends; attributes keep their order of creation.
  XMLNode a2 = root.AddChild("a");
  a2.SetAttribute("z", "1");
  a2.SetAttribute("y", "2");
  a2.SetAttribute("z", "3");
  EXPECT_EQ(root.ChildNodes("a").Text(), XmlValue("text"));  // first match
  EXPECT_NE(xml.XMLText().find("<a z=\"3\" y=\"2\""), std::string::npos);
}

TEST(MyXML, ResponseTextIsGbkWithDeclaration) {
  TMyXML xml;
  EXPECT_EQ(xml.XMLText(), "");
  xml.New("response", "GBK");
  XMLNode root = xml.RootNode();
  root.AddChild("retmessage").SetText("未知错误");
  root.AddChild("special").SetText("a & b < c > d \" e");
  root.AddChild("nogbk").SetText("snow \xE2\x98\x83");
  root.ChildNodes("special").SetAttribute("q", "\"<&>\"");
  const std::string text = xml.XMLText();
  EXPECT_TRUE(text.starts_with("<?xml version=\"1.0\" encoding=\"GBK\"?>")) << text;
  EXPECT_NE(text.find("\xCE\xB4\xD6\xAA\xB4\xED\xCE\xF3"), std::string::npos);
  EXPECT_NE(text.find("snow &#9731;"), std::string::npos);

  // Outside tools read it as GBK XML.
  TempDir dir;
  test::WriteBytes(dir / "r.xml", text);
  EXPECT_EQ(RunCommand("xmllint --noout " + (dir / "r.xml").string() + " 2>&1").exitCode, 0);
  const auto utf8 = RunCommand("iconv -f GBK -t UTF-8 " + (dir / "r.xml").string());
  EXPECT_EQ(utf8.exitCode, 0);
  EXPECT_NE(utf8.output.find("<retmessage>未知错误</retmessage>"), std::string::npos);

  // And our own reader gets every value back.
  TMyXML back;
  back.LoadFromString(text);
  EXPECT_EQ(back.RootNode().ChildNodes("special").Text(), XmlValue("a & b < c > d \" e"));
  EXPECT_EQ(back.RootNode().ChildNodes("special").Attribute("q"), XmlValue("\"<&>\""));
  EXPECT_EQ(back.RootNode().ChildNodes("nogbk").Text(), XmlValue("snow \xE2\x98\x83"));
}

// Runs xmllint over the files; its messages name the files it refuses.
test::CommandResult XmlLint(const std::vector<std::filesystem::path>& files) {
  std::string command = "xmllint --noout";
  for (const auto& file : files) command += " " + file.string();
  return RunCommand(command + " 2>&1");
}

TEST(MyXML, CharactersXmlCannotHoldAreWrittenAsQuestionMarks) {
  // C0 controls other than tab, line feed and carriage return; U+FFFE and
  // U+FFFF; a high and a low surrogate on their own.
  const std::string kNotXml[] = {"\x01",         "\x08",        "\x0B",         "\x0C",
                                 "\x1B",         "\x1F",        "\xEF\xBF\xBE", "\xEF\xBF\xBF",
                                 "\xED\xA0\x80", "\xED\xBF\xBF"};
  TempDir dir;
  std::vector<std::filesystem::path> files;
  for (const char* encoding : {"GBK", "UTF-8"}) {
    for (const std::string& c : kNotXml) {
      SCOPED_TRACE(std::string(encoding) + " " + testing::PrintToString(c));
      TMyXML xml;
      xml.New("r", encoding);
      xml.RootNode().AddChild("v").SetText("a" + c + "b");
      xml.RootNode().ChildNodes("v").SetAttribute("k", "a" + c + "b");
      const std::string text = xml.XMLText();
      EXPECT_EQ(text.find("&#"), std::string::npos) << text;
      EXPECT_NE(text.find("<v k=\"a?b\">a?b</v>"), std::string::npos) << text;
      files.push_back(dir / (encoding + std::to_string(files.size()) + ".xml"));
      test::WriteBytes(files.back(), text);
    }
  }
  const auto lint = XmlLint(files);
  EXPECT_EQ(lint.exitCode, 0) << lint.output;
}

TEST(MyXML, CharactersXmlHoldsAreKept) {
  // Tab and line feed (a carriage return reads back as a line feed, as XML
  // wants), DEL, the last characters below the surrogates and below U+FFFE,
  // and one beyond the basic plane.
  const std::string kXml = "a\tb\nc\x7F\xED\x9F\xBF\xEF\xBF\xBD\xF0\x90\x80\x80z";
  TempDir dir;
  std::vector<std::filesystem::path> files;
  for (const char* encoding : {"GBK", "UTF-8"}) {
    TMyXML xml;
    xml.New("r", encoding);
    xml.RootNode().AddChild("v").SetText(kXml);
    xml.RootNode().ChildNodes("v").SetAttribute("k", kXml);
    files.push_back(dir / (std::string(encoding) + ".xml"));
    test::WriteBytes(files.back(), xml.XMLText());
    TMyXML back;
    back.LoadFromString(xml.XMLText());
    EXPECT_EQ(back.RootNode().ChildNodes("v").Text(), XmlValue(kXml)) << encoding;
    EXPECT_EQ(back.RootNode().ChildNodes("v").Attribute("k"), XmlValue(kXml)) << encoding;
  }
  const auto lint = XmlLint(files);
  EXPECT_EQ(lint.exitCode, 0) << lint.output;
}

// Characters XML 1.0 does not allow make the text no XML, raw or as a
// reference, in every kind of node: C0 controls other than tab, line feed
// and carriage return, U+FFFE and U+FFFF (U+0000 and references to
// surrogates are refused above). xmllint refuses the same texts.
TEST(MyXML, CharactersXmlForbidsMakeTheTextUnreadable) {
  const std::string kDeclared = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
  const std::vector<std::string> kForbidden = {
      "<r k=\"a&#1;z\"/>",          "<r k=\"a\x01z\"/>",
      "<r><t>a&#x1b;z</t></r>",      "<r><t>a\x1Bz</t></r>",
      "<r>&#8;</r>",                  "<r>&#xB;&#xC;</r>",
      "<r>&#x1F;</r>",                "<r>\x0B</r>",
      "<r>&#xFFFE;</r>",              "<r k=\"&#65535;\"/>",
      "<r>a\xEF\xBF\xBEz</r>",        "<r>a\xEF\xBF\xBFz</r>",
      "<r><!--a\x01z--></r>",         "<r><?pi a\x02z?></r>",
      "<r><c><![CDATA[a\x03z]]></c></r>",
  };
  TempDir dir;
  for (std::size_t i = 0; i < kForbidden.size(); ++i) {
    const std::string text = kDeclared + kForbidden[i];
    SCOPED_TRACE(testing::PrintToString(text));
    TMyXML xml;
    EXPECT_EQ(XmlError([&] { xml.LoadFromString(text); }), "XML数据格式不正确");
    EXPECT_EQ(XmlError([&] { xml.LoadFromUtf8(text); }), "XML数据格式不正确");
    const auto file = dir / ("forbidden" + std::to_string(i) + ".xml");
    test::WriteBytes(file, text);
    EXPECT_NE(XmlLint({file}).exitCode, 0);
  }
}

// Values the program sets (names from a driver, text from files) may hold
// such characters; written out, the document is XML again.
TEST(MyXML, ControlCharactersSetByTheProgramAreNotWrittenBack) {
  TMyXML xml;
  xml.New("r", "GBK");
  XMLNode root = xml.RootNode();
  root.SetAttribute("k", "a\x01z");
  root.AddChild("t").SetText("a\x1B\x1Bz");
  const std::string text = xml.XMLText();
  EXPECT_NE(text.find("<r k=\"a?z\"><t>a??z</t></r>"), std::string::npos) << text;
  TempDir dir;
  test::WriteBytes(dir / "r.xml", text);
  const auto lint = XmlLint({dir / "r.xml"});
  EXPECT_EQ(lint.exitCode, 0) << lint.output;
  EXPECT_EQ(root.ChildNodes("t").Text(), XmlValue("a\x1B\x1Bz"));
}

// References are resolved in text and attribute values only; what is no
// reference stays as it was written.
TEST(MyXML, ReferencesResolveInTextAndAttributesOnly) {
  struct Case {
    const char* written;
    const char* read;
  };
  const Case kCases[] = {
      {"&lt;&gt;&amp;&apos;&quot;", "<>&'\""},
      {"&#65;&#x42;&#x6a;&#067;&#x00000044;", "ABjCD"},
      // The edges of what XML 1.0 holds.
      {"&#9;&#xA;&#xD;&#x20;", "\t\n\r "},
      {"&#xD7FF;&#xE000;&#xFFFD;&#x10000;", "\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBD\xF0\x90\x80\x80"},
      {"&#x10FFFF;", "\xF4\x8F\xBF\xBF"},
      {"&amp;#0;", "&#0;"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.written);
    TMyXML xml;
    xml.LoadFromString(std::string("<r k=\"") + c.written + "\"><t>" + c.written + "</t></r>");
    EXPECT_EQ(xml.RootNode().Attribute("k"), XmlValue(c.read));
    EXPECT_EQ(xml.RootNode().ChildNodes("t").Text(), XmlValue(c.read));
  }
  // Comments, CDATA sections and processing instructions hold no references.
  TMyXML xml;
  xml.LoadFromString("<r><!--&#0;&amp;--><c><![CDATA[&#0;&lt;]]></c><?pi &#0;?></r>");
  XMLNode root = xml.RootNode();
  EXPECT_EQ(root.ChildNodes(0).Text(), XmlValue("&#0;&amp;"));
  EXPECT_EQ(root.ChildNodes("c").Text(), XmlValue("&#0;&lt;"));
  EXPECT_EQ(root.ChildNodes(2).Text(), XmlValue("&#0;"));
}

// The content of an element <r> and the text it reads as: all its character
// data, text and CDATA sections in order, whatever comments and processing
// instructions lie between; null when it holds none. An element holding
// elements is a record, not a value: reading its text is refused.
struct ElementTextCase {
  std::string content;
  XmlValue text = std::nullopt;
  bool refused = false;
  // xmllint's string value of <r> is the same text ("" for null). Where it
  // differs, on purpose: white space alone is layout, and a record has no text.
  bool asXmllint = true;
};

std::vector<ElementTextCase> ElementTextCases() {
  return {
      {"/o/a<![CDATA[b]]>.pdf", "/o/ab.pdf"},
      {"x<!--c-->y", "xy"},
      {"x<?p i?>y", "xy"},
      {"<![CDATA[a]]><![CDATA[b]]><![CDATA[c]]>", "abc"},
      {"<?p?><!--c--><![CDATA[x]]><!--d-->", "x"},
      // White space between the other nodes is character data.
      {"<![CDATA[a]]> <![CDATA[b]]>", "a b"},
      {"x<!--c--> \t<!--d-->y", "x \ty"},
      {" <!--c-->\n", " \n"},
      {"\n<![CDATA[x]]>", "\nx"},
      // References resolve in text, never in CDATA; line ends read as "\n" in both.
      {"&lt;<![CDATA[&lt;]]>&#x41;", "<&lt;A"},
      {"a\r\n<![CDATA[b\r\nc\rd]]>", "a\nb\nc\nd"},
      // Empty, and only white space or markup without character data: null.
      // An empty CDATA section is an empty value.
      {"", std::nullopt},
      {"<!--c-->", std::nullopt},
      {"<!--c--><?p?>", std::nullopt},
      {.content = " \n\t", .asXmllint = false},
      {"<![CDATA[]]>", ""},
      {"<![CDATA[]]><!--c-->", ""},
      {"text", "text"},
      // Elements inside.
      {.content = "<b/>", .refused = true, .asXmllint = false},
      {.content = "x<b/>y", .refused = true, .asXmllint = false},
      {.content = "<![CDATA[x]]><b>y</b>", .refused = true, .asXmllint = false},
      {.content = " <b/> <!--c--> ", .refused = true, .asXmllint = false},
  };
}

// The text of an element, or nothing when reading it is refused.
std::optional<XmlValue> TextOrRefusal(XMLNode node) {
  try {
    return node.Text();
  } catch (const EXMLError&) {
    return std::nullopt;
  }
}

TEST(MyXML, ElementTextIsItsCharacterDataAsXmllintReadsIt) {
  TempDir dir;
  for (const ElementTextCase& c : ElementTextCases()) {
    const std::string text = "<r>" + c.content + "</r>";
    SCOPED_TRACE(testing::PrintToString(text));
    const std::optional<XmlValue> expected =
        c.refused ? std::nullopt : std::optional<XmlValue>(c.text);
    TMyXML xml;
    xml.LoadFromString(text);
    EXPECT_EQ(TextOrRefusal(xml.RootNode()), expected);
    // Written out, the document reads as the same text.
    TMyXML back;
    back.LoadFromString(xml.XMLText());
    EXPECT_EQ(TextOrRefusal(back.RootNode()), expected) << xml.XMLText();

    if (!c.asXmllint) continue;
    test::WriteBytes(dir / "case.xml", text);
    const auto read = RunCommand("xmllint --xpath \"concat('[', string(/r), ']')\" " +
                                 test::Quote(dir / "case.xml"));
    ASSERT_EQ(read.exitCode, 0) << "xmllint is missing (scripts/deps installs it)";
    EXPECT_EQ(read.output, "[" + c.text.value_or("") + "]\n");
  }
}

// A list is read in one walk, in document order, every node type included.
TEST(MyXML, ChildrenWalkTheListInOrder) {
  TMyXML xml;
  xml.LoadFromString("<r><a/>text<!--c--><b k=\"1\"/><![CDATA[d]]><?p x?></r>");
  XMLNode root = xml.RootNode();
  std::vector<XMLNode> walked;
  for (XMLNode child : root.Children()) walked.push_back(child);
  ASSERT_EQ(static_cast<int>(walked.size()), root.ChildCount());
  for (int i = 0; i < root.ChildCount(); ++i) EXPECT_TRUE(walked[i] == root.ChildNodes(i)) << i;
  EXPECT_EQ(walked[3].Attribute("k"), XmlValue("1"));
  EXPECT_TRUE(walked.back().NextSibling().IsNull());
  EXPECT_TRUE(root.HasChildNodes());

  XMLNode empty = root.ChildNodes("a");
  EXPECT_FALSE(empty.HasChildNodes());
  EXPECT_TRUE(empty.Children().begin() == empty.Children().end());
}

TEST(MyXML, NewReplacesTheDocumentElement) {
  TMyXML xml;
  xml.LoadFromString("<old><x/></old>");
  xml.New("ExtraInfo", "GBK");
  EXPECT_EQ(xml.RootNode().NodeName(), "ExtraInfo");
  EXPECT_EQ(xml.RootNode().ChildCount(), 0);
  EXPECT_EQ(xml.XMLText(), "<?xml version=\"1.0\" encoding=\"GBK\"?><ExtraInfo/>");
}

TEST(MyXML, FilesAndStreams) {
  TempDir dir;
  TMyXML xml;
  xml.New("r", "GBK");
  xml.RootNode().AddChild("v").SetText("装箱单");
  xml.SaveToFile(dir / "out.xml");

  TMyXML loaded;
  loaded.LoadFromFile(dir / "out.xml");
  EXPECT_EQ(loaded.RootNode().ChildNodes("v").Text(), XmlValue("装箱单"));
  EXPECT_EQ(XmlError([&] { loaded.LoadFromFile(dir / "absent.xml"); }),
            "文件不存在或不是合法的XML文件");
  EXPECT_EQ(XmlError([&] { xml.SaveToFile(dir / "no" / "such" / "dir.xml"); }), "文件保存出错");

  std::stringstream stream;
  xml.SaveToStream(stream);
  TMyXML fromStream;
  fromStream.LoadFromStream(stream);
  EXPECT_EQ(fromStream.RootNode().ChildNodes("v").Text(), XmlValue("装箱单"));
  std::stringstream junk("<<<");
  EXPECT_EQ(XmlError([&] { fromStream.LoadFromStream(junk); }), "XML数据格式不正确");
}

// A document type declaration is read over, never expanded: it takes no part
// in reading the document, and a reference to an entity it declares makes the
// text unreadable instead of being expanded (into a file's contents, or into
// copies of copies) or read as written.
TEST(MyXML, DoctypeIsReadOverNeverExpanded) {
  const std::string doctype =
      "<!DOCTYPE r [<!ENTITY big \"aaaaaaaaaa\"><!ENTITY x SYSTEM \"file:///etc/passwd\">"
      "<!ATTLIST r k CDATA \"default\">]>";
  TMyXML xml;
  xml.LoadFromString(doctype + "<r><v>text</v></r>");
  EXPECT_EQ(xml.RootNode().ChildNodes("v").Text(), XmlValue("text"));
  EXPECT_EQ(xml.RootNode().Attribute("k"), std::nullopt);
  for (const char* body : {"<r>&big;</r>", "<r>&x;</r>", "<r k=\"&big;\"/>"}) {
    EXPECT_EQ(XmlError([&] { xml.LoadFromString(doctype + body); }), TMyXML::kLoadDataFailed)
        << body;
  }
}

// A text and whether it is a well-formed XML 1.0 document. GBK cases are
// handed over as GBK bytes under their declaration, the others as UTF-8.
struct WellFormednessCase {
  std::string text;
  bool wellFormed;
  bool gbk = false;
  std::string Bytes() const { return gbk ? StrToNative(text) : text; }
};

// Texts on both sides of well-formedness, each judged as xmllint judges it
// (XmllintJudgesTheWellFormednessCasesAlike holds the table to that).
std::vector<WellFormednessCase> WellFormednessCases() {
  std::string attributes;  // more than are compared pairwise
  for (int i = 0; i < 20; ++i) attributes += " a" + std::to_string(i) + "=\"v\"";
  std::string longNames;  // names that differ only at their end
  for (int i = 0; i < 12; ++i) {
    longNames += " " + std::string(200, 'n') + std::to_string(i) + "='v'";
  }
  const std::string decl = "<?xml version=\"1.0\" encoding=\"GBK\"?>";
  return {
      // Attributes: unique names within an element, quoted values without a raw "<".
      {"<r a=\"1\" a=\"2\"/>", false},
      {"<r a=\"1\" b=\"2\" a='3'></r>", false},
      {"<r><a x=\"1\"/><b x=\"1\" y=\"2\" x=\"3\"/></r>", false},
      {"<r" + attributes + " a7=\"w\"/>", false},
      {"<r" + longNames + " " + std::string(200, 'n') + "11='w'/>", false},
      {"<r" + attributes + "/>", true},
      {"<r" + longNames + "/>", true},
      {"<r a=\"1\" A=\"2\"/>", true},
      {"<r><a x=\"1\"/><b x=\"1\"/></r>", true},
      {"<r k=\"a<b\"/>", false},
      {"<r k='<'/>", false},
      {"<r k=\"x>y\" j='\"' i=\"'\"/>", true},
      {"<r a=\"1\"b=\"2\"/>", false},
      {"<r a=1/>", false},
      {"<r a/>", false},
      {"<r =\"\"/>", false},
      {"<r a=\"1/>", false},
      {"<r a=\"1'/>", false},
      {"<r a = \"1\" />", true},
      {"<r\ta=\"1\"\n/>", true},
      // References: the five predefined entities and characters XML holds.
      {"<r k=\"a&b.pdf\"/>", false},
      {"<r>a&b</r>", false},
      {"<r k=\"&\"/>", false},
      {"<r>& </r>", false},
      {"<r>&amp</r>", false},
      {"<r>&lt</r>", false},
      {"<r>&#;</r>", false},
      {"<r>&#x;</r>", false},
      {"<r>&#xG;</r>", false},
      {"<r>&#12a;</r>", false},
      {"<r>&#X41;</r>", false},
      {"<r k=\"&#X41;.pdf\"/>", false},
      {"<r>&foo;</r>", false},
      {"<r k=\"&foo;\"/>", false},
      {"<r>&Amp;</r>", false},
      {"<r>&#x110000;</r>", false},
      {"<r k=\"&lt;&amp;&gt;&quot;&apos;\">&lt;&amp;&gt;&quot;&apos;</r>", true},
      {"<r k=\"&#x41;&#65;\">&#x0041;&#0000000065;&#xa;&#xD7FF;&#x10FFFF;</r>", true},
      // Tags: names as XML 1.0 has them, matching, one document element.
      {"", false},
      {"  \n", false},
      {"<!--c-->", false},
      {"<r>", false},
      {"<r></s>", false},
      {"<r><a></r></a>", false},
      {"<r></r></r>", false},
      {"</r>", false},
      {"<r/><r/>", false},
      {"<r/>text", false},
      {"text<r/>", false},
      {"<r/>&#32;", false},
      {"< r/>", false},
      {"<r></ r>", false},
      {"<r/ >", false},
      {"<r a=\"1\"/ >", false},
      {"<1r/>", false},
      {"<-r/>", false},
      {"<r\xC3\x97/>", false},
      {"<\xCC\x80/>", false},
      {"<r></r >", true},
      {"<r\xCC\x80 k\xC2\xB7=\"1\"/>", true},
      {"<r\xE0\xB8\x81/>", true},
      {"<_r.b-c:d/>", true},
      {"<a:b/>", true},
      {"<中文 属性=\"值\">文本</中文>", true},
      {"<r>\t</r>\n", true},
      {"\n<r/>\n<!--c-->\n<?p?>\n", true},
      {"<r xml:space=\"bogus\"/>", true},
      // Character data: no "]]>".
      {"<r>]]></r>", false},
      {"<r>a]]>b</r>", false},
      {"<r>]]</r>", true},
      {"<r>]></r>", true},
      {"<r>x>y</r>", true},
      // Comments, processing instructions and CDATA sections.
      {"<r><!--a--b--></r>", false},
      {"<r><!--a---></r>", false},
      {"<r><!--a</r>", false},
      {"<r><!-- - --><!----></r>", true},
      {"<r><?xml x?></r>", false},
      {"<r><?XmL x?></r>", false},
      {"<r><?p?x?></r>", false},
      {"<r><?\?></r>", false},
      {"<r><?p x</r>", false},
      {"<?p?><r/>", true},
      {"<?p x ?><r/>", true},
      {"<?xml-stylesheet href=\"s\"?><r><?p:q x?></r>", true},
      {"<?xml-stylesheet encoding=\"NO-SUCH\"?><r/>", true},
      {"<r><![CDATA[x</r>", false},
      {"<r><![cdata[x]]></r>", false},
      {"<![CDATA[x]]><r/>", false},
      {"<r><![CDATA[]]]]><![CDATA[<&]]></r>", true},
      // The XML declaration: first in the text, version, encoding, standalone in that order.
      {" <?xml version=\"1.0\"?><r/>", false},
      {"<!--c--><?xml version=\"1.0\"?><r/>", false},
      {"<r/><?xml version=\"1.0\"?>", false},
      {"<?xml?><r/>", false},
      {"<?xml encoding=\"UTF-8\"?><r/>", false},
      {"<?xml version=\"2.0\"?><r/>", false},
      {"<?xml version=\"1.0a\"?><r/>", false},
      {"<?xml version=\"1.0\"encoding=\"UTF-8\"?><r/>", false},
      {"<?xml version=\"1.0\" encoding=\"8bit\"?><r/>", false},
      {"<?xml version=\"1.0\" standalone=\"maybe\"?><r/>", false},
      {"<?xml version=\"1.0\" standalone=\"yes\" encoding=\"UTF-8\"?><r/>", false},
      {"<?xml version=\"1.0\"?><r/>", true},
      {"<?xml version='1.0' encoding='UTF-8' standalone='yes'?><r/>", true},
      {"<?xml version = \"1.0\" ?><r/>", true},
      {"<?xml version=\"1.10\"?><r/>", true},
      // Requests in GBK bytes, read by their declaration.
      {decl + "<r k=\"发票\">装箱单</r>", true, true},
      {decl + "<r k=\"发票\" k=\"装箱单\"/>", false, true},
      {decl + "<r>发票&装箱单</r>", false, true},
      // The document type declaration: once, before the document element, with
      // its internal subset as the grammar has it.
      {"<r/><!DOCTYPE r>", false},
      {"<!DOCTYPE r><!DOCTYPE r><r/>", false},
      {"<!DOCTYPE><r/>", false},
      {"<!DOCTYPE r SYSTEM><r/>", false},
      {"<!DOCTYPE r PUBLIC \"p\"><r/>", false},
      {"<!DOCTYPE r PUBLIC \"a{b\" \"r.dtd\"><r/>", false},
      {"<!DOCTYPE r [<!ELEMENT r ANY>", false},
      {"<!DOCTYPE r [<!ELEMENT r ANY]><r/>", false},
      {"<!DOCTYPE r [junk]><r/>", false},
      {"<!DOCTYPE r [%pe;]><r/>", false},
      {"<!DOCTYPE r [<![INCLUDE[<!ELEMENT r ANY>]]>]><r/>", false},
      {"<!DOCTYPE r [<!ELEMENT r (#PCDATA|b)>]><r/>", false},
      {"<!DOCTYPE r [<!ELEMENT r (b|c,d)>]><r/>", false},
      {"<!DOCTYPE r [<!ELEMENT r ((b|c),d>]><r/>", false},
      {"<!DOCTYPE r [<!ELEMENT r EMPTYX>]><r/>", false},
      {"<!DOCTYPE r [<!ATTLIST r k CDATA>]><r/>", false},
      {"<!DOCTYPE r [<!ATTLIST r k CDATA \"<\">]><r/>", false},
      {"<!DOCTYPE r [<!ATTLIST r k WORDS #IMPLIED>]><r/>", false},
      {"<!DOCTYPE r [<!ENTITY e \"%\">]><r/>", false},
      {"<!DOCTYPE r [<!ENTITY e \"&#0;\">]><r/>", false},
      {"<!DOCTYPE r [<!ENTITY % e SYSTEM \"x\" NDATA n>]><r/>", false},
      {"<!DOCTYPE r><r>&e;</r>", false},
      {"<!DOCTYPE r><r/>", true},
      {"<!--c--><!DOCTYPE r><!--d--><?p?><r/>", true},
      {"<!DOCTYPE r SYSTEM \"r.dtd\"><r/>", true},
      {"<!DOCTYPE r PUBLIC \"-//x//y\" 'r.dtd'><r/>", true},
      {"<!DOCTYPE r [<!ELEMENT r ((b|c)+,d?)*><!ELEMENT b EMPTY><!ELEMENT c ANY>]><r/>", true},
      {"<!DOCTYPE r [<!ELEMENT r (#PCDATA)><!ELEMENT b (#PCDATA|b|c)*>]><r/>", true},
      {"<!DOCTYPE r [<!ATTLIST r k CDATA #FIXED \"v\" j (x|y) \"x\" n NOTATION (p) #IMPLIED "
       "i ID #REQUIRED t NMTOKENS '&lt;'>]><r i=\"a\"/>",
       true},
      {"<!DOCTYPE r [<!NOTATION n PUBLIC \"p\"><!NOTATION m SYSTEM \"s\">]><r/>", true},
      {"<!DOCTYPE r [<!ENTITY e SYSTEM \"x\" NDATA n><!ENTITY f \"&foo;<b>&#65;\">]><r/>", true},
      {"<!DOCTYPE r [<!ENTITY % pe \"<!ELEMENT a ANY>\">]><r/>", true},
      {"<!DOCTYPE r [<!-- ]> --><?p ]>?><!ENTITY e ']>'>]><r/>", true},
      {"<!DOCTYPE r [<!ENTITY lt \"&#38;#60;\">]><r>&lt;</r>", true},
  };
}

// Texts that XML 1.0 allows and that are refused on purpose: a document type
// declaration is never expanded, so nothing that needs it expanded is read.
// xmllint reads them.
const std::vector<std::string> kRefusedWhereXmllintReads = {
    "<!DOCTYPE r [<!ENTITY e \"x\">]><r>&e;</r>",
    "<!DOCTYPE r [<!ENTITY e \"x\">]><r k=\"&e;\"/>",
    "<!DOCTYPE r [<!ENTITY e \"x\"><!ATTLIST r k CDATA \"&e;\">]><r/>",
    "<!DOCTYPE r SYSTEM \"r.dtd\"><r>&e;</r>",
    "<!DOCTYPE r [<!ENTITY % pe \"<!ENTITY e 'x'>\"> %pe;]><r/>",
    // XML 1.0 wants a digit after "1."; xmllint does not.
    "<?xml version=\"1.\"?><r/>",
};

TEST(MyXML, OnlyWellFormedTextIsRead) {
  for (const WellFormednessCase& c : WellFormednessCases()) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    const std::string expected = c.wellFormed ? "" : TMyXML::kLoadDataFailed;
    TMyXML xml;
    EXPECT_EQ(XmlError([&] { xml.LoadFromString(c.Bytes()); }), expected);
    EXPECT_EQ(XmlError([&] { xml.LoadFromUtf8(c.text); }), expected);
  }
  for (const std::string& text : kRefusedWhereXmllintReads) {
    TMyXML xml;
    EXPECT_EQ(XmlError([&] { xml.LoadFromString(text); }), TMyXML::kLoadDataFailed) << text;
  }
}

// Texts made to be costly are read without recursion and without comparing
// every attribute with every other (bench_xml shows the cost against length):
// deep nesting, and one element with many attributes, the last one repeated
// or not.
TEST(MyXML, DeepNestingAndManyAttributesAreRead) {
  constexpr int kDepth = 200000;
  std::string nested;
  for (int i = 0; i < kDepth; ++i) nested += "<e>";
  nested += "x";
  for (int i = 0; i < kDepth; ++i) nested += "</e>";
  TMyXML xml;
  xml.LoadFromUtf8(nested);
  EXPECT_EQ(xml.RootNode().NodeName(), "e");
  EXPECT_EQ(XmlError([&] { xml.LoadFromUtf8(nested.substr(0, nested.size() - 1)); }),
            TMyXML::kLoadDataFailed);

  constexpr int kAttributes = 20000;
  std::string attributes = "<r";
  for (int i = 0; i < kAttributes; ++i) attributes += " a" + std::to_string(i) + "='v'";
  xml.LoadFromUtf8(attributes + "/>");
  EXPECT_EQ(xml.RootNode().Attribute("a19999"), XmlValue("v"));
  EXPECT_EQ(XmlError([&] { xml.LoadFromUtf8(attributes + " a0='w'/>"); }),
            TMyXML::kLoadDataFailed);
}

TEST(MyXML, XmllintJudgesTheWellFormednessCasesAlike) {
  ASSERT_EQ(RunCommand("xmllint --version 2>&1").exitCode, 0)
      << "xmllint is missing (scripts/deps installs it)";
  TempDir dir;
  const auto xmllintReads = [&](const std::string& bytes) {
    test::WriteBytes(dir / "case.xml", bytes);
    return RunCommand("xmllint --noout " + test::Quote(dir / "case.xml") + " 2>&1").exitCode == 0;
  };
  for (const WellFormednessCase& c : WellFormednessCases()) {
    EXPECT_EQ(xmllintReads(c.Bytes()), c.wellFormed) << testing::PrintToString(c.text);
  }
  for (const std::string& text : kRefusedWhereXmllintReads) {
    EXPECT_TRUE(xmllintReads(text)) << text;
  }
}

}  // namespace
}  // namespace pagrin
