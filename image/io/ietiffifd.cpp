/*
 * Reads, writes and relocates TIFF directories, in the classic layout with 32-bit offsets and in
 * BigTIFF with 64-bit ones. The header reader sets the byte order, field widths and offset base on
 * the directory reader, which then walks the chain of directories, keeps the decoded entries of
 * one, and fetches values from the entry itself or from the stream. That setup has to come before
 * the walk, because offsets and entry sizes depend on it. The writer works the other way round:
 * its methods put large values into a stream and collect entries, and the directory is written out
 * afterwards, sorted, little-endian and classic. When directory and values were built in separate
 * streams, the relocation code adds the distance moved to the stored offsets, also inside nested
 * directories.
 */
#include "image/io/ietiffifd.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <unordered_set>

#include "image/buffer/iestreamposition.h"
#include "image/io/ietagshandler.h"

namespace ie {

namespace {

// Little-endian assembly of up to eight bytes, independent of the host.
std::uint64_t LoadLE(const std::uint8_t* b, int n) noexcept {
    // With n of 0, as for a type of unknown size, the loop does not run and the result is 0.
    std::uint64_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = (v << 8) | b[i];
    return v;
}
// The bytes 12 34 give 0x1234 in big-endian order and 0x3412 in little-endian order.
std::uint64_t LoadOrdered(const std::uint8_t* b, int n, bool littleEndian) noexcept {
    if (littleEndian) return LoadLE(b, n);
    std::uint64_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 8) | b[i];
    return v;
}
// The inverse of LoadOrdered. Bits of v above n bytes are dropped, so callers check the range
// first where that matters.
void StoreOrdered(std::uint8_t* b, int n, std::uint64_t v, bool littleEndian) noexcept {
    for (int i = 0; i < n; ++i) b[littleEndian ? i : n - 1 - i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Length of a value in bytes, or max when it does not fit 64 bits.
std::uint64_t ValueLength(std::uint64_t count, std::uint16_t type) noexcept {
    // A type of unknown size has length 0, so it counts as a value that fits in its entry and no
    // offset is followed for it.
    const std::uint64_t s = static_cast<std::uint64_t>(IETIFFTypeSize(type));
    if (s == 0) return 0;
    // Dividing the limit tests for overflow before the product can wrap. The maximum returned
    // instead is longer than a stream can be, so RangeInside then refuses the value.
    if (count > std::numeric_limits<std::uint64_t>::max() / s) return std::numeric_limits<std::uint64_t>::max();
    return count * s;
}

// True when [pos, pos + len) lies inside a stream of the given size; pos
// counts from base. Everything in 64 bits, without overflow.
bool RangeInside(IESize base, std::uint64_t pos, std::uint64_t len, IESize size) noexcept {
    // With no data behind base, the empty range at position 0 is the one range accepted.
    if (base < 0 || size <= base) return len == 0 && base >= 0 && pos == 0;
    const std::uint64_t avail = static_cast<std::uint64_t>(size - base);
    // The length is compared with what is left after pos, since pos + len could wrap for values
    // taken from a damaged file.
    return pos <= avail && len <= avail - pos;
}

// Decodes one entry of a directory in file order into the loaded form.
TBigTIFFTAG DecodeEntry(const std::uint8_t* b, bool bigTIFF, bool littleEndian, int inlineSize) noexcept {
    // DataPos gets one of two meanings here. For a value outside the entry it is an offset, read
    // in file order. For a value inside the entry it holds the raw bytes with the first one
    // lowest, whatever the file order: a big-endian SHORT 1, stored as 00 01 00 00, becomes
    // 0x0100, and Decode later puts its two bytes back in order.
    TBigTIFFTAG e;
    e.IdTag = static_cast<std::uint16_t>(LoadOrdered(b, 2, littleEndian));
    e.DataType = static_cast<std::uint16_t>(LoadOrdered(b + 2, 2, littleEndian));
    // The count and the value field share one width, which gives entries of 2 + 2 + 4 + 4 = 12
    // bytes, or 2 + 2 + 8 + 8 = 20 bytes in BigTIFF.
    const int cw = bigTIFF ? 8 : 4;
    e.DataNum = LoadOrdered(b + 4, cw, littleEndian);
    const std::uint8_t* vb = b + 4 + cw;
    if (ValueLength(e.DataNum, e.DataType) > static_cast<std::uint64_t>(inlineSize))
        e.DataPos = LoadOrdered(vb, cw, littleEndian);
    else
        e.DataPos = LoadLE(vb, cw);
    return e;
}

}  // namespace

// ---- reader -----------------------------------------------------------------

void TIETIFFIFDReader::Clear() noexcept {
    // Drops what was loaded but leaves the stream, its base, the byte order and the field widths
    // alone, so ReadIFD can start with a call here and still know how to read.
    fEntries.clear();
    fEntries.shrink_to_fit();
    fLoaded = false;
    NumTags = 0;
    fNextOffset = 0;
    fLoadedOffset = 0;
    fDeclaredEntries = 0;
    fBreak = {};
}

void TIETIFFIFDReader::Assign(const TIETIFFIFDReader& source) {
    // Without this test, assigning a reader to itself would clear the entries before they are
    // copied.
    if (&source == this) return;
    Clear();
    LittleEndian = source.LittleEndian;
    // The pointer is copied and not the stream, so both readers move the same stream position
    // afterwards. Reads here seek before they read, which lets them take turns.
    Stream = source.Stream;
    StreamBase = source.StreamBase;
    IsBigTIFF = source.IsBigTIFF;
    DataPosSize = source.DataPosSize;
    fEntries = source.fEntries;
    fLoaded = source.fLoaded;
    NumTags = source.NumTags;
    fNextOffset = source.fNextOffset;
    fLoadedOffset = source.fLoadedOffset;
    fDeclaredEntries = source.fDeclaredEntries;
    fBreak = source.fBreak;
}

// Without a stream the size is 0, so the range checks of the callers fail and nothing is
// dereferenced.
IESize TIETIFFIFDReader::StreamSize() const { return Stream ? Stream->Size() : 0; }

bool TIETIFFIFDReader::ReadIFD(std::int32_t imageIndex, std::uint64_t offset, std::int32_t& imageCount, bool wholeChain,
                               std::vector<std::uint64_t>* directories) {
    // Walks the chain from offset, loads the directory numbered imageIndex from 0, and counts the
    // directories reached. The result tells whether that directory was loaded, not whether the
    // chain is whole; damage is recorded in fBreak. If wholeChain is false the walk ends at the
    // loaded directory, so imageIndex 2 leaves imageCount at 3.
    Clear();
    imageCount = 0;
    if (!Stream) return false;
    const IESize size = StreamSize();
    const int countSize = IsBigTIFF ? 8 : 2;
    const int offsetSize = IsBigTIFF ? 8 : 4;
    const std::uint64_t entrySize = IsBigTIFF ? 20 : 12;
    const std::uint64_t headerSize = IsBigTIFF ? 16 : 8;
    // A negative size would turn into a huge unsigned limit in DecodeEntry, and more than 8 bytes
    // cannot be held in DataPos.
    const int inlineSize = std::clamp(DataPosSize, 0, 8);
    std::unordered_set<std::uint64_t> visited;
    // The starting offset goes in before the walk, so that a link back to the first directory is
    // recognised as a loop.
    visited.insert(offset);
    std::vector<std::uint8_t> block;

    // Offsets in the file count from StreamBase, so the size they are compared with has to do so
    // too.
    const std::uint64_t dataSize = size > StreamBase ? static_cast<std::uint64_t>(size - StreamBase) : 0;
    // Each call is followed by the end of the walk, so the break recorded is the one that stopped
    // it.
    auto broke = [&](std::uint64_t at, const std::string& why) {
        fBreak = {true, at, "the directory at offset " + std::to_string(at) + " " + why};
    };
    const std::string pastEnd = "lies past the end of the file (" + std::to_string(dataSize) + " bytes)";
    const std::string cutShort = "is cut short by the end of the file (" + std::to_string(dataSize) + " bytes)";

    // An offset of 0 is the regular end of the chain and records no break. The limit on the count
    // bounds the work for a long chain of distinct directories, which the visited set does not
    // stop.
    while (offset != 0 && imageCount < MaxDirectories) {
        if (!RangeInside(StreamBase, offset, static_cast<std::uint64_t>(countSize), size)) {
            // The failed check covers the whole count field. In 100 bytes of classic data, a
            // directory at 99 starts inside but lacks its second count byte and is cut short,
            // while one at 100 lies past the end.
            broke(offset, offset < dataSize ? cutShort : pastEnd);
            break;
        }
        // The range check above keeps offset below the stream's size, so the conversion to a
        // signed position cannot overflow.
        const IESize dirPos = StreamBase + static_cast<IESize>(offset);
        std::uint8_t cb[8] = {};
        if (Stream->Seek(dirPos, soBeginning) != dirPos || Stream->Read(cb, countSize) != countSize) {
            broke(offset, "cannot be read");
            break;
        }
        const std::uint64_t count = LoadOrdered(cb, countSize, LittleEndian);
        if (count == 0) {
            // A page has at least its size and data tags: an empty directory
            // is zeroed or overwritten space, not the chain's end.
            broke(offset, "holds no entries");
            break;
        }
        const IESize entriesPos = dirPos + countSize;
        const std::uint64_t remaining = static_cast<std::uint64_t>(size - entriesPos);
        // The number of complete entries that the stream can hold here. A directory that declares
        // 100 classic entries with 60 bytes left yields 60 / 12 = 5.
        const std::uint64_t whole = std::min(count, remaining / entrySize);
        // A negative imageIndex matches no directory, so the chain is then counted without loading
        // anything.
        const bool loadThis = imageCount == imageIndex;
        if (loadThis) {
            // The allocation is bounded by the stream's remaining bytes and by MaxEntries, not by
            // the count the file declares.
            const std::uint64_t n = std::min(whole, MaxEntries);
            block.assign(static_cast<std::size_t>(n * entrySize), 0);
            const IESize got = Stream->Read(block.data(), static_cast<IESize>(block.size()));
            // After a short read the tail is zero, so the entries that are missing decode as tag 0
            // with no elements and the ones before them remain usable.
            if (got < static_cast<IESize>(block.size()))
                std::fill(block.begin() + got, block.end(), std::uint8_t{0});
            fEntries.resize(static_cast<std::size_t>(n));
            for (std::size_t i = 0; i < fEntries.size(); ++i)
                fEntries[i] = DecodeEntry(block.data() + i * entrySize, IsBigTIFF, LittleEndian, inlineSize);
            NumTags = static_cast<std::int32_t>(n);
            fLoaded = true;
            fLoadedOffset = offset;
            // Holds the count as the file states it, which is larger than NumTags when the
            // directory was cut.
            fDeclaredEntries = count;
        }
        // Counted before the link is looked at, so a last directory that is cut short or has an
        // unreadable link still counts as a page.
        ++imageCount;
        // Offsets are appended and the list is not cleared first, so a caller that reuses a vector
        // has to empty it.
        if (directories) directories->push_back(offset);
        // A directory that runs to the end of the stream has no readable
        // link: the chain ends with it.
        if (count > whole || count * entrySize + offsetSize > remaining) {
            // The comparison with whole comes first because it bounds count, and with it the
            // product in the second test. With 10 classic entries and 122 bytes left, the entries
            // all load, but 120 + 4 is more than 122, so the link is missing.
            broke(offset, cutShort);
            break;
        }
        // The link's place follows from the declared count and needs its own seek: the stream
        // stands right after the count field if this directory was skipped, and before the last
        // entries if MaxEntries limited the load.
        const IESize linkPos = entriesPos + static_cast<IESize>(count * entrySize);
        std::uint8_t ob[8] = {};
        if (Stream->Seek(linkPos, soBeginning) != linkPos || Stream->Read(ob, offsetSize) != offsetSize) {
            broke(offset, "cannot be read");
            break;
        }
        std::uint64_t next = LoadOrdered(ob, offsetSize, LittleEndian);
        if (next != 0 && next < headerSize) {
            // From here on the offset reported is the target of the bad link and not the directory
            // that contains it.
            broke(next, "lies inside the file's header");
            next = 0;
        } else if (next != 0 && !RangeInside(StreamBase, next, 1, size)) {
            // One byte inside the stream is enough at this point; the next round checks the whole
            // count field and words its message accordingly.
            broke(next, pastEnd);
            next = 0;
        } else if (next != 0 && !visited.insert(next).second) {
            next = 0;  // a loop: every directory of it has been counted
        }
        // Set after the checks, so a link that is damaged or closes a loop is seen by callers as
        // 0, like the end of the chain.
        if (loadThis) fNextOffset = next;
        if (loadThis && !wholeChain) break;
        offset = next;
    }
    return fLoaded;
}

// Loads count entries that stand at pos without a count field before them or a link behind them.
// They are decoded as little-endian regardless of LittleEndian, and pos is a plain stream position
// that does not count from StreamBase.
void TIETIFFIFDReader::LoadHostOrderEntries(IESize pos, std::uint64_t count) {
    Clear();
    if (!Stream) return;
    const IESize size = StreamSize();
    if (pos < 0 || pos > size) return;
    const std::uint64_t entrySize = IsBigTIFF ? 20 : 12;
    const std::uint64_t n = std::min({count, static_cast<std::uint64_t>(size - pos) / entrySize, MaxEntries});
    std::vector<std::uint8_t> block(static_cast<std::size_t>(n * entrySize));
    Stream->Seek(pos, soBeginning);
    // Unlike ReadIFD, a short read here loads nothing at all and leaves the reader cleared.
    if (Stream->Read(block.data(), static_cast<IESize>(block.size())) != static_cast<IESize>(block.size())) return;
    fEntries.resize(static_cast<std::size_t>(n));
    for (std::size_t i = 0; i < fEntries.size(); ++i)
        fEntries[i] = DecodeEntry(block.data() + i * entrySize, IsBigTIFF, true, std::clamp(DataPosSize, 0, 8));
    NumTags = static_cast<std::int32_t>(n);
    fLoaded = true;
}

// A linear search that does not depend on the entries being sorted. If a tag occurs twice, the
// first entry wins; -1 means the tag is absent, and the index-based getters accept it and return
// 0.
std::int32_t TIETIFFIFDReader::FindTAG(std::uint16_t tagID) const noexcept {
    for (std::size_t i = 0; i < fEntries.size(); ++i)
        if (fEntries[i].IdTag == tagID) return static_cast<std::int32_t>(i);
    return -1;
}

// Gives the elements that can be read, not the number declared. An entry of 1000 SHORT values
// whose data starts 10 bytes before the end of the stream reports 5.
std::int64_t TIETIFFIFDReader::GetDataNum(std::int32_t tagIndex) const {
    return tagIndex >= 0 && static_cast<std::size_t>(tagIndex) < fEntries.size()
               ? static_cast<std::int64_t>(HeldCount(fEntries[static_cast<std::size_t>(tagIndex)]))
               : 0;
}

std::uint16_t TIETIFFIFDReader::GetDataType(std::int32_t tagIndex) const noexcept {
    return tagIndex >= 0 && static_cast<std::size_t>(tagIndex) < fEntries.size()
               ? fEntries[static_cast<std::size_t>(tagIndex)].DataType
               : 0;
}

// An offset only when IsOutOfLine is true for the entry; otherwise these are the value's own
// bytes, packed with the first one lowest.
std::int64_t TIETIFFIFDReader::GetDataPos(std::int32_t tagIndex) const noexcept {
    return tagIndex >= 0 && static_cast<std::size_t>(tagIndex) < fEntries.size()
               ? static_cast<std::int64_t>(fEntries[static_cast<std::size_t>(tagIndex)].DataPos)
               : 0;
}

// The declared length, which may be more than the stream holds. A product beyond the signed range
// is returned as the largest signed value, so the result is never negative.
std::int64_t TIETIFFIFDReader::GetDataLengthInBytes(std::int32_t tagIndex) const noexcept {
    if (tagIndex < 0 || static_cast<std::size_t>(tagIndex) >= fEntries.size()) return 0;
    const auto& e = fEntries[static_cast<std::size_t>(tagIndex)];
    const std::uint64_t len = ValueLength(e.DataNum, e.DataType);
    return len > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
               ? std::numeric_limits<std::int64_t>::max()
               : static_cast<std::int64_t>(len);
}

// Must stay the same test as in DecodeEntry, because it tells the readers below which of its two
// meanings DataPos has.
bool TIETIFFIFDReader::IsOutOfLine(std::int32_t tagIndex) const noexcept {
    if (tagIndex < 0 || static_cast<std::size_t>(tagIndex) >= fEntries.size()) return false;
    const auto& e = fEntries[static_cast<std::size_t>(tagIndex)];
    return ValueLength(e.DataNum, e.DataType) > static_cast<std::uint64_t>(std::clamp(DataPosSize, 0, 8));
}

// Meaningful for values outside the entry, where DataPos is an offset; for the others it would
// compare packed value bytes with the stream's size.
bool TIETIFFIFDReader::ValueInStream(const TBigTIFFTAG& e, std::uint64_t length) const {
    return Stream && RangeInside(StreamBase, e.DataPos, length, StreamSize());
}

// All elements of a value kept in the entry; for a value outside it, the
// whole elements the stream has from its position on. A type of unknown
// size holds none.
bool TIETIFFIFDReader::ValueCut(std::int32_t tagIndex) const {
    // An invalid index counts as not cut. An entry of unknown type that declares elements does
    // count as cut, because HeldCount gives 0 for it.
    if (tagIndex < 0 || static_cast<std::size_t>(tagIndex) >= fEntries.size()) return false;
    const auto& e = fEntries[static_cast<std::size_t>(tagIndex)];
    return HeldCount(e) < e.DataNum;
}

std::uint64_t TIETIFFIFDReader::HeldCount(const TBigTIFFTAG& e) const {
    const auto s = static_cast<std::uint64_t>(IETIFFTypeSize(e.DataType));
    if (s == 0) return 0;
    if (ValueLength(e.DataNum, e.DataType) <= static_cast<std::uint64_t>(std::clamp(DataPosSize, 0, 8)))
        return e.DataNum;
    const IESize size = StreamSize();
    if (!Stream || StreamBase < 0 || size <= StreamBase) return 0;
    const auto avail = static_cast<std::uint64_t>(size - StreamBase);
    // Returning here keeps the subtraction below from wrapping.
    if (e.DataPos >= avail) return 0;
    // Partial elements at the end are dropped. With 1000 bytes of data, 8 LONG values at offset
    // 990 have 10 bytes left, which is 10 / 4 = 2 whole elements.
    return std::min(e.DataNum, (avail - e.DataPos) / s);
}

// Turns one element's bytes, still in file order, into a 64-bit integer holding its bit pattern
// with the upper bits zero. FLOAT and DOUBLE come back as their bits and not as a converted
// number.
std::int64_t TIETIFFIFDReader::Decode(std::uint16_t type, const std::uint8_t* b) const noexcept {
    const int s = IETIFFTypeSize(type);
    if (LittleEndian) return static_cast<std::int64_t>(LoadLE(b, s));
    switch (type) {
        case IETIFF_SHORT:
        case IETIFF_SSHORT:
            return static_cast<std::int64_t>(LoadOrdered(b, 2, false));
        case IETIFF_LONG:
        case IETIFF_SLONG:
        case IETIFF_FLOAT:
        case IETIFF_IFD:
            return static_cast<std::int64_t>(LoadOrdered(b, 4, false));
        case IETIFF_RATIONAL:
        case IETIFF_SRATIONAL:
            // The two halves are swapped separately, so the numerator ends up in the low 32 bits
            // and the denominator in the high ones, just as a little-endian load leaves them. 72/1
            // becomes 0x0000000100000048, and the rational readers below rely on that layout.
            return static_cast<std::int64_t>(LoadOrdered(b, 4, false) | (LoadOrdered(b + 4, 4, false) << 32));
        case IETIFF_DOUBLE:
        case IETIFF_LONG8:
        case IETIFF_SLONG8:
        case IETIFF_IFD8:
            return static_cast<std::int64_t>(LoadOrdered(b, 8, false));
        default:
            // Single-byte values have no byte order, so a plain load serves them.
            return static_cast<std::int64_t>(LoadLE(b, s));
    }
}

// Fetches one element, with a seek and a read for a value outside the entry; ReadElements is the
// cheaper way to a whole array. A bad index, an element beyond the data and a failed seek give 0,
// which a caller cannot tell from a stored 0.
std::int64_t TIETIFFIFDReader::GetItem(std::int32_t tagIndex, std::int64_t dataIndex) {
    if (tagIndex < 0 || static_cast<std::size_t>(tagIndex) >= fEntries.size() || dataIndex < 0) return 0;
    const auto& e = fEntries[static_cast<std::size_t>(tagIndex)];
    // Within what the data holds, so that the element's offset cannot wrap.
    if (static_cast<std::uint64_t>(dataIndex) >= HeldCount(e)) return 0;
    const int s = IETIFFTypeSize(e.DataType);
    if (s == 0) return 0;
    std::uint8_t b[8] = {};
    if (IsOutOfLine(tagIndex)) {
        const std::uint64_t rel = static_cast<std::uint64_t>(dataIndex) * static_cast<std::uint64_t>(s);
        if (e.DataPos > std::numeric_limits<std::uint64_t>::max() - rel) return 0;
        if (!RangeInside(StreamBase, e.DataPos + rel, static_cast<std::uint64_t>(s), StreamSize())) return 0;
        const IESize pos = StreamBase + static_cast<IESize>(e.DataPos + rel);
        if (Stream->Seek(pos, soBeginning) != pos) return 0;
        Stream->Read(b, s);
    } else {
        // Picks the element's bytes out of the packed value. For the second SHORT of a pair first
        // is 2, so b[0] comes from bits 16 to 23 of DataPos and b[1] from bits 24 to 31.
        const std::uint64_t first = static_cast<std::uint64_t>(dataIndex) * static_cast<std::uint64_t>(s);
        for (int i = 0; i < s && first + static_cast<std::uint64_t>(i) < 8; ++i)
            b[i] = static_cast<std::uint8_t>(e.DataPos >> (8 * (first + static_cast<std::uint64_t>(i))));
    }
    return Decode(e.DataType, b);
}

// Delivers the value's bytes in file order, without swapping. On failure out is empty, but an
// empty out with a true result is also possible, for a count of 0 or a type of unknown size.
bool TIETIFFIFDReader::ReadValueBytes(std::int32_t tagIndex, std::vector<std::uint8_t>& out) {
    out.clear();
    if (tagIndex < 0 || static_cast<std::size_t>(tagIndex) >= fEntries.size()) return false;
    const auto& e = fEntries[static_cast<std::size_t>(tagIndex)];
    const std::uint64_t len = ValueLength(e.DataNum, e.DataType);
    if (!IsOutOfLine(tagIndex)) {
        // A value inside the entry has at most 8 bytes, so the shift stays below 64.
        for (std::uint64_t i = 0; i < len; ++i) out.push_back(static_cast<std::uint8_t>(e.DataPos >> (8 * i)));
        return true;
    }
    // The value has to lie in the stream completely, while GetItem still serves the part that is
    // there. Checking before the resize also keeps a damaged count from asking for more memory
    // than the stream has bytes.
    if (!ValueInStream(e, len)) return false;
    const IESize pos = StreamBase + static_cast<IESize>(e.DataPos);
    if (Stream->Seek(pos, soBeginning) != pos) return false;
    out.resize(static_cast<std::size_t>(len));
    if (Stream->Read(out.data(), static_cast<IESize>(len)) != static_cast<IESize>(len)) {
        out.clear();
        return false;
    }
    return true;
}

bool TIETIFFIFDReader::ReadElements(std::int32_t tagIndex, std::vector<std::int64_t>& out) {
    out.clear();
    const std::uint16_t type = GetDataType(tagIndex);
    const int s = IETIFFTypeSize(type);
    std::vector<std::uint8_t> bytes;
    // The size is tested first because it is the divisor in the next step.
    if (s == 0 || !ReadValueBytes(tagIndex, bytes)) return false;
    const std::size_t n = bytes.size() / static_cast<std::size_t>(s);
    out.resize(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = Decode(type, bytes.data() + i * static_cast<std::size_t>(s));
    return true;
}

// The default stands in for a missing tag only. If the tag exists but idx is beyond its data, the
// result is 0.
std::int64_t TIETIFFIFDReader::ReadInteger(std::uint16_t tagID, std::int64_t idx, std::int64_t def) {
    const std::int32_t t = FindTAG(tagID);
    if (t < 0) return def;
    const std::int64_t v = GetItem(t, idx);
    switch (GetDataType(t)) {
        case IETIFF_RATIONAL: {
            const auto num = static_cast<std::uint32_t>(v);
            auto den = static_cast<std::uint32_t>(static_cast<std::uint64_t>(v) >> 32);
            // A zero denominator is taken as 1 to avoid the division by zero. The quotient is cut
            // to an integer, so 5/2 gives 2.
            if (den == 0) den = 1;
            return num / den;
        }
        case IETIFF_SRATIONAL: {
            const auto num = static_cast<std::int32_t>(v);
            auto den = static_cast<std::int32_t>(static_cast<std::uint64_t>(v) >> 32);
            if (den == 0) den = 1;
            // Dividing in 64 bits matters for -2147483648 / -1, whose result 2147483648 does not
            // fit 32 bits.
            return static_cast<std::int64_t>(num) / den;
        }
        default:
            return v;
    }
}

namespace {

// A rational element as numerator / denominator of the given signedness; a
// zero denominator counts as 1.
template <typename T>
double RationalValue(std::int64_t v) noexcept {
    // The cast keeps the low 32 bits, and T decides how they read: 0xFFFFFFFF is -1 as a signed
    // and 4294967295 as an unsigned numerator.
    const auto num = static_cast<T>(v);
    auto den = static_cast<T>(static_cast<std::uint64_t>(v) >> 32);
    if (den == 0) den = 1;
    return static_cast<double>(num) / static_cast<double>(den);
}

}  // namespace

double TIETIFFIFDReader::ReadRational(std::uint16_t tagID, std::int64_t idx, double defaultValue) {
    const std::int32_t t = FindTAG(tagID);
    // The entry's type is not consulted. A SHORT of 300 works as well, since its upper half is
    // zero and a zero denominator counts as 1, giving 300.0.
    return t < 0 ? defaultValue : RationalValue<std::int32_t>(GetItem(t, idx));
}

double TIETIFFIFDReader::ReadURational(std::uint16_t tagID, std::int64_t idx, double defaultValue) {
    const std::int32_t t = FindTAG(tagID);
    return t < 0 ? defaultValue : RationalValue<std::uint32_t>(GetItem(t, idx));
}

std::int32_t TIETIFFIFDReader::ReadArrayIntegers(std::vector<std::int64_t>& ar, std::uint16_t tagID) {
    ar.clear();
    const std::int32_t t = FindTAG(tagID);
    // The limit keeps the returned count within 32 bits. A value that is cut by the end of the
    // stream gives an empty array here and not the elements that remain.
    if (t < 0 || GetDataNum(t) > std::numeric_limits<std::int32_t>::max() || !ReadElements(t, ar)) {
        ar.clear();
        return 0;
    }
    return static_cast<std::int32_t>(ar.size());
}

// Treats the entry's count as a number of bytes whatever its type, as suits BYTE and UNDEFINED
// blocks. A missing tag, a block outside the stream and a failed read give an empty vector with
// size 0.
std::vector<std::uint8_t> TIETIFFIFDReader::ReadRawData(std::uint16_t tagID, std::int64_t& size) {
    size = 0;
    std::vector<std::uint8_t> out;
    const std::int32_t t = FindTAG(tagID);
    if (t < 0) return out;
    const auto& e = fEntries[static_cast<std::size_t>(t)];
    if (!IsOutOfLine(t)) {
        // A short block kept inside the entry: its bytes are the field's.
        const std::uint64_t n = std::min<std::uint64_t>(e.DataNum, 8);
        for (std::uint64_t i = 0; i < n; ++i) out.push_back(static_cast<std::uint8_t>(e.DataPos >> (8 * i)));
    } else {
        if (!ValueInStream(e, e.DataNum)) return out;
        const IESize pos = StreamBase + static_cast<IESize>(e.DataPos);
        if (Stream->Seek(pos, soBeginning) != pos) return out;
        out.resize(static_cast<std::size_t>(e.DataNum));
        if (Stream->Read(out.data(), static_cast<IESize>(out.size())) != static_cast<IESize>(out.size())) {
            out.clear();
            return out;
        }
    }
    size = static_cast<std::int64_t>(out.size());
    return out;
}

std::vector<std::uint8_t> TIETIFFIFDReader::ReadRawDataAsArrayOfByte(std::uint16_t tagID) {
    std::int64_t size = 0;
    return ReadRawData(tagID, size);
}

std::string TIETIFFIFDReader::ReadString(std::uint16_t tagID, bool truncToEZ) {
    std::string s;
    const std::int32_t t = FindTAG(tagID);
    if (t < 0) return s;
    if (IETIFFTypeSize(GetDataType(t)) == 1) {
        std::vector<std::uint8_t> bytes;
        if (!ReadValueBytes(t, bytes)) return s;
        s.assign(bytes.begin(), bytes.end());
    } else {
        std::vector<std::int64_t> el;
        if (!ReadElements(t, el)) return s;
        s.reserve(el.size());
        // Text stored in wider elements keeps the low byte of each, so a SHORT of 0x0041 becomes
        // the letter A.
        for (std::int64_t v : el) s.push_back(static_cast<char>(static_cast<std::uint8_t>(v)));
    }
    // Without truncation the closing NUL stays in the string, as do NULs that separate several
    // strings in one value.
    if (truncToEZ) {
        const auto z = s.find('\0');
        if (z != std::string::npos) s.resize(z);
    }
    return s;
}

std::u16string TIETIFFIFDReader::ReadWideString(std::uint16_t tagID) {
    std::u16string s;
    const std::int32_t t = FindTAG(tagID);
    // The terminator's two bytes are subtracted below in unsigned arithmetic, which would wrap for
    // a count of 0 or 1.
    if (t < 0 || GetDataNum(t) < 2) return s;
    std::vector<std::uint8_t> bytes;
    if (!ReadValueBytes(t, bytes)) return s;
    // The count is taken in bytes and its last two are dropped as the terminator: a count of 6
    // gives (6 - 2) / 2 = 2 characters. The second bound keeps the loop inside the bytes that were
    // read.
    const std::size_t n = std::min<std::size_t>((static_cast<std::size_t>(GetDataNum(t)) - 2) / 2, bytes.size() / 2);
    s.resize(n);
    for (std::size_t i = 0; i < n; ++i)
        s[i] = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    return s;
}

// ---- header -----------------------------------------------------------------

bool IETIFFReadHeader(TIEStream& stream, TIETIFFIFDReader& reader, std::uint64_t& firstOffset) {
    // Expects the stream at the start of the header. Returning early on a short or malformed
    // header leaves the reader's settings as they were; otherwise they are set even if the final
    // check then fails.
    firstOffset = 0;
    std::uint8_t h[16] = {};
    // Eight bytes are the whole classic header; the second eight are read only once the version
    // shows BigTIFF.
    const IESize got = stream.Read(h, 8);
    if (got < 8) return false;
    const bool little = h[0] == 'I' && h[1] == 'I';
    const bool mm = h[0] == 'M' && h[1] == 'M';
    const auto version = static_cast<std::uint16_t>(LoadOrdered(h + 2, 2, little));
    bool big = false;
    if (version == 43) {
        // BigTIFF states its offset size, which has to be 8, followed by a field that has to be 0.
        if (LoadOrdered(h + 4, 2, little) != 8 || LoadOrdered(h + 6, 2, little) != 0) return false;
        if (stream.Read(h + 8, 8) != 8) return false;
        firstOffset = LoadOrdered(h + 8, 8, little);
        big = true;
    } else {
        // Any version other than 43 is read as a classic header with a 32-bit offset at byte 4.
        firstOffset = LoadOrdered(h + 4, 4, little);
    }
    reader.LittleEndian = little;
    reader.IsBigTIFF = big;
    reader.DataPosSize = big ? 8 : 4;
    const IESize size = stream.Size();
    // A coarse check against the full stream size; ReadIFD repeats it exactly, counting from
    // StreamBase.
    return (little || mm) && firstOffset >= 1 && size > 0 && firstOffset < static_cast<std::uint64_t>(size);
}

bool IETIFFOpenIFDReader(TIEStream& stream, std::int32_t& imageCount, std::int32_t imageIndex,
                         TIETIFFIFDReader& reader) {
    reader.Clear();
    imageCount = 0;
    // The reader keeps the address of the stream, so the stream has to outlive later calls that
    // fetch values.
    reader.Stream = &stream;
    // Taken before the header is read, since offsets count from the header's first byte. That lets
    // a TIFF embedded further inside a stream be opened from where it starts.
    const IESize base = stream.Position();
    reader.StreamBase = base < 0 ? 0 : base;
    std::uint64_t first = 0;
    if (!IETIFFReadHeader(stream, reader, first)) return false;
    return reader.ReadIFD(imageIndex, first, imageCount);
}

std::int32_t IETIFFCountIFDs(TIEStream& stream) {
    // The walk reads a few bytes at each directory of the chain; through a
    // buffer the directories of a multipage file, which usually lie close
    // together, cost one read each block instead of four system calls each.
    TIEBufferedReadStream buffered(stream, 16384, false);
    TIETIFFIFDReader reader;
    std::int32_t count = 0;
    // The result is not needed: a refused header leaves count at 0, and a broken chain leaves the
    // number of directories reached.
    IETIFFOpenIFDReader(buffered, count, 0, reader);
    return count;
}

namespace {

// Why the header at the stream's position opens no directory; the stream
// is read from where it stands.
std::string HeaderFault(TIEStream& stream) {
    // Repeats the tests of IETIFFReadHeader to name the one that failed, so the two have to change
    // together. It is meant for a header that was already refused.
    const IESize base = stream.Position();
    const IESize size = stream.Size();
    const IESize length = size > base ? size - base : 0;
    if (length == 0) return "the file is empty";
    std::uint8_t h[16] = {};
    const IESize got = stream.Read(h, 16);
    // The checks of got keep a file of one or three bytes from being judged by bytes that were not
    // read.
    const bool little = got >= 2 && h[0] == 'I' && h[1] == 'I';
    if (!little && !(got >= 2 && h[0] == 'M' && h[1] == 'M')) return "it is not a TIFF file (no byte-order mark)";
    const bool big = got >= 4 && LoadOrdered(h + 2, 2, little) == 43;
    const IESize headerSize = big ? 16 : 8;
    if (got < headerSize)
        return "the file ends inside the TIFF header (" + std::to_string(length) + " bytes)";
    if (big && (LoadOrdered(h + 4, 2, little) != 8 || LoadOrdered(h + 6, 2, little) != 0))
        return "its BigTIFF header is damaged";
    const std::uint64_t first = big ? LoadOrdered(h + 8, 8, little) : LoadOrdered(h + 4, 4, little);
    if (first == 0) return "its header points to no directory";
    // Reached by elimination: mark, length and BigTIFF fields have passed and the offset is not 0,
    // so what remains is an offset beyond the data.
    return "the directory at offset " + std::to_string(first) + " lies past the end of the file (" +
           std::to_string(length) + " bytes)";
}

}  // namespace

TIETIFFChainCount IETIFFCheckChain(TIEStream& stream) {
    TIEStreamPositionKeeper keep(stream);
    // Remembered before the walk moves the stream, because HeaderFault has to start at the header
    // again.
    const IESize start = stream.Position();
    TIEBufferedReadStream buffered(stream, 16384, false);
    TIETIFFIFDReader reader;
    TIETIFFChainCount result;
    // A failed open without pages and without a recorded break means that the walk did not begin,
    // so the fault is in the header. If the first directory itself is bad, ReadIFD has already
    // recorded why and that reason is returned below.
    if (!IETIFFOpenIFDReader(buffered, result.Pages, 0, reader) && result.Pages == 0 &&
        !reader.ChainBreak().Broken) {
        stream.Seek(start, soBeginning);
        result.Break = {true, 0, HeaderFault(stream)};
        return result;
    }
    result.Break = reader.ChainBreak();
    return result;
}

// ---- writer -----------------------------------------------------------------

namespace {

bool InList(std::uint16_t tag, const TIETIFFIFDWriter::TagList* list) {
    // A null list means no restriction, so the tag is written.
    return !list || std::find(list->begin(), list->end(), static_cast<std::int32_t>(tag)) != list->end();
}

// Out-of-line data of a classic file must be addressable with 32 bits.
std::uint32_t ClassicPos(IESize pos, bool& aborting) {
    // Sets the flag but does not clear it, so one call after another can share it. The 0 returned
    // with it is a placeholder in a file that is being abandoned.
    if (pos < 0 || pos > static_cast<IESize>(std::numeric_limits<std::uint32_t>::max())) {
        aborting = true;
        return 0;
    }
    return static_cast<std::uint32_t>(pos);
}

// The first byte goes lowest because WriteIFD stores the field little-endian, which restores the
// original order: A and B pack to 0x4241 and are written as 41 42 00 00.
std::uint32_t PackInline(const std::uint8_t* b, std::size_t n) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < n && i < 4; ++i) v |= static_cast<std::uint32_t>(b[i]) << (8 * i);
    return v;
}

}  // namespace

// The last argument is either an offset or the packed value, as the value's length demands; that
// choice is left to the caller. Duplicate tags are not looked for.
void TIETIFFIFDWriter::AddTag(std::uint16_t idTag, std::uint16_t dataType, std::int32_t dataNum,
                              std::uint32_t dataPos) {
    Items.push_back({idTag, dataType, dataNum, dataPos});
}

// TIFF wants entries in ascending tag order. The sort is stable, so of two entries with the same
// tag the one added first stays first, and that is the one FindTAG returns.
void TIETIFFIFDWriter::ReorderTags() {
    std::stable_sort(Items.begin(), Items.end(),
                     [](const TTIFFTAG& a, const TTIFFTAG& b) { return a.IdTag < b.IdTag; });
}

void TIETIFFIFDWriter::WriteSingleLong(std::uint16_t tag, std::uint32_t val) { AddTag(tag, IETIFF_LONG, 1, val); }

void TIETIFFIFDWriter::WriteSingleShort(std::uint16_t tag, std::uint16_t val, const TagList* writeIfInList) {
    if (InList(tag, writeIfInList)) AddTag(tag, IETIFF_SHORT, 1, val);
}

void TIETIFFIFDWriter::WriteSingleUndefined(std::uint16_t tag, std::uint8_t val, const TagList* writeIfInList) {
    if (InList(tag, writeIfInList)) AddTag(tag, IETIFF_UNDEFINED, 1, val);
}

void TIETIFFIFDWriter::WriteSingleByte(std::uint16_t tag, std::uint8_t val) { AddTag(tag, IETIFF_BYTE, 1, val); }

void TIETIFFIFDWriter::WriteMiniTyped(std::uint16_t tag, std::uint16_t type, const std::string& ss) {
    // Longer input is cut to the four bytes that an entry holds, and the count states what was
    // kept.
    const std::size_t n = std::min<std::size_t>(ss.size(), 4);
    AddTag(tag, type, static_cast<std::int32_t>(n), PackInline(reinterpret_cast<const std::uint8_t*>(ss.data()), n));
}

// ASCII values end in a NUL that their count includes: readers that hold to
// that ignore, or warn about, a value without it. Three characters and the
// NUL are what fits in the entry.
void TIETIFFIFDWriter::WriteMiniString(std::uint16_t tag, const std::string& ss) {
    // The unused high byte of the packed value is the NUL. ABCD is stored as A, B, C and NUL with
    // a count of 4.
    const std::size_t n = std::min<std::size_t>(ss.size(), 3);
    AddTag(tag, IETIFF_ASCII, static_cast<std::int32_t>(n + 1),
           PackInline(reinterpret_cast<const std::uint8_t*>(ss.data()), n));
}

void TIETIFFIFDWriter::WriteMiniByteString(std::uint16_t tag, const std::string& ss) {
    WriteMiniTyped(tag, IETIFF_BYTE, ss);
}

void TIETIFFIFDWriter::WriteMiniUndefined(std::uint16_t tag, const std::string& ss) {
    WriteMiniTyped(tag, IETIFF_UNDEFINED, ss);
}

void TIETIFFIFDWriter::WriteString(TIEStream& stream, std::uint16_t tag, const std::string& ss, bool& aborting) {
    // Empty text writes no entry at all.
    if (ss.empty()) return;
    if (ss.size() <= 3) {
        WriteMiniString(tag, ss);
        return;
    }
    // The count includes the NUL and is a signed 32-bit number, so the largest length itself is
    // already one too many.
    if (ss.size() >= static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
        aborting = true;
        return;
    }
    // The value is placed at an even position, as TIFF asks of offsets, and its position is needed
    // before the write moves on.
    const std::uint32_t pos = ClassicPos(IEStreamWordAlign(stream, aborting), aborting);
    IESafeStreamWrite(stream, aborting, ss.c_str(), static_cast<IESize>(ss.size() + 1));
    AddTag(tag, IETIFF_ASCII, static_cast<std::int32_t>(ss.size() + 1), pos);
}

void TIETIFFIFDWriter::WriteWideString(TIEStream& stream, std::uint16_t tag, const std::u16string& ss,
                                       bool& aborting) {
    if (ss.empty()) return;
    if (ss.size() == 1) {
        // One character and its terminator are exactly four bytes, so they fit in the entry: the
        // letter A is stored as 41 00 00 00.
        AddTag(tag, IETIFF_BYTE, 4, static_cast<std::uint32_t>(ss[0]));
        return;
    }
    // Keeps 2 * size + 2 within the signed 32-bit count.
    if (ss.size() >= static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max() / 2 - 1)) {
        aborting = true;
        return;
    }
    // The two extra bytes stay zero and form the terminator that ReadWideString subtracts from the
    // count.
    std::vector<std::uint8_t> bytes(2 * ss.size() + 2, 0);
    for (std::size_t i = 0; i < ss.size(); ++i) {
        bytes[2 * i] = static_cast<std::uint8_t>(ss[i]);
        bytes[2 * i + 1] = static_cast<std::uint8_t>(ss[i] >> 8);
    }
    const std::uint32_t pos = ClassicPos(IEStreamWordAlign(stream, aborting), aborting);
    IESafeStreamWrite(stream, aborting, bytes.data(), static_cast<IESize>(bytes.size()));
    AddTag(tag, IETIFF_BYTE, static_cast<std::int32_t>(bytes.size()), pos);
}

