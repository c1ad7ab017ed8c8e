// Imaging annotation blocks and the annotation-object blob. The block
// parser trusts nothing in the data: every block, point list, text and
// packed bitmap is checked against the buffer before it is read.
#include "image/io/ieannot.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <map>

#include "image/buffer/iebitmap.h"
#include "image/buffer/iecopybits.h"
#include "image/buffer/ienumerics.h"
#include "image/buffer/iesettings.h"
#include "image/buffer/iestream.h"
#include "image/io/ietagshandler.h"

namespace ie {

namespace {

constexpr char kSigVect[] = "REDODURIZOVO";
constexpr char kSigOther[] = "ZUVADEVADEVE";

// Block types of the tag contents.
constexpr std::int32_t kBlockDefault = 2, kBlockAttrib = 5, kBlockNamed = 6;
// Creation scale of text blocks written here, and the one assumed when a
// block gives 0.
constexpr std::int32_t kTextScale = 7500;

// Least significant byte first, read bytewise so the pointer needs no alignment. The caller must
// have checked that four bytes are there.
std::int32_t get32(const std::uint8_t* p) noexcept {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | p[i];
    return static_cast<std::int32_t>(v);
}

void put32(std::vector<std::uint8_t>& out, std::int32_t v) {
    const auto u = static_cast<std::uint32_t>(v);
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(u >> (8 * i)));
}

// The 12 matches the 8 name bytes and 4 size bytes that follow it; the loader steps over it
// unread. A name of eight letters, such as OiAnoDat, fills its field with no terminator.
void putNamed(std::vector<std::uint8_t>& out, std::int32_t type, const char* name, const std::vector<std::uint8_t>& data) {
    put32(out, type);
    put32(out, 12);
    char n[8] = {};
    std::memcpy(n, name, std::min<std::size_t>(std::strlen(name), sizeof n));  // a fixed field, not a C string
    out.insert(out.end(), n, n + 8);
    put32(out, static_cast<std::int32_t>(data.size()));
    out.insert(out.end(), data.begin(), data.end());
}

std::vector<std::uint8_t> zeroText(const std::string& s) {
    std::vector<std::uint8_t> v(s.begin(), s.end());
    v.push_back(0);
    return v;
}

// A packed device-independent bitmap (1, 8 or 24 bits, uncompressed) as a
// 1-bit or 24-bit image; none when it does not fit its data.
std::unique_ptr<TIEBitmap> readDIB(const std::uint8_t* d, std::size_t len) {
    if (len < 40) return nullptr;
    const std::int32_t headerSize = get32(d), w = get32(d + 4), h0 = get32(d + 8);
    const std::int32_t bits = d[14] | (d[15] << 8), compression = get32(d + 16);
    std::int32_t colours = get32(d + 32);
    // The smallest 32-bit height is refused because negating it below would overflow.
    if (headerSize < 40 || static_cast<std::size_t>(headerSize) > len || w <= 0 || h0 == 0 ||
        h0 == std::numeric_limits<std::int32_t>::min() || compression != 0 || (bits != 1 && bits != 8 && bits != 24))
        return nullptr;
    const std::int32_t h = h0 < 0 ? -h0 : h0;
    // A missing or excessive colour count means the full table: 2 entries at 1 bit, 256 at 8 bits.
    if (bits <= 8 && (colours <= 0 || colours > (1 << bits))) colours = 1 << bits;
    if (bits == 24) colours = 0;
    const std::uint64_t paletteAt = static_cast<std::uint64_t>(headerSize);
    const std::uint64_t rowsAt = paletteAt + 4ull * static_cast<std::uint64_t>(colours);
    // Rows are padded to four bytes: 10 pixels at 24 bits are 240 bits, which take 32 bytes.
    const std::uint64_t stride = ((static_cast<std::uint64_t>(w) * bits + 31) / 32) * 4;
    // Testing rowsAt first keeps the subtraction from wrapping, and the product is 64-bit, so huge
    // dimensions cannot pass as small ones.
    if (rowsAt > len || stride * static_cast<std::uint64_t>(h) > len - rowsAt) return nullptr;
    auto palette = [&](std::uint32_t i) {
        // An index past the stored table gets a default colour instead of bytes taken from the
        // pixel rows.
        if (i >= static_cast<std::uint32_t>(colours)) return TRGB{};
        const std::uint8_t* p = d + paletteAt + 4 * i;
        return TRGB{p[0], p[1], p[2]};
    };
    auto img = std::make_unique<TIEBitmap>(w, h, bits == 1 ? ie1g : ie24RGB);
    if (img->IsEmpty()) return nullptr;
    const auto lum = [](TRGB c) { return c.r + c.g + c.b; };
    // The palette of a 1-bit bitmap is not kept, so its bits are flipped when entry 1 is darker
    // than entry 0; a set bit then stands for the lighter colour.
    const bool invert = bits == 1 && lum(palette(1)) < lum(palette(0));
    for (std::int32_t y = 0; y < h; ++y) {
        // A negative height marks rows stored top down; otherwise the last stored row is the top
        // one.
        const std::uint8_t* src = d + rowsAt + stride * static_cast<std::uint64_t>(h0 < 0 ? y : h - 1 - y);
        std::uint8_t* dst = img->GetScanLine(y);
        if (bits == 1) {
            const std::size_t n = (static_cast<std::size_t>(w) + 7) / 8;
            for (std::size_t i = 0; i < n; ++i) dst[i] = invert ? static_cast<std::uint8_t>(~src[i]) : src[i];
        } else if (bits == 8) {
            for (std::int32_t x = 0; x < w; ++x) {
                const TRGB c = palette(src[x]);
                dst[3 * x] = c.b, dst[3 * x + 1] = c.g, dst[3 * x + 2] = c.r;
            }
        } else {
            std::memcpy(dst, src, static_cast<std::size_t>(w) * 3);
        }
    }
    return img;
}

// The blocks of one mark gathered so far, by name.
struct TMarkBlocks {
    // The offsets point into the caller's buffer, so nothing is copied before the mark is
    // finished. A repeated name replaces the earlier block.
    std::map<std::string, std::pair<std::size_t, std::size_t>> named;  // data offset, size
    // Set when a block runs past the buffer; the mark it belongs to is then dropped whole.
    bool broken = false;
    void clear() {
        named.clear();
        broken = false;
    }
};

}  // namespace

