// TIFF container: header, directories (classic and BigTIFF, either byte
// order), the directory reader every TIFF consumer goes through, the
// directory writer the TIFF and EXIF writers collect their tags in, and the
// relocation of a directory whose values were gathered in a separate stream.
//
// Everything read from a file is distrusted: entry counts and value lengths
// are checked in 64 bits against the bytes that remain before anything is
// allocated or read, and directory chains that loop are cut.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "image/buffer/iestream.h"
#include "image/io/ietifftags.h"

namespace ie {

// One classic directory entry, as the writer collects it. DataPos holds the
// value itself (its file bytes, little-endian output) when it fits in four
// bytes, else the absolute stream position of the value.
struct TTIFFTAG {
    std::uint16_t IdTag = 0;
    std::uint16_t DataType = 0;
    std::int32_t DataNum = 0;
    std::uint32_t DataPos = 0;
};

// How a directory chain ended when the file does not end it itself (a link
// of 0): a directory or link past the end of the data, cut short by it, or
// pointing into the header. Offset is the directory that could not be
// read whole; Cause says why, in words for a log line.
struct TIETIFFChainBreak {
    bool Broken = false;
    std::uint64_t Offset = 0;
    std::string Cause;
};

// One loaded entry. Classic entries are widened to this form. Counts are
// unsigned: a classic count with the top bit set is a huge count, not a
// negative one.
struct TBigTIFFTAG {
    std::uint16_t IdTag = 0;
    std::uint16_t DataType = 0;
    std::uint64_t DataNum = 0;
    // Host order when the value lies outside the entry; otherwise the bytes
    // exactly as stored (byte k of the field is bits 8k..8k+7).
    std::uint64_t DataPos = 0;
};

// Field type numbers.
enum : std::uint16_t {
    IETIFF_BYTE = 1,
    IETIFF_ASCII = 2,
    IETIFF_SHORT = 3,
    IETIFF_LONG = 4,
    IETIFF_RATIONAL = 5,
    IETIFF_SBYTE = 6,
    IETIFF_UNDEFINED = 7,
    IETIFF_SSHORT = 8,
    IETIFF_SLONG = 9,
    IETIFF_SRATIONAL = 10,
    IETIFF_FLOAT = 11,
    IETIFF_DOUBLE = 12,
    IETIFF_IFD = 13,
    IETIFF_LONG8 = 16,
    IETIFF_SLONG8 = 17,
    IETIFF_IFD8 = 18,
};

class TIETIFFIFDReader {
public:
    // No directory holds more entries than this; larger counts are cut to
    // what the stream actually holds and then to this.
    static constexpr std::uint64_t MaxEntries = 1u << 20;
    // A chain longer than this is treated as ending there.
    static constexpr std::int32_t MaxDirectories = 1 << 20;

    TIETIFFIFDReader() = default;
    TIETIFFIFDReader(const TIETIFFIFDReader&) = delete;
    TIETIFFIFDReader& operator=(const TIETIFFIFDReader&) = delete;

    bool LittleEndian = true;
    TIEStream* Stream = nullptr;  // not owned
    std::int32_t NumTags = 0;
    IESize StreamBase = 0;
    bool IsBigTIFF = false;
    std::int32_t DataPosSize = 4;

    // Forgets the entries; the other fields stay.
    void Clear() noexcept;
    void Assign(const TIETIFFIFDReader& source);

    // Walks the chain from offset, keeps the entries of directory number
    // imageIndex and counts the whole chain into imageCount; without
    // wholeChain the walk ends at that directory (imageCount then counts up
    // to it), so a reader that keeps the offsets of the directories it
    // passed reads each page without walking the chain again.
    // directories, when given, gets the offset of every directory counted.
    bool ReadIFD(std::int32_t imageIndex, std::uint64_t offset, std::int32_t& imageCount, bool wholeChain = true,
                 std::vector<std::uint64_t>* directories = nullptr);

    // Replaces the entries with count entries at stream position pos whose
    // fields are already in host order (a block built in memory).
    void LoadHostOrderEntries(IESize pos, std::uint64_t count);

    bool HasIFD() const noexcept { return fLoaded; }
    const std::vector<TBigTIFFTAG>& Entries() const noexcept { return fEntries; }
    // Offset of the next directory after the loaded one (0 at the end).
    std::uint64_t NextOffset() const noexcept { return fNextOffset; }
    // Offset of the loaded directory.
    std::uint64_t LoadedOffset() const noexcept { return fLoadedOffset; }
    // The entries the loaded directory says it has; more than Entries()
    // holds when the file ends inside it.
    std::uint64_t DeclaredEntries() const noexcept { return fDeclaredEntries; }
    // True when the entry's value does not lie wholly inside the stream.
    bool ValueCut(std::int32_t tagIndex) const;
    // Where the last walk stopped early, if it did: the pages it counted are
    // then only those before the break.
    const TIETIFFChainBreak& ChainBreak() const noexcept { return fBreak; }

