// validateConfig of a serial run: the EEPROM section, [MISC], the flash section and the
// push/pull combinations, each failure with its code and message, the defaults the checks
// fill in, and the order in which the checks decide.
#include <functional>

#include "SerialBench.h"

namespace serialtest {
namespace {

// Every test starts from a configuration that passes validateConfig. The link is bound, the five
// id bytes are parsed as they stand, and the sections "00" get every file name the checks ask for.
class SerialValidationTest : public SerialBench {
protected:
    void SetUp() override
    {
        SerialBench::SetUp();
        // ASSERT inside SetUp ends the test at once if binding or id parsing fails, so no check
        // runs against a half-built bench.
        ASSERT_EQ(openOperatingLink(), 0);
        const std::uint8_t ids[] = {0x00, 0x00, 0x01, 0x01, 0x00};
        ASSERT_EQ(commands->parseIds(ids), 0);
        flash = config.addFlashParam("00");
        flash->setPushFilename("image.bin");
        flash->setPullFilename("pulled.bin");
        eeprom = config.addEepromParam("00");
        eeprom->setPushFilename("ee.bin");
        eeprom->setPullFilename("ee-pulled.bin");
        eeprom->setEeUserDefinitionFile("ee.def");
    }

    CFlashParam* flash = nullptr;
    CEepromParam* eeprom = nullptr;
};

TEST_F(SerialValidationTest, SoundConfigurationPassesWithItsDefaultsFilledIn)
{
    flash->setPushFileMode(false);
    EXPECT_EQ(commands->validateConfig(), 0);
    EXPECT_EQ(flash->getMaxDataSize(), 1024);
    EXPECT_EQ(flash->getMaxUpdateSize(), 1024);
    EXPECT_EQ(flash->getEraseByte(), 255);
    EXPECT_EQ(flash->getFlashMsgWait(), 30);
    EXPECT_EQ(flash->getFlashModeWait(), 5);
    EXPECT_EQ(flash->getFlashRetry(), 10);
    EXPECT_EQ(flash->getCrcTableSectionSize(), 16384u);
    EXPECT_TRUE(flash->getPushFileMode()) << "the flash section's file modes are always on";
    EXPECT_EQ(eeprom->getEepromSize(), 512);
    EXPECT_EQ(eeprom->getEepromSection(), 192);
}

struct Row {
    const char* name;
    std::function<void(CConfigParam&, CFlashParam&, CEepromParam&)> change;
    std::uint16_t result;
    // 0 means that no error line is expected in the log.
    int message; // 0: none expected
};

const std::vector<Row>& rows()
{
    using C = CConfigParam&;
    using F = CFlashParam&;
    using E = CEepromParam&;
    // The table is built once. Its codes go by section: EEPROM 5, [MISC] 6, flash 4, push/pull
    // combinations 32. The message id equals the code, except for missing files (178, 179) and the
    // combinations. Bounds are tested on both sides: MsgWait 4 and 181 fail while 180 passes, and
    // FlashMsgWait 2 and 31 fail while 3 passes.
    static const std::vector<Row> table = {
        // EEPROM section
        {"EepromSize1024", [](C, F, E e) { e.setEepromSize(1024); }, 5, 5},
        {"EepromSection191", [](C, F, E e) { e.setEepromSection(191); }, 5, 5},
        {"EepromWithoutUserDefinition", [](C, F, E e) { e.setEeUserDefinitionFile(nullptr); }, 5, 178},
        {"EepromWithoutPullFile", [](C, F, E e) { e.setPullFilename(nullptr); }, 5, 178},
        {"EepromSizeAndFileBothWrong", [](C, F, E e) {
             // With both the size and a file wrong, 178 must be logged. The loop in the test lets
             // message 5 appear beside it only for this message.
             e.setEepromSize(256);
             e.setPushFilename(nullptr);
         }, 5, 178},
        // [MISC]
        {"MsgWait4", [](C c, F, E) { c.getMiscParam()->setMsgWait(4); }, 6, 6},
        {"MsgWait180", [](C c, F, E) { c.getMiscParam()->setMsgWait(180); }, 0, 0},
        {"MsgWait181", [](C c, F, E) { c.getMiscParam()->setMsgWait(181); }, 6, 6},
        {"TraceLevel3", [](C c, F, E) { c.getMiscParam()->setTraceLevel(3); }, 6, 6},
        // Flash section
        {"DataSizeBelowUpdateSize", [](C, F f, E) {
             f.setMaxDataSize(512);
             f.setMaxUpdateSize(1024);
         }, 4, 4},
        {"BothSizes2048", [](C, F f, E) {
             f.setMaxDataSize(2048);
             f.setMaxUpdateSize(2048);
         }, 4, 4},
        {"EraseByte254", [](C, F f, E) { f.setEraseByte(254); }, 4, 4},
        {"CompressionByte1", [](C, F f, E) { f.setCompressionByte(1); }, 4, 4},
        {"FlashMsgWait2", [](C, F f, E) { f.setFlashMsgWait(2); }, 4, 4},
        {"FlashMsgWait3", [](C, F f, E) { f.setFlashMsgWait(3); }, 0, 0},
        {"FlashMsgWait31", [](C, F f, E) { f.setFlashMsgWait(31); }, 4, 4},
        {"CrcTableSection1", [](C, F f, E) { f.setCrcTableSection(1); }, 4, 4},
        {"CrcTableOffset", [](C, F f, E) { f.setCrcTableSectionOffset(16); }, 4, 4},
        {"CrcTableSize8192", [](C, F f, E) { f.setCrcTableSectionSize(8192); }, 4, 4},
        {"FlashModeWait4OnRs232", [](C, F f, E) { f.setFlashModeWait(4); }, 4, 4},
        {"FlashModeWait4OnQlxUsb", [](C c, F f, E) {
             c.getCurrentComParam()->setPortType("QLX-USB");
             f.setFlashModeWait(4);
         }, 4, 4},
        {"FlashModeWait4OnOtherLink", [](C c, F f, E) {
             c.getCurrentComParam()->setPortType("IBM-USB");
             f.setFlashModeWait(4);
         }, 0, 0},
        {"FlashWithoutPullFile", [](C, F f, E) { f.setPullFilename(nullptr); }, 4, 179},
        // Push and pull requests
        {"FlashPushAndPull", [](C, F f, E) {
             f.setPushFlag(true);
             f.setPullFlag(true);
         }, 32, 182},
        {"EepromPullWithoutPullFileMode", [](C, F, E e) {
             e.setPullFlag(true);
             e.setPullFileMode(false);
         }, 32, 183},
        {"EepromPushWithoutPushFileMode", [](C, F, E e) {
             e.setPushFlag(true);
             e.setPushFileMode(false);
         }, 32, 184},
        {"EepromPushAndPull", [](C, F, E e) {
             e.setPushFlag(true);
             e.setPullFlag(true);
         }, 32, 334},
        {"FlashPushWithEepromPull", [](C, F f, E e) {
             // Pushing the flash while pulling the EEPROM is an accepted mix, unlike both
             // directions on one section.
             f.setPushFlag(true);
             e.setPullFlag(true);
         }, 0, 0},
        // The first failing check decides.
        {"EepromBeforeMisc", [](C c, F, E e) {
             // These three rows fix the order of the checks: EEPROM, then [MISC], then flash, then
             // the combinations, each reporting only its own code.
             e.setEepromSize(1);
             c.getMiscParam()->setTraceLevel(9);
         }, 5, 5},
        {"MiscBeforeFlash", [](C c, F f, E) {
             c.getMiscParam()->setTraceLevel(9);
             f.setEraseByte(1);
         }, 6, 6},
        {"FlashBeforeCombinations", [](C, F f, E) {
             f.setEraseByte(1);
             f.setPushFlag(true);
             f.setPullFlag(true);
         }, 4, 4},
    };
    return table;
}

// Failure output prints the row's name instead of the raw bytes of the struct, which holds a
// std::function.
void PrintTo(const Row& row, std::ostream* os)
{
    *os << row.name;
}

class SerialValidationRowTest : public SerialValidationTest, public ::testing::WithParamInterface<Row> {};

TEST_P(SerialValidationRowTest, GivesTheFirstFailingCodeWithItsMessage)
{
    const Row& row = GetParam();
    row.change(config, *flash, *eeprom);
    EXPECT_EQ(commands->validateConfig(), row.result);
    if (row.message != 0) {
        // An error line holds SEV_ERROR, three spaces, then the message text.
        EXPECT_TRUE(logHas(std::string(SEV_ERROR) + "   " + logged(row.message))) << logText();
    }
    // Only the deciding check speaks.
    for (const int other : {4, 5, 6, 178, 179, 182, 183, 184, 334}) {
        if (other != row.message && !(row.message == 178 && other == 5)) {
            // The "\n" matches only a bare message text at the end of a line, so "[M4]\n" is not
            // found inside a line such as "[M4] 12".
            EXPECT_FALSE(logHas(logged(other) + "\n")) << "message " << other;
        }
    }
}

std::string rowName(const ::testing::TestParamInfo<Row>& row)
{
    // The name becomes the parameter suffix, as in
    // EveryCheck/SerialValidationRowTest.GivesTheFirstFailingCodeWithItsMessage/EepromSize1024.
    return row.param.name;
}

INSTANTIATE_TEST_SUITE_P(EveryCheck, SerialValidationRowTest, ::testing::ValuesIn(rows()), rowName);

TEST_F(SerialValidationTest, PushAndPullOfTheEepromIsShownOnTheConsole)
{
    eeprom->setPushFlag(true);
    eeprom->setPullFlag(true);
    // Message 334 is expected on stdout as well as in the log, so the output is captured around
    // the call.
    testing::internal::CaptureStdout();
    EXPECT_EQ(commands->validateConfig(), 32);
    EXPECT_NE(testing::internal::GetCapturedStdout().find(logged(334)), std::string::npos);
}

TEST_F(SerialValidationTest, MissingSectionsForTheScannersMapsFailWithoutACrash)
{
    // These ids ask for sections that SetUp never added. The EEPROM check runs first and fails
    // with 5; once EEPROMID02 exists, the failure moves on to the flash check with 4.
    const std::uint8_t ids[] = {0x01, 0x02, 0x01, 0x01, 0x00};
    ASSERT_EQ(commands->parseIds(ids), 0);
    EXPECT_EQ(commands->validateConfig(), 5) << "no EEPROMID02";
    config.addEepromParam("02")->setPushFilename("a");
    config.getEepromParam("02")->setPullFilename("b");
    config.getEepromParam("02")->setEeUserDefinitionFile("c");
    EXPECT_EQ(commands->validateConfig(), 4) << "no FLASHID01";
}

} // namespace
} // namespace serialtest
