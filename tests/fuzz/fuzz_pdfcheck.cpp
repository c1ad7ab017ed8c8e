// The page check on hostile files and hostile records: any bytes read as a
// document, any objects said to be those the renderer read (numbers in
// range or not, objects that are no streams, a header no object starts
// at), must end in the page's words or a failure: never a crash, a hang or
// an escaping exception.
#include <qpdf/QPDF.hh>

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "platform/pdf/inputchecks/pdfinputchecks.h"
#include "platform/pdf/vendorpdfimpl.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    // The record first: a count, then three bytes a read (its number in
    // two, its generation in one); the document is the rest.
    const std::size_t count = data[0] % 16;
    std::size_t at = 1;
    std::vector<folio::pdf::TPDFObjectId> reads;
    for (std::size_t i = 0; i < count && at + 3 <= size; ++i, at += 3) {
        folio::pdf::TPDFObjectId id;
        id.num = (data[at] << 8 | data[at + 1]) - 16;
        id.gen = data[at + 2] % 3;
        id.at = static_cast<std::int64_t>(at);
        reads.push_back(id);
    }
    if (at >= size) return 0;
    // Opened through the module's entry with the program's calls, as a
    // worker opens it: the check decodes pictures through them.
    const folio::pdf::TPDFModuleCalls& module = folio::pdf::PDFDocModule();
    void* check = nullptr;
    try {
        check = module.openCheck(folio::pdf::PDFProgramCalls(), std::string(), std::string(),
                                 std::string(reinterpret_cast<const char*>(data + at), size - at));
    } catch (const std::exception&) {
        return 0;
    }
    for (int page : {0, 1}) {
        try {
            (void)module.checkPage(check, page, reads);
        } catch (const std::exception&) {
            // A document the check cannot read fails the page with why.
        }
    }
    module.closeCheck(check);
    return 0;
}
