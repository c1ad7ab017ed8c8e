#include "image/formats/tiff/codec/ielzw.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "image/formats/tiff/codec/iescratch.h"

namespace ie {

namespace {

constexpr std::uint32_t kClear = 256;
constexpr std::uint32_t kEndOfInfo = 257;
constexpr std::uint32_t kFirstFree = 258;
constexpr std::uint32_t kMinWidth = 9;
constexpr std::uint32_t kMaxWidth = 12;
// Entries 0..4096: one past the 12-bit codes, so that the add that overflows
// the table still has a slot before it is reported.
constexpr std::uint32_t kTableSize = 4097;
// Writers of the early form filled the table and went on coding with it,
// defining entries no 12-bit code can name, until their next Clear; the
// reference reader accepts up to 1,023 such codes, so the early form's count
// runs to this before the table overflows. Only entries below kTableSize are
// kept: the others cannot be named.
constexpr std::uint32_t kEarlyCountLimit = 4095 + 1024;
// No string is longer than this: each new entry is one byte longer than an
// older one at most, starting from single bytes.
constexpr std::uint64_t kMaxString = kTableSize;
// Strings are copied in 16-byte pieces when this much room follows them.
constexpr std::uint64_t kCopySlack = 16;
// A block's output buffer grows past this only while the output before the
// row being handed out is still named by the table: rows before both are
// dropped instead, so that a few hundred kilobytes of codes claiming a strip
// of gigabytes take a window of the strip, not the strip.
constexpr std::uint64_t kSlideFrom = std::uint64_t{16} << 20;

// previous-code markers besides real codes
constexpr std::int32_t kNoPrevious = -1;   // block did not start with Clear
constexpr std::int32_t kAfterClear = -2;   // the code just read was Clear

std::uint8_t ReverseBits(std::uint8_t b) {
    b = static_cast<std::uint8_t>((b & 0xF0) >> 4 | (b & 0x0F) << 4);
    b = static_cast<std::uint8_t>((b & 0xCC) >> 2 | (b & 0x33) << 2);
    return static_cast<std::uint8_t>((b & 0xAA) >> 1 | (b & 0x55) << 1);
}

inline std::uint32_t LoadBE32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

inline std::uint32_t LoadLE32(const std::uint8_t* p) {
    return std::uint32_t(p[3]) << 24 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0];
}

// The code at bit position `shift` of the 4 bytes in w (assembled most
// significant byte first for the common form, least significant first for
// the early one).
template <bool Early>
inline std::uint32_t CodeAt(std::uint32_t w, std::uint32_t shift, std::uint32_t width) {
    if constexpr (Early) return (w >> shift) & ((1u << width) - 1);
    else return (w << shift) >> (32 - width);
}

}  // namespace

// Every byte value, with room after it for the 16-byte string copies.
struct IdentityBytes {
    std::uint8_t b[256 + 16] = {};
    constexpr IdentityBytes() {
        for (int i = 0; i < 256; ++i) b[i] = static_cast<std::uint8_t>(i);
    }
};
constexpr IdentityBytes kIdentity;

// Decoded strings are not kept in the table: every entry is a run of bytes
// already written to the block's output (a string is always followed there
// by the first byte of the next one), so an entry is a pointer and a length
// and emitting a code is a copy from earlier output. Single bytes point into
// a constant table, so that all codes below the table count copy alike. That
// is why the whole block's output stays in one buffer.
class TIETIFFLZWDecodeState {
public:
    TIETIFFLZWDecodeState(const std::uint8_t* data, std::uint64_t len, std::int32_t fillOrder)
        : in_(data), inLen_(data ? len : 0) {
        if (fillOrder == 2 && inLen_ > 0) {
            reversed_.resize(inLen_);
            for (std::uint64_t i = 0; i < inLen_; ++i) reversed_[i] = ReverseBits(data[i]);
            in_ = reversed_.data();
        }
        for (std::uint32_t i = 0; i < 256; ++i) table_[i] = Entry{kIdentity.b + i, 1};
        table_[kClear] = table_[kEndOfInfo] = Entry{nullptr, 0};
        // Some early writers packed codes least significant bit first and
        // raised the width one code later. Their blocks start with Clear,
        // which then gives a zero byte and the low bit of the next one set;
        // a block of the common form cannot start that way, as its Clear
        // gives 0x80 first.
        early_ = inLen_ >= 2 && in_[0] == 0 && (in_[1] & 1) != 0;
    }

