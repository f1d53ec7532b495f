// Image file pick-up and the log file that View Log opens.
#include "GuiTestSupport.h"

#include "gui/ImageFiles.h"
#include "gui/LogFileName.h"

namespace {

class ImageFilesTest : public guitest::WorkingFolder {};

TEST_F(ImageFilesTest, FilesGoToTheFamilyTheirMarkerOrSizeNames)
{
    // Marker "BIN" without a model code puts an image in family 0 only. The expected lists show
    // that sizes 0x10000 and 10001 are both accepted there, and that the upper-case name UPPER.BIN
    // is picked up as well.
    writeImage("sa.bin", "BIN", nullptr, 0x10000);
    writeImage("UPPER.BIN", "BIN", nullptr, 10001);
    // Marker "PXA" with a model code selects the family: K8B2 goes to family 1, K8D4 to family 3,
    // and K8UV to families 1, 2 and 3. ZZZZ and the marker "XYZ" put a file in no list at all.
    writeImage("b.bin", "PXA", "K8B2", 0x8010);
    writeImage("d.bin", "PXA", "K8D4", 0x8010);
    writeImage("universal.bin", "PXA", "K8UV", 0x8010);
    writeImage("unknown-model.bin", "PXA", "ZZZZ", 0x8010);
    writeImage("no-marker.bin", "XYZ", nullptr, 0x8010);
    // Plain zero-filled files are matched as EEPROM images two bytes longer than the family's
    // size: 2050 bytes pairs with 2048, 514 with 512, and 10000 with 9998.
    writeFile("ee2048.bin", std::string(2050, '\0'));
    writeFile("ee512.bin", std::string(514, '\0'));
    writeFile("edge.bin", std::string(10000, '\0'));
    // Neither notes.txt nor "dotted.bin." ends in .bin, so neither appears in any list, whatever
    // its size.
    writeFile("notes.txt", std::string(20000, '\0'));
    writeFile("dotted.bin.", std::string(600, '\0'));

    // EEPROM sizes: family 0 2048 bytes, family 1 512, family 2 none given, family 3 10000 - 2.
    const gui::ImageLists lists = gui::collectImageFiles(".", {2048, 512, -1, 9998});
    EXPECT_TRUE(lists.anyFound);
    // Lists are sorted by name, and a single file can appear in several families at once.
    EXPECT_EQ(lists.firmware[0], (QStringList{"sa.bin", "UPPER.BIN"}));
    EXPECT_EQ(lists.firmware[1], (QStringList{"b.bin", "universal.bin"}));
    EXPECT_EQ(lists.firmware[2], (QStringList{"universal.bin"}));
    EXPECT_EQ(lists.firmware[3], (QStringList{"d.bin", "universal.bin"}));
    EXPECT_EQ(lists.eeprom[0], (QStringList{"ee2048.bin"}));
    EXPECT_EQ(lists.eeprom[1], (QStringList{"ee512.bin"}));
    // Family 2 has no size (-1), so it takes all three zero-filled files, sorted so that edge.bin
    // comes before ee2048.bin.
    EXPECT_EQ(lists.eeprom[2], (QStringList{"edge.bin", "ee2048.bin", "ee512.bin"}));
    EXPECT_EQ(lists.eeprom[3], (QStringList{"edge.bin"}));
}

TEST_F(ImageFilesTest, NoBinFilesAtAll)
{
    writeFile("notes.txt", "x");
    const gui::ImageLists lists = gui::collectImageFiles(".", {-1, -1, -1, -1});
    // anyFound stays false when the folder holds no .bin file, and every firmware list is empty.
    EXPECT_FALSE(lists.anyFound);
    for (const QStringList& l : lists.firmware)
        EXPECT_TRUE(l.isEmpty());
}

TEST_F(ImageFilesTest, EepromSizesComeFromTheIni)
{
    // Only EEPROMID00 and EEPROMID03 give sizes here. The lower-case section with a hex size
    // yields -1 for family 1, as does the absent family 2.
    writeFile("qlxflash.ini", "[EEPROMID00]\nEEPROMSIZE=2048\n[eepromid01]\neepromsize=0x200\n"
                              "[EEPROMID03]\nEEPROMSIZE=512\n");
    EXPECT_EQ(gui::eepromSizesFromIni("./qlxflash.ini"), (std::array<long long, 4>{2048, -1, -1, 512}));
}

TEST_F(ImageFilesTest, LogFileIsTheOneTheConsoleProgramWrites)
{
    const QDate day(2008, 11, 7);
    struct Case {
        const char* misc;
        QString expected;
    };
    // An empty or missing LOGPATH gives the default name QLX-day-Mon-year.log in the current
    // folder, and a path gets a '/' only when it lacks one. A LOGFILENAME without an extension
    // gets ".log". Names with an underscore or a leading dot fall back to the default.
    const std::vector<Case> cases = {
        {"", "QLX-7-Nov-2008.log"},
        {"LOGPATH=\n", "QLX-7-Nov-2008.log"},
        {"LOGPATH=/var/log/qlx\n", "/var/log/qlx/QLX-7-Nov-2008.log"},
        {"LOGPATH=/var/log/qlx/\nLOGFILENAME=run.txt\n", "/var/log/qlx/run.txt"},
        {"LOGFILENAME=run\n", "run.log"},
        {"LOGFILENAME=my_log\n", "QLX-7-Nov-2008.log"}, // refused by the console program too
        {"LOGFILENAME=.hidden\n", "QLX-7-Nov-2008.log"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.misc);
        // Each case rewrites the ini with the same [MISC] section, so only the appended keys
        // differ between cases.
        writeFile("qlxflash.ini", std::string("[MISC]\nTRACELEVEL=0\n") + c.misc);
        EXPECT_EQ(gui::logFileToView("./qlxflash.ini", day), c.expected);
    }
    EXPECT_EQ(gui::defaultLogFileName(QDate(2024, 1, 23)), "QLX-23-Jan-2024.log");
    unlink("qlxflash.ini");
    // With the ini removed there is no log file to view at all, and an empty optional comes back.
    EXPECT_FALSE(gui::logFileToView("./qlxflash.ini", day).has_value());
}

} // namespace
