/*
 * Turns a TIFF file into a list of pages and back, working on the whole file in memory. Reading
 * follows the chain of directories from the header, gathers each entry's values as integers, then
 * cuts out the strips or tiles that the offsets point at. Writing lays out each page as strips,
 * directory and overflowing values, and patches the link left by the page before. Field types are
 * not kept on reading; the writer chooses them from the tag number. Errors are thrown as
 * std::runtime_error.
 */
#include "tests/support/minitiff.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace folio::test {

std::vector<std::uint8_t> ReadFileBytes(const std::string& path) {
    // Opening at the end makes the first tellg the file's size; the seek back to 0 must come
    // before the read.
    std::ifstream f(path, std::ios::binary | std::ios::ate);
    if (!f) throw std::runtime_error("cannot open " + path);
    // One read of the whole size: a byte at a time through a stream
    // iterator, as this code is built for the tests (lightly optimised),
    // took longer than decoding the hundred fax pages the benchmarks read.
    const std::streamoff size = f.tellg();
    if (size < 0) throw std::runtime_error("cannot size " + path);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    f.seekg(0);
    if (!f.read(reinterpret_cast<char*>(bytes.data()), size)) throw std::runtime_error("cannot read " + path);
    return bytes;
}

void WriteFileBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream f(path, std::ios::binary);
    // A failed open leaves the stream in a failed state, in which this write does nothing, so the
    // one test below covers both.
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!f) throw std::runtime_error("cannot write " + path);
}

namespace {

// Holds a reference to the file's bytes, which must outlive it. The byte order has to be set
// before the first number is read.
struct Reader {
    const std::vector<std::uint8_t>& b;
    bool be = false;

    // Subtracts instead of adding, since off + n could wrap around for a huge n. The first test
    // guarantees that the subtraction cannot go below zero.
    void need(std::uint64_t off, std::uint64_t n) const {
        if (off > b.size() || n > b.size() - off) throw std::runtime_error("minitiff: read past end");
    }
    // Builds the number from its most significant byte down, which comes first in big-endian files
    // and last in the others. Little-endian 2A 00 takes 00, then 2A, and gives 42. Eight bytes are
    // the most that fit.
    std::uint64_t u(std::uint64_t off, int n) const {
        need(off, static_cast<std::uint64_t>(n));
        std::uint64_t v = 0;
        for (int i = 0; i < n; ++i) {
            const std::uint64_t byte = b[off + (be ? i : n - 1 - i)];
            v = (v << 8) | byte;
        }
        return v;
    }
};

// Bytes per value of a TIFF field type. 0 means the type is unknown, and the reader then skips the
// entry, so its tag is absent from the page.
int typeSize(std::uint16_t type) {
    switch (type) {
        case 1: case 2: case 6: case 7: return 1;
        case 3: case 8: return 2;
        case 4: case 9: case 11: case 13: return 4;
        case 5: case 10: case 12: case 16: case 17: case 18: return 8;
        default: return 0;
    }
}

}  // namespace

std::vector<MiniTiffPage> ReadMiniTiff(const std::string& path) {
    const auto bytes = ReadFileBytes(path);
    if (bytes.size() < 8) throw std::runtime_error("minitiff: too short");
    Reader r{bytes};
    if (bytes[0] == 'M' && bytes[1] == 'M') r.be = true;
    else if (!(bytes[0] == 'I' && bytes[1] == 'I')) throw std::runtime_error("minitiff: not a TIFF");
    const auto version = r.u(2, 2);
    const bool big = version == 43;
    if (!big && version != 42) throw std::runtime_error("minitiff: bad version");
    // BigTIFF (version 43) keeps an 8-byte offset at byte 8, the classic form a 4-byte one at byte
    // 4.
    std::uint64_t ifd = big ? r.u(8, 8) : r.u(4, 4);
    std::vector<MiniTiffPage> pages;
    while (ifd != 0) {
        // A link that points back to an earlier directory would never reach 0, so the number of
        // pages is capped.
        if (pages.size() > 10000) throw std::runtime_error("minitiff: directory loop");
        MiniTiffPage page;
        page.bigEndian = r.be;
        page.bigTiff = big;
        const std::uint64_t count = big ? r.u(ifd, 8) : r.u(ifd, 2);
        // Tag and type take 2 bytes each; count and value take 8 each in BigTIFF and 4 each in the
        // classic form.
        const std::uint64_t entrySize = big ? 20 : 12;
        const std::uint64_t first = ifd + (big ? 8 : 2);
        for (std::uint64_t i = 0; i < count; ++i) {
            const std::uint64_t e = first + i * entrySize;
            const auto tag = static_cast<std::uint16_t>(r.u(e, 2));
            const auto type = static_cast<std::uint16_t>(r.u(e + 2, 2));
            const std::uint64_t n = big ? r.u(e + 4, 8) : r.u(e + 4, 4);
            const int ts = typeSize(type);
            if (ts == 0) continue;
            const std::uint64_t total = n * ts;
            const std::uint64_t inlineSize = big ? 8 : 4;
            // Values that fit are held in the entry itself, otherwise the field holds their
            // offset. In a classic file two 2-byte values are inline, while three take 6 bytes and
            // lie elsewhere.
            const std::uint64_t valueAt = total <= inlineSize ? e + (big ? 12 : 8) : (big ? r.u(e + 12, 8) : r.u(e + 8, 4));
            r.need(valueAt, total);
            std::vector<std::uint64_t> vals;
            if (type == 5 || type == 10) {
                for (std::uint64_t k = 0; k < n; ++k) {
                    vals.push_back(r.u(valueAt + k * 8, 4));
                    vals.push_back(r.u(valueAt + k * 8 + 4, 4));
                }
            } else if (type == 2 || type == 7 || type == 1 || type == 6) {
                for (std::uint64_t k = 0; k < n; ++k) vals.push_back(bytes[valueAt + k]);
            } else {
                // The bits are taken as they are: signed values are not sign-extended, and
                // floating-point ones arrive as their bit patterns.
                for (std::uint64_t k = 0; k < n; ++k) vals.push_back(r.u(valueAt + k * ts, ts));
            }
            page.tags[tag] = std::move(vals);
        }
        const bool tiled = page.tags.count(324) != 0;
        // A missing tag is created here as an empty list, so a page without image data yields no
        // strips instead of an error. Adding the second entry leaves the first reference valid, as
        // std::map does not move its elements.
        const auto& offs = page.tags[tiled ? 324 : 273];
        const auto& lens = page.tags[tiled ? 325 : 279];
        if (offs.size() != lens.size()) throw std::runtime_error("minitiff: offsets and counts differ");
        for (std::size_t k = 0; k < offs.size(); ++k) {
            r.need(offs[k], lens[k]);
            page.strips.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(offs[k]),
                                     bytes.begin() + static_cast<std::ptrdiff_t>(offs[k] + lens[k]));
        }
        // Only now, because offs and lens refer to lists inside this map.
        page.tags.erase(273); page.tags.erase(279); page.tags.erase(324); page.tags.erase(325);
        pages.push_back(std::move(page));
        const std::uint64_t next = first + count * entrySize;
        ifd = big ? r.u(next, 8) : r.u(next, 4);
    }
    return pages;
}