    // Decodes into out until `target` bytes are there, the stream ends or it
    // fails. out holds cap bytes and is the buffer of earlier calls (or was
    // moved with Rebase); nothing is written at or past cap.
    void DecodeTo(std::uint8_t* out, std::uint64_t cap, std::uint64_t target) {
        if (early_) DecodeForm<true>(out, cap, target);
        else DecodeForm<false>(out, cap, target);
    }
    // The output is moving from `from` (still valid) to `to`.
    void Rebase(const std::uint8_t* from, const std::uint8_t* to) {
        for (std::uint32_t i = kFirstFree; i < cur_.count && i < kTableSize; ++i)
            table_[i].src = to + (table_[i].src - from);
    }
    // The output the table can still name: from the last Clear on (the
    // block's start without one), as a position of the whole block's output.
    std::uint64_t NamedFrom() const { return base_ + cur_.clearPos; }
    // Drops the first `drop` bytes of out (`size` bytes, decoded up to the
    // position), which nothing will name again: the rest moves to the start
    // and the bytes after the decoded ones are zero, as a new buffer's are.
    void Slide(std::uint8_t* out, std::uint64_t size, std::uint64_t drop) {
        if (drop == 0 || drop > cur_.clearPos || drop > cur_.pos) return;
        const std::uint64_t keep = cur_.pos - drop;
        std::memmove(out, out + drop, keep);
        std::memset(out + keep, 0, size - keep);
        Rebase(out + drop, out);
        cur_.pos -= drop;
        cur_.clearPos -= drop;
        cur_.prevOff = cur_.prevOff >= drop ? cur_.prevOff - drop : 0;
        base_ += drop;
    }

    // Bytes of the block's output before the buffer's start, and decoded.
    std::uint64_t Base() const { return base_; }
    std::uint64_t Produced() const { return base_ + cur_.pos; }
    bool Failed() const { return failed_; }
    bool Ended() const { return ended_; }
    // Whether a code not yet in the table stopped the codes.
    bool UnknownCode() const { return unknownCode_; }

    // row hand-out
    TIEScratchBytes rows{TIEScratchUse::LZWRows};
    std::vector<std::uint8_t> zeroRow;  // handed out for rows past the end of the codes
    std::uint64_t rowLen = 0;
    std::uint64_t blockLen = 0;
    std::uint64_t nextRow = 0;

private:
    struct Entry {
        const std::uint8_t* src;
        std::uint64_t len;  // 0 for Clear and end of information
    };
    // Where decoding stands. DecodeTo works on a local copy: stores through
    // the output may alias any member, which would otherwise be reloaded
    // after every byte written.
    struct Cursor {
        std::uint64_t bitPos = 0;
        std::uint64_t pos = 0;
        std::uint32_t width = kMinWidth;
        std::uint32_t count = kFirstFree;
        std::int32_t prev = kNoPrevious;
        std::uint64_t prevOff = 0;
        std::uint64_t prevLen = 0;
        std::uint64_t clearPos = 0;  // where the table was last cleared
    };

    // Everything but a known code after a known one: Clear, end of
    // information, the first code of a table, the code being defined.
    // Returns false when decoding stops.
    template <bool Early>
    bool SlowCode(Cursor& c, std::uint32_t code, std::uint8_t* out, std::uint64_t cap);
    template <bool Early>
    void DecodeForm(std::uint8_t* out, std::uint64_t cap, std::uint64_t target);
    // Adds the previous string plus the first byte of the one at c.pos,
    // which lie together in the output; false when the table overflows.
    // The width grows one code early in the common form.
    template <bool Early>
    bool AddEntry(Cursor& c, std::uint8_t* out) {
        if constexpr (Early) {
            if (c.count >= kEarlyCountLimit) {
                failed_ = true;
                return false;
            }
            if (c.count < kTableSize) table_[c.count] = Entry{out + c.prevOff, c.prevLen + 1};
            ++c.count;
            if (c.width < kMaxWidth && c.count == (1u << c.width)) ++c.width;
            return true;
        }
        table_[c.count] = Entry{out + c.prevOff, c.prevLen + 1};
        ++c.count;
        if (c.width < kMaxWidth) {
            if (c.count == (1u << c.width) - 1) ++c.width;
        } else if (c.count >= kTableSize) {
            failed_ = true;
            return false;
        }
        return true;
    }
    // The code at c.pos, len bytes long, becomes the previous one.
    static void Advance(Cursor& c, std::uint32_t code, std::uint64_t len) {
        c.prev = static_cast<std::int32_t>(code);
        c.prevOff = c.pos;
        c.prevLen = len;
        c.pos += len;
    }

