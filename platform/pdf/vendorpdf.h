// TVendorPDF: the PDF toolkit the batch job and the shell drive. One object
// holds any number of open documents (one of them current, with one
// selected page), the images and captured pages made for them, named file
// lists for merging and the direct-access handles of quick read-only opens.
//
// Structure, images, forms, merging and encryption run on qpdf; rendering,
// page text and the direct-access calls on poppler; text stamps on cairo.
// Each of them is a module loaded by the first call that needs it:
// constructing the object loads nothing, nor do EncodePermissions, the
// Compress calls, the render limits, nor ClearFileList and FileListCount of
// an object that has not loaded it yet. A module that cannot be loaded
// fails the call with the places it was looked for.
//
// No call throws. Each one clears LastError() first and returns a status:
// ids and handles are 0, booleans false, numbers 0 and texts empty on
// failure, and LastError() then holds the reason (never a password).
//
// Units are points. SetOrigin(1) measures y down from the top of the page as
// displayed, SetOrigin(0) up from the bottom; boxes are placed by the corner
// nearest the origin.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ie {
class TIEBitmap;
class TIEICC;
}  // namespace ie

namespace folio::pdf {

struct TPDFRawImage;

// How a fax page is coded in the document: as the file holds it, or as
// asked (T.6, T.4 two-dimensional, T.4 one-dimensional).
enum class TPDFFaxCoding { fcAsStored, fcT6, fcT4TwoD, fcT4OneD };

// What a document holds beside the content of its pages.
struct TPDFExtras {
    int Attachments = 0;      // files attached to the document itself
    int PageAttachments = 0;  // files attached to its pages (annotations)
    // Bookmarks that lead to one of its pages or to no page of it; one whose
    // page has left the document leads nowhere and is not counted.
    int Bookmarks = 0;
    // Parts but attachments left out as encrypted under a password not
    // given (its XMP packet, a stream): no output holds them.
    int SealedParts = 0;
    bool Any() const noexcept { return Attachments > 0 || PageAttachments > 0 || Bookmarks > 0 || SealedParts > 0; }
    TPDFExtras& operator+=(const TPDFExtras& o) noexcept {
        Attachments += o.Attachments;
        PageAttachments += o.PageAttachments;
        Bookmarks += o.Bookmarks;
        SealedParts += o.SealedParts;
        return *this;
    }
};

// What a document's owner allows whoever opened it: the permission value
// (/P) with every permission the format defines given its own bit, also in
// an RC4 40-bit document (whose four permissions stand for the later
// ones), and how strongly the document is encrypted.
struct TPDFRights {
    // Some permission is withheld: the document is encrypted and was not
    // opened with its owner password.
    bool Restricted = false;
    std::int32_t Permissions = -1;
    int Level = 0;  // EncryptionAlgorithm's numbers
    // The weakest Encrypt strength whose revision, key length and method are
    // each at least the document's (an RC4 40-bit key at revision 3 needs
    // revision 3, so 1).
    int LeastStrength = 0;
    bool CanCopy() const noexcept { return (Permissions & (1 << 4)) != 0; }
};

// The entries GetInformation and SetInformation name by Key 1 to 6.
inline constexpr const char* kInformationKeyNames[] = {"Author", "Title", "Subject", "Keywords", "Producer", "Creator"};

class TVendorPDF {
public:
    TVendorPDF();
    ~TVendorPDF();
    TVendorPDF(const TVendorPDF&) = delete;
    TVendorPDF& operator=(const TVendorPDF&) = delete;

    const std::string& LastError() const noexcept;
    bool Failed() const noexcept { return !LastError().empty(); }
    // LastError as a log line tells it beside the file and page: the cause
    // alone, without the name of the call that failed ("the page is empty"
    // of "RenderPage: the page is empty").
    std::string LastCause() const;

