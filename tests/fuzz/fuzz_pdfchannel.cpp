// The render channel's reading of a worker's messages: whatever bytes come,
// in whatever pieces, the reader either hands on messages that keep to
// their rules (every band inside the page it announced) or refuses, and its
// buffer never runs ahead of the bytes that arrived; an opening's answer
// gives up information only within its bounds.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>

#include "platform/pdf/channel/pdfchannel.h"
#include "platform/pdf/vendorpdfcall.h"

using namespace folio::pdf;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const auto kind = static_cast<TPDFRequestKind>(data[0] % static_cast<int>(TPDFRequestKind::Count));
    const std::size_t piece = data[1] % 64 + 1;
    data += 2;
    size -= 2;
    TPDFReplyReader reader;
    reader.Expect(1, kind, std::int64_t{1} << 20);
    std::int64_t width = 0, height = 0, nextRow = 0, arrived = 0;
    try {
        while (size > 0) {
            const std::span<char> room = reader.Room();
            const std::size_t n = std::min({piece, size, room.size()});
            if (n == 0) std::abort();
            std::memcpy(room.data(), data, n);
            data += n;
            size -= n;
            arrived += static_cast<std::int64_t>(n);
            if (reader.Held() > static_cast<std::size_t>(2 * arrived) + (std::size_t{64} << 10)) std::abort();
            if (!reader.Took(n)) continue;
            const TPDFReply& m = reader.Reply();
            if (m.kind == TPDFReplyKind::Begin) {
                width = m.width;
                height = m.height;
                if (width < 1 || height < 1 || width * height > (std::int64_t{1} << 20)) std::abort();
            } else if (m.kind == TPDFReplyKind::Rows || m.kind == TPDFReplyKind::Shared) {
                if (width == 0 || m.y0 != nextRow || m.count < 1 || m.y0 + m.count > height) std::abort();
                if (m.rowBytes < width * 3) std::abort();
                nextRow = m.y0 + m.count;
                if (m.kind == TPDFReplyKind::Rows) {
                    volatile std::uint8_t last =
                        m.rows[static_cast<std::size_t>(m.count - 1) * m.rowBytes + width * 3 - 1];
                    (void)last;
                } else if (m.offset + static_cast<std::uint64_t>(m.count) * m.rowBytes > kPDFAreaMostBytes) {
                    std::abort();
                }
            } else if (m.kind == TPDFReplyKind::Text && kind == TPDFRequestKind::Open) {
                // An opening's answer, read by the reader itself: its page
                // count and information within their bounds, or refused.
                if (m.pages < 0 || m.information.size() > kPDFMostInformationEntries) std::abort();
                for (const auto& [key, value] : m.information)
                    if (key.size() > kPDFMostInformationKey || value.size() > kPDFMostInformationBytes) std::abort();
            } else if (m.kind == TPDFReplyKind::Done) {
                if (kind == TPDFRequestKind::Bands && nextRow != height) std::abort();
                reader.Expect(2, kind, std::int64_t{1} << 20);
                width = height = nextRow = 0;
            }
        }
    } catch (const EPDFFailure&) {
    }
    return 0;
}
