#include "tools/ieprobe/probepam.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>
#include <stdexcept>
#include <string>

#include "image/buffer/ienumerics.h"

namespace folio::probe {

using namespace ie;
using folio::test::PamImage;

// The PAM image as an engine image: BLACKANDWHITE ie1g, GRAYSCALE ie8g or
// ie16g, RGB ie24RGB or ie48RGB, CMYK (ink amounts) ieCMYK; an alpha sample
// becomes the alpha channel (gray with alpha is held as colour).
std::unique_ptr<TIEBitmap> BitmapFromPam(const folio::test::PamImage& pam) {
    const std::string& t = pam.tupltype;
    const bool wide = pam.maxval > 255;
    const bool alpha = t == "RGB_ALPHA" || t == "GRAYSCALE_ALPHA";
    TIEPixelFormat pf;
    if (t == "BLACKANDWHITE")
        pf = ie1g;
    else if (t == "GRAYSCALE")
        pf = wide ? ie16g : ie8g;
    else if (t == "RGB" || alpha)
        pf = wide ? ie48RGB : ie24RGB;
    else if (t == "CMYK")
        pf = ieCMYK;
    else
        throw std::runtime_error("unsupported PAM tuple type: " + t);
    auto bmp = std::make_unique<TIEBitmap>(pam.width, pam.height, pf);
    if (bmp->IsEmpty()) throw std::runtime_error("cannot allocate the image");
    const bool gray = t == "GRAYSCALE" || t == "GRAYSCALE_ALPHA";
    const auto to8 = [&pam](std::uint16_t v) {
        return static_cast<std::uint8_t>(pam.maxval == 255 ? v : (v * 255u + pam.maxval / 2) / pam.maxval);
    };
    const auto to16 = [&pam](std::uint16_t v) {
        return static_cast<std::uint16_t>(pam.maxval == 65535 ? v : (v * 65535u + pam.maxval / 2) / pam.maxval);
    };
    for (int y = 0; y < pam.height; ++y) {
        std::uint8_t* row = bmp->GetScanLine(y);
        for (int x = 0; x < pam.width; ++x) {
            const auto c = [&](int k) { return pam.at(x, y, gray ? 0 : k); };
            switch (pf) {
                case ie1g:
                    if (pam.at(x, y, 0) != 0)
                        row[x >> 3] |= static_cast<std::uint8_t>(0x80 >> (x & 7));
                    else
                        row[x >> 3] &= static_cast<std::uint8_t>(~(0x80 >> (x & 7)));
                    break;
                case ie8g: row[x] = to8(pam.at(x, y, 0)); break;
                case ie16g: {
                    const std::uint16_t v = to16(pam.at(x, y, 0));
                    std::memcpy(row + 2 * x, &v, 2);
                    break;
                }
                case ie24RGB:
                    row[3 * x] = to8(c(2));
                    row[3 * x + 1] = to8(c(1));
                    row[3 * x + 2] = to8(c(0));
                    break;
                case ie48RGB:
                    for (int k = 0; k < 3; ++k) {
                        const std::uint16_t v = to16(c(k));
                        std::memcpy(row + 6 * x + 2 * k, &v, 2);
                    }
                    break;
                default:  // ieCMYK keeps the complement of the ink amounts
                    for (int k = 0; k < 4; ++k) row[4 * x + k] = static_cast<std::uint8_t>(255 - to8(pam.at(x, y, k)));
                    break;
            }
        }
    }
    if (alpha) {
        TIEBitmap* a = bmp->AlphaChannel();
        for (int y = 0; y < pam.height; ++y) {
            std::uint8_t* row = a->GetScanLine(y);
            for (int x = 0; x < pam.width; ++x) row[x] = to8(pam.at(x, y, pam.depth - 1));
        }
        a->SyncFull();
    }
    return bmp;
}

PamImage ToPam(TIEBitmap& b, TIEBitmap* alpha) {
    PamImage img;
    img.width = b.Width();
    img.height = b.Height();
    const TIEPixelFormat f = b.PixelFormat();
    int channels = 3;
    switch (f) {
        case ie1g:
            img.tupltype = "BLACKANDWHITE", img.maxval = 1, channels = 1;
            alpha = nullptr;
            break;
        case ie8g: img.tupltype = "GRAYSCALE", channels = 1; break;
        case ie16g:
        case ie32f: img.tupltype = "GRAYSCALE", img.maxval = 65535, channels = 1; break;
        case ie48RGB: img.tupltype = "RGB", img.maxval = 65535; break;
        case ieCMYK:
            img.tupltype = "CMYK", channels = 4;
            alpha = nullptr;
            break;
        case ie8p:
        case ie24RGB: img.tupltype = "RGB"; break;
        default: throw std::runtime_error(std::string("no PAM form for ") + IEPixelFormatName(f));
    }
    if (alpha) img.tupltype += "_ALPHA";
    img.depth = channels + (alpha ? 1 : 0);
    img.samples.resize(static_cast<std::size_t>(img.width) * img.height * img.depth);
    for (int y = 0; y < img.height; ++y) {
        const std::uint8_t* row = b.GetScanLine(y);
        for (int x = 0; x < img.width; ++x) {
            std::uint16_t* o = &img.at(x, y, 0);
            switch (f) {
                case ie1g: o[0] = (row[x >> 3] >> (7 - (x & 7))) & 1; break;
                case ie8g: o[0] = row[x]; break;
                case ie16g: std::memcpy(o, row + 2 * x, 2); break;
                case ie32f: {
                    float v;
                    std::memcpy(&v, row + 4 * x, 4);
                    o[0] = ieClampWord(ieRound(static_cast<double>(v) * 65535.0));
                    break;
                }
                case ie48RGB: std::memcpy(o, row + 6 * x, 6); break;
                case ieCMYK:
                    for (int k = 0; k < 4; ++k) o[k] = static_cast<std::uint16_t>(255 - row[4 * x + k]);
                    break;
                case ie8p: {
                    const TRGB c = b.GetPalette(row[x]);
                    o[0] = c.r, o[1] = c.g, o[2] = c.b;
                    break;
                }
                default:
                    o[0] = row[3 * x + 2], o[1] = row[3 * x + 1], o[2] = row[3 * x];
                    break;
            }
        }
        if (alpha) {
            const std::uint8_t* a = alpha->GetScanLine(y);
            for (int x = 0; x < img.width; ++x)
                img.at(x, y, channels) = static_cast<std::uint16_t>(img.maxval == 65535 ? a[x] * 257 : a[x]);
        }
    }
    return img;
}

PamImage PamFromBitmap(TIEBitmap& bitmap, TIEBitmap* alpha) { return ToPam(bitmap, alpha); }

// Binary 8-bit PPM and PGM stream straight into the image rows (the
// benchmarks time whole commands on page-sized files); null for every other
// form, which goes through the general reader.
std::unique_ptr<ie::TIEBitmap> ReadFastPnm(const std::string& path) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!f) return nullptr;
    const auto token = [&](long& v) {
        int c = std::fgetc(f.get());
        for (;;) {
            if (c == '#')
                while (c != '\n' && c != EOF) c = std::fgetc(f.get());
            else if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
                c = std::fgetc(f.get());
            else
                break;
        }
        if (c < '0' || c > '9') return false;
        v = 0;
        while (c >= '0' && c <= '9' && v < 1000000) {
            v = v * 10 + (c - '0');
            c = std::fgetc(f.get());
        }
        // The one whitespace byte after the maxval ends the header.
        return c == ' ' || c == '\t' || c == '\r' || c == '\n';
    };
    char magic[2] = {};
    if (std::fread(magic, 1, 2, f.get()) != 2 || magic[0] != 'P' || (magic[1] != '5' && magic[1] != '6')) return nullptr;
    long w = 0, h = 0, maxval = 0;
    if (!token(w) || !token(h) || !token(maxval) || maxval != 255 || w < 1 || h < 1 || w >= 1000000 || h >= 1000000)
        return nullptr;
    const bool rgb = magic[1] == '6';
    auto b = std::make_unique<ie::TIEBitmap>(static_cast<std::int32_t>(w), static_cast<std::int32_t>(h), rgb ? ie24RGB : ie8g);
    if (b->IsEmpty()) throw std::runtime_error(path + ": page 0: cannot allocate the image");
    const std::size_t rowBytes = static_cast<std::size_t>(w) * (rgb ? 3 : 1);
    for (std::int32_t y = 0; y < b->Height(); ++y) {
        std::uint8_t* row = b->GetScanLine(y);
        if (std::fread(row, 1, rowBytes, f.get()) != rowBytes) throw std::runtime_error(path + ": page 0: file is cut short");
        if (rgb)
            for (std::size_t x = 0; x < rowBytes; x += 3) std::swap(row[x], row[x + 2]);
    }
    return b;
}

