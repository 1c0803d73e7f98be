// The reason of a failed file operation as a host or operator reads it, in
// Chinese: never an exception's own English text.
#pragma once

#include <exception>
#include <string>
#include <system_error>

namespace pagrin::workbench {

// The reason alone (UTF-8): "磁盘空间不足", "只读文件系统", "没有访问权限",
// "文件名过长", "路径不存在" ... for the errors that writing a file meets,
// "系统错误（N）" with the error number for any other.
std::string SystemErrorText(const std::error_code& ec);

// The operator's text of a failed file operation: "目标已存在且不是普通文件："
// + the file for a refused target (NotRegularFileError); the reason followed by
// "（" + file + "）" when the error names one; "内存不足"; "未知错误" for
// anything else.
std::string FileErrorText(const std::exception& e);

}  // namespace pagrin::workbench
