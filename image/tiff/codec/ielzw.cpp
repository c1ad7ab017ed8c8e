#include "image/tiff/codec/ielzw.h"

#include <algorithm>
#include <cstring>
#include <vector>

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
// No string is longer than this: each new entry is one byte longer than an
// older one at most, starting from single bytes.
constexpr std::uint64_t kMaxString = kTableSize;
// Strings are copied in 16-byte pieces when this much room follows them.
constexpr std::uint64_t kCopySlack = 16;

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

}  // namespace

// Decoded strings are not kept in the table: every entry is a run of bytes
// already written to the block's output (a string is always followed there
// by the first byte of the next one), so an entry is an offset and a length,
// and emitting a code is a copy from earlier output. That is why the whole
// block's output stays in one buffer.
class TIETIFFLZWDecodeState {
public:
    TIETIFFLZWDecodeState(const std::uint8_t* data, std::uint64_t len, std::int32_t fillOrder)
        : in_(data), inLen_(data ? len : 0) {
        if (fillOrder == 2 && inLen_ > 0) {
            reversed_.resize(inLen_);
            for (std::uint64_t i = 0; i < inLen_; ++i) reversed_[i] = ReverseBits(data[i]);
            in_ = reversed_.data();
        }
    }

    // Decodes into out until `target` bytes are there, the stream ends or it
    // fails. out holds cap bytes; what earlier calls wrote must still be in
    // it. Nothing is written at or past cap.
    void DecodeTo(std::uint8_t* out, std::uint64_t cap, std::uint64_t target);

    std::uint64_t Produced() const { return pos_; }
    bool Failed() const { return failed_; }

    // row hand-out
    std::vector<std::uint8_t> rows;
    std::uint64_t rowLen = 0;
    std::uint64_t blockLen = 0;
    std::uint64_t nextRow = 0;

private:
    struct Entry {
        std::uint64_t off;
        std::uint32_t len;
    };

    const std::uint8_t* in_;
    std::uint64_t inLen_;
    std::vector<std::uint8_t> reversed_;
    std::uint64_t inPos_ = 0;
    std::uint64_t bits_ = 0;
    std::uint32_t nbits_ = 0;
    std::uint32_t width_ = kMinWidth;
    std::uint32_t count_ = kFirstFree;
    std::int32_t prev_ = kNoPrevious;
    std::uint64_t prevOff_ = 0;
    std::uint32_t prevLen_ = 0;
    std::uint64_t pos_ = 0;
    // furthest byte written: the 16-byte copies write a little past a
    // string, and those bytes are zeroed again when the block ends there
    std::uint64_t highWater_ = 0;
    bool ended_ = false;
    bool failed_ = false;
    Entry table_[kTableSize];
};

