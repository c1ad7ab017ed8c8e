// The settings items: initial values, what selecting, typing and clicking
// do, and how entries are stored and restored.
#include <gtest/gtest.h>

#include <set>

#include "app/core/settingsstore.h"
#include "job/settingvalues.h"

namespace folio::app {
namespace {

// Text and index are read through separate calls because they are separate state: an item can show
// text that is not the entry its index points to. Each test here builds its own TShellSettings, so
// nothing carries over from one to the next.
TEST(ShellSettings, StartFromTheTableKeepingTextAndIndexApart) {
    TShellSettings s;
    EXPECT_EQ(s.Text("textat"), "None");
    // Index 0 of textat is "First Page", as the restore table below shows, yet the initial text is
    // "None". Working out one of the two from the other would break this pair.
    EXPECT_EQ(s.Index("textat"), 0);
    EXPECT_EQ(s.Text("textsize"), "16");
    EXPECT_EQ(s.Index("textsize"), 7);
    EXPECT_EQ(s.Text("colordepth"), "1 Bit");
    EXPECT_TRUE(s.Checked("useorgfileext"));
    EXPECT_EQ(s.Text("TEXTAT"), "None") << "names compare without letter case";
    // The count is written out, so adding or removing a stored setting means changing this number
    // as well.
    EXPECT_EQ(SettingsEntries().size(), 72u);
    // EntryValue returns an optional, so this checks that each entry names a known item; an empty
    // string as the value still passes.
    for (std::string_view entry : SettingsEntries()) EXPECT_TRUE(s.EntryValue(entry)) << entry;
}

// The stores write the entries in an order of their own; each must still be
// the entry the settings table gives its item, and every item must have one,
// or an item would be saved under a name nothing restores.
TEST(ShellSettings, EveryItemIsStoredUnderItsTableEntryOnce) {
    // The set drops repeated names, which is why its size is compared with the list's on the next
    // line. begin() and end() come from two separate calls, so both must refer to the same
    // sequence.
    std::set<std::string_view> entries(SettingsEntries().begin(), SettingsEntries().end());
    EXPECT_EQ(entries.size(), SettingsEntries().size()) << "an entry is listed twice";
    for (const job::TSettingsItemDef& d : job::SettingsItems())
        EXPECT_TRUE(entries.count(d.StoredAs)) << d.Name << " is stored as " << d.StoredAs << ", not an entry";
    // The loop shows that each item's entry is in the list; the equal counts then catch a listed
    // entry that belongs to no item.
    EXPECT_EQ(entries.size(), job::SettingsItems().size());
}

struct PaperCase {
    const char* Method;
    const char* Paper;
    // True when the paper is entered with Type instead of Select, which a name outside the list,
    // such as Ledger, needs.
    bool TypedPaper;
    const char* Dpi;
    // Sizes are pixels held as text, since the items are compared by their text.
    const char* Width;
    const char* Height;
};

// The size is paper inches times dpi. Letter is taken as 11 wide by 8.5 high, so 300 dpi gives
// 3300 by 2550, while Ledger is 11 by 17 and gives 1100 by 1700 at 100 dpi.
TEST(ShellSettings, PaperSizeFillsWidthAndHeight) {
    // The A4 rows fit 8.3 by 11.7 inches: at 72 dpi 597.6 becomes 598 and 842.4 becomes 842; at 75
    // dpi the height 877.5 goes to the even 878. A5 can be selected but fills in 0 by 0, and so
    // does "As Is" with any dpi and paper given here.
    const PaperCase cases[] = {
        {"By Paper Size", "Letter", false, "300", "3300", "2550"},
        {"By Paper Size", "A4", false, "72", "598", "842"},
        {"By Paper Size", "A4", false, "75", "622", "878"},  // 622.5 rounds to even
        {"By Paper Size", "A5", false, "300", "0", "0"},
        {"By Paper Size", "Ledger", true, "100", "1100", "1700"},
        {"As Is", "Letter", false, "300", "0", "0"},
    };
    for (const PaperCase& c : cases) {
        TShellSettings s;
        // The 7s are markers: an expected "0" then proves that the size was overwritten, not that
        // it was never touched.
        s.Type("maxwidth", "7");
        s.Type("maxheight", "7");
        // ASSERT returns from the test function, so a refused paper name ends the whole test and
        // the remaining cases do not run.
        if (c.TypedPaper)
            ASSERT_TRUE(s.Type("papersize", c.Paper));
        else
            ASSERT_TRUE(s.Select("papersize", c.Paper));
        ASSERT_TRUE(s.Select("resizingmethod", c.Method));
        // The dpi is selected last, when paper and method are already in place, so the handler
        // computes from all three. A typed Ledger has run no handler of its own and is picked up
        // by these later selections.
        ASSERT_TRUE(s.Select("dotsperinch", c.Dpi));
        EXPECT_EQ(s.Text("maxwidth"), c.Width) << c.Paper << " " << c.Dpi;
        EXPECT_EQ(s.Text("maxheight"), c.Height) << c.Paper << " " << c.Dpi;
    }
}

// Select runs the item's handler and may change other items; Type only stores the text. Code that
// needs the dependent sizes refreshed must therefore go through Select.
TEST(ShellSettings, TypingRunsNoHandlerAndOtherMethodsKeepTheSize) {
    TShellSettings s;
    s.Select("resizingmethod", "By Paper Size");
    s.Type("dotsperinch", "100");  // typed: no handler
    // 11 inches times 72 dpi is 792; had typing 100 run the handler, the width would be 1100.
    EXPECT_EQ(s.Text("maxwidth"), "792") << "72 dpi Letter from the selection";
    s.Select("resizingmethod", "By Percentage");
    s.Select("dotsperinch", "300");
    // With "By Percentage" the dpi handler leaves the size alone; by paper size, 300 dpi would
    // have given 3300.
    EXPECT_EQ(s.Text("maxwidth"), "792");
    EXPECT_FALSE(s.Type("colordepth", "3 Bits")) << "list-only items take list entries only";
    EXPECT_FALSE(s.Select("papersize", "Ledger")) << "not a list entry";
    EXPECT_TRUE(s.Type("papersize", "Ledger"));
    // -1 marks text that matches no list entry. papersize accepts such text when typed, unlike
    // colordepth above.
    EXPECT_EQ(s.Index("papersize"), -1);
}

// PDF modes and the TIFF modes listed here set the extension, and an empty name becomes "merged"
// plus that extension. JPEG, BMP and text modes leave the name as it was. In " out.v2/name " the
// outer blanks go, and the dot in the folder part is not taken for an extension, so the result is
// "out.v2/name.pdf".
TEST(ShellSettings, OutputModeChangesTheMergedName) {
    struct Case {
        const char* Name;
        // Must match a list entry to the letter, odd wording included, apart from letter case;
        // otherwise the Select below fails.
        const char* Mode;
        const char* Result;
    } cases[] = {
        {"merged.tif", "Merge All Documents to a Single PDF File", "merged.pdf"},
        {"merged.tif", "Extract to Multiple Single Page JPEG", "merged.tif"},
        {"", "Extract to Multiple Single Page PDF Files", "merged.pdf"},
        {"", "Extract to Multiple Single Page TIFF", "merged.tif"},
        {"{OrgFirstFilename}", "Extract to Multiple Single Page TIFF", "{OrgFirstFilename}.tif"},
        {" out.v2/name ", "Merge All Documents to a Single PDF File", "out.v2/name.pdf"},
        {"merged.pdf", "Extract One File to One Multipages TIFF (Each Row to It's Own File)", "merged.tif"},
        {"merged.tif", "Extract One File to One PDF File (Each Row to It's Own File)", "merged.pdf"},
        {"merged.pdf", "Extract to Multiple Single Page BMP", "merged.pdf"},
        {"merged.pdf", "Extract One File to One Text File (Each Row to It's Own File)", "merged.pdf"},
    };
    for (const Case& c : cases) {
        TShellSettings s;
        // The name goes in first because typing triggers nothing; the mode's handler then rewrites
        // the name it finds.
        s.Type("multitifffilename", c.Name);
        ASSERT_TRUE(s.Select("imageformat", c.Mode));
        EXPECT_EQ(s.Text("multitifffilename"), c.Result) << c.Name;
    }
}

TEST(ShellSettings, SaveToOriginalFolderPutsTheFolderAsideAndBack) {
    TShellSettings s;
    s.Type("savein", "/out/");
    // Checking the box moves the typed folder to saveinfolder and shows a placeholder in savein.
    // Without that second item, unchecking would have nothing to put back.
    s.Check("savetoorginalfolder", true);
    EXPECT_EQ(s.Text("savein"), "[source folder]");
    EXPECT_EQ(s.Text("saveinfolder"), "/out/");
    s.Check("savetoorginalfolder", false);
    EXPECT_EQ(s.Text("savein"), "/out/");
}

// The property after the dot decides the encoding: "ItemIndex" gives the index as digits, "State"
// gives a check word and the others give the text. That part is case-sensitive, although item
// names are not.
TEST(ShellSettings, EntriesAreEncodedByKind) {
    TShellSettings s;
    EXPECT_EQ(s.EntryValue("textat.ItemIndex"), "0");
    EXPECT_EQ(s.EntryValue("textsize.ItemIndex"), "7");
    EXPECT_EQ(s.EntryValue("watermarkat.itemindex"), "First Page") << "lower-case property is a text entry";
    EXPECT_EQ(s.EntryValue("useorgfileext.State"), "cbChecked");
    EXPECT_EQ(s.EntryValue("textbold.State"), "cbUnChecked");
    // Blanks around the entry name itself are ignored.
    EXPECT_EQ(s.EntryValue(" jpegquality.Value "), "75");
    // An unknown item yields an empty optional, which callers can tell apart from an item whose
    // value is empty.
    EXPECT_FALSE(s.EntryValue("nosuchitem.Value"));
    EXPECT_TRUE(TShellSettings::IsSecretEntry("pdfuserpassword.Value"));
    EXPECT_FALSE(TShellSettings::IsSecretEntry("pdfauthorname.Value"));
}

// The source matters as well as the value. An empty jpegquality is taken as 0 from the saved
// settings, but refused from a profile, where 75 stays.
TEST(ShellSettings, RestoringFollowsTheEntryRules) {
    struct Case {
        const char* Entry;
        const char* Value;
        TRestoreFrom From;
        const char* Item;
        const char* Text;
        // -1 either means text outside the list or, for items that are not choices, that no index
        // is checked.
        int Index;
        // Expected result of ApplyEntry. When false, Text and Index hold the initial values, since
        // a refused entry changes nothing in these rows.
        bool Applied;
    } cases[] = {
        {"textat.ItemIndex", "0", TRestoreFrom::AutoSave, "textat", "First Page", 0, true},
        {"textat.ItemIndex", "x", TRestoreFrom::Profile, "textat", "None", 0, false},
        {"textat.ItemIndex", "99", TRestoreFrom::Profile, "textat", "None", 0, false},
        {"colordepth.Value", "8 Bits", TRestoreFrom::Profile, "colordepth", "8 Bits", 4, true},
        {"colordepth.Value", "3 Bits", TRestoreFrom::Profile, "colordepth", "1 Bit", 1, false},
        {"papersize.Value", "Ledger", TRestoreFrom::Profile, "papersize", "Letter", 9, false},
        {"resizingmethod.Value", "Downsize By Percentage", TRestoreFrom::Profile, "resizingmethod", "By Percentage", 2,
         true},
        {"textcaption.Value", "Page {PageNo} of {TotalPages}", TRestoreFrom::AutoSave, "textcaption",
         "Page {PageNo} of {TotalPages}", -1, true},
        {"textbold.State", "", TRestoreFrom::AutoSave, "textbold", "false", -1, true},
        {"textbold.State", "cbChecked", TRestoreFrom::Profile, "textbold", "true", -1, true},
        {"jpegquality.Value", "", TRestoreFrom::AutoSave, "jpegquality", "0", -1, true},
        {"jpegquality.Value", "", TRestoreFrom::Profile, "jpegquality", "75", -1, false},
        {"imageformat.Text", "One File to One PDF File", TRestoreFrom::AutoSave, "imageformat",
         "One File to One PDF File", -1, true},
        {"textfont.Value", "DejaVu Sans", TRestoreFrom::Profile, "textfont", "DejaVu Sans", -1, true},
    };
    for (const Case& c : cases) {
        TShellSettings s;
        std::string problem;
        // A profile is stricter than typing: "Ledger" can be typed into papersize but is refused
        // here. An older wording such as "Downsize By Percentage" is still accepted and stored as
        // the list's "By Percentage".
        EXPECT_EQ(s.ApplyEntry(c.Entry, c.Value, c.From, problem), c.Applied) << c.Entry << "=" << c.Value;
        EXPECT_EQ(s.Text(c.Item), c.Text) << c.Entry << "=" << c.Value;
        // Choice items are checked even when -1 is expected, so a stale index left beside new text
        // would show up.
        if (c.Index != -1 || s.Def(c.Item).Kind == job::sikChoice) {
            EXPECT_EQ(s.Index(c.Item), c.Index) << c.Entry;
        }
        EXPECT_EQ(problem.empty(), c.Applied) << "a value that cannot be used is told: " << c.Entry;
    }
}

// An exact match wins over one that ignores case. So ".TIF" stays ".TIF", while ".Tif" fits both
// ".tif" and ".TIF" equally, is refused, and leaves ".tif" in place.
TEST(ShellSettings, ChoicesAreMatchedWithoutLetterCaseAndUnknownOnesAreTold) {
    struct Case {
        const char* Entry;
        const char* Value;
        const char* Item;
        const char* Text;
        // Compared as a whole message, so changing an item's list of choices means changing the
        // text here too.
        const char* Problem;  // "" when none
    } cases[] = {
        {"imageformat.Text", "extract to multiple single page jpeg", "imageformat",
         "Extract to Multiple Single Page JPEG", ""},
        {"pdfencryptionlevel.Value", "256 bit aes", "pdfencryptionlevel", "256 Bit AES", ""},
        {"pdfencryptionlevel.Value", "128 BIT RC4", "pdfencryptionlevel", "128 Bit RC4", ""},
        // Protection is never made weaker by a text that names no level.
        {"pdfencryptionlevel.Value", "256 bits", "pdfencryptionlevel", "256 Bit AES",
         "pdfencryptionlevel '256 bits' is not a choice (choices: 40 Bit, 128 Bit RC4, 128 Bit AES, 256 Bit AES)"},
        {"pdfencryptionlevel.Value", "", "pdfencryptionlevel", "256 Bit AES",
         "pdfencryptionlevel '' is not a choice (choices: 40 Bit, 128 Bit RC4, 128 Bit AES, 256 Bit AES)"},
        {"resizingmethod.Value", "downsize by percentage", "resizingmethod", "By Percentage", ""},
        {"pdfimageformat.Value", "tiff g4", "pdfimageformat", "TIFF G4", ""},
        {"pdfimageformat.Value", "GIF", "pdfimageformat", "",
         "pdfimageformat 'GIF' is not a choice (choices: JPEG, PNG, BMP, TIFF G4, TIFF G3, TIFF G1)"},
        {"tiffcompression.Value", "LZW2", "tiffcompression", "As Is",
         "tiffcompression 'LZW2' is not a choice (choices: As Is, None, CCITT G1, CCITT G3, "
         "CCITT G4, JPEG, JPEG v6, Packbits, LZW, Deflate, ZIP, Mixed Mode)"},
        // Two choices that differ only in case keep their own.
        {"tiffext.Value", ".TIF", "tiffext", ".TIF", ""},
        {"tiffext.Value", ".tif", "tiffext", ".tif", ""},
        {"tiffext.Value", ".Tif", "tiffext", ".tif",
         "tiffext '.Tif' is not a choice (choices: .tif, .TIF, .tiff, .TIFF)"},
        // An empty value chooses nothing and is no mistake.
        {"papersize.Value", "", "papersize", "Letter", ""},
    };
    for (const Case& c : cases) {
        TShellSettings s;
        std::string problem;
        s.ApplyEntry(c.Entry, c.Value, TRestoreFrom::Profile, problem);
        EXPECT_EQ(s.Text(c.Item), c.Text) << c.Entry << "=" << c.Value;
        EXPECT_EQ(problem, c.Problem) << c.Entry << "=" << c.Value;
    }
}

// A profile's value that cannot be read as its kind is a fault of the
// settings, one of each kind below: the item keeps its value, the line
// names the element and its choices, and it stands until the item is set
// again or another profile is applied. The saved settings only tell the
// value used instead. Values that read as their kind are no fault.
TEST(ShellSettings, ProfileValuesThatCannotBeReadStandUntilSetAgain) {
    struct Case {
        const char* Entry;
        const char* Value;
        // Only the start of the message, so long lists of choices can be cut short.
        const char* Fault;  // "" when the value reads
    } cases[] = {
        {"imageformat.Text", "Extract One File to One Multipage TIFF (Each Row to It's Own File)",
         "imageformat 'Extract One File to One Multipage TIFF (Each Row to It's Own File)' is not a choice "},
        {"colordepth.Value", "3 Bits", "colordepth '3 Bits' is not a choice (choices: As Is, 1 Bit, "},
        {"papersize.Value", "A6", "papersize 'A6' is not a choice (choices: As Is, B5, "},
        {"textat.ItemIndex", "seven", "'seven' is not a valid index for textat.ItemIndex (choices: 0 = First Page"},
        {"jpegquality.Value", "high", "jpegquality 'high' is not a number (10 to 100)"},
        {"maxwidth.Value", "", "maxwidth '' is not a number (0 or more)"},
        {"dotsperinch.Value", "3OO", "dotsperinch '3OO' is not a number (72 to 2400)"},
        {"textbold.State", "maybe", "textbold 'maybe' is not a check state (choices: cbChecked, cbUnChecked)"},
        {"textcolor.Value", "red", "textcolor 'red' is not a colour (#RRGGBB)"},
        {"dotsperinch.Value", "180", ""},
        {"textypad.Value", "-99999999999999999999", ""},
        {"textypad.Value", "", ""},
        {"textbold.State", "Yes", ""},
        {"pdfauthorname.Value", "3 Bits", ""},
        {"textfont.Value", "No Such Font", ""},
        {"textcaption.Value", "{PageNo} of 9", ""},
    };
    for (const Case& c : cases) {
        // The item name is the part of the entry before the dot: "colordepth.Value" gives
        // "colordepth".
        const std::string item = std::string(c.Entry).substr(0, std::string(c.Entry).find('.'));
        TShellSettings s;
        const std::string before = s.Text(item);
        std::string problem;
        s.ApplyEntry(c.Entry, c.Value, TRestoreFrom::Profile, problem);
        // An empty Fault marks a value that must read cleanly. That includes a padding number too
        // long for an integer and an empty padding, though an empty maxwidth is a fault.
        if (!*c.Fault) {
            EXPECT_TRUE(s.ValueFaults().empty()) << c.Entry << "=" << c.Value;
            continue;
        }
        ASSERT_EQ(s.ValueFaults().size(), 1u) << c.Entry << "=" << c.Value;
        // rfind with position 0 can match only at the start, so this is a prefix test.
        EXPECT_EQ(s.ValueFaults()[0].rfind(c.Fault, 0), 0u) << s.ValueFaults()[0];
        EXPECT_EQ(s.ValueFaults()[0], problem);
        EXPECT_EQ(s.Text(item), item == "pdfencryptionlevel" ? "256 Bit AES" : before) << c.Entry;
        EXPECT_EQ(s.FirstFaultItem(), item);
        // Setting another item mends nothing; setting this one mends it.
        s.Type("pdfauthorname", "someone");
        EXPECT_EQ(s.ValueFaults().size(), 1u);
        // Sets the item again in the way its kind allows: a check box is checked, a list item
        // takes its first choice, and where Select refuses, the former text is typed. The test for
        // empty Choices is needed because front() on an empty list is undefined.
        if (s.Def(item).Kind == job::sikCheck)
            s.Check(item, true);
        else if (!s.Select(item, std::string(s.Def(item).Choices.empty() ? "" : s.Def(item).Choices.front())))
            s.Type(item, before);
        EXPECT_TRUE(s.ValueFaults().empty()) << c.Entry << " set again";
        // The saved settings tell the value used and leave no fault.
        TShellSettings saved;
        problem.clear();
        saved.ApplyEntry(c.Entry, c.Value, TRestoreFrom::AutoSave, problem);
        EXPECT_TRUE(saved.ValueFaults().empty()) << c.Entry;
    }
    TShellSettings s;
    std::string problem;
    s.ApplyEntry("colordepth.Value", "3 Bits", TRestoreFrom::Profile, problem);
    // Drops the faults without setting any item, as is needed before another profile is applied.
    s.ClearValueFaults();
    EXPECT_TRUE(s.ValueFaults().empty());
}

// Every item, whatever its kind: a value written with white space around
// it (a hand-indented profile, a pasted value) is the value, told nothing,
// from a profile, the saved settings and typing alike; free text (captions,
// names, passwords) keeps its blanks.
TEST(ShellSettings, WhiteSpaceAroundAValueIsDroppedButForFreeText) {
    const TShellSettings fresh;
    for (std::string_view entry : SettingsEntries()) {
        const std::string item(entry.substr(0, entry.find('.')));
        const job::TSettingsItemDef& d = fresh.Def(item);
        // A value of the item's kind that is not its initial one where the
        // kind offers another, so that taking it shows.
        std::string value = fresh.EntryValue(entry).value_or("");
        // The check state is flipped so that an entry that was ignored cannot pass by still
        // holding its initial value.
        if (d.Kind == job::sikCheck) value = value == "cbChecked" ? "cbUnChecked" : "cbChecked";
        if (d.Kind == job::sikColour) value = "#A0B0C0";
        const bool free = job::IsFreeText(d);
        if (d.Kind == job::sikText && !free) value = "12";
        if (free) value = "a b";
        // An item that starts empty and got no substitute above has no value to wrap in blanks, so
        // it is skipped.
        if (value.empty()) continue;
        for (const TRestoreFrom from : {TRestoreFrom::Profile, TRestoreFrom::AutoSave}) {
            TShellSettings s;
            std::string problem;
            s.ApplyEntry(entry, " \t" + value + "  ", from, problem);
            EXPECT_EQ(problem, "") << entry;
            EXPECT_TRUE(s.ValueFaults().empty()) << entry;
            // The "?" makes a missing entry fail the comparison. Free text must come back with its
            // tab and spaces; the rest must come back bare.
            EXPECT_EQ(s.EntryValue(entry).value_or("?"), free ? " \t" + value + "  " : value) << entry;
        }
    }
    // Typing and choosing take the same rule.
    TShellSettings s;
    EXPECT_TRUE(s.Select("colordepth", " 8 Bits "));
    EXPECT_EQ(s.Text("colordepth"), "8 Bits");
    EXPECT_TRUE(s.Type("jpegquality", " 90 "));
    EXPECT_EQ(s.Text("jpegquality"), "90");
    EXPECT_TRUE(s.Type("textcaption", " page {PageNo} "));
    EXPECT_EQ(s.Text("textcaption"), " page {PageNo} ");
}

// The window names a fault's element by the label it shows it under, and
// setting the item again, to the very value it shows, mends the fault.
TEST(ShellSettings, FaultsNameTheWindowsLabelsAndTheShownValueMendsThem) {
    TShellSettings s;
    std::string problem;
    s.ApplyEntry("colordepth.Value", "3 Bits", TRestoreFrom::Profile, problem);
    s.ApplyEntry("textat.ItemIndex", "9", TRestoreFrom::Profile, problem);
    s.ApplyEntry("tiffbwcolordepth.Value", "3 Bits", TRestoreFrom::Profile, problem);
    // Passing true names items by their window labels; without it the profile's names are used.
    // The faults come out in the order they were applied above.
    const std::vector<std::string> labelled = s.ValueFaults(true);
    ASSERT_EQ(labelled.size(), 3u);
    EXPECT_EQ(labelled[0].rfind("Color Depth '3 Bits' is not a choice (choices: ", 0), 0u) << labelled[0];
    EXPECT_EQ(labelled[1].rfind("'9' is not a valid index for Caption At (choices: 0 = First Page", 0), 0u)
        << labelled[1];
    // The label "Color Depth" alone would also fit the first fault, so the group it belongs to
    // follows in brackets.
    EXPECT_EQ(labelled[2].rfind("Color Depth (Mixed Mode Grayscale Pages Compression) '3 Bits' is not a choice", 0), 0u)
        << labelled[2];
    EXPECT_EQ(s.ValueFaults()[0].rfind("colordepth '3 Bits' is not a choice", 0), 0u) << "the profile's own names";
    EXPECT_TRUE(s.HoldsFault("ColorDepth"));
    // The refused "3 Bits" left the former value showing, so selecting that same value changes no
    // text, yet it must still count as setting the item.
    EXPECT_TRUE(s.Select("colordepth", s.Text("colordepth")));
    EXPECT_FALSE(s.HoldsFault("colordepth"));
    EXPECT_EQ(s.ValueFaults().size(), 2u);

    // The first argument is the name as found, the second the suggested element. The suggestion
    // appears as an entry name by default and as a quoted label when labels are asked for.
    s.NoteUnknownElement("tiffcompresionbw.Value", "tiffcompressionbw.Value");
    EXPECT_EQ(s.UnknownElements(),
              std::vector<std::string>{"tiffcompresionbw.Value is not a profile element (tiffcompressionbw.Value?)"});
    EXPECT_EQ(s.UnknownElements(true),
              std::vector<std::string>{
                  "tiffcompresionbw.Value is not a profile element (\"Mixed Mode Grayscale Pages Compression\"?)"});
    // Unknown elements are kept apart from value faults, but this one call empties both lists.
    s.ClearValueFaults();
    EXPECT_TRUE(s.UnknownElements().empty());
}

TEST(ShellSettings, EmptyPaddingsBecomeZeroAfterRestoring) {
    TShellSettings s;
    std::string problem;
    s.ApplyEntry("textxpad.Value", "", TRestoreFrom::Profile, problem);
    s.ApplyEntry("watermarkypadding.value", "", TRestoreFrom::Profile, problem);
    // Belongs after the last ApplyEntry: an empty padding is accepted without a fault while
    // entries are applied, and this closing step makes sure it ends as "0".
    s.FinishRestore();
    EXPECT_EQ(s.Text("textxpad"), "0");
    EXPECT_EQ(s.Text("watermarkypadding"), "0");
}

}  // namespace
}  // namespace folio::app
