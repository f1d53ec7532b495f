// The configuration model: defaults, owned texts, and the id and section tables.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/config/ConfigParam.h"

namespace {

TEST(ConfigDefaults, FreshObjectsHoldTheDocumentedDefaults)
{
    // Text fields start as nullptr rather than as empty strings; ConfigTexts below treats these as
    // two different states.
    const CMiscParam misc;
    EXPECT_STREQ(misc.getLogfileExtension(), ".log");
    EXPECT_EQ(misc.getMaxLogfileSize(), 20828160u);
    EXPECT_EQ(misc.getMinLogfileSize(), 0u);
    EXPECT_EQ(misc.getEnumerateWait(), 7);
    EXPECT_EQ(misc.getMsgWait(), 0);
    EXPECT_EQ(misc.getTraceLevel(), 0);
    EXPECT_FALSE(misc.useDevcon());
    EXPECT_EQ(misc.getLogPath(), nullptr);
    EXPECT_EQ(misc.getFilename(), nullptr);
    EXPECT_EQ(misc.getLanguage(), nullptr);

    const CFlashParam flash;
    EXPECT_TRUE(flash.getPushFileMode());
    EXPECT_TRUE(flash.getPullFileMode());
    EXPECT_FALSE(flash.getPushFlag());
    EXPECT_FALSE(flash.getPullFlag());
    EXPECT_FALSE(flash.getFlashOverride());
    EXPECT_FALSE(flash.getSectionOverride());
    EXPECT_EQ(flash.getMaxDataSize(), 0);
    EXPECT_EQ(flash.getCrcTableSectionSize(), 0u);
    EXPECT_EQ(flash.getPushFilename(), nullptr);
    EXPECT_EQ(flash.getPullFilename(), nullptr);

    const CEepromParam eeprom;
    EXPECT_TRUE(eeprom.getPushFileMode());
    EXPECT_TRUE(eeprom.getPullFileMode());
    EXPECT_FALSE(eeprom.getPushFlag());
    EXPECT_FALSE(eeprom.getPullFlag());
    EXPECT_EQ(eeprom.getEeUserDefinitionFile(), nullptr);

    const CCurrentComParam current;
    EXPECT_FALSE(current.useBcc());
    EXPECT_EQ(current.getPortType(), nullptr);
    EXPECT_EQ(current.getTerminatorByte(), 0);

    // Not const, since the getters return pointers through which values are set. The section
    // objects exist from construction, while the flash map, error reply and section table start
    // empty.
    CConfigParam config;
    EXPECT_NE(config.getMiscParam(), nullptr);
    EXPECT_NE(config.getFlashComParam(), nullptr);
    EXPECT_NE(config.getCurrentComParam(), nullptr);
    EXPECT_NE(config.getUsbParam(), nullptr);
    EXPECT_EQ(config.getFlashMap(), nullptr);
    EXPECT_EQ(config.getErrorReply(), nullptr);
    EXPECT_FALSE(config.supportsCrc32());
    EXPECT_FALSE(config.getGUIOption());
    EXPECT_EQ(config.getSectionCount(), 0);
    EXPECT_EQ(config.getFlashSections(), 0);
    EXPECT_EQ(config.getFlashSectionParam(), nullptr);
}

// A text setter keeps its own copy: the caller's buffer may change or go away.
TEST(ConfigTexts, SettersCopyAndNullReturnsTheFieldToUnset)
{
    CConfigParam config;
    // The buffer is overwritten after three fields, held by two different owners, were set from
    // it. Each getter still returns "0A", so each setter stores a copy of the text.
    char buffer[8];
    std::strcpy(buffer, "0A");
    config.setFlashMap(buffer);
    config.setErrorReply(buffer);
    config.getCurrentComParam()->setPortType(buffer);
    std::strcpy(buffer, "FF");
    EXPECT_STREQ(config.getFlashMap(), "0A");
    EXPECT_STREQ(config.getErrorReply(), "0A");
    EXPECT_STREQ(config.getCurrentComParam()->getPortType(), "0A");

    // Set but empty is not the same as never set.
    config.setEepromMap("");
    ASSERT_NE(config.getEepromMap(), nullptr);
    EXPECT_STREQ(config.getEepromMap(), "");

    config.setFlashMap(nullptr);
    EXPECT_EQ(config.getFlashMap(), nullptr);
}

TEST(ConfigTexts, SectionObjectSettersCopyTheValues)
{
    CConfigParam config;
    CMiscParam misc;
    misc.setLanguage("ENU");
    misc.setTraceLevel(2);
    config.setMiscParam(misc);
    // Changing misc's language after the set checks that the text itself is kept apart, not only
    // the object holding it.
    misc.setLanguage("DEU");
    EXPECT_STREQ(config.getMiscParam()->getLanguage(), "ENU");
    EXPECT_EQ(config.getMiscParam()->getTraceLevel(), 2);
}

TEST(ConfigTables, AddingAnIdTwiceKeepsOneEntryWithItsFields)
{
    CConfigParam config;
    // addFlashParam returns the existing entry for a known id instead of adding one. The later
    // call for "00" therefore gets the object set to 1024, the count stays 2, and the pointer
    // equals getFlashParam("00"). The EEPROM table behaves the same way.
    config.addFlashParam("00")->setMaxDataSize(1024);
    config.addFlashParam("01");
    CFlashParam* again = config.addFlashParam("00");
    EXPECT_EQ(config.getFlashParamCount(), 2);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->getMaxDataSize(), 1024);
    EXPECT_EQ(config.getFlashParam("00"), again);
    EXPECT_STREQ(config.getFlashParam("01")->getId(), "01");

