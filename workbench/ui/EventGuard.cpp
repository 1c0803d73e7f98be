#include "EventGuard.h"

#include <exception>

#include "UNativeString.h"
#include "UnGlobalFun.h"

namespace pagrin {

void RunGuarded(const std::function<void()>& work) noexcept {
  try {
    work();
  } catch (const std::exception& e) {
    try {
      ShowMsg(StrToNative(e.what()), kMsgError);
    } catch (...) {
      // Showing failed as well (text not convertible): nothing more to do.
    }
  } catch (...) {
    try {
      ShowMsg(StrToNative("未知错误"), kMsgError);
    } catch (...) {
    }
  }
}

}  // namespace pagrin
