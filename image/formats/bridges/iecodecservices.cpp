/*
 * Stands between the I/O framework and the codec bridges. One half looks at raw bytes to recognise
 * JPEG, PNG and JPEG 2000 data and to estimate memory needs; the other forwards reads through a
 * table of function pointers that the bridges fill in. A reader therefore works only after its
 * bridge has been installed, and each forwarder checks its entry before calling it.
 */
#include "image/formats/bridges/iecodecservices.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "image/buffer/iebitmap.h"
#include "image/buffer/ieexception.h"
#include "image/buffer/ieprogress.h"
#include "image/buffer/iesettings.h"
#include "image/buffer/iestream.h"
#include "image/buffer/iestreamposition.h"
#include "image/io/ioparams.h"

namespace ie {

namespace {


// Reads up to N bytes from the position; the count read.
template <std::size_t N>
IESize Peek(TIEStream& s, std::array<std::uint8_t, N>& b) {
    // The keeper puts the position back when the function returns, so several tests can run in
    // turn from the same byte. Callers check the count, since bytes past a short read are just
    // zeros.
    TIEStreamPositionKeeper keep(s);
    b.fill(0);
    return s.Read(b.data(), static_cast<IESize>(N));
}

std::uint32_t BE32(const std::uint8_t* p) noexcept {
    // Each byte is widened before its shift, because a plain int could not hold a first byte of 80
    // hex or more moved up by 24. FF 4F FF 51 gives 0xFF4FFF51.
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

}  // namespace

std::string IECodecLibMissingMessage() {
    return std::string("A required library file (zoderaza64.dll or vivaz64.dll) was not found, or is outdated "
                       "(Version expected: ") +
           IECodecLibExpectedVersion + ")";
}

// IEParamsOrMissingLibrary recognises this error by comparing its whole text with
// IECodecLibMissingMessage, so both must keep taking the wording from that one function.
void IERaiseCodecLibMissing() { throw EIEException(IECodecLibMissingMessage()); }

// ---- content tests and walkers

IESize IEJpegStreamLength(TIEStream& stream) noexcept {
    try {
        TIEStreamPositionKeeper keep(stream);
        const IESize start = keep.Start();
        TIEBufferedReadStream view(stream, 65536, false);
        view.Seek(start, soBeginning);
        for (;;) {
            int b = view.ReadByte();
            if (b < 0) break;
            if (b != 0xFF) continue;
            const int m = view.ReadByte();
            if (m < 0) break;
            if (m == 0xD9) return view.Position() - start;
            // These markers carry a length, and their segment is jumped over so that an FF D9
            // inside it, as in an embedded thumbnail, does not end the walk. Other codes, such as
            // restart markers or the 00 stuffed after FF in coded data, have no length, and the
            // scan goes on at the next byte.
            if ((m >= 0xC0 && m <= 0xCF) || (m >= 0xDA && m <= 0xFE)) {
                const int hi = view.ReadByte();
                const int lo = view.ReadByte();
                if (lo < 0) break;
                // Bytes 01 02 give 258, of which two are already read, so 256 are skipped.
                const IESize len = (hi << 8) | lo;
                // The length counts its own two bytes.
                if (len > 2) view.Seek(len - 2, soCurrent);
            }
        }
        return stream.Size() - start > 0 ? stream.Size() - start : 0;
    } catch (const std::exception&) {
        // A stream that fails, or no memory for the view, leaves the length
        // unknown; the walker answers 0 for that, as its callers expect.
        return 0;
    }
}

IESize IEJpegFindStart(TIEStream& stream, bool search) {
    constexpr int offsets = 150;
    std::array<std::uint8_t, offsets + 2> b{};
    TIEStreamPositionKeeper keep(stream);
    // The two extra bytes let the last offset, 149, still see three bytes (149 to 151). On a
    // shorter stream the loop stops where fewer than three remain.
    const IESize got = stream.Read(b.data(), search ? static_cast<IESize>(b.size()) : 3);
    const IESize last = search ? offsets : 1;
    // The two modes answer differently: a match 20 bytes after position 1000 returns 1020 with
    // search, while without it a match returns 0, not the position.
    for (IESize i = 0; i < last && i + 3 <= got; ++i)
        if (b[i] == 0xFF && b[i + 1] == 0xD8 && b[i + 2] == 0xFF) return search ? keep.Start() + i : 0;
    return -1;
}

bool IEIsPNGStream(TIEStream& stream) {
    if (!IECodecLibAvailable()) return false;
    static constexpr std::uint8_t signature[4] = {0x89, 'P', 'N', 'G'};
    std::array<std::uint8_t, 4> b;
    return Peek(stream, b) == 4 && std::memcmp(b.data(), signature, 4) == 0;
}

bool IEIsJP2Stream(TIEStream& stream) {
    std::array<std::uint8_t, 12> b;
    return Peek(stream, b) == 12 && BE32(&b[0]) == 12 && BE32(&b[4]) == 0x6A502020 && BE32(&b[8]) == 0x0D0A870A;
}

bool IEIsJ2KStream(TIEStream& stream) {
    std::array<std::uint8_t, 4> b;
    return Peek(stream, b) == 4 && BE32(&b[0]) == 0xFF4FFF51;
}

std::int64_t IEDecodeCap(IESize bytesLeft) noexcept {
    constexpr std::int64_t kMinDecodeCap = 64ll << 20, kDecodeRatio = 1032;
    if (const std::int64_t cap = IEGlobalSettings().MaxDecodedBytes(); cap > 0) return cap;
    // A stream of 1,000,000 bytes may need 1,032,000,000; one of 10,000 would get 10,320,000 and
    // is raised to 67,108,864. A negative count is taken as 0 and gets the minimum too.
    return std::max(kMinDecodeCap, kDecodeRatio * std::max<IESize>(bytesLeft, 0));
}

std::uint64_t IEJpegCoefficientBytes(std::int64_t width, std::int64_t height, std::int64_t components) noexcept {
    // Sides of at most 65,535 pixels: the product stays far below 2^64.
    const auto blocks = [](std::int64_t side) { return static_cast<std::uint64_t>(std::max<std::int64_t>(side, 0) + 7) / 8 + 3; };
    // For 1920 x 1080 in 3 components: 243 x 138 blocks x 128 x 3 = 12,877,056 bytes. A side of 0
    // still counts its 3 padding blocks.
    return blocks(width) * blocks(height) * 128 * static_cast<std::uint64_t>(std::max<std::int64_t>(components, 0));
}

// ---- availability

bool IECodecLibAvailable() {
    const auto f = IEGlobalSettings().CodecLibAvailableFunc();
    return f != nullptr && f();
}

bool IEWICAvailable() {
    const auto f = IEGlobalSettings().WICAvailableFunc();
    return f != nullptr && f();
}

bool IEWICCheckStream(TIEStream& stream, TIOFileTypeId fileType) {
    if (!IEWICAvailable() || IECodecBridges().WICCheckStream == nullptr) return false;
    // The bridge may read as far as it likes; the position is restored afterwards.
    TIEStreamPositionKeeper keep(stream);
    return IECodecBridges().WICCheckStream(stream, fileType);
}

std::int32_t IEWICGetFrameCount(const std::string& fileName, TIOFileTypeId fileType) {
    if (!IEWICAvailable() || IECodecBridges().WICGetFrameCount == nullptr) return 0;
    return IECodecBridges().WICGetFrameCount(fileName, fileType);
}

// ---- readers

TIECodecBridges& IECodecBridges() noexcept {
    // Built on first use, so a bridge that installs itself during static initialisation already
    // finds the table.
    static TIECodecBridges bridges;
    return bridges;
}

std::int32_t IEReadJpegStream(TIEStream& stream, TIEStream* tableStream, TIEBitmap* bitmap, TIOParams& params,
                              TProgressRec& progress, bool paramsOnly, bool suppressYCbCr, std::int32_t rowLimit,
                              bool nativePixelFormat) {
    const auto f = IECodecBridges().ReadJpegStream;
    // This call does not return, so f is set below. The installed JPEG reader takes suppressYCbCr
    // as its rgbSamples.
    if (f == nullptr) IERaiseCodecLibMissing();
    return f(stream, tableStream, bitmap, params, progress, paramsOnly, suppressYCbCr, rowLimit, nativePixelFormat);
}

void IEReadBMPStream(TIEStream& stream, TIEBitmap* bitmap, IESize length, TIOParams& params, TProgressRec& progress,
                     bool paramsOnly, std::unique_ptr<TIEBitmap>& alphaMask, bool ignoreAlpha) {
    const auto f = IECodecBridges().ReadBMPStream;
    // No exception here: the caller learns of it from progress, and bitmap, params and alphaMask
    // are left untouched.
    if (f == nullptr) {
        progress.Fail("no BMP reader is installed");
        return;
    }
    f(stream, bitmap, length, params, progress, paramsOnly, alphaMask, ignoreAlpha);
}

void IEReadPNGStream(TIEStream& stream, TIEBitmap* bitmap, TIOParams& params, TProgressRec& progress,
                     bool paramsOnly) {
    const auto f = IECodecBridges().ReadPNGStream;
    if (f == nullptr) IERaiseCodecLibMissing();
    f(stream, bitmap, params, progress, paramsOnly);
}

void IEReadJ2000Stream(TIEStream& stream, TIEBitmap* bitmap, TIOParams& params, TProgressRec& progress,
                       bool paramsOnly) {
    const auto f = IECodecBridges().ReadJ2000Stream;
    if (f == nullptr) IERaiseCodecLibMissing();
    f(stream, bitmap, params, progress, paramsOnly);
}

void IEWICReadStream(TIEStream& stream, TIOFileTypeId fileType, TIEBitmap* bitmap, TIOParams& params,
                     TProgressRec& progress, bool paramsOnly) {
    // Neither an exception nor a failure in progress marks this return, so a caller that must know
    // asks IEWICAvailable first, as the JPEG reader does.
    if (!IEWICAvailable() || IECodecBridges().WICReadStream == nullptr) return;
    IECodecBridges().WICReadStream(stream, fileType, bitmap, params, progress, paramsOnly);
}

}  // namespace ie
