// The run's outputs: one object per output mode, chosen once when the run
// starts, which claims each page's file, saves the page, and ends rows and
// the run. The page loop knows none of the modes.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "image/io/ietiffifd.h"
#include "job/documentfate.h"
#include "job/jobfiles.h"
#include "job/jobpage.h"
#include "job/outputmode.h"
#include "platform/pdf/vendorpdf.h"

namespace ie {
class TDirozIzIO;
class TDirozIzView;
}  // namespace ie

namespace folio::job {

class JobHost;
class TOutputPort;
class TPDFOutput;

// The log's line for what of a document a merged file leaves out (its XMP
// packet, its information): the merged file is described by its first.
inline std::string MergeLeftOutLine(const std::string& document, const std::string& kind, const std::string& merged) {
    return document + ": " + kind + " left out of " + merged + " (a merged file holds its first document's)";
}

// What the run knows of its rows and pages, shared by its loops and its
// output.
struct TRunState {
    JobHost* Host = nullptr;
    TOutputMode Mode;
    std::string ModeText;
    std::int64_t PageCounter = 0;  // pages handled so far in the run
    // Pages in the output document being built; the output sets it back to
    // 0 when it ends that document.
    std::int32_t OutputPageNo = 0;
    std::int64_t Position = 0, Maximum = 0;
    bool PageInHand = false;  // a page is begun and not yet done
    std::optional<TFileTimes> Times;
    // The row being run.
    std::string Source, SourceExt;                // extension lower-cased
    std::string Password;                         // what unlocks the source
    TDocumentKind Kind = TDocumentKind::dkOther;  // what the source is, whatever its name
    std::optional<TSourceIdentity> RowIdentity;   // the source as the row found it
    bool Tiled = false;
    std::vector<std::string> TextList;  // the text mode's lines of the row
    std::int64_t RowWritten = 0;
    std::int64_t WrittenBefore = 0;       // pages in their files, of rows ended before
    bool RowIncomplete = false;           // a page of the row failed, was skipped or stopped
    std::vector<std::string> RowOutputs;  // files the row's pages went to
    // What the row adds to its document's fate (see TDocumentFate).
    std::set<std::int32_t> RowDone, RowSelected, RowPastEnd;
    std::int32_t RowHas = 0;
    // The count of RowHas may stop short of the document's end (its page
    // chain breaks): the source must stay whatever the row wrote.
    bool RowCountUnsure = false;
    bool RowUnreadable = false;
    bool RowDamaged = false;  // a page of the row was decoded from damaged data
    std::string RowOutputFault;
    bool RowXMPTold = false;          // a page of the row took or named its document's XMP packet
    bool RowInformationTold = false;  // the row's document information a picture cannot hold was named
    // Lines about the row's document said so far: one that each of its
    // pages would say again (what a format left out of each) is said once.
    std::set<std::string> RowToldLines;
    // A PDF row's attachments and bookmarks (read only when sources may be
    // deleted), and those of every document read so far, by first row.
    folio::pdf::TPDFExtras RowExtras;
    std::map<std::int32_t, folio::pdf::TPDFExtras> DocumentExtras;
    bool Vector = false;  // the row's pages went to PDF output unrasterised
    // The row's PDF source as loaded for its page count or first page: the
    // pages of the row render from it, or a PDF output takes it, instead of
    // parsing the file again.
    std::unique_ptr<folio::pdf::TVendorPDF> RowSource;
    // What the row's page loads keep of a TIFF source, so that its page k
    // is found without walking its chain from the first page.
    ie::TIETIFFChainMemo RowChain;
    // The list's documents by the first row that lists each.
    std::map<std::int32_t, TDocumentFate> Documents;
    bool MergedOutput = false;  // one output for every row: sources wait for the end of the run
    // Documents, as the log names them, whose fax pages went into a PDF
    // output in their own coding, not in the page image format asked.
    std::vector<std::string> FaxCodingKept;

    // What the last row left is forgotten: its pages, outputs, fate and
    // source.
    void BeginRow() {
        TextList.clear();
        WrittenBefore += RowWritten;
        RowWritten = 0;
        RowIncomplete = false;
        RowOutputs.clear();
        RowDone.clear();
        RowSelected.clear();
        RowPastEnd.clear();
        RowHas = 0;
        RowCountUnsure = false;
        RowUnreadable = false;
        RowDamaged = false;
        RowOutputFault.clear();
        RowXMPTold = false;
        RowInformationTold = false;
        RowToldLines.clear();
        RowExtras = {};
        Vector = false;
        RowSource.reset();
        RowChain.Forget();
    }
    // A page of the row is in its output file.
    void PageWritten(const std::string& target, std::int32_t page) {
        ++RowWritten;
        RowDone.insert(page);
        if (RowOutputs.empty() || RowOutputs.back() != target) RowOutputs.push_back(target);
    }
    // Whether a line about the row's document is new to the row.
    bool FirstTold(const std::string& line) { return RowToldLines.insert(line).second; }
    bool TIFFSource() const { return Kind == TDocumentKind::dkTIFF; }
    bool PDFSource() const { return Kind == TDocumentKind::dkPDF; }
};

// The page on its way to its output, with where it stands in its row.
struct TOutputPage : TJobPage {
    TOutputPage(ie::TDirozIzView& workpic, std::int32_t row, const std::vector<std::string>& pages, std::int32_t index)
        : Workpic(workpic), Pages(pages), Index(index) {
        Row = row;
    }

