// KestrovaFlashTool: the technician's desktop front end of the console program. It works
// on qlxflash.ini and the image files of the folder it is started in.
#include "gui/FlashToolDlg.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("KestrovaFlashTool"));
    gui::CFlashToolDlg dialog;
    dialog.show();
    return app.exec();
}
