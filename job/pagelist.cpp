// Page lists: the range text of a row as the ordered page numbers to
// process.
#include <optional>
#include <string>

#include "job/batchjob.h"
#include "job/jobtext.h"
#include "job/pagerange.h"

namespace folio::job {

// Walks from comma to comma, so "1,,3," gives "1", "" and "3": the empty middle piece stays for
// callers to judge, the blank tail goes.
std::vector<std::string> SplitRangeItems(std::string_view range) {
    std::vector<std::string> items;
    // Even an empty text comes back as one item here, so callers that treat blank as every page
    // test for it before splitting.
    if (range.find(',') == std::string_view::npos) {
        items.emplace_back(range);
        return items;
    }
    std::size_t from = 0;
    for (;;) {
        const std::size_t comma = range.find(',', from);
        if (comma == std::string_view::npos) break;
        items.emplace_back(range.substr(from, comma - from));
        from = comma + 1;
    }
    const std::string_view last = range.substr(from);
    if (!Trim(last).empty()) items.emplace_back(last);
    return items;
}

namespace {

// Why one bound of a range is no page number, empty when it is one.
std::string BoundProblem(std::string_view item, std::string_view bound) {
    const std::string t = Trim(bound);
    // Admitting digits alone refuses signs and inner blanks, so a parse that fails below can be
    // reported as a number too large.
    if (t.empty() || t.find_first_not_of("0123456789") != std::string::npos)
        return "'" + std::string(item) + "' is not a page or a span of pages such as 1-3";
    const std::optional<std::int32_t> n = ParseInt(t);
    if (!n) return "'" + std::string(item) + "': " + t + " is past any document's last page";
    if (*n < 1) return "'" + std::string(item) + "': pages are numbered from 1";
    return {};
}

}  // namespace

std::string PageRangeProblem(std::string_view range) {
    std::string text = Trim(range);
    if (!text.empty() && text.back() == ',') text.pop_back();
    if (Trim(text).empty()) return {};
    for (const std::string& item : SplitRangeItems(text)) {
        const std::string_view v(item);
        const std::size_t dash = v.find('-');
        // Without a dash, substr takes the whole item as the single bound. With several, the first
        // one cuts: "1-2-3" leaves "2-3" as the second bound, which is refused for its dash.
        std::string why = BoundProblem(Trim(item), v.substr(0, dash));
        if (why.empty() && dash != std::string_view::npos) why = BoundProblem(Trim(item), v.substr(dash + 1));
        if (!why.empty()) return why;
    }
    return {};
}

std::vector<std::string> BackwardSpans(std::string_view range) {
    std::vector<std::string> spans;
    for (const std::string& item : SplitRangeItems(range)) {
        const std::size_t dash = item.find('-');
        if (dash == std::string::npos) continue;
        const auto a = ParseInt(Trim(std::string_view(item).substr(0, dash)));
        const auto b = ParseInt(Trim(std::string_view(item).substr(dash + 1)));
        // Spans with an unreadable bound are passed over in silence, and equal bounds such as
        // "5-5" do not count as backward.
        if (a && b && *a > *b) spans.push_back(Trim(item));
    }
    return spans;
}

namespace {

// Appends the pages of one item; a bound that is not a number gives none.
void AppendItem(const std::string& item, std::vector<std::string>& list) {
    const std::size_t dash = item.find('-');
    if (dash == std::string::npos) {
        // A single page goes in as written, neither trimmed nor parsed, and without a limit check;
        // getpagelist checks the total afterwards.
        list.push_back(item);
        return;
    }
    const auto a = ParseInt(std::string_view(item).substr(0, dash));
    const auto b = ParseInt(std::string_view(item).substr(dash + 1, 10));
    if (!a || !b) return;
    // Counted in 64 bits because 0-2147483647 holds 2147483648 pages, one more than 32 bits can.
    // Both directions count alike: 9-4 and 4-9 give 6.
    const std::int64_t count = (*a < *b ? std::int64_t{*b} - *a : std::int64_t{*a} - *b) + 1;
    // Checked before the first page is added, so a huge span raises instead of filling memory.
    if (static_cast<std::int64_t>(list.size()) + count > kMaxPageListEntries)
        throw EJobError("page range " + item + " selects more than " + std::to_string(kMaxPageListEntries) +
                        " pages");
    const std::int64_t step = *a <= *b ? 1 : -1;
    // The end test follows the append, so both bounds are included in either direction: 9-7 gives
    // 9, 8, 7, and 5-5 gives 5 once.
    for (std::int64_t p = *a;; p += step) {
        list.push_back(std::to_string(p));
        if (p == *b) break;
    }
}

}  // namespace

// Keeps the order and the duplicates of the range, so "3,1,3" gives three entries. A blank range
// is also written back to the row as the full span, "1-12" for 12 pages.
std::vector<std::string> TBatchJob::getpagelist(std::int32_t row) {
    std::string range = fRows.Cell(row, Col_pagerange);
    if (!range.empty() && range.back() == ',') range.pop_back();
    // Read even when the row has its own range, so an unreadable page count raises either way.
    const std::int32_t pages = ParseIntOrRaise(fRows.Cell(row, Col_NoOfPages));
    if (Trim(range).empty()) {
        range = pages == 1 ? std::string("1") : "1-" + std::to_string(pages);
        fRows.SetCell(row, Col_pagerange, range);
    }
    std::vector<std::string> list;
    for (const std::string& item : SplitRangeItems(range)) AppendItem(item, list);
    // Catches lists that pass the limit through single pages, which AppendItem adds unchecked.
    if (static_cast<std::int64_t>(list.size()) > kMaxPageListEntries)
        throw EJobError("page range selects more than " + std::to_string(kMaxPageListEntries) + " pages");
    return list;
}

// Builds each row's list to count it, so it fills blank ranges in the rows and raises on the first
// row whose list cannot be built.
std::int64_t TBatchJob::gettotalpages() {
    std::int64_t total = 0;
    for (std::int32_t r = 0; r < fRows.RowCount(); ++r) total += static_cast<std::int64_t>(getpagelist(r).size());
    return total;
}

}  // namespace folio::job
