// CFlashIdPage: controls, loading, the rules between the flags, and saving.
#include "gui/FlashIdPage.h"

#include "gui/ControlIds.h"
#include "gui/DialogTexts.h"
#include "gui/IniValue.h"
#include "gui/ScannerFamilies.h"
#include "gui/UserQuestions.h"
#include "platform/fileio.h"
#include "platform/inputfile.h"
#include "platform/privateprofile.h"

#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include <cerrno>
#include <cstring>

namespace gui {

namespace {

// Y and N are the only flag values the lists hold; isYes, setFlag and save compare against exactly
// these texts.
const QString kYes = QStringLiteral("Y");
const QString kNo = QStringLiteral("N");
// makeList inserts these through addSorted, so the order written here does not decide the order
// shown.
const QStringList kPortTypes = {QStringLiteral("IBM-USB"), QStringLiteral("QLX-USB"), QStringLiteral("RS-232")};
// Written as the flash section's pullfilename on every save; no control on the page shows or
// changes it.
constexpr char kPullFlashValue[] = "pullFlash.bin,N";

// Drop lists keep their items sorted without regard to case, as the technician expects
// from the file lists.
void addSorted(QComboBox* list, const QString& text)
{
    // Linear insertion: it steps past every item that compares less than or equal, so an equal
    // name goes after its equals and duplicates are kept. With items "a.bin", "C.bin" and text
    // "B.bin", it stops at index 1.
    int at = 0;
    while (at < list->count() && QString::compare(list->itemText(at), text, Qt::CaseInsensitive) <= 0)
        ++at;
    list->insertItem(at, text);
}

// Selects the item that equals text without regard to case; false when there is none.
bool selectItem(QComboBox* list, const QString& text)
{
    // MatchFixedString compares the whole text without regard to case; on no match, the index -1
    // clears the selection.
    const int at = list->findText(text, Qt::MatchFixedString);
    list->setCurrentIndex(at);
    return at >= 0;
}

// A Y/N value as the console program reads it: its first character, upper-cased.
void selectFlag(QComboBox* list, const QString& value)
{
    // For example, " yes" trims to "yes" and selects Y. "maybe" gives "M", and empty text gives
    // "", so both leave no selection.
    const QString first = value.trimmed().left(1).toUpper();
    list->setCurrentIndex(first == kYes || first == kNo ? list->findText(first) : -1);
}

void setFlag(QComboBox* list, const QString& flag)
{
    // findText matches exactly and with case by default, so a flag text not in the list clears the
    // selection.
    list->setCurrentIndex(list->findText(flag));
}

bool isYes(const QComboBox* list)
{
    // A list with no selection counts as not Yes.
    return list->currentText() == kYes;
}

QComboBox* makeList(QWidget* parent, int id, const QStringList& items)
{
    auto* list = new QComboBox(parent);
    list->setProperty(kControlIdProperty, id);
    for (const QString& item : items)
        addSorted(list, item);
    return list;
}

// Empty when the file can be opened for reading in the working directory; else the
// system's text for the failure.
QString openFailure(const QString& fileName)
{
    const QByteArray name = QFile::encodeName(fileName);
    // Relative names resolve against the working directory, which is where the file lists come
    // from.
    const int error = platform::openForReadingError(name.toStdString());
    if (error == 0)
        return {};
    return QString::fromLocal8Bit(std::strerror(error));
}

bool pullNameCharactersValid(const QString& name)
{
    for (QChar c : name) {
        // Only ASCII letters and digits pass, so accented letters are refused even though QChar
        // counts them as letters.
        const bool letterOrDigit = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
        if (!letterOrDigit && c != u'.' && c != u'-' && c != u'_')
            return false;
    }
    return true;
}

} // namespace

CFlashIdPage::CFlashIdPage(int family, UserQuestions& questions, QWidget* parent)
    : QWidget(parent), family_(family), questions_(questions)
{
    // Both orders end up the same, since makeList sorts and "N" comes before "Y".
    const QStringList flags = {kNo, kYes};
    firmwareLevel_ = makeList(this, IDC_FIRMWARE_LEVEL, {});
    updateFirmware_ = makeList(this, IDC_UPDATE_FW, flags);
    flashOverride_ = makeList(this, IDC_FLASH_OVERRIDE, flags);
    sectionOverride_ = makeList(this, IDC_SECTION_OVERRIDE, flags);
    eepromPushFile_ = makeList(this, IDC_EEPROM_PUSH_FILE, {});
    updateEeprom_ = makeList(this, IDC_UPDATE_EEPROM, flags);
    saveEeprom_ = makeList(this, IDC_SAVE_EEPROM, flags);
    portType_ = makeList(this, IDC_PORT_TYPE, kPortTypes);
    eepromPullFile_ = new QLineEdit(this);
    eepromPullFile_->setProperty(kControlIdProperty, IDC_EEPROM_PULL_FILE);
    comPort_ = new QLineEdit(this);
    comPort_->setProperty(kControlIdProperty, IDC_COM_PORT);
    // Accepts up to five digits or nothing while typing; save turns empty or non-numeric text into
    // 0.
    comPort_->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,5}")), comPort_));
    comPort_->setMaximumWidth(80);
    firmwareLevel_->setMinimumContentsLength(18);
    eepromPushFile_->setMinimumContentsLength(18);
    for (QComboBox* list : {firmwareLevel_, eepromPushFile_})
        list->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);

    auto* firmwareGroup = new QGroupBox(QString::fromLatin1(kFirmwareGroup), this);
    auto* firmwareGrid = new QGridLayout(firmwareGroup);
    firmwareGrid->addWidget(new QLabel(QStringLiteral("Firmware Level"), firmwareGroup), 0, 0);
    firmwareGrid->addWidget(firmwareLevel_, 0, 1, 1, 3);
    firmwareGrid->addWidget(new QLabel(QStringLiteral("Update FW"), firmwareGroup), 1, 0);
    firmwareGrid->addWidget(updateFirmware_, 1, 1);
    firmwareGrid->addWidget(new QLabel(QStringLiteral("FlashOverride"), firmwareGroup), 2, 0);
    firmwareGrid->addWidget(flashOverride_, 2, 1);
    sectionOverrideLabel_ = new QLabel(QStringLiteral("SectionOverride"), firmwareGroup);
    firmwareGrid->addWidget(sectionOverrideLabel_, 2, 2);
    firmwareGrid->addWidget(sectionOverride_, 2, 3);
    // The section override row stays hidden unless loadFromIni finds a sectionoverride key; save
    // writes that key only while the row is not hidden.
    sectionOverrideLabel_->hide();
    sectionOverride_->hide();

    auto* eepromGroup = new QGroupBox(QString::fromLatin1(kEepromGroup), this);
    auto* eepromGrid = new QGridLayout(eepromGroup);
    eepromGrid->addWidget(new QLabel(QStringLiteral("EEPromPushFile"), eepromGroup), 0, 0);
    eepromGrid->addWidget(eepromPushFile_, 0, 1);
    eepromGrid->addWidget(new QLabel(QStringLiteral("UpdateEEProm"), eepromGroup), 0, 2);
    eepromGrid->addWidget(updateEeprom_, 0, 3);
    eepromGrid->addWidget(new QLabel(QStringLiteral("EEPromPullFile"), eepromGroup), 1, 0);
    eepromGrid->addWidget(eepromPullFile_, 1, 1);
    eepromGrid->addWidget(new QLabel(QStringLiteral("SaveEEProm"), eepromGroup), 1, 2);
    eepromGrid->addWidget(saveEeprom_, 1, 3);
    eepromGrid->setColumnStretch(1, 1);

    auto* comGroup = new QGroupBox(QString::fromLatin1(kComGroup), this);
    auto* comRow = new QHBoxLayout(comGroup);
    comRow->addWidget(new QLabel(QStringLiteral("Com Port"), comGroup));
    comRow->addWidget(comPort_);
    comRow->addSpacing(16);
    comRow->addWidget(new QLabel(QStringLiteral("Port Type"), comGroup));
    comRow->addWidget(portType_);
    comRow->addStretch(1);

    auto* column = new QVBoxLayout(this);
    column->addWidget(firmwareGroup);
    column->addWidget(eepromGroup);
    column->addWidget(comGroup);
    column->addStretch(1);

    // The rules follow the technician's choices only, not the loading of the page.
    connect(updateFirmware_, &QComboBox::activated, this, [this] { onUpdateFirmwareChosen(); });
    // Because activated fires only on a user's choice, the setFlag calls inside the handlers never
    // start another handler.
    connect(updateEeprom_, &QComboBox::activated, this, [this] { onUpdateEepromChosen(); });
    connect(saveEeprom_, &QComboBox::activated, this, [this] { onSaveEepromChosen(); });

    // All ten input controls start disabled and stay so until setEditing(true).
    setEditing(false);
}

