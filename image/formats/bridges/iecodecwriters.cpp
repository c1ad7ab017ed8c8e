/*
 * The saving counterpart of the reader table: each function looks up its entry in a process-wide
 * set of writer pointers and forwards the call unchanged. Entries are null until a bridge installs
 * them, and the check comes before the destination stream is touched, so a missing writer leaves
 * it as it was.
 */
#include "image/formats/bridges/iecodecwriters.h"

#include "image/buffer/ieprogress.h"
#include "image/formats/bridges/iecodecservices.h"

namespace ie {

TIECodecWriters& IECodecWriters() noexcept {
    static TIECodecWriters writers;
    return writers;
}

void IEWriteJpegStream(TIEStream& stream, TIEBitmap& bitmap, TIOParams& params, TProgressRec& progress) {
    const auto f = IECodecWriters().WriteJpegStream;
    if (f == nullptr) IERaiseCodecLibMissing();
    f(stream, bitmap, params, progress);
}

void IEWriteBMPStream(TIEStream& stream, TIEBitmap& bitmap, TIOParams& params, TProgressRec& progress,
                      bool handleTransparency) {
    const auto f = IECodecWriters().WriteBMPStream;
    if (f == nullptr) {
        progress.Fail("no BMP writer is installed");
        return;
    }
    f(stream, bitmap, params, progress, handleTransparency);
}

void IEWritePNGStream(TIEStream& stream, TIEBitmap& bitmap, TIOParams& params, TProgressRec& progress,
                      TIEBitmap* alpha) {
    const auto f = IECodecWriters().WritePNGStream;
    if (f == nullptr) IERaiseCodecLibMissing();
    f(stream, bitmap, params, progress, alpha);
}

void IEWriteJ2000Stream(TIEStream& stream, TIEBitmap& bitmap, TIOParams& params, TProgressRec& progress,
                        std::int32_t codec) {
    const auto f = IECodecWriters().WriteJ2000Stream;
    if (f == nullptr) IERaiseCodecLibMissing();
    f(stream, bitmap, params, progress, codec);
}

void IEWICWriteStream(TIEStream& stream, TIEBitmap& bitmap, TIOParams& params, TProgressRec& progress,
                      TIOFileTypeId fileType) {
    const auto f = IECodecWriters().WICWriteStream;
    // Both the entry and the component are needed. Unlike IEWICReadStream, which returns silently,
    // a write that cannot happen is reported, so it is not taken for a saved file.
    if (f == nullptr || !IEWICAvailable()) {
        progress.Fail("the imaging component is not available");
        return;
    }
    f(stream, bitmap, params, progress, fileType);
}

bool IEJpegInjectEXIF(TIEStream& input, TIEStream& output, TIOParams& params, TProgressRec& progress) {
    const auto f = IECodecWriters().JpegInjectEXIF;
    if (f == nullptr) IERaiseCodecLibMissing();
    // With the installed injector, params without EXIF data give an empty block: the copy then
    // loses its old EXIF and gains none.
    return f(input, output, params, progress);
}

}  // namespace ie
