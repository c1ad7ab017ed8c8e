// ieprobe colour KIND: converts one colour per input line (whitespace-
// separated integers on stdin) and prints the result, one line each.
//   rgb2lab   R G B      -> l a b      lab2rgb   l a b      -> R G B
//   rgb2ycbcr R G B      -> Y Cb Cr    ycbcr2rgb Y Cb Cr    -> R G B
//   rgb2cmyk  R G B      -> c m y k    cmyk2rgb  c m y k    -> R G B
// CMYK values are as the image stores them (inverted: 255 = no ink).
#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>

#include "image/buffer/iecolorspace.h"
#include "tools/ieprobe/ieprobe.h"

namespace {

using folio::probe::Args;

int run(const Args& args) {
    if (args.size() != 1) throw folio::probe::UsageError{"takes one conversion kind"};
    const std::string& kind = args[0];
    const int inCount = (kind == "cmyk2rgb") ? 4 : 3;
    if (kind != "rgb2lab" && kind != "lab2rgb" && kind != "rgb2ycbcr" && kind != "ycbcr2rgb" && kind != "rgb2cmyk" &&
        kind != "cmyk2rgb")
        throw folio::probe::UsageError{"unknown conversion " + kind};
    // Lines through stdio rather than the standard streams: a program that
    // names those sets them up at every start, whatever the subcommand.
    char* raw = nullptr;
    std::size_t capacity = 0;
    const std::unique_ptr<char*, void (*)(char**)> release(&raw, [](char** p) { std::free(*p); });
    ssize_t got = 0;
    while ((got = ::getline(&raw, &capacity, stdin)) >= 0) {
        std::string line(raw, static_cast<std::size_t>(got));
        if (!line.empty() && line.back() == '\n') line.pop_back();
        std::istringstream in(line);
        std::array<int, 4> v{};
        int n = 0;
        while (n < inCount && in >> v[static_cast<std::size_t>(n)]) ++n;
        if (n == 0) continue;
        if (n != inCount) throw std::runtime_error("short line: " + line);
        const auto byte = [](int x) { return static_cast<std::uint8_t>(x); };
        if (kind == "rgb2lab") {
            const auto c = ie::IERGBToCIELab(ie::TRGB{byte(v[2]), byte(v[1]), byte(v[0])});
            std::printf("%d %d %d\n", c.l, c.a, c.b);
        } else if (kind == "lab2rgb") {
            const auto c = ie::IECIELabToRGB(
                ie::TCIELab{byte(v[0]), static_cast<std::int8_t>(v[1]), static_cast<std::int8_t>(v[2])});
            std::printf("%d %d %d\n", c.r, c.g, c.b);
        } else if (kind == "rgb2ycbcr") {
            std::int32_t y = 0, cb = 0, cr = 0;
            ie::IERGBToYCbCr(ie::TRGB{byte(v[2]), byte(v[1]), byte(v[0])}, y, cb, cr);
            std::printf("%d %d %d\n", y, cb, cr);
        } else if (kind == "ycbcr2rgb") {
            const auto c = ie::IEYCbCrToRGB(v[0], v[1], v[2]);
            std::printf("%d %d %d\n", c.r, c.g, c.b);
        } else if (kind == "rgb2cmyk") {
            const auto c = ie::IERGBToCMYK(ie::TRGB{byte(v[2]), byte(v[1]), byte(v[0])});
            std::printf("%d %d %d %d\n", c.c, c.m, c.y, c.k);
        } else {
            const auto c = ie::IECMYKToRGB(ie::TCMYK{byte(v[0]), byte(v[1]), byte(v[2]), byte(v[3])});
            std::printf("%d %d %d\n", c.r, c.g, c.b);
        }
    }
    return 0;
}

folio::probe::Register reg("colour", "rgb2lab|lab2rgb|rgb2ycbcr|ycbcr2rgb|rgb2cmyk|cmyk2rgb < values", run);

}  // namespace
