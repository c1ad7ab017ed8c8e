// Which of the JPEG library's warnings say that the data it decodes are
// damaged ("Corrupt JPEG data: ..."): the decoders still give every row, as
// the library does, but the page is then not known to be the file's. The
// others (an unknown JFIF revision, an Adobe transform code) say nothing
// about the pixels, and data that end early are told apart where the
// decoder stops. Shared by the imaging component, the codec plugin and
// the PDF layer's look at a page's JPEG pictures, which all decode with
// the library.
#pragma once

#include <cstdio>

#include <jpeglib.h>

#include <jerror.h>

namespace ie {

inline bool IEJpegWarningSaysDamaged(int code) noexcept {
    switch (code) {
        case JWRN_ARITH_BAD_CODE:
        case JWRN_BOGUS_PROGRESSION:
        case JWRN_EXTRANEOUS_DATA:
        case JWRN_HIT_MARKER:
        case JWRN_HUFF_BAD_CODE:
        case JWRN_MUST_RESYNC:
        case JWRN_NOT_SEQUENTIAL:
        case JWRN_BOGUS_ICC: return true;
        default: return false;
    }
}

}  // namespace ie