void TIETIFFIFDWriter::WriteSingleRational(TIEStream& stream, std::uint16_t tag, double value, bool& aborting,
                                           const TagList* writeIfInList) {
    if (!InList(tag, writeIfInList)) return;
    WriteMultiRational(stream, tag, {value}, aborting);
}

void TIETIFFIFDWriter::WriteMultiRational(TIEStream& stream, std::uint16_t tag, const std::vector<double>& values,
                                          bool& aborting) {
    // An empty list still gives an entry, with a count of 0, where the string writers would leave
    // the tag out.
    if (values.empty()) {
        AddTag(tag, IETIFF_RATIONAL, 0, 0);
        return;
    }
    // A rational takes 8 bytes, numerator first, which is more than the 4 of a classic entry, so
    // even a single one goes to the stream.
    std::vector<std::uint8_t> bytes(values.size() * 8);
    for (std::size_t i = 0; i < values.size(); ++i) {
        std::int32_t num = 0, den = 1;
        IEDoubleToRational(values[i], num, den, 5e-9);
        StoreOrdered(bytes.data() + 8 * i, 4, static_cast<std::uint32_t>(num), true);
        StoreOrdered(bytes.data() + 8 * i + 4, 4, static_cast<std::uint32_t>(den), true);
    }
    const std::uint32_t pos = ClassicPos(IEStreamWordAlign(stream, aborting), aborting);
    IESafeStreamWrite(stream, aborting, bytes.data(), static_cast<IESize>(bytes.size()));
    AddTag(tag, IETIFF_RATIONAL, static_cast<std::int32_t>(values.size()), pos);
}

