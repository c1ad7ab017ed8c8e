// The run without a window: what the main window's creation and first
// activation do for "autostart autoexit", on QtCore only. It loads the
// auto-saved settings, applies the parameters, checks what can be checked
// before any page is touched, runs the batch over every row and reports.
#pragma once

#include <string>
#include <vector>

#include "app/cli/commandline.h"
#include "job/jobseams.h"

namespace folio::app {

// Exit status of the program.
enum TExitCode : int {
    ecAllWritten = 0,  // every page written
    ecRunFailed =
        1,  // a row, page or file not done ("Not Found", "Error ...", pages past a document's end), or stopped
    ecNothingRun = 2,  // a parameter, profile (no profile, an unknown or repeated element, an unreadable value), folder
                       // or Save In refused, or no document to convert
};

// What the unattended run needs of the shell's core: the settings store,
// the document list and the ways documents and settings reach them.
class TUnattendedShell {
public:
    virtual ~TUnattendedShell() = default;
    virtual folio::job::TJobSettings& Settings() = 0;
    virtual folio::job::TJobRows& Rows() = 0;
    // The auto-saved settings, when they exist. Never writes them.
    virtual void LoadSavedSettings() = 0;
    // Applies a settings profile as the command line does (no root-tag
    // test); false with a reason when the file cannot be read.
    virtual bool LoadProfile(const std::string& path, std::string& reason) = 0;
    // Why the profile applied from path refuses the run, a line each (its
    // unknown elements, elements given twice with different values, values
    // that cannot be read, then what to mend); empty when it may run.
    virtual std::vector<std::string> ProfileRefusal(const std::string& path) const = 0;
    struct TAdded {
        int Rows = 0;     // rows added
        int Refused = 0;  // names found that could not become rows (each said on stderr)
    };
    // The documents of folder (ending in "/") matching mask, with its
    // sub-folders when recursive, added in the order found.
    virtual TAdded AddFolderSearch(const std::string& folder, const std::string& mask, bool recursive) = 0;
    // The documents listed in a .csv or .txt list file.
    virtual TAdded AddFilesFromList(const std::string& path) = 0;
};

// Process-wide: SIGINT, SIGTERM and SIGHUP set the running batch's stopnow,
// and give up the adding of documents and any look at one.
void InstallStopSignals();
// Whether one of those signals has come.
bool StopSignalled() noexcept;

// Runs the whole unattended path; writes the log to stdout and failures
// to stderr. workBase: where the instance's work folder goes (empty: the
// XDG data folder).
int RunUnattended(const TCommandLine& cmd, TUnattendedShell& shell, const std::string& workBase = {});

}  // namespace folio::app
