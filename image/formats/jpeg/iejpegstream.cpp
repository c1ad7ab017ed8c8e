// JPEG byte-stream routines that need no decoder: the ICC profile chunks in
// APP2 markers, and the EXIF injection that copies a stream segment by
// segment.
#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "image/buffer/ienumerics.h"
#include "image/buffer/ieprogress.h"
#include "image/buffer/iestream.h"
#include "image/buffer/iestreamposition.h"
#include "image/formats/jpeg/iejpeg.h"
#include "image/buffer/ieicc.h"
#include "image/io/iemarkers.h"
#include "image/io/ioparams.h"

namespace ie {

namespace {

// Moves metadata in and out of JPEG marker segments without decoding pixels. Reading scans the
// markers up to the first frame header, gathers the numbered APP2 chunks and joins them into the
// ICC profile of the parameters. Writing does the reverse and cuts a profile into chunks for the
// marker list. EXIF injection copies a source to a destination segment by segment, drops old Exif
// blocks and slips the new one in behind APP0 or at the first APP1.
constexpr std::int32_t kBufferSize = 65536;
constexpr std::uint8_t kICCTag[12] = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0};
constexpr std::size_t kICCChunkData = 32000;
constexpr std::size_t kICCHeader = 14;

// Reads a big-endian 16-bit length; -1 at the end of the data.
int ReadLength(TIEBufferedReadStream& r) {
    const int hi = r.ReadByte();
    const int lo = r.ReadByte();
    return lo < 0 || hi < 0 ? -1 : (hi << 8) | lo;
}

}  // namespace

void IEJpegReadICCProfile(TIEStream& stream, TIOParams& params) {
    TIEStreamPositionKeeper keep(stream);
    TIEBufferedReadStream r(stream, kBufferSize, false);
    r.Seek(keep.Start(), soBeginning);
    // Chunks by sequence number (1..255); a number met twice keeps the first.
    std::array<std::vector<std::uint8_t>, 256> chunks;
    std::array<bool, 256> seen{};
    std::size_t total = 0;
    int count = 0;
    for (;;) {
        int b = r.ReadByte();
        if (b < 0) break;
        if (b != 0xFF) continue;
        const int m = r.ReadByte();
        if (m < 0) break;
        // Stuffed zeros, restart markers and SOI carry no length, so reading one here would
        // swallow unrelated bytes.
        if (m <= 0xBF || (m >= 0xD0 && m <= 0xD8) || m == 0xFF) continue;
        // Tables, scan headers, comments and other APPn segments are stepped over by their length.
        // Besides APP2 that leaves 0xD9 and the frame headers, 0xC0 to 0xCF without C4, C8 and CC.
        const bool skip = m == 0xC4 || m == 0xC8 || m == 0xCC || (m >= 0xDA && m <= 0xE1) || (m >= 0xE3 && m <= 0xFE);
        if (!skip && m != 0xE2) break;  // a frame header or the end: no profile follows
        const int len = ReadLength(r);
        // The length counts its own two bytes, so a value below 2 is either invalid or the -1 for
        // exhausted data, and would make the payload size negative.
        if (len < 2) break;
        if (skip) {
            r.Seek(len - 2, soCurrent);
            continue;
        }
        std::vector<std::uint8_t> payload(static_cast<std::size_t>(len - 2));
        if (r.Read(payload.data(), static_cast<IESize>(payload.size())) != static_cast<IESize>(payload.size())) break;
        // APP2 also serves other uses, so a segment without the tag is passed over and the scan
        // goes on. The size test guards the reads of bytes 12 and 13.
        if (payload.size() < kICCHeader || std::memcmp(payload.data(), kICCTag, sizeof kICCTag) != 0) continue;
        const int seq = payload[12], n = payload[13];
        // Sequence numbers start at 1; a chunk numbered 0 or seen before is
        // not part of a well-formed profile.
        if (seq == 0 || seen[seq]) continue;
        seen[seq] = true;
        chunks[seq].assign(payload.begin() + kICCHeader, payload.end());
        total += chunks[seq].size();
        if (++count == n) break;
    }
    if (total == 0) return;
    std::vector<std::uint8_t> profile;
    profile.reserve(total);
    // Array order is sequence order: chunks stored as 2, 1, 3 still join as 1, 2, 3, and unused
    // slots add nothing.
    for (const auto& c : chunks) profile.insert(profile.end(), c.begin(), c.end());
    params.InputICCProfile().LoadFromBuffer(profile.data(), profile.size());
}

void IEJpegWriteICCProfile(TIOParams& params) { IEJpegWriteICCProfile(params, params.InputICCProfile().Raw()); }

