// The reason of a failed file operation as a host or operator reads it.
#pragma once

#include <string>
#include <system_error>

namespace pagrin::workbench {

// UTF-8: a Chinese text for the errors that writing a file meets (disk full,
// read-only file system, no permission, name too long, ...), the system's own
// text after "系统错误：" for any other.
std::string SystemErrorText(const std::error_code& ec);

}  // namespace pagrin::workbench
