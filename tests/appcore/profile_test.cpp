// Settings profiles: the five-line form, a round trip, values that look
// like markup, passwords, older files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "app/core/doclist.h"
#include "app/core/profiles.h"
#include "app/core/shelltext.h"
#include "job/jobsettingstable.h"
#include "job/settingvalues.h"
#include "tests/appcore/testfiles.h"

namespace folio::app {
namespace {

using testing::ReadBytes;
using testing::ScratchFolder;
using testing::WriteBytes;

TEST(Profiles, DesignProfileIsFiveCrLfLines) {
    // Default settings are enough here, since entries with an empty value are written as well.
    const std::string text = ProfileText(TShellSettings{});
    const auto lines = SplitLines(text);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "<?xml version=\"1.0\" ?>");
    EXPECT_EQ(lines[2], "<DOCUMENT><folioscale3>");
    // All entries stand on this one line. Searching backwards from position 0 can match only
    // there, which makes it a test of how the line begins.
    EXPECT_EQ(lines[3].rfind("<copyrighttag.Value></copyrighttag.Value><jpegquality.Value>75</jpegquality.Value>", 0),
              0u);
    EXPECT_EQ(lines[4], "</folioscale3></DOCUMENT>");
    std::size_t crlf = 0;
    // The line split also accepts a lone "\r" or "\n", so five lines alone would say nothing about
    // their ends; the pairs are counted for that. The bound i + 1 keeps the look-ahead inside the
    // text.
    for (std::size_t i = 0; i + 1 < text.size(); ++i) crlf += text[i] == '\r' && text[i + 1] == '\n';
    EXPECT_EQ(crlf, 5u);
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
}

TEST(Profiles, RoundTripRestoresEverythingButThePutAsideFolder) {
    const auto dir = ScratchFolder();
    TShellSettings a;
    a.Type("savein", "/out/");
    a.Check("savetoorginalfolder", true);  // puts /out/ aside
    a.Select("textat", "Odd Pages");
    a.Select("textsize", "72");
    a.Type("textcaption", "R&D <draft> \"{PageNo}\"");
    a.Select("ImageOrientation", "Rotate Clockwise 90°");
    a.Check("textbold", true);
    a.Type("copyrighttag", "© 2020, 漢字");
    SaveProfile(a, (dir / "p.qzs").string());

    TShellSettings b;
    b.Type("saveinfolder", "/elsewhere/");
    TAnswerPrompter prompter;
    ASSERT_TRUE(LoadProfile(b, (dir / "p.qzs").string(), prompter));
    // Loading this way is silent when all goes well; opening a profile by hand, tested further
    // down, ends with a message naming it.
    EXPECT_TRUE(prompter.Record().empty());
    // Going through the settings table compares the entries not set above too, so a new entry is
    // covered without a change here.
    for (std::string_view entry : SettingsEntries()) {
        if (entry == "saveinfolder.Text") continue;
        EXPECT_EQ(a.EntryValue(entry), b.EntryValue(entry)) << entry;
    }
    EXPECT_EQ(b.Text("saveinfolder"), "/elsewhere/");
    EXPECT_EQ(b.Text("textat"), "Odd Pages");
    // The size is checked by its place in the choices as well as by its text, so the two must
    // agree after loading.
    EXPECT_EQ(b.Index("textsize"), 18);
}

TEST(Profiles, AValueCannotHijackAnotherEntry) {
    const auto dir = ScratchFolder();
    TShellSettings a;
    a.Type("savein", "/real/");
    // Elements are found by their tags, so markup inside a value has to be saved as references.
    // Left raw, this caption could give savein the value /x/, and the closing tag in the next
    // value would end it before "tail".
    a.Type("textcaption", "<savein.Text>/x/</savein.Text>");
    a.Type("copyrighttag", "</copyrighttag.Value>tail");
    SaveProfile(a, (dir / "p.qzs").string());
    TShellSettings b;
    TAnswerPrompter prompter;
    ASSERT_TRUE(LoadProfile(b, (dir / "p.qzs").string(), prompter));
    EXPECT_EQ(b.Text("savein"), "/real/");
    EXPECT_EQ(b.Text("textcaption"), "<savein.Text>/x/</savein.Text>");
    EXPECT_EQ(b.Text("copyrighttag"), "</copyrighttag.Value>tail");
}

TEST(Profiles, OnlyTheOwnerReadsAProfileHoldingAPassword) {
    const auto dir = ScratchFolder();
    TShellSettings s;
    SaveProfile(s, (dir / "open.qzs").string());
    s.Type("pdfuserpassword", "secret");
    SaveProfile(s, (dir / "locked.qzs").string());
    struct stat st {};
    ASSERT_EQ(::stat((dir / "locked.qzs").c_str(), &st), 0);
    // The mode must be exactly 0600 once a password is held, whatever the file-creation mask is.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat((dir / "open.qzs").c_str(), &st), 0);
    // One read bit for the group or for others is enough to pass, so the test needs to run under a
    // mask that leaves at least one of them.
    EXPECT_NE(st.st_mode & 0044, 0u) << "a profile without secrets keeps the usual mode";
    // Saving must clear away any helper file it makes, which could hold the password as well.
    for (const auto& e : std::filesystem::directory_iterator(dir))
        EXPECT_EQ(e.path().extension(), ".qzs") << "nothing left beside the profile: " << e.path();
}

// A new profile takes the process's file-creation mask as it stands, which
// saving reads and leaves as it was.
TEST(Profiles, ANewProfileFollowsTheFileCreationMask) {
    const auto dir = ScratchFolder();
    TShellSettings s;
    // A new file starts from 0666 with the mask's bits taken away: 027 gives 0640 and 002 gives
    // 0664.
    for (const mode_t mask : {mode_t(027), mode_t(002)}) {
        // The mask belongs to the whole process and can be read only by setting it. The second
        // call both fetches what saving left and puts the earlier mask back, before any check can
        // end the test.
        const mode_t before = ::umask(mask);
        // Each mask gets a name of its own, 027 giving mask23.qzs as the number is written in
        // decimal. A shared name would make the second save a replacement, which keeps the old
        // file's mode instead of following the mask.
        const std::filesystem::path file = dir / ("mask" + std::to_string(mask) + ".qzs");
        SaveProfile(s, file.string());
        const mode_t after = ::umask(before);
        EXPECT_EQ(after, mask);
        struct stat st {};
        ASSERT_EQ(::stat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0666u & ~mask) << "mask " << mask;
    }
}

// A file its owner made read-only is refused with that reason and left as
// it was, by whoever saves (root passes every permission test, so CI's root
// is held to the file's bits); a writable file replaced keeps its mode.
TEST(Profiles, ReadOnlyFilesAreRefusedNotReplaced) {
    const auto dir = ScratchFolder();
    TShellSettings s;
    s.Type("textcaption", "new");
    TDocumentList list;
    // Profiles and document lists go through the same checks. The functions hold s and list by
    // reference, so both must outlive the loop.
    const std::pair<const char*, std::function<void(const std::string&)>> savers[] = {
        {"p1.qzs", [&](const std::string& path) { SaveProfile(s, path); }},
        {"l.csv", [&](const std::string& path) { list.savelisttocsv(path); }},
    };
    for (const auto& [name, save] : savers) {
        const std::string path = (dir / name).string();
        // None of these modes lets the owner write. Reading by the group or the right to execute
        // makes no difference.
        for (const mode_t mode : {0444, 0400, 0555}) {
            WriteBytes(path, "old");
            ASSERT_EQ(::chmod(path.c_str(), mode), 0);
            try {
                save(path);
                ADD_FAILURE() << name << " " << std::oct << mode << " was replaced";
            } catch (const EShellError& e) {
                EXPECT_EQ(std::string(e.what()), path + " is read-only") << std::oct << mode;
            }
            EXPECT_EQ(ReadBytes(path), "old") << name;
            struct stat st {};
            ASSERT_EQ(::stat(path.c_str(), &st), 0);
            // The wider pattern also covers the set-id and sticky bits, so no bit at all may have
            // changed.
            EXPECT_EQ(st.st_mode & 07777, mode) << name;
        }
        // With write permission back, the save has to go through. Under the common mask 022 a new
        // file would get 0644, so finding 0640 afterwards shows that the mode came from the file
        // replaced.
        ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
        save(path);
        EXPECT_NE(ReadBytes(path), "old") << name;
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0640u) << name << " keeps the mode it was given";
        ::unlink(path.c_str());
    }
    // The saved files themselves were removed in the loop, so the folder must be empty, and
    // anything found was left by a save, refused or not.
    for (const auto& e : std::filesystem::directory_iterator(dir)) ADD_FAILURE() << "left in the folder: " << e.path();
}

