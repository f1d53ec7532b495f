// The About box.
#include "gui/AboutDlg.h"

#include "gui/DialogTexts.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>
#include <QVBoxLayout>

namespace gui {

// Built whole in the constructor: the icon sits at the top left, the three text labels stack to
// its right, and a single OK button runs underneath.
CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QString::fromLatin1(kAboutCaption));
    auto* icon = new QLabel(this);
    // The style's standard computer icon at 32 by 32 pixels, so the picture follows the running
    // style.
    icon->setPixmap(style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(32, 32));
    auto* texts = new QVBoxLayout;
    texts->addWidget(new QLabel(QString::fromLatin1(kDialogCaption), this));
    texts->addWidget(new QLabel(QString::fromLatin1(kAboutVersion), this));
    texts->addWidget(new QLabel(QString::fromLatin1(kAboutBuild), this));
    auto* row = new QHBoxLayout;
    row->addWidget(icon, 0, Qt::AlignTop);
    // Stretch 1 gives the text column all spare width, so the icon keeps its own size.
    row->addLayout(texts, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    // OK is the only button, and it closes the box through accept().
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    auto* column = new QVBoxLayout(this);
    column->addLayout(row);
    column->addWidget(buttons);
}

} // namespace gui