    ie::TDirozIzView& Workpic;
    const std::vector<std::string>& Pages;
    std::int32_t Index;        // in Pages
    bool Numbered = false;     // its entry is a page number
    std::string FileName;      // the row's document, as the log names it
    std::string PageText;      // "<document> page <entry>"
    std::string Folder, Name;  // its output folder and its name in the mode
    std::string Note;          // why Claimed is not Folder + Name
};

enum class TSaveState { ssWritten, ssFailed, ssWriting, ssNoted };
struct TOutputSave {
    // ssWriting: the page is written on a thread of its own and counted
    // when its write ends; ssNoted: the page waits for the row's end.
    TSaveState State = TSaveState::ssFailed;
    std::string Target, Reason;
    // Metadata the format could not carry is told (the PDF writer tells none).
    bool TellsLeftOut = true;
};

// A page the output takes as it is, without the job loading its image.
// tpRowFailed: the work on the whole document failed (said once); the page
// and the row's later entries are handled, failed.
enum class TTakenPage { tpNo, tpDone, tpLoadFailed, tpRowFailed };

class TRunOutput {
public:
    TRunOutput(TOutputPort& job, TRunState& run) : fJob(job), fRun(run) {}
    virtual ~TRunOutput() = default;
    TRunOutput(const TRunOutput&) = delete;
    TRunOutput& operator=(const TRunOutput&) = delete;

    // False when the output takes the page's text, not its image: the page
    // is neither turned, resized nor stamped.
    virtual bool Rasterises() const { return true; }
    // True when all the output takes of a PDF source is the images of the
    // pages it lists, drawn: nothing else of the document (its text, its
    // pages as they are, its attachments) is read.
    virtual bool DrawsPagesOnly() const { return false; }
    // Whether an 8-bit gray or palette page may be loaded as it is, not
    // widened to RGB as every step and writer can take it. Read after the
    // page's caption and watermark flags.
    virtual bool KeepsGrayAndPalette(const TOutputPage& page) {
        (void)page;
        return false;
    }
    virtual TTakenPage TakeUnloaded(TOutputPage& page) {
        (void)page;
        return TTakenPage::tpNo;
    }
    // A row whose pages are about to be run.
    virtual void BeginRow(std::int32_t row) { (void)row; }
    // The file the page goes to, with the name it takes when the run wrote
    // that one already or it is a document of the list.
    virtual std::string Claim(TOutputPage& page) = 0;
    virtual TOutputSave Save(TOutputPage& page) = 0;
    // After the row's pages, before its outputs are read back.
    virtual void EndRow(std::int32_t row, const std::vector<std::string>& pages) {
        (void)row;
        (void)pages;
    }
    // Why the row's output does not read back with its pages, once every
    // file of it is there; empty when it does.
    virtual std::string RowReadBack() { return {}; }
    // The end of the run (finished: neither stopped nor ended by an
    // error). Empty, or why a merged output's sources must stay; after a
    // stop, what it kept from being written, which the run's last line names.
    virtual std::string EndRun(bool finished) {
        (void)finished;
        return {};
    }
    // A stop keeps the output from being made at all.
    virtual bool MadeAtTheEnd() const { return false; }
    // Of the written pages the run counted, those in a file that EndRun
    // found was not written under its name.
    virtual std::int64_t PagesNotWritten(std::int64_t counted) const {
        (void)counted;
        return 0;
    }
    // What a stop now would leave, for the operator asked whether to stop:
    // "merged.tif will hold the 146 pages done of 300".
    virtual std::string StopLeaves() const;
    // The page saved on a thread of its own is written and told, before the
    // run's last lines (a PDF document's page images wait for its end).
    virtual void SettleSaves() {}

protected:
    TOutputPort& fJob;
    TRunState& fRun;
};

// --- what the outputs share with the job's own writes
// The file of the row's or the run's pages, claimed at its first page.
const std::string& ClaimOnce(TOutputPort& job, const TOutputPage& page, std::string& file, std::string& note);
// The page into the multipage TIFF the run grows: for its first page a new
// file, which file then names, else its next page.
// chain is what the output keeps of that file between its pages.
bool GrowTIFF(TOutputPort& job, ie::TDirozIzIO& io, std::string& file, std::string& note, std::int64_t written,
              ie::TIETIFFChainMemo& chain, std::string& reason);
TOutputSave SaveResult(bool ok, std::string target, std::string reason);
bool FileExists(const std::string& path);
// The attachments and bookmarks of PDF outputs (opened with password) added
// up; false with the fault when one of them does not read.
bool ReadOutputExtras(const TOutputPort& job, const std::vector<std::string>& outputs, const std::string& password,
                      folio::pdf::TPDFExtras& carried, std::string& fault);
// Empty when what the outputs carry holds the document's attachments and
// bookmarks; otherwise why the document must stay.
std::string ExtrasFault(const folio::pdf::TPDFExtras& source, const folio::pdf::TPDFExtras& carried);
// What the page in hand adds to the done pages a stop leaves: " (147 with
// the page in hand)", or nothing when no page is in hand.
std::string InHandText(const TRunState& run, std::int64_t done);
// ": reason", or that none was given.
std::string Because(const std::string& reason);
// The engine's reason of a failed save or load, for the log's error line,
// which names the file and the page itself.
std::string ReasonOf(const ie::TDirozIzIO& io);
// Pages of the TIFF output at path, 0 when it cannot be read.
std::int32_t TIFFPages(const TOutputPort& job, const std::string& path);
// Saves the page as a new file beside target and gives it its name (see
// TOutputPort::commitoutput); target becomes the name it took. tiff: with
// the TIFF writer, else by target's extension.
bool SavedAs(TOutputPort& job, ie::TDirozIzIO& io, bool tiff, std::string& target, bool existed, std::string& note,
             std::string& reason);

}  // namespace folio::job
