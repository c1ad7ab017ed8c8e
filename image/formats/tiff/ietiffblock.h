// The row machinery of the page reader: the decompressor that hands out the
// rows of one strip or tile, and the converter that stores a decoded row
// into the image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "image/buffer/iebufferalloc.h"
#include "image/formats/tiff/codec/ieccitt.h"
#include "image/formats/tiff/codec/iescratch.h"
#include "image/formats/tiff/ietiffread.h"

namespace ie {

// The rows of an image in memory or in a viewed temporary file as one run
// of rows rowLen bytes apart: the first row, and in step the distance to the
// next (negative for an image stored bottom up). Found once on this thread
// before workers store into them, since a file's image records each row it
// hands out; a viewed file's rows are then to be written through the file.
// Null when the rows do not lie so.
std::uint8_t* IETIFFRowsInOneRun(TIEBitmap& bitmap, std::int64_t rowLen, std::ptrdiff_t& step);

enum class TTIFFRowStatus : std::uint8_t { rsRow, rsEnd, rsFailed };
using enum TTIFFRowStatus;

// Hands out the rows of one block, decompressed, with the predictor undone
// and samples below 8 bits widened to a byte each. The block's bytes stay
// the caller's.
class TTIFFBlockRows {
public:
    // onePlane: the block holds one plane of a page stored plane by plane.
    // The block's bytes are in bit order 1: the strip and tile readers undo
    // FillOrder 2 on the whole block first.
    TTIFFBlockRows(const TTIFFReaderContext& ctx, const std::uint8_t* data, std::int64_t length, std::int32_t width,
                   std::int32_t rows, bool onePlane);
    ~TTIFFBlockRows();
    TTIFFBlockRows(const TTIFFBlockRows&) = delete;
    TTIFFBlockRows& operator=(const TTIFFBlockRows&) = delete;

    // Row number `index` (rows are asked for in order). rsEnd: the block's
    // data holds no more rows (the row it ends in included); rsFailed: the
    // data cannot be decoded (FailCause says why).
    TTIFFRowStatus Next(std::int32_t index, const std::uint8_t*& row);

    // Why Next failed: "the LZW data are damaged".
    const std::string& FailCause() const noexcept { return fFailCause; }
    // Whether data that end before the block's last row are a fault: the
    // codes of LZW, Deflate and PackBits blocks run to the block's last row
    // (as libtiff's decoders ask), while fax data may end a page early and
    // an uncompressed strip's shortfall is the file's end.
    bool EndingEarlyFails() const noexcept;

    // Whether every later row of the block is the row Next gave last: the
    // data has run out, and fax rows past it are white.
    bool RestRepeats() const noexcept { return fRestRepeats; }

    std::int64_t RowLength() const noexcept { return fRowLen; }
    // Bytes of the row last handed out (after widening).
    std::int64_t RowBytes() const noexcept { return fRowBytes; }

private:
    TTIFFRowStatus Decompress(std::int32_t index, std::uint8_t*& row);
    // Decompress for Deflate data: the whole block at once, or row by row
    // where it is large.
    TTIFFRowStatus InflateRow(std::int32_t index, std::uint8_t*& row);
    // rsFailed, the cause naming the codec whose data are damaged.
    TTIFFRowStatus Failed(const char* codec);
    TTIFFRowStatus FaxRowStatus();
    const std::uint8_t* Widen(const std::uint8_t* row);

    const TTIFFReaderContext& c;
    const std::uint8_t* fData;
    std::int64_t fLength;
    std::int32_t fWidth;
    std::int32_t fRows;
    bool fOnePlane;
    std::int64_t fRowLen;
    std::int64_t fRowBytes = 0;
    std::int64_t fCursor = 0;
    std::uint64_t fPackBitsConsumed = 0;
    TIETIFFLZWDecodeHandle fLZW;
    TIEFillBytes fInflated;
    // The inflated block counts with the pixels while it lives.
    std::optional<TIEPixelMemoryClaim> fInflatedClaim;
    bool fInflatedDone = false;
    // A Deflate block too large to inflate whole, or for what is left of
    // the pixel memory budget, is inflated row by row.
    struct TRowInflater;
    std::unique_ptr<TRowInflater> fRowInflater;
    bool fRestRepeats = false;
    std::vector<std::uint8_t> fRow;
    // Made on the block's first fax row and kept for the rest: it holds the
    // bit position and the reference row between rows.
    std::optional<TIECCITTDecoder> fFax;
    std::vector<std::uint8_t> fWide;
    // The floating-point predictor's copy of a row.
    std::vector<std::uint8_t> fShuffled;
    std::string fFailCause;
};

// Fails the page for a block whose rows stopped at `status` after rowsDone
// of its `rows` rows: damaged data with their cause, data that ended early
// (where that is a fault) naming the rows read, counted from the page's row
// `first` of `height`. Nothing for a block whose rows all came.
void IETIFFFailBlockEnd(const TTIFFBlockRows& block, TTIFFRowStatus status, std::int64_t first, std::int64_t rowsDone,
                        std::int64_t rows, std::int64_t height, TProgressRec& progress);

// One row being stored: the decoded row, the image row and the place in it.
struct TTIFFRowArgs {
    const std::uint8_t* s;  // the decoded row
    std::uint8_t* line;     // the image row
    std::uint8_t* d;        // the image row at column x
    std::size_t n;          // pixels to store
    std::int32_t count;     // the same, for the colour conversions
    std::int32_t y, x;
};

// Stores decoded rows of samplesPerPixel interleaved samples into the
// image by the page's layout (photometric interpretation, bits, sample
// format) and the image's pixel format: one row function per layout,
// picked when the converter is made.
class TTIFFRowConverter {
public:
    TTIFFRowConverter(TTIFFReaderContext& ctx, TIEBitmap& bitmap, std::int32_t samplesPerPixel);