    // ---- documents
    // The id (from 1) of the loaded document, made current; 0 on failure.
    // A page tree that lists one object more than once is refused.
    int LoadFromFile(const std::string& FileName, const std::string& Password);
    // LoadFromFile for a caller that renders none but the first Pages pages
    // (from 1): the page tree is read, and checked, as far as those pages
    // only, so a page near the start of a long document costs the pages up
    // to it, not the document. PageCount counts no further: it is the pages
    // the document has, or Pages when it has more (all it has when the tree
    // was read whole). Damage of the tree past them is not seen until a
    // call that needs the whole document (a write, a copy or the text of
    // pages, the extras, anything that changes it, a page past them drawn)
    // reads the rest, and fails as LoadFromFile would have. A tree the
    // library mends as it reads it is read whole at once, as LoadFromFile
    // reads it.
    int LoadFirstPages(const std::string& FileName, const std::string& Password, int Pages);
    // A new document with one 612 x 792 page, selected; its id.
    int NewDocument();
    bool SelectDocument(int DocumentId);
    // A new document of copies of the listed pages of document DocumentId
    // ("3-1,2": list order, repeats included) with their annotations and
    // form fields, made current with its first page selected; its id. The
    // source is left as it is, so one loaded document gives any number of
    // such documents at the cost of their own pages.
    int NewDocumentFromPages(int DocumentId, const std::string& RangeList);
    // Lets a document go with its captured pages and images; no document is
    // current when it was.
    bool CloseDocument(int DocumentId);
    int SelectedDocument() const noexcept;
    // Writes the current document compressed, without the encryption the
    // source had (protection set with Encrypt applies). The file is replaced
    // only once the new one is complete.
    bool SaveToFile(const std::string& FileName);
    // The same bytes into Fd, a new empty file of the caller's (a part file
    // it names once whole), which stays open; FileName names it in the
    // failure. Failures are told as SaveToFile's are.
    bool SaveToOpenFile(int Fd, const std::string& FileName);
    // The same bytes SaveToFile would write.
    bool SaveToString(std::string& Out);
    int PageCount();
    // The current document's attachments and bookmarks.
    bool ReadExtras(TPDFExtras& Out);
    // The rights of the current document as it was loaded: none withheld
    // when it is not encrypted, or was opened with its owner password (an
    // empty password counts as none given). A document made here withholds
    // none.
    bool ReadRights(TPDFRights& Out);
    bool SelectPage(int Page);
    int SelectedPage();
    // Appends a page of the last selected page's size and selects it; the
    // new page count.
    int NewPage();
    // A document keeps at least one page: a deletion that would leave none
    // is refused.
    bool DeletePages(int StartPage, int Count);
    // Keeps the listed pages in list order, repeats included ("3-1,2").
    bool ExtractPageRanges(const std::string& RangeList);
    // Turns the selected page clockwise by 90, 180 or 270 degrees.
    bool RotatePage(int Angle);
    // "A4", "Letter", ... with " Landscape" appended for the wide form.
    bool SetPageSize(const std::string& PaperName);
    bool SetPageDimensions(double Width, double Height);
    // The selected page as displayed (after its rotation).
    double PageWidth();
    double PageHeight();
    bool SetOrigin(int Origin);
    bool SetTempPath(const std::string& Path);
    bool SetTempFile(const std::string& FileName);

    // ---- page capture: the page becomes a form that can be drawn on other
    // pages (with its annotations and form fields); it leaves the document.
    int CapturePage(int Page);
    // Fits the captured page into the box keeping its proportions, centred.
    bool DrawCapturedPage(int CaptureId, double Left, double Top, double Width, double Height);

    // ---- images (one pixel is one point). Options: 0, or 6 to keep an
    // alpha channel as a soft mask.
    int AddImageFromFile(const std::string& FileName, int Options);
    // The same from the bytes an image file would hold.
    int AddImageFromMemory(const void* Data, std::int64_t Size, int Options);
    // An image made ready already (its data taken; a Flate one is written
    // as it stands, never coded again).
    int AddRawImage(TPDFRawImage& Image);
    // The bilevel page PageIndex (from 0) of a TIFF file whose strips are
    // fax-coded, with its coded data as it stands where Coding is its own,
    // else coded anew as Coding asks; 0 when the page is anything else.
    // DpiX, DpiY: its resolution in dots per inch.
    int AddFaxImageFromTIFF(const std::string& FileName, int PageIndex, double& DpiX, double& DpiY,
                            TPDFFaxCoding Coding = TPDFFaxCoding::fcAsStored);
    bool SelectImage(int ImageId);
    int ImageWidth();
    int ImageHeight();
    // Fits the selected image into the box keeping its proportions. HAlign
    // 0 left, 1 centre, 2 right; VAlign 0 top, 1 centre, 2 bottom (as seen
    // on the page); Rotate 0 only.
    bool FitImage(double Left, double Top, double Width, double Height, int HAlign, int VAlign, int Rotate);
    bool DrawImage(double Left, double Top, double Width, double Height);
    bool ReleaseImage(int ImageId);
    // 0 opaque ... 100 invisible, for what is drawn from now on.
    bool SetTransparency(int Transparency);

