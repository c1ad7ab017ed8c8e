// The JPEG reader through the real codec plugin (built with the same
// instrumentation): any bytes, in every mode the callers use, must end with
// rows stored or the abort flag set, never outside the data or the bitmap.
// The first two bytes choose the mode; the third, when a tables stream is
// asked for, how many of the following bytes it takes.
#include <cstdint>
#include <cstdlib>

#include "tests/fuzz/codecreaderfuzz.h"

using namespace ie;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    folio::fuzz::InitCodecLib();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    const std::uint8_t mode = data[0], more = data[1];
    data += 2;
    size -= 2;
    const bool withTables = (mode & 0x40) != 0;
    const std::uint8_t* tableData = data;
    std::size_t tableSize = 0;
    if (withTables) {
        tableSize = data[0] < size - 1 ? data[0] : size - 1;
        tableData = data + 1;
        data += 1 + tableSize;
        size -= 1 + tableSize;
    }
    TIEMemStream tables(tableData, static_cast<IESize>(tableSize));
    TIEMemStream s(data, static_cast<IESize>(size));
    TIEBitmap bitmap;
    TIOParams params;
    params.SetJPEG_Scale(static_cast<TIOJPEGScale>((more >> 4) % 5));
    params.SetWidth(more & 0x0F);
    params.SetHeight((more & 0x0F) * 3);
    params.SetJPEG_GetExifThumbnail((mode & 0x80) != 0 && (more & 1));
    bool aborting = false;
    TProgressRec progress;
    progress.Aborting = &aborting;
    const std::int32_t maxRows = (mode & 0x20) ? (more & 0x1F) : -1;
    const std::int32_t rows =
        IEReadJpegStream(s, withTables ? &tables : nullptr, &bitmap, params, progress, (mode & 1) != 0,
                         (mode & 2) != 0, (mode & 4) != 0, (mode & 8) != 0, true, (mode & 0x10) != 0, maxRows,
                         (mode & 0x80) != 0);
    if (rows < 0 || rows > bitmap.Height()) std::abort();
    return 0;
}
