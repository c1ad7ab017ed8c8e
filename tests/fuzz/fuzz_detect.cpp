// Content detection: any bytes, at any starting position, must give an id
// without reading outside the data, and leave the position where it was;
// the JPEG walkers and the TIFF content tests likewise. Runs once with the
// codec library absent and once present, so that the PNG test is reached.
#include <cstdint>
#include <cstdlib>

#include "image/buffer/iesettings.h"
#include "image/buffer/iestream.h"
#include "image/formats/bridges/iecodecservices.h"
#include "image/engine/ieengine.h"
#include "image/io/iefileformats.h"
#include "image/formats/tiff/ietiffcontent.h"

using namespace ie;

namespace {

bool Present() { return true; }

void Check(TIEMemStream& s, IESize start) {
    s.Seek(start, soBeginning);
    const TIOFileTypeId id = IEDetectStreamFormat(s);
    if (id < 0 || (id > 34 && id != 99) || s.Position() != start) std::abort();
    const IESize length = IEJpegStreamLength(s);
    if (length < 0 || length > s.Size() - start || s.Position() != start) std::abort();
    const IESize jpeg = IEJpegFindStart(s, true);
    if ((jpeg != -1 && (jpeg < start || jpeg >= start + 150)) || s.Position() != start) std::abort();
    IEIsTIFFStream(s);
    IEIsCameraRAWTIFFStream(s);
    IEIsHDPhotoStream(s);
    IETestRawMakerHeader(s);
    if (s.Position() != start) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    IEStartEngine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    TIEMemStream s(data, static_cast<IESize>(size));
    auto& settings = IEGlobalSettings();
    for (bool lib : {false, true}) {
        settings.SetCodecLibAvailableFunc(lib ? &Present : nullptr);
        settings.SetUseRelativeStreams(lib);
        Check(s, 0);
        if (size > 3) Check(s, static_cast<IESize>(data[0] % 4));
    }
    return 0;
}
