// Strips and tiles: locating and reading each block, decompressing it row
// by row, and pages stored plane by plane.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

#include <zlib.h>

#include "image/buffer/iebits.h"
#include "image/buffer/iecolorspace.h"
#include "image/buffer/iefilebuffer.h"
#include "image/buffer/iesettings.h"
#include "image/buffer/iethreadpool.h"
#include "image/formats/tiff/codec/ieccitt.h"
#include "image/formats/tiff/codec/iedeflate.h"
#include "image/formats/tiff/codec/iepackbits.h"
#include "image/formats/tiff/codec/iepredictor.h"
#include "image/formats/tiff/codec/iescratch.h"
#include "image/formats/tiff/ietiffblock.h"
#include "image/io/ietifftags.h"
#include "image/io/ioparams.h"
#include "image/proc/iebandrunner.h"

namespace ie {

namespace {

// The bit order every block reaches the decoders in (see UndoFillOrder).
constexpr std::int32_t kStoredOrder = 1;

// FillOrder 2 stores every byte of a block with its bits reversed, whatever
// the compression and the sample size; the block is turned back whole
// before anything reads it, so that the decoders and the row readers see
// one bit order only. JPEG data is never stored reversed.
void UndoFillOrder(const TTIFFReaderContext& c, std::uint8_t* p, std::int64_t n) noexcept {
    if (c.FillOrder != 2 || c.Compression == IETIFFCOMPRESSION_JPEG) return;
    for (std::int64_t i = 0; i < n; ++i) p[i] = IEBitReverseTable[p[i]];
}

// Undoes the page's predictor on a decoded row of `pixels` pixels of
// `samples` samples each (one for a plane of a page stored plane by plane).
// Only LZW and Deflate data carry one; the page reader has refused the
// predictors and sample sizes that are not undone here. shuffled is the
// floating-point predictor's buffer, kept by the caller from row to row.
void UndoPredictor(const TTIFFReaderContext& c, std::uint8_t* row, std::int64_t rowLen, std::int32_t pixels,
                   std::int32_t samples, std::vector<std::uint8_t>& shuffled) {
    if (c.Compression != IETIFFCOMPRESSION_LZW && c.Compression != IETIFFCOMPRESSION_ADOBE_DEFLATE &&
        c.Compression != IETIFFCOMPRESSION_DEFLATE)
        return;
    const auto len = static_cast<std::uint64_t>(std::max<std::int64_t>(rowLen, 0));
    const auto n = static_cast<std::uint64_t>(std::max(pixels, 0));
    if (c.Predictor == IETIFFPREDICTOR_HORIZONTAL)
        IETIFFUndoPredictor(row, len, n, samples, c.BitsPerSample, !c.LittleEndian);
    else if (c.Predictor == IETIFFPREDICTOR_FLOATINGPOINT)
        IETIFFUndoFloatPredictor(row, len, n, samples, c.BitsPerSample, !c.LittleEndian, shuffled);
}

}  // namespace

// The stream position of a block given at offset (from StreamBase), or -1
// when the block does not start inside the stream. Offsets are unsigned on
// disk: a BigTIFF offset above 2^63 arrives here negative, one just below
// it would overflow when added to the base, so both are refused before any
// arithmetic.
std::int64_t BlockPosition(const TTIFFReaderContext& c, std::int64_t offset) noexcept {
    const std::int64_t base = c.MainIFD.StreamBase;
    if (offset < 0 || base < 0 || base >= c.StreamSize || offset >= c.StreamSize - base) return -1;
    return base + offset;
}

// Fails the page for block i (of the given kind) whose offset does not lie
// in the stream; the offset is shown as the file gives it, unsigned.
void FailBlockOutside(TProgressRec& progress, const TTIFFReaderContext& c, const char* kind, std::size_t i,
                      std::int64_t offset) {
    progress.Fail(std::string(kind) + " " + std::to_string(i) + " starts at offset " +
                      std::to_string(static_cast<std::uint64_t>(offset)) + ", outside the file of " +
                      std::to_string(c.StreamSize) + " bytes",
                  offset >= 0 ? offset : -1);
    progress.NoteBlock(kind, static_cast<std::int64_t>(i), -1);
}

namespace {

// Reads the block at stream position pos into buf: byteCount bytes, never
// more than the stream holds from there. Returns the bytes read.
// Seeks the stream to the block at pos; returns the bytes of it to read
// (byteCount, never more than the stream holds from there), 0 when none.
std::int64_t SeekBlock(TTIFFReaderContext& c, std::int64_t pos, std::int64_t byteCount) {
    if (pos < 0 || pos >= c.StreamSize || byteCount <= 0 || c.MainIFD.Stream->Seek(pos, soBeginning) != pos) return 0;
    return std::min(byteCount, c.StreamSize - pos);
}

template <class Bytes>
std::int64_t ReadBlockInto(TTIFFReaderContext& c, std::int64_t pos, std::int64_t byteCount, Bytes& buf) {
    TIEStream& s = *c.MainIFD.Stream;
    const std::int64_t n = SeekBlock(c, pos, byteCount);
    if (n == 0) {
        buf.clear();
        return 0;
    }
    // Not cleared first: the bytes of the last block that the read
    // overwrites anyway are not zeroed again for every block (and bytes
    // that do not clear as they grow are never zeroed). Nor are the last
    // block's bytes carried over when the buffer grows: the allocator's
    // own construct moves them one byte at a time, which for page-sized
    // strips cost more than reading them.
    if (static_cast<std::size_t>(n) > buf.capacity()) {
        buf.clear();
        std::size_t want = static_cast<std::size_t>(
            std::max(n, std::min(static_cast<std::int64_t>(buf.capacity()) * 2, c.StreamSize)));
        if constexpr (std::is_same_v<Bytes, TIEFillBytes>) want = TIEFillBytes::allocator_type::Capacity(want);
        buf.reserve(want);
    }
    buf.resize(static_cast<std::size_t>(n));
    const IESize got = s.Read(buf.data(), n);
    buf.resize(static_cast<std::size_t>(std::max<IESize>(got, 0)));
    return static_cast<std::int64_t>(buf.size());
}

}  // namespace

std::int64_t ReadBlock(TTIFFReaderContext& c, std::int64_t pos, std::int64_t byteCount,
                       std::vector<std::uint8_t>& buf) {
    return ReadBlockInto(c, pos, byteCount, buf);
}

std::int64_t ReadBlock(TTIFFReaderContext& c, std::int64_t pos, std::int64_t byteCount, TIEFillBytes& buf) {
    return ReadBlockInto(c, pos, byteCount, buf);
}

// The byte count of the block i at stream position pos (inside the
// stream): missing or 0 reaches to the stream's end.
std::int64_t BlockByteCount(const TTIFFReaderContext& c, const std::vector<std::int64_t>& counts, std::size_t i,
                            std::int64_t pos, std::int64_t atLeast) {
    std::int64_t n = i < counts.size() ? (counts[i] & 0xFFFFFFFF) : 0;
    n = std::max(n, atLeast);
    if (n == 0) n = c.StreamSize - pos;
    return n;
}

namespace {

bool ReadPlanarStrips(TTIFFReaderContext& c, TIEBitmap& bitmap, TProgressRec& progress);

// Whole rows from + 1 to end - 1 of a bitmap held in one block of memory
// become copies of row from, in copies that double in size: a page of short
// rows would otherwise cost a call and a row lookup per row. False (nothing
// copied) for any other storage.
bool FillRowsInBlock(TIEBitmap& b, std::int32_t from, std::int32_t end) {
    if (b.Location() != ieMemory || b.IsVirtual() || b.FragmentsCount() > 1 || end - from < 2) return false;
    const IESize rowLen = b.RowLen();
    std::uint8_t* first = b.GetScanLine(from);
    std::uint8_t* last = b.GetScanLine(end - 1);
    const IESize span = IESize(end - from) * rowLen;
    if (first == nullptr || last == nullptr || rowLen == 0 ||
        static_cast<IESize>(first < last ? last - first : first - last) != span - rowLen)
        return false;
    if (first < last) {
        // Row from lies lowest in memory: each copy reads the rows filled so far.
        for (IESize filled = rowLen; filled < span;) {
            const IESize n = std::min(filled, span - filled);
            std::memcpy(first + filled, first, n);
            filled += n;
        }
    } else {
        std::uint8_t* top = first + rowLen;
        for (IESize filled = rowLen; filled < span;) {
            const IESize n = std::min(filled, span - filled);
            std::memcpy(top - filled - n, top - filled, n);
            filled += n;
        }
    }
    return true;
}

// Progress for rows stored at once, reported as the rows one by one would
// have left it.
void RowsProgress(TProgressRec& progress, std::int32_t rows) {
    if (rows <= 0) return;
    const std::int32_t before = ieTrunc32(progress.per1 * progress.val);
    progress.val += rows;
    const std::int32_t now = ieTrunc32(progress.per1 * progress.val);
    if (progress.fOnProgress && now != before) progress.fOnProgress(progress.Sender, now);
}

// Copies the pixels [x, x + count) of image row `from`, and of its alpha
// row, into rows from + 1 to end - 1: the rows a block decodes once its data
// has run out are all the same, and converting each again would cost a
// whole page of work for a few bytes of input. False (nothing copied) when
// x does not start on a byte, where a copy would overwrite pixels to its
// left.
bool RepeatStoredRow(const TTIFFReaderContext& c, TIEBitmap& bitmap, std::int32_t from, std::int32_t end,
                     std::int32_t x, std::int32_t count, TProgressRec& progress) {
    const std::int64_t bits = IEBitsPerPixelOf(bitmap.PixelFormat());
    if (bits <= 0 || (x * bits) % 8 != 0) return false;
    TIEBitmap* a = c.AlphaChannel;
    if (a && (a->Width() - x < count || a->Height() < end)) return false;
    // Rows as wide as the image (strips) are copied whole, padding included.
    if (x == 0 && count == bitmap.Width() && (a == nullptr || count == a->Width()) &&
        FillRowsInBlock(bitmap, from, end) && (a == nullptr || FillRowsInBlock(*a, from, end))) {
        RowsProgress(progress, end - from - 1);
        return true;
    }
    const std::size_t at = static_cast<std::size_t>(x * bits / 8);
    const auto n = static_cast<std::size_t>((count * bits + 7) / 8);
    // Through a copy: a bitmap kept in a file maps one row at a time.
    const std::uint8_t* row = bitmap.GetScanLine(from) + at;
    const std::vector<std::uint8_t> pixels(row, row + n);
    std::vector<std::uint8_t> alpha;
    if (a) {
        const std::uint8_t* alphaRow = a->GetScanLine(from) + x;
        alpha.assign(alphaRow, alphaRow + count);
    }
    for (std::int32_t y = from + 1; y < end && !progress.IsAborting(); ++y) {
        std::memcpy(bitmap.GetScanLine(y) + at, pixels.data(), n);
        if (a) std::memcpy(a->GetScanLine(y) + x, alpha.data(), alpha.size());
        IETIFFRowProgress(progress);
    }
    return true;
}

// A Deflate block of whole image rows whose rows lie in one piece of the
// image's memory is inflated straight into that memory and stored there:
// through a buffer of its own, a page-sized block costs as much fresh memory
// as the page, brought in page by page and read back once more. The image
// keeps its rows in the order of its origin, the reverse of the block's for
// the usual one, so the rows are taken in pairs that trade places, each pair
// copied out before either row is stored. False, with nothing touched, when
// the block, its layout or the image's storage do not allow it.
bool DecodeDeflateInImage(TTIFFReaderContext& c, TIEBitmap& bitmap, TTIFFRowConverter& conv, std::int32_t y,
                          const std::uint8_t* data, std::int64_t length, std::int32_t rows, TProgressRec& progress) {
    if (c.Compression != IETIFFCOMPRESSION_DEFLATE && c.Compression != IETIFFCOMPRESSION_ADOBE_DEFLATE) return false;
    if (rows < 1 || y < 0 || static_cast<std::int64_t>(y) + rows > bitmap.Height() || length < 0) return false;
    // A page in a viewed temporary file keeps its rows in one piece too.
    if ((bitmap.Location() != ieMemory && !bitmap.FileViewed()) || bitmap.IsVirtual() || bitmap.FragmentsCount() > 1)
        return false;
    const std::int64_t rowLen = c.RowLength(bitmap.Width(), false);
    if (!conv.FillsRowsOf(rowLen)) return false;
    // Rows had through the converter: on workers, it finds them in place.
    std::uint8_t* first = conv.Row(y);
    std::uint8_t* last = conv.Row(y + rows - 1);
    const auto span = static_cast<std::uint64_t>(rows) * static_cast<std::uint64_t>(rowLen);
    if (first == nullptr || last == nullptr ||
        static_cast<std::uint64_t>(first < last ? last - first : first - last) !=
            span - static_cast<std::uint64_t>(rowLen))
        return false;
    std::uint8_t* const base = std::min(first, last);
    std::uint64_t produced = 0;
    bool damaged = false;
    try {
        produced = IEInflateInto(data, static_cast<std::uint64_t>(length), base, span, &damaged);
    } catch (...) {
        // No rows were stored: the image holds what it would have without them.
        std::memset(base, 0, static_cast<std::size_t>(span));
        throw;
    }
    // Rows the data does not reach are not stored and stay as a new image
    // is; the one it ends in is stored padded with zeros, as a row read
    // from a buffer is.
    if (produced < span) std::memset(base + produced, 0, static_cast<std::size_t>(span - produced));
    const auto len = static_cast<std::size_t>(rowLen);
    const auto held = static_cast<std::int64_t>((produced + len - 1) / len);
    std::vector<std::uint8_t> shuffled;
    // Stores row r from inflated bytes at `from` (the predictor undone
    // there), which its own storing may not overwrite.
    const auto store = [&](std::int32_t r, std::uint8_t* from) {
        if (r >= held) {
            std::memset(conv.Row(y + r), 0, len);
            return;
        }
        UndoPredictor(c, from, rowLen, bitmap.Width(), c.SamplesPerPixel, shuffled);
        conv.Store(from, rowLen, y + r, 0, bitmap.Width());
        IETIFFRowProgress(progress);
    };
    const auto inflated = [&](std::int32_t r) { return base + static_cast<std::size_t>(r) * len; };
    // Rows that trade places: one is set aside, the other is stored from
    // where it was inflated straight into the place of the first, which
    // is then stored from the copy. Rows kept in the block's order (a page
    // whose origin is its top) would be stored onto themselves, so each
    // goes through the copy.
    const bool trading = first > last;
    TIEScratchFillBytes scratch(TIEScratchUse::RowAside);
    TIEFillBytes& aside = *scratch;
    aside.resize(len);
    for (std::int32_t a = 0, b = rows - 1; a <= b; ++a, --b) {
        if (trading && a != b) {
            if (b < held) std::memcpy(aside.data(), inflated(b), len);
            store(a, inflated(a));
            store(b, aside.data());
        } else {
            if (a < held) std::memcpy(aside.data(), inflated(a), len);
            store(a, aside.data());
            if (a != b) {
                if (b < held) std::memcpy(aside.data(), inflated(b), len);
                store(b, aside.data());
            }
        }
        if (progress.IsAborting()) {
            // The rows between still hold inflated bytes.
            if (b - a > 1)
                std::memset(base + static_cast<std::size_t>(a + 1) * len, 0, static_cast<std::size_t>(b - a - 1) * len);
            break;
        }
    }
    // The rows stored are what the data hold; a page short of the rest is
    // not the file's page.
    if (damaged)
        progress.Fail("the Deflate data are damaged");
    else if (produced < span)
        progress.Fail(IEDataEndsText(y + static_cast<std::int64_t>(produced / len), c.ImageHeight));
    return true;
}

void StartProgress(TProgressRec& progress, std::int32_t height, std::size_t blocks) {
    progress.per1 = 100.0 / height;
    progress.per2 = blocks > 0 ? 100.0 / static_cast<double>(blocks) : 0;
    progress.val = 0;
}

}  // namespace

// ---- rows of a block

namespace {
// A Deflate block that inflates to more than this is inflated a row at a
// time: a page in one strip would otherwise take a buffer as large as
// itself beside the page, whose size a few bytes of data can claim.
constexpr std::uint64_t kInflateWholeUpTo = std::uint64_t{64} << 20;
}  // namespace

struct TTIFFBlockRows::TRowInflater {
    z_stream zs{};
    const std::uint8_t* next;
    std::uint64_t left;
    bool done = false;     // the data ended, or cannot be inflated further
    bool damaged = false;  // zlib found a fault in the data
    TRowInflater(const std::uint8_t* data, std::uint64_t length) : next(data), left(length) {
        IEZlibCheck(inflateInit(&zs));
    }
    ~TRowInflater() { inflateEnd(&zs); }
    TRowInflater(const TRowInflater&) = delete;
    TRowInflater& operator=(const TRowInflater&) = delete;
    // Up to n bytes into out; fewer only where the data ends or fails, as
    // the whole block's inflation stops there too.
    std::uint64_t Read(std::uint8_t* out, std::uint64_t n) {
        std::uint64_t got = 0;
        while (got < n && !done) {
            if (zs.avail_in == 0 && left > 0) {
                zs.next_in = const_cast<Bytef*>(next);
                zs.avail_in = static_cast<uInt>(std::min<std::uint64_t>(left, 1u << 30));
                next += zs.avail_in;
                left -= zs.avail_in;
            }
            zs.next_out = out + got;
            zs.avail_out = static_cast<uInt>(std::min<std::uint64_t>(n - got, 1u << 30));
            const uInt before = zs.avail_out;
            const int r = inflate(&zs, Z_NO_FLUSH);
            got += before - zs.avail_out;
            if (r != Z_OK || (before == zs.avail_out && zs.avail_in == 0 && left == 0)) done = true;
            // Also once the row is whole: zlib checks the value that ends
            // the stream in the call that gives the last bytes.
            if (IEZlibDataFault(r)) damaged = true;
        }
        return got;
    }
};

TTIFFBlockRows::~TTIFFBlockRows() = default;

TTIFFBlockRows::TTIFFBlockRows(const TTIFFReaderContext& ctx, const std::uint8_t* data, std::int64_t length,
                               std::int32_t width, std::int32_t rows, bool onePlane)
    : c(ctx),
      fData(data),
      fLength(std::max<std::int64_t>(length, 0)),
      fWidth(width),
      fRows(rows),
      fOnePlane(onePlane),
      fRowLen(std::max<std::int64_t>(ctx.RowLength(width, onePlane), 0)) {
    std::size_t rowBytes = static_cast<std::size_t>(fRowLen);
    if (c.Compression >= IETIFFCOMPRESSION_CCITTRLE && c.Compression <= IETIFFCOMPRESSION_CCITTFAX4)
        rowBytes = std::max(rowBytes, IECCITTRowBytes(static_cast<std::uint32_t>(std::max(width, 0))));
    fRow.assign(rowBytes + 8, 0);
}

TTIFFRowStatus TTIFFBlockRows::InflateRow(std::int32_t index, std::uint8_t*& row) {
    // Sized for the whole block up front, so that a page is not
    // inflated through a chain of growing copies; the most a
    // deflate stream can expand (1,032 to 1) bounds that size by
    // the data, so a tiny block claiming a huge one takes no more.
    const std::uint64_t expected = static_cast<std::uint64_t>(fRowLen) * static_cast<std::uint64_t>(std::max(fRows, 0));
    const std::uint64_t wholeBytes = std::min(expected, static_cast<std::uint64_t>(fLength) * 1032 + 256);
    if (fRowInflater || expected > kInflateWholeUpTo ||
        (!fInflatedDone && !IEPixelMemoryFits(static_cast<std::int64_t>(wholeBytes)))) {
        if (!fRowInflater) fRowInflater = std::make_unique<TRowInflater>(fData, static_cast<std::uint64_t>(fLength));
        const auto len = static_cast<std::uint64_t>(fRowLen);
        const std::uint64_t n = fRowInflater->Read(fRow.data(), len);
        if (fRowInflater->damaged) return Failed("Deflate");
        if (n < len) return rsEnd;
        return rsRow;
    }
    if (!fInflatedDone) {
        fInflatedDone = true;
        fInflatedClaim.emplace(wholeBytes);
        // Not cleared first: the inflater writes every byte it gives.
        fInflated.resize(static_cast<std::size_t>(wholeBytes));
        bool damaged = false;
        fInflated.resize(static_cast<std::size_t>(
            IEInflateInto(fData, static_cast<std::uint64_t>(fLength), fInflated.data(), wholeBytes, &damaged)));
        if (damaged) fFailCause = "the Deflate data are damaged";
    }
    if (!fFailCause.empty()) return rsFailed;
    const std::uint64_t at = static_cast<std::uint64_t>(index) * static_cast<std::uint64_t>(fRowLen);
    // A row the data end in is not the file's.
    if (at + static_cast<std::uint64_t>(fRowLen) > fInflated.size()) return rsEnd;
    if (c.BitsPerSample >= 8) {
        // Handed out in place, as uncompressed rows are: each row is
        // asked for once, so the predictor may be undone where it lies.
        row = fInflated.data() + at;
        return rsRow;
    }
    std::memcpy(fRow.data(), fInflated.data() + at, static_cast<std::size_t>(fRowLen));
    return rsRow;
}

TTIFFRowStatus TTIFFBlockRows::Decompress(std::int32_t index, std::uint8_t*& row) {
    row = fRow.data();
    const auto width = static_cast<std::uint32_t>(std::max(fWidth, 0));
    switch (c.Compression) {
        case IETIFFCOMPRESSION_NONE: {
            if (fCursor >= fLength) return rsEnd;
            const std::int64_t avail = std::min(fRowLen, fLength - fCursor);
            if (avail == fRowLen && c.BitsPerSample >= 8) {
                // Used in place: the converters only read the row.
                row = const_cast<std::uint8_t*>(fData + fCursor);
            } else {
                std::memcpy(fRow.data(), fData + fCursor, static_cast<std::size_t>(avail));
                std::memset(fRow.data() + avail, 0, static_cast<std::size_t>(fRowLen - avail));
            }
            fCursor += fRowLen;
            return rsRow;
        }
        case IETIFFCOMPRESSION_CCITTRLE:
            if (!fFax)
                fFax.emplace(TIECCITTScheme::ccMH, fData, static_cast<std::size_t>(fLength), width, kStoredOrder);
            if (fFax->AtEnd()) return rsEnd;
            fFax->DecodeRow(fRow.data());
            return FaxRowStatus();
        case IETIFFCOMPRESSION_CCITTFAX3:
        case IETIFFCOMPRESSION_CCITTFAX4:
            // Fax rows past the data decode as white, as a fax decoder ends a page.
            if (!fFax) {
                const bool t4 = c.Compression == IETIFFCOMPRESSION_CCITTFAX3;
                const TIECCITTScheme scheme = !t4                      ? TIECCITTScheme::ccT6
                                              : (c.T4Options & 1) != 0 ? TIECCITTScheme::ccT4TwoD
                                                                       : TIECCITTScheme::ccT4OneD;
                fFax.emplace(scheme, fData, static_cast<std::size_t>(fLength), width, kStoredOrder,
                             !t4 && (c.T4Options & 4) != 0);
            }
            fRestRepeats = fFax->AtEnd();
            fFax->DecodeRow(fRow.data());
            return FaxRowStatus();
        case IETIFFCOMPRESSION_LZW: {
            const std::uint64_t blockLen = static_cast<std::uint64_t>(fRowLen) * static_cast<std::uint64_t>(fRows);
            const std::uint8_t* p = c.LZWDecompFunc(fData, static_cast<std::uint64_t>(fLength),
                                                    static_cast<std::uint64_t>(fRowLen), blockLen, fLZW, kStoredOrder);
            if (p == nullptr) return Failed("LZW");
            if (c.LZWDecompFunc == IETIFFLZWDecompress) {
                // A code not yet in the table is damage; codes that end
                // before the block's rows leave rows that are not the file's.
                if (IETIFFLZWDamaged(fLZW)) return Failed("LZW");
                if (IETIFFLZWRowShort(fLZW)) return rsEnd;
            }
            std::memcpy(fRow.data(), p, static_cast<std::size_t>(fRowLen));
            return rsRow;
        }
        case IETIFFCOMPRESSION_ADOBE_DEFLATE:
        case IETIFFCOMPRESSION_DEFLATE: return InflateRow(index, row);
        case IETIFFCOMPRESSION_PACKBITS:
            if (fPackBitsConsumed >= static_cast<std::uint64_t>(fLength)) return rsEnd;
            if (IEPackBitsDecodeRow(fData, static_cast<std::uint64_t>(fLength), fPackBitsConsumed, fRow.data(),
                                    static_cast<std::uint64_t>(fRowLen),
                                    kStoredOrder) < static_cast<std::uint64_t>(fRowLen))
                return rsEnd;
            return rsRow;
        default: return rsRow;
    }
}

TTIFFRowStatus TTIFFBlockRows::Failed(const char* codec) {
    fFailCause = std::string("the ") + codec + " data are damaged";
    return rsFailed;
}

TTIFFRowStatus TTIFFBlockRows::FaxRowStatus() {
    if (!fFax->Damaged()) return rsRow;
    return Failed(c.Compression == IETIFFCOMPRESSION_CCITTRLE    ? "modified Huffman"
                  : c.Compression == IETIFFCOMPRESSION_CCITTFAX3 ? "G3 fax"
                                                                 : "G4 fax");
}

bool TTIFFBlockRows::EndingEarlyFails() const noexcept {
    switch (c.Compression) {
        case IETIFFCOMPRESSION_LZW: return c.LZWDecompFunc == IETIFFLZWDecompress;
        case IETIFFCOMPRESSION_ADOBE_DEFLATE:
        case IETIFFCOMPRESSION_DEFLATE:
        case IETIFFCOMPRESSION_PACKBITS: return true;
        default: return false;
    }
}

void IETIFFFailBlockEnd(const TTIFFBlockRows& block, TTIFFRowStatus status, std::int64_t first, std::int64_t rowsDone,
                        std::int64_t rows, std::int64_t height, TProgressRec& progress) {
    if (status == rsFailed)
        progress.Fail(block.FailCause().empty() ? std::string("the compressed data cannot be decoded")
                                                : block.FailCause());
    else if (status == rsEnd && rowsDone < rows && block.EndingEarlyFails())
        progress.Fail(IEDataEndsText(first + rowsDone, height));
}

// Samples below 8 bits become one byte each; gray values are scaled to the
// byte range where the depth divides it.
const std::uint8_t* TTIFFBlockRows::Widen(const std::uint8_t* row) {
    const auto bps = c.BitsPerSample;
    const bool gray = c.PhotometricInterpretation == IETIFFPHOTOMETRIC_MINISWHITE ||
                      c.PhotometricInterpretation == IETIFFPHOTOMETRIC_MINISBLACK;
    if (bps == 4) {
        fWide.resize(static_cast<std::size_t>(fRowLen) * 2);
        fRowBytes = fRowLen * 2;
        const std::uint8_t mul = gray ? 17 : 1;
        for (std::int64_t i = 0; i < fRowLen; ++i) {
            fWide[2 * i] = static_cast<std::uint8_t>((row[i] >> 4) * mul);
            fWide[2 * i + 1] = static_cast<std::uint8_t>((row[i] & 15) * mul);
        }
        return fWide.data();
    }
    if ((bps == 2 || bps == 3 || bps == 5 || bps == 6 || bps == 7) &&
        !(c.Compression >= IETIFFCOMPRESSION_CCITTRLE && c.Compression <= IETIFFCOMPRESSION_CCITTFAX4)) {
        const auto n = static_cast<std::size_t>(std::max(fWidth, 0));
        fWide.resize(n);
        fRowBytes = static_cast<std::int64_t>(n);
        std::uint8_t mul = 1;
        if (gray) mul = bps == 2 ? 85 : (bps == 7 ? 2 : 1);
        std::uint64_t bit = 0;
        const std::uint32_t mask = (1u << bps) - 1;
        for (std::size_t i = 0; i < n; ++i, bit += static_cast<std::uint64_t>(bps)) {
            // Two bytes always cover one sample of up to 7 bits.
            const std::uint64_t byte = bit >> 3;
            const std::uint32_t hi = row[byte];
            const std::uint32_t lo = byte + 1 < static_cast<std::uint64_t>(fRowLen) ? row[byte + 1] : 0;
            const std::uint32_t pair = hi << 8 | lo;
            const std::uint32_t v = (pair >> (16 - bps - (bit & 7))) & mask;
            fWide[i] = static_cast<std::uint8_t>(v * mul);
        }
        return fWide.data();
    }
    fRowBytes = fRowLen;
    return row;
}

TTIFFRowStatus TTIFFBlockRows::Next(std::int32_t index, const std::uint8_t*& out) {
    std::uint8_t* row = nullptr;
    const TTIFFRowStatus st = Decompress(index, row);
    if (st != rsRow) return st;
    UndoPredictor(c, row, fRowLen, fWidth, fOnePlane ? 1 : c.SamplesPerPixel, fShuffled);
    out = Widen(row);
    return rsRow;
}

// ---- blocks into the image

void IETIFFRowProgress(TProgressRec& progress) { RowsProgress(progress, 1); }

void IETIFFDecodeBlockToBitmap(TTIFFReaderContext& ctx, TIEBitmap& bitmap, std::int32_t y, std::int32_t x,
                               const std::uint8_t* data, std::int64_t dataLength, std::int32_t width, std::int32_t rows,
                               TProgressRec& progress) {
    if (ctx.Compression == IETIFFCOMPRESSION_JPEG) {
        IETIFFDecodeJPEGBlock(ctx, bitmap, y, x, data, dataLength, width, rows, progress);
        return;
    }
    if (ctx.RowLength(width, false) < 0 || ctx.RowLength(width, false) > IETIFFMaxDecodedBytes(ctx)) {
        progress.Fail("a row is longer than the file can hold");
        return;
    }
    TTIFFRowConverter conv(ctx, bitmap, ctx.SamplesPerPixel);
    if (x == 0 && width == bitmap.Width() &&
        DecodeDeflateInImage(ctx, bitmap, conv, y, data, dataLength, rows, progress))
        return;
    TTIFFBlockRows block(ctx, data, dataLength, width, rows, false);
    const std::int32_t count = std::min(width, bitmap.Width() - x);
    const std::int32_t want = std::min(rows, bitmap.Height() - y);
    for (std::int32_t r = 0; r < want; ++r) {
        const std::uint8_t* row = nullptr;
        const TTIFFRowStatus st = block.Next(r, row);
        if (st != rsRow) {
            IETIFFFailBlockEnd(block, st, y, r, want, bitmap.Height(), progress);
            break;
        }
        if (count > 0) conv.Store(row, block.RowBytes(), y + r, x, count);
        IETIFFRowProgress(progress);
        if (progress.IsAborting()) break;
        if (block.RestRepeats() && count > 0 &&
            RepeatStoredRow(ctx, bitmap, y + r, std::min(y + rows, bitmap.Height()), x, count, progress))
            break;
    }
}

namespace {

// One strip of a batch: its bytes, read on the page's thread, and what
// inflating it on a worker left.
struct TDeflateStrip {
    std::size_t index = 0;
    std::int64_t first = 0, offset = 0, pos = 0, count = 0, got = 0;
    std::int32_t rows = 0;
    // Its bytes in the batch's buffer: where they start, then, once the
    // whole batch is read, where they lie.
    std::size_t at = 0;
    const std::uint8_t* bytes = nullptr;
    bool inPlace = false;
    bool aborting = false;
    TProgressRec progress;
    std::exception_ptr error;
};

// Gives the page's progress the rows a worker stored of strip s, one by one
// in the order the in-place inflating stores them (pairs of rows from both
// ends inwards), and looks for a stop after each pair as it does: a stop
// asked for at any row leaves the rows between the pair and the middle
// zero, as the strip-by-strip reading leaves them. The worker, which never
// stopped, counted the rows the data reached.
void ReplayRowsProgress(TProgressRec& progress, TIEBitmap& bitmap, const TDeflateStrip& s, std::int64_t rowLen) {
    const std::int32_t held = s.progress.val;
    const auto first = static_cast<std::int32_t>(s.first);
    for (std::int32_t a = 0, b = s.rows - 1; a <= b; ++a, --b) {
        if (a < held) RowsProgress(progress, 1);
        if (a != b && b < held) RowsProgress(progress, 1);
        if (progress.IsAborting()) {
            for (std::int32_t r = a + 1; r < b; ++r)
                std::memset(bitmap.GetScanLine(first + r), 0, static_cast<std::size_t>(rowLen));
            return;
        }
    }
}

// A batch holds about kDeflateBatchBytes of compressed data, which the
// workers find still in the cache the page's thread read it into, or more
// where that is fewer than two strips a worker (large strips), up to
// kDeflateBatchMostBytes: a page whose strips claim the whole file holds no
// more than that beside itself, and the buffers, kept from batch to batch,
// cost little fresh memory of their own.
constexpr std::int64_t kDeflateBatchBytes = std::int64_t{1} << 20;
constexpr std::int64_t kDeflateBatchMostBytes = std::int64_t{16} << 20;

// Reads a Deflate page of several strips whose rows are inflated straight
// into the image, a batch of strips at a time, each strip on a worker into
// rows no other strip has: the inflating and the system's first clearing
// of the page's fresh memory spread over the processors. The strips are
// then taken in order as the strip-by-strip reading takes them: progress,
// the failure of the first strip that fails and the rows left zero (those
// of the strips after a stop, which the workers decoded ahead) are the
// same. False, having done nothing, where that reading is kept.
// The page's rows in one piece, as an image's in memory are, with the
// distance from one row to the next; null when workers cannot store into
// them or fewer than two workers would. Found once here: a file's image
// records each row it hands out, which workers must not do at once.
std::uint8_t* DeflateRowsInPlace(TTIFFReaderContext& c, TIEBitmap& bitmap, std::int64_t rowLen, std::ptrdiff_t& step,
                                 std::int32_t& threads) {
    if ((c.Compression != IETIFFCOMPRESSION_DEFLATE && c.Compression != IETIFFCOMPRESSION_ADOBE_DEFLATE) ||
        c.StripOffsets.size() < 2 || c.RowsPerStrip < 1 || c.RowsPerStrip >= c.ImageHeight)
        return nullptr;
    // Rows a worker stores go straight to memory no one else maps: the
    // image's own, or the view of its temporary file.
    if ((bitmap.Location() != ieMemory && !bitmap.FileViewed()) || bitmap.IsVirtual() || bitmap.FragmentsCount() > 1 ||
        bitmap.Height() < 2)
        return nullptr;
    auto& settings = IEGlobalSettings();
    if (settings.EnableCMS() || (c.RefParams != nullptr && c.RefParams->JPEG_GetExifThumbnail())) return nullptr;
    if (const auto f = settings.ConvertColorFunction(); f != nullptr && f != &IEConvertColorRow) return nullptr;
    TTIFFRowConverter probe(c, bitmap, c.SamplesPerPixel);
    if (!probe.FillsRowsOf(rowLen)) return nullptr;
    threads = IETIFFStripWorkers(c);
    if (threads < 2) return nullptr;
    return IETIFFRowsInOneRun(bitmap, rowLen, step);
}

// Reads the next batch of strips from strip i on, in file order; returns how
// many it holds. Sets ended at the page's last strip or at one outside the
// file, whose index goes to outside.
// Appends the block at stream position pos to buf: count bytes, never more
// than the stream holds from there. Returns the bytes read.
std::int64_t AppendBlock(TTIFFReaderContext& c, std::int64_t pos, std::int64_t count, TIEFillBytes& buf) {
    const auto n = static_cast<std::size_t>(SeekBlock(c, pos, count));
    if (n == 0) return 0;
    const std::size_t at = buf.size();
    if (n > buf.capacity() - at) {
        // Grown by doubling, in large pages; what is held moves along.
        TIEFillBytes bigger;
        bigger.reserve(TIEFillBytes::allocator_type::Capacity(std::max(at + n, buf.capacity() * 2)));
        bigger.resize(at);
        if (at > 0) std::memcpy(bigger.data(), buf.data(), at);
        buf.swap(bigger);
    }
    buf.resize(at + n);
    const IESize got = std::max<IESize>(c.MainIFD.Stream->Read(buf.data() + at, static_cast<IESize>(n)), 0);
    buf.resize(at + static_cast<std::size_t>(got));
    return got;
}

// The strips' bytes of a batch lie in one buffer kept from batch to batch,
// whose large pages are brought in once: a buffer a strip, each new one's
// small pages brought in one fault at a time, took longer on a virtual
// machine than inflating the page's first strips.
std::size_t ReadDeflateBatch(TTIFFReaderContext& c, std::vector<TDeflateStrip>& batch, TIEFillBytes& held,
                             std::int32_t threads, std::size_t& i, bool& ended, std::int64_t& outside) {
    held.clear();
    const std::size_t n = c.StripOffsets.size();
    std::size_t used = 0;
    std::int64_t bytes = 0;
    const std::size_t fewest = static_cast<std::size_t>(threads) * 2;
    for (; used < batch.size() && bytes < kDeflateBatchMostBytes && (bytes < kDeflateBatchBytes || used < fewest);
         ++i) {
        const std::int64_t first = static_cast<std::int64_t>(i) * c.RowsPerStrip;
        if (i >= n || first >= c.ImageHeight) {
            ended = true;
            break;
        }
        const std::int64_t offset = c.StripOffsets[i];
        const std::int64_t pos = BlockPosition(c, offset);
        if (pos < 0) {
            outside = static_cast<std::int64_t>(i);
            ended = true;
            break;
        }
        const std::int64_t count = BlockByteCount(c, c.StripByteCounts, i, pos, 0);
        if (count <= 0) continue;
        TDeflateStrip& s = batch[used++];
        s.index = i;
        s.first = first;
        s.rows = static_cast<std::int32_t>(std::min<std::int64_t>(c.RowsPerStrip, c.ImageHeight - first));
        s.offset = offset;
        s.pos = pos;
        s.count = count;
        s.at = held.size();
        s.got = AppendBlock(c, pos, count, held);
        UndoFillOrder(c, held.data() + s.at, s.got);
        bytes += s.got;
    }
    for (std::size_t k = 0; k < used; ++k) batch[k].bytes = held.data() + batch[k].at;
    return used;
}

// Where the workers store a page's rows: row y at row0 + y * step, in
// memory; or, for a page in a viewed temporary file, each strip inflated
// into a buffer of its worker's and written to the file at its rows' place.
// A fresh view's pages would each cost a fault as the inflating first
// writes them, which on a virtual machine costs more than the inflating;
// written, they cost none, and the rows read back later cost less.
struct TDeflateRows {
    std::uint8_t* row0 = nullptr;
    std::ptrdiff_t step = 0;
    std::int64_t rowLen = 0;
    bool throughFile = false;
};

// One strip on a worker; its rows through the file where the page says so.
bool InflateStrip(TTIFFReaderContext& c, TIEBitmap& bitmap, const TDeflateRows& rows, TTIFFRowConverter& conv,
                  TIEFillBytes& buffer, TDeflateStrip& s) {
    const auto first = static_cast<std::int32_t>(s.first);
    if (!rows.throughFile) return DecodeDeflateInImage(c, bitmap, conv, first, s.bytes, s.got, s.rows, s.progress);
    const auto bytes = static_cast<std::size_t>(s.rows) * static_cast<std::size_t>(rows.rowLen);
    buffer.resize(bytes);
    // The strip's rows keep the image's order within the buffer.
    std::uint8_t* const top =
        rows.step > 0 ? buffer.data() : buffer.data() + bytes - static_cast<std::size_t>(rows.rowLen);
    conv.UseRowsInPlace(top, rows.step, first);
    if (!DecodeDeflateInImage(c, bitmap, conv, first, s.bytes, s.got, s.rows, s.progress)) return false;
    const std::uint8_t* a = rows.row0 + static_cast<std::ptrdiff_t>(first) * rows.step;
    const std::uint8_t* b = rows.row0 + static_cast<std::ptrdiff_t>(first + s.rows - 1) * rows.step;
    if (!bitmap.WriteFileViewBytes(std::min(a, b), buffer.data(), bytes))
        throw EInOutError("the page's temporary file could not be written", errno);
    return true;
}

// The page's workers, started once for the page: each batch is handed to
// them and to the page's thread, which waits for the batch's last strip
// before it replays the batch and reads the next. Workers started for each
// batch were at times placed on the page thread's own processor and ran
// only once it was preempted, milliseconds later, by when the page's thread
// had inflated the whole batch alone. Each worker stores through its own
// converter and buffer (index 0 is the page thread's); a strip's failure
// waits in the strip.
class TDeflateCrew {
public:
    TDeflateCrew(TTIFFReaderContext& c, TIEBitmap& bitmap, const TDeflateRows& rows,
                 std::vector<std::unique_ptr<TTIFFRowConverter>>& convs, std::vector<TIEFillBytes>& buffers)
        : c(c), fBitmap(bitmap), fRows(rows), fConvs(convs), fBuffers(buffers) {
        // A worker that cannot be started, for want of a thread or of the
        // memory to start one, leaves its strips to the others and the
        // page's thread.
        try {
            for (std::size_t t = 1; t < convs.size(); ++t)
                if (!fPool.AddIfStarted(std::make_unique<TIEBandExecutor>([this, t] { Serve(t); }))) break;
        } catch (const std::bad_alloc&) {
            // Those started serve: the crew is whole with fewer workers.
        } catch (...) {
            // The pool, destroyed on the way out, would wait for ever for
            // workers never told to end.
            End();
            throw;
        }
    }
    ~TDeflateCrew() { End(); }
    TDeflateCrew(const TDeflateCrew&) = delete;
    TDeflateCrew& operator=(const TDeflateCrew&) = delete;

