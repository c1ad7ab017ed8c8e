/*
 * Parses command-line text into numbers, colours, pixel formats and filters, throwing UsageError
 * when the text does not fit. The numeric parsers use std::from_chars and insist that the whole
 * text is consumed, so leading spaces, a plus sign or trailing characters are errors; names are
 * matched exactly by linear search.
 */
#include "tools/ieprobe/probeargs.h"

#include <charconv>
#include <cstring>
#include <vector>

#include "tools/ieprobe/ieprobe.h"

namespace folio::probe {

std::int32_t IntArgument(const std::string& text, const char* what) {
    std::int32_t v = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    // "12x" parses as 12 but stops at the x, so the end check rejects it; a value outside 32 bits
    // sets the error code.
    if (r.ec != std::errc() || r.ptr != text.data() + text.size())
        throw UsageError{std::string(what) + " must be a whole number"};
    return v;
}

double DoubleArgument(const std::string& text, const char* what) {
    double v = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    if (r.ec != std::errc() || r.ptr != text.data() + text.size())
        throw UsageError{std::string(what) + " must be a number"};
    return v;
}

ie::TColor ColorArgument(const std::string& text) {
    std::uint32_t v = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), v, 16);
    // The length test rejects short forms such as "FFF", which parse as hex. For "FF8000" the
    // shifts below give red 255, green 128 and blue 0.
    if (text.size() != 6 || r.ec != std::errc() || r.ptr != text.data() + text.size())
        throw UsageError{"a colour is RRGGBB in hex"};
    return ie::IEMakeColor(static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8),
                           static_cast<std::uint8_t>(v));
}

ie::TIEPixelFormat PixelFormatArgument(const std::string& text) {
    // Walks the enum by value, which relies on the formats being numbered from 0 without gaps.
    for (unsigned i = 0; i < ie::IEPixelFormatCount; ++i) {
        const auto f = static_cast<ie::TIEPixelFormat>(i);
        if (text == ie::IEPixelFormatName(f)) return f;
    }
    throw UsageError{"unknown pixel format " + text};
}

ie::TResampleFilter FilterArgument(const std::string& text) {
    // A name's position is cast to the enum value, so this list must keep the enum's order:
    // rfLanczos3 at index 5 becomes value 5. A filter added to the enum needs its name at the same
    // place here.
    static constexpr const char* names[] = {
        "rfNone",      "rfTriangle", "rfHermite",   "rfBell",      "rfBSpline",           "rfLanczos3",
        "rfMitchell",  "rfNearest",  "rfLinear",    "rfFastLinear", "rfBilinear",         "rfBicubic",
        "rfProjectBW", "rfProjectWB", "rfWICNearestNeighbor", "rfWICLinear", "rfWICCubic", "rfWICFant",
    };
    for (std::size_t i = 0; i < std::size(names); ++i)
        if (text == names[i]) return static_cast<ie::TResampleFilter>(i);
    throw UsageError{"unknown filter " + text};
}

std::vector<double> ParseNumbers(const std::string& text, std::size_t count, const std::string& what) {
    std::vector<double> out;
    const char* p = text.data();
    const char* end = p + text.size();
    // Running once more at p == end makes empty text and a trailing comma fail in from_chars
    // instead of passing as a shorter list.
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
    // "1,2" with a count of 3 parses cleanly and is rejected only here.
    if (out.size() != count) throw UsageError{"bad " + what + ": " + text};
    return out;
}

int ParseInteger(const std::string& text, const std::string& what) {
    int v = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    // Requires the whole text to be one integer that fits an int.
    if (r.ec != std::errc() || r.ptr != text.data() + text.size()) throw UsageError{"bad " + what + ": " + text};
    return v;
}

}  // namespace folio::probe
