/*
 * Reads and writes PAM images, and reads the older PNM kinds as well, in two ways. Whole images go
 * through a cursor that parses the header and then the raster; binary samples of up to 8 bits stay
 * as bytes in `narrow`, while the rest are held as 16-bit values in `samples`. The row reader and
 * writer pass a file through one block buffer instead, so that an image need not be in memory at
 * once. They share the header parser and the header text with the first way. Bad input and failed
 * file calls throw std::runtime_error.
 */
#include "tests/support/pam.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace folio::test {

namespace {

// A view of bytes owned elsewhere. The position does not pass the size, which is why the size
// checks can subtract the two.
struct Cursor {
    const std::uint8_t* b;
    std::size_t size;
    std::size_t pos = 0;

    // A comment is skipped up to its newline, and the newline then goes as white space on the next
    // turn, so several comments in a row are handled.
    void skipSpaceAndComments() {
        while (pos < size) {
            if (b[pos] == '#') {
                while (pos < size && b[pos] != '\n') ++pos;
            } else if (std::isspace(b[pos])) {
                ++pos;
            } else {
                break;
            }
        }
    }
    // Stops at the white space after the token without consuming it; parseHeader relies on this to
    // step over exactly one byte before a binary raster. At the end of the data the result is
    // empty.
    std::string token() {
        skipSpaceAndComments();
        std::string t;
        while (pos < size && !std::isspace(b[pos])) t += static_cast<char>(b[pos++]);
        return t;
    }
    long number() {
        const std::string t = token();
        long v = 0;
        auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
        // The whole token must be digits: "12x" stops early and is refused, as are a negative
        // number and the empty token found at the end of the data.
        if (ec != std::errc() || p != t.data() + t.size() || v < 0) throw std::runtime_error("pam: bad number '" + t + "'");
        return v;
    }
    std::string line() {
        std::string t;
        while (pos < size && b[pos] != '\n') t += static_cast<char>(b[pos++]);
        if (pos < size) ++pos;
        return t;
    }
};

std::size_t sampleCount(const PamImage& img) {
    // Each factor is widened first, so that the product is not formed in int.
    return static_cast<std::size_t>(img.width) * static_cast<std::size_t>(img.height) *
           static_cast<std::size_t>(img.depth);
}

// The binary raster at the cursor: 16-bit samples are read into `samples`;
// for 8-bit ones only the size is checked, and the offset where they start
// is returned for the caller to take them in one piece.
std::size_t readRaster(Cursor& c, PamImage& img) {
    const std::size_t n = sampleCount(img);
    const bool wide = img.maxval > 255;
    const std::size_t need = n * (wide ? 2 : 1);
    // Extra bytes after the raster are accepted; only too few are an error.
    if (c.size - c.pos < need) throw std::runtime_error("pam: truncated raster");
    if (!wide) return c.pos;
    img.samples.resize(n);
    const std::uint8_t* p = c.b + c.pos;
    // Samples wider than a byte are stored high byte first: 01 2C becomes 300.
    for (std::size_t i = 0; i < n; ++i, p += 2) img.samples[i] = static_cast<std::uint16_t>(p[0] << 8 | p[1]);
    c.pos += need;
    return std::string::npos;
}

// Parses the header and leaves the cursor at the raster; returns the kind:
// 1..6 for PNM, 7 for PAM.
int parseHeader(Cursor& c, PamImage& img) {
    const std::string magic = c.token();
    if (magic == "P7") {
        // Drops the rest of the line with the magic, so the loop starts at the first header field.
        c.line();
        for (;;) {
            if (c.pos >= c.size) throw std::runtime_error("pam: missing ENDHDR");
            std::string l = c.line();
            if (l.empty() || l[0] == '#') continue;
            // Only the first space separates key and value, so a tuple type may contain spaces
            // itself. A line without a space, such as ENDHDR, is all key.
            const auto sp = l.find(' ');
            const std::string key = l.substr(0, sp);
            const std::string val = sp == std::string::npos ? "" : l.substr(sp + 1);
            if (key == "ENDHDR") break;
            // Text that is not a number leaves v at 0, which the check after the loop refuses for
            // each of the four numeric fields.
            auto num = [&] {
                long v = 0;
                std::from_chars(val.data(), val.data() + val.size(), v);
                return v;
            };
            if (key == "WIDTH") img.width = static_cast<int>(num());
            else if (key == "HEIGHT") img.height = static_cast<int>(num());
            else if (key == "DEPTH") img.depth = static_cast<int>(num());
            else if (key == "MAXVAL") img.maxval = static_cast<unsigned>(num());
            else if (key == "TUPLTYPE") img.tupltype = val;
        }
        if (img.width <= 0 || img.height <= 0 || img.depth <= 0 || img.maxval == 0 || img.maxval > 65535)
            throw std::runtime_error("pam: bad header");
        return 7;
    }
    if (magic.size() != 2 || magic[0] != 'P' || magic[1] < '1' || magic[1] > '6')
        throw std::runtime_error("pam: unknown magic '" + magic + "'");
    const int kind = magic[1] - '0';
    img.width = static_cast<int>(c.number());
    img.height = static_cast<int>(c.number());
    const bool bitmap = kind == 1 || kind == 4;
    // Bitmaps carry no maximum in their header; reading one here would swallow the first piece of
    // the raster.
    img.maxval = bitmap ? 1 : static_cast<unsigned>(c.number());
    img.depth = (kind == 3 || kind == 6) ? 3 : 1;
    img.tupltype = bitmap ? "BLACKANDWHITE" : (img.depth == 3 ? "RGB" : "GRAYSCALE");
    if (img.width <= 0 || img.height <= 0 || img.maxval == 0 || img.maxval > 65535) throw std::runtime_error("pam: bad header");
    // Kinds 1 to 3 are text, where any amount of white space may come before the samples and is
    // skipped as they are read.
    if (kind >= 4) {
        if (c.pos >= c.size) throw std::runtime_error("pam: truncated raster");
        ++c.pos;  // the single white-space byte after the header
    }
    return kind;
}

// Parses the header and every raster but the 8-bit binary ones, whose offset
// it returns (npos when the samples are already in `samples`).
std::size_t parse(const std::uint8_t* bytes, std::size_t size, PamImage& img) {
    Cursor c{bytes, size};
    const int kind = parseHeader(c, img);
    if (kind == 7 || kind == 5 || kind == 6) return readRaster(c, img);
    const std::size_t n = sampleCount(img);
    img.samples.resize(n);
    if (kind == 4) {
        // Each bitmap row starts on a new byte: a width of 10 takes 2 bytes, and the last 6 bits
        // are ignored.
        const std::size_t rowBytes = (static_cast<std::size_t>(img.width) + 7) / 8;
        if (size - c.pos < rowBytes * img.height) throw std::runtime_error("pam: truncated raster");
        for (int y = 0; y < img.height; ++y)
            for (int x = 0; x < img.width; ++x) {
                // The leftmost pixel is the highest bit. A set bit is black in a bitmap, but black
                // is stored as 0 here, as in PAM.
                const bool black = bytes[c.pos + y * rowBytes + x / 8] & (0x80 >> (x % 8));
                img.samples[img.index(x, y, 0)] = black ? 0 : 1;
            }
        return std::string::npos;
    }
    for (std::size_t i = 0; i < n; ++i) {
        // The digits of a text bitmap may stand without spaces between them, so they are taken one
        // character at a time and not as tokens.
        if (kind == 1) {
            c.skipSpaceAndComments();
            if (c.pos >= size) throw std::runtime_error("pam: truncated raster");
            // PBM: 1 is black; PAM BLACKANDWHITE: 1 is white.
            img.samples[i] = bytes[c.pos++] == '1' ? 0 : 1;
        } else {
            img.samples[i] = static_cast<std::uint16_t>(c.number());
        }
    }
    return std::string::npos;
}

}  // namespace

