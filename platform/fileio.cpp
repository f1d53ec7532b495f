// Exclusive creation and atomic replacement of files on POSIX file descriptors.
#include "platform/fileio.h"

#include <cerrno>
#include <cstring>
#include <cstdio>
#include <utility>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// Loops because write() may take fewer bytes than asked, moving the pointer and shrinking the
// remainder by each partial count. EINTR restarts the call, and any other error returns false with
// write's errno left in place.
bool writeAll(int fd, const void* data, std::size_t size)
{
    const auto* p = static_cast<const unsigned char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Gives the folder to open for the fsync after a rename: "a.bin" gives ".", "/a.bin" gives "/",
// and "x/y/a.bin" gives "x/y".
std::string folderOf(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace

std::FILE* openForAppend(const std::string& path, std::string* why)
{
    const auto fail = [&](int error, const std::string& reason) -> std::FILE* {
        if (why != nullptr)
            *why = reason;
        errno = error;
        return nullptr;
    };
    // O_NOFOLLOW makes a symbolic link at path fail with ELOOP instead of being followed, and
    // O_CREAT with mode 0666 is narrowed by the umask.
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                          0666);
    if (fd < 0) {
        const int error = errno;
        if (error == ELOOP)
            return fail(error, "it is a symbolic link, which is not followed");
        // A named pipe without a reader refuses a non-blocking open for writing.
        if (error == ENXIO)
            return fail(error, "it is a named pipe, not a regular file");
        return fail(error, std::strerror(error));
    }
    struct stat st {};
    // fstat checks the object that was actually opened, not what the name points to now, so a
    // device, or a named pipe that did have a reader, is refused here.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return fail(EINVAL, "it is not a regular file");
    }
    // Appends to a regular file never block; the flag only guarded the open.
    ::fcntl(fd, F_SETFL, O_WRONLY | O_APPEND);
    // Once fdopen succeeds the stream owns fd; on failure fd is still ours, so it is closed here.
    std::FILE* file = ::fdopen(fd, "a");
    if (file == nullptr) {
        const int error = errno;
        ::close(fd);
        return fail(error, std::strerror(error));
    }
    return file;
}

bool isWritableFile(const std::string& path)
{
    // There is no O_CREAT, so a missing path gives false and nothing is created. The descriptor is
    // closed at once.
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

std::FILE* createFileExclusive(const std::string& path)
{
    // O_EXCL with O_CREAT also refuses a dangling symbolic link, so a link planted to
    // point somewhere else is never followed.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return nullptr;
    std::FILE* file = ::fdopen(fd, "wb");
    // Removes the file that was just created, so the next exclusive create of this name does not
    // fail with EEXIST on our own leftover. errno is saved first because close and unlink may
    // change it.
    if (file == nullptr) {
        const int saved = errno;
        ::close(fd);
        ::unlink(path.c_str());
        errno = saved;
    }
    return file;
}

bool writeFileExclusive(const std::string& path, const void* data, std::size_t size)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    // fsync runs before close so the content is on the disk before success is reported; on failure
    // the half-written file is unlinked.
    if (!writeAll(fd, data, size) || ::fsync(fd) != 0) {
        const int saved = errno;
        ::close(fd);
        ::unlink(path.c_str());
        errno = saved;
        return false;
    }
    return ::close(fd) == 0;
}

PendingFile::PendingFile(std::string finalPath) : finalPath_(std::move(finalPath))
{
    // For "/img/a.bin" the folder is "/img/", the base "a.bin" and the template
    // "/img/.a.bin.XXXXXX". A bare "a.bin" gives ".a.bin.XXXXXX" in the working folder.
    const auto slash = finalPath_.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string() : finalPath_.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? finalPath_ : finalPath_.substr(slash + 1);
    // Hidden, so a listing of the folder during a long pull shows no half-made image.
    tempPath_ = folder + "." + base + ".XXXXXX";
    // mkostemp replaces the six X characters in place, which is why it gets the string's writable
    // data.
    const int fd = ::mkostemp(tempPath_.data(), O_CLOEXEC);
    if (fd < 0) {
        tempPath_.clear();
        return;
    }
    // The umask can only be read by setting it, so it is set to 0 and restored at once. mkostemp
    // creates the file with mode 0600, and fchmod widens it to what an open with 0644 would give.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0644 & ~mask);
    file_ = ::fdopen(fd, "wb");
    if (file_ == nullptr) {
        // The cleared tempPath_ tells close() and the destructor that no temporary file exists.
        const int saved = errno;
        ::close(fd);
        ::unlink(tempPath_.c_str());
        tempPath_.clear();
        errno = saved;
    }
}

