// Shared fixture of the log tests: every test runs in a fresh working directory with its own
// QLXKV_PREFIX, a small message catalogue, and a configuration the test can adjust.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/config/ConfigParam.h"
#include "engine/util/ScanUtility.h"

namespace logtest {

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

inline std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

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
        std::string pattern = (fs::temp_directory_path() / "qlxkv-log-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        oldCwd_ = fs::current_path();
        fs::current_path(dir_);
        if (const char* prefix = std::getenv("QLXKV_PREFIX"))
            oldPrefix_ = prefix;
        setenv("QLXKV_PREFIX", (dir_ / "prefix").c_str(), 1);
        writeFile("kvmsgs.xsd", kSchema);
        writeFile("kvmsgs.xml", kCatalogue);
        config_.getMiscParam()->setLanguage("ENU");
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

    fs::path dir_;
    fs::path oldCwd_;
    std::string oldPrefix_;
    CConfigParam config_;
};

} // namespace logtest
