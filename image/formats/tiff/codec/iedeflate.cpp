#include "image/formats/tiff/codec/iedeflate.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "image/buffer/ieexception.h"

namespace ie {

namespace {

constexpr std::uint64_t kMaxChunk = std::numeric_limits<uInt>::max();

// inflateEnd on every way out of IEInflateBuffer
struct DecompressorFree {
    void operator()(libdeflate_decompressor* d) const noexcept { libdeflate_free_decompressor(d); }
};

// The whole block at once, which is much faster than zlib's streaming.
// True only when the stream ends properly within capacity bytes, with the
// bytes produced in `produced`; every other outcome is left to zlib, whose
// partial output and result code say where and how the data went wrong.
bool InflateWhole(const std::uint8_t* data, std::uint64_t length, std::uint8_t* dest, std::uint64_t capacity,
                  std::uint64_t& produced) {
    if (capacity > std::numeric_limits<std::size_t>::max() || length > std::numeric_limits<std::size_t>::max())
        return false;
    // One a thread, kept: a page in strips of a row would otherwise make
    // and clear one for every row.
    thread_local std::unique_ptr<libdeflate_decompressor, DecompressorFree> d;
    if (!d) d.reset(libdeflate_alloc_decompressor());
    if (!d) throw std::bad_alloc();
    std::size_t n = 0;
    if (libdeflate_zlib_decompress(d.get(), data, static_cast<std::size_t>(length), dest,
                                   static_cast<std::size_t>(capacity), &n) != LIBDEFLATE_SUCCESS)
        return false;
    produced = n;
    return true;
}

// The most a block of `length` bytes can inflate to: no Deflate stream
// expands more than 1,032 to 1, so a block claiming far more output than its
// data can give takes no more than the data allows.
std::uint64_t Reachable(std::uint64_t length) {
    constexpr std::uint64_t kMaxExpansion = 1032;
    constexpr std::uint64_t kWrapper = 256;
    return length > (std::numeric_limits<std::uint64_t>::max() - kWrapper) / kMaxExpansion
               ? std::numeric_limits<std::uint64_t>::max()
               : length * kMaxExpansion + kWrapper;
}

struct InflateGuard {
    z_stream* zs;
    bool ended = false;
    ~InflateGuard() {
        if (!ended) inflateEnd(zs);
    }
};

}  // namespace

void IEZlibCheck(int result) {
    if (result < 0) throw EIEZLibException("Error", result);
}

namespace {

// zlib's streaming inflate of the whole block into the buffer room(done)
// gives (its start and size; it may grow it once done bytes fill it), until
// the stream ends, is found faulty, or maxSize bytes are produced. Returns
// the bytes produced and, in `last`, the result it stopped at; a stream cut
// short raises EIEZLibException("Error").
template <class Room>
std::uint64_t ZlibInflate(const std::uint8_t* data, std::uint64_t length, std::uint64_t maxSize, Room room,
                          int* last = nullptr) {
    z_stream zs{};
    IEZlibCheck(inflateInit(&zs));
    InflateGuard guard{&zs};
    std::uint64_t inPos = 0;
    std::uint64_t produced = 0;
    for (;;) {
        if (zs.avail_in == 0 && inPos < length) {
            zs.next_in = const_cast<Bytef*>(data + inPos);
            zs.avail_in = static_cast<uInt>(std::min(kMaxChunk, length - inPos));
            inPos += zs.avail_in;
        }
        const auto [buffer, size] = room(produced);
        zs.next_out = buffer + produced;
        zs.avail_out = static_cast<uInt>(std::min(kMaxChunk, size - produced));
        const uInt before = zs.avail_out;
        const int r = inflate(&zs, Z_NO_FLUSH);
        produced += before - zs.avail_out;
        if (last) *last = r;
        if (r == Z_STREAM_END || r == Z_NEED_DICT || r == Z_DATA_ERROR || r == Z_MEM_ERROR) break;
        if (produced == maxSize) break;
        IEZlibCheck(r);
    }
    guard.ended = true;
    IEZlibCheck(inflateEnd(&zs));
    return produced;
}

}  // namespace

void IEInflateBuffer(const std::uint8_t* data, std::uint64_t length, std::vector<std::uint8_t>& out,
                     std::uint64_t maxSize, std::uint64_t initialSize) {
    out.clear();
    if (maxSize == 0) return;
    if (length > 0) {
        const std::uint64_t cap = std::min(maxSize, Reachable(length));
        if (cap <= std::numeric_limits<std::size_t>::max()) {
            out.resize(static_cast<std::size_t>(cap));
            std::uint64_t produced = 0;
            if (InflateWhole(data, length, out.data(), cap, produced)) {
                out.resize(static_cast<std::size_t>(produced));
                return;
            }
        }
    }
    out.clear();
    const std::uint64_t step = std::max<std::uint64_t>(256, (length + 255) / 256 * 256);
    out.resize(std::min(maxSize, initialSize ? initialSize : step));
    const std::uint64_t produced = ZlibInflate(data, length, maxSize, [&](std::uint64_t done) {
        if (done == out.size()) {
            // grow geometrically: a small block can inflate to a whole page
            const std::uint64_t grow = std::max<std::uint64_t>(step, out.size());
            out.resize(std::min(maxSize, out.size() + grow));
        }
        return std::pair{out.data(), static_cast<std::uint64_t>(out.size())};
    });
    out.resize(produced);
}

bool IEZlibDataFault(int result) noexcept { return result == Z_DATA_ERROR || result == Z_NEED_DICT; }

std::uint64_t IEInflateInto(const std::uint8_t* data, std::uint64_t length, std::uint8_t* dest,
                            std::uint64_t capacity, bool* damaged) {
    if (damaged) *damaged = false;
    if (capacity == 0) return 0;
    std::uint64_t produced = 0;
    if (length > 0 && InflateWhole(data, length, dest, std::min(capacity, Reachable(length)), produced))
        return produced;
    // libdeflate may have written anywhere in the buffer; zlib writes it again
    // from the start and stops where it finds the fault. A wrong check value
    // is damage too, even with every byte asked for produced: the bytes
    // themselves are what it says are wrong.
    int last = Z_OK;
    produced = ZlibInflate(data, length, capacity, [&](std::uint64_t) { return std::pair{dest, capacity}; }, &last);
    if (damaged) *damaged = IEZlibDataFault(last);
    return produced;
}

int IEDeflateLevel(std::int32_t zipCompression) {
    switch (zipCompression) {
        case 0: return Z_BEST_SPEED;
        case 2: return Z_BEST_COMPRESSION;
        default: return Z_DEFAULT_COMPRESSION;
    }
}

namespace {

// libdeflate's level for a zlib level (its default is zlib's 6).
int WholeLevel(int zlibLevel) { return zlibLevel == Z_DEFAULT_COMPRESSION ? 6 : zlibLevel; }

struct CompressorFree {
    void operator()(libdeflate_compressor* c) const noexcept { libdeflate_free_compressor(c); }
};

// A room of bound bytes: the coder writes over it, never reads it, so it is
// not cleared first (which for a page took as long as coding it at the
// fast levels).
TIEMallocBytes RoomOf(std::size_t bound) {
    TIEMallocBytes room;
    room.Bytes.reset(static_cast<std::uint8_t*>(std::malloc(std::max<std::size_t>(bound, 1))));
    if (!room.Bytes) throw std::bad_alloc();
    return room;
}

// The room down to the size bytes written into it. Shrinking a block
// leaves it where it is (its tail freed, or unmapped when it is a mapping
// of its own); should that fail, the room is kept whole.
void FitRoom(TIEMallocBytes& room, std::size_t size) {
    if (void* fitted = std::realloc(room.Bytes.get(), std::max<std::size_t>(size, 1))) {
        static_cast<void>(room.Bytes.release());
        room.Bytes.reset(static_cast<std::uint8_t*>(fitted));
    }
    room.Size = size;
}

TIEMallocBytes DeflateWholeBlock(const std::uint8_t* data, std::uint64_t count, int zlibLevel) {
    std::unique_ptr<libdeflate_compressor, CompressorFree> c(libdeflate_alloc_compressor(WholeLevel(zlibLevel)));
    if (!c) throw std::bad_alloc();
    const auto n = static_cast<std::size_t>(count);
    const std::size_t bound = libdeflate_zlib_compress_bound(c.get(), n);
    TIEMallocBytes room = RoomOf(bound);
    const std::size_t size = libdeflate_zlib_compress(c.get(), data, n, room.Bytes.get(), bound);
    if (size == 0) throw EIEZLibException("Error");
    FitRoom(room, size);
    return room;
}

// Whole with libdeflate up to the limit, past it with zlib at once.
TIEMallocBytes DeflateBlock(const std::uint8_t* data, std::uint64_t count, int zlibLevel) {
    if (count <= kIEDeflateWholeLimit) return DeflateWholeBlock(data, count, zlibLevel);
    if (count > kMaxChunk) throw EIEZLibException("Error");
    uLongf size = compressBound(static_cast<uLong>(count));
    TIEMallocBytes room = RoomOf(size);
    IEZlibCheck(compress2(room.Bytes.get(), &size, data, static_cast<uLong>(count), zlibLevel));
    FitRoom(room, size);
    return room;
}

}  // namespace

struct TIEDeflateEncoder::Stream {
    int level = Z_DEFAULT_COMPRESSION;
    std::uint64_t wholeLimit = kIEDeflateWholeLimit;
    std::vector<std::uint8_t> held;  // the strip so far, while it is within wholeLimit
    bool streaming = false;          // zs is in use
    z_stream zs{};
    std::uint8_t buf[64 * 1024];
};

TIEDeflateEncoder::TIEDeflateEncoder(std::int32_t zipCompression, std::uint64_t wholeLimit)
    : stream_(new Stream) {
    stream_->level = IEDeflateLevel(zipCompression);
    stream_->wholeLimit = wholeLimit;
}

TIEDeflateEncoder::~TIEDeflateEncoder() {
    if (stream_->streaming) deflateEnd(&stream_->zs);
}

void TIEDeflateEncoder::Run(int flush, TIECodecSink& sink, bool& aborting) {
    z_stream& zs = stream_->zs;
    for (;;) {
        zs.next_out = stream_->buf;
        zs.avail_out = sizeof(stream_->buf);
        const int r = deflate(&zs, flush);
        IEZlibCheck(r == Z_BUF_ERROR ? Z_OK : r);
        IESinkWrite(sink, stream_->buf, sizeof(stream_->buf) - zs.avail_out, aborting);
        if (flush == Z_FINISH ? r == Z_STREAM_END : zs.avail_out != 0) return;
    }
}

void TIEDeflateEncoder::Feed(const std::uint8_t* data, std::uint64_t count, TIECodecSink& sink,
                               bool& aborting) {
    while (count > 0) {
        const auto n = static_cast<uInt>(std::min(kMaxChunk, count));
        stream_->zs.next_in = const_cast<Bytef*>(data);
        stream_->zs.avail_in = n;
        Run(Z_NO_FLUSH, sink, aborting);
        data += n;
        count -= n;
    }
}

void TIEDeflateEncoder::Reserve(std::uint64_t bytes) {
    Stream& st = *stream_;
    if (!st.streaming && bytes <= st.wholeLimit) st.held.reserve(static_cast<std::size_t>(bytes));
}

void TIEDeflateEncoder::Write(const std::uint8_t* data, std::uint64_t count, TIECodecSink& sink,
                              bool& aborting) {
    Stream& st = *stream_;
    if (!st.streaming) {
        if (count <= st.wholeLimit - std::min<std::uint64_t>(st.wholeLimit, st.held.size())) {
            st.held.insert(st.held.end(), data, data + count);
            return;
        }
        const int r = deflateInit2(&st.zs, st.level, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY);
        IEZlibCheck(r == Z_OK ? r : Z_STREAM_ERROR);
        st.streaming = true;
        std::vector<std::uint8_t> held;
        held.swap(st.held);
        Feed(held.data(), held.size(), sink, aborting);
    }
    Feed(data, count, sink, aborting);
}

void TIEDeflateEncoder::Finish(TIECodecSink& sink, bool& aborting) {
    Stream& st = *stream_;
    if (!st.streaming) {
        const TIEMallocBytes out = DeflateWholeBlock(st.held.data(), st.held.size(), st.level);
        IESinkWrite(sink, out.Bytes.get(), out.Size, aborting);
        st.held = {};
        return;
    }
    st.zs.next_in = nullptr;
    st.zs.avail_in = 0;
    Run(Z_FINISH, sink, aborting);
}

std::vector<std::uint8_t> IEDeflateBuffer(const std::uint8_t* data, std::uint64_t count,
                                          std::int32_t zipCompression) {
    const TIEMallocBytes z = DeflateBlock(data, count, IEDeflateLevel(zipCompression));
    return std::vector<std::uint8_t>(z.Bytes.get(), z.Bytes.get() + z.Size);
}

TIEMallocBytes IEDeflateAtLevel(const std::uint8_t* data, std::uint64_t count, int level) {
    if (level < 1 || level > 9) throw EIEZLibException("Error");
    return DeflateBlock(data, count, level);
}

}  // namespace ie
