// PDF output of a run: raster pages become page images placed at their
// resolution, PDF pages are extracted, resized, stamped and turned by the PDF
// layer, documents are described, protected and merged.
#include "job/outputs/pdfoutput.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <system_error>
#include <thread>

#include "image/buffer/iebitmap.h"
#include "image/buffer/iefiles.h"
#include "image/buffer/iepartfile.h"
#include "image/buffer/iesettings.h"
#include "image/buffer/iestream.h"
#include "image/formats/bridges/iecodecservices.h"
#include "image/formats/bridges/iewriteralpha.h"
#include "image/io/iedirozizio.h"
#include "image/io/iexmpedit.h"
#include "image/io/ioparams.h"
#include "image/layers/iedirozizview.h"
#include "job/captiontext.h"
#include "job/jobhost.h"
#include "job/jobtext.h"
#include "job/orderedwrites.h"
#include "job/outputhandles.h"
#include "job/outputs/outputport.h"
#include "job/pagesave.h"
#include "platform/pdf/directpdf.h"
#include "platform/pdf/vendorpdf.h"

namespace folio::job {
namespace {

namespace fs = std::filesystem;
using folio::pdf::TDirectPDF;
using folio::pdf::TPDFRawImage;
using folio::pdf::TVendorPDF;

bool gStructureLibraryOnly = false;
// AddImageFromFile's option that keeps a page image's alpha channel as its
// soft mask: a transparent page shows the paper, not the black its
// transparent pixels hold.
constexpr int kKeepAlpha = 6;
// The page images a merged or one-to-one document keeps in memory: written
// out, a document of page images would be read back and written again.
// Tests only: FOLIO_TEST_PDF_PAGE_IMAGE_MEMORY_MB sets it, so that a few
// pages wait in work files.
std::int64_t PageImageMemory() {
    std::int64_t mb = 256;
    if (const char* text = std::getenv("FOLIO_TEST_PDF_PAGE_IMAGE_MEMORY_MB"))
        std::from_chars(text, text + std::strlen(text), mb);
    return std::clamp<std::int64_t>(mb, 0, 256) << 20;
}
std::int64_t gPageImageMemory = PageImageMemory();

constexpr const char* kProducer = "Folioscale 3";
constexpr const char* kMergeList = "now";

// Tests only: a PDF write lasts at least this long from the first time it
// asks its progress with a page count, by then with its head in its file
// (the host answering all the while), so that a small document's write can
// be stopped in.
std::chrono::milliseconds WritePaceForTests() {
    const char* text = std::getenv("FOLIO_TEST_PDF_WRITE_PACE_MS");
    int ms = 0;
    if (text != nullptr) std::from_chars(text, text + std::strlen(text), ms);
    return std::chrono::milliseconds(std::clamp(ms, 0, 10000));
}

// Tests and benchmarks only: every lossless page image goes through its
// file, as before pages were coded as they are made.
bool PageImageFilesForTests() {
    const char* text = std::getenv("FOLIO_TEST_PDF_PAGE_IMAGE_FILES");
    return text != nullptr && std::strcmp(text, "1") == 0;
}

// A writer's failure that the write's progress asked for: the stop.
bool StopReason(std::string_view reason) { return reason == "stopped" || reason.ends_with(": stopped"); }

bool Contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// The page image of a pdfimageformat text: its extension and, for TIFF, the
// fax coding written (bilevel pages only; the TIFF writer stores others
// uncompressed) and the one a fax page is coded in, which it keeps under
// the other formats: none of them takes it as it stands without loss.
struct TPageImageFormat {
    std::string_view Text, Ext;
    bool TIFF;
    ie::TIOTIFFCompression Compression;
    folio::pdf::TPDFFaxCoding Fax;
};
using folio::pdf::TPDFFaxCoding;
constexpr TPageImageFormat kPageImageFormats[] = {
    {"TIFF G1", ".tif", true, ie::ioTIFF_CCITT1D, TPDFFaxCoding::fcT4OneD},
    {"TIFF G3", ".tif", true, ie::ioTIFF_G3FAX2D, TPDFFaxCoding::fcT4TwoD},
    {"TIFF G4", ".tif", true, ie::ioTIFF_G4FAX, TPDFFaxCoding::fcT6},
    {"JPEG", ".jpg", false, ie::ioTIFF_UNCOMPRESSED, TPDFFaxCoding::fcAsStored},
    {"PNG", ".png", false, ie::ioTIFF_UNCOMPRESSED, TPDFFaxCoding::fcAsStored},
    {"BMP", ".bmp", false, ie::ioTIFF_UNCOMPRESSED, TPDFFaxCoding::fcAsStored},
};
constexpr TPageImageFormat kDefaultPageImage = {"", ".png", false, ie::ioTIFF_UNCOMPRESSED, TPDFFaxCoding::fcAsStored};

const TPageImageFormat& PageImageFormat(std::string_view text) {
    for (const TPageImageFormat& f : kPageImageFormats)
        if (f.Text == text) return f;
    return kDefaultPageImage;
}

// Whether the lossless (PNG) page image of the page is coded straight
// from the page instead of written to a file and read back.
bool PageImageIsOwnSamples(const TPageImageFormat& format, ie::TDirozIzView& workpic) {
    if (format.TIFF || format.Ext != ".png" || PageImageFilesForTests()) return false;
    const ie::TIEBitmap* bitmap = workpic.IEBitmap();
    return bitmap != nullptr && folio::pdf::PDFFlateTakes(*bitmap);
}

// The colour profiles the page's coded page image may carry.
folio::pdf::TPDFPageProfiles PageImageProfiles(ie::TDirozIzView& workpic) {
    ie::TIOParams& params = workpic.IO().Params();
    if (!params.HasInputICCProfile()) return {};
    return folio::pdf::PDFFlateProfiles(params.InputICCProfile());
}

// Whether the page image coded from bitmap carries the page's own profile,
// byte for byte (not one standing in for it, as sRGB for CMYK).
bool CarriesOwnProfile(ie::TIEBitmap& bitmap, const folio::pdf::TPDFPageProfiles& profiles, const ie::TIEICC& own) {
    const std::string& carried = folio::pdf::PDFFlateProfileOf(bitmap, profiles);
    const auto raw = own.Raw();
    return !carried.empty() && carried.size() == raw.size() &&
           std::equal(carried.begin(), carried.end(), raw.begin(),
                      [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

// resizingmethod factors that scale a PDF page.
struct TPDFFactor {
    std::string_view Text;
    double Factor;
};
constexpr TPDFFactor kPDFFactors[] = {
    {"3/4x", 0.75}, {"1/2x", 0.5}, {"1/3x", 1.0 / 3}, {"1/4x", 0.25}, {"1.2x", 1.2}, {"1.5x", 1.5}, {"2x", 2},
    {"2.5x", 2.5},  {"3x", 3},     {"3.5x", 3.5},     {"4x", 4},      {"4.5x", 4.5}, {"5x", 5},
};

struct TPDFOrientation {
    std::string_view Text;
    int Angle;
};
constexpr TPDFOrientation kPDFOrientations[] = {
    {"Rotate Clockwise 90°", 90}, {"Rotate CounterClockwise 90°", 270}, {"Rotate 180°", 180}};

std::string ErrorOf(const TVendorPDF& pdf, std::string_view what) {
    return pdf.LastError().empty() ? std::string(what) : pdf.LastCause();
}

// Points of the PDF page per pixel of its image along one side; a side
// without a usable resolution counts as 72 dpi, one pixel a point.
double PointsPerPixel(double dpi) { return dpi >= 1 ? 72.0 / dpi : 1.0; }

// Moves a text drawn at (x, y) with the origin and angle given so that its
// cell lies on the page: a box that leaves the page comes back by its
// overhang (one larger than the page keeps its left or top edge on it).
void KeepCaptionInside(double& x, double& y, int origin, double angle, double tw, double th, double pw, double ph) {
    constexpr double kPi = 3.14159265358979323846;
    // Corners of the cell in page space with y down, as the layer turns it
    // about the corner nearest the origin.
    const double cx = x, cy = origin == 1 ? y : ph - y;
    const double v0 = origin == 1 ? 0 : -th, v1 = origin == 1 ? th : 0;
    const double t = -angle * kPi / 180.0, c = std::cos(t), sn = std::sin(t);
    double minx = 1e300, maxx = -1e300, miny = 1e300, maxy = -1e300;
    for (double u : {0.0, tw})
        for (double v : {v0, v1}) {
            const double px = cx + u * c - v * sn, py = cy + u * sn + v * c;
            minx = std::min(minx, px), maxx = std::max(maxx, px);
            miny = std::min(miny, py), maxy = std::max(maxy, py);
        }
    auto shift = [](double lo, double hi, double size) {
        if (lo < 0 || hi - lo > size) return -lo;
        return hi > size ? size - hi : 0.0;
    };
    const double dx = shift(minx, maxx, pw), dy = shift(miny, maxy, ph);
    x += dx;
    y += origin == 1 ? dy : -dy;
}

}  // namespace

void SetPDFStructureLibraryOnlyForTests(bool on) { gStructureLibraryOnly = on; }

void SetPDFPageImageMemoryForTests(std::int64_t bytes) { gPageImageMemory = bytes; }

TPDFOutput::TPDFOutput(TOutputPort& job, JobHost& host, TPDFGroup group)
    : fJob(job), fHost(host), fGroup(group), fMerge(std::make_unique<TVendorPDF>()) {}

TPDFOutput::~TPDFOutput() {
    // Pages still being written belong to a run that ended early.
    fWrites.Abandon();
    // What a stopped or failed run leaves; the next run's sweep would take
    // it too. A stop's end waits for nothing on the disk.
    ie::IERemoveFilesAside(fTempFiles, true);
}

std::string TPDFOutput::UniqueWorkFile(const std::string& stem, const std::string& ext) {
    std::string pattern = fJob.TempPath() + stem + "XXXXXX" + ext;
    const int fd = ::mkstemps(pattern.data(), static_cast<int>(ext.size()));
    if (fd < 0) {
        fWorkFileError = errno;
        return {};
    }
    ::close(fd);
    fTempFiles.push_back(pattern);
    return pattern;
}

void TPDFOutput::DropDeadWorkFiles() {
    // Removed while its data may still be unwritten, a file costs the disk
    // nothing; at the run's end thousands of written ones took seconds.
    std::vector<std::string> dead;
    std::erase_if(fDocWorkFiles, [&](const std::pair<const void*, std::string>& w) {
        if (w.first == fDoc.get()) return false;
        dead.push_back(w.second);
        std::erase(fTempFiles, w.second);
        return true;
    });
    // A stopped document's may be large. Once the run stops, the helper
    // lets them go after the work folder is removed: freed beside it, a
    // file still held under the folder keeps its removal waiting.
    ie::IERemoveFilesAside(dead, fJob.Stopping());
}

std::string TPDFOutput::PageImageFile(const std::string& ext) {
    for (const auto& [e, file] : fPageImages)
        if (e == ext) return file;
    std::string file = UniqueWorkFile("tempt", ext);
    if (!file.empty()) fPageImages.emplace_back(ext, file);
    return file;
}

TVendorPDF& TPDFOutput::NewDocumentObject() {
    fDoc = std::make_unique<TVendorPDF>();
    fDocBegun = false;
    fDocPages = 0;
    return *fDoc;
}

void TPDFOutput::Defer(std::function<void()> call) { fWrites.After(std::move(call)); }

void TPDFOutput::BeginRow(std::int32_t row) {
    // The document of the row before may still wait for its pages.
    Defer([this] {
        fDoc.reset();
        fDirect.reset();
        fDocBegun = false;
        fDocPages = 0;
    });
    fRowFile.clear();
    fRowRights = {};
    fLastRowPDF = LowerAscii(FileExtOf(fJob.SourcePath(row))) == ".pdf";
}

const std::string& TPDFOutput::Target(const std::string& folderAndName) {
    std::string* target = &fSingleFile;
    std::string* note = &fNote;
    if (fGroup == TPDFGroup::pgMerge)
        target = &fMergedFile, note = &fMergedNote;
    else if (fGroup == TPDFGroup::pgOneToOne)
        target = &fRowFile;
    // A file the run wrote or a document of the list is never replaced.
    if (fGroup == TPDFGroup::pgSingle || target->empty()) *target = fJob.claimoutput(folderAndName, *note);
    // The merged file's folder stays open for the run, however many others
    // the rows open.
    if (fGroup == TPDFGroup::pgMerge && !fMergedFolder) fMergedFolder = fJob.PinFolder(*target);
    fLastFile = *target;
    return *target;
}

std::int64_t TPDFOutput::MergedPages() {
    TVendorPDF pdf;
    const TOutputFile file = fJob.OpenOutput(fMergedFile, O_RDONLY | O_NONBLOCK);
    if (!file) return -1;
    const int handle = pdf.DAOpenFile(file.Path(), Protection().User);
    if (handle <= 0) return -1;
    const std::int64_t pages = pdf.DAGetPageCount(handle);
    pdf.DACloseFile(handle);
    return pages;
}

TPDFProtectionSettings TPDFOutput::Protection() {
    TJobSettings& s = fJob.Settings();
    TPDFProtectionSettings p;
    static constexpr std::string_view kLevels[] = {"40 Bit", "128 Bit RC4", "128 Bit AES", "256 Bit AES"};
    const std::string level = s.Text("pdfencryptionlevel");
    p.Strength = 3;
    const auto* it = std::find_if(std::begin(kLevels), std::end(kLevels),
                                  [&](std::string_view l) { return LowerAscii(l) == LowerAscii(level); });
    if (it != std::end(kLevels)) {
        p.Strength = static_cast<int>(it - std::begin(kLevels));
    } else if (!fLevelLogged) {
        fLevelLogged = true;
        fJob.AddLog("pdfencryptionlevel '" + level + "' is not a choice: " + std::string(kLevels[3]) + " used");
    }
    const int print = s.Checked("pdfallowprinting") ? 1 : 0;
    const int copy = s.Checked("pdfallowcopy") ? 1 : 0;
    const int edit = s.Checked("pdfallowediting") ? 1 : 0;
    p.Owner = Trim(s.Text("pdfownerpassword"));
    p.User = Trim(s.Text("pdfuserpassword"));
    p.Unprotected = p.Owner.empty() && p.User.empty() && print == 1 && copy == 1 && edit == 1;
    // Only a protected document needs the value (an unprotected run may
    // never use the PDF library).
    if (!p.Unprotected) p.Permissions = fMerge->EncodePermissions(print, copy, edit, edit, edit, copy, edit, print);
    return p;
}

TPDFProtectionSettings TPDFOutput::Protection(const folio::pdf::TPDFRights& source) {
    TPDFProtectionSettings p = Protection();
    if (!source.Restricted) return p;
    // The passwords stay the settings': an empty owner password becomes one
    // nobody knows, and the source's is never handed on.
    const std::int32_t granted = p.Unprotected ? fMerge->EncodePermissions(1, 1, 1, 1, 1, 1, 1, 1) : p.Permissions;
    p.Permissions = granted & source.Permissions;
    p.Strength = std::max(p.Strength, source.LeastStrength);
    p.Unprotected = false;
    return p;
}

namespace {

// Keys 1 to 6 of a row's document information: author, title, subject,
// keywords, producer, creator. An empty value sets nothing: a PDF source's
// own entry stays, as an empty copyright keeps the source's (a row's cell
// is empty too where the look at the document could not carry its entry);
// the first page's PNG texts fill what is left empty.
// The entry key (1 author, 2 title, 3 subject, 4 keywords) as the profile
// and the row ask for it.
std::string AskedInformation(TOutputPort& job, std::int32_t row, int key) {
    switch (key) {
        case 1: return Trim(job.Settings().Text("pdfauthorname"));
        case 2: return Trim(job.Rows().Cell(row, Col_Title));
        case 3: return Trim(job.Rows().Cell(row, Col_Subject));
        case 4: return Trim(job.Rows().Cell(row, Col_Keywords));
        default: return {};
    }
}

template <class Doc, class Page>
void Describe(Doc& pdf, TOutputPort& job, std::int32_t row, const Page* page) {
    const std::map<int, std::string>* texts = page != nullptr ? &page->Information : nullptr;
    if (page != nullptr && !page->XMP.empty()) pdf.SetMetadata(page->XMP);
    const auto set = [&pdf, texts](int key, const std::string& value) {
        if (!value.empty()) {
            pdf.SetInformation(key, value);
        } else if (texts != nullptr) {
            if (auto it = texts->find(key); it != texts->end()) pdf.SetInformation(key, it->second);
        }
    };
    set(1, AskedInformation(job, row, 1));
    set(5, kProducer);
    set(6, kProducer);
    for (int key = 2; key <= 4; ++key) set(key, AskedInformation(job, row, key));
}

}  // namespace

const TPDFOutput::TPageDescription* TPDFOutput::Description(std::int32_t row) const {
    const auto it = fPageTexts.find(row);
    return it == fPageTexts.end() ? nullptr : &it->second;
}
void TPDFOutput::SetInformation(TVendorPDF& pdf, std::int32_t row) { Describe(pdf, fJob, row, Description(row)); }
void TPDFOutput::SetInformation(TDirectPDF& pdf, std::int32_t row) { Describe(pdf, fJob, row, Description(row)); }

bool TPDFOutput::Describes(std::int32_t row) {
    if (fGroup != TPDFGroup::pgMerge) return true;
    if (fDescribingRow < 0) fDescribingRow = row;
    return fDescribingRow == row;
}

std::vector<std::string> TPDFOutput::LeftOutOfMerge(std::int32_t row, folio::pdf::TVendorPDF* source, bool packet) {
    std::vector<std::string> kinds;
    if (Describes(row) || !fLeftOutAsked.insert(row).second) return kinds;
    if (packet && source != nullptr) {
        const std::string xmp = source->GetMetadata();
        if (source->Failed() || !xmp.empty()) kinds.emplace_back("XMP packet");
    }
    // The profile's author is every document's; the source's own entries
    // are all of its information, not only those a profile can set.
    bool described = false;
    for (int key = 2; key <= 4 && !described; ++key) described = !AskedInformation(fJob, row, key).empty();
    if (!described && source != nullptr) described = !folio::pdf::DescribingInformation(*source).empty();
    if (described) kinds.emplace_back("document information");
    return kinds;
}

std::vector<std::string> TPDFOutput::NotePageMetadata(std::int32_t row, const ie::TIOParams& params) {
    const std::vector<std::string>& keys = params.PNG_TextKeys();
    const std::vector<std::string>& values = params.PNG_TextValues();
    std::vector<std::string> leftOut;
    // Every page is a document of its own in the single-page mode.
    const bool described = fGroup != TPDFGroup::pgSingle && (fPageTexts.count(row) != 0 || !Describes(row));
    if (described) {
        if (!params.XMP_Info().empty()) leftOut.emplace_back("XMP packet");
        for (const std::string& key : keys) leftOut.push_back("PNG text " + key);
        return leftOut;
    }
    TPageDescription& page = fPageTexts[row];
    page = {};
    page.XMP = params.XMP_Info();
    static constexpr std::pair<std::string_view, int> kEntries[] = {{"Author", 1}, {"Title", 2}, {"Description", 3}};
    for (std::size_t i = 0; i < std::min(keys.size(), values.size()); ++i) {
        // An author, title or description the information takes where the
        // profile leaves the entry empty is carried even when the XMP holds
        // its own.
        bool informs = false;
        for (const auto& [key, entry] : kEntries)
            if (keys[i] == key && !Trim(values[i]).empty() && AskedInformation(fJob, row, entry).empty())
                informs = page.Information.emplace(entry, Trim(values[i])).second;
        for (const std::string& kept : ie::IEXMPAddPNGText(page.XMP, {keys[i]}, {values[i]}))
            if (!informs) leftOut.push_back("PNG text " + kept);
    }
    return leftOut;
}

bool TPDFOutput::StopHeard() {
    fJob.Pump(fHost);
    if (fJob.Stopping()) fWriteStopped = true;
    return fJob.Stopping();
}

TPDFOutput::TWriteProgress TPDFOutput::Writing(const std::string& name, bool bar, bool counted) {
    auto until = std::make_shared<std::optional<std::chrono::steady_clock::time_point>>();
    return [this, name, bar, counted, until](std::int64_t done, std::int64_t total) {
        if (!*until && total > 0) *until = std::chrono::steady_clock::now() + WritePaceForTests();
        if (counted && total > 0) {
            fHost.status("Writing " + name + ": page " + std::to_string(done) + " of " + std::to_string(total));
            if (bar) fHost.progress(done, total);
        } else {
            fHost.status("Writing " + name);
        }
        while (*until && std::chrono::steady_clock::now() < **until && !StopHeard())
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return !StopHeard();
    };
}

bool TPDFOutput::WriteOutput(std::string& target, std::string& note, const TWriteInto& write, std::string& reason) {
    fWriteStopped = false;
    // A stop heard before the file takes its name always keeps it from it:
    // before the write, during it (the write's progress), and after it.
    if (StopHeard()) {
        reason = "stopped";
        return false;
    }
    const bool existed = NameTaken(fJob.Through(target));
    ie::TIEPartFile reserved;
    if (const int err = reserved.Create(fJob.Through(target))) {
        reason = "cannot create a file beside " + target + ": " + ie::IEErrorText(err);
        return false;
    }
    // Written into the reserved part itself: one new file an output, not a
    // second beside it renamed over the first.
    const std::string part = reserved.Name();
    bool ok = write(reserved.Fd(), part);
    fHost.status({});
    if (ok) {
        if (const int err = reserved.Close()) {
            reason = "cannot write " + part + ": " + ie::IEErrorText(err);
            ok = false;
        }
    }
    if (ok && StopHeard()) {
        reason = "stopped";
        ok = false;
    }
    // Only a write that the stop ended is the stop's; one that failed first
    // keeps its cause.
    if (!ok && !StopReason(reason)) fWriteStopped = false;
    if (!ok) {
        reserved.Discard();
        // The reason names the file the user asked for.
        reason = ReplaceAllNoCase(reason, part, target);
        return false;
    }
    std::string named = fJob.commitoutput(reserved.Release(), target, existed, note, reason);
    if (named.empty()) return false;
    target = std::move(named);
    return true;
}

bool TPDFOutput::FinishDocument(std::int32_t row, std::string& file, const std::optional<TFileTimes>& times,
                                std::string& reason) {
    if (fDirect) {
        SetInformation(*fDirect, row);
        // Asked as for any document: an unknown level is logged all the same.
        Protection();
        const bool ok = WriteOutput(
            file, fNote,
            [&](int fd, const std::string& part) {
                std::string why;
                if (TDirectPDF::SaveToOpenFile({fDirect.get()}, fd, part, why, Writing(FileNameOf(file)))) return true;
                reason = "SaveToFile: " + why;
                return false;
            },
            reason);
        if (!ok) return false;
    } else {
        TVendorPDF& pdf = *fDoc;
        SetInformation(pdf, row);
        const TPDFProtectionSettings p = Protection(fRowRights);
        if (!p.Unprotected && !pdf.Encrypt(p.Owner, p.User, p.Strength, p.Permissions)) {
            reason = ErrorOf(pdf, "the document cannot be protected");
            return false;
        }
        pdf.SetWriteProgress(Writing(FileNameOf(file)));
        const bool ok = WriteOutput(
            file, fNote,
            [&](int fd, const std::string& part) {
                if (pdf.SaveToOpenFile(fd, part)) return true;
                reason = ErrorOf(pdf, "the document cannot be saved");
                return false;
            },
            reason);
        pdf.SetWriteProgress({});
        if (!ok) return false;
    }
    fLastFile = file;
    // Every file written is named, so a script can tell what was made.
    fJob.AddLog("Saving " + ShownName(FileNameOf(file)) + (fNote.empty() ? "" : ": " + fNote));
    fNote.clear();
    if (fJob.Settings().Checked("retainorgdatetime") && times) fJob.SetOutputTimes(file, *times);
    return true;
}

bool TPDFOutput::DefersPageImages(bool ownCoder) {
    // Pages of a single-page PDF are each a document finished at once.
    if (fGroup == TPDFGroup::pgSingle) return false;
    if (!fMaxPending && ownCoder) {
        // Page images coded here need no codec: a thread a processor, at
        // most three, beside the job's thread, which reads the next page.
        // Each holds its page and its coded data. Coding a page takes two
        // to four times as long as reading it: with a thread fewer than
        // the processors, two processors spent half their time waiting.
        fMaxPending = static_cast<std::size_t>(std::clamp(JobProcessors(), 1, 3));
        fWrites.SetBound(*fMaxPending);
    }
    if (!fMaxPending) {
        // One thread fewer than the processors the job may run on, at most
        // three: each holds a page image of its own. Without the codec
        // plugin, or with JPEG written by the imaging component, the pages
        // are written on the job's thread: that writer was never checked to
        // keep to what it is handed (see TOrderedWrites).
        const int cpus = JobProcessors();
        const bool plain = ie::IECodecLibAvailable() && ie::IEGlobalSettings().WICFileTypes().empty();
        fMaxPending = plain ? static_cast<std::size_t>(std::clamp(cpus - 1, 0, 3)) : 0;
        if (*fMaxPending > 0) fWrites.SetBound(*fMaxPending);
    }
    return *fMaxPending > 0;
}

void TPDFOutput::SettlePages(std::size_t keep) { fWrites.Settle(keep); }

bool TPDFOutput::PageImageWritten(const TPageSave& save, const std::exception_ptr& failure, std::int32_t row,
                                  const std::optional<TFileTimes>& times, double dpiX, double dpiY,
                                  std::string& reason) {
    bool ok = !failure && save.Written();
    if (!ok) {
        const ie::TIEFailure& f = save.IO().LastFailure();
        const std::string raised = FailureText(failure);
        reason = !raised.empty() ? raised : f.Empty() ? "the page image was not written" : f.Text();
        return false;
    }
    const std::string& file = save.File();
    auto add = [&](TVendorPDF& pdf, double& x, double& y) {
        x = dpiX;
        y = dpiY;
        return pdf.AddImageFromFile(file, 0);
    };
    auto read = [&](double& x, double& y) {
        x = dpiX;
        y = dpiY;
        return folio::pdf::PDFReadImageFile(file, false);
    };
    return PlaceImage(add, read, "AddImageFromFile", row, times, reason) == TPlaced::plDone;
}

// A JPEG page image written on a thread of its own while the next page is
// made; it takes its place, in page order, once written.
bool TPDFOutput::QueueJPEGPageImage(ie::TDirozIzView& workpic, std::int32_t row, const std::optional<TFileTimes>& times,
                                    std::string& reason, const std::string& label) {
    ie::TIOParams& params = workpic.IO().Params();
    // Room for this one among the pages still being written.
    SettlePages(*fMaxPending - 1);
    std::string file;
    if (!fFreePendingFiles.empty()) {
        file = fFreePendingFiles.back();
        fFreePendingFiles.pop_back();
    } else {
        file = UniqueWorkFile("tempt", ".jpg");
    }
    if (file.empty()) {
        reason = "cannot create a page image in " + fJob.TempPath() + ": " + ie::IEErrorText(fWorkFileError);
        return false;
    }
    auto save = std::make_shared<TPageSave>(workpic, params, file);
    fWrites.Add([save] { save->Write(); },
                [this, save, label, row, times, dpiX = params.DpiX(),
                 dpiY = params.DpiY()](const std::exception_ptr& failure) mutable {
                    std::string why;
                    const bool ok = PageImageWritten(*save, failure, row, times, dpiX, dpiY, why);
                    fFreePendingFiles.push_back(save->File());
                    // The page's memory is let go here, where the next pages are made.
                    save.reset();
                    if (!ok && fDeferredFailure) fDeferredFailure(label, why, row, true);
                });
    fJob.Pump(fHost);
    return true;
}

bool TPDFOutput::RasterPage(ie::TDirozIzView& workpic, std::int32_t row, const std::optional<TFileTimes>& times,
                            std::string& reason, const std::string& label) {
    TJobSettings& s = fJob.Settings();
    ie::TIOParams& params = workpic.IO().Params();
    const std::int32_t quality = fJob.Values().PDFJPEGQuality;
    params.SetJPEG_Quality(quality);
    params.SetTIFF_JPEGQuality(quality);
    const TPageImageFormat& format = PageImageFormat(s.Text("pdfimageformat"));
    if (format.TIFF) params.SetTIFF_Compression(format.Compression);
    const ie::TIOJPEGColorspace space = params.JPEG_ColorSpace();
    if (format.Text == "JPEG" && space != ie::ioJPEG_CMYK && space != ie::ioJPEG_YCbCrK) {
        // A JPEG page image holds the components its page has: a grey page
        // one, a page in colour three, whatever the source's JPEG held. Ink
        // pages stay inks, in their press's colour space.
        ie::TIEBitmap& page = *workpic.IEBitmap();
        const ie::TIEPixelFormat pf = page.PixelFormat();
        const bool grey =
            pf == ie::ie1g || pf == ie::ie8g || pf == ie::ie16g ||
            ((pf == ie::ie8p || pf == ie::ie24RGB || pf == ie::ie32RGB || pf == ie::ie48RGB) && page.IsGrayScale());
        if (grey)
            params.SetJPEG_ColorSpace(ie::ioJPEG_GRAYLEV);
        else if (space == ie::ioJPEG_GRAYLEV)
            params.SetJPEG_ColorSpace(ie::ioJPEG_YCbCr);
    }
    fProfileCarried = false;
    if (format.Text == "JPEG" && fDeferredFailure && DefersPageImages(false))
        return QueueJPEGPageImage(workpic, row, times, reason, label);
    if (PageImageIsOwnSamples(format, workpic)) {
        // Told before the page may leave workpic for the thread that codes it.
        fProfileCarried = params.HasInputICCProfile() &&
                          CarriesOwnProfile(*workpic.IEBitmap(), PageImageProfiles(workpic), params.InputICCProfile());
        return CodedPageImage(workpic, row, times, reason, label);
    }
    // Pages before this one take their places first.
    SettlePages(0);
    // A TIFF page image is built in memory and handed to the document as it
    // is, never written out; the others go through their work file.
    ie::TIEMemoryStream memory;
    std::string image;
    if (!format.TIFF) {
        image = PageImageFile(std::string(format.Ext));
        if (image.empty()) {
            reason = "cannot create a page image in " + fJob.TempPath() + ": " + ie::IEErrorText(fWorkFileError);
            return false;
        }
    }
    try {
        // A fax-coded page image has no room for an alpha channel: the page
        // goes onto white first, as a JPEG page image does in its writer.
        const ie::TIEMergedAlphaScope merged(*workpic.IEBitmap(), format.TIFF);
        if (format.TIFF)
            workpic.IO().SaveToStream(memory, ie::ftTIFF);
        else
            workpic.IO().SaveToFile(image, 0);
        if (workpic.IO().Aborting()) {
            const ie::TIEFailure& f = workpic.IO().LastFailure();
            reason = f.Empty() ? "the page image was not written" : f.Text();
            return false;
        }
    } catch (const EJobError&) {
        throw;
    } catch (const std::exception& e) {
        reason = e.what();
        return false;
    }
    fJob.Pump(fHost);
    auto add = [&](TVendorPDF& pdf, double& dpiX, double& dpiY) {
        dpiX = params.DpiX();
        dpiY = params.DpiY();
        return format.TIFF ? pdf.AddImageFromMemory(memory.Memory(), memory.GetSize(), kKeepAlpha)
                           : pdf.AddImageFromFile(image, kKeepAlpha);
    };
    auto read = [&](double& dpiX, double& dpiY) {
        dpiX = params.DpiX();
        dpiY = params.DpiY();
        if (!format.TIFF) return folio::pdf::PDFReadImageFile(image, true);
        folio::pdf::PDFRequire(memory.GetSize() > 0, "the image is empty");
        return folio::pdf::PDFReadImageData(static_cast<const std::uint8_t*>(memory.Memory()),
                                            static_cast<std::size_t>(memory.GetSize()), true);
    };
    return PlaceImage(add, read, format.TIFF ? "AddImageFromMemory" : "AddImageFromFile", row, times, reason) ==
           TPlaced::plDone;
}

void TPDFOutput::WaitForPages(std::size_t keep) {
    // Woken as soon as a page is coded; the window is pumped meanwhile.
    while (!fWrites.WaitEnded(keep, std::chrono::milliseconds(20))) fJob.Pump(fHost);
    SettlePages(keep);
}

// The page's samples coded once, where the job's thread would otherwise
// write them to a file, read them back and leave them to the final write to
// code. Deferred, the page leaves workpic for the thread that codes it.
bool TPDFOutput::CodedPageImage(ie::TDirozIzView& workpic, std::int32_t row, const std::optional<TFileTimes>& times,
                                std::string& reason, const std::string& label) {
    const ie::TIOParams& params = workpic.IO().Params();
    const double dpiX = params.DpiX(), dpiY = params.DpiY();
    if (!fDeferredFailure || !DefersPageImages(true)) {
        SettlePages(0);
        TPDFRawImage image;
        try {
            image = folio::pdf::PDFFlatePageImage(*workpic.IEBitmap(), PageImageProfiles(workpic), false);
        } catch (const std::exception& e) {
            reason = std::string("AddImageFromFile: ") + e.what();
            return false;
        }
        fJob.Pump(fHost);
        return PlaceReady(std::move(image), dpiX, dpiY, row, times, reason) == TPlaced::plDone;
    }
    // Room for this one among the pages still being coded.
    WaitForPages(*fMaxPending - 1);
    struct TCoding {
        ie::TIEBitmap Page;
        folio::pdf::TPDFPageProfiles Profiles;
        TPDFRawImage Image;
    };
    auto coding = std::make_shared<TCoding>();
    coding->Profiles = PageImageProfiles(workpic);
    coding->Page.TakeImage(*workpic.IEBitmap());
    workpic.Update();
    fWrites.Add(
        [coding] {
            coding->Image = folio::pdf::PDFFlatePageImage(coding->Page, coding->Profiles, true);
            // The page's memory goes as soon as its samples are coded.
            coding->Page.FreeImage(true);
        },
        [this, coding, label, row, times, dpiX, dpiY](const std::exception_ptr& failure) {
            std::string why = FailureText(failure);
            if (!why.empty()) why = "AddImageFromFile: " + why;
            const bool ok =
                why.empty() && PlaceReady(std::move(coding->Image), dpiX, dpiY, row, times, why) == TPlaced::plDone;
            if (!ok && fDeferredFailure) fDeferredFailure(label, why, row, true);
        });
    fJob.Pump(fHost);
    return true;
}

TPDFOutput::TPlaced TPDFOutput::PlaceReady(TPDFRawImage&& image, double dpiX, double dpiY, std::int32_t row,
                                           const std::optional<TFileTimes>& times, std::string& reason) {
    auto add = [&](TVendorPDF& pdf, double& x, double& y) {
        x = dpiX;
        y = dpiY;
        return pdf.AddRawImage(image);
    };
    auto read = [&](double& x, double& y) {
        x = dpiX;
        y = dpiY;
        return std::move(image);
    };
    return PlaceImage(add, read, "AddImageFromFile", row, times, reason);
}

// A new document for the page: our own writer's when nothing asked of it
// needs the PDF library, else the library's, protected unless merged.
void TPDFOutput::BeginDocument(std::int32_t row) {
    fDirect.reset();
    const TPDFProtectionSettings p = Protection();
    if (p.Unprotected && !gStructureLibraryOnly) {
        // Nothing asked of an unprotected document of page images needs
        // the PDF library: our own writer writes it.
        fDoc.reset();
        fDocPages = 0;
        fDirect = std::make_unique<TDirectPDF>();
        // What the merge's held documents leave of the budget.
        const std::int64_t held = fGroup == TPDFGroup::pgMerge ? fMergeMemoryBytes : 0;
        fDirect->KeepInMemory(gPageImageMemory - held, [this] { return UniqueWorkFile("tempt", ".dat"); });
        SetInformation(*fDirect, row);
    } else {
        TVendorPDF& pdf = NewDocumentObject();
        DropDeadWorkFiles();
        pdf.NewDocument();
        pdf.SetOrigin(1);
        if (fGroup != TPDFGroup::pgSingle) {
            const std::string work = UniqueWorkFile("tempt", ".dat");
            if (!work.empty()) fDocWorkFiles.emplace_back(&pdf, work);
            pdf.KeepImagesInMemory(gPageImageMemory - (fGroup == TPDFGroup::pgMerge ? fMergeMemoryBytes : 0), work);
        }
        SetInformation(pdf, row);
        if (fGroup != TPDFGroup::pgMerge && !p.Unprotected) pdf.Encrypt(p.Owner, p.User, p.Strength, p.Permissions);
    }
}

// The page image as a page of the direct document; the page's size in
// points is the image's at its resolution.
TPDFOutput::TPlaced TPDFOutput::PlaceDirect(const TReadImage& read, const char* call, bool first, std::string& reason) {
    double dpiX = 0, dpiY = 0;
    TPDFRawImage image;
    std::string why;
    try {
        image = read(dpiX, dpiY);
    } catch (...) {
        why = std::string(call) + ": " + FailureText(std::current_exception());
    }
    if (!why.empty()) {
        reason = why;
        // A document with no page written yet is not begun.
        if (first) fDirect.reset();
        return TPlaced::plNoImage;
    }
    const double pw = image.width * PointsPerPixel(dpiX), ph = image.height * PointsPerPixel(dpiY);
    try {
        fDirect->AddPage(std::move(image), pw, ph);
    } catch (const std::exception& e) {
        reason = std::string(call) + ": " + e.what();
        if (first) fDirect.reset();
        return TPlaced::plNoImage;
    }
    return TPlaced::plDone;
}

// The page image as a page of the library's document.
TPDFOutput::TPlaced TPDFOutput::PlaceWithLibrary(const TAddImage& add, bool first, std::string& reason) {
    double dpiX = 0, dpiY = 0;
    TVendorPDF& pdf = *fDoc;
    const int id = add(pdf, dpiX, dpiY);
    if (id == 0) {
        reason = ErrorOf(pdf, "the page image cannot be read");
        if (first) fDoc.reset();
        return TPlaced::plNoImage;
    }
    if (!first) pdf.NewPage();
    const double pw = pdf.ImageWidth() * PointsPerPixel(dpiX), ph = pdf.ImageHeight() * PointsPerPixel(dpiY);
    pdf.SetPageDimensions(pw, ph);
    pdf.SetOrigin(1);
    pdf.SetPageDimensions(pw, ph);
    const bool placed = pdf.DrawImage(0, 0, pw, ph);
    if (!placed) reason = ErrorOf(pdf, "the page image cannot be placed");
    pdf.CompressImages(1);
    pdf.CompressContent();
    pdf.CompressPage();
    pdf.ReleaseImage(id);
    return placed ? TPlaced::plDone : TPlaced::plFailed;
}

TPDFOutput::TPlaced TPDFOutput::PlaceImage(const TAddImage& add, const TReadImage& read, const char* call,
                                           std::int32_t row, const std::optional<TFileTimes>& times,
                                           std::string& reason) {
    const bool first = !fDocBegun || fGroup == TPDFGroup::pgSingle;
    if (first) BeginDocument(row);
    // Every pixel is kept: the page measures the image at its resolution
    // and the image fills it.
    const TPlaced placed = fDirect ? PlaceDirect(read, call, first, reason) : PlaceWithLibrary(add, first, reason);
    if (placed == TPlaced::plNoImage) return placed;
    fDocBegun = true;
    ++fDocPages;
    fJob.Pump(fHost);
    if (placed == TPlaced::plFailed) return placed;

    if (fGroup == TPDFGroup::pgSingle) {
        const bool ok = FinishDocument(row, fSingleFile, times, reason);
        fDoc.reset();
        fDirect.reset();
        fDocBegun = false;
        return ok ? TPlaced::plDone : TPlaced::plFailed;
    }
    return TPlaced::plDone;
}

bool TPDFOutput::TakesCodedPages(const TJobPage& page) {
    if (fGroup == TPDFGroup::pgSingle || fHost.wantspreview()) return false;
    return PixelsAsLoaded(page);
}

bool TPDFOutput::FaxPagesKeepTheirCoding() { return !PageImageFormat(fJob.Settings().Text("pdfimageformat")).TIFF; }

bool TPDFOutput::KeepsGrayAndPalette(const TJobPage& page) {
    TJobSettings& s = fJob.Settings();
    const TPageImageFormat& format = PageImageFormat(s.Text("pdfimageformat"));
    if (format.TIFF || format.Ext != ".png" || PageImageFilesForTests()) return false;
    return !fHost.wantspreview() && !s.Checked("grayscale") && PixelsAsLoaded(page);
}

// Whether no step would change the page's pixels.
bool TPDFOutput::PixelsAsLoaded(const TJobPage& page) {
    TJobSettings& s = fJob.Settings();
    const std::string orientation = s.Text("ImageOrientation");
    for (std::string_view turn :
         {"Rotate Clockwise 90°", "Rotate CounterClockwise 90°", "Rotate 180°", "Flip Left", "Flip Down"})
        if (orientation == turn) return false;
    const std::string method = s.Text("resizingmethod");
    if (method != "As Is" && method != "By Paper Size" &&
        !(method == "By Percentage" && fJob.Values().Percentage == 100))
        return false;
    const std::string sharpen = s.Text("sharpen");
    if (sharpen == "Sharpen" || sharpen == "Sharpen More") return false;
    if (page.Caption && s.Text("textalignment") != "None") return false;
    if (page.Watermark && fJob.watermarkfile()) return false;
    return true;
}

TPDFCodedPage TPDFOutput::CodedPage(std::int32_t row, const std::string& source, std::int32_t pageIndex,
                                    const std::optional<TFileTimes>& times, std::string& reason) {
    SettlePages(0);
    // A fax page is coded as its profile asks; under a format that is no
    // fax coding it keeps its own.
    const TPDFFaxCoding coding = PageImageFormat(fJob.Settings().Text("pdfimageformat")).Fax;
    // Whole dots per inch, as the page reader keeps them, and the default
    // where they give the page no size, as the page reader gives it.
    auto whole = [&](double& dpiX, double& dpiY, std::int64_t width, std::int64_t height) {
        const double x = std::round(dpiX), y = std::round(dpiY);
        const double fallbackX = ie::IEGlobalSettings().DefaultDPIX(), fallbackY = ie::IEGlobalSettings().DefaultDPIY();
        const bool noX = ie::IEDpiGivesNoPage(x, width, fallbackX), noY = ie::IEDpiGivesNoPage(y, height, fallbackY);
        const bool stated = (noX && x >= 2) || (noY && y >= 2);
        dpiX = noX || stated ? fallbackX : x;
        dpiY = noY || stated ? fallbackY : y;
        if (stated) fJob.dpifellback(row, ie::IEDpiFallbackText(x, y, dpiX, dpiY));
    };
    auto add = [&](TVendorPDF& pdf, double& dpiX, double& dpiY) {
        const int id = pdf.AddFaxImageFromTIFF(source, pageIndex, dpiX, dpiY, coding);
        if (id != 0) whole(dpiX, dpiY, pdf.ImageWidth(), pdf.ImageHeight());
        return id;
    };
    auto read = [&](double& dpiX, double& dpiY) {
        if (!fFaxFile || fFaxFile->FileName() != source) {
            fFaxFile.reset();
            fFaxFile = std::make_unique<folio::pdf::TPDFTIFFFaxFile>(source);
        }
        TPDFRawImage image = fFaxFile->Page(pageIndex, dpiX, dpiY, coding);
        whole(dpiX, dpiY, image.width, image.height);
        return image;
    };
    std::string why;
    switch (PlaceImage(add, read, "AddFaxImageFromTIFF", row, times, why)) {
        case TPlaced::plNoImage:
            return TPDFCodedPage::cpNotTaken;  // the page goes the usual way, which says why it fails
        case TPlaced::plDone: return TPDFCodedPage::cpDone;
        case TPlaced::plFailed: break;
    }
    reason = why;
    return TPDFCodedPage::cpFailed;
}

bool ResizePDFPages(TOutputPort& job, TVendorPDF& pdf, std::string& reason, const TPDFPageCheck& check) {
    TJobSettings& s = job.Settings();
    const std::string method = s.Text("resizingmethod");
    const std::string paper = Trim(s.Text("papersize"));
    // The new size of a page of w x h; false when the method keeps it.
    std::function<bool(double&, double&)> size;
    if (method == "By Paper Size" && paper != "As Is") {
        // Sized by name below.
    } else if (method == "By Percentage") {
        const double p = job.Values().Percentage;
        size = [p](double& w, double& h) {
            w = w * p / 100;
            h = h * p / 100;
            return true;
        };
    } else if (method == "Downsize by Pixels") {
        const TJobValues values = job.Values();
        const std::int32_t mw = values.MaxWidth, mh = values.MaxHeight;
        size = [mw, mh](double& w, double& h) {
            if (mw != 0) w = mw;
            if (mh != 0) h = mh;
            return true;
        };
    } else {
        const auto* f = std::find_if(std::begin(kPDFFactors), std::end(kPDFFactors),
                                     [&](const TPDFFactor& x) { return x.Text == method; });
        // "As Is" and any other method keep every page as it is.
        if (f == std::end(kPDFFactors)) return true;
        const double factor = f->Factor;
        size = [factor](double& w, double& h) {
            w *= factor;
            h *= factor;
            return true;
        };
    }
    const std::string paperName = paper + (s.Text("pdforientation") == "Landscape" ? " Landscape" : "");

    // Every page is captured first, from the last: taking the last page out
    // costs the same however long the document is, taking the first costs
    // as much as the pages after it. The resized copies are then appended
    // in the pages' first order.
    const int n = pdf.PageCount();
    pdf.SetTempPath(job.TempPath());
    pdf.SetOrigin(1);
    struct TCaptured {
        int Id;
        double Width, Height;
    };
    std::vector<TCaptured> captured(static_cast<std::size_t>(std::max(n, 0)));
    for (int k = n; k >= 1; --k) {
        TCaptured& c = captured[static_cast<std::size_t>(k - 1)];
        if (!pdf.SelectPage(k)) {
            reason = ErrorOf(pdf, "the page cannot be resized");
            return false;
        }
        c.Width = pdf.PageWidth();
        c.Height = pdf.PageHeight();
        c.Id = pdf.CapturePage(k);
        if (c.Id == 0) {
            reason = ErrorOf(pdf, "the page cannot be resized");
            return false;
        }
    }
    for (int k = 1; k <= n; ++k) {
        TCaptured& c = captured[static_cast<std::size_t>(k - 1)];
        if (pdf.NewPage() == 0) {
            reason = ErrorOf(pdf, "the page cannot be resized");
            return false;
        }
        if (size) {
            if (size(c.Width, c.Height)) pdf.SetPageDimensions(c.Width, c.Height);
        } else {
            pdf.SetPageSize(paperName);  // an unknown name keeps the size
        }
        if (!pdf.DrawCapturedPage(c.Id, 0, 0, pdf.PageWidth(), pdf.PageHeight())) {
            reason = ErrorOf(pdf, "the page cannot be resized");
            return false;
        }
        if (check && !check(k, reason)) return false;
    }
    return true;
}

bool resizepdfpages(TOutputPort& job, const std::string& file, const std::string& password, std::string& reason) {
    TVendorPDF pdf;
    if (pdf.LoadFromFile(file, password) == 0) {
        reason = ErrorOf(pdf, "the document cannot be opened");
        return false;
    }
    if (!ResizePDFPages(job, pdf, reason)) return false;
    if (!pdf.SaveToFile(file)) {
        reason = ErrorOf(pdf, "the document cannot be saved");
        return false;
    }
    return true;
}

void TPDFOutput::StampWatermark(TVendorPDF& pdf) {
    TJobSettings& s = fJob.Settings();
    const std::string align = s.Text("watermarkalignment");
    const TRunWatermark* mark = fJob.watermarkfile();
    if (!mark) return;
    // The bytes read before the first page, never the file as it is now.
    const int id = pdf.AddImageFromMemory(mark->Bytes.data(), static_cast<std::int64_t>(mark->Bytes.size()), 6);
    if (id == 0) {
        fJob.watermarkfailed(mark->File,
                             pdf.LastError().empty() ? "it is not a picture the PDF library reads" : pdf.LastCause());
        return;
    }
    const TJobValues values = fJob.Values();
    const double xp = values.WatermarkXPad, yp = values.WatermarkYPad;
    pdf.SetTransparency(values.WatermarkTransparency);
    const double iw = pdf.ImageWidth(), ih = pdf.ImageHeight();
    const double pw = pdf.PageWidth(), ph = pdf.PageHeight();
    double x = 0;
    if (Contains(align, "Left"))
        x = 1;
    else if (Contains(align, "Middle"))
        x = (pw - iw) / 2;
    else if (Contains(align, "Right"))
        x = pw - iw;
    double y = 5;
    if (Contains(align, "Top")) {
        pdf.SetOrigin(1);
    } else if (Contains(align, "Bottom")) {
        pdf.SetOrigin(0);
    } else if (Contains(align, "Center")) {
        pdf.SetOrigin(1);
        y = (ph - ih) / 2 + 5;
    }
    pdf.DrawImage(x + xp, y + yp, iw, ih);
    pdf.SetTransparency(0);
    pdf.ReleaseImage(id);
    pdf.SetOrigin(1);
}

bool TPDFOutput::StampPages(TVendorPDF& pdf, const TJobPage& page, const std::vector<std::string>& pages,
                            std::int32_t q, const TPDFPageCheck& check, std::string& reason) {
    TJobSettings& s = fJob.Settings();
    const bool single = fGroup == TPDFGroup::pgSingle;
    const bool flatten = s.Checked("pdfflattenform");
    const std::string orientation = s.Text("ImageOrientation");
    const auto* turn = std::find_if(std::begin(kPDFOrientations), std::end(kPDFOrientations),
                                    [&](const TPDFOrientation& o) { return o.Text == orientation; });
    const std::int32_t s1 = static_cast<std::int32_t>(pages.size()) - 1;
    // Captions and watermarks choose pages by their place in the output;
    // the numbers the caption reads follow each page.
    TJobPage each = page;
    const int n = pdf.PageCount();
    for (int i = 1; i <= n; ++i) {
        // A page left as it was would pass for one stamped and turned.
        if (!pdf.SelectPage(i)) {
            reason = "page " + std::to_string(i) + " cannot be selected: " + ErrorOf(pdf, "no reason was given");
            break;
        }
        if (flatten) {
            const int fields = pdf.FormFieldCount();
            for (int j = 1; j <= fields; ++j) pdf.UpdateAndFlattenFormField(j);
        }
        if (!single) {
            const std::int32_t at = i - 1;
            each.OutputNumber = page.OutputNumber + at;
            each.Number = at <= s1 ? ParseInt(pages[static_cast<std::size_t>(at)]).value_or(0) : 0;
            each.Caption = fJob.pageselected("textat", at, s1, each.OutputNumber);
            each.Watermark = fJob.pageselected("watermarkat", at, s1, each.OutputNumber);
        }
        if (each.Caption && !StampCaption(pdf, each, reason)) break;
        if (each.Watermark) StampWatermark(pdf);
        if (turn != std::end(kPDFOrientations) && !pdf.RotatePage(turn->Angle)) {
            reason = "the page cannot be turned: " + ErrorOf(pdf, "no reason was given");
            break;
        }
        if (!check(i, reason)) break;
    }
    (void)q;
    return reason.empty();
}

TPDFPageCheck TPDFOutput::PageCheck(bool& halted, const std::vector<std::string>* pages) {
    auto last = std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::steady_clock::now());
    return [this, last, &halted, pages](std::int32_t page, std::string& reason) {
        fJob.Pump(fHost);
        const auto now = std::chrono::steady_clock::now();
        const double took = std::chrono::duration<double>(now - *last).count();
        *last = now;
        if (fJob.Stopping()) {
            reason = "stopped";
        } else if (fJob.PDFPageTimeLimit() > 0 && took > fJob.PDFPageTimeLimit()) {
            // Named as the source numbers it, not by its place in the work.
            const auto at = static_cast<std::size_t>(page - 1);
            const std::string number = pages && page >= 1 && at < pages->size() ? (*pages)[at] : std::to_string(page);
            reason =
                "page " + number + " took longer than " + folio::pdf::PDFSecondsText(fJob.PDFPageTimeLimit()) + " s";
        } else {
            return true;
        }
        halted = true;
        return false;
    };
}

bool TPDFOutput::StampCaption(TVendorPDF& pdf, const TJobPage& page, std::string& reason) {
    TJobSettings& s = fJob.Settings();
    const std::string text = fJob.ExpandCaption(page, s.Text("textcaption"));
    const std::string place = fJob.CaptionPlace();
    if (place == "None" || text.empty()) return true;
    const TJobValues values = fJob.Values();
    const double xp = values.TextXPad, yp = values.TextYPad;
    // A page without the caption it was to carry is not written as done,
    // as a raster page is not.
    auto failed = [&](const char* what) {
        reason = std::string(what) + ": " + ErrorOf(pdf, "no reason was given");
        return false;
    };
    const int font = pdf.AddTrueTypeFont(s.Text("textfont"), 1);
    if (font == 0) return failed("the caption's font cannot be used");
    pdf.SelectFont(font);
    pdf.SetTextSize(values.TextSize);
    pdf.SetFontFlags(0, 0, 0, 0, s.Checked("textitalic") ? 1 : 0, 0, 0, s.Checked("textbold") ? 1 : 0);
    pdf.SetTextAlign(0);
    const double th = pdf.GetTextHeight(), tw = pdf.GetTextWidth(text);
    pdf.SetTransparency(values.TextTransparency);
    const double pw = pdf.PageWidth(), ph = pdf.PageHeight();
    double x0 = 0;
    if (Contains(place, "Left"))
        x0 = 1;
    else if (Contains(place, "Middle"))
        x0 = (pw - tw) / 2;
    else if (Contains(place, "Right"))
        x0 = pw - tw;
    else if (Contains(place, "Diagonal"))
        x0 = (pw - tw) / 2;
    struct TDraw {
        int Origin;
        double X, Y, Angle;
    };
    std::optional<TDraw> d;
    if (place == "Vertical Right TopDown")
        d = TDraw{0, pw - th / 2 + xp - 4, ph + yp + 4, 270};
    else if (place == "Vertical Right BottomUp")
        d = TDraw{0, pw + xp - 4, yp + 5, 90};
    else if (place == "Vertical Left TopDown")
        d = TDraw{1, x0 + xp, th / 2 + yp + 0.5, 270};
    else if (place == "Vertical Left BottomUp")
        d = TDraw{0, th / 2 + xp + 4, yp + 5, 90};
    else if (Contains(place, "Top"))
        d = TDraw{1, x0 + xp, th / 2 + yp + 0.5, 0};
    else if (Contains(place, "Bottom"))
        d = TDraw{0, x0 + xp, yp + 5, 0};
    else if (Contains(place, "Center"))
        d = TDraw{0, x0 + xp, (ph - th) / 2 + yp, 0};
    else if (Contains(place, "Diagonal"))
        d = TDraw{0, x0 + 0.1 * pw + xp, (ph - th) / 2 - 0.1 * ph + yp, 45};
    if (d) {
        KeepCaptionInside(d->X, d->Y, d->Origin, d->Angle, tw, th, pw, ph);
        pdf.SetOrigin(d->Origin);
        const bool drawn =
            d->Angle == 0 ? pdf.DrawText(d->X, d->Y, text) : pdf.DrawRotatedText(d->X, d->Y, d->Angle, text);
        if (!drawn) return failed("the caption cannot be drawn");
    }
    pdf.SetOrigin(1);
    pdf.SetTransparency(0);
    return true;
}

void TPDFOutput::Preview(TVendorPDF& pdf, std::int32_t at, const TJobPage& page) {
    if (!fHost.wantspreview()) return;
    ie::TIEBitmap bmp;
    ie::TDirozIzView view;
    const std::int32_t dpi = fJob.Values().DotsPerInch;
    pdf.SetRenderTimeLimit(fJob.PDFPageTimeLimit());
    pdf.SetRenderStop([this] {
        fJob.Pump(fHost);
        return fJob.Stopping();
    });
    if (dpi > 0 && pdf.RenderPage(dpi, at, bmp)) view.Assign(&bmp);
    fHost.preview(view, page);
}

bool TPDFOutput::SourceRights(TVendorPDF& source, std::string& reason) {
    folio::pdf::TPDFRights rights;
    if (!source.ReadRights(rights)) {
        reason = ErrorOf(source, "what its owner allows cannot be read");
        return false;
    }
    fRowRights = rights;
    if (fGroup == TPDFGroup::pgMerge && rights.Restricted) {
        fMergeRights.Restricted = true;
        fMergeRights.Permissions &= rights.Permissions;
        fMergeRights.Level = std::max(fMergeRights.Level, rights.Level);
        fMergeRights.LeastStrength = std::max(fMergeRights.LeastStrength, rights.LeastStrength);
    }
    return true;
}

void TPDFOutput::EndSplitPage() {
    if (fGroup != TPDFGroup::pgSingle || !fDoc || fSplitRow < 0 || fSplit) return;
    // The page's document goes; the source stays for the row's next page.
    fDoc->CloseDocument(fDoc->SelectedDocument());
    fDoc->SelectDocument(fSplitDocument);
    fSplit = std::move(fDoc);
}

TPDFPageResult TPDFOutput::PDFPage(const TJobPage& page, const std::vector<std::string>& pages, std::int32_t q,
                                   const std::optional<TFileTimes>& times, std::string& reason,
                                   std::unique_ptr<TVendorPDF>& loaded) {
    const std::int32_t row = page.Row;
    SettlePages(0);
    const bool single = fGroup == TPDFGroup::pgSingle;
    fLastRowPDF = true;
    if (single || !fDocBegun) {
        std::unique_ptr<TVendorPDF> pdf;
        if (single) {
            // The source is loaded once for the row; each page is a
            // document of its own copied out of it, so a page costs its own
            // size, not the document's.
            if (!fSplit || fSplitRow != row) {
                fSplit.reset();
                std::unique_ptr<TVendorPDF> source = std::move(loaded);
                if (source) {
                    fSplitDocument = source->SelectedDocument();
                } else {
                    source = std::make_unique<TVendorPDF>();
                    fSplitDocument = source->LoadFromFile(fJob.SourcePath(row), page.Password);
                }
                if (fSplitDocument == 0 || !SourceRights(*source, reason)) {
                    if (reason.empty()) reason = ErrorOf(*source, "the document cannot be opened");
                    return TPDFPageResult::prRowFailed;
                }
                fSplit = std::move(source);
                fSplitRow = row;
            }
            if (fSplit->NewDocumentFromPages(fSplitDocument, pages[static_cast<std::size_t>(q)]) == 0) {
                reason = ErrorOf(*fSplit, "the range names no page");
                return TPDFPageResult::prLoadFailed;
            }
            pdf = std::move(fSplit);
        } else {
            pdf = std::move(loaded);
            if (!pdf) pdf = std::make_unique<TVendorPDF>();
            if (pdf->SelectedDocument() == 0 && pdf->LoadFromFile(fJob.SourcePath(row), page.Password) == 0) {
                reason = ErrorOf(*pdf, "the document cannot be opened");
                return TPDFPageResult::prRowFailed;
            }
            if (!SourceRights(*pdf, reason)) return TPDFPageResult::prRowFailed;
            // The row's list as the job runs it: pages past the document's
            // end have left it.
            std::string range;
            for (const std::string& p : pages) range += (range.empty() ? "" : ",") + p;
            if (!pdf->ExtractPageRanges(range)) {
                reason = ErrorOf(*pdf, "the range names no page");
                return TPDFPageResult::prRowFailed;
            }
        }
        fDirect.reset();
        fDoc = std::move(pdf);
        fDocBegun = true;
        bool halted = false;
        // The work's pages by the numbers the source gives them.
        const std::vector<std::string> numbers =
            single ? std::vector<std::string>{pages[static_cast<std::size_t>(q)]} : pages;
        const TPDFPageCheck check = PageCheck(halted, &numbers);
        if (!ResizePDFPages(fJob, *fDoc, reason, check) || !StampPages(*fDoc, page, pages, q, check, reason)) {
            EndSplitPage();
            fDoc.reset();
            fDocBegun = false;
            // Work on the row's whole document ended: no later entry of the
            // row has a document to take its page from. A stop is not the
            // row's failure.
            if (!halted) return TPDFPageResult::prSaveFailed;
            return single || fJob.Stopping() ? TPDFPageResult::prLoadFailed : TPDFPageResult::prRowFailed;
        }
        fDocPages = fDoc->PageCount();
    }
    // The entry's own page of the working document.
    Preview(*fDoc, single ? 1 : std::min(q + 1, std::max(fDocPages, 1)), page);
    if (!single) return TPDFPageResult::prDone;
    const bool ok = FinishDocument(row, fSingleFile, times, reason);
    EndSplitPage();
    fDoc.reset();
    fDocBegun = false;
    return ok ? TPDFPageResult::prDone : TPDFPageResult::prSaveFailed;
}

bool TPDFOutput::EndRow(std::int32_t row, const std::optional<TFileTimes>& times, std::string& reason) {
    // Let go before the row ends, which may delete the source.
    fSplit.reset();
    fSplitRow = -1;
    // Coded pages are read only on the job's thread, all before this.
    fFaxFile.reset();
    if (fGroup == TPDFGroup::pgMerge && !fWrites.Empty()) {
        // The merged document takes the row's document once its pages are
        // in; the job goes on with the next row.
        const std::string label = fLastFile + " (" + fJob.Rows().Cell(row, Col_Filename) + ")";
        Defer([this, row, times, label, pdfRow = fLastRowPDF] {
            std::string why;
            if (!EndRowNow(row, times, pdfRow, why) && fDeferredFailure) fDeferredFailure(label, why, row, false);
        });
        return true;
    }
    WaitForPages(0);
    return EndRowNow(row, times, fLastRowPDF, reason);
}

bool TPDFOutput::EndRowNow(std::int32_t row, const std::optional<TFileTimes>& times, bool pdfRow, std::string& reason) {
    if (!fDocBegun || (!fDoc && !fDirect)) return true;
    // A stopped run merges nothing: the row's document is not kept for it.
    if (fGroup == TPDFGroup::pgMerge && fJob.Stopping()) {
        fDoc.reset();
        fDirect.reset();
        fDocBegun = false;
        return true;
    }
    fWriteStopped = false;
    bool ok = true;
    if (fGroup == TPDFGroup::pgMerge && fDirect) {
        SetInformation(*fDirect, row);
        // Held in memory under the same limit as the other documents of
        // page images, while every document of the merge is direct.
        const std::int64_t bytes = fDirect->ImageDataBytes();
        if (fMergeListed == 0 && bytes <= gPageImageMemory - fMergeMemoryBytes) {
            fMergeMemoryBytes += bytes;
            fDirectMerge.push_back(
                {std::move(fDirect), row, fLastFile + " (" + fJob.Rows().Cell(row, Col_Filename) + ")"});
        } else {
            ListDirectMerge();
            ok = ListDirect(*fDirect, reason);
        }
    } else if (fGroup == TPDFGroup::pgMerge) {
        ListDirectMerge();
        SetInformation(*fDoc, row);
        // A document of page images waits for the merge in memory, while
        // the run's such documents stay small enough: written out, it would
        // be read back and written again. A PDF row's document reads from
        // its source file, which then stays open, so it goes through a file,
        // as does one whose images went to its work file (the merge would
        // read them back into memory): the library refuses to list those.
        const std::int64_t bytes = pdfRow ? -1 : fDoc->ImageDataBytes();
        const bool inMemory = bytes >= 0 && bytes <= gPageImageMemory - fMergeMemoryBytes &&
                              fMerge->AddDocumentToFileList(kMergeList, *fDoc);
        if (inMemory) {
            fMergeMemoryBytes += bytes;
            ++fMergeListed;
        } else if (const std::string name = UniqueWorkFile("ttemp", ".pdf"); name.empty()) {
            reason = "cannot create a work file in " + fJob.TempPath();
            ok = false;
        } else {
            fDoc->SetWriteProgress(Writing("pages for " + FileNameOf(fMergedFile), false, false));
            ok = fDoc->SaveToFile(name);
            fHost.status({});
            if (ok) {
                fMerge->AddToFileList(kMergeList, name);
                ++fMergeListed;
            } else {
                reason = ErrorOf(*fDoc, "the document cannot be saved");
            }
        }
    } else if (fGroup == TPDFGroup::pgOneToOne) {
        ok = FinishDocument(row, fRowFile, times, reason);
    }
    fDoc.reset();
    fDirect.reset();
    fDocBegun = false;
    DropDeadWorkFiles();
    // Only a write that the stop ended is the stop's.
    if (!ok && !StopReason(reason)) fWriteStopped = false;
    return ok;
}

bool TPDFOutput::ListDirect(const TDirectPDF& doc, std::string& reason) {
    const std::string name = UniqueWorkFile("ttemp", ".pdf");
    if (name.empty()) {
        reason = "cannot create a work file in " + fJob.TempPath();
        return false;
    }
    std::string why;
    if (!TDirectPDF::Save({&doc}, name, why, Writing("pages for " + FileNameOf(fMergedFile), false, false))) {
        fHost.status({});
        reason = "SaveToFile: " + why;
        return false;
    }
    fHost.status({});
    fMerge->AddToFileList(kMergeList, name);
    ++fMergeListed;
    return true;
}

void TPDFOutput::ListDirectMerge() {
    std::vector<THeldDirect> held = std::move(fDirectMerge);
    fDirectMerge.clear();
    for (THeldDirect& h : held) {
        fMergeMemoryBytes -= h.Doc->ImageDataBytes();
        std::string reason;
        if (!ListDirect(*h.Doc, reason) && fDeferredFailure) fDeferredFailure(h.Label, reason, h.Row, false);
        h.Doc.reset();
    }
}

bool TPDFOutput::EndRun(const std::optional<TFileTimes>& times, std::string& reason) {
    WaitForPages(0);
    if (fGroup != TPDFGroup::pgMerge || (fMergeListed == 0 && fDirectMerge.empty())) return true;
    // Merged straight into place, protected in the same write when it is to
    // be (the layer writes beside the target and renames). Documents that
    // are all direct (so unprotected) are written by our own writer in one
    // write, with no call into the PDF library.
    const TPDFProtectionSettings p = Protection(fMergeRights);
    fMergeRights = {};
    bool ok = false;
    // The write of every page is the run's last step and may be long: it
    // shows how far it is, and a stop ends it.
    const TWriteProgress writing = Writing(FileNameOf(fMergedFile), true);
    if (fMergeListed == 0) {
        std::vector<const TDirectPDF*> docs;
        for (const THeldDirect& h : fDirectMerge) docs.push_back(h.Doc.get());
        ok = WriteOutput(
            fMergedFile, fMergedNote,
            [&](int fd, const std::string& part) {
                std::string why;
                if (TDirectPDF::SaveToOpenFile(docs, fd, part, why, writing)) return true;
                reason = "MergeFileListFast: " + why;
                return false;
            },
            reason);
        fHost.status({});
        fDirectMerge.clear();
    } else {
        fMerge->SetWriteProgress(writing);
        ok = WriteOutput(
            fMergedFile, fMergedNote,
            [&](int fd, const std::string& part) {
                (void)fd;  // the library writes beside part and renames over it
                const bool merged = p.Unprotected ? fMerge->MergeFileListFast(kMergeList, part)
                                                  : fMerge->MergeFileListFast(kMergeList, part, p.Owner, p.User,
                                                                              p.Strength, p.Permissions);
                if (!merged) reason = ErrorOf(*fMerge, "the merge failed");
                return merged;
            },
            reason);
        fMerge->SetWriteProgress({});
        fHost.status({});
        fMerge->ClearFileList(kMergeList);
        fMergeListed = 0;
    }
    // Logged once the merged file is whole under its name.
    if (ok)
        fJob.AddLog("Merging and Saving " + OneLine(Trim(fMergedFile)) +
                    (fMergedNote.empty() ? "" : ": " + fMergedNote));
    fMergeMemoryBytes = 0;
    // The per-document files and the intermediate go now.
    ie::IERemoveFilesAside(fTempFiles, true);
    fTempFiles.clear();
    fPageImages.clear();
    if (ok && !fLastRowPDF && fJob.Settings().Checked("retainorgdatetime") && times)
        fJob.SetOutputTimes(fMergedFile, *times);
    return ok;
}

}  // namespace folio::job