TIEImagingObject::TIEImagingObject() = default;
TIEImagingObject::~TIEImagingObject() = default;

// The offset is not checked: four bytes from it must lie inside attrib, and the same holds for
// setField.
std::int32_t TIEImagingObject::field(std::size_t offset) const noexcept { return get32(attrib.data() + offset); }

void TIEImagingObject::setField(std::size_t offset, std::int32_t v) noexcept {
    const auto u = static_cast<std::uint32_t>(v);
    for (int i = 0; i < 4; ++i) attrib[offset + i] = static_cast<std::uint8_t>(u >> (8 * i));
}

TIEImagingAnnot::TIEImagingAnnot(TIOParams* parent) : fParent(parent) {}
TIEImagingAnnot::~TIEImagingAnnot() = default;

// The reference survives later additions, since the list holds pointers and growing it does not
// move the objects.
TIEImagingObject& TIEImagingAnnot::AddObject() {
    fObjects.push_back(std::make_unique<TIEImagingObject>());
    return *fObjects.back();
}

void TIEImagingAnnot::Assign(const TIEImagingAnnot& Source) {
    // Without this, Clear would empty the source before it is copied.
    if (&Source == this) return;
    Clear();
    for (const auto& s : Source.fObjects) {
        TIEImagingObject& o = AddObject();
        o.attrib = s->attrib;
        o.points = s->points;
        o.hasText = s->hasText;
        o.text = s->text;
        if (s->image) {
            o.image = std::make_unique<TIEBitmap>();
            o.image->Assign(s->image.get());
        }
    }
    fUserChanged = Source.fUserChanged;
}

