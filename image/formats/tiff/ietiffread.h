// Reading one page of a TIFF stream into an image: the page's tags, its
// parameters, the pixel format it is loaded in, its strips or tiles and the
// conversion of their rows into image rows.
//
// Everything comes from an untrusted file: offsets, counts and sizes are
// checked in 64 bits against the stream before anything is read, and the
// image itself may not be larger than the stream could decode to (see
// IETIFFMaxDecodedBytes). A page that cannot be read sets the abort flag.
//
// A page loads only when it can be shown as it is: a compression without a
// decoder, or a layout (photometric, samples, bits, sample format, planes)
// that no row function of TTIFFRowConverter takes, fails with a reason
// naming it before anything is allocated, rather than giving a picture that
// is quietly wrong. FillOrder 2 is undone on each whole block before any
// decoder sees it, so no decoder has to know of it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "image/buffer/iebitmap.h"
#include "image/buffer/ieprogress.h"
#include "image/buffer/iestream.h"
#include "image/formats/tiff/codec/ielzw.h"
#include "image/io/ietiffifd.h"

namespace ie {

class TIOParams;

// The most planes a page stored plane by plane may have.
inline constexpr std::int32_t kTIFFMaxPlanes = 10;

// The state of one page read.
class TTIFFReaderContext {
public:
    TTIFFReaderContext() = default;
    TTIFFReaderContext(const TTIFFReaderContext&) = delete;
    TTIFFReaderContext& operator=(const TTIFFReaderContext&) = delete;

    std::int32_t ImageWidth = 0, ImageHeight = 0;
    std::int32_t SamplesPerPixel = 1;
    std::int32_t BitsPerSample = 1;
    std::int32_t RowsPerStrip = 0;
    std::int32_t TileWidth = -1, TileLength = -1;
    std::uint16_t PhotometricInterpretation = 2;
    std::uint16_t PlanarConfiguration = 1;
    std::uint16_t Orientation = 1;
    std::uint16_t Compression = 1;
    std::uint16_t SampleFormat = 1;
    std::vector<std::int64_t> StripOffsets, StripByteCounts;
    std::vector<std::int64_t> TileOffsets, TileByteCounts;
    // 2^BitsPerSample entries when the page has a colour map, else none.
    std::vector<TRGB> ColorMap;
    std::vector<std::array<std::uint16_t, 3>> TransferFunction;
    std::int32_t Predictor = 1;
    std::vector<std::uint8_t> JPEGTables;
    // The decoded JPEG strip or tile, kept from block to block so that a
    // page of many blocks allocates it once.
    TIEBitmap JPEGBlock;
    std::int32_t T4Options = 0, T6Options = 0;
    std::int32_t FillOrder = 1;
    // What the caller keeps of the file between its pages (not owned; may be none).
    TIETIFFChainMemo* Chain = nullptr;
    std::string Software;
    std::array<std::int32_t, 2> YCbCrSubSampling{2, 2};
    std::int32_t JPEGProc = 0, JPEGInterchangeFormat = 0, JPEGInterchangeFormatLength = 0, JPEGRestartInterval = 0;
    std::array<std::int32_t, 7> JPEGLosslessPredictors{}, JPEGPointTransforms{}, JPEGQTables{}, JPEGDCTables{},
        JPEGACTables{};
    TTIFFLZWDecompFunc LZWDecompFunc = nullptr;
    bool LittleEndian = true;
    TIOParams* RefParams = nullptr;
    // The alpha channel being built (ie8g, 255 opaque), or none.
    TIEBitmap* AlphaChannel = nullptr;
    bool IgnoreAlpha = false;
    std::int32_t ExtraSamples = 0;
    std::int32_t ExtraSamplesCount = 0;
    std::array<std::int32_t, 10> ExtraSamplesVal{};
    TIETIFFIFDReader MainIFD, ExifIFD, GpsIFD, InteropIFD;
    // The page's own directory when MainIFD is one of its SubIFDs (a camera
    // file's picture beside its preview), else empty: the picture's
    // descriptive tags are kept there.
    TIETIFFIFDReader OwnerIFD;

    // Size of the stream the page is read from, taken once.
    IESize StreamSize = 0;

