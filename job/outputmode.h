// The output mode and the page choices of a run, read once from their
// texts: the run asks the typed values, never the texts again.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace folio::job {

// What the outputs of a mode hold: every row's pages in one file, a file per
// row, a file per page, or the rows' text.
enum class TOutputGroup : std::uint8_t { ogNone, ogMerge, ogOneToOne, ogSinglePages, ogText };
enum class TOutputFormat : std::uint8_t { ofNone, ofTIFF, ofPDF, ofJPEG, ofPNG, ofBMP, ofJPEG2000, ofText };
using enum TOutputGroup;
using enum TOutputFormat;

struct TOutputMode {
    TOutputGroup Group = ogNone;
    TOutputFormat Format = ofNone;
    // One of the list's "Extract" modes, whose pages may go to a folder of
    // their document's name (extracttoownfolder). The two short one-to-one
    // texts a stored setting may hold are not.
    bool Extracts = false;

    bool Known() const noexcept { return Group != ogNone; }
    bool operator==(const TOutputMode&) const = default;
};

// The texts of the modes, as the list shows them and profiles store them.
inline constexpr std::string_view kModeMergeTIFF = "Merge All Documents to a Single Multipages TIFF";
inline constexpr std::string_view kModeOneToOneTIFF =
    "Extract One File to One Multipages TIFF (Each Row to It's Own File)";
inline constexpr std::string_view kModeSingleTIFF = "Extract to Multiple Single Page TIFF";
inline constexpr std::string_view kModeMergePDF = "Merge All Documents to a Single PDF File";
inline constexpr std::string_view kModeOneToOnePDF = "Extract One File to One PDF File (Each Row to It's Own File)";
inline constexpr std::string_view kModeSinglePDF = "Extract to Multiple Single Page PDF Files";
inline constexpr std::string_view kModeSingleJPEG = "Extract to Multiple Single Page JPEG";
inline constexpr std::string_view kModeSinglePNG = "Extract to Multiple Single Page PNG";
inline constexpr std::string_view kModeSingleBMP = "Extract to Multiple Single Page BMP";
inline constexpr std::string_view kModeText = "Extract One File to One Text File (Each Row to It's Own File)";
inline constexpr std::string_view kModeOneFileTIFF = "One File to One TIFF File";
inline constexpr std::string_view kModeOneFilePDF = "One File to One PDF File";
inline constexpr std::string_view kModeSingleJPEG2000 = "Extract to Multiple Single Page JPEG 2000";

// One mode of the table every part of the program reads the modes from: a
// new mode of a kind and a format the job knows is one row of it.
struct TOutputModeRow {
    std::string_view Text;
    TOutputMode Mode;
    // Offered in the list; the others are texts a stored setting may hold.
    bool Listed = true;
};
std::span<const TOutputModeRow> OutputModeTable();
// The texts of the listed modes, in the list's order.
std::span<const std::string_view> OutputModes();

// The mode of an imageformat text. A text that is none of the modes is
// unknown, also when it contains a format's name: the run reports it on
// every row and writes nothing.
TOutputMode OutputModeOf(std::string_view text);

// How the outputs of a format are named.
struct TOutputFormatNames {
    std::string_view Ext;  // what a new output's name ends in
    // The lower-cased source extensions of the same format, which an output
    // takes over when useorgfileext is checked.
    std::span<const std::string_view> SourceExts;
    // The item whose text becomes the extension when useorgfileext is not
    // checked; without one the output keeps Ext.
    std::string_view ExtItem;
};
const TOutputFormatNames& OutputFormatNames(TOutputFormat format);
// The extension the merged file name (multitifffilename) takes when a mode
// of format is chosen: that of a format some mode merges into, empty for
// the others, which leave the name as it is.
std::string_view MergedNameExt(TOutputFormat format);

// Where a caption or watermark goes (textat, watermarkat).
enum class TPageChoice : std::uint8_t { pcNone, pcAll, pcFirst, pcLast, pcOdd, pcEven, pcOddExceptFirst };
using enum TPageChoice;

// The choice of a textat or watermarkat text; any other text chooses no page.
TPageChoice PageChoiceOf(std::string_view text);
// Whether the choice takes position p (from 1) of an output whose last
// position is last.
bool PageChosen(TPageChoice choice, std::int64_t p, std::int64_t last);

}  // namespace folio::job