void TIETIFFIFDWriter::WriteMultiShort(TIEStream& stream, std::uint16_t tag, const std::vector<std::uint16_t>& vals,
                                       bool& aborting) {
    const auto n = static_cast<std::int32_t>(vals.size());
    if (vals.size() <= 2) {
        std::uint32_t v = 0;
        if (vals.size() > 0) v = vals[0];
        // The second value takes the upper half, so that the pair 8 and 9 packs to 0x00090008 and
        // is written as 08 00 09 00.
        if (vals.size() > 1) v |= static_cast<std::uint32_t>(vals[1]) << 16;
        AddTag(tag, IETIFF_SHORT, n, v);
        return;
    }
    std::vector<std::uint8_t> bytes(vals.size() * 2);
    for (std::size_t i = 0; i < vals.size(); ++i) StoreOrdered(bytes.data() + 2 * i, 2, vals[i], true);
    const std::uint32_t pos = ClassicPos(IEStreamWordAlign(stream, aborting), aborting);
    IESafeStreamWrite(stream, aborting, bytes.data(), static_cast<IESize>(bytes.size()));
    AddTag(tag, IETIFF_SHORT, n, pos);
}

void TIETIFFIFDWriter::WriteMultiLongEx(TIEStream& stream, std::uint16_t tag, const std::uint32_t* arr,
                                        std::int32_t arraylen, bool& aborting) {
    // A negative length is treated as 0, and arr is then not read.
    const std::size_t n = arraylen > 0 ? static_cast<std::size_t>(arraylen) : 0;
    // A single value belongs in the entry: every reader takes a 4-byte
    // value from there, so an offset in its place would be read as the value.
    if (n <= 1) {
        AddTag(tag, IETIFF_LONG, static_cast<std::int32_t>(n), n == 1 ? arr[0] : 0);
        return;
    }
    std::vector<std::uint8_t> bytes(n * 4);
    for (std::size_t i = 0; i < n; ++i) StoreOrdered(bytes.data() + 4 * i, 4, arr[i], true);
    const std::uint32_t pos = ClassicPos(IEStreamWordAlign(stream, aborting), aborting);
    IESafeStreamWrite(stream, aborting, bytes.data(), static_cast<IESize>(bytes.size()));
    AddTag(tag, IETIFF_LONG, static_cast<std::int32_t>(n), pos);
}