    // Entries of the colour map for an index of any value below 256 (black
    // where the file gives none), for the row converters.
    const TRGB& MapEntry(std::uint32_t index) const noexcept {
        return index < ColorMap.size() ? ColorMap[index] : fBlack;
    }
    // Bytes of one row of a block `width` pixels wide (one plane when
    // planar), or -1 when it cannot be represented.
    std::int64_t RowLength(std::int64_t width, bool onePlane) const noexcept;

private:
    TRGB fBlack{};
};

// The largest image, in bytes, that a page of this stream is allowed to
// decode to: what the page's compression could expand the whole stream to,
// and never less than a floor that every ordinary page fits in; the setting
// MaxDecodedBytes, when above 0, takes the place of all that.
std::int64_t IETIFFMaxDecodedBytes(const TTIFFReaderContext& ctx) noexcept;
// The strip codecs this reader has (old-style and strip-wise JPEG are not
// among them).
bool IETIFFDecodesCompression(std::int32_t compression) noexcept;

// Whether the page keeps its own pixel format: with NativePixelFormat, or
// with TIFF_NativeGrayAndPalette for an 8-bit gray or palette page that is
// not JPEG-coded.
bool IETIFFNativeFormat(const TTIFFReaderContext& ctx, const TIOParams& params);

// The pixel format a page is loaded in; temporary is set when the rows are
// decoded into an image of that format and converted to ie24RGB afterwards.
TIEPixelFormat IETIFFChoosePixelFormat(const TTIFFReaderContext& ctx, bool nativePixelFormat, bool& temporary);

// Reads one page (TIFF_ImageIndex of the parameters). See the callers'
// flags in the I/O object; alphaChannel receives an ie8g image when the
// page has alpha (unless ignoreAlpha). Returns false, with the abort flag
// set when there is one, when the page could not be read. Exceptions of
// the stream and of zlib pass on after the abort flag is set.
bool IETIFFReadImage(TIEBitmap* bitmap, TIEStream& stream, std::int32_t& numi, TIOParams& params,
                     TProgressRec& progress, bool preview, std::unique_ptr<TIEBitmap>* alphaChannel,
                     bool relativeOrigin, bool ignoreAlpha, bool thumbnailOnly, bool exifBlock,
                     TIETIFFChainMemo* chain = nullptr);

// Parameters of one page without decoding it, and the pixel format a load
// with the parameters' NativePixelFormat would give.
bool IETIFFReadPageInfo(TIEStream& stream, TIOParams& params, std::int32_t& numi, TIEPixelFormat& pixelFormat);

// ---- strips, tiles and rows (used by the page reader)

bool IETIFFReadStrips(TTIFFReaderContext& ctx, TIEBitmap& bitmap, TProgressRec& progress);

// ---- JPEG data in pages (ietiffjpeg.cpp)

// An old-style JPEG page: compression 6, or an interchange stream given
// with baseline or no JPEG process on a page of no other JPEG kind.
bool IETIFFIsOldJPEG(const TTIFFReaderContext& ctx) noexcept;
// Reads an old-style page into bitmap as ie24RGB: strip by strip with the
// shared header, one interchange stream, or a stream built from the tables
// given tag by tag. False when nothing could be decoded.
bool IETIFFReadOldJPEG(TTIFFReaderContext& ctx, TIEBitmap& bitmap, TProgressRec& progress);
// Decodes one compression-7 strip or tile (with the page's JPEGTables) and
// places it at x, y; red-green-blue pages get their samples in place.
void IETIFFDecodeJPEGBlock(TTIFFReaderContext& ctx, TIEBitmap& bitmap, std::int32_t y, std::int32_t x,
                           const std::uint8_t* data, std::int64_t dataLength, std::int32_t width, std::int32_t rows,
                           TProgressRec& progress);
// The two halves of IETIFFDecodeJPEGBlock. The first decodes the block
// into decoded, writing what the JPEG reader reads from the stream into
// params (the page's own fields kept) and its failures into quiet (single:
// the page's only block, into progress itself); it touches nothing else of
// the context, so that strips can decode on several threads. The second,
// on the page's thread, passes the failure and the rows' progress on to
// progress and, unless it aborts, places the block at x, y.
void IETIFFDecodeJPEGData(const TTIFFReaderContext& ctx, TIOParams& params, const std::uint8_t* data,
                          std::int64_t dataLength, bool single, TProgressRec& progress, TProgressRec& quiet,
                          TIEBitmap& decoded);
void IETIFFPlaceJPEGBlock(const TTIFFReaderContext& ctx, TIEBitmap& decoded, TIEBitmap& bitmap, std::int32_t y,
                          std::int32_t x, std::int32_t width, std::int32_t rows, bool single, TProgressRec& progress,
                          const TProgressRec& quiet);
// Reads the strips of a compression-7 page chunky with several strips on
// the engine's worker threads, with the pixels, progress, failure and
// abort of the strip-by-strip reading. False, having done nothing, where
// that reading is kept: one worker thread (or one processor free), a small
// page, colour management, a colour converter of the caller's, an EXIF
// thumbnail read.
bool IETIFFReadJPEGStripsOnThreads(TTIFFReaderContext& ctx, TIEBitmap& bitmap, TProgressRec& progress);
// Workers are started only while the load average leaves processors free,
// and no more than the cores the run may use; tests that compare the threads
// with one thread start as many as the settings allow, whatever the machine
// (a two-processor machine would otherwise leave them a single worker).
void IETIFFStripThreadsIgnoreLoad(bool v) noexcept;
// How many strips worker threads have decoded in this process, for tests.
std::int64_t IETIFFStripsDecodedOnWorkers() noexcept;
void IETIFFCountStripsOnWorkers(std::int64_t n) noexcept;
// The worker threads a page's strips may decode on: what the settings allow
// for its size, of the processors the load average leaves free. Below 2, the
// strips are read on the page's thread.
std::int32_t IETIFFStripWorkers(const TTIFFReaderContext& c);
// A complete JPEG stream from the tables of tags 519-521 and the first tile.
bool IETIFFBuildJPEGFromTables(TTIFFReaderContext& ctx, TIEMemoryStream& out);
// The number of code values of a Huffman table (the sum of its 16 counts).
std::int32_t IEJPEGSumHuffmanCounts(const std::uint8_t* table) noexcept;
bool IETIFFReadTiles(TTIFFReaderContext& ctx, TIEBitmap& bitmap, TProgressRec& progress);

// Converts the rows of one block (a strip, a tile or a single row) whose
// first pixel lands at column x of row y. Rows and columns outside the
// image are decoded but not stored.
void IETIFFDecodeBlockToBitmap(TTIFFReaderContext& ctx, TIEBitmap& bitmap, std::int32_t y, std::int32_t x,
                               const std::uint8_t* data, std::int64_t dataLength, std::int32_t width, std::int32_t rows,
                               TProgressRec& progress);

// The EXIF, GPS and Interoperability fields of the page from the context's
// sub-directories, with the user comment and the maker note.
void IETIFFReadEXIFFields(TTIFFReaderContext& c, TIOParams& p);

}  // namespace ie
