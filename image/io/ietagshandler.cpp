/*
 * Answers tag queries on a page of a TIFF file, and turns an EXIF maker note into a repacked block
 * that can be queried, copied and written at another place. ReadFromStream recognises the maker by
 * its signature, copies the entries and their values into fData, and Update loads fIFD from there.
 * WriteToStream goes the other way, rebuilding signature, header and offsets for the new position.
 * The entries in fData are little-endian but the values keep the note's own byte order, so
 * fIFD.LittleEndian has to travel with fData. The relocator parses a written block again to find
 * the offsets it must patch.
 */
#include "image/io/ietagshandler.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <string_view>

namespace ie {

namespace {

// Builds the number from its most significant byte down. The bytes 01 02 give 513 as little-endian
// and 258 as big-endian. The caller checks the bounds, and n must not exceed 8.
std::uint64_t Load(const std::uint8_t* b, int n, bool littleEndian) noexcept {
    std::uint64_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 8) | b[littleEndian ? n - 1 - i : i];
    return v;
}
// Writes the low n bytes of v and drops the higher ones, so a negative sum cast to 64 bits still
// leaves the right 32-bit pattern.
void Store(std::uint8_t* b, int n, std::uint64_t v, bool littleEndian) noexcept {
    for (int i = 0; i < n; ++i) b[littleEndian ? i : n - 1 - i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// The three codes mean the same as in TIEEXIFMakerNoteDeviceInfo. The signatures contain zero
// bytes, so their length has to come from the sv literals and not from a search for a terminator.
struct KnownMaker {
    std::string_view signature;
    std::uint8_t base, headerType, byteOrder;
};

using namespace std::string_view_literals;
// First match wins, so longer Nikon signatures do not shadow each other.
constexpr std::array<KnownMaker, 12> kMakers{{
    {"SONY CAM \0\0\0"sv, 0, 0, 0},
    {"SONY DSC \0\0\0"sv, 0, 0, 0},
    {"Nikon\0\x02\x10\0\0"sv, 1, 1, 1},
    {"QVC\0\0\0"sv, 0, 0, 3},
    {"EPSON\0\x01\0"sv, 0, 0, 0},
    {"Nikon\0\x01\0"sv, 0, 0, 0},
    {"Panasonic\0\0\0"sv, 0, 0, 0},
    {"FUJIFILM"sv, 1, 2, 2},
    {"LEICA\0\0\0"sv, 1, 0, 0},
    {"OLYMP\0\x02\0"sv, 2, 0, 0},
    {"Nikon\0\x02\x11\0\0"sv, 1, 1, 1},
    {"Nikon\0\x02\0\0\0"sv, 1, 1, 1},
}};

// A block shorter than a signature is compared over its own length only; the bounds checks in
// ReadFromStream then refuse it. With no match the defaults stand: no signature or header, offsets
// counted from the containing file, and the file's byte order.
TIEEXIFMakerNoteDeviceInfo FindMaker(const std::vector<std::uint8_t>& block) {
    TIEEXIFMakerNoteDeviceInfo info;
    for (const auto& m : kMakers) {
        const std::size_t n = std::min(m.signature.size(), block.size());
        if (std::memcmp(m.signature.data(), block.data(), n) != 0) continue;
        info.signature.assign(m.signature);
        info.base = m.base;
        info.headerType = m.headerType;
        info.byteOrder = m.byteOrder;
        break;
    }
    return info;
}

// The byte order of a maker's note: its own header's, a fixed one, or the
// EXIF block's.
bool MakerByteOrder(const TIEEXIFMakerNoteDeviceInfo& info, bool littleEndian) noexcept {
    switch (info.byteOrder) {
        case 1: return info.TIFFHeader[0] == 'I' && info.TIFFHeader[1] == 'I';
        case 2: return true;
        case 3: return false;
        default: return littleEndian;
    }
}

// One entry of a maker's note, read and made little-endian.
struct TMakerEntry {
    std::uint8_t entry[12];
    std::int64_t valuePos;  // in the values area, or -1 when inline
};

// The note as this handler keeps it: the count, the entries, then the
// values they point at.
std::vector<std::uint8_t> PackMakerEntries(std::vector<TMakerEntry>& entries, const std::vector<std::uint8_t>& values) {
    // With 3 entries the values start at 2 + 36 = 38, so a valuePos of 10 becomes the offset 48.
    // The offsets can only be set here, once the number of entries is final.
    const std::size_t valuesStart = 2 + 12 * entries.size();
    std::vector<std::uint8_t> data(valuesStart + values.size());
    Store(data.data(), 2, entries.size(), true);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].valuePos >= 0)
            Store(entries[i].entry + 8, 4, valuesStart + static_cast<std::size_t>(entries[i].valuePos), true);
        std::memcpy(data.data() + 2 + 12 * i, entries[i].entry, 12);
    }
    if (!values.empty()) std::memcpy(data.data() + valuesStart, values.data(), values.size());
    return data;
}

}  // namespace

