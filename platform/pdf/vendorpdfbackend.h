// What TVendorPDF forwards to the module libfoliopdfdoc.so, which holds the
// documents (qpdf). TVendorPDF stays in the programs and loads the module
// with the first call that needs a document, so a run that never does so
// starts without qpdf and the certificate and text libraries qpdf brings
// along. The module in turn reaches the engine, the font service and the
// drawing module only through TPDFHostCalls, which the programs hand it:
// one copy of each in the process, and a module that links no engine.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/pdf/vendorpdfcall.h"
#include "platform/pdf/vendorpdfdraw.h"

namespace folio::pdf {

// X(result, name, (parameters), (arguments)): the calls of TVendorPDF that
// are forwarded as they are. A failed call gives result{} (0, false, empty).
#define FOLIO_PDF_BACKEND_CALLS(X)                                                                                 \
    X(int, LoadFromFile, (const std::string& FileName, const std::string& Password), (FileName, Password))         \
    X(int, LoadFirstPages, (const std::string& FileName, const std::string& Password, int Pages),                  \
      (FileName, Password, Pages))                                                                                 \
    X(int, NewDocument, (), ())                                                                                    \
    X(bool, SelectDocument, (int DocumentId), (DocumentId))                                                        \
    X(int, NewDocumentFromPages, (int DocumentId, const std::string& RangeList), (DocumentId, RangeList))          \
    X(bool, CloseDocument, (int DocumentId), (DocumentId))                                                         \
    X(bool, SaveToFile, (const std::string& FileName), (FileName))                                                 \
    X(bool, SaveToOpenFile, (int Fd, const std::string& FileName), (Fd, FileName))                                 \
    X(bool, SaveToString, (std::string & Out), (Out))                                                              \
    X(int, PageCount, (), ())                                                                                      \
    X(bool, ReadExtras, (TPDFExtras & Out), (Out))                                                                 \
    X(bool, ReadRights, (TPDFRights & Out), (Out))                                                                 \
    X(bool, SelectPage, (int Page), (Page))                                                                        \
    X(int, SelectedPage, (), ())                                                                                   \
    X(int, NewPage, (), ())                                                                                        \
    X(bool, DeletePages, (int StartPage, int Count), (StartPage, Count))                                           \
    X(bool, ExtractPageRanges, (const std::string& RangeList), (RangeList))                                        \
    X(bool, RotatePage, (int Angle), (Angle))                                                                      \
    X(bool, SetPageSize, (const std::string& PaperName), (PaperName))                                              \
    X(bool, SetPageDimensions, (double Width, double Height), (Width, Height))                                     \
    X(double, PageWidth, (), ())                                                                                   \
    X(double, PageHeight, (), ())                                                                                  \
    X(bool, SetOrigin, (int Origin), (Origin))                                                                     \
    X(bool, SetTempPath, (const std::string& Path), (Path))                                                        \
    X(bool, SetTempFile, (const std::string& FileName), (FileName))                                                \
    X(int, CapturePage, (int Page), (Page))                                                                        \
    X(bool, DrawCapturedPage, (int CaptureId, double Left, double Top, double Width, double Height),               \
      (CaptureId, Left, Top, Width, Height))                                                                       \
    X(int, AddImageFromFile, (const std::string& FileName, int Options), (FileName, Options))                      \
    X(int, AddImageFromMemory, (const void* Data, std::int64_t Size, int Options), (Data, Size, Options))          \
    X(bool, SelectImage, (int ImageId), (ImageId))                                                                 \
    X(int, ImageWidth, (), ())                                                                                     \
    X(int, ImageHeight, (), ())                                                                                    \
    X(bool, FitImage, (double Left, double Top, double Width, double Height, int HAlign, int VAlign, int Rotate),  \
      (Left, Top, Width, Height, HAlign, VAlign, Rotate))                                                          \
    X(bool, DrawImage, (double Left, double Top, double Width, double Height), (Left, Top, Width, Height))         \
    X(bool, ReleaseImage, (int ImageId), (ImageId))                                                                \
    X(bool, SetTransparency, (int Transparency), (Transparency))                                                   \
    X(int, AddTrueTypeFont, (const std::string& FontName, int Options), (FontName, Options))                       \
    X(bool, SelectFont, (int FontId), (FontId))                                                                    \
    X(bool, SetTextSize, (double Size), (Size))                                                                    \
    X(bool, SetFontFlags, (int U1, int U2, int U3, int U4, int Italic, int U6, int U7, int ForceBold),             \
      (U1, U2, U3, U4, Italic, U6, U7, ForceBold))                                                                 \
    X(bool, SetTextAlign, (int Align), (Align))                                                                    \
    X(double, GetTextWidth, (const std::string& Text), (Text))                                                     \
    X(double, GetTextHeight, (), ())                                                                               \
    X(bool, DrawText, (double X, double Y, const std::string& Text), (X, Y, Text))                                 \
    X(bool, DrawRotatedText, (double X, double Y, double Angle, const std::string& Text), (X, Y, Angle, Text))     \
    X(int, FormFieldCount, (), ())                                                                                 \
    X(bool, UpdateAndFlattenFormField, (int Index), (Index))                                                       \
    X(bool, RenderPageToFile, (int DPI, int Page, int Options, const std::string& FileName),                       \
      (DPI, Page, Options, FileName))                                                                              \
    X(std::string, GetPageText, (int Options, int NextPage), (Options, NextPage))                                  \
    X(std::int64_t, ImageDataBytes, (), ())                                                                        \
    X(bool, KeepImagesInMemory, (std::int64_t Bytes, const std::string& WorkFile), (Bytes, WorkFile))              \
    X(bool, SetInformation, (int Key, const std::string& Value), (Key, Value))                                     \
    X(std::string, GetInformation, (int Key), (Key))                                                               \
    X(bool, SetMetadata, (const std::string& Xmp), (Xmp))                                                          \
    X(std::string, GetMetadata, (), ())                                                                            \
    X(std::vector<std::string>, InformationNames, (), ())                                                          \
    X(bool, Encrypt, (const std::string& Owner, const std::string& User, int Strength, std::int32_t Permissions),  \
      (Owner, User, Strength, Permissions))                                                                        \
    X(bool, EncryptFile,                                                                                           \
      (const std::string& InputFileName, const std::string& OutputFileName, const std::string& Owner,              \
       const std::string& User, int Strength, std::int32_t Permissions),                                           \
      (InputFileName, OutputFileName, Owner, User, Strength, Permissions))                                         \
    X(bool, AddToFileList, (const std::string& ListName, const std::string& FileName), (ListName, FileName))       \
    X(bool, MergeFileListFast, (const std::string& ListName, const std::string& OutputFileName),                   \
      (ListName, OutputFileName))                                                                                  \
    X(bool, MergeFileListFast,                                                                                     \
      (const std::string& ListName, const std::string& OutputFileName, const std::string& Owner,                   \
       const std::string& User, int Strength, std::int32_t Permissions),                                           \
      (ListName, OutputFileName, Owner, User, Strength, Permissions))                                              \
    X(int, DAOpenFile, (const std::string& InputFileName, const std::string& Password), (InputFileName, Password)) \
    X(int, DAGetPageCount, (int Handle), (Handle))                                                                 \
    X(std::string, DAGetInformation, (int Handle, const std::string& Key), (Handle, Key))                          \
    X(int, DAFindPage, (int Handle, int Page), (Handle, Page))                                                     \
    X(bool, DARenderPageToFile, (int Handle, int PageRef, int Options, int DPI, const std::string& FileName),      \
      (Handle, PageRef, Options, DPI, FileName))                                                                   \
    X(bool, DACloseFile, (int Handle), (Handle))

#define FOLIO_PDF_BACKEND_PURE(R, Name, Params, Args) virtual R Name Params = 0;

// The documents of one TVendorPDF. Every call but RenderBands runs in the
// frame of PDFCall, writing its failure to the error text given when the
// backend was made (TVendorPDF's LastError).
class TPDFBackend {
public:
    virtual ~TPDFBackend() = default;
    FOLIO_PDF_BACKEND_CALLS(FOLIO_PDF_BACKEND_PURE)

