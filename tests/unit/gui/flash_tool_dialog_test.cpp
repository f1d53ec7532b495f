// CFlashToolDlg and its pages: tabs from the INI, loading and saving a page (byte for byte),
// the rules between the flags, Run Flash Program's questions, the commands with a stand-in
// console program, leaving during a run, View Log.
#include "GuiTestSupport.h"

#include "gui/AboutDlg.h"
#include "gui/FlashIdPage.h"
#include "version/Version.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>

#include <csignal>
#include <sys/stat.h>

namespace {

using Answer = gui::UserQuestions::Answer;
using guitest::controlOf;
using guitest::pick;

// Every key the page uses, plus keys it must leave alone. It also has a remark line, blank lines,
// and blanks around '=' in the EEPROM section, so the save test can show that everything outside
// the page's values comes back byte for byte.
const char kFullIni[] =
    "// Kestrova flash settings\n"
    "[FLASHID00]\n"
    "PUSHFILENAME=K7A1-0401.bin,N\n"
    "PULLFILENAME=pullFlash.bin,N\n"
    "MAXDATASIZE=1024\n"
    "FLASHOVERRIDE=N\n"
    "SECTIONOVERRIDE=N\n"
    "ERASEBYTE=0xFF\n"
    "\n"
    "[EEPROMID00]\n"
    "PUSHFILENAME = eeprom-sa.bin,N\n"
    "PULLFILENAME = eepromsave.bin,N\n"
    "EEPROMSIZE=2048\n"
    "\n"
    "[FLASH COM]\n"
    "BAUD=115200\n"
    "[CURRENT COM]\n"
    "COMPORT=1\n"
    "BAUD=9600\n"
    "PORTTYPE=RS-232\n"
    "PREFIXBYTE=0x02\n"
    "[MISC]\n"
    "LOGPATH=\n"
    "TRACELEVEL=0\n";

// Each test starts with two 64 KiB firmware images marked "BIN" and two 2050-byte EEPROM files in
// its own folder. These are the files the page's lists are filled from.
class DialogTest : public guitest::WorkingFolder {
protected:
    void SetUp() override
    {
        WorkingFolder::SetUp();
        // No model code is written, so bytes 0x40C on stay 0xFF.
        writeImage("K7A1-0401.bin", "BIN", nullptr, 0x10000);
        writeImage("K7A1-0390.bin", "BIN", nullptr, 0x10000);
        writeFile("eeprom-sa.bin", std::string(2050, '\0'));
        writeFile("eeprom-new.bin", std::string(2050, '\0'));
    }

    // The dialog asks its questions through the scripted object, so every prompt is recorded and
    // answered from the script. An empty consoleProgram is passed when a test runs no command. The
    // dialog is shown so that visibility and focus checks later on mean something.
    std::unique_ptr<gui::CFlashToolDlg> openDialog(const std::string& consoleProgram = {})
    {
        gui::FlashToolOptions options;
        options.questions = &questions;
        options.consoleProgram = QString::fromStdString(consoleProgram);
        auto dialog = std::make_unique<gui::CFlashToolDlg>(options);
        dialog->show();
        return dialog;
    }

    QString output(const gui::CFlashToolDlg& dialog) const
    {
        // Returns the whole text of the read-only output box, which holds the dialog's messages
        // and the console program's output.
        return controlOf<QPlainTextEdit>(dialog, gui::IDC_OUTPUT)->toPlainText();
    }
    static bool enabled(const gui::CFlashToolDlg& dialog, int id) { return dialog.control(id)->isEnabled(); }
    static QString current(const gui::CFlashToolDlg& dialog, int id)
    {
        return controlOf<QComboBox>(dialog, id)->currentText();
    }
    // True only if all five command buttons are enabled. It is not the negation of
    // commandButtonsDisabled, since a mixed state fails both.
    static bool commandButtonsEnabled(const gui::CFlashToolDlg& dialog)
    {
        for (int id : {gui::IDC_RUN_FLASH, gui::IDC_MODIFY_INI, gui::IDC_QUERY_FIRMWARE, gui::IDC_QUERY_SERIAL,
                       gui::IDC_QUERY_MODEL}) {
            if (!enabled(dialog, id))
                return false;
        }
        return true;
    }
    // True only if none of the five command buttons is enabled.
    static bool commandButtonsDisabled(const gui::CFlashToolDlg& dialog)
    {
        for (int id : {gui::IDC_RUN_FLASH, gui::IDC_MODIFY_INI, gui::IDC_QUERY_FIRMWARE, gui::IDC_QUERY_SERIAL,
                       gui::IDC_QUERY_MODEL}) {
            if (enabled(dialog, id))
                return false;
        }
        return true;
    }
    // Refuses to click a disabled button, because QTest::mouseClick on a disabled widget has no
    // effect, and a test would otherwise pass or fail for the wrong reason.
    static void click(const gui::CFlashToolDlg& dialog, int id)
    {
        auto* button = controlOf<QPushButton>(dialog, id);
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(button->isEnabled()) << "button " << id << " is disabled";
        QTest::mouseClick(button, Qt::LeftButton);
    }

