// PDF output of a run: documents built from raster pages, PDF pages copied,
// resized and stamped without rasterising, per-document files merged at the
// end, every written PDF described and, when asked, protected.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "job/jobfiles.h"
#include "job/jobpage.h"
#include "job/orderedwrites.h"
#include "platform/pdf/vendorpdf.h"

namespace ie {
class TDirozIzView;
class TIOParams;
}
namespace folio::pdf {
class TVendorPDF;
class TDirectPDF;
class TPDFTIFFFaxFile;
struct TPDFRawImage;
}  // namespace folio::pdf

namespace folio::job {

class TOutputPort;
class TPageSave;
class JobHost;

enum class TPDFGroup { pgMerge, pgOneToOne, pgSingle };

// Tests only: true sends every document through TVendorPDF, as a protected
// run's documents go, so that the two writers' files can be compared.
void SetPDFStructureLibraryOnlyForTests(bool on);
// The bytes of page images a document being built keeps in memory.
void SetPDFPageImageMemoryForTests(std::int64_t bytes);

// The protection settings as the run reads them.
struct TPDFProtectionSettings {
    std::string Owner, User;
    int Strength = 0;  // 0 RC4 40-bit, 1 RC4 128-bit, 2 AES 128-bit, 3 AES 256-bit
    std::int32_t Permissions = 0;
    bool Unprotected = false;  // no passwords and every permission granted
};

// prRowFailed: the work on the whole document failed (the reason says which
// page), so no later entry of the row can be written either.
enum class TPDFPageResult { prDone, prLoadFailed, prSaveFailed, prRowFailed };
// Asked after each page (from 1) of work on a document's pages; false with a
// reason ends the work.
using TPDFPageCheck = std::function<bool(std::int32_t page, std::string& reason)>;
// A raster page taken with its coded data: not taken (it goes the usual
// way), placed, or taken but not saved.
enum class TPDFCodedPage { cpNotTaken, cpDone, cpFailed };

class TPDFOutput {
public:
    TPDFOutput(TOutputPort& job, JobHost& host, TPDFGroup group);
    ~TPDFOutput();
    TPDFOutput(const TPDFOutput&) = delete;
    TPDFOutput& operator=(const TPDFOutput&) = delete;

    TPDFGroup Group() const noexcept { return fGroup; }

    // A new row: its document starts at its first written page.
    void BeginRow(std::int32_t row);
    // A raster page's XMP packet and PNG texts. The row's first page's
    // (the run's first in the merge mode, whose first document describes the
    // whole; each page's in the single-page mode) become the document's XMP, the texts added as JPEG and TIFF
    // outputs add them, and its Author, Title and Description fill the
    // information the profile and the row leave empty. What the document
    // does not hold comes back ("XMP packet", "PNG text Comment").
    std::vector<std::string> NotePageMetadata(std::int32_t row, const ie::TIOParams& params);
    // Whether the row's document describes its output file (information
    // and XMP): every row's does but in the merge mode, where the first row
    // to give a page describes the whole. Asked on the job's thread.
    bool Describes(std::int32_t row);
    // What a row of the merge mode that does not describe the merged file
    // holds of its own, once a row: its PDF source's XMP packet when packet
    // is asked (a raster page's is the page's, see NotePageMetadata), and
    // "document information" for a title, subject or keywords of its row or
    // any entry of its PDF source's that describes it (DescribingInformation).
    std::vector<std::string> LeftOutOfMerge(std::int32_t row, folio::pdf::TVendorPDF* source, bool packet);
    // The output file of the page (folder + name): the first of the run in
    // the merge mode, the row's first in the one-to-one mode, every page's
    // own in the single-page mode. LastFile names it then.
    const std::string& Target(const std::string& folderAndName);
    // The output file last named: by Target, or by a save that gave the
    // file another name.
    const std::string& LastFile() const noexcept { return fLastFile; }