PendingFile::~PendingFile()
{
    if (file_ != nullptr)
        std::fclose(file_);
    // After a successful publish() the temporary name is already gone or renamed, so only an
    // unpublished file is removed here. The stream is closed without fsync.
    if (!published_ && !tempPath_.empty())
        ::unlink(tempPath_.c_str());
}

bool PendingFile::close()
{
    // Already closed: repeats the earlier outcome, and gives false when the temporary file was
    // never made. This lets publish() call close() after the caller did.
    if (file_ == nullptr)
        return !failed_ && !tempPath_.empty();
    // fflush moves the stdio buffer into the kernel and fsync moves it to the disk. fclose runs
    // even when these fail, so the stream is never leaked.
    const bool written = std::fflush(file_) == 0 && ::fsync(::fileno(file_)) == 0;
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    failed_ = !(written && closed);
    return !failed_;
}

bool PendingFile::publish()
{
    if (!close())
        return false;
    // link() never replaces what is there; a file system without hard links (a FAT stick)
    // gets the same promise from a rename that refuses to replace.
    int result = ::link(tempPath_.c_str(), finalPath_.c_str());
    if (result != 0 && (errno == EPERM || errno == EOPNOTSUPP || errno == EXDEV)) {
        if (::renameat2(AT_FDCWD, tempPath_.c_str(), AT_FDCWD, finalPath_.c_str(), RENAME_NOREPLACE) == 0) {
            published_ = true;
            return true;
        }
        return false;
    }
    // When link fails, for example with EEXIST, tempPath_ stays and the destructor removes it.
    // After a link, both names refer to the same content, so the temporary name is dropped.
    if (result != 0)
        return false;
    ::unlink(tempPath_.c_str());
    published_ = true;
    return true;
}

bool replaceFile(const std::string& path, const void* data, std::size_t size, unsigned newFileMode)
{
    // An existing file keeps its permission bits, including setuid and sticky. stat follows a
    // link, so the mode comes from the link's target. A new file with 0644 and umask 077 gets
    // 0600.
    mode_t mode = static_cast<mode_t>(newFileMode);
    struct stat st {};
    const bool existed = ::stat(path.c_str(), &st) == 0;
    if (existed)
        mode = st.st_mode & 07777;
    else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode &= ~mask;
    }

    const std::string folder = folderOf(path);
    // The temporary file sits beside path, so the rename stays within one file system. Because
    // fchmod sets the mode outright, the umask is not applied a second time.
    std::string temp = path + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0)
        return false;
    auto fail = [&](int saved) {
        ::close(fd);
        ::unlink(temp.c_str());
        errno = saved;
        return false;
    };
    if (::fchmod(fd, mode) != 0 || !writeAll(fd, data, size) || ::fsync(fd) != 0)
        return fail(errno);
    // close can report a write error the kernel deferred, so it is checked before the rename can
    // expose the content.
    if (::close(fd) != 0) {
        const int saved = errno;
        ::unlink(temp.c_str());
        errno = saved;
        return false;
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        const int saved = errno;
        ::unlink(temp.c_str());
        errno = saved;
        return false;
    }
    // The rename itself lives in the folder; flush it too so the new name survives a crash.
    const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Best effort: a folder that cannot be opened or flushed does not turn the result into false.
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}

int removeFileName(const std::string& path)
{
    // Returns the errno value itself, for example ENOENT for a missing name, and not -1.
    return ::unlink(path.c_str()) == 0 ? 0 : errno;
}

std::unique_ptr<FollowedFile> FollowedFile::openOrCreate(const std::string& path)
{
    // O_RDONLY with O_CREAT creates an empty file when none exists, so the reader can follow a
    // file that its writer has not yet made.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        return nullptr;
    return std::unique_ptr<FollowedFile>(new FollowedFile(fd));
}

FollowedFile::~FollowedFile()
{
    ::close(fd_);
}

bool FollowedFile::length(std::uint64_t* out) const
{
    struct stat st {};
    // fstat measures the open descriptor, so the length stays that of the file that was opened
    // even if the name is later replaced.
    if (::fstat(fd_, &st) != 0)
        return false;
    *out = static_cast<std::uint64_t>(st.st_size);
    return true;
}

long FollowedFile::readAt(void* buffer, std::size_t size, std::uint64_t offset) const
{
    ssize_t n;
    do {
        // pread takes its own offset and leaves the descriptor's position alone. It may return
        // fewer bytes than size.
        n = ::pread(fd_, buffer, size, static_cast<off_t>(offset));
    } while (n < 0 && errno == EINTR);
    return static_cast<long>(n);
}

} // namespace platform
