/*
 * Adapts the PNG stream reader and writer to the callbacks of a format record, unpacking stream,
 * bitmap, params and progress from each request. Loading and parameter reading share one reader
 * and differ in its last argument.
 */
#include "image/formats/png/iepngformat.h"

#include "image/buffer/iebitmap.h"
#include "image/buffer/iecolor.h"
#include "image/buffer/iestream.h"
#include "image/formats/bridges/iecodecservices.h"
#include "image/formats/bridges/iecodecwriters.h"
#include "image/formats/bridges/ieparamsread.h"
#include "image/formats/png/iepng.h"
#include "image/io/iedirozizio.h"
#include "image/io/ieformatrecord.h"
#include "image/io/ioparams.h"

namespace ie {

namespace {

bool IsPNG(TIEStream& s, TIOFileTypeId) { return IEIsPNGStream(s); }

void LoadPNG(TIEFormatLoad& load) {
    TDirozIzIO& io = load.IO;
    // The background colour travels through the params: the I/O object's colour goes in before the
    // read, and whatever the params hold afterwards is copied back. An exception from the read
    // skips that copy.
    io.Params().SetPNG_Background(IEColorToRGB(io.Background()));
    IEReadPNGStream(load.Stream, io.IEBitmap(), io.Params(), load.Progress, false);
    io.SetBackground(IERGBToColor(io.Params().PNG_Background()));
}

void SavePNG(TIEFormatSave& save) {
    // Precondition: the I/O object has a bitmap attached, since the pointer is dereferenced here.
    TIEBitmap& bitmap = *save.IO.IEBitmap();
    IEWritePNGStream(save.Stream, bitmap, save.IO.Params(), save.Progress, bitmap.AlphaChannelOpt());
}

bool PNGParams(TIEFormatParams& r) {
    return IEParamsOrMissingLibrary(r.Params,
                                    [&] { IEReadPNGStream(r.Stream, r.Bitmap, r.Params, r.Progress, true); });
}

}  // namespace

void IEInstallPNGFormat() {
    IEInstallPNGCodec();
    IEInstallFormat({.FileType = ftPNG,
                     .IsFormat = &IsPNG,
                     .DetectPriority = 1000,
                     .DetectMinSize = 8,
                     .Load = &LoadPNG,
                     .Save = &SavePNG,
                     .ReadParams = &PNGParams});
}

}  // namespace ie
