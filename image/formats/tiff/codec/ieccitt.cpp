#include "image/formats/tiff/codec/ieccitt.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "image/buffer/ieexception.h"
#include "image/formats/tiff/codec/ieccitttables.h"

namespace ie {

using namespace ccitt;

namespace {

constexpr std::uint64_t ReverseBitsInBytes(std::uint64_t v) {
    v = (v >> 1 & 0x5555555555555555ull) | (v & 0x5555555555555555ull) << 1;
    v = (v >> 2 & 0x3333333333333333ull) | (v & 0x3333333333333333ull) << 2;
    v = (v >> 4 & 0x0F0F0F0F0F0F0F0Full) | (v & 0x0F0F0F0F0F0F0F0Full) << 4;
    return v;
}

constexpr std::uint8_t ReverseByte(std::uint8_t b) { return static_cast<std::uint8_t>(ReverseBitsInBytes(b)); }

std::uint64_t LoadBigEndian64(const std::uint8_t* p) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
    return v;
}

std::int32_t CheckedWidth(std::uint32_t width) {
    if (width > kIECCITTMaxWidth) throw EIEException("CCITT row too wide");
    return static_cast<std::int32_t>(width);
}

}  // namespace

// ---------------------------------------------------------------------------
// Changing elements

std::size_t IECCITTFindChanges(const std::uint8_t* row, std::uint32_t width, bool setIsWhite,
                               std::vector<std::int32_t>& out) {
    const std::int32_t w = CheckedWidth(width);
    const std::size_t bytes = IECCITTRowBytes(width);
    const std::uint64_t invert = setIsWhite ? ~0ull : 0;
    if (out.size() < 64) out.resize(64);
    std::size_t n = 0;
    std::uint64_t prev = 0;  // pixel -1 is white
    for (std::size_t at = 0; at < bytes; at += 8) {
        std::uint64_t v;
        if (at + 8 <= bytes) {
            v = LoadBigEndian64(row + at);
        } else {
            std::uint8_t tail[8] = {};
            std::memcpy(tail, row + at, bytes - at);
            v = LoadBigEndian64(tail);
        }
        v ^= invert;  // now a set bit is black
        // A set bit of d marks a pixel that differs from the one before it.
        std::uint64_t d = v ^ (v >> 1 | prev << 63);
        prev = v & 1;
        // Bits past the width are not pixels.
        const std::int64_t past = static_cast<std::int64_t>(at) * 8 + 64 - w;
        if (past > 0) d &= past >= 64 ? 0 : ~0ull << past;
        while (d) {
            const int lz = std::countl_zero(d);
            if (n + 5 > out.size()) out.resize(out.size() * 2);
            out[n++] = static_cast<std::int32_t>(static_cast<std::int64_t>(at) * 8 + lz);
            d &= ~(0x8000000000000000ull >> lz);
        }
    }
    for (int i = 0; i < 4; ++i) out[n + i] = w;
    return n;
}

// ---------------------------------------------------------------------------
// Decoder

namespace {

// The bit reader of one row, kept in locals while the row is decoded.
struct TBitReader {
    const std::uint8_t* data;
    std::size_t length;
    std::uint64_t lengthBits;
    bool reverse;
    std::uint64_t word;   // next bits, left-aligned
    std::uint64_t avail;  // valid bits in word
    std::size_t next;     // next byte to load

    std::uint64_t Position() const { return next * 8 - avail; }
    bool AtEnd() const { return Position() >= lengthBits; }

