// The PDF layer on hostile files: any bytes, opened fully, as far as their
// first pages and for quick access, their attachments and bookmarks
// counted, their information and XMP packet read, measured, cut to a page
// range, captured and redrawn, saved to memory, flattened, read as text and
// rendered small, must end in results or failed statuses: never a crash, a
// hang or an escaping exception.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "image/buffer/iebitmap.h"
#include "platform/pdf/vendorpdf.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path = "/tmp/fuzz_pdf_" + std::to_string(::getpid()) + ".pdf";
    {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        if (f == nullptr) return 0;
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    folio::pdf::TVendorPDF pdf;
    pdf.SetRenderPixelLimit(4'000'000);
    // Drawn and read as text by the program's own bounded worker, as a run
    // does: the drawing library's own walks (a form's field tree, a page's
    // content) can run for minutes on a few crafted bytes, which is the
    // library's time, not ours; the limit is far below the fuzzer's timeout
    // and far above what a sane page takes under the sanitizers, even
    // for the five calls here that may draw.
    pdf.SetRenderTimeLimit(2);
    if (pdf.LoadFromFile(path, "") > 0) {
        const int pages = pdf.PageCount();
        folio::pdf::TPDFExtras extras;
        (void)pdf.ReadExtras(extras);
        // What a rendered page takes of its document; the packet is written
        // back with the save below.
        const std::string xmp = pdf.GetMetadata();
        (void)pdf.GetInformation(2);
        (void)folio::pdf::DescribingInformation(pdf);
        (void)pdf.PageWidth();
        (void)pdf.PageHeight();
        ie::TIEBitmap bmp;
        (void)pdf.RenderPage(18, 1, bmp);
        (void)pdf.GetPageText(7);
        if (pdf.FormFieldCount() > 0) (void)pdf.UpdateAndFlattenFormField(1);
        if (pages > 0 && pdf.ExtractPageRanges("1-3,2")) {
            const int c = pdf.CapturePage(1);
            if (c > 0 && pdf.NewPage() > 0) (void)pdf.DrawCapturedPage(c, 0, 0, pdf.PageWidth(), pdf.PageHeight());
            (void)pdf.RotatePage(90);
        }
        if (!xmp.empty()) (void)pdf.SetMetadata(xmp);
        std::string out;
        (void)pdf.SaveToString(out);
    }
    // Read as far as its first pages, drawn, then read whole by a write.
    if (pdf.LoadFirstPages(path, "", 2) > 0) {
        ie::TIEBitmap bmp;
        if (pdf.PageCount() > 0) (void)pdf.RenderPage(18, 1, bmp);
        std::string out;
        (void)pdf.SaveToString(out);
    }
    const int h = pdf.DAOpenFile(path, "");
    if (h > 0) {
        (void)pdf.DAGetPageCount(h);
        (void)pdf.DAGetInformation(h, "Title");
        (void)pdf.DACloseFile(h);
    }
    return 0;
}
