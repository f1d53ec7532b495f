// CFlashToolRunner: hands the child's text and its end to the dialog's thread.
#include "gui/FlashToolRunner.h"

#include "gui/FlashToolDlg.h"
#include "platform/childprocess.h"

#include <QMetaObject>

namespace gui {

namespace {

// Lowers only the ASCII letters A to Z; every other byte, including those of UTF-8 sequences,
// passes through unchanged.
std::string lowerCase(std::string text)
{
    for (char& c : text)
        c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    return text;
}

} // namespace

CFlashToolRunner::CFlashToolRunner(CFlashToolDlg* dialog) : dialog_(dialog) {}

CFlashToolRunner::~CFlashToolRunner()
{
    // Stop the worker while this object's outputText is still the one it calls.
    Close();
}

void CFlashToolRunner::outputText(const char* text)
{
    CFlashToolDlg* dialog = dialog_;
    // This compares pointers, not text: only the kTaskCompleted array itself ends the run, so a
    // child line reading "Task Completed" is shown as ordinary output.
    if (text == kTaskCompleted) {
        QMetaObject::invokeMethod(dialog, [dialog] { dialog->taskCompleted(); }, Qt::QueuedConnection);
        return;
    }
    QString decoded;
    {
        // The decoder keeps a partial character between calls, and outputText runs on both the
        // worker and the caller's thread, so each decode happens under the lock.
        std::lock_guard lock(decoderMutex_);
        decoded = decoder_.decode(QByteArrayView(text));
    }
    // A chunk that holds only the first bytes of a character decodes to nothing, and nothing is
    // queued for it.
    if (decoded.isEmpty())
        return;
    QMetaObject::invokeMethod(dialog, [dialog, decoded] { dialog->appendOutput(decoded); },
                              Qt::QueuedConnection);
}

void CFlashToolRunner::errorText(const char* text)
{
    outputText("\r\nError message: ");
    outputText(text);
}

std::string CFlashToolRunner::programPath(const std::string& name) const
{
    std::string bare = lowerCase(name);
    // The comparison ignores case and a trailing ".exe": "QLXKVFLASH.EXE" becomes "qlxkvflash",
    // which equals the lowered kConsoleProgramName.
    if (bare.size() > 4 && bare.compare(bare.size() - 4, 4, ".exe") == 0)
        bare.resize(bare.size() - 4);
    if (bare != lowerCase(kConsoleProgramName))
        return CProcessRunner::programPath(name);
    // An override without a '/' gets "./" so that findProgram takes it from the working directory
    // rather than looking it up on PATH.
    if (!consoleProgram_.empty())
        return platform::findProgram(consoleProgram_.find('/') == std::string::npos
                                         ? "./" + consoleProgram_
                                         : consoleProgram_);
    const std::string beside = platform::ownExecutableDir() + "/" + kConsoleProgramName;
    if (platform::isExecutable(beside))
        return beside;
    return platform::findProgram(kConsoleProgramName);
}

} // namespace gui