    void Refill() {
        if (next + 8 <= length) [[likely]] {
            std::uint64_t v = LoadBigEndian64(data + next);
            if (reverse) v = ReverseBitsInBytes(v);
            // Bits past the bytes counted in are the true next bits, so
            // loading them again on the next refill changes nothing.
            word |= v >> avail;
            next += (63 - avail) >> 3;
            avail |= 56;
            return;
        }
        // The last bytes, then zeros: nothing past the data is ever read.
        while (avail <= 56) {
            std::uint8_t b = next < length ? data[next] : 0;
            if (reverse) b = ReverseByte(b);
            word |= static_cast<std::uint64_t>(b) << (56 - avail);
            ++next;
            avail += 8;
        }
    }
    // At least 32 valid bits afterwards.
    void Ensure32() {
        if (avail < 32) Refill();
    }
    void Consume(std::uint64_t bits) {
        word <<= bits;
        avail -= bits;
    }
    bool TakeBit() {
        Ensure32();
        const bool one = (word >> 63) != 0;
        Consume(1);
        return one;
    }
    void Seek(std::uint64_t bit) {
        bit = std::min(bit, lengthBits + 64);  // far past the end all reads are the end
        word = 0;
        avail = 0;
        next = static_cast<std::size_t>(bit / 8);
        Refill();
        Consume(bit % 8);
    }
};

enum class TRowEnd { Width, EndOfLine, EndOfData };

// The changing elements of the row being decoded. Kept by value in the
// decoding loops (with the bit reader) so that they live in registers.
struct TChanges {
    std::int32_t* at;
    std::size_t count;
    std::size_t room;  // pushes possible before the storage must grow
};

[[gnu::noinline]] TChanges GrowChanges(std::vector<std::int32_t>& storage, std::int32_t width, std::size_t count) {
    const std::size_t size = std::min<std::size_t>(storage.size() * 2, static_cast<std::size_t>(width) + 8);
    storage.resize(size, width);
    return {storage.data(), count, size - 5};
}

// Decodes one row into its changing elements.
class TRowDecoder {
public:
    TRowDecoder(std::vector<std::int32_t>& storage, std::int32_t width, const std::uint32_t* white,
                const std::uint32_t* black, const std::uint16_t* modes)
        : storage_(storage), width_(width), white_(white), black_(black), modes_(modes) {}

    TRowEnd OneD(TBitReader& reader, TChanges& changes) const {
        TBitReader r = reader;
        TChanges c{changes.at, 0, changes.room};
        const TRowEnd end = OneDLoop(r, c);
        reader = r;
        changes = c;
        return end;
    }

    TRowEnd TwoD(TBitReader& reader, TChanges& changes, const std::int32_t* ref, bool fillBeforeEOL) const {
        TBitReader r = reader;
        TChanges c{changes.at, 0, changes.room};
        const std::int32_t width = width_;
        // ref[j] is b1 once findB1 has run: the first changing element of the
        // reference row after a0 whose colour is the opposite of the current
        // one (even indices change to black, odd to white); b2 is ref[j + 1].
        // j keeps the parity of the current colour throughout.
        std::size_t j = 0;
        std::int32_t a0 = -1;
        bool isBlack = false, started = false;
        auto done = [&](TRowEnd end) {
            reader = r;
            changes = c;
            return end;
        };
        auto findB1 = [&]() {
            while (ref[j] <= a0) j += 2;
        };
        while (a0 < width) {
            std::uint32_t m = PeekModeCode(r);
            if (m == kModeEndOfData) break;
            r.Consume(m >> 8);
            m &= 0xFF;
            if (m >= kModeVL3 && m <= kModeVR3) [[likely]] {
                findB1();
                const std::int32_t to = ref[j] + (static_cast<std::int32_t>(m) - kModeV0);
                // No coder puts a change to the left of the last one.
                if (to < std::max(a0, 0)) [[unlikely]]
                    Bad(r, 0);
                const std::int32_t a1 = std::clamp(to, std::max(a0, 0), width);
                if (a1 < width) Push(c, a1);
                isBlack = !isBlack;
                // The colour flipped: b1 is now of the other parity, and no
                // earlier than the element before the old b1.
                j = j ? j - 1 : 1;
                a0 = a1;
                started = true;
                continue;
            }
            if (m == kModeNone && fillBeforeEOL) {
                SkipPastNextOne(r);
                m = kModeEndOfLine;
            }
            switch (m) {
                case kModePass:
                    findB1();
                    a0 = ref[j + 1];
                    j += 2;
                    started = true;
                    break;
                case kModeHorizontal: {
                    const std::int64_t r1 = RunGroup(r, isBlack);
                    if (r1 < 0) break;
                    const std::int64_t r2 = RunGroup(r, !isBlack);
                    if (r2 < 0) break;
                    const std::int64_t start = std::max(a0, 0);
                    const auto p1 = static_cast<std::int32_t>(std::min<std::int64_t>(start + r1, width));
                    const auto p2 = static_cast<std::int32_t>(std::min<std::int64_t>(p1 + r2, width));
                    if (p1 < width) Push(c, p1);
                    if (p2 < width) Push(c, p2);
                    a0 = p2;
                    started = true;
                    break;
                }
                case kModeExt2D:
                case kModeExt1D:
                    Uncompressed(r, c, a0, isBlack);
                    j = isBlack ? 1 : 0;
                    started = true;
                    break;
                case kModeEndOfLine:
                    if (!started) {
                        // The tag bit after a row's end of line: 1 codes the
                        // row one-dimensionally.
                        if (r.TakeBit()) {
                            done(TRowEnd::Width);
                            return OneD(reader, changes);
                        }
                        break;
                    }
                    // The next row's end of line: leave it for that row.
                    r.Seek(r.Position() - kEndOfLineCode.len);
                    return done(TRowEnd::EndOfLine);
                default:  // twelve zeros or no code: passed over
                    break;
            }
        }
        if (a0 >= width) return done(TRowEnd::Width);
        // Out of data: what was not decoded stays white.
        if (isBlack) Push(c, std::max(a0, 0));
        return done(TRowEnd::EndOfData);
    }

