// Message lookup through the catalogue, and the system's error texts.
#include <cerrno>
#include <cstring>

#include "LogTestSupport.h"

namespace logtest {
namespace {

using MessageLookup = LogFixture;

// The lookup result codes in this table are checked as they stand: 0 with a found text, 69 for ids
// without text, 67 for an unknown language, 32 for no or empty language, and 66 for any catalogue
// that cannot be loaded.
TEST_F(MessageLookup, ResultCodesOfTheLookup)
{
    const std::string valid = kCatalogue;
    // A message without its text breaks the schema.
    const std::string offSchema = R"(<?xml version="1.0"?>
<kvmessages><language langcode="ENU"><message><messageid>87</messageid></message></language></kvmessages>
)";
    // Each case builds its own catalogue file and configuration, so a table loaded by an earlier
    // case cannot decide the next one.
    struct Case {
        const char* label;
        const char* language; // nullptr: not set
        const char* catalogue; // nullptr: no catalogue file
        std::uint16_t id;
        std::uint16_t result;
        const char* text; // what out holds afterwards (it starts as "unchanged")
    };
    const Case cases[] = {
        {"found", "ENU", valid.c_str(), 87, 0, "INI file loaded"},
        {"language in lower case", "enu", valid.c_str(), 98, 0, "Reading section %d"},
        {"highest id", "ENU", valid.c_str(), 343, 0, "Older log backup replaced"},
        {"no text for the id", "ENU", valid.c_str(), 88, 69, "unchanged"},
        {"id beyond the table", "ENU", valid.c_str(), 1000, 69, "unchanged"},
        {"id 0xFFFF", "ENU", valid.c_str(), 0xFFFF, 69, "unchanged"},
        {"unknown language", "FRA", valid.c_str(), 87, 67, "unchanged"},
        {"no language", nullptr, valid.c_str(), 87, 32, "unchanged"},
        {"empty language", "", valid.c_str(), 87, 32, "unchanged"},
        {"off the schema", "ENU", offSchema.c_str(), 87, 66, "unchanged"},
        {"not XML", "ENU", "<kvmessages><language", 87, 66, "unchanged"},
        {"no catalogue", "ENU", nullptr, 87, 66, "unchanged"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Removing the file left by SetUp or the previous case first is what lets the "no
        // catalogue" case really find none.
        fs::remove("kvmsgs.xml");
        if (c.catalogue != nullptr)
            writeFile("kvmsgs.xml", c.catalogue);
        // A local CConfigParam instead of config_ lets the "no language" case pass nullptr to
        // setLanguage for this case alone.
        CConfigParam config;
        config.getMiscParam()->setLanguage(c.language);
        CScanUtility utility(&config);
        std::string out = "unchanged";
        EXPECT_EQ(utility.getMessage(c.id, out), c.result);
        EXPECT_EQ(out, c.text);
    }
}

TEST_F(MessageLookup, FailedLoadIsTriedAgainAndALoadedTableIsKept)
{
    // The same utility object first fails on a file that is not XML and then succeeds once the
    // file is fixed, so a failed load is not remembered and the next lookup reads the file again.
    writeFile("kvmsgs.xml", "not a catalogue");
    CScanUtility utility(&config_);
    std::string out;
    EXPECT_EQ(utility.getMessage(87, out), 66);
    writeFile("kvmsgs.xml", kCatalogue);
    EXPECT_EQ(utility.getMessage(87, out), 0);
    EXPECT_EQ(out, "INI file loaded");
    // Loaded once for the run: a later change of the file is not seen.
    fs::remove("kvmsgs.xml");
    EXPECT_EQ(utility.getMessage(98, out), 0);
    EXPECT_EQ(out, "Reading section %d");
}

TEST(ErrorCodeDescription, SystemTextOnOneLine)
{
    CConfigParam config;
    CScanUtility utility(&config);
    // The codes include 0 and the unknown 123456 beside common errno values; the expected text is
    // whatever std::strerror gives, and the returned length must match out.size().
    for (const int code : {ENOENT, EACCES, EIO, EBUSY, 0, 123456}) {
        SCOPED_TRACE(code);
        std::string out = "old";
        const std::uint32_t length = utility.getErrorCodeDescription(static_cast<std::uint32_t>(code), out);
        EXPECT_EQ(length, out.size());
        EXPECT_EQ(out, std::strerror(code));
        EXPECT_EQ(out.find('\n'), std::string::npos);
    }
}

} // namespace
} // namespace logtest
