// Message boxes for UserQuestions.
#include "gui/UserQuestions.h"

#include "gui/DialogTexts.h"

#include <QMessageBox>

namespace gui {

// Every icon and every button set of the interface maps to one QMessageBox setting; the result of
// exec() is mapped back to an Answer.
UserQuestions::Answer MessageBoxQuestions::ask(const QString& text, Buttons buttons, Icon icon)
{
    QMessageBox box(parent_);
    box.setWindowTitle(QString::fromLatin1(kDialogCaption));
    QString shown = text;
    // Removing every '\r' turns "\r\n" breaks into plain "\n" ones, so both break styles the
    // interface accepts are shown alike.
    shown.remove(QLatin1Char('\r'));
    box.setText(shown);
    switch (icon) {
    case Icon::None: box.setIcon(QMessageBox::NoIcon); break;
    case Icon::Information: box.setIcon(QMessageBox::Information); break;
    case Icon::Exclamation: box.setIcon(QMessageBox::Warning); break;
    case Icon::Stop: box.setIcon(QMessageBox::Critical); break;
    }
    switch (buttons) {
    case Buttons::Ok: box.setStandardButtons(QMessageBox::Ok); break;
    case Buttons::OkCancel: box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel); break;
    case Buttons::YesNo: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No); break;
    case Buttons::YesNoCancel:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        break;
    }
    // exec() blocks until the box is closed; Cancel and any result other than Ok, Yes or No come
    // back as Answer::Cancel.
    switch (box.exec()) {
    case QMessageBox::Ok: return Answer::Ok;
    case QMessageBox::Yes: return Answer::Yes;
    case QMessageBox::No: return Answer::No;
    default: return Answer::Cancel;
    }
}

} // namespace gui
