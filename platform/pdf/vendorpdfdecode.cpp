// Image files made ready for PDF pages: JPEG data passed through, bilevel
// pages as CCITT G4 (passed through when the TIFF already holds one G4
// strip), anything else the engine reads as 8-bit samples with an optional
// alpha mask.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "image/buffer/iebitmap.h"
#include "image/buffer/ieicc.h"
#include "image/buffer/iesettings.h"
#include "image/buffer/iestream.h"
#include "image/formats/jpeg/iejpeg.h"
#include "image/formats/tiff/codec/ieccitt.h"
#include "image/formats/tiff/codec/iecodecsink.h"
#include "image/formats/tiff/codec/iedeflate.h"
#include "image/io/iedirozizio.h"
#include "image/io/ietiffifd.h"
#include "image/io/ioparams.h"
#include "platform/pdf/vendorpdfcall.h"

namespace folio::pdf {

namespace {

// Largest image file read whole into memory (JPEG pass-through).
constexpr std::uint64_t kMaxImageFileBytes = std::uint64_t{1} << 31;
// Largest TIFF file whose bytes are kept between its pages' reads.
constexpr std::uintmax_t kMaxCachedTIFFBytes = std::uintmax_t{16} << 20;
// A TIFF file as its pages are read: from its bytes in memory when they are
// given (a file of moderate size read whole), else from the file through a
// buffer. Not to be moved once open: the buffer reads the file stream.
struct TTIFFPageStream {
    std::optional<ie::TIEWideFileStream> disk;
    std::optional<ie::TIEBufferedReadStream> buffered;
    std::optional<ie::TIEMemStream> memory;
    void Open(const std::string& fileName, const std::string* bytes) {
        if (bytes) {
            memory.emplace(bytes->data(), static_cast<ie::IESize>(bytes->size()));
        } else {
            disk.emplace(fileName, ie::fmOpenRead | ie::fmShareDenyWrite);
            buffered.emplace(*disk, 8192, false);
        }
    }
    ie::TIEStream& File() { return memory ? static_cast<ie::TIEStream&>(*memory) : *buffered; }
};
// Largest image taken, in pixels per side.
constexpr std::int64_t kMaxImageSide = 65535;
// libdeflate's level for a page image coded here: at 6 it codes some pages
// a little larger than zlib's default level did at the final write (level
// 7 codes them at least as small), and noisy scans alike at any level.
constexpr int kPageImageLevel = 7;

enum : std::uint16_t {
    kTagImageWidth = 256,
    kTagImageLength = 257,
    kTagBitsPerSample = 258,
    kTagCompression = 259,
    kTagPhotometric = 262,
    kTagFillOrder = 266,
    kTagStripOffsets = 273,
    kTagSamplesPerPixel = 277,
    kTagRowsPerStrip = 278,
    kTagStripByteCounts = 279,
    kTagXResolution = 282,
    kTagYResolution = 283,
    kTagT4Options = 292,
    kTagResolutionUnit = 296,
    kTagT6Options = 293,
    kTagTileWidth = 322,
};
constexpr std::int64_t kCompressionMH = 2;
constexpr std::int64_t kCompressionG3 = 3;
constexpr std::int64_t kCompressionG4 = 4;
constexpr std::int64_t kPhotometricBlackIsZero = 1;

std::string ReadWholeFile(const std::string& fileName) {
    std::error_code ec;
    const std::uint64_t size = std::filesystem::file_size(fileName, ec);
    PDFRequire(!ec, "cannot read the image file");
    PDFRequire(size <= kMaxImageFileBytes, "the image file is too large");
    std::ifstream in(fileName, std::ios::binary);
    std::string data(static_cast<std::size_t>(size), '\0');
    in.read(data.data(), static_cast<std::streamsize>(size));
    PDFRequire(static_cast<std::uint64_t>(in.gcount()) == size, "cannot read the image file");
    return data;
}

struct TJpegInfo {
    int width = 0, height = 0, components = 0;
    bool adobe = false;
};

// Walks the markers up to the frame header. Only 8-bit frames that every
// PDF reader decodes (baseline, extended, progressive Huffman) qualify.
bool ReadJpegInfo(const std::string& data, TJpegInfo& info) {
    const auto* b = reinterpret_cast<const std::uint8_t*>(data.data());
    const std::size_t n = data.size();
    if (n < 4 || b[0] != 0xFF || b[1] != 0xD8) return false;
    std::size_t pos = 2;
    while (pos + 4 <= n) {
        if (b[pos] != 0xFF) return false;
        const std::uint8_t marker = b[pos + 1];
        if (marker == 0xFF) {
            ++pos;
            continue;
        }
        const std::size_t len = (static_cast<std::size_t>(b[pos + 2]) << 8) | b[pos + 3];
        if (len < 2 || pos + 2 + len > n) return false;
        const std::uint8_t* seg = b + pos + 4;
        if (marker == 0xEE && len >= 7 && std::memcmp(seg, "Adobe", 5) == 0) info.adobe = true;
        if (marker == 0xC0 || marker == 0xC1 || marker == 0xC2) {
            if (len < 8) return false;
            if (seg[0] != 8) return false;
            info.height = (seg[1] << 8) | seg[2];
            info.width = (seg[3] << 8) | seg[4];
            info.components = seg[5];
            return info.width > 0 && info.height > 0 &&
                   (info.components == 1 || info.components == 3 || info.components == 4);
        }
        if ((marker >= 0xC3 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) || marker == 0xDA)
            return false;
        pos += 2 + len;
    }
    return false;
}

TPDFRawImage FaxImage(std::string data, int width, int height, bool invert) {
    TPDFRawImage img;
    img.width = width;
    img.height = height;
    img.colorSpace = "/DeviceGray";
    img.bits = 1;
    img.filter = TPDFRawImage::CCITTG4;
    img.invert = invert;
    img.data = std::move(data);
    return img;
}

// The G4 strip of a one-strip bilevel TIFF page, as it is stored; false
// when the page is anything else.
// Bit order of FillOrder 2 data turned into the usual one.
void ReverseBits(std::string& data) {
    for (char& c : data) {
        auto b = static_cast<std::uint8_t>(c);
        b = static_cast<std::uint8_t>((b & 0xF0) >> 4 | (b & 0x0F) << 4);
        b = static_cast<std::uint8_t>((b & 0xCC) >> 2 | (b & 0x33) << 2);
        b = static_cast<std::uint8_t>((b & 0xAA) >> 1 | (b & 0x55) << 1);
        c = static_cast<char>(b);
    }
}

// True when T.4 strips can follow one another as they stand: the data
// starts with an end-of-line code (after any fill), so each strip's rows
// are found by their codes, and no two codes follow each other with no row
// between them, as the return to control at the end of a transmission does
// (a reader would stop there; the last strip may end with one). Eleven zero bits and a one are an
// end-of-line code wherever they occur; in the two-dimensional form a tag
// bit follows each.
bool JoinsAsItStands(const std::string& data, bool twoD, bool last) {
    std::size_t zeros = 0;
    bool first = true, rowSinceEOL = false, skipTag = false;
    for (const char c : data) {
        const auto b = static_cast<std::uint8_t>(c);
        for (int bit = 7; bit >= 0; --bit) {
            if (skipTag) {
                skipTag = false;
                continue;
            }
            if ((b >> bit & 1) == 0) {
                ++zeros;
                continue;
            }
            if (zeros >= 11) {
                if (!first && !rowSinceEOL && !last) return false;
                first = false;
                rowSinceEOL = false;
                skipTag = twoD;
            } else {
                if (first) return false;
                rowSinceEOL = true;
            }
            zeros = 0;
        }
    }
    return !first;
}

// The fax page whose directory ifd holds, from file.
TPDFRawImage FaxPageOf(ie::TIEStream& file, ie::TIETIFFIFDReader& ifd, double& dpiX, double& dpiY,
                       TPDFFaxCoding coding);

}  // namespace

TPDFRawImage PDFReadTIFFFaxPage(const std::string& fileName, int pageIndex, double& dpiX, double& dpiY,
                                TPDFFaxCoding coding) {
    // A document's pages are asked for one after another: the file is read
    // once and its directory chain followed once, while its name, size and
    // time say it is the same file, instead of a walk from the first
    // directory for every page.
    struct TCached {
        std::string name;
        std::uintmax_t size = 0;
        std::filesystem::file_time_type time{};
        std::unique_ptr<TPDFTIFFFaxFile> file;
    };
    thread_local TCached cached;
    std::error_code ec;
    const std::uintmax_t fileSize = std::filesystem::file_size(fileName, ec);
    PDFRequire(!ec, "the TIFF file cannot be read");
    const auto fileTime = std::filesystem::last_write_time(fileName, ec);
    if (ec || !cached.file || cached.name != fileName || cached.size != fileSize || cached.time != fileTime) {
        cached = TCached{};
        auto file = std::make_unique<TPDFTIFFFaxFile>(fileName);
        // Without its time the file is not known again: read anew each page.
        if (ec) return file->Page(pageIndex, dpiX, dpiY, coding);
        cached = TCached{fileName, fileSize, fileTime, std::move(file)};
    }
    return cached.file->Page(pageIndex, dpiX, dpiY, coding);
}

namespace {

// The scheme a page is written in: the one asked, or its own where it
// keeps its coding (modified Huffman rows, which a PDF cannot hold as they
// stand, in their one-dimensional T.4 form).
ie::TIECCITTScheme TargetScheme(TPDFFaxCoding coding, ie::TIECCITTScheme stored) {
    switch (coding) {
        case TPDFFaxCoding::fcT6: return ie::TIECCITTScheme::ccT6;
        case TPDFFaxCoding::fcT4TwoD: return ie::TIECCITTScheme::ccT4TwoD;
        case TPDFFaxCoding::fcT4OneD: return ie::TIECCITTScheme::ccT4OneD;
        case TPDFFaxCoding::fcAsStored: break;
    }
    return stored == ie::TIECCITTScheme::ccMH ? ie::TIECCITTScheme::ccT4OneD : stored;
}

int FaxKOf(ie::TIECCITTScheme scheme, int height) {
    return scheme == ie::TIECCITTScheme::ccT6 ? -1 : scheme == ie::TIECCITTScheme::ccT4TwoD ? height : 0;
}

// Whether a page's directory describes a bilevel fax page in strips.
bool IsFaxPage(ie::TIETIFFIFDReader& ifd) {
    const std::int64_t compression = ifd.ReadInteger(kTagCompression, 0, 1);
    const std::int64_t photometric = ifd.ReadInteger(kTagPhotometric, 0, 0);
    const std::int64_t fillOrder = ifd.ReadInteger(kTagFillOrder, 0, 1);
    const bool fax = compression == kCompressionG4   ? (ifd.ReadInteger(kTagT6Options, 0, 0) & 2) == 0
                     : compression == kCompressionG3 ? (ifd.ReadInteger(kTagT4Options, 0, 0) & 2) == 0
                                                     : compression == kCompressionMH;
    return fax && ifd.ReadInteger(kTagBitsPerSample, 0, 1) == 1 && ifd.ReadInteger(kTagSamplesPerPixel, 0, 1) == 1 &&
           (photometric == 0 || photometric == kPhotometricBlackIsZero) && (fillOrder == 1 || fillOrder == 2) &&
           ifd.FindTAG(kTagTileWidth) < 0;
}

TPDFRawImage FaxPageOf(ie::TIEStream& file, ie::TIETIFFIFDReader& ifd, double& dpiX, double& dpiY,
                       TPDFFaxCoding coding) {
    const std::int64_t w = ifd.ReadInteger(kTagImageWidth, 0, 0);
    const std::int64_t h = ifd.ReadInteger(kTagImageLength, 0, 0);
    const std::int64_t compression = ifd.ReadInteger(kTagCompression, 0, 1);
    const std::int64_t photometric = ifd.ReadInteger(kTagPhotometric, 0, 0);
    const std::int64_t fillOrder = ifd.ReadInteger(kTagFillOrder, 0, 1);
    const std::int64_t t4 = ifd.ReadInteger(kTagT4Options, 0, 0);
    PDFRequire(IsFaxPage(ifd), "the page is no bilevel fax page in strips");
    PDFRequire(w >= 1 && h >= 1 && w <= kMaxImageSide && h <= kMaxImageSide, "the image size is out of range");
    const std::int64_t rowsPerStrip = std::clamp<std::int64_t>(ifd.ReadInteger(kTagRowsPerStrip, 0, h), 1, h);
    const std::int64_t strips = (h + rowsPerStrip - 1) / rowsPerStrip;
    std::vector<std::int64_t> offsets, counts;
    PDFRequire(ifd.ReadArrayIntegers(offsets, kTagStripOffsets) == strips &&
                   ifd.ReadArrayIntegers(counts, kTagStripByteCounts) == strips,
               "the page's strips are not all listed");
    const std::int64_t size = file.Size();
    std::vector<std::string> coded(static_cast<std::size_t>(strips));
    for (std::int64_t k = 0; k < strips; ++k) {
        const std::int64_t at = offsets[static_cast<std::size_t>(k)], len = counts[static_cast<std::size_t>(k)];
        PDFRequire(at >= 0 && len >= 1 && at <= size - static_cast<std::int64_t>(ifd.StreamBase) &&
                       len <= size - static_cast<std::int64_t>(ifd.StreamBase) - at,
                   "a strip lies outside the file");
        std::string& data = coded[static_cast<std::size_t>(k)];
        data.resize(static_cast<std::size_t>(len));
        file.SetPosition(at + static_cast<std::int64_t>(ifd.StreamBase));
        PDFRequire(file.Read(data.data(), len) == len, "a strip cannot be read");
        if (fillOrder == 2) ReverseBits(data);
    }

    // Resolution as the page reader takes it: a missing value is the
    // engine's default, centimetres become inches.
    const double unit = ifd.ReadInteger(kTagResolutionUnit, 0, 2) == 3 ? 2.54 : 1.0;
    dpiX = ifd.ReadURational(kTagXResolution, 0, ie::IEGlobalSettings().DefaultDPIX()) * unit;
    dpiY = ifd.ReadURational(kTagYResolution, 0, ie::IEGlobalSettings().DefaultDPIY()) * unit;

    const bool invert = photometric == kPhotometricBlackIsZero;
    const int width = static_cast<int>(w), height = static_cast<int>(h);
    const ie::TIECCITTScheme stored = compression == kCompressionG4   ? ie::TIECCITTScheme::ccT6
                                      : compression == kCompressionMH ? ie::TIECCITTScheme::ccMH
                                      : (t4 & 1) != 0                 ? ie::TIECCITTScheme::ccT4TwoD
                                                                      : ie::TIECCITTScheme::ccT4OneD;
    const ie::TIECCITTScheme target = TargetScheme(coding, stored);
    if (target == stored && strips == 1 && stored == ie::TIECCITTScheme::ccT6)
        return FaxImage(std::move(coded[0]), width, height, invert);
    // T.4 rows are found by their end-of-line codes, so its strips follow
    // one another as they stand; the two-dimensional form begins every strip
    // with a one-dimensional row, which the tag bit after each code announces.
    bool joins = target == stored && compression == kCompressionG3;
    for (std::size_t k = 0; k < coded.size() && joins; ++k)
        joins = JoinsAsItStands(coded[k], (t4 & 1) != 0, k + 1 == coded.size());
    if (joins) {
        std::string all;
        for (const std::string& data : coded) all += data;
        TPDFRawImage image = FaxImage(std::move(all), width, height, invert);
        image.faxK = FaxKOf(target, height);
        return image;
    }
    // T.6 strips each start against a white reference row: joined, they
    // would not decode; a page asked in another coding is coded anew. Its
    // rows are read by the fax decoder and coded again as one strip (still
    // no page image is made).
    std::vector<std::uint8_t> out;
    ie::TIEVectorSink sink(out);
    ie::TIECCITTEncoder enc(target, static_cast<std::uint32_t>(width));
    const std::size_t rowBytes = ie::IECCITTRowBytes(static_cast<std::uint32_t>(width));
    std::vector<std::uint8_t> row(rowBytes);
    bool aborting = false;
    for (std::int64_t k = 0; k < strips && !aborting; ++k) {
        const std::string& data = coded[static_cast<std::size_t>(k)];
        ie::TIECCITTDecoder dec(stored, reinterpret_cast<const std::uint8_t*>(data.data()), data.size(),
                                static_cast<std::uint32_t>(width), 1, (t4 & 4) != 0);
        const std::int64_t rows = std::min(rowsPerStrip, h - k * rowsPerStrip);
        for (std::int64_t y = 0; y < rows && !aborting; ++y) {
            dec.DecodeRow(row.data());
            // Decoded rows hold white as set bits; the coder takes black.
            for (std::uint8_t& b : row) b = static_cast<std::uint8_t>(~b);
            enc.EncodeRow(row.data(), sink, aborting);
        }
        // Coded anew, damaged data would pass as whole.
        PDFRequire(!dec.Damaged(), "the page's fax data are damaged");
    }
    enc.Finish(sink, aborting);
    PDFRequire(!aborting, "the bilevel page could not be coded");
    TPDFRawImage image = FaxImage(std::string(out.begin(), out.end()), width, height, invert);
    image.faxK = FaxKOf(target, height);
    return image;
}

}  // namespace

struct TPDFTIFFFaxFile::TState {
    std::string name;
    std::string bytes;
    TTIFFPageStream source;
    ie::TIETIFFIFDReader ifd;
    // The directories found so far, in chain order, and whether the chain
    // ends after the last of them.
    std::vector<std::uint64_t> offsets;
    std::unordered_set<std::uint64_t> seen;
    bool ended = false;
    ie::TIEStream& File() { return source.File(); }
};

TPDFTIFFFaxFile::TPDFTIFFFaxFile(const std::string& fileName) : f(std::make_unique<TState>()) {
    f->name = fileName;
    std::error_code ec;
    const std::uintmax_t fileSize = std::filesystem::file_size(fileName, ec);
    PDFRequire(!ec, "the TIFF file cannot be read");
    try {
        const bool inMemory = fileSize <= kMaxCachedTIFFBytes;
        if (inMemory) f->bytes = ReadWholeFile(fileName);
        f->source.Open(fileName, inMemory ? &f->bytes : nullptr);
    } catch (const EPDFFailure&) {
        throw;
    } catch (const std::exception&) {
        PDFFail("the TIFF file cannot be read");
    }
    ie::TIEStream& file = f->File();
    file.SetPosition(0);
    std::uint64_t first = 0;
    f->ifd.Stream = &file;
    f->ifd.StreamBase = 0;
    if (ie::IETIFFReadHeader(file, f->ifd, first)) {
        f->offsets.push_back(first);
        f->seen.insert(first);
    } else {
        f->ended = true;
    }
}

TPDFTIFFFaxFile::~TPDFTIFFFaxFile() = default;

const std::string& TPDFTIFFFaxFile::FileName() const noexcept { return f->name; }

TPDFRawImage TPDFTIFFFaxFile::Page(int pageIndex, double& dpiX, double& dpiY, TPDFFaxCoding coding) {
    dpiX = dpiY = 0;
    PDFRequire(pageIndex >= 0, "no such TIFF page");
    const auto index = static_cast<std::size_t>(pageIndex);
    std::int32_t count = 0;
    // The chain is followed as the whole walk from the first directory
    // follows it: a directory that does not load, a link back to one
    // already passed or past the most directories taken end it.
    while (f->offsets.size() <= index && !f->ended) {
        if (!f->ifd.ReadIFD(0, f->offsets.back(), count, false)) {
            f->offsets.pop_back();
            f->ended = true;
            break;
        }
        const std::uint64_t next = f->ifd.NextOffset();
        if (next == 0 || f->offsets.size() >= static_cast<std::size_t>(ie::TIETIFFIFDReader::MaxDirectories) ||
            !f->seen.insert(next).second) {
            f->ended = true;
            break;
        }
        f->offsets.push_back(next);
    }
    PDFRequire(index < f->offsets.size() && f->ifd.ReadIFD(0, f->offsets[index], count, false), "no such TIFF page");
    return FaxPageOf(f->File(), f->ifd, dpiX, dpiY, coding);
}

namespace {

// ---- rows of a decoded page into PDF samples, one function per layout

void RowBGRToRGB(const std::uint8_t* src, std::uint8_t* dst, int width) {
    for (int x = 0; x < width; ++x, src += 3, dst += 3) {
        dst[0] = src[2];
        dst[1] = src[1];
        dst[2] = src[0];
    }
}

void RowCopy(const std::uint8_t* src, std::uint8_t* dst, int width) {
    std::memcpy(dst, src, static_cast<std::size_t>(width));
}

// Bilevel rows keep a set bit for white; the fax coder wants it for black.
void RowInvertBits(const std::uint8_t* src, std::uint8_t* dst, int width) {
    const std::size_t n = ie::IECCITTRowBytes(static_cast<std::uint32_t>(width));
    for (std::size_t i = 0; i < n; ++i) dst[i] = static_cast<std::uint8_t>(~src[i]);
}

std::string Samples(ie::TIEBitmap& bmp, void (*row)(const std::uint8_t*, std::uint8_t*, int), std::size_t bytesPerRow) {
    std::string out(bytesPerRow * static_cast<std::size_t>(bmp.Height()), '\0');
    for (int y = 0; y < bmp.Height(); ++y)
        row(bmp.GetScanLine(y), reinterpret_cast<std::uint8_t*>(out.data()) + bytesPerRow * static_cast<std::size_t>(y),
            bmp.Width());
    return out;
}

TPDFRawImage SampleImage(std::string samples, int width, int height, const char* colorSpace) {
    TPDFRawImage img;
    img.width = width;
    img.height = height;
    img.colorSpace = colorSpace;
    img.data = std::move(samples);
    return img;
}

// Decoded by the engine from the file, or from memory when fileName is
// empty (then what it is reads from its first bytes).
TPDFRawImage EngineImage(const std::string& fileName, ie::TIEStream* memory, bool keepAlpha) {
    ie::TIEBitmap bmp;
    auto io = ie::TDirozIzIO::CreateFromBitmap(&bmp);
    // Gray pages stay one gray sample (DeviceGray); every other layout but
    // bilevel becomes 8-bit RGB below.
    io->Params().SetNativePixelFormat(true);
    bool loaded = false;
    try {
        loaded = memory != nullptr ? io->LoadFromStream(*memory, 0) : io->LoadFromFile(fileName, true);
    } catch (const std::exception& e) {
        PDFFail(std::string("the image cannot be read: ") + e.what());
    }
    if (!loaded || bmp.IsEmpty()) {
        // The engine's own reason when it gave one (an unknown format gives
        // none): the file's type is then named.
        const std::string reason = io->LastFailure().Empty() ? std::string() : io->LastFailure().Text();
        const std::string ext =
            memory != nullptr ? std::string("in-memory") : std::filesystem::path(fileName).extension().string();
        PDFFail("the image cannot be read: " + (!reason.empty()
                                                    ? reason
                                                    : (ext.empty() ? std::string("no extension") : ext) +
                                                          " images are not supported, or the file is damaged"));
    }
    const int width = bmp.Width();
    const int height = bmp.Height();
    PDFRequire(width >= 1 && height >= 1 && width <= kMaxImageSide && height <= kMaxImageSide,
               "the image size is out of range");
    TPDFRawImage image;
    if (bmp.PixelFormat() == ie::ie1g) {
        std::vector<std::uint8_t> coded;
        ie::TIEVectorSink sink(coded);
        ie::TIECCITTEncoder enc(ie::TIECCITTScheme::ccT6, static_cast<std::uint32_t>(width));
        std::vector<std::uint8_t> row(ie::IECCITTRowBytes(static_cast<std::uint32_t>(width)));
        bool aborting = false;
        for (int y = 0; y < height && !aborting; ++y) {
            RowInvertBits(bmp.GetScanLine(y), row.data(), width);
            enc.EncodeRow(row.data(), sink, aborting);
        }
        enc.Finish(sink, aborting);
        PDFRequire(!aborting, "the bilevel image could not be coded");
        image = FaxImage(std::string(coded.begin(), coded.end()), width, height, false);
    } else if (bmp.PixelFormat() == ie::ie8g) {
        image = SampleImage(Samples(bmp, RowCopy, static_cast<std::size_t>(width)), width, height, "/DeviceGray");
    } else {
        if (bmp.PixelFormat() != ie::ie24RGB) bmp.SetPixelFormat(ie::ie24RGB);
        PDFRequire(bmp.PixelFormat() == ie::ie24RGB, "the image's pixel format cannot be converted");
        image =
            SampleImage(Samples(bmp, RowBGRToRGB, static_cast<std::size_t>(width) * 3), width, height, "/DeviceRGB");
    }
    if (keepAlpha && bmp.HasAlphaChannel()) {
        ie::TIEBitmap* alpha = bmp.AlphaChannel();
        if (alpha != nullptr && alpha->Width() == width && alpha->Height() == height &&
            alpha->PixelFormat() == ie::ie8g) {
            image.softMask = Samples(*alpha, RowCopy, static_cast<std::size_t>(width));
        }
    }
    return image;
}

void TurnBGR(std::uint8_t* p, std::size_t bytes) {
    for (std::size_t x = 0; x < bytes; x += 3) std::swap(p[x], p[x + 2]);
}

// The page's rows as one block of samples, top row first, made where they
// lie (turn, when given, puts a row's samples in PDF order): null unless
// they lie in memory as one block without gaps, either way up.
std::uint8_t* RowsInPlace(ie::TIEBitmap& bmp, std::size_t rowBytes, void (*turn)(std::uint8_t*, std::size_t)) {
    const int height = bmp.Height();
    if (bmp.Location() != ie::ieMemory || bmp.RowLen() != static_cast<ie::IESize>(rowBytes)) return nullptr;
    std::uint8_t* top = bmp.GetScanLine(0);
    std::uint8_t* bottom = bmp.GetScanLine(height - 1);
    const bool down = top <= bottom;
    for (int y = 0; y < height; ++y) {
        const std::size_t from = down ? static_cast<std::size_t>(y) : static_cast<std::size_t>(height - 1 - y);
        if (bmp.GetScanLine(y) != (down ? top : bottom) + from * rowBytes) return nullptr;
    }
    if (down) {
        if (turn != nullptr)
            for (int y = 0; y < height; ++y) turn(top + static_cast<std::size_t>(y) * rowBytes, rowBytes);
        return top;
    }
    // Stored bottom row first: rows change places in pairs, their samples
    // turned on the way.
    std::vector<std::uint8_t> spare(rowBytes);
    for (int y = 0, z = height - 1; y <= z; ++y, --z) {
        std::uint8_t* a = bmp.GetScanLine(y);
        std::uint8_t* b = bmp.GetScanLine(z);
        if (a != b) {
            std::memcpy(spare.data(), a, rowBytes);
            std::memcpy(a, b, rowBytes);
            std::memcpy(b, spare.data(), rowBytes);
        }
        if (turn != nullptr) {
            turn(a, rowBytes);
            if (a != b) turn(b, rowBytes);
        }
    }
    return bottom;
}

// The colours of a page of at most 256, each with its index: an open
// table keyed by colour, filled in the order colours are met.
class TColourIndex {
public:
    // False once a 257th colour is met (the table is then of no use).
    bool Add(std::uint32_t colour) {
        std::size_t at = Slot(colour);
        if (fKeys[at] == colour) return true;
        if (fColours.size() == 256) return false;
        fKeys[at] = colour;
        fIndexes[at] = static_cast<std::uint8_t>(fColours.size());
        fColours.push_back(colour);
        return true;
    }
    std::uint8_t IndexOf(std::uint32_t colour) const { return fIndexes[Slot(colour)]; }
    // Three bytes a colour, red first.
    std::string Palette() const {
        std::string out;
        for (const std::uint32_t c : fColours) {
            out += static_cast<char>(c >> 16);
            out += static_cast<char>(c >> 8);
            out += static_cast<char>(c);
        }
        return out;
    }

private:
    static constexpr std::size_t kSlots = 1024;
    static constexpr std::uint32_t kFree = 0xFFFFFFFF;  // no 24-bit colour
    std::size_t Slot(std::uint32_t colour) const {
        std::size_t at = (colour * 2654435761u) >> 22;
        while (fKeys[at] != colour && fKeys[at] != kFree) at = (at + 1) % kSlots;
        return at;
    }
    std::vector<std::uint32_t> fKeys = std::vector<std::uint32_t>(kSlots, kFree);
    std::vector<std::uint8_t> fIndexes = std::vector<std::uint8_t>(kSlots, 0);
    std::vector<std::uint32_t> fColours;
};

std::uint32_t ColourAt(const std::uint8_t* bgr) {
    return static_cast<std::uint32_t>(bgr[2]) << 16 | static_cast<std::uint32_t>(bgr[1]) << 8 | bgr[0];
}

// What a row function may need besides the row: the colours' indexes.
struct TRowContext {
    const TColourIndex* Colours = nullptr;
};

void KindCopy(const TRowContext&, const std::uint8_t* src, std::uint8_t* dst, int width) { RowCopy(src, dst, width); }
void KindBGRToRGB(const TRowContext&, const std::uint8_t* src, std::uint8_t* dst, int width) {
    RowBGRToRGB(src, dst, width);
}
void KindBGRToGray(const TRowContext&, const std::uint8_t* src, std::uint8_t* dst, int width) {
    for (int x = 0; x < width; ++x) dst[x] = src[3 * x];
}
void KindBGRToIndex(const TRowContext& c, const std::uint8_t* src, std::uint8_t* dst, int width) {
    std::uint32_t last = 0xFFFFFFFF;
    std::uint8_t index = 0;
    for (int x = 0; x < width; ++x) {
        const std::uint32_t colour = ColourAt(src + 3 * x);
        if (colour != last) index = c.Colours->IndexOf(colour), last = colour;
        dst[x] = index;
    }
}

enum class TStored : std::uint8_t { Gray, RGB, Indexed };

// The page kinds coded at once, one row each: the pixel format of the
// page, what its samples are stored as, bytes a pixel stored, how a row
// becomes samples, and whether they may be made where the rows lie (turn,
// when given, puts a row's samples in PDF order there).
struct TFlateKind {
    ie::TIEPixelFormat Format;
    TStored Stored;
    int Bytes;
    void (*Row)(const TRowContext&, const std::uint8_t*, std::uint8_t*, int);
    bool InPlace;
    void (*Turn)(std::uint8_t*, std::size_t);
};
constexpr TFlateKind kFlateKinds[] = {
    {ie::ie24RGB, TStored::RGB, 3, KindBGRToRGB, true, TurnBGR},
    {ie::ie24RGB, TStored::Gray, 1, KindBGRToGray, false, nullptr},
    {ie::ie24RGB, TStored::Indexed, 1, KindBGRToIndex, false, nullptr},
    {ie::ie8g, TStored::Gray, 1, KindCopy, true, nullptr},
    {ie::ie8p, TStored::Indexed, 1, KindCopy, true, nullptr},
};

const TFlateKind& KindOf(ie::TIEPixelFormat format, TStored stored) {
    for (const TFlateKind& k : kFlateKinds)
        if (k.Format == format && k.Stored == stored) return k;
    PDFFail("the page is not 8-bit gray, palette or 8-bit RGB");
}

// What an 8-bit RGB page is stored as, by its pixels (a gray or palette
// source is read as RGB by most readers): gray when every pixel is gray
// and no RGB profile describes them, a palette of its colours when it has
// at most 256 (colours then holds them), else RGB.
bool StoredGray(ie::TIEBitmap& bmp, const TPDFPageProfiles& profiles) {
    if (!profiles.RGB.empty() && profiles.Gray.empty()) return false;
    for (int y = 0; y < bmp.Height(); ++y) {
        const std::uint8_t* row = bmp.GetScanLine(y);
        for (int x = 0; x < bmp.Width(); ++x, row += 3)
            if (row[0] != row[1] || row[1] != row[2]) return false;
    }
    return true;
}

TStored StoredOfRGB(ie::TIEBitmap& bmp, const TPDFPageProfiles& profiles, TColourIndex& colours) {
    if (StoredGray(bmp, profiles)) return TStored::Gray;
    for (int y = 0; y < bmp.Height(); ++y) {
        const std::uint8_t* row = bmp.GetScanLine(y);
        std::uint32_t last = 0xFFFFFFFF;
        for (int x = 0; x < bmp.Width(); ++x) {
            const std::uint32_t colour = ColourAt(row + 3 * x);
            if (colour == last) continue;
            if (!colours.Add(colour)) return TStored::RGB;
            last = colour;
        }
    }
    return TStored::Indexed;
}

// The bitmap's samples, as kind makes them, as one zlib stream.
TPDFBytes Deflated(ie::TIEBitmap& bmp, const TFlateKind& kind, const TRowContext& context, bool spend) {
    const std::size_t rowBytes = static_cast<std::size_t>(bmp.Width()) * static_cast<std::size_t>(kind.Bytes);
    const std::uint8_t* samples = spend && kind.InPlace ? RowsInPlace(bmp, rowBytes, kind.Turn) : nullptr;
    // Every row of the copy is written before it is read: it is not cleared.
    std::unique_ptr<std::uint8_t[]> copy;
    if (samples == nullptr) {
        copy.reset(new std::uint8_t[rowBytes * static_cast<std::size_t>(bmp.Height())]);
        std::uint8_t* out = copy.get();
        for (int y = 0; y < bmp.Height(); ++y)
            kind.Row(context, bmp.GetScanLine(y), out + rowBytes * static_cast<std::size_t>(y), bmp.Width());
        samples = out;
    }
    return TPDFBytes::Adopt(
        ie::IEDeflateAtLevel(samples, rowBytes * static_cast<std::size_t>(bmp.Height()), kPageImageLevel));
}

// The colours of a palette page's indexes: those its palette holds, and
// any further ones a pixel uses, at most 256.
std::string PaletteOf(ie::TIEBitmap& bmp) {
    int count = std::clamp(bmp.PaletteUsed(), 1, 256);
    for (int y = 0; y < bmp.Height() && count < 256; ++y) {
        const std::uint8_t* row = bmp.GetScanLine(y);
        for (int x = 0; x < bmp.Width(); ++x) count = std::max(count, row[x] + 1);
    }
    std::string colours;
    colours.reserve(static_cast<std::size_t>(count) * 3);
    for (int i = 0; i < count; ++i) {
        const ie::TRGB c = bmp.GetPalette(i);
        colours += static_cast<char>(c.r);
        colours += static_cast<char>(c.g);
        colours += static_cast<char>(c.b);
    }
    return colours;
}

// The alpha channel that the page image keeps as a soft mask: one with a
// pixel less than opaque, as the lossless file keeps it.
ie::TIEBitmap* MaskOf(ie::TIEBitmap& bmp) {
    ie::TIEBitmap* alpha = bmp.HasAlphaChannel() ? bmp.AlphaChannel() : nullptr;
    if (alpha == nullptr || alpha->Width() != bmp.Width() || alpha->Height() != bmp.Height() ||
        alpha->PixelFormat() != ie::ie8g)
        return nullptr;
    for (int y = 0; y < alpha->Height(); ++y) {
        const std::uint8_t* row = alpha->GetScanLine(y);
        for (int x = 0; x < alpha->Width(); ++x)
            if (row[x] != 255) return alpha;
    }
    return nullptr;
}

std::string RawOf(const ie::TIEICC* icc) {
    if (icc == nullptr) return {};
    const auto raw = icc->Raw();
    return std::string(reinterpret_cast<const char*>(raw.data()), raw.size());
}

}  // namespace

bool PDFFlateTakes(const ie::TIEBitmap& bitmap) {
    const ie::TIEPixelFormat f = bitmap.PixelFormat();
    return f == ie::ie24RGB || f == ie::ie8g || f == ie::ie8p;
}

TPDFPageProfiles PDFFlateProfiles(const ie::TIEICC& pageProfile) {
    ie::TIEICC scratch;
    TPDFPageProfiles p;
    p.Gray = RawOf(ie::IEProfileForStored(pageProfile, ie::TIEStoredColors::Gray, scratch));
    p.RGB = RawOf(ie::IEProfileForStored(pageProfile, ie::TIEStoredColors::RGB, scratch));
    return p;
}

const std::string& PDFFlateProfileOf(ie::TIEBitmap& bitmap, const TPDFPageProfiles& profiles) {
    static const std::string kNone;
    if (!PDFFlateTakes(bitmap)) return kNone;
    const ie::TIEPixelFormat f = bitmap.PixelFormat();
    const bool gray = f == ie::ie8g || (f == ie::ie24RGB && StoredGray(bitmap, profiles));
    return gray ? profiles.Gray : profiles.RGB;
}

TPDFRawImage PDFFlatePageImage(ie::TIEBitmap& bitmap, const TPDFPageProfiles& profiles, bool spend) {
    PDFRequire(PDFFlateTakes(bitmap), "the page is not 8-bit gray, palette or 8-bit RGB");
    const int width = bitmap.Width();
    const int height = bitmap.Height();
    PDFRequire(width >= 1 && height >= 1 && width <= kMaxImageSide && height <= kMaxImageSide,
               "the image size is out of range");
    TColourIndex colours;
    const TStored stored = bitmap.PixelFormat() == ie::ie8g   ? TStored::Gray
                           : bitmap.PixelFormat() == ie::ie8p ? TStored::Indexed
                                                              : StoredOfRGB(bitmap, profiles, colours);
    const TFlateKind& kind = KindOf(bitmap.PixelFormat(), stored);
    const bool gray = stored == TStored::Gray;
    TPDFRawImage image = SampleImage({}, width, height, gray ? "/DeviceGray" : "/DeviceRGB");
    image.filter = TPDFRawImage::Flate;
    image.profile = gray ? profiles.Gray : profiles.RGB;
    if (stored == TStored::Indexed)
        image.palette = bitmap.PixelFormat() == ie::ie8p ? PaletteOf(bitmap) : colours.Palette();
    image.data = Deflated(bitmap, kind, TRowContext{&colours}, spend);
    if (ie::TIEBitmap* mask = MaskOf(bitmap)) {
        image.softMask = Deflated(*mask, KindOf(ie::ie8g, TStored::Gray), {}, spend);
        image.maskFlate = true;
    }
    return image;
}

namespace {

bool IsJpeg(const std::uint8_t* b, std::size_t n) { return n >= 2 && b[0] == 0xFF && b[1] == 0xD8; }
bool IsTIFF(const std::uint8_t* b, std::size_t n) {
    return n >= 4 && (std::memcmp(b, "II*\0", 4) == 0 || std::memcmp(b, "MM\0*", 4) == 0);
}

// JPEG data passed through as it is, when its frame qualifies.
bool TakeJpeg(std::string data, TPDFRawImage& img) {
    TJpegInfo info;
    if (!ReadJpegInfo(data, info)) return false;
    img.width = info.width;
    img.height = info.height;
    img.colorSpace = info.components == 1 ? "/DeviceGray" : info.components == 3 ? "/DeviceRGB" : "/DeviceCMYK";
    img.filter = TPDFRawImage::DCT;
    // CMYK written by the common desktop tools stores inverted inks.
    img.invert = info.components == 4 && info.adobe;
    // Inks mean nothing without their press: a CMYK picture's own profile,
    // when the colour engine can use it, goes with it (a PDF reader takes
    // bare CMYK through a press profile of its own choosing).
    if (info.components == 4) {
        ie::TIEMemStream stream(data.data(), static_cast<ie::IESize>(data.size()));
        ie::TIOParams params;
        ie::IEJpegReadICCProfile(stream, params);
        const ie::TIEICC& icc = params.InputICCProfile();
        if (icc.OwnCMYK()) img.profile.assign(reinterpret_cast<const char*>(icc.Raw().data()), icc.Raw().size());
    }
    img.data = std::move(data);
    return true;
}

// The first page of a TIFF page image when it is a fax-coded bilevel page,
// in its own coding (the one its writer was asked for); false when it is
// anything else, which the engine decodes.
bool TakeFaxPage(ie::TIEStream& file, TPDFRawImage& image) {
    ie::TIETIFFIFDReader ifd;
    std::int32_t count = 0;
    if (!ie::IETIFFOpenIFDReader(file, count, 0, ifd) || !IsFaxPage(ifd)) return false;
    double dpiX = 0, dpiY = 0;
    try {
        image = FaxPageOf(file, ifd, dpiX, dpiY, TPDFFaxCoding::fcAsStored);
    } catch (const EPDFFailure&) {
        return false;
    }
    return true;
}

}  // namespace

TPDFRawImage PDFReadImageFile(const std::string& fileName, bool keepAlpha) {
    PDFRequire(std::filesystem::is_regular_file(fileName), "the image file does not exist");
    std::string head(8, '\0');
    {
        std::ifstream in(fileName, std::ios::binary);
        in.read(head.data(), 8);
        head.resize(static_cast<std::size_t>(in.gcount()));
    }
    const auto* h = reinterpret_cast<const std::uint8_t*>(head.data());
    TPDFRawImage img;
    if (IsJpeg(h, head.size())) {
        if (TakeJpeg(ReadWholeFile(fileName), img)) return img;
    } else if (IsTIFF(h, head.size())) {
        ie::TIEWideFileStream file(fileName, ie::fmOpenRead | ie::fmShareDenyWrite);
        if (TakeFaxPage(file, img)) return img;
    }
    return EngineImage(fileName, nullptr, keepAlpha);
}

TPDFRawImage PDFReadImageData(const std::uint8_t* data, std::size_t size, bool keepAlpha) {
    PDFRequire(data != nullptr && size > 0, "the image is empty");
    PDFRequire(size <= kMaxImageFileBytes, "the image is too large");
    TPDFRawImage img;
    if (IsJpeg(data, size)) {
        if (TakeJpeg(std::string(reinterpret_cast<const char*>(data), size), img)) return img;
    } else if (IsTIFF(data, size)) {
        ie::TIEMemStream memory(data, static_cast<ie::IESize>(size));
        if (TakeFaxPage(memory, img)) return img;
    }
    ie::TIEMemStream memory(data, static_cast<ie::IESize>(size));
    return EngineImage(std::string(), &memory, keepAlpha);
}

}  // namespace folio::pdf
