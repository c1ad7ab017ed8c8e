#include "app/window/windowask.h"

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/window/productinfo.h"

namespace folio::app {

std::optional<std::string> TQtWindowAsk::AskPassword(const std::string& message) {
    QDialog dialog(fParent);
    dialog.setWindowTitle(QStringLiteral("Please Enter the Unlock Password"));
    auto* layout = new QVBoxLayout(&dialog);
    auto* thetext = new QLabel(QString::fromStdString(message), &dialog);
    thetext->setTextFormat(Qt::PlainText);
    thetext->setWordWrap(true);
    thetext->setAlignment(Qt::AlignCenter);
    thetext->setStyleSheet(QStringLiteral("color: red; font-weight: bold"));
    layout->addWidget(thetext);
    layout->addWidget(new QLabel(QStringLiteral("Password"), &dialog));
    auto* thepassword = new QLineEdit(&dialog);
    thepassword->setEchoMode(QLineEdit::Password);
    layout->addWidget(thepassword);
    auto* hideshow = new QCheckBox(QStringLiteral("Hide Password"), &dialog);
    hideshow->setChecked(true);
    QObject::connect(hideshow, &QCheckBox::toggled, thepassword,
                     [thepassword](bool on) { thepassword->setEchoMode(on ? QLineEdit::Password : QLineEdit::Normal); });
    layout->addWidget(hideshow);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    thepassword->setFocus();
    if (dialog.exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    return thepassword->text().toStdString();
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
    return box.exec() == QMessageBox::Yes;
}

QStringList TQtWindowAsk::OpenFiles(const QString& title, const QString& filters) {
    return QFileDialog::getOpenFileNames(fParent, title, QString(), filters);
}

QString TQtWindowAsk::OpenFile(const QString& title, const QString& filters) {
    return QFileDialog::getOpenFileName(fParent, title, QString(), filters);
}

QString TQtWindowAsk::SaveFile(const QString& title, const QString& filters, const QString& defaultName) {
    return QFileDialog::getSaveFileName(fParent, title, defaultName, filters);
}

QString TQtWindowAsk::Folder(const QString& title) {
    return QFileDialog::getExistingDirectory(fParent, title);
}

}  // namespace folio::app