    // Shared by every case of a looping test, so the loops clear asked before each dialog and load
    // answers just before the click that should use them.
    guitest::ScriptedQuestions questions;
};

// The ids are written as numbers here, so a changed constant in ControlIds.h is caught.
TEST_F(DialogTest, ControlsCarryTheirIdsAndTexts)
{
    writeFile("qlxflash.ini", kFullIni);
    auto dialog = openDialog();
    EXPECT_EQ(dialog->windowTitle(), "QLX Kestrova FLASH Tool");
    const std::vector<std::pair<int, QString>> buttons = {
        {1000, "&Run Flash Program"}, {1003, "&Modify INI File"}, {1021, "&Save"},
        {1032, "&View Log"},          {1033, "&Query Firmware"},  {1035, "Query Serial &No."},
        {1034, "Query M&odel No."},   {1054, "&EXIT"},
    };
    for (const auto& [id, text] : buttons) {
        auto* button = controlOf<QPushButton>(*dialog, id);
        ASSERT_NE(button, nullptr) << id;
        EXPECT_EQ(button->text(), text) << id;
        // Save is the only button that starts disabled; it waits for Modify INI File.
        EXPECT_EQ(button->isEnabled(), id != 1021) << id;
    }
    auto* outputBox = controlOf<QPlainTextEdit>(*dialog, 1005);
    ASSERT_NE(outputBox, nullptr);
    EXPECT_TRUE(outputBox->isReadOnly());
    EXPECT_NE(controlOf<QProgressBar>(*dialog, 1006), nullptr);
    EXPECT_NE(controlOf<QTabWidget>(*dialog, 1059), nullptr);
    // Every page control exists and is disabled while nobody edits.
    for (int id : {1036, 1031, 1024, 1025, 1017, 1029, 1018, 1030, 1019, 1027}) {
        ASSERT_NE(dialog->control(id), nullptr) << id;
        EXPECT_FALSE(dialog->control(id)->isEnabled()) << id;
    }
    // The port types come in this fixed order whatever the INI holds.
    const QStringList portTypes = {"IBM-USB", "QLX-USB", "RS-232"};
    auto* portType = controlOf<QComboBox>(*dialog, 1027);
    QStringList items;
    for (int i = 0; i < portType->count(); ++i)
        items << portType->itemText(i);
    EXPECT_EQ(items, portTypes);
    bool aboutEntry = false;
    // The About entry is found by its text among all of the dialog's actions.
    for (QAction* action : dialog->findChildren<QAction*>())
        aboutEntry = aboutEntry || action->text() == "&About QLX Kestrova FLASH Tool...";
    EXPECT_TRUE(aboutEntry);
}

// The About box names the build as the console program's banner does ("Build Number : 49").
TEST(AboutBox, ShowsTheNameVersionAndBuild)
{
    // The non-empty labels are expected in this order: name, version, build.
    gui::CAboutDlg about;
    EXPECT_EQ(about.windowTitle(), "About QLX Kestrova FLASH Tool");
    QStringList texts;
    for (const QLabel* label : about.findChildren<QLabel*>())
        if (!label->text().isEmpty())
            texts << label->text();
    // QLXKV_VERSION is a string literal pasted next to "Version ".
    EXPECT_EQ(texts, QStringList({"QLX Kestrova FLASH Tool", "Version " QLXKV_VERSION, "Build 49"}));
}

// A tab appears only for a flash section that has at least one key. Section names match without
// regard to case, so "[flashid03]" is enough. FLASHID04 gets no tab even with a key, and a section
// holding only a remark counts as empty.
TEST_F(DialogTest, OneTabPerFlashSectionWithContent)
{
    const std::string rest = "[EEPROMID00]\nPUSHFILENAME=a.bin,N\nPULLFILENAME=b,N\n"
                             "[CURRENT COM]\nCOMPORT=1\nPORTTYPE=RS-232\n";
    const std::vector<std::pair<std::string, QStringList>> cases = {
        {"[FLASHID00]\nPUSHFILENAME=x.bin,N\nFLASHOVERRIDE=N\n", {"SA Scanners"}},
        {"[FLASHID00]\nPUSHFILENAME=x.bin,N\nFLASHOVERRIDE=N\n[FLASHID02]\nMAXDATASIZE=1\n", {"SA Scanners", "K8C3"}},
        {"[FLASHID00]\nPUSHFILENAME=x.bin,N\nFLASHOVERRIDE=N\n[FLASHID01]\n\n[flashid03]\nmaxdatasize=1\n",
         {"SA Scanners", "K8D4"}},
        {"[FLASHID04]\nMAXDATASIZE=1\n[FLASHID01]\n// only a remark\n", {}},
    };
    for (const auto& [flash, titles] : cases) {
        SCOPED_TRACE(flash);
        writeFile("qlxflash.ini", flash + rest);
        // asked is reset for each INI so that each dialog's questions are kept apart.
        questions.asked.clear();
        auto dialog = openDialog();
        auto* tabs = controlOf<QTabWidget>(*dialog, gui::IDC_TABS);
        QStringList shown;
        for (int i = 0; i < tabs->count(); ++i)
            shown << tabs->tabText(i);
        EXPECT_EQ(shown, titles);
        // With no tab, QTabWidget reports -1 as its current index; otherwise the first tab is
        // current.
        EXPECT_EQ(tabs->currentIndex(), titles.isEmpty() ? -1 : 0);
    }
}

// With no INI, the only question is the notice. Modify INI File can still be clicked but leaves
// Save disabled, and no file is created.
TEST_F(DialogTest, WithoutTheIniNothingLoadsAndTheTechnicianIsTold)
{
    auto dialog = openDialog();
    EXPECT_EQ(dialog->pageCount(), 0);
    EXPECT_EQ(questions.asked, QStringList{"QlxFlash.ini file does not exist"});
    click(*dialog, gui::IDC_MODIFY_INI);
    EXPECT_FALSE(enabled(*dialog, gui::IDC_SAVE));
    EXPECT_FALSE(exists("qlxflash.ini"));
}

// The second page reads FLASHID01 and EEPROMID01. Its firmware list is built from images marked
// "PXA" with this model code, so the "BIN" images are not offered there.
TEST_F(DialogTest, AnotherTabShowsItsOwnSectionsAndEndsTheEditing)
{
    writeImage("b.bin", "PXA", "K8B2", 0x8010);
    writeFile("qlxflash.ini", std::string(kFullIni)
                                  + "[FLASHID01]\nPUSHFILENAME=b.bin,Y\nFLASHOVERRIDE=Y\n"
                                    "[EEPROMID01]\nPUSHFILENAME=e1.bin,N\nPULLFILENAME=keep1.bin,Y\n");
    auto dialog = openDialog();
    ASSERT_EQ(dialog->pageCount(), 2);
    click(*dialog, gui::IDC_MODIFY_INI);
    ASSERT_TRUE(enabled(*dialog, gui::IDC_SAVE));
    // Changing tabs while editing ends the editing: Save and the page's fields go back to
    // disabled.
    controlOf<QTabWidget>(*dialog, gui::IDC_TABS)->setCurrentIndex(1);
    EXPECT_FALSE(enabled(*dialog, gui::IDC_SAVE));
    EXPECT_FALSE(enabled(*dialog, gui::IDC_FIRMWARE_LEVEL));
    EXPECT_EQ(current(*dialog, gui::IDC_FIRMWARE_LEVEL), "b.bin");
    EXPECT_EQ(current(*dialog, gui::IDC_UPDATE_FW), "Y");
    EXPECT_EQ(controlOf<QLineEdit>(*dialog, gui::IDC_EEPROM_PULL_FILE)->text(), "keep1.bin");
    auto* firmware = controlOf<QComboBox>(*dialog, gui::IDC_FIRMWARE_LEVEL);
    EXPECT_EQ(firmware->findText("K7A1-0401.bin"), -1) << "an image of another family is offered";
    EXPECT_TRUE(questions.asked.isEmpty()) << questions.asked.join("|").toStdString();
}

// Without any image or EEPROM file in the folder, the dialog says so in the output box and asks
// nothing.
TEST_F(DialogTest, FolderWithoutImagesIsReported)
{
    for (const char* name : {"K7A1-0401.bin", "K7A1-0390.bin", "eeprom-sa.bin", "eeprom-new.bin"})
        unlink(name);
    writeFile("qlxflash.ini", kFullIni);
    auto dialog = openDialog();
    EXPECT_EQ(output(*dialog), "No suitable FW binaries to download\n");
    // The INI's own choice is still shown.
    EXPECT_EQ(current(*dialog, gui::IDC_FIRMWARE_LEVEL), "K7A1-0401.bin");
}

TEST_F(DialogTest, PageShowsTheIniValues)
{
    // Lower-case names, a lower-case flag "y", and blanks around the pull name and its flag all
    // load the same as the canonical spelling.
    writeFile("qlxflash.ini",
              "[flashid00]\npushfilename=k7a1-0390.BIN,y\nflashoverride=Y\n"
              "[EEPROMID00]\nPUSHFILENAME=eeprom-old.bin,N\nPULLFILENAME=  saved.bin , Y\n"
              "[CURRENT COM]\nCOMPORT=7\nPORTTYPE=qlx-usb\n");
    auto dialog = openDialog();
    EXPECT_TRUE(questions.asked.isEmpty()) << questions.asked.join("|").toStdString();
    // The folder's spelling of the name is shown, not the INI's.
    EXPECT_EQ(current(*dialog, gui::IDC_FIRMWARE_LEVEL), "K7A1-0390.bin"); // matched without regard to case
    EXPECT_EQ(current(*dialog, gui::IDC_UPDATE_FW), "Y");
    EXPECT_EQ(current(*dialog, gui::IDC_FLASH_OVERRIDE), "Y");
    // The INI has no SECTIONOVERRIDE key, so its list is hidden.
    EXPECT_TRUE(dialog->control(gui::IDC_SECTION_OVERRIDE)->isHidden());
    // A file the INI names and the folder lacks is added to the list.
    EXPECT_EQ(current(*dialog, gui::IDC_EEPROM_PUSH_FILE), "eeprom-old.bin");
    auto* eepromList = controlOf<QComboBox>(*dialog, gui::IDC_EEPROM_PUSH_FILE);
    QStringList items;
    for (int i = 0; i < eepromList->count(); ++i)
        items << eepromList->itemText(i);
    // The list is sorted by name, with the INI's missing file placed among the folder's files.
    EXPECT_EQ(items, (QStringList{"eeprom-new.bin", "eeprom-old.bin", "eeprom-sa.bin"}));
    EXPECT_EQ(current(*dialog, gui::IDC_UPDATE_EEPROM), "N");
    EXPECT_EQ(controlOf<QLineEdit>(*dialog, gui::IDC_EEPROM_PULL_FILE)->text(), "saved.bin");
    EXPECT_EQ(current(*dialog, gui::IDC_SAVE_EEPROM), "Y");
    EXPECT_EQ(controlOf<QLineEdit>(*dialog, gui::IDC_COM_PORT)->text(), "7");
    EXPECT_EQ(current(*dialog, gui::IDC_PORT_TYPE), "QLX-USB");
}

// Traced from the cases: Save EEPROM shows "Y" only for a push flag of N with a pull flag of Y. An
// update flag of Y shows Save as "N" even when the INI says Y. Port types match without regard to
// case.
TEST_F(DialogTest, SaveEepromShowsYesOnlyWithoutAnEepromUpdate)
{
    struct Case {
        const char* pushFlag;
        const char* pullFlag;
        const char* portType;
        QString shownSave;
        QString shownPortType;
    };
    const std::vector<Case> cases = {
        {"N", "Y", "RS-232", "Y", "RS-232"},
        {"Y", "Y", "IBM-USB", "N", "IBM-USB"},
        {"Y", "N", "rs-232", "N", "RS-232"},
        {"N", "N", "USB", "N", ""}, // an unknown port type leaves the list unselected
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pushFlag) + c.pullFlag + c.portType);
        writeFile("qlxflash.ini", std::string("[FLASHID00]\nPUSHFILENAME=K7A1-0401.bin,N\nFLASHOVERRIDE=N\n"
                                              "[EEPROMID00]\nPUSHFILENAME=eeprom-sa.bin,")
                                      + c.pushFlag + "\nPULLFILENAME=save," + c.pullFlag
                                      + "\n[CURRENT COM]\nCOMPORT=1\nPORTTYPE=" + c.portType + "\n");
        auto dialog = openDialog();
        EXPECT_EQ(current(*dialog, gui::IDC_SAVE_EEPROM), c.shownSave);
        EXPECT_EQ(current(*dialog, gui::IDC_PORT_TYPE), c.shownPortType);
    }
}

