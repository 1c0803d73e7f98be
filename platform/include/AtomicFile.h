// Safe file replacement: the new content goes to a temporary file in the target's
// folder, is flushed to disk, and is renamed over the target, so a reader sees
// either the old file or the whole new one and the old file survives a failure.
#pragma once

#include <filesystem>
#include <string_view>

namespace pagrin {

// Throws std::system_error when the file cannot be written; the target is then untouched.
void WriteFileAtomic(const std::filesystem::path& target, std::string_view bytes);

// Reads a whole file; throws std::system_error when it cannot.
std::string ReadWholeFile(const std::filesystem::path& file);

}  // namespace pagrin