TEST(Profiles, LoadingOlderAndForeignFiles) {
    const auto dir = ScratchFolder();
    // Windows-1252 bytes, an older resizing name, a bad index, a missing
    // element and raw markup characters of older writers.
    WriteBytes(dir / "old.xml",
               "<DOCUMENT><folioscale3><ImageOrientation.Value>Rotate Clockwise 90\xB0</ImageOrientation.Value>"
               "<resizingmethod.Value>Downsize By Percentage</resizingmethod.Value>"
               "<textsize.ItemIndex>big</textsize.ItemIndex><textat.ItemIndex>2</textat.ItemIndex>"
               "<copyrighttag.Value>A&B <C></copyrighttag.Value><textxpad.Value></textxpad.Value>"
               "</folioscale3></DOCUMENT>");
    TShellSettings s;
    // The file has no element for this entry, so its value must come through the loading
    // unchanged. Entries are set one by one, not cleared first.
    s.Type("pdfauthorname", "kept");
    TAnswerPrompter prompter;
    ASSERT_TRUE(OpenProfile(s, (dir / "old.xml").string(), prompter));
    EXPECT_EQ(s.Text("ImageOrientation"), "Rotate Clockwise 90°");
    // The older name "Downsize By Percentage" is turned into the choice used now, and the index
    // follows it.
    EXPECT_EQ(s.Text("resizingmethod"), "By Percentage");
    EXPECT_EQ(s.Index("resizingmethod"), 2);
    EXPECT_EQ(s.Text("textsize"), "16") << "a bad index skips only its entry";
    // Positions count from 0, so 2 is the third choice.
    EXPECT_EQ(s.Text("textat"), "Even Pages") << "entries after it still load";
    // The value runs up to its own closing tag, so a bare "&" or "<" in between is taken as it
    // stands.
    EXPECT_EQ(s.Text("copyrighttag"), "A&B <C>");
    // An empty value for this number is read as 0 and is no fault.
    EXPECT_EQ(s.Text("textxpad"), "0");
    EXPECT_EQ(s.Text("pdfauthorname"), "kept");
    // The index that is no number is a fault, said with any others in one
    // message before the profile's name.
    ASSERT_EQ(prompter.Record().size(), 2u);
    EXPECT_EQ(prompter.Record()[0].Text,
              "The profile's values below cannot be used; nothing starts until each is set again:\n"
              "'big' is not a valid index for Font Size " +
                  job::ChoicesNote(*job::FindSettingsItem("textsize"), true));
    // Only the file's name is shown here, not its folder.
    EXPECT_EQ(prompter.Record()[1].Text, "Profile Loaded from old.xml");
    // The fault stays with the settings after the message, which is what lets a later start be
    // held back until the value is set again.
    EXPECT_EQ(s.ValueFaults().size(), 1u);

    WriteBytes(dir / "older.qzs", "<DOCUMENT><jpegquality.Value>20</jpegquality.Value></DOCUMENT>");
    TAnswerPrompter refused;
    // Without the folioscale3 element the file is not taken at all, and the quality stays at the
    // 75 it had, not the 20 in the file. The person at the window gets the short message below.
    EXPECT_FALSE(OpenProfile(s, (dir / "older.qzs").string(), refused));
    EXPECT_EQ(s.Text("jpegquality"), "75");
    ASSERT_EQ(refused.Record().size(), 1u);
    EXPECT_EQ(refused.Record()[0].Text, "This Template Need to be Updated");
    TAnswerPrompter cli;
    std::string refusal;
    // When a string for the reason is passed, the reason goes there with the file's name, and the
    // prompter hears nothing.
    EXPECT_FALSE(LoadProfile(s, (dir / "older.qzs").string(), cli, &refusal)) << "nor does the command line take it";
    EXPECT_EQ(s.Text("jpegquality"), "75");
    EXPECT_NE(refusal.find("older.qzs: it is not a settings profile"), std::string::npos) << refusal;
    EXPECT_TRUE(cli.Record().empty());
}

