// Fixed answers for the window's questions and dialogs: files and folders
// in turn, every Yes/No question answered by a callback, every message and
// question kept. No test meets a modal dialog.
#pragma once

#include <deque>
#include <functional>

#include <QMenu>

#include "app/window/windowask.h"

class TFakeAsk final : public folio::app::TWindowAsk {
public:
    std::deque<QStringList> files;    // answers of the open dialogs
    std::deque<QString> folders;      // answers of the folder browsers
    std::deque<std::optional<std::string>> passwords;
    std::deque<QColor> colours;       // answers of the colour dialogs
    int popupChoice = -1;             // the entry chosen in pop-up menus (-1: none)
    std::function<bool(const std::string&)> answer = [](const std::string&) { return false; };
    std::vector<std::string> messages, questions, prompts;
    // Title and filters of every file dialog, colour dialog and menu shown.
    std::vector<QString> dialogs, filters;

    std::optional<std::string> AskPassword(const std::string& message) override {
        prompts.push_back(message);
        if (passwords.empty()) return std::nullopt;
        auto p = passwords.front();
        passwords.pop_front();
        return p;
    }
    // Called as each message is given, while the window is as it was then.
    std::function<void(const std::string&)> onMessage;
    void Message(const std::string& text) override {
        messages.push_back(text);
        if (onMessage) onMessage(text);
    }
    bool Confirm(const std::string& question) override {
        questions.push_back(question);
        return answer(question);
    }
    QStringList OpenFiles(const QString& title, const QString& filter) override { return next(files, title, filter); }
    QString OpenFile(const QString& title, const QString& filter) override {
        const QStringList f = next(files, title, filter);
        return f.isEmpty() ? QString() : f.front();
    }
    QString SaveFile(const QString& title, const QString& filter, const QString&) override {
        const QStringList f = next(files, title, filter);
        return f.isEmpty() ? QString() : f.front();
    }
    QColor Colour(const QString& title, const QColor&) override {
        dialogs.push_back(title);
        if (colours.empty()) return {};
        QColor c = colours.front();
        colours.pop_front();
        return c;
    }
    QAction* PopUp(QMenu& menu, const QPoint&) override {
        dialogs.push_back(menu.title());
        return popupChoice < 0 ? nullptr : menu.actions().value(popupChoice);
    }
    QString Folder(const QString&) override {
        if (folders.empty()) return {};
        QString f = folders.front();
        folders.pop_front();
        return f;
    }

private:
    QStringList next(std::deque<QStringList>& q, const QString& title, const QString& filter) {
        dialogs.push_back(title);
        filters.push_back(filter);
        if (q.empty()) return {};
        QStringList f = q.front();
        q.pop_front();
        return f;
    }
};
