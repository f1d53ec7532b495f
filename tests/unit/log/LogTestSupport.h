// Shared fixture of the log tests: every test runs in a fresh working directory with its own
// QLXKV_PREFIX, a small message catalogue, and a configuration the test can adjust.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/config/ConfigParam.h"
#include "support/CatalogueSchema.h"
#include "support/Files.h"
#include "support/ScopedEnv.h"
#include "support/ScopedWorkingDir.h"
#include "support/TempDir.h"
#include "engine/util/ScanUtility.h"

namespace logtest {

namespace fs = std::filesystem;

using testsupport::lines;
using testsupport::readFile;
using testsupport::writeFile;

// "7-Nov-2008" for the local date of `when`, spelled out here independently of the engine.
inline std::string englishDate(std::time_t when)
{
    static const std::array<const char*, 12> months = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm t{};
    localtime_r(&when, &t);
    return std::to_string(t.tm_mday) + "-" + months[static_cast<std::size_t>(t.tm_mon)] + "-" +
           std::to_string(t.tm_year + 1900);
}

inline const char* kCatalogue = R"(<?xml version="1.0" encoding="UTF-8"?>
<kvmessages>
  <language langcode="ENU">
    <message><messageid>87</messageid><messagetext>INI file loaded</messagetext></message>
    <message><messageid>98</messageid><messagetext>Reading section %d</messagetext></message>
    <message><messageid>160</messageid><messagetext>Port %s in use
</messagetext></message>
    <message><messageid>343</messageid><messagetext>Older log backup replaced</messagetext></message>
  </language>
</kvmessages>
)";

class LogFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = temp_.path();
        workingDir_.emplace(dir_);
        prefix_.emplace("QLXKV_PREFIX", (dir_ / "prefix").string());
        writeFile("kvmsgs.xsd", testsupport::kCatalogueSchema);
        writeFile("kvmsgs.xml", kCatalogue);
        config_.getMiscParam()->setLanguage("ENU");
    }

    void TearDown() override
    {
        workingDir_.reset();
        prefix_.reset();
    }

    testsupport::TempDir temp_{"qlxkv-log"};
    fs::path dir_;
    std::optional<testsupport::ScopedWorkingDir> workingDir_;
    std::optional<testsupport::ScopedEnv> prefix_;
    CConfigParam config_;
};

} // namespace logtest
