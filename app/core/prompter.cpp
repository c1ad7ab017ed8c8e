/*
 * Answers prompts without a person: AskPassword takes its answers from a queue, Confirm repeats
 * one fixed reply, and Note records each text before an answer is given.
 */
#include "app/core/prompter.h"

namespace folio::app {

TAnswerPrompter::TAnswerPrompter(std::vector<std::string> passwords, bool confirmAnswer)
    : fPasswords(passwords.begin(), passwords.end()), fConfirm(confirmAnswer) {}

void TAnswerPrompter::Note(Said::Kind kind, const std::string& text) {
    fRecord.push_back({kind, text});
    // The reference points into fRecord and may dangle after the next push_back, so Echo must copy
    // what it keeps.
    if (Echo) Echo(fRecord.back());
}

std::optional<std::string> TAnswerPrompter::AskPassword(const std::string& message) {
    Note(Said::Prompt, message);
    if (fPasswords.empty()) return std::nullopt;
    std::string answer = std::move(fPasswords.front());
    fPasswords.pop_front();
    return answer;
}

void TAnswerPrompter::Message(const std::string& text) { Note(Said::Message, text); }

bool TAnswerPrompter::Confirm(const std::string& question) {
    Note(Said::Question, question);
    return fConfirm;
}

void TAnswerPrompter::Log(const std::string& text) { Note(Said::Log, text); }

}  // namespace folio::app