    // Whether the row met a code no coder makes.
    bool Bad() const { return bad_; }

private:
    static constexpr std::uint32_t kModeEndOfData = 0xFF;
    // The longest run code, in bits.
    static constexpr std::uint64_t kLongestRunCode = 13;

    // Notes a code no coder makes at the reader's position. Bits that the
    // data's end cuts short are the end of the data, not a bad code: a
    // decoder reads zeros past it.
    void Bad(const TBitReader& r, std::uint64_t bits) const {
        if (r.Position() + bits <= r.lengthBits) bad_ = true;
    }

    [[gnu::always_inline]] inline void Push(TChanges& c, std::int32_t pos) const {
        // A run of no pixels: the colour flips straight back.
        if (c.count && c.at[c.count - 1] == pos) [[unlikely]] {
            --c.count;
            return;
        }
        if (c.count >= c.room) [[unlikely]]
            c = GrowChanges(storage_, width_, c.count);
        c.at[c.count++] = pos;
    }

    // Past the end of the data the reader gives zeros, so the end needs
    // looking for only where eight zeros lead.
    [[gnu::always_inline]] inline std::uint32_t PeekRunCode(TBitReader& r, bool isBlack) const {
        r.Ensure32();
        const std::uint64_t w = r.word;
        if ((w >> 56) == 0) [[unlikely]] {
            if (r.AtEnd()) return PackEntry(kEndOfData, 0, 0);
            // Eight or more zeros: an end of line (eleven zeros and a one, with
            // up to twenty zeros of fill before it), or a pattern passed over.
            const int zeros = std::countl_zero(w);
            // Fill of any length may come before an end of line: passed over.
            if (zeros >= 32) return PackEntry(kIgnored, 1, 0);
            return PackEntry(zeros <= 10 ? kIgnored : kEndOfLine, static_cast<std::uint32_t>(zeros + 1), 0);
        }
        return isBlack ? black_[w >> (64 - kBlackLookupBits)] : white_[w >> (64 - kWhiteLookupBits)];
    }

    [[gnu::always_inline]] inline std::uint32_t PeekModeCode(TBitReader& r) const {
        r.Ensure32();
        const std::uint64_t w = r.word;
        if (const std::uint16_t m = modes_[w >> 57]) [[likely]]
            return m;
        if (r.AtEnd()) return kModeEndOfData;
        const std::uint64_t top12 = w >> 52;
        if (top12 == 0) return kModeNone | 12 << 8;
        if ((w >> 54) == 0b0000001111) return kModeExt2D | 10 << 8;
        if (top12 == 0b000000001111) return kModeExt1D | 12 << 8;
        if (top12 == 0b000000000001) return kModeEndOfLine | 12 << 8;
        // An extension other than uncompressed mode: no coder makes one.
        if ((w >> 57) == 1) Bad(r, 12);
        return kModeNone | 12 << 8;
    }

