// The EXIF, GPS and Interoperability directories of a written page and the
// metadata blocks that stand in its main directory (IPTC, XMP, annotations,
// ICC profile). Every writer puts its out-of-line values into the data
// stream it is given: the page's own stream, or a memory stream that the
// caller relocates afterwards.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image/buffer/ieicc.h"
#include "image/buffer/iestream.h"

namespace ie {

class TIETIFFIFDWriter;
class TIETagsHandler;
class TIOParams;

// The EXIF-derived tags of the main directory, 34665 and, with GPS data,
// 34853. Values no reader can take (a latitude past the pole) are left
// out, each named in leftOut when given ("GPS latitude 4294967295"). The
// Interoperability directory belongs to EXIF blocks of JPEG files: TIFF
// readers do not know it in a page (withInterop false).
void IETIFFWriteEXIFTags(TIETIFFIFDWriter& ifd, TIEStream& data, TIOParams& params, bool& aborting,
                         std::vector<std::string>* leftOut = nullptr, bool withInterop = true);
void IETIFFWriteGPSIFD(TIETIFFIFDWriter& ifd, TIEStream& data, TIOParams& params, bool& aborting,
                       std::vector<std::string>* leftOut = nullptr);
void IETIFFWriteInteropIFD(TIETIFFIFDWriter& exifIFD, TIEStream& data, TIOParams& params, bool& aborting);
void IETIFFWriteUserComment(TIETIFFIFDWriter& ifd, TIEStream& data, const std::string& code,
                            const std::string& text, bool& aborting);
void IETIFFWriteMakerNote(TIETIFFIFDWriter& ifd, TIEStream& data, std::uint16_t tag, TIETagsHandler& handler,
                          bool& aborting);
void IETIFFWriteIPTC(TIETIFFIFDWriter& ifd, TIEStream& data, TIOParams& params, bool& aborting);
void IETIFFWriteXMP(TIETIFFIFDWriter& ifd, TIEStream& data, TIOParams& params, bool& aborting);
void IETIFFWriteImagingAnnot(TIETIFFIFDWriter& ifd, TIEStream& data, TIOParams& params, bool& aborting);
void IETIFFWriteRedodUrIzovo(TIETIFFIFDWriter& ifd, TIEStream& data, TIOParams& params, bool& aborting);
// The page's profile when it describes the stored samples (see
// IEProfileForStored).
void IETIFFWriteICCProfile(TIETIFFIFDWriter& ifd, TIEStream& data, TIOParams& params, TIEStoredColors stored,
                           bool& aborting);

// "2.2.0.0" as the four bytes of GPS tag 0 (missing or unreadable parts 0).
void IEGPSVersionBytes(const std::string& text, std::uint8_t out[4]) noexcept;

}  // namespace ie