    // A raster page after its output parameters: written as a page image
    // and added to the document. False with a reason when it was not.
    // A JPEG page image may be written on a thread of its own while the job
    // goes on with the next page (the page leaves workpic then): true, and
    // when it fails after all, deferredFailure is told why, with label, by
    // the time the row ends. Documents still take their pages in page order.
    bool RasterPage(ie::TDirozIzView& workpic, std::int32_t row, const std::optional<TFileTimes>& times,
                    std::string& reason, const std::string& label = {});
    // Whether the last raster page's image carries the page's own colour
    // profile into the PDF (the lossless page image coded from the page's
    // samples carries the profile of the space it stores them in).
    bool ProfileCarried() const { return fProfileCarried; }
    // page: a page image that failed; else the row's document, which in the
    // merge mode may join the merge after the job went on to the next row.
    using TDeferredFailure =
        std::function<void(const std::string& label, const std::string& reason, std::int32_t row, bool page)>;
    void SetDeferredFailure(TDeferredFailure f) { fDeferredFailure = std::move(f); }
    // Whether this page may go in with its coded data: no step would change
    // its pixels (orientation, resizing, sharpening, caption, watermark) and
    // no preview is wanted. Read after the page's caption and watermark flags.
    bool TakesCodedPages(const TJobPage& page);
    // Whether the page image format asked is no fax coding, so that a fax
    // page taken coded keeps the coding its file holds.
    bool FaxPagesKeepTheirCoding();
    // Whether an 8-bit gray or palette page may be loaded as it is, not
    // widened to RGB: its lossless page image codes those kinds as they are
    // and no step needs RGB. Read after the page's caption and watermark flags.
    bool KeepsGrayAndPalette(const TJobPage& page);
    // Page pageIndex (from 0) of a TIFF source whose strips are fax-coded
    // goes into the document without being decoded: as coded where that is
    // the coding asked, else its rows coded anew as asked.
    TPDFCodedPage CodedPage(std::int32_t row, const std::string& source, std::int32_t pageIndex,
                            const std::optional<TFileTimes>& times, std::string& reason);
    // The list entry q of a PDF row: at the row's first entry (every entry
    // in the single-page mode) its pages are extracted, resized, stamped and
    // turned; the single-page mode saves at once.
    // loaded, when it holds the row's source as the run loaded it (with the
    // run's password), is taken instead of loading the file again.
    TPDFPageResult PDFPage(const TJobPage& page, const std::vector<std::string>& pages, std::int32_t q,
                           const std::optional<TFileTimes>& times, std::string& reason,
                           std::unique_ptr<folio::pdf::TVendorPDF>& loaded);
    // After the row's page loop: the one-to-one document is saved, the
    // merge mode's document joins the merge list. False with a reason when
    // a save failed.
    bool EndRow(std::int32_t row, const std::optional<TFileTimes>& times, std::string& reason);
    // After the row loop of a run that was not stopped: the merge list is
    // joined into the merged file and protected. False with a reason.
    bool EndRun(const std::optional<TFileTimes>& times, std::string& reason);

    // The merged file of the run, and its pages as it reads back with the
    // run's user password (-1 when it cannot be read).
    const std::string& MergedFile() const noexcept { return fMergedFile; }
    std::int64_t MergedPages();

    // The protection settings read now (an unknown level logs one line per
    // run and means 256-bit AES).
    TPDFProtectionSettings Protection();
    // Those of a document made from the pages of a source with these
    // rights: permission by permission the stricter of the settings' and
    // the source's, encrypted at least as strongly as the source.
    TPDFProtectionSettings Protection(const folio::pdf::TPDFRights& source);

    // The last document write was ended by a stop (before its file took its
    // name), not by a failure.
    bool WriteStopped() const noexcept { return fWriteStopped; }

private:
    bool PixelsAsLoaded(const TJobPage& page);
    // Page images written on threads of their own, oldest first, and the
    // work on the documents that waits for them.
    TOrderedWrites fWrites;
    std::optional<std::size_t> fMaxPending;  // how many may be written at once, once known
    std::vector<std::string> fFreePendingFiles;
    TDeferredFailure fDeferredFailure;
    // Waits for the oldest pending page images until at most keep remain,
    // and places each into its document, doing the work that waited for it.
    void SettlePages(std::size_t keep);
    // A page image whose write ended goes into its document; false with a
    // reason when it was not written or not placed.
    bool PageImageWritten(const TPageSave& save, const std::exception_ptr& failure, std::int32_t row,
                          const std::optional<TFileTimes>& times, double dpiX, double dpiY, std::string& reason);
    // Runs call now, or after the pages pending now when there are any.
    void Defer(std::function<void()> call);
    bool EndRowNow(std::int32_t row, const std::optional<TFileTimes>& times, bool pdfRow, std::string& reason);
    // ownCoder: the page images are coded here (no codec writes them).
    bool DefersPageImages(bool ownCoder);
    // A lossless page image made from the page's own samples, coded once
    // (on a thread of its own while the job makes the next page, when it
    // may) instead of written to a file and read back.
    bool CodedPageImage(ie::TDirozIzView& workpic, std::int32_t row, const std::optional<TFileTimes>& times,
                        std::string& reason, const std::string& label);
    // Waits, the host answered, until at most keep page images are still
    // being made: a stop is heard while a page is coded.
    void WaitForPages(std::size_t keep);

