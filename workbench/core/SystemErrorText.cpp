/*
 * Maps error codes and exceptions to text for the operator. SystemErrorText looks the code up in a
 * table of errno values, but only for generic-category and system-category codes; otherwise it
 * gives a text with the raw number. FileErrorText checks the exception's dynamic type and uses
 * SystemErrorText for filesystem and system errors. It adds the path when a filesystem error names
 * one.
 */
#include "SystemErrorText.h"

#include <cerrno>
#include <filesystem>
#include <new>
#include <utility>

#include "AtomicFile.h"

namespace pagrin::workbench {
namespace {

// Each pair is an errno value and its text, and several values share a text, e.g. EACCES and
// EPERM, or EMFILE and ENFILE.
constexpr std::pair<int, const char*> kTexts[] = {
    {ENOSPC, "磁盘空间不足"},
    {EDQUOT, "超出磁盘配额"},
    {EROFS, "只读文件系统"},
    {EACCES, "没有访问权限"},
    {EPERM, "没有访问权限"},
    {ENAMETOOLONG, "文件名过长"},
    {ENOENT, "路径不存在"},
    {ENOTDIR, "路径中有不是文件夹的部分"},
    {EISDIR, "目标是文件夹"},
    {ELOOP, "符号链接层数过多"},
    {EFBIG, "文件过大"},
    {EIO, "磁盘读写错误"},
    {EMFILE, "打开的文件过多"},
    {ENFILE, "打开的文件过多"},
    {EBUSY, "文件被占用"},
    {ETXTBSY, "文件被占用"},
};

}  // namespace

std::string SystemErrorText(const std::error_code& ec) {
  // Values from other categories are not errno values, so they skip the table and fall through to
  // the numbered text.
  if (ec.category() == std::generic_category() || ec.category() == std::system_category()) {
    for (const auto& [code, text] : kTexts) {
      if (ec.value() == code) return text;
    }
  }
  // Reached for an unlisted value or a foreign category: value n gives the generic text ending in
  // （n）.
  return "系统错误（" + std::to_string(ec.value()) + "）";
}

std::string FileErrorText(const std::exception& e) {
  if (const auto* refused = dynamic_cast<const NotRegularFileError*>(&e))
    return "目标已存在且不是普通文件：" + refused->path1().string();
  // filesystem_error is a system_error, so it is tested first to keep its path in the text.
  if (const auto* fileError = dynamic_cast<const std::filesystem::filesystem_error*>(&e)) {
    std::string text = SystemErrorText(fileError->code());
    if (!fileError->path1().empty()) text += "（" + fileError->path1().string() + "）";
    return text;
  }
  if (const auto* systemError = dynamic_cast<const std::system_error*>(&e))
    return SystemErrorText(systemError->code());
  if (dynamic_cast<const std::bad_alloc*>(&e) != nullptr) return "内存不足";
  // Anything not matched above, std::exception itself included, gets the unknown text.
  return "未知错误";
}

}  // namespace pagrin::workbench
