// The TIFF and text outputs of a run, and the save steps every output
// shares: a page saved as a new file or added to the one it grows, a part
// file named as every output is.
#include "job/outputs/runoutput.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "image/buffer/iepartfile.h"
#include "image/buffer/iestream.h"
#include "image/io/iedirozizio.h"
#include "image/io/ioparams.h"
#include "image/layers/iedirozizview.h"
#include "image/tiff/ietiffformat.h"
#include "image/tiff/ietiffpages.h"
#include "job/batchjob.h"
#include "job/jobtext.h"

namespace folio::job {
namespace {

// Runs a save of the engine; false when it raised or aborted.
template <class F>
bool Saved(ie::TDirozIzIO& io, F&& save, std::string& reason) {
    try {
        const bool ok = save();
        if (ok && !io.Aborting()) return true;
        reason = ReasonOf(io);
    } catch (const std::exception& e) {
        reason = e.what();
    }
    return false;
}

// An output the run grows page by page is still the file it wrote there.
bool StillOwn(const TBatchJob& job, const std::string& target, std::string& reason) {
    if (job.ownoutput(target)) return true;
    reason = "the file is no longer the one this run wrote";
    return false;
}

// The page as the next page of the TIFF file the run grows.
bool Inserted(TBatchJob& job, ie::TDirozIzIO& io, const std::string& target, std::int64_t index,
              std::string& reason) {
    io.Params().SetTIFF_ImageIndex(static_cast<std::int32_t>(std::min<std::int64_t>(index, INT32_MAX)));
    return StillOwn(job, target, reason) && Saved(io, [&] { return ie::InsertToFileTIFF(io, target) > 0; }, reason);
}

// The page into the multipage TIFF the run grows: for its first page a new
// file, which file then names, else its next page.
bool GrowTIFF(TBatchJob& job, ie::TDirozIzIO& io, std::string& file, std::string& note, std::int64_t written,
              std::string& reason) {
    if (written > 0) return Inserted(job, io, file, written, reason);
    std::string target = file;
    if (!SavedAs(job, io, true, target, NameTaken(target), note, reason)) return false;
    file = target;
    return true;
}

// The file of the row's or the run's pages, claimed at its first page.
const std::string& ClaimOnce(TBatchJob& job, const TOutputPage& page, std::string& file, std::string& note) {
    if (file.empty()) file = job.claimoutput(job.outputpath(page.Folder, page.Name), note);
    return file;
}

TOutputSave SaveResult(bool ok, std::string target, std::string reason) {
    TOutputSave saved;
    saved.State = ok ? TSaveState::ssWritten : TSaveState::ssFailed;
    saved.Target = std::move(target);
    saved.Reason = std::move(reason);
    return saved;
}

// The text of a row's pages as one file, lines ended CR LF, written as a
// part file and named as every output is.
bool WriteTextFile(TBatchJob& job, const std::vector<std::string>& lines, std::string& target, bool existed,
                   std::string& note, std::string& reason) {
    ie::TIEPartFile part;
    int err = part.Create(target);
    std::FILE* f = err == 0 ? ::fdopen(::fcntl(part.Fd(), F_DUPFD_CLOEXEC, 0), "wb") : nullptr;
    if (err == 0 && f == nullptr) err = errno;
    for (const std::string& line : lines) {
        if (err != 0) break;
        if (std::fwrite(line.data(), 1, line.size(), f) != line.size() || std::fwrite("\r\n", 1, 2, f) != 2)
            err = errno != 0 ? errno : EIO;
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

bool FileExists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

bool ReadOutputExtras(const std::vector<std::string>& outputs, const std::string& password,
                     folio::pdf::TPDFExtras& carried, std::string& fault) {
    carried = {};
    for (const std::string& out : outputs) {
        folio::pdf::TVendorPDF pdf;
        folio::pdf::TPDFExtras one;
        if (pdf.LoadFromFile(out, password) == 0 || !pdf.ReadExtras(one)) {
            fault = FileNameOf(out) + " does not read back";
            return false;
        }
        carried += one;
    }
    return true;
}

std::string ExtrasFault(const folio::pdf::TPDFExtras& source, const folio::pdf::TPDFExtras& carried) {
    const bool files = carried.Attachments < source.Attachments || carried.PageAttachments < source.PageAttachments;
    const bool marks = carried.Bookmarks < source.Bookmarks;
    if (!files && !marks) return {};
    return std::string("its ") +
           (files && marks ? "attachments and bookmarks are" : files ? "attachments are" : "bookmarks are") +
           " not in the output";
}

std::string Because(const std::string& reason) {
    return ": " + (reason.empty() ? std::string("no reason was given") : reason);
}

std::string ReasonOf(const ie::TDirozIzIO& io) {
    ie::TIEFailure f = io.LastFailure();
    if (f.Empty()) return {};
    f.Page = -1;
    f.FileName.clear();
    return f.Text();
}

std::int32_t TIFFPages(const std::string& path) {
    try {
        ie::TIEWideFileStream file(path, ie::fmOpenRead | ie::fmShareDenyWrite);
        return std::max(ie::IETIFFCountPages(file), 0);
    } catch (const std::exception&) {
        return 0;  // an unreadable output counts as holding no page
    }
}

bool SavedAs(TBatchJob& job, ie::TDirozIzIO& io, bool tiff, std::string& target, bool existed, std::string& note,
             std::string& reason) {
    ie::TIEPartHandover handover;
    const bool saved = Saved(
        io,
        [&] {
            if (tiff) ie::SaveToFileTIFF(io, target);
            else io.SaveToFile(target, 0);
            return true;
        },
        reason);
    if (!saved) return false;
    std::string named = job.commitoutput(handover.Take(), target, existed, note, reason);
    if (named.empty()) return false;
    target = std::move(named);
    return true;
}

// --- one multipage TIFF for the whole run

std::string TMergedTIFFOutput::Claim(TOutputPage& page) {
    return ClaimOnce(fJob, page, fFile, fNote);
}

TOutputSave TMergedTIFFOutput::Save(TOutputPage& page) {
    std::string reason;
    const bool first = fWritten == 0;
    const bool ok = GrowTIFF(fJob, page.Workpic.IO(), fFile, fNote, fWritten, reason);
    if (ok && first && fJob.Settings().Checked("retainorgdatetime") && fRun.Times) ApplyFileTimes(fFile, *fRun.Times);
    if (ok) ++fWritten;
    return SaveResult(ok, fFile, std::move(reason));
}

void TMergedTIFFOutput::EndRow(std::int32_t row, const std::vector<std::string>& pages) {
    (void)pages;
    if (row == fJob.Rows().RowCount() - 1) fRun.OutputPageNo = 0;
}

std::string TMergedTIFFOutput::EndRun(bool finished) {
    (void)finished;
    // A merged file that no page reached is not announced.
    if (fWritten == 0) return {};
    fJob.AddLog("Merging and Saving " + Trim(fFile) + (fNote.empty() ? "" : ": " + fNote));
    if (fJob.Settings().Checked("retainorgdatetime") && fRun.Times && FileExists(fFile))
        ApplyFileTimes(fFile, *fRun.Times);
    if (!fJob.ownoutput(fFile) || TIFFPages(fFile) < fWritten)
        return FileNameOf(fFile) + " does not read back with its pages";
    return {};
}

// --- one multipage TIFF per row

void TTIFFPerDocumentOutput::BeginRow(std::int32_t row) {
    (void)row;
    fFile.clear();
    fNote.clear();
}

std::string TTIFFPerDocumentOutput::Claim(TOutputPage& page) {
    return ClaimOnce(fJob, page, fFile, fNote);
}

TOutputSave TTIFFPerDocumentOutput::Save(TOutputPage& page) {
    std::string reason;
    const bool first = fRun.RowWritten == 0;
    const bool ok = GrowTIFF(fJob, page.Workpic.IO(), fFile, fNote, fRun.RowWritten, reason);
    // The TIFF modes log no Saving line; a renamed file gets one.
    if (ok && first && !fNote.empty()) fJob.AddLog("Saving " + FileNameOf(fFile) + ": " + fNote);
    return SaveResult(ok, fFile, std::move(reason));
}

void TTIFFPerDocumentOutput::EndRow(std::int32_t row, const std::vector<std::string>& pages) {
    (void)row;
    (void)pages;
    if (fFile.empty()) return;
    if (fJob.Settings().Checked("retainorgdatetime") && fRun.Times && FileExists(fFile))
        ApplyFileTimes(fFile, *fRun.Times);
    fRun.OutputPageNo = 0;
}

std::string TTIFFPerDocumentOutput::RowReadBack() {
    if (TIFFPages(fFile) != fRun.RowWritten) return FileNameOf(fFile) + " does not read back with its pages";
    return {};
}

// --- one text file per row

void TTextOutput::BeginRow(std::int32_t row) {
    (void)row;
    fFile.clear();
    fNote.clear();
    fPages.clear();
    fNoText.clear();
    fLinesSeen = 0;
}

std::string TTextOutput::Claim(TOutputPage& page) {
    return ClaimOnce(fJob, page, fFile, fNote);
}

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
    const std::string fileName = fJob.Rows().Cell(row, Col_Filename);
    auto noText = [&](const std::vector<std::int32_t>& numbers) {
        const bool one = numbers.size() == 1;
        fJob.AddLog("No Text Found in " + fileName + (one ? " page " : " pages ") + PageRuns(numbers));
        fRun.RowOutputFault = (one ? "page " : "pages ") + PageRuns(numbers) + (one ? " has no text" : " have no text");
    };
    std::string all;
    for (const std::string& line : fRun.TextList) all += line;
    if (Trim(all).empty()) {
        std::vector<std::int32_t> numbers;
        for (const std::string& p : pages)
            if (const auto n = ParseInt(p)) numbers.push_back(*n);
        noText(numbers);
    } else {
        const bool existed = NameTaken(fFile);
        std::string reason;
        if (WriteTextFile(fJob, fRun.TextList, fFile, existed, fNote, reason)) {
            if (fJob.Settings().Checked("retainorgdatetime") && fRun.Times) ApplyFileTimes(fFile, *fRun.Times);
            fJob.AddLog("Saving " + fFile + (fNote.empty() ? "" : ": " + fNote));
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

}  // namespace folio::job
