// ieprobe delete FILE PAGE...: removes the 0-based pages from a TIFF file
// and prints the number of pages kept.
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "image/formats/tiff/ietiffpages.h"
#include "tools/ieprobe/ieprobe.h"

namespace {

// Checks the page arguments one by one before the file is touched, so a bad index among good ones
// leaves the file as it was. The list then goes to the TIFF page code in a single call, and a
// result of 0 becomes exit status 1.
folio::probe::Register reg("delete", "FILE PAGE...", [](const folio::probe::Args& args) {
    if (args.size() < 2) throw folio::probe::UsageError{"needs FILE and at least one PAGE"};
    std::vector<std::int32_t> pages;
    for (std::size_t i = 1; i < args.size(); ++i) {
        std::int32_t v = 0;
        const auto& s = args[i];
        const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
        // from_chars stops at the first character it cannot use, so "3x" is caught by the end
        // pointer.
        if (r.ec != std::errc() || r.ptr != s.data() + s.size() || v < 0)
            throw folio::probe::UsageError{"not a page index: " + s};
        pages.push_back(v);
    }
    const std::int32_t kept = ie::IEDeleteTIFFFilePages(args[0], pages);
    if (kept == 0) {
        std::fprintf(stderr, "delete: %s was left unchanged\n", args[0].c_str());
        return 1;
    }
    std::printf("%d\n", kept);
    return 0;
});

}  // namespace
