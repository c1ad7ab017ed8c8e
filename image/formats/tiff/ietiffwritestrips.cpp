// Strip encoding of the TIFF page writer: strip layout, stored rows built one
// at a time from the working image, and the coder of the page's compression.
#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "image/buffer/iebitmap.h"
#include "image/buffer/iecolorspace.h"
#include "image/buffer/ieexception.h"
#include "image/buffer/iesettings.h"
#include "image/formats/bridges/iecodecwriters.h"
#include "image/formats/jpeg/iejpeg.h"
#include "image/formats/tiff/codec/ieccitt.h"
#include "image/formats/tiff/codec/iedeflate.h"
#include "image/formats/tiff/codec/ielzw.h"
#include "image/formats/tiff/codec/iepackbits.h"
#include "image/formats/tiff/codec/iepredictor.h"
#include "image/formats/tiff/codec/iescratch.h"
#include "image/formats/tiff/ietiffwrite.h"
#include "image/io/ietiffifd.h"
#include "image/io/ietifftags.h"
#include "image/io/ioparams.h"
#include "image/proc/iebandrunner.h"
#include "image/proc/iequantizer.h"

namespace ie {

namespace {

// Rows of about this many bytes make one strip by default.
constexpr IESize kStripBytes = 0x80000;

// Builds the stored form of one image row.
class TStoredRow {
public:
    // Sizes are worked out once here, so the context's Photomet, BitsPerSample and hasalpha must
    // be final before a row object is made. The image and the context are held by reference and
    // must outlive it.
    TStoredRow(TIEBitmap& image, TTIFFWriterContext& ctx)
        : fImage(image), fCtx(ctx), fWidth(image.Width()), fFormat(image.PixelFormat()) {
        fColourSamples = IETIFFStoredColourSamples(ctx.Photomet, fFormat);
        const std::int64_t samples = fColourSamples + (ctx.hasalpha ? 1 : 0);
        // One bit per pixel whatever BitsPerSample says, rounded up to whole bytes: 10 pixels take
        // (10 + 7) / 8 = 2 bytes. The other formats round up the same way, so 5 one-sample pixels
        // of 4 bits give (20 + 7) / 8 = 3 bytes.
        if (fFormat == ie1g)
            fBytes = (static_cast<IESize>(fWidth) + 7) / 8;
        else
            fBytes = (static_cast<IESize>(fWidth) * samples * ctx.BitsPerSample + 7) / 8;
        // The four bytes past fBytes are spare room. Bytes() does not count them, so they do not
        // reach a coder.
        fRow.assign(static_cast<std::size_t>(fBytes) + 4, 0);
        if (fFormat == ie24RGB && (ctx.Photomet == ioTIFF_CMYK || ctx.Photomet == ioTIFF_CIELAB))
            fScratch.resize(static_cast<std::size_t>(fWidth) * 4);
        // A conversion function set in the global settings takes precedence. With the built-in one
        // as fallback, Build can call fConvert without a null test.
        fConvert = IEGlobalSettings().ConvertColorFunction();
        if (fConvert == nullptr) fConvert = &IEConvertColorRow;
    }

    IESize Bytes() const noexcept { return fBytes; }
    const std::uint8_t* Data() const noexcept { return fRow.data(); }
    // Whether rows may be built on several threads at once: colour turned
    // into palette indexes, ink or Lab goes through a quantiser or a colour
    // transform that may keep state of its own.
    bool ThreadSafe() const noexcept { return fFormat != ie24RGB || fCtx.Photomet == ioTIFF_RGB; }