std::int64_t TIETIFFTagGetters::TagLength(std::uint16_t tag) const noexcept {
    const std::int32_t t = fIFD.FindTAG(tag);
    return t < 0 ? 0 : fIFD.GetDataLengthInBytes(t);
}

// ---- file tag reader --------------------------------------------------------

std::unique_ptr<TIETIFTagsReader> TIETIFTagsReader::CreateFromFile(const std::string& fileName,
                                                                   std::int32_t imageIndex) {
    // The constructor is private, so std::make_unique cannot reach it.
    std::unique_ptr<TIETIFTagsReader> r(new TIETIFTagsReader());
    r->fFileStream = std::make_unique<TIEWideFileStream>(fileName, fmOpenRead | fmShareDenyWrite);
    r->fBufferedStream = std::make_unique<TIEBufferedReadStream>(*r->fFileStream, 16384, false);
    r->fStream = r->fBufferedStream.get();
    IETIFFOpenIFDReader(*r->fStream, r->fNumi, imageIndex, r->fIFD);
    return r;
}

std::unique_ptr<TIETIFTagsReader> TIETIFTagsReader::CreateFromStream(TIEStream& stream, std::int32_t imageIndex) {
    std::unique_ptr<TIETIFTagsReader> r(new TIETIFTagsReader());
    r->fStream = &stream;
    IETIFFOpenIFDReader(stream, r->fNumi, imageIndex, r->fIFD);
    return r;
}

// The new reader borrows the parent's stream, so a parent made by CreateFromFile must outlive it.
// The format fields are set before ReadIFD uses them. A missing tag reads as 0 and leaves the
// reader without a directory.
std::unique_ptr<TIETIFTagsReader> TIETIFTagsReader::CreateFromIFD(const TIETIFTagsReader& tagReader,
                                                                  std::uint16_t ifdTag) {
    std::unique_ptr<TIETIFTagsReader> r(new TIETIFTagsReader());
    r->fStream = tagReader.fStream;
    TIETIFFIFDReader& ifd = r->fIFD;
    ifd.Stream = tagReader.fStream;
    ifd.LittleEndian = tagReader.fIFD.LittleEndian;
    ifd.StreamBase = tagReader.fIFD.StreamBase;
    ifd.IsBigTIFF = tagReader.fIFD.IsBigTIFF;
    ifd.DataPosSize = tagReader.fIFD.DataPosSize;
    // The pointer is read through a copy so that the parent stays const.
    TIETIFFIFDReader parent;
    parent.Assign(tagReader.fIFD);
    const std::int64_t offset = parent.ReadInteger(ifdTag, 0, 0);
    if (offset > 0 && r->fStream) ifd.ReadIFD(0, static_cast<std::uint64_t>(offset), r->fNumi);
    return r;
}

// ---- maker-note block -------------------------------------------------------

TIETagsHandler::TIETagsHandler() { Clear(); }

// Also serves the constructor: it ties fIFD to fData and sets the classic TIFF layout with 4-byte
// offsets.
void TIETagsHandler::Clear() {
    fIFD.Clear();
    fUnparsedData.clear();
    fEXIFMakerInfo = TIEEXIFMakerNoteDeviceInfo{};
    fIFD.LittleEndian = true;
    fIFD.StreamBase = 0;
    fIFD.IsBigTIFF = false;
    fIFD.DataPosSize = 4;
    fIFD.Stream = &fData;
    fData.Clear();
}

void TIETagsHandler::Assign(const TIETagsHandler& source) {
    if (&source == this) return;
    Clear();
    // Size() moves nothing but is not const on streams.
    auto& data = const_cast<TIEMemoryStream&>(source.fData);
    if (data.Size() > 0) fData.WriteBuffer(data.Memory(), data.Size());
    // Update preserves the byte order it finds, so this must be copied before the call.
    fIFD.LittleEndian = source.fIFD.LittleEndian;
    fUnparsedData = source.fUnparsedData;
    fEXIFMakerInfo = source.fEXIFMakerInfo;
    Update();
}

