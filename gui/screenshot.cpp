// KestrovaFlashToolScreenshot: shows the main dialog as a real window on the display it is
// given (an Xvfb display for the build's gui-screenshot target) with a sample INI and
// image files of every scanner family, and saves a picture of the window as PNG.
//
//   KestrovaFlashToolScreenshot <picture.png>
#include "gui/FlashToolDlg.h"
#include "gui/UserQuestions.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

namespace {

// Answers every question with Ok and shows nothing, so no modal box can hold up the unattended
// run.
class NoQuestions : public gui::UserQuestions {
public:
    Answer ask(const QString&, Buttons, Icon) override { return Answer::Ok; }
};

// The push images of the three FLASHID sections and of EEPROMID00 are the files main writes below,
// so the dialog finds them in the folder.
const char kSampleIni[] =
    "[FLASHID00]\n"
    "PUSHFILENAME=K7A1-0401.bin,Y\n"
    "PULLFILENAME=pullFlash.bin,N\n"
    "FLASHOVERRIDE=N\n"
    "SECTIONOVERRIDE=N\n"
    "[FLASHID01]\n"
    "PUSHFILENAME=K8B2-0210.bin,N\n"
    "FLASHOVERRIDE=N\n"
    "[FLASHID02]\n"
    "PUSHFILENAME=K8C3-0120.bin,N\n"
    "FLASHOVERRIDE=N\n"
    "[EEPROMID00]\n"
    "PUSHFILENAME=eeprom-sa.bin,N\n"
    "PULLFILENAME=eepromsave,N\n"
    "EEPROMSIZE=2048\n"
    "[EEPROMID01]\n"
    "PUSHFILENAME=eeprom-b.bin,N\n"
    "PULLFILENAME=eepromsave,N\n"
    "[EEPROMID02]\n"
    "PUSHFILENAME=eeprom-c.bin,N\n"
    "PULLFILENAME=eepromsave,N\n"
    "[CURRENT COM]\n"
    "COMPORT=1\n"
    "PORTTYPE=RS-232\n"
    "[MISC]\n"
    "TRACELEVEL=0\n";

// Writes size bytes of 0xFF with the marker over the three bytes at offset 0x10D and, when given,
// the four-character model code over the four bytes at 0x40C; a three-letter marker keeps the file
// at size bytes.
void writeImage(const QString& name, const char* marker, const char* model, int size)
{
    QByteArray bytes(size, '\xFF');
    bytes.replace(0x10D, 3, marker);
    if (model != nullptr)
        bytes.replace(0x40C, 4, model);
    QFile file(name);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <picture.png>\n", argv[0]);
        return 2;
    }
    // The path is made absolute before the working folder changes, so a relative argument still
    // names a place in the caller's folder.
    const QString picture = QDir::current().absoluteFilePath(QString::fromLocal8Bit(argv[1]));
    QTemporaryDir folder;
    // The dialog works on the files of the current folder, so the run moves into a fresh temporary
    // folder that QTemporaryDir removes when folder goes out of scope.
    if (!folder.isValid() || !QDir::setCurrent(folder.path()))
        return 1;
    QFile ini(QStringLiteral("qlxflash.ini"));
    if (!ini.open(QIODevice::WriteOnly) || ini.write(kSampleIni) < 0)
        return 1;
    ini.close();
    // Two model-A "BIN" images of 64 KiB without a model code, then "PXA" images of 0x8000 + 16
    // bytes carrying the model codes K8B2 and K8C3.
    writeImage(QStringLiteral("K7A1-0401.bin"), "BIN", nullptr, 0x10000);
    writeImage(QStringLiteral("K7A1-0390.bin"), "BIN", nullptr, 0x10000);
    writeImage(QStringLiteral("K8B2-0210.bin"), "PXA", "K8B2", 0x8000 + 16);
    writeImage(QStringLiteral("K8C3-0120.bin"), "PXA", "K8C3", 0x8000 + 16);
    writeImage(QStringLiteral("eeprom-sa.bin"), "", nullptr, 2050);

    NoQuestions questions;
    gui::FlashToolOptions options;
    // The dialog puts its questions to NoQuestions instead of message boxes.
    options.questions = &questions;
    gui::CFlashToolDlg dialog(options);
    dialog.show();
    dialog.modifyIni();

    int status = 1;
    // The grab waits 800 ms on the running event loop so that the window is mapped and drawn;
    // status is captured by reference and returned once exec() ends.
    QTimer::singleShot(800, &dialog, [&] {
        QScreen* screen = dialog.screen();
        const QRect frame = dialog.frameGeometry();
        QPixmap shot = screen != nullptr ? screen->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height())
                                         : QPixmap();
        // A null or all-gray capture counts as a failed screen read.
        if (shot.isNull() || shot.toImage().allGray()) {
            shot = dialog.grab(); // a platform without screen grabs: the widget's own drawing
            std::printf("the screen could not be read; the dialog's own drawing is saved\n");
        }
        status = shot.save(picture, "PNG") ? 0 : 1;
        std::printf("%s\n", status == 0 ? qPrintable(picture) : "saving the picture failed");
        // Closing the dialog and quitting the application ends app.exec().
        dialog.done(0);
        app.quit();
    });
    app.exec();
    return status;
}
