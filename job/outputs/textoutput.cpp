#include "job/outputs/textoutput.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>

#include "image/buffer/iepartfile.h"
#include "job/jobfiles.h"
#include "job/jobtext.h"
#include "job/outputs/outputport.h"

namespace folio::job {
namespace {

// Whether a trim leaves every line empty: read up to the first line that
// holds more, not joined.
bool AllBlank(const std::vector<std::string>& lines) {
    return std::all_of(lines.begin(), lines.end(), [](const std::string& line) { return Trim(line).empty(); });
}

// The text of a row's pages as one file, every line ended CR LF, written as
// a part file and named as every output is.
bool WriteTextFile(TOutputPort& job, const std::vector<std::string>& lines, std::string& target, bool existed,
                   std::string& note, std::string& reason) {
    ie::TIEPartFile part;
    int err = part.Create(job.Through(target));
    std::FILE* f = err == 0 ? ::fdopen(::fcntl(part.Fd(), F_DUPFD_CLOEXEC, 0), "wb") : nullptr;
    if (err == 0 && f == nullptr) err = errno;
    for (const std::string& line : lines) {
        if (err != 0) break;
        const std::string ended = CRLFLines(line);
        if (std::fwrite(ended.data(), 1, ended.size(), f) != ended.size()) err = errno != 0 ? errno : EIO;
    }
    if (f != nullptr) {
        if (std::fflush(f) != 0 && err == 0) err = errno;
        if (std::fclose(f) != 0 && err == 0) err = errno;
    }
    if (err == 0) err = part.Close();
    if (err != 0) {
        reason = ie::IEErrorText(err);
        return false;
    }
    std::string named = job.commitoutput(part.Release(), target, existed, note, reason);
    if (named.empty()) return false;
    target = std::move(named);
    return true;
}

}  // namespace

void TTextOutput::BeginRow(std::int32_t row) {
    (void)row;
    fFile.clear();
    fNote.clear();
    fPages.clear();
    fNoText.clear();
    fLinesSeen = 0;
}

std::string TTextOutput::Claim(TOutputPage& page) { return ClaimOnce(fJob, page, fFile, fNote); }

TOutputSave TTextOutput::Save(TOutputPage& page) {
    // A page whose text is empty added no line: nothing of it reaches the
    // file, so its document is not all in the output.
    (fRun.TextList.size() > fLinesSeen ? fPages : fNoText).push_back(page.Number);
    fLinesSeen = fRun.TextList.size();
    TOutputSave saved;
    saved.State = TSaveState::ssNoted;
    return saved;
}

void TTextOutput::EndRow(std::int32_t row, const std::vector<std::string>& pages) {
    if (fFile.empty()) return;
    // A row the stop cut short is not written: under its final name its
    // file would pass for the whole document's text. The run's last line
    // names it.
    if (fJob.Stopping() && fPages.size() + fNoText.size() < pages.size()) {
        fStoppedFile = FileNameOf(fFile);
        fRun.RowIncomplete = true;
        fRun.OutputPageNo = 0;
        return;
    }
    const std::string fileName = fJob.Rows().Cell(row, Col_Filename);
    auto noText = [&](const std::vector<std::int32_t>& numbers) {
        const bool one = numbers.size() == 1;
        fJob.AddLog("No Text Found in " + fileName + (one ? " page " : " pages ") + PageRuns(numbers));
        fRun.RowOutputFault = (one ? "page " : "pages ") + PageRuns(numbers) + (one ? " has no text" : " have no text");
    };
    if (AllBlank(fRun.TextList)) {
        std::vector<std::int32_t> numbers;
        for (const std::string& p : pages)
            if (const auto n = ParseInt(p)) numbers.push_back(*n);
        noText(numbers);
    } else {
        const bool existed = NameTaken(fJob.Through(fFile));
        std::string reason;
        if (WriteTextFile(fJob, fRun.TextList, fFile, existed, fNote, reason)) {
            if (fJob.Settings().Checked("retainorgdatetime") && fRun.Times) fJob.SetOutputTimes(fFile, *fRun.Times);
            fJob.AddLog("Saving " + OneLine(fFile) + (fNote.empty() ? "" : ": " + fNote));
            fRun.RowOutputs.push_back(fFile);
            fRun.RowWritten = static_cast<std::int64_t>(fPages.size());
            fRun.RowDone.insert(fPages.begin(), fPages.end());
            if (!fNoText.empty()) noText(fNoText);
        } else {
            fJob.AddFailure("Error Saving " + fFile + " (" + fileName + ")" + Because(reason));
            fRun.RowIncomplete = true;
        }
    }
    fRun.OutputPageNo = 0;
}

std::string TTextOutput::EndRun(bool finished) {
    return finished || fStoppedFile.empty() ? std::string() : fStoppedFile + " was not written";
}

}  // namespace folio::job