    // Inflates the batch's first used strips; returns once all are done.
    void Run(std::vector<TDeflateStrip>& batch, std::size_t used) {
        {
            // A worker woken for the last batch only once it was done may
            // still be on its way out of it; it must not meet this one there.
            std::unique_lock<std::mutex> lock(fMutex);
            fDone.wait(lock, [&] { return fActive == 0; });
            fBatch = &batch;
            fUsed = used;
            fNext.store(0, std::memory_order_relaxed);
            fFinished = 0;
            ++fGeneration;
        }
        fWake.notify_all();
        Work(0);
        std::unique_lock<std::mutex> lock(fMutex);
        fDone.wait(lock, [&] { return fActive == 0 && fFinished == fUsed; });
    }

private:
    // Tells the workers to leave; the pool, destroyed next, waits for them.
    void End() noexcept {
        {
            const std::lock_guard<std::mutex> lock(fMutex);
            fEnding = true;
        }
        fWake.notify_all();
    }

    void Serve(std::size_t t) {
        std::uint64_t seen = 0;
        for (;;) {
            {
                std::unique_lock<std::mutex> lock(fMutex);
                fWake.wait(lock, [&] { return fEnding || fGeneration != seen; });
                if (fEnding) return;
                seen = fGeneration;
                ++fActive;
            }
            Work(t);
            {
                const std::lock_guard<std::mutex> lock(fMutex);
                --fActive;
            }
            fDone.notify_all();
        }
    }