void TIETagsHandler::ReadFromStreamUnparse(TIEStream& stream, std::int32_t size) {
    Clear();
    if (size <= 0) return;
    const IESize pos = stream.Position();
    const IESize rest = stream.Size() - pos;
    // A size beyond the end of the stream is cut to what is left: 500 asked with 120 remaining
    // keeps 120 bytes.
    const IESize n = std::min<IESize>(size, rest < 0 ? 0 : rest);
    fUnparsedData.resize(static_cast<std::size_t>(n));
    fUnparsedData.resize(static_cast<std::size_t>(stream.Read(fUnparsedData.data(), n)));
}

// Rebuilds the entries from fData, and has to be called after its bytes change. The byte order is
// saved and put back because it describes the values, while the count and entries in fData are
// little-endian whatever the source was.
void TIETagsHandler::Update() {
    const bool little = fIFD.LittleEndian;
    fIFD.Clear();
    fIFD.Stream = &fData;
    fIFD.StreamBase = 0;
    fIFD.IsBigTIFF = false;
    fIFD.DataPosSize = 4;
    std::uint8_t cb[2] = {};
    if (fData.Size() >= 2 && fData.ReadAt(0, cb, 2) == 2) fIFD.LoadHostOrderEntries(2, Load(cb, 2, true));
    fIFD.LittleEndian = little;
}

bool TIETagsHandler::ReadFromStream(TIEStream& stream, std::int32_t size, bool littleEndian, IESize exifSegmentPos,
                                    bool clearOnFail, const TIEAddTagFunc& addTagFunc) {
    Clear();
    if (size <= 1) return false;
    const IESize s = stream.Position();
    ReadFromStreamUnparse(stream, size);
    const auto& buf = fUnparsedData;
    const auto len = static_cast<std::int64_t>(buf.size());
    // Clear would drop the raw bytes too, so they are moved out first and put back unless
    // clearOnFail is set.
    auto fail = [&] {
        const std::vector<std::uint8_t> raw = std::move(fUnparsedData);
        Clear();
        if (!clearOnFail) fUnparsedData = raw;
        return false;
    };

    fEXIFMakerInfo = FindMaker(buf);
    const auto sigLen = static_cast<std::int64_t>(fEXIFMakerInfo.signature.size());
    std::int64_t p = sigLen + fEXIFMakerInfo.sigbypass;
    std::int64_t b = 0;
    if (fEXIFMakerInfo.headerType == 1) {
        if (p + 8 > len) return fail();
        // Offsets count from the TIFF header, and the directory is taken to follow it directly.
        // For a 10-byte Nikon signature b is 10 and the directory starts at 18.
        b = p;
        std::memcpy(fEXIFMakerInfo.TIFFHeader, buf.data() + p, 8);
        p += 8;
    } else if (fEXIFMakerInfo.headerType == 2) {
        if (p + 4 > len) return fail();
        // The stored offset counts from the start of the block, signature included: behind the 8
        // bytes of FUJIFILM a stored 12 puts the directory at index 12.
        b = p - sigLen;
        p = p + static_cast<std::int64_t>(Load(buf.data() + p, 4, true)) - sigLen;
    }
    if (p < 0 || p >= len) return fail();
    // The byte order can be settled only now, because a note with its own TIFF header states it
    // there.
    const bool little = MakerByteOrder(fEXIFMakerInfo, littleEndian);
    if (p + 2 > len) return fail();
    const std::uint64_t count = Load(buf.data() + p, 2, little);
    p += 2;
    // Bounds the work on damaged data, and also catches a count read in the wrong byte order: 5
    // entries would read as 1280.
    if (count > MaxEntries || static_cast<std::uint64_t>(len) < 12 * count) return fail();

    std::vector<TMakerEntry> entries;
    std::vector<std::uint8_t> values;
    // The check above ignores where the directory starts, so the last entries may not fit. With a
    // length of 120, a count of 10 and entries from index 14, only 8 are kept, and the packed
    // count is 8.
    for (std::uint64_t i = 0; i < count && p + 12 <= len; ++i, p += 12) {
        const std::uint8_t* e = buf.data() + p;
        // Reported before the value is looked up, so the callback also sees entries whose offset
        // points outside the block.
        if (addTagFunc) addTagFunc(s + p, little, e);
        TMakerEntry out{};
        const auto type = static_cast<std::uint16_t>(Load(e + 2, 2, little));
        std::uint64_t num = Load(e + 4, 4, little);
        Store(out.entry, 2, Load(e, 2, little), true);
        Store(out.entry + 2, 2, type, true);
        out.valuePos = -1;
        const std::uint64_t vlen = num * static_cast<std::uint64_t>(IETIFFTypeSize(type));
        // Up to 4 bytes sit in the entry itself: two 16-bit numbers are inline, three need an
        // offset.
        if (vlen > 4) {
            const auto off = static_cast<std::int64_t>(Load(e + 8, 4, little));
            std::int64_t at = 0;
            switch (fEXIFMakerInfo.base) {
                case 0:
                    // An offset of 1200 in a block that starts at stream position 1000 is index
                    // 200 of the buffer.
                    at = off - s;
                    break;
                case 1:
                    at = off + b;
                    break;
                default:
                    at = off - exifSegmentPos;
                    break;
            }
            // Comparing with len - at avoids a sum of two values taken from the file. An entry
            // that fails keeps its tag and type but has a count of 0.
            if (at < 0 || at > len || vlen > static_cast<std::uint64_t>(len - at)) {
                num = 0;  // the value lies outside the block
            } else {
                out.valuePos = static_cast<std::int64_t>(values.size());
                values.insert(values.end(), buf.begin() + at, buf.begin() + at + static_cast<std::int64_t>(vlen));
            }
        } else {
            std::memcpy(out.entry + 8, e + 8, 4);  // inline bytes as stored
        }
        Store(out.entry + 4, 4, num, true);
        entries.push_back(out);
    }

    const std::vector<std::uint8_t> data = PackMakerEntries(entries, values);
    fData.Clear();
    fData.WriteBuffer(data.data(), static_cast<IESize>(data.size()));
    // Must precede Update, and is the note's own order, which may differ from the littleEndian
    // argument.
    fIFD.LittleEndian = little;
    Update();
    return true;
}

