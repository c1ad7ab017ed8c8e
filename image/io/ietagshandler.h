// Tag queries on one page of a TIFF file without loading the image
// (TIETIFTagsReader), and the EXIF maker note kept as a parsed tag block
// (TIETagsHandler) that can be copied and written back, with the relocator
// that moves its offsets after it has been written at a provisional place.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "image/buffer/iestream.h"
#include "image/io/ietiffifd.h"

namespace ie {

// The tag getters shared by the file tag reader and the maker-note block.
class TIETIFFTagGetters {
public:
    TIETIFFTagGetters() = default;
    TIETIFFTagGetters(const TIETIFFTagGetters&) = delete;
    TIETIFFTagGetters& operator=(const TIETIFFTagGetters&) = delete;

    bool TagExists(std::uint16_t tag) const noexcept { return fIFD.FindTAG(tag) >= 0; }
    std::int64_t TagLength(std::uint16_t tag) const noexcept;
    std::int64_t GetInteger(std::uint16_t tag) { return fIFD.ReadInteger(tag, 0, 0); }
    std::int64_t GetIntegerIndexed(std::uint16_t tag, std::int64_t index) { return fIFD.ReadInteger(tag, index, 0); }
    double GetRational(std::uint16_t tag, double defaultValue) { return fIFD.ReadRational(tag, 0, defaultValue); }
    double GetRationalIndexed(std::uint16_t tag, std::int64_t index, double defVal) {
        return fIFD.ReadRational(tag, index, defVal);
    }
    std::int32_t GetIntegerArray(std::uint16_t tag, std::vector<std::int64_t>& ar) {
        return fIFD.ReadArrayIntegers(ar, tag);
    }
    std::vector<std::uint8_t> GetRawData(std::uint16_t tag) { return fIFD.ReadRawDataAsArrayOfByte(tag); }
    std::string GetString(std::uint16_t tag) { return fIFD.ReadString(tag, true); }
    std::string GetMiniString(std::uint16_t tag) { return fIFD.ReadString(tag, true); }

    TIETIFFIFDReader& IFD() noexcept { return fIFD; }
    const TIETIFFIFDReader& IFD() const noexcept { return fIFD; }

protected:
    ~TIETIFFTagGetters() = default;
    TIETIFFIFDReader fIFD;
};

class TIETIFTagsReader final : public TIETIFFTagGetters {
public:
    // A file that cannot be opened raises EFOpenError; one that is not a
    // readable TIFF gives a reader without tags.
    static std::unique_ptr<TIETIFTagsReader> CreateFromFile(const std::string& fileName, std::int32_t imageIndex);
    // The stream is not owned and must outlive the reader.
    static std::unique_ptr<TIETIFTagsReader> CreateFromStream(TIEStream& stream, std::int32_t imageIndex);
    // The directory that tag ifdTag of tagReader points to (EXIF, GPS ...),
    // in the same file format as its parent.
    static std::unique_ptr<TIETIFTagsReader> CreateFromIFD(const TIETIFTagsReader& tagReader, std::uint16_t ifdTag);

    // Pages in the file's chain.
    std::int32_t ImageCount() const noexcept { return fNumi; }

private:
    TIETIFTagsReader() = default;

    std::unique_ptr<TIEStream> fFileStream;
    // Over fFileStream: the walk to a directory reads a few bytes at each
    // directory before it.
    std::unique_ptr<TIEStream> fBufferedStream;
    TIEStream* fStream = nullptr;
    std::int32_t fNumi = 0;
};

struct TIEEXIFMakerNoteDeviceInfo {
    std::string signature;
    std::int32_t sigbypass = 0;
    std::uint8_t base = 0;        // 0 containing file, 1 block origin, 2 EXIF segment
    std::uint8_t headerType = 0;  // 0 none, 1 TIFF header, 2 offset to directory
    std::uint8_t TIFFHeader[8] = {};
    std::uint8_t byteOrder = 0;  // 0 file, 1 block header, 2 little, 3 big
};

// Called for every entry of a block being parsed: its stream position, the
// block's byte order and the entry's twelve bytes as stored.
using TIEAddTagFunc = std::function<void(IESize pos, bool littleEndian, const std::uint8_t* entry)>;

class TIETagsHandler final : public TIETIFFTagGetters {
public:
    // Blocks that re-serialise larger than this are not written.
    static constexpr std::int32_t MaxWrittenLength = 65000;
    static constexpr std::uint64_t MaxEntries = 256;

    TIETagsHandler();

    void Clear();
    void Assign(const TIETagsHandler& source);
    bool IsEmpty() const noexcept { return fUnparsedData.empty() && !fIFD.HasIFD(); }

    void ReadFromStreamUnparse(TIEStream& stream, std::int32_t size);
    // Parses the block of size bytes at the stream's position. True on
    // success; on failure only the raw bytes survive, or nothing with
    // clearOnFail.
    bool ReadFromStream(TIEStream& stream, std::int32_t size, bool littleEndian, IESize exifSegmentPos,
                        bool clearOnFail, const TIEAddTagFunc& addTagFunc = {});
    // Writes the block at the stream's position in the byte order it was
    // read in; returns its length, 0 (nothing written) above
    // MaxWrittenLength or when nothing is parsed.
    std::int32_t WriteToStream(TIEStream& stream, IESize exifSegmentPos);
    void Update();

    const std::vector<std::uint8_t>& UnparsedData() const noexcept { return fUnparsedData; }
    std::int32_t UnparsedDataLength() const noexcept { return static_cast<std::int32_t>(fUnparsedData.size()); }
    void SetUnparsedData(std::vector<std::uint8_t> data) { fUnparsedData = std::move(data); }
    const TIEEXIFMakerNoteDeviceInfo& EXIFMakerInfo() const noexcept { return fEXIFMakerInfo; }
    // The parsed block: count, host-order entries, values.
    TIEMemoryStream& Data() noexcept { return fData; }

    // The field type of entry number index (an index, not a tag number).
    std::uint16_t GetDataType(std::int32_t index) const noexcept { return fIFD.GetDataType(index); }

private:
    std::vector<std::uint8_t> fUnparsedData;
    TIEEXIFMakerNoteDeviceInfo fEXIFMakerInfo;
    TIEMemoryStream fData;
};

// Adds Offset to every out-of-line value offset of the block written at
// Position of Stream, in place.
class TIETagsHandlerRelocator {
public:
    TIETagsHandlerRelocator(TIEStream& stream, IESize position, std::int64_t offset, bool littleEndian);
    void Relocate();

    TIEStream& Stream;
    IESize Position;
    std::int64_t Offset;
    bool LittleEndian;

private:
    TIETagsHandler TagsHandler;
};

}  // namespace ie
