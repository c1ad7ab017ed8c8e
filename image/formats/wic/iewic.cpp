/*
 * Decodes JPEG and PNG data into bitmaps, encodes bitmaps as either of the two, and hooks both
 * directions into the engine's codec tables. The reader loads the stream from its position to its
 * end into memory, and the decoder works on that buffer. Getting a frame then chooses a layout by
 * the frame's own format, places row after row into a fresh bitmap and hands that over only when
 * decoding succeeded. The writer goes the other way, converting a copy when the container cannot
 * take the bitmap's format. Both classes need a successful Open first, and both keep the stream's
 * starting position. The functions at the end wrap them for the tables, which the install function
 * fills.
 */
#include "image/formats/wic/iewic.h"

#include <algorithm>
#include <cstring>

#include "image/buffer/iebitmap.h"
#include "image/buffer/iebufferalloc.h"
#include "image/buffer/iecolorspace.h"
#include "image/buffer/ieexception.h"
#include "image/buffer/iefiles.h"
#include "image/buffer/ieprogress.h"
#include "image/buffer/iesettings.h"
#include "image/buffer/iestream.h"
#include "image/buffer/iestreamposition.h"
#include "image/formats/bridges/iecodecservices.h"
#include "image/formats/bridges/iecodecwriters.h"
#include "image/formats/jpeg/iejpeg.h"
#include "image/io/iefileformats.h"
#include "image/io/iemarkers.h"
#include "image/formats/tiff/ietiffexifblock.h"
#include "platform/wic/iewiccodec.h"