// Each INI lacks one value the page needs, which gives a single "Error reading value" notice. The
// page cannot then be edited, and the file stays as written.
TEST_F(DialogTest, MissingValueStopsLoadingAndEditing)
{
    const std::vector<std::string> inis = {
        "[FLASHID00]\nPUSHFILENAME=K7A1-0401.bin,N\n[EEPROMID00]\nPUSHFILENAME=a,N\nPULLFILENAME=b,N\n"
        "[CURRENT COM]\nCOMPORT=1\nPORTTYPE=RS-232\n", // no flashoverride
        "[FLASHID00]\nPUSHFILENAME=K7A1-0401.bin,N\nFLASHOVERRIDE=N\n[EEPROMID00]\nPUSHFILENAME=a,N\n"
        "PULLFILENAME=b,N\n[CURRENT COM]\nCOMPORT=\nPORTTYPE=RS-232\n", // an empty value
        "[FLASHID00]\nPUSHFILENAME=K7A1-0401.bin,N\nFLASHOVERRIDE=N\n"
        "[CURRENT COM]\nCOMPORT=1\nPORTTYPE=RS-232\n", // no EEPROM section
    };
    for (const std::string& ini : inis) {
        SCOPED_TRACE(ini);
        writeFile("qlxflash.ini", ini);
        questions.asked.clear();
        auto dialog = openDialog();
        EXPECT_EQ(questions.asked, QStringList{"Error reading value"});
        click(*dialog, gui::IDC_MODIFY_INI);
        EXPECT_FALSE(enabled(*dialog, gui::IDC_SAVE));
        EXPECT_FALSE(enabled(*dialog, gui::IDC_FIRMWARE_LEVEL));
        EXPECT_EQ(readFile("qlxflash.ini"), ini);
    }
}

