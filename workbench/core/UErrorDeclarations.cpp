/*
 * Maps an error code to its message by a linear search of a fixed table, falling back to the
 * unknown text. When a detail is given, it is appended in brackets.
 */
#include "UErrorDeclarations.h"

#include <array>
#include <string>
#include <utility>

namespace pagrin {
namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 11> kMessages = {{
    {"801", "接口参数不合法"},
    {"802", "文件读写错误"},
    {"803", "调用服务端接口失败"},
    {"804", "HTTP错误"},
    {"805", "服务端返回信息错误"},
    {"806", "PDF文件格式错误"},
    {"807", "PDF文件校验出错"},
    {"808", "数据传输任务出错"},
    {"809", "PDF签章出错"},
    {"810", "业务逻辑错误"},
    {"888", "客户端中断操作"},
}};
constexpr std::string_view kUnknown = "未知错误";

}  // namespace

NativeString GetErrorMessage(std::string_view code, std::string_view detail) {
  std::string_view message = kUnknown;
  for (const auto& [c, text] : kMessages) {
    // The match is exact on the whole code string, so "80" or "0801" find nothing and give the
    // unknown text.
    if (c == code) {
      message = text;
      break;
    }
  }
  NativeString result = StrToNative(message);
  // Code "802" with detail "x" gives the table message followed by " [x]"; an empty detail adds
  // nothing.
  if (!detail.empty()) {
    result += " [";
    result += detail;
    result += "]";
  }
  return result;
}

}  // namespace pagrin
