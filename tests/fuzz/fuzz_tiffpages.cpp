// Page operations on untrusted TIFF data: counting, deleting (the whole file
// rebuilt from its directories), putting EXIF data into a page and
// appending a page to its chain.
#include <cstddef>
#include <cstdint>

#include "image/buffer/iebitmap.h"
#include "image/buffer/iesettings.h"
#include "image/buffer/iestream.h"
#include "image/io/ioparams.h"
#include "image/formats/tiff/ietiffpages.h"
#include "image/formats/tiff/ietiffwrite.h"
#include "tests/fuzz/fuzzsupport.h"

// The engine starts as a program's does: formats and pixel conversion.
// Rebuilding a small file may write megabytes when its pages share blocks;
// capped here so that each input costs little.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    folio::fuzz::StartEngineCapped();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace ie;
    try {
        {
            TIEMemStream s(data, static_cast<IESize>(size));
            IETIFFCountPages(s);
        }
        {
            TIEMemoryStream s;
            s.WriteBuffer(data, static_cast<IESize>(size));
            s.SetPosition(0);
            const std::int32_t pages[] = {0, 2};
            IETIFFDeletePages(s, pages, 2);
        }
        {
            TIEMemStream in(data, static_cast<IESize>(size));
            TIEMemoryStream out;
            TIOParams exif;
            exif.SetEXIF_HasEXIFData(true);
            exif.SetEXIF_Make("fuzz");
            exif.SetEXIF_GPSVersionID("2.2.0.0");
            exif.SetEXIF_InteropIndex("R98");
            IETIFFInjectEXIF(in, out, size > 1 ? data[1] % 3 : 0, exif);
        }
        {
            TIEMemoryStream s;
            s.WriteBuffer(data, static_cast<IESize>(size));
            s.SetPosition(0);
            TIEBitmap page(3, 2, ie8g);
            TIOParams params;
            params.SetSamplesPerPixel(1);
            params.SetBitsPerSample(8);
            params.SetTIFF_PhotometInterpret(ioTIFF_BLACKISZERO);
            params.SetTIFF_ImageIndex(size > 0 ? data[0] % 4 : 0);
            bool aborting = false;
            TProgressRec progress;
            IEMakeEmptyProgressRec(progress, &aborting, true);
            IETIFFWriteImage(s, true, &page, params, progress);
        }
    } catch (const EIEException&) {
    }
    return 0;
}