void TIETIFFIFDWriter::WriteArrayOfByte(TIEStream& stream, std::uint16_t tag, std::uint16_t dataType,
                                        const std::vector<std::uint8_t>& buffer, bool& aborting) {
    if (buffer.empty()) return;
    if (buffer.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
        aborting = true;
        return;
    }
    const auto n = static_cast<std::int32_t>(buffer.size());
    // Short blocks stay in the entry for the same reason as single longs.
    if (ValueLength(buffer.size(), dataType) <= 4) {
        // The decision uses the count times the type's size because readers compute the same
        // product to tell a value from an offset.
        AddTag(tag, dataType, n, PackInline(buffer.data(), buffer.size()));
        return;
    }
    const std::uint32_t pos = ClassicPos(IEStreamWordAlign(stream, aborting), aborting);
    IESafeStreamWrite(stream, aborting, buffer.data(), static_cast<IESize>(buffer.size()));
    AddTag(tag, dataType, n, pos);
}

IESize TIETIFFIFDWriter::WriteIFD(TIEStream& stream, std::uint32_t nextIFD, bool& aborting) {
    // The directory starts at the current end of the output, and the values written before it
    // already have their final offsets. The aligned position is returned for the link or header
    // that is to point here.
    const IESize p = IEStreamWordAlign(stream, aborting);
    // The count field has 16 bits. Beyond that the output is flagged as aborted and the count is
    // limited so that it still matches the buffer.
    if (Items.size() > 0xFFFF) aborting = true;
    const std::size_t n = std::min<std::size_t>(Items.size(), 0xFFFF);
    ReorderTags();
    // Two bytes of count, 12 for each entry and 4 for the link: three entries take 42 bytes.
    std::vector<std::uint8_t> out(2 + 12 * n + 4);
    StoreOrdered(out.data(), 2, n, true);
    for (std::size_t i = 0; i < n; ++i) {
        std::uint8_t* b = out.data() + 2 + 12 * i;
        StoreOrdered(b, 2, Items[i].IdTag, true);
        StoreOrdered(b + 2, 2, Items[i].DataType, true);
        StoreOrdered(b + 4, 4, static_cast<std::uint32_t>(Items[i].DataNum), true);
        StoreOrdered(b + 8, 4, Items[i].DataPos, true);
    }
    // A nextIFD of 0 marks the last directory of the chain.
    StoreOrdered(out.data() + 2 + 12 * n, 4, nextIFD, true);
    IESafeStreamWrite(stream, aborting, out.data(), static_cast<IESize>(out.size()));
    return p;
}

