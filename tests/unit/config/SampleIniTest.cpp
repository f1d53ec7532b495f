// The sample INI shipped in data/ reads without error and holds the settings that the
// serial command set's configuration check demands of an RS-232 scanner with flash map 00
// and EEPROM map 00.
#include <filesystem>
#include <string>

#include "IniTestSupport.h"

namespace {

class SampleIniTest : public initest::IniFixture {};

TEST_F(SampleIniTest, ReadsAndMeetsTheSerialConfigurationCheck)
{
    // The path is built from the QLXKV_SOURCE_DIR macro, so the test reads the shipped sample in
    // the source tree whatever the working directory is.
    const std::string sample = initest::readFile(std::filesystem::path(QLXKV_SOURCE_DIR) / "data" / "qlxflash.ini");
    ASSERT_FALSE(sample.empty());
    // readIni must return 0. On any other result the fixture's log text is streamed into the
    // failure message. Every later check reads the parsed configuration, so the asserts stop the
    // test at once.
    ASSERT_EQ(readIni(sample), 0) << logText();

    const CFlashComParam& flashCom = *config_.getFlashComParam();
    EXPECT_EQ(flashCom.getBaud(), 115200u);
    EXPECT_EQ(flashCom.getDataBits(), 8);
    EXPECT_EQ(flashCom.getStopBits(), 1);
    EXPECT_STREQ(flashCom.getParity(), "NONE");
    EXPECT_STREQ(flashCom.getSwFlow(), "NONE");

    // The current link must be RS-232 at 9600 baud, 7 data bits, odd parity, 1 stop bit, with
    // hardware flow, terminator byte 3 with a BCC and no prefix byte. Only the COM port number is
    // left open, as long as it is at least 1.
    const CCurrentComParam& current = *config_.getCurrentComParam();
    EXPECT_STREQ(current.getPortType(), "RS-232");
    EXPECT_EQ(current.getBaud(), 9600u);
    EXPECT_EQ(current.getDataBits(), 7);
    EXPECT_EQ(current.getStopBits(), 1);
    EXPECT_STREQ(current.getParity(), "ODD");
    EXPECT_STREQ(current.getSwFlow(), "HARDWARE");
    EXPECT_EQ(current.getTerminatorByte(), 3);
    EXPECT_TRUE(current.useBcc());
    EXPECT_EQ(current.getPrefixByte(), 0);
    EXPECT_GE(current.getComPort(), 1);

    const CMiscParam& misc = *config_.getMiscParam();
    // Only ranges are checked for these values: message wait 5 to 180, trace level at most 2,
    // enumerate wait 1 to 120.
    EXPECT_GE(misc.getMsgWait(), 5);
    EXPECT_LE(misc.getMsgWait(), 180);
    EXPECT_LE(misc.getTraceLevel(), 2);
    EXPECT_STREQ(misc.getLanguage(), "ENU");
    EXPECT_GE(misc.getEnumerateWait(), 1);
    EXPECT_LE(misc.getEnumerateWait(), 120);

    // Parameter sets are looked up by map id given as a string. A null result means the sample has
    // no flash map 00, and the assert stops the test before the dereferences below.
    const CFlashParam* flash = config_.getFlashParam("00");
    ASSERT_NE(flash, nullptr);
    // Data size must equal update size, update size must lie in 1024..2048 and data size must be
    // at most 1024. Together these pin both sizes to exactly 1024.
    EXPECT_EQ(flash->getMaxDataSize(), flash->getMaxUpdateSize());
    EXPECT_GE(flash->getMaxUpdateSize(), 1024);
    EXPECT_LE(flash->getMaxUpdateSize(), 2048);
    EXPECT_EQ(flash->getMaxUpdateSize() % 2, 0);
    EXPECT_LE(flash->getMaxDataSize(), 1024);
    EXPECT_EQ(flash->getEraseByte(), 0xFF);
    EXPECT_EQ(flash->getCompressionByte(), 0);
    EXPECT_GE(flash->getFlashMsgWait(), 3);
    EXPECT_LE(flash->getFlashMsgWait(), 30);
    EXPECT_GE(flash->getFlashModeWait(), 5);
    EXPECT_EQ(flash->getCrcTableSection(), 0);
    EXPECT_EQ(flash->getCrcTableSectionOffset(), 0u);
    EXPECT_EQ(flash->getCrcTableSectionSize(), 0x4000u);
    EXPECT_NE(flash->getPushFilename(), nullptr);
    EXPECT_NE(flash->getPullFilename(), nullptr);
    // Push and pull may not both be set; either one alone, or neither, passes.
    EXPECT_FALSE(flash->getPushFlag() && flash->getPullFlag());

    const CEepromParam* eeprom = config_.getEepromParam("00");
    ASSERT_NE(eeprom, nullptr);
    EXPECT_EQ(eeprom->getEepromSize(), 512);
    EXPECT_EQ(eeprom->getEepromSection(), 0xC0);
    EXPECT_NE(eeprom->getPushFilename(), nullptr);
    EXPECT_NE(eeprom->getPullFilename(), nullptr);
    EXPECT_NE(eeprom->getEeUserDefinitionFile(), nullptr);
    EXPECT_FALSE(eeprom->getPushFlag() && eeprom->getPullFlag());
    // A set pull flag needs a pull file mode, and a set push flag needs a push file mode. With the
    // flag clear, the mode is not checked.
    EXPECT_FALSE(eeprom->getPullFlag() && !eeprom->getPullFileMode());
    EXPECT_FALSE(eeprom->getPushFlag() && !eeprom->getPushFileMode());
}

} // namespace
