// ieprobe icc (FILE | --builtin srgb|adobergb|cmyk) [--save OUT]: opens a
// colour profile (a profile file, or one of the engine's built-in ones) and
// prints one JSON object: its size, whether the colour engine accepts it,
// its description and copyright texts, its colour space and its connection
// space. --save writes the profile bytes to OUT.
#include <cstdio>
#include <string>

#include "image/buffer/ieicc.h"
#include "image/buffer/iestream.h"
#include "tools/ieprobe/ieprobe.h"
#include "tools/ieprobe/probejson.h"

namespace {

using namespace ie;
using folio::probe::JsonString;
using folio::probe::UsageError;

std::string trimmed(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

int Run(const folio::probe::Args& args) {
    TIEICC icc;
    std::string save;
    std::size_t i = 0;
    if (i < args.size() && args[i] == "--builtin") {
        if (i + 1 >= args.size()) throw UsageError{"--builtin needs srgb, adobergb or cmyk"};
        const std::string& which = args[i + 1];
        if (which == "srgb")
            icc.Assign_sRGBProfile();
        else if (which == "adobergb")
            icc.Assign_AdobeRGB1998();
        else if (which == "cmyk")
            icc.Assign_CMYKProfile();
        else
            throw UsageError{"unknown built-in profile " + which};
        i += 2;
    } else if (i < args.size()) {
        icc.LoadFromFile(args[i]);
        ++i;
    } else {
        throw UsageError{"needs FILE or --builtin NAME"};
    }
    for (; i < args.size(); ++i) {
        if (args[i] == "--save" && i + 1 < args.size()) {
            save = args[++i];
        } else {
            throw UsageError{"unknown option " + args[i]};
        }
    }
    if (!save.empty()) {
        TIEWideFileStream out(save, fmCreate);
        icc.SaveToStream(out, true);
    }
    std::printf("{\"bytes\":%zu,\"valid\":%s,\"description\":%s,\"copyright\":%s,\"colorspace\":%s,\"pcs\":%s}\n",
                icc.Raw().size(), folio::probe::JsonBool(icc.IsValid()), JsonString(icc.Description()).c_str(),
                JsonString(icc.Copyright()).c_str(), JsonString(trimmed(icc.InputColorSpace())).c_str(),
                JsonString(trimmed(icc.OutputColorSpace())).c_str());
    return 0;
}

folio::probe::Register reg("icc", "(FILE | --builtin srgb|adobergb|cmyk) [--save OUT]", Run);

}  // namespace