// After a save, only the values of the page's keys differ from the file as it was loaded.
TEST_F(DialogTest, SaveChangesExactlyThePagesKeys)
{
    struct Case {
        const char* what;
        std::string before;
        std::string after;
    };
    const std::string ini = kFullIni;
    // Without SECTIONOVERRIDE, with sections and keys in another case and blanks around '='.
    const std::string lower =
        "[flashid00]\r\npushfilename = K7A1-0401.bin , N\r\nflashoverride=N\r\n"
        "[eepromid00]\r\npushfilename=eeprom-sa.bin,N\r\npullfilename=eepromsave.bin,N\r\n"
        "[current com]\r\ncomport=1\r\nporttype=RS-232\r\n";
    const std::vector<Case> cases = {
        {"upper-case file with every key",
         ini,
         "// Kestrova flash settings\n"
         "[FLASHID00]\n"
         "PUSHFILENAME=K7A1-0390.bin,Y\n"
         "PULLFILENAME=pullFlash.bin,N\n"
         "MAXDATASIZE=1024\n"
         "FLASHOVERRIDE=Y\n"
         "SECTIONOVERRIDE=Y\n"
         "ERASEBYTE=0xFF\n"
         "\n"
         "[EEPROMID00]\n"
         "PUSHFILENAME = eeprom-new.bin,N\n"
         "PULLFILENAME = dump.bin,Y\n"
         "EEPROMSIZE=2048\n"
         "\n"
         "[FLASH COM]\n"
         "BAUD=115200\n"
         "[CURRENT COM]\n"
         "COMPORT=3\n"
         "BAUD=9600\n"
         "PORTTYPE=QLX-USB\n"
         "PREFIXBYTE=0x02\n"
         "[MISC]\n"
         "LOGPATH=\n"
         "TRACELEVEL=0\n"},
        {"lower-case file without sectionoverride nor a flash pull key",
         lower,
         "[flashid00]\r\npushfilename = K7A1-0390.bin,Y\r\nflashoverride=Y\r\npullfilename=pullFlash.bin,N\r\n"
         "[eepromid00]\r\npushfilename=eeprom-new.bin,N\r\npullfilename=dump.bin,Y\r\n"
         "[current com]\r\ncomport=3\r\nporttype=QLX-USB\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile("qlxflash.ini", c.before);
        questions.asked.clear();
        auto dialog = openDialog();
        click(*dialog, gui::IDC_MODIFY_INI);
        // Both lines of this message end with a blank before the line feed.
        EXPECT_EQ(output(*dialog), "Modifying INI file... \nMake changes to fields above and then press Save. \n");
        ASSERT_TRUE(enabled(*dialog, gui::IDC_SAVE));
        pick(controlOf<QComboBox>(*dialog, gui::IDC_FIRMWARE_LEVEL), "K7A1-0390.bin");
        pick(controlOf<QComboBox>(*dialog, gui::IDC_UPDATE_FW), "Y");
        pick(controlOf<QComboBox>(*dialog, gui::IDC_FLASH_OVERRIDE), "Y");
        // The section override is set only where its list is shown, which the lower-case file's
        // hidden list skips.
        if (!dialog->control(gui::IDC_SECTION_OVERRIDE)->isHidden())
            pick(controlOf<QComboBox>(*dialog, gui::IDC_SECTION_OVERRIDE), "Y");
        pick(controlOf<QComboBox>(*dialog, gui::IDC_EEPROM_PUSH_FILE), "eeprom-new.bin");
        // A name without an extension is saved as "dump.bin" and shown that way once the page
        // reloads.
        controlOf<QLineEdit>(*dialog, gui::IDC_EEPROM_PULL_FILE)->setText("dump");
        pick(controlOf<QComboBox>(*dialog, gui::IDC_SAVE_EEPROM), "Y");
        auto* comPort = controlOf<QLineEdit>(*dialog, gui::IDC_COM_PORT);
        comPort->clear();
        // The 'x' is refused as it is typed, so COMPORT is saved as 3.
        QTest::keyClicks(comPort, "3x"); // the field takes digits only
        pick(controlOf<QComboBox>(*dialog, gui::IDC_PORT_TYPE), "QLX-USB");
        click(*dialog, gui::IDC_SAVE);
        EXPECT_TRUE(questions.asked.isEmpty()) << questions.asked.join("|").toStdString();
        EXPECT_EQ(readFile("qlxflash.ini"), c.after);
        EXPECT_EQ(output(*dialog), "INI File was Updated Successfully\n");
        EXPECT_FALSE(enabled(*dialog, gui::IDC_SAVE));
        EXPECT_FALSE(enabled(*dialog, gui::IDC_FIRMWARE_LEVEL));
        EXPECT_EQ(controlOf<QLineEdit>(*dialog, gui::IDC_EEPROM_PULL_FILE)->text(), "dump.bin"); // reloaded
        // After a save, the focus moves to Run Flash Program.
        EXPECT_EQ(dialog->focusWidget(), dialog->control(gui::IDC_RUN_FLASH));
    }
}

// Each bad pull name gives one notice. Nothing is written and editing stays on for another try. A
// '/', '\', ':' or blank gets the character notice, and a trailing full stop gets its own.
TEST_F(DialogTest, BadInputIsRefusedAndNothingIsWritten)
{
    struct Case {
        const char* what;
        QString pullName;
        QString expectedNotice;
    };
    const std::vector<Case> cases = {
        {"name ending in a full stop", "dump.", "Filename should not end with \".\" character."},
        {"name with a space", "my dump", "Filename should only contain . , - , _ and alphanumeric characters."},
        {"name with a folder", "../dump", "Filename should only contain . , - , _ and alphanumeric characters."},
        {"name with a drive", "C:\\dump", "Filename should only contain . , - , _ and alphanumeric characters."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile("qlxflash.ini", kFullIni);
        questions.asked.clear();
        auto dialog = openDialog();
        click(*dialog, gui::IDC_MODIFY_INI);
        controlOf<QLineEdit>(*dialog, gui::IDC_EEPROM_PULL_FILE)->setText(c.pullName);
        click(*dialog, gui::IDC_SAVE);
        EXPECT_EQ(questions.asked, QStringList{c.expectedNotice});
        EXPECT_EQ(readFile("qlxflash.ini"), kFullIni);
        EXPECT_TRUE(enabled(*dialog, gui::IDC_SAVE)) << "editing goes on";
    }
}

// An image to push that cannot be opened here is worth a word, but the save goes on: the
// technician may be saving a COM port change while the image is elsewhere.
TEST_F(DialogTest, ImageThatCannotBeOpenedIsToldAndTheSaveGoesOn)
{
    struct Case {
        const char* what;
        const char* missing;
        int flag;
        const char* savedKey;
    };
    const std::vector<Case> cases = {
        {"firmware", "K7A1-0401.bin", gui::IDC_UPDATE_FW, "PUSHFILENAME=K7A1-0401.bin,Y\n"},
        {"EEPROM", "eeprom-sa.bin", gui::IDC_UPDATE_EEPROM, "PUSHFILENAME = eeprom-sa.bin,Y\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile("qlxflash.ini", kFullIni);
        // The file exists when the dialog opens, so it is offered, and it is deleted only after
        // editing starts.
        writeFile(c.missing, std::string(2050, '\0'));
        questions.asked.clear();
        auto dialog = openDialog();
        click(*dialog, gui::IDC_MODIFY_INI);
        unlink(c.missing); // gone after it was offered
        pick(controlOf<QComboBox>(*dialog, c.flag), "Y");
        auto* comPort = controlOf<QLineEdit>(*dialog, gui::IDC_COM_PORT);
        comPort->setText("7");
        click(*dialog, gui::IDC_SAVE);
        // The notice is the system's text for a missing file. It is the only question, and the COM
        // port and flag are still written.
        EXPECT_EQ(questions.asked, QStringList{"No such file or directory"});
        const std::string saved = readFile("qlxflash.ini");
        EXPECT_NE(saved.find("COMPORT=7\n"), std::string::npos) << saved;
        // The EEPROM line keeps kFullIni's blanks around '='.
        EXPECT_NE(saved.find(c.savedKey), std::string::npos) << saved;
        EXPECT_EQ(output(*dialog), "INI File was Updated Successfully\n");
        EXPECT_FALSE(enabled(*dialog, gui::IDC_SAVE));
    }
}

// Questions are asked in order while the pull file exists. A Yes to the first sends the technician
// back to pick another name. The file is deleted and the INI saved only after No, then Yes, then
// Yes again.
TEST_F(DialogTest, ExistingPullFileIsKeptUnlessDeletionIsConfirmedTwice)
{
    struct Case {
        std::deque<Answer> answers;
        int questionsAsked;
        bool saved;
    };
    const std::vector<Case> cases = {
        {{Answer::Yes}, 1, false},                         // choose another name
        {{Answer::No, Answer::No}, 2, false},              // do not delete
        {{Answer::No, Answer::Yes, Answer::No}, 3, false}, // not after the warning
        {{Answer::No, Answer::Yes, Answer::Yes}, 3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.questionsAsked);
        writeFile("qlxflash.ini", kFullIni);
        writeFile("keep.bin", "pulled before");
        questions.asked.clear();
        auto dialog = openDialog();
        click(*dialog, gui::IDC_MODIFY_INI);
        // "keep" gains ".bin" and names the file written just above.
        controlOf<QLineEdit>(*dialog, gui::IDC_EEPROM_PULL_FILE)->setText("keep");
        pick(controlOf<QComboBox>(*dialog, gui::IDC_SAVE_EEPROM), "Y");
        questions.answers = c.answers;
        click(*dialog, gui::IDC_SAVE);
        const QStringList expected = QStringList{
            "EEProm binary file already exists! Would you like to choose another name before continuing?",
            "Would you like to DELETE <keep.bin> before continuing?",
            "WARNING! WARNING! You are about to delete File <keep.bin>! Is this what you want?"}
                                         .mid(0, c.questionsAsked);
        EXPECT_EQ(questions.asked, expected);
        EXPECT_EQ(exists("keep.bin"), !c.saved);
        EXPECT_EQ(readFile("qlxflash.ini").find("PULLFILENAME = keep.bin,Y") != std::string::npos, c.saved);
    }
}

// flags and flagsAfter spell one 'Y' or 'N' for each of three lists, and enabledAfter one for each
// of five controls, in the orders noted beside them.
struct FlagRuleCase {
    const char* what;
    int family;                  // 0: the "SA Scanners" page
    const char* flags;           // Update FW, UpdateEEProm, SaveEEProm as loaded
    int list;                    // the list the technician changes
    const char* choice;
    const char* notice;          // null: none
    const char* flagsAfter;      // Update FW, UpdateEEProm, SaveEEProm
    const char* enabledAfter;    // Update FW, UpdateEEProm, SaveEEProm, FlashOverride, SectionOverride
};

// Traced from the first case: the SA page loads as NYN, and setting Update FW to Y gives the
// notice. The flags become YNN, and Update EEPROM is disabled while the overrides are enabled. On
// other pages, firmware and EEPROM updates may go together.
TEST_F(DialogTest, RulesBetweenTheFlags)
{
    const char* kFwAndEeprom = "You cannot Update Firmware and EEProm in the same operation. \nThe other option will be "
                               "disabled and may change in value for this operation";
    const char* kAll = "You can't Update AND Save EEProm in the same operation. \nYou can't Update EEProm AND Update "
                       "Firmware in the same operation as well. \nOther options will be disabled and may change in "
                       "values for this operation";
    const char* kEepromAndFw = "You can't Update EEProm AND Update Firmware in the same operation.\nOther options will "
                               "be disabled or may change in values.";
    const char* kUpdateAndSave = "You can't Update AND Save EEProm in the same operation. \nOther options will be "
                                 "disabled and may change in values.";
    // Setting Update FW to N disables both override lists ("SA: no firmware" ends with NN), while
    // any update enables them.
    const std::vector<FlagRuleCase> cases = {
        {"SA: firmware while EEPROM update", 0, "NYN", gui::IDC_UPDATE_FW, "Y", kFwAndEeprom, "YNN", "YNYYY"},
        {"SA: firmware alone", 0, "NNN", gui::IDC_UPDATE_FW, "Y", nullptr, "YNN", "YNYYY"},
        {"other page: firmware and EEPROM may go together", 1, "NYN", gui::IDC_UPDATE_FW, "Y", nullptr, "YYN",
         "YYYYY"},
        {"SA: no firmware", 0, "YNN", gui::IDC_UPDATE_FW, "N", nullptr, "NNN", "YYYNN"},
        {"SA: EEPROM update while firmware and save", 0, "YNY", gui::IDC_UPDATE_EEPROM, "Y", kAll, "NYN", "NYNYY"},
        {"SA: EEPROM update while firmware", 0, "YNN", gui::IDC_UPDATE_EEPROM, "Y", kEepromAndFw, "NYN", "NYNYY"},
        {"other page: EEPROM update while firmware and save", 1, "YNY", gui::IDC_UPDATE_EEPROM, "Y", kUpdateAndSave,
         "YYN", "YYNYY"},
        {"EEPROM update alone", 1, "NNN", gui::IDC_UPDATE_EEPROM, "Y", nullptr, "NYN", "YYNYY"},
        {"no EEPROM update", 0, "NYN", gui::IDC_UPDATE_EEPROM, "N", nullptr, "NNN", "YYYYY"},
        {"save while EEPROM update", 1, "NYN", gui::IDC_SAVE_EEPROM, "Y", kUpdateAndSave, "NNY", "YNYYY"},
        {"no save", 0, "NNY", gui::IDC_SAVE_EEPROM, "N", nullptr, "NNN", "YYYYY"},
    };
    for (const FlagRuleCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string flash = c.family == 0 ? "FLASHID00" : "FLASHID01";
        const std::string eeprom = c.family == 0 ? "EEPROMID00" : "EEPROMID01";
        // Each char of flags is appended by std::string's operator+, so one INI per case carries
        // the three loaded flags.
        writeFile("qlxflash.ini", "[" + flash + "]\nPUSHFILENAME=K7A1-0401.bin," + c.flags[0]
                                      + "\nFLASHOVERRIDE=N\nSECTIONOVERRIDE=N\n[" + eeprom
                                      + "]\nPUSHFILENAME=eeprom-sa.bin," + c.flags[1] + "\nPULLFILENAME=p,"
                                      + c.flags[2] + "\n[CURRENT COM]\nCOMPORT=1\nPORTTYPE=RS-232\n");
        questions.asked.clear();
        auto dialog = openDialog();
        // Only one flash section is written, so the page under test is the only tab.
        ASSERT_EQ(dialog->pageCount(), 1);
        click(*dialog, gui::IDC_MODIFY_INI);
        pick(controlOf<QComboBox>(*dialog, c.list), c.choice);
        EXPECT_EQ(questions.asked, c.notice ? QStringList{c.notice} : QStringList{});
        const int flagLists[] = {gui::IDC_UPDATE_FW, gui::IDC_UPDATE_EEPROM, gui::IDC_SAVE_EEPROM};
        std::string flags;
        for (int id : flagLists)
            flags += current(*dialog, id).toStdString();
        EXPECT_EQ(flags, c.flagsAfter);
        std::string states;
        for (int id : {gui::IDC_UPDATE_FW, gui::IDC_UPDATE_EEPROM, gui::IDC_SAVE_EEPROM, gui::IDC_FLASH_OVERRIDE,
                       gui::IDC_SECTION_OVERRIDE})
            states += enabled(*dialog, id) ? 'Y' : 'N';
        EXPECT_EQ(states, c.enabledAfter);
    }
}

// With no SECTIONOVERRIDE key, a save writes none in either case.
TEST_F(DialogTest, SectionOverrideIsWrittenOnlyWhereTheKeyExists)
{
    writeFile("qlxflash.ini", "[FLASHID00]\nPUSHFILENAME=K7A1-0401.bin,N\nFLASHOVERRIDE=N\n"
                              "[EEPROMID00]\nPUSHFILENAME=eeprom-sa.bin,N\nPULLFILENAME=p.bin,N\n"
                              "[CURRENT COM]\nCOMPORT=1\nPORTTYPE=RS-232\n");
    auto dialog = openDialog();
    EXPECT_TRUE(dialog->control(gui::IDC_SECTION_OVERRIDE)->isHidden());
    click(*dialog, gui::IDC_MODIFY_INI);
    click(*dialog, gui::IDC_SAVE);
    EXPECT_EQ(readFile("qlxflash.ini").find("sectionoverride"), std::string::npos);
    EXPECT_EQ(readFile("qlxflash.ini").find("SECTIONOVERRIDE"), std::string::npos);
}

// The first question checks that the scanner is ready, and Cancel stops there. While editing, a
// second question asks whether to save first. Yes saves and runs, No drops the edits and runs, and
// Cancel returns to editing without running.
TEST_F(DialogTest, RunFlashProgramAsksFirst)
{
    struct Case {
        const char* what;
        bool editing;
        std::deque<Answer> answers;
        bool runs;
        bool saved;
        bool stillEditing;
    };
    const std::vector<Case> cases = {
        {"scanner not ready", false, {Answer::Cancel}, false, false, false},
        {"ready, nothing to save", false, {Answer::Ok}, true, false, false},
        {"save first", true, {Answer::Ok, Answer::Yes}, true, true, false},
        {"drop the edits", true, {Answer::Ok, Answer::No}, true, false, false},
        {"back to editing", true, {Answer::Ok, Answer::Cancel}, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile("qlxflash.ini", kFullIni);
        // args.txt is removed so a file from an earlier case cannot pass as a run.
        unlink("args.txt");
        const std::string console = writeScript("console.sh", "echo \"$*\" > args.txt\n");
        questions.asked.clear();
        auto dialog = openDialog(console);
        if (c.editing) {
            click(*dialog, gui::IDC_MODIFY_INI);
            pick(controlOf<QComboBox>(*dialog, gui::IDC_FLASH_OVERRIDE), "Y");
        }
        questions.answers = c.answers;
        click(*dialog, gui::IDC_RUN_FLASH);
        EXPECT_TRUE(questions.answers.empty());
        ASSERT_GE(questions.asked.size(), 1);
        EXPECT_EQ(questions.asked[0], "Please be sure that the scanner is attached and powered up");
        if (c.editing && questions.asked.size() > 1) {
            EXPECT_EQ(questions.asked[1], "Do you want to Save the changes to the INI file?");
        }
        if (c.runs) {
            // qWaitFor keeps the event loop running while it polls for up to five seconds, so the
            // child can start and finish.
            EXPECT_TRUE(QTest::qWaitFor([] { return readFile("args.txt") == "-v -g\n"; }, 5000))
                << readFile("args.txt");
            EXPECT_TRUE(output(*dialog).startsWith("QLXFlash is running....\n"));
            EXPECT_TRUE(QTest::qWaitFor([&] { return commandButtonsEnabled(*dialog); }, 5000));
        } else {
            // Waits 200 ms to give a process that should not exist time to write args.txt before
            // its absence is checked.
            QTest::qWait(200);
            EXPECT_FALSE(exists("args.txt"));
        }
        EXPECT_EQ(readFile("qlxflash.ini").find("FLASHOVERRIDE=Y") != std::string::npos, c.saved);
        EXPECT_EQ(enabled(*dialog, gui::IDC_FLASH_OVERRIDE), c.stillEditing);
        EXPECT_EQ(enabled(*dialog, gui::IDC_SAVE), c.stillEditing);
        if (c.editing && !c.saved && c.runs) {
            // Dropping the edits reloads the page from the file, so the changed flag reads N
            // again.
            EXPECT_EQ(current(*dialog, gui::IDC_FLASH_OVERRIDE), "N") << "the page was reloaded";
        }
    }
}

// Each query starts the console program with its own arguments. The output box shows only the
// current run's text, and the dialog's helper files are removed once the child is gone.
TEST_F(DialogTest, QueriesRunTheConsoleProgramAndShowItsOutput)
{
    struct Case {
        int button;
        const char* arguments;
    };
    const std::vector<Case> cases = {
        {gui::IDC_QUERY_FIRMWARE, "-f -g"},
        {gui::IDC_QUERY_SERIAL, "-s -g"},
        {gui::IDC_QUERY_MODEL, "-m -g"},
    };
    writeFile("qlxflash.ini", kFullIni);
    // The script writes to dummy.txt between two pauses, so the text appears while the run goes
    // on.
    const std::string console = writeScript("console.sh", "echo \"$*\" > args.txt\n"
                                                          "sleep 0.3\n"
                                                          "printf 'Answer for %s\\n' \"$1\" >> dummy.txt\n"
                                                          "sleep 0.3\n");
    auto dialog = openDialog(console);
    // Written once before the loop, so the first query must remove it; later rounds check it stays
    // absent.
    writeFile(gui::kRunFlagFile, "");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        click(*dialog, c.button);
        EXPECT_TRUE(commandButtonsDisabled(*dialog));
        // Just after the click, the box holds only the connecting line, and the previous query's
        // text is gone.
        EXPECT_EQ(output(*dialog), "Trying to connect to retrieve Data.\n");
        ASSERT_TRUE(QTest::qWaitFor([&] { return commandButtonsEnabled(*dialog); }, 5000));
        EXPECT_EQ(readFile("args.txt"), std::string(c.arguments) + "\n");
        EXPECT_EQ(output(*dialog),
                  QString("Trying to connect to retrieve Data.\nAnswer for %1\n").arg(QString(c.arguments).left(2)));
        EXPECT_FALSE(exists(gui::kDummyFile));
        EXPECT_FALSE(exists(gui::kRunFlagFile));
        EXPECT_FALSE(dialog->runner().hasChild());
    }
}

// A failed run writes its report last, each piece opening with a line feed, and ends: the
// whole report, the one thing the technician needs, reaches the box before the buttons
// come back.
TEST_F(DialogTest, FailureReportWrittenLastReachesTheOutputBox)
{
    writeFile("qlxflash.ini", kFullIni);
    // Each report piece after the first begins with a line feed, and only the last ends with one.
    // All of it must be shown once the program exits with 1.
    const std::string console = writeScript("console.sh",
                                            "printf 'Connecting to the scanner...\\n' >> dummy.txt\n"
                                            "sleep 0.3\n"
                                            "printf '\\nError code = 1.' >> dummy.txt\n"
                                            "printf '\\nError description = Cannot open the link.' >> dummy.txt\n"
                                            "printf '\\nQLXKVFlash ended with an error\\n' >> dummy.txt\n"
                                            "exit 1\n");
    auto dialog = openDialog(console);
    click(*dialog, gui::IDC_QUERY_SERIAL);
    ASSERT_TRUE(QTest::qWaitFor([&] { return commandButtonsEnabled(*dialog); }, 5000));
    EXPECT_EQ(output(*dialog).toStdString(),
              "Trying to connect to retrieve Data.\nConnecting to the scanner...\n\nError code = 1.\n"
              "Error description = Cannot open the link.\nQLXKVFlash ended with an error\n");
}

TEST_F(DialogTest, ConsoleProgramThatCannotStartIsReportedAndTheButtonsComeBack)
{
    writeFile("qlxflash.ini", kFullIni);
    // No file exists at this path, so starting the program fails at once.
    auto dialog = openDialog(dir_ + "/missing-console");
    click(*dialog, gui::IDC_QUERY_SERIAL);
    // A failed start is reported with the system's text, and the buttons come back without any
    // wait.
    EXPECT_TRUE(output(*dialog).startsWith("Trying to connect to retrieve Data.\n\nError message: "));
    EXPECT_TRUE(output(*dialog).contains("No such file or directory"));
    EXPECT_TRUE(commandButtonsEnabled(*dialog));
}

TEST_F(DialogTest, ProgressBarCyclesWhileRunningAndRestsAfterwards)
{
    writeFile("qlxflash.ini", kFullIni);
    // The run lasts 1.5 s, long enough to watch the bar move.
    const std::string console = writeScript("console.sh", "sleep 1.5\n");
    auto dialog = openDialog(console);
    auto* bar = controlOf<QProgressBar>(*dialog, gui::IDC_PROGRESS);
    click(*dialog, gui::IDC_QUERY_MODEL);
    EXPECT_TRUE(QTest::qWaitFor([&] { return bar->value() > 5; }, 1000));
    // Setting 99 by hand shows that the bar starts over instead of stopping at its top.
    bar->setValue(99);
    QTest::qWait(100);
    EXPECT_LT(bar->value(), 99) << "the bar did not start over";
    ASSERT_TRUE(QTest::qWaitFor([&] { return commandButtonsEnabled(*dialog); }, 5000));
    // Once the run ends, the bar returns to 0 and stays there.
    EXPECT_TRUE(QTest::qWaitFor([&] { return bar->value() == 0; }, 1000));
    QTest::qWait(100);
    EXPECT_EQ(bar->value(), 0);
}

// Leaving during a run asks once. No keeps the window and the child, and Yes ends the child and
// removes the helper files.
TEST_F(DialogTest, ExitDuringARunAsksAndEndsTheChildOnlyOnYes)
{
    writeFile("qlxflash.ini", kFullIni);
    // Words that read like the completion marker are only text.
    const std::string console =
        writeScript("console.sh", "echo working >> dummy.txt\nsleep 0.3\nprintf 'Task Completed' >> dummy.txt\n"
                                  "exec sleep 30\n");
    // Written before the dialog opens so that its removal on exit can be checked.
    writeFile(gui::kGuiFlagFile, "");
    auto dialog = openDialog(console);
    click(*dialog, gui::IDC_QUERY_FIRMWARE);
    ASSERT_TRUE(QTest::qWaitFor([&] { return output(*dialog).contains("working\nTask Completed"); }, 5000));
    // The extra 100 ms gives a wrongly seen completion time to bring the buttons back.
    QTest::qWait(100);
    EXPECT_TRUE(commandButtonsDisabled(*dialog));
    const pid_t child = dialog->runner().childId();
    ASSERT_GT(child, 0);

    questions.answers = {Answer::No};
    click(*dialog, gui::IDC_EXIT);
    EXPECT_EQ(questions.asked, QStringList{"QLXFlash is Running\r\nAre you sure you want to exit?"});
    EXPECT_TRUE(dialog->isVisible());
    // kill with signal 0 sends nothing and only probes whether the process id still exists.
    EXPECT_EQ(kill(child, 0), 0);
    EXPECT_TRUE(dialog->runner().hasChild());

    questions.answers = {Answer::Yes};
    dialog->close(); // the window's own close asks the same
    // The close asks the same question a second time.
    EXPECT_EQ(questions.asked.size(), 2);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_NE(kill(child, 0), 0) << "the child still runs";
    EXPECT_FALSE(exists(gui::kDummyFile));
    EXPECT_FALSE(exists(gui::kGuiFlagFile));
}

TEST_F(DialogTest, ExitWithoutARunEndsAtOnce)
{
    writeFile("qlxflash.ini", kFullIni);
    auto dialog = openDialog();
    // With nothing running, Exit closes the window without a question.
    click(*dialog, gui::IDC_EXIT);
    EXPECT_TRUE(questions.asked.isEmpty());
    EXPECT_FALSE(dialog->isVisible());
}

TEST_F(DialogTest, ViewLogOpensTheViewerOnceAndWaitsForIt)
{
    // The key lands in [MISC], kFullIni's last section.
    writeFile("qlxflash.ini", std::string(kFullIni) + "LOGFILENAME=service.txt\n");
    const std::string viewer = writeScript("viewer.sh", "echo \"$*\" >> viewer-args.txt\nsleep 0.5\n");
    // The viewer setting carries an extra argument, which must come before the log's name.
    const testsupport::ScopedEnv textViewer("QLXKV_TEXT_VIEWER", viewer + " --read-only");
    auto dialog = openDialog();
    auto* button = controlOf<QPushButton>(*dialog, gui::IDC_VIEW_LOG);
    click(*dialog, gui::IDC_VIEW_LOG);
    EXPECT_FALSE(button->isEnabled());
    // While the viewer is open, the button is disabled and relabelled.
    EXPECT_EQ(button->text(), "Already Viewing");
    // viewLog is called directly because the button is disabled; a second viewer must not start.
    dialog->viewLog(); // a second view while the first is open
    EXPECT_TRUE(output(*dialog).endsWith(
        "View Log is already open. \nPlease close one instance before starting another. \n"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return button->isEnabled(); }, 5000));
    EXPECT_EQ(button->text(), "&View Log");
    // One line only: the viewer ran once, with the setting's argument followed by the log file's
    // name.
    EXPECT_EQ(readFile("viewer-args.txt"), "--read-only service.txt\n");
}

} // namespace