    // ---- text stamps, in black. A size of N points gives a cell (ascent
    // plus descent) of N points, so GetTextHeight is N.
    // A font family (resolved by the font service); its id, selected.
    int AddTrueTypeFont(const std::string& FontName, int Options);
    bool SelectFont(int FontId);
    bool SetTextSize(double Size);
    bool SetFontFlags(int Unused1, int Unused2, int Unused3, int Unused4, int Italic, int Unused6, int Unused7,
                      int ForceBold);
    // 0 left, 1 centre, 2 right of the given point.
    bool SetTextAlign(int Align);
    double GetTextWidth(const std::string& Text);
    double GetTextHeight();
    // The text's cell corner nearest the origin at (X, Y).
    bool DrawText(double X, double Y, const std::string& Text);
    // The same, turned counter-clockwise by Angle degrees about that corner.
    bool DrawRotatedText(double X, double Y, double Angle, const std::string& Text);

    // ---- forms
    // The fields of the current document still to flatten; also fixes the
    // list that UpdateAndFlattenFormField numbers (from 1).
    int FormFieldCount();
    // Gives the field an appearance when it lacks one, then makes that
    // appearance part of the page content and removes the field. A field
    // already flattened is a success.
    bool UpdateAndFlattenFormField(int Index);

    // ---- rendering and text
    // Options: 5 = PNG. Page from 1.
    bool RenderPageToFile(int DPI, int Page, int Options, const std::string& FileName);
    // The page as a 24-bit RGB image at DPI dots per inch. NextPage: the
    // page the caller renders next at the same DPI, made ready while the
    // caller works on this one; 0 for none.
    bool RenderPage(double DPI, int Page, ie::TIEBitmap& Out, int NextPage = 0);
    // Options: 7 = the page's text laid out as on the page. NextPage: the
    // page asked for next, read ahead while the caller works on this one;
    // 0 for none.
    std::string GetPageText(int Options, int NextPage = 0);
    // What the renderer said, during the last RenderPage, RenderPageToFile,
    // GetPageText or DARenderPageToFile, it could not draw of the page: a
    // picture it could not decode that only it decodes (JBIG2, a filter it
    // does not know), a picture whose parameters it refuses, a font it
    // could not create for the text drawn in it; in sentences of the
    // page's warning; empty when it said nothing of the kind. The page was
    // drawn nonetheless, as the renderer could draw it.
    std::string PageDamage() const;
    // What of the streams the page draws (content, forms, pictures, inline
    // pictures, patterns, shadings, soft masks, annotation appearances)
    // does not decode whole, during the last RenderPage, RenderPageToFile or
    // GetPageText, each told "<what> (<object>) is damaged: <cause>"; empty
    // when all of them decode whole.
    std::string StreamDamage() const;
    // Everything else the renderer said of the page then (a font it
    // substituted, a glyph name, an operator out of place), in its own
    // words: nothing it could not draw for want of decoding it. Empty when
    // it said nothing more.
    std::string PageNotes() const;
    // What LoadFromFile mended in the current document so that it reads as
    // other readers read it, each "page N: ..." (a CropBox with no area
    // within the MediaBox, which gives way to the MediaBox).
    std::vector<std::string> LoadNotes() const;
    // Pages larger than this many pixels are refused before anything is
    // allocated (default 1.2 Gpx; at most 65,535 pixels a side always).
    void SetRenderPixelLimit(std::int64_t Pixels) noexcept;
    // Rendering or reading the text of one page that takes longer than this
    // fails with "took longer than N s to render" (default 60 s; 0 lets it
    // run as long as it takes). Stop, when set, is asked every 100 ms while
    // a page is under way; true ends the page with "stopped". The page's
    // work runs in a worker process, held to the pixel memory budget
    // (IEPixelMemoryBudget) beyond what the worker holds at rest: past it,
    // the page fails as "too large to render".
    void SetRenderTimeLimit(double Seconds) noexcept;
    void SetRenderStop(std::function<bool()> Stop);

    // The bytes of image data the current document holds in memory.
    std::int64_t ImageDataBytes();
    // At most Bytes of image data of the current document stay in memory;
    // the samples of images past that go to WorkFile (emptied first) and are
    // read from there when the document is written.
    bool KeepImagesInMemory(std::int64_t Bytes, const std::string& WorkFile);

    // Content is always written compressed; these only report success.
    bool CompressImages(int Mode);
    bool CompressContent();
    bool CompressPage();

    // 1 Author, 2 Title, 3 Subject, 4 Keywords, 5 Producer, 6 Creator.
    bool SetInformation(int Key, const std::string& Value);
    // The current document's entry, as UTF-8: empty when it has none.
    std::string GetInformation(int Key);
    // The current document's XMP packet (the catalog's metadata stream),
    // made anew; empty removes it.
    bool SetMetadata(const std::string& Xmp);
    // The current document's XMP packet, decoded; empty when it has none,
    // and with LastError when its stream cannot be read or holds more than
    // 64 MiB.
    std::string GetMetadata();
    // The names (without the slash) of the current document's information
    // entries whose text holds more than blanks and control characters (what
    // a trim leaves empty), in the dictionary's order.
    std::vector<std::string> InformationNames();