// The whole block is built in memory first, so a refusal leaves the stream untouched.
std::int32_t TIETagsHandler::WriteToStream(TIEStream& stream, IESize exifSegmentPos) {
    if (!fIFD.HasIFD()) return 0;
    const IESize p0 = stream.Position();
    const bool little = fIFD.LittleEndian;
    const auto& info = fEXIFMakerInfo;
    const auto sigLen = static_cast<std::int64_t>(info.signature.size());
    std::vector<std::uint8_t> out(info.signature.begin(), info.signature.end());
    out.resize(out.size() + static_cast<std::size_t>(info.sigbypass), 0);
    if (info.headerType == 1) {
        std::uint8_t h[8];
        std::memcpy(h, info.TIFFHeader, 8);
        const bool hl = h[0] == 'I' && h[1] == 'I';
        // The directory follows the 8-byte header directly, which is where ReadFromStream looks
        // for it.
        Store(h + 4, 4, 8, hl);
        out.insert(out.end(), h, h + 8);
    } else if (info.headerType == 2) {
        std::uint8_t v[4];
        Store(v, 4, static_cast<std::uint64_t>(sigLen + 4), true);
        out.insert(out.end(), v, v + 4);
    }
    const auto& entries = fIFD.Entries();
    const std::size_t countAt = out.size();
    // The 4 extra bytes stay zero: no further directory follows.
    out.resize(countAt + 2 + 12 * entries.size() + 4, 0);
    Store(out.data() + countAt, 2, entries.size(), little);
    std::vector<std::uint8_t> value;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const TBigTIFFTAG& e = entries[i];
        std::uint8_t* eb = out.data() + countAt + 2 + 12 * i;
        Store(eb, 2, e.IdTag, little);
        Store(eb + 2, 2, e.DataType, little);
        Store(eb + 4, 4, e.DataNum, little);
        const auto idx = static_cast<std::int32_t>(i);
        if (fIFD.IsOutOfLine(idx)) {
            const auto len = static_cast<std::size_t>(fIFD.GetDataLengthInBytes(idx));
            // Zeros stand in when the entry points outside fData, so the length still agrees with
            // the count.
            value.assign(len, 0);
            if (e.DataPos + len <= static_cast<std::uint64_t>(fData.Size()))
                std::memcpy(value.data(), fData.Memory() + e.DataPos, len);
            const IESize d = p0 + static_cast<IESize>(out.size());
            IESize off = d;
            // Mirrors the origin b used in reading. A Nikon note with one entry has its first
            // value at index 10 + 8 + 18 = 36 and stores 26; reading adds the 10 back.
            if (info.base == 1)
                off = info.headerType == 1 ? d - p0 - sigLen - info.sigbypass : d - p0;
            else if (info.base == 2)
                off = d + exifSegmentPos;
            // eb points into out, so the offset must be stored before the insert, which may
            // reallocate.
            Store(eb + 8, 4, static_cast<std::uint64_t>(off), little);
            out.insert(out.end(), value.begin(), value.end());
            // Keeps the next value at an even distance from the block's start.
            if (out.size() & 1) out.push_back(0);
        } else {
            Store(eb + 8, 4, e.DataPos, true);  // the inline bytes as they were read
        }
        if (out.size() > static_cast<std::size_t>(MaxWrittenLength)) return 0;
    }
    if (out.size() > static_cast<std::size_t>(MaxWrittenLength)) return 0;
    bool aborting = false;
    IESafeStreamWrite(stream, aborting, out.data(), static_cast<IESize>(out.size()));
    return static_cast<std::int32_t>(out.size());
}

