// A TIFF file's fax pages taken into a PDF without being drawn, on untrusted
// files: the first byte picks the coding asked (as stored, T.6, T.4 in two
// or one dimensions) and the first page taken; the rest is the file, read
// through a memory file by its name as a batch reads a source. Pages are
// taken one after another from one open file, as a row takes them.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/pdf/vendorpdfcall.h"
#include "tests/fuzz/fuzzsupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    folio::fuzz::StartEngineCapped();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::uint8_t mode = data[0];
    const auto coding = static_cast<folio::pdf::TPDFFaxCoding>(mode & 3);
    const int first = (mode >> 2) & 3;
    const int fd = memfd_create("fuzz_pdffax", 0);
    if (fd < 0) return 0;
    std::size_t done = 1;
    while (done < size) {
        const ssize_t n = write(fd, data + done, size - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    const std::string name = "/proc/self/fd/" + std::to_string(fd);
    try {
        folio::pdf::TPDFTIFFFaxFile file(name);
        for (int page = first; page < first + 3; ++page) {
            double dpiX = 0, dpiY = 0;
            try {
                const folio::pdf::TPDFRawImage image = file.Page(page, dpiX, dpiY, coding);
                (void)image;
            } catch (const folio::pdf::EPDFFailure&) {
            }
        }
    } catch (const folio::pdf::EPDFFailure&) {
    }
    close(fd);
    return 0;
}
