/*
 * Turns an exception into a short reason for the operator. FileErrorText tests the exception's
 * dynamic type in a fixed order. For filesystem and system errors it maps the error code through
 * SystemReason, a switch over errno values that falls back to a text carrying the raw number.
 */
#include "FileErrorText.h"

#include <cerrno>
#include <filesystem>
#include <new>
#include <system_error>

#include "AtomicFile.h"

namespace pagrin {
namespace {

// Why a system call failed, for the operator.
std::string SystemReason(const std::error_code& code) {
  // Codes from any other category are not errno values, so they get the plain text with no number.
  if (code.category() != std::generic_category() && code.category() != std::system_category())
    return "系统错误";
  switch (code.value()) {
    case EROFS: return "只读文件系统";
    case EACCES:
    case EPERM: return "没有访问权限";
    case ENOSPC:
    case EDQUOT: return "磁盘空间不足";
    case ENOENT:
    case ENOTDIR: return "路径不存在";
    case ENAMETOOLONG: return "文件名过长";
    case EFBIG: return "文件过大";
    case ELOOP: return "符号链接层数过多";
    case EIO: return "磁盘读写错误";
    case EBUSY:
    case ETXTBSY: return "文件被占用";
    // An errno value not listed keeps its number, so value n gives the generic text ending in （n）.
    default: return "系统错误（" + std::to_string(code.value()) + "）";
  }
}

}  // namespace

std::string FileErrorText(const std::exception& e) {
  if (const auto* refused = dynamic_cast<const NotRegularFileError*>(&e))
    return "目标已存在且不是普通文件：" + refused->path1().string();
  // std::filesystem::filesystem_error derives from std::system_error, so it is tested first;
  // otherwise its path would be lost.
  if (const auto* fileError = dynamic_cast<const std::filesystem::filesystem_error*>(&e)) {
    std::string text = SystemReason(fileError->code());
    // The path is appended in full-width parentheses only when the error carries one.
    if (!fileError->path1().empty()) text += "（" + fileError->path1().string() + "）";
    return text;
  }
  if (const auto* systemError = dynamic_cast<const std::system_error*>(&e))
    return SystemReason(systemError->code());
  if (dynamic_cast<const std::bad_alloc*>(&e) != nullptr) return "内存不足";
  // Any other exception type, std::exception itself included, gets the unknown text.
  return "未知错误";
}

}  // namespace pagrin
