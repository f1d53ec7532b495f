// A stand-in for the systemd journal and syslog, preloaded (LD_PRELOAD) into QLXKVFlash by
// the journal tests, since CI machines run no journal. Every entry the event log sends is
// appended to the file that QLXKV_TEST_JOURNAL names, one block per entry ended by an empty
// line: "journal" and one "NAME=value" line per field, or "syslog <priority> <ident>" and
// the text. With QLXKV_TEST_JOURNAL_ABSENT set, it answers as a machine without a journal
// (sd_journal_sendv fails with ENOENT), so the event log must fall back to syslog.
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/uio.h>

namespace {

std::string g_ident;

void record(const std::string& block)
{
    const char* path = std::getenv("QLXKV_TEST_JOURNAL");
    if (path == nullptr)
        return;
    if (std::FILE* file = std::fopen(path, "a")) {
        std::fwrite(block.data(), 1, block.size(), file);
        std::fclose(file);
    }
}

void recordSyslog(int priority, const char* format, va_list args)
{
    char text[4096];
    std::vsnprintf(text, sizeof text, format, args);
    record("syslog " + std::to_string(priority) + " " + g_ident + "\n" + text + "\n\n");
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) int sd_journal_sendv(const struct iovec* parts, int count)
{
    if (std::getenv("QLXKV_TEST_JOURNAL_ABSENT") != nullptr)
        return -ENOENT;
    std::string block = "journal\n";
    for (int i = 0; i < count; ++i)
        block.append(static_cast<const char*>(parts[i].iov_base), parts[i].iov_len).append("\n");
    record(block + "\n");
    return 0;
}

__attribute__((visibility("default"))) void openlog(const char* ident, int, int)
{
    g_ident = ident != nullptr ? ident : "";
}

__attribute__((visibility("default"))) void closelog() {}

__attribute__((visibility("default"))) void syslog(int priority, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    recordSyslog(priority, format, args);
    va_end(args);
}

// The fortified form that <syslog.h> turns syslog into under _FORTIFY_SOURCE.
__attribute__((visibility("default"))) void __syslog_chk(int priority, int, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    recordSyslog(priority, format, args);
    va_end(args);
}

} // extern "C"
