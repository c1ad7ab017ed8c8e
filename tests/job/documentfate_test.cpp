// When deleteoriginal may take a document: every page of it in a whole
// output of the run, across all the rows that list it, and nothing about
// its pages in doubt. Otherwise the reason its "kept" line gives.
#include <gtest/gtest.h>

#include <climits>

#include "job/documentfate.h"

namespace folio::job {
namespace {

// Feeds hand-built document facts to KeepReason and compares the whole returned text, where an
// empty text means the original may be deleted. Each case starts from a page count with selected
// and written pages, then sets the flags that describe trouble. Cases that hold several facts at
// once fix which reason wins, so reordering the checks in KeepReason shows up here. No file is
// opened and no job runs.
TEST(DocumentFate, KeptUnlessEveryPageIsInAWholeOutput) {
    struct Case {
        std::string Name;
        TDocumentFate Doc;
        // Kept apart from the document's facts because it describes the run: the same missing
        // pages read as failed without it and as not done with it.
        bool Stopped;
        std::string Reason;
    };
    auto doc = [](std::int32_t has, std::set<std::int32_t> selected, std::set<std::int32_t> written) {
        TDocumentFate d;
        d.Name = "three.tif";
        d.Has = has;
        d.Selected = std::move(selected);
        d.Written = std::move(written);
        d.Reached = true;
        return d;
    };
    // Takes the document by value, so a change lands on a copy and the shared "whole" stays
    // complete for the cases after it.
    auto with = [](TDocumentFate d, auto change) {
        change(d);
        return d;
    };
    const TDocumentFate whole = doc(3, {1, 2, 3}, {1, 2, 3});
    // Names no page: the failed ones are those selected but not written, so {1, 2, 3} against {1,
    // 3} gives page 2.
    const auto failed = [](TDocumentFate& d) { d.Incomplete = true; };
    const Case cases[] = {
        {"every page written, from one row or several", whole, false, ""},
        {"pages left out at the end", doc(3, {1}, {1}), false, "pages 2-3 were not selected"},
        {"one page left out between", doc(3, {1, 3}, {1, 3}), false, "page 2 was not selected"},
        {"gaps before, between and after", doc(9, {3, 5, 6}, {3, 5, 6}), false,
         "pages 1-2, 4, 7-9 were not selected"},
        {"a count far above the selection", doc(INT32_MAX, {1}, {1}), false,
         "pages 2-" + std::to_string(INT32_MAX) + " were not selected"},
        {"a page of one row failed, the other row was written", with(doc(3, {1, 2, 3}, {1, 3}), failed), false,
         "page 2 failed"},
        {"a failure outweighs pages left out", with(doc(5, {1, 2, 3}, {1}), failed), false, "pages 2-3 failed"},
        {"stopped part way", with(doc(5, {1, 2, 3, 4, 5}, {1, 2}), failed), true,
         "pages 3-5 were not done before the stop"},
        {"a range past the end", with(doc(3, {3}, {3}), [](TDocumentFate& d) {
             // Page 4 is recorded apart from the selected pages, and its reason must win over the
             // general one that Incomplete alone would give.
             d.PastEnd = {4};
             d.Incomplete = true;
         }),
         false, "it has no page 4"},
        {"a range far past the end", with(whole, [](TDocumentFate& d) {
             d.PastEnd = {4, 5, 6, 7, 8, 9};
             d.Incomplete = true;
         }),
         false, "it has no pages 4-9"},
        {"a count that may stop short", with(whole, [](TDocumentFate& d) { d.CountUnsure = true; }), false,
         "its page count is unsure"},
        {"a failure without a page number", with(whole, failed), false, "not every page of it was saved"},
        {"an output that does not read back",
         with(whole, [](TDocumentFate& d) { d.OutputFault = "merged.tif does not read back with its pages"; }), false,
         "merged.tif does not read back with its pages"},
        {"a row of it the run never reached", with(whole, [](TDocumentFate& d) { d.RowsLeft = 1; }), true,
         "the run stopped before its last row"},
        {"a row that could not be read", with(whole, [](TDocumentFate& d) { d.Unreadable = true; }), false,
         "it could not be read"},
        {"a page written nowhere though nothing failed", doc(3, {1, 2, 3}, {1, 2}), false, "page 3 was not written"},
        {"no page count", doc(0, {1}, {1}), false, "its page count is not known"},
        {"a file changed during the run outweighs what its pages say",
         with(doc(3, {1}, {1}), [](TDocumentFate& d) {
             // Pages 2-3 are also unselected here and Incomplete is set, yet neither may be
             // reported.
             d.Changed = true;
             d.Incomplete = true;
         }),
         false, "it changed during the run"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(KeepReason(c.Doc, c.Stopped), c.Reason);
    }
}

}  // namespace
}  // namespace folio::job
