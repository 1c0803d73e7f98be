#include "HostFrame.h"

#include <gtest/gtest.h>

#include <cstring>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>

#include "support/TestSupport.h"

namespace pagrin::host {
namespace {

TEST(HostFrame, RequestsThatDoNotParse) {
  for (const char* data : {static_cast<const char*>(nullptr), "", "   ", "<request>", "plain"}) {
    TMyXML request;
    EXPECT_FALSE(LoadRequest(data, request)) << (data ? data : "(null)");
  }
}

TEST(HostFrame, RequestValuesAreGbkAndTrimmed) {
  // The host sends GBK; the declaration may name any encoding.
  const std::string gbk =
      "<?xml version=\"1.0\" encoding=\"GBK\"?><request>"
      "<filename>  \xB7\xA2\xC6\xB1 \r\n</filename>"
      "<filetypelist><filetype code=\" 00000001 \" name=\"\xB7\xA2\xC6\xB1\"/></filetypelist>"
      "<nested><x/></nested></request>";
  TMyXML request;
  ASSERT_TRUE(LoadRequest(gbk.c_str(), request));
  XMLNode root = request.RootNode();
  EXPECT_EQ(RequestValue(root, "filename"), "\xB7\xA2\xC6\xB1");
  XMLNode item = root.ChildNodes("filetypelist").ChildNodes(0);
  EXPECT_EQ(RequestAttribute(item, "code"), "00000001");
  EXPECT_EQ(RequestAttribute(item, "name"), "\xB7\xA2\xC6\xB1");
  EXPECT_EQ(RequestAttribute(item, "absent"), "");
  EXPECT_EQ(RequestValue(root, "nested"), "");  // holds an element: no value
  const int before = root.ChildCount();
  EXPECT_EQ(RequestValue(root, "signmode"), "");  // missing: read as empty, and added
  EXPECT_EQ(root.ChildCount(), before + 1);

  // The same request declared as UTF-8 (hosts do that too) reads the same.
  TMyXML plain;
  ASSERT_TRUE(LoadRequest("<request><filename>\xB7\xA2\xC6\xB1</filename></request>", plain));
  EXPECT_EQ(RequestValue(plain.RootNode(), "filename"), "\xB7\xA2\xC6\xB1");
}

// Values the library answers with may hold characters XML 1.0 cannot hold
// (a scanner's name from its driver, text read from files); the answer holds
// "?" in their place and stays XML.
TEST(HostFrame, CharactersXmlCannotHoldAreAnsweredAsQuestionMarks) {
  struct Case {
    std::string value;   // GBK, as the library holds it
    const char* echoed;  // the value in the answer
  };
  const Case kCases[] = {
      {"a\x01z", "a?z"},
      {"a\x1Bz", "a?z"},
      {"a\x0B\x0C\x1Fz", "a???z"},
      {"a\x08z", "a?z"},
  };
  test::TempDir dir;
  std::string lintCommand = "xmllint --noout";
  int index = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.value);
    Response response;
    response.SetResult("000", c.value);
    response.RetData().AddChild("filename").SetText(NativeToStr(c.value));
    response.RetData().ChildNodes("filename").SetAttribute("name", NativeToStr(c.value));
    const std::string answer = response.Text();
    const std::string echoed = c.echoed;
    EXPECT_NE(answer.find("<retmessage>" + echoed + "</retmessage>"), std::string::npos) << answer;
    EXPECT_NE(answer.find("<filename name=\"" + echoed + "\">"), std::string::npos) << answer;
    EXPECT_EQ(answer.find("&#"), std::string::npos) << answer;
    const auto file = dir / ("answer" + std::to_string(index++) + ".xml");
    test::WriteBytes(file, answer);
    lintCommand += " " + file.string();
  }
  const auto lint = test::RunCommand(lintCommand + " 2>&1");
  EXPECT_EQ(lint.exitCode, 0) << lint.output;
}

// A request holding a character that XML 1.0 does not allow, raw or by
// reference, is no XML: references to U+0000 (read, it would cut the value
// short), to surrogates and beyond U+10FFFF, C0 controls other than tab, line
// feed and carriage return, U+FFFE and U+FFFF. xmllint refuses them too.
TEST(HostFrame, RequestsWithCharactersXmlForbidsDoNotParse) {
  const std::string kDeclared = "<?xml version=\"1.0\" encoding=\"GBK\"?>";
  const std::string kRequests[] = {
      "<request><filename>a&#xD800;</filename></request>",
      "<request><f name=\"&#xDFFF;\"/></request>",
      "<request><filename>&#x110000;</filename></request>",
      "<request><filename>a&#0;z</filename></request>",
      "<request><f signedPdfName=\"keep&#0;.pdf\"/></request>",
      "<request><f name=\"&#x00;\"/></request>",
      "<request><filename>a\x01z</filename></request>",
      "<request><filename>a&#1;z</filename></request>",
      "<request><f name=\"a\x1Bz\"/></request>",
      "<request><f name=\"a&#x1B;z\"/></request>",
      "<request><filename>a\x0B\x0C\x1Fz</filename></request>",
      "<request><filename>a&#xFFFE;z</filename></request>",
      "<request><f name=\"&#xFFFF;\"/></request>",
      "<request><!--\x01--><filename>a</filename></request>",
  };
  test::TempDir dir;
  int index = 0;
  for (const std::string& body : kRequests) {
    const std::string data = kDeclared + body;
    SCOPED_TRACE(testing::PrintToString(data));
    TMyXML request;
    EXPECT_FALSE(LoadRequest(data.c_str(), request));
    const auto file = dir / ("request" + std::to_string(index++) + ".xml");
    test::WriteBytes(file, data);
    EXPECT_NE(test::RunCommand("xmllint --noout " + file.string() + " 2>&1").exitCode, 0);
  }
}

