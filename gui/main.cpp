// KestrovaFlashTool: the technician's desktop front end of the console program. It works
// on qlxflash.ini and the image files of the folder it is started in.
//
//   KestrovaFlashTool [-h|--help] [-V|--version] [Qt options]
//
// --help and --version are answered before any window system is needed; the toolkit's own
// options (-platform, -style, ...) are left to it, and anything it does not take is a wrong
// command line (exit status 2).
#include "gui/FlashToolDlg.h"
#include "version/Version.h"

#include <QApplication>

#include <cstdio>
#include <getopt.h>

namespace {

constexpr int kUsage = 2;

void printUsage(std::FILE* to)
{
    std::fprintf(to, "Usage: KestrovaFlashTool [--help] [--version] [Qt options]\n"
                     "  The desktop front end of QLXKVFlash: edits qlxflash.ini in the working folder,\n"
                     "  runs the console program and shows its output.\n"
                     "  -h, --help     print this help and exit\n"
                     "  -V, --version  print the version and exit\n");
}

// -1: go on; else the exit status of an answered --help or --version.
int answerOwnOptions(int argc, char* argv[])
{
    static const struct option kLongOptions[] = {
        {"help", no_argument, nullptr, 'h'}, {"version", no_argument, nullptr, 'V'}, {nullptr, 0, nullptr, 0}};
    opterr = 0; // the first option that is not ours belongs to the toolkit
    for (int c; (c = getopt_long(argc, argv, "+hV", kLongOptions, nullptr)) != -1;) {
        if (c == 'h') {
            printUsage(stdout);
            return 0;
        }
        if (c == 'V') {
            std::printf("KestrovaFlashTool %s\n", QLXKV_VERSION);
            return 0;
        }
        break;
    }
    optind = 1;
    return -1;
}

} // namespace

int main(int argc, char* argv[])
{
    if (const int status = answerOwnOptions(argc, argv); status >= 0)
        return status;
    QApplication app(argc, argv);
    if (argc > 1) {
        std::fprintf(stderr, "KestrovaFlashTool: unknown argument '%s'\n", argv[1]);
        printUsage(stderr);
        return kUsage;
    }
    QApplication::setApplicationName(QStringLiteral("KestrovaFlashTool"));
    gui::CFlashToolDlg dialog;
    dialog.show();
    return app.exec();
}
