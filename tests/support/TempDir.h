// A folder of the test's own under the system's temporary directory, removed with all it
// holds when its owner ends, unless keep() was called (to look at what a failed test left).
// Tests that write files each get one, so they can run side by side.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace testsupport {

class TempDir {
public:
    // The folder is named stem-XXXXXX, so a kept one shows which tests left it.
    explicit TempDir(const std::string& stem = "qlxkv-test")
    {
        std::string pattern = (std::filesystem::temp_directory_path() / (stem + "-XXXXXX")).string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("cannot create a temporary folder for " + stem);
        path_ = pattern;
    }
    ~TempDir()
    {
        if (keep_)
            return;
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string str() const { return path_.string(); }
    // The path of name inside the folder.
    std::string file(const std::string& name) const { return (path_ / name).string(); }
    void keep() { keep_ = true; }

private:
    std::filesystem::path path_;
    bool keep_ = false;
};

} // namespace testsupport