QString CFlashIdPage::title() const
{
    // family_ indexes kScannerFamilies without a check, so it must be a valid index into that
    // table.
    return QString::fromLatin1(kScannerFamilies[static_cast<std::size_t>(family_)].title);
}

bool CFlashIdPage::isSaScanners() const
{
    return family_ == kSaScannersFamily;
}

void CFlashIdPage::setImageFiles(const QStringList& firmware, const QStringList& eeprom)
{
    // Clearing drops the selection and any name loadFromIni added, so loadFromIni must run after
    // this to show the ini's choices again.
    firmwareLevel_->clear();
    eepromPushFile_->clear();
    for (const QString& name : firmware)
        addSorted(firmwareLevel_, name);
    for (const QString& name : eeprom)
        addSorted(eepromPushFile_, name);
}

void CFlashIdPage::setEditing(bool editing)
{
    // Sets all ten controls together and overrides the per-flag locking done by the rule handlers:
    // turning editing on unlocks controls those handlers had disabled.
    for (QWidget* control : std::initializer_list<QWidget*>{
             firmwareLevel_, updateFirmware_, flashOverride_, sectionOverride_, eepromPushFile_,
             updateEeprom_, eepromPullFile_, saveEeprom_, comPort_, portType_})
        control->setEnabled(editing);
}