// An element is found by its exact tags only, as the program writes them;
// in another letter case it is said, by line, and not applied.
TEST(Profiles, ElementNamesInAnotherLetterCaseAreSaidNotApplied) {
    const auto dir = ScratchFolder();
    const std::string path = (dir / "hand.qzs").string();
    // The opening and closing tags differ in case from each other as well as from the right name,
    // and still have to be taken as one element so that it can be named in the message.
    WriteBytes(path,
               "<DOCUMENT><folioscale3><IMAGEFORMAT.text>One File to One PDF File</imageformat.TEXT>\n"
               "<jpegquality.Value>20</jpegquality.Value></folioscale3></DOCUMENT>");
    TShellSettings s;
    TAnswerPrompter prompter;
    // A slip inside an element does not make loading fail: the other elements apply. Whoever
    // starts a run unattended must therefore ask ProfileRefusal afterwards, which gives one line
    // for each slip and a closing line, or nothing when the run may start.
    ASSERT_TRUE(LoadProfile(s, path, prompter));
    EXPECT_EQ(s.Text("imageformat"), TShellSettings{}.Text("imageformat"));
    EXPECT_EQ(s.Text("jpegquality"), "20");
    EXPECT_EQ(ProfileRefusal(s, path),
              (std::vector<std::string>{
                  path + ": imageformat.Text on line 1 is written in another letter case (IMAGEFORMAT.text), which "
                         "is not read",
                  "nothing was run: mend the profile's elements above"}));
}

