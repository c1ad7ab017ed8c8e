// ICC profiles on the lcms2 colour engine. Pixels are widened to 16-bit
// records, transformed perceptually and narrowed again; each layout has one
// widening and one narrowing routine, chosen once per call.
#include "image/buffer/ieicc.h"

#include <lcms2.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <string_view>

#include "image/buffer/iebitmap.h"
#include "image/buffer/iecolorspace.h"
#include "image/buffer/iesettings.h"
#include "image/buffer/iestream.h"
#include "image/buffer/ietext.h"

namespace ie {

namespace {

#include "image/buffer/ieiccdata.inc"

// The colour engine reports refused profiles through its log; a refused
// profile is simply not valid here, so the log is silenced once.
void quietEngine() {
    // call_once lets several threads get here together. The functions below call this before they
    // hand a profile to the engine.
    static std::once_flag once;
    std::call_once(once, [] { cmsSetLogErrorHandler([](cmsContext, cmsUInt32Number, const char*) {}); });
}

// Numbers in a profile are stored high byte first; the shifts give the same value on any host.
// Four bytes must be readable at p.
std::uint32_t be32(const std::uint8_t* p) noexcept {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// A zero-terminated 8-bit text of the tag data [from, end), at most 999
// characters; empty when it does not end inside the data.
std::string zeroText(const std::uint8_t* from, const std::uint8_t* end) {
    if (from >= end) return {};
    // The search stops at end, so a text without its terminator is dropped rather than read past
    // the tag.
    const auto* z = std::find(from, end, std::uint8_t{0});
    if (z == end || z - from >= 1000) return {};
    return IECp1252ToUtf8(std::string_view(reinterpret_cast<const char*>(from), static_cast<std::size_t>(z - from)));
}

// The first record of a multi-localised text (UTF-16 big-endian).
std::string mlucText(const std::uint8_t* data, std::size_t size) {
    // The record count is at 8, the record size at 12 and the first record at 16; within it the
    // text length is at 4 and the text offset at 8, counted from the start of the tag.
    if (size < 16) return {};
    const std::uint32_t count = be32(data + 8), recordSize = be32(data + 12);
    // The sum is made in 64 bits: a record size of 0xFFFFFFF8 plus 16 would wrap to 8 in 32 bits
    // and pass the test.
    if (count == 0 || recordSize < 12 || 16 + std::uint64_t{recordSize} > size) return {};
    const std::uint32_t len = be32(data + 16 + 4), off = be32(data + 16 + 8);
    if (std::uint64_t{off} + len > size || len / 2 >= 1000) return {};
    std::u16string s;
    // The length is in bytes. Testing i + 1 leaves out an odd last byte, which would otherwise
    // pair with a byte beyond the text.
    for (std::uint32_t i = 0; i + 1 < len; i += 2)
        s += static_cast<char16_t>((data[off + i] << 8) | data[off + i + 1]);
    while (!s.empty() && s.back() == 0) s.pop_back();
    return IEUtf16ToUtf8(s);
}

// Text of a "desc" or "cprt" tag: a profile-description record keeps its
// text 12 bytes in, a plain text record 8 bytes in; newer profiles use the
// multi-localised record.
std::string tagText(const std::uint8_t* data, std::size_t size, std::size_t plainOffset) {
    if (size >= 4 && std::memcmp(data, "mluc", 4) == 0) return mlucText(data, size);
    // A tag shorter than its text offset yields an empty range, which zeroText answers with an
    // empty string.
    return zeroText(data + std::min(plainOffset, size), data + size);
}

// The engine's colour type for each layout.
cmsUInt32Number engineFormat(TIECMSColorSpace layout) noexcept {
    switch (layout) {
        case iecmsRGB:
        case iecmsBGR:
        case iecmsRGB48:
        case iecmsRGB48_SE:
            return TYPE_RGB_16;
        case iecmsCMYK:
        case iecmsCMYK6:
            return TYPE_CMYK_16;
        case iecmsCIELab:
            return TYPE_Lab_16;
        case iecmsGray8:
        case iecmsGray16:
            return TYPE_GRAY_16;
        case iecmsYCBCR:
            // PT_ANY tells the engine not to compare the colour space with that of the profile;
            // only three 16-bit channels are promised.
            return COLORSPACE_SH(PT_ANY) | CHANNELS_SH(3) | BYTES_SH(2);
    }
    return 0;
}

// memcpy reads from an odd address without an alignment problem; the value is in the byte order of
// the host.
std::uint16_t rd16(const std::uint8_t* p) noexcept {
    std::uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
void wr16(std::uint8_t* p, std::uint16_t v) noexcept { std::memcpy(p, &v, 2); }
// 257 spreads 0..255 over the full 0..65535: 255 gives 65535 and 128 gives 32896.
std::uint16_t wide(std::uint8_t v) noexcept { return static_cast<std::uint16_t>(v * 257); }
// The inverse of wide, to the nearest step: 32896 + 128 over 257 gives 128. The largest input,
// 65535, gives 255, so the result always fits a byte.
std::uint8_t narrowLab(std::uint16_t w) noexcept { return static_cast<std::uint8_t>((w + 128u) / 257u); }

using Widen = void (*)(const std::uint8_t* in, std::uint16_t* out, std::int32_t n);
using Narrow = void (*)(const std::uint16_t* in, std::uint8_t* out, std::int32_t n);

// Turns n pixels into the record that engineFormat names for the same layout; the two must change
// together. The lambdas capture nothing, so they convert to plain function pointers.
Widen widener(TIECMSColorSpace layout) noexcept {
    switch (layout) {
        case iecmsRGB:
        case iecmsYCBCR:
            return [](const std::uint8_t* in, std::uint16_t* out, std::int32_t n) {
                for (std::int32_t i = 0; i < 3 * n; ++i) out[i] = wide(in[i]);
            };
        case iecmsBGR:
            return [](const std::uint8_t* in, std::uint16_t* out, std::int32_t n) {
                for (std::int32_t i = 0; i < n; ++i, in += 3, out += 3) {
                    out[0] = wide(in[2]);
                    out[1] = wide(in[1]);
                    out[2] = wide(in[0]);
                }
            };
        // These samples are stored inverted, 255 meaning no ink, while the engine counts ink
        // upwards: 255 becomes 0 and 0 becomes 65535.
        case iecmsCMYK:
            return [](const std::uint8_t* in, std::uint16_t* out, std::int32_t n) {
                for (std::int32_t i = 0; i < 4 * n; ++i) out[i] = static_cast<std::uint16_t>(65535 - wide(in[i]));
            };
        // Six bytes per pixel, of which the first four are used, and without the inversion of the
        // four-byte layout.
        case iecmsCMYK6:
            return [](const std::uint8_t* in, std::uint16_t* out, std::int32_t n) {
                for (std::int32_t i = 0; i < n; ++i, in += 6, out += 4)
                    for (int k = 0; k < 4; ++k) out[k] = wide(in[k]);
            };
        // The a and b samples are signed bytes, while the engine's encoding puts neutral in the
        // middle. Adding 128 moves -128 to 0 and 0 to 128, which widens to 32896.
        case iecmsCIELab:
            return [](const std::uint8_t* in, std::uint16_t* out, std::int32_t n) {
                for (std::int32_t i = 0; i < n; ++i, in += 3, out += 3) {
                    out[0] = wide(in[0]);
                    out[1] = wide(static_cast<std::uint8_t>(static_cast<std::int8_t>(in[1]) + 128));
                    out[2] = wide(static_cast<std::uint8_t>(static_cast<std::int8_t>(in[2]) + 128));
                }
            };
        case iecmsGray8:
            return [](const std::uint8_t* in, std::uint16_t* out, std::int32_t n) {
                for (std::int32_t i = 0; i < n; ++i) out[i] = wide(in[i]);
            };
        case iecmsGray16:
            return [](const std::uint8_t* in, std::uint16_t* out, std::int32_t n) {
                for (std::int32_t i = 0; i < n; ++i) out[i] = rd16(in + 2 * i);
            };
        case iecmsRGB48:
            return [](const std::uint8_t* in, std::uint16_t* out, std::int32_t n) {
                for (std::int32_t i = 0; i < 3 * n; ++i) out[i] = rd16(in + 2 * i);
            };
        // The high byte comes first in memory, so the sample is put together by hand instead of
        // through rd16.
        case iecmsRGB48_SE:
            return [](const std::uint8_t* in, std::uint16_t* out, std::int32_t n) {
                for (std::int32_t i = 0; i < 3 * n; ++i)
                    out[i] = static_cast<std::uint16_t>((in[2 * i] << 8) | in[2 * i + 1]);
            };
    }
    return nullptr;
}

// Layouts without a narrowing are never written.
Narrow narrower(TIECMSColorSpace layout) noexcept {
    switch (layout) {
        case iecmsBGR:
            return [](const std::uint16_t* in, std::uint8_t* out, std::int32_t n) {
                for (std::int32_t i = 0; i < n; ++i, in += 3, out += 3) {
                    out[0] = static_cast<std::uint8_t>(in[2] >> 8);
                    out[1] = static_cast<std::uint8_t>(in[1] >> 8);
                    out[2] = static_cast<std::uint8_t>(in[0] >> 8);
                }
            };
        // Undoes the inversion made while widening: a stored 200 becomes 14135, whose high byte 55
        // turns back into 200.
        case iecmsCMYK:
            return [](const std::uint16_t* in, std::uint8_t* out, std::int32_t n) {
                for (std::int32_t i = 0; i < 4 * n; ++i) out[i] = static_cast<std::uint8_t>((in[i] >> 8) ^ 255);
            };
        // Rounds to the nearest step and then takes the 128 off again, so neutral 32896 returns to
        // 0.
        case iecmsCIELab:
            return [](const std::uint16_t* in, std::uint8_t* out, std::int32_t n) {
                for (std::int32_t i = 0; i < n; ++i, in += 3, out += 3) {
                    out[0] = narrowLab(in[0]);
                    out[1] = static_cast<std::uint8_t>(static_cast<std::int8_t>(narrowLab(in[1]) - 128));
                    out[2] = static_cast<std::uint8_t>(static_cast<std::int8_t>(narrowLab(in[2]) - 128));
                }
            };
        case iecmsGray8:
            return [](const std::uint16_t* in, std::uint8_t* out, std::int32_t n) {
                for (std::int32_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(in[i] >> 8);
            };
        case iecmsGray16:
            return [](const std::uint16_t* in, std::uint8_t* out, std::int32_t n) {
                for (std::int32_t i = 0; i < n; ++i) wr16(out + 2 * i, in[i]);
            };
        case iecmsRGB48:
            return [](const std::uint16_t* in, std::uint8_t* out, std::int32_t n) {
                for (std::int32_t i = 0; i < 3 * n; ++i) wr16(out + 2 * i, in[i]);
            };
        default:
            return nullptr;
    }
}

// Steps through pixel memory, so the six-channel layout counts 6 although four channels are used.
// The default stands for the layouts of three 8-bit channels.
std::size_t bytesPerPixel(TIECMSColorSpace layout) noexcept {
    switch (layout) {
        case iecmsCMYK:
            return 4;
        case iecmsCMYK6:
        case iecmsRGB48:
        case iecmsRGB48_SE:
            return 6;
        case iecmsGray8:
            return 1;
        case iecmsGray16:
            return 2;
        default:
            return 3;
    }
}

// 24-bit bitmaps map to the BGR layout, since blue comes first in their memory. On false, out is
// left unset; callers must check the result first.
bool layoutOf(TIEPixelFormat f, TIECMSColorSpace& out) noexcept {
    switch (f) {
        case ie8g: out = iecmsGray8; return true;
        case ie16g: out = iecmsGray16; return true;
        case ie24RGB: out = iecmsBGR; return true;
        case ieCMYK: out = iecmsCMYK; return true;
        case ie48RGB: out = iecmsRGB48; return true;
        case ieCIELab: out = iecmsCIELab; return true;
        default: return false;
    }
}

// The inverse of layoutOf. The layouts refused here have no bitmap format to be stored in, which
// makes Apply fail before it allocates anything.
bool formatOf(TIECMSColorSpace layout, TIEPixelFormat& out) noexcept {
    switch (layout) {
        case iecmsBGR: out = ie24RGB; return true;
        case iecmsCMYK: out = ieCMYK; return true;
        case iecmsCIELab: out = ieCIELab; return true;
        case iecmsGray8: out = ie8g; return true;
        case iecmsGray16: out = ie16g; return true;
        case iecmsRGB48: out = ie48RGB; return true;
        default: return false;
    }
}

// Pixels per widened chunk: keeps the 16-bit records on the stack.
constexpr std::int32_t kChunk = 512;

}  // namespace

TIEICC::TIEICC(bool) {}

TIEICC::~TIEICC() { Clear(); }

// Returns the object to its empty state; the loading methods begin with it, so a failed load
// leaves no trace of the earlier profile. The lock covers just the fields that OwnCMYK fills in
// from const calls.
void TIEICC::Clear() noexcept {
    {
        const std::lock_guard lock(fOwnCMYKMutex);
        // Drops this object's share only; the transforms live on while the list of recent profiles
        // or a running conversion still holds them.
        fOwnCMYK.reset();
        fOwnCMYKAsked = false;
    }
    if (fTransform != nullptr) cmsDeleteTransform(static_cast<cmsHTRANSFORM>(fTransform));
    fTransform = nullptr;
    if (fProfile != nullptr) cmsCloseProfile(static_cast<cmsHPROFILE>(fProfile));
    fProfile = nullptr;
    fRaw.clear();
    fRaw.shrink_to_fit();
    fApplied = false;
    fInputFormat = fOutputFormat = fIntent = fFlags = 0;
    fDestination = nullptr;
    fCopyright.clear();
    fDescription.clear();
    fInputColorSpace.clear();
    fOutputColorSpace.clear();
}

// Needs fRaw filled and fProfile empty, which is why callers run Clear first. The texts are read
// even when the engine refuses the data, so they can be present without a usable profile.
void TIEICC::open() {
    if (!fRaw.empty() && fRaw.size() <= std::numeric_limits<cmsUInt32Number>::max()) {
        quietEngine();
        fProfile = cmsOpenProfileFromMem(fRaw.data(), static_cast<cmsUInt32Number>(fRaw.size()));
    }
    readTexts();
}

// Reads the header and tag table directly from the bytes. The header is 128 bytes long, with the
// colour space signature at 16 and that of the connection space at 20. Signatures keep their
// padding, as in "RGB ", and the comparisons elsewhere rely on it.
void TIEICC::readTexts() {
    fCopyright.clear();
    fDescription.clear();
    fInputColorSpace.clear();
    fOutputColorSpace.clear();
    const std::size_t len = fRaw.size();
    if (len <= 128) return;
    const std::uint8_t* d = fRaw.data();
    fInputColorSpace.assign(reinterpret_cast<const char*>(d + 16), 4);
    fOutputColorSpace.assign(reinterpret_cast<const char*>(d + 20), 4);
    if (len < 132) return;
    const std::uint32_t count = be32(d + 128);
    if (count > 1000) return;
    for (std::uint32_t i = 0; i < count; ++i) {
        // Entries of 12 bytes follow the tag count at 128, so entry 1 starts at 144. Each holds a
        // signature, an offset and a size.
        const std::uint64_t at = 132 + std::uint64_t{i} * 12;
        if (at + 12 > len) break;
        const std::uint32_t off = be32(d + at + 4), size = be32(d + at + 8);
        // Comparing size with len - off cannot wrap, as off + size could. A bad entry ends the
        // walk, but texts found before it are kept.
        if (off > len || size > len - off) break;
        // An oversized tag is only passed over; later entries are still looked at.
        if (size >= 1000) continue;
        if (std::memcmp(d + at, "cprt", 4) == 0)
            fCopyright = tagText(d + off, size, 8);
        else if (std::memcmp(d + at, "desc", 4) == 0)
            fDescription = tagText(d + off, size, 12);
    }
}

// The buffer must not be this object's own data, because Clear drops that before the copy is made.
void TIEICC::LoadFromBuffer(const void* buffer, std::size_t bufferlen) {
    Clear();
    if (buffer == nullptr || bufferlen == 0) return;
    const auto* p = static_cast<const std::uint8_t*>(buffer);
    fRaw.assign(p, p + bufferlen);
    open();
}

// With StandardICC the profile is the rest of the stream; otherwise a 4-byte length comes first.
// Every early return leaves the object empty.
void TIEICC::LoadFromStream(TIEStream& Stream, bool StandardICC) {
    Clear();
    IESize len = 0;
    const IESize rest = Stream.Size() - Stream.Position();
    if (StandardICC) {
        len = rest;
    } else {
        std::int32_t n = 0;
        if (rest < 4 || Stream.Read(&n, 4) != 4) return;
        len = n;
        // The length is checked against what the stream still holds before anything is allocated,
        // so a damaged prefix cannot ask for a huge buffer.
        if (len < 0 || len > rest - 4) return;
    }
    if (len <= 0) return;
    fRaw.resize(static_cast<std::size_t>(len));
    if (Stream.Read(fRaw.data(), len) != len) {
        fRaw.clear();
        return;
    }
    open();
}

void TIEICC::LoadFromFile(const std::string& FileName) {
    TIEWideFileStream f(FileName, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(f, true);
}

// Mirrors LoadFromStream with the same flag. Without StandardICC an empty profile is written as
// the length 0, which loads back as empty.
void TIEICC::SaveToStream(TIEStream& Stream, bool StandardICC) const {
    if (!StandardICC) {
        const auto n = static_cast<std::int32_t>(std::min<std::size_t>(fRaw.size(), std::numeric_limits<std::int32_t>::max()));
        Stream.WriteBuffer(&n, 4);
    }
    if (!fRaw.empty()) Stream.WriteBuffer(fRaw.data(), static_cast<IESize>(fRaw.size()));
}

// Copies the bytes and opens them anew, so each object owns its engine handle. Neither the
// transform nor the applied mark is taken over. Without the first check, assigning an object to
// itself would erase it.
void TIEICC::Assign(const TIEICC& Source) {
    if (&Source == this) return;
    Clear();
    if (Source.fRaw.empty()) return;
    fRaw = Source.fRaw;
    open();
}

// Also marks the profile as applied, but only when there was a transform to free; on an unused
// profile the call changes nothing.
void TIEICC::FreeTransform() noexcept {
    if (fTransform == nullptr) return;
    cmsDeleteTransform(static_cast<cmsHTRANSFORM>(fTransform));
    fTransform = nullptr;
    fApplied = true;
}

bool TIEICC::CheckTransform(TIECMSColorSpace InputFormat) const noexcept {
    return CheckTransform(static_cast<std::int32_t>(InputFormat));
}

// Tells whether pixels of this layout suit the loaded profile. With no colour space read there is
// nothing to contradict, so the answer is true. The range check comes before the cast because the
// number may be from outside the enumeration.
bool TIEICC::CheckTransform(std::int32_t InputFormat) const noexcept {
    if (fInputColorSpace.empty()) return true;
    if (InputFormat < 0 || InputFormat > static_cast<std::int32_t>(iecmsYCBCR)) return false;
    switch (static_cast<TIECMSColorSpace>(InputFormat)) {
        case iecmsCMYK:
        case iecmsCMYK6:
            return fInputColorSpace == "CMYK";
        case iecmsCIELab:
            return fInputColorSpace == "Lab ";
        case iecmsGray8:
        case iecmsGray16:
            return fInputColorSpace == "GRAY";
        case iecmsYCBCR:
            return fInputColorSpace == "YCbr";
        default:
            return fInputColorSpace == "RGB ";
    }
}

bool TIEICC::InitTransform(TIEICC& Destination, TIECMSColorSpace InputFormat, TIECMSColorSpace OutputFormat,
                           std::int32_t Intent, std::int32_t Flags) {
    // Intent and Flags only help to recognise the cached transform; the one built below is
    // perceptual whatever they say.
    const auto in = static_cast<std::int32_t>(InputFormat), out = static_cast<std::int32_t>(OutputFormat);
    // A transform is kept only for the same destination: another profile
    // with equal numbers must not reuse it.
    if (fTransform != nullptr && fDestination == &Destination && fInputFormat == in && fOutputFormat == out &&
        fIntent == Intent && fFlags == Flags)
        return true;
    if (fTransform != nullptr) cmsDeleteTransform(static_cast<cmsHTRANSFORM>(fTransform));
    fTransform = nullptr;
    // The old transform is gone by now, so a failure here cannot leave one behind that the check
    // above would take for current.
    if (fProfile == nullptr || Destination.fProfile == nullptr) return false;
    quietEngine();
    fTransform = cmsCreateTransform(static_cast<cmsHPROFILE>(fProfile), engineFormat(InputFormat),
                                    static_cast<cmsHPROFILE>(Destination.fProfile), engineFormat(OutputFormat),
                                    INTENT_PERCEPTUAL, cmsFLAGS_HIGHRESPRECALC);
    fInputFormat = in;
    fOutputFormat = out;
    fIntent = Intent;
    fFlags = Flags;
    fDestination = &Destination;
    // A null transform is not taken as cached, so the next call tries to build it again.
    return fTransform != nullptr;
}

// Converts one row. It may be called for row after row with equal arguments, since InitTransform
// then returns at once.
bool TIEICC::Transform(TIEICC& Destination, TIECMSColorSpace InputFormat, TIECMSColorSpace OutputFormat,
                       std::int32_t Intent, std::int32_t Flags, const void* InputBuffer, void* OutputBuffer,
                       std::int32_t ImageWidth) {
    if (!InitTransform(Destination, InputFormat, OutputFormat, Intent, Flags)) return false;
    const Narrow narrow = narrower(OutputFormat);
    // Reports success without writing when the output layout has no narrowing or the row is empty;
    // the transform is ready in both cases.
    if (narrow == nullptr || ImageWidth <= 0) return true;
    const Widen widen = widener(InputFormat);
    const auto* in = static_cast<const std::uint8_t*>(InputBuffer);
    auto* out = static_cast<std::uint8_t*>(OutputBuffer);
    const std::size_t inStep = bytesPerPixel(InputFormat), outStep = bytesPerPixel(OutputFormat);
    // Four samples are the most a pixel takes in any layout, so both buffers fit every pair and
    // use 8192 bytes together.
    std::uint16_t a[kChunk * 4], b[kChunk * 4];
    // A width of 1300 runs as 512, 512 and 276 pixels. The offsets are multiplied as size_t, so
    // that a wide row does not overflow 32 bits.
    for (std::int32_t done = 0; done < ImageWidth;) {
        const std::int32_t n = std::min(kChunk, ImageWidth - done);
        widen(in + static_cast<std::size_t>(done) * inStep, a, n);
        cmsDoTransform(static_cast<cmsHTRANSFORM>(fTransform), a, b, static_cast<cmsUInt32Number>(n));
        narrow(b, out + static_cast<std::size_t>(done) * outStep, n);
        done += n;
    }
    return true;
}

// Gives the destination the size of the source and the format of the target layout, then converts
// row by row. The first row builds the transform and the others reuse it. On failure the
// destination may already have been reallocated.
bool TIEICC::Apply(TIEBitmap& SourceBitmap, TIECMSColorSpace SourceFormat, TIEBitmap& DestinationBitmap,
                   TIECMSColorSpace DestinationFormat, TIEICC& DestinationProfile, std::int32_t Intent,
                   std::int32_t Flags) {
    TIEPixelFormat f;
    if (!formatOf(DestinationFormat, f)) return false;
    if (!DestinationBitmap.Allocate(SourceBitmap.Width(), SourceBitmap.Height(), f)) return false;
    for (std::int32_t y = 0; y < SourceBitmap.Height(); ++y)
        if (!Transform(DestinationProfile, SourceFormat, DestinationFormat, Intent, Flags, SourceBitmap.GetScanLine(y),
                       DestinationBitmap.GetScanLine(y), SourceBitmap.Width()))
            return false;
    return true;
}

bool TIEICC::Apply2(TIEBitmap& Bitmap, TIECMSColorSpace SourceFormat, TIECMSColorSpace DestinationFormat,
                    TIEICC& DestinationProfile, std::int32_t Intent, std::int32_t Flags) {
    // The result goes to a separate bitmap first, so a failed conversion leaves Bitmap as it was.
    TIEBitmap converted;
    if (!Apply(Bitmap, SourceFormat, converted, DestinationFormat, DestinationProfile, Intent, Flags)) return false;
    Bitmap.AssignImage(&converted);
    return true;
}

bool TIEICC::ConvertBitmap(TIEBitmap& Bitmap, TIEPixelFormat DestPixelFormat, TIEICC& DestProfile) {
    TIECMSColorSpace from, to;
    if (!layoutOf(Bitmap.PixelFormat(), from) || !layoutOf(DestPixelFormat, to)) return false;
    TIEBitmap converted;
    const bool ok = Apply(Bitmap, from, converted, to, DestProfile, 0, 0);
    // Released whatever the outcome. After a successful conversion this also marks the profile as
    // applied, so that IEProfileForStored no longer offers it for pixels it does not describe.
    FreeTransform();
    if (!ok) return false;
    Bitmap.AssignImage(&converted);
    return true;
}

// Returns Profile, Scratch or null, never a new object, so the result is usable only as long as
// both arguments are. Scratch is overwritten when a built-in profile is chosen.
const TIEICC* IEProfileForStored(const TIEICC& Profile, TIEStoredColors Stored, TIEICC& Scratch) {
    // CMYK samples are separated through the page's own press profile
    // where the colour engine can use it, else through the built-in one
    // (by the formulas when that is switched off, which no profile names).
    if (Stored == TIEStoredColors::CMYK) {
        if (!Profile.Applied() && Profile.OwnCMYK()) return &Profile;
        if (!IEGlobalSettings().UseCMYKProfile()) return nullptr;
        Scratch.Assign_CMYKProfile();
        return &Scratch;
    }
    // A profile is at least its 128-byte header; an applied one no longer
    // describes the pixels.
    if (Profile.Raw().size() < 128 || Profile.Applied() || Stored == TIEStoredColors::Bilevel) return nullptr;
    // Indexed by the value of Stored, so the order must follow the enumeration. CMYK has returned
    // above; its entry keeps the later one in place.
    static constexpr std::string_view kSpaces[] = {"GRAY", "RGB ", "CMYK", "Lab "};
    if (Profile.InputColorSpace() == kSpaces[static_cast<std::size_t>(Stored)]) return &Profile;
    // RGB samples with a profile for another space, say "GRAY", get the built-in sRGB one; other
    // kinds go without a profile.
    if (Stored != TIEStoredColors::RGB) return nullptr;
    Scratch.Assign_sRGBProfile();
    return &Scratch;
}

void TIEICC::Assign_sRGBProfile() { LoadFromBuffer(kSRGBProfile, sizeof kSRGBProfile); }

void TIEICC::Assign_AdobeRGB1998() { LoadFromBuffer(kAdobeRGB1998Profile, sizeof kAdobeRGB1998Profile); }

void TIEICC::Assign_CMYKProfile() {
    std::vector<std::uint8_t> raw(kCMYKProfileSize);
    // Passes the buffer's capacity in and brings the inflated length back. Too short a result is
    // refused as well, and the exception leaves the current profile untouched, since loading comes
    // afterwards.
    uLongf n = static_cast<uLongf>(raw.size());
    if (uncompress(raw.data(), &n, kCMYKProfileDeflated, sizeof kCMYKProfileDeflated) != Z_OK || n != raw.size())
        throw EIEException("the built-in CMYK profile does not inflate");
    LoadFromBuffer(raw.data(), raw.size());
}

namespace {

// The built-in pair of profiles, inflated once; each direction's transform
// is built on its first use (sampling both profiles' chains into a table
// takes a good tenth of a second, wasted on a direction never used). The
// transforms are shared by every thread: the engine keeps no per-call
// cache in them.
struct TBuiltinProfiles {
    std::vector<std::uint8_t> cmyk, srgb;
    bool valid = false;
    TBuiltinProfiles() {
        // The two objects serve only to load and check; the plain bytes are kept, and
        // makeCMYKTransform opens them again for each transform.
        TIEICC c, s;
        c.Assign_CMYKProfile();
        s.Assign_sRGBProfile();
        valid = c.IsValid() && s.IsValid();
        cmyk.assign(c.Raw().begin(), c.Raw().end());
        srgb.assign(s.Raw().begin(), s.Raw().end());
    }
};

const TBuiltinProfiles& builtinProfiles() {
    // A local static is built once even when threads arrive together. If its constructor throws,
    // the next call tries again.
    static const TBuiltinProfiles profiles;
    return profiles;
}

// A transform keeps what it needs of the profiles, which close here.
cmsHTRANSFORM makeCMYKTransform(const std::vector<std::uint8_t>& cmyk, bool fromCMYK) {
    // The RGB side is the built-in sRGB profile even when cmyk comes from a page. The result is
    // null when either profile does not open.
    const TBuiltinProfiles& p = builtinProfiles();
    quietEngine();
    const auto c = cmsOpenProfileFromMem(cmyk.data(), static_cast<cmsUInt32Number>(cmyk.size()));
    const auto s = cmsOpenProfileFromMem(p.srgb.data(), static_cast<cmsUInt32Number>(p.srgb.size()));
    cmsHTRANSFORM t = nullptr;
    if (c != nullptr && s != nullptr) {
        const cmsUInt32Number flags = cmsFLAGS_HIGHRESPRECALC | cmsFLAGS_NOCACHE;
        t = fromCMYK ? cmsCreateTransform(c, TYPE_CMYK_16, s, TYPE_RGB_16, INTENT_PERCEPTUAL, flags)
                     : cmsCreateTransform(s, TYPE_RGB_16, c, TYPE_CMYK_16, INTENT_PERCEPTUAL, flags);
    }
    // Each handle is closed on its own, because one may have opened while the other failed.
    if (c != nullptr) cmsCloseProfile(c);
    if (s != nullptr) cmsCloseProfile(s);
    return t;
}

cmsHTRANSFORM makeBuiltinTransform(bool fromCMYK) { return makeCMYKTransform(builtinProfiles().cmyk, fromCMYK); }

cmsHTRANSFORM builtinToRGB() {
    // Kept until the process ends and never deleted. A null from a failed build is kept too, so
    // callers must test it.
    static const cmsHTRANSFORM t = makeBuiltinTransform(true);
    return t;
}

cmsHTRANSFORM builtinToCMYK() {
    static const cmsHTRANSFORM t = makeBuiltinTransform(false);
    return t;
}

}  // namespace

// The transforms of one CMYK profile, each direction built on its first
// use, as the built-in ones are.
struct TIEOwnCMYK {
    // Must be filled before the first call of ToRGB or ToCMYK and left alone afterwards, since the
    // transforms are built from it once.
    std::vector<std::uint8_t> raw;
    std::once_flag toRGBOnce, toCMYKOnce;
    cmsHTRANSFORM toRGB = nullptr, toCMYK = nullptr;
    TIEOwnCMYK() = default;
    // The object owns two engine handles; a copy would delete them a second time.
    TIEOwnCMYK(const TIEOwnCMYK&) = delete;
    TIEOwnCMYK& operator=(const TIEOwnCMYK&) = delete;
    ~TIEOwnCMYK() {
        // A direction that was never asked for is still null here.
        if (toRGB != nullptr) cmsDeleteTransform(toRGB);
        if (toCMYK != nullptr) cmsDeleteTransform(toCMYK);
    }
    // Other threads wait until the first has built the transform. A build that returns null counts
    // as done and is not repeated.
    cmsHTRANSFORM ToRGB() {
        std::call_once(toRGBOnce, [this] { toRGB = makeCMYKTransform(raw, true); });
        return toRGB;
    }
    cmsHTRANSFORM ToCMYK() {
        std::call_once(toCMYKOnce, [this] { toCMYK = makeCMYKTransform(raw, false); });
        return toCMYK;
    }
};

namespace {

// The profiles of the last pages, so that the pages of one document (each
// loading its profile afresh) share one pair of transforms.
std::shared_ptr<TIEOwnCMYK> sharedOwnCMYK(std::span<const std::uint8_t> raw) {
    // The list runs from the longest unused to the latest used. With A B C D, a request for A
    // gives B C D A, and a new E then pushes out B. An entry pushed out survives while a profile
    // object still shares it.
    static std::mutex mutex;
    static std::vector<std::shared_ptr<TIEOwnCMYK>> recent;
    constexpr std::size_t kKept = 4;
    const std::lock_guard lock(mutex);
    for (auto it = recent.begin(); it != recent.end(); ++it)
        if (std::ranges::equal((*it)->raw, raw)) {
            // Copied before the erase, which destroys the list's own pointer and invalidates the
            // iterator.
            auto found = *it;
            recent.erase(it);
            recent.push_back(found);
            return found;
        }
    auto made = std::make_shared<TIEOwnCMYK>();
    // The bytes are set under the lock and before the entry is handed out, so no thread can build
    // from an empty profile.
    made->raw.assign(raw.begin(), raw.end());
    if (recent.size() == kKept) recent.erase(recent.begin());
    recent.push_back(made);
    return made;
}

}  // namespace

// Gives the shared transforms of this profile, or null when it is no usable CMYK profile. The
// answer, null included, is remembered until Clear. Callers get their own share, so the object
// outlasts a later Clear.
std::shared_ptr<TIEOwnCMYK> TIEICC::OwnCMYK() const {
    const std::lock_guard lock(fOwnCMYKMutex);
    if (!fOwnCMYKAsked) {
        fOwnCMYKAsked = true;
        // Both ways or neither: a page read through its profile is
        // separated again through the same one.
        const auto h = static_cast<cmsHPROFILE>(fProfile);
        // The signature in the raw header and the engine's reading of it must agree.
        if (h != nullptr && fInputColorSpace == "CMYK" && cmsGetColorSpace(h) == cmsSigCmykData &&
            cmsIsIntentSupported(h, INTENT_PERCEPTUAL, LCMS_USED_AS_INPUT) &&
            cmsIsIntentSupported(h, INTENT_PERCEPTUAL, LCMS_USED_AS_OUTPUT))
            fOwnCMYK = sharedOwnCMYK(fRaw);
    }
    return fOwnCMYK;
}

// Returns false, with Dest untouched, when the profile has no such transform; the caller then
// needs another way to convert. The local own keeps the transform alive for the whole loop.
bool IEOwnCMYKRowToRGB(const TIEICC& Profile, const TCMYK* Source, TRGB* Dest, std::int32_t Count) {
    const auto own = Profile.OwnCMYK();
    const cmsHTRANSFORM t = own ? own->ToRGB() : nullptr;
    if (t == nullptr) return false;
    std::uint16_t ink[kChunk * 4], rgb[kChunk * 3];
    for (std::int32_t done = 0; done < Count;) {
        const std::int32_t n = std::min(kChunk, Count - done);
        const TCMYK* s = Source + done;
        for (std::int32_t i = 0; i < n; ++i) {
            // The same inversion as in the CMYK widening: a stored 255 is no ink and becomes 0.
            // The four samples are written in the engine's order c, m, y, k.
            ink[4 * i] = static_cast<std::uint16_t>(65535 - 257 * s[i].c);
            ink[4 * i + 1] = static_cast<std::uint16_t>(65535 - 257 * s[i].m);
            ink[4 * i + 2] = static_cast<std::uint16_t>(65535 - 257 * s[i].y);
            ink[4 * i + 3] = static_cast<std::uint16_t>(65535 - 257 * s[i].k);
        }
        cmsDoTransform(t, ink, rgb, static_cast<cmsUInt32Number>(n));
        for (std::int32_t i = 0; i < n; ++i)
            Dest[done + i] =
                IEMakeRGB(static_cast<std::uint8_t>(rgb[3 * i] >> 8), static_cast<std::uint8_t>(rgb[3 * i + 1] >> 8),
                          static_cast<std::uint8_t>(rgb[3 * i + 2] >> 8));
        done += n;
    }
    return true;
}

// The reverse of IEOwnCMYKRowToRGB, with the same rule for false. It uses the same shared object
// but its other transform, which is built on the first such call.
bool IEOwnRGBRowToCMYK(const TIEICC& Profile, const TRGB* Source, TCMYK* Dest, std::int32_t Count) {
    const auto own = Profile.OwnCMYK();
    const cmsHTRANSFORM t = own ? own->ToCMYK() : nullptr;
    if (t == nullptr) return false;
    std::uint16_t rgb[kChunk * 3], ink[kChunk * 4];
    // Back to the stored, inverted form: no ink gives 255 and full ink, 65535, gives 0.
    const auto inv = [](std::uint16_t w) { return static_cast<std::uint8_t>((w >> 8) ^ 255); };
    for (std::int32_t done = 0; done < Count;) {
        const std::int32_t n = std::min(kChunk, Count - done);
        const TRGB* s = Source + done;
        for (std::int32_t i = 0; i < n; ++i) {
            rgb[3 * i] = static_cast<std::uint16_t>(s[i].r * 257);
            rgb[3 * i + 1] = static_cast<std::uint16_t>(s[i].g * 257);
            rgb[3 * i + 2] = static_cast<std::uint16_t>(s[i].b * 257);
        }
        cmsDoTransform(t, rgb, ink, static_cast<cmsUInt32Number>(n));
        for (std::int32_t i = 0; i < n; ++i)
            Dest[done + i] = TCMYK{inv(ink[4 * i]), inv(ink[4 * i + 1]), inv(ink[4 * i + 2]), inv(ink[4 * i + 3])};
        done += n;
    }
    return true;
}

// Fills out with two functions, or leaves it alone and returns false when a built-in profile does
// not load. They work on 16-bit records in the engine's own sense, so inverting stored CMYK
// samples is up to the caller.
bool IEBuiltinCMYKTransforms(TIECMYKTransforms& out) {
    if (!builtinProfiles().valid) return false;
    out.CMYKToRGB = [](const std::uint16_t* cmyk, std::uint16_t* rgb, std::int32_t count) {
        const cmsHTRANSFORM t = builtinToRGB();
        // A count of 0 converts nothing but still builds the transform, so the result tells
        // whether this direction is available.
        if (t != nullptr && count > 0) cmsDoTransform(t, cmyk, rgb, static_cast<cmsUInt32Number>(count));
        return t != nullptr;
    };
    out.RGBToCMYK = [](const std::uint16_t* rgb, std::uint16_t* cmyk, std::int32_t count) {
        const cmsHTRANSFORM t = builtinToCMYK();
        if (t != nullptr && count > 0) cmsDoTransform(t, rgb, cmyk, static_cast<cmsUInt32Number>(count));
        return t != nullptr;
    };
    return true;
}

}  // namespace ie