    std::int32_t FindTAG(std::uint16_t tagID) const noexcept;
    // The entry's count as far as the data holds it: a count beyond the
    // stream (up to 2^64 - 1 on disk) is cut to the whole elements there are,
    // so the result is never negative and leaves room for arithmetic.
    std::int64_t GetDataNum(std::int32_t tagIndex) const;
    std::uint16_t GetDataType(std::int32_t tagIndex) const noexcept;
    std::int64_t GetDataPos(std::int32_t tagIndex) const noexcept;
    std::int64_t GetDataLengthInBytes(std::int32_t tagIndex) const noexcept;
    // True when the entry's value lies outside the entry.
    bool IsOutOfLine(std::int32_t tagIndex) const noexcept;

    // Element dataIndex of an entry as its raw bits in host order,
    // zero-extended whatever the byte order (rationals: numerator low,
    // denominator high).
    std::int64_t GetItem(std::int32_t tagIndex, std::int64_t dataIndex);

    std::int64_t ReadInteger(std::uint16_t tagID, std::int64_t idx, std::int64_t def);
    double ReadRational(std::uint16_t tagID, std::int64_t idx, double defaultValue);
    double ReadURational(std::uint16_t tagID, std::int64_t idx, double defaultValue);
    // Every element through GetItem; returns the count, 0 (and an empty
    // array) when the tag is absent or its values are not in the stream.
    std::int32_t ReadArrayIntegers(std::vector<std::int64_t>& ar, std::uint16_t tagID);
    // The value's bytes (DataNum of them, whatever the type). Empty when
    // absent or not wholly inside the stream.
    std::vector<std::uint8_t> ReadRawData(std::uint16_t tagID, std::int64_t& size);
    std::vector<std::uint8_t> ReadRawDataAsArrayOfByte(std::uint16_t tagID);
    // All bytes of the value (count times the type's size) as stored: for
    // blocks kept in entries of a wider type (IPTC as LONG).
    std::vector<std::uint8_t> ReadWholeValue(std::uint16_t tagID) {
        std::vector<std::uint8_t> out;
        ReadValueBytes(FindTAG(tagID), out);
        return out;
    }
    std::string ReadString(std::uint16_t tagID, bool truncToEZ);
    std::u16string ReadWideString(std::uint16_t tagID);

    // Every element of an entry decoded as GetItem does, read in one block.
    // False (and nothing) when the values are not wholly inside the stream.
    bool ReadElements(std::int32_t tagIndex, std::vector<std::int64_t>& out);

private:
    bool ValueInStream(const TBigTIFFTAG& e, std::uint64_t length) const;
    std::uint64_t HeldCount(const TBigTIFFTAG& e) const;
    IESize StreamSize() const;
    std::int64_t Decode(std::uint16_t type, const std::uint8_t* b) const noexcept;
    bool ReadValueBytes(std::int32_t tagIndex, std::vector<std::uint8_t>& out);

    std::vector<TBigTIFFTAG> fEntries;
    bool fLoaded = false;
    std::uint64_t fNextOffset = 0;
    std::uint64_t fLoadedOffset = 0;
    std::uint64_t fDeclaredEntries = 0;
    TIETIFFChainBreak fBreak;
};

// Reads the header at the stream's position into the reader's byte order
// and offset width (StreamBase is left to the caller). Accepts "II"/"MM",
// version 43 with offset size 8 and reserved 0 as BigTIFF, any other
// version as classic, and a first offset of at least 1 below the stream
// size.
bool IETIFFReadHeader(TIEStream& stream, TIETIFFIFDReader& reader, std::uint64_t& firstOffset);

// Opens page imageIndex of the TIFF data at the stream's position (the
// header's position becomes StreamBase).
bool IETIFFOpenIFDReader(TIEStream& stream, std::int32_t& imageCount, std::int32_t imageIndex,
                         TIETIFFIFDReader& reader);
// The directories of the TIFF at the stream's position, counted as
// IETIFFOpenIFDReader counts them; the stream is left where the walk ended.
std::int32_t IETIFFCountIFDs(TIEStream& stream);

// The pages of the TIFF at the stream's position, counted as
// IETIFFCountIFDs counts them, with what stopped the count early: for no
// page, why not one could be read ("the directory at offset 9000 lies past
// the end of the file (8192 bytes)"); for some, where the chain broke. The
// position is restored.
struct TIETIFFChainCount {
    std::int32_t Pages = 0;
    TIETIFFChainBreak Break;
};
TIETIFFChainCount IETIFFCheckChain(TIEStream& stream);

// What a caller keeps of one TIFF file it reads page after page, or grows
// page after page, so that page k costs what page 1 does: the offset of
// every directory of the chain, the chain's count and break, and the link
// a next page is joined to. It speaks for the file only while the opened
// file is the one it saw (device, inode, size, modification and change
// times): any other file, or the same one written by anyone since, is
// walked afresh.
struct TIETIFFChainMemo {
    struct TFile {
        std::uint64_t Device = 0;
        std::uint64_t Inode = 0;
        std::int64_t Size = -1;
        std::int64_t Modified = 0;
        std::int64_t Changed = 0;
        bool operator==(const TFile&) const = default;
    };
    TFile File;  // Size -1: no file seen yet

