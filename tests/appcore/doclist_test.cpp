// The document list without real documents: page ranges, list-file lines,
// sorting, saving and reading back, the folder search.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/core/doclist.h"
#include "app/core/folderscan.h"
#include "app/core/listfile.h"
#include "app/core/shelltext.h"
#include "tests/appcore/testfiles.h"

namespace folio::app {
namespace {

using testing::ReadBytes;
using testing::ScratchFolder;
using testing::WriteBytes;

// The pairs are all mended against a count of 10. Text that is no range, such as "abc", "-5", "5-"
// or "3-4-5", becomes the whole range, and so does a bare "0", yet a 0 inside a longer range is
// only raised to 1, so "0,4" gives "1,4". A page past the end drops to the last one, "2-99" giving
// "2-10", and a backwards span such as "9-3" stays backwards, because it sets the order the pages
// are taken in. A number with far too many digits gives 1, not 10.
TEST(PageRange, NormalisesAgainstTheCount) {
    const std::pair<const char*, const char*> ten[] = {
        {"", "1-10"},  {"abc", "1-10"}, {"0", "1-10"},   {"3,7,", "3,7"}, {"3,7,,", "3,1"},
        {"15", "10"},  {"0-4", "1-4"},  {"2-99", "2-10"}, {"9-3", "9-3"}, {"-5", "1-10"},
        {"5-", "1-10"}, {"1,,3", "1,1,3"}, {"1 - 3", "1-3"}, {"0,4", "1,4"}, {"3-4-5", "1-10"},
        {"99999999999", "1"},
    };
    for (const auto& [cell, result] : ten) EXPECT_EQ(NormalizePageRange(cell, 10), result) << "'" << cell << "'";
    // With a count of one the whole range is written as a single number, not as a span.
    EXPECT_EQ(NormalizePageRange("", 1), "1");
    EXPECT_EQ(NormalizePageRange("abc", 1), "1");
    // A list file's range keeps pages past the count, so that the run can
    // say which ones the document lacks; everything else is made valid as
    // before.
    const std::pair<const char*, const char*> listed[] = {
        {"4", "4"}, {"2-9", "2-9"}, {"9-2", "9-2"}, {"0-4", "1-4"}, {"", "1-3"}, {"x", "1-3"}, {"2,,7", "2,1,7"},
    };
    // The false lifts only the upper bound. With a count of 3, "2-9" keeps its 9, while "0-4"
    // still starts at 1, an empty item still becomes page 1 and text that is no range still
    // becomes "1-3".
    for (const auto& [cell, result] : listed)
        EXPECT_EQ(NormalizePageRange(cell, 3, false), result) << "'" << cell << "'";

    TDocumentList list;
    TAnswerPrompter prompter;
    const auto dir = ScratchFolder();
    WriteBytes(dir / "a.pdf", "not read");
    // These bytes are no PDF, so no page count can be had from them; the row is added all the
    // same, with its count cell left empty.
    list.addfile((dir / "a.pdf").string(), dir.string(), prompter);
    EXPECT_EQ(list.Cell(0, job::Col_NoOfPages), "");
    // A typed range is mended as it goes into the cell. Both ends of "2-5" drop to page 1 and the
    // span form stays, hence "1-1" here and not "1".
    list.EditCell(0, job::Col_pagerange, "2-5");
    EXPECT_EQ(list.Cell(0, job::Col_pagerange), "1-1") << "a row without a count is one page";
    list.EditCell(0, job::Col_Title, " as typed ");
    EXPECT_EQ(list.Cell(0, job::Col_Title), " as typed ");
    // A JPEG 2000 document is one image, as the other single-image types.
    WriteBytes(dir / "b.jp2", "not read");
    // These bytes are no image either, so the count of 1 has to come from the file type. The range
    // then follows from that count.
    list.addfile((dir / "b.jp2").string(), dir.string(), prompter);
    EXPECT_EQ(list.Cell(1, job::Col_NoOfPages), "1");
    EXPECT_EQ(list.Cell(1, job::Col_pagerange), "1");
}

TEST(ListFile, LinesSplitAsTheWriterMeantThem) {
    using Cells = std::vector<std::string>;
    // A comma that ends the line is dropped after other cells ("a.tif|2|t,"), but stays part of
    // the name when the name is all there is ("a.tif,"). Blanks around a cell are kept and cells
    // past the sixth are dropped. Inside quotes separators are plain text and a doubled quote
    // stands for one; a quote that is never closed takes the rest of the line. An empty line still
    // gives one empty cell.
    const std::pair<const char*, Cells> cases[] = {
        {"scan1.tif,1-3,My title,,alpha;beta", {"scan1.tif", "1-3", "My title", "", "alpha;beta"}},
        {"a.tif", {"a.tif"}},
        {"a.tif,", {"a.tif,"}},
        {"a.tif|2|t,", {"a.tif", "2", "t"}},
        {" a.tif , 2 ", {" a.tif ", " 2 "}},
        {"a,b,c,d,e,f,g,h", {"a", "b", "c", "d", "e", "f"}},
        {"a.tif,,\"Report, 2020\",\"say \"\"hi\"\"\",x|y", {"a.tif", "", "Report, 2020", "say \"hi\"", "x", "y"}},
        {"\"odd, name.tif\"", {"odd, name.tif"}},
        {"a.tif,\"unclosed, cell", {"a.tif", "unclosed, cell"}},
        {"", {""}},
    };
    for (const auto& [line, cells] : cases) EXPECT_EQ(ParseListLine(line), cells) << line;
    // Writing is the reverse of the split above: a cell is quoted when it holds a comma, a bar or
    // a quote. A line break inside a cell would end the list line, so the pair "\r\n" becomes one
    // bar, and that bar in turn calls for the quotes.
    EXPECT_EQ(FormatListCell("Report, 2020"), "\"Report, 2020\"");
    EXPECT_EQ(FormatListCell("a|b"), "\"a|b\"");
    EXPECT_EQ(FormatListCell("say \"hi\""), "\"say \"\"hi\"\"\"");
    EXPECT_EQ(FormatListCell("two\r\nlines"), "\"two|lines\"");
    EXPECT_EQ(FormatListCell("plain"), "plain");
}

TEST(ListFile, LinesWithControlCharactersNameNoDocument) {
    using namespace std::string_literals;
    // The s suffix keeps the NUL inside the string; a plain literal would end at it and the case
    // would test only "a.png". U+0080 to U+009F are control characters too and take two bytes in
    // UTF-8, C2 80 to C2 9F, so C2 85 is told as U+0085 while C2 A0, just past them, passes. An
    // empty answer means the line has no fault.
    const std::pair<std::string, std::string> cases[] = {
        {"a.png\0b.png"s, " holds a NUL byte"},
        {"\0"s, " holds a NUL byte"},
        {"a.png\x1B", " holds the control character U+001B"},
        {"a\x7F.png", " holds the control character U+007F"},
        {"a.png\xC2\x85", " holds the control character U+0085"},
        {"a.png\xC2\x9F|1-2", " holds the control character U+009F"},
        // Tab, printable text beyond ASCII and a lone lead byte pass.
        {"a\tb.png,1-3", ""},
        {"gr\xC3\xBC\xC3\x9F \xC2\xA0.png", ""},
        {"a.png\xC2", ""},
        {"", ""},
    };
    for (const auto& [line, fault] : cases) EXPECT_EQ(ListLineFault(line), fault) << line;
}

TEST(ListFile, TextDecodingByMarkAndContent) {
    // A byte order mark decides the encoding when there is one. Without a mark, bytes that form
    // valid UTF-8 are read as that, and others as single-byte Western text, where FC is ü, DF is ß
    // and B0 is the degree sign. The UTF-16 strings carry their length of 6 because they hold zero
    // bytes.
    EXPECT_EQ(DecodeText("\xEF\xBB\xBFgr\xC3\xBC\xC3\x9F"), "grüß");
    EXPECT_EQ(DecodeText(std::string("\xFF\xFEg\0\xFC\0", 6)), "gü");
    EXPECT_EQ(DecodeText(std::string("\xFE\xFF\0g\0\xFC", 6)), "gü");
    EXPECT_EQ(DecodeText("gr\xC3\xBC\xC3\x9F"), "grüß");
    EXPECT_EQ(DecodeText("gr\xFC\xDF 90\xB0"), "grüß 90°");
    // Each of "\r\n", "\n" and "\r" ends a line, and the pair counts once. The last line end opens
    // no further line, so "a\r\n\r\n" is two lines, the second empty.
    EXPECT_EQ(SplitLines("a\r\nb\nc\rd"), (std::vector<std::string>{"a", "b", "c", "d"}));
    EXPECT_EQ(SplitLines("a\r\n\r\n"), (std::vector<std::string>{"a", ""}));
}

TEST(Sorting, NumberRunsArePadded) {
    // Runs padded to one width compare by value even as plain text: 9 and 10 become 00000009 and
    // 00000010. A run already longer than the width is left whole, since cutting it would change
    // the number.
    EXPECT_EQ(padnumberruns("scan7 page12.tif", 8), "scan00000007 page00000012.tif");
    EXPECT_EQ(padnumberruns("42", 8), "00000042");
    EXPECT_EQ(padnumberruns("123456789x", 8), "123456789x");
    EXPECT_EQ(leftpadzeros("abcdef", 4), "abcdef");
}

TDocumentList ListOf(const std::vector<std::pair<std::string, std::string>>& rows) {
    TDocumentList list;
    TAnswerPrompter prompter;
    // The folder must end in "/", because the path is made by plain joining; it is also handed
    // over as the root the file was found under. The files are really written, since reading a
    // saved list back passes over names that do not exist.
    for (const auto& [folder, name] : rows) {
        WriteBytes(std::filesystem::path(folder) / name, "x");
        list.addfile(folder + name, folder, prompter);
    }
    return list;
}

std::vector<std::string> Names(const TDocumentList& list) {
    std::vector<std::string> out;
    // Only the last two characters of the folder are kept, such as "c/", so that the scratch
    // folder's changing name stays out of the comparison. A folder of fewer than two characters
    // would make the subtraction wrap and substr throw.
    for (std::int32_t r = 0; r < list.RowCount(); ++r)
        out.push_back(list.Cell(r, job::Col_filepath).substr(list.Cell(r, job::Col_filepath).size() - 2) +
                      list.Cell(r, job::Col_Filename));
    return out;
}

TEST(Sorting, PlainAndSmartOrders) {
    const std::string d = ScratchFolder().string();
    TDocumentList list = ListOf({{d + "/d/", "a.jp2"}, {d + "/c/", "B.jp2"}, {d + "/c/", "a.jp2"},
                                 {d + "/c/", "page10.jp2"}, {d + "/c/", "page9.jp2"}, {d + "/c/", "page100.jp2"}});
    // Names compare character by character here, so page10 and page100 come before page9, as '1'
    // is below '9'. The two a.jp2 rows are equal in this order, and the one from d/ stays first
    // because it was added first.
    list.sortfilelist(TSortMode::asc);
    EXPECT_EQ(Names(list), (std::vector<std::string>{"d/a.jp2", "c/a.jp2", "c/B.jp2",
                                                     "c/page10.jp2", "c/page100.jp2", "c/page9.jp2"}))
        << "letter case and folder ignored; ties keep their order";
    // This order goes by folder first and then by the value of the numbers in the name, so 9, 10
    // and 100 follow each other as a reader expects. It works on the rows as the sort before left
    // them.
    list.sortfilelist(TSortMode::ascf);
    EXPECT_EQ(Names(list), (std::vector<std::string>{"c/a.jp2", "c/B.jp2", "c/page9.jp2", "c/page10.jp2",
                                                     "c/page100.jp2", "d/a.jp2"}));
    list.sortfilelist(TSortMode::descf);
    EXPECT_EQ(Names(list).front(), "d/a.jp2");
    EXPECT_EQ(Names(list).back(), "c/a.jp2");
}

TEST(Sorting, EveryCellTravelsWithItsRow) {
    const std::string d = ScratchFolder().string() + "/";
    TDocumentList list = ListOf({{d, "b.jp2"}, {d, "a.jp2"}});
    const std::string title(600, 't');
    list.SetCell(0, job::Col_Title, title);
    list.SetCell(0, job::Col_istiled, "true");
    list.SetCell(0, job::Col_UnlockPassword, "pw");
    // This is a copy of the whole row, taken before sorting moves it from place 0 to place 1;
    // comparing whole rows also covers the cells not set above. The long title shows that no cell
    // is cut on the way.
    const TRow before = list.Row(0);
    list.sortfilelist(TSortMode::asc);
    EXPECT_EQ(list.Row(1), before);
    EXPECT_EQ(list.Cell(1, job::Col_Title).size(), 600u);
}

TEST(SavingTheList, BytesAsListReadersExpect) {
    const auto dir = ScratchFolder();
    TDocumentList empty;
    // A list without rows is still written as a file, holding nothing but the UTF-16 little-endian
    // mark.
    empty.savelisttocsv((dir / "empty.csv").string());
    EXPECT_EQ(ReadBytes(dir / "empty.csv"), "\xFF\xFE");

    const std::string d = dir.string() + "/";
    TDocumentList list = ListOf({{d, "x.jp2"}});
    list.SetCell(0, job::Col_pagerange, "1");
    list.SetCell(0, job::Col_Title, "Report, 2020");
    // Keywords are saved with semicolons in place of commas, so "alpha, beta" goes out as "alpha;
    // beta" and needs no quotes, unlike the title. The subject was never set and gives the empty
    // cell between them.
    list.SetCell(0, job::Col_Keywords, "alpha, beta");
    TAnswerPrompter prompter;
    // The prompter is optional; when one is given, the saving is told to it with the full path of
    // the list.
    list.savelisttocsv((dir / "l.csv").string(), &prompter);
    EXPECT_EQ(prompter.Record().at(0).Text, "List Saved to " + (dir / "l.csv").string());
    const std::string bytes = ReadBytes(dir / "l.csv");
    EXPECT_EQ(DecodeText(bytes), d + "x.jp2,1,\"Report, 2020\",,alpha; beta\r\n");
    // After the mark comes "/" as the bytes 2F 00, low byte first. This relies on the scratch
    // folder's path being absolute.
    EXPECT_EQ(bytes.substr(0, 4), std::string("\xFF\xFE/\0", 4));
}

TEST(SavingTheList, SaveLoadSortKeepsEveryCell) {
    const auto dir = ScratchFolder();
    const std::string d = dir.string() + "/";
    // The second file has no extension. Such a name is taken from a list, while one with an
    // unknown extension is not, as notes.doc shows further down.
    TDocumentList list = ListOf({{d + "sub/", "b.jp2"}, {d, "a"}});
    const std::string longTitle(600, 'T');
    list.SetCell(0, job::Col_Title, longTitle);
    list.SetCell(0, job::Col_Subject, "say \"hi\" | there");
    list.SetCell(0, job::Col_Keywords, "alpha, beta");
    list.SetCell(0, job::Col_pagerange, "1");
    list.SetCell(1, job::Col_Title, "ünï, cödé");
    list.SetCell(1, job::Col_pagerange, "1");
    list.savelisttocsv(d + "l.csv");
    TDocumentList back;
    TAnswerPrompter prompter;
    // Reading undoes what saving did: doubled quotes become single, the bar inside quotes stays
    // text, and the semicolons of the keywords turn back into commas. The sort after it then has
    // to carry these cells along with their rows.
    back.addfilesfromlist({d + "l.csv"}, prompter);
    back.sortfilelist(TSortMode::descf);
    ASSERT_EQ(back.RowCount(), 2);
    EXPECT_EQ(back.Cell(0, job::Col_Filename), "b.jp2");
    EXPECT_EQ(back.Cell(0, job::Col_filepath), d + "sub/");
    EXPECT_EQ(back.Cell(0, job::Col_Title), longTitle);
    EXPECT_EQ(back.Cell(0, job::Col_Subject), "say \"hi\" | there");
    EXPECT_EQ(back.Cell(0, job::Col_Keywords), "alpha, beta");
    EXPECT_EQ(back.Cell(0, job::Col_NoOfPages), "1") << "JPEG 2000 rows from a list count one page";
    EXPECT_EQ(back.Cell(1, job::Col_Filename), "a");
    EXPECT_EQ(back.Cell(1, job::Col_Title), "ünï, cödé");
    EXPECT_EQ(back.Cell(1, job::Col_NoOfPages), "1");
    EXPECT_EQ(back.Cell(1, job::Col_ActualPath), "") << "list rows carry no root";
}

TEST(ListFile, RowsNeedAnExistingDocumentOfAKnownType) {
    const auto dir = ScratchFolder();
    const std::string d = dir.string() + "/";
    WriteBytes(dir / "a.jp2", "x");
    WriteBytes(dir / "notes.doc", "x");
    // The relative names are looked up in the folder of the list file, not in the current one. The
    // fourth line ends in a lone comma, which the line split leaves in the name, so it fails as a
    // name although a.jp2 exists.
    WriteBytes(dir / "l.txt", "a.jp2\nnotes.doc\nmissing.jp2\na.jp2,\n" + d + "a.jp2|3-1|T|S|k1;k2\n\n");
    TDocumentList list;
    TAnswerPrompter prompter;
    const std::vector<std::string> passedOver = list.addfilesfromlist({d + "l.txt", d + "nosuch.csv"}, prompter);
    ASSERT_EQ(list.RowCount(), 2);
    EXPECT_EQ(passedOver, (std::vector<std::string>{d + "l.txt: notes.doc: not a document name, passed over",
                                                    d + "l.txt: missing.jp2: file does not exist, passed over",
                                                    d + "l.txt: a.jp2,: not a document name, passed over"}))
        << "blank lines name nothing";
    // No range was written for this row, so it gets the whole of its single page. The other row
    // keeps "3-1" because ranges from a list are mended without the upper bound.
    EXPECT_EQ(list.Cell(0, job::Col_pagerange), "1");
    EXPECT_EQ(list.Cell(1, job::Col_pagerange), "3-1") << "pages past the end stay for the job to name";
    EXPECT_EQ(list.Cell(1, job::Col_Keywords), "k1,k2");
    // The backwards span does not stop its row from being added, so it is logged and stays out of
    // the returned lines. The log names the list, the line number and the full path.
    ASSERT_EQ(prompter.Record().size(), 1u);
    EXPECT_EQ(prompter.Record()[0].What, TAnswerPrompter::Said::Log);
    EXPECT_EQ(prompter.Record()[0].Text,
              d + "l.txt: line 5: " + d +
                  "a.jp2: page range '3-1': the span 3-1 runs backwards, its pages are taken "
                  "last first");
}

// A list's cells split at every "," and "|": a bare range followed by
// cells that read as pages gives the row those pages as its title and
// subject, which is told with the quoted form that takes them. A quoted
// range, a quoted title and a title in words are as written.
TEST(ListFile, PagesAfterABareRangeAreToldWithTheQuotedForm) {
    const auto dir = ScratchFolder();
    const std::string d = dir.string() + "/";
    WriteBytes(dir / "five.jp2", "x");
    struct Case {
        const char* Line;
        const char* Range;
        const char* Title;
        const char* Told;  // after "<list>: line 1: five.jp2: ", "" when nothing is
    } cases[] = {
        {"five.jp2,1-3,5", "1-3", "5",
         "'5' was taken as the title; write the range in quotes, \"1-3,5\", to take page 5"},
        {"five.jp2|1-3,5", "1-3", "5",
         "'5' was taken as the title; write the range in quotes, \"1-3,5\", to take page 5"},
        {"five.jp2|2|4-5|7", "2", "4-5",
         "'4-5' was taken as the title; write the range in quotes, \"2,4-5,7\", to take pages 4-5,7"},
        {"five.jp2,1-3, 5 ,Report", "1-3", " 5 ",
         "' 5 ' was taken as the title; write the range in quotes, \"1-3,5\", to take page 5"},
        {"five.jp2,\"1-3,5\"", "1-3,5", "", ""},
        {"five.jp2|\"1-3,5\"|Report", "1-3,5", "Report", ""},
        {"five.jp2,\"1-3\",2024", "1-3", "2024", ""},
        {"five.jp2,1-3,\"2024\"", "1-3", "2024", ""},
        {"five.jp2,1-3,Report 5", "1-3", "Report 5", ""},
        {"five.jp2,,5", "", "5", ""},
    };
    // In the third case the cells are range 2, title 4-5 and subject 7, and the advised form joins
    // all that read as pages: "2,4-5,7". Joining stops at the first cell in words, so ", 5
    // ,Report" adds only the 5, without its blanks, though the title keeps them. Quoting either
    // the range or the title shows it was meant, and nothing is told.
    for (const Case& c : cases) {
        WriteBytes(dir / "l.csv", c.Line);
        TDocumentList list;
        TAnswerPrompter prompter;
        const std::vector<std::string> told = list.addfilesfromlist({d + "l.csv"}, prompter);
        ASSERT_EQ(list.RowCount(), 1) << c.Line;
        // An empty Range marks the case that writes none; what the row gets instead is not checked
        // here.
        if (*c.Range) {
            EXPECT_EQ(list.Cell(0, job::Col_pagerange), c.Range) << c.Line;
        }
        EXPECT_EQ(list.Cell(0, job::Col_Title), c.Title) << c.Line;
        EXPECT_EQ(told, *c.Told ? std::vector<std::string>{d + "l.csv: line 1: five.jp2: " + c.Told}
                                : std::vector<std::string>{})
            << c.Line;
    }
}

TEST(FolderSearch, NameOrderThenSubFoldersOnlyRegularFilesLinksOnce) {
    const auto dir = ScratchFolder();
    for (const char* f : {"b.tif", "A.TIF", "c.pdf", "d.png", "sub/e.tif", "sub/deeper/f.tiff", "Sub2/g.pdf"})
        WriteBytes(dir / f, "x");
    // The pipe has a name the masks accept, so only the test for a regular file keeps it out. The
    // link made next leads from sub back to the top, and a walk that followed it would find every
    // file again and again.
    ASSERT_EQ(::mkfifo((dir / "fifo.tif").c_str(), 0600), 0);
    std::filesystem::create_directory_symlink(dir, dir / "sub" / "loop");
    const TFolderScan flat = ScanFolder(dir.string(), FilterMasks("tiffpdf"), false);
    const std::string d = dir.string() + "/";
    EXPECT_EQ(flat.Files, (std::vector<std::string>{d + "A.TIF", d + "b.tif", d + "c.pdf"}));
    EXPECT_EQ(flat.Folders, (std::vector<std::string>{d}));
    const TFolderScan deep = ScanFolder(dir.string(), FilterMasks("tif"), true);
    // The files of a folder come before those of its sub-folders, and sub is finished with deeper
    // before Sub2 begins, letter case being ignored. The "tif" filter also takes .tiff. Sub2 is
    // listed as a folder although nothing in it matches.
    EXPECT_EQ(deep.Files, (std::vector<std::string>{d + "A.TIF", d + "b.tif", d + "sub/e.tif", d + "sub/deeper/f.tiff"}));
    EXPECT_EQ(deep.Folders, (std::vector<std::string>{d, d + "sub/", d + "sub/deeper/", d + "Sub2/"}));
}

TEST(FolderSearch, HiddenFilesOnlyByADotOwnWorkFilesNever) {
    const auto dir = ScratchFolder();
    for (const char* f :
         {"a.tif", ".hidden.tif", ".folio-abc123.part", ".folio-abc123.part.groupXy12Zw", ".folioscale3-write-Ab12Cd"})
        WriteBytes(dir / f, "x");
    const std::string d = dir.string() + "/";
    struct Case {
        std::vector<std::string> masks;
        std::vector<std::string> found;
    };
    // No mask at all works like "*", and neither finds dot files. The dot has to be written out in
    // the mask: "?hidden.tif" does not reach .hidden.tif, but ".*" does. The program's own work
    // files stay out even when a mask spells their beginning.
    for (const Case& c :
         {Case{{}, {"a.tif"}}, Case{{"*"}, {"a.tif"}}, Case{{"*.tif"}, {"a.tif"}}, Case{{"?hidden.tif"}, {}},
          Case{{".*"}, {".hidden.tif"}}, Case{{".folio-*", ".folioscale3-*"}, {}}}) {
        std::vector<std::string> want;
        for (const std::string& f : c.found) want.push_back(d + f);
        EXPECT_EQ(ScanFolder(dir.string(), c.masks, false).Files, want) << ::testing::PrintToString(c.masks);
    }
}

TEST(FolderSearch, FolderLinksReplaceTheRootAsAPrefix) {
    const auto dir = ScratchFolder();
    // A sub-folder whose name repeats the root's path must keep it.
    const std::string root = (dir / "in").string();
    // The leading "/" is cut off because joining an absolute path would replace everything to its
    // left.
    WriteBytes(dir / "in" / "x" / root.substr(1) / "a.jp2", "x");
    TDocumentList list;
    TAnswerPrompter prompter;
    // The "all" filter does not take the .jp2 file, so no row is added; the folders walked through
    // are recorded even so.
    list.LoadFolders(root, "all", true, prompter);
    EXPECT_EQ(list.RowCount(), 0);
    ASSERT_EQ(list.temporglist().size(), list.folderlinks().size());
    EXPECT_EQ(list.temporglist().back(), root + "/x" + root + "/");
    EXPECT_EQ(list.folderlinks().front(), "{save||in}");
    // With a root of "/t/in", the folder "/t/in/x/t/in/" holds the root at 0 and again at 7. The
    // mark must replace the first and leave the second, or the folder's own name would be lost.
    for (std::size_t i = 0; i < list.folderlinks().size(); ++i) {
        EXPECT_EQ(list.folderlinks()[i].rfind("{save||in}", 0), 0u);
        EXPECT_EQ(list.folderlinks()[i].find("{save||in}", 1), std::string::npos) << list.folderlinks()[i];
    }
    EXPECT_EQ(prompter.Record().back().Text, "End Search .. Found 0 Files");
}

}  // namespace
}  // namespace folio::app

namespace folio::app {
namespace {

TEST(FolderSearch, ASortSetsTheOrderOfLaterSearches) {
    const auto dir = ScratchFolder();
    for (const char* f : {"a.jp2", "b.jp2", "c.jp2"}) testing::WriteBytes(dir / f, "x");
    TDocumentList list;
    TAnswerPrompter prompter;
    list.LoadFolders(dir.string(), "", false, prompter);
    list.sortfilelist(TSortMode::desc);
    // Clearing removes the rows but not the order set by the sort. The second search therefore
    // lists c.jp2 first, where a scan by itself gives names in rising order.
    list.Clear();
    list.LoadFolders(dir.string(), "", false, prompter);
    ASSERT_EQ(list.RowCount(), 3);
    EXPECT_EQ(list.Cell(0, job::Col_Filename), "c.jp2");
    EXPECT_EQ(list.Cell(2, job::Col_Filename), "a.jp2");
}

}  // namespace
}  // namespace folio::app
