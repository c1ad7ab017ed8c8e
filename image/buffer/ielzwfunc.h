// Entry points of the LZW coders that the settings hand to every parameter
// set. The TIFF coder's procedure types are those of the coder itself, so
// that the built-in coder is the default and any replacement has its shape.
#pragma once

#include "image/formats/tiff/codec/ielzwtypes.h"

namespace ie {

// GIF is not coded by this engine; its coder references are only carried.
using TGIFLZWDecompFunc = void (*)();
using TGIFLZWCompFunc = void (*)();

}  // namespace ie