// 8-bit RGB and gray images without alpha written row by row, the same
// bytes as the general PAM writer.
bool WriteFastPam(ie::TIEBitmap& b, const std::string& path) {
    const TIEPixelFormat f = b.PixelFormat();
    if ((f != ie24RGB && f != ie8g) || b.HasAlphaChannel()) return false;
    const bool rgb = f == ie24RGB;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(std::fopen(path.c_str(), "wb"), std::fclose);
    if (!out) throw std::runtime_error(path + ": page 0: cannot create the file");
    const std::string header = "P7\nWIDTH " + std::to_string(b.Width()) + "\nHEIGHT " + std::to_string(b.Height()) +
                               "\nDEPTH " + (rgb ? "3" : "1") + "\nMAXVAL 255\nTUPLTYPE " +
                               (rgb ? "RGB" : "GRAYSCALE") + "\nENDHDR\n";
    bool ok = std::fwrite(header.data(), 1, header.size(), out.get()) == header.size();
    const std::size_t rowBytes = static_cast<std::size_t>(b.Width()) * (rgb ? 3 : 1);
    std::vector<std::uint8_t> line(rowBytes);
    for (std::int32_t y = 0; y < b.Height() && ok; ++y) {
        std::memcpy(line.data(), b.GetScanLine(y), rowBytes);
        if (rgb)
            for (std::size_t x = 0; x < rowBytes; x += 3) std::swap(line[x], line[x + 2]);
        ok = std::fwrite(line.data(), 1, rowBytes, out.get()) == rowBytes;
    }
    if (std::fclose(out.release()) != 0) ok = false;
    if (!ok) throw std::runtime_error(path + ": page 0: writing failed");
    return true;
}

}  // namespace folio::probe
