/*
 * Builds the Markdown reference of the settings profile: one table for each group of elements,
 * then one of placeholders. The descriptions and modes come from constant tables here, the kinds,
 * ranges, choices and defaults from the job tables and a fresh TShellSettings. ProfileElementTable
 * walks the profile's entries, finds the item behind each, fetches its words through AboutOf and
 * ModesOf and has Label, Kind, Choices and Default fill the other columns. Where the settings and
 * the descriptions do not match up, it throws std::runtime_error instead of returning an
 * incomplete reference.
 */
#include "tools/shellprobe/profiletable.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "app/core/settingsstore.h"
#include "job/jobsettingstable.h"
#include "job/jobtext.h"
#include "job/outputmode.h"
#include "job/settingvalues.h"

namespace folio::probe {
namespace {

using folio::job::TSettingsItemDef;

// The reference's groups, in the order it shows them.
enum TGroup : std::uint8_t { gOutput, gPages, gColour, gCaptions, gPDF, gTIFF, gCount };
// Indexed by TGroup, so the titles must keep the enum's order. gCount is no group; it gives the
// size of this array and of the row lists in ProfileElementTable.
constexpr std::string_view kGroupTitles[gCount] = {
    "Output and names", "Pages and resizing", "Colour", "Captions and watermarks", "PDF", "TIFF",
};

// What each element does, in one sentence, and to which modes it applies;
// rows stand in the order of their group's table.
struct TAbout {
    // Compared with the settings item's name without regard to letter case.
    std::string_view Item;
    // Chooses the table the row is printed in and, for an item kModes does not name, the modes
    // shown for it.
    TGroup Group;
    // Goes into a table cell as it stands, so its backticks act as Markdown, and a vertical bar in
    // it would start a new cell.
    std::string_view Does;
};
// A row's position is also its sort key: ProfileElementTable orders the rows of a group by their
// distance from the start of this array. Moving a row within its group moves it in the printed
// table. An item with several profile entries needs one row only, since each of its entries finds
// the same one.
constexpr TAbout kAbout[] = {
    {"imageformat", gOutput, "The output mode: which files the run writes (the README's table of modes)."},
    {"savein", gOutput,
     "The folder the outputs go to; `[source folder]` writes each beside its document. `output=DIR` wins."},
    {"savetoorginalfolder", gOutput,
     "Checked, each output goes beside its document (Save In shows "
     "`[source folder]`)."},
    {"saveinfolder", gOutput,
     "The Save In folder put aside while Save to Original Folder is checked; a profile "
     "never sets it."},
    {"keep_structure", gOutput,
     "Checked, the sub-folders a `recursive` search went through are made again under "
     "Save In."},
    {"extracttoownfolder", gOutput, "Checked, the Extract modes put a document's outputs in a folder of its name."},
    {"multitifffilename", gOutput,
     "The merge modes' file name; `{OrgFirstFilename}` and `{OrgLastFilename}` name "
     "it after the first or last document, and are its only placeholders: any other (`{YYYY}`) is written "
     "as it stands, told as a note. `mergedfilename=NAME` wins."},
    {"taggedsuffix", gOutput, "Added to the document's name in the one-file-per-document modes (`NAME_new.tif`)."},
    {"taggedprefix", gOutput, "Put before a TIFF output's name when a file of that name is there already."},
    {"singlepagetiffnameformat", gOutput,
     "The name of each page's file in the single-page modes, with the placeholders below; a document of one "
     "page keeps its own name."},
    {"zeropadding", gOutput, "The digits `{PageNo}` and `{TotalPages}` are padded to in single-page names."},
    {"Pagetextname", gOutput,
     "The word before one page's number when a one-file output holds some pages of a "
     "document (`NAME_new Page 0002.tif`)."},
    {"Pagestextname", gOutput, "The word before a page range in the same case (`NAME_new Pages 0001-0003.tif`)."},
    {"useorgfileext", gOutput,
     "Checked, an output of its source's format keeps the source's extension (`.TIFF`, `.jpeg`)."},
    {"tiffext", gOutput, "The extension of TIFF outputs that do not keep their source's."},
    {"jpgext", gOutput, "The extension of JPEG outputs that do not keep their source's."},
    {"retainorgdatetime", gOutput, "Checked, each output takes its source's file times."},
    {"jpegquality", gOutput,
     "The quality of JPEG outputs and of JPEG-compressed TIFF pages, in percent; for PNG outputs its tenth is "
     "the compression level."},
    {"progressivejpeg", gOutput, "Checked, JPEG outputs are progressive."},
    {"copyrighttag", gOutput, "Written as the EXIF copyright of raster outputs (not PDF)."},
    {"keepiptcheader", gOutput, "Checked, raster outputs keep their source's IPTC data; unchecked, it is left out."},
    {"ImageOrientation", gPages, "Turns or flips every page, in every mode but text."},
    {"resizingmethod", gPages,
     "How pages are resized: to a box, by a percentage or a factor, or to a paper; \"By Paper Size\" "
     "sizes only PDF pages written to a PDF mode, raster pages keep their size."},
    {"maxwidth", gPages,
     "The box's width for Downsize by Pixels: pixels on raster pages, points on PDF pages "
     "in a PDF mode; 0 leaves the width."},
    {"maxheight", gPages, "The box's height, likewise."},
    {"keepratioaspect", gPages, "Checked, Downsize by Pixels keeps each raster page's proportions inside the box."},
    {"percentage", gPages, "The size in percent for By Percentage."},
    {"samplingmethod", gPages, "The filter raster pages are resampled with."},
    {"papersize", gPages, "The paper of By Paper Size (PDF pages in a PDF mode only)."},
    {"pdforientation", gPages, "The paper's orientation for By Paper Size."},
    {"dotsperinch", gPages,
     "The resolution PDF pages are rendered at for raster outputs, and the resolution of every page a TIFF mode "
     "writes, scans and photos included."},
    {"sharpen", gPages, "Sharpens every raster page, in every mode but text (not PDF pages written to a PDF mode)."},
    {"colordepth", gColour, "The TIFF modes' colour depth; it does nothing in the other modes (the run says so)."},
    {"grayscale", gColour,
     "Checked, every raster page becomes 8-bit gray, in every mode but text (not PDF pages written to a "
     "PDF mode)."},
    {"textcaption", gCaptions, "The caption's text, with the placeholders below; empty, no caption."},
    {"textalignment", gCaptions, "Where the caption stands; \"None\" draws no caption."},
    {"textat", gCaptions,
     "The pages that get the caption; left out, the settings' value stays (initially "
     "none: no caption)."},
    {"textfont", gCaptions, "The caption's font, by its family name."},
    {"textsize", gCaptions, "The caption's size: pixels on the pages of raster outputs, points in PDF outputs."},
    {"textcolor", gCaptions, "The caption's colour."},
    {"textbold", gCaptions, "Checked, the caption is bold."},
    {"textitalic", gCaptions, "Checked, the caption is italic."},
    {"textdropshadow", gCaptions, "Checked, the caption casts a shadow on raster pages."},
    {"texttrimspacing", gCaptions, "Checked, spaces at the ends of the caption are dropped."},
    {"textxpad", gCaptions,
     "Moves the caption right from its place (left when negative): pixels on raster "
     "pages, points on PDF pages."},
    {"textypad", gCaptions, "Moves the caption down from its place (up when negative), likewise."},
    {"texttransparency", gCaptions, "The caption's transparency in percent; 0 is opaque."},
    {"watermarkfile", gCaptions, "The picture drawn on chosen pages; empty, no watermark."},
    {"watermarkalignment", gCaptions, "Where the watermark stands; \"None\" draws none."},
    {"watermarkat", gCaptions, "The pages that get the watermark."},
    {"watermarkxpadding", gCaptions, "Moves the watermark right from its place, as the caption's padding does."},
    {"watermarkypadding", gCaptions, "Moves the watermark down from its place."},
    {"watermarktransparency", gCaptions, "The watermark's transparency in percent; 0 is opaque."},
    {"PDFCompression", gPDF, "Shown as the PDF group's heading; it changes nothing."},
    {"pdfimageformat", gPDF,
     "How raster pages are coded in PDF outputs; the TIFF entries code bilevel pages as fax and store others "
     "uncompressed; empty is lossless (as PNG)."},
    {"pdfjpegquality", gPDF, "The quality of JPEG-coded pages in PDF outputs, in percent."},
    {"pdfallowprinting", gPDF,
     "Checked, readers may print; a PDF output is protected unless all three \"allow\" elements are checked "
     "and no password is given."},
    {"pdfallowcopy", gPDF, "Checked, readers may copy text and pictures."},
    {"pdfallowediting", gPDF, "Checked, readers may change the document, its notes and its form fields."},
    {"pdfownerpassword", gPDF,
     "The password that lifts the protection; empty on a protected PDF, a random one nobody knows."},
    {"pdfuserpassword", gPDF, "The password needed to open PDF outputs; empty, anyone opens them."},
    {"pdfencryptionlevel", gPDF, "The protection's cipher and key length, for protected PDF outputs."},
    {"pdfauthorname", gPDF, "The author of PDF outputs, and the EXIF artist of raster outputs."},
    {"pdfflattenform", gPDF, "Checked, the form fields of PDF pages in a PDF mode become part of the page."},
    {"tiffcompression", gTIFF,
     "How the TIFF modes compress pages; \"As Is\" keeps a TIFF page's own (G4 where it is unknown) and "
     "gives pages of other documents (JPEG, PNG, BMP, PDF) PackBits; \"Mixed Mode\" chooses by the page's "
     "colours."},
    {"tiffcolorspace", gTIFF, "The colour space of TIFF pages; \"As Is\" keeps the page's."},
    {"tiffjpegcolorspace", gTIFF, "The colour space of JPEG-compressed TIFF pages."},
    {"tiffzip", gTIFF, "The effort of ZIP and Deflate compression in TIFF pages."},
    {"tiffcompressionbw", gTIFF, "Mixed Mode's compression of gray and bilevel pages."},
    {"tiffbwcolordepth", gTIFF, "Mixed Mode's depth for gray and bilevel pages."},
    {"tiffcompressioncolor", gTIFF, "Mixed Mode's compression of colour pages."},
    {"tiffcolorcolordepth", gTIFF, "Mixed Mode's depth for colour pages."},
};

// The output modes each element acts in; by its group unless named here.
struct TModes {
    // Item is compared letter for letter with the settings item's name, unlike the names in
    // kAbout, so its capitals count, as in "Pagetextname".
    std::string_view Item, Modes;
};
// These texts are shared by several rows or by the defaults in ModesOf, so that equal sets of
// modes read the same in the table.
constexpr std::string_view kAllModes = "all", kAllButText = "all but text";
constexpr std::string_view kOneFile = "one file per document (TIFF, PDF, text)";
constexpr std::string_view kSinglePage = "single pages (TIFF, PDF, JPEG, PNG, BMP)";
constexpr std::string_view kRaster = "TIFF, JPEG, PNG, BMP";
// Only exceptions stand here. "taggedprefix", for one, belongs to gOutput and would read "all"
// without its row; "PDFCompression" would read "PDF" where "none" is meant. A new element that
// acts in its group's usual modes needs no row.
constexpr TModes kModes[] = {
    {"extracttoownfolder", "all but the merges"},
    {"multitifffilename", "the two merges (TIFF, PDF)"},
    {"taggedsuffix", kOneFile},
    {"taggedprefix", "TIFF"},
    {"singlepagetiffnameformat", kSinglePage},
    {"zeropadding", kSinglePage},
    {"Pagetextname", kOneFile},
    {"Pagestextname", kOneFile},
    {"useorgfileext", kAllButText},
    {"tiffext", "TIFF"},
    {"jpgext", "JPEG"},
    {"jpegquality", "JPEG, PNG, TIFF (JPEG compression)"},
    {"progressivejpeg", "JPEG"},
    {"copyrighttag", kRaster},
    {"keepiptcheader", kRaster},
    {"papersize", "PDF (PDF pages, with By Paper Size)"},
    {"pdforientation", "PDF (PDF pages, with By Paper Size)"},
    {"dotsperinch", "all but text (in PDF: PDF pages rendered only)"},
    {"colordepth", "TIFF"},
    {"pdfauthorname", "all but text (PDF: author; others: EXIF artist)"},
    {"PDFCompression", "none"},
};

// A row in kModes wins over the group: "dotsperinch" gets its own text, while "sharpen", of the
// same group, has no row and gets "all but text".
std::string_view ModesOf(std::string_view item, TGroup group) {
    for (const TModes& m : kModes)
        if (m.Item == item) return m.Modes;
    // The pages, colour and captions groups share the default branch, and so would a group added
    // to the enum without a case here.
    switch (group) {
        case gOutput: return kAllModes;
        case gPDF: return "PDF";
        case gTIFF: return "TIFF";
        default: return kAllButText;
    }
}

// Returns a reference into kAbout and not a copy, because the caller works out the row's position
// from its address.
const TAbout& AboutOf(const TSettingsItemDef& d) {
    for (const TAbout& a : kAbout)
        if (job::LowerAscii(a.Item) == job::LowerAscii(d.Name)) return a;
    // A settings item without a description stops the whole reference, so adding a profile element
    // means adding a row to kAbout as well.
    throw std::runtime_error("the settings item " + std::string(d.Name) +
                             " says nowhere what it does: add it to the profile reference");
}

// What each placeholder gives, where it may stand. Every placeholder the
// caption's list offers must be here.
struct TPlaceholder {
    // Where is both the text of the table's first column and the key Described searches by, so its
    // spelling must agree with the pairs checked in ProfileElementTable.
    std::string_view Where, Name, Gives;
};
// Printed in this order. Name is compared as a whole, so a row that joins several names, like the
// date parts of single-page names, cannot match any one of them; a placeholder that gets checked,
// in a caption or a merged name, needs a row to itself.
constexpr TPlaceholder kPlaceholders[] = {
    {"caption", "{PageNo}", "the page's number in its output (in the merge modes, in the whole run)"},
    {"caption", "{TotalPages}",
     "the pages of its output: the run's in the merge modes, the document's chosen pages in the "
     "one-file-per-document modes, 1 in the single-page modes"},
    {"caption", "{OrgPageNo}", "the page's number in its source"},
    {"caption", "{OrgTotalPages}", "the pages of its source"},
    {"caption", "{Filename}", "the output file's name (`report_new.tif`)"},
    {"caption", "{FilenameNoExt}", "the output file's name without its extension"},
    {"caption", "{OrgFilename}", "the source's file name (`report.tif`)"},
    {"caption", "{OrgFilenameNoExt}", "the source's file name without its extension"},
    {"caption", "{Date}", "the date, in the locale's short form"},
    {"caption", "{DateTime}", "the date and time, in the locale's short forms"},
    {"caption", "{YYYY}", "the year, four digits"},
    {"caption", "{YY}", "the year, two digits"},
    {"caption", "{MMMM}", "the month's name"},
    {"caption", "{MMM}", "the month's short name"},
    {"caption", "{MM}", "the month, two digits"},
    {"caption", "{DDDD}", "the weekday's name"},
    {"caption", "{DDD}", "the weekday's short name"},
    {"caption", "{DD}", "the day of the month, two digits"},
    {"caption", "{HH}", "the hour, 00 to 23"},
    {"caption", "{NN}", "the minutes"},
    {"caption", "{SS}", "the seconds"},
    {"single-page name", "{Filename}", "the document's name without its extension"},
    {"single-page name", "{FilenameNoExt}", "the same"},
    {"single-page name", "{PageNo}", "the page's number, padded with zeros to `zeropadding.Value` digits"},
    {"single-page name", "{TotalPages}", "the document's pages, padded likewise"},
    {"single-page name", "{Subfolder}", "the name of the document's folder"},
    {"single-page name", "{YYYY}, {YY}, {MMMM}, {MMM}, {MM}, {DDDD}, {DDD}, {DD}", "the date's parts, as in captions"},
    {"merged name", "{OrgFirstFilename}", "the first document's name without its extension"},
    {"merged name", "{OrgLastFilename}", "the last document's name without its extension"},
};

// Every "{...}" that a list offers, in the order offered.
std::vector<std::string> OfferedPlaceholders(const TSettingsItemDef& d) {
    // A placeholder offered by several choices is listed once for each; that does no harm, as the
    // caller only looks every name up.
    std::vector<std::string> found;
    for (std::string_view choice : d.Choices)
        for (std::size_t at = choice.find('{'); at != std::string_view::npos; at = choice.find('{', at + 1)) {
            const std::size_t end = choice.find('}', at);
            // A brace that is never closed ends the search in this choice only; the next choice is
            // still read.
            if (end == std::string_view::npos) break;
            // The length counts both braces: in "{PageNo} of {TotalPages}" the first runs from 0
            // to 7, so eight characters are taken, and the search then goes on from position 1 to
            // find the second.
            found.emplace_back(choice.substr(at, end - at + 1));
        }
    return found;
}

// Upper and lower case count here, so a row must spell the placeholder just as the list offers it.
bool Described(std::string_view where, std::string_view name) {
    for (const TPlaceholder& p : kPlaceholders)
        if (p.Where == where && p.Name == name) return true;
    return false;
}

// What a profile's element holds, as one reads it: the part after the dot
// says whether a list element holds its entry's text or its position.
bool HoldsIndex(std::string_view entry, const TSettingsItemDef& d) {
    // For "papersize.ItemIndex" the part compared is "ItemIndex". An entry without a dot is
    // compared whole, since npos + 1 wraps round to 0, so nothing is thrown. The caption is left
    // out because its value is taken as written, whatever its entry is called.
    return job::IsChoiceItem(d) && entry.substr(entry.find('.') + 1) == "ItemIndex" &&
           job::LowerAscii(d.Name) != "textcaption";
}

// Two backticks with nothing between them make no code span in Markdown, so an empty value is
// spelled out as a word.
std::string Code(std::string_view text) { return text.empty() ? "(empty)" : "`" + std::string(text) + "`"; }

// A list item whose profile value is taken as written, as the settings
// store applies it: the caption and the Save In panel's boxes that take
// typed text. Every other list item takes one of its entries only.
bool TakesAnyText(const TSettingsItemDef& d) {
    // Kind uses this to call such an item text, and Choices to leave out the remark about an
    // initial value missing from the list, which means nothing where any text is accepted.
    return job::LowerAscii(d.Name) == "textcaption" || (d.Parent == "Save In Properties" && !d.ListOnly);
}

std::string Kind(std::string_view entry, const TSettingsItemDef& d) {
    // The entry's ending comes before the item's kind: the number in a list entry is a position,
    // and must not be described as a value of the list.
    if (HoldsIndex(entry, d)) return "list, by position";
    switch (d.Kind) {
        case job::sikCheck: return "check";
        case job::sikTrack: return "number";
        case job::sikFont: return "font name";
        case job::sikColour: return "colour";
        case job::sikFileButton: return "file name";
        case job::sikChoice:
            // Asked before the number range, so a box that takes typed text is called text even if
            // a range exists for it.
            if (TakesAnyText(d)) return "text, list offered";
            return job::SettingNumberRange(d) ? "number, list offered" : "list";
        // Plain text leaves the switch for the tests below, where a password is told from a number
        // and from free text.
        case job::sikText: break;
    }
    if (d.Password) return "password";
    return job::SettingNumberRange(d) ? "number" : "text";
}

// Kinds without a list of their own return early; what is left builds the list of choices and then
// adds remarks to it. The remark on an initial value the list lacks has two wordings, picked by
// whether that value is empty. An item that comes to it for some other reason needs a wording of
// its own.
std::string Choices(std::string_view entry, const TSettingsItemDef& d) {
    if (d.Kind == job::sikCheck) return "`cbChecked`, `cbUnChecked`";
    if (d.Kind == job::sikFont)
        return "a font installed on the machine; a name no font has (`" + std::string(d.Initial) +
               "`, the default, on most Linux machines) draws the nearest font fontconfig offers, without a word";
    if (d.Kind == job::sikColour) return "`#RRGGBB`";
    if (d.Kind == job::sikFileButton) return "the path of a PNG picture; (empty), none";
    // Tracks and text boxes are described alike: by their range where the settings table gives
    // one, else as free text.
    if (d.Kind == job::sikTrack || d.Kind == job::sikText) {
        const std::optional<job::TSettingRange> range = job::SettingNumberRange(d);
        return range ? job::RangeWords(*range) : "any text";
    }
    std::string out;
    // A list of numbers takes any number of its range; the list suggests.
    if (const std::optional<job::TSettingRange> range = job::SettingNumberRange(d); range && !HoldsIndex(entry, d))
        out = job::RangeWords(*range) + "; offered: ";
    // Two choices A and B read "`0` = A, `1` = B" when the entry holds a position, counted from 0,
    // and "`A`, `B`" when it holds the text.
    for (std::size_t i = 0; i < d.Choices.size(); ++i) {
        if (i > 0) out += ", ";
        if (HoldsIndex(entry, d))
            out += "`" + std::to_string(i) + "` = " + std::string(d.Choices[i]);
        else
            out += Code(d.Choices[i]);
    }
    // An element kept by position whose initial text no position names.
    if (const std::int32_t at = job::ChoiceIndex(d, d.Initial); HoldsIndex(entry, d) && at < 0)
        out += "; left out, the initial " + Code(d.Initial) + " stays";
    // An initial text that the window's list does not offer stays a value
    // of its own: a profile may hold it, and it is the default.
    if (!HoldsIndex(entry, d) && job::ChoiceIndex(d, d.Initial) < 0 && !TakesAnyText(d))
        out += "; also " + Code(d.Initial) + ", the initial value, which the list does not offer (" +
               (d.Initial.empty() ? "lossless, as PNG" : "the page keeps its depth") + ")";
    // Texts a profile may hold for the output mode that the list does not
    // offer: older profiles carry them.
    if (job::LowerAscii(d.Name) == "imageformat") {
        // Collected apart from the result, so that the remark and its lead-in words appear only if
        // some output mode is really unlisted.
        std::string older;
        for (const job::TOutputModeRow& row : job::OutputModeTable())
            if (!row.Listed) older += (older.empty() ? "" : ", ") + Code(row.Text);
        if (!older.empty()) out += "; also read, not offered: " + older;
    }
    return out;
}

// Takes the default from a settings object nobody has changed, and so shows what the program
// starts with and not a value copied into this reference.
std::string Default(std::string_view entry, const TSettingsItemDef& d, const app::TShellSettings& fresh) {
    // An entry that has no value is shown the same way as one whose value is empty.
    const std::string stored = fresh.EntryValue(entry).value_or("");
    if (!HoldsIndex(entry, d)) return Code(stored);
    // Text and position are asked for separately because they can disagree: the item may start
    // with a text that none of its choices has. With choices A and B, initial text X and stored
    // number 0, the cell reads "left out: `X`; `0` is A".
    const std::string text = fresh.Text(d.Name);
    const std::int32_t index = fresh.Index(d.Name);
    // An initial text outside the list: a profile that leaves the element
    // out keeps it, one that writes the stored number takes that entry.
    if (index < 0 || static_cast<std::size_t>(index) >= d.Choices.size() || d.Choices[index] != text)
        return "left out: " + Code(text) + "; " + Code(stored) + " is " +
               (index >= 0 && static_cast<std::size_t>(index) < d.Choices.size() ? std::string(d.Choices[index])
                                                                                 : std::string("no entry"));
    // Position and list agree here, so the number is followed by its text, as in "`1` (B)".
    return Code(stored) + " (" + text + ")";
}

// An item without a caption has no label in the window. Otherwise the label is the group's title
// and the caption, as in "Group: Caption".
std::string Label(const TSettingsItemDef& d) {
    if (d.Caption.empty()) return "(not shown)";
    const job::TSettingsItemDef* parent = job::FindSettingsItem(d.Parent);
    // When the parent is no settings item itself, its name as written in the table serves as the
    // group's title.
    const std::string_view group = parent ? parent->Caption : d.Parent;
    return std::string(group) + ": " + std::string(d.Caption);
}

}  // namespace

// Makes its checks along the way and returns the text only at the end, so a failed check yields an
// exception and no partial reference.
std::string ProfileElementTable() {
    const app::TShellSettings fresh;
    // Every item the settings table stores is an element of the profile.
    for (const TSettingsItemDef& d : job::SettingsItems()) {
        // The comparison takes the whole stored name, with the part after the dot, and ignores
        // letter case. This loop finds items that no profile entry holds; the main loop below
        // finds the reverse, entries without an item.
        bool listed = false;
        for (std::string_view entry : app::SettingsEntries())
            listed = listed || job::LowerAscii(entry) == job::LowerAscii(d.StoredAs);
        if (!listed)
            throw std::runtime_error("the settings item " + std::string(d.Name) + " is stored as " +
                                     std::string(d.StoredAs) + ", which no profile holds");
    }
    struct TRow {
        // The row's position in kAbout, kept beside the finished text so that sorting does not
        // depend on the wording.
        std::size_t Order;
        std::string Text;
    };
    // One list for each group, indexed by TGroup. The entries arrive in the profile's order, which
    // may mix the groups.
    std::vector<TRow> groups[gCount];
    for (std::string_view entry : app::SettingsEntries()) {
        // The part before the dot names the item; an entry without a dot is looked up whole.
        const TSettingsItemDef* d = job::FindSettingsItem(entry.substr(0, entry.find('.')));
        if (d == nullptr)
            throw std::runtime_error("the profile element " + std::string(entry) + " names no settings item");
        // Must stay a reference: the next statement subtracts kAbout from its address to get the
        // row number, which a local copy would make meaningless.
        const TAbout& about = AboutOf(*d);
        // The seven cells follow the column titles written further down; a column added or moved
        // there has to be changed here too.
        groups[about.Group].push_back({static_cast<std::size_t>(&about - kAbout),
                                       "| `" + std::string(entry) + "` | " + std::string(about.Does) + " | " +
                                           std::string(ModesOf(d->Name, about.Group)) + " | " + Label(*d) + " | " +
                                           Kind(entry, *d) + " | " + Choices(entry, *d) + " | " +
                                           Default(entry, *d, fresh) + " |\n"});
    }
    std::string out;
    for (int g = 0; g < gCount; ++g) {
        // Puts the rows from the profile's order into that of kAbout, which was chosen for
        // reading.
        std::sort(groups[g].begin(), groups[g].end(), [](const TRow& a, const TRow& b) { return a.Order < b.Order; });
        // Markdown wants the empty line between heading and table, and a dash row with as many
        // columns as the title row, seven here.
        out += "### " + std::string(kGroupTitles[g]) +
               "\n\n"
               "| element | what it does | modes | window label | kind | choices or range | default |\n"
               "|---|---|---|---|---|---|---|\n";
        for (const TRow& row : groups[g]) out += row.Text;
        // The empty line ends this table before the next heading.
        out += "\n";
    }
    // Ties an item of the settings table to the Where text its placeholders are described under. A
    // placeholder newly offered in one of these two lists therefore stops the reference until
    // kPlaceholders explains it. Single-page names are not checked this way.
    for (const auto& [item, where] :
         {std::pair{"textcaption", "caption"}, std::pair{"multitifffilename", "merged name"}})
        for (const std::string& name : OfferedPlaceholders(*job::FindSettingsItem(item)))
            if (!Described(where, name))
                throw std::runtime_error("the placeholder " + name + " says nowhere what it gives");
    out +=
        "## Placeholders\n\n"
        "Captions, single-page names and merged names may hold these; letter case does not matter. "
        "The dates are the page's EXIF date taken, else the source file's modification time.\n\n"
        "| in | placeholder | gives |\n|---|---|---|\n";
    // One pair of backticks surrounds the whole name, so a row that joins several placeholders
    // shows them as a single piece of code.
    for (const TPlaceholder& p : kPlaceholders)
        out += "| " + std::string(p.Where) + " | `" + std::string(p.Name) + "` | " + std::string(p.Gives) + " |\n";
    return out;
}

}  // namespace folio::probe
