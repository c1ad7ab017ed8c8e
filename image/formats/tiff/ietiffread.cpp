// The TIFF page reader: header, directories, the page's tags and
// parameters, the choice of pixel format and the hand-over to the strip and
// tile readers.
#include "image/formats/tiff/ietiffread.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <exception>
#include <initializer_list>
#include <limits>
#include <utility>
#include <vector>

#include "image/buffer/iebufferalloc.h"
#include "image/buffer/iecolorspace.h"
#include "image/buffer/iefilebuffer.h"
#include "image/buffer/ieicc.h"
#include "image/buffer/iesettings.h"
#include "image/buffer/ietext.h"
#include "image/buffer/ietwocolors.h"
#include "image/formats/tiff/ietiffblock.h"
#include "image/io/ieannot.h"
#include "image/io/ietifftags.h"
#include "image/io/ioparams.h"
#include "image/proc/iebandrunner.h"

namespace ie {

namespace {

// CMYK pages asked for as RGB go through the press profile's transforms or
// the formulas, row by row as they are decoded. When the conversion is the
// engine's own (the shared transforms may run on several threads at once)
// the page is instead read as stored and turned into RGB afterwards in bands
// over the worker threads: the same conversion of the same rows, so the same
// bytes. A profile of the page's own, or a converter the caller installed,
// keeps the row-by-row path.
bool CMYKInBands(const TTIFFReaderContext& c, const TIOParams& params, bool native) {
    if (native || c.BitsPerSample != 8 || c.SamplesPerPixel < 4 || c.PhotometricInterpretation != 5) return false;
    if (IEGlobalSettings().ConvertColorFunction() != &IEConvertColorRow) return false;
    if (!IEGlobalSettings().EnableCMS()) return true;
    // Colour management applies a profile only when there is a usable one.
    return !params.HasDefaultICCProfile() &&
           (!params.HasInputICCProfile() || !const_cast<TIOParams&>(params).InputICCProfile().IsValid());
}

// Rows [from, to) of a CMYK page turned into the RGB page's rows. Rows in
// memory are reached where GetScanLine puts them, which several threads may
// do at once. A page in a viewed temporary file is reached through the file
// instead, a block at a time: its source rows read beside the view, its
// RGB rows converted into memory of the caller's and written at the place
// the view gives them (rgb0 + y * step). A fresh view's pages would each
// cost a fault as they are first touched, which on some virtual machines
// costs more than the conversion.
struct TCMYKBlocks {
    TIEBitmap& cmyk;
    TIEBitmap& rgb;
    TIOParams* params;
    std::uint8_t* rgb0 = nullptr;
    std::ptrdiff_t step = 0;

    bool CMYKThroughFile() const noexcept { return cmyk.Location() == ieFile; }
    bool RGBThroughFile() const noexcept { return rgb0 != nullptr; }