// Two values of an element that differ once applied, neither refused:
// the first two of its choices (by text and by position), the two check
// states, two colours, two numbers and two texts that read as its kind.
std::optional<std::pair<std::string, std::string>> TwoValues(std::string_view entry) {
    // The item's name is the part before the dot, so "jpegquality.Value" looks up "jpegquality".
    const job::TSettingsItemDef* def = job::FindSettingsItem(entry.substr(0, entry.find('.')));
    if (def == nullptr) return std::nullopt;
    // The list mixes kinds on purpose: each element takes the ones it can read and the rest are
    // skipped below. The choices come first, so an element set by text uses its real ones.
    std::vector<std::string> candidates;
    for (std::size_t i = 0; i < std::min<std::size_t>(def->Choices.size(), 2); ++i)
        candidates.emplace_back(def->Choices[i]);
    for (const char* c : {"0", "1", "cbChecked", "cbUnChecked", "#112233", "#445566", "12", "34", "slip-a", "slip-b"})
        candidates.emplace_back(c);
    std::vector<std::pair<std::string, std::optional<std::string>>> read;
    for (const std::string& c : candidates) {
        // Each candidate is tried on fresh settings, so that one value cannot colour the reading
        // of the next.
        TShellSettings s;
        std::string problem;
        s.ApplyEntry(entry, c, TRestoreFrom::Profile, problem);
        if (!problem.empty() || !s.ValueFaults().empty()) continue;
        // The values are compared as applied, since two spellings may come to the same setting.
        // The first earlier candidate that differs makes the pair: an element that refuses the
        // words but takes 0 and 1 gives those two.
        for (const auto& [value, applied] : read)
            if (applied != s.EntryValue(entry)) return std::pair{value, c};
        read.emplace_back(c, s.EntryValue(entry));
    }
    // The sweep below stops on this result, so an element of a new kind needs two readable values
    // added to the candidates above.
    return std::nullopt;
}

