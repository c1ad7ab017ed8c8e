#include "tests/support/pam.h"

#include <cctype>
#include <charconv>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace folio::test {

namespace {

struct Cursor {
    const std::vector<std::uint8_t>& b;
    std::size_t pos = 0;

    void skipSpaceAndComments() {
        while (pos < b.size()) {
            if (b[pos] == '#') {
                while (pos < b.size() && b[pos] != '\n') ++pos;
            } else if (std::isspace(b[pos])) {
                ++pos;
            } else {
                break;
            }
        }
    }
    std::string token() {
        skipSpaceAndComments();
        std::string t;
        while (pos < b.size() && !std::isspace(b[pos])) t += static_cast<char>(b[pos++]);
        return t;
    }
    long number() {
        const std::string t = token();
        long v = 0;
        auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
        if (ec != std::errc() || p != t.data() + t.size() || v < 0) throw std::runtime_error("pam: bad number '" + t + "'");
        return v;
    }
    std::string line() {
        std::string t;
        while (pos < b.size() && b[pos] != '\n') t += static_cast<char>(b[pos++]);
        if (pos < b.size()) ++pos;
        return t;
    }
};

void readRaster(Cursor& c, PamImage& img) {
    const std::size_t n = static_cast<std::size_t>(img.width) * img.height * img.depth;
    img.samples.resize(n);
    const bool wide = img.maxval > 255;
    const std::size_t need = n * (wide ? 2 : 1);
    if (c.b.size() - c.pos < need) throw std::runtime_error("pam: truncated raster");
    for (std::size_t i = 0; i < n; ++i) {
        if (wide) {
            img.samples[i] = static_cast<std::uint16_t>(c.b[c.pos] << 8 | c.b[c.pos + 1]);
            c.pos += 2;
        } else {
            img.samples[i] = c.b[c.pos++];
        }
    }
}

}  // namespace

PamImage ParsePam(const std::vector<std::uint8_t>& bytes) {
    Cursor c{bytes};
    const std::string magic = c.token();
    PamImage img;
    if (magic == "P7") {
        c.line();
        for (;;) {
            if (c.pos >= bytes.size()) throw std::runtime_error("pam: missing ENDHDR");
            std::string l = c.line();
            if (l.empty() || l[0] == '#') continue;
            const auto sp = l.find(' ');
            const std::string key = l.substr(0, sp);
            const std::string val = sp == std::string::npos ? "" : l.substr(sp + 1);
            if (key == "ENDHDR") break;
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
        readRaster(c, img);
        return img;
    }
    if (magic.size() != 2 || magic[0] != 'P' || magic[1] < '1' || magic[1] > '6')
        throw std::runtime_error("pam: unknown magic '" + magic + "'");
    const int kind = magic[1] - '0';
    img.width = static_cast<int>(c.number());
    img.height = static_cast<int>(c.number());
    const bool bitmap = kind == 1 || kind == 4;
    img.maxval = bitmap ? 1 : static_cast<unsigned>(c.number());
    img.depth = (kind == 3 || kind == 6) ? 3 : 1;
    img.tupltype = bitmap ? "BLACKANDWHITE" : (img.depth == 3 ? "RGB" : "GRAYSCALE");
    if (img.width <= 0 || img.height <= 0 || img.maxval == 0 || img.maxval > 65535) throw std::runtime_error("pam: bad header");
    const std::size_t n = static_cast<std::size_t>(img.width) * img.height * img.depth;
    img.samples.resize(n);
    if (kind <= 3) {
        for (std::size_t i = 0; i < n; ++i) {
            if (kind == 1) {
                c.skipSpaceAndComments();
                if (c.pos >= bytes.size()) throw std::runtime_error("pam: truncated raster");
                // PBM: 1 is black; PAM BLACKANDWHITE: 1 is white.
                img.samples[i] = bytes[c.pos++] == '1' ? 0 : 1;
            } else {
                img.samples[i] = static_cast<std::uint16_t>(c.number());
            }
        }
        return img;
    }
    ++c.pos;  // the single white-space byte after the header
    if (kind == 4) {
        const std::size_t rowBytes = (static_cast<std::size_t>(img.width) + 7) / 8;
        if (bytes.size() - c.pos < rowBytes * img.height) throw std::runtime_error("pam: truncated raster");
        for (int y = 0; y < img.height; ++y)
            for (int x = 0; x < img.width; ++x) {
                const bool black = bytes[c.pos + y * rowBytes + x / 8] & (0x80 >> (x % 8));
                img.at(x, y, 0) = black ? 0 : 1;
            }
        return img;
    }
    readRaster(c, img);
    return img;
}

PamImage ReadPam(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) throw std::runtime_error("pam: cannot open " + path);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    return ParsePam(bytes);
}

std::vector<std::uint8_t> EncodePam(const PamImage& img) {
    std::string h = "P7\nWIDTH " + std::to_string(img.width) + "\nHEIGHT " + std::to_string(img.height) + "\nDEPTH " +
                    std::to_string(img.depth) + "\nMAXVAL " + std::to_string(img.maxval) + "\n";
    if (!img.tupltype.empty()) h += "TUPLTYPE " + img.tupltype + "\n";
    h += "ENDHDR\n";
    std::vector<std::uint8_t> out(h.begin(), h.end());
    const bool wide = img.maxval > 255;
    // Pages of tens of megabytes: one allocation, not a doubling per push.
    out.reserve(h.size() + img.samples.size() * (wide ? 2 : 1));
    for (std::uint16_t s : img.samples) {
        if (wide) out.push_back(static_cast<std::uint8_t>(s >> 8));
        out.push_back(static_cast<std::uint8_t>(s));
    }
    return out;
}

void WritePam(const std::string& path, const PamImage& img) {
    const auto bytes = EncodePam(img);
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!f) throw std::runtime_error("pam: cannot write " + path);
}

}  // namespace folio::test
