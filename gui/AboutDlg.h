// The About box of the front end: its name, version and build.
#pragma once

#include <QDialog>

namespace gui {

class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* parent = nullptr);
};

} // namespace gui
