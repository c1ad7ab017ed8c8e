// The records of the types the imaging component reads and writes, and
// its load frame: the JPEG fast loads and every load of a type in
// WICFileTypes come here through the record of ftWICOther.
#include "image/formats/wic/iewicformat.h"

#include <utility>

#include "image/buffer/iebitmap.h"
#include "image/buffer/ieexception.h"
#include "image/buffer/ieprogress.h"
#include "image/buffer/iestream.h"
#include "image/buffer/iesettings.h"
#include "image/buffer/iestreamposition.h"
#include "image/formats/bridges/iecodecservices.h"
#include "image/formats/bridges/iecodecwriters.h"
#include "image/formats/wic/iewic.h"
#include "image/formats/wic/iewicconvert.h"
#include "image/io/iedirozizio.h"
#include "image/io/iefileformats.h"
#include "image/io/ieformatrecord.h"
#include "image/io/ioparams.h"
#include "image/formats/tiff/ietiffcontent.h"

namespace ie {

namespace {

constexpr std::int32_t kParamsView = 65536;

// The parameters the format's own reader finds (EXIF, IPTC, XMP, markers,
// colour profile, resolution), read before the component decodes. Its failures are the
// decode's to report; it fires no finishing event of its own.
void PreReadParams(TIEStream& stream, TIOFileTypeId id, TIOParams& p, TIEBitmap* bitmap) {
    const TIEFormatRecord* r = IEFormatRecord(id);
    if (r == nullptr || r->ReadParams == nullptr) return;
    TIEStreamPositionKeeper keep(stream);
    bool aborting = false;
    TProgressRec progress;
    IEMakeEmptyProgressRec(progress, &aborting, false);
    TIEBufferedReadStream view(stream, kParamsView, false);
    view.Seek(keep.Start(), soBeginning);
    TIEFormatParams read{view, bitmap, p, progress};
    r->ReadParams(read);
}

bool IsHDPhoto(TIEStream& s, TIOFileTypeId) { return IEIsHDPhotoStream(s); }
bool IsWIC(TIEStream& s, TIOFileTypeId id) { return IEWICCheckStream(s, id); }

// WICFileTypes "-" keeps the component out of detection; it still loads
// what is asked of it by type.
TIOFileTypeId DetectWIC(TIEStream& s, TIOFileTypeId id) {
    return IEGlobalSettings().WICFileTypes() != "-" && IsWIC(s, id) ? id : 0;
}

// Decodes into a new image that replaces the I/O object's only on
// success: a failed load keeps the pixels held before, and a failed load
// into an empty image raises the component's loading error.
void LoadWIC(TIEFormatLoad& load) {
    TDirozIzIO& io = load.IO;
    TIOParams& p = io.Params();
    TIEBitmap* bitmap = io.IEBitmap();
    const TIOFileTypeId id = load.FileType != 0 ? load.FileType : IEDetectStreamFormat(load.Stream);
    bool local = false;
    bool* aborting = load.Progress.Aborting ? load.Progress.Aborting : &local;
    TIEWICReader reader;
    bool ok = false;
    if (IEWICAvailable()) {
        if (id == ftTIFF || id == ftJPEG || id == ftPNG) PreReadParams(load.Stream, id, p, bitmap);
        // A JPEG or PNG holds one image, whatever page was asked for.
        ok = reader.Open(load.Stream, id) && reader.GetFrame(0, bitmap, &p, aborting, &load.Progress);
        if (!ok) load.Progress.Fail(reader.LastError(), reader.LastErrorOffset());
        else
            load.Progress.NoteDamage(reader.LastDamage());
    } else {
        load.Progress.Fail("the imaging component is not available");
    }
    p.SetImageCount(reader.FrameCount());
    if (!ok) {
        // The raised error keeps the reason the component gave.
        if (bitmap->IsEmpty())
            throw EIEException(load.Progress.Failure.Empty() ? std::string("WIC Loading Error")
                                                             : "WIC Loading Error: " + load.Progress.Failure.Cause);
        return;
    }
    if ((id == ftJPEG && p.JPEG_EnableAdjustOrientation()) || (id == ftTIFF && p.TIFF_EnableAdjustOrientation())) {
        IEApplyOrientation(*bitmap, p.EXIF_Orientation());
        p.SetEXIF_Orientation(1);
    }
}

void SaveWIC(TIEFormatSave& save) {
    IEWICWriteStream(save.Stream, *save.IO.IEBitmap(), save.IO.Params(), save.Progress, save.FileType);
}

// Parameters only: nothing is decoded.
bool WICParams(TIEFormatParams& r) {
    IEWICReadStream(r.Stream, r.Params.FileType(), nullptr, r.Params, r.Progress, true);
    return !r.Progress.IsAborting();
}

std::int32_t WICFrameCount(const std::string& fileName, TIOFileTypeId id) { return IEWICGetFrameCount(fileName, id); }

}  // namespace

void IEInstallWICFormats() {
    IEInstallWICReaderWriter();
    IEInstallWICFormatConverter();
    // HD Photo is told by its TIFF-like header; the others by the
    // component itself. Only some types are written.
    TIEFormatRecord r{.FileType = ftHDP,
                      .IsFormat = &IsHDPhoto,
                      .DetectPriority = 800,
                      .Load = &LoadWIC,
                      .ReadParams = &WICParams,
                      .FrameCount = &WICFrameCount,
                      .KeepsImageOnFailure = true};
    IEInstallFormat(r);
    // Asked after every format of our own.
    const std::pair<TIOFileTypeId, std::int32_t> others[] = {
        {ftDDS, 1600}, {ftHEIF, 1700}, {ftWEBP, 1800}, {ftWICOther, 1900}};
    for (const auto& [id, priority] : others) {
        r.FileType = id;
        r.IsFormat = &IsWIC;
        r.Detect = &DetectWIC;
        r.DetectPriority = priority;
        r.Save = id == ftDDS || id == ftWICOther ? &SaveWIC : nullptr;
        IEInstallFormat(r);
    }
}

}  // namespace ie
