/*
 * Keeps the marker segments of a JPEG file as an ordered list of type and data, and moves XMP
 * between such segments and a parameter set. Data passes through one length check on its way into
 * the list, and indexes are checked before an entry is used. XMP too large for one segment is
 * written as a standard packet plus numbered pieces of an extended part, named by its MD5. Reading
 * goes the other way: it takes the first standard packet, gathers the pieces that carry the name
 * the packet gives, and merges them only when they cover the whole part.
 */
#include "image/io/iemarkers.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>

#include <nettle/md5.h>

#include "image/buffer/ieexception.h"
#include "image/buffer/ielists.h"
#include "image/buffer/iestream.h"
#include "image/io/ieexif.h"
#include "image/io/iexmpedit.h"
#include "image/io/ioparams.h"

namespace ie {

namespace {

constexpr std::uint8_t kAPP1 = 0xE1;
constexpr std::uint8_t kAPP2 = 0xE2;

// Sized once and copied into: GCC 12 takes a range insert at the end of
// the reserved vector for a write past its storage.
std::vector<std::uint8_t> Framed(std::string_view signature, std::string_view body) {
    std::vector<std::uint8_t> out(signature.size() + body.size());
    // The inner copy runs first and returns the position behind the signature, where the body then
    // starts.
    std::copy(body.begin(), body.end(), std::copy(signature.begin(), signature.end(), out.begin()));
    return out;
}

bool isICCChunk(const std::vector<std::uint8_t>& d) {
    static constexpr char kICC[] = "ICC_PROFILE";  // with its terminating zero
    // At least 14 bytes: the 12 of the signature with its zero, then the chunk number and the
    // chunk count. Sort() relies on this when it reads byte 12.
    return d.size() > 13 && std::memcmp(d.data(), kICC, sizeof(kICC)) == 0;
}

}  // namespace

const TIEMarkerList::Entry& TIEMarkerList::entry(int idx) const {
    if (idx < 0 || idx >= Count()) throw EIEException("Marker index out of range");
    return fEntries[static_cast<std::size_t>(idx)];
}

// Both Add and Insert build the entry here before they touch the list, so bad arguments throw and
// leave it unchanged.
TIEMarkerList::Entry TIEMarkerList::makeEntry(std::uint8_t marker, const void* data, std::size_t datalen) {
    if (datalen > IEMaxMarkerDataLength) throw EIEException("Marker data too long");
    Entry e{marker, {}};
    if (datalen) {
        // A null pointer is accepted for a marker without data.
        if (!data) throw EIEException("Marker data missing");
        const auto* p = static_cast<const std::uint8_t*>(data);
        e.data.assign(p, p + datalen);
    }
    return e;
}

std::uint8_t TIEMarkerList::GetMarkerType(int idx) const { return entry(idx).type; }
std::uint16_t TIEMarkerList::GetMarkerLength(int idx) const {
    // The cast keeps the full length as long as IEMaxMarkerDataLength fits in 16 bits.
    return static_cast<std::uint16_t>(entry(idx).data.size());
}
// Points into the list's own storage, so it must not be used once that entry has been replaced or
// deleted.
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
    // An idx equal to Count() appends.
    if (idx < 0 || idx > Count()) throw EIEException("Marker index out of range");
    fEntries.insert(fEntries.begin() + idx, makeEntry(marker, data, datalen));
}

void TIEMarkerList::SetMarker(int idx, std::uint8_t marker, const void* data, std::size_t datalen) {
    // Checks the index before the unchecked access below.
    entry(idx);
    // The new entry is complete before the old one goes, so data may point into the very entry
    // being replaced.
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
    // Keeps the remaining entries in their order; an empty list of types removes everything.
    std::erase_if(fEntries, [&](const Entry& e) { return std::find(types.begin(), types.end(), e.type) == types.end(); });
}

void TIEMarkerList::Assign(const TIEMarkerList* Source) {
    if (!Source || Source == this) return;
    fEntries = Source->fEntries;
}

// Orders by marker type, and chunks of an ICC profile by their chunk number, because the profile
// is put together in that order. Afterwards an EXIF block is brought to the front of the APP1
// markers, which XMP shares with it.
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
    // After sorting, this is the start of the APP1 group. Swapping inside the group leaves the
    // order of the types intact.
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
    // When the zero is the last byte, the result points just past the data and the packet is
    // empty.
    const void* zero = std::memchr(p, 0, Length);
    if (!zero) return nullptr;
    return static_cast<const std::uint8_t*>(zero) + 1;
}

bool IELoadXMPFromJpegMarker(const void* Data, std::size_t Length, TIOParams& Params) {
    const std::uint8_t* packet = IEFindXMPPacket(Data, Length);
    if (!packet) return false;
    // The packet runs to the end of the marker, including any padding it carries. On a false
    // return Params is untouched.
    const auto* end = static_cast<const std::uint8_t*>(Data) + Length;
    Params.SetXMP_Info(std::string_view(reinterpret_cast<const char*>(packet), static_cast<std::size_t>(end - packet)));
    return true;
}

