// One page of a run on its way from its source to its output: what the
// steps after loading (the claim, the stamps, the output parameters, the
// caption's placeholders and the save) need to know of it. runpage makes
// one for each entry of a row's list; nothing of it outlives the page.
#pragma once

#include <cstdint>
#include <string>

#include "image/io/ieioenums.h"

namespace folio::job {

struct TJobPage {
    std::int32_t Row = 0;
    std::string Source;    // the row's document, folder and name
    std::string Password;  // what unlocks the source (a PDF's user password)
    // Its number in its document, from 1; 0 when its list entry is no number.
    std::int32_t Number = 0;
    // Its place in the output document being built, from 1.
    std::int32_t OutputNumber = 0;
    std::string Claimed;  // the output file claimed for it, folder and name
    // As a TIFF source holds it: 16 bits per sample, and the compression
    // that "As Is" keeps.
    bool Deep = false;
    ie::TIOTIFFCompression Compression = ie::ioTIFF_PACKBITS;
    bool Caption = false, Watermark = false;  // the caption and the watermark go on it
    // Its document gave it EXIF values (the job adds its own to every page).
    bool SourceEXIF = false;
};

}  // namespace folio::job
