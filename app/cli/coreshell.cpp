#include "app/cli/coreshell.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "app/core/folderscan.h"
#include "app/core/profiles.h"
#include "job/jobfiles.h"
#include "job/jobtext.h"
#include "app/core/autosave/autosave.h"

namespace folio::app {
namespace {

namespace fs = std::filesystem;

void Say(const std::string& text) { std::fprintf(stderr, "folioscale3: %s\n", text.c_str()); }

bool HasDocumentExtension(const std::string& name) { return job::IsDocumentExtension(LowerExtension(name)); }

// Names in the searched folders that the mask takes, by the search's own
// rule, but that are no regular file (a FIFO, a device, a dangling or
// looping link, a folder named like a document): the search passes them
// over, the operator hears of each.
int ReportPassedOver(const std::vector<std::string>& folders, const std::string& mask) {
    int passed = 0;
    for (const std::string& folder : folders) {
        std::error_code ec;
        for (const fs::directory_entry& e : fs::directory_iterator(folder, ec)) {
            const std::string name = e.path().filename().string();
            if (!MaskTakes({mask}, name)) continue;
            std::error_code st;
            const fs::file_status s = fs::status(e.path(), st);
            if (!st && fs::is_regular_file(s)) continue;
            if (!st && fs::is_directory(s) && !HasDocumentExtension(name)) continue;
            Say(job::ShownName(e.path().string()) + ": " +
                (st                    ? st.message()
                 : fs::is_directory(s) ? "a folder"
                                       : "not a regular file") +
                ", passed over");
            ++passed;
        }
    }
    return passed;
}

}  // namespace

std::optional<std::string> THeadlessPrompter::AskPassword(const std::string& message) {
    Say(message.substr(0, message.find(" is encrypted")) + ": a password is needed, and no one is there to type it");
    return std::nullopt;
}

void THeadlessPrompter::Message(const std::string& text) {
    fLastMessage = text;
    Say(text);
}

bool THeadlessPrompter::Confirm(const std::string& question) {
    Say(question + " No");
    return false;
}

void THeadlessPrompter::Log(const std::string& text) {
    std::fprintf(stdout, "%s\n", text.c_str());
    std::fflush(stdout);
}

void THeadlessPrompter::Failure(const std::string& text) {
    Log(text);
    std::fprintf(stderr, "%s\n", text.c_str());
}

bool THeadlessPrompter::Stopped() const { return StopSignalled(); }

void THeadlessPrompter::Aside(const TLook& work) {
    static const std::function<bool()> signalled = [] { return StopSignalled(); };
    work(signalled);
}

void TCoreShell::LoadSavedSettings() { TAutoSaveStore().Load(fSettings, &fPrompter); }

bool TCoreShell::LoadProfile(const std::string& path, std::string& reason) {
    return folio::app::LoadProfile(fSettings, path, fPrompter, &reason);
}

std::vector<std::string> TCoreShell::ProfileRefusal(const std::string& path) const {
    return folio::app::ProfileRefusal(fSettings, path);
}

TUnattendedShell::TAdded TCoreShell::AddFolderSearch(const std::string& folder, const std::string& mask,
                                                     bool recursive) {
    const TFolderScan scan = ScanFolder(folder, {mask}, recursive);
    fList.NoteFolders(scan.Folders);
    TAdded added;
    added.Refused = ReportPassedOver(scan.Folders, mask);
    for (const std::string& file : scan.Files) {
        if (fPrompter.Stopped()) break;
        const std::int32_t before = fList.RowCount();
        fList.addfile(file, folder, fPrompter);
        if (fPrompter.Stopped()) break;
        if (fList.RowCount() > before) {
            // A document whose pages were not counted (a PDF that did not
            // open, a TIFF without a readable page) stays as it is: the job
            // names it with its reason and goes on with the other rows.
            ++added.Rows;
        } else {
            Say(job::ShownName(file) + ": no page could be read, not added");
            ++added.Refused;
        }
    }
    return added;
}

TUnattendedShell::TAdded TCoreShell::AddFilesFromList(const std::string& path) {
    const std::int32_t before = fList.RowCount();
    std::vector<std::string> notes;
    const std::vector<std::string> passedOver = fList.addfilesfromlist({path}, fPrompter, &notes);
    for (const std::string& line : passedOver) Say(line);
    for (const std::string& line : notes) Say("note: " + line);
    return {fList.RowCount() - before, static_cast<int>(passedOver.size())};
}

}  // namespace folio::app