bool CFlashIdPage::loadFromIni()
{
    const ScannerFamily& f = kScannerFamilies[static_cast<std::size_t>(family_)];
    const QString flashSection = QString::fromLatin1(f.flashSection);
    const QString eepromSection = QString::fromLatin1(f.eepromSection);

    // Each required read that fails ends loading with false at once; controls filled earlier keep
    // their new values, and later ones keep their old values.
    auto firmware = readIniValue(kIniFile, flashSection, QStringLiteral("pushfilename"), questions_);
    if (!firmware)
        return false;
    // The value is "name,flag": before holds the file name and after holds the Y/N flag, the same
    // shape save writes back.
    const QString firmwareName = firmware->before.trimmed();
    if (firmwareName.isEmpty()) {
        firmwareLevel_->setCurrentIndex(-1);
    } else if (!selectItem(firmwareLevel_, firmwareName)) {
        // A name not among the files found is added to the list, so the ini's choice still shows.
        addSorted(firmwareLevel_, firmwareName);
        selectItem(firmwareLevel_, firmwareName);
    }
    selectFlag(updateFirmware_, firmware->after);

    const auto flashOverride = readIniValue(kIniFile, flashSection, QStringLiteral("flashoverride"), questions_);
    if (!flashOverride)
        return false;
    selectFlag(flashOverride_, flashOverride->text);

    const auto sectionOverride =
        readIniValue(kIniFile, flashSection, QStringLiteral("sectionoverride"), questions_, Quiet::Yes);
    sectionOverrideLabel_->setVisible(sectionOverride.has_value());
    sectionOverride_->setVisible(sectionOverride.has_value());
    if (sectionOverride)
        selectFlag(sectionOverride_, sectionOverride->text);

    const auto eepromPush = readIniValue(kIniFile, eepromSection, QStringLiteral("pushfilename"), questions_);
    if (!eepromPush)
        return false;
    const QString eepromName = eepromPush->before.trimmed();
    if (eepromName.isEmpty()) {
        eepromPushFile_->setCurrentIndex(-1);
    } else if (!selectItem(eepromPushFile_, eepromName)) {
        addSorted(eepromPushFile_, eepromName);
        selectItem(eepromPushFile_, eepromName);
    }
    selectFlag(updateEeprom_, eepromPush->after);

    const auto eepromPull = readIniValue(kIniFile, eepromSection, QStringLiteral("pullfilename"), questions_);
    if (!eepromPull)
        return false;
    eepromPullFile_->setText(eepromPull->before.trimmed());
    selectFlag(saveEeprom_, eepromPull->after);
    // Save is set to N unless it was Y and Update was not. For example, Update Y with Save Y loads
    // as Update Y with Save N.
    if (!isYes(saveEeprom_) || isYes(updateEeprom_))
        setFlag(saveEeprom_, kNo);

    const QString currentCom = QStringLiteral("CURRENT COM");
    const auto comPort = readIniValue(kIniFile, currentCom, QStringLiteral("comport"), questions_);
    if (!comPort)
        return false;
    comPort_->setText(comPort->text);

    const auto portType = readIniValue(kIniFile, currentCom, QStringLiteral("porttype"), questions_);
    if (!portType)
        return false;
    // A port type not in the list leaves the selection empty.
    selectItem(portType_, portType->text.trimmed());
    return true;
}

