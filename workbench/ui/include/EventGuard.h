// No exception crosses the Qt event loop: an event handler runs its work
// through RunGuarded, which shows an escaping exception to the operator as an
// error message ("错误") and returns normally.
#pragma once

#include <functional>

namespace pagrin {

void RunGuarded(const std::function<void()>& work) noexcept;

}  // namespace pagrin