std::string ProfileOfLines(const std::vector<std::string>& lines) {
    std::string text = "<?xml version=\"1.0\" ?>\r\n<!-- Folioscale 3 Settings -->\r\n<DOCUMENT><folioscale3>\r\n";
    for (const std::string& line : lines) text += line + "\r\n";
    return text + "</folioscale3></DOCUMENT>\r\n";
}

std::string Element(std::string_view entry, const std::string& value) {
    // The value is put in as it is, with no references for markup, which lets the tests place
    // comments and CDATA sections inside it.
    return "<" + std::string(entry) + ">" + value + "</" + std::string(entry) + ">";
}

// Every element a profile may hold (the settings table docs/PROFILES.md is
// made from), slipped three ways: misspelt by a letter, given twice with
// the same value, given twice with values that differ. A run nobody starts
// by hand refuses the first and the last, naming the element and its
// lines and never a value; the window opening the profile by hand keeps
// the first value and says the fault; the same value twice passes.
TEST(Profiles, SlipsOverEveryElement) {
    const auto dir = ScratchFolder();
    const std::string path = (dir / "p.qzs").string();
    const std::string elementsLine = "nothing was run: mend the profile's elements above";
    // The count is compared with the settings table at the end, so that no element can drop out of
    // the sweep unnoticed.
    std::size_t slipped = 0;
    for (std::string_view entry : SettingsEntries()) {
        // The put-aside Save In folder is never set by a profile.
        if (entry == "saveinfolder.Text") continue;
        const auto values = TwoValues(entry);
        ASSERT_TRUE(values) << "no two values for " << entry;
        ++slipped;
        const auto& [first, second] = *values;
        // These settings hold the first value alone and serve as the measure for both ways of
        // loading: with two values given, the result must equal this one.
        TShellSettings firstOnly;
        std::string problem;
        firstOnly.ApplyEntry(entry, first, TRestoreFrom::Profile, problem);
        const std::string name(entry);

        // Twice with values that differ.
        WriteBytes(path, ProfileOfLines({Element(entry, first), Element(entry, second)}));
        TShellSettings s;
        TAnswerPrompter cli;
        ASSERT_TRUE(LoadProfile(s, path, cli)) << name;
        EXPECT_EQ(
            ProfileRefusal(s, path),
            (std::vector<std::string>{
                path + ": " + name + " is given more than once with different values (lines 4 and 5)", elementsLine}))
            << name;
        EXPECT_EQ(s.EntryValue(entry), firstOnly.EntryValue(entry)) << name << ": the first is used";
        TShellSettings byHand;
        TAnswerPrompter dialog;
        ASSERT_TRUE(OpenProfile(byHand, path, dialog)) << name;
        EXPECT_EQ(byHand.EntryValue(entry), firstOnly.EntryValue(entry)) << name;
        std::string said;
        for (const auto& line : dialog.Record()) said += line.Text + "\n";
        // The item is certain to be found, because TwoValues has looked up the same name and
        // returned a pair. The window names an element by its label from here, while the refusal
        // uses the name written in the file.
        const job::TSettingsItemDef& def = *job::FindSettingsItem(name.substr(0, name.find('.')));
        EXPECT_NE(said.find(ItemLabel(def) + " is given more than once with different values (lines 4 and 5)"),
                  std::string::npos)
            << said;
        EXPECT_NE(said.find("Profile Loaded from p.qzs"), std::string::npos) << said;
        // A value is never said: a password's would be shown to anyone
        // looking on, and written to a log.
        for (const std::string& value : {first, second}) {
            if (!value.starts_with("slip-")) continue;
            EXPECT_EQ(said.find(value), std::string::npos) << name << ": " << said;
            for (const std::string& line : ProfileRefusal(s, path))
                EXPECT_EQ(line.find(value), std::string::npos) << name << ": " << line;
        }

        // Twice with the same value, in another letter case or spacing
        // where the kind reads it so.
        WriteBytes(path, ProfileOfLines({Element(entry, first) + Element(entry, first)}));
        TShellSettings same;
        ASSERT_TRUE(LoadProfile(same, path, cli)) << name;
        EXPECT_EQ(ProfileRefusal(same, path), std::vector<std::string>{}) << name;
        EXPECT_EQ(same.EntryValue(entry), firstOnly.EntryValue(entry)) << name;

        // Misspelt: a letter of its name left out.
        std::string misspelt = name;
        // The second letter goes, so "jpegquality.Value" becomes "jegquality.Value".
        misspelt.erase(1, 1);
        WriteBytes(path, ProfileOfLines({Element(misspelt, second)}));
        TShellSettings slip;
        ASSERT_TRUE(LoadProfile(slip, path, cli)) << name;
        const std::vector<std::string> refusal = ProfileRefusal(slip, path);
        ASSERT_EQ(refusal.size(), 2u) << name;
        // The message is compared only up to its opening bracket, since what follows depends on
        // the name.
        EXPECT_EQ(refusal[0].rfind(path + ": " + misspelt + " is not a profile element (", 0), 0u) << refusal[0];
        EXPECT_EQ(refusal[1], elementsLine);
        // The text of all settings is compared with that of fresh ones, which would also show a
        // value that had landed in some other entry.
        EXPECT_EQ(ProfileText(slip), ProfileText(TShellSettings{})) << name << ": nothing of it applied";

        // Written so that a person or a reader of XML would read it otherwise
        // than the run: refused, its line named, nothing of it applied; the
        // window opening it by hand says it by its label.
        std::string upper = name;
        // The cast to unsigned char is needed because toupper is undefined for negative values
        // other than EOF.
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        const struct {
            std::string line, said;
        } written[] = {
            {"<" + name + " xml:space=\"preserve\">" + second + "</" + name + ">",
             "has attributes, which are not read"},
            {Element(upper, second), "is written in another letter case (" + upper + "), which is not read"},
            {"<!-- old: " + Element(entry, second) + " -->", "stands inside a comment, which is not read"},
            {"<![CDATA[" + Element(entry, second) + "]]>", "stands inside a CDATA section, which is not read"},
            {Element(entry, "<!-- a note -->" + second),
             "holds a comment in its value, which would be taken as written"},
            {Element(entry, "<![CDATA[" + second + "]]>"),
             "holds a CDATA section in its value, which would be taken as written"},
        };
        for (const auto& w : written) {
            // Each form is alone in its file, so the refusal must be exactly two lines. It names
            // the element in the table's spelling even where the file has capitals, and shows the
            // written form in brackets.
            WriteBytes(path, ProfileOfLines({w.line}));
            TShellSettings read;
            ASSERT_TRUE(LoadProfile(read, path, cli)) << w.line;
            EXPECT_EQ(ProfileRefusal(read, path),
                      (std::vector<std::string>{path + ": " + name + " on line 4 " + w.said, elementsLine}))
                << w.line;
            EXPECT_EQ(ProfileText(read), ProfileText(TShellSettings{})) << w.line << ": nothing of it applied";
            // Fresh settings are opened the way the window does it, and the same fault must be
            // told with the label in place of the element's name.
            TShellSettings opened;
            TAnswerPrompter window;
            ASSERT_TRUE(OpenProfile(opened, path, window)) << w.line;
            std::string shown;
            for (const auto& line : window.Record()) shown += line.Text + "\n";
            EXPECT_NE(shown.find(ItemLabel(def) + " on line 4 " + w.said), std::string::npos) << shown;
            if (second.starts_with("slip-")) {
                EXPECT_EQ(shown.find(second), std::string::npos) << shown;
            }
        }
    }
    // The one added is the put-aside folder, which the loop skips.
    EXPECT_EQ(slipped + 1, SettingsEntries().size());
    // Slips of two kinds in one profile: each is said, then what to mend.
    WriteBytes(path, ProfileOfLines({Element("jpegquality.Value", "95"), Element("colordepth.Value", "3 Bits"),
                                     Element("jpegquality.Value", "10")}));
    TShellSettings both;
    TAnswerPrompter cli;
    ASSERT_TRUE(LoadProfile(both, path, cli));
    const std::vector<std::string> refusal = ProfileRefusal(both, path);
    ASSERT_EQ(refusal.size(), 3u);
    EXPECT_EQ(refusal[0], path + ": jpegquality.Value is given more than once with different values (lines 4 and 6)");
    // The closing line names what has to be mended. With a slip in an element and a value that
    // cannot be used it says both, where the cases above, having no bad value, say elements alone.
    EXPECT_EQ(refusal[2], "nothing was run: mend the profile's elements and values above");
}

