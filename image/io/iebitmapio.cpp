// The image buffer's loading and saving shortcuts: each runs one load or
// save through a temporary I/O object bound to the bitmap. The buffer
// declares them; their bodies live here because the I/O object sits above
// the buffer.
#include <memory>

#include "image/buffer/iebitmap.h"
#include "image/io/iedirozizio.h"
#include "image/io/ioparams.h"

namespace ie {

namespace {

// The I/O object for one operation, with the bitmap's progress event and
// the caller's parameters handed in.
std::unique_ptr<TDirozIzIO> ioFor(TIEBitmap& b, const TIOParams* IOParams) {
    auto io = TDirozIzIO::CreateFromBitmap(&b);
    io->SetOnProgress(b.OnProgress());
    if (IOParams != nullptr) io->Params().Assign(*IOParams);
    return io;
}

void prepareRead(TIEBitmap& b) {
    if (b.PixelFormat() == ienull) b.Allocate(1, 1, ie24RGB);
}

bool finishRead(TIEBitmap& b, TDirozIzIO& io, TIOParams* IOParams) {
    if (IOParams != nullptr) IOParams->Assign(io.Params());
    b.SetFileType(io.Params().FileType());
    return !io.Aborting();
}

}  // namespace

bool TIEBitmap::Read(const std::string& FileName, TIOParams* IOParams, bool bCheckUnknown) {
    prepareRead(*this);
    auto io = ioFor(*this, IOParams);
    io->SetWicFastLoading(fWicFastLoading);
    io->LoadFromFile(FileName, bCheckUnknown);
    const bool ok = finishRead(*this, *io, IOParams);
    fFilename = FileName;
    Changed();
    return ok;
}

bool TIEBitmap::Read(TIEStream& Stream, std::int32_t FileType, TIOParams* IOParams) {
    prepareRead(*this);
    auto io = ioFor(*this, IOParams);
    io->SetWicFastLoading(fWicFastLoading);
    if (fIsResource) io->Params().SetIsResource(true);
    io->LoadFromStream(Stream, FileType);
    const bool ok = finishRead(*this, *io, IOParams);
    Changed();
    return ok;
}

bool TIEBitmap::Read(const void* Buffer, IESize BufferSize, std::int32_t FileType, TIOParams* IOParams) {
    prepareRead(*this);
    auto io = ioFor(*this, IOParams);
    io->SetWicFastLoading(fWicFastLoading);
    io->LoadFromBuffer(Buffer, BufferSize, FileType);
    const bool ok = finishRead(*this, *io, IOParams);
    Changed();
    return ok;
}

bool TIEBitmap::Write(const std::string& FileName, std::int32_t FileType, TIOParams* IOParams) {
    auto io = ioFor(*this, IOParams);
    if (IOParams == nullptr) io->Params().UpdateBPSAndSPP(PixelFormat());
    io->SaveToFile(FileName, FileType < 0 ? 0 : FileType);
    fFilename = FileName;
    fFileType = io->Params().FileType();
    return !io->Aborting();
}

bool TIEBitmap::Write(TIEStream& Stream, std::int32_t FileType, TIOParams* IOParams) {
    auto io = ioFor(*this, IOParams);
    if (IOParams == nullptr) io->Params().UpdateBPSAndSPP(PixelFormat());
    io->SaveToStream(Stream, FileType);
    return !io->Aborting();
}

}  // namespace ie