    void Convert(std::int32_t from, std::int32_t to, std::vector<std::uint8_t>& in, std::vector<std::uint8_t>& out) {
        const auto n = static_cast<std::size_t>(to - from);
        const auto cmykLen = static_cast<std::size_t>(cmyk.RowLen()), rgbLen = static_cast<std::size_t>(rgb.RowLen());
        if (CMYKThroughFile()) {
            in.resize(n * cmykLen);
            if (!cmyk.ReadRowsBesideView(from, to - from, in.data()))
                throw EInOutError("the page's temporary file could not be read", errno);
        }
        // Zeros where a row's bytes end short of its length, as a new page has.
        if (RGBThroughFile()) out.resize(n * rgbLen);
        for (std::int32_t y = from; y < to; ++y) {
            const auto i = static_cast<std::size_t>(y - from);
            const void* src = CMYKThroughFile() ? in.data() + i * cmykLen : cmyk.GetScanLine(y);
            // The block's rows keep the page's order in memory.
            void* dst = !RGBThroughFile() ? rgb.GetScanLine(y) : out.data() + (step > 0 ? i : n - 1 - i) * rgbLen;
            IEConvertColorRow(src, iecmsCMYK, dst, iecmsBGR, cmyk.Width(), params);
        }
        if (!RGBThroughFile()) return;
        const std::uint8_t* a = rgb0 + static_cast<std::ptrdiff_t>(from) * step;
        const std::uint8_t* b = rgb0 + static_cast<std::ptrdiff_t>(to - 1) * step;
        if (!rgb.WriteFileViewBytes(std::min(a, b), out.data(), n * rgbLen))
            throw EInOutError("the page's temporary file could not be written", errno);
    }
};

// Whether workers can reach the page's rows: in memory, or in a viewed
// temporary file. A file store without a view maps the rows each caller
// asks for and records them, which threads must not do at once.
bool RowsForWorkers(const TIEBitmap& b) { return b.Location() != ieFile || b.FileViewed(); }

void CMYKRowsToRGB(TIEBitmap& cmyk, TIEBitmap& rgb, TIOParams* params) {
    const std::int32_t h = cmyk.Height();
    TCMYKBlocks blocks{cmyk, rgb, params};
    bool shared = RowsForWorkers(cmyk) && RowsForWorkers(rgb);
    // Where the RGB page's rows lie in its file's view.
    if (shared && rgb.Location() == ieFile)
        shared = (blocks.rgb0 = IETIFFRowsInOneRun(rgb, rgb.RowLen(), blocks.step)) != nullptr;
    if (!shared) {
        // One thread, row by row, each row where GetScanLine puts it.
        for (std::int32_t y = 0; y < h; ++y)
            IEConvertColorRow(cmyk.GetScanLine(y), iecmsCMYK, rgb.GetScanLine(y), iecmsBGR, cmyk.Width(), params);
        return;
    }
    std::vector<std::uint8_t> in, out;
    // The first row sets up the shared transforms before any worker uses them.
    blocks.Convert(0, std::min(h, 1), in, out);
    if (h <= 1) return;
    // Blocks of rows taken in turn by whoever is free: a thread the system
    // holds back leaves its rows to the others instead of the whole page
    // waiting for its band.
    const std::int32_t threads = IEGetProcessingThreadCount(cmyk.Width(), h - 1);
    constexpr std::int32_t kBlock = 16;
    std::atomic<std::int32_t> next{1};
    // A failed block ends the others' work at their next block.
    std::atomic<bool> failed{false};
    const auto work = [&] {
        std::vector<std::uint8_t> own, made;
        try {
            while (!failed.load(std::memory_order_relaxed)) {
                const std::int32_t from = next.fetch_add(kBlock, std::memory_order_relaxed);
                if (from >= h) return;
                blocks.Convert(from, std::min(h, from + kBlock), own, made);
            }
        } catch (...) {
            failed.store(true, std::memory_order_relaxed);
            throw;
        }
    };
    TIEThreadPool pool;
    for (std::int32_t t = 1; t < threads; ++t)
        if (!pool.AddIfStarted(std::make_unique<TIEBandExecutor>(work))) break;  // the rest is this thread's
    work();
    pool.Join();
}

constexpr std::int64_t kDecodedFloor = std::int64_t{64} << 20;

using TValueNames = std::initializer_list<std::pair<std::int32_t, const char*>>;

// The name of a field value in a refusal, or nothing for a value not listed.
const char* NameOf(std::int32_t value, TValueNames names) {
    for (const auto& [v, name] : names)
        if (v == value) return name;
    return nullptr;
}

// Why a page's compression is refused: its number, and its name where the
// number is one that other writers are known to use.
std::string CompressionRefusal(std::int32_t compression) {
    std::string text = "compression " + std::to_string(compression) + " is not supported";
    const char* name = NameOf(compression, {{IETIFFCOMPRESSION_JBIG, "JBIG"},
                                            {IETIFFCOMPRESSION_SGILOG, "SGI LogLuv"},
                                            {IETIFFCOMPRESSION_SGILOG24, "SGI LogLuv 24-bit"},
                                            {IETIFFCOMPRESSION_JP2000, "JPEG 2000"},
                                            {IETIFFCOMPRESSION_LERC, "LERC"},
                                            {IETIFFCOMPRESSION_LZMA, "LZMA"},
                                            {IETIFFCOMPRESSION_ZSTD, "Zstandard"},
                                            {IETIFFCOMPRESSION_WEBP, "WebP"},
                                            {IETIFFCOMPRESSION_JXL, "JPEG XL"}});
    return name ? text + " (" + name + ")" : text;
}

// The page's samples in words ("32-bit floating-point samples").
std::string SamplesText(const TTIFFReaderContext& c) {
    const char* sf = NameOf(c.SampleFormat, {{IETIFFSAMPLEFORMAT_UINT, "unsigned integer"},
                                             {IETIFFSAMPLEFORMAT_INT, "signed integer"},
                                             {IETIFFSAMPLEFORMAT_IEEEFP, "floating-point"},
                                             {IETIFFSAMPLEFORMAT_VOID, "untyped"},
                                             {IETIFFSAMPLEFORMAT_COMPLEXINT, "complex integer"},
                                             {IETIFFSAMPLEFORMAT_COMPLEXIEEEFP, "complex floating-point"}});
    const std::string format = sf ? sf : "sample format " + std::to_string(c.SampleFormat);
    return std::to_string(c.BitsPerSample) + "-bit " + format + " samples";
}

// The page's layout in words, for a refusal.
std::string LayoutText(const TTIFFReaderContext& c) {
    const char* ph = NameOf(c.PhotometricInterpretation, {{IETIFFPHOTOMETRIC_MINISWHITE, "white is zero"},
                                                          {IETIFFPHOTOMETRIC_MINISBLACK, "black is zero"},
                                                          {IETIFFPHOTOMETRIC_RGB, "RGB"},
                                                          {IETIFFPHOTOMETRIC_PALETTE, "palette"},
                                                          {IETIFFPHOTOMETRIC_MASK, "transparency mask"},
                                                          {IETIFFPHOTOMETRIC_SEPARATED, "separated (CMYK)"},
                                                          {IETIFFPHOTOMETRIC_YCBCR, "YCbCr"},
                                                          {IETIFFPHOTOMETRIC_CIELAB, "CIE L*a*b*"}});
    const std::string photometric = ph ? ph : "photometric " + std::to_string(c.PhotometricInterpretation);
    std::string text = photometric + ", " + std::to_string(c.SamplesPerPixel) +
                       (c.SamplesPerPixel == 1 ? " sample" : " samples") + " per pixel, " + SamplesText(c);
    if (c.PlanarConfiguration == IETIFFPLANARCONFIG_SEPARATE && c.SamplesPerPixel > 1)
        text += ", stored plane by plane";
    return text;
}

// Why the page's predictor cannot be undone, or nothing. Only LZW and
// Deflate data carry one (the tag means nothing to the other codecs), and
// rows still differenced would load as noise.
std::string PredictorRefusal(const TTIFFReaderContext& c) {
    if (c.Compression != IETIFFCOMPRESSION_LZW && c.Compression != IETIFFCOMPRESSION_ADOBE_DEFLATE &&
        c.Compression != IETIFFCOMPRESSION_DEFLATE)
        return {};
    const auto bps = c.BitsPerSample;
    switch (c.Predictor) {
        case IETIFFPREDICTOR_NONE: return {};
        case IETIFFPREDICTOR_HORIZONTAL:
            if (bps == 8 || bps == 16 || bps == 32 || bps == 64) return {};
            return "the horizontal predictor is not supported with " + SamplesText(c);
        case IETIFFPREDICTOR_FLOATINGPOINT:
            if (c.SampleFormat == IETIFFSAMPLEFORMAT_IEEEFP && (bps == 16 || bps == 24 || bps == 32 || bps == 64))
                return {};
            return "the floating-point predictor is not supported with " + SamplesText(c);
        default: return "predictor " + std::to_string(c.Predictor) + " is not supported";
    }
}

// Why the rows of the page cannot be stored into an image of this format,
// or nothing when they can. A page refused here would otherwise load as
// the blank image it was allocated as.
std::string LayoutRefusal(const TTIFFReaderContext& c, TIEPixelFormat format) {
    // JPEG blocks are converted by the JPEG path, not row by row.
    if (c.Compression == IETIFFCOMPRESSION_JPEG) return {};
    const bool planar = c.PlanarConfiguration == IETIFFPLANARCONFIG_SEPARATE && c.SamplesPerPixel > 1;
    // Planes are interleaved into whole-byte samples before conversion.
    if (planar && (c.SamplesPerPixel > kTIFFMaxPlanes || (c.BitsPerSample != 8 && c.BitsPerSample != 16)))
        return "the layout is not supported: " + LayoutText(c);
    if (!IETIFFConvertsLayout(c, c.SamplesPerPixel, format)) return "the layout is not supported: " + LayoutText(c);
    return {};
}

// What the end of the file took from the page's directory, or nothing. A
// directory written after its data (the common order) and cut loses its
// last entries and the values stored after it; the layout read from what is
// left would be the defaults, so this is the cause to tell.
std::string DirectoryCut(const TIETIFFIFDReader& d) {
    struct TNamed {
        std::uint16_t Tag;
        const char* Name;
    };
    static constexpr TNamed kLayoutTags[] = {
        {IETIFFTAG_BITSPERSAMPLE, "BitsPerSample"},
        {IETIFFTAG_SAMPLESPERPIXEL, "SamplesPerPixel"},
        {273, "StripOffsets"},
        {279, "StripByteCounts"},
        {324, "TileOffsets"},
        {325, "TileByteCounts"},
        {IETIFFTAG_JPEGTABLES, "JPEGTables"},
        {IETIFFTAG_COLORMAP, "ColorMap"},
    };
    // Only a directory whose own entries run past the end is known to be
    // cut; a whole one whose value lies outside the file is damaged
    // otherwise, and its own refusal says how.
    const std::uint64_t held = d.Entries().size(), declared = d.DeclaredEntries();
    if (declared <= held) return {};
    std::string values;
    for (const TNamed& t : kLayoutTags)
        if (d.ValueCut(d.FindTAG(t.Tag))) values += std::string(values.empty() ? "" : ", ") + t.Name;
    std::string text = "the directory at offset " + std::to_string(d.LoadedOffset()) +
                       " is cut by the end of the file: " + std::to_string(held) + " of its " +
                       std::to_string(declared) + " entries are there";
    if (!values.empty()) text += ", and the values of " + values + " lie past the end";
    return text;
}

std::int32_t ClampInt32(std::int64_t v, std::int32_t whenOutside) noexcept {
    if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
        return whenOutside;
    return static_cast<std::int32_t>(v);
}

// Gives the read an abort flag of its own when the caller passed none.
class TLocalAbortFlag {
public:
    explicit TLocalAbortFlag(TProgressRec& p) : fProgress(p), fSaved(p.Aborting) {
        if (fProgress.Aborting == nullptr) fProgress.Aborting = &fFlag;
    }
    ~TLocalAbortFlag() { fProgress.Aborting = fSaved; }
    TLocalAbortFlag(const TLocalAbortFlag&) = delete;
    TLocalAbortFlag& operator=(const TLocalAbortFlag&) = delete;

private:
    TProgressRec& fProgress;
    bool* fSaved;
    bool fFlag = false;
};

TIOTIFFCompression CompressionOf(std::uint16_t c, std::int32_t t4Options) noexcept {
    switch (c) {
        case 1: return ioTIFF_UNCOMPRESSED;
        case 2: return ioTIFF_CCITT1D;
        case 3: return (t4Options & 1) != 0 ? ioTIFF_G3FAX2D : ioTIFF_G3FAX1D;
        case 4: return ioTIFF_G4FAX;
        case 5: return ioTIFF_LZW;
        case 6: return ioTIFF_OLDJPEG;
        case 7: return ioTIFF_JPEG;
        case 8: return ioTIFF_DEFLATE;
        case 32773: return ioTIFF_PACKBITS;
        case 32946: return ioTIFF_ZIP;
        default: return ioTIFF_UNKNOWN;
    }
}

// Reads the directory at offset into reader with the main reader's stream
// and byte order. Sub-directories of a BigTIFF file are BigTIFF
// directories themselves.
void ReadSubDirectory(TIETIFFIFDReader& reader, const TIETIFFIFDReader& main, IESize streamBase, std::int64_t offset,
                      bool wholeChain = true) {
    reader.Clear();
    reader.Stream = main.Stream;
    reader.LittleEndian = main.LittleEndian;
    reader.StreamBase = streamBase;
    reader.IsBigTIFF = main.IsBigTIFF;
    reader.DataPosSize = main.DataPosSize;
    std::int32_t count = 0;
    reader.ReadIFD(0, static_cast<std::uint64_t>(offset), count, wholeChain);
}

// The directory a descriptive tag (texts, EXIF and GPS directories, XMP,
// IPTC, ICC) is read from: the page's own, or, for a picture read from a
// SubIFD that lacks the tag, the directory that holds the SubIFD, whose
// tags describe the whole file.
TIETIFFIFDReader& DescribingIFD(TTIFFReaderContext& c, std::uint16_t tag) noexcept {
    return c.MainIFD.FindTAG(tag) < 0 && c.OwnerIFD.HasIFD() ? c.OwnerIFD : c.MainIFD;
}

class TPageReader {
public:
    TPageReader(TTIFFReaderContext& ctx, TIOParams& params) : c(ctx), p(params) {}

