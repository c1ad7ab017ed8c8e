// The unattended run's shell: the shell core's settings store, document
// list, profiles and auto-saved settings, with a prompter that answers that
// no one is there (passwords are cancelled, questions answered No).
#pragma once

#include <string>

#include "app/cli/unattended.h"
#include "app/core/doclist.h"
#include "app/core/prompter.h"
#include "app/core/settingsstore.h"

namespace folio::app {

// Prompts of an unattended run: a password request is cancelled and said on
// stderr, messages go to stderr, questions are answered No, log lines go to
// stdout with the job's, and failures to stderr too, as the job's do.
class THeadlessPrompter : public TPrompter {
public:
    std::optional<std::string> AskPassword(const std::string& message) override;
    void Message(const std::string& text) override;
    bool Confirm(const std::string& question) override;
    void Log(const std::string& text) override;
    void Failure(const std::string& text) override;
    // A stop signal gives up the look under way and the adding: a slow
    // document would otherwise hold the signal until its look ended.
    bool Stopped() const override;
    void Aside(const TLook& work) override;
    // The last message, kept for the reason of a refusal.
    const std::string& LastMessage() const noexcept { return fLastMessage; }

private:
    std::string fLastMessage;
};

class TCoreShell : public TUnattendedShell {
public:
    folio::job::TJobSettings& Settings() override { return fSettings; }
    folio::job::TJobRows& Rows() override { return fList; }
    void LoadSavedSettings() override;
    bool LoadProfile(const std::string& path, std::string& reason) override;
    std::vector<std::string> ProfileRefusal(const std::string& path) const override;
    TAdded AddFolderSearch(const std::string& folder, const std::string& mask, bool recursive) override;
    TAdded AddFilesFromList(const std::string& path) override;

private:
    TShellSettings fSettings;
    TDocumentList fList;
    THeadlessPrompter fPrompter;
};

}  // namespace folio::app
