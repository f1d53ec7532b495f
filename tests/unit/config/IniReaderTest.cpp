// The INI reader: grammar, value forms, file name and log rules, result codes and the
// messages that reach the log. Each case is an INI text, the result it must give, the
// messages that must and must not appear in the log, and the fields it must leave.
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "IniTestSupport.h"

namespace {

using initest::IniFixture;
namespace fs = std::filesystem;

// One row of the parameterized table: the INI text written to qlxflash.ini, the code
// processIniFile must return, the message ids searched for in the log, and an optional check of
// the filled configuration. The name becomes the gtest test name through caseName, so within one
// instantiation it must be unique and hold only letters, digits or underscores.
struct IniCase {
    const char* name;
    std::string ini;
    // 0 means success; the tables use 2 to 7 for a refused key in a section and 32 for a key
    // before any header.
    std::uint16_t result;
    // Ids are matched as "<M80>" tags, closing bracket included, so an id such as 8 can never
    // match inside the tag of 80.
    std::vector<int> logged;
    std::vector<int> notLogged;
    // May be empty. It runs on the fixture's config_ after the log checks; an ASSERT inside the
    // lambda leaves only the lambda, not the test.
    std::function<void(CConfigParam&)> check;
};

// gtest finds this overload by argument-dependent lookup when it prints a parameter, so a failure
// shows the row's name rather than a byte dump of the struct.
void PrintTo(const IniCase& c, std::ostream* out) { *out << c.name; }

// The fixture supplies readIni, logText, tag and config_; WithParamInterface supplies GetParam, so
// this one body runs for every row of the four tables below.
class IniCaseTest : public IniFixture, public ::testing::WithParamInterface<IniCase> {};

TEST_P(IniCaseTest, ReadsAsExpected)
{
    const IniCase& c = GetParam();
    EXPECT_EQ(readIni(c.ini), c.result);
    // Read once, after the read, so every search sees the same text. It gathers every log file
    // under the working directory, including one moved into a LOGPATH folder.
    const std::string log = logText();
    // Each expected id must appear at least once; its position and count are not checked.
    for (int id : c.logged)
        EXPECT_NE(log.find(tag(id)), std::string::npos) << "message " << id << " missing from:\n" << log;
    // Each listed id must be absent, which shows that reading stopped before a later refused line
    // or that a report was not given.
    for (int id : c.notLogged)
        EXPECT_EQ(log.find(tag(id)), std::string::npos) << "message " << id << " unexpected in:\n" << log;
    // A successful read is confirmed; a failed one is not.
    if (c.result == 0)
        EXPECT_NE(log.find(tag(87)), std::string::npos) << log;
    else
        EXPECT_EQ(log.find(tag(87)), std::string::npos) << log;
    // The fields are checked last, so a row whose check is empty asserts only the result and the
    // log.
    if (c.check)
        c.check(config_);
}

// Gives test names such as Results/IniCaseTest.ReadsAsExpected/UnknownFlashKey.
std::string caseName(const ::testing::TestParamInfo<IniCase>& info) { return info.param.name; }

// Shorthands for the lambdas. They dereference the getter's pointer directly, whereas the per-id
// lookups getFlashParam and getEepromParam are guarded with ASSERT_NE first.
CFlashComParam& flashCom(CConfigParam& c) { return *c.getFlashComParam(); }
CCurrentComParam& currentCom(CConfigParam& c) { return *c.getCurrentComParam(); }
CMiscParam& misc(CConfigParam& c) { return *c.getMiscParam(); }

// Every failure result with its message: the first refused line decides.
const IniCase kResultCases[] = {
    {"UnknownFlashKey", "[FLASHID00]\nBOGUS=1\n", 4, {80}, {81, 82, 83, 84, 85, 86}, {}},
    {"UnknownEepromKey", "[EEPROMID00]\nBOGUS=1\n", 5, {81}, {80, 82, 83, 84, 85, 86}, {}},
    {"UnknownFlashComKey", "[FLASH COM]\nBOGUS=1\n", 2, {82}, {80, 81, 83, 84, 85, 86}, {}},
    {"UnknownCurrentComKey", "[CURRENT COM]\nBOGUS=1\n", 3, {83}, {80, 81, 82, 84, 85, 86}, {}},
    {"UnknownMiscKey", "[MISC]\nBOGUS=1\n", 6, {84}, {80, 81, 82, 83, 85, 86}, {}},
    {"UnknownUsbKey", "[USB]\nBOGUS=1\n", 7, {85}, {80, 81, 82, 83, 84, 86}, {}},
    {"KeyBeforeAnyHeader", "BAUD=9600\n[FLASH COM]\nBAUD=9600\n", 32, {86}, {82, 88, 89},
     [](CConfigParam& c) { EXPECT_EQ(flashCom(c).getBaud(), 0u); }},
    // An unknown header is a key line of the section it stands in.
    {"UnknownHeaderIsAKeyLine", "[MISC]\n[OTHER]\n", 6, {84}, {}, {}},
    {"StopsAtFirstFailureKeepingEarlierLines", "[FLASH COM]\nBAUD=9600\nBOGUS=1\nDATABITS=8\n[MISC]\nBOGUS=2\n", 2,
     {82}, {84},
     [](CConfigParam& c) {
         // BAUD sits before the refused BOGUS line and is kept, so lines already read are not
         // rolled back.
         EXPECT_EQ(flashCom(c).getBaud(), 9600u);
         // DATABITS follows the refused line and is never reached. The [MISC] BOGUS=2 line is not
         // reached either, which is why 84 must be absent.
         EXPECT_EQ(flashCom(c).getDataBits(), 0);
     }},
};
// Each failing section has its own code and message: flash id 4 with 80, EEPROM id 5 with 81,
// FLASH COM 2 with 82, CURRENT COM 3 with 83, MISC 6 with 84, USB 7 with 85, and a key before any
// header 32 with 86.
INSTANTIATE_TEST_SUITE_P(Results, IniCaseTest, ::testing::ValuesIn(kResultCases), caseName);

// Line forms: indentation, comments, case, key prefixes, line ends, repeated headers and keys that
// are read but not stored.
const IniCase kGrammarCases[] = {
    {"IndentedKeyIsIgnored", "[FLASH COM]\n  BAUD=57600\n\tBOGUS\n", 0, {}, {82},
     [](CConfigParam& c) { EXPECT_EQ(flashCom(c).getBaud(), 0u); }},
    {"UnindentedKeyIsRead", "[FLASH COM]\nBAUD=57600\n", 0, {}, {},
     [](CConfigParam& c) { EXPECT_EQ(flashCom(c).getBaud(), 57600u); }},
    {"SemicolonIsNoComment", "[FLASH COM]\n; BAUD=1\n", 2, {82}, {}, {}},
    {"DoubleSlashIsAComment", "[FLASH COM]\n// BAUD=1; anything\nBAUD=9600\n", 0, {}, {},
     [](CConfigParam& c) { EXPECT_EQ(flashCom(c).getBaud(), 9600u); }},
    {"KeysAndHeadersInAnyCaseBlanksAroundValue", "[flash com]\nbaud = 19200 \n", 0, {}, {},
     [](CConfigParam& c) { EXPECT_EQ(flashCom(c).getBaud(), 19200u); }},
    {"KeyMatchedByPrefix", "[FLASH COM]\nBAUDRATE=38400\n", 0, {}, {},
     [](CConfigParam& c) { EXPECT_EQ(flashCom(c).getBaud(), 38400u); }},
    {"KeyWithoutEqualsSetsNothing", "[FLASH COM]\nBAUD\nPARITY none\n", 0, {}, {},
     [](CConfigParam& c) {
         // A key line without '=' is neither stored nor refused: the result is 0 and 82 is absent.
         EXPECT_EQ(flashCom(c).getBaud(), 0u);
         // Without a value, PARITY keeps its null pointer rather than an empty string.
         EXPECT_EQ(flashCom(c).getParity(), nullptr);
     }},
    {"HeaderTextAfterTheNameIsIgnored", "[MISC] trailing words\nTRACELEVEL=2\n", 0, {}, {},
     [](CConfigParam& c) { EXPECT_EQ(misc(c).getTraceLevel(), 2); }},
    {"LowerCaseFlashHeaderSelectsItsId", "[flashid07]\nFLASHRETRY=3\n", 0, {}, {},
     [](CConfigParam& c) {
         // The lower-case header still selects a flash entry, keyed "07".
         ASSERT_NE(c.getFlashParam("07"), nullptr);
         EXPECT_EQ(c.getFlashParam("07")->getFlashRetry(), 3);
         // The header creates exactly one entry.
         EXPECT_EQ(c.getFlashParamCount(), 1);
     }},
    // Flash maps are upper-case hex, so the id is taken upper-cased.
    {"HexLetterIdIsUpperCased", "[FlashId0a]\nFLASHRETRY=4\n[eepromid0b]\nEEPROMSIZE=512\n", 0, {}, {},
     [](CConfigParam& c) {
         ASSERT_NE(c.getFlashParam("0A"), nullptr);
         EXPECT_EQ(c.getFlashParam("0A")->getFlashRetry(), 4);
         // The lookup is not case-insensitive: only the upper-cased key "0A" exists.
         EXPECT_EQ(c.getFlashParam("0a"), nullptr);
         ASSERT_NE(c.getEepromParam("0B"), nullptr);
         EXPECT_EQ(c.getEepromParam("0B")->getEepromSize(), 512);
     }},
    {"SecondHeaderSelectsTheFirstEntry",
     "[FLASHID00]\nMAXDATASIZE=1024\n[MISC]\nTRACELEVEL=1\n[FLASHID00]\nFLASHRETRY=9\n", 0, {}, {},
     [](CConfigParam& c) {
         // Reopening [FLASHID00] after [MISC] selects the existing entry instead of adding a
         // second one.
         EXPECT_EQ(c.getFlashParamCount(), 1);
         // The key from the first block survives the second block.
         EXPECT_EQ(c.getFlashParam("00")->getMaxDataSize(), 1024);
         EXPECT_EQ(c.getFlashParam("00")->getFlashRetry(), 9);
     }},
    {"HeadersCreateEntriesWithoutKeys", "[FLASHID00]\n[FLASHID01]\n[EEPROMID00]\n", 0, {}, {},
     [](CConfigParam& c) {
         EXPECT_EQ(c.getFlashParamCount(), 2);
         EXPECT_EQ(c.getEepromParamCount(), 1);
         // An entry created by a bare header reads back push file mode as true.
         EXPECT_TRUE(c.getFlashParam("01")->getPushFileMode());
     }},
    {"CarriageReturnsBeforeLineFeedsAreDropped", "[FLASH COM]\r\nPARITY=none\r\nBAUD=115200\r\n\r\n", 0, {}, {},
     [](CConfigParam& c) {
         // With CRLF the value is "none" rather than "none\r", and the stored parity is
         // upper-cased.
         EXPECT_STREQ(flashCom(c).getParity(), "NONE");
         EXPECT_EQ(flashCom(c).getBaud(), 115200u);
     }},
    {"LastLineWithoutLineFeed", "[MISC]\nTRACELEVEL=2", 0, {}, {},
     [](CConfigParam& c) { EXPECT_EQ(misc(c).getTraceLevel(), 2); }},
    {"EmptyFileIsValid", "", 0, {}, {}, [](CConfigParam& c) { EXPECT_EQ(c.getFlashParamCount(), 0); }},
    {"IgnoredCurrentComKeys", "[CURRENT COM]\nIRQ=4\nPHYSICALADDRESS=\nCOMPORT=3\n", 0, {}, {},
     [](CConfigParam& c) { EXPECT_EQ(currentCom(c).getComPort(), 3); }},
    {"IgnoredKeysBelongToCurrentComOnly", "[MISC]\nIRQ=4\n", 6, {84}, {}, {}},
    {"UsagePageIsNotTakenForUsage", "[USB]\nUSAGEPAGE=FF45\nUSAGE=4A00\n", 0, {}, {},
     [](CConfigParam& c) {
         // Keys match by prefix (BAUDRATE sets BAUD), and USAGEPAGE also begins with USAGE. These
         // two checks show FF45 lands only in the usage page and 4A00 only in the usage.
         EXPECT_EQ(c.getUsbParam()->getUsagePage(), 0xFF45u);
         EXPECT_EQ(c.getUsbParam()->getUsage(), 0x4A00u);
     }},
};
// Grammar rows run under the prefix Grammar/ through the same test body.
INSTANTIATE_TEST_SUITE_P(Grammar, IniCaseTest, ::testing::ValuesIn(kGrammarCases), caseName);

// The boundary for text values: 49 characters are kept whole and 50 are refused.
const std::string k49(49, 'A');
const std::string k50(50, 'A');

// Value forms: yes/no, hex, decimal, the CRC triple, on/off, upper-cased and case-kept text, and
// the length limit.
const IniCase kValueCases[] = {
    {"YesNoReadsTheFirstCharacter",
     "[FLASHID00]\nPUSHFILEMODE=no\nPULLFILEMODE=yes\nFLASHOVERRIDE=Yep\nSECTIONOVERRIDE=n\n", 0, {}, {},
     [](CConfigParam& c) {
         // Only the first character counts, in either case: "no" and "n" give false, "yes" and
         // "Yep" give true.
         const CFlashParam* f = c.getFlashParam("00");
         EXPECT_FALSE(f->getPushFileMode());
         EXPECT_TRUE(f->getPullFileMode());
         EXPECT_TRUE(f->getFlashOverride());
         EXPECT_FALSE(f->getSectionOverride());
     }},
    {"YesNoOtherwiseFails", "[FLASHID00]\nPUSHFILEMODE=x\n", 4, {80}, {}, {}},
    {"HexWithAndWithoutPrefix", "[FLASHID00]\nERASEBYTE=0xFF\n[FLASHID01]\nERASEBYTE=FF\n[FLASHID02]\nERASEBYTE=0Xff\n",
     0, {}, {},
     [](CConfigParam& c) {
         // "0xFF", "FF" and "0Xff" all give 255, so the prefix is optional and neither prefix nor
         // digits depend on case.
         for (const char* id : {"00", "01", "02"})
             EXPECT_EQ(c.getFlashParam(id)->getEraseByte(), 255) << id;
     }},
    {"HexFillsThirtyTwoBitFields", "[USB]\nVID=0x0000000005E0\nPID=0\nQLX-PID=1234abcd\n", 0, {}, {},
     [](CConfigParam& c) {
         // The 12-digit value 0x0000000005E0 is accepted, so the width is judged by the value
         // (0x5E0), not by the digit count.
         EXPECT_EQ(c.getUsbParam()->getVid(), 0x5E0u);
         EXPECT_EQ(c.getUsbParam()->getPid(), 0u);
         // Lower-case hex digits are read like upper-case ones: 1234abcd gives 0x1234ABCD.
         EXPECT_EQ(c.getUsbParam()->getQlxPid(), 0x1234ABCDu);
     }},
    // A stray letter is refused rather than read as digit 0 ("03h" would be 0x30).
    {"HexWithOtherCharactersFails", "[CURRENT COM]\nTERMINATORBYTE=03h\n", 3, {83}, {},
     [](CConfigParam& c) { EXPECT_EQ(currentCom(c).getTerminatorByte(), 0); }},
    {"HexPrefixAloneFails", "[CURRENT COM]\nPREFIXBYTE=0x\n", 3, {83}, {}, {}},
    {"HexUpToTheFieldWidth", "[CURRENT COM]\nPREFIXBYTE=FFFF\n", 0, {}, {},
     [](CConfigParam& c) { EXPECT_EQ(currentCom(c).getPrefixByte(), 0xFFFF); }},
    {"HexBeyondTheFieldWidthFails", "[CURRENT COM]\nPREFIXBYTE=10000\n", 3, {83}, {}, {}},
    {"HexBeyondThirtyTwoBitsFails", "[USB]\nVID=123456789\n", 7, {85}, {}, {}},
    {"DecimalUpToTheFieldWidth", "[CURRENT COM]\nCOMPORT=65535\nBAUD=4294967295\n", 0, {}, {},
     [](CConfigParam& c) {
         // 65535 is the largest 16-bit value; one more is refused in the next row.
         EXPECT_EQ(currentCom(c).getComPort(), 65535);
         // 4294967295 is 2^32 − 1, the largest 32-bit value.
         EXPECT_EQ(currentCom(c).getBaud(), 4294967295u);
     }},
    // Keeping the low bits would turn 65536 into port 0 without a word.
    {"DecimalBeyondSixteenBitsFails", "[CURRENT COM]\nCOMPORT=65536\n", 3, {83}, {},
     [](CConfigParam& c) { EXPECT_EQ(currentCom(c).getComPort(), 0); }},
    {"DecimalBeyondThirtyTwoBitsFails", "[FLASH COM]\nBAUD=4294967296\n", 2, {82}, {}, {}},
    {"DecimalWithBlankInsideFails", "[FLASH COM]\nBAUD=96 00\n", 2, {82}, {}, {}},
    {"DecimalWithSignFails", "[FLASH COM]\nDATABITS=+8\n", 2, {82}, {}, {}},
    {"EmptyDecimalFails", "[FLASH COM]\nBAUD=\n", 2, {82}, {}, {}},
    {"CrcTableSection", "[FLASHID00]\nCRCTABLESECTION=3,0x1000,0x200\n[FLASHID01]\nCRCTABLESECTION=0 , 0 , 4000\n", 0,
     {}, {},
     [](CConfigParam& c) {
         // The section number is decimal; the offset and size are hex with or without 0x.
         const CFlashParam* f = c.getFlashParam("00");
         EXPECT_EQ(f->getCrcTableSection(), 3);
         // "0x1000" gives 4096 and "0x200" gives 512.
         EXPECT_EQ(f->getCrcTableSectionOffset(), 4096u);
         EXPECT_EQ(f->getCrcTableSectionSize(), 512u);
         // The unprefixed "4000" is hex, 0x4000 = 16384, and blanks around the commas are
         // accepted.
         EXPECT_EQ(c.getFlashParam("01")->getCrcTableSectionSize(), 0x4000u);
     }},
    {"CrcTableSectionNeedsTwoCommas", "[FLASHID00]\nCRCTABLESECTION=3,0x1000\n", 4, {80}, {},
     [](CConfigParam& c) { EXPECT_EQ(c.getFlashParam("00")->getCrcTableSection(), 0); }},
    {"CrcTableSectionNumberIsDecimal", "[FLASHID00]\nCRCTABLESECTION=A,0,0\n", 4, {80}, {}, {}},
    {"CrcTableSectionAllOrNothing", "[FLASHID00]\nCRCTABLESECTION=3,1000,zz\n", 4, {80}, {},
     [](CConfigParam& c) {
         // Section 3 and offset 1000 are valid, yet nothing is stored because the size "zz" is
         // refused.
         EXPECT_EQ(c.getFlashParam("00")->getCrcTableSection(), 0);
         EXPECT_EQ(c.getFlashParam("00")->getCrcTableSectionOffset(), 0u);
     }},
    {"OnOff", "[CURRENT COM]\nBCC=on\n[MISC]\nDEVCON=ON\n", 0, {}, {},
     [](CConfigParam& c) {
         // "on" and "ON" both set the flag, in two different sections.
         EXPECT_TRUE(currentCom(c).useBcc());
         EXPECT_TRUE(misc(c).useDevcon());
     }},
    {"OffClearsOnOff", "[CURRENT COM]\nBCC=ON\nBCC=off\n", 0, {}, {},
     [](CConfigParam& c) { EXPECT_FALSE(currentCom(c).useBcc()); }},
    {"OnOffOtherwiseFails", "[CURRENT COM]\nBCC=YES\n", 3, {83}, {}, {}},
    {"UpperTextIsUpperCased", "[CURRENT COM]\nPARITY=odd\nSWFLOW=xon/xoff\nPORTTYPE=rs-232\n[FLASH COM]\nSWFLOW=none\n",
     0, {}, {},
     [](CConfigParam& c) {
         // Parity, software flow and port type are stored upper-cased, with '/' and '-' kept.
         EXPECT_STREQ(currentCom(c).getParity(), "ODD");
         EXPECT_STREQ(currentCom(c).getSwFlow(), "XON/XOFF");
         EXPECT_STREQ(currentCom(c).getPortType(), "RS-232");
         EXPECT_STREQ(flashCom(c).getSwFlow(), "NONE");
     }},
    {"TextKeepsItsCase", "[USB]\nMODEL=Kv-300b\n[MISC]\nLANGUAGE=enu\n[EEPROMID00]\nEEUSERDEFINITIONFILE=User.Def\n", 0,
     {}, {},
     [](CConfigParam& c) {
         // Model, language and the EEPROM definition file keep the case as written.
         EXPECT_STREQ(c.getUsbParam()->getModel(), "Kv-300b");
         EXPECT_STREQ(misc(c).getLanguage(), "enu");
         EXPECT_STREQ(c.getEepromParam("00")->getEeUserDefinitionFile(), "User.Def");
     }},
    {"EmptyTextFails", "[CURRENT COM]\nPARITY=   \n", 3, {83}, {}, {}},
    {"TextOfFortyNineCharacters", "[USB]\nMODEL=" + k49 + "\n", 0, {}, {},
     [](CConfigParam& c) { EXPECT_EQ(std::string(c.getUsbParam()->getModel()), k49); }},
    // Refused, not cut: a shortened value is one the technician never wrote.
    {"TextOfFiftyCharactersFails", "[USB]\nMODEL=" + k50 + "\n", 7, {85}, {},
     [](CConfigParam& c) { EXPECT_EQ(c.getUsbParam()->getModel(), nullptr); }},
    {"NumberOfFiftyCharactersFails", "[FLASHID00]\nFLASHRETRY=" + std::string(50, '0') + "\n", 4, {80}, {}, {}},
    {"LongYesNoValueReadsItsFirstCharacter", "[FLASHID00]\nFLASHOVERRIDE=Y" + k50 + "\n", 0, {}, {},
     [](CConfigParam& c) { EXPECT_TRUE(c.getFlashParam("00")->getFlashOverride()); }},
};
// Value rows run under the prefix Values/.
INSTANTIATE_TEST_SUITE_P(Values, IniCaseTest, ::testing::ValuesIn(kValueCases), caseName);

// Pull names are restricted to a plain file name ending in .bin; push names are not. Both take a
// name, a comma and a Y/N flag.
const IniCase kFileNameCases[] = {
    {"PullNameAccepted", "[FLASHID00]\nPULLFILENAME=out.BIN,Y\n", 0, {}, {354},
     [](CConfigParam& c) {
         // The name keeps its case, so the .bin ending is matched regardless of case.
         EXPECT_STREQ(c.getFlashParam("00")->getPullFilename(), "out.BIN");
         // The flag letter Y gives true.
         EXPECT_TRUE(c.getFlashParam("00")->getPullFlag());
     }},
    {"PullNameWithAllAllowedCharacters", "[EEPROMID00]\nPULLFILENAME = ee_dump-2.v1.bin , n\n", 0, {}, {354},
     [](CConfigParam& c) {
         // Blanks around the name and the flag are trimmed. Underscore, hyphen, digits and several
         // dots are allowed in a pull name.
         EXPECT_STREQ(c.getEepromParam("00")->getPullFilename(), "ee_dump-2.v1.bin");
         EXPECT_FALSE(c.getEepromParam("00")->getPullFlag());
     }},
    // The flag is kept even though the name is refused.
    {"PullNameWithDirectoryFails", "[FLASHID00]\nPULLFILENAME=C:\\out.bin,Y\n", 4, {354, 80}, {},
     [](CConfigParam& c) {
         // The name is refused with 354 followed by the section message 80.
         EXPECT_EQ(c.getFlashParam("00")->getPullFilename(), nullptr);
         EXPECT_TRUE(c.getFlashParam("00")->getPullFlag());
     }},
    {"PullNameWithSlashFails", "[EEPROMID00]\nPULLFILENAME=../up.bin,N\n", 5, {354, 81}, {}, {}},
    {"PullNameWithBlankFails", "[EEPROMID00]\nPULLFILENAME=ee dump.bin,N\n", 5, {354, 81}, {}, {}},
    {"PullNameWithoutBinEndingFails", "[FLASHID00]\nPULLFILENAME=out.txt,Y\n", 4, {80}, {354},
     [](CConfigParam& c) { EXPECT_EQ(c.getFlashParam("00")->getPullFilename(), nullptr); }},
    {"PullNameEndingInDotFails", "[FLASHID00]\nPULLFILENAME=out.,N\n", 4, {80}, {354}, {}},
    {"EmptyPullNameFails", "[FLASHID00]\nPULLFILENAME=,N\n", 4, {80}, {354}, {}},
    {"PushNameMayBeAnything", "[FLASHID00]\nPUSHFILENAME=  C:\\fw\\image 1.bin , y\n", 0, {}, {},
     [](CConfigParam& c) {
         // Only the outer blanks are trimmed; the drive colon, backslashes and the inner blank
         // stay.
         EXPECT_STREQ(c.getFlashParam("00")->getPushFilename(), "C:\\fw\\image 1.bin");
         EXPECT_TRUE(c.getFlashParam("00")->getPushFlag());
     }},
    {"PushNameMayHoldAnEqualsSign", "[EEPROMID00]\nPUSHFILENAME=a=b.bin,N\n", 0, {}, {},
     [](CConfigParam& c) { EXPECT_STREQ(c.getEepromParam("00")->getPushFilename(), "a=b.bin"); }},
    {"LongPushNameIsKeptWhole", "[FLASHID00]\nPUSHFILENAME=" + std::string(120, 'f') + ".bin,N\n", 0, {}, {},
     [](CConfigParam& c) { EXPECT_EQ(std::string(c.getFlashParam("00")->getPushFilename()).size(), 124u); }},
    {"FilePairWithoutCommaFails", "[FLASHID00]\nPUSHFILENAME=image.bin\n", 4, {80}, {},
     [](CConfigParam& c) { EXPECT_EQ(c.getFlashParam("00")->getPushFilename(), nullptr); }},
    {"FilePairWithBadFlagFails", "[EEPROMID00]\nPUSHFILENAME=image.bin,maybe\n", 5, {81}, {},
     [](CConfigParam& c) { EXPECT_EQ(c.getEepromParam("00")->getPushFilename(), nullptr); }},
};
// File name rows run under the prefix FileNames/.
INSTANTIATE_TEST_SUITE_P(FileNames, IniCaseTest, ::testing::ValuesIn(kFileNameCases), caseName);

// MISC ranges, the log file name and path, the maximum log size, and the minimum log size derived
// from the trace level.
const IniCase kMiscCases[] = {
    {"MsgWaitUpperBound", "[MISC]\nMSGWAIT=180\n", 0, {}, {},
     [](CConfigParam& c) { EXPECT_EQ(misc(c).getMsgWait(), 180); }},
    {"MsgWaitZero", "[MISC]\nMSGWAIT=0\n", 0, {}, {}, [](CConfigParam& c) { EXPECT_EQ(misc(c).getMsgWait(), 0); }},
    {"MsgWaitAboveRangeFails", "[MISC]\nMSGWAIT=181\n", 6, {84}, {},
     [](CConfigParam& c) { EXPECT_EQ(misc(c).getMsgWait(), 0); }},
    {"EnumerateWaitBounds", "[MISC]\nENUMERATEWAIT=1\nENUMERATEWAIT=120\n", 0, {}, {},
     [](CConfigParam& c) { EXPECT_EQ(misc(c).getEnumerateWait(), 120); }},
    {"EnumerateWaitZeroFails", "[MISC]\nENUMERATEWAIT=0\n", 6, {84}, {},
     [](CConfigParam& c) { EXPECT_EQ(misc(c).getEnumerateWait(), 7); }},
    {"EnumerateWaitAboveRangeFails", "[MISC]\nENUMERATEWAIT=121\n", 6, {84}, {}, {}},
    {"LogFileNameWithExtension", "[MISC]\nLOGFILENAME=run.txt\n", 0, {}, {344, 345},
     [](CConfigParam& c) {
         // The name is split at the dot, and the extension keeps its dot.
         EXPECT_STREQ(misc(c).getFilename(), "run");
         EXPECT_STREQ(misc(c).getLogfileExtension(), ".txt");
     }},
    {"LogFileNameSplitsAtTheFirstDot", "[MISC]\nLOGFILENAME=run.2024.txt\n", 0, {}, {},
     [](CConfigParam& c) {
         // The split happens at the first dot: "run.2024.txt" gives "run" and ".2024.txt".
         EXPECT_STREQ(misc(c).getFilename(), "run");
         EXPECT_STREQ(misc(c).getLogfileExtension(), ".2024.txt");
     }},
    {"LogFileNameWithoutExtension", "[MISC]\nLOGFILENAME=Run2\n", 0, {}, {344},
     [](CConfigParam& c) {
         // Without a dot the whole value is the name and the extension falls back to ".log".
         EXPECT_STREQ(misc(c).getFilename(), "Run2");
         EXPECT_STREQ(misc(c).getLogfileExtension(), ".log");
     }},
    // A log name it cannot use is reported, and the run goes on with the default.
    {"LogFileNameWithUnderscoreIsReported", "[MISC]\nLOGFILENAME=my_log\n", 0, {344, 345}, {84},
     [](CConfigParam& c) {
         // Reported through 344 and 345 but not refused: the result stays 0, the name stays null
         // and the extension keeps its default.
         EXPECT_EQ(misc(c).getFilename(), nullptr);
         EXPECT_STREQ(misc(c).getLogfileExtension(), ".log");
     }},
    {"LogFileNameStartingWithDotIsReported", "[MISC]\nLOGFILENAME=.log\n", 0, {344, 345}, {},
     [](CConfigParam& c) { EXPECT_EQ(misc(c).getFilename(), nullptr); }},
    {"EmptyLogFileNameIsReported", "[MISC]\nLOGFILENAME=\n", 0, {344, 345}, {}, {}},
    {"EmptyLogPathIsAccepted", "[MISC]\nLOGPATH=\n", 0, {}, {},
     [](CConfigParam& c) {
         // An empty LOGPATH is stored as an empty string, not left null.
         ASSERT_NE(misc(c).getLogPath(), nullptr);
         EXPECT_STREQ(misc(c).getLogPath(), "");
     }},
    {"MaxLogSize", "[MISC]\nMAXLOGFILESIZE=30000000\n", 0, {}, {346, 341},
     [](CConfigParam& c) { EXPECT_EQ(misc(c).getMaxLogfileSize(), 30000000u); }},
    {"NonDecimalMaxLogSizeIsReported", "[MISC]\nMAXLOGFILESIZE=20M\n", 0, {346}, {84},
     [](CConfigParam& c) { EXPECT_EQ(misc(c).getMaxLogfileSize(), 20828160u); }},
    {"EmptyMaxLogSizeIsReported", "[MISC]\nMAXLOGFILESIZE=\n", 0, {346}, {},
     [](CConfigParam& c) { EXPECT_EQ(misc(c).getMaxLogfileSize(), 20828160u); }},
    {"MaxLogSizeBeyondThirtyTwoBitsIsReported", "[MISC]\nMAXLOGFILESIZE=4294967296\n", 0, {346}, {},
     [](CConfigParam& c) { EXPECT_EQ(misc(c).getMaxLogfileSize(), 20828160u); }},
    // The minimum log size follows the trace level and lifts a smaller maximum.
    {"TraceLevelOneLiftsASmallMaximum", "[MISC]\nTRACELEVEL=1\nMAXLOGFILESIZE=1000\n", 0, {341, 342}, {},
     [](CConfigParam& c) {
         // Trace level 1 sets the minimum to 4923392, and the maximum of 1000 is raised to it,
         // with 341 and 342 logged.
         EXPECT_EQ(misc(c).getMinLogfileSize(), 4923392u);
         EXPECT_EQ(misc(c).getMaxLogfileSize(), 4923392u);
     }},
    {"TraceLevelTwoLiftsTheDefaultMaximumNot", "[MISC]\nTRACELEVEL=2\n", 0, {}, {341, 342},
     [](CConfigParam& c) {
         // At trace level 2 the minimum equals the default maximum, so nothing is raised and
         // neither 341 nor 342 appears.
         EXPECT_EQ(misc(c).getMinLogfileSize(), 20828160u);
         EXPECT_EQ(misc(c).getMaxLogfileSize(), 20828160u);
     }},
    {"TraceLevelZeroMinimum", "[MISC]\nTRACELEVEL=0\nMAXLOGFILESIZE=1000\n", 0, {341}, {},
     [](CConfigParam& c) { EXPECT_EQ(misc(c).getMaxLogfileSize(), 65536u); }},
    {"OtherTraceLevelsTakeTheSmallMinimum", "[MISC]\nTRACELEVEL=7\nMAXLOGFILESIZE=70000\n", 0, {}, {341},
     [](CConfigParam& c) {
         // Level 7 takes the minimum 65536; 70000 is above it and stays, so 341 is absent.
         EXPECT_EQ(misc(c).getMinLogfileSize(), 65536u);
         EXPECT_EQ(misc(c).getMaxLogfileSize(), 70000u);
     }},
    // The minimum is derived even when the read failed.
    {"MinimumAlsoAfterAFailure", "[MISC]\nTRACELEVEL=1\nMAXLOGFILESIZE=1000\nBOGUS=1\n", 6, {84, 341, 342}, {},
     [](CConfigParam& c) { EXPECT_EQ(misc(c).getMaxLogfileSize(), 4923392u); }},
};
// MISC rows run under the prefix Misc/.
INSTANTIATE_TEST_SUITE_P(Misc, IniCaseTest, ::testing::ValuesIn(kMiscCases), caseName);

// ---- The reader's own log lines ----

class IniLogTest : public IniFixture {};

// A missing file fails before any line is read.
TEST_F(IniLogTest, MissingFileGives8AndNoFurtherStep)
{
    EXPECT_EQ(utility_->processIniFile("no-such.ini", &config_), 8);
    const std::string log = logText();
    // The open failure is logged with a fixed-width ERROR label, not as a catalogue message.
    EXPECT_NE(log.find("ERROR         Failed to open INI file.\n"), std::string::npos) << log;
    // No confirmation 87 is logged.
    EXPECT_EQ(log.find(tag(87)), std::string::npos);
    // The minimum log size stays 0, unlike a read that fails on a line, where it is still derived.
    EXPECT_EQ(config_.getMiscParam()->getMinLogfileSize(), 0u);
}

TEST_F(IniLogTest, FolderInsteadOfFileGives8)
{
    // A directory named like an INI file fails to open just as a missing file does.
    fs::create_directory("folder.ini");
    EXPECT_EQ(utility_->processIniFile("folder.ini", &config_), 8);
}

// The settings of the run go into the log between 88 and 89, without comments, indented
// lines and empty lines, each line as written.
TEST_F(IniLogTest, CopiesTheIniIntoTheLogBetween88And89)
{
    // A comment, CRLF ends, an empty line, an indented key and a last line without a line feed.
    ASSERT_EQ(readIni("// a comment\r\n[MISC]\r\nTRACELEVEL = 1\r\n\r\n  INDENTED=1\r\n[usb]\r\nModel=Kv 300"), 0);
    const std::string log = logText();
    const std::size_t confirmed = log.find(tag(87));
    const std::size_t begin = log.find(tag(88));
    const std::size_t end = log.find(tag(89));
    ASSERT_NE(confirmed, std::string::npos) << log;
    ASSERT_NE(begin, std::string::npos) << log;
    ASSERT_NE(end, std::string::npos) << log;
    // The confirmation 87 comes before the copy opens with 88.
    EXPECT_LT(confirmed, begin);
    // The copy spans from the 88 tag up to the start of the 89 tag.
    const std::string copy = log.substr(begin, end - begin);
    std::vector<std::string> copied;
    for (const char* line : {"[MISC]", "TRACELEVEL = 1", "[usb]", "Model=Kv 300"}) {
        // Each copied line is logged after an INFORMATION label, with its own case and blanks but
        // without its '\r'.
        const std::string logged = std::string("INFORMATION   ") + line + "\n";
        EXPECT_NE(copy.find(logged), std::string::npos) << line << " not copied:\n" << copy;
    }
    EXPECT_EQ(copy.find("comment"), std::string::npos) << copy;
    EXPECT_EQ(copy.find("INDENTED"), std::string::npos) << copy;
    EXPECT_EQ(copy.find('\r'), std::string::npos);
    // Lines are copied in file order.
    EXPECT_LT(copy.find("[MISC]"), copy.find("[usb]"));
}

// A large INI is copied only up to 64 KiB, with a line that says how much was left out; an
// INI beyond the reader's limit is refused like a missing one, with the reason.
TEST_F(IniLogTest, CopyOfALargeIniStopsAndAHugeOneIsRefused)
{
    // The text is 6 + 182890 bytes: 10 lines of 20, 90 of 21, 900 of 22 and 7000 of 23. That is
    // well above 64 KiB, and each MODEL value stays under 49 characters, so the read succeeds.
    std::string text = "[usb]\n";
    for (int i = 0; i < 8000; ++i)
        text += "MODEL=Kv 300 line " + std::to_string(i) + "\n";
    ASSERT_GT(text.size(), 64u * 1024u);
    ASSERT_EQ(readIni(text), 0);
    const std::string log = logText();
    // The start of the file is copied, but the last line is not.
    EXPECT_NE(log.find("MODEL=Kv 300 line 0\n"), std::string::npos);
    EXPECT_EQ(log.find("MODEL=Kv 300 line 7999\n"), std::string::npos);
    // An uncut copy would add a 14-byte label to each of the 8000 lines, about 295000 bytes, so
    // staying under 204800 shows the copy was cut.
    EXPECT_LT(log.size(), 200u * 1024u);
    // The line that states how much was left out carries 403.
    const std::size_t leftOut = log.find(tag(403));
    ASSERT_NE(leftOut, std::string::npos) << "the cut is said";
    // The line about the cut sits inside the copy, between 88 and 89.
    EXPECT_LT(log.find(tag(88)), leftOut);
    EXPECT_LT(leftOut, log.find(tag(89)));

    // 4194305 bytes, one more than the limit named in the message. Each byte is '/', so the
    // refusal rests on the size alone.
    initest::writeFile("huge.ini", std::string(4 * 1024 * 1024 + 1, '/'));
    EXPECT_EQ(utility_->processIniFile("huge.ini", &config_), 8);
    // The reason names the file and the limit.
    EXPECT_NE(logText().find("huge.ini: larger than 4194304 bytes."), std::string::npos) << logText();
}

// LOGPATH is taken as it stands after the '=', leading blank included, and the log follows it.
TEST_F(IniLogTest, LogPathIsTakenAsWritten)
{
    // The folder name begins with a blank so that a trimmed LOGPATH would miss it.
    fs::create_directory(" logs");
    ASSERT_EQ(readIni("[MISC]\nLOGPATH= logs\nLOGFILENAME=run.txt\n"), 0);
    EXPECT_STREQ(config_.getMiscParam()->getLogPath(), " logs");
    // The confirmation is found in LOGPATH/run.txt, so the log has already moved to the configured
    // place when 87 is written.
    EXPECT_NE(initest::readFile(dir_ / " logs" / "run.txt").find(tag(87)), std::string::npos);
}

// When the confirmation cannot be logged, the log's own result ends the read at once.
TEST_F(IniLogTest, ConfirmationThatCannotBeLoggedGivesTheLogResult)
{
    // The folder does not exist, so logging 87 fails and its code 31 replaces the 0 of the read.
    EXPECT_EQ(readIni("[MISC]\nLOGPATH=no-such-folder\n"), 31);
}

TEST_F(IniLogTest, RaisedMaximumIsLoggedWithItsSize)
{
    // A maximum of 1000 under trace level 1 is raised to the minimum of 4923392.
    ASSERT_EQ(readIni("[MISC]\nTRACELEVEL=1\nMAXLOGFILESIZE=1000\n"), 0);
    const std::string log = logText();
    const std::size_t raised = log.find(tag(341));
    // The size, its line ended, then an empty line, all before the confirmation.
    const std::size_t size = log.find(tag(342) + " 4923392\n\n");
    ASSERT_NE(raised, std::string::npos) << log;
    ASSERT_NE(size, std::string::npos) << log;
    // 341 comes before the size line, and both come before the confirmation.
    EXPECT_LT(raised, size);
    EXPECT_LT(size, log.find(tag(87)));
}

} // namespace

