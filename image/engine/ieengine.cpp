#include "image/engine/ieengine.h"

#include "image/buffer/iecolorspace.h"
#include "image/buffer/ieicc.h"
#include "image/formats/jpeg/iejpegformat.h"
#include "image/io/iefileformats.h"
#include "image/proc/iepixelconvert.h"
#include "image/io/ioparams.h"
#include "image/proc/ierenderresamplers.h"
#include "image/formats/tiff/ietiffformat.h"

namespace ie {

void IEStartEngine() {
    IEInstallPixelConversion();
    // One line per format folder.
    IEInstallTIFFFormat();
    IEInstallCodecFormats();
    IEInitIOUnit();
    // The colour hooks of the pixel-format conversions: CMYK through the
    // built-in press profile, and colour-managed rows while EnableCMS is on.
    IESetCMYKTransformsFactory(&IEBuiltinCMYKTransforms);
    IEInstallColorManagedRows();
    IEInstallRenderResamplers();
}

}  // namespace ie
