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
  EXPECT_EQ(RequestValue(root, "nested"), "");  // not a single text value
  const int before = root.ChildCount();
  EXPECT_EQ(RequestValue(root, "signmode"), "");  // missing: read as empty, and added
  EXPECT_EQ(root.ChildCount(), before + 1);

  // The same request declared as UTF-8 (hosts do that too) reads the same.
  TMyXML plain;
  ASSERT_TRUE(LoadRequest("<request><filename>\xB7\xA2\xC6\xB1</filename></request>", plain));
  EXPECT_EQ(RequestValue(plain.RootNode(), "filename"), "\xB7\xA2\xC6\xB1");
}

TEST(HostFrame, CharactersXmlCannotHoldAreReadFromRequestsAndAnsweredAsQuestionMarks) {
  struct Case {
    const char* sent;    // the value in the GBK request, raw or as a reference
    std::string read;    // what the request's reader returns
    const char* echoed;  // the value in the answer
  };
  const Case kCases[] = {
      {"a\x01z", "a\x01z", "a?z"},
      {"a&#1;z", "a\x01z", "a?z"},
      {"a\x1Bz", "a\x1Bz", "a?z"},
      {"a&#x1B;z", "a\x1Bz", "a?z"},
      {"a\x0B\x0C\x1Fz", "a\x0B\x0C\x1Fz", "a???z"},
      {"a&#xFFFE;&#xFFFF;z", "a??z", "a??z"},  // not in GBK: "?" when read
      {"\x01 a\x08z \x1B", "a\x08z", "a?z"},   // ends trimmed as white space
  };
  test::TempDir dir;
  std::string lintCommand = "xmllint --noout";
  int index = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.sent);
    const std::string request = std::string("<?xml version=\"1.0\" encoding=\"GBK\"?><request>") +
                                "<filename>" + c.sent + "</filename><filetype name=\"" + c.sent +
                                "\"/></request>";
    TMyXML xml;
    ASSERT_TRUE(LoadRequest(request.c_str(), xml));
    const NativeString value = RequestValue(xml.RootNode(), "filename");
    EXPECT_EQ(value, c.read);
    EXPECT_EQ(RequestAttribute(xml.RootNode().ChildNodes("filetype"), "name"), c.read);

    Response response;
    response.SetResult("000", value);
    response.RetData().AddChild("filename").SetText(NativeToStr(value));
    response.RetData().ChildNodes("filename").SetAttribute("name", NativeToStr(value));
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

// Also U+0000, which XML 1.0 cannot hold: read, it would cut the value short.
TEST(HostFrame, RequestsWithReferencesToNoCharacterDoNotParse) {
  for (const char* data : {"<request><filename>a&#xD800;</filename></request>",
                           "<request><f name=\"&#xDFFF;\"/></request>",
                           "<request><filename>&#x110000;</filename></request>",
                           "<request><filename>a&#0;z</filename></request>",
                           "<request><f signedPdfName=\"keep&#0;.pdf\"/></request>",
                           "<request><f name=\"&#x00;\"/></request>"}) {
    TMyXML request;
    EXPECT_FALSE(LoadRequest(data, request)) << data;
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
