// ieprobe job [--set ITEM=TEXT]... [--global NAME=VALUE]... [--root DIR] [--autostart] [--deleteoriginal]
// [--stop-after N] [--seed N] [--pdf-time-limit S] [--run-at N COMMAND] [--progress] ROW...: the
// whole batch over the rows, headless. --progress prints the progress the
// job gives, "progress P of M", to stderr.
// Log lines are printed as logged, oldest first. Exit 0 when every page was
// written; 1 when the job logged a failure (a source not found, a row or
// page not done, pages past a document's end) or the run stopped; 3 when
// the --run-at command failed.
// --run-at N COMMAND runs COMMAND with /bin/sh, and waits for it, once N
// pages of the run are handled: what another program does to the files
// while the run goes on, at a point of the run that does not depend on
// timing.
#include <stdlib.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "image/buffer/iefiles.h"
#include "job/batchjob.h"
#include "job/jobmemorystore.h"
#include "job/jobtext.h"
#include "tools/ieprobe/ieprobe.h"
#include "tools/ieprobe/probejobrows.h"

namespace {

using namespace folio::job;
using folio::probe::UsageError;

class TPrintingHost : public JobHost {
public:
    std::int64_t StopAfter = 0;  // 0: never
    std::int64_t RunAt = 0;      // 0: never
    std::string RunCommand;
    bool Failed = false, CommandFailed = false;
    bool ShowProgress = false;
    void progress(std::int64_t position, std::int64_t maximum) override {
        if (ShowProgress) std::fprintf(stderr, "progress %lld of %lld\n", static_cast<long long>(position),
                                       static_cast<long long>(maximum));
        if (RunAt < 1 || position < RunAt) return;
        RunAt = 0;
        std::fflush(stdout);
        const int status = std::system(RunCommand.c_str());
        if (status != 0) {
            std::fprintf(stderr, "ieprobe job: --run-at command failed (status %d): %s\n", status, RunCommand.c_str());
            CommandFailed = true;
        }
    }
    void log(const std::string& line) override {
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
    }
    void failure(const std::string&) override { Failed = true; }
    void pump(JobState& state) override {
        if (StopAfter > 0 && ++fPumps == StopAfter) state.stopnow = true;
    }

private:
    std::int64_t fPumps = 0;
};

// The run's private work folder (0700), removed with what is left in it.
struct TTempFolder {
    std::string Path;
    TTempFolder() {
        // The engine's rule for the system's temporary folder, so the job's
        // files and the engine's row files land in the same place.
        std::string pattern = ie::IEGetSystemTempPath() + "folio-job-XXXXXX";
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot create a work folder under " + pattern);
        Path = pattern + "/";
    }
    ~TTempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(Path, ec);
    }
};

// As the program's run, the batch begins before its rows' documents are
// read: when the tool starts.
const std::int64_t gStarted = TBatchJob::RunClock();

folio::probe::Register reg(
    "job", "[--set ITEM=TEXT]... [--global NAME=VALUE]... [--root DIR] [--autostart] [--deleteoriginal] [--stop-after N] [--seed N] "
    "[--pdf-time-limit S] [--run-at N COMMAND] [--progress] ROW...",
    [](const folio::probe::Args& args) {
        TMemorySettings settings;
        TPrintingHost host;
        std::string root;
        bool autostart = false, deleteoriginal = false;
        std::optional<std::uint64_t> randomseed;
        std::optional<double> pdfTimeLimit;
        std::vector<std::string> rowTexts;
        for (std::size_t i = 0; i < args.size(); ++i) {
            const std::string& a = args[i];
            if (folio::probe::TakeJobOption(args, i, settings, root)) continue;
            const bool takesValue = a == "--stop-after" || a == "--seed" || a == "--pdf-time-limit";
            if (takesValue && i + 1 == args.size()) throw UsageError{a + " needs a value"};
            if (a == "--run-at") {
                if (i + 2 >= args.size()) throw UsageError{"--run-at needs a page count and a command"};
                const auto n = ParseInt(args[++i]);
                if (!n || *n < 1) throw UsageError{"--run-at takes a number from 1"};
                host.RunAt = *n;
                host.RunCommand = args[++i];
            } else if (a == "--stop-after") {
                const auto n = ParseInt(args[++i]);
                if (!n || *n < 1) throw UsageError{"--stop-after takes a number from 1"};
                host.StopAfter = *n;
            } else if (a == "--seed") {
                const auto seed = ParseInt(args[++i]);
                if (!seed) throw UsageError{"--seed takes a number"};
                randomseed = static_cast<std::uint64_t>(static_cast<std::uint32_t>(*seed));
            } else if (a == "--pdf-time-limit") {
                const std::string& v = args[++i];
                double seconds = -1;
                const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), seconds);
                if (ec != std::errc() || end != v.data() + v.size() || !(seconds >= 0))
                    throw UsageError{"--pdf-time-limit takes a number of seconds from 0"};
                pdfTimeLimit = seconds;
            } else if (a == "--progress") {
                host.ShowProgress = true;
            } else if (a == "--autostart") {
                autostart = true;
            } else if (a == "--deleteoriginal") {
                deleteoriginal = true;
            } else if (a.starts_with("--")) {
                throw UsageError{"unknown option " + a};
            } else {
                rowTexts.push_back(a);
            }
        }
        if (rowTexts.empty()) throw UsageError{"needs at least one ROW"};
        TMemoryRows rows;
        for (const std::string& r : rowTexts) folio::probe::AddJobRow(rows, r, root);
        TTempFolder temp;
        TBatchJob job(settings, rows);
        job.temppath = temp.Path;
        job.doautostart = autostart;
        job.dodeleteall = deleteoriginal;
        job.randomseed = randomseed;
        if (pdfTimeLimit) job.pdfpagetimelimit = *pdfTimeLimit;
        job.SetRunStart(gStarted);
        job.processfiles(host);
        if (host.CommandFailed) return 3;
        return host.Failed ? 1 : 0;
    });

}  // namespace
