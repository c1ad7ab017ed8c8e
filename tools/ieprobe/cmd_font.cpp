// ieprobe font NAME [--bold] [--italic]: the face the font service chooses.
#include <cstdio>

#include "platform/text/iefont.h"
#include "tools/ieprobe/ieprobe.h"
#include "tools/ieprobe/probejson.h"

namespace {

// Reads a name and style flags, asks the font service for a matching face and prints its answer as
// one JSON line.
folio::probe::Register reg("font", "NAME [--bold] [--italic]", [](const folio::probe::Args& args) {
    if (args.empty()) throw folio::probe::UsageError{"needs NAME"};
    bool bold = false, italic = false;
    // The first argument is the name whatever it looks like; flags count only after it, in either
    // order, and repeating one changes nothing.
    for (size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--bold") bold = true;
        else if (args[i] == "--italic") italic = true;
        else throw folio::probe::UsageError{"unknown option " + args[i]};
    }
    // The flags are only a request; embolden and slant are printed from the face returned.
    const ie::text::TFontFace face = ie::text::FindFontFace(args[0], bold, italic);
    std::printf("{\"file\":%s,\"index\":%d,\"family\":%s,\"embolden\":%s,\"slant\":%s}\n",
                folio::probe::JsonString(face.file).c_str(), face.index,
                folio::probe::JsonString(face.family).c_str(), folio::probe::JsonBool(face.embolden),
                folio::probe::JsonBool(face.slant));
    return 0;
});

}  // namespace
