// CFlashToolRunner: the runner of the main dialog. Text from the child lands at the end
// of the dialog's output box; the completion marker gives the dialog its buttons back.
//
// The console program is found beside the front end's own executable first, then on
// PATH; a command line may name it "qlxkvflash" or "qlxkvflash.exe" in any case.
#pragma once

#include "gui/ProcessRunner.h"

#include <QStringDecoder>
#include <mutex>
#include <string>

namespace gui {

class CFlashToolDlg;

// The name under which the console program is installed.
inline constexpr char kConsoleProgramName[] = "QLXKVFlash";

class CFlashToolRunner : public CProcessRunner {
public:
    explicit CFlashToolRunner(CFlashToolDlg* dialog);
    ~CFlashToolRunner() override;

    void outputText(const char* text) override;
    void errorText(const char* text) override;

    // A console program to start instead of the installed one (empty: the installed one).
    void setConsoleProgram(const std::string& path) { consoleProgram_ = path; }

protected:
    std::string programPath(const std::string& name) const override;

private:
    CFlashToolDlg* dialog_;
    std::string consoleProgram_;
    std::mutex decoderMutex_;
    // The side file is UTF-8 text that may be cut inside a character between two polls.
    QStringDecoder decoder_{QStringDecoder::Utf8};
};

} // namespace gui
