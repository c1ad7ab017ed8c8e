// Page range lists and paper names.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/pdf/vendorpdfimpl.h"

namespace folio::pdf {

namespace {

// Leading blanks, an optional sign, then only decimal digits; the value kept
// in 64 bits so that huge bounds are still ordered correctly.
bool RangeInteger(const std::string& text, std::int64_t& value) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i == text.size()) return false;
    std::int64_t v = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        v = std::min<std::int64_t>(v * 10 + (text[i] - '0'), std::int64_t{1} << 40);
    }
    value = negative ? -v : v;
    return true;
}

void AppendRun(std::vector<int>& out, std::int64_t a, std::int64_t b, int pageCount) {
    // Only the part of the run inside the document is walked.
    const std::int64_t step = a <= b ? 1 : -1;
    std::int64_t lo = std::max<std::int64_t>(std::min(a, b), 1);
    std::int64_t hi = std::min<std::int64_t>(std::max(a, b), pageCount);
    if (lo > hi) return;
    if (step > 0) {
        for (std::int64_t p = lo; p <= hi; ++p) out.push_back(static_cast<int>(p));
    } else {
        for (std::int64_t p = hi; p >= lo; --p) out.push_back(static_cast<int>(p));
    }
}

}  // namespace

std::vector<int> PDFParsePageRanges(const std::string& ranges, int pageCount) {
    // The batch's page-list grammar: tokens cut at commas (one trailing
    // comma ignored), "a-b" runs up or down, a plain token one page; bounds
    // that do not read as integers make their token name nothing.
    std::string r = ranges;
    if (!r.empty() && r.back() == ',') r.pop_back();
    std::vector<std::string> tokens;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = r.find(',', start);
        if (comma == std::string::npos) {
            tokens.push_back(r.substr(start));
            break;
        }
        tokens.push_back(r.substr(start, comma - start));
        start = comma + 1;
    }
    std::vector<int> out;
    for (const std::string& t : tokens) {
        // A cap on the list keeps a hostile range text from growing it
        // without end (each run is already bounded by the page count).
        if (out.size() > (1u << 20)) break;
        const std::size_t dash = t.find('-');
        std::int64_t a = 0, b = 0;
        if (dash == std::string::npos) {
            if (RangeInteger(t, a)) AppendRun(out, a, a, pageCount);
            continue;
        }
        if (!RangeInteger(t.substr(0, dash), a) || !RangeInteger(t.substr(dash + 1, 10), b)) continue;
        AppendRun(out, a, b, pageCount);
    }
    return out;
}

bool PDFPaperSize(const std::string& name, double& width, double& height) {
    struct Paper {
        const char* name;
        double w, h;  // portrait, points
    };
    constexpr double mm = 72.0 / 25.4;
    static const Paper papers[] = {
        {"A0", 841 * mm, 1189 * mm}, {"A1", 594 * mm, 841 * mm},  {"A2", 420 * mm, 594 * mm},
        {"A3", 297 * mm, 420 * mm},  {"A4", 210 * mm, 297 * mm},  {"A5", 148 * mm, 210 * mm},
        {"B4", 250 * mm, 353 * mm},  {"B5", 176 * mm, 250 * mm},  {"Letter", 612, 792},
        {"Legal", 612, 1008},        {"Tabloid", 792, 1224},      {"Ledger", 792, 1224},
        {"C Sheet", 1224, 1584},     {"D Sheet", 1584, 2448},     {"E Sheet", 2448, 3168},
    };
    static const std::string landscape = " Landscape";
    std::string base = name;
    bool wide = false;
    if (base.size() > landscape.size() && base.compare(base.size() - landscape.size(), landscape.size(), landscape) == 0) {
        base.resize(base.size() - landscape.size());
        wide = true;
    }
    for (const Paper& p : papers) {
        if (base != p.name) continue;
        width = wide ? p.h : p.w;
        height = wide ? p.w : p.h;
        return true;
    }
    return false;
}

}  // namespace folio::pdf
