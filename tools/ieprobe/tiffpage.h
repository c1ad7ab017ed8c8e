// Opening a TIFF page for the ieprobe subcommands, as the I/O object opens
// it: the file behind an 8 KB read buffer, offsets from the file's start.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "image/buffer/iebitmap.h"
#include "image/buffer/iestream.h"
#include "image/io/ioparams.h"

namespace folio::probe {

struct TiffFile {
    explicit TiffFile(const std::string& path)
        : file(path, ie::fmOpenRead | ie::fmShareDenyWrite), buffered(file, 8192, false) {}
    ie::TIEWideFileStream file;
    ie::TIEBufferedReadStream buffered;
};

// A page number argument; throws UsageError for anything else.
std::int32_t PageArgument(const std::string& text);

}  // namespace folio::probe
