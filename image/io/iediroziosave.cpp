// Saving through the I/O object: one dispatch by file type for files and
// streams, the frame every format's saver runs in, and saves by a
// registered writer of a format's own.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <optional>

#include "image/buffer/iebitmap.h"
#include "image/buffer/iefiles.h"
#include "image/buffer/iepartfile.h"
#include "image/io/iedirozizio.h"
#include "image/io/iefileformats.h"
#include "image/io/ioparams.h"

namespace ie {

namespace {

constexpr std::uint16_t ReadWriteExclusive = fmOpenReadWrite | fmShareExclusive;

// Formats of the imaging pack that this program neither reads nor writes.
bool IsPackFormat(TIOFileTypeId id) {
    switch (id) {
        case ftPCX: case ftDCX: case ftGIF: case ftTGA: case ftPXM: case ftICO: case ftWBMP: case ftPS:
        case ftPDF: case ftPSD: case ftHDP: case ftDICOM: case ftIEN: case ftSVG: case ftALL: case ftIEV:
            return true;
        default: return false;
    }
}

// The type a save writes: the one asked for, else the parameters', else
// JPEG. Every type but those that need no image wants a buffer.
TIOFileTypeId SaveType(TDirozIzIO& io, TIOFileTypeId id) {
    if (id == 0) id = io.Params().FileType();
    if (id == 0) id = ftJPEG;
    if (id != ftPDF && id != ftIEN && id != ftSVG) io.EnsureBitmap();
    return id;
}

// A stream over a file's handle that keeps why a write fell short (the
// errno; ENOSPC for a write the system took none of). The handle is a
// duplicate, closed with the stream.
class TCheckedStream final : public TIEHandleStream {
public:
    explicit TCheckedStream(int handle) : TIEHandleStream(::fcntl(handle, F_DUPFD_CLOEXEC, 0)) {
        if (FHandle < 0) throw EFCreateError("Cannot write the file. " + IEErrorText(errno));
    }
    IESize Write(const void* buffer, IESize count) override {
        errno = 0;
        return Noted(TIEHandleStream::Write(buffer, count), count);
    }
    IESize WriteAt(IESize pos, const void* buffer, IESize count) override {
        errno = 0;
        return Noted(TIEHandleStream::WriteAt(pos, buffer, count), count);
    }
    int WriteError() const noexcept { return fWriteError; }
    // A failure the system reports only at close counts as the write's.
    int Close() noexcept {
        const int fd = FHandle;
        FHandle = -1;
        return fd < 0 || ::close(fd) == 0 || errno == EINTR ? 0 : errno;
    }

private:
    IESize Noted(IESize done, IESize count) noexcept {
        if (done < count && fWriteError == 0) fWriteError = errno != 0 ? errno : ENOSPC;
        return done;
    }
    int fWriteError = 0;
};

// The file a save by name writes: a part file beside the target for a new
// file, so that the target is whole or as it was; for a page inserted the
// file itself, whose new page's data comes before the link to it and which
// a failed insert cuts back to its old size, its earlier pages whole.
class TSaveFile {
public:
    TSaveFile(const std::string& name, TIEFormatSaveMode mode) : fName(name) {
        if (mode == ismInsert) {
            fExisting.emplace(name, ReadWriteExclusive);
            fKeptSize = fExisting->Size();
            fStream.emplace(fExisting->Handle());
            return;
        }
        if (const int err = fPart.Create(name))
            throw EFCreateError("Cannot create a file beside \"" + name + "\". " + IEErrorText(err));
        fStream.emplace(fPart.Fd());
    }

    TIEStream& Stream() { return *fStream; }

    // After the saver: 0, or the errno why the file is not whole (a write
    // that fell short, the close, the rename). A whole part file takes the
    // target's name, or goes to the handover that waits for it.
    int Finish(bool failed) {
        int err = fStream->WriteError();
        if (fExisting) {
            if (failed || err) Restore();
            return err;
        }
        const int closed = fStream->Close();
        if (failed || err) return err;
        if (closed != 0) return closed;
        if ((err = fPart.Close())) return err;
        if (TIEPartHandover* handover = TIEPartHandover::Current()) {
            handover->Hand(fPart.Release());
            return 0;
        }
        return fPart.Commit(fName, TIECommit::Replace);
    }