void TIETIFFLZWDecodeState::DecodeTo(std::uint8_t* out, std::uint64_t cap, std::uint64_t target) {
    if (ended_ || failed_) return;
    target = std::min(target, cap);
    const std::uint8_t* const in = in_;
    const std::uint64_t inLen = inLen_;
    std::uint64_t ip = inPos_;
    std::uint64_t bits = bits_;
    std::uint32_t nb = nbits_;
    std::uint32_t width = width_;
    std::uint32_t count = count_;
    std::int32_t prev = prev_;
    std::uint64_t prevOff = prevOff_;
    std::uint32_t prevLen = prevLen_;
    std::uint64_t pos = pos_;
    std::uint64_t highWater = highWater_;
    Entry* const table = table_;

    while (pos < target) {
        if (nb < width) {
            if (ip + 4 <= inLen) {
                bits = bits << 32 | LoadBE32(in + ip);
                ip += 4;
                nb += 32;
            } else {
                while (ip < inLen && nb <= 56) {
                    bits = bits << 8 | in[ip++];
                    nb += 8;
                }
                if (nb < width) {
                    ended_ = true;
                    break;
                }
            }
        }
        nb -= width;
        const std::uint32_t code = static_cast<std::uint32_t>(bits >> nb) & ((1u << width) - 1);

        std::uint64_t src = 0;
        std::uint32_t len;
        bool repeatsFirst = false;  // the code is the entry being defined
        if (code < kClear) {
            out[pos] = static_cast<std::uint8_t>(code);
            len = 1;
        } else if (code == kClear) {
            count = kFirstFree;
            width = kMinWidth;
            prev = kAfterClear;
            continue;
        } else if (code == kEndOfInfo) {
            ended_ = true;
            break;
        } else {
            if (code < count) {
                src = table[code].off;
                len = table[code].len;
            } else if (code == count && prev >= 0) {
                src = prevOff;
                len = prevLen + 1;
                repeatsFirst = true;
            } else {
                // After Clear the table holds only single bytes, so a longer
                // code there is corruption; elsewhere the block just ends.
                if (prev == kAfterClear) failed_ = true;
                else ended_ = true;
                break;
            }
            const std::uint32_t copy = repeatsFirst ? len - 1 : len;
            if (len > cap - pos) {
                // the caller's buffer ends inside this string: the forward
                // byte copy also serves the self-referencing case
                for (std::uint64_t i = 0; pos + i < cap; ++i) out[pos + i] = out[src + i];
                pos = cap;
                ended_ = true;
                break;
            }
            if (len + kCopySlack <= cap - pos) {
                // src + copy <= pos, so bytes read ahead of the string are
                // never ones this copy has changed
                const std::uint8_t* s = out + src;
                std::uint8_t* d = out + pos;
                std::uint8_t* const e = d + copy;
                do {
                    std::uint8_t t[16];
                    std::memcpy(t, s, 16);
                    std::memcpy(d, t, 16);
                    s += 16;
                    d += 16;
                } while (d < e);
                highWater = std::max<std::uint64_t>(highWater, static_cast<std::uint64_t>(d - out));
            } else {
                std::memcpy(out + pos, out + src, copy);
            }
            if (repeatsFirst) out[pos + copy] = out[src];
        }

        if (prev >= 0) {
            // prevOff + prevLen == pos: the previous string and the first
            // byte of this one lie together in the output
            table[count] = Entry{prevOff, prevLen + 1};
            ++count;
            if (count == (1u << width) - 1 && width < kMaxWidth) ++width;
            if (count > kTableSize - 1) {
                failed_ = true;
                pos += len;
                break;
            }
        }
        prev = static_cast<std::int32_t>(code);
        prevOff = pos;
        prevLen = len;
        pos += len;
    }

    inPos_ = ip;
    bits_ = bits;
    nbits_ = nb;
    width_ = width;
    count_ = count;
    prev_ = prev;
    prevOff_ = prevOff;
    prevLen_ = prevLen;
    pos_ = pos;
    if ((ended_ || failed_) && highWater > pos) std::memset(out + pos, 0, highWater - pos);
    highWater_ = std::max(highWater, pos);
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
    // room for the longest string that can start before `end`, so that only
    // the block's own end ever cuts a string
    const std::uint64_t want = std::min(s.blockLen, end + kMaxString + kCopySlack);
    if (s.rows.size() < want)
        s.rows.resize(std::max(want, std::min<std::uint64_t>(s.blockLen, s.rows.size() * 2)));
    s.DecodeTo(s.rows.data(), s.rows.size(), end);
    if (s.Failed()) return nullptr;
    ++s.nextRow;
    return s.rows.data() + start;
}

TIELZWBlockResult IETIFFLZWDecodeBlock(const std::uint8_t* data, std::uint64_t dataLen,
                                       std::uint8_t* out, std::uint64_t outLen,
                                       std::int32_t fillOrder) {
    auto s = std::make_unique<TIETIFFLZWDecodeState>(data, dataLen, fillOrder);
    s->DecodeTo(out, outLen, outLen);
    if (s->Produced() < outLen) std::memset(out + s->Produced(), 0, outLen - s->Produced());
    return {s->Produced(), s->Failed()};
}

// The hash coder of the classic compress program, with TIFF's early width
// change and a Clear before the codes would reach 4,094.
class TIETIFFLZWEncodeState {
public:
    TIETIFFLZWEncodeState() { ClearHash(); }

    void Start(TIECodecSink& sink, bool& aborting) { PutCode(kClear, sink, aborting); }
    void Encode(const std::uint8_t* p, std::uint64_t n, TIECodecSink& sink, bool& aborting);
    void Finish(TIECodecSink& sink, bool& aborting);

private:
    static constexpr std::int32_t kHashSize = 5003;
    // 8 minus the doublings that take kHashSize to 65,536 or more
    static constexpr std::int32_t kHashShift = 4;
    static constexpr std::uint32_t kLastFree = 4093;
    static constexpr std::uint32_t kChunk = 254;

