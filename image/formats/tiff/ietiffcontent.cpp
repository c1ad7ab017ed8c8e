/*
 * Sniffs a stream's first header and directory to decide which TIFF-like kind it is. Each test
 * reads through its own small buffered view, loads only the first directory and looks for telling
 * tags, so no pixels are decoded. The plain TIFF test uses the general header reader, which also
 * takes BigTIFF. The camera RAW and HD Photo tests parse a classic header themselves through
 * ClassicStart and LoadFirstClassic.
 */
#include "image/formats/tiff/ietiffcontent.h"

#include <cstdint>
#include <initializer_list>

#include "image/buffer/iesettings.h"
#include "image/buffer/iestreamposition.h"
#include "image/io/ietiffifd.h"

namespace ie {

namespace {

constexpr std::int32_t TestBufferSize = 1024;

bool HasAll(const TIETIFFIFDReader& r, std::initializer_list<std::uint16_t> tags) {
    for (std::uint16_t t : tags)
        if (r.FindTAG(t) < 0) return false;
    return true;
}

// The first four bytes: the byte-order mark and the first-directory offset
// of a classic header. False when the stream does not start with a mark.
bool ClassicStart(TIEStream& view, bool& little, std::uint32_t& offset) {
    // Bytes 2 and 3 are read but not compared, so a header with another version word than TIFF's
    // 42 still passes, as HD Photo's does.
    std::uint8_t h[8] = {};
    if (view.Read(h, 8) != 8) return false;
    little = h[0] == 'I' && h[1] == 'I';
    if (!little && !(h[0] == 'M' && h[1] == 'M')) return false;
    // The offset 8 is stored as 08 00 00 00 after II and as 00 00 00 08 after MM; both come out as
    // 8.
    offset = little ? (std::uint32_t{h[4]} | std::uint32_t{h[5]} << 8 | std::uint32_t{h[6]} << 16 |
                       std::uint32_t{h[7]} << 24)
                    : (std::uint32_t{h[7]} | std::uint32_t{h[6]} << 8 | std::uint32_t{h[5]} << 16 |
                       std::uint32_t{h[4]} << 24);
    return true;
}

bool LoadFirstClassic(TIEStream& view, TIETIFFIFDReader& r, bool little, std::uint32_t offset) {
    // ReadIFD works from these fields, so they must be set first; a classic header has 4-byte
    // offsets.
    r.Stream = &view;
    r.LittleEndian = little;
    r.IsBigTIFF = false;
    r.DataPosSize = 4;
    r.StreamBase = 0;
    std::int32_t count = 0;
    return r.ReadIFD(0, offset, count) && r.HasIFD();
}

}  // namespace

bool IEIsTIFFStream(TIEStream& stream) {
    // Declared before the view, so it is destroyed after it and the position is restored last.
    TIEStreamPositionKeeper keep(stream);
    TIEBufferedReadStream view(stream, TestBufferSize, IEGlobalSettings().UseRelativeStreams());
    if (view.Size() <= 20) return false;
    TIETIFFIFDReader r;
    std::uint64_t first = 0;
    if (!IETIFFReadHeader(view, r, first)) return false;
    r.Stream = &view;
    r.StreamBase = 0;
    std::int32_t count = 0;
    return r.ReadIFD(0, first, count) && r.HasIFD() && HasAll(r, {256, 257});
}

bool IEIsCameraRAWTIFFStream(TIEStream& stream) {
    TIEStreamPositionKeeper keep(stream);
    TIEBufferedReadStream view(stream, TestBufferSize, IEGlobalSettings().UseRelativeStreams());
    bool little = true;
    std::uint32_t offset = 0;
    if (!ClassicStart(view, little, offset)) return false;
    TIETIFFIFDReader r;
    if (!LoadFirstClassic(view, r, little, offset)) return false;

    const std::int32_t dng = r.FindTAG(50706);
    // The tag number alone is not enough: a DNG version is exactly four bytes.
    if (dng >= 0 && r.GetDataType(dng) == IETIFF_BYTE && r.GetDataNum(dng) == 4) return true;
    const std::int32_t photometric = r.FindTAG(262);
    if (photometric >= 0 && r.GetDataType(photometric) == IETIFF_SHORT && r.GetDataNum(photometric) == 1) {
        const std::int64_t v = r.ReadInteger(262, 0, 0);
        if (v == 32803 || v == 34892) return true;
    }
    // A 160 x 120 preview passes, a 4000 x 3000 main image does not.
    return HasAll(r, {330, 37398}) && r.ReadInteger(256, 0, 0) < 200 && r.ReadInteger(257, 0, 0) < 200;
}

bool IEIsHDPhotoStream(TIEStream& stream) {
    TIEStreamPositionKeeper keep(stream);
    TIEBufferedReadStream view(stream, TestBufferSize, IEGlobalSettings().UseRelativeStreams());
    if (view.Size() <= 8) return false;
    bool little = true;
    std::uint32_t offset = 0;
    if (!ClassicStart(view, little, offset) || !little) return false;
    TIETIFFIFDReader r;
    return LoadFirstClassic(view, r, little, offset) && HasAll(r, {48256, 48257, 48129, 48320, 48321});
}

}  // namespace ie
