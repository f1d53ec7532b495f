// Safe file creation and replacement.
//
// Two promises that the tool makes to a technician: a file it creates never overwrites one
// that appeared between a check and the write (exclusive creation), and a file it rewrites
// is either the old or the new content after a crash or power loss, never half of each
// (a temporary file in the same folder, flushed, then renamed over the old one).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace platform {

// Reads the whole file into out. False (errno set, out cleared) when it cannot be opened or read.
bool readWholeFile(const std::string& path, std::vector<std::uint8_t>& out);
bool readWholeFile(const std::string& path, std::string& out);

// True when path is an existing file that this process may open for writing.
bool isWritableFile(const std::string& path);

// Creates path for binary writing, failing with errno EEXIST when anything (a file, a
// link, even a dangling one) is already there. nullptr on failure, errno set.
std::FILE* createFileExclusive(const std::string& path);

// Creates path exclusively with the given content. On a failed write the new file is
// removed again. False on failure, errno set.
bool writeFileExclusive(const std::string& path, const void* data, std::size_t size);

// Replaces the content of path atomically: writes a temporary file beside it, flushes it
// to the disk and renames it over path. An existing file keeps its permission bits; a new
// one gets newFileMode (less the umask). A symbolic link at path is replaced by the
// file, not followed. False on failure (errno set); path is then unchanged.
bool replaceFile(const std::string& path, const void* data, std::size_t size, unsigned newFileMode = 0644);

} // namespace platform
