// Fixed answers for the window's questions and dialogs: files and folders
// in turn, every Yes/No question answered by a callback, every message and
// question kept. No test meets a modal dialog.
#pragma once

#include <deque>
#include <functional>

#include "app/window/windowask.h"

class TFakeAsk final : public folio::app::TWindowAsk {
public:
    std::deque<QStringList> files;    // answers of the open dialogs
    std::deque<QString> folders;      // answers of the folder browsers
    std::deque<std::optional<std::string>> passwords;
    std::function<bool(const std::string&)> answer = [](const std::string&) { return false; };
    std::vector<std::string> messages, questions;

    std::optional<std::string> AskPassword(const std::string&) override {
        if (passwords.empty()) return std::nullopt;
        auto p = passwords.front();
        passwords.pop_front();
        return p;
    }
    void Message(const std::string& text) override { messages.push_back(text); }
    bool Confirm(const std::string& question) override {
        questions.push_back(question);
        return answer(question);
    }
    QStringList OpenFiles(const QString&, const QString&) override { return next(files); }
    QString OpenFile(const QString&, const QString&) override {
        const QStringList f = next(files);
        return f.isEmpty() ? QString() : f.front();
    }
    QString SaveFile(const QString&, const QString&, const QString&) override {
        const QStringList f = next(files);
        return f.isEmpty() ? QString() : f.front();
    }
    QString Folder(const QString&) override {
        if (folders.empty()) return {};
        QString f = folders.front();
        folders.pop_front();
        return f;
    }

private:
    static QStringList next(std::deque<QStringList>& q) {
        if (q.empty()) return {};
        QStringList f = q.front();
        q.pop_front();
        return f;
    }
};
