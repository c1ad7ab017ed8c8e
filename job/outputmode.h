// The output mode and the page choices of a run, read once from their
// texts: the run asks the typed values, never the texts again.
#pragma once

#include <cstdint>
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

// The mode of an imageformat text. A text that is none of the modes is
// unknown, also when it contains a format's name: the run reports it on
// every row and writes nothing.
TOutputMode OutputModeOf(std::string_view text);

// Where a caption or watermark goes (textat, watermarkat).
enum class TPageChoice : std::uint8_t { pcNone, pcAll, pcFirst, pcLast, pcOdd, pcEven, pcOddExceptFirst };
using enum TPageChoice;

// The choice of a textat or watermarkat text; any other text chooses no page.
TPageChoice PageChoiceOf(std::string_view text);
// Whether the choice takes position p (from 1) of an output whose last
// position is last.
bool PageChosen(TPageChoice choice, std::int64_t p, std::int64_t last);

}  // namespace folio::job
