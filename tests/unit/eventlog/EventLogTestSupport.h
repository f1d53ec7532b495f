// Shared fixture of the event log tests: a fresh working directory and QLXKV_PREFIX per test.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace eventlogtest {

namespace fs = std::filesystem;

inline std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

// The line without its time, which is checked on its own shape: the rest is exact.
inline std::string withoutTime(const std::string& line)
{
    static const std::regex time(R"(^\{"time":"[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}[+-][0-9]{2}:[0-9]{2}",)");
    std::smatch m;
    if (!std::regex_search(line, m, time))
        return "time missing or malformed: " + line;
    return "{" + m.suffix().str();
}

class EventLogFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "qlxkv-eventlog-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        oldCwd_ = fs::current_path();
        fs::current_path(dir_);
        if (const char* prefix = std::getenv("QLXKV_PREFIX"))
            oldPrefix_ = prefix;
        // Two levels that do not exist yet: the event log makes its folders itself.
        prefix_ = dir_ / "prefix" / "deeper";
        setenv("QLXKV_PREFIX", prefix_.c_str(), 1);
    }

    void TearDown() override
    {
        fs::current_path(oldCwd_);
        if (oldPrefix_.empty())
            unsetenv("QLXKV_PREFIX");
        else
            setenv("QLXKV_PREFIX", oldPrefix_.c_str(), 1);
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    fs::path eventFile() const { return prefix_ / "eventlog" / "Application.jsonl"; }
    std::vector<std::string> events() const
    {
        std::vector<std::string> out;
        for (const std::string& line : lines(readFile(eventFile())))
            out.push_back(withoutTime(line));
        return out;
    }

    fs::path dir_;
    fs::path prefix_;
    fs::path oldCwd_;
    std::string oldPrefix_;
};

} // namespace eventlogtest