    // Fills fRow with the stored form of row r. Each call overwrites the row before it, so the
    // caller must have coded Data() before building the next one. The row must lie within the
    // image.
    void Build(std::int32_t r) {
        const std::uint8_t* src = SourceRow(r);
        // The channel is used without a null test because hasalpha is set from IETIFFStoresAlpha,
        // which is true only when the bitmap has an alpha channel.
        const std::uint8_t* alpha = fCtx.hasalpha ? fImage.AlphaChannelOpt()->GetScanLine(r) : nullptr;
        std::uint8_t* out = fRow.data();
        const auto w = static_cast<std::size_t>(fWidth);
        const bool grayOrPalette = IETIFFIsOneSamplePhotomet(fCtx.Photomet);
        switch (fFormat) {
            case ie1g:
                if (fCtx.InvertBits)
                    for (IESize i = 0; i < fBytes; ++i) out[i] = static_cast<std::uint8_t>(~src[i]);
                else
                    std::memcpy(out, src, static_cast<std::size_t>(fBytes));
                return;
            case ie8p:
            case ie8g:
                if (fFormat == ie8p && fCtx.Photomet != ioTIFF_RGBPALETTE) {
                    // A gray palette is stored as the gray values it stands for.
                    const TRGB* pal = fImage.PaletteBuffer();
                    // Only the red component is read, which is enough because a gray entry has
                    // three equal ones.
                    for (std::size_t x = 0; x < w; ++x) out[x] = pal[src[x]].r;
                } else {
                    std::memcpy(out, src, w);
                }
                return;
            case ie16g:
                if (fCtx.BitsPerSample == 8) {
                    for (std::size_t x = 0; x < w; ++x) {
                        std::uint16_t v;
                        std::memcpy(&v, src + 2 * x, 2);
                        // Keeps the high byte and drops the low one without rounding: 0x12FF
                        // becomes 0x12.
                        out[x] = static_cast<std::uint8_t>(v >> 8);
                    }
                } else {
                    StoreWords(src, w, out);
                }
                return;
            case ie32f:
                std::memcpy(out, src, w * 4);
                return;
            case ieCMYK:
                for (std::size_t x = 0; x < w; ++x) {
                    // Stored ink is the complement of the engine's CMYK sample, so 255 is written
                    // as 0. The alpha byte that follows is written as it is.
                    for (int c = 0; c < 4; ++c) *out++ = static_cast<std::uint8_t>(~src[4 * x + c]);
                    if (alpha) *out++ = alpha[x];
                }
                return;
            case ie48RGB:
                if (!alpha) {
                    StoreWords(src, w * 3, out);
                } else {
                    for (std::size_t x = 0; x < w; ++x) {
                        StoreWords(src + 6 * x, 3, out);
                        // Multiplying by 257 repeats the byte in both halves and maps the 8-bit
                        // range onto the full 16-bit one: 0x80 becomes 0x8080 and 255 becomes
                        // 65535.
                        const auto a = static_cast<std::uint16_t>(alpha[x] * 257);
                        out[6] = static_cast<std::uint8_t>(a);
                        out[7] = static_cast<std::uint8_t>(a >> 8);
                        out += 8;
                    }
                }
                return;
            case ie24RGB:
                // For a one-sample page each colour pixel is reduced to a quantiser index, so the
                // context's qt must be set before such a row is built.
                if (grayOrPalette) {
                    BuildIndexRow(reinterpret_cast<const TRGB*>(src), out);
                } else if (fCtx.Photomet == ioTIFF_CMYK) {
                    // The converted pixels go to fScratch first, because they are inverted on the
                    // way out and may have alpha bytes put between them, which leaves no fixed
                    // place for them in the row.
                    fConvert(src, iecmsBGR, fScratch.data(), iecmsCMYK, fWidth, fCtx.RefParams);
                    for (std::size_t x = 0; x < w; ++x) {
                        for (int c = 0; c < 4; ++c) *out++ = static_cast<std::uint8_t>(255 - fScratch[4 * x + c]);
                        if (alpha) *out++ = alpha[x];
                    }
                } else if (fCtx.Photomet == ioTIFF_CIELAB) {
                    fConvert(src, iecmsBGR, out, iecmsCIELab, fWidth, fCtx.RefParams);
                } else if (alpha) {
                    // Engine pixels hold blue first and TIFF wants red first, so bytes 2, 1, 0 of
                    // each pixel are written in that order, followed by its alpha.
                    for (std::size_t x = 0; x < w; ++x) {
                        out[0] = src[3 * x + 2];
                        out[1] = src[3 * x + 1];
                        out[2] = src[3 * x];
                        out[3] = alpha[x];
                        out += 4;
                    }
                } else {
                    IECopyRGBSwapped(out, src, fWidth);
                    // Differencing runs in place on the swapped row, each sample against the same
                    // channel of the pixel to its left: reds of 10, 12, 15 become 10, 2, 3.
                    // Changing fRow does no harm, since the next Build fills it anew from the
                    // source.
                    if (fCtx.Predictor == 2)
                        IETIFFApplyPredictor(out, static_cast<std::uint64_t>(fBytes), w, 3, 8, false);
                }
                return;
            default:
                throw EIEException("Unsupported pixel format");
        }
    }

private:
    // Rows of a page held in a viewed temporary file are read through the
    // file, a chunk of rows at a time: the view's pages, written through
    // the file too, would each cost a fault as this process first reads
    // them, which on some virtual machines costs more than the row's
    // whole conversion.
    static constexpr IESize kChunkBytes = IESize{1} << 20;
    // Returns row r either straight from the bitmap or from the chunk read last. The pointer into
    // the chunk holds only until a later call refills it, so Build uses it up before asking for
    // another row.
    const std::uint8_t* SourceRow(std::int32_t r) {
        if (!fImage.FileViewed()) return fImage.GetScanLine(r);
        // fChunkRows starts at 0, so the first call fails this test and reads. Rows asked for in
        // ascending order then cost one read per chunk.
        if (r < fChunkFirst || r >= fChunkFirst + fChunkRows) {
            const IESize len = fImage.RowLen();
            // Whole rows that fit in the chunk size, but at least one and not past the last row:
            // with rows of 3000 bytes, 1048576 / 3000 gives 349 rows. A row longer than the chunk
            // size is read alone.
            const auto rows = static_cast<std::int32_t>(
                std::clamp<IESize>(kChunkBytes / std::max<IESize>(len, 1), 1, fImage.Height() - r));
            fChunk.resize(static_cast<std::size_t>(rows * len));
            if (!fImage.ReadRowsBesideView(r, rows, fChunk.data())) {
                // The buffer no longer holds known rows after a failed read, so it is marked
                // empty. This row comes from the bitmap's own scan line, and the next call tries
                // the file again.
                fChunkRows = 0;
                return fImage.GetScanLine(r);
            }
            fChunkFirst = r;
            fChunkRows = rows;
        }
        return fChunk.data() + static_cast<std::size_t>(r - fChunkFirst) * static_cast<std::size_t>(fImage.RowLen());
    }

