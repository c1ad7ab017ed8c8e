// The save steps the outputs share: a page saved as a new file or added to
// the one it grows, a part file named as every output is.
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
#include "image/formats/tiff/ietiffformat.h"
#include "image/formats/tiff/ietiffpages.h"
#include "image/io/iedirozizio.h"
#include "image/io/ioparams.h"
#include "image/layers/iedirozizview.h"
#include "job/jobtext.h"
#include "job/outputhandles.h"
#include "job/outputs/outputport.h"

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

// The page as the next page of the TIFF file the run grows. The file is
// opened beneath its folder, a link under its name refused, and what was
// opened must be the file the run wrote there before a byte goes into it:
// another program may move it aside and put something else under its name
// at any moment, a link to a file outside Save In among them.
bool Inserted(TOutputPort& job, ie::TDirozIzIO& io, const std::string& target, std::int64_t index,
              ie::TIETIFFChainMemo& chain, std::string& reason) {
    io.Params().SetTIFF_ImageIndex(static_cast<std::int32_t>(std::min<std::int64_t>(index, INT32_MAX)));
    const ie::TIETIFFChainScope scope(io, chain);
    const TOutputFile file = job.OpenOutput(target, O_RDWR);
    if (!file && file.Error() != ELOOP && file.Error() != ENOENT && file.Error() != ESTALE) {
        reason = ie::IEErrorText(file.Error());
        return false;
    }
    if (!file || !file.Id().Known() || file.Id() != job.committedid(target)) {
        reason = "the file is no longer the one this run wrote";
        return false;
    }
    // By the name of the very file opened and checked.
    return Saved(
        io, [&] { return ie::InsertToFileTIFF(io, file.Path()) > 0; }, reason);
}

}  // namespace

// The page into the multipage TIFF the run grows: for its first page a new
// file, which file then names, else its next page.
bool GrowTIFF(TOutputPort& job, ie::TDirozIzIO& io, std::string& file, std::string& note, std::int64_t written,
              ie::TIETIFFChainMemo& chain, std::string& reason) {
    if (written > 0) return Inserted(job, io, file, written, chain, reason);
    chain.Forget();
    std::string target = file;
    if (!SavedAs(job, io, true, target, NameTaken(job.Through(target)), note, reason)) return false;
    file = target;
    return true;
}

// The file of the row's or the run's pages, claimed at its first page.
const std::string& ClaimOnce(TOutputPort& job, const TOutputPage& page, std::string& file, std::string& note) {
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
bool FileExists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

bool ReadOutputExtras(const TOutputPort& job, const std::vector<std::string>& outputs, const std::string& password,
                      folio::pdf::TPDFExtras& carried, std::string& fault) {
    carried = {};
    for (const std::string& out : outputs) {
        folio::pdf::TVendorPDF pdf;
        folio::pdf::TPDFExtras one;
        const TOutputFile file = job.OpenOutput(out, O_RDONLY | O_NONBLOCK);
        if (!file || pdf.LoadFromFile(file.Path(), password) == 0 || !pdf.ReadExtras(one)) {
            fault = FileNameOf(out) + " does not read back";
            return false;
        }
        carried += one;
    }
    return true;
}

std::string ExtrasFault(const folio::pdf::TPDFExtras& source, const folio::pdf::TPDFExtras& carried) {
    std::vector<std::string> missing;
    if (carried.Attachments < source.Attachments || carried.PageAttachments < source.PageAttachments)
        missing.emplace_back("attachments");
    if (carried.Bookmarks < source.Bookmarks) missing.emplace_back("bookmarks");
    if (carried.SealedParts < source.SealedParts) missing.emplace_back("encrypted parts");
    if (missing.empty()) return {};
    std::string said = "its " + missing[0];
    for (std::size_t i = 1; i < missing.size(); ++i) said += (i + 1 == missing.size() ? " and " : ", ") + missing[i];
    return said + " are not in the output";
}

std::string TRunOutput::StopLeaves() const {
    return "the files written so far stay, with " + std::to_string(fRun.Position) + " of " +
           std::to_string(fRun.Maximum) + " pages done" + InHandText(fRun, fRun.Position);
}

std::string InHandText(const TRunState& run, std::int64_t done) {
    return run.PageInHand ? " (" + std::to_string(done + 1) + " with the page in hand)" : std::string();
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

std::int32_t TIFFPages(const TOutputPort& job, const std::string& path) {
    const TOutputFile file = job.OpenOutput(path, O_RDONLY | O_NONBLOCK);
    if (!file || !file.Id().Known()) return 0;
    try {
        ie::TIEWideFileStream stream(file.Path(), ie::fmOpenRead | ie::fmShareDenyWrite);
        return std::max(ie::IETIFFCountPages(stream), 0);
    } catch (const std::exception&) {
        return 0;  // an unreadable output counts as holding no page
    }
}

bool SavedAs(TOutputPort& job, ie::TDirozIzIO& io, bool tiff, std::string& target, bool existed, std::string& note,
             std::string& reason) {
    ie::TIEPartHandover handover;
    const bool saved = Saved(
        io,
        [&] {
            const std::string through = job.Through(target);
            if (tiff)
                ie::SaveToFileTIFF(io, through);
            else
                io.SaveToFile(through, 0);
            return true;
        },
        reason);
    if (!saved) return false;
    std::string named = job.commitoutput(handover.Take(), target, existed, note, reason);
    if (named.empty()) return false;
    target = std::move(named);
    return true;
}
}  // namespace folio::job
