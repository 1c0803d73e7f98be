// The document set's error table: every code's exact text, the detail suffix,
// and exact comparison of the code.
#include "UErrorDeclarations.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pagrin {
namespace {

TEST(GetErrorMessage, EveryCodeAndTheDetail) {
  struct Case {
    std::string code, detail;
    std::string expected;  // UTF-8
  };
  const std::vector<Case> cases = {
      {"801", "", "接口参数不合法"},      {"802", "", "文件读写错误"},
      {"803", "", "调用服务端接口失败"},  {"804", "", "HTTP错误"},
      {"805", "", "服务端返回信息错误"},  {"806", "", "PDF文件格式错误"},
      {"807", "", "PDF文件校验出错"},     {"808", "", "数据传输任务出错"},
      {"809", "", "PDF签章出错"},         {"810", "", "业务逻辑错误"},
      {"888", "", "客户端中断操作"},      {"806", "abc", "PDF文件格式错误 [abc]"},
      {"888", " ", "客户端中断操作 [ ]"}, {"800", "", "未知错误"},
      {"800", "x", "未知错误 [x]"},       {"", "", "未知错误"},
      {"8010", "", "未知错误"},           {" 801", "", "未知错误"},
      {"801 ", "", "未知错误"},           {"000", "", "未知错误"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("'" + c.code + "' '" + c.detail + "'");
    const NativeString message = GetErrorMessage(c.code, c.detail);
    EXPECT_EQ(message, StrToNative(c.expected));
  }
}

TEST(GetErrorMessage, TheMessageIsGbkAndTheDetailIsAppendedUnchanged) {
  // "发票" in GBK, as a document set passes its own texts.
  const std::string detail = "\xB7\xA2\xC6\xB1";
  const NativeString message = GetErrorMessage("802", detail);
  EXPECT_EQ(message, "\xCE\xC4\xBC\xFE\xB6\xC1\xD0\xB4\xB4\xED\xCE\xF3 [" + detail + "]");
  EXPECT_EQ(NativeToStr(message), "文件读写错误 [发票]");
}

}  // namespace
}  // namespace pagrin
