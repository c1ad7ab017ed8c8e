// Documents of image pages written by a writer of our own, without the PDF
// structure library: each page one image drawn to fill it, the document
// information, a classic cross-reference table, the whole file built in
// memory (less the images kept in a work file) and written at once. What a batch of raster pages needs when
// nothing else (protection, PDF pages, stamps) is asked of the document; the
// image dictionaries say what TVendorPDF's say for the same image.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pdf/vendorpdfcall.h"

namespace folio::pdf {

class TDirectPDF {
public:
    // A new page of width x height points that the image fills. A size out
    // of range (below 1 point or above 1,440,000) keeps the last page's,
    // 612 x 792 for the first, as TVendorPDF's pages do. Raw samples are
    // Flate-coded here, so the document holds only coded data; Flate ones
    // are kept and written as they stand. Throws
    // EPDFFailure when the image cannot be kept aside (see KeepInMemory).
    void AddPage(TPDFRawImage image, double width, double height);
    // At most bytes of coded image data stay in memory; the images of the
    // pages past that go to a work file, named by workFile when first
    // needed, and are read back from it when the document is written. A
    // long document then costs its file's size on disk, not in memory.
    void KeepInMemory(std::int64_t bytes, std::function<std::string()> workFile);
    // Information keys numbered as TVendorPDF::SetInformation numbers them:
    // 1 Author, 2 Title, 3 Subject, 4 Keywords, 5 Producer, 6 Creator
    // (UTF-8). False for another key.
    bool SetInformation(int key, const std::string& value);
    // The document's XMP packet (the catalog's metadata stream); empty for
    // none.
    void SetMetadata(std::string xmp) { fMetadata = std::move(xmp); }

    int PageCount() const noexcept { return static_cast<int>(fPages.size()); }
    // The coded image bytes the document holds in memory.
    std::int64_t ImageDataBytes() const noexcept { return fImageBytes; }

    TDirectPDF() = default;
    TDirectPDF(const TDirectPDF&) = delete;
    TDirectPDF& operator=(const TDirectPDF&) = delete;
    ~TDirectPDF();

    // The pages of docs in order, with the information and XMP of the first, as one
    // PDF file. Throws EPDFFailure when it cannot be written (offsets past
    // what a classic cross-reference table holds).
    static std::string Bytes(const std::vector<const TDirectPDF*>& docs);
    // The same written beside fileName and renamed over it, so that a failed
    // write leaves the old file alone. False with the reason. progress, when
    // given, is asked between pages about every tenth of a second with the
    // pages written and the pages in all; false ends the write, which fails
    // with "stopped" and leaves nothing under the file's name.
    using TWriteProgress = std::function<bool(std::int64_t Done, std::int64_t Total)>;
    static bool Save(const std::vector<const TDirectPDF*>& docs, const std::string& fileName, std::string& reason,
                     const TWriteProgress& progress = {});
    bool Save(const std::string& fileName, std::string& reason) const { return Save({this}, fileName, reason); }
    // The same bytes into fd, a new empty file of the caller's (a part file
    // it names once whole), which stays open; fileName names it in the
    // reason.
    static bool SaveToOpenFile(const std::vector<const TDirectPDF*>& docs, int fd, const std::string& fileName,
                               std::string& reason, const TWriteProgress& progress = {});

private:
    class TLayout;
    static void Lay(const std::vector<const TDirectPDF*>& docs, TLayout& out);
    // The cross-reference table of the objects at offsets (from 1), and the
    // trailer.
    static void EndFile(TLayout& out, const std::vector<std::int64_t>& offsets);
    // Writes the layout into fd: 0, or the errno of the first refused
    // write; throws "stopped" when progress ended it.
    static int WriteTo(const TLayout& layout, std::int64_t total, int fd, const TWriteProgress& progress);
    // Bytes kept in the work file: where and how many.
    struct TAside {
        std::int64_t At = -1, Size = 0;
    };
    struct TPage {
        TPDFRawImage Image;  // Raw samples already Flate-coded here
        double Width = 0, Height = 0;
        TAside Data, Mask;  // At >= 0 when the image or its mask is in the work file
        bool HasMask() const { return !Image.softMask.empty() || Mask.At >= 0; }
        // Its objects: page, content, image, then mask and profile when it has them.
        int Objects() const { return 3 + (HasMask() ? 1 : 0) + (Image.profile.empty() ? 0 : 1); }
    };
    TAside PutAside(std::string_view bytes);
    std::vector<TPage> fPages;
    std::array<std::string, 6> fInfo;
    std::array<bool, 6> fInfoSet{};
    std::string fMetadata;
    std::int64_t fImageBytes = 0;
    std::int64_t fMemoryLimit = -1;  // below 0: no limit
    std::function<std::string()> fWorkFile;
    std::string fAsideName;
    int fAside = -1;
    std::int64_t fAsideBytes = 0;
    double fLastWidth = 612, fLastHeight = 792;
};

// A text as a PDF string: PDFDocEncoding when every character has a code
// there, else UTF-16BE after its byte-order mark (as a hexadecimal string).
std::string PDFTextString(const std::string& utf8);

}  // namespace folio::pdf
