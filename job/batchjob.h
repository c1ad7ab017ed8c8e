// The batch job's state and its page steps: page lists, output folders and
// file names (more steps join as the page path grows). The job reads the
// window through its seams and logs to a list whose newest line is first.
#pragma once

#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "image/buffer/iepartfile.h"
#include "image/buffer/ieresamplefilter.h"
#include "image/io/ieioenums.h"
#include "job/jobhost.h"
#include "job/jobpage.h"
#include "job/jobseams.h"
#include "job/outputhandles.h"
#include "job/outputmode.h"
#include "job/outputs/outputport.h"
#include "job/settingvalues.h"

namespace ie {
class TDirozIzView;
}

namespace folio::pdf {
class TVendorPDF;
}

namespace folio::job {

struct TFileTimes;
struct TDocumentFate;
struct TOutputPage;
class TRunOutput;
enum class TTakenPage;
class TOrderedWrites;

// The resampling filter of a samplingmethod text (rfNone for texts outside
// the list).
ie::TResampleFilter SamplingFilter(std::string_view text);

// Why the text of multitifffilename cannot name the merged file (empty when
// it can): the merged file goes into the Save In folder, so its name holds
// no folder separator, is no "." or "..", and has something before its
// extension. An empty text is fine: the default name is used.
std::string MergedNameProblem(std::string_view name);
// Why the name settings the output mode uses cannot make file
// names in the Save In folder (empty when they can), naming the setting:
// singlepagetiffnameformat, taggedprefix and taggedsuffix hold no folder
// separator and are no "." or "..", the single-page name format is not
// empty, and the merged name passes MergedNameProblem.
// item, when given, is set to the name of the setting the answer is about.
std::string NameSettingsProblem(const TJobSettings& settings, const TOutputMode& mode,
                                std::string_view* item = nullptr);

// A row's page list holds at most this many entries; a longer range fails
// to build (list files can carry "1-2000000000").
inline constexpr std::int64_t kMaxPageListEntries = std::int64_t{1} << 20;
// zeropad never writes more zeros than a file name can hold.
inline constexpr std::int32_t kMaxZeroPadding = 255;

class TBatchJob : public JobState, public TOutputPort {
public:
    TBatchJob(TJobSettings& settings, TJobRows& rows);

    TJobSettings& Settings() noexcept override { return fSettings; }
    TJobRows& Rows() noexcept override { return fRows; }

    // --- status log, newest line first
    const std::vector<std::string>& Log() const noexcept { return fLog; }
    void AddLog(std::string line) override;
    // A line that tells of a failure: logged, counted in failures and
    // handed to the host's failure.
    void AddFailure(std::string line) override;

    // The output mode (the text of imageformat).
    std::string Mode() const;
    // The output mode a run reads once at its start; outside a run, that of
    // the text of imageformat now.
    TOutputMode OutputMode() const;
    // The numbers a run reads once at its start, each within its range;
    // outside a run, those of the settings now.
    TJobValues Values() const override;
    // The row's document: Col_filepath + Col_Filename.
    std::string SourcePath(std::int32_t row) const override;

    // --- page lists
    // The pages of the row's range in processing order; an empty range is
    // written back as the document's full range. Raises EJobError when the
    // page count is not a number or the list would pass kMaxPageListEntries.
    std::vector<std::string> getpagelist(std::int32_t row);
    // Sum of all rows' list lengths (normalises every empty range).
    std::int64_t gettotalpages();