    // 16-bit samples in little-endian file order, whatever the host.
    static void StoreWords(const std::uint8_t* src, std::size_t count, std::uint8_t* out) {
        // Each word is copied out with memcpy because src need not be aligned for 16-bit access.
        // The shifts then fix the byte order: 0x1234 is written as 0x34, 0x12.
        for (std::size_t i = 0; i < count; ++i) {
            std::uint16_t v;
            std::memcpy(&v, src + 2 * i, 2);
            out[2 * i] = static_cast<std::uint8_t>(v);
            out[2 * i + 1] = static_cast<std::uint8_t>(v >> 8);
        }
    }

    // Quantiser indexes of a colour row, at the page's bits per sample.
    void BuildIndexRow(const TRGB* px, std::uint8_t* out) {
        // Three layouts: one byte per index, one little-endian word per index, or several indexes
        // packed into a byte with the leftmost pixel in the highest bits.
        const std::int32_t bits = fCtx.BitsPerSample;
        const auto w = static_cast<std::size_t>(fWidth);
        const TIEQuantizer& qt = *fCtx.qt;
        if (bits == 8) {
            for (std::size_t x = 0; x < w; ++x) out[x] = static_cast<std::uint8_t>(qt.GetRGBIndex(px[x]));
        } else if (bits == 16) {
            for (std::size_t x = 0; x < w; ++x) {
                // As with alpha, 257 spreads an index of 0 to 255 over the 16-bit range, so 255
                // becomes 65535.
                const auto v = static_cast<std::uint16_t>(qt.GetRGBIndex(px[x]) * 257);
                out[2 * x] = static_cast<std::uint8_t>(v);
                out[2 * x + 1] = static_cast<std::uint8_t>(v >> 8);
            }
        } else {
            // The packed indexes are ORed in below, so bits left from the previous row must be
            // cleared first.
            std::memset(out, 0, static_cast<std::size_t>(fBytes));
            // Cuts an index to the bits it has room for, so that a larger one cannot spill into
            // its neighbour: 4 bits give a mask of 15.
            const std::uint32_t mask = (1u << bits) - 1;
            std::size_t bit = 0;
            for (std::size_t x = 0; x < w; ++x, bit += static_cast<std::size_t>(bits)) {
                const std::uint32_t v = static_cast<std::uint32_t>(qt.GetRGBIndex(px[x])) & mask;
                // With 4 bits, pixel 0 is shifted by 8 - 4 - 0 = 4 into the high half of byte 0,
                // and pixel 1, at bit 4, by 0 into the low half. The width must divide 8, as 1, 2
                // and 4 do; otherwise an index would straddle two bytes and the shift would go
                // negative.
                out[bit >> 3] |= static_cast<std::uint8_t>(v << (8 - bits - (bit & 7)));
            }
        }
    }

