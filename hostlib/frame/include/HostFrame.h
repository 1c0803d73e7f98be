// The request and response frame shared by the library's exports: reading the
// host's GBK request into an XML document, building the GBK response, and the
// result buffer through which every answer leaves the library.
#pragma once

#include <string>
#include <string_view>

#include "UMyXML.h"
#include "UNativeString.h"

namespace pagrin::host {

// Result codes and messages shared by the requests.
inline constexpr const char* kCodeSuccess = "000";
inline constexpr const char* kCodeUnknownError = "800";
inline constexpr const char* kMessageUnknownError = "未知错误";  // UTF-8

// Reads a request: GBK bytes up to the terminating zero (null reads as empty),
// converted to UTF-8 and parsed. Returns false when the text is no XML document.
bool LoadRequest(const char* data, TMyXML& request);

// The GBK value of a child element of `parent` (all its character data, as
// XMLNode::Text reads it), trimmed of surrounding white space; "" when missing
// (the element is then added, as the DOM does) or when it holds elements.
NativeString RequestValue(XMLNode parent, std::string_view name);
// The GBK value of an attribute, trimmed; "" when missing.
NativeString RequestAttribute(XMLNode element, std::string_view name);

// Reads that can fail, for the requests whose answer tells a value that cannot
// be read from a missing one. A child element (missing ones are added, as
// the DOM does) is unreadable when it holds elements; an attribute when its
// node is no element. False leaves `value` unchanged.
bool ReadRequestValue(XMLNode parent, std::string_view name, NativeString& value);
bool ReadRequestAttribute(XMLNode node, std::string_view name, NativeString& value);
// The same for a value that becomes a file name or path: `exact` tells whether
// GBK holds the value as the host sent it. A request can name characters GBK
// lacks by reference ("&#x1F600;"); the value holds "?" in their place then
// (or nothing, for the tag characters U+E0000-U+E007F), and would name
// another file than the one asked for.
bool ReadRequestValue(XMLNode parent, std::string_view name, NativeString& value, bool& exact);
bool ReadRequestAttribute(XMLNode node, std::string_view name, NativeString& value, bool& exact);
// The refusal (UTF-8) of a file name or path in `field` that GBK cannot hold
// as the host sent it: it would be written as another file than asked for.
std::string NotGbkNameMessage(std::string_view field);

// A response document: New("response", "GBK") with `retcode`, `retmessage` and
// (unless told otherwise) `retdata` appended in that order.
class Response {
 public:
  explicit Response(bool withRetData = true);
  // Code and message as GBK text.
  void SetResult(std::string_view code, std::string_view message);
  // The last `retdata` appended; a null node when there is none.
  XMLNode RetData() { return retData_; }
  // Appends another `retdata` to the root and returns it.
  XMLNode AddRetData();
  // The response as GBK bytes.
  std::string Text() const { return xml_.XMLText(); }

 private:
  TMyXML xml_;
  XMLNode retCode_;
  XMLNode retMessage_;
  XMLNode retData_;
};

inline constexpr const char* kMessageOtherThreadCalling =
    "另一个线程正在调用本库的接口，接口须逐个调用，请在该调用返回后再调用";

const char* UnknownErrorAnswer() noexcept;
// "800" with kMessageOtherThreadCalling.
const char* OtherThreadCallingAnswer() noexcept;

// Keeps the answer text in the calling thread's result buffer (freeing its
// previous one) and returns its address; valid until the thread's next call
// or its end. Each thread has its own, so an answer is never freed under a
// thread by another thread's call.
const char* SetResultBuffer(std::string_view text);
// Frees the calling thread's buffer (at unload).
void FreeResultBuffer();

// One export call at a time in the whole process. A call made while the
// calling thread is already inside one (a host dispatching events during a
// scan session) enters; a call from another thread while one runs does not.
class ExportCall {
 public:
  ExportCall() noexcept;
  ~ExportCall();
  ExportCall(const ExportCall&) = delete;
  ExportCall& operator=(const ExportCall&) = delete;
  bool Entered() const { return entered_; }

 private:
  bool entered_ = false;
};

// Runs one export's work, which returns the answer text, and hands the text out
// through the result buffer. Nothing escapes: an unexpected error is answered
// with "800" "未知错误", a call while another thread's call runs with "800"
// and kMessageOtherThreadCalling, without running the work.
template <typename Work>
const char* Answer(Work&& work) noexcept {
  const ExportCall call;
  if (!call.Entered()) return OtherThreadCallingAnswer();
  try {
    return SetResultBuffer(work());
  } catch (...) {
    return UnknownErrorAnswer();
  }
}

}  // namespace pagrin::host
