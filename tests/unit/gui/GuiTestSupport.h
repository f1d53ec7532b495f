// Shared pieces of the front end's tests: a working folder of its own per test, files laid
// out byte by byte, scripted answers to the dialog's questions, and control lookup.
#pragma once

#include "gui/ControlIds.h"
#include "gui/FlashToolDlg.h"
#include "gui/UserQuestions.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTest>

#include <cstdlib>
#include <deque>
#include <optional>
#include <string>
#include <unistd.h>
#include <utility>

#include "support/Files.h"
#include "support/ScopedEnv.h"
#include "support/ScopedWorkingDir.h"
#include "support/TempDir.h"

namespace guitest {

// Every test runs in a folder of its own, which is the working directory while it runs.
class WorkingFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = temp_.str();
        workingDir_.emplace(dir_);
        prefix_.emplace("QLXKV_PREFIX", dir_ + "/prefix");
    }
    void TearDown() override
    {
        workingDir_.reset();
        prefix_.reset();
    }

    static void writeFile(const std::string& name, const std::string& content) { testsupport::writeFile(name, content); }
    static std::string readFile(const std::string& name) { return testsupport::readFile(name); }
    static bool exists(const std::string& name) { return access(name.c_str(), F_OK) == 0; }

    // An executable shell script in the working folder; returns its path.
    std::string writeScript(const std::string& name, const std::string& body) const
    {
        const std::string path = dir_ + "/" + name;
        writeFile(path, "#!/bin/sh\n" + body);
        chmod(path.c_str(), 0755);
        return path;
    }

    // A firmware image of size bytes with the processor marker and (for "PXA") model code.
    static void writeImage(const std::string& name, const char* marker, const char* model, int size)
    {
        std::string bytes(static_cast<std::size_t>(size), '\xFF');
        bytes.replace(0x10D, 3, marker);
        if (model != nullptr)
            bytes.replace(0x40C, 4, model);
        writeFile(name, bytes);
    }

    testsupport::TempDir temp_{"kestrova-gui"};
    std::string dir_;
    std::optional<testsupport::ScopedWorkingDir> workingDir_;
    std::optional<testsupport::ScopedEnv> prefix_;
};

// Answers the dialog's questions from a script and keeps what it was asked. A question
// that the script did not foresee fails the test.
class ScriptedQuestions : public gui::UserQuestions {
public:
    Answer ask(const QString& text, Buttons buttons, Icon) override
    {
        asked.append(text);
        if (buttons == Buttons::Ok)
            return Answer::Ok;
        if (answers.empty()) {
            ADD_FAILURE() << "unexpected question: " << text.toStdString();
            return Answer::Cancel;
        }
        const Answer a = answers.front();
        answers.pop_front();
        return a;
    }

    QStringList asked;
    std::deque<Answer> answers;
};

template <class T>
T* controlOf(const gui::CFlashToolDlg& dialog, int id)
{
    return qobject_cast<T*>(dialog.control(id));
}

// Chooses an item of a drop list as the technician does: selection, then the list's
// activation signal.
inline void pick(QComboBox* list, const QString& text)
{
    ASSERT_NE(list, nullptr);
    const int index = list->findText(text);
    ASSERT_GE(index, 0) << "no item " << text.toStdString();
    list->setCurrentIndex(index);
    emit list->activated(index);
}

} // namespace guitest
