// Shared fixture of the event log tests: a fresh working directory and QLXKV_PREFIX per test.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "support/Files.h"
#include "support/ScopedEnv.h"
#include "support/ScopedWorkingDir.h"
#include "support/TempDir.h"

namespace eventlogtest {

namespace fs = std::filesystem;

using testsupport::lines;
using testsupport::readFile;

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
        dir_ = temp_.path();
        workingDir_.emplace(dir_);
        // Two levels that do not exist yet: the event log makes its folders itself.
        prefix_ = dir_ / "prefix" / "deeper";
        prefixVariable_.emplace("QLXKV_PREFIX", prefix_.string());
    }

    void TearDown() override
    {
        workingDir_.reset();
        prefixVariable_.reset();
    }

    fs::path eventFile() const { return prefix_ / "eventlog" / "Application.jsonl"; }
    std::vector<std::string> events() const
    {
        std::vector<std::string> out;
        for (const std::string& line : lines(readFile(eventFile())))
            out.push_back(withoutTime(line));
        return out;
    }

    testsupport::TempDir temp_{"qlxkv-eventlog"};
    fs::path dir_;
    fs::path prefix_;
    std::optional<testsupport::ScopedWorkingDir> workingDir_;
    std::optional<testsupport::ScopedEnv> prefixVariable_;
};

} // namespace eventlogtest