    config.addEepromParam("00")->setEepromSize(512);
    config.addEepromParam("00");
    EXPECT_EQ(config.getEepromParamCount(), 1);
    EXPECT_EQ(config.getEepromParam("00")->getEepromSize(), 512);
}

TEST(ConfigTables, IdsCompareAsWholeCaseSensitiveStrings)
{
    CConfigParam config;
    EXPECT_EQ(config.getFlashParam("00"), nullptr); // empty table
    EXPECT_EQ(config.getEepromParam("00"), nullptr);
    config.addFlashParam("00");
    config.addFlashParam("0a");
    config.addEepromParam("00");
    // Every one of these misses, because ids are compared as exact strings: no number parsing, no
    // case folding and no trimming.
    for (const char* id : {"0", "000", "0A", "", " 00"}) {
        EXPECT_EQ(config.getFlashParam(id), nullptr) << id;
    }
    EXPECT_EQ(config.getEepromParam("0"), nullptr);
    EXPECT_NE(config.getFlashParam("0a"), nullptr);
    EXPECT_EQ(config.getFlashParam(nullptr), nullptr);
    // A null id adds nothing and returns nullptr, so the count stays at the two entries added
    // above.
    EXPECT_EQ(config.addFlashParam(nullptr), nullptr);
    EXPECT_EQ(config.getFlashParamCount(), 2);
}

TEST(ConfigTables, RemovingDropsEveryMatchAndKeepsTheOrderOfTheRest)
{
    CConfigParam config;
    // Each retry value is the id's last digit plus 10 ("00" gives 10, "02" gives 12). This lets
    // the survivors of the removal be checked by their values as well as by their ids.
    for (const char* id : {"00", "01", "02"})
        config.addFlashParam(id)->setFlashRetry(static_cast<std::uint16_t>(id[1] - '0' + 10));
    config.removeFlashParam("01");
    EXPECT_EQ(config.getFlashParamCount(), 2);
    EXPECT_EQ(config.getFlashParam("01"), nullptr);
    EXPECT_EQ(config.getFlashParam("00")->getFlashRetry(), 10);
    EXPECT_EQ(config.getFlashParam("02")->getFlashRetry(), 12);
    config.removeFlashParam("07"); // absent: nothing changes
    EXPECT_EQ(config.getFlashParamCount(), 2);

    config.addEepromParam("00");
    config.removeEepromParam("00");
    EXPECT_EQ(config.getEepromParamCount(), 0);
    EXPECT_EQ(config.getEepromParam("00"), nullptr);
}

TEST(ConfigTables, SectionsAreKeyedByNumberAndCounted)
{
    CConfigParam config;
    EXPECT_EQ(config.getFlashSectionParam(0), nullptr);
    // Each new section carries its number, with CRC 0 and the update flag off.
    for (std::uint16_t n : {0, 1, 2}) {
        CFlashSectionParam* section = config.addFlashSectionParam(n);
        ASSERT_NE(section, nullptr);
        EXPECT_EQ(section->getSectionNumber(), n);
        EXPECT_EQ(section->getCrc(), 0);
        EXPECT_FALSE(section->getUpdateFlag());
    }
    // Setting section 1 leaves sections 0 and 2 at CRC 0, so every section is its own object.
    config.getFlashSectionParam(1)->setCrc(0xBEEF);
    config.getFlashSectionParam(1)->setOffset(0x4000);
    EXPECT_EQ(config.getFlashSectionParam(0)->getCrc(), 0);
    EXPECT_EQ(config.getFlashSectionParam(2)->getCrc(), 0);
    EXPECT_EQ(config.getSectionCount(), 3);

    // Adding section 1 again neither adds nor resets it.
    CFlashSectionParam* again = config.addFlashSectionParam(1);
    EXPECT_EQ(config.getSectionCount(), 3);
    EXPECT_EQ(again->getCrc(), 0xBEEF);
    EXPECT_EQ(again->getOffset(), 0x4000u);

    // Without an argument the getter returns the table's first entry, which here is section 0.
    // Number 3 was never added, so asking for it gives nullptr.
    EXPECT_EQ(config.getFlashSectionParam(), config.getFlashSectionParam(0));
    EXPECT_EQ(config.getFlashSectionParam(3), nullptr);
}

// The table's first entry is the first added, whatever its number.
TEST(ConfigTables, FirstSectionIsTheFirstAdded)
{
    CConfigParam config;
    // Section 5 is added before section 0, so the getter without an argument returns the first
    // position in the table, not section number 0.
    config.addFlashSectionParam(5);
    config.addFlashSectionParam(0);
    ASSERT_NE(config.getFlashSectionParam(), nullptr);
    EXPECT_EQ(config.getFlashSectionParam()->getSectionNumber(), 5);
}

} // namespace