    virtual int AddFaxImageFromTIFF(const std::string& FileName, int PageIndex, double& DpiX, double& DpiY,
                                    TPDFFaxCoding Coding) = 0;
    virtual int AddRawImage(TPDFRawImage& Image) = 0;
    virtual int SelectedDocument() const noexcept = 0;
    virtual int EncryptionAlgorithm() const noexcept = 0;
    virtual int FileListCount(const std::string& ListName) = 0;
    virtual bool ClearFileList(const std::string& ListName) = 0;
    // Source: another backend made by the same module.
    virtual bool AddDocumentToFileList(const std::string& ListName, TPDFBackend& Source) = 0;
    // Progress: TVendorPDF's write progress, read through the pointer.
    virtual void SetWriteProgress(const std::function<bool(std::int64_t, std::int64_t)>* Progress) noexcept = 0;
    virtual void SetRenderLimits(std::int64_t Pixels, double Seconds, const std::function<bool()>* Stop) noexcept = 0;
    // A page (from 0) of the current document rendered band by band; throws
    // EPDFFailure (RenderPage's frame is TVendorPDF's own). AheadIndex: the
    // page the caller asks for next, or -1.
    virtual void RenderBands(int PageIndex, int AheadIndex, double DPI, TPDFRowOrder Order, const TPDFBandStart& Begin,
                             const TPDFBandRows& Rows) = 0;
    // TVendorPDF's PageDamage.
    virtual std::string PageDamage() const = 0;
    // TVendorPDF's StreamDamage.
    virtual std::string StreamDamage() const = 0;
    // TVendorPDF's PageNotes.
    virtual std::string PageNotes() const = 0;
    // TVendorPDF's LoadNotes.
    virtual std::vector<std::string> LoadNotes() const = 0;
};

#undef FOLIO_PDF_BACKEND_PURE

// What the module uses of the programs. Each may throw EPDFFailure.
struct TPDFHostCalls {
    TPDFRawImage (*readImageFile)(const std::string& fileName, bool keepAlpha);
    TPDFRawImage (*readImageData)(const std::uint8_t* data, std::size_t size, bool keepAlpha);
    TPDFRawImage (*readTIFFFaxPage)(const std::string& fileName, int pageIndex, double& dpiX, double& dpiY,
                                    TPDFFaxCoding coding);
    // Throws when the font service resolves no face of the family.
    void (*requireFont)(const std::string& family);
    const TPDFDrawCalls& (*draw)();
    const TPDFStampCalls& (*stamp)();
    void (*renderBandsBounded)(TPDFWorkerSlot& worker, const TPDFWorkSource& source, const TPDFBudget& budget,
                               int pageIndex, double dpi, std::int64_t pixelLimit, TPDFRowOrder order, int aheadIndex,
                               const TPDFBandStart& begin, const TPDFBandRows& rows);
    void (*renderPNGBounded)(TPDFWorkerSlot& worker, const TPDFWorkSource& source, const TPDFBudget& budget,
                             int pageIndex, double dpi, std::int64_t pixelLimit, const std::string& fileName);
    std::string (*pageTextBounded)(TPDFWorkerSlot& worker, const TPDFWorkSource& source, const TPDFBudget& budget,
                                   int pageIndex, int aheadIndex);
    TPDFOpened (*openBounded)(TPDFWorkerSlot& worker, const TPDFWorkSource& source, const TPDFBudget& budget,
                              std::map<std::string, std::string>& information);
};

// The module's table.
struct TPDFModuleCalls {
    // sizeof(TPDFModuleCalls) and the shape of the calls above as built: a
    // module of another build is refused instead of called.
    std::uint32_t size = sizeof(TPDFModuleCalls);
    std::uint64_t shape = 0;
    // A backend writing its failures to error, which outlives it. host
    // outlives every backend.
    TPDFBackend* (*make)(const TPDFHostCalls& host, std::string& error);
    // The check of a page's drawn streams (PDFPageStreamDamage) as a worker
    // process runs it, on the document's file (with its password) or, when
    // bytes is not empty, on the bytes it is rendered from, which the check
    // takes; reads: the streams the renderer read while it drew the page.
    // Open throws EPDFFailure when the check cannot read at all.
    void* (*openCheck)(const TPDFHostCalls& host, const std::string& file, const std::string& password,
                       std::string bytes);
    std::string (*checkPage)(void* check, int pageIndex, const std::vector<TPDFObjectId>& reads);
    void (*closeCheck)(void* check) noexcept;
};

// The document module's table, loaded on first use (vendorpdf.cpp); throws
// EPDFFailure naming each place the module was looked for.
const TPDFModuleCalls& PDFDocModule();
// The programs' calls as the module is handed them.
const TPDFHostCalls& PDFProgramCalls();

// A fingerprint of the declarations above (their text as the preprocessor
// gives it), so that a module built from other declarations is refused.
constexpr std::uint64_t PDFShapeOf(const char* text) {
    std::uint64_t h = 1469598103934665603ull;
    for (; *text != '\0'; ++text) h = (h ^ static_cast<unsigned char>(*text)) * 1099511628211ull;
    return h;
}
#define FOLIO_PDF_SHAPE_TEXT(R, Name, Params, Args) #R #Name #Params
inline constexpr std::uint64_t kPDFBackendShape = PDFShapeOf(FOLIO_PDF_BACKEND_CALLS(FOLIO_PDF_SHAPE_TEXT)) ^
                                                  (sizeof(TPDFHostCalls) << 32) ^ (sizeof(TPDFRawImage) << 16) ^
                                                  sizeof(TPDFDrawCalls) ^ (sizeof(TPDFStampCalls) << 8);
#undef FOLIO_PDF_SHAPE_TEXT

}  // namespace folio::pdf

// The module's one export, extern "C" const TPDFModuleCalls* of no arguments.
#define FOLIO_PDF_DOC_ENTRY "folio_pdf_doc_calls"
