// Query Serial No. pressed in the dialog, with the console program installed beside the
// front end and the simulated scanner on COM4: the scanner's serial number reaches the
// output box through the side file, and the buttons come back after the run.
#include "GuiTestSupport.h"

#include "platform/childprocess.h"
#include "platform/privateprofile.h"

#include <QPlainTextEdit>
#include <QPushButton>

#include <csignal>
#include <filesystem>

namespace {

class QuerySerialEndToEnd : public guitest::WorkingFolder {
protected:
    // Copies the data files to relative names, which puts them in the process's current folder,
    // and points [CURRENT COM] at COM4 with RS-232. It then starts the simulator from the test
    // executable's folder with a known serial number and a lifetime of 120, and waits up to 10
    // seconds for its ready file.
    void SetUp() override
    {
        WorkingFolder::SetUp();
        for (const char* name : {"qlxflash.ini", "kvmsgs.xml", "kvmsgs.xsd"})
            std::filesystem::copy_file(std::string(QLXKV_DATA_DIR) + "/" + name, name);
        ASSERT_TRUE(platform::WritePrivateProfileString("CURRENT COM", "COMPORT", "4", "./qlxflash.ini"));
        ASSERT_TRUE(platform::WritePrivateProfileString("CURRENT COM", "PORTTYPE", "RS-232", "./qlxflash.ini"));
        const std::string simulator = platform::ownExecutableDir() + "/qlxkv-scanner-sim";
        std::string error;
        scanner_ = platform::ChildProcess::start({simulator, "--com", "4", "--prefix", dir_ + "/prefix",
                                                  "--ready-file", "ready.txt", "--serial-number", "0599887766",
                                                  "--lifetime", "120"},
                                                 dir_, &error);
        ASSERT_NE(scanner_, nullptr) << simulator << ": " << error;
        ASSERT_TRUE(QTest::qWaitFor([] { return exists("ready.txt"); }, 10000)) << "the simulated scanner is not up";
    }

    // Runs even when SetUp stopped early, hence the null check. The simulator gets SIGTERM and 5
    // seconds to exit before terminate is used.
    void TearDown() override
    {
        if (scanner_) {
            kill(scanner_->id(), SIGTERM);
            if (scanner_->waitForExitOr(nullptr, 5000) != platform::ChildProcess::Wait::Exited)
                scanner_->terminate();
        }
        WorkingFolder::TearDown();
    }

    std::shared_ptr<platform::ChildProcess> scanner_;
};

// The serial number 0599887766 given to the simulator must show as 05-99887766, split after its
// first two digits.
TEST_F(QuerySerialEndToEnd, SerialNumberAppearsAndTheButtonsComeBack)
{
    guitest::ScriptedQuestions questions;
    gui::FlashToolOptions options;
    options.questions = &questions;
    gui::CFlashToolDlg dialog(options);
    dialog.show();
    ASSERT_EQ(dialog.pageCount(), 1) << questions.asked.join("|").toStdString();

    auto* output = guitest::controlOf<QPlainTextEdit>(dialog, gui::IDC_OUTPUT);
    const std::vector<int> commands = {gui::IDC_RUN_FLASH, gui::IDC_MODIFY_INI, gui::IDC_QUERY_FIRMWARE,
                                       gui::IDC_QUERY_SERIAL, gui::IDC_QUERY_MODEL};
    auto buttonsEnabled = [&](bool wanted) {
        for (int id : commands) {
            if (dialog.control(id)->isEnabled() != wanted)
                return false;
        }
        return true;
    };

    QTest::mouseClick(guitest::controlOf<QPushButton>(dialog, gui::IDC_QUERY_SERIAL), Qt::LeftButton);
    // Checked right after the click, with no event loop in between, so disabling the buttons and
    // starting the child both happen inside the click handling.
    EXPECT_TRUE(buttonsEnabled(false));
    EXPECT_TRUE(dialog.runner().hasChild());
    ASSERT_TRUE(QTest::qWaitFor([&] { return buttonsEnabled(true); }, 60000))
        << output->toPlainText().toStdString();

    const QString text = output->toPlainText();
    EXPECT_TRUE(text.startsWith("Trying to connect to retrieve Data.\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("Serial number: 05-99887766\n")) << text.toStdString();
    EXPECT_FALSE(text.contains("Task Completed"));
    EXPECT_FALSE(dialog.runner().hasChild());
    // After the run the side file must be gone, and no question may have been put to the user.
    EXPECT_FALSE(exists(gui::kDummyFile));
    EXPECT_TRUE(questions.asked.isEmpty()) << questions.asked.join("|").toStdString();
}

} // namespace
