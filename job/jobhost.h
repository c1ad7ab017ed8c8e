// The job as the window around it sees it during a run: the state both
// share, and the host the job talks to.
#pragma once

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "job/jobpage.h"

namespace ie {
class TDirozIzView;
}

namespace folio::job {

// The line a stop the operator asked for leaves in the log.
inline constexpr std::string_view kStoppingLine = "Stopping Process Now";
// How a stopped run's last line begins: "Stopped: 17 of 20 pages written".
inline constexpr std::string_view kStoppedPrefix = "Stopped: ";
// The lines a stop leaves: what the operator asked for, not errors of the run.
inline bool IsStopLine(std::string_view line) { return line == kStoppingLine || line.starts_with(kStoppedPrefix); }

// How a line begins that tells of something done with a fault (a page drawn
// from damaged data): a warning, not an error of the run.
inline constexpr std::string_view kWarningPrefix = "Warning: ";

// What the job shares with the window around it while it runs.
struct JobState {
    bool stopnow = false;       // set by Stop (at a stop check); tested before each row and page
    bool isprocessing = false;  // from set-up to the end of the run
    bool processbegan = false;
    bool doautostart = false;  // unattended: no "Processing" lines
    bool dodeleteall = false;  // delete each source whose pages were all written
    std::string temppath;      // the host's private work folder, ending in "/"
    // The files the run reads besides its documents, each with what it is
    // to the run ("list file", "profile"): no output takes their names and
    // deleteoriginal never takes them. The run adds its watermark picture.
    std::vector<std::pair<std::string, std::string>> runinputs;
    std::int32_t totalselectedpages = 0;  // pages of the output document being built
    std::int64_t alltotalpages = 0;       // the run's pages over all rows
    std::int32_t currentprocessrow = 0;
    bool donotupdate = false;
    // Seconds one PDF page may take to render or read as text before it
    // fails and the run goes on; 0: as long as it takes.
    double pdfpagetimelimit = 60;
    std::string firstname, lastname;  // first and last row's file names without extension
    std::int64_t failures = 0;        // failure lines the run logged (the run failed when above 0)
    // At the end of a run: a page was not reached, or a stop kept the merged
    // PDF from being made. A stop that came after everything was written
    // leaves nothing undone.
    bool leftundone = false;
    // The random caption places: one generator seeded once per run, from
    // randomseed when it is set, else from the clock.
    std::optional<std::uint64_t> randomseed;
    std::mt19937_64 placerandom;
};

// The window as the job talks to it during a run. Headless hosts pump
// nothing and take no preview.
class JobHost {
public:
    virtual ~JobHost() = default;
    // One log line, as it is logged (the newest is the last one handed).
    virtual void log(const std::string& line) = 0;
    // The line just logged tells of a failure: a document, page or file
    // that was not done, or a stop.
    virtual void failure(const std::string& line) { (void)line; }
    virtual void progress(std::int64_t position, std::int64_t maximum) { (void)position, (void)maximum; }
    // What the run is doing where no page says it (the status bar's text),
    // e.g. "Writing merged.pdf: page 120 of 340"; empty when that ended.
    virtual void status(const std::string& text) { (void)text; }
    // The run's stop check, at the job's fixed points and in its long
    // steps: a stop asked for sets state.stopnow. A window's run goes on a
    // thread of its own, and its host may hold it here while it asks
    // something of the person at the screen. Called on the run's thread,
    // and on the threads it writes pages on.
    virtual void pump(JobState& state) { (void)state; }
    // The run began (true) or ended (false): controls follow isprocessing.
    virtual void running(bool on) { (void)on; }
    // The page as loaded and stamped, before its output parameters apply.
    virtual void preview(ie::TDirozIzView& workpic, const TJobPage& page) {
        (void)workpic;
        (void)page;
    }
    // Whether pages that are never rasterised (PDF pages going to PDF
    // output) are rendered for preview.
    virtual bool wantspreview() const { return false; }
    // A setting the run does not use as given, logged already: a host
    // whose log is out of sight says it where it is seen.
    virtual void settingtold(const std::string& line) { (void)line; }
    // Such a note as this host's log words it: the window names settings
    // by the labels it shows them under, where a profile's writer reads
    // the element names.
    virtual std::string settingwords(const std::string& line) const { return line; }
    // Whether the process ends with the run (an unattended run): memory the
    // run freed then goes back to the system with the process, not page
    // range by page range.
    virtual bool endswithrun() const { return false; }
};

}  // namespace folio::job