    // The insert's file as it was before it.
    void Restore() noexcept {
        if (!fExisting || fKeptSize < 0) return;
        try {
            fExisting->SetSize(fKeptSize);
        } catch (const std::exception&) {
            // The earlier pages are whole all the same: the new page's data
            // lies past them and no link reaches it.
        }
    }

private:
    std::string fName;
    TIEPartFile fPart;
    std::optional<TIEWideFileStream> fExisting;
    std::optional<TCheckedStream> fStream;
    IESize fKeptSize = -1;
};

// A save that fell short says why in the system's words ("No space left on
// device"), whatever the format made of the short write.
void FinishFile(TSaveFile& file, bool& aborting, TProgressRec& progress) {
    if (const int err = file.Finish(aborting)) {
        aborting = true;
        progress.Failure = {};
        progress.Failure.Cause = IEErrorText(err);
    }
}

}  // namespace

// ---- dispatch

void TDirozIzIO::SaveToFile(const std::string& FileName, TIOFileTypeId ImageFormat) {
    if (FileName.empty()) return;
    TIOFileTypeId id = SaveType(*this, ImageFormat > 0 ? ImageFormat : IEFileTypeFromExtensionList(FileName, false));
    if (id == ftWICOther) {
        // The type the imaging component writes is the one the extension
        // names among the types it does not take over.
        const TIOFileTypeId chosen = IEFileTypeFromExtensionList(FileName, false, TIEImagingChoice::OwnFormatsOnly);
        if (const TIEFormatRecord* wic = IEFormatRecord(ftWICOther); wic && wic->Save)
            RunSave(*wic, FileName, nullptr, chosen, ismCreate);
        else
            Refuse(FileName, chosen);
        return;
    }
    SaveDispatch(FileName, nullptr, ImageFormat > 0 ? ImageFormat : id, ImageFormat <= 0);
}

void TDirozIzIO::SaveToStream(TIEStream& Stream, TIOFileTypeId FileType) {
    SaveDispatch(std::string(), &Stream, SaveType(*this, FileType), false);
}

// The format's record when it has a saver, else a registered writer of the
// format's own; the imaging pack's formats are refused.
void TDirozIzIO::SaveDispatch(const std::string& FileName, TIEStream* Stream, TIOFileTypeId Id,
                              bool ByExtension) {
    if (const TIEFormatRecord* r = IEFormatRecord(Id); r && r->Save) {
        RunSave(*r, FileName, Stream, Id, ismCreate);
        return;
    }
    if (IsPackFormat(Id)) {
        Refuse(FileName, Id);
        return;
    }
    SaveByWriteFunction(Stream, FileName, Id, ByExtension);
}

// ---- the frame of a format's saver

void TDirozIzIO::Refuse(const std::string& FileName, TIOFileTypeId Id) {
    fAborting = true;
    const TIEFileFormatInfo* entry = IEGetFileFormatInfo(Id);
    TIEFailure failure;
    failure.Cause = (entry ? entry->FullName : std::string("this file type")) + " files are not written by this program";
    NoteFailure(std::move(failure), FileName, -1);
}

std::int32_t TDirozIzIO::SaveFormat(TIOFileTypeId Id, const std::string& FileName, TIEFormatSaveMode Mode) {
    const TIEFormatRecord* r = IEFormatRecord(Id);
    if (r == nullptr || r->Save == nullptr) {
        Refuse(FileName, Id);
        return 0;
    }
    return RunSave(*r, FileName, nullptr, Id, Mode);
}

std::int32_t TDirozIzIO::SaveFormat(TIOFileTypeId Id, TIEStream& Stream, TIEFormatSaveMode Mode) {
    const TIEFormatRecord* r = IEFormatRecord(Id);
    if (r == nullptr || r->Save == nullptr) {
        Refuse(std::string(), Id);
        return 0;
    }
    return RunSave(*r, std::string(), &Stream, Id, Mode);
}

std::int32_t TDirozIzIO::RunSave(const TIEFormatRecord& Record, const std::string& FileName, TIEStream* Stream,
                                 TIOFileTypeId Id, TIEFormatSaveMode Mode) {
    EnsureBitmap();
    TIEFinishWork finish(*this);
    fFailure = {};
    fLeftOut.clear();
    try {
        TIEAbortOnUnwind failed(fAborting);
        fAborting = false;
        TProgressRec progress = MakeProgress();
        if (!MakeConsistentBitmap({})) {
            fAborting = true;
            NoteFailure({}, FileName, -1);
            fFailure.Cause = "the image cannot be brought to a pixel format to save";
            return 0;
        }
        std::optional<TSaveFile> file;
        if (Stream == nullptr) file.emplace(FileName, Mode);
        TIEFormatSave save{*this, Stream ? *Stream : file->Stream(), Stream == nullptr, Id, progress, Mode};
        try {
            Record.Save(save);
        } catch (const std::exception&) {
            if (file) file->Restore();
            throw;
        }
        fLeftOut = std::move(progress.LeftOut);
        if (file) FinishFile(*file, fAborting, progress);
        if (fAborting) NoteFailure(std::move(progress.Failure), FileName, -1);
        if (Stream == nullptr && Mode == ismCreate) {
            Params().SetFileName(FileName);
            Params().SetFileType(Id);
        }
        return save.Pages;
    } catch (const std::exception& e) {
        TIEFailure failure;
        failure.Cause = e.what();
        NoteFailure(std::move(failure), FileName, -1);
        throw;
    }
}

// A format known only to the registry: its write function, on a converted
// buffer when the format takes neither 24-bit colour nor 1-bit pages.
void TDirozIzIO::SaveByWriteFunction(TIEStream* Stream, const std::string& FileName, TIOFileTypeId Id,
                                     bool ByExtension) {
    const TIEFileFormatInfo* entry =
        ByExtension ? IEGetFileFormatInfoByExtension(IEExtractFileExt(FileName, false)) : IEGetFileFormatInfo(Id);
    if (entry == nullptr || entry->WriteFunction == nullptr) {
        Refuse(FileName, Id);
        return;
    }
    fFailure = {};
    fAborting = false;
    TIEFinishWork finish(*this);
    TIEAbortOnUnwind failed(fAborting);
    TProgressRec progress = MakeProgress();
    if (!MakeConsistentBitmap({})) {
        fAborting = Stream == nullptr;
        return;
    }
    if (fIEBitmap->PixelFormat() != ie24RGB && fIEBitmap->PixelFormat() != ie1g) fIEBitmap->SetPixelFormat(ie24RGB);
    if (Stream != nullptr) {
        Params().SetFileType(entry->FileType);
        entry->WriteFunction(*Stream, fIEBitmap, Params(), progress);
        if (fAborting) NoteFailure(std::move(progress.Failure), FileName, -1);
        return;
    }
    TSaveFile file(FileName, ismCreate);
    Params().SetFileName(FileName);
    Params().SetFileType(entry->FileType);
    entry->WriteFunction(file.Stream(), fIEBitmap, Params(), progress);
    FinishFile(file, fAborting, progress);
    if (fAborting) NoteFailure(std::move(progress.Failure), FileName, -1);
    Params().SetFileName(FileName);
    Params().SetFileType(entry->FileType);
}

// ---- saves of one format

void TDirozIzIO::SaveToFileJpeg(const std::string& FileName) { SaveFormat(ftJPEG, FileName); }
void TDirozIzIO::SaveToStreamJpeg(TIEStream& Stream) { SaveFormat(ftJPEG, Stream); }
void TDirozIzIO::SaveToFileBMP(const std::string& FileName) { SaveFormat(ftBMP, FileName); }
void TDirozIzIO::SaveToStreamBMP(TIEStream& Stream) { SaveFormat(ftBMP, Stream); }
void TDirozIzIO::SaveToFilePNG(const std::string& FileName) { SaveFormat(ftPNG, FileName); }
void TDirozIzIO::SaveToStreamPNG(TIEStream& Stream) { SaveFormat(ftPNG, Stream); }
void TDirozIzIO::SaveToFileJP2(const std::string& FileName) { SaveFormat(ftJP2, FileName); }
void TDirozIzIO::SaveToStreamJP2(TIEStream& Stream) { SaveFormat(ftJP2, Stream); }
void TDirozIzIO::SaveToFileJ2K(const std::string& FileName) { SaveFormat(ftJ2K, FileName); }
void TDirozIzIO::SaveToStreamJ2K(TIEStream& Stream) { SaveFormat(ftJ2K, Stream); }

// The imaging component writes several types through one record.
void TDirozIzIO::SaveToFileWIC(const std::string& FileName, TIOFileTypeId FileFormat) {
    const TIEFormatRecord* wic = IEFormatRecord(ftWICOther);
    if (wic == nullptr || wic->Save == nullptr) {
        Refuse(FileName, FileFormat);
        return;
    }
    RunSave(*wic, FileName, nullptr, FileFormat, ismCreate);
}

void TDirozIzIO::SaveToStreamWIC(TIEStream& Stream, TIOFileTypeId FileFormat) {
    const TIEFormatRecord* wic = IEFormatRecord(ftWICOther);
    if (wic == nullptr || wic->Save == nullptr) {
        Refuse(std::string(), FileFormat);
        return;
    }
    RunSave(*wic, std::string(), &Stream, FileFormat, ismCreate);
}

}  // namespace ie