TEST(HostFrame, ResponseHoldsItsThreeChildrenInOrder) {
  Response response;
  response.SetResult("801", StrToNative("XML数据格式不正确"));
  response.RetData().AddChild("x").SetText("1");
  TMyXML parsed;
  parsed.LoadFromString(response.Text());
  XMLNode root = parsed.RootNode();
  EXPECT_EQ(root.NodeName(), "response");
  ASSERT_EQ(root.ChildCount(), 3);
  EXPECT_EQ(root.ChildNodes(0).NodeName(), "retcode");
  EXPECT_EQ(root.ChildNodes(1).NodeName(), "retmessage");
  EXPECT_EQ(root.ChildNodes(2).NodeName(), "retdata");
  EXPECT_EQ(root.ChildNodes(0).Text(), XmlValue("801"));
  EXPECT_EQ(root.ChildNodes(1).Text(), XmlValue("XML数据格式不正确"));
}

TEST(HostFrame, ResultBufferAndCatchAll) {
  const char* first = SetResultBuffer("abc");
  EXPECT_STREQ(first, "abc");
  const char* empty = SetResultBuffer("");
  EXPECT_STREQ(empty, "");

  const char* answer = Answer([]() -> std::string { throw std::runtime_error("boom"); });
  TMyXML parsed;
  parsed.LoadFromString(answer);
  EXPECT_EQ(parsed.RootNode().ChildNodes("retcode").Text(), XmlValue("800"));
  EXPECT_EQ(parsed.RootNode().ChildNodes("retmessage").Text(), XmlValue("未知错误"));
  // The GBK bytes of the message as the host sees them.
  EXPECT_NE(std::strstr(answer, "\xCE\xB4\xD6\xAA\xB4\xED\xCE\xF3"), nullptr);
  FreeResultBuffer();
}

// One export call at a time: a call from another thread while one runs is
// answered "800" without its work; the running thread may call in again.
// Each thread's answer stays valid until that thread calls again.
TEST(HostFrame, ACallWhileAnotherThreadsCallRunsIsRefused) {
  std::promise<void> inside, release;
  std::shared_future<void> released = release.get_future().share();
  std::string reentered, first;
  std::thread running([&] {
    first = Answer([&] {
      inside.set_value();
      released.wait();
      // The running thread itself calls in again (a host pumping events).
      reentered = Answer([] { return std::string("inner"); });
      return std::string("outer");
    });
  });
  inside.get_future().wait();

  bool otherWorkRan = false;
  const char* refused = Answer([&] {
    otherWorkRan = true;
    return std::string("other");
  });
  EXPECT_FALSE(otherWorkRan);
  release.set_value();
  running.join();

  EXPECT_EQ(reentered, "inner");
  EXPECT_EQ(first, "outer");
  TMyXML parsed;
  parsed.LoadFromString(refused);
  EXPECT_EQ(parsed.RootNode().ChildNodes("retcode").Text(), XmlValue("800"));
  EXPECT_EQ(parsed.RootNode().ChildNodes("retmessage").Text(),
            XmlValue(kMessageOtherThreadCalling));
  // Once the other call returned, this thread's calls run again; its earlier
  // answer stayed valid until then.
  const std::string refusedText = refused;
  EXPECT_STREQ(Answer([] { return std::string("again"); }), "again");
  EXPECT_NE(refusedText.find("<retcode>800</retcode>"), std::string::npos);
  FreeResultBuffer();
}

// A thread's answer is its own: another thread's call does not free it.
TEST(HostFrame, EachThreadKeepsItsOwnAnswer) {
  const char* mine = SetResultBuffer("mine");
  std::string theirs;
  std::thread other([&] {
    theirs = Answer([] { return std::string("theirs"); });
    SetResultBuffer("theirs again");
  });
  other.join();
  EXPECT_EQ(theirs, "theirs");
  EXPECT_STREQ(mine, "mine");
  FreeResultBuffer();
}

}  // namespace
}  // namespace pagrin::host
