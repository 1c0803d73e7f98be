// Arbitrary bytes as a host request: parse, read values the way the requests
// do, and build an answer from them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "CodePage.h"
#include "FuzzLimits.h"
#include "HostFrame.h"

using namespace pagrin;

namespace {

bool IsXmlChar(uint32_t c) {
  return c == 0x09 || c == 0x0A || c == 0x0D || (c >= 0x20 && c <= 0xD7FF) ||
         (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// The answer is XML only when every character, raw or as a numeric character
// reference, is one XML 1.0 can hold; our own lenient reader would not notice.
void CheckCharacters(const std::string& gbk) {
  const std::string text = GbkToUtf8(gbk);
  for (std::size_t i = 0; i < text.size();) {
    char32_t c = 0;
    const std::size_t n = DecodeUtf8(text, i, c);
    if (n == 0 || !IsXmlChar(c)) std::abort();
    i += n;
  }
  for (std::size_t at = text.find("&#"); at != std::string::npos; at = text.find("&#", at + 2)) {
    const bool hex = at + 2 < text.size() && text[at + 2] == 'x';
    const std::size_t digits = at + (hex ? 3 : 2);
    const std::size_t end = text.find(';', digits);
    if (end == std::string::npos || end == digits || end - digits > 8) std::abort();
    const uint32_t c = static_cast<uint32_t>(
        std::strtoul(text.substr(digits, end - digits).c_str(), nullptr, hex ? 16 : 10));
    if (!IsXmlChar(c)) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size > fuzz::kMaxInputBytes) return 0;
  // The host hands over zero-terminated text: cut at the first zero byte.
  std::string text(reinterpret_cast<const char*>(data), size);
  text.resize(text.find('\0') == std::string::npos ? size : text.find('\0'));

  TMyXML request;
  host::Response response;
  if (!host::LoadRequest(text.c_str(), request)) {
    response.SetResult("888", "bad request");
  } else {
    XMLNode root = request.RootNode();
    const NativeString mode = host::RequestValue(root, "signmode");
    int echoed = 0;
    for (XMLNode item : root.ChildNodes("filetypelist").Children()) {
      if (++echoed > 64) break;
      if (item.NodeType() != XmlNodeType::kElement) continue;
      XMLNode echo = response.RetData().AddChild("filetype");
      echo.SetAttribute("code", NativeToStr(host::RequestAttribute(item, "code")));
      echo.SetText(NativeToStr(host::RequestAttribute(item, "name")));
    }
    response.SetResult("000", mode);
  }
  host::SetResultBuffer(response.Text());
  CheckCharacters(response.Text());
  // A second parse of our own answer must always succeed.
  TMyXML again;
  if (!response.Text().empty()) again.LoadFromString(response.Text());
  return 0;
}
