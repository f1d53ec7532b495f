// CFlashToolDlg: the main dialog of the front end. One tab page per scanner family found
// in the INI, the output box and progress bar of the console program's runs, and the
// commands: run the flash program, the three queries, modify and save the INI, view the
// log, leave.
#pragma once

#include "gui/FlashToolRunner.h"

#include <QDialog>
#include <QString>
#include <QTimer>
#include <atomic>
#include <memory>
#include <vector>

class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTabWidget;

namespace gui {

class CFlashIdPage;
class UserQuestions;

// One command of the dialog that runs the console program.
struct ToolCommand {
    const char* commandLine;
    const char* firstText;
    int progressPeriodMs;
};

inline constexpr ToolCommand kRunFlashCommand = {"qlxkvflash -v -g", "QLXFlash is running....\r\n", 1250};
inline constexpr ToolCommand kQueryFirmwareCommand = {"qlxkvflash.exe -f -g",
                                                      "Trying to connect to retrieve Data.\r\n", 10};
inline constexpr ToolCommand kQuerySerialCommand = {"qlxkvflash -s -g", "Trying to connect to retrieve Data.\r\n",
                                                    10};
inline constexpr ToolCommand kQueryModelCommand = {"qlxkvflash -m -g", "Trying to connect to retrieve Data.\r\n",
                                                   10};

struct FlashToolOptions {
    // The console program to start; empty: the one installed beside the front end, else
    // the one on PATH.
    QString consoleProgram;
    // Who answers the dialog's questions; null: message boxes.
    UserQuestions* questions = nullptr;
};

class CFlashToolDlg : public QDialog {
    Q_OBJECT
public:
    explicit CFlashToolDlg(const FlashToolOptions& options = {}, QWidget* parent = nullptr);
    ~CFlashToolDlg() override;

    // The control with the given id (see ControlIds.h), on the dialog or the current page.
    QWidget* control(int id) const;
    CFlashToolRunner& runner() { return runner_; }
    CFlashIdPage* currentPage() const;
    int pageCount() const { return static_cast<int>(pages_.size()); }

    // Appends text to the output box and shows it ("\r\n" is a line break).
    void appendOutput(const QString& text);
    // The child's end as the runner reports it.
    void taskCompleted();

    void runFlashProgram();
    void modifyIni();
    // The Save button; false when nothing was written.
    bool saveIni();
    void viewLog();
    void startCommand(const ToolCommand& command);
    // The EXIT button and the window's close: true when the dialog ends.
    bool exitDialog();

    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildControls();
    void collectImageFiles();
    bool loadCurrentPage();
    void setCommandButtonsEnabled(bool enabled);
    void onTabChanged();
    void onProgressTick();
    void onViewLogTick();
    void showAbout();

    std::unique_ptr<UserQuestions> ownQuestions_;
    UserQuestions* questions_;
    QPushButton* runButton_ = nullptr;
    QPushButton* modifyButton_ = nullptr;
    QPushButton* saveButton_ = nullptr;
    QPushButton* viewLogButton_ = nullptr;
    QPushButton* queryFirmwareButton_ = nullptr;
    QPushButton* querySerialButton_ = nullptr;
    QPushButton* queryModelButton_ = nullptr;
    QPushButton* exitButton_ = nullptr;
    QPlainTextEdit* output_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QTabWidget* tabs_ = nullptr;
    std::vector<CFlashIdPage*> pages_;
    QTimer progressTimer_;
    QTimer viewLogTimer_;
    bool running_ = false;
    // Set while the text viewer of View Log is open; the thread that waits for the viewer
    // holds its own reference, so it may outlive the dialog.
    std::shared_ptr<std::atomic<bool>> viewerOpen_;
    CFlashToolRunner runner_;
};

} // namespace gui
