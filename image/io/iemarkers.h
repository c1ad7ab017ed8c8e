// The APPn and COM markers of a JPEG file, kept so that a page saved again
// as JPEG carries them along, and the APP1 marker that holds an XMP packet.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ie {

class TIOParams;
class TIEMemStream;

// A marker's data length is a 16-bit number.
inline constexpr std::size_t IEMaxMarkerDataLength = 65535;

class TIEMarkerList {
public:
    TIEMarkerList() = default;
    TIEMarkerList(const TIEMarkerList&) = delete;
    TIEMarkerList& operator=(const TIEMarkerList&) = delete;

    int Count() const noexcept { return static_cast<int>(fEntries.size()); }

    // Indexed access; the index must be valid (EIEException otherwise).
    std::uint8_t GetMarkerType(int idx) const;
    std::uint16_t GetMarkerLength(int idx) const;
    const std::uint8_t* GetMarkerData(int idx) const;
    std::span<const std::uint8_t> GetMarkerBytes(int idx) const;
    // A read-only stream over the entry's data, at position 0; valid while
    // the entry is unchanged.
    std::unique_ptr<TIEMemStream> GetMarkerStream(int idx) const;

    int IndexOf(std::uint8_t marker) const noexcept;
    // The data are copied. Data longer than one marker can hold are refused
    // with EIEException: nothing is ever cut short.
    int AddMarker(std::uint8_t marker, const void* data, std::size_t datalen);
    void InsertMarker(int idx, const void* data, std::uint8_t marker, std::size_t datalen);
    void SetMarker(int idx, std::uint8_t marker, const void* data, std::size_t datalen);
    void DeleteMarker(int idx);
    void DeleteMarkerInstances(std::uint8_t markerType);
    void Clear() noexcept { fEntries.clear(); }
    void ClearExcept(std::initializer_list<std::uint8_t> types);
    void Assign(const TIEMarkerList* Source);
    // Orders the entries for writing: by code, ICC profile chunks in
    // sequence, the EXIF block first among the APP1 markers.
    void Sort();

private:
    struct Entry {
        std::uint8_t type = 0;
        std::vector<std::uint8_t> data;
    };
    const Entry& entry(int idx) const;
    static Entry makeEntry(std::uint8_t marker, const void* data, std::size_t datalen);

    std::vector<Entry> fEntries;
};

// The 29-byte signature of an XMP packet in an APP1 marker.
inline constexpr std::string_view IEXMPSignature{"http://ns.adobe.com/xap/1.0/\0", 29};

// The start of the XMP packet inside an APP1 marker's data, or nullptr when
// the data are not an XMP marker.
const std::uint8_t* IEFindXMPPacket(const void* Data, std::size_t Length);
// Stores the packet of an XMP marker in Params.XMP_Info; false (and nothing
// changed) when the data are not an XMP marker.
bool IELoadXMPFromJpegMarker(const void* Data, std::size_t Length, TIOParams& Params);
// The data of an APP1 marker holding Params.XMP_Info.
std::vector<std::uint8_t> IEBuildXMPJpegMarker(const TIOParams& Params);

// The 35-byte signature of a marker holding a piece of extended XMP; behind
// it the part's 32-character name (its MD5 in hexadecimal), its full length
// and the piece's offset in it (32 bits each, big-endian), then the piece.
inline constexpr std::string_view IEXMPExtensionSignature{"http://ns.adobe.com/xmp/extension/\0", 35};
static_assert(IEXMPExtensionSignature.back() == '\0');
bool IEIsXMPExtensionMarker(std::span<const std::uint8_t> data);

// The APP1 markers' data holding an XMP packet of any size: one marker for
// a packet that fits, else the standard packet's and those of the extended
// part's pieces. A packet whose frame no split fits loses what carries no
// data first, each named in dropped: its XML comments, then the length of
// its x:xmptk. None for a packet that no split fits even so.
std::vector<std::vector<std::uint8_t>> IEBuildXMPJpegMarkers(const std::string& packet,
                                                             std::vector<std::string>* dropped = nullptr);

// The XMP of the markers into Params.XMP_Info: the first XMP marker's
// packet, with the extended part it names when the list holds it whole and
// its MD5 matches the name; false when no marker holds XMP.
bool IELoadXMPFromJpegMarkers(const TIEMarkerList& list, TIOParams& Params);

}  // namespace ie
