/*
 * Registers JPEG 2000 with the I/O object twice, as ftJP2 and as ftJ2K, after installing the
 * codec. Both records share the same four callbacks, which pass the stream, bitmap and parameters
 * on to the JPEG 2000 reader and writer. Detection and saving tell the two kinds apart by the file
 * type they are given; loading does not look at it.
 */
#include "image/formats/jpeg2000/iej2000format.h"

#include "image/buffer/iebitmap.h"
#include "image/buffer/iestream.h"
#include "image/formats/bridges/iecodecservices.h"
#include "image/formats/bridges/iecodecwriters.h"
#include "image/formats/bridges/ieparamsread.h"
#include "image/formats/jpeg2000/iej2000.h"
#include "image/io/iedirozizio.h"
#include "image/io/ieformatrecord.h"
#include "image/io/ioparams.h"

namespace ie {

namespace {

bool IsJ2000(TIEStream& s, TIOFileTypeId id) { return id == ftJP2 ? IEIsJP2Stream(s) : IEIsJ2KStream(s); }

void LoadJ2000(TIEFormatLoad& load) {
    IEReadJ2000Stream(load.Stream, load.IO.IEBitmap(), load.IO.Params(), load.Progress, false);
}

void SaveJ2000(TIEFormatSave& save) {
    TIEPixelFormatSet allowed;
    for (TIEPixelFormat f : {ie1g, ie8g, ie16g, ie24RGB, ie48RGB}) allowed.include(f);
    TIEBitmap& bitmap = *save.IO.IEBitmap();
    // When CheckFormat returns false, the save ends before the writer is called.
    if (!bitmap.CheckFormat(allowed, true)) return;
    IEWriteJ2000Stream(save.Stream, bitmap, save.IO.Params(), save.Progress, save.FileType == ftJ2K ? 1 : 0);
}

bool J2000Params(TIEFormatParams& r) {
    return IEParamsOrMissingLibrary(r.Params,
                                    [&] { IEReadJ2000Stream(r.Stream, r.Bitmap, r.Params, r.Progress, true); });
}

}  // namespace

void IEInstallJ2000Format() {
    IEInstallJ2000Codec();
    TIEFormatRecord r{.FileType = ftJP2,
                      .IsFormat = &IsJ2000,
                      .DetectPriority = 1100,
                      .Load = &LoadJ2000,
                      .Save = &SaveJ2000,
                      .ReadParams = &J2000Params};
    IEInstallFormat(r);
    // The record is reused, so the ftJP2 entry has to be installed before these two fields change.
    r.FileType = ftJ2K;
    r.DetectPriority = 1200;
    IEInstallFormat(r);
}

}  // namespace ie
