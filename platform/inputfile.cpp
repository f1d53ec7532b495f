// Bounded, non-blocking reading of input files on POSIX descriptors.
#include "platform/inputfile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// One entry of the kind table: the S_IFMT type bits and the words a failure reason uses for them.
struct FileKind {
    mode_t type;
    const char* words;
};

constexpr FileKind kKinds[] = {
    {S_IFDIR, "a folder"},          {S_IFIFO, "a named pipe"},  {S_IFCHR, "a character device"},
    {S_IFBLK, "a block device"},    {S_IFSOCK, "a socket"},     {S_IFLNK, "a symbolic link"},
};

// Only the type bits of mode are compared, entry by entry; any type the table lacks is called a
// special file.
std::string kindOf(mode_t mode)
{
    for (const FileKind& kind : kKinds) {
        if ((mode & S_IFMT) == kind.type)
            return kind.words;
    }
    return "a special file";
}

// Owns the open descriptor and closes it when it leaves scope, so every early return of
// readBounded closes the file; copying is deleted so no descriptor is closed twice.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

template <class Container>
bool readBounded(const std::string& path, std::size_t maxSize, Container& out, std::string* why, FinalLink links)
{
    out.clear();
    // Every failure empties out, fills why and sets errno last, so the clearing and string work on
    // the way cannot change the errno the caller sees.
    const auto fail = [&](int error, const std::string& reason) {
        out.clear();
        if (why != nullptr)
            *why = reason;
        errno = error;
        return false;
    };
    // O_NONBLOCK: opening a named pipe must not wait for a writer. The type is checked on
    // the descriptor afterwards, so a name swapped after a check cannot slip through.
    const int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | (links == FinalLink::Refuse ? O_NOFOLLOW : 0);
    const Descriptor fd(::open(path.c_str(), flags));
    if (fd.get() < 0) {
        const int error = errno;
        if (error == ELOOP && links == FinalLink::Refuse)
            return fail(error, "a symbolic link, which is not followed");
        return fail(error, std::strerror(error));
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        const int error = errno;
        return fail(error, std::strerror(error));
    }
    if (!S_ISREG(st.st_mode))
        return fail(EINVAL, kindOf(st.st_mode) + ", not a regular file");
    // The fstat size is checked before anything is read and bounds the reserve below: with maxSize
    // 1024, a 2000-byte file fails here with EFBIG.
    if (static_cast<std::uint64_t>(st.st_size) > maxSize)
        return fail(EFBIG, "larger than " + std::to_string(maxSize) + " bytes");
    out.reserve(static_cast<std::size_t>(st.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n == 0)
            break;
        if (n < 0) {
            // A read cut short by a signal is retried, not reported.
            if (errno == EINTR)
                continue;
            const int error = errno;
            return fail(error, std::strerror(error));
        }
        // A file that grows while it is read is held to the same limit.
        if (out.size() + static_cast<std::size_t>(n) > maxSize)
            return fail(EFBIG, "larger than " + std::to_string(maxSize) + " bytes");
        out.insert(out.end(), buffer, buffer + n);
    }
    // A reason left by an earlier call is cleared on success.
    if (why != nullptr)
        why->clear();
    return true;
}

} // namespace

bool readInputFile(const std::string& path, std::size_t maxSize, std::vector<std::uint8_t>& out, std::string* why,
                   FinalLink links)
{
    return readBounded(path, maxSize, out, why, links);
}

bool readInputFile(const std::string& path, std::size_t maxSize, std::string& out, std::string* why, FinalLink links)
{
    return readBounded(path, maxSize, out, why, links);
}

bool nameTaken(const std::string& path)
{
    struct stat st {};
    // lstat does not follow a final link, so a dangling symbolic link still counts as taken.
    return ::lstat(path.c_str(), &st) == 0;
}

int openForReadingError(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    // Only the open is tested; errno is returned before close can change it.
    if (fd < 0)
        return errno;
    ::close(fd);
    return 0;
}

} // namespace platform
