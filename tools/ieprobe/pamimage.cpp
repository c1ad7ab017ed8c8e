/*
 * Converts between PAM images held in memory and engine bitmaps, one sample at a time, and parses
 * number arguments. ImageFromPam picks the pixel format from the tuple type and maxval, then
 * scales samples to 8 or 16 bits; PamFromImage goes the other way and yields at most 8 bits a
 * sample. DrawingTarget builds on ImageFromPam to give a 24-bit image without alpha.
 */
#include "tools/ieprobe/pamimage.h"

#include <charconv>
#include <cstring>
#include <stdexcept>

#include "tools/ieprobe/ieprobe.h"

namespace folio::probe {

using namespace ie;

std::unique_ptr<TIEBitmap> ImageFromPam(const folio::test::PamImage& pam) {
    const std::string& t = pam.tupltype;
    const bool alpha = t == "RGB_ALPHA" || t == "GRAYSCALE_ALPHA";
    const bool gray = t == "GRAYSCALE" || t == "GRAYSCALE_ALPHA";
    const bool wide = pam.maxval > 255;
    TIEPixelFormat pf;
    if (t == "BLACKANDWHITE")
        pf = ie1g;
    else if (gray)
        pf = wide ? ie16g : ie8g;
    else if (t == "RGB" || t == "RGB_ALPHA")
        pf = wide ? ie48RGB : ie24RGB;
    else if (t == "CMYK")
        pf = ieCMYK;
    else
        throw std::runtime_error("unsupported PAM tuple type: " + t);
    auto b = std::make_unique<TIEBitmap>(pam.width, pam.height, pf);
    if (b->IsEmpty()) throw std::runtime_error("cannot allocate the image");
    // Adding half of maxval before dividing rounds to the nearest value: with maxval 100, a sample
    // of 50 gives (12750 + 50) / 100 = 128.
    const auto to8 = [&pam](unsigned v) { return static_cast<std::uint8_t>((v * 255u + pam.maxval / 2) / pam.maxval); };
    // The arithmetic fits in 32 unsigned bits even at the top: 65535 * 65535 + 32767 is
    // 4294868992.
    const auto to16 = [&pam](unsigned v) {
        return static_cast<std::uint16_t>((v * 65535u + pam.maxval / 2) / pam.maxval);
    };
    for (int y = 0; y < pam.height; ++y) {
        std::uint8_t* row = b->GetScanLine(y);
        for (int x = 0; x < pam.width; ++x) {
            switch (pf) {
                case ie1g:
                    // Pixels are packed from the high bit down: x = 10 is byte 1, mask 0x20. Both
                    // branches write the bit, so the result does not depend on what the new bitmap
                    // held.
                    if (pam.at(x, y, 0) != 0)
                        row[x >> 3] |= static_cast<std::uint8_t>(0x80 >> (x & 7));
                    else
                        row[x >> 3] &= static_cast<std::uint8_t>(~(0x80 >> (x & 7)));
                    break;
                case ie8g: row[x] = to8(pam.at(x, y, 0)); break;
                case ie16g: {
                    const std::uint16_t v = to16(pam.at(x, y, 0));
                    // The row is a byte pointer, so the 16-bit value is copied in rather than
                    // stored through a cast pointer.
                    std::memcpy(row + 2 * x, &v, 2);
                    break;
                }
                case ie48RGB:
                    for (int k = 0; k < 3; ++k) {
                        const std::uint16_t v = to16(pam.at(x, y, k));
                        std::memcpy(row + 6 * x + 2 * k, &v, 2);
                    }
                    break;
                case ieCMYK:
                    // ieCMYK holds the complement of the ink: no ink is stored as 255, full ink as
                    // 0.
                    for (int k = 0; k < 4; ++k) row[4 * x + k] = static_cast<std::uint8_t>(255 - to8(pam.at(x, y, k)));
                    break;
                default:
                    // Only ie24RGB gets here. Its bytes run blue, green, red, so sample k = 0
                    // (red) lands at offset 2; the 48-bit case above keeps red first.
                    for (int k = 0; k < 3; ++k) row[3 * x + 2 - k] = to8(pam.at(x, y, k));
                    break;
            }
        }
    }
    if (alpha) {
        TIEBitmap* a = b->AlphaChannel();
        for (int y = 0; y < pam.height; ++y) {
            std::uint8_t* row = a->GetScanLine(y);
            // Alpha is the last sample of a pixel: index 1 for gray, 3 for RGB.
            for (int x = 0; x < pam.width; ++x) row[x] = to8(pam.at(x, y, pam.depth - 1));
        }
        // The samples were written straight into the rows, so the channel's Full state is settled
        // once they are all in place.
        a->SyncFull();
    }
    return b;
}

folio::test::PamImage PamFromImage(TIEBitmap& b, bool withAlpha) {
    folio::test::PamImage img;
    img.width = b.Width();
    img.height = b.Height();
    const TIEPixelFormat f = b.PixelFormat();
    const int channels = f == ie1g || f == ie8g ? 1 : 3;
    img.tupltype = f == ie1g ? "BLACKANDWHITE" : (f == ie8g ? "GRAYSCALE" : "RGB");
    img.maxval = f == ie1g ? 1 : 255;
    // One maxval covers all samples of a pixel, and 1 for black and white could not carry an 8-bit
    // alpha, so alpha is dropped.
    withAlpha = withAlpha && f != ie1g;
    if (withAlpha) img.tupltype += "_ALPHA";
    img.depth = channels + (withAlpha ? 1 : 0);
    img.samples.resize(static_cast<std::size_t>(img.width) * img.height * img.depth);
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) {
            std::uint16_t* o = &img.at(x, y, 0);
            if (f == ie1g) {
                o[0] = b.GetPixels_ie1g(x, y) ? 1 : 0;
            } else if (f == ie8g) {
                o[0] = b.GetPixels_ie8(x, y);
            } else {
                const TRGB c = b.GetPixels(x, y);
                o[0] = c.r, o[1] = c.g, o[2] = c.b;
            }
            // channels is also the index just past the colour samples, which is where alpha goes.
            if (withAlpha) o[channels] = b.GetAlpha(x, y);
        }
    return img;
}