namespace ie {

namespace {

using WF = wic::TPixelFormat;

constexpr std::uint16_t ReadShared = fmOpenRead | fmShareDenyWrite;
// The most that one Read is asked for, and also the first buffer size when the stream cannot tell
// its length.
constexpr IESize kReadChunk = 1 << 20;
// Decoded data may be this much larger than the file before the file is
// taken as hostile: deflate's own limit, and ample for JPEG.
constexpr std::int64_t kExpansion = 1032;
// The floor of 64 MiB keeps small files with large plain areas readable. A file of 10,000 bytes
// would get only 10,320,000 bytes by the ratio, so the floor applies; from about 65,000 bytes on
// the ratio gives more.
constexpr std::int64_t kMinCap = std::int64_t{64} << 20;

std::int64_t DecodeCap(std::size_t dataSize) {
    const std::int64_t set = IEGlobalSettings().MaxDecodedBytes();
    // A positive setting replaces the computed limit altogether, even when it is lower than the
    // floor. Zero or less means that the limit follows from the data size.
    if (set > 0) return set;
    return std::max(kMinCap, static_cast<std::int64_t>(dataSize) * kExpansion);
}

// The stream from its position to its end.
// The buffer is not cleared first: every byte kept is read into it.
std::unique_ptr<std::uint8_t[]> ReadRest(TIEStream& s, std::size_t& size) {
    // With 100 bytes left in a stream of known size the capacity becomes 101: the first Read asks
    // for 101, gets 100 and ends the loop. A stream of unknown size, or one already at its end,
    // starts with one chunk.
    std::size_t capacity = static_cast<std::size_t>(kReadChunk);
    const IESize start = s.Position();
    // One byte more than the stream holds, so that its end is seen without
    // growing the buffer.
    if (s.HasKnownSize() && s.Size() > start) capacity = static_cast<std::size_t>(s.Size() - start) + 1;
    auto data = std::make_unique_for_overwrite<std::uint8_t[]>(capacity);
    size = 0;
    for (;;) {
        // The buffer has to grow before the next Read. With it full, want would be 0, got would be
        // 0 as well, and the loop would never see a short read to end on.
        if (size == capacity) {
            auto grown = std::make_unique_for_overwrite<std::uint8_t[]>(capacity * 2);
            std::memcpy(grown.get(), data.get(), size);
            data = std::move(grown);
            capacity *= 2;
        }
        const IESize want = static_cast<IESize>(std::min<std::size_t>(capacity - size, kReadChunk));
        const IESize got = s.Read(data.get() + size, want);
        size += static_cast<std::size_t>(got > 0 ? got : 0);
        // A short read counts as the end of the stream, and so does an error result below zero. A
        // stream used here therefore has to fill the request as long as it has data.
        if (got < want) break;
    }
    return data;
}

// None stands for every type but JPEG and PNG, and the writer uses it as its test for a type it
// cannot write.
wic::TContainer ContainerOf(TIOFileTypeId t) {
    return t == ftJPEG ? wic::TContainer::Jpeg : t == ftPNG ? wic::TContainer::Png : wic::TContainer::None;
}

TIEWicCodecInfo ToInfo(const wic::TCodecInfo& c) { return {c.friendlyName, c.author, c.version}; }

// The extension text a type is known by to the decoders; empty for none.
const char* ExtensionText(TIOFileTypeId t) {
    switch (t) {
        case ftTIFF: return ".TIFF";
        case ftGIF: return ".GIF";
        case ftJPEG: return ".JPEG";
        case ftBMP: return ".BMP";
        case ftICO: return ".ICO";
        case ftPNG: return ".PNG";
        case ftHDP: return ".WMP";
        case ftDDS: return ".DDS";
        case ftHEIF: return ".HEIC";
        case ftWEBP: return ".WEBP";
        default: return "";
    }
}

// Each extension is followed by a comma, the last one too. IsStreamOfType searches for the
// extension with its comma, so a short one such as .JPE cannot match the beginning of .JPEG.
const char* DecoderExtensions(wic::TContainer c) {
    return c == wic::TContainer::Jpeg ? ".JPEG,.JPE,.JPG,.JFIF,.EXIF," : c == wic::TContainer::Png ? ".PNG," : "";
}

// The setting is looked up at each call, which is once a row in PlaceCMYKTo24. Without one the
// engine's own row conversion is used.
TIEConvertColorFunction ColorConverter() {
    const auto f = IEGlobalSettings().ConvertColorFunction();
    return f ? f : &IEConvertColorRow;
}

// ---- placing decoded rows: one row function per layout, chosen once

struct TPlaceContext {
    TIEBitmap* bitmap;
    // Null when the plan has no alpha. Only PlacePalette24 tests for that; the two BGRA functions
    // rely on a plan that has it.
    TIEBitmap* alpha;
    const std::vector<std::uint32_t>* palette;
    std::int32_t width;
    // The bytes of one decoded row that hold pixels, not the bitmap's padded row length. PlaceCopy
    // moves this many, and DecodeInto compares the decoder's row size with it.
    IESize rowBytes;
    // Sized by GetFrame before decoding and only for PlaceCMYKTo24, which writes four bytes a
    // pixel into it without checking.
    std::vector<std::uint8_t> scratch;
    // The page's parameters, whose profile CMYK rows go through.
    TIOParams* params = nullptr;
};

using TPlaceRow = void (*)(TPlaceContext& c, std::int32_t y, const std::uint8_t* in);

void PlaceCopy(TPlaceContext& c, std::int32_t y, const std::uint8_t* in) {
    std::uint8_t* out = c.bitmap->GetScanLine(y);
    // Rows decoded in place (DecodeInto) are where they belong already.
    if (out != in) std::memcpy(out, in, static_cast<std::size_t>(c.rowBytes));
}

// The bitmap's row y when a plain copy would place the decoded row there.
std::uint8_t* DecodeInto(TPlaceContext& c, std::int32_t y, std::size_t bytes) {
    // A null result leaves the row to the copy in PlaceCopy. Decoding straight into the scan line
    // is possible only when the sizes agree exactly, as a longer row would run over the next one,
    // and only for a row that the bitmap has.
    if (static_cast<IESize>(bytes) != c.rowBytes || y < 0 || y >= c.bitmap->Height()) return nullptr;
    return c.bitmap->GetScanLine(y);
}

// Ink amounts to the stored form ieCMYK keeps (255 = no ink).
void PlaceInvertCMYK(TPlaceContext& c, std::int32_t y, const std::uint8_t* in) {
    std::uint8_t* out = c.bitmap->GetScanLine(y);
    for (IESize i = 0; i < c.rowBytes; ++i) out[i] = static_cast<std::uint8_t>(255 - in[i]);
}

// CMYK to colour through the engine's colour conversion, as the JPEG
// bridge converts its CMYK rows: through the page's own press profile
// when it has a usable one.
void PlaceCMYKTo24(TPlaceContext& c, std::int32_t y, const std::uint8_t* in) {
    const std::size_t n = static_cast<std::size_t>(c.width) * 4;
    // The decoded row is const, so the inverted inks go to the scratch row. The parameters passed
    // on are not null here: this function is chosen only when native formats are off, and that
    // takes parameters.
    for (std::size_t i = 0; i < n; ++i) c.scratch[i] = static_cast<std::uint8_t>(255 - in[i]);
    ColorConverter()(c.scratch.data(), iecmsCMYK, c.bitmap->GetScanLine(y), iecmsBGR, c.width, c.params);
}

// The colour bytes are packed three to a pixel and the fourth goes to the separate alpha plane.
// Pixel 2 is read from bytes 8 to 11 and lands in bytes 6 to 8 of the output row.
void PlaceSplitBGRA(TPlaceContext& c, std::int32_t y, const std::uint8_t* in) {
    std::uint8_t* out = c.bitmap->GetScanLine(y);
    std::uint8_t* a = c.alpha->GetScanLine(y);
    for (std::int32_t x = 0; x < c.width; ++x, in += 4, out += 3) {
        out[0] = in[0];
        out[1] = in[1];
        out[2] = in[2];
        a[x] = in[3];
    }
}

// Alpha is kept twice here: in the fourth byte of each pixel and in the alpha channel, where pixel
// 2 takes its value from byte 11 of the row.
void PlaceCopyBGRA(TPlaceContext& c, std::int32_t y, const std::uint8_t* in) {
    std::memcpy(c.bitmap->GetScanLine(y), in, static_cast<std::size_t>(c.width) * 4);
    std::uint8_t* a = c.alpha->GetScanLine(y);
    for (std::int32_t x = 0; x < c.width; ++x) a[x] = in[4 * static_cast<std::size_t>(x) + 3];
}

// Palette indices to colour; an index past the palette is black, as the
// component shows it.
void PlacePalette24(TPlaceContext& c, std::int32_t y, const std::uint8_t* in) {
    std::uint8_t* out = c.bitmap->GetScanLine(y);
    std::uint8_t* a = c.alpha ? c.alpha->GetScanLine(y) : nullptr;
    const std::vector<std::uint32_t>& pal = *c.palette;
    for (std::int32_t x = 0; x < c.width; ++x, out += 3) {
        // Entries hold alpha in the top byte, then red, green and blue. An entry 0x80FF4020 gives
        // blue 0x20, green 0x40, red 0xFF and alpha 0x80. The value for an index past the palette
        // has full alpha, so such pixels are opaque.
        const std::uint32_t v = in[x] < pal.size() ? pal[in[x]] : 0xFF000000u;
        out[0] = static_cast<std::uint8_t>(v);
        out[1] = static_cast<std::uint8_t>(v >> 8);
        out[2] = static_cast<std::uint8_t>(v >> 16);
        if (a) a[x] = static_cast<std::uint8_t>(v >> 24);
    }
}

// The first three members have to agree: place must turn a row of the decode layout into a row of
// the bitmap's format. GetFrame also compares place with known functions to decide on scratch
// space and decoding in place, so a new row function may need a case there.
struct TPlan {
    WF decode;
    TIEPixelFormat format;
    TPlaceRow place;
    bool alpha;
};

// What the decoder holds of a frame beside the rows it hands out: a
// progressive JPEG's coefficients, an interlaced PNG's whole image (at most
// four samples a pixel, and a filter byte a row).
std::uint64_t DecoderOwnBytes(const wic::TFrameInfo& i) {
    // A negative size is taken as zero. Cast to unsigned as it is, it would become an enormous
    // number and the memory estimate with it.
    const auto w = static_cast<std::uint64_t>(std::max(i.width, 0)), h = static_cast<std::uint64_t>(std::max(i.height, 0));
    if (i.container == wic::TContainer::Jpeg && i.progressive)
        return IEJpegCoefficientBytes(i.width, i.height, i.jpegColorSpace == 1 ? 1 : i.jpegColorSpace >= 4 ? 4 : 3);
    // An interlaced image of 100 x 50 pixels at 8 bits counts as (400 + 1) * 50 = 20,050 bytes; at
    // 16 bits a sample it is (800 + 1) * 50 = 40,050.
    if (i.container == wic::TContainer::Png && i.interlaced) return (w * 4 * (i.pngBitDepth > 8 ? 2 : 1) + 1) * h;
    return 0;
}

// The layout asked of the decoder and the bitmap's format, by the frame's
// own layout: with native, each source keeps the nearest format of its
// own; without, everything but black and white becomes ie24RGB.
TPlan ChoosePlan(const wic::TFrameInfo& i, bool native) {
    // Cases that break out of the switch end in the last line, where the decoder itself is asked
    // for 24-bit colour and the rows need no more than a copy.
    switch (i.format) {
        case WF::BlackWhite: return {WF::BlackWhite, ie1g, &PlaceCopy, false};
        case WF::BGRA32:
            return native ? TPlan{WF::BGRA32, ie32RGB, &PlaceCopyBGRA, true}
                          : TPlan{WF::BGRA32, ie24RGB, &PlaceSplitBGRA, true};
        // Palette images of this layout become 24-bit colour with native on or off. The alpha
        // plane is made only when the frame has alpha, and it is filled from the palette entries.
        case WF::Indexed8: return {WF::Indexed8, ie24RGB, &PlacePalette24, i.alpha};
        case WF::Indexed1:
            // One-bit indices are asked for as whole bytes, since ie8p holds one index a byte. The
            // palette itself is set in GetFrame.
            if (native) return {WF::Indexed8, ie8p, &PlaceCopy, false};
            break;
        case WF::CMYK32:
            return native ? TPlan{WF::CMYK32, ieCMYK, &PlaceInvertCMYK, false}
                          : TPlan{WF::CMYK32, ie24RGB, &PlaceCMYKTo24, false};
        case WF::Gray8:
            if (native) return {WF::Gray8, ie8g, &PlaceCopy, false};
            break;
        case WF::Gray16:
            if (native) return {WF::Gray16, ie16g, &PlaceCopy, false};
            break;
        case WF::RGB48:
            if (native) return {WF::RGB48, ie48RGB, &PlaceCopy, false};
            break;
        default: break;
    }
    return {WF::BGR24, ie24RGB, &PlaceCopy, false};
}

// Bits per sample and samples per pixel of a frame as it decodes natively.
void SamplesOf(WF f, std::int32_t& bits, std::int32_t& samples) {
    switch (f) {
        case WF::BlackWhite: bits = 1; samples = 1; return;
        case WF::Indexed1: bits = 1; samples = 1; return;
        case WF::Indexed8:
        case WF::Gray8: bits = 8; samples = 1; return;
        case WF::Gray16: bits = 16; samples = 1; return;
        case WF::BGRA32:
        case WF::CMYK32: bits = 8; samples = 4; return;
        case WF::RGB48: bits = 16; samples = 3; return;
        default: bits = 8; samples = 3; return;
    }
}

// JPEG markers as the JPEG reader keeps them: everything but the first
// APP0 (the encoder writes its own), with IPTC, XMP and EXIF read from
// them. Left alone when a parameter read before filled them.
void JpegMetadata(const wic::TFrameInfo& info, TIOParams& p) {
    TIEMarkerList& list = p.JPEG_MarkerList();
    // A list that already has markers is neither added to nor read again for IPTC and XMP. EXIF
    // has its own test further down, so it can still be loaded from the frame's markers in that
    // case.
    if (list.Count() == 0) {
        bool firstApp0 = true;
        for (const wic::TMarker& m : info.markers) {
            // Only the first APP0 is dropped. Later ones are kept in their order, as firstApp0 is
            // false by then.
            if (m.code == IEJpegAPP0 && firstApp0) {
                firstApp0 = false;
                continue;
            }
            list.AddMarker(m.code, m.data.data(), m.data.size());
        }
        if (p.GetMetaData()) {
            for (int i = 0; i < list.Count(); ++i)
                if (list.GetMarkerType(i) == IEJpegAPP13 &&
                    p.IPTC_Info().LoadFromStandardBuffer(list.GetMarkerData(i), list.GetMarkerLength(i)))
                    break;
            IELoadXMPFromJpegMarkers(list, p);
        }
    }
    if (!p.EXIF_HasEXIFData() && p.GetMetaData()) {
        // Loading the EXIF block must not change the resolution in the parameters, so it is saved
        // here and put back after the loop. GetFrame decides later which resolution counts.
        const std::int32_t dx = p.DpiX(), dy = p.DpiY();
        // APP1 carries XMP as well as EXIF, so a block that does not load as EXIF is passed over
        // and the search goes on to the next.
        for (const wic::TMarker& m : info.markers)
            if (m.code == IEJpegAPP1 && IELoadEXIFFromBuffer(m.data.data(), m.data.size(), p, true)) break;
        p.SetDpiX(dx);
        p.SetDpiY(dy);
    }
    p.SetJPEG_Progressive(info.progressive);
    switch (info.jpegColorSpace) {
        case 1: p.SetJPEG_ColorSpace(ioJPEG_GRAYLEV); break;
        case 2: p.SetJPEG_ColorSpace(ioJPEG_RGB); break;
        case 4: p.SetJPEG_ColorSpace(ioJPEG_CMYK); break;
        case 5: p.SetJPEG_ColorSpace(ioJPEG_YCbCrK); break;
        default: p.SetJPEG_ColorSpace(ioJPEG_YCbCr); break;
    }
}

}  // namespace

// ---------------------------------------------------------------- reader

bool IEWICStandInAvailable() noexcept { return true; }

TIEWICReader::TIEWICReader() : fDecoder(std::make_unique<wic::TDecoder>()) {}
TIEWICReader::~TIEWICReader() { Close(); }

bool TIEWICReader::IsAvailable() const { return IEWICAvailable(); }

// The result is always false, so that callers can record the error and return in one statement. An
// offset of -1 means that no position in the stream is known.
bool TIEWICReader::Fail(std::string Why, std::int64_t Offset, bool* Aborting) {
    fError = std::move(Why);
    fErrorOffset = Offset;
    if (Aborting) *Aborting = true;
    return false;
}

// The type argument is not used: the decoder finds out the container from the data. The state is
// cleared first, so that after a failed Open the reader counts as closed and keeps the new error.
bool TIEWICReader::Open(TIEStream& Stream, TIOFileTypeId) {
    fOpened = false;
    fError.clear();
    fErrorOffset = -1;
    if (!IsAvailable()) return Fail("the imaging component is not available", -1, nullptr);
    fStream = &Stream;
    // The decoder counts error offsets from the start of the buffer, and this base turns them into
    // stream positions. With the image starting at 500, an error at byte 20 is reported as 520.
    fStreamBase = Stream.Position();
    // The decoder is given a plain pointer to this buffer, so the reader goes on owning it until
    // Close or the next Open.
    fData = ReadRest(Stream, fDataSize);
    if (!fDecoder->Open(fData.get(), fDataSize, DecodeCap(fDataSize)))
        return Fail(fDecoder->Error(), fDecoder->ErrorOffset() < 0 ? -1 : fStreamBase + fDecoder->ErrorOffset(),
                    nullptr);
    fOpened = true;
    return true;
}

bool TIEWICReader::Open(const std::string& FileName, TIOFileTypeId FileType) {
    if (FileType == 0) FileType = IEFileTypeFromExtensionList(FileName, false);
    fFileStream = std::make_unique<TIEWideFileStream>(FileName, ReadShared);
    return Open(*fFileStream, FileType);
}

void TIEWICReader::Close() {
    // Once this is false, the size and count methods return 0 and GetFrame refuses, so nothing
    // asks the decoder about data that are gone. Calling Close again does no harm.
    fOpened = false;
    fData.reset();
    fDataSize = 0;
    fFileStream.reset();
}

std::int32_t TIEWICReader::FrameCount() const { return fOpened && IsAvailable() ? 1 : 0; }
std::int32_t TIEWICReader::FrameWidth() const { return fOpened ? fDecoder->Info().width : 0; }
std::int32_t TIEWICReader::FrameHeight() const { return fOpened ? fDecoder->Info().height : 0; }

bool TIEWICReader::DecoderInfo(TIEWicCodecInfo& Info) const {
    if (!fOpened) return false;
    Info = ToInfo(wic::DecoderInfo(fDecoder->Info().container));
    return true;
}

bool TIEWICReader::IsStreamOfType(TIEStream& Stream, TIOFileTypeId FileType) {
    if (!IsAvailable()) return false;
    // Puts the stream back to where it was on every way out, so that a test for one type does not
    // disturb the next.
    TIEStreamPositionKeeper keep(Stream);
    // Eight bytes hold the whole PNG signature. When the stream has fewer, only the number
    // actually read is passed on.
    std::uint8_t head[8] = {};
    const IESize got = Stream.Read(head, sizeof head);
    const wic::TContainer c = wic::Sniff(head, static_cast<std::size_t>(got > 0 ? got : 0));
    if (c == wic::TContainer::None) return false;
    const std::string ext = ExtensionText(FileType);
    // A type without an extension text cannot be compared, so any container that was recognised is
    // accepted. Otherwise they must match: JPEG data asked about as ftPNG give false, as .PNG is
    // not in the JPEG list.
    if (ext.empty()) return true;
    return std::string(DecoderExtensions(c)).find(ext + ",") != std::string::npos;
}

// Without a bitmap only the parameters are filled and no row is decoded; without parameters the
// frame is decoded in its native format. Failures come back as false with the error text,
// exceptions included.
bool TIEWICReader::GetFrame(std::int32_t frameIndex, TIEBitmap* destBitmap, TIOParams* IOParams, bool* Aborting,
                            TProgressRec* Progress) {
    fDamage.clear();
    if (!IsAvailable() || !fOpened) return Fail(fError.empty() ? "no frame is open" : fError, fErrorOffset, Aborting);
    if (frameIndex != 0)
        return Fail("frame " + std::to_string(frameIndex) + " does not exist (the file holds one)", -1, Aborting);
    try {
        const wic::TFrameInfo& info = fDecoder->Info();
        fDPIX = info.dpiX;
        fDPIY = info.dpiY;
        const bool jpeg = info.container == wic::TContainer::Jpeg;
        if (IOParams && jpeg) {
            JpegMetadata(info, *IOParams);
            // Without a JFIF density the EXIF resolution counts.
            if (fDPIX <= 0 && IOParams->EXIF_HasEXIFData() && IOParams->EXIF_XResolution() > 0) {
                // Unit 3 means dots a centimetre: a value of 100 becomes 254 dots an inch. Other
                // units are taken as inches.
                const double f = IOParams->EXIF_ResolutionUnit() == 3 ? 2.54 : 1.0;
                fDPIX = IOParams->EXIF_XResolution() * f;
                fDPIY = IOParams->EXIF_YResolution() * f;
            }
        }
        const bool native = IOParams == nullptr || IOParams->NativePixelFormat();
        const TPlan plan = ChoosePlan(info, native);
        if (destBitmap) {
            const std::int64_t w = info.width, h = info.height;
            // The pixel rows, plus one byte a pixel when there is an alpha plane: 1000 x 500
            // pixels add 500,000 bytes for it. The sum is checked before anything is allocated.
            const std::uint64_t need = static_cast<std::uint64_t>(IEBitmapRowLen(w, IEBitsPerPixelOf(plan.format), 32) * h +
                                                                  (plan.alpha ? w * h : 0));
            const std::uint64_t decoderNeed = DecoderOwnBytes(info);
            if (std::string refusal = IEPageMemoryRefusal(w, h, need, decoderNeed); !refusal.empty())
                return Fail(std::move(refusal), -1, Aborting);
            const TIEPixelMemoryClaim decoderClaim(decoderNeed);
            // Rows go to a bitmap of its own. When decoding fails or is aborted halfway, the
            // caller's bitmap still has its old contents.
            TIEBitmap fresh;
            if (!fresh.Allocate(info.width, info.height, plan.format))
                return Fail("no memory for a frame of " + std::to_string(info.width) + " x " +
                                std::to_string(info.height) + " pixels",
                            -1, Aborting);
            TIEBitmap* alpha = plan.alpha ? fresh.AlphaChannel() : nullptr;
            TPlaceContext c{&fresh, alpha, &info.palette, info.width, fresh.RowLen(), {}, IOParams};
            // Replaces the padded length given above by the length of a decoded row.
            c.rowBytes = static_cast<IESize>(wic::RowBytes(plan.decode, info.width));
            if (plan.format == ie24RGB && plan.decode == WF::BGR24) c.rowBytes = static_cast<IESize>(info.width) * 3;
            if (plan.place == &PlaceCMYKTo24) c.scratch.resize(static_cast<std::size_t>(info.width) * 4);
            if (plan.format == ie8p) {
                // An index is one byte, so entries from 256 on could not be reached. The colours
                // are passed low byte first: blue, green, red.
                for (std::size_t k = 0; k < info.palette.size() && k < 256; ++k) {
                    const std::uint32_t v = info.palette[k];
                    fresh.SetPalette(static_cast<std::int32_t>(k), TRGB{static_cast<std::uint8_t>(v),
                                                                        static_cast<std::uint8_t>(v >> 8),
                                                                        static_cast<std::uint8_t>(v >> 16)});
                }
                fresh.SetPaletteUsed(static_cast<std::int32_t>(std::min<std::size_t>(info.palette.size(), 256)));
            }
            const TPlaceRow place = plan.place;
            wic::TRowTarget into;
            // Only rows that need no conversion can be decoded in place. The other row functions
            // read their input while they write the scan line in another form, so for them the
            // target stays empty.
            if (place == &PlaceCopy) into = [&c](std::int32_t y, std::size_t bytes) { return DecodeInto(c, y, bytes); };
            std::int32_t reported = -1;
            // The share of one row in percent: 0.25 for an image of 400 rows.
            if (Progress) Progress->per1 = 100.0 / info.height;
            if (!fDecoder->Decode(
                    plan.decode,
                    [&](std::int32_t y, const std::uint8_t* row) {
                        place(c, y, row);
                        if (Progress) {
                            Progress->val = y + 1;
                            Progress->ReportChanged(reported);
                        }
                        // False asks the decoder to stop. Decode then fails, and the frame ends as
                        // an error like any other.
                        return Progress == nullptr || !Progress->IsAborting();
                    },
                    into))
                return Fail(fDecoder->Error(),
                            fDecoder->ErrorOffset() < 0 ? -1 : fStreamBase + fDecoder->ErrorOffset(), Aborting);
            // The row functions wrote the alpha plane directly through its scan lines, so this
            // comes after the last row and before the bitmap is handed over.
            if (c.alpha) c.alpha->SyncFull();
            fresh.SwitchTo(destBitmap);
            // Damage is no failure: the bitmap has been handed over and the result stays true. The
            // text is kept apart from the error so that callers can report it as a note.
            if (!fDecoder->Damage().empty()) fDamage = "the JPEG data are damaged: " + fDecoder->Damage();
        }
        if (IOParams) {
            TIOParams& p = *IOParams;
            std::int32_t bits = 8, samples = 3;
            if (destBitmap) {
                samples = std::max(1, destBitmap->ChannelCount());
                // A bitmap of 48 bits in three channels gives 16 bits a sample. The channel count
                // is held at 1 or more, as it is the divisor.
                bits = destBitmap->BitCount() / samples;
            } else {
                SamplesOf(info.format, bits, samples);
            }
            p.SetBitsPerSample(bits);
            p.SetSamplesPerPixel(samples);
            p.SetOriginalWidth(info.width);
            p.SetOriginalHeight(info.height);
            p.SetWidth(info.width);
            p.SetHeight(info.height);
            // 11,811 dots a metre is 299.9994 dots an inch: the nearest
            // whole number is meant.
            p.SetDpiX(ieRound32(fDPIX));
            p.SetDpiY(ieRound32(fDPIY));
            // This depends on JpegMetadata having run above, since the maker's name comes from the
            // EXIF data loaded there.
            if (p.GetMetaData()) p.SetRAW_Camera(IETrimAnsi(p.EXIF_Make()));
            if (!jpeg) p.SetPNG_Interlaced(info.interlaced);
            p.SetWIC_CodecInfo(ToInfo(wic::DecoderInfo(info.container)));
            p.SetFileType(jpeg ? ftJPEG : ftPNG);
        }
        return true;
    } catch (const std::exception& e) {
        return Fail(e.what(), -1, Aborting);
    }
}

// ---------------------------------------------------------------- writer

TIEWICWriter::TIEWICWriter()
    : fDPIX(IEGlobalSettings().DefaultDPIX()), fDPIY(IEGlobalSettings().DefaultDPIY()) {}
TIEWICWriter::~TIEWICWriter() { Close(); }

bool TIEWICWriter::IsAvailable() const { return IEWICAvailable(); }

bool TIEWICWriter::Open(TIEStream& Stream, TIOFileTypeId fileType) {
    // The type also serves as the sign that the writer is open. It is set again only after the
    // checks have passed, so after a failed Open PutFrame refuses.
    fType = 0;
    if (!IsAvailable()) {
        fError = "the imaging component is not available";
        return false;
    }
    if (ContainerOf(fileType) == wic::TContainer::None) {
        fError = "the imaging component writes JPEG and PNG only";
        return false;
    }
    fStream = &Stream;
    fStreamBase = Stream.Position();
    fType = fileType;
    return true;
}

bool TIEWICWriter::Open(const std::string& FileName, TIOFileTypeId fileType) {
    fFileStream = std::make_unique<TIEWideFileStream>(FileName, fmCreate);
    return Open(*fFileStream, fileType);
}

void TIEWICWriter::Close() {
    // With the type at 0, PutFrame and EncoderInfo return false, so the stream is not touched
    // after the file has been closed.
    fType = 0;
    fFileStream.reset();
}

bool TIEWICWriter::EncoderInfo(TIEWicCodecInfo& Info) const {
    if (ContainerOf(fType) == wic::TContainer::None) return false;
    Info = ToInfo(wic::EncoderInfo(ContainerOf(fType)));
    return true;
}

bool TIEWICWriter::PutFrame(TIEBitmap& srcBitmap, TIOParams* IOParams) {
    const wic::TContainer container = ContainerOf(fType);
    if (container == wic::TContainer::None || fStream == nullptr) {
        fError = "no frame can be written: the writer is not open";
        return false;
    }
    wic::TEncodeOptions o;
    o.container = container;
    if (IOParams) {
        // The resolution and quality from the parameters stay in the writer, and a later PutFrame
        // without parameters uses them again.
        fDPIX = IOParams->DpiX();
        fDPIY = IOParams->DpiY();
        // JPEG takes the quality the JPEG saver takes.
        fImageQuality = IOParams->JPEG_Quality() / 100.0;
    }
    o.dpiX = fDPIX;
    o.dpiY = fDPIY;
    // Rounding matters here: a quality of 29 is kept as 0.29, and 0.29 * 100 comes out just below
    // 29 and would be cut to 28. A negative quality leaves the encode option as it is.
    if (fImageQuality >= 0) o.quality = ieRound32(fImageQuality * 100);

    // The layout the container takes nearest to the bitmap's; other
    // formats go through a converted copy.
    const bool png = container == wic::TContainer::Png;
    const TIEPixelFormat pf = srcBitmap.PixelFormat();
    TIEBitmap* alpha = png ? srcBitmap.AlphaChannelOpt() : nullptr;
    TIEPixelFormat want = ie24RGB;
    WF layout = WF::BGR24;
    // Alpha decides before the pixel format does. A grey or palette bitmap with an alpha channel
    // is therefore written as 32-bit colour, by way of a 24-bit copy.
    if (alpha) {
        layout = WF::BGRA32;
    } else if (png) {
        switch (pf) {
            case ie1g: want = ie1g; layout = WF::BlackWhite; break;
            case ie8g: want = ie8g; layout = WF::Gray8; break;
            case ie16g: want = ie16g; layout = WF::Gray16; break;
            case ie48RGB: want = ie48RGB; layout = WF::RGB48; break;
            case ie8p: want = ie8p; layout = WF::Indexed8; break;
            default: break;
        }
    } else {
        switch (pf) {
            // JPEG has no one-bit form and is written with 8-bit samples here, so the three grey
            // formats share one layout.
            case ie1g:
            case ie8g:
            case ie16g: want = ie8g; layout = WF::Gray8; break;
            case ieCMYK: want = ieCMYK; layout = WF::CMYK32; break;
            default: break;
        }
    }
    std::unique_ptr<TIEBitmap> copy;
    TIEBitmap* work = &srcBitmap;
    // Converting a copy leaves the caller's bitmap unchanged. The copy can lose its alpha channel
    // because the rows below take alpha from the source bitmap.
    if (pf != want) {
        copy = std::make_unique<TIEBitmap>();
        copy->AssignEx(&srcBitmap, false);
        copy->RemoveAlphaChannel(false);
        copy->SetPixelFormat(want);
        work = copy.get();
    }
    std::vector<std::uint32_t> palette;
    if (layout == WF::Indexed8)
        for (std::int32_t k = 0; k < work->PaletteUsed() && k < 256; ++k) {
            const TRGB c = work->GetPalette(k);
            // Palette entries are written as opaque: red 0x12, green 0x34 and blue 0x56 give
            // 0xFF123456, the same order in which the reader takes them apart.
            palette.push_back(0xFF000000u | (std::uint32_t{c.r} << 16) | (std::uint32_t{c.g} << 8) | c.b);
        }
    const std::int32_t width = work->Width();
    std::vector<std::uint8_t> rowBuffer;
    if (layout == WF::BGRA32) rowBuffer.resize(static_cast<std::size_t>(width) * 4);
    // With alpha, the result points into a buffer that the next call fills again, so a row is
    // valid only until the next one is asked for. Pixel 2 takes its colour from byte 6 of the row
    // and goes to bytes 8 to 11.
    const auto rows = [&](std::int32_t y) -> const std::uint8_t* {
        const std::uint8_t* in = work->GetScanLine(y);
        if (layout != WF::BGRA32) return in;
        const std::uint8_t* a = alpha->GetScanLine(y);
        for (std::int32_t x = 0; x < width; ++x) {
            std::uint8_t* o4 = &rowBuffer[4 * static_cast<std::size_t>(x)];
            std::memcpy(o4, in + 3 * static_cast<std::size_t>(x), 3);
            o4[3] = a[x];
        }
        return rowBuffer.data();
    };
    std::string writeError;
    TIEStream& out = *fStream;
    // The function is noexcept, so an exception from the stream has to end here. Its text is kept
    // and added to the encoder's error afterwards; a short write counts as a failure too.
    const auto sink = [&](const std::uint8_t* data, std::size_t n) noexcept {
        try {
            return out.Write(data, static_cast<IESize>(n)) == static_cast<IESize>(n);
        } catch (const std::exception& e) {
            writeError = e.what();
            return false;
        }
    };
    fError.clear();
    const bool ok = wic::Encode(o, layout, width, work->Height(), palette, rows, sink, fError);
    if (!writeError.empty()) fError += " (" + writeError + ")";
    if (ok && IOParams) IOParams->SetWIC_CodecInfo(ToInfo(wic::EncoderInfo(container)));
    return ok;
}

// ---------------------------------------------------------------- the bridges

namespace {

void Report(TProgressRec& pr, std::int32_t percent) {
    if (pr.fOnProgress) pr.fOnProgress(pr.Sender, percent);
}

void ReadStream(TIEStream& stream, TIOFileTypeId fileType, TIEBitmap* bitmap, TIOParams& params,
                TProgressRec& progress, bool paramsOnly) {
    Report(progress, 0);
    // The destructor reports 100 percent on every way out, also after a failure or an exception,
    // so that a progress display is not left standing.
    struct TDone {
        TProgressRec& p;
        ~TDone() { Report(p, 100); }
    } done{progress};
    // Takes the abort flag when the caller gave none.
    bool local = false;
    bool* aborting = progress.Aborting ? progress.Aborting : &local;
    TIEWICReader reader;
    const bool ok = reader.Open(stream, fileType) &&
                    reader.GetFrame(params.ImageIndex(), paramsOnly ? nullptr : bitmap, &params, aborting);
    if (!ok) progress.Fail(reader.LastError(), reader.LastErrorOffset());
    if (ok) progress.NoteDamage(reader.LastDamage());
    // This is 1 once the stream was opened, even if the frame then failed, and 0 when opening
    // failed.
    params.SetImageCount(reader.FrameCount());
}

bool CheckStream(TIEStream& stream, TIOFileTypeId fileType) {
    TIEWICReader reader;
    return reader.IsStreamOfType(stream, fileType);
}

std::int32_t FrameCount(const std::string& fileName, TIOFileTypeId fileType) {
    TIEWICReader reader;
    return reader.Open(fileName, fileType) ? reader.FrameCount() : 0;
}

void WriteStream(TIEStream& stream, TIEBitmap& bitmap, TIOParams& params, TProgressRec& progress,
                 TIOFileTypeId fileType) {
    Report(progress, 0);
    struct TDone {
        TProgressRec& p;
        ~TDone() { Report(p, 100); }
    } done{progress};
    // The image need not start at the beginning of the stream, so the position is kept for reading
    // the JPEG back and writing over it.
    const IESize start = stream.Position();
    {
        TIEWICWriter writer;
        if (!writer.Open(stream, fileType)) {
            progress.Fail(writer.LastError());
            return;
        }
        if (!writer.PutFrame(bitmap, &params)) {
            progress.Fail(writer.LastError());
            return;
        }
    }
    if (fileType != ftJPEG) return;
    // The EXIF block of the parameters goes behind the first APP0 or APP1
    // of what was written; only a complete copy replaces it.
    const IESize end = stream.Position();
    // What was just written is read back, so for JPEG the stream must allow reading and seeking.
    // The new copy is built in memory because it cannot be written over the data it is being read
    // from.
    stream.Seek(start, soBeginning);
    TIEMemoryStream copy;
    const bool injected = IEJpegInjectEXIF(stream, copy, params, progress);
    if (injected) {
        stream.Seek(start, soBeginning);
        stream.WriteBuffer(copy.Memory(), copy.Size());
        // When the copy is shorter than what was written, the old tail has to go: with the start
        // at 0, 50,000 bytes written and a copy of 48,000, the stream is cut to 48,000.
        if (stream.Size() > start + copy.Size()) stream.SetSize(start + copy.Size());
    } else {
        // The JPEG stays as it was written, and the stream is left at its end, where a caller
        // expects it after a save.
        stream.Seek(end, soBeginning);
    }
}

// The JPEG EXIF injector: the parameters' EXIF block (none when they hold
// no EXIF data) put into a copy of the stream.
bool InjectEXIF(TIEStream& input, TIEStream& output, TIOParams& params, TProgressRec& progress) {
    std::vector<std::uint8_t> block;
    // Without EXIF data the block stays empty and is still passed on, so the output is made by the
    // same call in both cases.
    if (params.EXIF_HasEXIFData()) block = IESaveEXIFToBuffer(params, true);
    return IEJpegInjectEXIFBlock(input, output, block, progress);
}

}  // namespace

void IEInstallWICReaderWriter() {
    auto& settings = IEGlobalSettings();
    // An availability function or an EXIF injector that is already set is kept, while the four WIC
    // entries are replaced each time. Calling this again gives the same result.
    if (settings.WICAvailableFunc() == nullptr) settings.SetWICAvailableFunc(&IEWICStandInAvailable);
    IECodecBridges().WICReadStream = &ReadStream;
    IECodecBridges().WICCheckStream = &CheckStream;
    IECodecBridges().WICGetFrameCount = &FrameCount;
    IECodecWriters().WICWriteStream = &WriteStream;
    if (IECodecWriters().JpegInjectEXIF == nullptr) IECodecWriters().JpegInjectEXIF = &InjectEXIF;
}

}  // namespace ie
