// The TIFF page writer: one page of an image as a directory with its strips,
// either as a new single-page little-endian classic TIFF or appended to an
// existing file and linked into its chain at a chosen place.
//
// The writer decides the stored form (samples, bits, photometric
// interpretation, palette, alpha, compression, predictor) from the image's
// pixel format and the parameters, writes the adapted choices back into the
// parameters, works on a copy whenever the stored form needs different
// pixels, and never changes the caller's image.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "image/buffer/iepixelformat.h"
#include "image/buffer/ieprogress.h"
#include "image/buffer/iestream.h"
#include "image/io/ieioenums.h"
#include "image/formats/tiff/codec/iecodecsink.h"
#include "image/formats/tiff/codec/ielzw.h"

namespace ie {

struct TIETIFFChainMemo;

class TIEBitmap;
class TIEQuantizer;
class TIETIFFIFDWriter;
class TIOParams;

// The state of one page write.
struct TTIFFWriterContext {
    TTIFFWriterContext();
    ~TTIFFWriterContext();
    TTIFFWriterContext(const TTIFFWriterContext&) = delete;
    TTIFFWriterContext& operator=(const TTIFFWriterContext&) = delete;

    TTIFFLZWCompFunc LZWCompFunc = nullptr;
    std::int32_t Compression = 0;  // tag 259
    std::int32_t T4Options = 0;    // bit 0: two-dimensional G3
    std::int32_t FillOrder = 0;
    TIOTIFFPhotometInterpret Photomet = ioTIFF_WHITEISZERO;
    std::int32_t Predictor = 0;  // 2: horizontal differencing
    std::unique_ptr<TIEQuantizer> qt;
    std::array<TRGB, 256> ColorMap{};  // the quantiser's palette
    std::int32_t BitsPerSample = 0;
    std::int32_t jpegquality = 0;
    TIOJPEGColorspace jpegcolorspace = ioJPEG_RGB;
    TIOParams* RefParams = nullptr;  // not owned
    bool hasalpha = false;
    // Bilevel rows go out with their bits inverted (fax data is WhiteIsZero,
    // the engine's bilevel pixels are 1 for white): row by row, so that a
    // page never needs a second copy of itself.
    bool InvertBits = false;
};

// Writes one page. Stream: where the header goes (new mode) or where the
// existing TIFF data start (Ins). Bitmap may be null: a directory without
// image data. Returns 1 in new mode, the page count after insertion in
// insert mode, 0 when insertion was refused. Failures (short writes, a file
// that cannot take pages) set Progress's abort flag; callers test it.
// chain: the caller's memo of the file it grows (Ins into a file only).
std::int32_t IETIFFWriteImage(TIEStream& Stream, bool Ins, TIEBitmap* Bitmap, TIOParams& Params, TProgressRec& Progress,
                              TIETIFFChainMemo* chain = nullptr);

// The strips of every compression but old-style JPEG, at the stream's
// position; adds 273, 278 and 279.
void IETIFFWriteStrips(TIEStream& Stream, TIEBitmap& Bitmap, TIETIFFIFDWriter& IFD, TTIFFWriterContext& Context,
                       TProgressRec& Progress);
// An old-style JPEG page (compression 6): one JPEG stream with its own tags.
void IETIFFWriteOldJPEG(TIEStream& Stream, TIEBitmap& Bitmap, TIETIFFIFDWriter& IFD, TTIFFWriterContext& Context,
                        TProgressRec& Progress);
// The whole image as one JPEG stream at the stream's position.
void IETIFFCompressJPEGStrip(TIEStream& Stream, TIEBitmap& Bitmap, TTIFFWriterContext& Context,
                             TProgressRec& Progress);

// Photometric interpretations stored with one colour sample per pixel.
bool IETIFFIsOneSamplePhotomet(TIOTIFFPhotometInterpret p) noexcept;
// Colour samples (alpha not counted) of a stored pixel.
std::int32_t IETIFFStoredColourSamples(TIOTIFFPhotometInterpret p, TIEPixelFormat pf) noexcept;

// Whether an alpha sample follows the colour samples of the stored page.
bool IETIFFStoresAlpha(TIEBitmap& Bitmap, const TTIFFWriterContext& Context);

// The strip coders write straight into the page's stream through this.
class TIEStreamSink final : public TIECodecSink {
public:
    explicit TIEStreamSink(TIEStream& stream) : fStream(stream) {}
    bool Write(const void* data, std::size_t count) override {
        return fStream.Write(data, static_cast<IESize>(count)) == static_cast<IESize>(count);
    }

private:
    TIEStream& fStream;
};

}  // namespace ie