    const std::uint8_t* in_;
    std::uint64_t inLen_;
    std::vector<std::uint8_t> reversed_;
    Cursor cur_;
    std::uint64_t base_ = 0;  // see Base
    bool ended_ = false;
    bool failed_ = false;
    bool unknownCode_ = false;
    bool early_ = false;  // the early form (see the constructor)
    Entry table_[kTableSize];
};

template <bool Early>
bool TIETIFFLZWDecodeState::SlowCode(Cursor& c, std::uint32_t code, std::uint8_t* out,
                                     std::uint64_t cap) {
    if (code == kClear) {
        c.clearPos = c.pos;
        c.count = kFirstFree;
        c.width = kMinWidth;
        c.prev = kAfterClear;
        return true;
    }
    if (code == kEndOfInfo) {
        ended_ = true;
        return false;
    }
    const bool known = c.prev >= 0;
    std::uint64_t len;
    if (code < c.count) {
        // only single bytes reach here: the first code after Clear or at
        // the start of a block
        len = 1;
        out[c.pos] = static_cast<std::uint8_t>(code);
    } else if (code == c.count && known) {
        len = c.prevLen + 1;
        // forward byte copy: the string's last byte is its own first byte
        for (std::uint64_t i = 0; i < len && c.pos + i < cap; ++i) out[c.pos + i] = out[c.prevOff + i];
    } else {
        // After Clear the table holds only single bytes, so a longer code
        // there is corruption; elsewhere the block ends, its rows from here
        // on zero, and the reader is told the data are damaged.
        if (c.prev == kAfterClear) {
            failed_ = true;
        } else {
            ended_ = true;
            unknownCode_ = true;
        }
        return false;
    }
    if (len > cap - c.pos) {
        c.pos = cap;
        ended_ = true;
        return false;
    }
    if (known && !AddEntry<Early>(c, out)) {
        c.pos += len;
        return false;
    }
    Advance(c, code, len);
    return true;
}

template <bool Early>
void TIETIFFLZWDecodeState::DecodeForm(std::uint8_t* out, std::uint64_t cap, std::uint64_t target) {
    if (ended_ || failed_) return;
    target = std::min(target, cap);
    const std::uint8_t* const in = in_;
    const std::uint64_t inLen = inLen_;
    const Entry* const table = table_;
    Cursor c = cur_;

    while (c.pos < target) {
        std::uint32_t code;
        // a code's 4 bytes inside the data are read in one load
        const std::uint64_t at = c.bitPos >> 3;
        const std::uint32_t shift = c.bitPos & 7;
        if (at + 4 <= inLen) {
            code = CodeAt<Early>(Early ? LoadLE32(in + at) : LoadBE32(in + at), shift, c.width);
        } else {
            if (c.bitPos + c.width > inLen * 8) {
                ended_ = true;
                break;
            }
            std::uint8_t tail[4] = {};
            for (std::uint64_t k = at; k < inLen && k < at + 4; ++k) tail[k - at] = in[k];
            code = CodeAt<Early>(Early ? LoadLE32(tail) : LoadBE32(tail), shift, c.width);
        }
        c.bitPos += c.width;

        const Entry e = table[code];
        if (!(code < c.count && e.len != 0 && c.prev >= 0)) {
            if (!SlowCode<Early>(c, code, out, cap)) break;
            continue;
        }
        if (e.len + kCopySlack <= cap - c.pos) {
            // a string's source ends before c.pos, so bytes read ahead of
            // it are never ones this copy has changed
            const std::uint8_t* s = e.src;
            std::uint8_t* d = out + c.pos;
            std::uint8_t* const end = d + e.len;
            do {
                std::uint8_t t[16];
                std::memcpy(t, s, 16);
                std::memcpy(d, t, 16);
                s += 16;
                d += 16;
            } while (d < end);
        } else if (e.len <= cap - c.pos) {
            std::memcpy(out + c.pos, e.src, e.len);
        } else {
            std::memcpy(out + c.pos, e.src, cap - c.pos);
            c.pos = cap;
            ended_ = true;
            break;
        }
        if (!AddEntry<Early>(c, out)) {
            c.pos += e.len;
            break;
        }
        Advance(c, code, e.len);
    }

    cur_ = c;
    // the 16-byte copies write up to 15 bytes past the last string; where
    // the block ends those must not stay
    if (ended_ || failed_) std::memset(out + c.pos, 0, std::min(kCopySlack, cap - c.pos));
}