    enum class TPlaced { plDone, plNoImage, plFailed };
    // add(pdf, dpiX, dpiY) adds the page image to pdf and gives its
    // resolution; the image becomes a page of the document sized by it.
    using TAddImage = std::function<int(folio::pdf::TVendorPDF&, double&, double&)>;
    // read(dpiX, dpiY) gives the same image for a direct document (throws
    // with the reason); call names the TVendorPDF call add makes, which the
    // reasons name either way.
    using TReadImage = std::function<folio::pdf::TPDFRawImage(double&, double&)>;
    TPlaced PlaceImage(const TAddImage& add, const TReadImage& read, const char* call, std::int32_t row,
                       const std::optional<TFileTimes>& times, std::string& reason);
    // An image made ready (a coded page image) placed as PlaceImage does.
    TPlaced PlaceReady(folio::pdf::TPDFRawImage&& image, double dpiX, double dpiY, std::int32_t row,
                       const std::optional<TFileTimes>& times, std::string& reason);
    void BeginDocument(std::int32_t row);
    TPlaced PlaceDirect(const TReadImage& read, const char* call, bool first, std::string& reason);
    TPlaced PlaceWithLibrary(const TAddImage& add, bool first, std::string& reason);
    bool QueueJPEGPageImage(ie::TDirozIzView& workpic, std::int32_t row, const std::optional<TFileTimes>& times,
                            std::string& reason, const std::string& label);
    void SetInformation(folio::pdf::TVendorPDF& pdf, std::int32_t row);
    void SetInformation(folio::pdf::TDirectPDF& pdf, std::int32_t row);
    // The merge's direct documents held in memory join the file list, in
    // their order, ahead of a document that is not direct; one that cannot
    // is reported as its row's deferred failure.
    void ListDirectMerge();
    // A direct document written to a work file of the run and listed.
    bool ListDirect(const folio::pdf::TDirectPDF& doc, std::string& reason);
    // A fresh document object of the run (the previous one is released).
    folio::pdf::TVendorPDF& NewDocumentObject();
    // Saves the current document to file with the information keys and the
    // protection, then the times; file becomes the name the output took.
    bool FinishDocument(std::int32_t row, std::string& file, const std::optional<TFileTimes>& times,
                        std::string& reason);
    // Has write put a whole document under a part name beside target, then
    // gives it its name (TOutputPort::commitoutput): target becomes the name
    // taken. write(fd, part) writes the document into the part file, open
    // as fd and empty, and leaves it open; or, for a writer that cannot,
    // writes beside the name part and renames over it.
    using TWriteInto = std::function<bool(int fd, const std::string& part)>;
    bool WriteOutput(std::string& target, std::string& note, const TWriteInto& write, std::string& reason);
    // The progress a write of the file name asks: it says how far it is on
    // the status bar (and on the progress bar when bar), keeps the host
    // answering, and ends the write when the run is stopped.
    using TWriteProgress = std::function<bool(std::int64_t done, std::int64_t total)>;
    // counted: total is the pages of name (a group of a merge written to
    // a work file counts its own, which are not the merged file's).
    TWriteProgress Writing(const std::string& name, bool bar = false, bool counted = true);
    // A stop heard now (the host pumped first); the write in hand is then
    // told as stopped.
    bool StopHeard();
    std::string UniqueWorkFile(const std::string& stem, const std::string& ext);
    std::string PageImageFile(const std::string& ext);
    // Removes the image work files of documents that are gone.
    void DropDeadWorkFiles();
    // Flattening, caption, watermark and rotation on every page of pdf.
    // False with a reason when check ended the work.
    bool StampPages(folio::pdf::TVendorPDF& pdf, const TJobPage& page, const std::vector<std::string>& pages,
                    std::int32_t q, const TPDFPageCheck& check, std::string& reason);
    // Reads what the owner of a PDF row's source allows into fRowRights,
    // and into the merge's; false with a reason when it cannot be read.
    bool SourceRights(folio::pdf::TVendorPDF& source, std::string& reason);
    // A single-page mode page's document (fDoc) is closed and its source
    // kept for the row's next page.
    void EndSplitPage();
    // The check asked after each page of a PDF row's pages: pumps the host,
    // and ends the work when the run is stopped or a page took longer than
    // the PDF page time limit, as a rendered page would; halted is set then.
    // pages, when given, are the document's pages by their source numbers.
    TPDFPageCheck PageCheck(bool& halted, const std::vector<std::string>* pages = nullptr);
    // False with a reason when the caption could not be drawn.
    bool StampCaption(folio::pdf::TVendorPDF& pdf, const TJobPage& page, std::string& reason);
    void StampWatermark(folio::pdf::TVendorPDF& pdf);
    // Page at of pdf shown as the page's preview.
    void Preview(folio::pdf::TVendorPDF& pdf, std::int32_t at, const TJobPage& page);

