// Captions and watermarks on the page view: the placeholders and their
// dates, the colour text, the random places, and the cases that leave the
// page as it was or only make it 24-bit.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "image/buffer/iebitmap.h"
#include "image/io/iedirozizio.h"
#include "image/io/ioparams.h"
#include "image/layers/iedirozizview.h"
#include "image/proc/iekernelmode.h"
#include "job/captiontext.h"
#include "job/jobfiles.h"
#include "job/jobtext.h"
#include "job/stamping.h"
#include "tests/job/jobtestrows.h"

namespace folio::job::test {
namespace {

// Stamps captions and watermarks on small in-memory pages and checks both the text work behind
// them and the pixels that result. The first tests call the token, colour and alignment functions
// directly; the later ones build a fixture with one job row and a white 1-bit page, change a few
// settings, stamp, and then look at format, layer count, pixels and log. Settings, log, failure
// count and random generator all live in the fixture's job, so a test that needs a clean start
// makes a new fixture. The last test draws the same page twice, with the reference kernels off and
// on, and compares the bytes.
TJobPage PageOfRow(std::int32_t row) {
    TJobPage page;
    page.Row = row;
    return page;
}

// Month and day names and the short formats of the C locale.
struct CTimeLocale {
    // The final 1 replaces a value that is already set. The variable stays changed for the rest of
    // the process, as nothing puts it back.
    CTimeLocale() { ::setenv("LC_ALL", "C", 1); }
};

// The table pairs each caption with its expansion. Unknown names and a brace that is never closed
// stay in the text as typed, {UseSettings} turns into nothing, and text outside the placeholders,
// including non-ASCII characters and outer spaces, passes through unchanged.
TEST(CaptionTokens, ReplacesEveryPlaceholderWithoutRegardToCase) {
    CTimeLocale c;
    JobFixture f;
    const std::int32_t row = f.Add("/nonexistent/scan{YYYY}.tif", "9", "1-9");
    TJobPage page;
    page.Row = row;
    // The numbers differ on purpose: 3 of 5 for the output and 7 of 9 for the source. A mix-up
    // between the two pairs of placeholders would show in the result.
    page.OutputNumber = 3;
    f.job.totalselectedpages = 5;
    page.Number = 7;
    // {Filename} is taken from this output path, while {OrgFilename} is taken from the path of the
    // row.
    page.Claimed = "/out/put/scan Page 0003.tif";
    const std::string exif = "2021:03:04 05:06:07";  // a Thursday
    const std::pair<std::string, std::string> cases[] = {
        {"Page {PageNo} of {TotalPages}", "Page 3 of 5"},
        {"Page {pageno} of {TOTALPAGES}", "Page 3 of 5"},
        {"{OrgPageNo}/{OrgTotalPages}", "7/9"},
        {"{Filename}|{FilenameNoExt}", "scan Page 0003.tif|scan Page 0003"},
        // The source's own {YYYY} is replaced too: it comes later in the table.
        {"{OrgFilename}|{OrgFilenameNoExt}", "scan2021.tif|scan2021"},
        {"a{UseSettings}b", "ab"},
        {"{YYYY}-{YY}-{MM}-{DD} {HH}:{NN}:{SS}", "2021-21-03-04 05:06:07"},
        {"{MMMM} {MMM} {DDDD} {DDD}", "March Mar Thursday Thu"},
        {"{Date}|{DateTime}", "03/04/21|03/04/21 05:06"},
        {"{YYY} {Nope} {PageNo", "{YYY} {Nope} {PageNo"},
        {"Seite {PageNo} – 頁 ÄÖ", "Seite 3 – 頁 ÄÖ"},
        {"  spaced\t", "  spaced\t"},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(expandcaptiontokens(f.job, page, text, exif), want) << text;
    // With trimming on, the leading spaces and the trailing tab, carriage return and line feed go,
    // but the space between the words stays. The last table row shows that without this setting
    // outer white space is kept.
    f.settings.SetText("texttrimspacing", "true");
    EXPECT_EQ(expandcaptiontokens(f.job, page, "  spaced {PageNo}\t\r\n", exif), "spaced 3");
}

// The source file gets a known modification time, and every unusable date text must then lead to
// that time and to its weekday.
TEST(CaptionTokens, DateThatIsNoValidExifDateIsTheSourceModificationTime) {
    CTimeLocale c;
    TempFolder dir;
    JobFixture f;
    const std::string path = dir.Path() + "/a.tif";
    // The unnamed stream closes at the end of this statement. The file is therefore complete
    // before its times are set, and no later write can move the modification time.
    std::ofstream(path) << "x";
    std::tm local{};
    // tm_year counts from 1900 and tm_mon from 0, so 119 and 11 mean December 2019.
    local.tm_year = 2019 - 1900, local.tm_mon = 11, local.tm_mday = 31;
    local.tm_hour = 23, local.tm_min = 59, local.tm_sec = 58;
    // A negative value leaves it to mktime to find out whether summer time applies at that local
    // time.
    local.tm_isdst = -1;
    TFileTimes times;
    times.Modification.tv_sec = times.Access.tv_sec = ::mktime(&local);
    // If the times cannot be set, the file keeps its creation time and every comparison below
    // would fail for the wrong reason, so the test stops here.
    ASSERT_TRUE(ApplyFileTimes(path, times));
    const std::int32_t row = f.Add(path, "1", "1");
    // The texts fail in different ways: all zeros, empty, 29 February in a year that is no leap
    // year, hour 25, and dashes with no time of day. The lower-case {ss} in the caption is matched
    // like {SS}.
    for (std::string exif : {"0000:00:00 00:00:00", "", "2021:02:29 10:00:00", "2021:03:04 25:00:00", "2021-03-04"})
        EXPECT_EQ(expandcaptiontokens(f.job, PageOfRow(row), "{YYYY}{MM}{DD}{HH}{NN}{ss} {DDDD}", exif), "20191231235958 Tuesday")
            << exif;
}

TEST(CaptionColour, HashAndSixHexDigitsOnly) {
    // The text names red first, while the colour value holds red in its lowest byte, so the bytes
    // swap ends: FF FF FE becomes 0xFEFFFF, and below 0a 1B 2c becomes 0x2C1B0A.
    EXPECT_EQ(htmltocolor("#FFFFFE"), ie::TColor{0xFEFFFF});
    EXPECT_EQ(htmltocolor("#0a1B2c"), ie::TColor{0x2C1B0A});
    EXPECT_EQ(htmltocolor("#000000"), ie::TColor{0});
    // The list includes texts that a lenient number parser would accept, such as a sign after the
    // hash or a space before it. Three-digit shorthand and a seventh digit are refused as well.
    for (std::string_view bad : {"", "#", "#FFF", "FFFFFF", "#FFFFFF0", "#GG0000", " #000000", "#-12345", "$000000"})
        EXPECT_FALSE(htmltocolor(bad).has_value()) << bad;
}

TEST(CaptionPlace, RandomPlacesComeFromTheSeededGenerator) {
    JobFixture f;
    const std::set<std::string> nine = {"Top Left",      "Top Middle",   "Top Right",
                                        "Center Left",   "Center Middle", "Center Right",
                                        "Bottom Left",   "Bottom Middle", "Bottom Right"};
    const std::set<std::string> corners = {"Top Left", "Top Right", "Bottom Left", "Bottom Right"};
    // Every call sets the place and seeds the generator again, so a sequence depends on its two
    // arguments only and not on the draws made before it.
    auto draw = [&](const std::string& place, std::uint64_t seed) {
        f.settings.SetText("textalignment", place);
        f.job.placerandom.seed(seed);
        std::vector<std::string> seen;
        // 200 draws leave almost no chance that one of nine places is missed, and with a fixed
        // seed the outcome does not vary from run to run for a given generator.
        for (int i = 0; i < 200; ++i) seen.push_back(resolvetextalignment(f.job));
        return seen;
    };
    const auto random = draw("Random", 7);
    EXPECT_EQ(std::set<std::string>(random.begin(), random.end()), nine);
    // The same seed must repeat the whole sequence, and the next line shows that another seed
    // changes it.
    EXPECT_EQ(draw("Random", 7), random);
    EXPECT_NE(draw("Random", 8), random);
    const auto some = draw("Random Corners", 7);
    EXPECT_EQ(std::set<std::string>(some.begin(), some.end()), corners);
    // Other names come back unchanged. Lower-case "random" is among them, so the match for the
    // random places depends on case.
    for (std::string fixed : {"None", "Top Left", "Diagonal", "Vertical Left TopDown", "random"})
        EXPECT_EQ(draw(fixed, 1).front(), fixed);
}

// A white gray page of w x h in the view.
void WhitePage(ie::TDirozIzView& view, std::int32_t w, std::int32_t h, ie::TIEPixelFormat format) {
    // Allocating replaces the page the view held before, which lets a test call this again for
    // another size or format.
    view.IEBitmap()->Allocate(w, h, format);
    view.IEBitmap()->Fill(255.0);
    view.Update();
}

// Counts the pixels that are not pure white. GetPixels hands back red, green and blue for 1-bit
// pages too, so the count can be used before and after a page turns 24-bit.
std::int64_t NonWhite(ie::TDirozIzView& view) {
    ie::TIEBitmap* b = view.IEBitmap();
    std::int64_t n = 0;
    for (std::int32_t y = 0; y < b->Height(); ++y)
        for (std::int32_t x = 0; x < b->Width(); ++x) {
            const ie::TRGB p = b->GetPixels(x, y);
            // The comparison yields 0 or 1, so a pixel counts once however many of its channels
            // differ.
            n += p.r != 255 || p.g != 255 || p.b != 255;
        }
    return n;
}

// A job with one row and a page ready for a caption at the top left. Tests override single
// settings after construction; the values set here are what they get otherwise.
struct StampFixture : JobFixture {
    ie::TDirozIzView page;
    std::int32_t row = 0;
    StampFixture() {
        row = Add("/nonexistent/a.tif", "1", "1");
        settings.SetText("textcaption", "Hello {PageNo}");
        settings.SetText("textfont", "DejaVu Sans");
        settings.SetText("textsize", "20");
        settings.SetText("textalignment", "Top Left");
        // The page starts as 1-bit, so a change to ie24RGB shows that a stamp was merged, even one
        // that left no visible mark.
        WhitePage(page, 120, 40, ie::ie1g);
    }
};

TEST(StampCaption, NoneLeavesThePageAsItIs) {
    StampFixture f;
    f.settings.SetText("textalignment", "None");
    // White is the colour that a real stamp writes back as #FFFFFE. Finding it unchanged below
    // shows that the stamping stopped before it dealt with the colour.
    f.settings.SetText("textcolor", "#FFFFFF");
    stamptextcaption(f.job, f.page, PageOfRow(f.row));
    EXPECT_EQ(f.page.LayersCount(), 1);
    EXPECT_EQ(f.page.IEBitmap()->PixelFormat(), ie::ie1g);
    EXPECT_EQ(f.settings.Text("textcolor"), "#FFFFFF");
    EXPECT_TRUE(f.job.Log().empty());
}

// Transparency 100 still goes through the merge, so the page changes format without a visible
// pixel changing. The size has to stay 120 x 40, and a single layer must be left.
TEST(StampCaption, OneBitPageBecomesRgbWithTheTextEvenWhenFullyTransparent) {
    for (std::string transparency : {"0", "100"}) {
        SCOPED_TRACE(transparency);
        StampFixture f;
        f.settings.SetText("texttransparency", transparency);
        stamptextcaption(f.job, f.page, PageOfRow(f.row));
        EXPECT_EQ(f.page.LayersCount(), 1);
        EXPECT_EQ(f.page.IEBitmap()->PixelFormat(), ie::ie24RGB);
        EXPECT_EQ(f.page.IEBitmap()->Width(), 120);
        EXPECT_EQ(f.page.IEBitmap()->Height(), 40);
        if (transparency == "100") EXPECT_EQ(NonWhite(f.page), 0);
        else EXPECT_GT(NonWhite(f.page), 20);
    }
}

TEST(StampCaption, PureWhiteIsWrittenBackAsFFFFFEAndABadColourDrawsBlackWithOneLine) {
    StampFixture f;
    f.settings.SetText("textcolor", "#FFFFFF");
    // Stamping changes the stored setting itself, not just the colour it draws with, and does so
    // without a log line.
    stamptextcaption(f.job, f.page, PageOfRow(f.row));
    EXPECT_EQ(f.settings.Text("textcolor"), "#FFFFFE");
    EXPECT_TRUE(f.job.Log().empty());

    // A second fixture gives the bad colour its own page, settings and log, so the single line
    // counted below cannot come from the first stamp.
    StampFixture g;
    g.settings.SetText("textcolor", "navy");
    stamptextcaption(g.job, g.page, PageOfRow(g.row));
    // The next line reads the first entry, so the count has to be asserted and not merely
    // expected.
    ASSERT_EQ(g.job.Log().size(), 1u);
    EXPECT_NE(g.job.Log().front().find("\"navy\""), std::string::npos) << g.job.Log().front();
    ie::TIEBitmap* b = g.page.IEBitmap();
    // One pixel with all three channels at 0 is enough to show that the unreadable colour fell
    // back to black and that text was still drawn.
    bool black = false;
    for (std::int32_t y = 0; y < b->Height() && !black; ++y)
        for (std::int32_t x = 0; x < b->Width(); ++x) {
            const ie::TRGB p = b->GetPixels(x, y);
            if (p.r == 0 && p.g == 0 && p.b == 0) black = true;
        }
    EXPECT_TRUE(black);
}

TEST(StampCaption, EmptyTextAndAZeroSizeStillMergeThePage) {
    StampFixture f;
    f.settings.SetText("textcaption", "");
    f.settings.SetText("textsize", "0");
    f.settings.SetText("textalignment", "Bottom Right");
    // The shadow is on as well, so the empty caption must leave no trace of a shadow either.
    f.settings.SetText("textdropshadow", "true");
    stamptextcaption(f.job, f.page, PageOfRow(f.row));
    EXPECT_EQ(f.page.IEBitmap()->PixelFormat(), ie::ie24RGB);
    EXPECT_EQ(NonWhite(f.page), 0);
}

TEST(StampWatermark, PicturesThatCannotBeStampedLeaveThePageAsItIs) {
    TempFolder dir;
    // A 1 x 1 picture, a file that is no picture, a folder and a missing file.
    ie::TDirozIzView tiny;
    // A valid picture that can be loaded, yet at 1 x 1 it is treated like the unreadable files:
    // the page stays as it is and an error is logged.
    tiny.IEBitmap()->Allocate(1, 1, 0x000000, 255);
    tiny.IO().SaveToFile(dir.Path() + "/tiny.png", 0);
    std::ofstream(dir.Path() + "/junk.png") << "not a picture";
    // The list ends with an empty name, the one case that must leave the log empty. The folder's
    // own path stands for a name that exists but is no file.
    for (std::string file : {dir.Path() + "/tiny.png", dir.Path() + "/junk.png", dir.Path(),
                             dir.Path() + "/missing.png", std::string()}) {
        SCOPED_TRACE(file);
        StampFixture f;
        f.settings.SetText("watermarkalignment", "Center Middle");
        f.settings.SetText("watermarkfile", file);
        stampwatermark(f.job, f.page);
        // Stamping twice on one job stands for two pages. The log must still hold one line and the
        // failure count must still be 1.
        stampwatermark(f.job, f.page);
        EXPECT_EQ(f.page.LayersCount(), 1);
        EXPECT_EQ(f.page.IEBitmap()->PixelFormat(), ie::ie1g);
        // A named picture that cannot be used is told once, however many
        // pages it was meant for; no name is no watermark.
        if (file.empty()) {
            EXPECT_TRUE(f.job.Log().empty());
        } else {
            ASSERT_EQ(f.job.Log().size(), 1u);
            // rfind with start position 0 can match only at the beginning, so this checks the
            // prefix and leaves the reason after the colon open.
            EXPECT_EQ(f.job.Log()[0].rfind("Error Loading watermark " + file + ": ", 0), 0u) << f.job.Log()[0];
            EXPECT_EQ(f.job.failures, 1);
        }
    }
}

TEST(StampWatermark, FullTransparencyOnlyMakesThePageRgb) {
    TempFolder dir;
    ie::TDirozIzView mark;
    // An opaque 30 x 10 mark in a colour other than white, so every pixel it covers adds to the
    // count: 30 * 10 = 300.
    mark.IEBitmap()->Allocate(30, 10, 0x0000FF, 255);
    const std::string file = dir.Path() + "/mark.png";
    mark.IO().SaveToFile(file, 0);
    for (std::string place : {"None", "Bottom Right"}) {
        SCOPED_TRACE(place);
        StampFixture f;
        f.settings.SetText("watermarkalignment", place);
        f.settings.SetText("watermarkfile", file);
        // The scale runs from 0 for a solid mark to 100 for an invisible one.
        f.settings.SetText("watermarktransparency", "100");
        stampwatermark(f.job, f.page);
        // With place "None" nothing is merged and the page stays 1-bit; an invisible mark at a
        // real place still turns it into 24-bit.
        EXPECT_EQ(f.page.IEBitmap()->PixelFormat(), place == "None" ? ie::ie1g : ie::ie24RGB);
        if (place != "None") {
            // Written 24-bit unless the output depth is set later.
            EXPECT_EQ(f.page.IO().Params().SamplesPerPixel(), 3);
            EXPECT_EQ(f.page.IO().Params().BitsPerSample(), 8);
        }
        EXPECT_EQ(NonWhite(f.page), 0);
        // The same page is stamped again with a solid mark. All 300 pixels must appear, so the
        // mark lies wholly on the 120 x 40 page at its own size; with "None" the count stays 0.
        f.settings.SetText("watermarktransparency", "0");
        stampwatermark(f.job, f.page);
        EXPECT_EQ(NonWhite(f.page), place == "None" ? 0 : 300);
    }
}

// Every pixel byte, the format and the size of the view's page.
std::vector<std::uint8_t> PageBytes(ie::TDirozIzView& view) {
    ie::TIEBitmap* b = view.IEBitmap();
    // The format comes first, so two pages that differ in format do not compare equal even if
    // their pixel bytes happen to match.
    std::vector<std::uint8_t> bytes{static_cast<std::uint8_t>(b->PixelFormat())};
    // Bits are rounded up to whole bytes, which leaves out any padding at the end of a row. A page
    // 150 wide gives (150 + 7) / 8 = 19 bytes at 1 bit and 450 at 24 bits. The 64-bit width keeps
    // the product from overflowing.
    const auto rowBytes = static_cast<std::size_t>((std::int64_t{b->Width()} * b->BitCount() + 7) / 8);
    for (std::int32_t y = 0; y < b->Height(); ++y) {
        const std::uint8_t* row = b->GetScanLine(y);
        bytes.insert(bytes.end(), row, row + rowBytes);
    }
    // Just the low byte of each number is kept, which is enough for the sizes used here, 150 and
    // 90.
    for (const std::int32_t v : {b->Width(), b->Height(), view.LayersCount()}) bytes.push_back(static_cast<std::uint8_t>(v));
    return bytes;
}

// The caption drawn around its text and merged only where the layer shows
// gives the page the whole-page drawing and merge give, byte for byte, at
// every place and in every style, on 1-bit and colour pages, with and
// without a watermark after it.
TEST(StampCaption, ThePartialDrawingAndMergeGiveTheWholePagesBytes) {
    TempFolder dir;
    ie::TDirozIzView mark;
    mark.IEBitmap()->Allocate(40, 16, 0x3080F0, 255);
    // One part of the mark becomes half transparent and the rest stays opaque, so merging it
    // covers blended pixels as well as replaced ones.
    mark.IEBitmap()->AlphaChannel()->FillRect(0, 0, 19, 15, 128);
    const std::string file = dir.Path() + "/mark.png";
    mark.IO().SaveToFile(file, 0);
    struct TStyle {
        const char* item;
        const char* value;
    };
    // The first entry repeats the fixture's own size and so stands for the plain style. Others
    // reach the edges: size 0, size 70 on a page 90 high, a padding of 400 on a page 150 wide, and
    // an empty caption.
    const TStyle styles[] = {{"textsize", "20"},          {"textbold", "true"},        {"textitalic", "true"},
                             {"textdropshadow", "true"},  {"texttransparency", "40"},  {"textcolor", "#FFFFFF"},
                             {"textxpad", "-15"},         {"textypad", "12"},          {"textsize", "0"},
                             {"textsize", "70"},          {"textxpad", "400"},         {"textcaption", ""}};
    const char* places[] = {"Top Left",     "Top Middle",    "Top Right",      "Center Left",
                            "Center Middle", "Center Right", "Bottom Left",    "Bottom Middle",
                            "Bottom Right",  "Diagonal",     "Random",         "Vertical Left BottomUp",
                            "Vertical Left TopDown", "Vertical Right BottomUp", "Vertical Right TopDown"};
    struct TReference {
        // The reference kernels are switched on for the lifetime of this object. Tying them to a
        // destructor turns them off again on every way out, so the next ordinary run is not drawn
        // with them.
        TReference() { ie::IESetReferenceKernels(true); }
        ~TReference() { ie::IESetReferenceKernels(false); }
    };
    // Every place in the plain style, every style at a corner and turned.
    struct TCase {
        const char* place;
        TStyle style;
    };
    // 15 places in the plain style plus 12 styles at two places give 39 cases for each page
    // format.
    std::vector<TCase> cases;
    for (const char* place : places) cases.push_back({place, styles[0]});
    for (const TStyle& style : styles)
        for (const char* place : {"Bottom Right", "Diagonal"}) cases.push_back({place, style});
    bool watermark = false;
    for (const ie::TIEPixelFormat format : {ie::ie1g, ie::ie24RGB})
        for (const auto& [place, style] : cases) {
            // The watermark alternates from case to case. As 39 is odd, the second format starts
            // on the other beat, so each case runs with a watermark in one format and without it
            // in the other.
            watermark = !watermark;
            SCOPED_TRACE(std::string(place) + " " + style.item + "=" + style.value +
                         (format == ie::ie1g ? " 1-bit" : " 24-bit") + (watermark ? " watermark" : ""));
            std::vector<std::uint8_t> pages[2];
            for (const bool reference : {false, true}) {
                // Each run gets its own fixture, because stamping can change the settings, the log
                // and the generator; sharing one would let the first run affect the second.
                StampFixture f;
                // Replaces the fixture's small page with one of 150 x 90 in the format under test.
                WhitePage(f.page, 150, 90, format);
                ie::TIEBitmap* b = f.page.IEBitmap();
                // Sets every fifth pixel of a row, with a start that shifts from row to row: 0, 2,
                // 4, 1, 3. An area wrongly merged or skipped is then likely to show, which it
                // might not on a plain white page.
                for (std::int32_t y = 0; y < 90; ++y)
                    for (std::int32_t x = (y * 7) % 5; x < 150; x += 5)
                        b->SetPixels(x, y, ie::TRGB{static_cast<std::uint8_t>(x), 0, static_cast<std::uint8_t>(y)});
                f.page.Update();
                f.settings.SetText("textalignment", place);
                f.settings.SetText(style.item, style.value);
                // The watermark is set up in every case, used or not, so that the call further
                // down is the one difference between the two kinds.
                f.settings.SetText("watermarkalignment", "Bottom Right");
                f.settings.SetText("watermarkxpadding", "-9");
                f.settings.SetText("watermarkfile", file);
                // Both runs start from the same seed. Otherwise the "Random" place could differ
                // between them and the pages would not be comparable.
                f.job.placerandom.seed(3);
                std::unique_ptr<TReference> ref;
                // Switched on only after the page has been filled, so the reference kernels affect
                // the stamping and not the starting picture.
                if (reference) ref = std::make_unique<TReference>();
                stamptextcaption(f.job, f.page, PageOfRow(f.row));
                if (watermark) stampwatermark(f.job, f.page);
                // Slot 0 holds the partial drawing and slot 1 the reference.
                pages[reference ? 1 : 0] = PageBytes(f.page);
            }
            ASSERT_EQ(pages[0], pages[1]);
        }
}

}  // namespace
}  // namespace folio::job::test