// Puts the whole packet into one marker with no check of its size; IEBuildXMPJpegMarkers is the
// one that splits.
std::vector<std::uint8_t> IEBuildXMPJpegMarker(const TIOParams& Params) {
    return Framed(IEXMPSignature, Params.XMP_Info());
}

namespace {

// A JPEG marker's length field counts itself: 65533 bytes of data at most.
constexpr std::size_t kMaxSegmentData = 65533;
// The standard packet's room, and the piece each extension marker carries,
// as XMP's own writers size them.
constexpr std::size_t kMaxStandardPacket = 65502;
constexpr std::size_t kExtensionPiece = 65400;
constexpr std::size_t kGuidLength = 32;
// Behind signature and name come two four-byte numbers: the full length of the extended part and
// the offset of this piece.
constexpr std::size_t kExtensionHeader = IEXMPExtensionSignature.size() + kGuidLength + 8;
// Raising one of the sizes above past what a segment can hold fails here at compile time.
static_assert(kExtensionHeader + kExtensionPiece <= kMaxSegmentData);
static_assert(IEXMPSignature.size() + kMaxStandardPacket <= kMaxSegmentData);

// Gives 32 upper-case digits for the 16 bytes of the digest, which is what kGuidLength expects.
// Names are compared byte by byte, so the case matters.
std::string Md5Hex(std::string_view data) {
    md5_ctx ctx;
    md5_init(&ctx);
    md5_update(&ctx, data.size(), reinterpret_cast<const std::uint8_t*>(data.data()));
    std::uint8_t digest[MD5_DIGEST_SIZE];
    md5_digest(&ctx, sizeof(digest), digest);
    std::string hex;
    for (const std::uint8_t b : digest) {
        char two[3];
        std::snprintf(two, sizeof(two), "%02X", b);
        hex += two;
    }
    return hex;
}

void Put32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

std::uint32_t Get32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// The extended part named guid, gathered from the pieces the list holds:
// whole when they cover its stated length (its MD5 then told apart from
// its name), else what they hold of it.
struct TGathered {
    std::string Part;
    bool Whole = false, Named = false;
    std::size_t Held = 0, Full = 0;
};
// Scans the whole list, so the pieces may come in any order and before or after the standard
// packet. The name is compared over 32 bytes, so guid must be at least that long.
TGathered GatherExtended(const TIEMarkerList& list, const std::string& guid) {
    TGathered g;
    std::uint32_t full = 0;
    std::map<std::uint32_t, std::span<const std::uint8_t>> pieces;
    std::size_t held = 0;
    for (int i = 0; i < list.Count(); ++i) {
        const std::span<const std::uint8_t> d = list.GetMarkerBytes(i);
        if (list.GetMarkerType(i) != kAPP1 || !IEIsXMPExtensionMarker(d) ||
            std::memcmp(d.data() + IEXMPExtensionSignature.size(), guid.data(), kGuidLength) != 0)
            continue;
        const std::uint8_t* n = d.data() + IEXMPExtensionSignature.size() + kGuidLength;
        // The first piece sets the full length, and a later one that states another ends the
        // gathering.
        if (pieces.empty()) full = Get32(n);
        const std::uint32_t offset = Get32(n + 4);
        const std::span<const std::uint8_t> piece = d.subspan(kExtensionHeader);
        // The offset is tested before the subtraction, which would wrap around otherwise. Past
        // this line a piece lies within the full length, so the copy below needs no check.
        // Returning here leaves Held and Full at 0.
        if (Get32(n) != full || offset > full || piece.size() > full - offset) return g;
        // Of two pieces with the same offset the first is kept, and a repeated one adds nothing to
        // held.
        if (pieces.emplace(offset, piece).second) held += piece.size();
    }
    g.Full = full;
    // Overlapping pieces can add up to more than the whole, so the sum is capped.
    g.Held = std::min<std::size_t>(held, full);
    // Only pieces that reach the full length are worth a buffer of it.
    if (pieces.empty() || held < full) return g;
    std::string part(full, '\0');
    // The map yields the pieces by offset, so one running end finds every gap. With a full length
    // of 100, pieces 0 to 60 and 50 to 100 cover it all; pieces 0 to 60, 10 to 60 and 70 to 100
    // add up to 140 bytes but stop at 60.
    std::size_t covered = 0;
    for (const auto& [offset, piece] : pieces) {
        if (offset > covered) {
            g.Held = covered;
            return g;
        }
        std::copy(piece.begin(), piece.end(), part.begin() + offset);
        covered = std::max<std::size_t>(covered, offset + piece.size());
    }
    if (covered != full) return g;
    g.Whole = true;
    // A wrong MD5 does not reject the part; the caller only reports it.
    g.Named = Md5Hex(part) == guid;
    g.Part = std::move(part);
    return g;
}

}  // namespace

bool IEIsXMPExtensionMarker(std::span<const std::uint8_t> data) {
    // The size is tested first, and it covers the full header, so GatherExtended can read the name
    // and both numbers without further checks.
    return data.size() >= kExtensionHeader &&
           std::memcmp(data.data(), IEXMPExtensionSignature.data(), IEXMPExtensionSignature.size()) == 0;
}

