// ieprobe count FILE: the number of pages of a TIFF file.
#include <cstdio>

#include "image/buffer/iestream.h"
#include "image/formats/tiff/ietiffpages.h"
#include "tools/ieprobe/ieprobe.h"

namespace {

folio::probe::Register reg("count", "FILE", [](const folio::probe::Args& args) {
    if (args.size() != 1) throw folio::probe::UsageError{"needs FILE"};
    ie::TIEWideFileStream file(args[0], ie::fmOpenRead | ie::fmShareDenyWrite);
    std::printf("%d\n", ie::IETIFFCountPages(file));
    return 0;
});

}  // namespace
