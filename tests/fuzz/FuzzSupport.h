// What the fuzz targets share: the process's own working folder (also its working directory
// and its QLXKV_PREFIX, so nothing a target does reaches the user's files), files written
// from the input, the shipped data files, and the check that stops a run on a broken
// invariant. A failed check aborts, so the fuzzer records the input and the replay test of
// the seed corpus fails with the check's text.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

#include "support/TempDir.h"

namespace fuzzsupport {

[[noreturn]] inline void fail(const char* condition, const char* file, int line)
{
    std::fprintf(stderr, "%s:%d: invariant broken: %s\n", file, line, condition);
    std::abort();
}

#define FUZZ_CHECK(condition) \
    ((condition) ? static_cast<void>(0) : ::fuzzsupport::fail(#condition, __FILE__, __LINE__))

// Created on first use, removed when the process ends normally. The process's working
// directory and QLXKV_PREFIX point into it from then on.
inline const std::filesystem::path& workFolder()
{
    static const testsupport::TempDir folder("qlxkv-fuzz");
    static const bool entered = [] {
        const std::string prefix = folder.file("prefix");
        std::filesystem::create_directories(prefix);
        ::setenv("QLXKV_PREFIX", prefix.c_str(), 1);
        // Fixed pauses of the protocol are no part of what is fuzzed.
        ::setenv("QLXKV_SLEEP_SCALE", "0", 1);
        std::filesystem::current_path(folder.path());
        return true;
    }();
    static_cast<void>(entered);
    return folder.path();
}

// An empty folder of that name inside the work folder (emptied when it exists).
inline std::filesystem::path freshFolder(const std::string& name)
{
    const std::filesystem::path folder = workFolder() / name;
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    std::filesystem::create_directories(folder);
    return folder;
}

inline void writeFile(const std::filesystem::path& path, std::string_view bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    FUZZ_CHECK(out.good());
}

inline std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A file shipped in the source tree's data folder (kvmsgs.xml, kvmsgs.xsd).
inline std::string shippedData(const std::string& name)
{
    return std::string(QLXKV_SOURCE_DIR) + "/data/" + name;
}

inline std::string_view textOf(const std::uint8_t* data, std::size_t size)
{
    return {reinterpret_cast<const char*>(data), size};
}

} // namespace fuzzsupport