// Turns byte samples into 16-bit ones with the same values and leaves `narrow` empty, so the image
// is held in one form at a time. It does nothing when there are no byte samples.
void PamImage::widen() {
    if (narrow.empty()) return;
    samples.assign(narrow.begin(), narrow.end());
    narrow.clear();
    narrow.shrink_to_fit();
}

// Compares sample values whichever form each image uses, so a byte 200 equals a 16-bit 200. In the
// mixed case std::equal gets both ends and also finds a difference in length. Width, height and
// maximum are not compared.
bool PamImage::sameSamples(const PamImage& other) const {
    if (narrow.empty() == other.narrow.empty()) return samples == other.samples && narrow == other.narrow;
    const std::vector<std::uint8_t>& n = narrow.empty() ? other.narrow : narrow;
    const std::vector<std::uint16_t>& w = narrow.empty() ? samples : other.samples;
    return std::equal(n.begin(), n.end(), w.begin(), w.end());
}

PamImage ParsePam(const std::vector<std::uint8_t>& bytes) {
    PamImage img;
    const std::size_t at = parse(bytes.data(), bytes.size(), img);
    if (at != std::string::npos)
        img.narrow.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                          bytes.begin() + static_cast<std::ptrdiff_t>(at + sampleCount(img)));
    return img;
}

