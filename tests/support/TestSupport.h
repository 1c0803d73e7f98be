// Small helpers shared by the test programs.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace pagrin::test {

struct CommandResult {
  int exitCode = -1;
  std::string output;  // standard output (and standard error when redirected by the command)
};

// Runs a shell command built by the test itself (never from outside input).
inline CommandResult RunCommand(const std::string& command) {
  CommandResult result;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, n);
  const int status = ::pclose(pipe);
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// The same with standard error merged into the output, so that a failing tool
// says why.
inline CommandResult RunCommandWithStderr(const std::string& command) {
  return RunCommand(command + " 2>&1");
}

// A fresh folder under the temporary folder, removed with the object.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "pagrin-test-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

inline void WriteBytes(const std::filesystem::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary) << bytes;
}

// Quotes a path for a shell command line (single quotes, embedded ones escaped).
inline std::string Quote(const std::filesystem::path& p) {
  std::string out = "'";
  for (char c : p.string()) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

// The names (at most 15 bytes, as the kernel keeps them) of this process's
// threads other than the calling one, sorted. A thread already in the
// kernel's exit path is left out: the kernel may still list a thread that
// has been joined.
inline std::vector<std::string> OtherThreadNames() {
  constexpr unsigned long kExiting = 0x4;  // PF_EXITING among the task's flags
  const std::string self = std::to_string(::gettid());
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    if (task.path().filename() == self) continue;
    std::ifstream in(task.path() / "stat");
    std::string stat;
    if (!std::getline(in, stat)) continue;  // gone meanwhile
    // "tid (name) state ppid pgrp session tty tpgid flags ..."; the name may
    // hold anything, so the fields after it are read from its last ')'.
    const std::size_t open = stat.find('(');
    const std::size_t close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) continue;
    std::istringstream fields(stat.substr(close + 1));
    std::string state;
    long ppid = 0, pgrp = 0, session = 0, tty = 0, tpgid = 0;
    unsigned long flags = 0;
    if (!(fields >> state >> ppid >> pgrp >> session >> tty >> tpgid >> flags)) continue;
    if ((flags & kExiting) != 0) continue;
    names.push_back(stat.substr(open + 1, close - open - 1));
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace pagrin::test