void TIETIFFLZWDecodeStateFree::operator()(TIETIFFLZWDecodeState* s) const noexcept { delete s; }

const std::uint8_t* IETIFFLZWDecompress(const std::uint8_t* data, std::uint64_t dataLen,
                                        std::uint64_t rowLen, std::uint64_t blockLen,
                                        TIETIFFLZWDecodeHandle& state, std::int32_t fillOrder) {
    if (!data) {
        state.reset();
        return nullptr;
    }
    if (!state) {
        if (rowLen == 0) return nullptr;
        state.reset(new TIETIFFLZWDecodeState(data, dataLen, fillOrder));
        state->rowLen = rowLen;
        state->blockLen = blockLen;
    }
    TIETIFFLZWDecodeState& s = *state;
    if (s.nextRow >= s.blockLen / s.rowLen) return nullptr;
    const std::uint64_t start = s.nextRow * s.rowLen;
    const std::uint64_t end = start + s.rowLen;
    // Once the codes have ended, the remaining rows are zero: growing the
    // buffer for them would let a tiny strip that claims a huge block take
    // memory in proportion to its claim instead of its data.
    if (s.Ended() && start >= s.Produced()) {
        if (s.zeroRow.size() != s.rowLen) s.zeroRow.assign(s.rowLen, 0);
        ++s.nextRow;
        return s.zeroRow.data();
    }
    // room for the longest string that can start before `end`, so that only
    // the block's own end ever cuts a string
    const std::uint64_t want = std::min(s.blockLen, end + kMaxString + kCopySlack);
    std::vector<std::uint8_t>& rows = *s.rows;
    if (s.Base() + rows.size() < want && rows.size() >= kSlideFrom) {
        // Half the buffer or more that neither this row nor the table needs.
        const std::uint64_t drop = std::min(start, s.NamedFrom()) - s.Base();
        if (drop >= rows.size() / 2) s.Slide(rows.data(), rows.size(), drop);
    }
    if (s.Base() + rows.size() < want) {
        const std::uint64_t need = want - s.Base();
        const std::uint64_t grown = std::max(need, std::min<std::uint64_t>(s.blockLen - s.Base(), rows.size() * 2));
        if (rows.capacity() >= grown) {
            // in place, so the table's pointers into it stay valid
            rows.resize(grown);
        } else {
            std::vector<std::uint8_t> bigger(grown);
            std::copy(rows.begin(), rows.end(), bigger.begin());
            s.Rebase(rows.data(), bigger.data());
            rows.swap(bigger);
        }
    }
    s.DecodeTo(rows.data(), rows.size(), end - s.Base());
    if (s.Failed()) return nullptr;
    ++s.nextRow;
    return rows.data() + (start - s.Base());
}

bool IETIFFLZWRowShort(const TIETIFFLZWDecodeHandle& state) noexcept {
    if (!state || state->nextRow == 0) return false;
    return state->Ended() && state->nextRow * state->rowLen > state->Produced();
}

bool IETIFFLZWDamaged(const TIETIFFLZWDecodeHandle& state) noexcept { return state && state->UnknownCode(); }

TIELZWBlockResult IETIFFLZWDecodeBlock(const std::uint8_t* data, std::uint64_t dataLen,
                                       std::uint8_t* out, std::uint64_t outLen,
                                       std::int32_t fillOrder) {
    auto s = std::make_unique<TIETIFFLZWDecodeState>(data, dataLen, fillOrder);
    s->DecodeTo(out, outLen, outLen);
    if (s->Produced() < outLen) std::memset(out + s->Produced(), 0, outLen - s->Produced());
    return {s->Produced(), s->Failed()};
}

// Codes packed most significant bit first into a byte buffer. The pending
// bits sit at the top of a 64-bit word and every code stores all 8 bytes of
// it, keeping only the whole bytes: no branch on whether a byte is complete.
// The encoder keeps a copy of the registers in locals while it runs: the
// byte stores into buf may alias any member, which would otherwise be
// reloaded after each one.
struct TIELZWBitRegs {
    std::uint64_t acc = 0;  // the top `bits` bits are pending, the rest zero
    std::uint32_t bits = 0;  // below 8 between codes
    std::uint32_t width = kMinWidth;
    std::uint32_t maxCode = (1u << kMinWidth) - 1;
    std::uint32_t len = 0;

