// Safe file creation and replacement, and following a file that another process writes.
//
// Two promises that the tool makes to a technician: a file it creates never overwrites one
// that appeared between a check and the write (exclusive creation), and a file it rewrites
// is either the old or the new content after a crash or power loss, never half of each
// (a temporary file in the same folder, flushed, then renamed over the old one).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// Opens path for appending, creating it (mode 0666 less the umask) when absent. A symbolic
// link at path, dangling or not, is refused and never followed; so is anything but a
// regular file (a named pipe is not waited on). nullptr on failure, errno set and why, when
// given, holding the reason in words.
std::FILE* openForAppend(const std::string& path, std::string* why = nullptr);

// True when path is an existing file that this process may open for writing.
bool isWritableFile(const std::string& path);

// Creates path for binary writing, failing with errno EEXIST when anything (a file, a
// link, even a dangling one) is already there. nullptr on failure, errno set.
std::FILE* createFileExclusive(const std::string& path);

// A file that appears under its name whole or not at all. The content is written to a
// temporary file in the same folder; publish() moves it to the final name only when nothing
// (a file, a link, even a dangling one) took that name meanwhile. A pending file that is
// never published is removed when it goes out of scope, so an interrupted transfer leaves
// nothing that looks like a result.
class PendingFile {
public:
    explicit PendingFile(std::string finalPath);
    ~PendingFile();
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    // The stream to write to; nullptr when the temporary file could not be created (errno set).
    std::FILE* file() const { return file_; }
    // The temporary file's name, for a step that rewrites the content before it is published.
    const std::string& tempPath() const { return tempPath_; }
    // Flushes the content to the disk and closes the stream. False on a write error.
    bool close();
    // Closes when still open, then gives the content its final name. False with errno
    // EEXIST when the name was taken, or another errno; the temporary file is then removed.
    bool publish();

private:
    std::string finalPath_;
    std::string tempPath_;
    std::FILE* file_ = nullptr;
    bool failed_ = false;
    bool published_ = false;
};

// Creates path exclusively with the given content. On a failed write the new file is
// removed again. False on failure, errno set.
bool writeFileExclusive(const std::string& path, const void* data, std::size_t size);

// Replaces the content of path atomically: writes a temporary file beside it, flushes it
// to the disk and renames it over path. An existing file keeps its permission bits; a new
// one gets newFileMode (less the umask). A symbolic link at path is replaced by the
// file, not followed. False on failure (errno set); path is then unchanged.
bool replaceFile(const std::string& path, const void* data, std::size_t size, unsigned newFileMode = 0644);

// Removes the name path (a file or a link, never a folder). 0, or the errno of the failure.
int removeFileName(const std::string& path);

// A file that another process writes, read at any offset while it grows (the front end
// follows the console program's side file so). Closed when it goes out of scope.
class FollowedFile {
public:
    // Opens path for reading, creating it empty (mode 0666 less the umask) when absent. A
    // symbolic link at path, dangling or not, is refused and never followed. Null on failure,
    // errno set.
    static std::unique_ptr<FollowedFile> openOrCreate(const std::string& path);

    ~FollowedFile();
    FollowedFile(const FollowedFile&) = delete;
    FollowedFile& operator=(const FollowedFile&) = delete;

    // The file's length now; false when it cannot be told.
    bool length(std::uint64_t* out) const;
    // Reads at most size bytes from offset, again when a signal interrupted the read. The
    // count read, 0 at the end of the file, -1 on failure (errno set).
    long readAt(void* buffer, std::size_t size, std::uint64_t offset) const;

private:
    explicit FollowedFile(int fd) : fd_(fd) {}
    int fd_;
};

} // namespace platform