    TOutputPort& fJob;
    JobHost& fHost;
    TPDFGroup fGroup;
    std::unique_ptr<folio::pdf::TVendorPDF> fDoc;    // the output document being built (O)
    std::unique_ptr<folio::pdf::TVendorPDF> fMerge;  // the merge list (M)
    // The single-page mode's PDF source of the row, loaded once: each page
    // is copied out of it into a document of its own (fSplitDocument is the
    // source's id in it).
    std::unique_ptr<folio::pdf::TVendorPDF> fSplit;
    int fSplitDocument = 0;
    std::int32_t fSplitRow = -1;
    // In an unprotected run the documents of raster pages are written by
    // our own writer (directpdf): the row's document held so instead of fDoc,
    // and the merge's, in row order, while no other document joined the
    // merge list (fMergeListed counts the list's entries); each with its
    // row and the label its failure is reported with.
    std::unique_ptr<folio::pdf::TDirectPDF> fDirect;
    struct THeldDirect {
        std::unique_ptr<folio::pdf::TDirectPDF> Doc;
        std::int32_t Row = 0;
        std::string Label;
    };
    std::vector<THeldDirect> fDirectMerge;
    std::int32_t fMergeListed = 0;
    // The rights of the row's PDF source, and those of every PDF source
    // whose pages went towards the merge: what its owner withholds, its
    // outputs withhold too.
    folio::pdf::TPDFRights fRowRights, fMergeRights;
    // What each row's first page says of the document: information by key
    // of SetInformation (author, title, subject) and the XMP packet; read by
    // the row's document when it is described, which may come after later
    // rows began.
    struct TPageDescription {
        std::map<int, std::string> Information;
        std::string XMP;
    };
    std::map<std::int32_t, TPageDescription> fPageTexts;
    const TPageDescription* Description(std::int32_t row) const;  // null when none
    std::int32_t fDescribingRow = -1;                             // the merge's first row to give a page
    std::set<std::int32_t> fLeftOutAsked;                         // rows LeftOutOfMerge answered
    // The row's TIFF source of coded pages, read once for all its pages.
    std::unique_ptr<folio::pdf::TPDFTIFFFaxFile> fFaxFile;
    bool fDocBegun = false;  // fDoc holds the row's document
    std::int32_t fDocPages = 0;
    bool fLastRowPDF = false;
    std::string fMergedFile, fRowFile, fSingleFile;
    std::string fLastFile;  // see LastFile
    // Why the merged file, or the row's or page's file, took another name.
    std::string fMergedNote, fNote;
    // Page-image documents of the merge held in memory, and their bytes of
    // image data together; past the limit they are written to files.
    std::int64_t fMergeMemoryBytes = 0;
    std::vector<std::string> fTempFiles;  // per-document PDFs and page images of the run
    int fWorkFileError = 0;               // why the last work file could not be made
    // The library's documents and the work files their images past the
    // memory limit go to: a file is dead once its document is gone.
    std::vector<std::pair<const void*, std::string>> fDocWorkFiles;
    std::shared_ptr<const void> fMergedFolder;                     // the merged file's folder, held open
    std::vector<std::pair<std::string, std::string>> fPageImages;  // extension, file
    bool fLevelLogged = false;
    bool fWriteStopped = false;    // see WriteStopped
    bool fProfileCarried = false;  // see ProfileCarried
};

// Rewrites the PDF file in place with every page resized by the resizing
// settings; password opens it. False with a reason.
bool resizepdfpages(TOutputPort& job, const std::string& file, const std::string& password, std::string& reason);
// The same on an open document, every page of it; check, when given, after
// each page.
bool ResizePDFPages(TOutputPort& job, folio::pdf::TVendorPDF& pdf, std::string& reason,
                    const TPDFPageCheck& check = {});

}  // namespace folio::job
