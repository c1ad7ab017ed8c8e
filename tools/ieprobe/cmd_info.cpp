// ieprobe info FILE: one JSON object per page of a file, loaded through the
// I/O object, with its size, the pixel format it loads in, its samples,
// compression, photometric interpretation and resolution, and the colour
// space and progressive flag of JPEG data, the file type, whether it has
// alpha, and each --get FIELD (lists joined by ";").
#include <cstdio>
#include <stdexcept>
#include <string>

#include "image/buffer/iebitmap.h"
#include "image/io/iedirozizio.h"
#include "image/io/ioparams.h"
#include "tools/ieprobe/failure.h"
#include "tools/ieprobe/ieprobe.h"
#include "tools/ieprobe/probeset.h"

namespace {

using namespace ie;

// Loads a file page by page and prints what the I/O object's parameters and bitmap say about each
// one. Run takes the shared options out of the arguments, then gives each page a new I/O object,
// sets it up, loads and prints. The number of pages is known only after the first load, which then
// sets the loop's end. The name functions turn enum values into the text of the JSON fields.
const char* CompressionName(TIOTIFFCompression c) {
    static const char* const names[] = {"ioTIFF_UNCOMPRESSED", "ioTIFF_CCITT1D", "ioTIFF_G3FAX1D", "ioTIFF_G3FAX2D",
                                        "ioTIFF_G4FAX",        "ioTIFF_LZW",     "ioTIFF_OLDJPEG", "ioTIFF_JPEG",
                                        "ioTIFF_PACKBITS",     "ioTIFF_ZIP",     "ioTIFF_DEFLATE", "ioTIFF_UNKNOWN"};
    // The table is indexed by the enum value, so its order must follow the enum. As unsigned, a
    // negative value becomes a large one and takes the fallback too.
    const auto i = static_cast<unsigned>(c);
    return i < std::size(names) ? names[i] : "ioTIFF_UNKNOWN";
}

const char* PhotometricName(TIOTIFFPhotometInterpret p) {
    static const char* const names[] = {"ioTIFF_WHITEISZERO", "ioTIFF_BLACKISZERO", "ioTIFF_RGB",
                                        "ioTIFF_RGBPALETTE",  "ioTIFF_TRANSPMASK",  "ioTIFF_CMYK",
                                        "ioTIFF_YCBCR",       "ioTIFF_CIELAB"};
    const auto i = static_cast<unsigned>(p);
    // A value outside the table is also reported as ioTIFF_RGB.
    return i < std::size(names) ? names[i] : "ioTIFF_RGB";
}

const char* JpegColorSpaceName(TIOJPEGColorspace c) {
    static const char* const names[] = {"ioJPEG_RGB", "ioJPEG_GRAYLEV", "ioJPEG_YCbCr", "ioJPEG_CMYK",
                                        "ioJPEG_YCbCrK"};
    const auto i = static_cast<unsigned>(c);
    return i < std::size(names) ? names[i] : "ioJPEG_YCbCr";
}

int Run(const folio::probe::Args& given) {
    folio::probe::Args args = given;
    // Works on a copy of the arguments, so that what remains can be checked to be FILE alone.
    const folio::probe::ParamOptions options = folio::probe::TakeParamOptions(args);
    folio::probe::ApplyGlobals(options);
    if (args.size() != 1) throw folio::probe::UsageError{"expects FILE"};
    // Starts at 1 so that the first page is tried before the real count is known.
    std::int32_t pages = 1;
    for (std::int32_t page = 0; page < pages; ++page) {
        // A new object for each page, so no parameters or bitmap carry over from the page before.
        TDirozIzIO io;
        TIOParams& params = io.Params();
        params.SetNativePixelFormat(true);
        params.SetTIFF_ImageIndex(page);
        // Applied after the two settings above and before the load, so a --set can replace them
        // and still affect how the page is read.
        folio::probe::ApplySets(options, params);
        folio::probe::RunOrExplain(io, args[0], page, [&] { return io.LoadFromFile(args[0], true); });
        const TIEPixelFormat format = io.IEBitmap()->PixelFormat();
        const std::int32_t count = params.ImageCount();
        // With a count of 3 the loop goes on to pages 1 and 2; a count of 0 or 1 ends it after
        // this page.
        pages = count;
        // The last two %s stand side by side, so the text of the --get fields has to bring its own
        // leading comma.
        std::printf(
            "{\"page\":%d,\"width\":%d,\"height\":%d,\"pixelformat\":\"%s\",\"bitspersample\":%d,"
            "\"samplesperpixel\":%d,\"compression\":\"%s\",\"photometric\":\"%s\",\"dpix\":%d,\"dpiy\":%d,"
            "\"pages\":%d,\"jpegcolorspace\":\"%s\",\"progressive\":%s,\"filetype\":%d,\"alpha\":%s%s}\n",
            page, params.Width(), params.Height(), IEPixelFormatName(format), params.BitsPerSample(),
            params.SamplesPerPixel(), CompressionName(params.TIFF_Compression()),
            PhotometricName(params.TIFF_PhotometInterpret()), params.DpiX(), params.DpiY(), count,
            JpegColorSpaceName(params.JPEG_ColorSpace()), params.JPEG_Progressive() ? "true" : "false",
            params.FileType(), io.IEBitmap()->HasAlphaChannel() ? "true" : "false",
            folio::probe::GetFieldsJson(options, params).c_str());
    }
    return 0;
}

folio::probe::Register reg("info", "FILE [--set FIELD=VALUE] [--global NAME=VALUE] [--get FIELD]", Run);

}  // namespace