    // After each code the width follows the next free code; after Clear it
    // returns to 9.
    void Put(std::uint8_t* buf, std::uint32_t code, std::uint32_t nextFree) {
        acc |= static_cast<std::uint64_t>(code) << (64 - width - bits);
        bits += width;
        std::uint64_t be = acc;
        if constexpr (std::endian::native == std::endian::little) be = __builtin_bswap64(be);
        std::memcpy(buf + len, &be, 8);
        len += bits >> 3;
        acc <<= bits & ~7u;
        bits &= 7;
        if (code == kClear) {
            width = kMinWidth;
            maxCode = (1u << kMinWidth) - 1;
        } else if (nextFree >= maxCode && width < kMaxWidth) {
            ++width;
            maxCode = (1u << width) - 1;
        }
    }
};

struct TIELZWBitWriter {
    static constexpr std::uint32_t kBuffer = 4096;

    TIELZWBitRegs regs;
    // room for the codes of one step (each may store 8 bytes) and the end
    std::uint8_t buf[kBuffer + 16];

    void Flush(TIECodecSink& sink, bool& aborting) {
        IESinkWrite(sink, buf, regs.len, aborting);
        regs.len = 0;
    }
    // Writes the pending bits, the last byte padded with zero bits.
    void End(TIECodecSink& sink, bool& aborting) {
        if (regs.bits > 0) buf[regs.len++] = static_cast<std::uint8_t>(regs.acc >> 56);
        regs.bits = 0;
        regs.acc = 0;
        Flush(sink, aborting);
    }
};

// The hash coder of the classic compress program, with TIFF's early width
// change and a Clear before the codes would reach 4,094.
//
// Its 5,003-slot table has a flaw that the streams depend on: the probe loop
// stops at an empty slot or at the slot of key 0 (the string "\0\0"), and
// then files the new string there, dropping "\0\0". Readers have come to
// expect streams written that way, so this coder gives the same bytes. Until
// "\0\0" is filed, though, that table is a plain dictionary of every string
// since Clear, and any other dictionary gives the same codes. So each table
// starts out in a sparse table with short probes (most lookups of
// photographic data miss, and a miss there is mostly one empty slot); the
// moment "\0\0" is filed the classic table is built from the codes in the
// order they were filed, which gives the very layout the classic coder would
// have, and that table serves until the next Clear.
//
// A slot of either table holds the key of a string (its last byte and its
// prefix code) and the string's code in one 32-bit word, so that a probe is
// one load and a hit yields the code from the same word. Keys are stored
// plus one so that zero means empty.
class TIETIFFLZWEncodeState {
public:
    void Start() { out_.regs.Put(out_.buf, kClear, freeCode_); }
    // Leaves the state as a new one, without clearing the 128 KB sparse
    // table again: only the slots its codes took are emptied.
    void Reset() {
        if (!classic_) EmptySparse();
        classic_ = false;
        prefix_ = -1;
        freeCode_ = kFirstFree;
        out_.regs = TIELZWBitRegs{};
    }
    void Encode(const std::uint8_t* p, std::uint64_t n, TIECodecSink& sink, bool& aborting);
    void Finish(TIECodecSink& sink, bool& aborting);

private:
    static constexpr std::int32_t kHashSize = 5003;
    // 8 minus the doublings that take kHashSize to 65,536 or more
    static constexpr std::int32_t kHashShift = 4;
    static constexpr std::uint32_t kLastFree = 4093;
    static constexpr std::uint32_t kCodeBits = 12;
    static constexpr std::uint32_t kCodeMask = (1u << kCodeBits) - 1;
    static constexpr std::uint32_t kEmpty = 0;
    // slots at or above this hold a key other than 0
    static constexpr std::uint32_t kAboveKeyZero = 2u << kCodeBits;
    // the sparse table: at most 3,836 strings in 32,768 slots
    static constexpr std::uint32_t kSparseBits = 15;
    static constexpr std::uint32_t kSparseSize = 1u << kSparseBits;

