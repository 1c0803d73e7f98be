// UTF-8 text of the workbench as Qt text (a private helper of the window's
// units).
#pragma once

#include <QString>
#include <string>

namespace pagrin {

inline QString Q(const std::string& text) { return QString::fromStdString(text); }

}  // namespace pagrin
