#include "UMyXML.h"

#include <gtest/gtest.h>

#include <sstream>

#include "Errors.h"
#include "support/TestSupport.h"

namespace pagrin {
namespace {

using test::RunCommand;
using test::TempDir;

// The message of the EMyXMLError that `fn` raises, or "" when it raises none.
template <typename Fn>
std::string XmlError(Fn fn) {
  try {
    fn();
  } catch (const EMyXMLError& e) {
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
  for (const std::string bad :
       {"", "<a>", "<a></b>", "\xFF<a/>", "<a>\xC3</a>", "text", "<a/><b/>", "<a/>tail",
        "<?xml version=\"1.0\" encoding=\"NO-SUCH\"?><a/>",
        "<?xml version=\"1.0\" encoding=\"GBK\"?><a>\xFF\xFF</a>"}) {
    TMyXML xml;
    EXPECT_EQ(XmlError([&] { xml.LoadFromString(bad); }), "XML数据格式不正确") << bad;
  }
}

TEST(MyXML, DomConventions) {
  TMyXML xml;
  xml.LoadFromString(
      "<r>\n  <a k=\"v\">text</a>\n  <b><c/></b>\n  <e></e>\n  <!-- note -->\n"
      "  <d><![CDATA[<raw>]]></d>\n</r>");
  TMyXMLNode root = xml.RootNode();
  // White space between elements makes no nodes; the comment is one.
  EXPECT_EQ(root.ChildCount(), 5);
  EXPECT_EQ(root.ChildNodes(3).NodeType(), XmlNodeType::kComment);
  EXPECT_EQ(root.ChildNodes(1).NodeName(), "b");
  EXPECT_THROW(root.ChildNodes(5), EMyXMLError);

  EXPECT_EQ(root.ChildNodes("a").Text(), XmlValue("text"));
  EXPECT_EQ(root.ChildNodes("d").Text(), XmlValue("<raw>"));
  EXPECT_EQ(root.ChildNodes("e").Text(), std::nullopt);
  EXPECT_THROW(root.ChildNodes("b").Text(), EMyXMLError);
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
  TMyXMLNode a2 = root.AddChild("a");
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
  TMyXMLNode root = xml.RootNode();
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

TEST(MyXML, DoctypeEntitiesAreNotExpanded) {
  TMyXML xml;
  xml.LoadFromString(
      "<!DOCTYPE r [<!ENTITY big \"aaaaaaaaaa\"><!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
      "<r>&big;&x;</r>");
  const auto text = xml.RootNode().Text();
  EXPECT_TRUE(!text || text->find("root:") == std::string::npos);
  EXPECT_TRUE(!text || text->find("aaaaaaaaaa") == std::string::npos);
}

}  // namespace
}  // namespace pagrin
