/*
 * Puts the program's questions to the user through Qt dialogs and waits for each answer before
 * returning. The dialogs are modal, except that the password prompt runs in a local event loop
 * without blocking other windows while fAdding is set. fPrompt points at the dialog during that
 * loop alone, so CancelPrompt, called from a handler the loop serves, can reject it and let
 * AskPassword return.
 */
#include "app/window/windowask.h"

#include <algorithm>

#include <QCheckBox>
#include <QColorDialog>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QFileDialog>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/window/productinfo.h"

namespace folio::app {

TPasswordDialog::TPasswordDialog(const QString& message, QWidget* parent) : QDialog(parent) {
    const QString title = QStringLiteral("Please Enter the Unlock Password");
    setWindowTitle(title);
    auto* layout = new QVBoxLayout(this);
    // As large as the content needs, the wrapped message's height included,
    // so that no edge is cut off.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    auto* thetext = new QLabel(message, this);
    thetext->setObjectName(QStringLiteral("thetext"));
    thetext->setTextFormat(Qt::PlainText);
    thetext->setWordWrap(true);
    thetext->setAlignment(Qt::AlignCenter);
    thetext->setStyleSheet(QStringLiteral("color: red; font-weight: bold"));
    // The title bar holds the title beside the frame's buttons; window
    // managers draw titles in a bold face, wider than the dialog's own.
    QFont titleFont = font();
    titleFont.setBold(true);
    // A title 240 pixels wide gives 240 * 5 / 4 + 140 = 440; at 144 or less the floor of 320
    // holds. Multiplying first matters, since 5 / 4 alone is 1 in integers.
    thetext->setMinimumWidth(std::max(320, QFontMetrics(titleFont).horizontalAdvance(title) * 5 / 4 + 140));
    layout->addWidget(thetext);
    layout->addWidget(new QLabel(QStringLiteral("Password"), this));
    fPassword = new QLineEdit(this);
    fPassword->setObjectName(QStringLiteral("thepassword"));
    fPassword->setEchoMode(QLineEdit::Password);
    layout->addWidget(fPassword);
    auto* hideshow = new QCheckBox(QStringLiteral("Hide Password"), this);
    hideshow->setObjectName(QStringLiteral("hideshow"));
    // Checked before the connect below and matching the echo mode already set, so the handler
    // hears no toggle while the dialog is built.
    hideshow->setChecked(true);
    connect(hideshow, &QCheckBox::toggled, fPassword,
            [this](bool on) { fPassword->setEchoMode(on ? QLineEdit::Password : QLineEdit::Normal); });
    layout->addWidget(hideshow);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    fPassword->setFocus();
}

QString TPasswordDialog::password() const { return fPassword->text(); }

std::optional<std::string> TQtWindowAsk::AskPassword(const std::string& message) {
    // While documents are added the window is locked but for its Stop,
    // which answers during the prompt too and closes it as a Cancel: the
    // prompt blocks nothing else then.
    TPasswordDialog dialog(QString::fromStdString(message), fParent);
    int answer = QDialog::Rejected;
    if (fAdding) {
        dialog.setWindowModality(Qt::NonModal);
        // The local loop keeps the call blocking for its caller while other windows still take
        // clicks; finished ends it on OK, Cancel or CancelPrompt's reject.
        QEventLoop answered;
        QObject::connect(&dialog, &QDialog::finished, &answered, &QEventLoop::quit);
        fPrompt = &dialog;
        dialog.show();
        answered.exec();
        // Cleared before the dialog goes out of scope; a later CancelPrompt then does nothing, as
        // during the modal branch, which never sets it.
        fPrompt = nullptr;
        answer = dialog.result();
    } else {
        answer = dialog.exec();
    }
    // Cancel gives no value, whereas OK on an empty field gives an empty string, so callers can
    // tell them apart.
    if (answer != QDialog::Accepted) {
        return std::nullopt;
    }
    return dialog.password().toStdString();
}

void TQtWindowAsk::Message(const std::string& text) {
    QMessageBox box(QMessageBox::Information, QLatin1String(kProductName), QString::fromStdString(text),
                    QMessageBox::Ok, fParent);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

bool TQtWindowAsk::Confirm(const std::string& question) {
    QMessageBox box(QMessageBox::Question, QLatin1String(kProductName), QString::fromStdString(question),
                    QMessageBox::Yes | QMessageBox::No, fParent);
    box.setTextFormat(Qt::PlainText);
    // Closing the box without a choice counts as No, since only Yes gives true.
    return box.exec() == QMessageBox::Yes;
}

QStringList TQtWindowAsk::OpenFiles(const QString& title, const QString& filters) {
    return QFileDialog::getOpenFileNames(fParent, title, QString(), filters);
}

QString TQtWindowAsk::OpenFile(const QString& title, const QString& filters) {
    return QFileDialog::getOpenFileName(fParent, title, QString(), filters);
}

QString TQtWindowAsk::SaveFile(const QString& title, const QString& filters, const QString& defaultName) {
    // defaultName goes in as the starting path, so the dialog opens with that name filled in; Qt
    // asks before an existing file is accepted.
    return QFileDialog::getSaveFileName(fParent, title, defaultName, filters);
}

QString TQtWindowAsk::Folder(const QString& title) {
    return QFileDialog::getExistingDirectory(fParent, title);
}

QColor TQtWindowAsk::Colour(const QString& title, const QColor& initial) {
    return QColorDialog::getColor(initial, fParent, title);
}

void TQtWindowAsk::CancelPrompt() {
    if (fPrompt) fPrompt->reject();
}

// TQtWindowAsk uses this as it is: exec blocks until the menu closes and returns null when nothing
// was chosen.
QAction* TWindowAsk::PopUp(QMenu& menu, const QPoint& at) { return menu.exec(at); }

}  // namespace folio::app
