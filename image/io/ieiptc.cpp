/*
 * Parses, edits and writes IPTC records, and gives TIOParams text access to them by record and
 * dataset number. Loading finds the record stream, inside a Photoshop resource block or bare, and
 * copies each value into the list, so the input buffer is not needed afterwards. Values stay as
 * raw bytes; they become UTF-8 text on the way out and go back to the list's own character set on
 * the way in, and a record in the list itself decides which set that is. Edits raise a shared
 * changed flag, which a completed load lowers again. The TIOParams methods treat keywords as a
 * repeated field and work on the first match for the others.
 */
#include "image/io/ieiptc.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "image/buffer/ieexception.h"
#include "image/buffer/ietext.h"
#include "image/io/ioparams.h"

namespace ie {

namespace {

// First byte of a record. Behind it come the record number, the dataset number, a two-byte length
// and the value.
constexpr std::uint8_t kTag = 0x1C;
constexpr std::string_view kPhotoshopHeader = "Photoshop 3.0";
// The loader's search pattern spells this id out as its last two bytes, so the two must change
// together.
constexpr std::uint16_t kIPTCResourceId = 0x0404;
// Values of this length or more need the extended length form.
constexpr std::size_t kExtendedLength = 32768;

void putBE16(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}
void putBE32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    putBE16(out, v >> 16);
    putBE16(out, v & 0xFFFF);
}
// The bytes are widened to unsigned before the shift, since a first byte of 0x80 or more shifted
// by 24 as a signed int would not fit. The caller makes sure that four bytes are there.
std::uint32_t getBE32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

bool startsWith(std::span<const std::uint8_t> b, std::string_view s) {
    return b.size() >= s.size() && std::memcmp(b.data(), s.data(), s.size()) == 0;
}

// Offset just behind the header "Photoshop 3.0" and its terminating zero,
// or 0 when the block does not start with it.
std::size_t skipPhotoshopHeader(std::span<const std::uint8_t> b) {
    if (!startsWith(b, kPhotoshopHeader)) return 0;
    std::size_t i = kPhotoshopHeader.size();
    // The terminating zero is optional: the offset is 14 with it and 13 without.
    if (i < b.size() && b[i] == 0) ++i;
    return i;
}

// Reads the resource whose "8BIM" signature starts at pos. On success pos
// moves to the next resource (data padded to an even length).
bool readResource(std::span<const std::uint8_t> b, std::size_t& pos, TIEPhotoshopResource& res) {
    const std::uint64_t n = b.size();
    std::uint64_t i = pos;
    // Seven bytes cover the signature, the id and the length byte of the name. The subtraction is
    // unsigned, so pos must not lie beyond the end of b; both callers keep to that.
    if (n - i < 7 || std::memcmp(b.data() + i, "8BIM", 4) != 0) return false;
    res.id = static_cast<std::uint16_t>((b[i + 4] << 8) | b[i + 5]);
    i += 6;
    // Pascal name, padded so that length byte and text are even together.
    std::uint64_t nameLen = b[i];
    // The length byte counts towards the padding: an empty name takes 2 bytes, a name of 3
    // characters takes 4 and one of 4 characters takes 6.
    nameLen += 1;
    nameLen += nameLen & 1;
    if (n - i < nameLen) return false;
    i += nameLen;
    if (n - i < 4) return false;
    const std::uint64_t size = getBE32(b.data() + i);
    i += 4;
    // Comparing with what remains, rather than adding size to i first, keeps a huge stated size
    // from mattering.
    if (n - i < size) return false;
    // The span points into b and holds no copy, so it is valid only as long as the caller's block.
    res.data = b.subspan(static_cast<std::size_t>(i), static_cast<std::size_t>(size));
    i += size;
    // The last resource of a block may lack its padding byte and is still accepted.
    if ((size & 1) && i < n) ++i;
    pos = static_cast<std::size_t>(i);
    return true;
}

}  // namespace