    void ReadTags(bool getTile);
    void ReadMetadata();
    void FillParams(std::int32_t pageCount);
    // True when tag 258 gives different depths for the samples.
    bool BitsDiffer() const noexcept { return fBitsDiffer; }

private:
    void ReadColorMap();
    void ReadTransferFunction();
    TIETIFFIFDReader& Described(std::uint16_t tag) noexcept { return DescribingIFD(c, tag); }

    TTIFFReaderContext& c;
    TIOParams& p;
    bool fBitsDiffer = false;
};

void TPageReader::ReadTags(bool getTile) {
    auto& d = c.MainIFD;
    c.TileWidth = ClampInt32(d.ReadInteger(IETIFFTAG_TILEWIDTH, 0, -1), -1);
    c.TileLength = ClampInt32(d.ReadInteger(IETIFFTAG_TILELENGTH, 0, -1), -1);
    c.ImageWidth = ClampInt32(d.ReadInteger(IETIFFTAG_IMAGEWIDTH, 0, 0), 0);
    c.ImageHeight = ClampInt32(d.ReadInteger(IETIFFTAG_IMAGELENGTH, 0, 0), 0);
    if (getTile && d.FindTAG(322) >= 0 && d.FindTAG(323) >= 0) {
        c.ImageWidth = c.TileWidth;
        c.ImageHeight = c.TileLength;
    }
    c.SamplesPerPixel = ClampInt32(d.ReadInteger(IETIFFTAG_SAMPLESPERPIXEL, 0, 1), 0);
    c.BitsPerSample = 1;
    bool equalBits = true;
    if (d.FindTAG(258) >= 0) {
        std::vector<std::int64_t> bits;
        if (d.ReadArrayIntegers(bits, IETIFFTAG_BITSPERSAMPLE) > 0) {
            c.BitsPerSample = ClampInt32(bits[0], 0);
            equalBits = std::all_of(bits.begin(), bits.end(), [&](std::int64_t b) { return b == bits[0]; });
        } else {
            c.BitsPerSample = ClampInt32(d.ReadInteger(IETIFFTAG_BITSPERSAMPLE, 0, 1), 0);
        }
    }
    fBitsDiffer = !equalBits;
    const std::int64_t rps =
        std::min<std::int64_t>(d.ReadInteger(IETIFFTAG_ROWSPERSTRIP, 0, c.ImageHeight), c.ImageHeight);
    c.RowsPerStrip = (rps <= 0) ? c.ImageHeight : static_cast<std::int32_t>(rps);
    c.SampleFormat = static_cast<std::uint16_t>(d.ReadInteger(IETIFFTAG_SAMPLEFORMAT, 0, 1));
    c.PhotometricInterpretation = static_cast<std::uint16_t>(d.ReadInteger(IETIFFTAG_PHOTOMETRIC, 0, 2));
    c.PlanarConfiguration = static_cast<std::uint16_t>(d.ReadInteger(IETIFFTAG_PLANARCONFIG, 0, 1));
    c.Orientation = static_cast<std::uint16_t>(d.ReadInteger(IETIFFTAG_ORIENTATION, 0, 1));
    c.Compression = static_cast<std::uint16_t>(d.ReadInteger(IETIFFTAG_COMPRESSION, 0, 1));
    c.Predictor = ClampInt32(d.ReadInteger(IETIFFTAG_PREDICTOR, 0, 1), 1);
    c.T4Options = ClampInt32(d.ReadInteger(IETIFFTAG_T4OPTIONS, 0, 0), 0);
    c.T6Options = ClampInt32(d.ReadInteger(IETIFFTAG_T6OPTIONS, 0, 0), 0);
    c.FillOrder = ClampInt32(d.ReadInteger(IETIFFTAG_FILLORDER, 0, 1), 1);
    if (c.FillOrder != 1 && c.FillOrder != 2) c.FillOrder = 1;
    c.Software = Described(IETIFFTAG_SOFTWARE).ReadString(IETIFFTAG_SOFTWARE, true);
    c.JPEGProc = ClampInt32(d.ReadInteger(IETIFFTAG_JPEGPROC, 0, 0), 0);
    c.JPEGInterchangeFormat = ClampInt32(d.ReadInteger(IETIFFTAG_JPEGIFOFFSET, 0, 0), 0);
    c.JPEGInterchangeFormatLength = ClampInt32(d.ReadInteger(IETIFFTAG_JPEGIFBYTECOUNT, 0, 0), 0);
    c.JPEGRestartInterval = ClampInt32(d.ReadInteger(IETIFFTAG_JPEGRESTARTINTERVAL, 0, 0), 0);
    const std::int32_t perSample = std::clamp(c.SamplesPerPixel, 0, 7);
    for (std::int32_t i = 0; i < perSample; ++i) {
        c.JPEGLosslessPredictors[i] = ClampInt32(d.ReadInteger(IETIFFTAG_JPEGLOSSLESSPREDICTORS, i, 0), 0);
        c.JPEGPointTransforms[i] = ClampInt32(d.ReadInteger(IETIFFTAG_JPEGPOINTTRANSFORM, i, 0), 0);
        c.JPEGQTables[i] = ClampInt32(d.ReadInteger(IETIFFTAG_JPEGQTABLES, i, 0), 0);
        c.JPEGDCTables[i] = ClampInt32(d.ReadInteger(IETIFFTAG_JPEGDCTABLES, i, 0), 0);
        c.JPEGACTables[i] = ClampInt32(d.ReadInteger(IETIFFTAG_JPEGACTABLES, i, 0), 0);
    }
    c.ExtraSamples = ClampInt32(d.ReadInteger(IETIFFTAG_EXTRASAMPLES, 0, 0), 0);
    c.ExtraSamplesCount = 0;
    if (const std::int32_t t = d.FindTAG(338); t >= 0) {
        c.ExtraSamplesCount = static_cast<std::int32_t>(std::clamp<std::int64_t>(d.GetDataNum(t), 0, 10));
        for (std::int32_t i = 0; i < c.ExtraSamplesCount; ++i)
            c.ExtraSamplesVal[i] = ClampInt32(d.ReadInteger(IETIFFTAG_EXTRASAMPLES, i, 0), 0);
    }
    for (int i = 0; i < 2; ++i) {
        c.YCbCrSubSampling[i] = ClampInt32(d.ReadInteger(IETIFFTAG_YCBCRSUBSAMPLING, i, 0), 0);
        if (c.YCbCrSubSampling[i] == 0) c.YCbCrSubSampling[i] = 2;
    }
    d.ReadArrayIntegers(c.StripOffsets, 273);
    d.ReadArrayIntegers(c.StripByteCounts, 279);
    d.ReadArrayIntegers(c.TileOffsets, 324);
    d.ReadArrayIntegers(c.TileByteCounts, 325);
    if (c.SamplesPerPixel == 1 && c.BitsPerSample == 1 && c.Compression >= 1 && c.Compression <= 4 &&
        c.PhotometricInterpretation == 2)
        c.PhotometricInterpretation = 0;
    std::int64_t size = 0;
    c.JPEGTables = d.ReadRawData(IETIFFTAG_JPEGTABLES, size);
    ReadColorMap();
    ReadTransferFunction();
}

// 2^BitsPerSample entries whatever the tag's count; 16-bit values are
// narrowed when any of them is above a byte.
void TPageReader::ReadColorMap() {
    c.ColorMap.clear();
    if (c.MainIFD.FindTAG(320) < 0 || c.BitsPerSample < 0 || c.BitsPerSample > 16) return;
    std::vector<std::int64_t> v;
    c.MainIFD.ReadArrayIntegers(v, IETIFFTAG_COLORMAP);
    const std::size_t entries = std::size_t{1} << c.BitsPerSample;
    auto value = [&](std::size_t i) -> std::int64_t { return i < v.size() ? v[i] : 0; };
    std::int64_t largest = 0;
    for (std::size_t i = 0; i < std::min(v.size(), 3 * entries); ++i) largest = std::max(largest, v[i]);
    const int shift = largest < 256 ? 0 : 8;
    c.ColorMap.resize(entries);
    for (std::size_t i = 0; i < entries; ++i) {
        auto& e = c.ColorMap[i];
        e.r = static_cast<std::uint8_t>(value(i) >> shift);
        e.g = static_cast<std::uint8_t>(value(i + entries) >> shift);
        e.b = static_cast<std::uint8_t>(value(i + 2 * entries) >> shift);
    }
}

void TPageReader::ReadTransferFunction() {
    c.TransferFunction.clear();
    if (c.MainIFD.FindTAG(301) < 0 || c.BitsPerSample < 0 || c.BitsPerSample > 16) return;
    std::vector<std::int64_t> v;
    c.MainIFD.ReadArrayIntegers(v, IETIFFTAG_TRANSFERFUNCTION);
    const std::size_t entries = std::size_t{1} << c.BitsPerSample;
    if (v.size() < entries) return;
    c.TransferFunction.resize(entries);
    for (std::size_t i = 0; i < entries; ++i)
        for (std::size_t k = 0; k < 3; ++k)
            c.TransferFunction[i][k] = static_cast<std::uint16_t>(3 * i + k < v.size() ? v[3 * i + k] : 0);
}

void TPageReader::ReadMetadata() {
    auto& d = c.MainIFD;
    std::int64_t size = 0;
    if (p.GetMetaData()) {
        p.IPTC_Info().Clear();
        if (auto& m = Described(IETIFFTAG_IPTC); m.FindTAG(IETIFFTAG_IPTC) >= 0) {
            // The block is stored as LONGs: its bytes are count x 4.
            const auto raw = m.ReadWholeValue(IETIFFTAG_IPTC);
            if (!raw.empty()) p.IPTC_Info().LoadFromStandardBuffer(raw.data(), raw.size());
        }
        p.SetXMP_Info("");
        auto& m = Described(IETIFFTAG_XMP);
        if (const std::int32_t t = m.FindTAG(IETIFFTAG_XMP); t >= 0) {
            const auto type = m.GetDataType(t);
            if (type == IETIFF_BYTE || type == IETIFF_UNDEFINED) {
                const auto raw = m.ReadRawData(IETIFFTAG_XMP, size);
                p.SetXMP_Info(std::string_view(reinterpret_cast<const char*>(raw.data()), raw.size()));
            }
        }
    }
    p.SetTIFF_PhotoshopImageResources(Described(IETIFFTAG_PHOTOSHOP).ReadRawDataAsArrayOfByte(IETIFFTAG_PHOTOSHOP));
    p.SetTIFF_PhotoshopImageSourceData(d.ReadRawDataAsArrayOfByte(37724));
    if (d.FindTAG(IETIFFTAG_ANNOTATIONS) >= 0) {
        const auto raw = d.ReadRawData(IETIFFTAG_ANNOTATIONS, size);
        p.ImagingAnnot().Clear();
        p.ImagingAnnot().LoadFromStandardBuffer(raw.data(), raw.size());
    }
    const auto objectsTag = static_cast<std::uint16_t>(IEGlobalSettings().ObjectsTIFFTag());
    if (d.FindTAG(objectsTag) >= 0) {
        const auto raw = d.ReadRawData(objectsTag, size);
        p.RedodUrIzovo().LoadFromBuffer(raw.data(), raw.size());
    }
    if (auto& m = Described(IETIFFTAG_ICCPROFILE); m.FindTAG(IETIFFTAG_ICCPROFILE) >= 0) {
        const auto raw = m.ReadRawData(IETIFFTAG_ICCPROFILE, size);
        p.InputICCProfile().LoadFromBuffer(raw.data(), raw.size());
    }
}

void TPageReader::FillParams(std::int32_t pageCount) {
    auto& d = c.MainIFD;
    // A 1-bit palette of colours reads as a 24-bit page: it is described as
    // a palette page of 8 bits, as deeper palettes are, so that writers keep
    // its colours; black and white stay one bit.
    const bool colourBits = c.BitsPerSample == 1 && c.SamplesPerPixel == 1 && c.PhotometricInterpretation == 3 &&
                            !IEBlackWhiteMap(c.ColorMap);
    p.SetBitsPerSample(colourBits ? 8 : c.BitsPerSample);
    p.SetSamplesPerPixel(c.SamplesPerPixel);
    p.SetWidth(c.ImageWidth);
    p.SetHeight(c.ImageHeight);
    p.SetOriginalWidth(c.ImageWidth);
    p.SetOriginalHeight(c.ImageHeight);
    p.SetTIFF_BigTIFF(d.IsBigTIFF);
    p.SetTIFF_ByteOrder(c.LittleEndian ? ioLittleEndian : ioBigEndian);
    p.SetImageCount(pageCount);
    p.SetTIFF_Orientation(c.Orientation);
    p.SetTIFF_Compression(CompressionOf(c.Compression, c.T4Options));
    if (c.PhotometricInterpretation <= 6)
        p.SetTIFF_PhotometInterpret(static_cast<TIOTIFFPhotometInterpret>(c.PhotometricInterpretation));
    else if (c.PhotometricInterpretation == 8)
        p.SetTIFF_PhotometInterpret(ioTIFF_CIELAB);
    p.SetTIFF_PlanarConf(c.PlanarConfiguration);
    p.SetTIFF_DocumentName(Described(IETIFFTAG_DOCUMENTNAME).ReadString(IETIFFTAG_DOCUMENTNAME, true));
    p.SetTIFF_ImageDescription(Described(IETIFFTAG_IMAGEDESCRIPTION).ReadString(IETIFFTAG_IMAGEDESCRIPTION, true));
    p.SetTIFF_PageName(d.ReadString(IETIFFTAG_PAGENAME, true));
    p.SetTIFF_PageNumber(ClampInt32(d.ReadInteger(IETIFFTAG_PAGENUMBER, 0, 0), 0));
    p.SetTIFF_PageCount(ClampInt32(d.ReadInteger(IETIFFTAG_PAGENUMBER, 1, 0), 0));
    p.SetTIFF_FillOrder(c.FillOrder);
    p.SetTIFF_NewSubfileType(ClampInt32(d.ReadInteger(IETIFFTAG_NEWSUBFILETYPE, 0, 0), 0));
    p.SetEXIF_ImageDescription(p.TIFF_ImageDescription());
    p.SetEXIF_Make(Described(IETIFFTAG_MAKE).ReadString(IETIFFTAG_MAKE, true));
    p.SetEXIF_Model(Described(IETIFFTAG_MODEL).ReadString(IETIFFTAG_MODEL, true));
    p.SetEXIF_DateTime(Described(IETIFFTAG_DATETIME).ReadString(IETIFFTAG_DATETIME, true));
    p.SetEXIF_Orientation(c.Orientation);
    const auto& settings = IEGlobalSettings();
    p.StoreEXIF_Resolution(d.ReadURational(IETIFFTAG_XRESOLUTION, 0, settings.DefaultDPIX()),
                           d.ReadURational(IETIFFTAG_YRESOLUTION, 0, settings.DefaultDPIY()));
    p.SetEXIF_ResolutionUnit(ClampInt32(d.ReadInteger(IETIFFTAG_RESOLUTIONUNIT, 0, 2), 2));
    p.SetEXIF_Software(c.Software);
    p.SetEXIF_XPRating(ClampInt32(Described(IETIFFTAG_RATING).ReadInteger(IETIFFTAG_RATING, 0, -1), -1));
    auto wide = [&](std::uint16_t tag) { return IEUtf16ToUtf8(Described(tag).ReadWideString(tag)); };
    p.SetEXIF_XPTitle(wide(IETIFFTAG_XPTITLE));
    p.SetEXIF_XPComment(wide(IETIFFTAG_XPCOMMENT));
    p.SetEXIF_XPAuthor(wide(IETIFFTAG_XPAUTHOR));
    p.SetEXIF_XPKeywords(wide(IETIFFTAG_XPKEYWORDS));
    p.SetEXIF_XPSubject(wide(IETIFFTAG_XPSUBJECT));
    p.SetEXIF_Artist(Described(IETIFFTAG_ARTIST).ReadString(IETIFFTAG_ARTIST, true));
    for (int i = 0; i < 2; ++i) p.SetEXIF_WhitePoint(i, d.ReadURational(IETIFFTAG_WHITEPOINT, i, -1));
    p.SetEXIF_YCbCrPositioning(ClampInt32(d.ReadInteger(IETIFFTAG_YCBCRPOSITIONING, 0, -1), -1));
    for (int i = 0; i < 6; ++i)
        p.SetEXIF_PrimaryChromaticities(i, d.ReadURational(IETIFFTAG_PRIMARYCHROMATICITIES, i, -1));
    for (int i = 0; i < 3; ++i) p.SetEXIF_YCbCrCoefficients(i, d.ReadURational(IETIFFTAG_YCBCRCOEFFICIENTS, i, -1));
    for (int i = 0; i < 6; ++i) p.SetEXIF_ReferenceBlackWhite(i, d.ReadURational(IETIFFTAG_REFERENCEBLACKWHITE, i, -1));
    p.SetEXIF_Copyright(Described(IETIFFTAG_COPYRIGHT).ReadString(IETIFFTAG_COPYRIGHT, true));
    IETIFFReadEXIFFields(c, p);

    p.FreeColorMap();
    if (!c.ColorMap.empty()) p.SetColorMap(c.ColorMap.data(), static_cast<std::int32_t>(c.ColorMap.size()));

    // Resolution in dots per inch from here on.
    const double factor = p.EXIF_ResolutionUnit() == 3 ? 2.54 : 1.0;
    const double x = p.EXIF_XResolution() * factor;
    const double y = p.EXIF_YResolution() * factor;
    std::int32_t dx = ieRound32(x), dy = ieRound32(y);
    if (dx == 0) dx = settings.DefaultDPIX();
    if (dy == 0) dy = settings.DefaultDPIY();
    p.SetDpiX(dx);
    p.SetDpiY(dy);
    p.StoreEXIF_Resolution(x, y);
    p.SetTIFF_XPos(ieTrunc32(d.ReadURational(IETIFFTAG_XPOSITION, 0, 0) * factor));
    p.SetTIFF_YPos(ieTrunc32(d.ReadURational(IETIFFTAG_YPOSITION, 0, 0) * factor));
}

bool AlphaWanted(const TTIFFReaderContext& c) {
    const auto spp = c.SamplesPerPixel;
    return (spp == 4 && c.ExtraSamples == 2) || (spp > 3 && c.ExtraSamplesCount > 0) ||
           (spp == 2 && c.BitsPerSample == 8) || (spp > 1 && c.ExtraSamplesCount > 0 && c.ExtraSamplesVal[0] == 1) ||
           (spp == 4 && c.PhotometricInterpretation == 2);
}

// Saturates: a page of 2^31 x 2^31 pixels at 24 bits needs more than 2^63
// bytes, and two or three such sums more still.
std::uint64_t ImageBytes(std::int32_t w, std::int32_t h, TIEPixelFormat f) {
    const std::uint64_t row = (static_cast<std::uint64_t>(std::max(w, 0)) * IEBitsPerPixelOf(f) + 7) / 8;
    std::uint64_t bytes = 0;
    if (__builtin_mul_overflow(row, static_cast<std::uint64_t>(std::max(h, 0)), &bytes))
        return std::numeric_limits<std::uint64_t>::max();
    return bytes;
}

// The bytes of samples the page holds as the file stores them (its bits
// per sample and samples per pixel, rows rounded to bytes): what a decoder
// must expand the file's data to, however wide the image it is read into.
std::uint64_t HeldBytes(const TTIFFReaderContext& c) {
    const std::int64_t row = c.RowLength(c.ImageWidth, false);
    std::uint64_t bytes = 0;
    if (row < 0 || __builtin_mul_overflow(static_cast<std::uint64_t>(row),
                                          static_cast<std::uint64_t>(std::max(c.ImageHeight, 0)), &bytes))
        return std::numeric_limits<std::uint64_t>::max();
    return bytes;
}

std::uint64_t SaturatingSum(std::uint64_t a, std::uint64_t b) {
    std::uint64_t sum = 0;
    return __builtin_add_overflow(a, b, &sum) ? std::numeric_limits<std::uint64_t>::max() : sum;
}

// The bytes the page's strips or tiles decode to in the file's own layout,
// samples the image does not keep and tile padding included: a decoder hands
// out rows (and the predictor runs over them) even after its data has run
// out, so this, not the image, bounds the work. Saturates instead of
// overflowing.
std::int64_t LayoutBytes(const TTIFFReaderContext& c, bool oneTile) {
    constexpr std::int64_t kAll = std::numeric_limits<std::int64_t>::max();
    auto times = [](std::int64_t a, std::int64_t b) {
        std::int64_t r = 0;
        return a < 0 || b < 0 || ieMulOverflows(a, b, r) ? kAll : r;
    };
    if (c.TileWidth <= 0 && c.TileLength <= 0) {
        const bool planar = c.PlanarConfiguration == 2 && c.SamplesPerPixel > 1;
        const std::int64_t bytes = times(c.RowLength(c.ImageWidth, planar), c.ImageHeight);
        return planar ? times(bytes, c.SamplesPerPixel) : bytes;
    }
    if (c.TileWidth <= 0 || c.TileLength <= 0) return 0;  // refused by the tile reader
    const std::int64_t tile = times(c.RowLength(c.TileWidth, false), c.TileLength);
    if (oneTile) return tile;
    const std::int64_t across = (static_cast<std::int64_t>(c.ImageWidth) + c.TileWidth - 1) / c.TileWidth;
    const std::int64_t down = (static_cast<std::int64_t>(c.ImageHeight) + c.TileLength - 1) / c.TileLength;
    return times(times(tile, across), down);
}

bool Fail(TProgressRec& progress, std::string cause, std::int64_t offset = -1) {
    progress.Fail(std::move(cause), offset);
    return false;
}

// A page the reader refuses for its layout is told by what the end of
// the file took away, when it took part of the directory.
bool Refuse(const TTIFFReaderContext& c, TProgressRec& progress, std::string cause) {
    std::string cut = DirectoryCut(c.MainIFD);
    return Fail(progress, cut.empty() ? std::move(cause) : std::move(cut));
}

// The file header and the page's directory with its sub-image, EXIF, GPS
// and interoperability directories. False when the page failed.
// The page's directory and the chain's count. A memo of the file that has
// seen the whole chain gives both at once, so that reading every page of a
// long file one by one is not a walk of the chain for each; without one the
// chain is walked, and a memo given keeps what the walk saw.
bool ReadPageDirectory(TTIFFReaderContext& c, std::int32_t index, std::uint64_t first, std::int32_t& count) {
    TIETIFFChainMemo* memo = c.Chain;
    if (memo == nullptr || c.MainIFD.StreamBase != 0) return c.MainIFD.ReadIFD(index, first, count);
    if (!memo->Walked || memo->Directories.empty() || memo->Directories.front() != first) {
        memo->Directories.clear();
        const bool found = c.MainIFD.ReadIFD(index, first, count, true, &memo->Directories);
        memo->Walked = true;
        memo->Count = count;
        memo->Break = c.MainIFD.ChainBreak();
        return found;
    }
    count = memo->Count;
    if (index < 0 || index >= count || static_cast<std::size_t>(index) >= memo->Directories.size()) {
        c.MainIFD.Clear();
        return false;
    }
    std::int32_t one = 0;
    return c.MainIFD.ReadIFD(0, memo->Directories[static_cast<std::size_t>(index)], one, false);
}

// The most SubIFDs of a page looked at for its full picture.
constexpr std::int64_t kMostSubDirectories = 64;

// A page marked as a reduced-resolution copy (NewSubfileType bit 0) whose
// SubIFDs hold a larger image, as camera files keep a small preview in the
// main chain and the picture beside it: the page is the largest of those
// images that is not itself marked reduced. Returns its directory's offset,
// 0 where the page is its own picture (no such layout, or no larger image
// in it), or -1 with the cause in `cause` where the SubIFDs cannot be read.
std::int64_t FullPictureOffset(TTIFFReaderContext& c, std::string& cause) {
    auto& d = c.MainIFD;
    const std::int32_t t = d.FindTAG(IETIFFTAG_SUBIFD);
    if (t < 0 || (d.ReadInteger(IETIFFTAG_NEWSUBFILETYPE, 0, 0) & 1) == 0) return 0;
    const std::int64_t width = d.ReadInteger(IETIFFTAG_IMAGEWIDTH, 0, 0);
    const std::int64_t height = d.ReadInteger(IETIFFTAG_IMAGELENGTH, 0, 0);
    const std::int64_t count = std::min(d.GetDataNum(t), kMostSubDirectories);
    std::int64_t best = 0, bestArea = 0;
    std::string unread;
    for (std::int64_t i = 0; i < count; ++i) {
        const std::int64_t offset = d.ReadInteger(IETIFFTAG_SUBIFD, static_cast<std::int32_t>(i), 0);
        TIETIFFIFDReader sub;
        // Only the directory itself: what follows it is no page.
        if (offset > 0) ReadSubDirectory(sub, d, d.StreamBase, offset, false);
        if (offset <= 0 || !sub.HasIFD()) {
            if (unread.empty())
                unread =
                    "SubIFD " + std::to_string(i) + " at offset " + std::to_string(static_cast<std::uint64_t>(offset));
            continue;
        }
        const std::int64_t w = sub.ReadInteger(IETIFFTAG_IMAGEWIDTH, 0, 0);
        const std::int64_t h = sub.ReadInteger(IETIFFTAG_IMAGELENGTH, 0, 0);
        if ((sub.ReadInteger(IETIFFTAG_NEWSUBFILETYPE, 0, 0) & 1) != 0 || w < width || h < height ||
            (w == width && h == height))
            continue;
        // Sides a page can have are below 2^31: the product fits.
        constexpr std::int64_t kSide = std::numeric_limits<std::int32_t>::max();
        const std::int64_t area = std::min(w, kSide) * std::min(h, kSide);
        if (area > bestArea) best = offset, bestArea = area;
    }
    if (best > 0) return best;
    // A picture the preview stands for that cannot be reached is not the
    // preview: converting that instead would lose the picture unsaid.
    if (!unread.empty()) {
        cause = "the page is a reduced-resolution preview, and the directory of its full picture (" + unread +
                ") cannot be read";
        return -1;
    }
    return 0;
}

bool ReadDirectories(TTIFFReaderContext& c, TIEStream& stream, std::int32_t& numi, TIOParams& params,
                     TProgressRec& progress, bool relativeOrigin, bool exifBlock) {
    numi = 0;
    c.RefParams = &params;
    c.MainIFD.Clear();
    c.MainIFD.Stream = &stream;
    const IESize start = stream.Position();
    c.MainIFD.StreamBase = relativeOrigin && start > 0 ? start : 0;
    c.StreamSize = stream.Size();

    std::uint64_t first = 0;
    if (!IETIFFReadHeader(stream, c.MainIFD, first))
        return Fail(progress, "the TIFF header is damaged or points past the end of the file", 0);
    c.LittleEndian = c.MainIFD.LittleEndian;
    std::int32_t count = 0;
    const bool found = ReadPageDirectory(c, params.TIFF_ImageIndex(), first, count);
    numi = count;
    if (!found) {
        if (count > 0 && params.TIFF_ImageIndex() >= count)
            return Fail(progress, "the file has " + std::to_string(count) + (count == 1 ? " page" : " pages"));
        return Fail(progress, "the page's directory cannot be read");
    }

    std::int64_t sub = 0;
    if (params.TIFF_SubIndex() >= 0) {
        sub = c.MainIFD.ReadInteger(IETIFFTAG_SUBIFD, params.TIFF_SubIndex(), 0);
    } else if (!exifBlock) {
        std::string cause;
        sub = FullPictureOffset(c, cause);
        if (sub < 0) return Fail(progress, std::move(cause));
    }
    c.OwnerIFD.Clear();
    if (sub > 0) {
        c.OwnerIFD.Assign(c.MainIFD);
        std::int32_t dummy = 0;
        if (!c.MainIFD.ReadIFD(0, static_cast<std::uint64_t>(sub), dummy))
            return Fail(progress, "the sub-image's directory cannot be read", sub);
    }

    if (const std::int64_t exif = DescribingIFD(c, IETIFFTAG_EXIFIFD).ReadInteger(IETIFFTAG_EXIFIFD, 0, 0); exif > 0) {
        ReadSubDirectory(c.ExifIFD, c.MainIFD, exifBlock ? c.MainIFD.StreamBase : 0, exif);
        params.SetEXIF_HasEXIFData(true);
    } else if (exifBlock) {
        c.ExifIFD.Assign(c.MainIFD);
    }
    if (const std::int64_t gps = DescribingIFD(c, IETIFFTAG_GPSIFD).ReadInteger(IETIFFTAG_GPSIFD, 0, 0); gps > 0)
        ReadSubDirectory(c.GpsIFD, c.MainIFD, 0, gps);
    if (c.ExifIFD.HasIFD()) {
        if (const std::int64_t interop = c.ExifIFD.ReadInteger(IETIFFTAG_INTEROPIFD, 0, 0); interop > 0)
            ReadSubDirectory(c.InteropIFD, c.ExifIFD, 0, interop);
    }
    return true;
}

// Old-style JPEG pages carry their size in the JPEG stream as well, so
// they are read whole, before a missing size counts.
bool ReadOldJPEGPage(TTIFFReaderContext& c, TIEBitmap* bitmap, TIOParams& params, TProgressRec& progress, bool preview,
                     TIEPixelFormat* chosenFormat) {
    if (preview) {
        if (chosenFormat) *chosenFormat = ie24RGB;
        return true;
    }
    if (bitmap == nullptr) return Fail(progress, "no image to load into");
    TIEAccessGuard access(*bitmap, TIEDataAccess{iedWrite});
    if (!IETIFFReadOldJPEG(c, *bitmap, progress)) return Fail(progress, "the old-style JPEG data cannot be decoded");
    if (params.Width() == 0 || params.Height() == 0) {
        params.SetWidth(bitmap->Width());
        params.SetHeight(bitmap->Height());
    }
    if (params.TIFF_EnableAdjustOrientation() && !progress.IsAborting()) {
        IEApplyOrientation(*bitmap, c.Orientation);
        c.Orientation = 1;
    }
    bitmap->Changed();
    return !progress.IsAborting();
}

// What a page to decode must have: a size, samples and a compression this
// reader decodes. False when the page is refused.
bool CheckPageToDecode(TTIFFReaderContext& c, TIOParams& params, TProgressRec& progress, bool thumbnailOnly) {
    if (c.ImageWidth <= 0 || c.ImageHeight <= 0) return Refuse(c, progress, "the page has no width or height");
    if (c.SamplesPerPixel <= 0) return Refuse(c, progress, "the page has no samples per pixel");

    if (!IETIFFDecodesCompression(c.Compression)) return Refuse(c, progress, CompressionRefusal(c.Compression));
    if (std::string refusal = PredictorRefusal(c); !refusal.empty()) return Refuse(c, progress, std::move(refusal));

    if (thumbnailOnly && (c.ImageWidth > 400 || c.ImageHeight > 400))
        return Fail(progress, "the page is too big for a thumbnail");
    if (c.BitsPerSample == 1 && c.SamplesPerPixel == 1 && c.PhotometricInterpretation == 2) {
        c.PhotometricInterpretation = 1;
        params.SetTIFF_PhotometInterpret(ioTIFF_BLACKISZERO);
    }
    return true;
}

// The plan of a page: the pixel format the rows are decoded to, whether
// they go through a temporary image (and whether that holds CMYK bands),
// and whether an alpha channel is filled.
struct TPagePlan {
    TIEPixelFormat format = ie24RGB;
    bool temporary = false, cmykBands = false, alpha = false;
};

TPagePlan PlanPage(const TTIFFReaderContext& c, const TIOParams& params, const std::unique_ptr<TIEBitmap>* alphaSlot) {
    TPagePlan plan;
    plan.format = IETIFFChoosePixelFormat(c, IETIFFNativeFormat(c, params), plan.temporary);
    plan.cmykBands = plan.format == ie24RGB && CMYKInBands(c, params, params.NativePixelFormat());
    if (plan.cmykBands) plan.format = ieCMYK, plan.temporary = true;
    plan.alpha = !c.IgnoreAlpha && alphaSlot != nullptr && (AlphaWanted(c) || *alphaSlot);
    return plan;
}

// The plan's refusals, before anything is allocated: a layout the rows
// cannot take, and images larger than the file can hold or the memory
// allows. False when the page is refused.
bool RefusePlan(const TTIFFReaderContext& c, const TIOParams& params, const TPagePlan& plan, TProgressRec& progress) {
    if (std::string refusal = LayoutRefusal(c, plan.format); !refusal.empty())
        return Refuse(c, progress, std::move(refusal));
    const std::int64_t limit = IETIFFMaxDecodedBytes(c);
    // The file's data is weighed against its own samples: a gray page read
    // as colour takes three times its samples in memory, which the memory
    // budget below weighs, but its file holds no more for that.
    const std::uint64_t held = HeldBytes(c);
    if (held > static_cast<std::uint64_t>(std::max<std::int64_t>(limit, 0)))
        return Fail(progress, "the page's " + std::to_string(c.ImageWidth) + " x " + std::to_string(c.ImageHeight) +
                                  " pixels need " +
                                  (held == std::numeric_limits<std::uint64_t>::max() ? std::string("more than 2^64")
                                                                                     : std::to_string(held)) +
                                  " bytes, more than a file of " + std::to_string(c.StreamSize) + " bytes can hold");
    std::uint64_t need = ImageBytes(c.ImageWidth, c.ImageHeight, plan.format);
    if (plan.temporary) need = SaturatingSum(need, ImageBytes(c.ImageWidth, c.ImageHeight, ie24RGB));
    if (plan.alpha) need = SaturatingSum(need, ImageBytes(c.ImageWidth, c.ImageHeight, ie8g));
    if (const std::int64_t layout = LayoutBytes(c, params.TIFF_GetTile() >= 0); layout > limit)
        return Fail(progress, "the page's strips or tiles decode to " + std::to_string(layout) +
                                  " bytes, more than a file of " + std::to_string(c.StreamSize) + " bytes can hold");
    if (std::string refusal = IEPageMemoryRefusal(c.ImageWidth, c.ImageHeight, need); !refusal.empty())
        return Fail(progress, std::move(refusal));
    return true;
}

// The alpha channel the rows fill, opaque to start with, or none.
bool PrepareAlpha(TTIFFReaderContext& c, const TPagePlan& plan, std::unique_ptr<TIEBitmap>* alphaSlot,
                  TProgressRec& progress) {
    if (!plan.alpha) {
        c.IgnoreAlpha = true;
        c.AlphaChannel = nullptr;
        return true;
    }
    if (!*alphaSlot) *alphaSlot = std::make_unique<TIEBitmap>();
    TIEBitmap& a = **alphaSlot;
    if (!a.Allocate(c.ImageWidth, c.ImageHeight, ie8g))
        return Fail(progress, "not enough memory for the alpha channel");
    a.Fill(255);
    c.AlphaChannel = &a;
    return true;
}

// The row step: the strips or tiles into the target image.
bool DecodeRows(TTIFFReaderContext& c, TIEBitmap& target, TProgressRec& progress) {
    if (c.TileWidth <= 0 && c.TileLength <= 0) {
        if (c.StripOffsets.empty())
            return Refuse(c, progress,
                          c.MainIFD.FindTAG(273) >= 0 ? "the strip offsets do not lie in the file"
                                                      : "the page has no strip offsets");
        IETIFFReadStrips(c, target, progress);
        return true;
    }
    if (c.TileOffsets.empty() && !c.StripOffsets.empty()) {
        c.TileOffsets = c.StripOffsets;
        c.TileByteCounts = c.StripByteCounts;
    }
    if (!c.TileOffsets.empty()) IETIFFReadTiles(c, target, progress);
    return true;
}

// The whole read; the bool result mirrors the abort flag.
bool ReadStream(TTIFFReaderContext& c, TIEBitmap* bitmap, TIEStream& stream, std::int32_t& numi, TIOParams& params,
                TProgressRec& progress, bool preview, std::unique_ptr<TIEBitmap>* alphaSlot, bool relativeOrigin,
                bool ignoreAlpha, bool thumbnailOnly, bool exifBlock, TIEPixelFormat* chosenFormat) {
    if (!ReadDirectories(c, stream, numi, params, progress, relativeOrigin, exifBlock)) return false;
    TPageReader page(c, params);
    page.ReadTags(params.TIFF_GetTile() != -1);
    if (page.BitsDiffer()) return Fail(progress, "samples of different depths are not supported");
    page.ReadMetadata();
    page.FillParams(numi);

    if (IETIFFIsOldJPEG(c)) return ReadOldJPEGPage(c, bitmap, params, progress, preview, chosenFormat);
    if ((params.Width() == 0 || params.Height() == 0) && !thumbnailOnly)
        return Refuse(c, progress, "the page has no width or height");
    if (c.Compression == IETIFFCOMPRESSION_LZW) {
        c.LZWDecompFunc =
            params.TIFF_LZWDecompFunc() ? params.TIFF_LZWDecompFunc() : IEGlobalSettings().DefTIFF_LZWDECOMPFUNC();
        if (c.LZWDecompFunc == nullptr) return Fail(progress, "no LZW decoder is set");
    }
    c.IgnoreAlpha = ignoreAlpha;
    if (preview) {
        if (chosenFormat) {
            bool temporary = false;
            *chosenFormat = IETIFFChoosePixelFormat(c, IETIFFNativeFormat(c, params), temporary);
        }
        return true;
    }
    if (bitmap == nullptr) return Fail(progress, "no image to load into");
    if (!CheckPageToDecode(c, params, progress, thumbnailOnly)) return false;

    const TPagePlan plan = PlanPage(c, params, alphaSlot);
    if (!RefusePlan(c, params, plan, progress)) return false;
    if (!PrepareAlpha(c, plan, alphaSlot, progress)) return false;

    // The press profile's transform to RGB takes a while to build: one
    // pixel converted beside the allocation and the reading of the strips
    // has it ready for the rows.
    TIEThreadPool profileWarmup;
    if (plan.cmykBands && IEGlobalSettings().UseCMYKProfile())
        // Without a thread the first row builds it, as ever.
        profileWarmup.AddIfStarted(std::make_unique<TIEBandExecutor>([] { IECMYKToRGB(TCMYK{255, 255, 255, 255}); }));

    std::unique_ptr<TIEBitmap> tempImage;
    TIEBitmap* target = bitmap;
    if (plan.temporary) {
        tempImage = std::make_unique<TIEBitmap>();
        target = tempImage.get();
    }
    TIEAccessGuard access(*bitmap, TIEDataAccess{iedWrite});
    if (!target->Allocate(c.ImageWidth, c.ImageHeight, plan.format))
        return Fail(progress, "not enough memory for the page");
    if (plan.format == ie8p) {
        for (std::int32_t i = 0; i < 256; ++i) target->SetPalette(i, c.MapEntry(static_cast<std::uint32_t>(i)));
    }
    if (thumbnailOnly) target->Fill(0);

    if (!DecodeRows(c, *target, progress)) return false;
    if (plan.temporary && !progress.IsAborting()) {
        if (!bitmap->Allocate(c.ImageWidth, c.ImageHeight, ie24RGB))
            return Fail(progress, "not enough memory for the page");
        profileWarmup.Join();
        if (plan.cmykBands)
            CMYKRowsToRGB(*target, *bitmap, c.RefParams);
        else
            bitmap->CopyAndConvertFormat(target);
    }
    if (params.TIFF_EnableAdjustOrientation() && !progress.IsAborting()) {
        IEApplyOrientation(*bitmap, c.Orientation);
        // The alpha channel turns with its image.
        if (c.AlphaChannel) IEApplyOrientation(*c.AlphaChannel, c.Orientation);
        c.Orientation = 1;
    }
    bitmap->Changed();
    return !progress.IsAborting();
}

}  // namespace

std::int64_t TTIFFReaderContext::RowLength(std::int64_t width, bool onePlane) const noexcept {
    if (width < 0 || BitsPerSample < 0 || SamplesPerPixel < 0) return -1;
    if (!onePlane && PhotometricInterpretation == 6 && SamplesPerPixel == 3 && BitsPerSample == 8 &&
        YCbCrSubSampling[0] == 2 && YCbCrSubSampling[1] == 1)
        return (width + 1) / 2 * 4;
    const unsigned __int128 bits = static_cast<unsigned __int128>(width) *
                                   static_cast<unsigned>(onePlane ? 1 : SamplesPerPixel) *
                                   static_cast<unsigned>(BitsPerSample);
    const unsigned __int128 bytes = (bits + 7) / 8;
    if (bytes > static_cast<unsigned __int128>(std::numeric_limits<std::int64_t>::max() / 4)) return -1;
    return static_cast<std::int64_t>(bytes);
}

bool IETIFFDecodesCompression(std::int32_t compression) noexcept {
    switch (compression) {
        case IETIFFCOMPRESSION_NONE:
        case IETIFFCOMPRESSION_CCITTRLE:
        case IETIFFCOMPRESSION_CCITTFAX3:
        case IETIFFCOMPRESSION_CCITTFAX4:
        case IETIFFCOMPRESSION_LZW:
        case IETIFFCOMPRESSION_OJPEG:
        case IETIFFCOMPRESSION_JPEG:
        case IETIFFCOMPRESSION_ADOBE_DEFLATE:
        case IETIFFCOMPRESSION_DEFLATE:
        case IETIFFCOMPRESSION_PACKBITS: return true;
        default: return false;
    }
}

std::int64_t IETIFFMaxDecodedBytes(const TTIFFReaderContext& ctx) noexcept {
    if (const std::int64_t cap = IEGlobalSettings().MaxDecodedBytes(); cap > 0) return cap;
    std::int64_t ratio = 1;
    switch (ctx.Compression) {
        case IETIFFCOMPRESSION_CCITTRLE:
        case IETIFFCOMPRESSION_CCITTFAX3:
        case IETIFFCOMPRESSION_CCITTFAX4: ratio = 1 << 15; break;
        case IETIFFCOMPRESSION_LZW: ratio = 4096; break;
        case IETIFFCOMPRESSION_ADOBE_DEFLATE:
        case IETIFFCOMPRESSION_DEFLATE: ratio = 1100; break;
        case IETIFFCOMPRESSION_PACKBITS: ratio = 128; break;
        // As the JPEG reader allows: 1,024 bytes for each byte of the stream.
        case IETIFFCOMPRESSION_OJPEG:
        case IETIFFCOMPRESSION_JPEG: ratio = 1024; break;
        default: ratio = 2; break;
    }
    const std::int64_t size = std::max<std::int64_t>(ctx.StreamSize, 0);
    std::int64_t limit = 0;
    if (ieMulOverflows(size, ratio, limit)) return std::numeric_limits<std::int64_t>::max();
    return std::max(limit, kDecodedFloor);
}

bool IETIFFNativeFormat(const TTIFFReaderContext& c, const TIOParams& params) {
    if (params.NativePixelFormat()) return true;
    // 8-bit gray and palette strips hold the samples as the page keeps them;
    // a JPEG-coded page goes through its own decoder's formats.
    const bool grayOrPalette = c.PhotometricInterpretation <= 1 || c.PhotometricInterpretation == 3;
    return params.TIFF_NativeGrayAndPalette() && c.BitsPerSample == 8 && c.SamplesPerPixel == 1 && grayOrPalette &&
           c.Compression != 6 && c.Compression != 7;
}

TIEPixelFormat IETIFFChoosePixelFormat(const TTIFFReaderContext& c, bool native, bool& temporary) {
    temporary = false;
    const auto bps = c.BitsPerSample, spp = c.SamplesPerPixel;
    const auto ph = c.PhotometricInterpretation;
    const bool gray = ph == 0 || ph == 1;
    auto pick = [&](TIEPixelFormat f) { return native ? f : ie24RGB; };
    if (bps == 1 && spp == 1 && ph != 3) return ie1g;
    if (bps == 8 && spp == 1 && ph == 3) return pick(ie8p);
    if (bps == 8 && spp == 1 && gray) return pick(ie8g);
    if (bps == 16 && gray) return pick(ie16g);
    if (bps == 32 && gray && c.SampleFormat == 3) {
        temporary = !native;
        return ie32f;
    }
    if (bps == 12 && spp == 1 && gray) return pick(ie16g);
    if (bps == 8 && spp > 3 && ph == 5) return pick(ieCMYK);
    if (bps == 16 && spp == 4 && ph == 5) return pick(ieCMYK);
    if (bps == 16 && spp == 3 && ph == 2) return pick(ie48RGB);
    return ie24RGB;
}

bool IETIFFReadImage(TIEBitmap* bitmap, TIEStream& stream, std::int32_t& numi, TIOParams& params,
                     TProgressRec& progress, bool preview, std::unique_ptr<TIEBitmap>* alphaChannel,
                     bool relativeOrigin, bool ignoreAlpha, bool thumbnailOnly, bool exifBlock,
                     TIETIFFChainMemo* chain) {
    TLocalAbortFlag localFlag(progress);
    // Callers that only look at the flag see an exception as a failure too.
    TIEAbortOnUnwind onException(*progress.Aborting);
    TTIFFReaderContext ctx;
    ctx.Chain = chain;
    // A profile the rows went through is done with; any other goes with
    // the image, whatever way the read ends.
    const auto keepProfile = [&] {
        if (!params.HasInputICCProfile()) return;
        TIEICC& icc = params.InputICCProfile();
        if (icc.IsTransforming())
            icc.FreeTransform();
        else if (bitmap != nullptr && !preview)
            bitmap->ColorProfile().Assign(icc);
    };
    bool ok = false;
    try {
        ok = ReadStream(ctx, bitmap, stream, numi, params, progress, preview, alphaChannel, relativeOrigin, ignoreAlpha,
                        thumbnailOnly, exifBlock, nullptr);
    } catch (...) {
        keepProfile();
        throw;
    }
    keepProfile();
    return ok;
}

bool IETIFFReadPageInfo(TIEStream& stream, TIOParams& params, std::int32_t& numi, TIEPixelFormat& pixelFormat) {
    TProgressRec progress;
    TLocalAbortFlag localFlag(progress);
    TTIFFReaderContext ctx;
    pixelFormat = ienull;
    return ReadStream(ctx, nullptr, stream, numi, params, progress, true, nullptr, true, true, false, false,
                      &pixelFormat);
}

}  // namespace ie
