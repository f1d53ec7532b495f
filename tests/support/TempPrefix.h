// A temporary folder used as the test's own QLXKV_PREFIX (and working folder where a test
// asks for it), removed with its content when the test ends.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "support/Files.h"
#include "support/ScopedEnv.h"
#include "support/ScopedWorkingDir.h"
#include "support/TempDir.h"

class TempPrefix {
public:
    explicit TempPrefix(bool changeWorkingDir = false)
    {
        if (changeWorkingDir)
            workingDir_.emplace(temp_.path());
    }

    const std::string& dir() const { return dir_; }
    std::string path(const std::string& relative) const { return dir_ + "/" + relative; }

    void write(const std::string& relative, const std::string& text) const
    {
        std::filesystem::create_directories(std::filesystem::path(path(relative)).parent_path());
        testsupport::writeFile(path(relative), text);
    }
    std::string read(const std::string& relative) const { return testsupport::readFile(path(relative)); }

private:
    testsupport::TempDir temp_{"qlxkv-test"};
    std::string dir_ = temp_.str();
    testsupport::ScopedEnv prefix_{"QLXKV_PREFIX", dir_};
    std::optional<testsupport::ScopedWorkingDir> workingDir_;
};
