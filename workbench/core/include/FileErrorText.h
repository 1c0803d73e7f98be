// The operator's text (Chinese) for a failed file operation: what went wrong
// and which file it concerns, never the exception's own English text.
#pragma once

#include <exception>
#include <string>

namespace pagrin {

// "目标已存在且不是普通文件：" + the file for a refused target
// (NotRegularFileError); the system's reason ("只读文件系统", "磁盘空间不足",
// "路径不存在" ...) followed by "（" + file + "）" when the error names one;
// "内存不足"; "未知错误" for anything else.
std::string FileErrorText(const std::exception& e);

}  // namespace pagrin
