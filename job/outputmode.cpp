/*
 * Turns the stored texts for output mode and page choice into typed values, and gives the file
 * extensions that go with each format. Constant tables hold all the data, and the functions are
 * linear lookups over them that return a neutral value when nothing matches. The list of offered
 * modes is derived from the mode table at compile time, so a mode is entered in one place. Nothing
 * here changes at run time, so calls need no order.
 */
#include "job/outputmode.h"

#include <algorithm>
#include <array>

namespace folio::job {
namespace {

using sv = std::string_view;

// The listed modes come first, in the list's order.
constexpr std::array<TOutputModeRow, 13> kModeTable = {{
    {kModeMergeTIFF, {ogMerge, ofTIFF, false}},
    {kModeOneToOneTIFF, {ogOneToOne, ofTIFF, true}},
    {kModeSingleTIFF, {ogSinglePages, ofTIFF, true}},
    {kModeMergePDF, {ogMerge, ofPDF, false}},
    {kModeOneToOnePDF, {ogOneToOne, ofPDF, true}},
    {kModeSinglePDF, {ogSinglePages, ofPDF, true}},
    {kModeSingleJPEG, {ogSinglePages, ofJPEG, true}},
    {kModeSinglePNG, {ogSinglePages, ofPNG, true}},
    {kModeSingleBMP, {ogSinglePages, ofBMP, true}},
    {kModeText, {ogText, ofText, true}},
    {kModeOneFileTIFF, {ogOneToOne, ofTIFF, false}, false},
    {kModeOneFilePDF, {ogOneToOne, ofPDF, false}, false},
    {kModeSingleJPEG2000, {ogSinglePages, ofJPEG2000, true}, false},
}};

constexpr auto kListedModes = static_cast<std::size_t>(std::ranges::count_if(kModeTable, &TOutputModeRow::Listed));
// Counting and filling test the same flag, so n ends exactly at kListedModes: 13 rows less the 3
// unlisted ones give 10 texts.
constexpr std::array<sv, kListedModes> kModeList = [] {
    std::array<sv, kListedModes> texts{};
    std::size_t n = 0;
    for (const TOutputModeRow& row : kModeTable)
        if (row.Listed) texts[n++] = row.Text;
    return texts;
}();

// Entries stay in lower case with their dot: ContainsLowered lowers only the source's extension
// before comparing.
constexpr std::array<sv, 2> kTIFFSources = {".tif", ".tiff"};
constexpr std::array<sv, 1> kPDFSources = {".pdf"};
constexpr std::array<sv, 3> kJPEGSources = {".jpe", ".jpg", ".jpeg"};
constexpr std::array<sv, 1> kPNGSources = {".png"};
constexpr std::array<sv, 1> kBMPSources = {".bmp"};
constexpr std::array<sv, 1> kJPEG2000Sources = {".jp2"};

struct TFormatRow {
    TOutputFormat Format;
    TOutputFormatNames Names;
};
// With useorgfileext checked, a JPEG output from "a.jpeg" takes ".jpeg", while one from "a.png"
// keeps ".jpg".
constexpr std::array<TFormatRow, 7> kFormatTable = {{
    {ofTIFF, {".tif", kTIFFSources, "tiffext"}},
    {ofPDF, {".pdf", kPDFSources, {}}},
    {ofJPEG, {".jpg", kJPEGSources, "jpgext"}},
    {ofPNG, {".png", kPNGSources, {}}},
    {ofBMP, {".bmp", kBMPSources, {}}},
    {ofJPEG2000, {".jp2", kJPEG2000Sources, {}}},
    {ofText, {".txt", {}, {}}},
}};
// Has static lifetime because OutputFormatNames returns a reference to it.
constexpr TOutputFormatNames kNoNames{};

struct TNamedChoice {
    std::string_view Text;
    TPageChoice Choice;
};

constexpr std::array<TNamedChoice, 7> kNamedChoices = {{
    {"None", pcNone},
    {"All Pages", pcAll},
    {"First Page", pcFirst},
    {"Last Page", pcLast},
    {"Odd Pages", pcOdd},
    {"Even Pages", pcEven},
    {"Odd Pages Except First Page", pcOddExceptFirst},
}};

}  // namespace

std::span<const TOutputModeRow> OutputModeTable() { return kModeTable; }

std::span<const std::string_view> OutputModes() { return kModeList; }

// The match is exact, including case and spaces; a miss gives a mode whose Known() is false.
TOutputMode OutputModeOf(std::string_view text) {
    for (const TOutputModeRow& row : kModeTable)
        if (row.Text == text) return row.Mode;
    return {};
}

const TOutputFormatNames& OutputFormatNames(TOutputFormat format) {
    for (const TFormatRow& row : kFormatTable)
        if (row.Format == format) return row.Names;
    return kNoNames;
}

// Merge rows exist for TIFF and PDF, so ofPDF gives ".pdf" and ofJPEG gives an empty text.
std::string_view MergedNameExt(TOutputFormat format) {
    for (const TOutputModeRow& row : kModeTable)
        if (row.Mode.Group == ogMerge && row.Mode.Format == format) return OutputFormatNames(format).Ext;
    return {};
}

TPageChoice PageChoiceOf(std::string_view text) {
    for (const TNamedChoice& c : kNamedChoices)
        if (c.Text == text) return c.Choice;
    return pcNone;
}

// With last = 5, pcOddExceptFirst takes 3 and 5; with last = 1, pcFirst and pcLast both take
// position 1 and pcOddExceptFirst takes none.
bool PageChosen(TPageChoice choice, std::int64_t p, std::int64_t last) {
    switch (choice) {
        case pcAll: return true;
        case pcFirst: return p == 1;
        case pcLast: return p == last;
        case pcOdd: return p % 2 != 0;
        case pcEven: return p % 2 == 0;
        case pcOddExceptFirst: return p % 2 != 0 && p > 1;
        case pcNone: break;
    }
    return false;
}

}  // namespace folio::job
