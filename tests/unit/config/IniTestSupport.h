// Fixture of the INI reader tests: each test runs in a fresh working directory with its own
// QLXKV_PREFIX and a small catalogue whose texts name their ids ("<M80>"), so the log file
// shows which messages the reader logged and in what order.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "engine/config/ConfigParam.h"
#include "engine/util/ScanUtility.h"

namespace initest {

namespace fs = std::filesystem;

inline std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void writeFile(const fs::path& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

inline const char* kSchema = R"(<?xml version="1.0" encoding="UTF-8"?>
<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema">
  <xs:element name="kvmessages">
    <xs:complexType><xs:sequence>
      <xs:element name="language" maxOccurs="unbounded">
        <xs:complexType>
          <xs:sequence>
            <xs:element name="message" minOccurs="0" maxOccurs="unbounded">
              <xs:complexType><xs:sequence>
                <xs:element name="messageid" type="xs:nonNegativeInteger"/>
                <xs:element name="messagetext" type="xs:string"/>
              </xs:sequence></xs:complexType>
            </xs:element>
          </xs:sequence>
          <xs:attribute name="langcode" type="xs:string" use="required"/>
        </xs:complexType>
      </xs:element>
    </xs:sequence></xs:complexType>
  </xs:element>
</xs:schema>
)";

// Every text is its id in angle brackets; 342 also shows its size argument.
inline std::string catalogue()
{
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<kvmessages>\n  <language langcode=\"ENU\">\n";
    for (int id : {80, 81, 82, 83, 84, 85, 86, 87, 88, 89, 341, 342, 344, 345, 346, 354}) {
        const std::string number = std::to_string(id);
        xml += "    <message><messageid>" + number + "</messageid><messagetext>&lt;M" + number + "&gt;" +
               (id == 342 ? " %u" : "") + "</messagetext></message>\n";
    }
    xml += "  </language>\n</kvmessages>\n";
    return xml;
}

class IniFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "qlxkv-ini-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        oldCwd_ = fs::current_path();
        fs::current_path(dir_);
        if (const char* prefix = std::getenv("QLXKV_PREFIX"))
            oldPrefix_ = prefix;
        setenv("QLXKV_PREFIX", (dir_ / "prefix").c_str(), 1);
        writeFile("kvmsgs.xsd", kSchema);
        writeFile("kvmsgs.xml", catalogue());
        // The catalogue needs a language before the INI has given one.
        config_.getMiscParam()->setLanguage("ENU");
        utility_ = std::make_unique<CScanUtility>(&config_);
    }

    void TearDown() override
    {
        utility_.reset(); // closes the log
        fs::current_path(oldCwd_);
        if (oldPrefix_.empty())
            unsetenv("QLXKV_PREFIX");
        else
            setenv("QLXKV_PREFIX", oldPrefix_.c_str(), 1);
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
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

    fs::path dir_;
    fs::path oldCwd_;
    std::string oldPrefix_;
    CConfigParam config_;
    std::unique_ptr<CScanUtility> utility_;
};

} // namespace initest
