// The one check of a setting's value, shared by the run and the window, and
// the numbers a run reads once at its start.
#include <gtest/gtest.h>

#include "job/batchjob.h"
#include "job/jobmemorystore.h"
#include "job/settingvalues.h"

namespace folio::job {
namespace {

// Checks how a setting's text becomes the value a run uses, first one setting at a time and then
// for a whole run. Each table row goes through FindSettingsItem to a definition, and
// CheckSettingValue returns the value to use together with a message that is empty when the text
// is taken as it is. A number outside its range moves to the nearer limit, while text that is no
// number gives way to a fallback value: for jpegquality "0" gives 10 but "Q" gives 75.
// ReadJobValues then reads from a memory store and gathers the same messages in a list.
TEST(SettingValues, EachKindIsCheckedAgainstItsListOrRange) {
    struct Case {
        const char* item;
        const char* text;
        const char* used;
        const char* problem;  // "" when the text is used as it is
    } cases[] = {
        {"jpegquality", "75", "75", ""},
        {"jpegquality", "10", "10", ""},
        {"jpegquality", "0", "10", "jpegquality '0' is below 10: 10 used"},
        {"jpegquality", "101", "100", "jpegquality '101' is above 100: 100 used"},
        {"jpegquality", "Q", "75", "jpegquality 'Q' is not a number: 75 used"},
        {"jpegquality", "", "75", "jpegquality '' is not a number: 75 used"},
        {"jpegquality", "99999999999", "100", "jpegquality '99999999999' is above 100: 100 used"},
        {"percentage", "100000", "500", "percentage '100000' is above 500: 500 used"},
        {"percentage", "5", "5", ""},
        {"texttransparency", "-1", "0", "texttransparency '-1' is below 0: 0 used"},
        {"dotsperinch", "300", "300", ""},
        {"dotsperinch", "333", "333", ""},
        {"dotsperinch", "0", "72", "dotsperinch '0' is below 72: 72 used"},
        {"dotsperinch", "9600", "2400", "dotsperinch '9600' is above 2400: 2400 used"},
        {"textsize", "0", "6", "textsize '0' is below 6: 6 used"},
        {"maxwidth", "-5", "0", "maxwidth '-5' is below 0: 0 used"},
        {"maxwidth", "1200", "1200", ""},
        {"maxheight", "tall", "0", "maxheight 'tall' is not a number: 0 used"},
        {"textxpad", "-12", "-12", ""},
        {"watermarkypadding", "1.5", "0", "watermarkypadding '1.5' is not a number: 0 used"},
        {"zeropadding", "10", "10", ""},
        {"zeropadding", "11", "4", "zeropadding '11' is not a choice: 4 used (choices: 1, 2, 3, 4, 5, 6, 7, 8, 9, 10)"},
        {"colordepth", "8 Bits", "8 Bits", ""},
        {"colordepth", "3 Bits", "1 Bit",
         "colordepth '3 Bits' is not a choice: 1 Bit used (choices: As Is, 1 Bit, 2 Bits, 4 Bits, 8 Bits, 24 Bits, 48 "
         "Bits)"},
        {"tiffcolorcolordepth", "As Is", "As Is", ""},  // its initial text, off its list
        {"extracttoownfolder", "cbChecked", "true", ""},
        {"extracttoownfolder", "cbUnChecked", "false", ""},
        {"extracttoownfolder", "", "false", ""},
        {"extracttoownfolder", "true", "true", "extracttoownfolder 'true' is not a check state: checked used"},
        {"extracttoownfolder", "1", "true", "extracttoownfolder '1' is not a check state: checked used"},
        {"extracttoownfolder", "YES", "true", "extracttoownfolder 'YES' is not a check state: checked used"},
        {"extracttoownfolder", "Checked", "true", "extracttoownfolder 'Checked' is not a check state: checked used"},
        {"extracttoownfolder", "no", "false", "extracttoownfolder 'no' is not a check state: unchecked used"},
        {"textcaption", "Page {PageNo}", "Page {PageNo}", ""},
        {"papersize", "Ledger", "Ledger", ""},  // typing allowed
    };
    for (const Case& c : cases) {
        // The definition is dereferenced two lines below, so an unknown item name has to end the
        // test here instead of only being counted as a failure.
        const TSettingsItemDef* d = FindSettingsItem(c.item);
        ASSERT_NE(d, nullptr) << c.item;
        const TSettingValue v = CheckSettingValue(*d, c.text);
        EXPECT_EQ(v.Used, c.used) << c.item << " '" << c.text << "'";
        // The whole message is compared, so its wording, its quoting and the list of choices are
        // part of what this test fixes. A change to any of them needs the table changed too.
        EXPECT_EQ(v.Problem, c.problem) << c.item << " '" << c.text << "'";
    }
}

TEST(SettingValues, TheRunReadsEveryNumberOnceAndTellsEachValueNotUsed) {
    TMemorySettings settings;
    std::vector<std::string> told;
    const TJobValues initial = ReadJobValues(settings, &told);
    // The text after the check is evaluated only when the check fails, so front() is not called on
    // an empty list.
    EXPECT_TRUE(told.empty()) << told.front();
    EXPECT_EQ(initial.JPEGQuality, 75);
    EXPECT_EQ(initial.Percentage, 500);
    EXPECT_EQ(initial.DotsPerInch, 72);
    EXPECT_EQ(initial.TextSize, 16);

    settings.SetText("jpegquality", "0");
    settings.SetText("percentage", "100000");
    settings.SetText("textypad", "-7");
    // The same list is passed again. It was empty after the first read, so what it holds below
    // comes from this read alone.
    const TJobValues read = ReadJobValues(settings, &told);
    EXPECT_EQ(read.JPEGQuality, 10);
    // 500 is also the initial percentage, so this number alone would not show that "100000" was
    // noticed; the message list below does.
    EXPECT_EQ(read.Percentage, 500);
    EXPECT_EQ(read.TextYPad, -7);
    EXPECT_EQ(told, (std::vector<std::string>{"jpegquality '0' is below 10: 10 used",
                                              "percentage '100000' is above 500: 500 used"}));
}

}  // namespace
}  // namespace folio::job
