// What the fuzz targets of the codec plugin's readers share: the plugin
// loaded once, built with the same instrumentation as the target, and one
// input run through a stream reader in the mode its first byte chooses.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "image/formats/plugin/iecodeclibloader.h"
#include "image/formats/bridges/iecodecservices.h"
#include "image/formats/jpeg/iejpeg.h"
#include "tests/fuzz/fuzzsupport.h"

namespace folio::fuzz {

// Starts the engine as the other reader targets do (every bridge installed,
// and the pixel conversions a reader reaches for samples the page's format
// does not store, such as 16-bit JPEG 2000 components) and loads the plugin;
// without it a target would test nothing, so it stops.
inline void InitCodecLib() {
    StartEngineCapped();
    ie::IECodecLibInitialize(FOLIO_CODECLIB_PATH, true);
    if (!ie::IECodecLibAvailable()) std::abort();
}

using TStreamReader = void (*)(ie::TIEStream&, ie::TIEBitmap*, ie::TIOParams&, ie::TProgressRec&, bool);

// One input: the first byte is the mode (bit 0 asks for the native pixel
// format, bit 1 for the parameters only; prepare(mode, params) reads the
// reader's own bits), the rest the file. Whatever the bytes, the read must
// end with a bitmap or the abort flag set; check(mode, bitmap, params,
// aborting) aborts on any other promise the reader breaks.
template <class Prepare, class Check>
int RunStreamReader(const std::uint8_t* data, std::size_t size, TStreamReader read, Prepare prepare, Check check) {
    if (size < 2) return 0;
    TFuzzRead in(data, size);
    prepare(in.mode, in.params);
    read(in.stream, &in.bitmap, in.params, in.progress, (in.mode & 2) != 0);
    check(in.mode, in.bitmap, in.params, in.aborting);
    return 0;
}

}  // namespace folio::fuzz
