// The questions and notices the front end puts to the technician. The dialog asks through
// this interface; the application answers with message boxes, tests with a script.
#pragma once

#include <QString>

class QWidget;

namespace gui {

class UserQuestions {
public:
    enum class Buttons { Ok, OkCancel, YesNo, YesNoCancel };
    enum class Icon { None, Information, Exclamation, Stop };
    enum class Answer { Ok, Cancel, Yes, No };

    virtual ~UserQuestions() = default;

    // Shows text (line breaks as "\n" or "\r\n") and returns the button pressed.
    virtual Answer ask(const QString& text, Buttons buttons, Icon icon) = 0;

    void tell(const QString& text, Icon icon = Icon::None) { ask(text, Buttons::Ok, icon); }
};

// Modal message boxes with the dialog's caption.
class MessageBoxQuestions : public UserQuestions {
public:
    explicit MessageBoxQuestions(QWidget* parent) : parent_(parent) {}
    Answer ask(const QString& text, Buttons buttons, Icon icon) override;

private:
    QWidget* parent_;
};

} // namespace gui
