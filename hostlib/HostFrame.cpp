/*
 * Frames host requests and answers. LoadRequest converts the host's native text and parses it, and
 * the Read helpers return trimmed values, turning parse errors into false instead of exceptions.
 * Response builds a GBK-declared answer with retcode, retmessage and an optional retdata. Answers
 * go back through one malloc'd buffer: each SetResultBuffer frees the previous one, so a returned
 * pointer is valid only until the next call or FreeResultBuffer.
 */
#include "HostFrame.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "Errors.h"

namespace pagrin::host {
namespace {

// Owns the last answer handed out; null before the first one and after FreeResultBuffer.
char* gResultBuffer = nullptr;

}  // namespace

bool LoadRequest(const char* data, TMyXML& request) {
  // Null data is read as an empty text. Only EMyXMLError becomes false; any other exception
  // reaches the caller.
  const std::string_view gbk = data ? std::string_view(data) : std::string_view();
  try {
    request.LoadFromUtf8(NativeToStr(gbk));
    return true;
  } catch (const EMyXMLError&) {
    return false;
  }
}

NativeString RequestValue(TMyXMLNode parent, std::string_view name) {
  NativeString value;
  ReadRequestValue(parent, name, value);
  return value;
}

NativeString RequestAttribute(TMyXMLNode element, std::string_view name) {
  return NativeTrim(VarToAnsiStr(element.Attribute(name)));
}

bool ReadRequestValue(TMyXMLNode parent, std::string_view name, NativeString& value) {
  try {
    value = NativeTrim(VarToAnsiStr(parent.ChildNodes(name).Text()));
    return true;
  } catch (const EMyXMLError&) {
    return false;
  }
}

bool ReadRequestAttribute(TMyXMLNode node, std::string_view name, NativeString& value) {
  if (node.NodeType() != XmlNodeType::kElement) return false;
  value = RequestAttribute(node, name);
  return true;
}

Response::Response(bool withRetData) {
  xml_.New("response", "GBK");
  TMyXMLNode root = xml_.RootNode();
  retCode_ = root.AddChild("retcode");
  retMessage_ = root.AddChild("retmessage");
  if (withRetData) retData_ = root.AddChild("retdata");
}

TMyXMLNode Response::AddRetData() {
  retData_ = xml_.RootNode().AddChild("retdata");
  return retData_;
}

void Response::SetResult(std::string_view code, std::string_view message) {
  retCode_.SetText(NativeToStr(code));
  retMessage_.SetText(NativeToStr(message));
}

const char* SetResultBuffer(std::string_view text) {
  FreeResultBuffer();
  // One extra byte holds the terminating NUL, so an empty text still gives a valid "".
  auto* buffer = static_cast<char*>(std::malloc(text.size() + 1));
  if (buffer == nullptr) throw std::bad_alloc();
  if (!text.empty()) std::memcpy(buffer, text.data(), text.size());
  buffer[text.size()] = '\0';
  gResultBuffer = buffer;
  return buffer;
}

const char* UnknownErrorAnswer() noexcept {
  try {
    Response response;
    response.SetResult(kCodeUnknownError, StrToNative(kMessageUnknownError));
    return SetResultBuffer(response.Text());
  } catch (...) {
    // Out of memory: a fixed answer that needs no allocation.
    static const char kFixed[] =
        "<?xml version=\"1.0\" encoding=\"GBK\"?><response><retcode>800</retcode>"
        "<retmessage>\xCE\xB4\xD6\xAA\xB4\xED\xCE\xF3</retmessage><retdata/></response>";
    // The static text is never stored in gResultBuffer, so FreeResultBuffer never frees it.
    return kFixed;
  }
}

void FreeResultBuffer() {
  std::free(gResultBuffer);
  gResultBuffer = nullptr;
}

}  // namespace pagrin::host
