// Page counting, page deletion and the TIFF content tests.
#include "image/formats/tiff/ietiffpages.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <optional>
#include <span>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include "image/buffer/iepartfile.h"
#include "image/buffer/iesettings.h"
#include "image/buffer/iestreamposition.h"
#include "image/io/ieexif.h"
#include "image/io/ietiffifd.h"
#include "image/io/ietifftags.h"
#include "image/io/ioparams.h"
#include "image/formats/tiff/ietiffexifblock.h"

namespace ie {

namespace {

// Assembles n bytes, least significant first, into a 64-bit value, whichever order the file uses:
// the bytes 01 02 give 513 when little is true and 258 when it is false. n must not exceed 8.
std::uint64_t Load(const std::uint8_t* b, int n, bool little) {
    std::uint64_t v = 0;
    for (int i = 0; i < n; ++i) {
        const std::uint64_t byte = b[little ? i : n - 1 - i];
        v |= byte << (8 * i);
    }
    return v;
}

// The inverse of Load. Bits of v above n bytes are dropped without notice, so a caller whose value
// may be too big has to widen the type (SetValues) or set fFailed (PatchOffset) itself.
void Store(std::uint8_t* b, int n, std::uint64_t v, bool little) {
    for (int i = 0; i < n; ++i) b[little ? i : n - 1 - i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Rebuilds the kept pages of a TIFF file into a memory stream: directories,
// strips and tiles, out-of-line values, and the EXIF, GPS, Interoperability
// and SubIFD directories the pages point to, so that no pointer of a kept
// page leads into the old layout.
class TTIFFCompactor {
public:
    // Offsets inside a TIFF count from its header, which lies at base in the stream; fSize is what
    // remains from there to the stream's end, and 0 when base is at or past the end.
    TTIFFCompactor(TIEStream& src, IESize base) : fSrc(src), fBase(base) {
        const IESize size = src.Size();
        fSize = size > base ? static_cast<std::uint64_t>(size - base) : 0;
        // Pages that share data are rebuilt with a copy each; a file that
        // shares one block many times must not be allowed to explode.
        fBudget = fSize * 4 + (16u << 20);
        // A positive global cap can only lower the budget. Without it, a file of 1 MiB may grow to
        // 4 + 16 = 20 MiB.
        if (const std::int64_t cap = IEGlobalSettings().MaxDecodedBytes(); cap > 0)
            fBudget = std::min(fBudget, static_cast<std::uint64_t>(cap));
    }

    // Returns the pages kept, or nothing when the data cannot be rebuilt.
    std::optional<std::int32_t> Run(const std::int32_t* pages, std::int32_t count) {
        // The list holds the pages to leave out, in ascending order. Run is good for one call per
        // object, since fOut, fCopiedSubs and fFailed are not reset between calls.
        std::uint8_t h[16] = {};
        if (ReadAt(0, h, 8) != 8) return std::nullopt;
        if (!((h[0] == 'I' && h[1] == 'I') || (h[0] == 'M' && h[1] == 'M'))) return std::nullopt;
        fLittle = h[0] == 'I';
        const auto version = Load(h + 2, 2, fLittle);
        fBig = version == 43;
        std::uint64_t link = 0;
        if (fBig) {
            // A BigTIFF header states its offset size, which must be 8, and has its first link at
            // byte 8; a classic header has the link at byte 4.
            if (Load(h + 4, 2, fLittle) != 8 || ReadAt(8, h + 8, 8) != 8) return std::nullopt;
            link = Load(h + 8, 8, fLittle);
            Put(h, 8);
        } else {
            link = Load(h + 4, 4, fLittle);
            Put(h, 4);
        }
        // Position of the link that the next kept directory has to be written into. It starts as
        // the header's link, filled with zeros until PatchOffset sets it.
        IESize slot = fOut.Position();
        PutZeros(FieldSize());

        std::int32_t kept = 0, walked = 0, j = 0;
        std::uint64_t previous = 0;
        std::unordered_set<std::uint64_t> seen;
        // The set of visited offsets ends a chain that loops: with A linking to B and B back to A,
        // the walk stops after two pages. A zero link is the regular end.
        for (std::int32_t i = 0; link != 0 && link != previous && seen.insert(link).second &&
                                 i < TIETIFFIFDReader::MaxDirectories;
             ++i) {
            while (j < count && pages[j] < i) ++j;
            std::uint64_t next = 0;
            // The next link is taken from the source before the page is copied or skipped, so a
            // deleted page still leads on to its successors. An unreadable directory ends the
            // walk, and the pages before it stay.
            if (!ReadLink(link, next)) break;
            ++walked;
            // j moves through the ascending list along with i. The skip above passes over
            // duplicates and negative indexes: with {1, 1, 3}, page 1 matches the first entry, the
            // second is passed at page 2, and page 3 matches the last.
            if (j < count && pages[j] == i) {
                ++j;
            } else {
                IESize dirLink = 0;
                const auto dir = CopyIFD(link, 0, &dirLink, fInject.Source != nullptr && fInject.Page == i);
                if (!dir) break;
                // Links the copy behind the previously kept page, then moves slot to the copy's
                // own link. That link was written as zero, so the last kept page ends the chain
                // without further work.
                PatchOffset(slot, *dir);
                slot = dirLink;
                ++kept;
            }
            previous = link;
            link = next;
        }
        // Data without a single readable page are left as they are.
        if (fFailed || walked == 0) return std::nullopt;
        // Removing every page is no failure: the result is 0 and the output is a header with a
        // zero link. Only an empty optional means that nothing was rebuilt.
        return kept;
    }

    TIEMemoryStream& Output() { return fOut; }

    // While copying page `page`, the listed tags are taken from the
    // directory `source` (another TIFF, in any byte order) instead: present
    // there, they replace the page's own, with the sub-directories they
    // point to; absent there, they are dropped.
    void Inject(std::int32_t page, TIETIFFIFDReader& source, std::span<const std::uint16_t> tags) {
        // Must be called before Run. Only a pointer and a span are stored, so the reader, the
        // stream it reads and the tag array have to live until Run returns.
        fInject = {page, &source, tags};
    }

private:
    // These three sizes are the whole difference between the two layouts. A classic entry is 2 + 2
    // + 4 + 4 = 12 bytes (tag, type, count, value field), a BigTIFF entry 2 + 2 + 8 + 8 = 20.
    int FieldSize() const { return fBig ? 8 : 4; }
    int CountSize() const { return fBig ? 8 : 2; }
    int EntrySize() const { return fBig ? 20 : 12; }

    // Reads at an offset relative to fBase and returns fewer bytes than asked for near the end, 0
    // past it. Callers compare the result with n where a partial value is no use. The limit is
    // taken by subtraction because off + n could overflow for an offset read from a file.
    IESize ReadAt(std::uint64_t off, void* buf, std::uint64_t n) {
        if (off >= fSize) return 0;
        n = std::min(n, fSize - off);
        fSrc.Seek(fBase + static_cast<IESize>(off), soBeginning);
        return fSrc.Read(buf, static_cast<IESize>(n));
    }

    // Writes at the current position of fOut, which every method leaves at the end. A full budget
    // or a short write only sets fFailed; it is never cleared, so callers may go on and test it
    // once later.
    void Put(const void* data, IESize n) {
        if (n <= 0) return;
        if (static_cast<std::uint64_t>(fOut.Size() + n) > fBudget || fOut.Write(data, n) != n) fFailed = true;
    }
    void PutZeros(IESize n) {
        static const std::uint8_t zeros[8] = {};
        while (n > 0) {
            const IESize k = std::min<IESize>(n, 8);
            Put(zeros, k);
            n -= k;
        }
    }
    // Moves to the end and pads to an even offset, as TIFF asks for directories and values: at 13
    // bytes, one zero is added and 14 is returned.
    IESize AlignedEnd() {
        fOut.Seek(0, soEnd);
        if (fOut.Size() & 1) PutZeros(1);
        return fOut.Position();
    }
    // Appends n source bytes at off; bytes beyond the source stay zero.
    void CopyBytes(std::uint64_t off, std::uint64_t n) {
        // The buffer is at most 1 MiB, so a large strip is copied in pieces instead of being held
        // in memory whole.
        std::vector<std::uint8_t> buf(static_cast<std::size_t>(std::min<std::uint64_t>(n, 1u << 20)));
        while (n > 0 && !fFailed) {
            const std::uint64_t k = std::min<std::uint64_t>(n, buf.size());
            const IESize got = ReadAt(off, buf.data(), k);
            // A read that returns a negative count is treated like one of 0 bytes, and the piece
            // becomes all zeros.
            std::fill(buf.begin() + std::max<IESize>(got, 0), buf.begin() + static_cast<std::ptrdiff_t>(k), 0);
            Put(buf.data(), static_cast<IESize>(k));
            off += k;
            n -= k;
        }
    }
    // Overwrites a link that was written earlier as zeros and returns to the former position, so
    // that the next Put appends again. An offset beyond 32 bits cannot be held by a classic file
    // and fails the whole run.
    void PatchOffset(IESize at, std::uint64_t value) {
        std::uint8_t b[8];
        if (!fBig && value > std::numeric_limits<std::uint32_t>::max()) fFailed = true;
        Store(b, FieldSize(), value, fLittle);
        const IESize end = fOut.Position();
        fOut.Seek(at, soBeginning);
        fOut.Write(b, FieldSize());
        fOut.Seek(end, soBeginning);
    }

    // The link that follows the directory at off.
    bool ReadLink(std::uint64_t off, std::uint64_t& next) {
        std::uint8_t b[8] = {};
        if (ReadAt(off, b, static_cast<std::uint64_t>(CountSize())) != CountSize()) return false;
        const std::uint64_t n = Load(b, CountSize(), fLittle);
        const std::uint64_t rest = fSize - off - static_cast<std::uint64_t>(CountSize());
        // The division keeps a huge count from overflowing n * EntrySize(). rest cannot wrap,
        // because the full read above proved that the count field lies inside the data.
        if (n > rest / static_cast<std::uint64_t>(EntrySize())) return false;
        const std::uint64_t at = off + static_cast<std::uint64_t>(CountSize()) + n * EntrySize();
        // The buffer still holds the entry count. Cleared, it gives a link of 0, the end of the
        // chain, when the link would lie past the end of the data.
        std::fill(b, b + 8, 0);
        ReadAt(at, b, static_cast<std::uint64_t>(FieldSize()));
        next = Load(b, FieldSize(), fLittle);
        return true;
    }

    // The integer types that Values accepts for offsets, byte counts and directory pointers.
    // Entries of other types yield no values there.
    static bool IsOffsetType(std::uint16_t t) {
        return t == IETIFF_SHORT || t == IETIFF_LONG || t == IETIFF_IFD || t == IETIFF_LONG8 || t == IETIFF_IFD8;
    }

    // The values of an integer entry (empty when they are not all in the file).
    std::vector<std::uint64_t> Values(const std::uint8_t* e) {
        const auto type = static_cast<std::uint16_t>(Load(e + 2, 2, fLittle));
        const std::uint64_t num = Load(e + 4, FieldSize(), fLittle);
        const int ts = IETIFFTypeSize(type);
        std::vector<std::uint64_t> out;
        // The type test has to come first: it makes sure that ts is not zero before the division.
        // The bound on num limits the allocation below to about the size of the file, whatever
        // count the entry claims.
        if (!IsOffsetType(type) || num == 0 || num > fSize / static_cast<std::uint64_t>(ts) + 1) return out;
        const std::uint64_t len = num * static_cast<std::uint64_t>(ts);
        std::vector<std::uint8_t> raw(static_cast<std::size_t>(len));
        const std::uint8_t* field = e + 4 + FieldSize();
        // Values that fit the field stand in the entry itself: two SHORTs take 4 bytes and are
        // inline in a classic file, while three take 6 and are reached through an offset.
        if (len <= static_cast<std::uint64_t>(FieldSize())) {
            std::memcpy(raw.data(), field, static_cast<std::size_t>(len));
        } else if (ReadAt(Load(field, FieldSize(), fLittle), raw.data(), len) != static_cast<IESize>(len)) {
            return out;
        }
        out.resize(static_cast<std::size_t>(num));
        for (std::size_t i = 0; i < out.size(); ++i) out[i] = Load(raw.data() + i * static_cast<std::size_t>(ts), ts, fLittle);
        return out;
    }

    // Stores integer values into an entry, inline or appended; the type is
    // widened when a value does not fit it.
    void SetValues(std::uint8_t* e, std::uint16_t type, const std::vector<std::uint64_t>& v) {
        const std::uint64_t top = v.empty() ? 0 : *std::max_element(v.begin(), v.end());
        // Copied data can land at a higher offset than before. An offset of 70000 no longer fits
        // SHORT, so the entry becomes LONG; beyond 32 bits it needs an 8-byte type, which a
        // classic file cannot have, and the run fails.
        if (type == IETIFF_SHORT && top > 0xFFFF) type = IETIFF_LONG;
        if ((type == IETIFF_LONG || type == IETIFF_IFD) && top > 0xFFFFFFFFu) {
            if (!fBig) fFailed = true;
            type = type == IETIFF_IFD ? IETIFF_IFD8 : IETIFF_LONG8;
        }
        const int ts = IETIFFTypeSize(type);
        std::vector<std::uint8_t> raw(v.size() * static_cast<std::size_t>(ts));
        for (std::size_t i = 0; i < v.size(); ++i) Store(raw.data() + i * static_cast<std::size_t>(ts), ts, v[i], fLittle);
        PutValue(e, type, v.size(), raw);
    }

    // Sets an entry's type, count and value: inline when it fits the
    // entry, else appended and pointed to.
    void PutValue(std::uint8_t* e, std::uint16_t type, std::uint64_t count, const std::vector<std::uint8_t>& raw) {
        // Changes only the caller's copy of the entry; the directory that will hold it is written
        // later. Longer values are appended to the output at once, which is why they lie before
        // their directory.
        Store(e + 2, 2, type, fLittle);
        Store(e + 4, FieldSize(), count, fLittle);
        std::uint8_t* field = e + 4 + FieldSize();
        // Removes the old offset or value, so that a shorter inline value is followed by zeros and
        // not by leftover bytes.
        std::memset(field, 0, static_cast<std::size_t>(FieldSize()));
        if (raw.size() <= static_cast<std::size_t>(FieldSize())) {
            if (!raw.empty()) std::memcpy(field, raw.data(), raw.size());
        } else {
            const IESize at = AlignedEnd();
            Put(raw.data(), static_cast<IESize>(raw.size()));
            Store(field, FieldSize(), static_cast<std::uint64_t>(at), fLittle);
        }
    }

    // Copies the directory at off with everything it owns; returns its new
    // position and, through linkPos, where its next-directory link lies.
    std::optional<std::uint64_t> CopyIFD(std::uint64_t off, int depth, IESize* linkPos, bool inject = false) {
        // Everything the directory points to is appended first and the directory itself last, when
        // all new offsets are known. The depth limit also ends sub-directories that point back to
        // one another, since fCopiedSubs records a copy only once it is complete.
        if (depth > 4 || fFailed) return std::nullopt;
        std::uint8_t cb[8] = {};
        if (ReadAt(off, cb, static_cast<std::uint64_t>(CountSize())) != CountSize()) return std::nullopt;
        const std::uint64_t n = Load(cb, CountSize(), fLittle);
        if (n > (fSize - off - static_cast<std::uint64_t>(CountSize())) / static_cast<std::uint64_t>(EntrySize()))
            return std::nullopt;
        const auto es = static_cast<std::size_t>(EntrySize());
        std::vector<std::uint8_t> entries(static_cast<std::size_t>(n) * es);
        ReadAt(off + static_cast<std::uint64_t>(CountSize()), entries.data(), entries.size());

        // Collected in a pass of their own because entries ascend by tag: the strip offsets (273)
        // come before their byte counts (279), and the tile offsets (324) before theirs (325).
        std::vector<std::uint64_t> stripCounts, tileCounts;
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint8_t* e = entries.data() + i * es;
            const auto tag = Load(e, 2, fLittle);
            if (tag == IETIFFTAG_STRIPBYTECOUNTS) stripCounts = Values(e);
            if (tag == IETIFFTAG_TILEBYTECOUNTS) tileCounts = Values(e);
        }

        std::vector<std::uint8_t> kept;
        kept.reserve(entries.size());
        for (std::size_t i = 0; i < n && !fFailed; ++i) {
            std::uint8_t e[20];
            std::memcpy(e, entries.data() + i * es, es);
            const auto tag = static_cast<std::uint16_t>(Load(e, 2, fLittle));
            // Dropped here, before the sub-directory branch, so the page's old EXIF and GPS
            // directories are not copied when they are to be replaced.
            if (inject && std::find(fInject.Tags.begin(), fInject.Tags.end(), tag) != fInject.Tags.end()) continue;
            const auto type = static_cast<std::uint16_t>(Load(e + 2, 2, fLittle));
            const std::uint64_t num = Load(e + 4, FieldSize(), fLittle);
            const int ts = IETIFFTypeSize(type);
            std::uint8_t* field = e + 4 + FieldSize();
            // An unknown type has size 0; it counts as out of line, which avoids the division and
            // gets the entry dropped below. One RATIONAL in a classic file gives 4 / 8 = 0, and 1
            // > 0 sends it out of line too.
            const bool outOfLine = ts == 0 || num > static_cast<std::uint64_t>(FieldSize() / ts);
            if (tag == IETIFFTAG_STRIPOFFSETS || tag == IETIFFTAG_TILEOFFSETS) {
                auto offsets = Values(e);
                const auto& counts = tag == IETIFFTAG_STRIPOFFSETS ? stripCounts : tileCounts;
                for (std::size_t k = 0; k < offsets.size(); ++k) {
                    const std::uint64_t c = k < counts.size() ? counts[k] : 0;
                    // Limits the copy to bytes that lie in the source, so a damaged byte count
                    // cannot fill the output with zeros.
                    const std::uint64_t avail = offsets[k] < fSize ? fSize - offsets[k] : 0;
                    const IESize at = fOut.Position();
                    CopyBytes(offsets[k], std::min(c, avail));
                    offsets[k] = static_cast<std::uint64_t>(at);
                }
                // Done after the loop, because a long offset array is itself appended to the
                // output and must not come between the strips.
                if (!offsets.empty()) SetValues(e, type, offsets);
            } else if (tag == IETIFFTAG_EXIFIFD || tag == IETIFFTAG_GPSIFD || tag == IETIFFTAG_INTEROPIFD ||
                       tag == IETIFFTAG_SUBIFD) {
                // Sub-directories travel with the page; a pointer that leads
                // nowhere readable is dropped rather than left dangling.
                auto subs = Values(e);
                std::vector<std::uint64_t> moved;
                for (std::uint64_t s : subs)
                    if (auto d = CopySubIFD(s, depth + 1)) moved.push_back(*d);
                // Skips the insertion at the end of the loop, so the entry disappears. If only
                // some of the pointers could be followed, the entry stays with a smaller count.
                if (moved.empty()) continue;
                SetValues(e, type, moved);
            } else if (outOfLine) {
                const std::uint64_t len = num * static_cast<std::uint64_t>(ts);
                // num is tested against fSize because the product above may have wrapped for a
                // huge count. A value that starts in the file and runs past its end is still kept,
                // its tail filled with zeros by CopyBytes.
                if (ts == 0 || num > fSize || len > fSize + 8) continue;  // no such value in the file
                const std::uint64_t from = Load(field, FieldSize(), fLittle);
                const IESize at = AlignedEnd();
                // The bytes need no conversion: the output keeps the byte order and the layout of
                // the source header.
                CopyBytes(from, len);
                Store(field, FieldSize(), static_cast<std::uint64_t>(at), fLittle);
            }
            kept.insert(kept.end(), e, e + es);
        }
        if (inject) {
            // The replacements are added behind the page's own entries, hence the sort that
            // follows. A tag that the source lacks, or whose value cannot be read, adds nothing.
            for (const std::uint16_t tag : fInject.Tags) {
                const std::int32_t k = fInject.Source->FindTAG(tag);
                std::uint8_t e[20] = {};
                if (k >= 0 && ForeignEntry(*fInject.Source, k, 0, e)) kept.insert(kept.end(), e, e + es);
            }
            SortEntries(kept);
        }
        if (fFailed) return std::nullopt;
        const IESize at = AlignedEnd();
        std::uint8_t countBytes[8];
        Store(countBytes, CountSize(), kept.size() / es, fLittle);
        Put(countBytes, CountSize());
        Put(kept.data(), static_cast<IESize>(kept.size()));
        // Noted before the zeros are written, so Run can patch this link later. Sub-directories
        // pass no linkPos and keep a link of 0.
        if (linkPos) *linkPos = fOut.Position();
        PutZeros(FieldSize());
        if (!fBig && static_cast<std::uint64_t>(at) > std::numeric_limits<std::uint32_t>::max()) fFailed = true;
        if (fFailed) return std::nullopt;
        return static_cast<std::uint64_t>(at);
    }

    // A sub-directory is copied once however many entries point to it (a
    // SubIFD array may list one directory thousands of times); later
    // pointers share the copy, unless it was cut shorter by its depth.
    std::optional<std::uint64_t> CopySubIFD(std::uint64_t off, int depth) {
        // A copy is reused only if it was made at the same depth or nearer the page. One made at
        // depth 3 can hold just one further level, depth 4; a pointer found at depth 1 may reach
        // deeper, so it gets a fresh copy that replaces the recorded one.
        if (const auto it = fCopiedSubs.find(off); it != fCopiedSubs.end() && it->second.depth <= depth)
            return it->second.at;
        const auto d = CopyIFD(off, depth, nullptr);
        if (d) fCopiedSubs[off] = {*d, depth};
        return d;
    }

    // Entries ascending by tag, as readers expect.
    void SortEntries(std::vector<std::uint8_t>& entries) const {
        // Cuts the block into whole entries, sorts them by tag in the file's byte order and joins
        // them again. The sort is stable, so entries with the same tag keep their order.
        const auto es = static_cast<std::size_t>(EntrySize());
        std::vector<std::vector<std::uint8_t>> list;
        for (std::size_t at = 0; at + es <= entries.size(); at += es)
            list.emplace_back(entries.begin() + static_cast<std::ptrdiff_t>(at),
                              entries.begin() + static_cast<std::ptrdiff_t>(at + es));
        std::stable_sort(list.begin(), list.end(), [this](const auto& a, const auto& b) {
            return Load(a.data(), 2, fLittle) < Load(b.data(), 2, fLittle);
        });
        entries.clear();
        for (const auto& e : list) entries.insert(entries.end(), e.begin(), e.end());
    }

    // Entry k of a directory of another TIFF, its value in this file's
    // byte order and form (appended when it does not fit the entry); the
    // EXIF, GPS and Interoperability directories it points to are copied
    // whole. False when the value is not all in the other file.
    bool ForeignEntry(TIETIFFIFDReader& r, std::int32_t k, int depth, std::uint8_t* e) {
        // e must come in zeroed with room for 20 bytes. Values are decoded by the other reader and
        // stored anew, so the two files may differ in byte order and in classic or BigTIFF form.
        const std::uint16_t tag = r.Entries()[static_cast<std::size_t>(k)].IdTag;
        const std::uint16_t type = r.GetDataType(k);
        Store(e, 2, tag, fLittle);
        if (tag == IETIFFTAG_EXIFIFD || tag == IETIFFTAG_GPSIFD || tag == IETIFFTAG_INTEROPIFD) {
            // Ends directories that point to each other. The usual nesting stays within it: the
            // EXIF pointer is met at depth 0 and the Interoperability pointer at depth 1.
            if (depth > 2) return false;
            TIETIFFIFDReader sub;
            sub.Assign(r);
            std::int32_t n = 0;
            if (!sub.ReadIFD(0, static_cast<std::uint64_t>(r.GetItem(k, 0)), n)) return false;
            std::vector<std::uint8_t> entries;
            const auto es = static_cast<std::size_t>(EntrySize());
            // Each nested entry appends its long values as it is built, so the directory can be
            // written only after this loop. An entry that cannot be read is left out without
            // giving up the rest.
            for (std::int32_t j = 0; j < static_cast<std::int32_t>(sub.Entries().size()) && !fFailed; ++j) {
                std::uint8_t se[20] = {};
                if (ForeignEntry(sub, j, depth + 1, se)) entries.insert(entries.end(), se, se + es);
            }
            SortEntries(entries);
            const IESize at = AlignedEnd();
            std::uint8_t countBytes[8];
            Store(countBytes, CountSize(), entries.size() / es, fLittle);
            Put(countBytes, CountSize());
            Put(entries.data(), static_cast<IESize>(entries.size()));
            PutZeros(FieldSize());
            // LONG is only the starting type; SetValues widens it when the directory lies beyond
            // 32 bits in a BigTIFF file.
            SetValues(e, IETIFF_LONG, {static_cast<std::uint64_t>(at)});
            return !fFailed;
        }
        std::vector<std::int64_t> items;
        const int ts = IETIFFTypeSize(type);
        if (ts == 0 || !r.ReadElements(k, items)) return false;
        std::vector<std::uint8_t> raw(items.size() * static_cast<std::size_t>(ts));
        for (std::size_t i = 0; i < items.size(); ++i) {
            std::uint8_t* d = raw.data() + i * static_cast<std::size_t>(ts);
            const auto v = static_cast<std::uint64_t>(items[i]);
            // ReadElements packs the pair into one number, numerator in the low half: 72/1 is
            // 0x100000048. Stored as a single 8-byte value in a big-endian file, the denominator
            // would come first.
            if (type == IETIFF_RATIONAL || type == IETIFF_SRATIONAL) {
                // Numerator and denominator are two numbers of their own.
                Store(d, 4, v & 0xFFFFFFFFu, fLittle);
                Store(d + 4, 4, v >> 32, fLittle);
            } else {
                // Negative values survive the cut to ts bytes, as two's complement keeps its low
                // bytes: -2 as a 16-bit value is FFFE.
                Store(d, ts, v, fLittle);
            }
        }
        PutValue(e, type, items.size(), raw);
        return !fFailed;
    }

    // With Page at -1 and no Source, no page matches, so a plain deletion runs through the same
    // code without replacing anything.
    struct TInjection {
        std::int32_t Page = -1;
        TIETIFFIFDReader* Source = nullptr;
        std::span<const std::uint16_t> Tags;
    };

    // at is the directory's offset in the output, while the map's key is its offset in the source.
    struct TCopiedSub {
        std::uint64_t at;
        int depth;
    };

    TInjection fInject;
    std::unordered_map<std::uint64_t, TCopiedSub> fCopiedSubs;
    TIEStream& fSrc;
    IESize fBase;
    std::uint64_t fSize = 0;
    std::uint64_t fBudget = 0;
    bool fLittle = true;
    bool fBig = false;
    // Set by a full budget, a short write or an offset too big for a classic file. Once it is set
    // Run returns nothing, so a half-built fOut is not handed on.
    bool fFailed = false;
    TIEMemoryStream fOut;
};

}  // namespace

std::int32_t IETIFFCountPages(TIEStream& Stream) {
    TIEStreamPositionKeeper keep(Stream);
    return IETIFFCountIFDs(Stream);
}

std::int32_t IETIFFDeletePages(TIEStream& Stream, const std::int32_t* Pages, std::int32_t Count) {
    const IESize start = Stream.Position();
    TTIFFCompactor compactor(Stream, start);
    // The whole result is built in memory before the first write, because the source is the very
    // stream that gets overwritten. A negative Count is taken as an empty list, which still
    // compacts the file.
    const auto kept = compactor.Run(Pages, std::max(Count, 0));
    if (!kept) {
        Stream.Seek(start, soBeginning);
        return 0;
    }
    TIEMemoryStream& out = compactor.Output();
    Stream.Seek(start, soBeginning);
    Stream.WriteBuffer(out.Memory(), out.Size());
    // Cuts off what is left of the old, usually longer data. Whatever followed the TIFF in the
    // stream goes with it.
    Stream.SetSize(start + out.Size());
    Stream.Seek(start + out.Size(), soBeginning);
    return *kept;
}

std::int32_t IETIFFDeletePage(TIEStream& Stream, std::int32_t PageIndex) {
    return IETIFFDeletePages(Stream, &PageIndex, 1);
}

std::int32_t IEDeleteTIFFFilePages(const std::string& FileName, const std::vector<std::int32_t>& Pages) {
    // Run walks the list once beside the page chain, so it must ascend; callers may pass any order
    // and repeat indexes.
    std::vector<std::int32_t> sorted = Pages;
    std::sort(sorted.begin(), sorted.end());
    std::optional<std::int32_t> kept;
    TIEMemoryStream rebuilt;
    {
        // The block closes the source before IEReplaceFile puts the new file in its place.
        TIEWideFileStream source(FileName, fmOpenRead | fmShareDenyWrite);
        TTIFFCompactor compactor(source, 0);
        kept = compactor.Run(sorted.data(), static_cast<std::int32_t>(sorted.size()));
        if (!kept) return 0;
        // Keep only the result, not the compactor's buffers, while writing.
        TIEMemoryStream& out = compactor.Output();
        rebuilt.WriteBuffer(out.Memory(), out.Size());
    }
    IEReplaceFile(FileName, rebuilt.Memory(), rebuilt.Size());
    return *kept;
}

void IEReplaceFile(const std::string& FileName, const void* Data, IESize Size) {
    // Rejected before the cast below, which would turn a negative size into an enormous one.
    if (Size < 0) throw EWriteError("Cannot replace file \"" + FileName + "\". " + IEErrorText(EINVAL));
    if (const int err = IEWriteWholeFile(FileName, Data, static_cast<std::size_t>(Size)))
        throw EWriteError("Cannot replace file \"" + FileName + "\". " + IEErrorText(err));
}

std::int32_t IEDeleteTIFFFilePage(const std::string& FileName, std::int32_t PageIndex) {
    return IEDeleteTIFFFilePages(FileName, {PageIndex});
}

namespace {

// The tags of the EXIF block that replace a page's own, in this order.
// clang-format off
constexpr std::uint16_t kInjectedTags[] = {
    IETIFFTAG_MAKE, IETIFFTAG_MODEL, IETIFFTAG_DATETIME, IETIFFTAG_ORIENTATION, IETIFFTAG_XRESOLUTION,
    IETIFFTAG_YRESOLUTION, IETIFFTAG_RESOLUTIONUNIT, IETIFFTAG_SOFTWARE, IETIFFTAG_ARTIST,
    IETIFFTAG_WHITEPOINT, IETIFFTAG_YCBCRPOSITIONING, IETIFFTAG_PRIMARYCHROMATICITIES,
    IETIFFTAG_YCBCRCOEFFICIENTS, IETIFFTAG_REFERENCEBLACKWHITE, IETIFFTAG_COPYRIGHT, IETIFFTAG_RATING,
    IETIFFTAG_XPTITLE, IETIFFTAG_XPCOMMENT, IETIFFTAG_XPAUTHOR, IETIFFTAG_XPKEYWORDS, IETIFFTAG_XPSUBJECT,
    IETIFFTAG_EXIFIFD, IETIFFTAG_GPSIFD,
};
// clang-format on

// The target rebuilt with page PageIndex carrying the EXIF data of Params;
// false when the target is not TIFF.
bool Injected(TIEStream& Input, std::int32_t PageIndex, TIOParams& Params, std::vector<std::uint8_t>& out) {
    // Only page 0 of the block is used: a thumbnail would be coded for
    // nothing.
    TIOParams fields;
    IECopyEXIF(Params, fields, false);
    const std::vector<std::uint8_t> block = IESaveEXIFToBuffer(fields, false);
    // The block, this stream and the reader stay in scope until Run has returned, since the
    // compactor fetches the new values through them while it copies the page.
    TIEMemStream blockStream(block.data(), static_cast<IESize>(block.size()));
    TIETIFFIFDReader source;
    std::int32_t pages = 0;
    if (!IETIFFOpenIFDReader(blockStream, pages, 0, source)) return false;

    const IESize start = Input.Position();
    TTIFFCompactor compactor(Input, start);
    compactor.Inject(PageIndex, source, kInjectedTags);
    // An empty list deletes nothing: each page is copied, and the one numbered PageIndex takes its
    // listed tags from the block.
    const auto kept = compactor.Run(nullptr, 0);
    Input.Seek(start, soBeginning);
    if (!kept) return false;
    TIEMemoryStream& rebuilt = compactor.Output();
    out.assign(rebuilt.Memory(), rebuilt.Memory() + rebuilt.Size());
    return true;
}

}  // namespace

bool IETIFFInjectEXIF(TIEStream& Input, TIEStream& Output, std::int32_t PageIndex, TIOParams& Params) {
    const IESize start = Input.Position();
    std::vector<std::uint8_t> out;
    if (!Injected(Input, PageIndex, Params, out)) return false;
    const auto size = static_cast<IESize>(out.size());
    // Writing over the input is possible because out already holds the complete result. Only here
    // is the stream cut; a separate Output is written at its current position and keeps any bytes
    // beyond.
    if (&Output == &Input) {
        Output.Seek(start, soBeginning);
        Output.WriteBuffer(out.data(), size);
        Output.SetSize(start + size);
    } else {
        Output.WriteBuffer(out.data(), size);
    }
    return true;
}

bool IETIFFInjectEXIF(const std::string& InputFile, const std::string& OutputFile, std::int32_t PageIndex,
                      TIOParams& Params) {
    std::vector<std::uint8_t> out;
    {
        TIEWideFileStream input(InputFile, fmOpenRead | fmShareDenyWrite);
        if (!Injected(input, PageIndex, Params, out)) return false;
    }
    // Reached only after a successful rebuild and with the input closed, so a failed one leaves
    // OutputFile untouched.
    IEReplaceFile(OutputFile, out.data(), static_cast<IESize>(out.size()));
    return true;
}

}  // namespace ie