TEST(Profiles, AFileThatIsNoProfileIsRefusedWithItsReasonAndChangesNothing) {
    const auto dir = ScratchFolder();
    const std::string root = "<DOCUMENT><folioscale3>";
    struct Case {
        const char* name;
        std::string bytes;
        const char* reason;
    } cases[] = {
        {"empty.qzs", "", "empty.qzs: it is empty"},
        {"blank.qzs", " \r\n\r\n", "blank.qzs: it is empty"},
        {"page.qzs", std::string("II*\0\x08\0\0\0", 8), "page.qzs: it is not XML"},
        {"passwd.qzs", "root:x:0:0:root:/root:/bin/bash\n", "passwd.qzs: it is not XML"},
        {"other.qzs", "<?xml version=\"1.0\" ?>\r\n<DOCUMENT><colordepth.Value>As Is</colordepth.Value></DOCUMENT>",
         "other.qzs: it is not a settings profile: it has no <folioscale3> element"},
        {"open.qzs", root + "<imageformat.Text>One File to One PDF File</folioscale3></DOCUMENT>",
         "open.qzs: line 1: the element imageformat.Text is not closed"},
        {"lines.qzs",
         "<?xml version=\"1.0\" ?>\r\n" + root +
             "\r\n<colordepth.Value>As Is</colordepth.Value>\r\n"
             "<jpegquality.value>20\r\n</folioscale3></DOCUMENT>",
         "lines.qzs: line 4: the element jpegquality.Value is not closed"},
        {"cut.qzs", root + "<colordepth.Value>As Is</colordepth.Value>",
         "cut.qzs: line 1: the element folioscale3 is not closed"},
    };
    for (const Case& c : cases) {
        WriteBytes(dir / c.name, c.bytes);
        TShellSettings s;
        TAnswerPrompter prompter;
        std::string refusal;
        EXPECT_FALSE(LoadProfile(s, (dir / c.name).string(), prompter, &refusal)) << c.name;
        // Each reason begins with the file's name, so joining it to the folder gives the full path
        // followed by the message.
        EXPECT_EQ(refusal, (dir / c.reason).string()) << c.name;
        EXPECT_EQ(ProfileText(s), ProfileText(TShellSettings{})) << c.name << ": a refused profile changes nothing";
        TAnswerPrompter dialog;
        EXPECT_FALSE(OpenProfile(s, (dir / c.name).string(), dialog)) << c.name;
    }
    // An empty answer means no problem, and what the program writes itself must pass its own
    // check.
    EXPECT_EQ(ProfileProblem(ProfileText(TShellSettings{})), "");
}