void IEJpegWriteICCProfile(TIOParams& params, std::span<const std::uint8_t> raw) {
    TIEMarkerList& markers = params.JPEG_MarkerList();
    // Old APP2 markers go first, so an empty or oversized profile leaves none in the list.
    markers.DeleteMarkerInstances(IEJpegAPP2);
    // Rounds up: 70,000 bytes give 3 chunks of 32,000, 32,000 and 6,000. The limit of 255 chunks
    // allows 8,160,000 bytes.
    const std::size_t count = (raw.size() + kICCChunkData - 1) / kICCChunkData;
    // The chunk count is one byte: a larger profile cannot be carried.
    if (count == 0 || count > 255) return;
    std::vector<std::uint8_t> chunk(kICCHeader + kICCChunkData);
    std::memcpy(chunk.data(), kICCTag, sizeof kICCTag);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t off = i * kICCChunkData;
        const std::size_t n = std::min(kICCChunkData, raw.size() - off);
        chunk[12] = static_cast<std::uint8_t>(i + 1);
        chunk[13] = static_cast<std::uint8_t>(count);
        std::memcpy(chunk.data() + kICCHeader, raw.data() + off, n);
        markers.AddMarker(IEJpegAPP2, chunk.data(), n + kICCHeader);
    }
}

// Returns true only when a place for the block was found and no marker was rejected. An empty
// block, or one beyond IEJpegMaxSegmentData, counts as placed but writes nothing, while existing
// Exif segments are still dropped. A stream with neither APP0 nor APP1 gives false.
bool IEJpegInjectEXIFBlock(TIEStream& source, TIEStream& dest, std::span<const std::uint8_t> block,
                           TProgressRec& progress) {
    TIEBufferedReadStream in(source, kBufferSize, true);
    TIEBufferedWriteStream out(dest, kBufferSize);
    const IESize left = in.Size() - in.Position();
    progress.per1 = left > 0 ? 100.0 / static_cast<double>(left) : 0;
    std::int32_t lastPercent = -1;
    bool failed = false, placed = false;
    std::vector<std::uint8_t> seg;
    auto put = [&](std::initializer_list<std::uint8_t> bytes) {
        for (const std::uint8_t b : bytes) out.WriteBuffer(&b, 1);
    };
    // Copies the segment whose length follows (length bytes included).
    auto copySegment = [&](int len) {
        put({static_cast<std::uint8_t>(len >> 8), static_cast<std::uint8_t>(len)});
        if (len <= 2) return;
        seg.resize(static_cast<std::size_t>(len - 2));
        const IESize got = in.Read(seg.data(), static_cast<IESize>(seg.size()));
        if (got > 0) out.WriteBuffer(seg.data(), got);
    };
    auto place = [&] {
        if (placed) return;
        placed = true;
        if (block.empty() || block.size() > IEJpegMaxSegmentData) return;
        // The length field includes itself: a 100-byte block gets 102, written as 0x00 0x66.
        const std::size_t len = block.size() + 2;
        put({0xFF, IEJpegAPP1, static_cast<std::uint8_t>(len >> 8), static_cast<std::uint8_t>(len)});
        out.WriteBuffer(block.data(), static_cast<IESize>(block.size()));
    };
    while (!failed) {
        std::uint8_t b = 0;
        if (in.Read(&b, 1) != 1) break;
        if (b != 0xFF) {
            out.WriteBuffer(&b, 1);
            continue;
        }
        const int m = in.ReadByte();
        if (m < 0) {
            put({0xFF});
            break;
        }
        // These have no length field. Scan data also passes through this loop byte by byte, and
        // its 0xFF 0x00 pairs must come out unchanged.
        if (m == 0x00 || m == 0x01 || (m >= 0xD0 && m <= 0xD8)) {
            put({0xFF, static_cast<std::uint8_t>(m)});
        } else if ((m >= 0x02 && m <= 0xBF) || m == 0xFF) {
            failed = true;
        } else if (m == 0xD9) {
            put({0xFF, 0xD9});
            // Whatever trails the end marker is copied raw, so its bytes are not parsed as
            // markers.
            std::array<std::uint8_t, 4096> rest;
            for (IESize n; (n = in.Read(rest.data(), static_cast<IESize>(rest.size()))) > 0;)
                out.WriteBuffer(rest.data(), n);
        } else {
            const int len = ReadLength(in);
            if (len < 0) break;
            if (m == IEJpegAPP1) {
                // An existing EXIF block makes way for the new one.
                std::array<std::uint8_t, 4> id{};
                // The identifier is only peeked at: going back to just after the length lets both
                // branches count from the same point. Six is the two length bytes plus four of
                // identifier.
                const IESize at = in.Position();
                const bool exif = len >= 6 && in.Read(id.data(), 4) == 4 && std::memcmp(id.data(), "Exif", 4) == 0;
                in.Seek(at, soBeginning);
                if (exif) {
                    in.Seek(len - 2, soCurrent);
                } else {
                    put({0xFF, static_cast<std::uint8_t>(m)});
                    copySegment(len);
                }
                place();
            } else {
                put({0xFF, static_cast<std::uint8_t>(m)});
                copySegment(len);
                // JFIF wants APP0 straight after SOI, so the block goes behind it.
                if (m == IEJpegAPP0) place();
            }
        }
        const std::int32_t percent = ieTrunc32(progress.per1 * static_cast<double>(in.Position()));
        // The callback runs when the whole percent changes, not for every byte copied.
        if (progress.fOnProgress && percent != lastPercent) {
            lastPercent = percent;
            progress.fOnProgress(progress.Sender, percent);
        }
    }
    return !failed && placed;
}

}  // namespace ie
