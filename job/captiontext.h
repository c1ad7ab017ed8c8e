// What a caption needs before it is drawn, shared by raster pages and PDF
// pages: the text with its placeholders replaced, the place for this page
// and the colour of the colour item.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "image/buffer/iecolor.h"
#include "job/jobpage.h"

namespace folio::job {

class TBatchJob;

// text with its placeholders ({PageNo}, {TotalPages}, {Filename}, {Date},
// {YYYY}, ...) replaced, without regard to letter case, for the page, its
// row's document and its output file (the output document's page count is
// the job's totalselectedpages). exifDateTimeOriginal is the page's EXIF
// original date; when it is not a valid 19-character date the source file's
// modification time is used. Raises EJobError when the text grows past
// kMaxExpandedText.
std::string expandcaptiontokens(TBatchJob& job, const TJobPage& page, std::string_view text,
                                std::string_view exifDateTimeOriginal = {});

// The place name of textalignment for this page: "Random" becomes one of
// the nine fixed places and "Random Corners" one of the four corners, drawn
// from the job's generator; every other text is returned as it is.
std::string resolvetextalignment(TBatchJob& job);

// "#RRGGBB" (hex digits of either case) to a colour value, red in the low
// byte; none for any other text.
std::optional<ie::TColor> htmltocolor(std::string_view text);

}  // namespace folio::job
