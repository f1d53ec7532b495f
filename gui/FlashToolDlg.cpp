// CFlashToolDlg: layout, the commands and their timers, leaving during a run.
#include "gui/FlashToolDlg.h"

#include "gui/AboutDlg.h"
#include "gui/ControlIds.h"
#include "gui/DialogTexts.h"
#include "gui/FlashIdPage.h"
#include "gui/ImageFiles.h"
#include "gui/IniValue.h"
#include "gui/LogFileName.h"
#include "gui/ScannerFamilies.h"
#include "gui/UserQuestions.h"
#include "platform/childprocess.h"
#include "platform/fileio.h"
#include "platform/privateprofile.h"
#include "platform/textviewer.h"

#include <QCloseEvent>
#include <QDate>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QMenuBar>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QTabWidget>
#include <QTextCursor>
#include <QVBoxLayout>

#include <thread>

namespace gui {

namespace {

// Deletes the three files a run leaves behind. It is called when the runner reports the child's
// end and when leaving kills a running child, so the next command starts without them.
void removeRunFiles()
{
    platform::removeFileName(kDummyFile);
    platform::removeFileName(kRunFlagFile);
    platform::removeFileName(kGuiFlagFile);
}

// The banner across the top of the dialog, drawn here rather than shipped as a picture.
QPixmap bannerPixmap(int width, int height)
{
    // The gradient runs from left to right across the full width. The title is drawn
    // bottom-aligned in the upper two thirds and the subtitle top-aligned in the lower third. With
    // the height of 56 used below, the title box is 37 pixels high and the subtitle box starts at
    // y 37 and is 18 high, both inset 16 pixels on each side.
    QPixmap pixmap(width, height);
    QPainter painter(&pixmap);
    QLinearGradient gradient(0, 0, width, 0);
    gradient.setColorAt(0.0, QColor(0x0b, 0x2a, 0x4a));
    gradient.setColorAt(1.0, QColor(0x1f, 0x6f, 0xa8));
    painter.fillRect(pixmap.rect(), gradient);
    painter.setPen(Qt::white);
    QFont title = painter.font();
    title.setBold(true);
    title.setPointSize(16);
    painter.setFont(title);
    painter.drawText(QRect(16, 0, width - 32, height * 2 / 3), Qt::AlignLeft | Qt::AlignBottom,
                     QStringLiteral("QLX Kestrova"));
    QFont subtitle = painter.font();
    subtitle.setBold(false);
    subtitle.setPointSize(9);
    painter.setFont(subtitle);
    painter.drawText(QRect(16, height * 2 / 3, width - 32, height / 3), Qt::AlignLeft | Qt::AlignTop,
                     QStringLiteral("Scanner firmware and EEPROM service"));
    return pixmap;
}

// Each button carries its id in kControlIdProperty so that control() can find it. Turning
// autoDefault off keeps Enter from pressing whichever button has focus.
QPushButton* makeButton(QWidget* parent, int id, const char* text, QStyle::StandardPixmap icon)
{
    auto* button = new QPushButton(parent->style()->standardIcon(icon), QString::fromLatin1(text), parent);
    button->setProperty(kControlIdProperty, id);
    button->setAutoDefault(false);
    button->setStyleSheet(QStringLiteral("text-align: left; padding: 4px 8px;"));
    return button;
}

// findChildren searches every descendant, not only direct children, and the root itself is never
// tested. The first widget in findChildren order whose id property matches is returned.
QWidget* findById(const QWidget* root, int id)
{
    if (root == nullptr)
        return nullptr;
    const auto children = root->findChildren<QWidget*>();
    for (QWidget* w : children) {
        if (w->property(kControlIdProperty).toInt() == id)
            return w;
    }
    return nullptr;
}

} // namespace

// viewerOpen_ is a shared flag, so the detached viewer thread of viewLog can keep using it after
// the dialog is gone.
CFlashToolDlg::CFlashToolDlg(const FlashToolOptions& options, QWidget* parent)
    : QDialog(parent),
      viewerOpen_(std::make_shared<std::atomic<bool>>(false)),
      runner_(this)
{
    // questions_ must be set before any page is built, because every page keeps a reference to
    // *questions_.
    if (options.questions != nullptr) {
        questions_ = options.questions;
    } else {
        ownQuestions_ = std::make_unique<MessageBoxQuestions>(this);
        questions_ = ownQuestions_.get();
    }
    runner_.setConsoleProgram(options.consoleProgram.toStdString());
    setWindowTitle(QString::fromLatin1(kDialogCaption));
    QFont arial = font();
    arial.setFamilies({QStringLiteral("Arial"), QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
    setFont(arial);
    buildControls();

    // One page per flash section with content, in the order of the sections.
    for (int k = 0; k < kFamilyCount; ++k) {
        // The buffer is only used to tell an empty or missing section, which returns 0 and gets no
        // tab, from one with content. The page keeps the family index k even when earlier families
        // were skipped, so a tab's index need not equal its family.
        char content[100];
        if (platform::GetPrivateProfileSection(kScannerFamilies[static_cast<std::size_t>(k)].flashSection,
                                               content, sizeof content, kIniFile)
            == 0)
            continue;
        auto* page = new CFlashIdPage(k, *questions_, tabs_);
        pages_.push_back(page);
        tabs_->addTab(page, page->title());
    }
    // This runs only after all pages exist, since it hands each page the image lists of its own
    // family.
    collectImageFiles();
    tabs_->setCurrentIndex(0);
    // With no pages, currentPage() is null and loadCurrentPage only reports whether the INI can be
    // read.
    loadCurrentPage();
    saveButton_->setEnabled(false);
    // The tab signal is connected only after the first tab was added and selected, so building the
    // dialog does not trigger onTabChanged's extra reload.
    connect(tabs_, &QTabWidget::currentChanged, this, [this] { onTabChanged(); });
    connect(&progressTimer_, &QTimer::timeout, this, [this] { onProgressTick(); });
    connect(&viewLogTimer_, &QTimer::timeout, this, [this] { onViewLogTick(); });
}

CFlashToolDlg::~CFlashToolDlg()
{
    // The worker posts to this dialog: it stops before anything of the dialog goes.
    runner_.Close();
}

void CFlashToolDlg::buildControls()
{
    auto* menuBar = new QMenuBar(this);
    QMenu* help = menuBar->addMenu(QStringLiteral("&Help"));
    QAction* about = help->addAction(QString::fromLatin1(kAboutMenuText));
    about->setData(IDM_ABOUTBOX);
    connect(about, &QAction::triggered, this, [this] { showAbout(); });

    auto* banner = new QLabel(this);
    // The banner is drawn once at 640 by 56 and stretched to the label's width. Its height stays
    // fixed at 56.
    banner->setPixmap(bannerPixmap(640, 56));
    banner->setScaledContents(true);
    banner->setFixedHeight(56);

    tabs_ = new QTabWidget(this);
    tabs_->setProperty(kControlIdProperty, IDC_TABS);

    runButton_ = makeButton(this, IDC_RUN_FLASH, "&Run Flash Program", QStyle::SP_MediaPlay);
    modifyButton_ = makeButton(this, IDC_MODIFY_INI, "&Modify INI File", QStyle::SP_FileDialogContentsView);
    saveButton_ = makeButton(this, IDC_SAVE, "&Save", QStyle::SP_DialogSaveButton);
    viewLogButton_ = makeButton(this, IDC_VIEW_LOG, kViewLogButton, QStyle::SP_FileDialogDetailedView);
    queryFirmwareButton_ = makeButton(this, IDC_QUERY_FIRMWARE, "&Query Firmware", QStyle::SP_DriveHDIcon);
    querySerialButton_ = makeButton(this, IDC_QUERY_SERIAL, "Query Serial &No.", QStyle::SP_FileDialogInfoView);
    queryModelButton_ = makeButton(this, IDC_QUERY_MODEL, "Query M&odel No.", QStyle::SP_ComputerIcon);
    exitButton_ = makeButton(this, IDC_EXIT, "&EXIT", QStyle::SP_DialogCloseButton);
    // Save stays disabled until Modify INI has loaded a page for editing.
    saveButton_->setEnabled(false);

    connect(runButton_, &QPushButton::clicked, this, [this] { runFlashProgram(); });
    connect(modifyButton_, &QPushButton::clicked, this, [this] { modifyIni(); });
    connect(saveButton_, &QPushButton::clicked, this, [this] { saveIni(); });
    connect(viewLogButton_, &QPushButton::clicked, this, [this] { viewLog(); });
    // The three queries differ only in their ToolCommand; each goes through startCommand like the
    // flash run.
    connect(queryFirmwareButton_, &QPushButton::clicked, this, [this] { startCommand(kQueryFirmwareCommand); });
    connect(querySerialButton_, &QPushButton::clicked, this, [this] { startCommand(kQuerySerialCommand); });
    connect(queryModelButton_, &QPushButton::clicked, this, [this] { startCommand(kQueryModelCommand); });
    connect(exitButton_, &QPushButton::clicked, this, [this] { exitDialog(); });

    output_ = new QPlainTextEdit(this);
    output_->setProperty(kControlIdProperty, IDC_OUTPUT);
    // The box is read-only for the user; appendOutput, clear and setPlainText are the only writers
    // here.
    output_->setReadOnly(true);
    output_->setMinimumHeight(130);
    progress_ = new QProgressBar(this);
    progress_->setProperty(kControlIdProperty, IDC_PROGRESS);
    // The bar has its text hidden because it only shows activity. onProgressTick cycles it through
    // 0 to 99 rather than showing real progress.
    progress_->setRange(0, 100);
    progress_->setValue(0);
    progress_->setTextVisible(false);
    // This label shows the current directory at construction, the same folder collectImageFiles
    // searches for images.
    auto* storage = new QLabel(QString::fromLatin1(kStorageFolderText) + QDir::toNativeSeparators(QDir::currentPath()),
                               this);

    auto* buttons = new QVBoxLayout;
    for (QPushButton* b : {runButton_, modifyButton_, saveButton_, viewLogButton_, queryFirmwareButton_,
                           querySerialButton_, queryModelButton_})
        buttons->addWidget(b);
    // The stretch pushes EXIT to the bottom of the button column, away from the commands.
    buttons->addStretch(1);
    buttons->addWidget(exitButton_);

    auto* middle = new QHBoxLayout;
    middle->addWidget(tabs_, 1);
    middle->addLayout(buttons);

    auto* column = new QVBoxLayout(this);
    column->setMenuBar(menuBar);
    column->addWidget(banner);
    column->addLayout(middle, 1);
    column->addWidget(output_);
    column->addWidget(progress_);
    column->addWidget(storage);
    resize(760, 600);
}

// The current page is searched first, so its control wins over one with the same id on another
// page. The dialog-wide search also reaches controls on pages that are not shown.
QWidget* CFlashToolDlg::control(int id) const
{
    if (QWidget* page = currentPage(); page != nullptr) {
        if (QWidget* w = findById(page, id))
            return w;
    }
    return findById(this, id);
}

CFlashIdPage* CFlashToolDlg::currentPage() const
{
    // The result is null before buildControls, when there are no tabs, or when the current widget
    // is not a page.
    return tabs_ != nullptr ? qobject_cast<CFlashIdPage*>(tabs_->currentWidget()) : nullptr;
}

void CFlashToolDlg::appendOutput(const QString& text)
{
    QString shown = text;
    // Line breaks are normalised to "\n" for the plain text box. The cursor is then moved to the
    // end, so text is appended even if the user clicked elsewhere in the box.
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QTextCursor cursor = output_->textCursor();
    cursor.movePosition(QTextCursor::End);
    output_->setTextCursor(cursor);
    output_->insertPlainText(shown);
    output_->ensureCursorVisible();
}

void CFlashToolDlg::collectImageFiles()
{
    // Both lists are indexed by family number, which is why each page is given the entries at its
    // own family().
    const ImageLists lists = gui::collectImageFiles(QDir::currentPath(), eepromSizesFromIni(kIniFile));
    for (CFlashIdPage* page : pages_) {
        const auto k = static_cast<std::size_t>(page->family());
        page->setImageFiles(lists.firmware[k], lists.eeprom[k]);
    }
    if (!lists.anyFound)
        appendOutput(QString::fromLatin1(kNoBinaries) + QStringLiteral("\r\n"));
}

bool CFlashToolDlg::loadCurrentPage()
{
    CFlashIdPage* page = currentPage();
    if (page == nullptr) {
        // No page at all: say why when it is the INI that is missing.
        iniFileReadable(kIniFile, *questions_);
        return false;
    }
    return page->loadFromIni();
}

// Editing is turned off on every page, not only the one left. Save is disabled, and the newly
// shown page is reread from the INI.
void CFlashToolDlg::onTabChanged()
{
    // A page shows the INI as it is; edits left on the page before are dropped.
    for (CFlashIdPage* page : pages_)
        page->setEditing(false);
    saveButton_->setEnabled(false);
    loadCurrentPage();
}

void CFlashToolDlg::setCommandButtonsEnabled(bool enabled)
{
    for (QPushButton* b : {runButton_, modifyButton_, queryFirmwareButton_, querySerialButton_, queryModelButton_})
        b->setEnabled(enabled);
}

void CFlashToolDlg::modifyIni()
{
    // The image files are collected again so files added since start-up are offered. Editing is
    // enabled only when the page loaded without a failed value.
    output_->setPlainText(QString::fromLatin1(kModifyingIni).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    collectImageFiles();
    if (!loadCurrentPage())
        return;
    currentPage()->setEditing(true);
    saveButton_->setEnabled(true);
}

bool CFlashToolDlg::saveIni()
{
    CFlashIdPage* page = currentPage();
    if (page == nullptr)
        return false;
    // A Refused save returns at once, so Save stays enabled and the page keeps its edits. Saved
    // and WriteFailed both disable Save, reset the output and reload the page, but only Saved
    // returns true.
    const CFlashIdPage::SaveOutcome outcome = page->save();
    if (outcome == CFlashIdPage::SaveOutcome::Refused)
        return false;
    saveButton_->setEnabled(false);
    output_->clear();
    appendOutput(QString::fromLatin1(outcome == CFlashIdPage::SaveOutcome::Saved ? kIniUpdated : kIniUpdateProblem));
    loadCurrentPage();
    runButton_->setFocus();
    return outcome == CFlashIdPage::SaveOutcome::Saved;
}

void CFlashToolDlg::runFlashProgram()
{
    using Answer = UserQuestions::Answer;
    using Buttons = UserQuestions::Buttons;
    // Nothing runs unless the user confirms the scanner prompt with OK.
    if (questions_->ask(QString::fromLatin1(kScannerAttached), Buttons::OkCancel, UserQuestions::Icon::Exclamation)
        != Answer::Ok)
        return;
    // An enabled Save button means the page holds unsaved edits. A Yes that then fails to save
    // cancels the run, and No drops the edits by reloading the page.
    if (saveButton_->isEnabled()) {
        switch (questions_->ask(QString::fromLatin1(kSaveChanges), Buttons::YesNoCancel, UserQuestions::Icon::None)) {
        case Answer::Yes:
            if (!saveIni())
                return;
            break;
        case Answer::No:
            saveButton_->setEnabled(false);
            loadCurrentPage();
            if (CFlashIdPage* page = currentPage())
                page->setEditing(false);
            break;
        // Cancel, or any answer other than Yes and No, keeps the page in editing and does not
        // start the run.
        default:
            if (CFlashIdPage* page = currentPage())
                page->setEditing(true);
            return;
        }
    }
    startCommand(kRunFlashCommand);
}

void CFlashToolDlg::startCommand(const ToolCommand& command)
{
    // The progress timer period is per command. The flash run steps every 1250 ms, so one sweep of
    // 100 steps takes 125 seconds; the queries step every 10 ms, one second per sweep.
    running_ = true;
    setCommandButtonsEnabled(false);
    output_->clear();
    appendOutput(QString::fromLatin1(command.firstText));
    // The runner is closed before Run so the previous command's worker has ended. If Run fails,
    // the progress timer already started stops itself on its next tick because running_ is false.
    runner_.Close();
    progressTimer_.start(command.progressPeriodMs);
    if (!runner_.Run(command.commandLine)) {
        // Without a child nothing would ever give the buttons back: say why and stay idle.
        appendOutput(QStringLiteral("\r\nError message: ") + QString::fromLocal8Bit(runner_.lastStartError())
                     + QStringLiteral("\r\n"));
        running_ = false;
        setCommandButtonsEnabled(true);
    }
}

// Clearing running_ also lets the next progress tick reset the bar to 0 and stop its timer.
void CFlashToolDlg::taskCompleted()
{
    running_ = false;
    setCommandButtonsEnabled(true);
    removeRunFiles();
}

// The timer stops itself on the first tick after running_ is cleared. While running, the bar
// counts up and wraps from 99 to 0.
void CFlashToolDlg::onProgressTick()
{
    if (!running_) {
        progress_->setValue(0);
        progressTimer_.stop();
        return;
    }
    const int next = progress_->value() + 1;
    progress_->setValue(next >= 100 ? 0 : next);
}

bool CFlashToolDlg::exitDialog()
{
    // The question is asked only when a child process exists. Answering No keeps the dialog open
    // and returns false. Otherwise the child is terminated, the worker closed and the run files
    // removed before the dialog ends.
    if (runner_.hasChild()) {
        if (questions_->ask(QString::fromLatin1(kExitWhileRunning), UserQuestions::Buttons::YesNo,
                            UserQuestions::Icon::Exclamation)
            != UserQuestions::Answer::Yes)
            return false;
        runner_.terminateChild();
        runner_.Close();
        removeRunFiles();
    }
    done(QDialog::Accepted);
    return true;
}

// Escape goes through exitDialog, so it asks the same question during a run and ends the dialog as
// Accepted.
void CFlashToolDlg::reject()
{
    exitDialog();
}

void CFlashToolDlg::closeEvent(QCloseEvent* event)
{
    // A close that arrives after done() has already hidden the dialog is accepted without asking
    // again.
    if (isVisible() && !exitDialog()) {
        event->ignore();
        return;
    }
    event->accept();
}

void CFlashToolDlg::viewLog()
{
    // Only one log viewer is allowed at a time; a second request only leaves a note in the output
    // box.
    if (viewerOpen_->load()) {
        appendOutput(QString::fromLatin1(kViewLogAlreadyOpen));
        return;
    }
    const std::optional<QString> logFile = logFileToView(kIniFile, QDate::currentDate());
    if (!logFile) {
        questions_->tell(QString::fromLatin1(kIniMissing));
        return;
    }
    // The viewer program is resolved by findProgram. If it is not found, the default error text is
    // reported together with the name of the unresolved program.
    std::vector<std::string> command = platform::textViewerCommand(QFile::encodeName(*logFile).toStdString());
    const std::string viewer = platform::findProgram(command[0]);
    std::string error = "No such file or directory";
    std::shared_ptr<platform::ChildProcess> child;
    if (!viewer.empty()) {
        command[0] = viewer;
        child = platform::ChildProcess::start(command, {}, &error);
    }
    if (!child) {
        appendOutput(QStringLiteral("\r\nError message: ") + QString::fromStdString(command[0]) + QStringLiteral(": ")
                     + QString::fromLocal8Bit(error) + QStringLiteral("\r\n"));
        return;
    }
    viewLogButton_->setEnabled(false);
    viewerOpen_->store(true);
    try {
        // The detached thread holds its own copies of the flag and the child. It can clear the
        // flag after the viewer exits even if the dialog no longer exists.
        std::thread([open = viewerOpen_, child] {
            child->waitForExitOr(nullptr, -1);
            open->store(false);
        }).detach();
    } catch (const std::system_error&) {
        viewerOpen_->store(false);
        viewLogButton_->setEnabled(true);
        questions_->tell(QString::fromLatin1(kCreateThreadFailed));
        return;
    }
    viewLogButton_->setText(QString::fromLatin1(kAlreadyViewing));
    // The button is restored by polling every 2 seconds, so it comes back at most about 2 seconds
    // after the viewer closes.
    viewLogTimer_.start(2000);
}

void CFlashToolDlg::onViewLogTick()
{
    // While the viewer is still open, the tick does nothing and the timer keeps running.
    if (viewerOpen_->load())
        return;
    viewLogButton_->setEnabled(true);
    viewLogButton_->setText(QString::fromLatin1(kViewLogButton));
    viewLogTimer_.stop();
}

void CFlashToolDlg::showAbout()
{
    // The about box runs modally and blocks the dialog until it is closed.
    CAboutDlg about(this);
    about.exec();
}

} // namespace gui
