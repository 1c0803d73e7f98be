#include "SystemErrorText.h"

#include <cerrno>
#include <utility>

namespace pagrin::workbench {
namespace {

constexpr std::pair<int, const char*> kTexts[] = {
    {ENOSPC, "磁盘空间不足"},
    {EDQUOT, "超出磁盘配额"},
    {EROFS, "文件系统为只读"},
    {EACCES, "没有访问权限"},
    {EPERM, "操作不被允许"},
    {ENAMETOOLONG, "文件名过长"},
    {ENOENT, "文件或文件夹不存在"},
    {ENOTDIR, "路径中有不是文件夹的部分"},
    {EISDIR, "目标是文件夹"},
    {ELOOP, "符号链接层数过多"},
    {EFBIG, "文件过大"},
    {EIO, "读写设备出错"},
    {EMFILE, "打开的文件过多"},
    {ENFILE, "打开的文件过多"},
    {EBUSY, "设备或资源正忙"},
    {ETXTBSY, "文件正被执行"},
};

}  // namespace

std::string SystemErrorText(const std::error_code& ec) {
  if (ec.category() == std::generic_category() || ec.category() == std::system_category()) {
    for (const auto& [code, text] : kTexts) {
      if (ec.value() == code) return text;
    }
  }
  return "系统错误：" + ec.message();
}

}  // namespace pagrin::workbench
