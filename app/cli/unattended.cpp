#include "app/cli/unattended.h"

#include <signal.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "app/cli/workfolder.h"
#include "app/core/saveinfolder.h"
#include "image/buffer/iesettings.h"
#include "job/batchjob.h"
#include "job/jobfiles.h"
#include "job/jobsettingstable.h"
#include "job/jobtext.h"
#include "job/outputmode.h"

namespace folio::app {
namespace {

namespace fs = std::filesystem;
using namespace folio::job;

volatile sig_atomic_t gStopSignal = 0;

extern "C" void OnStopSignal(int) { gStopSignal = 1; }

bool IsListFile(std::string_view ext) { return ext == ".csv" || ext == ".txt"; }

// The extension a document name or mask on the command line may carry: a
// document's, ".*", or none.
bool IsDocumentExt(std::string_view ext) { return ext.empty() || ext == ".*" || IsDocumentExtension(ext); }

bool HasWildcard(std::string_view mask) { return mask.find_first_of("*?") != std::string_view::npos; }

void Complain(const std::string& line) { std::fprintf(stderr, "folioscale3: %s\n", line.c_str()); }

// The log on stdout; the lines that tell of a failure on stderr as well,
// and they make the exit status 1.
class THeadlessHost : public JobHost {
public:
    bool Failed = false;
    bool LogLost = false;
    void log(const std::string& line) override {
        // A log that cannot be written (a full device, a closed pipe) is
        // told once, and the run is a failed one: its record is lost.
        const bool written = std::fprintf(stdout, "%s\n", line.c_str()) >= 0 && std::fflush(stdout) == 0;
        const int err = errno;
        if (written || LogLost) return;
        LogLost = true;
        Failed = true;
        Complain(std::string("the log cannot be written to standard output: ") + std::strerror(err));
    }
    void failure(const std::string& line) override {
        Failed = true;
        std::fprintf(stderr, "%s\n", line.c_str());
    }
    void pump(JobState& state) override {
        if (gStopSignal) state.stopnow = true;
    }
    void settingtold(const std::string& line) override { Complain(line); }
    bool endswithrun() const override { return true; }
};

// One document argument checked before anything is added: a list
// file, or a folder and a mask (a plain name is a mask without wildcards).
struct TSpec {
    bool list = false;
    std::string path;    // the list file
    std::string folder;  // ending in "/"
    std::string mask;
};

std::optional<TSpec> CheckSpec(const std::string& text, std::string& error) {
    TSpec s;
    const std::string ext = LowerAscii(FileExtOf(text));
    std::error_code ec;
    if (IsListFile(ext)) {
        if (!fs::is_regular_file(text, ec)) {
            error = ShownName(text) + ": list file does not exist";
            return std::nullopt;
        }
        s.list = true;
        s.path = text;
        return s;
    }
    if (!IsDocumentExt(ext)) {
        error = ShownName(text) + ": not a document type the program reads (" + ext + ")";
        return std::nullopt;
    }
    const std::size_t slash = text.rfind('/');
    // Shells expand *.tif into bare names: no folder part is the current one.
    s.folder = slash == std::string::npos ? std::string("./") : text.substr(0, slash + 1);
    s.mask = text.substr(slash == std::string::npos ? 0 : slash + 1);
    if (s.mask.empty()) {
        error = ShownName(text) + ": names a folder, not documents (add a mask such as *.tif)";
        return std::nullopt;
    }
    if (!fs::is_directory(s.folder, ec)) {
        error = ec == std::errc::filename_too_long
                    ? ShownName(text) + ": the path is longer than the system allows"
                    : ShownName(text) + ": folder " + ShownName(s.folder) + " does not exist";
        return std::nullopt;
    }
    if (!HasWildcard(s.mask) && !fs::exists(fs::symlink_status(text, ec))) {
        error = ShownName(text) + ": file does not exist";
        return std::nullopt;
    }
    return s;
}

// A choice left at no entry (a stored text that is not in its list) takes
// the list's first entry, as the window's first activation does.
void FirstChoiceWhenNone(TJobSettings& settings, std::string_view name) {
    const TSettingsItemDef* def = FindSettingsItem(name);
    if (!def || def->Choices.empty() || settings.Index(name) >= 0) return;
    settings.SetText(name, std::string(def->Choices.front()));
}

// A merged name the run will not use would otherwise go unnoticed until
// the operator looks for a file that was never meant to be written.
void TellUnusedMergedName(const std::string& name, const TJobSettings& settings, std::int32_t rows) {
    if (OutputModeOf(settings.Text("imageformat")).Group != ogMerge)
        Complain("note: mergedfilename=" + ShownName(name) + " is not used: the output mode writes no merged file");
    else if (rows == 1)
        Complain("note: mergedfilename=" + ShownName(name) + " is not used: the output of one document takes its name");
}

// The profile applied, or false after telling why it was refused: a file
// that is none, or a value the profile meant that the run cannot read (a
// mistyped output mode would write something else and report success).
bool ApplyProfile(const std::string& path, TUnattendedShell& shell) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) {
        Complain("profile " + ShownName(path) + " does not exist");
        return false;
    }
    std::string error;
    if (!shell.LoadProfile(path, error)) {
        Complain(error);
        return false;
    }
    // An element no setting has, or one given twice, is a setting the
    // operator meant and would take for applied: a mistyped compression
    // would write another one, a password left empty an open file.
    const std::vector<std::string> refusal = shell.ProfileRefusal(path);
    for (const std::string& line : refusal) Complain(line);
    return refusal.empty();
}

}  // namespace

