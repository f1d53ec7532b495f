// Fixture of the INI reader tests: each test runs in a fresh working directory with its own
// QLXKV_PREFIX and a small catalogue whose texts name their ids ("<M80>"), so the log file
// shows which messages the reader logged and in what order.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "support/CatalogueSchema.h"
#include "support/Files.h"
#include "support/ScopedEnv.h"
#include "support/ScopedWorkingDir.h"
#include "support/TempDir.h"
#include "engine/config/ConfigParam.h"
#include "engine/util/ScanUtility.h"

namespace initest {

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::writeFile;

// Every text is its id in angle brackets; 342 and 403 also show their size argument.
inline std::string catalogue()
{
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<kvmessages>\n  <language langcode=\"ENU\">\n";
    for (int id : {80, 81, 82, 83, 84, 85, 86, 87, 88, 89, 341, 342, 344, 345, 346, 354, 403}) {
        const std::string number = std::to_string(id);
        xml += "    <message><messageid>" + number + "</messageid><messagetext>&lt;M" + number + "&gt;" +
               (id == 342 || id == 403 ? " %u" : "") + "</messagetext></message>\n";
    }
    xml += "  </language>\n</kvmessages>\n";
    return xml;
}

class IniFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = temp_.path();
        workingDir_.emplace(dir_);
        prefix_.emplace("QLXKV_PREFIX", (dir_ / "prefix").string());
        writeFile("kvmsgs.xsd", testsupport::kCatalogueSchema);
        writeFile("kvmsgs.xml", catalogue());
        // The catalogue needs a language before the INI has given one.
        config_.getMiscParam()->setLanguage("ENU");
        utility_ = std::make_unique<CScanUtility>(&config_);
    }

    void TearDown() override
    {
        utility_.reset(); // closes the log
        workingDir_.reset();
        prefix_.reset();
    }

    std::uint16_t readIni(const std::string& text)
    {
        writeFile("qlxflash.ini", text);
        return utility_->processIniFile("qlxflash.ini", &config_);
    }

    // Everything the run logged so far: the log files of the working directory and of the
    // folders below it (a LOGPATH), read back whole.
    std::string logText() const
    {
        std::string text;
        for (const auto& entry : fs::recursive_directory_iterator(dir_)) {
            if (entry.is_regular_file() && entry.path().extension() != ".ini" &&
                entry.path().extension() != ".xml" && entry.path().extension() != ".xsd")
                text += readFile(entry.path());
        }
        return text;
    }

    static std::string tag(int id) { return "<M" + std::to_string(id) + ">"; }

    testsupport::TempDir temp_{"qlxkv-ini"};
    fs::path dir_;
    std::optional<testsupport::ScopedWorkingDir> workingDir_;
    std::optional<testsupport::ScopedEnv> prefix_;
    CConfigParam config_;
    std::unique_ptr<CScanUtility> utility_;
};

} // namespace initest