TEST(Profiles, CharacterReferencesAreReadAsXMLReadsThem) {
    const auto dir = ScratchFolder();
    const auto profile = [](const std::string& caption) {
        return "<DOCUMENT><folioscale3>\r\n<textcaption.Value>" + caption +
               "</textcaption.Value></folioscale3></DOCUMENT>";
    };
    const struct {
        const char* written;
        const char* read;
    } good[] = {
        {"Caf&#233;", "Caf\u00e9"},
        {"Caf&#xE9; &#xe9;", "Caf\u00e9 \u00e9"},
        {"&#x1F600;&#9;&#10;&#13;", "\U0001F600\t\n\r"},
        {"&#xD7FF;&#xE000;&#xFFFD;&#x10FFFF;", "\uD7FF\uE000\uFFFD\U0010FFFF"},
        {"&#0000065;&amp;#65;&quot;&apos;&lt;&gt;", "A&#65;\"'<>"},
        {"a & b", "a & b"},
    };
    // A reference is decoded once: "&amp;#65;" becomes the text "&#65;" and not "A". Leading zeros
    // do not matter, and both neighbours of the surrogate range, D7FF and E000, are allowed. A "&"
    // that begins no reference stays as it is.
    for (const auto& c : good) {
        WriteBytes(dir / "good.qzs", profile(c.written));
        TShellSettings s;
        TAnswerPrompter prompter;
        std::string refusal;
        ASSERT_TRUE(LoadProfile(s, (dir / "good.qzs").string(), prompter, &refusal)) << c.written << ": " << refusal;
        EXPECT_EQ(s.Text("textcaption"), c.read) << c.written;
    }
    // What XML refuses refuses the profile, as an unclosed element does.
    for (const char* bad : {"&#0;", "&#x0;", "&#1;", "&#xD800;", "&#57343;", "&#xFFFE;", "&#xFFFF;", "&#x110000;",
                            "&#99999999999999999999;", "&#;", "&#x;", "&#12a;", "&#X41;"}) {
        // These cover a NUL and another control character, surrogates in both notations (57343 is
        // DFFF), the two noncharacters at the end of the first plane, the first number past
        // Unicode and one too long for any integer, which must not wrap round to a valid
        // character. The rest have no digits, a stray letter or a capital X, which XML does not
        // accept.
        WriteBytes(dir / "bad.qzs", profile(std::string("Caf") + bad + "!"));
        TShellSettings s;
        TAnswerPrompter prompter;
        std::string refusal;
        EXPECT_FALSE(LoadProfile(s, (dir / "bad.qzs").string(), prompter, &refusal)) << bad;
        EXPECT_NE(refusal.find("bad.qzs: line 2: the character reference &#"), std::string::npos) << refusal;
        EXPECT_EQ(ProfileText(s), ProfileText(TShellSettings{})) << bad << ": a refused profile changes nothing";
    }
    // The value ends before a ";" comes, and the closing tag must not be swallowed in the search
    // for one. The text is checked directly, without a file.
    EXPECT_NE(ProfileProblem(profile("&#65")), "") << "a reference without its ';'";
    // What the program writes reads back as it was, references and all.
    TShellSettings written;
    // Here "&#233;" is plain text of six characters. Its "&" has to be saved as a reference
    // itself, or reading back would turn it into é.
    written.SetText("textcaption", "&#233; \u00e9 &amp; <b>");
    TShellSettings back;
    TAnswerPrompter prompter;
    ApplyProfileText(back, ProfileText(written), prompter);
    EXPECT_EQ(back.Text("textcaption"), "&#233; \u00e9 &amp; <b>");
}

TEST(Profiles, UnreadableFilesChangeNothing) {
    const auto dir = ScratchFolder();
    TShellSettings s;
    TAnswerPrompter prompter;
    // A missing file and a folder given in place of a file both fail to load, without an
    // exception.
    EXPECT_FALSE(LoadProfile(s, (dir / "missing.qzs").string(), prompter));
    EXPECT_FALSE(LoadProfile(s, dir.string(), prompter));
    // No string was passed for the reason, so each failure is told to the prompter, once.
    EXPECT_EQ(prompter.Record().size(), 2u);
    EXPECT_EQ(ProfileText(s), ProfileText(TShellSettings{}));
    // Saving does not create missing folders. Unlike loading, it reports the failure by throwing,
    // so callers must be ready to catch it.
    EXPECT_THROW(SaveProfile(s, (dir / "no" / "such" / "p.qzs").string()), EShellError);
}

}  // namespace
}  // namespace folio::app