void InstallStopSignals() {
    struct sigaction sa {};
    sa.sa_handler = OnStopSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    // A closed terminal stops the run as a stop does, with its cleanup.
    sigaction(SIGHUP, &sa, nullptr);
    // A closed pipe on stdout fails the log's write, which is told, rather
    // than ending the run where it stands.
    signal(SIGPIPE, SIG_IGN);
}

bool StopSignalled() noexcept { return gStopSignal != 0; }

int RunUnattended(const TCommandLine& cmd, TUnattendedShell& shell, const std::string& workBase) {
    // Files another run makes in Save In from here on are newer than this
    // run, however long its documents take to be read.
    const std::int64_t started = TBatchJob::RunClock();
    TJobSettings& settings = shell.Settings();

    // What the window's creation and first activation do.
    shell.LoadSavedSettings();
    ie::IEGlobalSettings().SetEnableCMS(false);
    for (std::string_view name : {"imageformat", "resizingmethod", "tiffcompression"})
        FirstChoiceWhenNone(settings, name);

    // Everything that can be refused is refused before anything is added,
    // created or written.
    std::string error;
    std::vector<TSpec> specs;
    for (const std::string& text : cmd.specs) {
        auto spec = CheckSpec(text, error);
        if (!spec) {
            Complain(error);
            return ecNothingRun;
        }
        specs.push_back(std::move(*spec));
    }
    if (cmd.profile && !ApplyProfile(*cmd.profile, shell)) return ecNothingRun;
    // The output folder and merged name win over the profile's.
    if (cmd.outputfolder) settings.SetText("savein", WithTrailingSlash(Trim(*cmd.outputfolder)));
    if (cmd.mergedfilename) settings.SetText("multitifffilename", *cmd.mergedfilename);
    if (Trim(settings.Text("savein")).empty()) {
        Complain("The Save In Folder does not Exist: give output=DIR or a profile with one");
        return ecNothingRun;
    }
    error = NameSettingsProblem(settings, OutputModeOf(settings.Text("imageformat")));
    if (!error.empty()) {
        Complain(error);
        return ecNothingRun;
    }

    // Names that matched but could not become rows make the run a failed
    // one, as a document the job cannot load does. Adding reads the
    // documents and writes nothing.
    bool refused = false;
    for (const TSpec& s : specs) {
        if (StopSignalled()) break;
        const auto added =
            s.list ? shell.AddFilesFromList(s.path) : shell.AddFolderSearch(s.folder, s.mask, cmd.dorecursive);
        refused = refused || added.Refused > 0;
        if (added.Rows == 0 && added.Refused == 0 && !StopSignalled())
            Complain("note: " + ShownName(s.list ? s.path : s.folder + s.mask) + " adds no document");
    }
    // A signal while documents were read begins no run: the list is not
    // what was asked for, and nothing has been written.
    if (StopSignalled()) {
        Complain("stopped by a signal before the run began: no document was done");
        return ecRunFailed;
    }
    // A run with no document writes nothing, not even the Save In folder.
    if (shell.Rows().RowCount() == 0) {
        Complain("Nothing to convert");
        return ecNothingRun;
    }
    if (cmd.mergedfilename) TellUnusedMergedName(*cmd.mergedfilename, settings, shell.Rows().RowCount());
    // A Save In that cannot be written is refused as a missing one is,
    // before any page.
    if (const std::string problem = SaveInProblem(settings.Text("savein")); !problem.empty()) {
        Complain(problem);
        return ecNothingRun;
    }

    std::optional<TWorkFolder> work;
    try {
        work.emplace(workBase);
    } catch (const std::exception& e) {
        Complain(e.what());
        return ecNothingRun;
    }
    THeadlessHost host;
    TBatchJob job(settings, shell.Rows());
    job.temppath = work->Path();
    job.doautostart = true;
    job.dodeleteall = cmd.dodeleteall;
    job.SetRunStart(started);
    // What the run reads besides its documents stays as it is.
    for (const TSpec& s : specs)
        if (s.list) job.runinputs.emplace_back(s.path, "list file");
    if (cmd.profile) job.runinputs.emplace_back(*cmd.profile, "profile");
    job.processfiles(host);
    const bool stopped = (job.stopnow || gStopSignal) && job.leftundone;
    if (gStopSignal && job.leftundone) Complain("stopped by a signal before every document was done");
    return refused || host.Failed || job.failures > 0 || stopped ? ecRunFailed : ecAllWritten;
}

}  // namespace folio::app