    static std::uint32_t Key(std::uint32_t c, std::uint32_t ent) { return (c << kMaxWidth) + ent; }
    // key + 1 in the high 20 bits, as a slot holds it
    static std::uint32_t StoredKey(std::uint32_t key) { return (key + 1) << kCodeBits; }
    // The last byte shifted over the prefix code, as in the classic hash:
    // each lookup waits on the one before it, so one shift and one xor beat
    // a better spread that costs a multiply.
    static std::uint32_t SparseHash(std::uint32_t key) {
        return ((key >> kMaxWidth << (kSparseBits - 8)) ^ key) & (kSparseSize - 1);
    }

    // Each runs until the input ends or the other table takes over, and
    // returns where it stopped.
    std::uint64_t EncodeSparse(const std::uint8_t* p, std::uint64_t i, std::uint64_t n, TIECodecSink& sink,
                               bool& aborting);
    std::uint64_t EncodeClassic(const std::uint8_t* p, std::uint64_t i, std::uint64_t n, TIECodecSink& sink,
                                bool& aborting);
    void EmptySparse() {
        for (std::uint32_t code = kFirstFree; code < freeCode_; ++code) sparse_[filedAt_[code]] = kEmpty;
    }
    void BuildClassic();

    bool classic_ = false;  // the classic table is in use
    std::int32_t prefix_ = -1;
    std::uint32_t freeCode_ = kFirstFree;
    TIELZWBitWriter out_;
    std::uint16_t filedAt_[kTableSize];  // the sparse slot of each code
    std::uint32_t slot_[kHashSize];
    std::uint32_t sparse_[kSparseSize] = {};
};

std::uint64_t TIETIFFLZWEncodeState::EncodeSparse(const std::uint8_t* p, std::uint64_t i, std::uint64_t n,
                                                  TIECodecSink& sink, bool& aborting) {
    std::uint32_t ent = static_cast<std::uint32_t>(prefix_);
    std::uint32_t freeCode = freeCode_;
    TIELZWBitRegs regs = out_.regs;
    std::uint8_t* const buf = out_.buf;
    std::uint32_t* const sparse = sparse_;
    std::uint16_t* const filedAt = filedAt_;
    for (; i < n; ++i) {
        const std::uint32_t c = p[i];
        const std::uint32_t key = Key(c, ent);
        const std::uint32_t stored = StoredKey(key);
        std::uint32_t h = SparseHash(key);
        std::uint32_t s = sparse[h];
        if ((s & ~kCodeMask) == stored) {
            ent = s & kCodeMask;
            continue;
        }
        if (s != kEmpty) {
            bool found = false;
            do {
                h = (h + 1) & (kSparseSize - 1);
                s = sparse[h];
                if ((s & ~kCodeMask) == stored) {
                    found = true;
                    break;
                }
            } while (s != kEmpty);
            if (found) {
                ent = s & kCodeMask;
                continue;
            }
        }
        regs.Put(buf, ent, freeCode);
        ent = c;
        if (freeCode > kLastFree) {
            freeCode_ = freeCode;
            EmptySparse();
            freeCode = kFirstFree;
            regs.Put(buf, kClear, freeCode);
        } else {
            sparse[h] = stored | freeCode;
            filedAt[freeCode++] = static_cast<std::uint16_t>(h);
        }
        if (regs.len >= TIELZWBitWriter::kBuffer) {
            out_.regs = regs;
            out_.Flush(sink, aborting);
            regs.len = 0;
        }
        if (key == 0 && freeCode != kFirstFree) {
            ++i;
            freeCode_ = freeCode;
            BuildClassic();
            classic_ = true;
            break;
        }
    }
    out_.regs = regs;
    prefix_ = static_cast<std::int32_t>(ent);
    freeCode_ = freeCode;
    return i;
}

// Files the codes of the sparse table into the classic one in code order,
// as the classic coder filed them, and empties the sparse table for the
// next Clear in the same pass. No slot holds key 0 before the last code, so
// each probe ends at the first empty slot, as it did there.
void TIETIFFLZWEncodeState::BuildClassic() {
    std::fill(std::begin(slot_), std::end(slot_), kEmpty);
    for (std::uint32_t code = kFirstFree; code < freeCode_; ++code) {
        std::uint32_t& sparse = sparse_[filedAt_[code]];
        const std::uint32_t stored = sparse & ~kCodeMask;
        sparse = kEmpty;
        const std::uint32_t key = (stored >> kCodeBits) - 1;
        const std::int32_t c = static_cast<std::int32_t>(key >> kMaxWidth);
        const std::int32_t ent = static_cast<std::int32_t>(key & kCodeMask);
        std::int32_t h = (c << kHashShift) ^ ent;
        if (slot_[h] != kEmpty) {
            const std::int32_t step = h == 0 ? 1 : kHashSize - h;
            do {
                h -= step;
                if (h < 0) h += kHashSize;
            } while (slot_[h] != kEmpty);
        }
        slot_[h] = stored | code;
    }
}