bool IEFindPhotoshopResource(std::span<const std::uint8_t> block, std::uint16_t id, TIEPhotoshopResource& found) {
    std::size_t pos = skipPhotoshopHeader(block);
    TIEPhotoshopResource res;
    while (pos < block.size() && readResource(block, pos, res)) {
        if (res.id == id) {
            // Copied only on a match, so found keeps its old content when the search fails.
            found = res;
            return true;
        }
    }
    return false;
}

TIEIPTCInfoList::Item& TIEIPTCInfoList::item(int idx) {
    if (!valid(idx)) throw EIEException("IPTC record index out of range");
    return fItems[static_cast<std::size_t>(idx)];
}
const TIEIPTCInfoList::Item& TIEIPTCInfoList::item(int idx) const {
    if (!valid(idx)) throw EIEException("IPTC record index out of range");
    return fItems[static_cast<std::size_t>(idx)];
}

int TIEIPTCInfoList::AddBufferItem(int ARecordNumber, int ADataSet, const void* Buffer, std::size_t BufferLength) {
    // Lengths are handed out as int and read back from the extended form as a signed 32-bit
    // number, which sets this limit.
    if (BufferLength > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        throw EIEException("IPTC record too long");
    Item it{ARecordNumber, ADataSet, {}};
    // With a length of zero Buffer is not touched and may be null.
    if (BufferLength) {
        const auto* p = static_cast<const std::uint8_t*>(Buffer);
        it.value.assign(p, p + BufferLength);
    }
    fItems.push_back(std::move(it));
    fUserChanged = true;
    return Count() - 1;
}

// Stores the bytes as given. Text in UTF-8 has to go through TextToValue first, unlike with
// SetStrings, which converts by itself.
int TIEIPTCInfoList::AddStringItem(int ARecordNumber, int ADataSet, std::string_view Value) {
    return AddBufferItem(ARecordNumber, ADataSet, Value.data(), Value.size());
}

void TIEIPTCInfoList::InsertStringItem(int idx, int ARecordNumber, int ADataSet, std::string_view Value) {
    // An idx equal to Count() is allowed and appends.
    if (idx < 0 || idx > Count()) throw EIEException("IPTC record index out of range");
    if (Value.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        throw EIEException("IPTC record too long");
    Item it{ARecordNumber, ADataSet, std::vector<std::uint8_t>(Value.begin(), Value.end())};
    fItems.insert(fItems.begin() + idx, std::move(it));
    fUserChanged = true;
}

void TIEIPTCInfoList::Clear() {
    fItems.clear();
    fUserChanged = true;
}

int TIEIPTCInfoList::IndexOf(int ARecordNumber, int ADataSet) const noexcept {
    for (int i = 0; i < Count(); ++i)
        if (fItems[static_cast<std::size_t>(i)].record == ARecordNumber &&
            fItems[static_cast<std::size_t>(i)].dataset == ADataSet)
            return i;
    return -1;
}

void TIEIPTCInfoList::DeleteItem(int idx) {
    // Called for its range check alone; erase with an iterator outside the list would be undefined
    // behaviour.
    item(idx);
    fItems.erase(fItems.begin() + idx);
    fUserChanged = true;
}

void TIEIPTCInfoList::Assign(const TIEIPTCInfoList* Source) {
    if (!Source || Source == this) return;
    fItems = Source->fItems;
    // The copy counts as a change to this list, whatever the flag of the source says.
    fUserChanged = true;
}

const std::uint8_t* TIEIPTCInfoList::GetItemData(int idx) const noexcept {
    if (!valid(idx)) return nullptr;
    // For an empty value this may be null as well, so the length tells an empty record from data.
    return fItems[static_cast<std::size_t>(idx)].value.data();
}

int TIEIPTCInfoList::GetItemLength(int idx) const noexcept {
    if (!valid(idx)) return 0;
    return static_cast<int>(fItems[static_cast<std::size_t>(idx)].value.size());
}

// Looks at the first 1:90 record alone. The answer holds for the whole list, so adding, editing or
// deleting that record changes how the other values read, while their stored bytes stay as they
// are.
bool TIEIPTCInfoList::valuesAreUtf8() const noexcept {
    // Record 1 dataset 90: ISO 2022 escape "ESC % G" announces UTF-8.
    const int i = IndexOf(1, 90);
    if (i < 0) return false;
    const auto& v = fItems[static_cast<std::size_t>(i)].value;
    static constexpr std::uint8_t kUtf8[] = {0x1B, '%', 'G'};
    return v.size() >= 3 && std::equal(std::begin(kUtf8), std::end(kUtf8), v.begin());
}

std::string TIEIPTCInfoList::ValueToText(std::span<const std::uint8_t> value) const {
    std::string_view bytes(reinterpret_cast<const char*>(value.data()), value.size());
    if (valuesAreUtf8()) return IEUtf16ToUtf8(IEUtf8ToUtf16(bytes));  // repairs malformed sequences
    return IECp1252ToUtf8(bytes);
}

std::string TIEIPTCInfoList::TextToValue(std::string_view text) const {
    if (valuesAreUtf8()) return std::string(text);
    return IEUtf8ToCp1252(text);
}

std::string TIEIPTCInfoList::Strings(int idx) const {
    if (!valid(idx)) return {};
    return ValueToText(fItems[static_cast<std::size_t>(idx)].value);
}

void TIEIPTCInfoList::SetStrings(int idx, std::string_view text) {
    // Converted before the value is replaced, so the character set used is the one in force before
    // the edit, even when the edited record is 1:90 itself.
    const std::string bytes = TextToValue(text);
    Item& it = item(idx);
    it.value.assign(bytes.begin(), bytes.end());
    fUserChanged = true;
}

std::vector<std::uint8_t> TIEIPTCInfoList::SaveToStandardBuffer(bool WriteHeader) const {
    std::vector<std::uint8_t> out;
    if (fItems.empty()) return out;
    std::size_t sizePos = 0;
    // The first bytes are assigned, not inserted at end(): GCC 12 takes an
    // insert into the empty vector for a write past its new storage.
    if (WriteHeader) {
        out.assign(kPhotoshopHeader.begin(), kPhotoshopHeader.end());
        out.push_back(0);
        for (char c : std::string_view("8BIM")) out.push_back(static_cast<std::uint8_t>(c));
        putBE16(out, kIPTCResourceId);
        putBE16(out, 0);  // empty name, padded
        sizePos = out.size();
        putBE32(out, 0);  // patched below
    } else {
        // A complete record 2:0 with a two-byte value. The loop below leaves out any 2:0 record of
        // the list, so a loaded one is not written a second time.
        out = {kTag, 0x02, 0x00, 0x00, 0x02, 0x00, 0x02};
    }
    // The resource size counts from here, behind the size field itself.
    const std::size_t streamStart = out.size();
    for (const Item& it : fItems) {
        if ((it.record == 2 && it.dataset == 0) || it.value.empty()) continue;
        out.push_back(kTag);
        out.push_back(static_cast<std::uint8_t>(it.record));
        out.push_back(static_cast<std::uint8_t>(it.dataset));
        const std::size_t n = it.value.size();
        // From 32768 on, the top bit of a plain two-byte length would be set, and the loader takes
        // that bit as the sign of the extended form. There 0x8004 announces a four-byte length:
        // 40000 bytes go out as 80 04 00 00 9C 40.
        if (n >= kExtendedLength) {
            out.push_back(0x80);
            out.push_back(0x04);
            putBE32(out, static_cast<std::uint32_t>(n));
        } else {
            putBE16(out, static_cast<std::uint32_t>(n));
        }
        out.insert(out.end(), it.value.begin(), it.value.end());
    }
    if (WriteHeader) {
        const std::uint64_t size = out.size() - streamStart;
        if (size > std::numeric_limits<std::uint32_t>::max())
            throw EIEException("IPTC data too large for one resource");
        for (int k = 0; k < 4; ++k)
            out[sizePos + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(size >> (24 - 8 * k));
    }
    // The header block is 26 bytes long, so an odd total means odd data, which a resource must
    // pad. The padding is not part of the size written above.
    if (out.size() & 1) out.push_back(0);
    return out;
}

bool TIEIPTCInfoList::LoadFromStandardBuffer(const void* Buffer, std::size_t BufferLength) {
    Clear();
    if (BufferLength == 0 || Buffer == nullptr) return false;
    const std::span<const std::uint8_t> b(static_cast<const std::uint8_t*>(Buffer), BufferLength);
    const std::uint64_t len = BufferLength;
    std::uint64_t i = 0;
    if (startsWith(b, kPhotoshopHeader)) {
        // The IPTC resource may follow others; find its signature and id,
        // then step over its name and size so that a 0x1C byte inside the
        // size field is never taken for the first record.
        static constexpr std::uint8_t kSig[] = {'8', 'B', 'I', 'M', 0x04, 0x04};
        // The pattern joins signature and id, so resources with other ids in front are passed over
        // without being parsed.
        const auto it = std::search(b.begin(), b.end(), std::begin(kSig), std::end(kSig));
        if (it == b.end()) {
            // Without an IPTC resource the scans and the record loop below have nothing to do, and
            // the result is false.
            i = len;
        } else {
            const std::size_t sigPos = static_cast<std::size_t>(it - b.begin());
            i = sigPos + sizeof(kSig);
            std::size_t pos = sigPos;
            TIEPhotoshopResource res;
            // When the resource cannot be read, for example because its size exceeds the buffer, i
            // stays behind the id and the scan for a tag starts there, so records of a cut-off
            // block can still be found.
            if (readResource(b, pos, res)) i = static_cast<std::uint64_t>(res.data.data() - b.data());
        }
    }
    while (i < len && b[i] != kTag) ++i;
    while (i + 1 < len && b[i + 1] == kTag) ++i;
    bool added = false;
    // Runs on to the end of the buffer, not of the resource. A padding zero or the '8' of a
    // following resource is no tag and ends it.
    while (i < len && b[i] == kTag) {
        if (!(i + 5 < len)) break;
        const int record = b[i + 1];
        const int dataset = b[i + 2];
        std::uint64_t start;
        std::int64_t length;
        if (b[i + 3] & 0x80) {
            if (len - i < 9) break;
            // Assumes a four-byte length without looking at the count in the two bytes before it.
            length = static_cast<std::int32_t>(getBE32(b.data() + i + 5));
            start = i + 9;
        } else {
            length = (b[i + 3] << 8) | b[i + 4];
            start = i + 5;
        }
        // A negative length is taken by its magnitude: 0xFFFFFFFC counts as 4. In 64 bits even the
        // lowest 32-bit value can be negated.
        if (length < 0) length = -length;
        // A value cut off by the end of the buffer stops the reading; the records before it are
        // kept.
        if (static_cast<std::uint64_t>(length) > len - start) break;
        Item item{record, dataset, std::vector<std::uint8_t>(b.begin() + static_cast<std::ptrdiff_t>(start),
                                                             b.begin() + static_cast<std::ptrdiff_t>(start + length))};
        fItems.push_back(std::move(item));
        added = true;
        i = start + static_cast<std::uint64_t>(length);
    }
    // Clear() raised the flag at the start; a list fresh from a buffer counts as unchanged.
    fUserChanged = false;
    return added;
}

// ---- text access of the parameters by record and dataset number

namespace {

constexpr int kKeywordsRecord = 2;
constexpr int kKeywordsDataSet = 25;

// Trailing zero characters go, carriage returns become blanks.
std::string cleanValue(std::string text) {
    while (!text.empty() && text.back() == '\0') text.pop_back();
    for (char& c : text)
        if (c == '\r') c = ' ';
    return text;
}

// The casts to unsigned char matter: bytes of UTF-8 sequences from 0x80 up could be negative as
// plain char and would be cut off as blanks.
std::string trimBlanks(std::string_view s) {
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
    return std::string(s);
}

bool matches(const TIEIPTCInfoList& l, int i, int rec, int ds) {
    return l.RecordNumber(i) == rec && l.DataSet(i) == ds;
}

}  // namespace

std::string TIOParams::ReadIPTCField(int iRecNo, int iFieldIndex) const {
    const TIEIPTCInfoList& l = fIPTC_Info;
    const int first = l.IndexOf(iRecNo, iFieldIndex);
    if (first < 0) return {};
    // Fields other than keywords yield their first record, even when the list holds more of them.
    if (iRecNo != kKeywordsRecord || iFieldIndex != kKeywordsDataSet) return cleanValue(l.Strings(first));
    std::string joined;
    for (int i = first; i < l.Count(); ++i) {
        if (!matches(l, i, iRecNo, iFieldIndex)) continue;
        joined += cleanValue(l.Strings(i));
        joined += ", ";
    }
    // The first match is known to exist, so joined ends in a separator and cannot be too short:
    // "sea, sky, " becomes "sea, sky".
    joined.resize(joined.size() - 2);
    return joined;
}

void TIOParams::ReadIPTCField(int iRecNo, int iFieldIndex, TIEStringList& Dest) const {
    Dest.clear();
    for (int i = 0; i < fIPTC_Info.Count(); ++i)
        if (matches(fIPTC_Info, i, iRecNo, iFieldIndex)) Dest.push_back(cleanValue(fIPTC_Info.Strings(i)));
}

void TIOParams::WriteIPTCField(int iRecNo, int iFieldIndex, std::string_view Value) {
    // Splits at commas: "sea, sky,,sun" gives "sea", "sky", an empty line and "sun", and the list
    // overload drops the empty one. An empty Value gives one empty line and so clears the field.
    // Keywords that contain a comma themselves need the list overload.
    if (iRecNo == kKeywordsRecord && iFieldIndex == kKeywordsDataSet) {
        TIEStringList lines;
        std::size_t start = 0;
        while (true) {
            const std::size_t comma = Value.find(',', start);
            lines.push_back(trimBlanks(Value.substr(start, comma == std::string_view::npos ? std::string_view::npos
                                                                                            : comma - start)));
            if (comma == std::string_view::npos) break;
            start = comma + 1;
        }
        WriteIPTCField(iRecNo, iFieldIndex, lines);
        return;
    }
    TIEIPTCInfoList& l = fIPTC_Info;
    const int i = l.IndexOf(iRecNo, iFieldIndex);
    // Works on the first match only. Equal text is not written again, so that the changed flag
    // stays as it was.
    if (i >= 0) {
        if (Value.empty())
            l.DeleteItem(i);
        else if (l.Strings(i) != Value)
            l.SetStrings(i, Value);
    } else if (!Value.empty()) {
        l.AddStringItem(iRecNo, iFieldIndex, l.TextToValue(Value));
    }
}

void TIOParams::WriteIPTCField(int iRecNo, int iFieldIndex, const TIEStringList& ssValues) {
    // Old records go first and the new ones are appended, so the field moves to the end of the
    // list.
    ClearIPTCField(iRecNo, iFieldIndex);
    for (const std::string& v : ssValues)
        if (!v.empty()) fIPTC_Info.AddStringItem(iRecNo, iFieldIndex, fIPTC_Info.TextToValue(v));
}

void TIOParams::ClearIPTCField(int iRecNo, int iFieldIndex) {
    // Goes backwards, because a deletion shifts the records behind it and would make a forward
    // loop skip one.
    for (int i = fIPTC_Info.Count() - 1; i >= 0; --i)
        if (matches(fIPTC_Info, i, iRecNo, iFieldIndex)) fIPTC_Info.DeleteItem(i);
}

}  // namespace ie
