// A folder of its own for one test, removed with everything in it at the end. QLXKV_PREFIX
// points into it as well, so nothing a test does reaches the user's own prefix.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "support/Files.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

class TempFolder {
public:
    std::string file(const std::string& name) const { return dir_.file(name); }

    // Writes content to name in the folder and returns its full path.
    std::string write(const std::string& name, const std::string& content) const
    {
        const std::string full = file(name);
        EXPECT_TRUE(testsupport::writeFile(full, content)) << full;
        return full;
    }

private:
    testsupport::TempDir dir_{"qlxkv-catalogue"};
    testsupport::ScopedEnv prefix_{"QLXKV_PREFIX", dir_.file("prefix")};
};