void CFlashIdPage::onUpdateFirmwareChosen()
{
    if (isYes(updateFirmware_)) {
        // Only for SA scanners do firmware and EEProm updates exclude each other. Choosing
        // firmware Y forces EEProm update to N and locks it, with a warning only if it had been Y.
        if (isSaScanners()) {
            if (isYes(updateEeprom_))
                questions_.tell(QString::fromLatin1(kFirmwareAndEepromTogether), UserQuestions::Icon::Exclamation);
            setFlag(updateEeprom_, kNo);
            updateEeprom_->setEnabled(false);
            saveEeprom_->setEnabled(true);
        }
        flashOverride_->setEnabled(true);
        // The overrides are enabled only while Update FW is Y.
        sectionOverride_->setEnabled(true);
    } else {
        if (isSaScanners())
            updateEeprom_->setEnabled(true);
        flashOverride_->setEnabled(false);
        sectionOverride_->setEnabled(false);
    }
}

void CFlashIdPage::onUpdateEepromChosen()
{
    if (isYes(updateEeprom_)) {
        const bool firmwareToo = isSaScanners() && isYes(updateFirmware_);
        // Only the first matching warning of the three is shown, but the forcing below always
        // happens.
        if (firmwareToo && isYes(saveEeprom_))
            questions_.tell(QString::fromLatin1(kUpdateSaveAndFirmware), UserQuestions::Icon::Exclamation);
        else if (firmwareToo)
            questions_.tell(QString::fromLatin1(kUpdateEepromAndFirmware), UserQuestions::Icon::Exclamation);
        else if (isYes(saveEeprom_))
            questions_.tell(QString::fromLatin1(kUpdateAndSaveEeprom), UserQuestions::Icon::Exclamation);
        if (firmwareToo) {
            setFlag(updateFirmware_, kNo);
            updateFirmware_->setEnabled(false);
        }
        // Update EEProm Y always forces Save EEProm to N and locks it.
        setFlag(saveEeprom_, kNo);
        saveEeprom_->setEnabled(false);
    } else {
        // Choosing N unlocks both controls, including updateFirmware for families whose rules
        // never locked it.
        saveEeprom_->setEnabled(true);
        updateFirmware_->setEnabled(true);
    }
}

void CFlashIdPage::onSaveEepromChosen()
{
    if (isYes(saveEeprom_)) {
        if (isYes(updateEeprom_))
            questions_.tell(QString::fromLatin1(kUpdateAndSaveEeprom), UserQuestions::Icon::Exclamation);
        // Save Y forces Update EEProm to N and locks it, with a warning only if Update had been Y.
        setFlag(updateEeprom_, kNo);
        updateEeprom_->setEnabled(false);
    } else {
        updateEeprom_->setEnabled(true);
    }
}

void CFlashIdPage::tellOpenFailure(const QString& fileName)
{
    if (const QString failure = openFailure(fileName); !failure.isEmpty())
        questions_.tell(failure, UserQuestions::Icon::Exclamation);
}

