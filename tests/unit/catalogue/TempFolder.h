// A folder of its own for one test, removed with everything in it at the end. QLXKV_PREFIX
// points into it as well, so nothing a test does reaches the user's own prefix.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <system_error>

class TempFolder {
public:
    TempFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "qlxkv-catalogue-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("cannot create a temporary folder");
        path_ = pattern;
        ::setenv("QLXKV_PREFIX", (path_ / "prefix").c_str(), 1);
    }
    ~TempFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    std::string file(const std::string& name) const { return (path_ / name).string(); }

    // Writes content to name in the folder and returns its full path.
    std::string write(const std::string& name, const std::string& content) const
    {
        const std::string full = file(name);
        std::ofstream out(full, std::ios::binary | std::ios::trunc);
        out << content;
        EXPECT_TRUE(out.good()) << full;
        return full;
    }

private:
    std::filesystem::path path_;
};
