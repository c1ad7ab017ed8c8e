// List files as read: the bytes decoded by their mark or content, split into
// lines and cells, and each list's page-range cells checked and normalised. A cell
// written back by the list writer must read back as itself; anything else
// than bounded work is a finding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/core/doclist.h"
#include "app/core/listfile.h"
#include "app/core/shelltext.h"
#include "job/pagerange.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace folio::app;
    const std::string text = DecodeText(std::string_view(reinterpret_cast<const char*>(data), size));
    for (const auto& cells : ParseListText(text)) {
        if (cells.empty() || cells.size() > 6) std::abort();
        for (const std::string& cell : cells) {
            if (ParseListLine(FormatListCell(cell)) != std::vector<std::string>{cell}) std::abort();
        }
        if (cells.size() > 1) {
            const std::string range = NormalizePageRange(cells[1], 10);
            if (range.empty() || keeppagerangechars(range) != range) std::abort();
            // A range that reads still reads once normalised.
            using folio::job::PageRangeProblem;
            if (PageRangeProblem(cells[1]).empty() && !PageRangeProblem(range).empty()) std::abort();
        }
        (void)padnumberruns(cells[0], 8);
    }
    (void)EncodeUtf16LE(text);
    return 0;
}
