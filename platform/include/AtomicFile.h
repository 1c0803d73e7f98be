// Safe file replacement: the new content goes to a temporary file in the target's
// folder, is flushed to disk, and is renamed over the target, so a reader sees
// either the old file or the whole new one and the old file survives a failure.
//
// What may be replaced: a regular file, or nothing (the file is created). A
// symbolic link is followed and the file it names gets the new content (the
// link stays a link). Anything else - a folder, a device, a pipe, a socket -
// is refused before a temporary file exists, and nothing is changed.
//
// The new file takes the permission bits (not set-id or sticky bits) of the
// file it replaces, and its owner and group where the system lets this
// process give them; a new file gets 0666 less the umask. The file is new:
// other hard links to the old one keep the old content.
//
// Temporary files are named "." + target name + ".pagrin-tmp." + 6 letters or
// digits, and their writer holds an exclusive flock on them until the rename.
// A writer that dies leaves one behind; the first write of a process into a
// folder removes such files from it, except those that may still be in use:
// files changed within the last hour (a live write keeps its file for one
// write only; a process that merely has the file open cannot be seen) and
// files with a flock or a record lock (fcntl, lockf) held by any process.
// Later writes into that folder do not look again, so a write costs the same
// however many files its folder holds. A target whose name (or the name of
// the file its links lead to) has that form is refused.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace pagrin {

// An existing target that is not a regular file (after following links): a
// write never replaces it. The code is std::errc::invalid_argument; path1()
// is the refused file.
class NotRegularFileError : public std::filesystem::filesystem_error {
 public:
  NotRegularFileError(const std::string& what, const std::filesystem::path& file);
};

// The file a write to `target` replaces: `target` with its symbolic links
// followed (a link to a missing file gives that file). Throws
// NotRegularFileError when that file exists and is not a regular file, and
// std::filesystem::filesystem_error when the links cannot be read or loop.
std::filesystem::path ReplaceableTarget(const std::filesystem::path& target);

// Throws std::filesystem::filesystem_error (NotRegularFileError for a refused
// target) when the file cannot be written; the target is then untouched.
void WriteFileAtomic(const std::filesystem::path& target, std::string_view bytes);

// Reads a whole file; throws std::system_error when it cannot.
std::string ReadWholeFile(const std::filesystem::path& file);

// Reads a whole regular file (links followed) of at most maxBytes bytes.
// Throws std::filesystem::filesystem_error: the open error (ENOENT for a
// missing file), NotRegularFileError for anything but a regular file (which
// is not even opened), EFBIG for a longer file. A pipe or a device would block
// or never end, so it is never read.
std::string ReadRegularFile(const std::filesystem::path& file, std::size_t maxBytes);

// True when `name` can be one component of a file name: not empty, no path
// separator, not "." or ".." (dots elsewhere are fine: "a..b.pdf"), no NUL or
// control character, and not of the temporary files' form.
bool IsFileNameComponent(const std::string& name);

// Backup copy of `source` to `target`, written as WriteFileAtomic writes (a
// link is written through to its file and stays); nothing when both are the
// same file. False when the copy was not made (a target refused as by
// WriteFileAtomic, a source that cannot be read).
bool CopyFileReplacing(const std::filesystem::path& source, const std::filesystem::path& target);

}  // namespace pagrin
