#include "image/io/iemarkers.h"

#include <algorithm>
#include <cstring>

#include "image/buffer/ieexception.h"
#include "image/buffer/ielists.h"
#include "image/buffer/iestream.h"
#include "image/io/ieexif.h"
#include "image/io/ioparams.h"

namespace ie {

namespace {

constexpr std::uint8_t kAPP1 = 0xE1;
constexpr std::uint8_t kAPP2 = 0xE2;

bool isICCChunk(const std::vector<std::uint8_t>& d) {
    static constexpr char kICC[] = "ICC_PROFILE";  // with its terminating zero
    return d.size() > 13 && std::memcmp(d.data(), kICC, sizeof(kICC)) == 0;
}

}  // namespace

const TIEMarkerList::Entry& TIEMarkerList::entry(int idx) const {
    if (idx < 0 || idx >= Count()) throw EIEException("Marker index out of range");
    return fEntries[static_cast<std::size_t>(idx)];
}

TIEMarkerList::Entry TIEMarkerList::makeEntry(std::uint8_t marker, const void* data, std::size_t datalen) {
    if (datalen > IEMaxMarkerDataLength) throw EIEException("Marker data too long");
    Entry e{marker, {}};
    if (datalen) {
        if (!data) throw EIEException("Marker data missing");
        const auto* p = static_cast<const std::uint8_t*>(data);
        e.data.assign(p, p + datalen);
    }
    return e;
}

std::uint8_t TIEMarkerList::GetMarkerType(int idx) const { return entry(idx).type; }
std::uint16_t TIEMarkerList::GetMarkerLength(int idx) const {
    return static_cast<std::uint16_t>(entry(idx).data.size());
}
const std::uint8_t* TIEMarkerList::GetMarkerData(int idx) const { return entry(idx).data.data(); }
std::span<const std::uint8_t> TIEMarkerList::GetMarkerBytes(int idx) const { return entry(idx).data; }

std::unique_ptr<TIEMemStream> TIEMarkerList::GetMarkerStream(int idx) const {
    const auto& d = entry(idx).data;
    return std::make_unique<TIEMemStream>(d.data(), static_cast<IESize>(d.size()));
}

int TIEMarkerList::IndexOf(std::uint8_t marker) const noexcept {
    for (int i = 0; i < Count(); ++i)
        if (fEntries[static_cast<std::size_t>(i)].type == marker) return i;
    return -1;
}

int TIEMarkerList::AddMarker(std::uint8_t marker, const void* data, std::size_t datalen) {
    fEntries.push_back(makeEntry(marker, data, datalen));
    return Count() - 1;
}

void TIEMarkerList::InsertMarker(int idx, const void* data, std::uint8_t marker, std::size_t datalen) {
    if (idx < 0 || idx > Count()) throw EIEException("Marker index out of range");
    fEntries.insert(fEntries.begin() + idx, makeEntry(marker, data, datalen));
}

void TIEMarkerList::SetMarker(int idx, std::uint8_t marker, const void* data, std::size_t datalen) {
    entry(idx);
    fEntries[static_cast<std::size_t>(idx)] = makeEntry(marker, data, datalen);
}

void TIEMarkerList::DeleteMarker(int idx) {
    entry(idx);
    fEntries.erase(fEntries.begin() + idx);
}

void TIEMarkerList::DeleteMarkerInstances(std::uint8_t markerType) {
    std::erase_if(fEntries, [&](const Entry& e) { return e.type == markerType; });
}

void TIEMarkerList::ClearExcept(std::initializer_list<std::uint8_t> types) {
    std::erase_if(fEntries, [&](const Entry& e) { return std::find(types.begin(), types.end(), e.type) == types.end(); });
}

void TIEMarkerList::Assign(const TIEMarkerList* Source) {
    if (!Source || Source == this) return;
    fEntries = Source->fEntries;
}

void TIEMarkerList::Sort() {
    const int n = Count();
    if (n >= 2) {
        auto compare = [this](int a, int b) {
            const Entry& x = fEntries[static_cast<std::size_t>(a)];
            const Entry& y = fEntries[static_cast<std::size_t>(b)];
            if (x.type == kAPP2 && y.type == kAPP2 && isICCChunk(x.data) && isICCChunk(y.data))
                return int(x.data[12]) - int(y.data[12]);
            return int(x.type) - int(y.type);
        };
        auto swap = [this](int a, int b) {
            std::swap(fEntries[static_cast<std::size_t>(a)], fEntries[static_cast<std::size_t>(b)]);
        };
        IEQuickSort(n, compare, swap);
    }
    const int j = IndexOf(kAPP1);
    if (j < 0) return;
    for (int k = j + 1; k < n; ++k) {
        const Entry& e = fEntries[static_cast<std::size_t>(k)];
        if (e.type == kAPP1 && IEIsEXIFBlock(e.data.data(), e.data.size()))
            std::swap(fEntries[static_cast<std::size_t>(j)], fEntries[static_cast<std::size_t>(k)]);
    }
}

const std::uint8_t* IEFindXMPPacket(const void* Data, std::size_t Length) {
    // Only the first 24 characters of the signature are compared; the packet
    // starts behind the first zero byte of the data.
    if (!Data || Length < 30) return nullptr;
    const auto* p = static_cast<const std::uint8_t*>(Data);
    if (std::memcmp(p, IEXMPSignature.data(), 24) != 0) return nullptr;
    const void* zero = std::memchr(p, 0, Length);
    if (!zero) return nullptr;
    return static_cast<const std::uint8_t*>(zero) + 1;
}

bool IELoadXMPFromJpegMarker(const void* Data, std::size_t Length, TIOParams& Params) {
    const std::uint8_t* packet = IEFindXMPPacket(Data, Length);
    if (!packet) return false;
    const auto* end = static_cast<const std::uint8_t*>(Data) + Length;
    Params.SetXMP_Info(std::string_view(reinterpret_cast<const char*>(packet), static_cast<std::size_t>(end - packet)));
    return true;
}

std::vector<std::uint8_t> IEBuildXMPJpegMarker(const TIOParams& Params) {
    const std::string& xmp = Params.XMP_Info();
    // Sized once and copied into: GCC 12 takes a range insert at the end of
    // the reserved vector for a write past its storage.
    std::vector<std::uint8_t> out(IEXMPSignature.size() + xmp.size());
    std::copy(xmp.begin(), xmp.end(), std::copy(IEXMPSignature.begin(), IEXMPSignature.end(), out.begin()));
    return out;
}

}  // namespace ie