namespace {

// Untrusted input: lines stitched from headers, key names, separators and stray bytes must
// give one of the reader's result codes, never a crash or an overrun (run under a sanitizer
// build to see the latter).
class IniRobustnessTest : public IniFixture {};

// 300 rounds of up to 7 lines, each line made of 1 to 6 random pieces.
TEST_F(IniRobustnessTest, StitchedLinesGiveAKnownResult)
{
    // Longer than both the 49-character text limit and the 50-character number refusal.
    const std::string longPiece(60, 'z');
    // Unclosed header openers, ids, separators, a lone CR, the comment marker, keys with special
    // value forms, hex parts, flag words, two non-ASCII bytes and a decimal above 2^32 − 1.
    const char* pieces[] = {"[FLASHID", "[EEPROMID", "[FLASH COM]", "[CURRENT COM]", "[MISC]", "[USB]", "0", "7",
                            "A",        "=",         ",",           " ",             "\t",     "\r",    "//",
                            "PUSHFILENAME", "PULLFILENAME", "CRCTABLESECTION", "BAUD", "LOGFILENAME", "LOGPATH",
                            "MAXLOGFILESIZE", "BCC", "USAGE", "0x", "FF", "Y", "N", "ON", ".bin", "\xFF", "\x80",
                            "99999999999", longPiece.c_str()};
    // std::mt19937 yields the same sequence from the same seed on every platform, and taking the
    // remainder keeps the stitched texts identical between runs.
    std::mt19937 random(20240611); // fixed: a failure must be reproducible
    for (int round = 0; round < 300; ++round) {
        std::string ini;
        // Zero lines is possible, so the empty file is among the inputs.
        const int lineCount = static_cast<int>(random() % 8);
        for (int line = 0; line < lineCount; ++line) {
            const int pieceCount = 1 + static_cast<int>(random() % 6);
            for (int p = 0; p < pieceCount; ++p)
                ini += pieces[random() % std::size(pieces)];
            ini += '\n';
        }
        // A new configuration and utility each round, so no state from an earlier round carries
        // over. The language is set first, as in the fixture.
        CConfigParam config;
        config.getMiscParam()->setLanguage("ENU");
        CScanUtility utility(&config);
        // The same file name is overwritten each round.
        initest::writeFile("qlxflash.ini", ini);
        const std::uint16_t result = utility.processIniFile("qlxflash.ini", &config);
        // Code 8 is not accepted: the file always exists and is at most 7 × 6 × 60 bytes, far
        // below the size limit. 31 is accepted because a LOGPATH piece can point the log at a
        // folder that does not exist.
        const bool known = result == 0 || (result >= 2 && result <= 7) || result == 32 || result == 31;
        EXPECT_TRUE(known) << "result " << result << " for:\n" << ini;
        // Whatever the result, the maximum log size is never below the derived minimum.
        EXPECT_GE(config.getMiscParam()->getMaxLogfileSize(), config.getMiscParam()->getMinLogfileSize());
    }
}

} // namespace
