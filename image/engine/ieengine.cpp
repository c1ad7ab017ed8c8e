#include "image/engine/ieengine.h"

#include "image/codecs/iecodecformats.h"
#include "image/io/iefileformats.h"
#include "image/proc/iepixelconvert.h"
#include "image/tiff/ietiffformat.h"

namespace ie {

void IEStartEngine() {
    IEInstallPixelConversion();
    // One line per format folder.
    IEInstallTIFFFormat();
    IEInstallCodecFormats();
    IEInitIOUnit();
}

}  // namespace ie