    // Strips of the current batch until none is left. A worker takes part
    // in one batch at a time: the page's thread hands out the next only
    // when no worker is still in this one.
    void Work(std::size_t t) {
        std::size_t finished = 0;
        for (std::size_t k; (k = fNext.fetch_add(1, std::memory_order_relaxed)) < fUsed; ++finished) {
            TDeflateStrip& s = (*fBatch)[k];
            s.aborting = false;
            s.progress = TProgressRec{};
            s.progress.Aborting = &s.aborting;
            s.error = nullptr;
            s.inPlace = false;
            try {
                s.inPlace = InflateStrip(c, fBitmap, fRows, *fConvs[t], fBuffers[t], s);
            } catch (...) {
                // Handed to the page's thread, which throws it when it
                // reaches this strip in order.
                s.error = std::current_exception();
            }
        }
        if (finished == 0) return;
        // Only what a worker did: a crew that never started shows as none.
        if (t != 0) IETIFFCountStripsOnWorkers(static_cast<std::int64_t>(finished));
        const std::lock_guard<std::mutex> lock(fMutex);
        fFinished += finished;
    }

    TTIFFReaderContext& c;
    TIEBitmap& fBitmap;
    const TDeflateRows& fRows;
    std::vector<std::unique_ptr<TTIFFRowConverter>>& fConvs;
    std::vector<TIEFillBytes>& fBuffers;
    std::mutex fMutex;
    std::condition_variable fWake, fDone;
    // Set under the mutex; read by workers only inside Work, which no new
    // batch starts under.
    std::vector<TDeflateStrip>* fBatch = nullptr;
    std::size_t fUsed = 0, fFinished = 0;
    std::uint64_t fGeneration = 0;
    std::int32_t fActive = 0;
    bool fEnding = false;
    std::atomic<std::size_t> fNext{0};
    // Declared last, so ended first: its workers use every member above.
    TIEThreadPool fPool;
};

// Gives the page's progress the batch's strips in file order, as one thread
// reading them would: their rows, failures and stops, decoding here the
// strips no worker could store. Returns false once the page stops.
bool ReplayDeflateBatch(TTIFFReaderContext& c, TIEBitmap& bitmap, std::vector<TDeflateStrip>& batch, std::size_t used,
                        std::int64_t rowLen, TProgressRec& progress) {
    const auto clearRest = [&](std::size_t k) {
        for (std::size_t l = k + 1; l < used; ++l) {
            const TDeflateStrip& s = batch[l];
            if (!s.inPlace || s.error) continue;
            for (std::int32_t r = 0; r < s.rows; ++r)
                std::memset(bitmap.GetScanLine(static_cast<std::int32_t>(s.first) + r), 0,
                            static_cast<std::size_t>(rowLen));
        }
    };
    for (std::size_t k = 0; k < used; ++k) {
        TDeflateStrip& s = batch[k];
        if (s.error) {
            clearRest(k);
            std::rethrow_exception(s.error);
        }
        if (s.inPlace) {
            ReplayRowsProgress(progress, bitmap, s, rowLen);
            if (!s.progress.Failure.Empty() && !progress.IsAborting())
                progress.Fail(s.progress.Failure.Cause, s.progress.Failure.Offset);
        } else
            IETIFFDecodeBlockToBitmap(c, bitmap, static_cast<std::int32_t>(s.first), 0, s.bytes, s.got, c.ImageWidth,
                                      s.rows, progress);
        if (s.got < s.count && !progress.IsAborting())
            progress.Fail(IEDataEndsText(s.first, c.ImageHeight), s.pos + s.got);
        progress.NoteBlock("strip", static_cast<std::int64_t>(s.index), s.offset);
        if (progress.IsAborting()) {
            clearRest(k);
            return false;
        }
    }
    return true;
}

bool ReadDeflateStripsOnThreads(TTIFFReaderContext& c, TIEBitmap& bitmap, TProgressRec& progress) {
    const std::int64_t rowLen = c.RowLength(bitmap.Width(), false);
    std::ptrdiff_t step = 0;
    std::int32_t threads = 0;
    std::uint8_t* const row0 = DeflateRowsInPlace(c, bitmap, rowLen, step, threads);
    if (row0 == nullptr) return false;
    const TDeflateRows rows{row0, step, rowLen, bitmap.FileViewed()};
    // Made here: a worker only stores through its own.
    std::vector<std::unique_ptr<TTIFFRowConverter>> convs;
    for (std::int32_t t = 0; t < threads; ++t) {
        convs.push_back(std::make_unique<TTIFFRowConverter>(c, bitmap, c.SamplesPerPixel));
        convs.back()->UseRowsInPlace(row0, step);
    }
    std::vector<TIEFillBytes> buffers(static_cast<std::size_t>(threads));
    std::vector<TDeflateStrip> batch(static_cast<std::size_t>(threads) * 16);
    TIEScratchFillBytes scratch(TIEScratchUse::StripRead);
    TIEFillBytes& held = *scratch;
    std::size_t i = 0;
    bool ended = false;
    TDeflateCrew crew(c, bitmap, rows, convs, buffers);
    while (!ended && !progress.IsAborting()) {
        std::int64_t outside = -1;
        const std::size_t used = ReadDeflateBatch(c, batch, held, threads, i, ended, outside);
        crew.Run(batch, used);
        if (!ReplayDeflateBatch(c, bitmap, batch, used, rowLen, progress)) return true;
        if (outside >= 0) {
            FailBlockOutside(progress, c, "strip", static_cast<std::size_t>(outside),
                             c.StripOffsets[static_cast<std::size_t>(outside)]);
            return true;
        }
    }
    return true;
}

}  // namespace

bool IETIFFReadStrips(TTIFFReaderContext& c, TIEBitmap& bitmap, TProgressRec& progress) {
    if (c.PlanarConfiguration == 2 && c.SamplesPerPixel > 1) return ReadPlanarStrips(c, bitmap, progress);
    const std::int64_t rowLen = c.RowLength(c.ImageWidth, false);
    if (rowLen < 0 || rowLen > IETIFFMaxDecodedBytes(c)) {
        progress.Fail("a row is longer than the file can hold");
        return false;
    }
    StartProgress(progress, c.ImageHeight, c.StripOffsets.size());
    if (c.Compression == IETIFFCOMPRESSION_JPEG && IETIFFReadJPEGStripsOnThreads(c, bitmap, progress))
        return !progress.IsAborting();
    if (ReadDeflateStripsOnThreads(c, bitmap, progress)) return !progress.IsAborting();
    TIEScratchFillBytes scratch(TIEScratchUse::StripRead);
    TIEFillBytes& buf = *scratch;
    const bool rowByRow =
        c.Compression == IETIFFCOMPRESSION_NONE && c.RowsPerStrip == c.ImageHeight && c.BitsPerSample == 8;
    for (std::size_t i = 0; i < c.StripOffsets.size() && !progress.IsAborting(); ++i) {
        const std::int64_t first = static_cast<std::int64_t>(i) * c.RowsPerStrip;
        if (first >= c.ImageHeight) break;
        const auto rows = static_cast<std::int32_t>(std::min<std::int64_t>(c.RowsPerStrip, c.ImageHeight - first));
        const std::int64_t offset = c.StripOffsets[i];
        const std::int64_t pos = BlockPosition(c, offset);
        if (pos < 0) {
            FailBlockOutside(progress, c, "strip", i, offset);
            break;
        }
        std::int64_t whole = 0;
        if (c.Compression == IETIFFCOMPRESSION_NONE && ieMulOverflows(c.RowsPerStrip, rowLen, whole))
            whole = std::numeric_limits<std::int64_t>::max();
        const std::int64_t count = BlockByteCount(c, c.StripByteCounts, i, pos, whole);
        if (count <= 0) continue;
        if (rowByRow) {
            // One row at a time: no buffer of the whole strip.
            if (c.MainIFD.Stream->Seek(pos, soBeginning) != pos) continue;
            buf.resize(static_cast<std::size_t>(rowLen));
            for (std::int32_t r = 0; r < rows && !progress.IsAborting(); ++r) {
                const IESize got = c.MainIFD.Stream->Read(buf.data(), rowLen);
                if (got < rowLen) {
                    progress.Fail(IEDataEndsText(first + r, c.ImageHeight),
                                  pos + r * rowLen + std::max<IESize>(got, 0));
                    progress.NoteBlock("strip", static_cast<std::int64_t>(i), offset);
                    break;
                }
                UndoFillOrder(c, buf.data(), got);
                IETIFFDecodeBlockToBitmap(c, bitmap, static_cast<std::int32_t>(first) + r, 0, buf.data(), got,
                                          c.ImageWidth, 1, progress);
            }
            continue;
        }
        const std::int64_t got = ReadBlock(c, pos, count, buf);
        UndoFillOrder(c, buf.data(), got);
        IETIFFDecodeBlockToBitmap(c, bitmap, static_cast<std::int32_t>(first), 0, buf.data(), got, c.ImageWidth, rows,
                                  progress);
        // The file ends inside the strip: rows its bytes do not hold are not
        // the file's. Of a compressed strip only the rows before it count.
        if (got < count && !progress.IsAborting() && c.Compression != IETIFFCOMPRESSION_JPEG) {
            const std::int64_t held =
                c.Compression == IETIFFCOMPRESSION_NONE ? std::min<std::int64_t>(rows, got / rowLen) : 0;
            if (held < rows || c.Compression != IETIFFCOMPRESSION_NONE)
                progress.Fail(IEDataEndsText(first + held, c.ImageHeight), pos + got);
        }
        progress.NoteBlock("strip", static_cast<std::int64_t>(i), offset);
    }
    return !progress.IsAborting();
}

bool IETIFFReadTiles(TTIFFReaderContext& c, TIEBitmap& bitmap, TProgressRec& progress) {
    const std::int32_t tw = c.TileWidth, tl = c.TileLength;
    if (c.PlanarConfiguration == 2 || tw <= 0 || tl <= 0) {
        progress.Fail(c.PlanarConfiguration == 2 ? "tiles stored plane by plane are not supported"
                                                 : "the tile size is not valid");
        return false;
    }
    const std::int32_t getTile = c.RefParams ? c.RefParams->TIFF_GetTile() : -1;
    if (getTile < -1) {
        progress.Fail("tile " + std::to_string(getTile) + " does not exist");
        return false;
    }
    StartProgress(progress, c.ImageHeight, c.TileOffsets.size());
    TIEScratchFillBytes scratch(TIEScratchUse::StripRead);
    TIEFillBytes& buf = *scratch;
    std::int32_t x = 0, y = 0;
    for (std::size_t i = getTile >= 0 ? static_cast<std::size_t>(getTile) : 0; i < c.TileOffsets.size(); ++i) {
        if (y >= c.ImageHeight) break;
        const std::int64_t offset = c.TileOffsets[i];
        const std::int64_t pos = BlockPosition(c, offset);
        if (pos < 0) {
            FailBlockOutside(progress, c, "tile", i, offset);
            break;
        }
        const std::int64_t count = BlockByteCount(c, c.TileByteCounts, i, pos, 0);
        const std::int64_t got = ReadBlock(c, pos, count, buf);
        UndoFillOrder(c, buf.data(), got);
        if (got > 0) IETIFFDecodeBlockToBitmap(c, bitmap, y, x, buf.data(), got, tw, tl, progress);
        progress.NoteBlock("tile", static_cast<std::int64_t>(i), offset);
        if (progress.IsAborting() || getTile >= 0) break;
        x += tw;
        if (x >= c.ImageWidth) {
            x = 0;
            y += tl;
        }
    }
    return !progress.IsAborting();
}

namespace {

// The rows of all planes are interleaved into whole-byte samples and stored
// like a page stored pixel by pixel, so every layout the row converter
// takes is read plane by plane too; the page reader refuses the others.
bool ReadPlanarStrips(TTIFFReaderContext& c, TIEBitmap& bitmap, TProgressRec& progress) {
    const std::int32_t planes = c.SamplesPerPixel;
    const std::int64_t planeRowLen = c.RowLength(c.ImageWidth, true);
    if (planeRowLen < 0 || planeRowLen > IETIFFMaxDecodedBytes(c) || c.SamplesPerPixel <= 0) {
        progress.Fail("a row is longer than the file can hold");
        return false;
    }
    if (planes > kTIFFMaxPlanes || (c.BitsPerSample != 8 && c.BitsPerSample != 16)) {
        progress.Fail("pages stored plane by plane need at most " + std::to_string(kTIFFMaxPlanes) +
                      " planes of 8 or 16 bits");
        return false;
    }
    const std::size_t perPlane = c.StripOffsets.size() / static_cast<std::size_t>(c.SamplesPerPixel);
    StartProgress(progress, c.ImageHeight, perPlane);
    const std::int32_t bytesPerSample = c.BitsPerSample / 8;
    std::vector<TIEFillBytes> bufs(static_cast<std::size_t>(planes));
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(c.ImageWidth) * planes * bytesPerSample);
    TTIFFRowConverter conv(c, bitmap, planes);
    for (std::size_t i = 0; i < perPlane && !progress.IsAborting(); ++i) {
        const std::int64_t first = static_cast<std::int64_t>(i) * c.RowsPerStrip;
        if (first >= c.ImageHeight) break;
        const auto rows = static_cast<std::int32_t>(std::min<std::int64_t>(c.RowsPerStrip, c.ImageHeight - first));
        std::vector<std::unique_ptr<TTIFFBlockRows>> blocks;
        for (std::int32_t k = 0; k < planes; ++k) {
            const std::size_t index = static_cast<std::size_t>(k) * perPlane + i;
            const std::int64_t pos = BlockPosition(c, c.StripOffsets[index]);
            if (pos < 0) {
                FailBlockOutside(progress, c, "strip", index, c.StripOffsets[index]);
                return false;
            }
            const std::int64_t count = BlockByteCount(c, c.StripByteCounts, index, pos, 0);
            auto& buf = bufs[static_cast<std::size_t>(k)];
            const std::int64_t got = ReadBlock(c, pos, count, buf);
            UndoFillOrder(c, buf.data(), got);
            blocks.push_back(std::make_unique<TTIFFBlockRows>(c, buf.data(), got, c.ImageWidth, rows, true));
        }
        for (std::int32_t r = 0; r < rows && !progress.IsAborting(); ++r) {
            bool stored = true;
            for (std::int32_t k = 0; k < planes && stored; ++k) {
                const std::uint8_t* row = nullptr;
                const TTIFFRowStatus st = blocks[static_cast<std::size_t>(k)]->Next(r, row);
                if (st != rsRow) {
                    IETIFFFailBlockEnd(*blocks[static_cast<std::size_t>(k)], st, first, r, rows, c.ImageHeight,
                                       progress);
                    const std::size_t index = static_cast<std::size_t>(k) * perPlane + i;
                    progress.NoteBlock("strip", static_cast<std::int64_t>(index), c.StripOffsets[index]);
                    stored = false;
                    break;
                }
                for (std::int32_t px = 0; px < c.ImageWidth; ++px)
                    std::memcpy(&pixels[(static_cast<std::size_t>(px) * planes + k) * bytesPerSample],
                                row + static_cast<std::size_t>(px) * bytesPerSample, bytesPerSample);
            }
            if (!stored) break;
            conv.Store(pixels.data(), static_cast<std::int64_t>(pixels.size()), static_cast<std::int32_t>(first) + r, 0,
                       c.ImageWidth);
            IETIFFRowProgress(progress);
        }
    }
    return !progress.IsAborting();
}

}  // namespace

std::uint8_t* IETIFFRowsInOneRun(TIEBitmap& bitmap, std::int64_t rowLen, std::ptrdiff_t& step) {
    // Before the first row is had: the workers write a viewed file's rows
    // through the file.
    bitmap.ExpectFileViewWrites();
    const std::int32_t h = bitmap.Height();
    std::uint8_t* const row0 = bitmap.GetScanLine(0);
    std::uint8_t* const row1 = h > 1 ? bitmap.GetScanLine(1) : row0 + rowLen;
    if (row0 == nullptr || row1 == nullptr) return nullptr;
    step = row1 - row0;
    if ((step != rowLen && step != -rowLen) ||
        bitmap.GetScanLine(h - 1) != row0 + static_cast<std::ptrdiff_t>(h - 1) * step)
        return nullptr;
    return row0;
}

}  // namespace ie