void WriteMiniTiff(const std::string& path, const std::vector<MiniTiffPage>& pages) {
    // Little-endian mark, version 42 and a zero link at byte 4. With no pages that link stays 0,
    // which ends the chain.
    std::vector<std::uint8_t> out = {'I', 'I', 42, 0, 0, 0, 0, 0};
    auto put = [&](std::uint64_t v, int n) {
        for (int i = 0; i < n; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    auto patch = [&](std::size_t at, std::uint64_t v, int n) {
        for (int i = 0; i < n; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    // Where the offset of the next directory has to be written: first in the header, later at the
    // end of the previous directory.
    std::size_t linkAt = 4;
    for (const auto& page : pages) {
        std::vector<std::uint64_t> offsets, counts;
        for (const auto& s : page.strips) {
            if (out.size() & 1) out.push_back(0);
            offsets.push_back(out.size());
            counts.push_back(s.size());
            out.insert(out.end(), s.begin(), s.end());
        }
        // A copy, so the caller's page stays as it was. The offset and count tags must be in
        // before the directory is sized, as they are entries too.
        auto tags = page.tags;
        const bool tiled = tags.count(322) != 0;
        tags[tiled ? 324 : 273] = offsets;
        tags[tiled ? 325 : 279] = counts;
        // Values that do not fit in an entry go after the directory.
        if (out.size() & 1) out.push_back(0);
        const std::size_t dirAt = out.size();
        patch(linkAt, dirAt, 4);
        put(tags.size(), 2);
        // The directory takes 2 bytes for the count, 12 for each entry and 4 for the link, so with
        // ten tags the overflow starts 126 bytes after dirAt.
        std::size_t extraAt = dirAt + 2 + tags.size() * 12 + 4;
        std::vector<std::uint8_t> extra;
        // The map runs in ascending tag order, which TIFF demands of a directory.
        for (const auto& [tag, vals] : tags) {
            const bool rational = tag == 282 || tag == 283;
            const bool shortTag = !rational && tag != 273 && tag != 279 && tag != 324 && tag != 325 &&
                                  tag != 292 && tag != 293 && tag != 322 && tag != 323 && tag != 256 && tag != 257 &&
                                  tag != 278;
            // 5 is a rational, 3 a 2-byte and 4 a 4-byte integer. Tags outside the list above are
            // written in 2 bytes, so their values must not exceed 65535.
            const std::uint16_t type = rational ? 5 : (shortTag ? 3 : 4);
            const int ts = rational ? 8 : (shortTag ? 2 : 4);
            const std::uint64_t n = rational ? vals.size() / 2 : vals.size();
            put(tag, 2);
            put(type, 2);
            put(n, 4);
            std::vector<std::uint8_t> data;
            if (rational) {
                for (std::uint64_t v : vals)
                    for (int i = 0; i < 4; ++i) data.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
            } else {
                for (std::uint64_t v : vals)
                    for (int i = 0; i < ts; ++i) data.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
            }
            // Short data sits at the front of the field and is filled up with zeros: a single
            // 2-byte value 8 becomes 08 00 00 00.
            if (data.size() <= 4) {
                data.resize(4, 0);
                out.insert(out.end(), data.begin(), data.end());
            } else {
                put(extraAt + extra.size(), 4);
                extra.insert(extra.end(), data.begin(), data.end());
                if (extra.size() & 1) extra.push_back(0);
            }
        }
        linkAt = out.size();
        put(0, 4);
        // Has to follow the link directly, since the offsets in the entries were computed for this
        // place.
        out.insert(out.end(), extra.begin(), extra.end());
    }
    WriteFileBytes(path, out);
}

}  // namespace folio::test