    // --- names
    std::string lastfoldername(std::int32_t row) const;
    // Zeros that pad the decimal text digits to the zeropadding width.
    std::string zeropad(std::string_view digits) const;
    std::string zeropad(std::int64_t n) const;
    static std::string filenamenoext(std::string_view path);
    // filenamenoext for the names and folders made from a document: "." and
    // ".." (from "..tif", "...tif") would name a folder, and become "_".
    static std::string documentstem(std::string_view path);
    std::string pagerangeforname(std::string_view range) const;
    // exifDateTimeOriginal: the loaded page's EXIF_DateTimeOriginal text.
    std::string singlepagefilename(std::string_view fileName, std::string_view ext, std::int32_t pageNo,
                                   std::int32_t row, std::string_view exifDateTimeOriginal = {}) const;
    std::string onefiletiffname(std::int32_t row, const std::vector<std::string>& pageList) const;
    std::string onefilepdfname(std::int32_t row, const std::vector<std::string>& pageList) const;
    // The output file name of the mode for the row (a bare name; the save
    // puts the page's output folder in front). Merged names are made once
    // per run, from the first row. Empty for a text that is no mode.
    // pageNo: the page's number in its document (single-page names).
    std::string outputfilename(std::int32_t row, const std::vector<std::string>& pageList, std::int32_t pageNo,
                               std::string_view exifDateTimeOriginal = {});
    // The folder and name of an output joined, once the resolved folder is
    // known to lie inside the Save In folder (or the document's own folder
    // for "[source folder]") and the name to be a file name; raises
    // EJobError otherwise. Every output's path is made here.
    std::string outputpath(const std::string& folder, const std::string& name) const override;
    // Start of a run: the merged name is made again at its first use.
    void ResetMergedName() noexcept { fMergedName.reset(); }

    // --- outputs of the run
    // The file a new output of the run goes to: path itself, or, when the
    // run has written path already, path is a document of the list or
    // another program made path since the run began, the first "name
    // (n).ext" from n = 2 that is free; note then says why. A file from
    // before the run is replaced, except in the TIFF modes, where the new
    // file takes taggedprefix ("new_name.ext", then "new_name (n).ext"), and
    // while dodeleteall is set, where it takes "name (n).ext". In a folder
    // where two spellings of a name are one file, names that differ only in
    // letter case are one name.
    std::string claimoutput(const std::string& path, std::string& note) const override;
    // path holds an output of the run now.
    void notewritten(const std::string& path);
    // Gives the whole part file part, written beside target, its name:
    // target, or, when another program made target meanwhile, the first
    // free "name (n).ext" (note then says why). A target that existed when
    // it was claimed (existed) is replaced, except while sources are
    // deleted, and only while it is still no document of the list, no file
    // the run wrote and no file made since the run began; any other name is
    // taken only while it is free, so that two runs into one folder never
    // write the same file. The output's name, or empty with the reason (the
    // part file removed).
    std::string commitoutput(const std::string& part, const std::string& target, bool existed, std::string& note,
                             std::string& reason) override;
    // Whether path still names the file this run committed there.
    bool ownoutput(const std::string& path) const override;
    ie::TIEFileId committedid(const std::string& path) const override;
    // Whether claimed is the file path names, by its absolute path.
    bool samefilename(const std::string& claimed, const std::string& path) const override;
    std::string Through(const std::string& path) const override { return fHandles.Through(path); }
    std::shared_ptr<const void> PinFolder(const std::string& path) const override { return fHandles.Pin(path); }
    TOutputFile OpenOutput(const std::string& path, int flags) const override;
    bool OutputIsFile(const std::string& path) const override { return fHandles.FileId(path).Known(); }
    void SetOutputTimes(const std::string& path, const TFileTimes& times) override;
    // The list's documents as they are now (set up at the start of a run).
    void notelistdocuments();
    // A document of the list was deleted.
    void forgetlistdocument(const std::string& path);
    // The first row that lists the same file as row; -1 when row's file did
    // not exist when the run began.
    std::int32_t documentof(std::int32_t row) const override;