    // Reading: set by a walk of the whole chain from its first directory.
    bool Walked = false;
    std::vector<std::uint64_t> Directories;  // offset of directory k
    std::int32_t Count = 0;
    TIETIFFChainBreak Break;

    // Growing: the link that ends the chain (its position in the file), and
    // the pages before it, as the last page written left them.
    IESize Link = -1;
    std::int32_t Pages = 0;
    bool BigTIFF = false;

    void Forget() { *this = TIETIFFChainMemo{}; }
};

// The identity of the file a stream reads, where it is a file's handle.
bool IEFileOfStream(TIEStream& stream, TIETIFFChainMemo::TFile& file);

class TIETIFFIFDWriter {
public:
    TIETIFFIFDWriter() = default;
    TIETIFFIFDWriter(const TIETIFFIFDWriter&) = delete;
    TIETIFFIFDWriter& operator=(const TIETIFFIFDWriter&) = delete;

    using TagList = std::vector<std::int32_t>;

    void AddTag(std::uint16_t idTag, std::uint16_t dataType, std::int32_t dataNum, std::uint32_t dataPos);
    // Stable: tags given twice keep their order.
    void ReorderTags();
    std::int32_t Count() const noexcept { return static_cast<std::int32_t>(Items.size()); }
    TTIFFTAG& GetTag(std::int32_t index) { return Items.at(static_cast<std::size_t>(index)); }

    void WriteSingleLong(std::uint16_t tag, std::uint32_t val);
    void WriteSingleShort(std::uint16_t tag, std::uint16_t val, const TagList* writeIfInList = nullptr);
    void WriteSingleUndefined(std::uint16_t tag, std::uint8_t val, const TagList* writeIfInList = nullptr);
    void WriteSingleByte(std::uint16_t tag, std::uint8_t val);
    void WriteMiniString(std::uint16_t tag, const std::string& ss);
    void WriteMiniByteString(std::uint16_t tag, const std::string& ss);
    // The same with type UNDEFINED: the version fields of EXIF ("0230").
    void WriteMiniUndefined(std::uint16_t tag, const std::string& ss);
    void WriteString(TIEStream& stream, std::uint16_t tag, const std::string& ss, bool& aborting);
    void WriteWideString(TIEStream& stream, std::uint16_t tag, const std::u16string& ss, bool& aborting);
    void WriteSingleRational(TIEStream& stream, std::uint16_t tag, double value, bool& aborting,
                             const TagList* writeIfInList = nullptr);
    void WriteMultiRational(TIEStream& stream, std::uint16_t tag, const std::vector<double>& values,
                            bool& aborting);
    void WriteMultiShort(TIEStream& stream, std::uint16_t tag, const std::vector<std::uint16_t>& vals,
                         bool& aborting);
    void WriteMultiLongEx(TIEStream& stream, std::uint16_t tag, const std::uint32_t* arr, std::int32_t arraylen,
                          bool& aborting);
    void WriteArrayOfByte(TIEStream& stream, std::uint16_t tag, std::uint16_t dataType,
                          const std::vector<std::uint8_t>& buffer, bool& aborting);

    // Writes the directory at the next even position: count, the entries
    // sorted by tag, the next-directory offset. Returns its position.
    IESize WriteIFD(TIEStream& stream, std::uint32_t nextIFD, bool& aborting);

    std::vector<TTIFFTAG> Items;

private:
    void WriteMiniTyped(std::uint16_t tag, std::uint16_t type, const std::string& ss);
};

// Writes a directory whose values were collected in dataStream (positions
// inside it) at the target's next even position, relocates it and appends
// dataStream after it. Returns the directory's position.
IESize IETIFFWriteIFDWithData(TIEStream& stream, TIETIFFIFDWriter& writer, TIEMemoryStream& dataStream,
                              std::uint32_t nextIFD, bool& aborting);

// Adds delta to every out-of-line offset of the directory at ifdPos,
// relocating EXIF, GPS and Interoperability sub-directories and the maker
// note found in dataStream. The directory's own format (byte order, classic
// or BigTIFF) is used throughout.
void IETIFFRelocateIFD(TIEStream& stream, IESize ifdPos, std::int64_t delta, TIEStream& dataStream,
                       bool littleEndian, bool bigTIFF = false);

}  // namespace ie