std::vector<std::vector<std::uint8_t>> IEBuildXMPJpegMarkers(const std::string& packet,
                                                             std::vector<std::string>* dropped) {
    // Tries the packet as it is, then without comments, then with a shortened toolkit name as
    // well, and stops at the first form that splits. A loss is noted only when the step really
    // made the packet smaller.
    std::optional<TIEXMPSplit> split = IEXMPSplit(packet, kMaxStandardPacket, &Md5Hex);
    std::vector<std::string> lost;
    std::string lean = packet;
    if (!split) {
        if (std::string bare = IEXMPWithoutComments(lean); bare.size() != lean.size()) {
            lost.push_back("the XMP packet's XML comments");
            lean = std::move(bare);
            split = IEXMPSplit(lean, kMaxStandardPacket, &Md5Hex);
        }
    }
    // The toolkit's name, as a reader shows it, needs no more.
    constexpr std::size_t kToolkitName = 256;
    if (!split) {
        if (std::string shorter = IEXMPShortToolkit(lean, kToolkitName); shorter.size() != lean.size()) {
            // The old length is worked out from the cut: 744 bytes removed with 256 kept are
            // reported as 1000.
            lost.push_back("all but " + std::to_string(kToolkitName) + " bytes of the XMP packet's x:xmptk of " +
                           std::to_string(lean.size() - shorter.size() + kToolkitName));
            lean = std::move(shorter);
            split = IEXMPSplit(lean, kMaxStandardPacket, &Md5Hex);
        }
    }
    std::vector<std::vector<std::uint8_t>> markers;
    // An empty result means that no form fitted; dropped is then left as it was.
    if (!split) return markers;
    if (dropped != nullptr) *dropped = std::move(lost);
    markers.push_back(Framed(IEXMPSignature, split->Standard));
    const std::string& ext = split->Extended;
    if (ext.empty()) return markers;
    // Length and offset are 32-bit fields, so a longer part cannot be described.
    if (ext.size() > 0xFFFFFFFFu) return {};
    const std::string guid = Md5Hex(ext);
    // A part of 150000 bytes gives pieces at offsets 0, 65400 and 130800, the last with 19200
    // bytes.
    for (std::size_t offset = 0; offset < ext.size(); offset += kExtensionPiece) {
        const std::size_t n = std::min(kExtensionPiece, ext.size() - offset);
        std::vector<std::uint8_t> m(kExtensionHeader + n);
        std::copy(IEXMPExtensionSignature.begin(), IEXMPExtensionSignature.end(), m.begin());
        std::copy(guid.begin(), guid.end(), m.begin() + IEXMPExtensionSignature.size());
        // The full length is repeated in each piece, and GatherExtended insists that they agree.
        Put32(m, IEXMPExtensionSignature.size() + kGuidLength, static_cast<std::uint32_t>(ext.size()));
        Put32(m, IEXMPExtensionSignature.size() + kGuidLength + 4, static_cast<std::uint32_t>(offset));
        std::copy(ext.begin() + static_cast<std::ptrdiff_t>(offset),
                  ext.begin() + static_cast<std::ptrdiff_t>(offset + n), m.begin() + kExtensionHeader);
        markers.push_back(std::move(m));
    }
    return markers;
}

bool IELoadXMPFromJpegMarkers(const TIEMarkerList& list, TIOParams& Params) {
    for (int i = 0; i < list.Count(); ++i) {
        if (list.GetMarkerType(i) != kAPP1 ||
            !IELoadXMPFromJpegMarker(list.GetMarkerData(i), list.GetMarkerLength(i), Params))
            continue;
        // Removes a note left by an earlier read before this one can set its own.
        Params.SetXMP_ReadNote("");
        const std::string guid = IEXMPExtendedGuid(Params.XMP_Info());
        // The packet names no extended part, so it is complete by itself.
        if (guid.empty()) return true;
        const TGathered g = GatherExtended(list, guid);
        if (g.Whole) {
            // Every piece is there: the data are carried, whatever the name.
            Params.SetXMP_Info(IEXMPMerge(Params.XMP_Info(), g.Part));
            if (!g.Named) Params.SetXMP_ReadNote("extended XMP whose MD5 is not its name " + guid + " carried whole");
            return true;
        }
        // The standard packet stays, naming no part that does not come with it.
        std::string standard = Params.XMP_Info();
        // Left in place, the property would promise a part that is no longer there when the packet
        // is written again.
        IEXMPRemoveProperty(standard, "xmpNote:HasExtendedXMP");
        Params.SetXMP_Info(standard);
        Params.SetXMP_ReadNote("extended XMP " + guid + " left out: its pieces hold " + std::to_string(g.Held) +
                               " of its " + std::to_string(g.Full) + " bytes");
        return true;
    }
    // No marker held a standard packet; Params keeps its XMP and its note.
    return false;
}

}  // namespace ie