    // --- folders
    // Creates the output tree of the searched sub-folders: folderlinks holds
    // one folder per line with "{save||in}" for the Save In folder,
    // temporglist the matching source folders whose times they take.
    void keepstructuresetup(const std::vector<std::string>& folderlinks, const std::vector<std::string>& temporglist);
    // The page's output folder (ending in "/"), created.
    std::string outputfolder(std::int32_t row);
    // The Save In text; raises EJobError when it is empty or blank.
    std::string saveinfolder() const;
    // The folder the row's outputs lie beneath: Save In, or for
    // "[source folder]" the document's own folder; ending in "/".
    std::string outputroot(std::int32_t row) const;
    // Sets the time from which a file in an output folder counts as made
    // during the run: taken before the documents were read for the run.
    void SetRunStart(std::int64_t nanoseconds) noexcept { fGivenStart = nanoseconds; }
    // The clock a run's start is read on.
    static std::int64_t RunClock();

    // --- what the outputs read of the run (see TOutputPort)
    std::int32_t ProcessRow() const override { return currentprocessrow; }
    const std::string& TempPath() const override { return temppath; }
    bool Stopping() const override { return stopnow; }
    bool DeletesSources() const override { return dodeleteall; }
    double PDFPageTimeLimit() const override { return pdfpagetimelimit; }
    void Pump(JobHost& host) override { host.pump(*this); }
    std::string PageOutputPath(std::int32_t row, const std::vector<std::string>& pageList,
                               std::int32_t pageNo) override;
    std::string ExpandCaption(const TJobPage& page, std::string_view text) override;
    std::string CaptionPlace() override;

    // --- the run
    // Converts every listed page of every row in the output mode, talking
    // to the window only through host. Failures are logged; it returns
    // after "All Done.", or after a stop with what was written and what not.
    void processfiles(JobHost& host);
    // While a run goes: what a stop now would leave ("merged.tif will hold
    // the 146 pages done of 300"); empty outside a run.
    std::string StopLeaves() const;
    // Page-selection rule of textat and watermarkat: q and s are the list
    // index and last index of the row, outputNo the page's place in the
    // output document (what the merge modes count).
    bool pageselected(std::string_view itemName, std::int32_t q, std::int32_t s, std::int32_t outputNo) const override;
    bool pageselected(TPageChoice at, std::int32_t q, std::int32_t s, std::int32_t outputNo) const;

    // --- the watermark picture
    // Reads the picture file to stamp, once, before the first page: none
    // when watermarkalignment is "None" or no file is named. The file joins
    // the run's inputs (see runinputs).
    void readwatermark();
    // The picture read: null when there is none. A named file that could not
    // be read (missing, no regular file) is told (watermarkfailed) and gives
    // null, so the page goes without it.
    const TRunWatermark* watermarkfile() override;
    // "Error Loading watermark <file>: <cause>", once per run: every page
    // would repeat it.
    void watermarkfailed(const std::string& file, const std::string& cause) override;
    void dpifellback(std::int32_t row, const std::string& words) override;

    // --- page steps on the view the page is loaded into
    // Turns or mirrors the page by ImageOrientation.
    void orientpage(ie::TDirozIzView& workpic);
    // Resizes the page by resizingmethod and logs a change of size (PDF
    // modes keep the page's resolution too).
    void resizepage(ie::TDirozIzView& View);
    // "Downsize by Pixels": into maxwidth x maxheight.
    void fitinbox(ie::TDirozIzView& workpic);
    // The output parameters of the page from the settings, with the colour
    // depth, gray and sharpening steps they ask for (page: its depth and
    // compression as its source held them).
    void setsaveparams(ie::TDirozIzView& workpic, const TJobPage& page);
    // The row's title, subject and keywords, the author and the software
    // into the page's parameters, and the JPEG qualities once more; where
    // the row or the settings leave one empty, a PDF source's own entry.
    void setpagemetadata(ie::TDirozIzView& workpic, std::int32_t row, folio::pdf::TVendorPDF* pdfSource = nullptr);

private:
    std::string onefilename(std::int32_t row, const std::vector<std::string>& pageList, std::string_view ext) const;
    std::string mergedname(const TOutputFormatNames& format);
    // The name's extension becomes the source's when useorgfileext is
    // checked and the source's lower-cased extension is one of keep;
    // otherwise, with a fallback item, the extension becomes that item's text.
    std::string extensionstep(std::string name, std::string_view sourceExt, std::span<const std::string_view> keep,
                              std::string_view fallbackItem = {}) const;

