// The reading of an embedded TrueType program the page check does on
// hostile bytes: any program must end in a verdict, never a read past its
// bytes, a crash or a hang.
#include <cstdint>
#include <string_view>

#include "platform/pdf/inputchecks/pdffontprograms.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    (void)folio::pdf::PDFTrueTypeDamage(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