IESize IETIFFWriteIFDWithData(TIEStream& stream, TIETIFFIFDWriter& writer, TIEMemoryStream& dataStream,
                              std::uint32_t nextIFD, bool& aborting) {
    // Writes the directory first and its values right behind it. The offsets in the entries count
    // from the start of dataStream at this point and are wrong for the file until they are
    // relocated.
    const IESize p = writer.WriteIFD(stream, nextIFD, aborting);
    // The place where the data begins: with the directory at 8 and three entries it is 8 + 36 + 6
    // = 50, so a value at offset 0 of dataStream ends up at 50.
    const IESize delta = p + 12 * static_cast<IESize>(writer.Count()) + 6;
    if (delta + dataStream.Size() > static_cast<IESize>(std::numeric_limits<std::uint32_t>::max())) aborting = true;
    // Has to run after the directory is in the stream, since it is patched there, and before the
    // data is copied, since nested directories are corrected inside dataStream.
    IETIFFRelocateIFD(stream, p, delta, dataStream, true, false);
    stream.Seek(delta, soBeginning);
    IESafeStreamWrite(stream, aborting, dataStream.Memory(), dataStream.Size());
    return p;
}

// ---- relocation -------------------------------------------------------------

namespace {

// State shared by the whole recursion of RelocateAt. Offsets are looked up in data as they were
// before the move, and delta is what each of them grows by.
struct RelocateContext {
    std::int64_t delta;
    TIEStream& data;
    bool littleEndian;
    bool bigTIFF;
    std::unordered_set<IESize> done;  // sub-directories already moved
};

void RelocateAt(TIEStream& stream, IESize ifdPos, RelocateContext& ctx, int depth) {
    // The position is put back on every way out, so a nested call does not disturb its caller.
    const IESize saved = stream.Position();
    const int countSize = ctx.bigTIFF ? 8 : 2;
    const int fieldSize = ctx.bigTIFF ? 8 : 4;
    const std::uint64_t entrySize = ctx.bigTIFF ? 20 : 12;
    const IESize size = stream.Size();
    std::uint8_t cb[8] = {};
    if (ifdPos < 0 || stream.Seek(ifdPos, soBeginning) != ifdPos || stream.Read(cb, countSize) != countSize) {
        stream.Seek(saved, soBeginning);
        return;
    }
    // A count larger than the stream can hold is cut to the entries present.
    const std::uint64_t count = std::min(LoadOrdered(cb, countSize, ctx.littleEndian),
                                         static_cast<std::uint64_t>(size - ifdPos - countSize) / entrySize);
    std::vector<std::uint8_t> block(static_cast<std::size_t>(count * entrySize));
    if (stream.Read(block.data(), static_cast<IESize>(block.size())) != static_cast<IESize>(block.size())) {
        stream.Seek(saved, soBeginning);
        return;
    }
    const IESize dataSize = ctx.data.Size();
    for (std::uint64_t i = 0; i < count; ++i) {
        std::uint8_t* b = block.data() + i * entrySize;
        const auto tag = static_cast<std::uint16_t>(LoadOrdered(b, 2, ctx.littleEndian));
        const auto type = static_cast<std::uint16_t>(LoadOrdered(b + 2, 2, ctx.littleEndian));
        const std::uint64_t num = LoadOrdered(b + 4, fieldSize, ctx.littleEndian);
        std::uint8_t* vb = b + 4 + fieldSize;
        const std::uint64_t len = ValueLength(num, type);
        // Only values too long for the entry are stored as offsets; short ones are left as they
        // are, apart from the directory pointers handled further down.
        if (len > static_cast<std::uint64_t>(fieldSize)) {
            const std::uint64_t pos = LoadOrdered(vb, fieldSize, ctx.littleEndian);
            // A maker note can contain offsets of its own, so its contents are relocated as well.
            // It is found by the old offset, which is why this precedes the store below.
            if (tag == IETIFFTAG_MAKERNOTE && pos < static_cast<std::uint64_t>(dataSize)) {
                TIETagsHandlerRelocator relocator(ctx.data, static_cast<IESize>(pos), ctx.delta, ctx.littleEndian);
                relocator.Relocate();
            }
            // The sum is unsigned, and a negative delta wraps to the right result: 300 with a
            // delta of -100 gives 200.
            StoreOrdered(vb, fieldSize, pos + static_cast<std::uint64_t>(ctx.delta), ctx.littleEndian);
        } else if ((tag == IETIFFTAG_EXIFIFD || tag == IETIFFTAG_GPSIFD || tag == IETIFFTAG_INTEROPIFD) && num >= 1) {
            // The pointer's width is its type's: 4 bytes for LONG and IFD,
            // 8 for their 64-bit forms.
            const int w = std::min(IETIFFTypeSize(type), fieldSize);
            // A pointer of another width, such as a SHORT, is left unchanged.
            if (w != 4 && w != 8) continue;
            const std::uint64_t sub = LoadOrdered(vb, w, ctx.littleEndian);
            // The nested directory lies in the data stream, whichever stream its parent came from.
            // The set makes sure that one reached by two pointers is shifted once, since a second
            // pass would add delta again; the depth limit bounds the recursion.
            if (sub < static_cast<std::uint64_t>(dataSize) && depth < 4 &&
                ctx.done.insert(static_cast<IESize>(sub)).second)
                RelocateAt(ctx.data, static_cast<IESize>(sub), ctx, depth + 1);
            // The pointer itself moves even when its directory was already done: with a delta of
            // 50, a pointer to 120 becomes 170.
            StoreOrdered(vb, w, sub + static_cast<std::uint64_t>(ctx.delta), ctx.littleEndian);
        }
    }
    // The entries go back over the old ones with the same length. The count before them and the
    // link to the next directory behind them are not touched.
    stream.Seek(ifdPos + countSize, soBeginning);
    stream.Write(block.data(), static_cast<IESize>(block.size()));
    stream.Seek(saved, soBeginning);
}

}  // namespace