    struct RunData;
    // A note on a setting the run does not use as given: logged, and told
    // where the host tells such notes.
    void tellsetting(JobHost& host, const std::string& line);
    // The run's output for its mode; none for a text that names no mode.
    std::unique_ptr<TRunOutput> makeoutput(RunData& run, JobHost& host);
    void runrow(RunData& run, std::int32_t row);
    // The pages the row's document has now; none, with the reason, when it
    // cannot be read, or the mode refuses it (the reason is then the row's
    // output fault too). A PDF opened for rendering stays open for the row.
    std::optional<std::int32_t> documentpages(RunData& run, std::int32_t row, std::string& reason);
    // How far into a PDF row's document the row reads: 0 for all of it,
    // else a count past every page the row lists and past the number of
    // pages it lists, so that every comparison the row makes with the page
    // count it is given comes out as with the whole count.
    std::int32_t pdfpagesread(const RunData& run, std::int32_t row) const;
    // Why the text mode refuses the row's PDF source (its owner forbids
    // copying its text); empty when it does not.
    std::string textrefused(RunData& run);
    // The list without the page numbers past the document's end, each run of
    // them logged once.
    std::vector<std::string> droppagespastend(RunData& run, std::int32_t row, std::vector<std::string> pages,
                                              std::int32_t has);
    // False when the page loop must end (a stop). A page is loaded, turned
    // and resized, claimed by the output, stamped and saved.
    bool runpage(RunData& run, std::int32_t row, const std::vector<std::string>& pages, std::int32_t q);
    // The output's take of a page it needs not loaded, a folder it cannot
    // write into failing the page alone.
    TTakenPage takeunloaded(RunData& run, TOutputPage& page);
    // The page's counters and its "Processing" line; false on a stop.
    bool beginpage(RunData& run, TOutputPage& page);
    // The page's place in its output, and whether the caption and the
    // watermark go on it.
    void choosestamps(RunData& run, TOutputPage& page);
    // What the page shows a setting does not do for it, told once a run.
    void tellunusedsettings(RunData& run, const TOutputPage& page);
    // The page counts as handled.
    void pagedone(RunData& run);
    // A page that failed to load counts as handled (failed).
    void pagefailed(RunData& run);
    // The page into the run's view (or its text into the row's lines); false
    // with the failure logged.
    bool loadpage(RunData& run, const TOutputPage& page);
    // A page of a raster source into the run's view, told on the status bar
    // and stoppable while it is decoded.
    bool readimagepage(RunData& run, const TOutputPage& page, std::string& reason);
    // next: the row's next page, rendered while this one is saved; 0 for none.
    bool loadpdfpage(RunData& run, const TOutputPage& page, std::int32_t next, std::string& reason);
    void orientandresize(RunData& run, TOutputPage& page);
    // The page's output name and the file its output gives it.
    void claimpage(RunData& run, TOutputPage& page);
    // Caption and watermark, then the page's output parameters and metadata.
    void stamppage(RunData& run, TOutputPage& page);
    void takedocumentxmp(RunData& run, TOutputPage& page);
    void nameinformationleftout(RunData& run, TOutputPage& page);
    // The output's save, logged and counted; false when the page is written
    // on a thread of its own and counts once its write ends.
    bool savepage(RunData& run, TOutputPage& page);
    void endofrow(RunData& run, std::int32_t row, const std::vector<std::string>& pages);
    // The row's part in its document's fate; the document is deleted or
    // kept once its last row is done (merged outputs: at the end of the run).
    void endofdocumentrow(RunData& run, std::int32_t row);
    void settledocument(TDocumentFate& doc, std::int32_t firstRow, bool stopped);
    // Whether the document's path still names the file its first row read,
    // unwritten since, with the pages it counted then.
    bool stillasread(const TDocumentFate& doc, std::int32_t firstRow) const;
    // Why a new output may not take path, if it may not.
    enum class TTaken { Free, Input, Document, Written, Meanwhile, Earlier };
    TTaken takenwhy(const std::string& path, bool keepEarlier) const;
    // " is a document of this run's list", ...: why, after the file's name
    // (path: the file, which names what an input is to the run).
    std::string TakenText(TTaken why, const std::string& path) const;
    // What the file path names is to the run ("profile", "watermark
    // picture"); empty when it is none of the run's inputs. For a source's
    // path; an output's is looked up through the run's handles.
    std::string inputrole(const std::string& path) const;
    // What the run found out about an output folder's file system when it
    // first wrote there: whether two spellings of a name are one file, and
    // the change time, on the file system's own clock, from which a file
    // there was made after the run began.
    struct TFolderTraits {
        bool FoldsCase = false;
        std::int64_t NewSince = 0;  // nanoseconds since the epoch
    };
    TFolderTraits foldertraits(const std::string& folder) const;
    // path's absolute key, in lower case where its folder makes two
    // spellings one file.
    std::string namekey(const std::string& path) const;

