// CFlashIdPage: the tab page of one scanner family. It shows the INI settings that a
// technician changes before a run (firmware image and its flags, EEPROM images and their
// flags, COM port and port type), keeps the flags consistent while they are edited, and
// writes them back into the family's sections of the INI.
#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;

namespace gui {

class UserQuestions;

class CFlashIdPage : public QWidget {
    Q_OBJECT
public:
    enum class SaveOutcome { Saved, WriteFailed, Refused };

    CFlashIdPage(int family, UserQuestions& questions, QWidget* parent = nullptr);

    int family() const { return family_; }
    QString title() const;

    // Replaces the offered image files (the lists stay sorted).
    void setImageFiles(const QStringList& firmware, const QStringList& eeprom);

    // Reads the page's settings from the INI; stops at the first value that cannot be read
    // (its notice shown) and returns false.
    bool loadFromIni();

    // Enables or disables every control of the page.
    void setEditing(bool editing);

    // Checks the page's values and writes them into the INI: everything or nothing. Saved
    // and WriteFailed end the editing and reload the page; Refused leaves the page as it
    // was (the reason was shown).
    SaveOutcome save();

private:
    void onUpdateFirmwareChosen();
    void onUpdateEepromChosen();
    void onSaveEepromChosen();
    bool isSaScanners() const;
    // Shows the system's text when fileName cannot be opened for reading.
    void tellOpenFailure(const QString& fileName);

    int family_;
    UserQuestions& questions_;
    QComboBox* firmwareLevel_;
    QComboBox* updateFirmware_;
    QComboBox* flashOverride_;
    QComboBox* sectionOverride_;
    QLabel* sectionOverrideLabel_;
    QComboBox* eepromPushFile_;
    QComboBox* updateEeprom_;
    QLineEdit* eepromPullFile_;
    QComboBox* saveEeprom_;
    QLineEdit* comPort_;
    QComboBox* portType_;
};

} // namespace gui