    TIEBitmap& fImage;
    TTIFFWriterContext& fCtx;
    std::int32_t fWidth;
    TIEPixelFormat fFormat;
    std::int32_t fColourSamples = 1;
    IESize fBytes = 0;
    std::vector<std::uint8_t> fRow;
    // Holds converted CMYK pixels, four bytes each, before they are inverted into fRow.
    std::vector<std::uint8_t> fScratch;
    TIEConvertColorFunction fConvert = nullptr;
    TIEFillBytes fChunk;
    // The chunk covers rows fChunkFirst to fChunkFirst + fChunkRows - 1; a count of 0 means that
    // it holds nothing.
    std::int32_t fChunkFirst = 0, fChunkRows = 0;
};

// T4Options matters for Group 3 only, where bit 0 selects two-dimensional coding. Group 4 is
// reached through the default case, so callers must pass a fax compression.
TIECCITTScheme CCITTScheme(const TTIFFWriterContext& ctx) {
    switch (ctx.Compression) {
        case IETIFFCOMPRESSION_CCITTRLE:
            return TIECCITTScheme::ccMH;
        case IETIFFCOMPRESSION_CCITTFAX3:
            return (ctx.T4Options & 1) ? TIECCITTScheme::ccT4TwoD : TIECCITTScheme::ccT4OneD;
        default: return TIECCITTScheme::ccT6;
    }
}

// Offsets and counts are stored as 32-bit values.
std::uint32_t StripValue(IESize v, bool& aborting) {
    // A value above 4294967295 cannot be stored in the tag, so the write is aborted and 0 returned
    // as a filler. The flag is only ever raised here, so an earlier failure is kept.
    if (v < 0 || v > static_cast<IESize>(std::numeric_limits<std::uint32_t>::max())) {
        aborting = true;
        return 0;
    }
    return static_cast<std::uint32_t>(v);
}

// Called once all strips are out, when their positions and sizes are known. Offsets and counts are
// paired by index, and the shorter list sets the number written, so both tags have the same
// length.
void AddStripTags(TIEStream& stream, TIETIFFIFDWriter& ifd, std::uint32_t rowsPerStrip,
                  const std::vector<std::uint32_t>& offsets, const std::vector<std::uint32_t>& counts,
                  bool& aborting) {
    ifd.WriteSingleLong(IETIFFTAG_ROWSPERSTRIP, rowsPerStrip);
    const auto n = static_cast<std::int32_t>(std::min(offsets.size(), counts.size()));
    ifd.WriteMultiLongEx(stream, IETIFFTAG_STRIPOFFSETS, offsets.data(), n, aborting);
    ifd.WriteMultiLongEx(stream, IETIFFTAG_STRIPBYTECOUNTS, counts.data(), n, aborting);
}

// The most stored-row bytes whose strips are coded at once on threads.
constexpr IESize kThreadedChunkBytes = IESize{64} << 20;

// Workers call GetScanLine at the same time, so bitmaps that are kept in a file or are virtual are
// left to the one-thread loop.
bool RowsSharable(const TIEBitmap& b) noexcept { return b.Location() != ieFile && !b.IsVirtual(); }

// LZW strips coded on worker threads, each into memory with a coder of its
// own, and written in order by the calling thread: the coder is most of a
// page's save, and a fresh coder per strip gives the very bytes the loop of
// IETIFFWriteStrips gives. Strips are taken in chunks, so that no more than
// about kThreadedChunkBytes of rows are held coded at a time. False, with
// nothing written, when the page is not for threads.
bool WriteLZWStripsThreaded(TIEStream& stream, TIEBitmap& bitmap, TTIFFWriterContext& ctx, TProgressRec& progress,
                            std::int64_t rowsPerStrip, std::vector<std::uint32_t>& offsets,
                            std::vector<std::uint32_t>& counts, bool& aborting) {
    const std::int32_t height = bitmap.Height();
    // Rounds up so that leftover rows get a strip: 100 rows at 30 per strip make 129 / 30 = 4
    // strips, the last with 10 rows. An empty image gives 0 and is turned away below.
    const std::int64_t strips = height <= 0 ? 0 : (height + rowsPerStrip - 1) / rowsPerStrip;
    // Only the built-in coder is used on threads. Any other function in LZWCompFunc must be called
    // by the ordinary loop, and a single strip leaves nothing to share out.
    if (ctx.Compression != IETIFFCOMPRESSION_LZW || ctx.LZWCompFunc != &IETIFFLZWCompress || strips < 2)
        return false;
    const TIEBitmap* alpha = ctx.hasalpha ? bitmap.AlphaChannelOpt() : nullptr;
    // Build reads the alpha rows in the workers too, so the alpha bitmap has to meet the same
    // condition as the image.
    if (!RowsSharable(bitmap) || (alpha && !RowsSharable(*alpha))) return false;
    const std::int64_t threads = std::min<std::int64_t>(IEGetProcessingThreadCount(bitmap.Width(), height), strips);
    if (threads < 2) return false;
    // Made only to ask for the thread safety and the row size; no row is built with it.
    const TStoredRow probe(bitmap, ctx);
    if (!probe.ThreadSafe()) return false;
    const IESize rowBytes = probe.Bytes();
    // With strips of 512 KiB, 64 MiB gives chunks of 128 strips. The lower bound of one strip per
    // thread keeps every worker busy when strips are very large, at the price of more memory, and
    // the inner maximum avoids a division by zero.
    const std::int64_t chunk =
        std::max<std::int64_t>(threads, kThreadedChunkBytes / std::max<IESize>(rowBytes * rowsPerStrip, 1));

    TIEStreamSink sink(stream);
    std::vector<std::vector<std::uint8_t>> coded;
    for (std::int64_t first = 0; first < strips && !aborting; first += chunk) {
        const auto n = static_cast<std::int32_t>(std::min(chunk, strips - first));
        // All slots exist before the workers start, and each strip touches only its own, so the
        // outer vector does not move and needs no lock.
        coded.assign(static_cast<std::size_t>(n), {});
        const auto firstRow = [&](std::int32_t k) { return (first + k) * rowsPerStrip; };
        const auto code = [&](std::int32_t k) {
            // Each strip builds its rows in an object of its own, because Build overwrites the
            // object's buffer and would mix up rows shared between threads.
            TStoredRow row(bitmap, ctx);
            const std::int64_t end = std::min<std::int64_t>(firstRow(k) + rowsPerStrip, height);
            // At most one 12-bit code per byte and a Clear per 3,836 codes:
            // room for the whole strip up front, so that it is never copied
            // to a larger buffer.
            const std::int64_t raw = (end - firstRow(k)) * rowBytes;
            std::vector<std::uint8_t>& bytes = coded[static_cast<std::size_t>(k)];
            // A strip of 524288 raw bytes reserves 786432 for the 12-bit codes, 512 for the Clear
            // codes and 16 to spare: 786960 bytes.
            bytes.reserve(static_cast<std::size_t>((raw * 3 + 1) / 2 + raw / 1024 + 16));
            TIEVectorSink out(bytes);
            TIETIFFLZWEncodeHandle lzw;
            bool failed = false;  // a vector takes every byte
            for (std::int64_t r = firstRow(k); r < end; ++r) {
                row.Build(static_cast<std::int32_t>(r));
                IETIFFLZWCompress(row.Data(), static_cast<std::uint64_t>(row.Bytes()), out, lzw, failed);
            }
            // A null row of length 0 tells the coder that the strip is complete, so that it writes
            // out what it still holds.
            IETIFFLZWCompress(nullptr, 0, out, lzw, failed);
        };
        const auto write = [&](std::int32_t k) {
            // Once a write has failed, the remaining strips of the chunk are skipped, and the
            // outer loop then starts no further chunk.
            if (aborting) return;
            if (progress.fOnProgress)
                progress.fOnProgress(progress.Sender, static_cast<std::int32_t>(firstRow(k) * 100 / height));
            std::vector<std::uint8_t>& bytes = coded[static_cast<std::size_t>(k)];
            // The position is taken before writing and recorded only after success, so a strip
            // that was cut short gets no entry in the lists.
            const IESize start = stream.Position();
            IESinkWrite(sink, bytes.data(), bytes.size(), aborting);
            if (aborting) return;
            offsets.push_back(StripValue(start, aborting));
            counts.push_back(StripValue(static_cast<IESize>(bytes.size()), aborting));
            // Frees the coded strip as soon as it is in the stream instead of holding it until the
            // chunk ends.
            bytes = {};
        };
        IERunBands(n, static_cast<std::int32_t>(threads), code, write, write);
    }
    // True even after an abort: strips may already be in the stream, and false would make the
    // caller write the page again from the start.
    return true;
}

}  // namespace

// Build also relies on this answer to decide whether a colour row goes through the quantiser, so a
// change here alters both the row size and the way the row is filled.
bool IETIFFIsOneSamplePhotomet(TIOTIFFPhotometInterpret p) noexcept {
    return p == ioTIFF_BLACKISZERO || p == ioTIFF_WHITEISZERO || p == ioTIFF_RGBPALETTE || p == ioTIFF_TRANSPMASK;
}

// A bilevel image has one sample whatever the interpretation. Beyond the one-sample kinds, CMYK
// has four and everything else, RGB and Lab included, counts as three.
std::int32_t IETIFFStoredColourSamples(TIOTIFFPhotometInterpret p, TIEPixelFormat pf) noexcept {
    if (pf == ie1g || IETIFFIsOneSamplePhotomet(p)) return 1;
    return p == ioTIFF_CMYK ? 4 : 3;
}

// Needs Photomet and Compression to be settled. A channel that reports Full() is left out, and so
// is alpha on one-sample pages, since only three or four colour samples qualify.
bool IETIFFStoresAlpha(TIEBitmap& Bitmap, const TTIFFWriterContext& Context) {
    const TIEBitmap* a = Bitmap.AlphaChannelOpt();
    const std::int32_t samples = IETIFFStoredColourSamples(Context.Photomet, Bitmap.PixelFormat());
    const std::int32_t c = Context.Compression;
    // Fax and JPEG strips have no room for an extra sample.
    return a != nullptr && !a->Full() && (samples == 3 || samples == 4) &&
           (c == IETIFFCOMPRESSION_NONE || c == IETIFFCOMPRESSION_LZW || c == IETIFFCOMPRESSION_PACKBITS ||
            c == IETIFFCOMPRESSION_DEFLATE);
}

void IETIFFCompressJPEGStrip(TIEStream& Stream, TIEBitmap& Bitmap, TTIFFWriterContext& Context,
                             TProgressRec& Progress) {
    // A fresh parameter set: only the quality and the colour space are carried over from the
    // context, not the page's other parameters.
    TIOParams params;
    params.SetJPEG_Quality(Context.jpegquality);
    params.SetJPEG_ColorSpace(Context.jpegcolorspace);
    // CMYK pages store ink amounts.
    const bool ink = Context.jpegcolorspace == ioJPEG_CMYK || Context.jpegcolorspace == ioJPEG_YCbCrK;
    IEWriteJpegStream(Stream, Bitmap, params, Progress, ink);
}

void IETIFFWriteStrips(TIEStream& Stream, TIEBitmap& Bitmap, TIETIFFIFDWriter& IFD, TTIFFWriterContext& Context,
                       TProgressRec& Progress) {
    bool localAbort = false;
    // If the caller supplied no abort flag, a local one takes its place, so that a failed write
    // still stops the loop below.
    bool& aborting = Progress.Aborting ? *Progress.Aborting : localAbort;
    const std::int32_t height = Bitmap.Height();
    const std::int32_t comp = Context.Compression;

    // Must come before any TStoredRow is made, because the row size depends on it.
    Context.hasalpha = IETIFFStoresAlpha(Bitmap, Context);

    std::vector<std::uint32_t> offsets, counts;
    // The JPEG coder takes the whole image in one call, so the page is a single strip as high as
    // the image, and its size is read from how far the stream has moved.
    if (comp == IETIFFCOMPRESSION_JPEG) {
        const IESize start = Stream.Position();
        IETIFFCompressJPEGStrip(Stream, Bitmap, Context, Progress);
        offsets.push_back(StripValue(start, aborting));
        counts.push_back(StripValue(Stream.Position() - start, aborting));
        AddStripTags(Stream, IFD, static_cast<std::uint32_t>(height), offsets, counts, aborting);
        return;
    }

    // IETIFFCOMPRESSION_DEFLATE keeps the whole page in one strip; the other compressions, the
    // Adobe variant included, are divided below.
    std::int64_t rowsPerStrip = height;
    if (comp != IETIFFCOMPRESSION_DEFLATE) {
        std::int64_t n = Context.RefParams ? Context.RefParams->TIFF_StripCount() : 0;
        // Without a requested count, the image size decides. 3000 rows of 6000 bytes give 18000000
        // / 524288 = 34 strips, hence 3000 / 34 = 88 rows each, which in the end makes 35 strips
        // because the division leaves rows over.
        if (n <= 0) n = std::max<std::int64_t>(static_cast<std::int64_t>(height) * Bitmap.RowLen() / kStripBytes, 1);
        // A request for more strips than there are rows falls back to one row per strip.
        rowsPerStrip = std::max<std::int64_t>(height / n, 1);
    }
    // The test for height 0 also guards the division, as rowsPerStrip is then 0 for a page kept in
    // one strip.
    const std::int64_t planned = height == 0 ? 0 : (height + rowsPerStrip - 1) / rowsPerStrip;
    offsets.reserve(static_cast<std::size_t>(planned));
    counts.reserve(static_cast<std::size_t>(planned));

    if (WriteLZWStripsThreaded(Stream, Bitmap, Context, Progress, rowsPerStrip, offsets, counts, aborting)) {
        // The minimum matters for an image without rows, where rowsPerStrip was raised to 1 but
        // the tag should not exceed the height.
        AddStripTags(Stream, IFD, static_cast<std::uint32_t>(std::min<std::int64_t>(rowsPerStrip, height)), offsets,
                     counts, aborting);
        return;
    }

    TStoredRow row(Bitmap, Context);
    TIEStreamSink sink(Stream);
    std::unique_ptr<TIEDeflateEncoder> deflate;
    std::unique_ptr<TIECCITTEncoder> ccitt;
    // One handle serves all strips in turn; the null call at the end of each strip closes it
    // before the next begins.
    TIETIFFLZWEncodeHandle lzw;
    if (comp == IETIFFCOMPRESSION_DEFLATE || comp == IETIFFCOMPRESSION_ADOBE_DEFLATE)
        deflate = std::make_unique<TIEDeflateEncoder>(Context.RefParams ? Context.RefParams->TIFF_ZIPCompression() : 1);
    // The three fax compressions have consecutive values, 2 to 4, so a range test covers them.
    if (comp >= IETIFFCOMPRESSION_CCITTRLE && comp <= IETIFFCOMPRESSION_CCITTFAX4)
        ccitt = std::make_unique<TIECCITTEncoder>(CCITTScheme(Context), static_cast<std::uint32_t>(Bitmap.Width()),
                                                  Context.FillOrder);

    IESize stripStart = Stream.Position();
    std::int64_t rowsInStrip = 0;
    const auto rowBytes = static_cast<std::size_t>(row.Bytes());
    for (std::int32_t r = 0; r < height; ++r) {
        if (Progress.fOnProgress)
            Progress.fOnProgress(Progress.Sender, static_cast<std::int32_t>(static_cast<std::int64_t>(r) * 100 / height));
        row.Build(r);
        switch (comp) {
            case IETIFFCOMPRESSION_LZW:
                Context.LZWCompFunc(row.Data(), rowBytes, sink, lzw, aborting);
                break;
            case IETIFFCOMPRESSION_PACKBITS:
                IEPackBitsEncodeRow(row.Data(), rowBytes, sink, aborting);
                break;
            case IETIFFCOMPRESSION_ADOBE_DEFLATE:
            case IETIFFCOMPRESSION_DEFLATE:
                // At the first row of a strip the encoder is told how many raw bytes will follow.
                // The minimum accounts for a last strip with fewer rows.
                if (rowsInStrip == 0)
                    deflate->Reserve(static_cast<std::uint64_t>(std::min<std::int64_t>(rowsPerStrip, height - r)) *
                                     rowBytes);
                deflate->Write(row.Data(), rowBytes, sink, aborting);
                break;
            case IETIFFCOMPRESSION_CCITTRLE:
            case IETIFFCOMPRESSION_CCITTFAX3:
            case IETIFFCOMPRESSION_CCITTFAX4:
                ccitt->EncodeRow(row.Data(), sink, aborting);
                break;
            default: IESinkWrite(sink, row.Data(), rowBytes, aborting); break;
        }
        // Leaves before the strip is recorded, so the lists name only strips whose rows were all
        // handed to the coder.
        if (aborting) break;
        // The second condition closes a last strip that did not reach its full number of rows.
        if (++rowsInStrip == rowsPerStrip || r == height - 1) {
            // Coders may hold back bits until told that the strip ends, so all of them are
            // finished before the stream position is read. Otherwise the count would be too small
            // and the late bytes would fall into the next strip.
            if (comp == 5) Context.LZWCompFunc(nullptr, 0, sink, lzw, aborting);
            if (deflate) deflate->Finish(sink, aborting);
            if (ccitt) ccitt->Finish(sink, aborting);
            const IESize end = Stream.Position();
            offsets.push_back(StripValue(stripStart, aborting));
            counts.push_back(StripValue(end - stripStart, aborting));
            rowsInStrip = 0;
            // Strips lie back to back, so the end of one is the start of the next.
            stripStart = end;
        }
    }
    AddStripTags(Stream, IFD, static_cast<std::uint32_t>(std::min<std::int64_t>(rowsPerStrip, height)), offsets,
                 counts, aborting);
}

void IETIFFWriteOldJPEG(TIEStream& Stream, TIEBitmap& Bitmap, TIETIFFIFDWriter& IFD, TTIFFWriterContext& Context,
                        TProgressRec& Progress) {
    bool localAbort = false;
    bool& aborting = Progress.Aborting ? *Progress.Aborting : localAbort;
    // The stream is built in memory first, because its total length and the place of its scan
    // marker are both needed for the tags.
    TIEMemoryStream jpeg;
    IETIFFCompressJPEGStrip(jpeg, Bitmap, Context, Progress);
    const IESize length = jpeg.Size();
    const IESize a = Stream.Position();
    IESafeStreamWrite(Stream, aborting, jpeg.Memory(), length);
    // The strip proper starts at the first start-of-scan marker.
    IESize k = 0;
    const std::uint8_t* d = jpeg.Memory();
    // Stops at the first match, and the bound keeps d[i + 1] inside the data. If no marker is
    // found, k stays 0 and the strip covers the whole stream.
    for (IESize i = 0; i + 1 < length; ++i)
        if (d[i] == 0xFF && d[i + 1] == 0xDA) {
            k = i;
            break;
        }
    // Two views of the same bytes: with a = 8, length 5000 and the marker at 600, the JPEG tags
    // say offset 8 and 5000 bytes, while the strip tags say offset 608 and 4400 bytes.
    IFD.WriteSingleLong(IETIFFTAG_JPEGIFBYTECOUNT, StripValue(length, aborting));
    IFD.WriteSingleLong(IETIFFTAG_JPEGIFOFFSET, StripValue(a, aborting));
    IFD.WriteSingleLong(IETIFFTAG_ROWSPERSTRIP, static_cast<std::uint32_t>(Bitmap.Height()));
    IFD.WriteSingleLong(IETIFFTAG_STRIPBYTECOUNTS, StripValue(length - k, aborting));
    IFD.WriteSingleLong(IETIFFTAG_STRIPOFFSETS, StripValue(a + k, aborting));
    IFD.WriteSingleShort(IETIFFTAG_JPEGPROC, 1);  // baseline
    IFD.WriteMultiShort(Stream, IETIFFTAG_YCBCRSUBSAMPLING, {2, 2}, aborting);
}

}  // namespace ie