    // Stores count pixels of row (rowBytes bytes, decoded as TTIFFBlockRows
    // gives it) at column x of image row y; never more pixels than the row
    // holds.
    void Store(const std::uint8_t* row, std::int64_t rowBytes, std::int32_t y, std::int32_t x, std::int32_t count);

    bool Converts() const noexcept { return fStore != nullptr; }

    // Whether Store writes every byte of an image row of rowBytes bytes from
    // a decoded row of that same length and reads nothing of the image row
    // or the image beside it: a block can then be decoded into the image's
    // own memory and its rows stored from copies of them.
    bool FillsRowsOf(std::int64_t rowBytes) const noexcept;

    // Rows of an image held in one piece (in memory, or a temporary file
    // mapped whole) whose row y starts at row0 + y * step: the converter
    // then finds its rows without asking the image, which records the rows
    // it hands out of a file, so workers may store rows of one image at
    // once, each through its own converter.
    // Row y0 is the one at row0: rows a worker stores into a buffer of a
    // few rows of its own start there.
    void UseRowsInPlace(std::uint8_t* row0, std::ptrdiff_t step, std::int32_t y0 = 0) noexcept {
        fRow0 = row0;
        fStep = step;
        fY0 = y0;
    }
    // Image row y, where the converter stores it.
    std::uint8_t* Row(std::int32_t y) {
        return fRow0 != nullptr ? fRow0 + static_cast<std::ptrdiff_t>(y - fY0) * fStep : fBitmap.GetScanLine(y);
    }

private:
    friend struct TTIFFRowFuncs;
    using TRowFunc = void (*)(TTIFFRowConverter&, const TTIFFRowArgs&);

    void ConvertColor(const void* source, int layout, std::uint8_t* dest, std::int32_t count);
    std::uint8_t* AlphaRow(std::int32_t y, std::int32_t x);

    TTIFFReaderContext& c;
    TIEBitmap& fBitmap;
    std::int32_t fSpp;
    TRowFunc fStore = nullptr;
    // Bits of the row each pixel takes; fPairs: pixels come in pairs.
    std::int64_t fBits = 0;
    bool fPairs = false;
    std::size_t fPixelBytes = 0;
    bool fAlpha = false;
    bool fBigEndian = false;
    std::vector<std::uint8_t> fScratch;
    std::uint8_t* fRow0 = nullptr;
    std::ptrdiff_t fStep = 0;
    std::int32_t fY0 = 0;
};

// Whether rows of the page's layout with samplesPerPixel interleaved
// samples are converted into an image of this format; a page whose layout
// is not would load blank.
bool IETIFFConvertsLayout(const TTIFFReaderContext& ctx, std::int32_t samplesPerPixel, TIEPixelFormat format);

// ---- locating and reading blocks (ietiffstrips.cpp)

// The stream position of a block given at offset (from StreamBase), or -1
// when the block does not start inside the stream.
std::int64_t BlockPosition(const TTIFFReaderContext& ctx, std::int64_t offset) noexcept;
// Fails the page for block i (of the given kind) whose offset does not lie
// in the stream.
void FailBlockOutside(TProgressRec& progress, const TTIFFReaderContext& ctx, const char* kind, std::size_t i,
                      std::int64_t offset);
// Reads the block at stream position pos into buf: byteCount bytes, never
// more than the stream holds from there. Returns the bytes read.
std::int64_t ReadBlock(TTIFFReaderContext& ctx, std::int64_t pos, std::int64_t byteCount,
                       std::vector<std::uint8_t>& buf);
std::int64_t ReadBlock(TTIFFReaderContext& ctx, std::int64_t pos, std::int64_t byteCount, TIEFillBytes& buf);
// The byte count of the block i at stream position pos (inside the
// stream), at least atLeast: missing or 0 reaches to the stream's end.
std::int64_t BlockByteCount(const TTIFFReaderContext& ctx, const std::vector<std::int64_t>& counts, std::size_t i,
                            std::int64_t pos, std::int64_t atLeast);

// Progress after one row: the event is raised when the percentage changes.
void IETIFFRowProgress(TProgressRec& progress);

}  // namespace ie
