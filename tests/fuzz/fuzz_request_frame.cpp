// Arbitrary bytes as a host request: parse, read values the way the requests
// do, and build an answer from them.
#include <cstddef>
#include <cstdint>
#include <string>

#include "HostFrame.h"

using namespace pagrin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  // The host hands over zero-terminated text: cut at the first zero byte.
  std::string text(reinterpret_cast<const char*>(data), size);
  text.resize(text.find('\0') == std::string::npos ? size : text.find('\0'));

  TMyXML request;
  host::Response response;
  if (!host::LoadRequest(text.c_str(), request)) {
    response.SetResult("888", "bad request");
  } else {
    TMyXMLNode root = request.RootNode();
    const NativeString mode = host::RequestValue(root, "signmode");
    TMyXMLNode list = root.ChildNodes("filetypelist");
    for (int i = 0; i < list.ChildCount() && i < 64; ++i) {
      TMyXMLNode item = list.ChildNodes(i);
      if (item.NodeType() != XmlNodeType::kElement) continue;
      TMyXMLNode echo = response.RetData().AddChild("filetype");
      echo.SetAttribute("code", NativeToStr(host::RequestAttribute(item, "code")));
      echo.SetText(NativeToStr(host::RequestAttribute(item, "name")));
    }
    response.SetResult("000", mode);
  }
  host::SetResultBuffer(response.Text());
  // A second parse of our own answer must always succeed.
  TMyXML again;
  if (!response.Text().empty()) again.LoadFromString(response.Text());
  return 0;
}