// ---- relocator --------------------------------------------------------------

TIETagsHandlerRelocator::TIETagsHandlerRelocator(TIEStream& stream, IESize position, std::int64_t offset,
                                                 bool littleEndian)
    : Stream(stream), Position(position), Offset(offset), LittleEndian(littleEndian) {}

// The stream's position is put back on each way out. If neither byte order gives a believable
// block, nothing is changed.
void TIETagsHandlerRelocator::Relocate() {
    const IESize saved = Stream.Position();
    const IESize rest = Stream.Size() - Position;
    if (Position < 0 || rest <= 0) return;
    // The block's length is not known here, so everything up to the end of the stream is offered
    // to the parser.
    const auto size = static_cast<std::int32_t>(std::min<IESize>(rest, std::numeric_limits<std::int32_t>::max()));
    // Blocks whose byte order follows the file may have kept another order
    // than the file being written; the entry types tell which one it is.
    auto plausible = [&](bool little) {
        // The offsets may still be those of the provisional place, so values may not be found; the
        // types survive that and are all this test needs.
        Stream.Seek(Position, soBeginning);
        if (!TagsHandler.ReadFromStream(Stream, size, little, 0, true)) return false;
        for (const auto& e : TagsHandler.IFD().Entries())
            if (IETIFFTypeSize(e.DataType) == 0) return false;
        return true;
    };
    bool order = LittleEndian;
    if (!plausible(order)) {
        if (!plausible(!order)) {
            Stream.Seek(saved, soBeginning);
            return;
        }
        order = !order;
    }
    // Offsets counted from the block's own origin do not move with it.
    if (TagsHandler.EXIFMakerInfo().base == 1) {
        Stream.Seek(saved, soBeginning);
        return;
    }
    // The changes are gathered during the parse and written afterwards, so the stream is not
    // altered while ReadFromStream runs.
    std::vector<std::pair<IESize, std::array<std::uint8_t, 12>>> patches;
    auto addTag = [&](IESize pos, bool little, const std::uint8_t* raw) {
        const auto type = static_cast<std::uint16_t>(Load(raw + 2, 2, little));
        const std::uint64_t len = Load(raw + 4, 4, little) * static_cast<std::uint64_t>(IETIFFTypeSize(type));
        // These four bytes are the value itself, and adding Offset would corrupt it.
        if (len <= 4) return;
        std::array<std::uint8_t, 12> e;
        std::memcpy(e.data(), raw, 12);
        // A stored 300 with an Offset of 1000 becomes 1300; with -100 the sum wraps and its low 32
        // bits are 200.
        Store(e.data() + 8, 4, Load(raw + 8, 4, little) + static_cast<std::uint64_t>(Offset), little);
        patches.emplace_back(pos, e);
    };
    Stream.Seek(Position, soBeginning);
    TagsHandler.ReadFromStream(Stream, size, order, 0, true, addTag);
    for (const auto& [pos, e] : patches) {
        // pos is an absolute stream position, as ReadFromStream adds the block's start to it. Of
        // the twelve bytes only the last four differ.
        Stream.Seek(pos, soBeginning);
        Stream.Write(e.data(), 12);
    }
    Stream.Seek(saved, soBeginning);
}

}  // namespace ie
