// The settings table and the in-memory store: initial values, choice
// indexes, check states, and names that are no item.
#include <gtest/gtest.h>

#include "job/jobmemorystore.h"
#include "job/jobsettingstable.h"
#include "job/outputmode.h"
#include "job/jobtext.h"

namespace folio::job {
namespace {

// Reads each item from a fresh store both as text and as a choice index, so a changed default or a
// reordered choice list fails here.
TEST(SettingsStore, InitialValues) {
    TMemorySettings s;
    struct {
        const char* name;
        const char* text;
        // Counted from 0 in the item's choices; -1 when the text matches none of them.
        std::int32_t index;
    } cases[] = {
        {"colordepth", "1 Bit", 1},          // a list entry, found
        {"tiffcolorcolordepth", "As Is", -1},  // not in its list
        {"textat", "None", 0},               // the design index stays
        {"textsize", "16", 7},
        {"imageformat", "Merge All Documents to a Single Multipages TIFF", 0},
        {"dotsperinch", "72", 0},
        {"tiffzip", "Normal", 1},
        {"zeropadding", "4", 3},
        {"singlepagetiffnameformat", "{Filename} Page {PageNo}", -1},
        {"savein", "", -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(s.Text(c.name), c.text) << c.name;
        EXPECT_EQ(s.Index(c.name), c.index) << c.name;
    }
    EXPECT_TRUE(s.Checked("useorgfileext"));
    EXPECT_FALSE(s.Checked("keep_structure"));
    // Pins both ends of the list: "72" is index 0 above, so "2400" must be index 49.
    EXPECT_EQ(FindSettingsItem("dotsperinch")->Choices.size(), 50u);
    EXPECT_EQ(FindSettingsItem("dotsperinch")->Choices.back(), "2400");
    EXPECT_EQ(OutputModes().size(), 10u);
}

// The steps share one store, so their order matters.
TEST(SettingsStore, WritesAndNames) {
    TMemorySettings s;
    s.SetText("TIFFZIP", "Maximum");
    EXPECT_EQ(s.Index("tiffzip"), 2) << "item names ignore letter case";
    // Text outside the choices is accepted, but the index falls from 2 to -1 instead of keeping
    // the old choice.
    s.SetText("tiffzip", "typed");
    EXPECT_EQ(s.Index("tiffzip"), -1);
    // Text and check state are two views of one value, each readable after writing the other.
    s.SetText("keepratioaspect", "true");
    EXPECT_TRUE(s.Checked("keepratioaspect"));
    s.SetChecked("keepratioaspect", false);
    EXPECT_EQ(s.Text("keepratioaspect"), "false");
    // Unlike "tiffzip", a check item refuses text it cannot read as a state.
    EXPECT_THROW(s.SetText("keepratioaspect", "yes"), EJobError);
    EXPECT_THROW(s.Text("nosuchitem"), EJobError);
    EXPECT_THROW(s.SetText("nosuchitem", "x"), EJobError);
}

}  // namespace
}  // namespace folio::job