    JobHost* fHost = nullptr;
    const RunData* fRun = nullptr;         // set while a run goes
    std::optional<TOutputMode> fRunMode;   // set while a run goes
    std::optional<TJobValues> fRunValues;  // set while a run goes
    TJobSettings& fSettings;
    TJobRows& fRows;
    std::vector<std::string> fLog;
    // While a page is written on another thread, the lines of the pages
    // after it wait for its own, so the log keeps the order of a run that
    // writes each page before the next (set while a run goes).
    TOrderedWrites* fLinesWait = nullptr;
    bool LinesWait() const;
    // The watermark's failure was told in this run.
    bool fWatermarkTold = false;
    // "By Paper Size" met a raster page, which it leaves as it is: told once.
    bool fPaperSizeTold = false;
    // The caption's colour met a PDF page's caption, drawn black: told once.
    bool fCaptionColourTold = false;
    // The row whose resolution fallback was told last.
    std::int32_t fDpiToldRow = -1;
    // The watermark picture read for the run; the cause when it could not be.
    bool fWatermarkRead = false;
    std::optional<TRunWatermark> fWatermark;
    std::string fWatermarkName, fWatermarkCause;
    // The run's inputs (runinputs, the watermark picture) by device and
    // inode, with what each is to the run.
    std::map<std::pair<std::uint64_t, std::uint64_t>, std::string> fRunInputs;
    std::optional<std::string> fMergedName;
    // The rows whose names were told as made "_".
    std::set<std::int32_t> fToldStems;
    void tellstem(std::int32_t row);
    // Outputs of the run by their absolute path, and the list's documents
    // by device and inode, so that no later output replaces either.
    std::set<std::string> fWrittenFiles;
    std::map<std::string, ie::TIEFileId> fCommitted;  // by absolute path
    std::set<std::pair<std::uint64_t, std::uint64_t>> fListDocuments;
    // The same by their absolute paths in lower case,
    // for folders where the case of a name does not tell files apart (where
    // one file may even show another inode number under each spelling).
    std::set<std::string> fWrittenFolded, fListDocumentsFolded;
    mutable std::map<std::string, TFolderTraits> fFolders;  // by absolute folder
    std::int64_t fRunStart = 0;                             // nanoseconds since the epoch, on the coarse clock
    std::optional<std::int64_t> fGivenStart;                // see SetRunStart
    // The output folders of the run, held open while it goes.
    TOutputHandles fHandles;
    std::vector<std::int32_t> fDocumentOf;  // see documentof
};

}  // namespace folio::job
