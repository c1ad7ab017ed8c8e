/*
 * Connects the TIFF reader and writer to the library's table of formats. Detection, load, save,
 * parameter reading and frame count are registered as callbacks, and the exported functions go
 * through LoadFormat and SaveFormat of the TDirozIzIO they are given. Load and ReadParams share
 * the caller's memo of the directory chain, which spares a walk from the first page when the same
 * file is read again. A stream given by the caller may instead hold the image framed by a stream
 * header.
 */
#include "image/formats/tiff/ietiffformat.h"

#include <memory>

#include "image/buffer/iebitmap.h"
#include "image/buffer/iesettings.h"
#include "image/buffer/iestream.h"
#include "image/io/iedirozizio.h"
#include "image/io/iefileformats.h"
#include "image/io/ieformatrecord.h"
#include "image/io/ietiffifd.h"
#include "image/io/ioparams.h"
#include "image/formats/tiff/ietiffcontent.h"
#include "image/formats/tiff/ietiffpages.h"
#include "image/formats/tiff/ietiffread.h"
#include "image/formats/tiff/ietiffwrite.h"

namespace ie {

namespace {

// Directories and strips are scattered; reads go through a view this big.
constexpr std::int32_t TIFFViewSize = 8192;

// Camera RAW files in TIFF form also pass the plain test, so they are ruled out here. A file with
// a maker's header still counts as TIFF here, while DetectTIFF reports it as RAW.
bool IsTIFF(TIEStream& stream, TIOFileTypeId) { return IEIsTIFFStream(stream) && !IEIsCameraRAWTIFFStream(stream); }

// Some cameras' RAW files carry a TIFF directory behind their own header.
TIOFileTypeId DetectTIFF(TIEStream& stream, TIOFileTypeId id) {
    if (!IsTIFF(stream, id)) return 0;
    return IETestRawMakerHeader(stream) ? ftRAW : ftTIFF;
}

// The caller's memo of the file a load or insert reads, emptied when the
// file is not the one it saw; none for a stream the caller gives.
TIETIFFChainMemo* ChainOf(TDirozIzIO& io, TIEStream& stream, bool fromFile) {
    TIETIFFChainMemo* memo = io.TIFFChainMemo();
    if (memo == nullptr || !fromFile) return nullptr;
    TIETIFFChainMemo::TFile file;
    if (!IEFileOfStream(stream, file)) return nullptr;
    if (file != memo->File) {
        // What was remembered belongs to another file, whose directory offsets mean nothing in
        // this one.
        memo->Forget();
        memo->File = file;
    }
    return memo;
}

void Load(TIEFormatLoad& load) {
    TDirozIzIO& io = load.IO;
    const bool withHeader = !load.FromFile && io.StreamHeaders();
    load.Page = io.Params().TIFF_ImageIndex();
    TIEBufferedReadStream view(load.Stream, TIFFViewSize, IEGlobalSettings().UseRelativeStreams());
    IESize afterHeader = 0;
    std::int32_t dataLength = 0;
    if (withHeader) {
        const TIEStreamHeader h = IEReadStreamHeader(view);
        // The frame's length counts from here, so the position is taken before the image is read.
        afterHeader = view.Position();
        if (h.Id != "TIFF") {
            load.Progress.Fail("the stream holds no framed TIFF image", static_cast<std::int64_t>(afterHeader) - 12);
            return;
        }
        dataLength = h.Length;
    }
    std::unique_ptr<TIEBitmap> alpha;
    IETIFFReadImage(io.IEBitmap(), view, load.Pages, io.Params(), load.Progress, false, &alpha, !withHeader, false,
                    false, false, withHeader ? nullptr : ChainOf(io, load.Stream, load.FromFile));
    IEFillAlphaFrom(io, alpha);
    // The reader jumps about between directories and strips, so its final position says nothing
    // about the end of the image. With the header ending at 100 and a length of 5000, the view is
    // put at 5100, where whatever follows the frame begins.
    if (withHeader) view.Seek(afterHeader + dataLength, soBeginning);
}

void Save(TIEFormatSave& save) {
    TDirozIzIO& io = save.IO;
    // An inserted page joins an existing TIFF, so this branch returns before any stream header is
    // reserved.
    if (save.Mode == ismInsert) {
        save.Pages = IETIFFWriteImage(save.Stream, true, io.IEBitmap(), io.Params(), save.Progress,
                                      save.ToFile ? io.TIFFChainMemo() : nullptr);
        return;
    }
    const bool withHeader = !save.ToFile && io.StreamHeaders();
    // The length is known only after writing, so room for the header is kept now and filled in at
    // the end.
    const IESize start = withHeader ? IEReserveStreamHeader(save.Stream) : 0;
    save.Pages = IETIFFWriteImage(save.Stream, false, io.IEBitmap(), io.Params(), save.Progress);
    if (withHeader) IEWriteStreamHeader(save.Stream, start, "TIFF");
}

// A file asked for page after page, as the PDF route asks each page's
// compression, finds its page through the caller's memo, not by walking the
// chain up to it again.
bool ReadParams(TIEFormatParams& read) {
    std::int32_t pages = 0;
    std::unique_ptr<TIEBitmap> alpha;
    // The memo needs both the TDirozIzIO that owns it and the file stream that identifies the
    // file; without either the chain is walked.
    TIETIFFChainMemo* chain =
        read.IO != nullptr && read.File != nullptr ? ChainOf(*read.IO, *read.File, true) : nullptr;
    // Reads the tags without decoding the image; the alpha bitmap only serves as a receiver and is
    // dropped.
    IETIFFReadImage(read.Bitmap, read.Stream, pages, read.Params, read.Progress, true, &alpha, true, true, false, false,
                    chain);
    read.Params.SetImageCount(pages);
    return true;
}

std::int32_t FrameCount(const std::string& fileName, TIOFileTypeId) { return IETIFFFileFrameCount(fileName); }

}  // namespace

void IEInstallTIFFFormat() {
    IEInstallFormat({.FileType = ftTIFF,
                     .IsFormat = &IsTIFF,
                     .Detect = &DetectTIFF,
                     .DetectPriority = 900,
                     .Load = &Load,
                     .Save = &Save,
                     .ReadParams = &ReadParams,
                     .FrameCount = &FrameCount});
}

std::int32_t LoadFromFileTIFF(TDirozIzIO& IO, const std::string& FileName) {
    std::int32_t pages = 0;
    IO.LoadFormat(ftTIFF, FileName, &pages);
    // An aborted load gives -1 even if pages were already counted.
    return IO.Aborting() ? -1 : pages;
}

std::int32_t LoadFromStreamTIFF(TDirozIzIO& IO, TIEStream& Stream) {
    std::int32_t pages = 0;
    IO.LoadFormat(ftTIFF, Stream, &pages);
    return IO.Aborting() ? -1 : pages;
}

void SaveToFileTIFF(TDirozIzIO& IO, const std::string& FileName) { IO.SaveFormat(ftTIFF, FileName); }

void SaveToStreamTIFF(TDirozIzIO& IO, TIEStream& Stream) { IO.SaveFormat(ftTIFF, Stream); }

std::int32_t InsertToFileTIFF(TDirozIzIO& IO, const std::string& FileName) {
    return IO.SaveFormat(ftTIFF, FileName, ismInsert);
}

std::int32_t InsertToStreamTIFF(TDirozIzIO& IO, TIEStream& Stream) {
    // The insertion works on the TIFF from the start of the stream, wherever the caller had left
    // it.
    Stream.SetPosition(0);
    return IO.SaveFormat(ftTIFF, Stream, ismInsert);
}

std::int32_t ReplaceFileTIFF(TDirozIzIO& IO, const std::string& FileName) {
    // The index stays the same for both steps, so the new page is inserted with the index of the
    // page just deleted.
    IEDeleteTIFFFilePage(FileName, IO.Params().TIFF_ImageIndex());
    return InsertToFileTIFF(IO, FileName);
}

std::int32_t ReplaceStreamTIFF(TDirozIzIO& IO, TIEStream& Stream) {
    const IESize pos = Stream.Position();
    IETIFFDeletePage(Stream, IO.Params().TIFF_ImageIndex());
    Stream.SetPosition(pos);
    return InsertToStreamTIFF(IO, Stream);
}

std::int32_t IETIFFFileFrameCount(const std::string& FileName) {
    // Other programs may read the file but not write it while its directories are counted; no
    // image is decoded.
    TIEWideFileStream file(FileName, fmOpenRead | fmShareDenyWrite);
    return IETIFFCountIFDs(file);
}

}  // namespace ie
