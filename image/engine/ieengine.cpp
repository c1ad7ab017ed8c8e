#include "image/engine/ieengine.h"

#include "image/buffer/iecolorspace.h"
#include "image/buffer/ieicc.h"
#include "image/formats/bmp/iebmpformat.h"
#include "image/formats/jpeg/iejpegformat.h"
#include "image/formats/jpeg2000/iej2000format.h"
#include "image/formats/png/iepngformat.h"
#include "image/formats/tiff/ietiffformat.h"
#include "image/formats/wic/iewicformat.h"
#include "image/io/iefileformats.h"
#include "image/io/ioparams.h"
#include "image/proc/iepixelconvert.h"
#include "image/proc/ierenderresamplers.h"

namespace ie {

namespace {

// The formats the engine reads and writes, one line each. An installer puts
// a format's coders and records in place; each record carries its own
// place in content detection, so this order decides only which installer
// sees the others' work: the imaging component comes after the JPEG bridge,
// whose EXIF injector it keeps.
constexpr void (*const FormatInstallers[])() = {
    &IEInstallTIFFFormat,   //
    &IEInstallJpegFormat,   //
    &IEInstallBMPFormat,    //
    &IEInstallPNGFormat,    //
    &IEInstallJ2000Format,  //
    &IEInstallWICFormats,   //
};

}  // namespace

void IEStartEngine() {
    IEInstallPixelConversion();
    for (const auto install : FormatInstallers) install();
    IEInitIOUnit();
    // The colour hooks of the pixel-format conversions: CMYK through the
    // built-in press profile, and colour-managed rows while EnableCMS is on.
    IESetCMYKTransformsFactory(&IEBuiltinCMYKTransforms);
    IEInstallColorManagedRows();
    IEInstallRenderResamplers();
}

}  // namespace ie
