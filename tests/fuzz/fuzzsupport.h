// What the reader fuzz targets share: the engine started as a program starts
// it, with decoded pages capped so that each input costs little and a run
// tries many more of them, and one input split into its mode byte and the
// file that a reader reads.
#pragma once

#include <cstddef>
#include <cstdint>

#include "image/buffer/iebitmap.h"
#include "image/buffer/ieprogress.h"
#include "image/buffer/iesettings.h"
#include "image/buffer/iestream.h"
#include "image/buffer/iesystem.h"
#include "image/engine/ieengine.h"
#include "image/io/ioparams.h"

namespace folio::fuzz {

inline constexpr std::int64_t kFuzzDecodedCap = std::int64_t{4} << 20;

inline void StartEngineCapped(std::int64_t maxDecodedBytes = kFuzzDecodedCap) {
    ie::IEStartEngine();
    ie::IEGlobalSettings().SetMaxDecodedBytes(maxDecodedBytes);
    // Most inputs stop early on bad data: pages brought in ahead for a whole
    // capped page would mostly go unwritten.
    ie::IESetPopulateLargeBlocks(false);
}

// One input: the first byte is the mode (bit 0 asks for the native pixel
// format), the rest the file, as a stream over it; the progress record
// reports to aborting. The caller makes sure size is at least 1.
struct TFuzzRead {
    TFuzzRead(const std::uint8_t* data, std::size_t size)
        : mode(data[0]), file(data + 1), fileSize(size - 1), stream(file, static_cast<ie::IESize>(fileSize)) {
        params.SetNativePixelFormat((mode & 1) != 0);
        progress.Aborting = &aborting;
    }
    TFuzzRead(const TFuzzRead&) = delete;
    TFuzzRead& operator=(const TFuzzRead&) = delete;

    const std::uint8_t mode;
    const std::uint8_t* const file;
    const std::size_t fileSize;
    ie::TIEMemStream stream;
    ie::TIEBitmap bitmap;
    ie::TIOParams params;
    bool aborting = false;
    ie::TProgressRec progress;
};

}  // namespace folio::fuzz
