// The document set's error messages: a three-digit code and its Chinese text.
// This table is the document set's own; the host interface gives some of the
// same codes other meanings, and the two are independent.
#pragma once

#include <string_view>

#include "UNativeString.h"

namespace pagrin {

// The message (GBK) of the code ("801".."810", "888"; "未知错误" for any other
// code, compared exactly), followed by " [" + detail + "]" when the detail is
// not empty.
NativeString GetErrorMessage(std::string_view code, std::string_view detail);

}  // namespace pagrin