// Adds to the objects already held. An attribute block opens a mark, the named blocks after it
// belong to that mark, and the object is built only when the next attribute block or the end of
// the data is reached.
void TIEImagingAnnot::LoadFromStandardBuffer(const void* buffer, std::size_t len) {
    if (buffer == nullptr || len < 8) return;
    const auto* d = static_cast<const std::uint8_t*>(buffer);
    // A zero in the second header word means that each named or default block has four more bytes
    // after its size. SaveToStandardBuffer writes 1, so its blocks have none.
    const bool extraField = get32(d + 4) == 0;
    std::size_t pos = 8;
    std::array<std::uint8_t, kAnnotAttribSize> attrib{};
    // True while attributes have been read but not yet turned into an object; named blocks ahead
    // of the first attributes therefore produce nothing.
    bool pending = false;
    TMarkBlocks mark;

    const auto finish = [&] {
        if (!pending || mark.broken) return;
        const std::int32_t type = get32(attrib.data());
        if (type <= 0) return;
        auto o = std::make_unique<TIEImagingObject>();
        o->attrib = attrib;
        const auto found = [&](const char* name) { return mark.named.find(name); };
        if (type == kAnnotImage) {
            // An image mark without this block is kept with no image, but one whose bitmap cannot
            // be read is dropped.
            if (auto it = found("OiDIB"); it != mark.named.end()) {
                o->image = readDIB(d + it->second.first, it->second.second);
                if (!o->image) return;
            }
        } else if (type >= kAnnotLineFirst && type <= kAnnotLineLast) {
            if (auto it = found("OiAnoDat"); it != mark.named.end()) {
                const auto [at, size] = it->second;
                if (size < 8) return;
                // Read as unsigned, so a negative count turns huge and fails the next test. The
                // points start after two count words: a block of 24 bytes has room for (24 - 8) /
                // 8 = 2 points.
                const auto count = static_cast<std::uint32_t>(get32(d + at + 4));
                if (std::uint64_t{count} * 8 > size - 8) return;
                for (std::uint32_t i = 0; i < count; ++i)
                    o->points.push_back({get32(d + at + 8 + 8 * i), get32(d + at + 12 + 8 * i)});
            }
        } else if (type >= kAnnotTextFirst && type <= kAnnotTextLast) {
            if (auto it = found("OiAnText"); it != mark.named.end()) {
                const auto [at, size] = it->second;
                if (size < 16) return;
                // Four words precede the text; the third, at offset 8, is the creation scale.
                const std::uint8_t* t = d + at + 16;
                const std::uint8_t* end = d + at + size;
                const std::uint8_t* z = std::find(t, end, std::uint8_t{0});
                if (z == end) return;  // the text must end inside its block
                o->hasText = true;
                o->text.assign(reinterpret_cast<const char*>(t), static_cast<std::size_t>(z - t));
                // Held in 64 bits so that height times 7500 cannot overflow: a height of 20 at
                // scale 15000 becomes 10. The zero test below also prevents a division by zero.
                std::int64_t scale = get32(d + at + 8);
                if (scale == 0) scale = kTextScale;
                // One rescale from the block's creation scale to ours.
                o->SetFontHeight(static_cast<std::int32_t>(std::clamp<std::int64_t>(
                    std::int64_t{o->FontHeight()} * kTextScale / scale, std::numeric_limits<std::int32_t>::min(),
                    std::numeric_limits<std::int32_t>::max())));
            }
        }
        fObjects.push_back(std::move(o));
    };

    while (pos < len) {
        if (len - pos < 8) break;
        const std::int32_t type = get32(d + pos);
        // Steps over the type and the word after it, which is not used here.
        pos += 8;
        if (type == kBlockDefault || type == kBlockNamed) {
            // The name, the size and the optional extra word: 12 or 16 bytes.
            const std::size_t head = 8 + 4 + (extraField ? 4 : 0);
            if (len - pos < head) {
                mark.broken = true;
                break;
            }
            const char* n = reinterpret_cast<const char*>(d + pos);
            const std::string name(n, static_cast<std::size_t>(std::find(n, n + 8, '\0') - n));
            const auto size = static_cast<std::uint32_t>(get32(d + pos + 8));
            pos += head;
            // Compared with what is left rather than added to pos, so a huge size cannot wrap
            // around.
            if (size > len - pos) {  // the data would run past the buffer
                mark.broken = true;
                break;
            }
            // Data of default blocks is skipped; only named blocks reach the mark.
            if (type == kBlockNamed) mark.named[name] = {pos, size};
            pos += size;
        } else if (type == kBlockAttrib) {
            // Must run before attrib is overwritten and the block list cleared, because it builds
            // the previous mark from both.
            finish();
            mark.clear();
            pending = false;
            // Pending is already false here, so attributes cut short by the end of the data yield
            // no object.
            if (len - pos < kAnnotAttribSize) break;
            std::memcpy(attrib.data(), d + pos, kAnnotAttribSize);
            pending = true;
            pos += kAnnotAttribSize;
        }
    }
    // The last mark has no attribute block after it to complete it.
    finish();
    fUserChanged = false;
}

