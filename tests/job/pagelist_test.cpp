// Page lists: range texts to ordered page entries, and the write-back of an
// empty range.
#include <gtest/gtest.h>

#include "job/batchjob.h"
#include "job/jobmemorystore.h"
#include "job/jobtext.h"
#include "job/pagerange.h"

namespace folio::job {
namespace {

// The job is constructed from settings and rows, and members are built in the order they are
// declared, so job has to stay last.
struct Fixture {
    TMemorySettings settings;
    TMemoryRows rows;
    TBatchJob job{settings, rows};
    // Fills only the two cells a page list depends on and returns the new row's index.
    std::int32_t Add(const std::string& range, const std::string& pages) {
        TMemoryRows::Row r;
        r[static_cast<std::size_t>(Col_pagerange)] = range;
        r[static_cast<std::size_t>(Col_NoOfPages)] = pages;
        return rows.AddRow(r);
    }
};

// Names the vector's type, since a bare braced list cannot be passed as an argument to EXPECT_EQ.
std::vector<std::string> Seq(std::initializer_list<const char*> items) { return {items.begin(), items.end()}; }

TEST(PageList, RangeTexts) {
    struct Case {
        const char* range;
        std::vector<std::string> pages;
    } cases[] = {
        {"1-5,7,9-3", Seq({"1", "2", "3", "4", "5", "7", "9", "8", "7", "6", "5", "4", "3"})},
        {"5-5", Seq({"5"})},
        {"3,", Seq({"3"})},
        {"2,,4", Seq({"2", "", "4"})},
        {",3", Seq({"", "3"})},
        {"2,2", Seq({"2", "2"})},
        {"x-4,6", Seq({"6"})},
        {"-3", {}},
        {"1 -3", {}},
        {"3-", {}},
        {" 2-+3", Seq({"2", "3"})},
        {"1-9", Seq({"1", "2", "3", "4", "5", "6", "7", "8", "9"})},  // not clamped to the count
        {"7,x", Seq({"7", "x"})},                                      // entries without "-" are not checked here
        {"4,  ", Seq({"4"})},
        {"1-3,2-1", Seq({"1", "2", "3", "2", "1"})},
    };
    // A span counts down when its first bound is the larger, repeats are kept, and an empty entry
    // survives in front or in the middle but not at the end. A span with a bound that ParseInt
    // refuses yields no pages, so "x-4,6" leaves only 6; " 2-+3" reads because leading blanks and
    // a plus sign are accepted.
    for (const Case& c : cases) {
        Fixture f;
        const auto row = f.Add(c.range, "12");
        EXPECT_EQ(f.job.getpagelist(row), c.pages) << c.range;
        EXPECT_EQ(f.rows.Cell(row, Col_pagerange), c.range) << "a given range is never rewritten";
    }
}

// This check is stricter than getpagelist: a lone "x", an empty entry as in "1,,3" and a signed
// "+2" are reported here, while getpagelist passes "x" and empty entries through. Only the first
// 32-bit limit, 2147483647, still counts as a possible page.
TEST(PageList, RangesWrittenByHandThatCannotBeReadSayWhy) {
    struct Case {
        const char* range;
        const char* problem;  // "" for a range that reads
    } cases[] = {
        {"", ""},
        {"  ", ""},
        {"3", ""},
        {"1-3,7, 9 - 4 ,", ""},
        {"2147483647", ""},
        {"x", "'x' is not a page or a span of pages such as 1-3"},
        {"-1", "'-1' is not a page or a span of pages such as 1-3"},
        {"3-", "'3-' is not a page or a span of pages such as 1-3"},
        {"1-2-3", "'1-2-3' is not a page or a span of pages such as 1-3"},
        {"1,,3", "'' is not a page or a span of pages such as 1-3"},
        {"0", "'0': pages are numbered from 1"},
        {"0-3", "'0-3': pages are numbered from 1"},
        {"2,5-0", "'5-0': pages are numbered from 1"},
        {"1-9999999999", "'1-9999999999': 9999999999 is past any document's last page"},
        {"+2", "'+2' is not a page or a span of pages such as 1-3"},
    };
    for (const Case& c : cases) EXPECT_EQ(PageRangeProblem(c.range), c.problem) << "'" << c.range << "'";
}

TEST(PageList, EmptyRangeBecomesTheWholeDocument) {
    Fixture f;
    const auto one = f.Add("", "1");
    // Blanks and a lone comma name no page, so this counts as empty just like "".
    const auto twelve = f.Add("  ,", "12");
    EXPECT_EQ(f.job.getpagelist(one), Seq({"1"}));
    // The range is written back into the row: a single page as "1" rather than "1-1", twelve pages
    // as "1-12".
    EXPECT_EQ(f.rows.Cell(one, Col_pagerange), "1");
    EXPECT_EQ(f.job.getpagelist(twelve).size(), 12u);
    EXPECT_EQ(f.rows.Cell(twelve, Col_pagerange), "1-12");
    EXPECT_EQ(f.job.getpagelist(twelve).back(), "12");
}

TEST(PageList, TotalAddsEveryRowAndNormalisesEmptyRanges) {
    Fixture f;
    EXPECT_EQ(f.job.gettotalpages(), 0);
    f.Add("1-3", "5");
    const auto empty = f.Add("", "4");
    f.Add("2,2", "3");
    // Entries are counted, not distinct pages, so "2,2" adds two. Counting also fills the empty
    // range of the second row, as the next check shows.
    EXPECT_EQ(f.job.gettotalpages(), 3 + 4 + 2);
    EXPECT_EQ(f.rows.Cell(empty, Col_pagerange), "1-4");
}

TEST(PageList, FailsOnCountsThatAreNoNumberAndOnHugeRanges) {
    Fixture f;
    // The range could be read without the page count, yet a count that is no number still fails
    // the row, and the total with it.
    const auto noCount = f.Add("1-2", "");
    EXPECT_THROW(f.job.getpagelist(noCount), EJobError);
    EXPECT_THROW(f.job.gettotalpages(), EJobError);
    Fixture g;
    const auto huge = g.Add("1-2000000000", "12");
    EXPECT_THROW(g.job.getpagelist(huge), EJobError);
    // The limit is 1048576 entries for a row, and this span reaches it exactly. The next row adds
    // one more page to a full span and is refused, so the limit applies to the whole list and not
    // to each span.
    const auto edge = g.Add("1048576-1", "12");
    EXPECT_EQ(g.job.getpagelist(edge).size(), std::size_t{1} << 20);
    const auto over = g.Add("1-1048576,1", "12");
    EXPECT_THROW(g.job.getpagelist(over), EJobError);
}

TEST(ParseInt, Variants) {
    EXPECT_EQ(ParseInt("  -12"), -12);
    EXPECT_EQ(ParseInt("+7"), 7);
    EXPECT_EQ(ParseInt("2147483647"), 2147483647);
    // Written as a subtraction because 2147483648 does not fit a 32-bit int, and the minus sign is
    // applied only after the literal has been given its type.
    EXPECT_EQ(ParseInt("-2147483648"), -2147483647 - 1);
    // Leading blanks are accepted but trailing ones are not, and neither are values beyond 32 bits
    // or hexadecimal prefixes.
    for (const char* bad : {"", " ", "-", "12 ", "1x", "2147483648", "99999999999999999999", "0x10", "$10"})
        EXPECT_FALSE(ParseInt(bad)) << bad;
    // The same failure has three forms: an empty result from ParseInt, zero from ParseIntOr0 and
    // an exception from ParseIntOrRaise. Callers choose by whether a bad text may pass.
    EXPECT_EQ(ParseIntOr0("abc"), 0);
    EXPECT_THROW(ParseIntOrRaise("abc"), EJobError);
}

}  // namespace
}  // namespace folio::job