std::uint64_t TIETIFFLZWEncodeState::EncodeClassic(const std::uint8_t* p, std::uint64_t i, std::uint64_t n,
                                                   TIECodecSink& sink, bool& aborting) {
    std::int32_t ent = prefix_;
    std::uint32_t freeCode = freeCode_;
    TIELZWBitRegs regs = out_.regs;
    std::uint8_t* const buf = out_.buf;
    std::uint32_t* const slot = slot_;
    for (; i < n; ++i) {
        const std::int32_t c = p[i];
        const std::uint32_t key = StoredKey(Key(static_cast<std::uint32_t>(c), static_cast<std::uint32_t>(ent)));
        std::int32_t h = (c << kHashShift) ^ ent;
        std::uint32_t s = slot[h];
        if ((s & ~kCodeMask) == key) {
            ent = static_cast<std::int32_t>(s & kCodeMask);
            continue;
        }
        if (s != kEmpty) {
            const std::int32_t step = h == 0 ? 1 : kHashSize - h;
            bool found = false;
            do {
                h -= step;
                if (h < 0) h += kHashSize;
                s = slot[h];
                if ((s & ~kCodeMask) == key) {
                    found = true;
                    break;
                }
            } while (s >= kAboveKeyZero);
            if (found) {
                ent = static_cast<std::int32_t>(s & kCodeMask);
                continue;
            }
        }
        regs.Put(buf, static_cast<std::uint32_t>(ent), freeCode);
        ent = c;
        const bool clear = freeCode > kLastFree;
        if (clear) {
            // the sparse table was emptied when this one was built
            freeCode = kFirstFree;
            regs.Put(buf, kClear, freeCode);
        } else {
            slot[h] = key | freeCode++;
        }
        if (regs.len >= TIELZWBitWriter::kBuffer) {
            out_.regs = regs;
            out_.Flush(sink, aborting);
            regs.len = 0;
        }
        if (clear) {
            ++i;
            classic_ = false;
            break;
        }
    }
    out_.regs = regs;
    prefix_ = ent;
    freeCode_ = freeCode;
    return i;
}

void TIETIFFLZWEncodeState::Encode(const std::uint8_t* p, std::uint64_t n, TIECodecSink& sink,
                                   bool& aborting) {
    std::uint64_t i = 0;
    if (prefix_ < 0) {
        if (n == 0) return;
        prefix_ = p[0];
        i = 1;
    }
    while (i < n) i = classic_ ? EncodeClassic(p, i, n, sink, aborting) : EncodeSparse(p, i, n, sink, aborting);
}

void TIETIFFLZWEncodeState::Finish(TIECodecSink& sink, bool& aborting) {
    if (prefix_ >= 0) out_.regs.Put(out_.buf, static_cast<std::uint32_t>(prefix_), freeCode_);
    out_.regs.Put(out_.buf, kEndOfInfo, freeCode_);
    out_.End(sink, aborting);
}

namespace {
// One spare state per thread: a page written in many small strips would
// otherwise clear a fresh sparse table for every strip, which cost more
// than coding the strip.
thread_local std::unique_ptr<TIETIFFLZWEncodeState> spareEncodeState;
}  // namespace

void TIETIFFLZWEncodeStateFree::operator()(TIETIFFLZWEncodeState* s) const noexcept {
    if (!s) return;
    if (spareEncodeState) {
        delete s;
        return;
    }
    s->Reset();
    spareEncodeState.reset(s);
}

void IETIFFLZWCompress(const std::uint8_t* data, std::uint64_t count, TIECodecSink& sink,
                       TIETIFFLZWEncodeHandle& state, bool& aborting) {
    if (!data) {
        if (state) {
            state->Finish(sink, aborting);
            state.reset();
        }
        return;
    }
    if (!state) {
        state.reset(spareEncodeState ? spareEncodeState.release() : new TIETIFFLZWEncodeState);
        state->Start();
    }
    state->Encode(data, count, sink, aborting);
}

}  // namespace ie
