// What the shell core asks of the person at the screen. The window answers
// with dialogs, the command line and tests with fixed answers.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace folio::app {

class TPrompter {
public:
    virtual ~TPrompter() = default;
    // The unlock-password prompt: the password typed, or nothing for Cancel.
    virtual std::optional<std::string> AskPassword(const std::string& message) = 0;
    // A message box with one OK button.
    virtual void Message(const std::string& text) = 0;
    // A Yes/No question.
    virtual bool Confirm(const std::string& question) = 0;
    // A line inserted at the top of the status log.
    virtual void Log(const std::string& text) = 0;
    // A line of the log that tells a failure: where the log is a stream,
    // said where failures are said too.
    virtual void Failure(const std::string& text) { Log(text); }
    // Lets pending window messages run between documents.
    virtual void Pump() {}
    // The person asked to stop adding documents: the loops that add many
    // end after the document they are on.
    virtual bool Stopped() const { return false; }
    // A look at a document that may take long (a PDF read by the worker):
    // work is handed a test that says when to give up. The window runs it on
    // a thread of its own and goes on answering meanwhile; here it runs at
    // once, never given up.
    using TLook = std::function<void(const std::function<bool()>& stopped)>;
    virtual void Aside(const TLook& work) {
        static const std::function<bool()> never = [] { return false; };
        work(never);
    }
    // How many looks AsideAll runs at once: here one, each in its turn.
    virtual std::size_t LooksAtOnce() const { return 1; }
    // Looks at several documents, at once where LooksAtOnce says so;
    // returns once all have ended.
    virtual void AsideAll(const std::vector<TLook>& works) {
        for (const TLook& work : works) Aside(work);
    }
};

// Fixed answers: passwords in turn, then Cancel; every question answered
// with ConfirmAnswer. Everything said is kept in order, and handed to
// Echo when one is set (shellprobe prints as things happen).
class TAnswerPrompter : public TPrompter {
public:
    struct Said {
        enum Kind { Prompt, Message, Question, Log } What;
        std::string Text;
    };
    explicit TAnswerPrompter(std::vector<std::string> passwords = {}, bool confirmAnswer = false);

    std::optional<std::string> AskPassword(const std::string& message) override;
    void Message(const std::string& text) override;
    bool Confirm(const std::string& question) override;
    void Log(const std::string& text) override;

    const std::vector<Said>& Record() const noexcept { return fRecord; }
    void (*Echo)(const Said&) = nullptr;

private:
    void Note(Said::Kind kind, const std::string& text);
    std::deque<std::string> fPasswords;
    bool fConfirm;
    std::vector<Said> fRecord;
};

}  // namespace folio::app