    [[gnu::always_inline]] static inline void SkipPastNextOne(TBitReader& r) {
        while (!r.AtEnd()) {
            r.Ensure32();
            const std::uint32_t high = static_cast<std::uint32_t>(r.word >> 32);
            if (high == 0) {
                r.Consume(32);
                continue;
            }
            r.Consume(static_cast<std::uint64_t>(std::countl_zero(high)) + 1);
            return;
        }
    }

    TRowEnd OneDLoop(TBitReader& r, TChanges& c) const {
        const std::int32_t width = width_;
        std::int32_t a = 0;
        bool isBlack = false, makeupPending = false, started = false;
        while (a < width || makeupPending) {
            const std::uint32_t e = PeekRunCode(r, isBlack);
            switch (EntryKind(e)) {
                case kTerminating:
                    r.Consume(EntryLen(e));
                    a = std::min(a + EntryRun(e), width);
                    isBlack = !isBlack;
                    if (a < width) Push(c, a);
                    started = true;
                    makeupPending = false;
                    break;
                case kMakeup:
                    r.Consume(EntryLen(e));
                    a = std::min(a + EntryRun(e), width);
                    started = true;
                    makeupPending = true;
                    break;
                case kIgnored:
                    r.Consume(EntryLen(e));
                    break;
                case kInvalid:
                    Bad(r, kLongestRunCode);
                    r.Consume(1);
                    break;
                case kEndOfLine:
                    r.Consume(EntryLen(e));
                    // An end of line before the row's first code only
                    // introduces it; inside the row it cuts the row short, and
                    // the colour being decoded runs to its end.
                    if (started) return TRowEnd::EndOfLine;
                    break;
                default:
                    return TRowEnd::EndOfData;
            }
        }
        return TRowEnd::Width;
    }

    // A run as horizontal mode codes it: make-up codes, then a terminating
    // code. Negative when something else comes first; that code stays unread.
    [[gnu::always_inline]] inline std::int64_t RunGroup(TBitReader& r, bool isBlack) const {
        std::uint32_t e = PeekRunCode(r, isBlack);
        if (EntryKind(e) == kTerminating) [[likely]] {
            r.Consume(EntryLen(e));
            return EntryRun(e);
        }
        std::int64_t run = 0;
        for (;;) {
            const std::uint32_t kind = EntryKind(e);
            if (kind != kTerminating && kind != kMakeup) {
                if (kind == kInvalid) Bad(r, kLongestRunCode);
                return -1;
            }
            r.Consume(EntryLen(e));
            run += EntryRun(e);
            if (kind == kTerminating) return run;
            e = PeekRunCode(r, isBlack);
        }
    }

    // Uncompressed mode, from a0 up to its exit code (which sets the colour
    // that follows), the width or the end of the data.
    [[gnu::always_inline]] inline void Uncompressed(TBitReader& r, TChanges& c, std::int32_t& a0, bool& isBlack) const {
        const std::int32_t width = width_;
        std::int32_t p = std::max(a0, 0);
        bool listBlack = isBlack;  // colour the changing elements give from p on
        auto paint = [&](std::int32_t n, bool b) {
            if (n <= 0 || p >= width) return;
            if (b != listBlack) {
                Push(c, p);
                listBlack = b;
            }
            p = static_cast<std::int32_t>(std::min<std::int64_t>(static_cast<std::int64_t>(p) + n, width));
        };
        while (p < width && !r.AtEnd()) {
            r.Ensure32();
            const std::uint32_t next11 = static_cast<std::uint32_t>(r.word >> 53);
            if (next11 == 0) break;
            const std::uint32_t n = static_cast<std::uint32_t>(std::countl_zero(next11)) - 20;  // 1..11
            r.Consume(n);
            if (n <= 5) {
                paint(static_cast<std::int32_t>(n) - 1, false);
                paint(1, true);
            } else if (n == 6) {
                paint(5, false);
            } else {
                paint(static_cast<std::int32_t>(n) - 7, false);
                isBlack = r.TakeBit();
                break;
            }
        }
        if (p < width && listBlack != isBlack) Push(c, p);
        a0 = p;
    }

