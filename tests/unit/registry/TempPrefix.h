// A temporary folder used as the test's own QLXKV_PREFIX (and working folder where a test
// asks for it), removed with its content when the test ends.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <unistd.h>

// Creates a unique folder with mkdtemp and points QLXKV_PREFIX at it. On destruction it restores
// the working folder, unsets the variable and deletes the folder.
class TempPrefix {
public:
    explicit TempPrefix(bool changeWorkingDir = false)
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "qlxkv-test-XXXXXX").string();
        // mkdtemp fills in the XXXXXX inside the buffer, which is why pattern is a mutable string.
        dir_ = ::mkdtemp(pattern.data());
        // The final 1 overwrites any value the variable already had. The destructor unsets it
        // rather than restoring that value.
        setenv("QLXKV_PREFIX", dir_.c_str(), 1);
        if (changeWorkingDir) {
            oldCwd_ = std::filesystem::current_path();
            std::filesystem::current_path(dir_);
        }
    }
    ~TempPrefix()
    {
        if (!oldCwd_.empty())
            std::filesystem::current_path(oldCwd_);
        unsetenv("QLXKV_PREFIX");
        std::error_code ignored;
        // Removal errors are swallowed through the error_code, so the destructor does not throw.
        std::filesystem::remove_all(dir_, ignored);
    }
    // Copying is deleted: two copies would both unset the variable and remove the same folder.
    TempPrefix(const TempPrefix&) = delete;
    TempPrefix& operator=(const TempPrefix&) = delete;

    const std::string& dir() const { return dir_; }
    std::string path(const std::string& relative) const { return dir_ + "/" + relative; }

    void write(const std::string& relative, const std::string& text) const
    {
        // Parent folders are created first, so a nested relative path can be written directly.
        std::filesystem::create_directories(std::filesystem::path(path(relative)).parent_path());
        // Binary mode writes the text byte for byte, including \r\n and \0 in test data.
        std::ofstream(path(relative), std::ios::binary) << text;
    }
    std::string read(const std::string& relative) const
    {
        std::ifstream in(path(relative), std::ios::binary);
        // A missing file reads as an empty string.
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

private:
    std::string dir_;
    std::filesystem::path oldCwd_;
};
