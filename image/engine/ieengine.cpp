#include "image/engine/ieengine.h"

#include "image/codecs/iecodecformats.h"
#include "image/io/iefileformats.h"
#include "image/tiff/ietiffformat.h"

namespace ie {

void IEStartEngine() {
    // One line per format folder.
    IEInstallTIFFFormat();
    IEInstallCodecFormats();
    IEInitIOUnit();
}

}  // namespace ie