    std::vector<std::int32_t>& storage_;
    const std::int32_t width_;
    const std::uint32_t* white_;
    const std::uint32_t* black_;
    const std::uint16_t* modes_;
    mutable bool bad_ = false;
};

}  // namespace

TIECCITTDecoder::TIECCITTDecoder(TIECCITTScheme scheme, const std::uint8_t* data, std::size_t length,
                                 std::uint32_t width, int fillOrder, bool fillBeforeEOL)
    : scheme_(scheme),
      width_(CheckedWidth(width)),
      fillBeforeEOL_(scheme == TIECCITTScheme::ccT4TwoD || fillBeforeEOL),
      twoD_(scheme == TIECCITTScheme::ccT4TwoD || scheme == TIECCITTScheme::ccT6),
      data_(data),
      length_(data ? length : 0),
      lengthBits_(static_cast<std::uint64_t>(data ? length : 0) * 8),
      reverse_(fillOrder == 2),
      whiteCodes_(WhiteLookup()),
      blackCodes_(BlackLookup()),
      modeCodes_(ModeLookup()) {
    // Grown on demand (doubling): writers often put each row in a block of
    // its own, so a decoder is made per row and filling long lists up front
    // would cost more than decoding the row.
    const std::size_t initial = static_cast<std::size_t>(std::min<std::int32_t>(width_, 56)) + 8;
    cur_.assign(initial, width_);
    ref_.assign(initial, width_);
}

void TIECCITTDecoder::SetBitPosition(std::uint64_t bit) {
    TBitReader in{data_, length_, lengthBits_, reverse_, word_, avail_, next_};
    in.Seek(bit);
    word_ = in.word;
    avail_ = in.avail;
    next_ = in.next;
}

void TIECCITTDecoder::DecodeRow(std::uint8_t* row) {
    TBitReader in{data_, length_, lengthBits_, reverse_, word_, avail_, next_};
    TChanges changes{cur_.data(), 0, cur_.size() - 5};
    const TRowDecoder dec(cur_, width_, whiteCodes_, blackCodes_, modeCodes_);
    if (twoD_) {
        dec.TwoD(in, changes, ref_.data(), fillBeforeEOL_);
    } else {
        dec.OneD(in, changes);
        // Every modified Huffman row starts on a byte boundary.
        if (scheme_ == TIECCITTScheme::ccMH && in.Position() % 8) in.Seek(in.Position() + 8 - in.Position() % 8);
    }
    word_ = in.word;
    avail_ = in.avail;
    next_ = in.next;
    curCount_ = changes.count;
    damaged_ = damaged_ || dec.Bad();
    FillRow(row);
    if (twoD_) {
        std::swap(cur_, ref_);
        refCount_ = curCount_;
        for (std::size_t i = 0; i < 4; ++i) ref_[refCount_ + i] = width_;
    }
}

void TIECCITTDecoder::FillRow(std::uint8_t* row) const {
    // Written left to right a 64-pixel word at a time: most runs of text lie
    // inside one word, and no byte is written twice.
    const std::size_t rowBytes = IECCITTRowBytes(static_cast<std::uint32_t>(width_));
    const std::size_t fullWords = rowBytes / 8;
    auto store = [&](std::size_t k, std::uint64_t w) {
        if constexpr (std::endian::native == std::endian::little) w = __builtin_bswap64(w);
        if (k < fullWords) {
            std::memcpy(row + k * 8, &w, 8);
        } else if (k == fullWords && rowBytes % 8) {
            std::memcpy(row + k * 8, &w, rowBytes % 8);
        }
    };
    const std::int32_t* c = cur_.data();
    const std::size_t n = curCount_;
    std::size_t k = 0;
    std::uint64_t w = ~0ull;  // white
    for (std::size_t i = 0; i < n; i += 2) {
        const std::int32_t from = c[i], to = i + 1 < n ? c[i + 1] : width_;
        const auto kFrom = static_cast<std::size_t>(from >> 6), kTo = static_cast<std::size_t>(to >> 6);
        if (kFrom != k) {
            store(k++, w);
            while (k < kFrom) store(k++, ~0ull);
            w = ~0ull;
        }
        if (kTo == k) {
            w &= ~(~0ull >> (from & 63)) | ~0ull >> (to & 63);
        } else {
            store(k++, w & ~(~0ull >> (from & 63)));
            while (k < kTo) store(k++, 0);
            w = ~0ull >> (to & 63);
        }
    }
    store(k++, w);
    while (k * 8 < rowBytes) store(k++, ~0ull);
}

