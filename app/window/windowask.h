// What the window asks of the person at the screen: the shell core's
// questions and messages, and the file and folder dialogs. The program
// answers with Qt dialogs; tests hand fixed answers, so no test ever meets
// a modal dialog.
#pragma once

#include <QString>
#include <QStringList>

#include "app/core/prompter.h"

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

private:
    QWidget* fParent = nullptr;
};

}  // namespace folio::app