void IETIFFRelocateIFD(TIEStream& stream, IESize ifdPos, std::int64_t delta, TIEStream& dataStream,
                       bool littleEndian, bool bigTIFF) {
    // The set of finished directories lives for one call, so calling this twice for the same
    // directory adds delta twice.
    RelocateContext ctx{delta, dataStream, littleEndian, bigTIFF, {}};
    RelocateAt(stream, ifdPos, ctx, 0);
}

bool IEFileOfStream(TIEStream& stream, TIETIFFChainMemo::TFile& file) {
    const auto* handle = dynamic_cast<const TIEHandleStream*>(&stream);
    struct stat st {};
    // Succeeds only for a stream with a valid handle on a regular file; otherwise file is left as
    // it was. Pipes and devices are refused, as their size and times do not describe stable
    // contents.
    if (handle == nullptr || handle->Handle() < 0 || ::fstat(handle->Handle(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    // Joins seconds and nanoseconds into one number that can be compared directly: 1.5 seconds
    // become 1500000000.
    auto ns = [](const timespec& t) { return std::int64_t{t.tv_sec} * 1000000000 + t.tv_nsec; };
    // Device and inode identify the file, while its size and the times of its last content and
    // status changes help to tell whether it is still in the same state.
    file = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
            static_cast<std::int64_t>(st.st_size), ns(st.st_mtim), ns(st.st_ctim)};
    return true;
}

}  // namespace ie