    // ---- protection
    // The document permission value (/P) for these flags (each 0 or 1).
    std::int32_t EncodePermissions(int CanPrint, int CanCopy, int CanChange, int CanAddNotes, int CanFillFields,
                                   int CanCopyAccess, int CanAssemble, int CanPrintFull);
    // Strength 0 RC4 40-bit, 1 RC4 128-bit, 2 AES 128-bit, 3 AES 256-bit;
    // applied when the current document is saved. An empty owner password
    // becomes a random one, so the permissions cannot be lifted by opening
    // with an empty password.
    bool Encrypt(const std::string& Owner, const std::string& User, int Strength, std::int32_t Permissions);
    bool EncryptFile(const std::string& InputFileName, const std::string& OutputFileName, const std::string& Owner,
                     const std::string& User, int Strength, std::int32_t Permissions);

    // Asked while a document or a merge is written (SaveToFile, EncryptFile,
    // MergeFileListFast) about every tenth of a second: Done of Total pages
    // written, as far as the writer has gone. false ends the write, which
    // fails with "stopped" and leaves nothing under the file's name.
    using TWriteProgress = std::function<bool(std::int64_t Done, std::int64_t Total)>;
    void SetWriteProgress(TWriteProgress Progress);

    // ---- file lists
    bool AddToFileList(const std::string& ListName, const std::string& FileName);
    // The current document of Source joins the list as it stands, without
    // being written: the merge takes its pages from memory. Source must not
    // change that document afterwards. The merged file is what it would be
    // had the document been saved with SaveToFile and listed by name.
    // Refused for a protected document and for one whose images went to its
    // work file (KeepImagesInMemory): those are saved and listed by name.
    bool AddDocumentToFileList(const std::string& ListName, TVendorPDF& Source);
    int FileListCount(const std::string& ListName);
    bool ClearFileList(const std::string& ListName);
    // Joins the listed PDFs in list order, form fields, annotations and
    // attached files kept (a name taken already gets " (2)", ...).
    bool MergeFileListFast(const std::string& ListName, const std::string& OutputFileName);
    // The same, protected as EncryptFile protects, in the one write.
    bool MergeFileListFast(const std::string& ListName, const std::string& OutputFileName, const std::string& Owner,
                           const std::string& User, int Strength, std::int32_t Permissions);

    // ---- direct access (quick read-only opens)
    // A handle (from 1), or 0 with LastError "encrypted ..." or "damaged ...".
    int DAOpenFile(const std::string& InputFileName, const std::string& Password);
    int DAGetPageCount(int Handle);
    // "Title", "Subject", "Keyword" (or any other information key).
    std::string DAGetInformation(int Handle, const std::string& Key);
    // Of the last document opened or loaded: 0 none, 1 RC4 40-bit, 2 RC4
    // 128-bit, 3 AES 128-bit, 4 AES 256-bit (1 when encrypted in a form
    // that could not be read).
    int EncryptionAlgorithm() const noexcept;
    // A page reference for DARenderPageToFile (the page number), 0 when the
    // page does not exist.
    int DAFindPage(int Handle, int Page);
    bool DARenderPageToFile(int Handle, int PageRef, int Options, int DPI, const std::string& FileName);
    bool DACloseFile(int Handle);

    struct TImpl;

private:
    std::unique_ptr<TImpl> fImpl;
};

// The entries of the current document's information that say what the
// document is: every one InformationNames gives but Producer, Creator
// (Keys 5 and 6), CreationDate and ModDate, which tell how its file was
// made.
std::vector<std::string> DescribingInformation(TVendorPDF& pdf);

// Starts the process's first PDF worker process, once, before its first
// page is asked for, and loads this process's document module beside it:
// the libraries of both load while the caller goes on with its own work.
void PDFStartWorkerEarly() noexcept;
// The process draws no more PDF pages for now (a run that ends the program
// has done its documents): the workers kept idle are told to end and are
// waited for at the process's end, so that they end while it finishes its
// own work. A page asked for later starts another.
void PDFLetIdleWorkersGo() noexcept;
// Empty while the file under the running program's name is the program that
// runs, or a byte-identical copy of it; otherwise, in one line, what changed
// (the program replaced by another version, or removed): its workers and
// modules, started from that install, would not be this build's, and no
// worker is started.
std::string PDFProgramReplaced();

}  // namespace folio::pdf
