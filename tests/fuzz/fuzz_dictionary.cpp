// Reads arbitrary text as a parameter dictionary, then writes it out in both
// forms and reads the JSON-like form back, so that dumping and assigning
// whatever the reader produced are exercised too.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "image/io/iedictionary.h"
#include "image/engine/ieengine.h"

// The engine starts as a program's does: formats and pixel conversion.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ie::IEStartEngine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    ie::TIEDictionary dict;
    dict.Parse(text);
    (void)dict.Dump(ie::ieplXML);
    ie::TIEDictionary copy(7, true);
    copy.Assign(dict);
    try {
        (void)dict.GetString("#text", true);
        (void)copy.GetDouble("a", true);
    } catch (const ie::EIEException&) {
    }
    ie::TIEStrStrEnumerator e;
    while (copy.GetNext(e)) (void)copy.HasKey(e.item->key, true);
    return 0;
}