CFlashIdPage::SaveOutcome CFlashIdPage::save()
{
    // Refuses before any control or file is touched.
    if (!iniFileReadable(kIniFile, questions_))
        return SaveOutcome::Refused;

    const QString firmwareName = firmwareLevel_->currentText();
    const QString updateFirmware = updateFirmware_->currentText();
    // An image that cannot be opened here is told of, but the save goes on: the other
    // settings (a COM port change, say) are the technician's to keep.
    if (updateFirmware == kYes)
        tellOpenFailure(firmwareName);
    bool numeric = false;
    // Examples: "" gives 0, " 03" gives "3", and "abc" gives 0.
    int comNumber = comPort_->text().trimmed().toInt(&numeric);
    if (!numeric)
        comNumber = 0;
    const QString comPort = QString::number(comNumber);

    // Both flags can still be Y here; the notice is shown, both become N, and the save goes on.
    if (isYes(updateEeprom_) && isYes(saveEeprom_)) {
        questions_.tell(QString::fromLatin1(kChooseNForOne));
        setFlag(updateEeprom_, kNo);
        setFlag(saveEeprom_, kNo);
    }
    const QString updateEeprom = updateEeprom_->currentText();
    const QString saveEeprom = saveEeprom_->currentText();

    QString pullName = eepromPullFile_->text();
    if (!pullName.isEmpty()) {
        // The trailing-dot check comes first, and ".bin" is added only after both checks pass. So
        // "dump" becomes "dump.bin", while "dump.BIN" stays as it is.
        if (pullName.endsWith(QLatin1Char('.'))) {
            questions_.tell(QString::fromLatin1(kNameEndsWithDot), UserQuestions::Icon::Stop);
            return SaveOutcome::Refused;
        }
        if (!pullNameCharactersValid(pullName)) {
            questions_.tell(QString::fromLatin1(kNameCharacters), UserQuestions::Icon::Stop);
            return SaveOutcome::Refused;
        }
        if (!pullName.endsWith(QStringLiteral(".bin"), Qt::CaseInsensitive))
            pullName += QStringLiteral(".bin");
    }

    // Checks the name after ".bin" is added, and only when Save is Y. An empty pull name skips
    // this, since no file by that name exists.
    if (saveEeprom == kYes && QFileInfo::exists(pullName)) {
        using Answer = UserQuestions::Answer;
        using Buttons = UserQuestions::Buttons;
        // The three questions in turn: the first must be answered No, and the next two Yes; any
        // other answer refuses and leaves the file in place.
        if (questions_.ask(QString::fromLatin1(kPullFileExists), Buttons::YesNo, UserQuestions::Icon::Exclamation)
            != Answer::No)
            return SaveOutcome::Refused;
        if (questions_.ask(QString::fromLatin1(kDeleteBeforeContinuing).arg(pullName), Buttons::YesNo,
                           UserQuestions::Icon::Exclamation)
            != Answer::Yes)
            return SaveOutcome::Refused;
        if (questions_.ask(QString::fromLatin1(kDeleteWarning).arg(pullName), Buttons::YesNo,
                           UserQuestions::Icon::Exclamation)
            != Answer::Yes)
            return SaveOutcome::Refused;
        // A failed removal shows the system's text for the error and refuses.
        if (const int error = platform::removeFileName(QFile::encodeName(pullName).toStdString()); error != 0) {
            questions_.tell(QString::fromLocal8Bit(std::strerror(error)), UserQuestions::Icon::Stop);
            return SaveOutcome::Refused;
        }
    }

    const QString eepromPushName = eepromPushFile_->currentText();
    if (updateEeprom == kYes)
        tellOpenFailure(eepromPushName);

    // Editing is switched off only from here on; the Refused returns above leave the controls
    // editable.
    setEditing(false);
    const ScannerFamily& f = kScannerFamilies[static_cast<std::size_t>(family_)];
    auto text = [](const QString& value) { return std::string(value.toUtf8().constData()); };
    // Each pushfilename and pullfilename value is written as "name,flag", the form loadFromIni
    // splits with before and after.
    std::vector<platform::ProfileWrite> writes = {
        {f.flashSection, "pushfilename", text(firmwareName + QLatin1Char(',') + updateFirmware)},
        {f.eepromSection, "pushfilename", text(eepromPushName + QLatin1Char(',') + updateEeprom)},
        {f.eepromSection, "pullfilename", text(pullName + QLatin1Char(',') + saveEeprom)},
        {"CURRENT COM", "comport", text(comPort)},
        {"CURRENT COM", "porttype", text(portType_->currentText())},
        {f.flashSection, "flashoverride", text(flashOverride_->currentText())},
        {f.flashSection, "pullfilename", kPullFlashValue},
    };
    if (!sectionOverride_->isHidden())
        writes.push_back({f.flashSection, "sectionoverride", text(sectionOverride_->currentText())});
    // When the write fails, the page is still read-only but its controls keep the values that were
    // not written.
    return platform::WritePrivateProfileStrings(writes, kIniFile) ? SaveOutcome::Saved : SaveOutcome::WriteFailed;
}

} // namespace gui