    void ClearHash() { std::fill(std::begin(hashKey_), std::end(hashKey_), -1); }
    void PutCode(std::uint32_t code, TIECodecSink& sink, bool& aborting);
    void PutByte(std::uint8_t b, TIECodecSink& sink, bool& aborting) {
        chunk_[chunkLen_++] = b;
        if (chunkLen_ == kChunk) Flush(sink, aborting);
    }
    void Flush(TIECodecSink& sink, bool& aborting) {
        IESinkWrite(sink, chunk_, chunkLen_, aborting);
        chunkLen_ = 0;
    }

    std::int32_t hashKey_[kHashSize];
    std::uint16_t hashCode_[kHashSize];
    std::int32_t prefix_ = -1;
    std::uint32_t freeCode_ = kFirstFree;
    std::uint32_t width_ = kMinWidth;
    std::uint32_t maxCode_ = (1u << kMinWidth) - 1;
    std::uint32_t acc_ = 0;
    std::uint32_t accBits_ = 0;
    std::uint8_t chunk_[kChunk];
    std::uint32_t chunkLen_ = 0;
};

void TIETIFFLZWEncodeState::PutCode(std::uint32_t code, TIECodecSink& sink, bool& aborting) {
    acc_ = acc_ << width_ | code;
    accBits_ += width_;
    while (accBits_ >= 8) {
        accBits_ -= 8;
        PutByte(static_cast<std::uint8_t>(acc_ >> accBits_), sink, aborting);
    }
    if (code == kClear) {
        width_ = kMinWidth;
        maxCode_ = (1u << kMinWidth) - 1;
    } else if (freeCode_ >= maxCode_ && width_ < kMaxWidth) {
        ++width_;
        maxCode_ = (1u << width_) - 1;
    }
}

void TIETIFFLZWEncodeState::Encode(const std::uint8_t* p, std::uint64_t n, TIECodecSink& sink,
                                   bool& aborting) {
    std::uint64_t i = 0;
    if (prefix_ < 0) {
        if (n == 0) return;
        prefix_ = p[0];
        i = 1;
    }
    std::int32_t ent = prefix_;
    for (; i < n; ++i) {
        const std::int32_t c = p[i];
        const std::int32_t key = (c << kMaxWidth) + ent;
        std::int32_t h = (c << kHashShift) ^ ent;
        if (hashKey_[h] == key) {
            ent = hashCode_[h];
            continue;
        }
        if (hashKey_[h] >= 0) {
            const std::int32_t step = h == 0 ? 1 : kHashSize - h;
            bool found = false;
            do {
                h -= step;
                if (h < 0) h += kHashSize;
                if (hashKey_[h] == key) {
                    found = true;
                    break;
                }
            } while (hashKey_[h] > 0);
            if (found) {
                ent = hashCode_[h];
                continue;
            }
        }
        PutCode(static_cast<std::uint32_t>(ent), sink, aborting);
        ent = c;
        if (freeCode_ > kLastFree) {
            ClearHash();
            freeCode_ = kFirstFree;
            PutCode(kClear, sink, aborting);
        } else {
            hashKey_[h] = key;
            hashCode_[h] = static_cast<std::uint16_t>(freeCode_++);
        }
    }
    prefix_ = ent;
}

void TIETIFFLZWEncodeState::Finish(TIECodecSink& sink, bool& aborting) {
    if (prefix_ >= 0) PutCode(static_cast<std::uint32_t>(prefix_), sink, aborting);
    PutCode(kEndOfInfo, sink, aborting);
    if (accBits_ > 0) PutByte(static_cast<std::uint8_t>(acc_ << (8 - accBits_)), sink, aborting);
    Flush(sink, aborting);
}

void TIETIFFLZWEncodeStateFree::operator()(TIETIFFLZWEncodeState* s) const noexcept { delete s; }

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
        state.reset(new TIETIFFLZWEncodeState());
        state->Start(sink, aborting);
    }
    state->Encode(data, count, sink, aborting);
}

}  // namespace ie