std::vector<std::uint8_t> TIEImagingAnnot::SaveToStandardBuffer() const {
    std::vector<std::uint8_t> out;
    if (fObjects.empty()) return out;
    put32(out, 0);
    // Non-zero tells the loader that block headers carry no extra word.
    put32(out, 1);
    putNamed(out, kBlockDefault, "OiGroup", zeroText("0"));
    putNamed(out, kBlockDefault, "OiIndex", zeroText("1"));
    const auto& settings = IEGlobalSettings();
    for (std::size_t i = 0; i < fObjects.size(); ++i) {
        const TIEImagingObject& o = *fObjects[i];
        put32(out, kBlockAttrib);
        put32(out, static_cast<std::int32_t>(kAnnotAttribSize));
        out.insert(out.end(), o.attrib.begin(), o.attrib.end());
        const std::int32_t type = o.Type();
        if (type == kAnnotImage && o.image && !o.image->IsEmpty()) {
            std::vector<std::uint8_t> info;
            for (const std::int32_t v : {1, 1000, settings.SystemDPIX(), settings.SystemDPIY(), settings.SystemDPIX(),
                                         settings.SystemDPIY(), 0, 0})
                put32(info, v);
            info.resize(56, 0);
            putNamed(out, kBlockNamed, "OiAnoDat", info);
            putNamed(out, kBlockNamed, "OiDIB", IECopyBitmapToDIBEx(*o.image, 0, 0, 0, 0, 200, 200));
        } else if (type >= kAnnotLineFirst && type <= kAnnotLineLast) {
            std::vector<std::uint8_t> pts;
            const auto n = static_cast<std::int32_t>(o.points.size());
            // The count is written twice; the loader relies on the second.
            put32(pts, n);
            put32(pts, n);
            for (const auto& p : o.points) {
                put32(pts, p.x);
                put32(pts, p.y);
            }
            putNamed(out, kBlockNamed, "OiAnoDat", pts);
        } else if (type >= kAnnotTextFirst && type <= kAnnotTextLast) {
            std::vector<std::uint8_t> t;
            // Writing our own scale makes the loader's rescale 7500 / 7500, so the font height
            // comes back unchanged. The zero byte added after the text is required, since the
            // loader drops a text mark without one.
            for (const std::int32_t v : {0, 1000, kTextScale, static_cast<std::int32_t>(o.text.size())}) put32(t, v);
            t.insert(t.end(), o.text.begin(), o.text.end());
            t.push_back(0);
            putNamed(out, kBlockNamed, "OiAnText", t);
        }
        putNamed(out, kBlockNamed, "OiGroup", zeroText("0"));
        putNamed(out, kBlockNamed, "OiIndex", zeroText(std::to_string(i)));
    }
    return out;
}

bool TIERedodUrIzovo::BufferContainsRedodUrIzovo(const void* buffer, std::size_t buflen,
                                                 bool& IsIEVectObjects) noexcept {
    // Checked before the comparisons so they stay inside the buffer. IsIEVectObjects is written
    // only when a signature matches.
    if (buffer == nullptr || buflen < kSignatureSize) return false;
    if (std::memcmp(buffer, kSigVect, kSignatureSize) == 0) {
        IsIEVectObjects = true;
        return true;
    }
    if (std::memcmp(buffer, kSigOther, kSignatureSize) == 0) {
        IsIEVectObjects = false;
        return true;
    }
    return false;
}

bool TIERedodUrIzovo::TIFFContainsRedodUrIzovo(TIEStream& Stream, std::int32_t ImageIndex) {
    const IESize saved = Stream.Position();
    bool found = false;
    {
        // The inner block destroys the reader before the stream position is put back.
        auto reader = TIETIFTagsReader::CreateFromStream(Stream, ImageIndex);
        const auto raw = reader->GetRawData(static_cast<std::uint16_t>(IEGlobalSettings().ObjectsTIFFTag()));
        bool vect = false;
        found = BufferContainsRedodUrIzovo(raw.data(), raw.size(), vect);
    }
    Stream.SetPosition(saved);
    return found;
}

bool TIERedodUrIzovo::TIFFContainsRedodUrIzovo(const std::string& FileName, std::int32_t ImageIndex) {
    TIEWideFileStream f(FileName, fmOpenRead | fmShareDenyWrite);
    return TIFFContainsRedodUrIzovo(f, ImageIndex);
}

void TIERedodUrIzovo::LoadFromBuffer(const void* buffer, std::size_t buflen) {
    // Cleared first, so a buffer without a known signature leaves the object empty.
    Clear();
    bool vect = true;
    if (!BufferContainsRedodUrIzovo(buffer, buflen, vect)) return;
    fIEVectObjects = vect;
    const auto* p = static_cast<const std::uint8_t*>(buffer);
    fData.assign(p + kSignatureSize, p + buflen);
}

std::vector<std::uint8_t> TIERedodUrIzovo::SaveToBuffer() const {
    std::vector<std::uint8_t> out;
    // No data gives no bytes at all, not a bare signature. Otherwise the signature that
    // LoadFromBuffer stripped is put back, chosen by fIEVectObjects.
    if (fData.empty()) return out;
    const char* sig = fIEVectObjects ? kSigVect : kSigOther;
    out.assign(sig, sig + kSignatureSize);
    out.insert(out.end(), fData.begin(), fData.end());
    return out;
}

}  // namespace ie
