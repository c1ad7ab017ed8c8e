// ieprobe ifd FILE [INDEX]: the entries of a TIFF file's directories as
// "tag type count values", values written the way the TIFF dump tool
// writes them so that the two can be compared line by line. EXIF, GPS and
// Interoperability directories follow the directory that points to them.
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include "image/buffer/iestream.h"
#include "image/io/ietiffifd.h"
#include "tools/ieprobe/ieprobe.h"

namespace {

using namespace ie;

// "%g": six significant digits, locale-free.
std::string General(double v) {
    // Six digits, a sign, a point and an exponent fit easily in 64 characters, so the error code
    // is not checked; 1234567 gives "1.23457e+06".
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 6);
    return std::string(buf, r.ptr);
}

// Zero is written as "00" with no prefix; other values get "0x" and lower-case digits without
// padding, so 10 gives "0xa".
std::string Hex(std::uint64_t v) {
    if (v == 0) return "00";
    char buf[32] = "0x";
    auto r = std::to_chars(buf + 2, buf + sizeof buf, v, 16);
    return std::string(buf, r.ptr);
}

// Each element is cut to one byte and written out, the terminating NUL included: 'A', 'B', 0 gives
// AB\0 with a visible backslash and zero.
std::string Ascii(const std::vector<std::int64_t>& el) {
    std::string s;
    for (std::int64_t v : el) {
        const auto c = static_cast<unsigned char>(v);
        switch (c) {
            case 0: s += "\\0"; break;
            case '\t': s += "\\t"; break;
            case '\n': s += "\\n"; break;
            case '\r': s += "\\r"; break;
            case '\b': s += "\\b"; break;
            case '\f': s += "\\f"; break;
            case '\v': s += "\\v"; break;
            case '\\': s += "\\\\"; break;
            default:
                if (c >= 0x20 && c < 0x7f) {
                    s += static_cast<char>(c);
                } else {
                    char o[8];
                    // Always three octal digits, so a digit that follows cannot be read as part of
                    // the escape; 0xE9 becomes \351.
                    std::snprintf(o, sizeof o, "\\%03o", c);
                    s += o;
                }
        }
    }
    return s;
}

// The 64-bit v carries the element's raw bits; the type decides how many of the low bits count and
// whether they are signed. An SBYTE of 0xFF prints as -1, a BYTE of 0xFF as 0xff.
std::string Element(std::uint16_t type, std::int64_t v) {
    const auto u = static_cast<std::uint64_t>(v);
    switch (type) {
        case IETIFF_SBYTE: return std::to_string(static_cast<std::int8_t>(u));
        case IETIFF_BYTE:
        case IETIFF_UNDEFINED: return Hex(u & 0xFF);
        case IETIFF_SSHORT: return std::to_string(static_cast<std::int16_t>(u));
        case IETIFF_SLONG: return std::to_string(static_cast<std::int32_t>(u));
        case IETIFF_SLONG8: return std::to_string(static_cast<std::int64_t>(u));
        case IETIFF_IFD:
        case IETIFF_IFD8: return Hex(u);
        case IETIFF_RATIONAL: {
            // The numerator is in the low 32 bits and the denominator in the high 32: 0x10000012C
            // is 300/1 and prints "300". A zero denominator is caught before the division and
            // keeps both numbers visible.
            const auto n = static_cast<std::uint32_t>(u), d = static_cast<std::uint32_t>(u >> 32);
            if (d == 0) return "Nan (" + std::to_string(n) + "/" + std::to_string(d) + ")";
            return General(static_cast<double>(n) / d);
        }
        case IETIFF_SRATIONAL: {
            // Each half gets its own sign: 0xFFFFFFFF in the low half and 2 in the high half print
            // "-0.5".
            const auto n = static_cast<std::int32_t>(u), d = static_cast<std::int32_t>(u >> 32);
            if (d == 0) return "Nan (" + std::to_string(n) + "/" + std::to_string(d) + ")";
            return General(static_cast<double>(n) / d);
        }
        case IETIFF_FLOAT: {
            float f;
            const auto bits = static_cast<std::uint32_t>(u);
            // The bits are copied, not converted: 0x3FC00000 becomes 1.5.
            std::memcpy(&f, &bits, 4);
            return General(f);
        }
        case IETIFF_DOUBLE: {
            double d;
            std::memcpy(&d, &u, 8);
            return General(d);
        }
        // Types without a case of their own print as unsigned decimals; ASCII does not come this
        // way, as PrintEntries sends it to Ascii.
        default: return std::to_string(u);
    }
}

