/*
 * Ties BMP to the I/O object by filling one format record with a content test, a loader, a saver
 * and a parameters-only reader. The coders decode nothing themselves: they pass stream, bitmap and
 * parameters to the BMP entries of the codec bridges, and outcomes travel in the progress record.
 */
#include "image/formats/bmp/iebmpformat.h"

#include <memory>

#include "image/buffer/iebitmap.h"
#include "image/buffer/iestream.h"
#include "image/formats/bmp/iebmp.h"
#include "image/formats/bridges/iecodecservices.h"
#include "image/formats/bridges/iecodecwriters.h"
#include "image/io/iedirozizio.h"
#include "image/io/ieformatrecord.h"
#include "image/io/ioparams.h"

namespace ie {

namespace {

bool IsBMP(TIEStream& s, TIOFileTypeId) {
    std::uint8_t b[2] = {};
    const IESize start = s.Position();
    const IESize got = s.Read(b, 2);
    // Detection must not consume bytes, so the two just read are given back before the answer,
    // even on a short read.
    s.Seek(start, soBeginning);
    return got == 2 && b[0] == 'B' && b[1] == 'M';
}

void LoadBMP(TIEFormatLoad& load) {
    TIOParams& p = load.IO.Params();
    std::unique_ptr<TIEBitmap> alpha;
    // The last argument is ignoreAlpha, hence the negation: with transparency handled, the mask
    // arrives in alpha for the next call.
    IEReadBMPStream(load.Stream, load.IO.IEBitmap(), 0, p, load.Progress, false, alpha, !p.BMP_HandleTransparency());
    IEFillAlphaFrom(load.IO, alpha);
}

void SaveBMP(TIEFormatSave& save) {
    TIOParams& p = save.IO.Params();
    IEWriteBMPStream(save.Stream, *save.IO.IEBitmap(), p, save.Progress, p.BMP_HandleTransparency());
}

bool BMPParams(TIEFormatParams& r) {
    std::unique_ptr<TIEBitmap> alpha;
    IEReadBMPStream(r.Stream, r.Bitmap, r.Stream.Size(), r.Params, r.Progress, true, alpha, true);
    return true;
}

}  // namespace

void IEInstallBMPFormat() {
    IEInstallBMPCodec();
    // Two bytes are a weak mark: a stream must be longer than a file
    // header before they count.
    IEInstallFormat({.FileType = ftBMP,
                     .IsFormat = &IsBMP,
                     .DetectPriority = 500,
                     .DetectMinSize = 14,
                     .Load = &LoadBMP,
                     .Save = &SaveBMP,
                     .ReadParams = &BMPParams});
}

}  // namespace ie