std::vector<double> ParseNumbers(const std::string& text, std::size_t count, const std::string& what) {
    std::vector<double> out;
    const char* p = text.data();
    const char* end = p + text.size();
    // The loop also runs at p == end, so empty text and a trailing comma, as in "1,2,", reach
    // from_chars with nothing to read and are rejected.
    while (p <= end) {
        double v = 0;
        const auto r = std::from_chars(p, end, v);
        if (r.ec != std::errc()) throw UsageError{"bad " + what + ": " + text};
        out.push_back(v);
        p = r.ptr;
        if (p == end) break;
        if (*p != ',') throw UsageError{"bad " + what + ": " + text};
        ++p;
    }
    if (out.size() != count) throw UsageError{"bad " + what + ": " + text};
    return out;
}

int ParseInteger(const std::string& text, const std::string& what) {
    int v = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    // Checking where parsing stopped rejects trailing text such as "12x"; the error code covers
    // non-numbers and values too large for an int.
    if (r.ec != std::errc() || r.ptr != text.data() + text.size()) throw UsageError{"bad " + what + ": " + text};
    return v;
}

// Width and Height count only for "-"; a file keeps its own size.
std::unique_ptr<TIEBitmap> DrawingTarget(const std::string& Arg, std::int32_t Width, std::int32_t Height) {
    if (Arg == "-") {
        auto white = std::make_unique<TIEBitmap>(Width, Height, ie24RGB);
        white->Fill(0xFFFFFF);
        return white;
    }
    auto dst = ImageFromPam(folio::test::ReadPam(Arg));
    if (dst->PixelFormat() != ie24RGB) dst->SetPixelFormat(ie24RGB);
    dst->RemoveAlphaChannel();
    return dst;
}

}  // namespace folio::probe
