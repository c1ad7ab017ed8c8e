// The JPEG 2000 bridges: the reader maps the plugin decoder's report into
// the parameters and decodes in horizontal slices under the memory
// threshold; the writer chooses the coded colour space and bits, passes the
// coding options and hands the encoder its tiles row by row.
#include "image/formats/jpeg2000/iej2000.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "image/buffer/iebitmap.h"
#include "image/buffer/iebufferalloc.h"
#include "image/buffer/iebits.h"
#include "image/buffer/ieexception.h"
#include "image/buffer/ienumerics.h"
#include "image/buffer/ieprogress.h"
#include "image/buffer/iesettings.h"
#include "image/buffer/iestream.h"
#include "image/formats/plugin/iecodeclib.h"
#include "image/formats/plugin/iecodeclibref.h"
#include "image/formats/bridges/iecodecservices.h"
#include "image/formats/bridges/iecodecwriters.h"
#include "image/io/ioparams.h"

namespace ie {

namespace {

// Carries JPEG 2000 images between bitmaps and the codec plugin in both directions. The reader has
// the header reported, fills the parameters, picks a reduction and a pixel format, checks the
// memory needed and only then allocates and decodes slice by slice. The writer settles the colour
// space and bit depth, converts a copy if the bitmap does not fit them, then fills and writes one
// tile after another before finishing the stream. Failures go to the progress record, whose abort
// state also stops the row loops. The installer at the end enters both directions into the codec
// tables.
constexpr std::int32_t kFormatJP2 = 2, kFormatCodeStream = 0;
constexpr std::int32_t kColorRGB = 1, kColorGray = 2, kColorYCbCr = 3;
constexpr std::int32_t kMaxReduce = 5;

// Rows of one slice under the memory threshold (the whole height when it
// fits or slicing is off).
std::int32_t SliceHeight(std::int64_t w, std::int32_t h, std::int64_t channels, std::int64_t threshold) {
    // Counts 4 bytes a sample. For 1000 x 1000 with 3 channels and a threshold of 5,000,000, the
    // whole needs 12,000,000; halves of 500 rows need 6,000,000, thirds of 333 rows 3,996,000, so
    // 333 is returned. The search ends at one row at the latest, even if that row exceeds the
    // threshold.
    if (threshold < 1 || w * h * channels * 4 <= threshold) return h;
    for (std::int32_t i = 2;; ++i) {
        const std::int32_t s = std::max(1, h / i);
        if (w * s * channels * 4 < threshold || s == 1) return s;
    }
}

// What the decoder library holds of its own while it decodes one slice of
// `rows` output rows: every component of the slice as 32-bit samples, once
// in the decoded image and once more in the tile it is decoded from, and
// the bookkeeping of every code-block of the whole image, which it builds
// whatever part of it is asked for (some 100 bytes for each 64 x 64 block
// and its lower resolutions, a sixteenth of a byte a sample).
std::uint64_t J2000LibraryBytes(std::int64_t width, std::int64_t height, std::int64_t outW, std::int64_t rows,
                                std::int64_t components) {
    // Sides below 2^31 and at most 16,384 components: saturated where the
    // product would pass 2^64, as no such page fits anyway.
    const auto product = [](std::initializer_list<std::uint64_t> factors) {
        std::uint64_t r = 1;
        for (const std::uint64_t f : factors)
            if (__builtin_mul_overflow(r, f, &r)) return std::numeric_limits<std::uint64_t>::max();
        return r;
    };
    // Negative values become 0 first, as a plain cast to unsigned would turn them into huge ones.
    const auto n = [](std::int64_t v) { return static_cast<std::uint64_t>(std::max<std::int64_t>(v, 0)); };
    // The 8 is two copies of a 4-byte sample. A 4096 x 4096 image of 3 components in one slice
    // gives 402,653,184 bytes here and 3,145,728 for the blocks. The blocks count the full width
    // and height, not the reduced size or the slice.
    const std::uint64_t samples = product({n(outW), n(rows), n(components), 8});
    const std::uint64_t blocks = product({n(width), n(height), n(components)}) / 16;
    return samples > std::numeric_limits<std::uint64_t>::max() - blocks ? std::numeric_limits<std::uint64_t>::max()
                                                                         : samples + blocks;
}

// Why the decoder failed, in its own words after ours. A stream that stops
// inside a tile part is told as the data ending, with the bytes there are.
std::string DecoderCause(TIEJ2000Decoder& dec, std::string_view ours, IESize bytes) {
    // The text may be null, which a std::string must not be built from. The search below depends
    // on the wording of the library: a truncated stream reported in other words gets the caller's
    // general message instead.
    const std::string said = dec.error_text() ? dec.error_text() : "";
    const bool cut = said.find("stream length") != std::string::npos || said.find("too short") != std::string::npos;
    if (cut)
        return "the JPEG 2000 data ends before the image is complete (" + std::to_string(bytes) +
               " bytes): " + said;
    return std::string(ours) + (said.empty() ? std::string() : ": " + said);
}

// The reduction: asked for, or the largest that keeps the size the
// caller asked for (none when it asked for none), as far as the code
// stream has resolutions for it.
std::int32_t ChooseReduce(TIEJ2000Decoder& dec, const TIOParams& params, std::int32_t width, std::int32_t height) {
    // Width and Height of params still hold the caller's request here. For a 4000 x 3000 image and
    // a request of 900 x 900 the ratios are 4.44 and 3.33; the smaller one keeps both sides large
    // enough, its log2 of 1.74 is cut to 1, and the result is 2000 x 1500. A ratio below 1 means
    // the image is already smaller than asked, so it stays unreduced.
    std::int32_t reduce = params.J2000_Reduce();
    if (reduce == -1) {
        reduce = 0;
        if (params.Width() > 0 && params.Height() > 0) {
            const double ratio = std::min(static_cast<double>(width) / params.Width(),
                                          static_cast<double>(height) / params.Height());
            if (ratio >= 1) reduce = std::min(ieTrunc32(std::log2(ratio)), kMaxReduce);
        }
    }
    // Explicit requests are bounded too: 9 becomes 5 and -3 becomes 0. The loop then steps down
    // until the decoder accepts a level, and 0 needs no call.
    reduce = std::clamp(reduce, 0, kMaxReduce);
    while (reduce > 0 && dec.set_reduce(reduce) != IECL_OK) --reduce;
    return reduce;
}

// The row step: the image decoded a slice of rows at a time, each row
// copied with its alpha while the slice has one. False when the page failed.
bool DecodeJ2000Slices(TIEJ2000Decoder& dec, TIEBitmap& bitmap, TIEBitmap* alphaPlane, std::int32_t slice,
                       IESize left, TProgressRec& progress, bool& regionAlpha) {
    // The bitmap already has the reduced size, so the regions below are given in reduced rows. An
    // abort ends both loops and still returns true; false is kept for decoder failures.
    const std::int32_t outW = bitmap.Width(), outH = bitmap.Height();
    const std::int32_t slices = outH / slice;
    progress.per1 = 100.0 / outH;
    progress.val = 0;
    std::int32_t last = -1;
    for (std::int32_t j = 0; j < slices && !progress.IsAborting(); ++j) {
        // The last slice takes the remainder: 1000 rows in slices of 333 give 0 to 333, 333 to 666
        // and 666 to 1000.
        const std::int32_t y0 = j * slice, y1 = j == slices - 1 ? outH : (j + 1) * slice;
        std::int32_t has = 0;
        if (dec.decode_region(0, y0, outW, y1, &has) != IECL_OK)
            return progress.Fail(DecoderCause(dec,
                                              slices == 1 ? std::string("the JPEG 2000 data cannot be decoded")
                                                          : "the JPEG 2000 data of rows " + std::to_string(y0) +
                                                                " to " + std::to_string(y1) + " cannot be decoded",
                                              left)),
                   false;
        // Set anew for each slice, so the caller sees the answer for the last one decoded.
        regionAlpha = has != 0 && alphaPlane != nullptr;
        for (std::int32_t y = y0; y < y1 && !progress.IsAborting(); ++y) {
            // The decoder counts rows from the top of the slice, the bitmap from the top of the
            // image.
            if (dec.copy_row(y - y0, bitmap.GetScanLine(y), regionAlpha ? alphaPlane->GetScanLine(y) : nullptr) !=
                IECL_OK)
                return progress.Fail("the JPEG 2000 decoder gave no row " + std::to_string(y)), false;
            progress.val = y + 1;
            progress.ReportChanged(last);
        }
    }
    return true;
}

}  // namespace

void IEJ2000ReadStream(TIEStream& stream, TIEBitmap* bitmap, TIOParams& params, TProgressRec& progress,
                       bool paramsOnly) {
    TCLRef<TIECodecLib> libRef;
    TIECodecLib* lib = IEAcquireCodecLib<EIEJPEG2000Exception>(libRef);
    // The start is kept for the failure reports, and the bytes left later bound how large an image
    // this data may claim.
    const IESize start = stream.Position();
    const IESize left = std::max<IESize>(0, stream.Size() - start);
    const std::int32_t format = IEIsJP2Stream(stream) ? kFormatJP2 : IEIsJ2KStream(stream) ? kFormatCodeStream : -1;
    if (format < 0) return progress.Fail("neither a JPEG 2000 file nor a code stream", start);

    TCLRef<TIEJ2000Decoder> dec;
    TCLRef<TIECLStream> libStream;
    if (lib->new_j2000_decoder(dec.out()) != IECL_OK || !dec) return progress.Fail("cannot create the JPEG 2000 decoder");
    if (!IENewCodecLibStream(lib, stream, libStream) || dec->set_option(2) != IECL_OK ||
        dec->set_input(libStream.get()) != IECL_OK)
        return progress.Fail("cannot give the JPEG 2000 decoder its stream");
    std::int32_t width = 0, height = 0, components = 0, bits = 0, rowBits = 0, color = 0, alpha = 0, ok = 0;
    const TIECLStatus header =
        dec->read_header(format, &width, &height, &components, &bits, &rowBits, &color, &alpha, &ok);
    // A layout the decoder does not decode is told as it says it.
    if (header == IECL_NOTIMPL && dec->error_text() && *dec->error_text())
        return progress.Fail(dec->error_text(), start);
    // Both the call status and the separate ok flag have to agree before the reported values are
    // used.
    if (header != IECL_OK || !ok)
        return progress.Fail(DecoderCause(*dec.get(), "the JPEG 2000 header cannot be read", left), start);

    const auto& settings = IEGlobalSettings();
    params.SetImageCount(1);
    params.SetBitsPerSample(bits);
    // Alpha is not counted as a sample here; it goes to its own plane.
    params.SetSamplesPerPixel(components - (alpha ? 1 : 0));
    // The resolution comes from the global defaults, not from the stream.
    params.SetDpiX(settings.DefaultDPIX());
    params.SetDpiY(settings.DefaultDPIY());
    params.FreeColorMap();
    // The original size is the full one. Width and Height must wait until ChooseReduce has read
    // the request they hold.
    params.SetOriginalWidth(width);
    params.SetOriginalHeight(height);
    params.SetJ2000_ColorSpace(color == kColorGray ? ioJ2000_GRAYLEV : color == kColorYCbCr ? ioJ2000_YCbCr : ioJ2000_RGB);

    const std::int32_t reduce = ChooseReduce(*dec.get(), params, width, height);
    // Divides by 2^reduce and rounds up: a width of 1001 at reduce 2 gives (1001 + 3) >> 2 = 251.
    // The 64-bit sum keeps widths near 2^31 from overflowing.
    const std::int32_t outW = static_cast<std::int32_t>((std::int64_t{width} + (1 << reduce) - 1) >> reduce);
    const std::int32_t outH = static_cast<std::int32_t>((std::int64_t{height} + (1 << reduce) - 1) >> reduce);
    params.SetWidth(outW);
    params.SetHeight(outH);
    if (paramsOnly || bitmap == nullptr) return;

    // One or two components give a grey format when the row depth is 1, 8 or 16. Three or more
    // give 48 bits for 16-bit rows and 24 bits otherwise.
    TIEPixelFormat pf = ie24RGB;
    if (components <= 2)
        pf = rowBits == 1 ? ie1g : rowBits == 8 ? ie8g : rowBits == 16 ? ie16g : ie24RGB;
    else if (rowBits == 16)
        pf = ie48RGB;
    // Rows of the chosen format, plus one byte a pixel for alpha. The comparison with the cap
    // comes before any allocation, so a short stream that declares a huge size is turned away by
    // its header alone.
    const std::int64_t need = IEBitmapRowLen(outW, IEBitsPerPixelOf(pf), 32) * outH +
                              (alpha ? std::int64_t{outW} * outH : 0);
    const std::int64_t cap = IEDecodeCap(left);
    if (need > cap)
        return progress.Fail("the JPEG 2000 image's " + std::to_string(outW) + " x " + std::to_string(outH) +
                             " pixels need " + std::to_string(need) + " bytes, more than its data can hold");
    const std::int32_t slice = SliceHeight(outW, outH, IEChannelsPerPixelOf(pf), settings.JPEG2000SliceMemoryThreshold());
    // Depends on the slice height, so it has to follow SliceHeight. An empty refusal string means
    // that the page and the library's share are accepted together.
    const std::uint64_t libraryBytes = J2000LibraryBytes(width, height, outW, slice, components);
    if (std::string refusal = IEPageMemoryRefusal(outW, outH, static_cast<std::uint64_t>(need), libraryBytes);
        !refusal.empty())
        return progress.Fail(std::move(refusal));
    // A named local on purpose: it lives until the function returns and so covers the whole
    // decoding.
    const TIEPixelMemoryClaim libraryClaim(libraryBytes);
    if (!bitmap->Allocate(outW, outH, pf)) return progress.Fail("cannot allocate the JPEG 2000 image");
    TIEBitmap* alphaPlane = alpha ? bitmap->AlphaChannel() : nullptr;

    bool regionAlpha = false;
    if (!DecodeJ2000Slices(*dec.get(), *bitmap, alphaPlane, slice, left, progress, regionAlpha)) return;
    // The plane was requested because the header announced alpha. If the decoded data brought
    // none, it is removed rather than left with unset values.
    if (alphaPlane) {
        if (regionAlpha)
            alphaPlane->SyncFull();
        else
            bitmap->RemoveAlphaChannel(false);
    }
    // Callers that did not ask for native formats get 8 bits a sample: ie16g becomes ie8g and
    // ie48RGB becomes ie24RGB.
    if (!params.NativePixelFormat() && pf != ie1g && pf != ie8g && pf != ie24RGB)
        bitmap->SetPixelFormat(pf == ie16g ? ie8g : ie24RGB);
}

void IEJ2000WriteStream(TIEStream& stream, TIEBitmap& bitmap, TIOParams& params, TProgressRec& progress,
                        bool codeStream) {
    TCLRef<TIECodecLib> libRef;
    TIECodecLib* lib = IEAcquireCodecLib<EIEJPEG2000Exception>(libRef);
    const std::int32_t width = bitmap.Width(), height = bitmap.Height();
    if (width <= 0 || height <= 0) return progress.Fail("the image to write as JPEG 2000 is empty");
    // A bare code stream lacks the JP2 box that names the colour space. The change is made in
    // params itself, so the caller sees it afterwards.
    if (codeStream && params.J2000_ColorSpace() == ioJ2000_YCbCr) params.SetJ2000_ColorSpace(ioJ2000_RGB);

    const TIEPixelFormat pf = bitmap.PixelFormat();
    const std::int32_t bps = params.BitsPerSample();
    // A format that already suits the colour space is kept whatever BitsPerSample says, so an
    // ie48RGB bitmap stays at 48 bits. Otherwise BitsPerSample decides: for grey, 1 gives ie1g, 2
    // to 8 give ie8g and more gives ie16g. YCbCr is fed from ie24RGB in every case.
    TIEPixelFormat want = pf;
    std::int32_t color = kColorRGB;
    switch (params.J2000_ColorSpace()) {
        case ioJ2000_GRAYLEV:
            color = kColorGray;
            if (pf != ie1g && pf != ie8g && pf != ie16g) want = bps == 1 ? ie1g : bps <= 8 ? ie8g : ie16g;
            break;
        case ioJ2000_YCbCr:
            color = kColorYCbCr;
            want = ie24RGB;
            break;
        default:
            if (pf != ie24RGB && pf != ie48RGB) want = bps <= 8 ? ie24RGB : ie48RGB;
            break;
    }
    // Conversion happens on a copy, so the caller's bitmap keeps its format. The copy must outlive
    // work, which may point into it.
    std::unique_ptr<TIEBitmap> copy;
    TIEBitmap* work = &bitmap;
    if (want != pf) {
        if (bps > 16) return progress.Fail("JPEG 2000 images hold at most 16 bits a sample");
        copy = std::make_unique<TIEBitmap>();
        copy->AssignEx(&bitmap, false);
        copy->SetPixelFormat(want);
        work = copy.get();
    }
    // Bits of one sample: 48 / 3 = 16 or 24 / 3 = 8 for RGB, and the whole pixel for grey.
    const std::int32_t bits = color == kColorYCbCr ? 8
                              : color == kColorGray ? IEBitsPerPixelOf(work->PixelFormat())
                                                    : IEBitsPerPixelOf(work->PixelFormat()) / 3;
    // Taken from the original bitmap even when work is the converted copy.
    TIEBitmap* alpha = bitmap.AlphaChannelOpt();

    // Tiles under the memory threshold, of even sides.
    const std::int64_t threshold = IEGlobalSettings().JPEG2000SliceMemoryThreshold();
    const std::int64_t channels = work->ChannelCount() + (alpha ? 1 : 0);
    std::int64_t tw = width, th = height;
    // Both sides shrink together. A 4000 x 3000 image with 3 channels needs 144,000,000 bytes;
    // under a threshold of 50,000,000 halving suffices, as 2000 x 1500 needs 36,000,000. Without a
    // threshold, or below it, the image is one tile.
    if (threshold >= 1 && std::int64_t{width} * height * channels * 4 > threshold) {
        for (std::int32_t i = 2;; ++i) {
            tw = std::max(1, width / i);
            th = std::max(1, height / i);
            if (tw * th * channels * 4 < threshold || (tw == 1 && th == 1)) break;
        }
        // Odd sides go up by one, 333 to 334, so that tile borders fall on even coordinates, where
        // components halved by subsampling have their samples.
        tw += tw & 1;
        th += th & 1;
    }

    TCLRef<TIEJ2000Image> image;
    std::int32_t created = 0;
    if (lib->new_j2000_image(width, height, color, bits, alpha ? 1 : 0, params.J2000_SubSamplingH() == 2 ? 1 : 0,
                             params.J2000_SubSamplingV() == 2 ? 1 : 0, static_cast<std::int32_t>(tw),
                             static_cast<std::int32_t>(th), image.out()) != IECL_OK ||
        !image || image->created(&created) != IECL_OK || !created)
        return progress.Fail("cannot create the JPEG 2000 image");
    TCLRef<TIEJ2000Encoder> enc;
    if (lib->new_j2000_encoder(enc.out()) != IECL_OK || !enc) return progress.Fail("cannot create the JPEG 2000 encoder");
    TIEJ2000Encoder* e = enc.get();
    if (params.J2000_Quality() != 100) e->set_quality(0, static_cast<float>(params.J2000_Quality()));
    // A rate of 1 passes 0, a rate of 0.25 passes 75. Lossy coding is switched on as soon as
    // either rate or quality is below its maximum.
    e->set_rate(0, static_cast<float>(100 - params.J2000_Rate() * 100));
    if (params.J2000_Rate() < 1 || params.J2000_Quality() < 100) e->set_lossy(-1);
    // Other ScalableBy values leave the encoder's own progression in place.
    if (params.J2000_ScalableBy() == ioJ2000_Rate) e->set_progression(0);
    if (params.J2000_ScalableBy() == ioJ2000_Resolution) e->set_progression(1);
    TCLRef<TIECLStream> out;
    std::int32_t ok = 0;
    if (!IENewCodecLibStream(lib, stream, out) || e->set_image(image.get()) != IECL_OK ||
        e->set_output(out.get()) != IECL_OK || e->start(codeStream ? kFormatCodeStream : kFormatJP2, &ok) != IECL_OK ||
        !ok)
        return progress.Fail("the JPEG 2000 encoder cannot start");

    std::int32_t tiles = 0;
    e->tile_count(&tiles);
    // Each tile counts as th rows, even a shorter one at the bottom. With 4 tiles of 1500 rows,
    // row 750 of tile 2 is 3750 of 6000, or 62.5 percent.
    progress.per1 = 100.0 / (static_cast<double>(tiles) * static_cast<double>(th));
    std::int32_t last = -1;
    for (std::int32_t t = 0; t < tiles && !progress.IsAborting(); ++t) {
        std::int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        if (e->tile_rect(t, &x0, &y0, &x1, &y1) != IECL_OK) return progress.Fail("the JPEG 2000 encoder lost a tile");
        const std::int32_t tileH = y1 - y0;
        for (std::int32_t k = 0; k < tileH && !progress.IsAborting(); ++k) {
            // The row index k is relative to the tile, while the scan lines are those of the whole
            // image and x0 tells where the tile starts in them.
            if (image->fill_row(k, work->GetScanLine(y0 + k), alpha ? alpha->GetScanLine(y0 + k) : nullptr, x0, y0,
                                x1 - x0, tileH) != IECL_OK)
                return progress.Fail("the JPEG 2000 image cannot take a row");
            progress.val = static_cast<std::int32_t>(t * th + k);
            progress.ReportChanged(last);
        }
        std::int32_t written = 0;
        // Comes after all rows of tile t and before the first row of the next, since the same
        // image object takes the rows of each tile in turn.
        if (e->write_tile(t, &written) != IECL_OK || !written)
            return progress.Fail("the JPEG 2000 encoder cannot write tile " + std::to_string(t));
    }
    // An aborted write returns without calling finish and without adding a failure of its own.
    if (progress.IsAborting()) return;
    std::int32_t finished = 0;
    if (e->finish(&finished) != IECL_OK || !finished) progress.Fail("the JPEG 2000 encoder cannot finish");
}

// ---- installation

namespace {

// Adapts the writer to the table's signature, which passes a codec number: 1 selects the bare code
// stream, any other value JP2.
void WriteForIO(TIEStream& stream, TIEBitmap& bitmap, TIOParams& params, TProgressRec& progress, std::int32_t codec) {
    IEJ2000WriteStream(stream, bitmap, params, progress, codec == 1);
}

}  // namespace

void IEInstallJ2000Codec() {
    // The reader already has the signature the table expects and goes in directly.
    IECodecBridges().ReadJ2000Stream = &IEJ2000ReadStream;
    IECodecWriters().WriteJ2000Stream = &WriteForIO;
}

}  // namespace ie