void TIECCITTDecoder::SetReferenceRow(const std::uint8_t* row) {
    refCount_ = IECCITTFindChanges(row, static_cast<std::uint32_t>(width_), true, ref_);
    if (cur_.size() < ref_.size()) cur_.resize(ref_.size(), width_);
}

// ---------------------------------------------------------------------------
// Encoder

TIECCITTEncoder::TIECCITTEncoder(TIECCITTScheme scheme, std::uint32_t width, int fillOrder)
    : scheme_(scheme), width_(CheckedWidth(width)), reverse_(fillOrder == 2) {
    ref_.assign(8, width_);
}

void TIECCITTEncoder::PutBits(std::uint32_t code, std::uint32_t len) {
    acc_ = acc_ << len | code;
    accBits_ += len;
    if (accBits_ >= 32) {
        accBits_ -= 32;
        const std::uint32_t v = static_cast<std::uint32_t>(acc_ >> accBits_);
        const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
                                       static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
        out_.insert(out_.end(), bytes, bytes + 4);
    }
}

void TIECCITTEncoder::PutRun(std::int32_t run, bool black) {
    const TRunCodes& codes = black ? BlackCodes() : WhiteCodes();
    while (run >= 64) {
        const std::int32_t m = std::min(run / 64, 40);
        PutBits(codes.makeup[m].value, codes.makeup[m].len);
        run -= m * 64;
    }
    PutBits(codes.terminating[run].value, codes.terminating[run].len);
}

void TIECCITTEncoder::PutRuns() {
    if (width_ == 0) return;
    std::int32_t pos = 0;
    bool black = false;
    for (std::size_t i = 0; i < curCount_; ++i) {
        PutRun(cur_[i] - pos, black);
        pos = cur_[i];
        black = !black;
    }
    PutRun(width_ - pos, black);
}

void TIECCITTEncoder::PutTwoD() {
    const std::int32_t* r = cur_.data();
    const std::int32_t* c = ref_.data();
    std::size_t ia = 0, ib = 0;
    std::int32_t a0 = -1;
    bool black = false;
    while (a0 < width_) {
        while (r[ia] <= a0) ++ia;
        const std::int32_t a1 = r[ia];
        while (ib > 0 && c[ib - 1] > a0) --ib;
        while (c[ib] <= a0) ++ib;
        if ((ib & 1) != static_cast<std::size_t>(black)) ++ib;
        const std::int32_t b1 = c[ib], b2 = c[ib + 1];
        if (b2 < a1) {
            PutBits(kPassCode.value, kPassCode.len);
            a0 = b2;
        } else if (const std::int32_t d = a1 - b1; d >= -3 && d <= 3) {
            const TCode v = kVerticalCodes[static_cast<std::size_t>(d + 3)];
            PutBits(v.value, v.len);
            a0 = a1;
            black = !black;
        } else {
            const std::int32_t a2 = r[ia + 1];
            PutBits(kHorizontalCode.value, kHorizontalCode.len);
            PutRun(a1 - std::max(a0, 0), black);
            PutRun(a2 - a1, !black);
            a0 = a2;
        }
    }
}

void TIECCITTEncoder::PadToByte() {
    if (accBits_ % 8) PutBits(0, 8 - accBits_ % 8);
}

void TIECCITTEncoder::Emit(TIECodecSink& sink, bool& aborting) {
    while (accBits_ >= 8) {
        accBits_ -= 8;
        out_.push_back(static_cast<std::uint8_t>(acc_ >> accBits_));
    }
    if (reverse_)
        for (auto& b : out_) b = ReverseByte(b);
    IESinkWrite(sink, out_.data(), out_.size(), aborting);
    out_.clear();
}

