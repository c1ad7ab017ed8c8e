// ieprobe detect FILE [--codec-lib] [--wic]: the file's type as the format
// registry decides it, one JSON object: by content only, content agreeing
// with the extension, extension when the content says nothing, by the
// name's extension, and the type a file of that name is saved as.
// --codec-lib and --wic answer as if the codec library or the imaging
// component were present.
#include <cstdio>
#include <string>

#include "image/buffer/iesettings.h"
#include "image/io/iefileformats.h"
#include "tools/ieprobe/ieprobe.h"

namespace {

using namespace ie;

bool Present() { return true; }

folio::probe::Register reg("detect", "FILE [--codec-lib] [--wic]", [](const folio::probe::Args& args) {
    std::string file;
    // Without the flags both count as absent, whatever lies beside ieprobe.
    IEGlobalSettings().SetCodecLibAvailableFunc(nullptr);
    IEGlobalSettings().SetWICAvailableFunc(nullptr);
    for (const std::string& a : args) {
        if (a == "--codec-lib")
            IEGlobalSettings().SetCodecLibAvailableFunc(&Present);
        else if (a == "--wic")
            IEGlobalSettings().SetWICAvailableFunc(&Present);
        else if (file.empty() && !a.starts_with("--"))
            file = a;
        else
            throw folio::probe::UsageError{"unexpected argument " + a};
    }
    if (file.empty()) throw folio::probe::UsageError{"needs a file"};
    IEInitFileFormats();
    std::printf("{\"content\":%d,\"agree\":%d,\"fallback\":%d,\"byname\":%d,\"forsave\":%d}\n",
                IEDetectFileFormat(file, 0), IEDetectFileFormat(file, 1), IEDetectFileFormat(file, 2),
                IEFileTypeFromFileName(file), IEFileTypeFromExtensionList(file, false));
    return 0;
});

}  // namespace