PamImage ParsePam(std::vector<std::uint8_t>&& bytes) {
    PamImage img;
    const std::size_t at = parse(bytes.data(), bytes.size(), img);
    if (at != std::string::npos) {
        // The file's own buffer becomes the samples: the header moves out.
        bytes.erase(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
        bytes.resize(sampleCount(img));
        img.narrow = std::move(bytes);
    }
    return img;
}

PamImage ReadPam(const std::string& path) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!f) throw std::runtime_error("pam: cannot open " + path);
    std::vector<std::uint8_t> bytes;
    // The size only serves to reserve memory. If the file cannot seek, the loop below still reads
    // it to the end in chunks.
    if (std::fseek(f.get(), 0, SEEK_END) == 0) {
        const long size = std::ftell(f.get());
        if (size > 0) bytes.reserve(static_cast<std::size_t>(size));
        std::rewind(f.get());
    }
    std::uint8_t chunk[1 << 16];
    for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, f.get())) > 0;) bytes.insert(bytes.end(), chunk, chunk + got);
    // fread returns 0 both at the end and on an error; this tells them apart.
    if (std::ferror(f.get())) throw std::runtime_error("pam: cannot read " + path);
    return ParsePam(std::move(bytes));
}

std::string PamHeaderText(const PamImage& img) {
    std::string h = "P7\nWIDTH " + std::to_string(img.width) + "\nHEIGHT " + std::to_string(img.height) + "\nDEPTH " +
                    std::to_string(img.depth) + "\nMAXVAL " + std::to_string(img.maxval) + "\n";
    // An image without a tuple type gets no such line, rather than one with an empty value.
    if (!img.tupltype.empty()) h += "TUPLTYPE " + img.tupltype + "\n";
    return h + "ENDHDR\n";
}

namespace {

// The raster of 16-bit samples (or of 8-bit ones held in `samples`) as bytes.
std::vector<std::uint8_t> packedSamples(const PamImage& img) {
    const bool wide = img.maxval > 255;
    std::vector<std::uint8_t> out;
    out.reserve(img.samples.size() * (wide ? 2 : 1));
    for (std::uint16_t s : img.samples) {
        // High byte first, matching readRaster. With a maximum of 255 or less only the low byte is
        // written, so the samples must fit in it.
        if (wide) out.push_back(static_cast<std::uint8_t>(s >> 8));
        out.push_back(static_cast<std::uint8_t>(s));
    }
    return out;
}

}  // namespace

std::vector<std::uint8_t> EncodePam(const PamImage& img) {
    const std::string h = PamHeaderText(img);
    std::vector<std::uint8_t> out(h.begin(), h.end());
    if (img.isNarrow()) {
        out.insert(out.end(), img.narrow.begin(), img.narrow.end());
    } else {
        const std::vector<std::uint8_t> raster = packedSamples(img);
        out.insert(out.end(), raster.begin(), raster.end());
    }
    return out;
}

void WritePam(const std::string& path, const PamImage& img) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.c_str(), "wb"), std::fclose);
    if (!f) throw std::runtime_error("pam: cannot write " + path);
    const std::string h = PamHeaderText(img);
    bool ok = std::fwrite(h.data(), 1, h.size(), f.get()) == h.size();
    // Narrow samples are written as they are held, without a second copy.
    std::vector<std::uint8_t> packed;
    if (!img.isNarrow()) packed = packedSamples(img);
    const std::vector<std::uint8_t>& raster = img.isNarrow() ? img.narrow : packed;
    ok = ok && std::fwrite(raster.data(), 1, raster.size(), f.get()) == raster.size();
    // The stream may still hold data that is written only on closing, so the result counts.
    // release() gives up ownership first, or the pointer would close the file a second time.
    if (std::fclose(f.release()) != 0) ok = false;
    if (!ok) throw std::runtime_error("pam: cannot write " + path);
}


namespace {
// Rows are read and written in blocks of this size: stdio's own buffer is a
// few kilobytes whatever setvbuf is asked, which made a page-sized file
// thousands of system calls.
constexpr std::size_t kRowBlock = std::size_t{1} << 18;
}  // namespace