// Works on the directory the reader has loaded at the time, so the caller must have a successful
// ReadIFD behind it.
void PrintEntries(TIETIFFIFDReader& r) {
    for (std::int32_t i = 0; i < r.NumTags; ++i) {
        const std::uint16_t type = r.GetDataType(i);
        std::string line = std::to_string(r.Entries()[static_cast<std::size_t>(i)].IdTag) + " " +
                           std::to_string(type) + " " +
                           std::to_string(r.Entries()[static_cast<std::size_t>(i)].DataNum);
        std::vector<std::int64_t> el;
        // An entry whose values cannot be read still gets its line, with tag, type and count only.
        if (!r.ReadElements(i, el)) {
            std::printf("%s\n", line.c_str());
            continue;
        }
        if (type == IETIFF_ASCII) {
            line += " " + Ascii(el);
        } else {
            for (std::int64_t v : el) line += " " + Element(type, v);
        }
        std::printf("%s\n", line.c_str());
    }
}

// Prints each directory the parent points to, then goes down into it before taking the next tag,
// so nested ones come right after their owner.
void PrintSubDirectories(TIETIFFIFDReader& parent, int depth) {
    static constexpr std::uint16_t kPointers[] = {IETIFFTAG_EXIFIFD, IETIFFTAG_GPSIFD, IETIFFTAG_INTEROPIFD};
    // Depth starts at 0, so at most three levels are printed below a page; this also ends the
    // recursion when a directory points back to itself.
    if (depth > 2) return;
    for (std::uint16_t tag : kPointers) {
        const std::int64_t off = parent.ReadInteger(tag, 0, 0);
        if (off <= 0) continue;
        // A second reader keeps the parent's entries loaded for the remaining tags. It reads no
        // header, so byte order, base and BigTIFF layout must be copied before ReadIFD.
        TIETIFFIFDReader sub;
        sub.Stream = parent.Stream;
        sub.LittleEndian = parent.LittleEndian;
        sub.StreamBase = parent.StreamBase;
        sub.IsBigTIFF = parent.IsBigTIFF;
        sub.DataPosSize = parent.DataPosSize;
        std::int32_t n = 0;
        if (!sub.ReadIFD(0, static_cast<std::uint64_t>(off), n)) continue;
        std::printf("SubDirectory %u: offset %lld\n", tag, static_cast<long long>(off));
        PrintEntries(sub);
        PrintSubDirectories(sub, depth + 1);
    }
}

int Run(const folio::probe::Args& args) {
    if (args.empty() || args.size() > 2) throw folio::probe::UsageError{"expects FILE [INDEX]"};
    // -1 stands for all directories; a given INDEX is never negative.
    std::int32_t only = -1;
    if (args.size() == 2) {
        const auto& a = args[1];
        auto r = std::from_chars(a.data(), a.data() + a.size(), only);
        if (r.ec != std::errc() || r.ptr != a.data() + a.size() || only < 0)
            throw folio::probe::UsageError{"INDEX must be a page number"};
    }
    TIEWideFileStream file(args[0], fmOpenRead | fmShareDenyWrite);
    TIETIFFIFDReader reader;
    reader.Stream = &file;
    std::uint64_t first = 0;
    if (!IETIFFReadHeader(file, reader, first)) {
        std::fprintf(stderr, "ieprobe ifd: %s is not a TIFF file\n", args[0].c_str());
        return 1;
    }
    std::int32_t count = 0;
    // This first read is for the count, which the range check and the loop below need.
    reader.ReadIFD(0, first, count);
    if (only >= count) {
        std::fprintf(stderr, "ieprobe ifd: %s has %d directories\n", args[0].c_str(), count);
        return 1;
    }
    // INDEX 2 runs for i = 2 alone; without INDEX, i goes from 0 to count - 1.
    for (std::int32_t i = only < 0 ? 0 : only; i < (only < 0 ? count : only + 1); ++i) {
        std::int32_t n = 0;
        if (!reader.ReadIFD(i, first, n)) break;
        std::printf("Directory %d: offset %llu next %llu\n", i, static_cast<unsigned long long>(reader.LoadedOffset()),
                    static_cast<unsigned long long>(reader.NextOffset()));
        PrintEntries(reader);
        // Must come before the next ReadIFD, as the pointer tags are looked up in the directory
        // now loaded.
        PrintSubDirectories(reader, 0);
    }
    return 0;
}

folio::probe::Register reg("ifd", "FILE [INDEX]", Run);

}  // namespace