void TIECCITTEncoder::EncodeRow(const std::uint8_t* row, TIECodecSink& sink, bool& aborting) {
    if (aborting) return;
    curCount_ = IECCITTFindChanges(row, static_cast<std::uint32_t>(width_), false, cur_);
    switch (scheme_) {
        case TIECCITTScheme::ccMH:
            PutRuns();
            PadToByte();
            break;
        case TIECCITTScheme::ccT4OneD:
            // Readers find T.4 rows by their end-of-line codes.
            PutBits(kEndOfLineCode.value, kEndOfLineCode.len);
            PutRuns();
            break;
        case TIECCITTScheme::ccT4TwoD:
            PutBits(kEndOfLineCode.value, kEndOfLineCode.len);
            PutBits(haveRef_ ? 0 : 1, 1);
            if (haveRef_)
                PutTwoD();
            else
                PutRuns();
            break;
        case TIECCITTScheme::ccT6:
            PutTwoD();
            break;
    }
    if (scheme_ == TIECCITTScheme::ccT4TwoD || scheme_ == TIECCITTScheme::ccT6) {
        std::swap(cur_, ref_);
        refCount_ = curCount_;
        haveRef_ = true;
    }
    Emit(sink, aborting);
}

void TIECCITTEncoder::Finish(TIECodecSink& sink, bool& aborting) {
    if (aborting) return;
    switch (scheme_) {
        case TIECCITTScheme::ccMH:
        case TIECCITTScheme::ccT4OneD:
            break;
        case TIECCITTScheme::ccT4TwoD:
            if (!haveRef_) {  // a strip of no rows still has its first row's header
                PutBits(kEndOfLineCode.value, kEndOfLineCode.len);
                PutBits(1, 1);
            }
            PutBits(kEndOfLineCode.value, kEndOfLineCode.len);
            break;
        case TIECCITTScheme::ccT6:  // end of facsimile block
            PutBits(kEndOfLineCode.value, kEndOfLineCode.len);
            PutBits(kEndOfLineCode.value, kEndOfLineCode.len);
            break;
    }
    PadToByte();
    Emit(sink, aborting);
    haveRef_ = false;
    refCount_ = 0;
    std::fill(ref_.begin(), ref_.begin() + 4, width_);
}

// ---------------------------------------------------------------------------
// One-call forms

std::size_t IECCITTDecodeMH(std::uint8_t* row, const std::uint8_t* data, std::size_t length, std::uint32_t width,
                            int fillOrder) {
    TIECCITTDecoder dec(TIECCITTScheme::ccMH, data, length, width, fillOrder);
    dec.DecodeRow(row);
    return static_cast<std::size_t>(std::min<std::uint64_t>(dec.BitPosition() / 8, length));
}

std::uint64_t IECCITTDecode1DRow(std::uint8_t* row, const std::uint8_t* data, std::size_t length,
                                 std::uint32_t width, std::uint64_t startBit, int fillOrder) {
    TIECCITTDecoder dec(TIECCITTScheme::ccT4OneD, data, length, width, fillOrder);
    dec.SetBitPosition(startBit);
    dec.DecodeRow(row);
    return dec.BitPosition();
}

std::uint64_t IECCITTDecode2D(std::uint8_t* row, const std::uint8_t* data, std::size_t length, std::uint32_t width,
                              std::uint8_t* referenceRow, std::uint64_t startBit, int fillOrder, bool fillBeforeEOL) {
    TIECCITTDecoder dec(TIECCITTScheme::ccT6, data, length, width, fillOrder, fillBeforeEOL);
    dec.SetReferenceRow(referenceRow);
    dec.SetBitPosition(startBit);
    dec.DecodeRow(row);
    std::memcpy(referenceRow, row, IECCITTRowBytes(width));
    return dec.BitPosition();
}

void IECCITTEncodeMHRow(const std::uint8_t* row, std::uint32_t width, TIECodecSink& sink, bool& aborting,
                        int fillOrder) {
    TIECCITTEncoder enc(TIECCITTScheme::ccMH, width, fillOrder);
    enc.EncodeRow(row, sink, aborting);
}

}  // namespace ie