PamRowReader::PamRowReader(const std::string& path) : fFile(std::fopen(path.c_str(), "rb"), std::fclose) {
    if (!fFile) throw std::runtime_error("pam: cannot open " + path);
    // The reader does its own buffering in fBuffer, so stdio's would only add another copy.
    std::setvbuf(fFile.get(), nullptr, _IONBF, 0);
    // A small file is whole in the first read; the block grows for the
    // rows of a larger one.
    fBuffer.resize(std::size_t{1} << 16);
    fEnd = std::fread(fBuffer.data(), 1, fBuffer.size(), fFile.get());
    // Only the first 64 KB are visible to the parser, so the header has to end within them.
    Cursor c{fBuffer.data(), fEnd};
    const int kind = parseHeader(c, fHeader);
    fPos = fHeaderBytes = c.pos;
    // Rows can be handed out as bytes only for binary kinds with one byte per sample; rowBytes and
    // nextRow count on that and do not test it.
    fByteRows = (kind == 5 || kind == 6 || kind == 7) && fHeader.maxval <= 255;
}

std::size_t PamRowReader::rowBytes() const {
    return static_cast<std::size_t>(fHeader.width) * static_cast<std::size_t>(fHeader.depth);
}

// Returns a pointer into the block, good only until the next call, which may move or reallocate
// the bytes. After a 60-byte header and rows of 30000 bytes, the first 64 KB give two rows, and
// the 5476 bytes left are moved to the front before the next read.
const std::uint8_t* PamRowReader::nextRow() {
    const std::size_t need = rowBytes();
    if (fEnd - fPos < need) {
        // The part row left moves to the front and the block is filled.
        std::memmove(fBuffer.data(), fBuffer.data() + fPos, fEnd - fPos);
        fEnd -= fPos;
        fPos = 0;
        // The block must hold at least one full row, however wide; it grows once and is then
        // reused.
        if (fBuffer.size() < std::max(need, kRowBlock)) fBuffer.resize(std::max(need, kRowBlock));
        fEnd += std::fread(fBuffer.data() + fEnd, 1, fBuffer.size() - fEnd, fFile.get());
        if (fEnd < need) throw std::runtime_error("pam: truncated raster");
    }
    const std::uint8_t* row = fBuffer.data() + fPos;
    fPos += need;
    return row;
}

// Copies the row, so it stays valid after further reads.
void PamRowReader::readRow(std::uint8_t* out) { std::memcpy(out, nextRow(), rowBytes()); }

PamRowWriter::PamRowWriter(const std::string& path, const PamImage& header)
    : fFile(std::fopen(path.c_str(), "wb"), std::fclose), fPath(path) {
    if (!fFile) throw std::runtime_error("pam: cannot write " + path);
    std::setvbuf(fFile.get(), nullptr, _IONBF, 0);
    const std::string h = PamHeaderText(header);
    // No larger than the whole file.
    const std::size_t raster = static_cast<std::size_t>(std::max(header.width, 0)) *
                               static_cast<std::size_t>(std::max(header.height, 0)) *
                               static_cast<std::size_t>(std::max(header.depth, 0)) * (header.maxval > 255 ? 2 : 1);
    // Negative sizes counted as 0 above, since cast to an unsigned type they would become huge. A
    // small image gets a buffer of just its own size.
    fBuffer.resize(std::min(kRowBlock, h.size() + raster));
    // flush only ever keeps or clears this flag, so it has to start as true.
    fOk = true;
    // The header enters the buffer like a row and goes out with the first block.
    std::memcpy(nextRow(h.size()), h.data(), h.size());
}

void PamRowWriter::flush() {
    // After one failure nothing more is written, but the buffer is still emptied, so callers can
    // go on giving rows and learn of the error in finish.
    fOk = fOk && std::fwrite(fBuffer.data(), 1, fUsed, fFile.get()) == fUsed;
    fUsed = 0;
}

// Hands out room for the caller to fill. The bytes count as used at once, so they must be filled
// before the next call, which may write them out or reallocate the buffer.
std::uint8_t* PamRowWriter::nextRow(std::size_t bytes) {
    if (fBuffer.size() - fUsed < bytes) {
        flush();
        // Resized only after the flush, for a row larger than the whole block.
        if (fBuffer.size() < bytes) fBuffer.resize(bytes);
    }
    std::uint8_t* row = fBuffer.data() + fUsed;
    fUsed += bytes;
    return row;
}

void PamRowWriter::writeRow(const std::uint8_t* row, std::size_t bytes) {
    std::memcpy(nextRow(bytes), row, bytes);
}

// Writes the rows still in the buffer and reports a failure from any earlier flush, so it belongs
// after the last row. The file is released here, and nothing can be written afterwards.
void PamRowWriter::finish() {
    flush();
    if (std::fclose(fFile.release()) != 0) fOk = false;
    if (!fOk) throw std::runtime_error("pam: cannot write " + fPath);
}

}  // namespace folio::test
