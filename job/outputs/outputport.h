// What an output may ask of the run it writes for: the settings and rows it
// reads, the names it claims and commits, the log, and the run's flags. The
// outputs see the job only through this, so what they depend on is listed
// here and nowhere else.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "image/buffer/iepartfile.h"
#include "job/jobfiles.h"
#include "job/jobpage.h"
#include "job/jobseams.h"
#include "job/settingvalues.h"

namespace folio::job {

class JobHost;
class TOutputFile;

// The watermark picture's bytes, read once before the run's first page:
// nothing the run writes or deletes later changes what it stamps.
struct TRunWatermark {
    std::string File;  // as the settings name it
    std::vector<std::uint8_t> Bytes;
};

class TOutputPort {
public:
    // --- what the run reads
    virtual TJobSettings& Settings() noexcept = 0;
    virtual TJobRows& Rows() noexcept = 0;
    virtual TJobValues Values() const = 0;
    virtual std::string SourcePath(std::int32_t row) const = 0;
    // The first row that lists the same file as row; -1 when its file did
    // not exist when the run began.
    virtual std::int32_t documentof(std::int32_t row) const = 0;
    // The row the page loop is on.
    virtual std::int32_t ProcessRow() const = 0;

    // --- names and files
    // The file the page goes to in the mode, in its output folder (created),
    // for a page the output takes without its image being loaded.
    virtual std::string PageOutputPath(std::int32_t row, const std::vector<std::string>& pageList,
                                       std::int32_t pageNo) = 0;
    virtual std::string outputpath(const std::string& folder, const std::string& name) const = 0;
    virtual std::string claimoutput(const std::string& path, std::string& note) const = 0;
    virtual std::string commitoutput(const std::string& part, const std::string& target, bool existed,
                                     std::string& note, std::string& reason) = 0;
    virtual bool ownoutput(const std::string& path) const = 0;
    // The file the run committed at path (unknown when none).
    virtual ie::TIEFileId committedid(const std::string& path) const = 0;
    virtual bool samefilename(const std::string& claimed, const std::string& path) const = 0;
    // The name by which an output path is written, probed or removed: through
    // its folder as the run opened and checked it, so that a folder swapped
    // for a link meanwhile is never written through.
    virtual std::string Through(const std::string& path) const = 0;
    // Keeps path's folder handle, by which Through named it, open while it
    // lives (a write that goes on on another thread).
    virtual std::shared_ptr<const void> PinFolder(const std::string& path) const = 0;
    // The output file opened through its folder, a link under its name
    // refused (see TOutputFile).
    virtual TOutputFile OpenOutput(const std::string& path, int flags) const = 0;
    // Whether path names a regular file, not through a link.
    virtual bool OutputIsFile(const std::string& path) const = 0;
    // The output the run wrote at path gets times: on the file itself, and
    // only while it is the file the run committed there.
    virtual void SetOutputTimes(const std::string& path, const TFileTimes& times) = 0;
    // The host's private work folder, ending in "/".
    virtual const std::string& TempPath() const = 0;

    // --- the log
    virtual void AddLog(std::string line) = 0;
    virtual void AddFailure(std::string line) = 0;
    virtual void watermarkfailed(const std::string& file, const std::string& cause) = 0;
    // The row's document states a resolution no page can have, and the
    // default was used (words: IEDpiFallbackText's): told once a row.
    virtual void dpifellback(std::int32_t row, const std::string& words) = 0;

    // --- what a page is stamped with
    virtual bool pageselected(std::string_view itemName, std::int32_t q, std::int32_t s,
                              std::int32_t outputNo) const = 0;
    // The watermark picture as the run read it before its first page; null
    // when no watermark is stamped or the file could not be read (told then,
    // once).
    virtual const TRunWatermark* watermarkfile() = 0;
    // The caption text with its placeholders replaced for the page.
    virtual std::string ExpandCaption(const TJobPage& page, std::string_view text) = 0;
    // The caption's place for this page (a random place drawn now).
    virtual std::string CaptionPlace() = 0;

    // --- the run
    // A stop was asked for.
    virtual bool Stopping() const = 0;
    // Sources whose pages were all written are deleted.
    virtual bool DeletesSources() const = 0;
    // Seconds one PDF page may take; 0: as long as it takes.
    virtual double PDFPageTimeLimit() const = 0;
    // Runs the host's pending events (a Stop among them sets Stopping).
    virtual void Pump(JobHost& host) = 0;

protected:
    ~TOutputPort() = default;
};

}  // namespace folio::job
