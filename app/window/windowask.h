// What the window asks of the person at the screen: the shell core's
// questions and messages, and the file and folder dialogs. The program
// answers with Qt dialogs; tests hand fixed answers, so no test ever meets
// a modal dialog.
#pragma once

#include <QColor>
#include <QDialog>
#include <QPointer>
#include <QString>
#include <QStringList>

#include "app/core/prompter.h"

class QAction;
class QLineEdit;
class QMenu;
class QPoint;
class QWidget;

namespace folio::app {

class TWindowAsk : public TPrompter {
public:
    // Files chosen in an open dialog (empty for Cancel).
    virtual QStringList OpenFiles(const QString& title, const QString& filters) = 0;
    virtual QString OpenFile(const QString& title, const QString& filters) = 0;
    virtual QString SaveFile(const QString& title, const QString& filters, const QString& defaultName) = 0;
    // A folder chosen in a folder browser (empty for Cancel).
    virtual QString Folder(const QString& title) = 0;
    // A colour chosen in the colour dialog (invalid for Cancel).
    virtual QColor Colour(const QString& title, const QColor& initial) = 0;
    // A pop-up menu shown at a point: the entry chosen, or none.
    virtual QAction* PopUp(QMenu& menu, const QPoint& at);
    // Closes an open unlock-password prompt as its Cancel does.
    virtual void CancelPrompt() {}
    // Documents are being added: the window is locked but for its Stop,
    // which a prompt then leaves within reach.
    void SetAdding(bool on) { fAdding = on; }

protected:
    bool fAdding = false;
    // The log and the pump are the window's own.
    void Log(const std::string&) override {}
};

// The real dialogs, parented to the main window.
class TQtWindowAsk final : public TWindowAsk {
public:
    void SetParent(QWidget* parent) { fParent = parent; }
    std::optional<std::string> AskPassword(const std::string& message) override;
    void Message(const std::string& text) override;
    bool Confirm(const std::string& question) override;
    QStringList OpenFiles(const QString& title, const QString& filters) override;
    QString OpenFile(const QString& title, const QString& filters) override;
    QString SaveFile(const QString& title, const QString& filters, const QString& defaultName) override;
    QString Folder(const QString& title) override;
    QColor Colour(const QString& title, const QColor& initial) override;
    void CancelPrompt() override;

private:
    QWidget* fParent = nullptr;
    QPointer<QDialog> fPrompt;
};

// The unlock-password prompt: a fixed dialog as large as its content, wide
// enough for its whole title.
class TPasswordDialog final : public QDialog {
    Q_OBJECT
public:
    explicit TPasswordDialog(const QString& message, QWidget* parent = nullptr);
    QString password() const;

private:
    QLineEdit* fPassword;
};

}  // namespace folio::app
