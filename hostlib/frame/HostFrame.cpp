#include "HostFrame.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>

#include "Errors.h"

namespace pagrin::host {
namespace {

// The calling thread's last answer, freed at the thread's end by its keeper
// (a plain pointer, so that it can still be read after the keeper ran).
thread_local char* tResultBuffer = nullptr;
struct ResultBufferKeeper {
  ~ResultBufferKeeper() { FreeResultBuffer(); }
};
thread_local ResultBufferKeeper tResultBufferKeeper;

// The thread inside an export call, and how deep the calling thread is inside.
std::atomic<std::thread::id> gCallingThread{};
thread_local int tCallDepth = 0;

// The answer when even a small allocation fails.
constexpr char kFixedUnknownError[] =
    "<?xml version=\"1.0\" encoding=\"GBK\"?><response><retcode>800</retcode>"
    "<retmessage>\xCE\xB4\xD6\xAA\xB4\xED\xCE\xF3</retmessage><retdata/></response>";

// The GBK text of a request value, trimmed ("" for null); `exact` is false
// when GBK lacks one of its characters, which the text then holds as "?".
NativeString TrimmedNative(const XmlValue& value, bool& exact) {
  const std::optional<NativeString> gbk = value ? StrToNativeExact(*value) : NativeString();
  exact = gbk.has_value();
  return NativeTrim(gbk ? *gbk : VarToAnsiStr(value));
}

const char* CodeAnswer(const char* code, const char* utf8Message) noexcept {
  try {
    Response response;
    response.SetResult(code, StrToNative(utf8Message));
    return SetResultBuffer(response.Text());
  } catch (...) {
    return kFixedUnknownError;  // out of memory
  }
}

}  // namespace

ExportCall::ExportCall() noexcept {
  if (tCallDepth == 0) {
    std::thread::id nobody;
    if (!gCallingThread.compare_exchange_strong(nobody, std::this_thread::get_id())) return;
  }
  ++tCallDepth;
  entered_ = true;
}

ExportCall::~ExportCall() {
  if (!entered_) return;
  if (--tCallDepth == 0) gCallingThread.store(std::thread::id());
}

bool LoadRequest(const char* data, TMyXML& request) {
  const std::string_view gbk = data ? std::string_view(data) : std::string_view();
  try {
    request.LoadFromUtf8(NativeToStr(gbk));
    return true;
  } catch (const EXMLError&) {
    return false;
  }
}

NativeString RequestValue(XMLNode parent, std::string_view name) {
  NativeString value;
  ReadRequestValue(parent, name, value);
  return value;
}

NativeString RequestAttribute(XMLNode element, std::string_view name) {
  return NativeTrim(VarToAnsiStr(element.Attribute(name)));
}

bool ReadRequestValue(XMLNode parent, std::string_view name, NativeString& value) {
  bool exact = true;
  return ReadRequestValue(parent, name, value, exact);
}

bool ReadRequestAttribute(XMLNode node, std::string_view name, NativeString& value) {
  bool exact = true;
  return ReadRequestAttribute(node, name, value, exact);
}

bool ReadRequestValue(XMLNode parent, std::string_view name, NativeString& value, bool& exact) {
  try {
    value = TrimmedNative(parent.ChildNodes(name).Text(), exact);
    return true;
  } catch (const EXMLError&) {
    return false;
  }
}

bool ReadRequestAttribute(XMLNode node, std::string_view name, NativeString& value, bool& exact) {
  if (node.NodeType() != XmlNodeType::kElement) return false;
  value = TrimmedNative(node.Attribute(name), exact);
  return true;
}

std::string NotGbkNameMessage(std::string_view field) {
  return "参数格式错误。" + std::string(field) + " 含有GBK编码中没有的字符，无法按原样写出文件";
}

Response::Response(bool withRetData) {
  xml_.New("response", "GBK");
  XMLNode root = xml_.RootNode();
  retCode_ = root.AddChild("retcode");
  retMessage_ = root.AddChild("retmessage");
  if (withRetData) retData_ = root.AddChild("retdata");
}

XMLNode Response::AddRetData() {
  retData_ = xml_.RootNode().AddChild("retdata");
  return retData_;
}

void Response::SetResult(std::string_view code, std::string_view message) {
  retCode_.SetText(NativeToStr(code));
  retMessage_.SetText(NativeToStr(message));
}

const char* SetResultBuffer(std::string_view text) {
  (void)&tResultBufferKeeper;  // makes the thread's keeper
  FreeResultBuffer();
  auto* buffer = static_cast<char*>(std::malloc(text.size() + 1));
  if (buffer == nullptr) throw std::bad_alloc();
  if (!text.empty()) std::memcpy(buffer, text.data(), text.size());
  buffer[text.size()] = '\0';
  tResultBuffer = buffer;
  return buffer;
}

const char* UnknownErrorAnswer() noexcept {
  return CodeAnswer(kCodeUnknownError, kMessageUnknownError);
}

const char* OtherThreadCallingAnswer() noexcept {
  return CodeAnswer(kCodeUnknownError, kMessageOtherThreadCalling);
}

void FreeResultBuffer() {
  std::free(tResultBuffer);
  tResultBuffer = nullptr;
}

}  // namespace pagrin::host
