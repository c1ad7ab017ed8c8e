// The I/O object: binds one image buffer to one parameter set and routes
// every load to the codec of the file type. It is standalone with its own
// buffer, bound to a caller's buffer, bound to a platform bitmap, or
// attached to an off-screen view whose current image it follows.
//
// Outcome reporting: Aborting() holds the outcome of the last operation,
// LastFailure() why it failed. An operation clears both when it starts; the
// format sets the flag (through the progress record) when the data is bad
// or it is asked to stop, with a reason; an exception leaving an operation
// sets the flag and its message becomes the reason. An operation succeeds
// when it ends clear. The format names what it knows (cause, offset, strip
// or tile); the I/O object adds the file and page it was asked for, so every
// reason a caller logs says where. Code without an I/O object reads the
// progress record's Failure itself.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "image/buffer/iecolor.h"
#include "image/buffer/iepixelformat.h"
#include "image/buffer/ieprogress.h"
#include "image/buffer/iestream.h"
#include "image/io/ieformatrecord.h"
#include "image/io/ieioenums.h"

namespace ie {

class TIEBitmap;
class TBitmap;
class TIOParams;
class TIEIOViewHost;
struct TIETIFFChainMemo;

// Component notifications: a referenced component is being removed.
enum class TOperation : std::uint8_t { opInsert, opRemove };
using enum TOperation;

using TIENotifyObjectEvent = std::function<void(void* Sender)>;

class TDirozIzIO {
public:
    // Owner is the component that frees this object; it is only kept.
    explicit TDirozIzIO(void* Owner = nullptr);
    virtual ~TDirozIzIO();
    TDirozIzIO(const TDirozIzIO&) = delete;
    TDirozIzIO& operator=(const TDirozIzIO&) = delete;

    static std::unique_ptr<TDirozIzIO> CreateFromBitmap(TIEBitmap* Bitmap);
    static std::unique_ptr<TDirozIzIO> CreateFromBitmap(TBitmap* Bitmap);

    void* Owner() const noexcept { return fOwner; }

    // ---- attachment
    TIEBitmap* IEBitmap() const noexcept { return fIEBitmap; }
    void SetIEBitmap(TIEBitmap* B);
    TIEBitmap* AttachedIEBitmap() const noexcept { return fIEBitmap; }
    void SetAttachedIEBitmap(TIEBitmap* B);
    TBitmap* Bitmap() const noexcept { return fBitmap; }
    void SetBitmap(TBitmap* P);
    TBitmap* AttachedBitmap() const noexcept { return fBitmap; }
    void SetAttachedBitmap(TBitmap* P);
    TIEIOViewHost* AttachedDirozIz() const noexcept { return fDirozIzView; }
    void SetAttachedDirozIz(TIEIOViewHost* V);
    // Told by a view this object asked for removal notices (the view passes
    // itself as the host it was attached as).
    virtual void Notification(const TIEIOViewHost* Component, TOperation Operation);

    // ---- parameters: the buffer's own set when it carries one, else ours
    TIOParams& Params() const;
    TIOParams& GetParams() const { return Params(); }
    void GetParamsEx(TIOParams*& aParams) const { aParams = &Params(); }
    void AssignParams(const TDirozIzIO& Source);
    void AssignParams(const TIOParams& Source);
    bool NativePixelFormat() const;
    void SetNativePixelFormat(bool v);

    // ---- properties
    TColor Background() const;
    void SetBackground(TColor v);
    bool ChangeBackground() const noexcept { return fChangeBackground; }
    void SetChangeBackground(bool v) noexcept { fChangeBackground = v; }
    bool StreamHeaders() const noexcept { return fStreamHeaders; }
    void SetStreamHeaders(bool v) noexcept { fStreamHeaders = v; }
    bool AutoAdjustDPI() const noexcept { return fAutoAdjustDPI; }
    void SetAutoAdjustDPI(bool v) noexcept { fAutoAdjustDPI = v; }
    bool FilteredAdjustDPI() const noexcept { return fFilteredAdjustDPI; }
    void SetFilteredAdjustDPI(bool v) noexcept { fFilteredAdjustDPI = v; }
    bool WicFastLoading() const noexcept { return fWicFastLoading; }
    void SetWicFastLoading(bool v) noexcept { fWicFastLoading = v; }
    // What the caller keeps of the TIFF file that the loads or inserts read
    // or grow page after page (not owned; none unless set).
    TIETIFFChainMemo* TIFFChainMemo() const noexcept { return fTIFFChainMemo; }
    void SetTIFFChainMemo(TIETIFFChainMemo* memo) noexcept { fTIFFChainMemo = memo; }
    // Operations never run on threads of their own here: the mode is only
    // stored and nothing is ever in flight.
    bool AsyncMode() const noexcept { return fAsyncMode; }
    void SetAsyncMode(bool v) noexcept { fAsyncMode = v; }
    std::int32_t AsyncRunning() const noexcept { return 0; }
    void WaitThreads(bool AbortAll);
    void SuspendThreads() noexcept {}
    void ResumeThreads() noexcept {}
    bool Aborting() const noexcept { return fAborting; }
    void SetAborting(bool v) noexcept { fAborting = v; }
    // Why the last operation failed; empty after a success.
    const TIEFailure& LastFailure() const noexcept { return fFailure; }
    // What the last save left out of its file, one line a field, each
    // ending "left out of the PNG" (or the format written); empty when it
    // kept everything.
    const std::vector<std::string>& LastLeftOut() const noexcept { return fLeftOut; }
    // What the last load found damaged in data it decoded nonetheless (see
    // TProgressRec::Damage); empty when nothing.
    const std::string& LastDamage() const noexcept { return fDamage; }
    // What the last load said of a stated resolution that gives no page a
    // size and gave way to the default (see IEDpiGivesNoPage); empty when
    // none did.
    const std::string& LastDpiFallback() const noexcept { return fDpiFallback; }
    const TIEProgressEvent& OnProgress() const noexcept { return fOnProgress; }
    void SetOnProgress(TIEProgressEvent e) { fOnProgress = std::move(e); }
    const TIENotifyObjectEvent& OnFinishWork() const noexcept { return fOnFinishWork; }
    void SetOnFinishWork(TIENotifyObjectEvent e) { fOnFinishWork = std::move(e); }
    std::string DirozIzVersion() const;
    void SetDirozIzVersion(const std::string&) noexcept {}

    // Refreshes whatever the buffer is attached to; run after every
    // successful load.
    void Update();

    // ---- loading (by file name, stream or memory)
    virtual bool LoadFromFile(const std::string& FileName, bool bCheckUnknown);
    virtual bool LoadFromFile(const std::string& FileName, TIOFileTypeId FileFormat);
    virtual bool LoadFromFileAuto(const std::string& FileName);
    virtual bool LoadFromFileFormat(const std::string& FileName, TIOFileTypeId FileFormat);
    virtual bool LoadFromStream(TIEStream& Stream, TIOFileTypeId FileFormat);
    virtual bool LoadFromStreamFormat(TIEStream& Stream, TIOFileTypeId FileFormat);
    virtual void LoadFromBuffer(const void* Buffer, IESize BufferSize, TIOFileTypeId Format);

    // The loads of one format (TIFF's live beside the TIFF code).
    bool LoadFromFileJpeg(const std::string& FileName);
    bool LoadFromStreamJpeg(TIEStream& Stream);
    bool LoadFromFileBMP(const std::string& FileName);
    bool LoadFromStreamBMP(TIEStream& Stream);
    bool LoadFromFilePNG(const std::string& FileName);
    bool LoadFromStreamPNG(TIEStream& Stream);
    bool LoadFromFileJP2(const std::string& FileName);
    bool LoadFromStreamJP2(TIEStream& Stream);
    bool LoadFromFileJ2K(const std::string& FileName);
    bool LoadFromStreamJ2K(TIEStream& Stream);
    bool LoadFromFileWIC(const std::string& FileName, TIOFileTypeId FileFormat);
    bool LoadFromStreamWIC(TIEStream& Stream, TIOFileTypeId FileFormat);

    // ---- saving (by file type, or by format)
    virtual void SaveToFile(const std::string& FileName, TIOFileTypeId ImageFormat = 0);
    virtual void SaveToStream(TIEStream& Stream, TIOFileTypeId FileType);
    // The saves of one format (TIFF's and the JPEG EXIF injection live
    // beside their format's code).
    void SaveToFileJpeg(const std::string& FileName);
    void SaveToStreamJpeg(TIEStream& Stream);
    void SaveToFileBMP(const std::string& FileName);
    void SaveToStreamBMP(TIEStream& Stream);
    void SaveToFilePNG(const std::string& FileName);
    void SaveToStreamPNG(TIEStream& Stream);
    void SaveToFileJP2(const std::string& FileName);
    void SaveToStreamJP2(TIEStream& Stream);
    void SaveToFileJ2K(const std::string& FileName);
    void SaveToStreamJ2K(TIEStream& Stream);
    void SaveToFileWIC(const std::string& FileName, TIOFileTypeId FileFormat);
    void SaveToStreamWIC(TIEStream& Stream, TIOFileTypeId FileFormat);

    // ---- parameters-only reading (no pixels are decoded)
    virtual bool ParamsFromFile(const std::string& FileName, bool bUseExtension);
    virtual bool ParamsFromFile(const std::string& FileName, TIOFileTypeId Format);
    bool ParamsFromFileFormat(const std::string& FileName, TIOFileTypeId Format);
    bool ParamsFromStream(TIEStream& Stream, TIOFileTypeId Format);
    bool ParamsFromStreamFormat(TIEStream& Stream, TIOFileTypeId Format);
    bool ParamsFromBuffer(const void* Buffer, IESize BufferSize, TIOFileTypeId Format);

    // ---- the frame every format runs in (see image/io/ieformatrecord.h)
    // Loads through the installed record of Id: the file is opened for
    // shared reading, or the caller's stream is read from its position.
    // False (with Aborting set) when no record loads Id or the load failed.
    // Pages receives the format's page count where it counts pages.
    bool LoadFormat(TIOFileTypeId Id, const std::string& FileName, std::int32_t* Pages = nullptr);
    bool LoadFormat(TIOFileTypeId Id, TIEStream& Stream, std::int32_t* Pages = nullptr);
    // Saves through the installed record of Id; returns the saver's page
    // count (0 when it does not count or the save was refused).
    std::int32_t SaveFormat(TIOFileTypeId Id, const std::string& FileName, TIEFormatSaveMode Mode = ismCreate);
    std::int32_t SaveFormat(TIOFileTypeId Id, TIEStream& Stream, TIEFormatSaveMode Mode = ismCreate);

    // Resamples the image to square pixels when the two resolutions differ
    // (only while AutoAdjustDPI is set).
    void AdjustToSquarePixels();

    // ---- the frame every operation shares
    // Raises EIEException "Active layer does not contain bitmap" when there
    // is no buffer to work on.
    void EnsureBitmap();
    bool MakeConsistentBitmap(TIEPixelFormatSet AllowedFormats);
    void ResetModified(bool Force);
    void NotifyImageLoaded();
    bool IsInsideAsyncThread() const noexcept { return false; }
    virtual void DoProgress(void* Sender, std::int32_t Percent);
    virtual void DoFinishWork();

    // A progress record over the internal event, this object and fAborting.
    TProgressRec MakeProgress();

private:
    class TLoadFrame;
    void UnregisterViewCallback();
    void ViewBitmapChanged(bool destroying);
    void ApplyResolutionDefaults();
    // The common opening of a load (false: the consistency check failed)
    // and its common close (square pixels, file name and type, refresh;
    // the result).
    bool StartCore(TProgressRec& progress);
    bool FinishCore(const std::string& FileName, TIOFileTypeId Id);
    // One dispatch for files (Stream null) and streams.
    bool LoadDispatch(const std::string& FileName, TIEStream* Stream, TIOFileTypeId Id);
    bool LoadFailed(const std::string& FileName, std::string Cause);
    // Keeps the reason of a failed operation, completed with the file and
    // page where the format did not name them.
    void NoteFailure(TIEFailure Failure, const std::string& FileName, std::int32_t Page);
    bool RunLoad(const TIEFormatRecord& Record, const std::string& FileName, TIEStream* Stream, TIOFileTypeId Id,
                 std::int32_t* Pages);
    bool LoadByReadFunction(const std::string& FileName, TIEStream* Stream, TIOFileTypeId Id);
    void SaveDispatch(const std::string& FileName, TIEStream* Stream, TIOFileTypeId Id, bool ByExtension);
    std::int32_t RunSave(const TIEFormatRecord& Record, const std::string& FileName, TIEStream* Stream,
                         TIOFileTypeId Id, TIEFormatSaveMode Mode);
    // A save of a type nothing here writes.
    void Refuse(const std::string& FileName, TIOFileTypeId Id);
    void SaveByWriteFunction(TIEStream* Stream, const std::string& FileName, TIOFileTypeId Id, bool ByExtension);
    bool ReadParamsCore(const std::string& FileName, TIEStream* Stream, TIOFileTypeId Format);

    void* fOwner = nullptr;
    std::unique_ptr<TIOParams> fParams;
    TBitmap* fBitmap = nullptr;
    TIEBitmap* fIEBitmap = nullptr;
    bool fIEBitmapCreated = false;
    TIEIOViewHost* fDirozIzView = nullptr;
    void* fDirozIzViewBitmapChangeHandle = nullptr;
    TColor fBackground = 0;
    bool fChangeBackground = false;
    bool fStreamHeaders = false;
    bool fAutoAdjustDPI = false;
    bool fFilteredAdjustDPI = false;
    bool fAsyncMode = false;
    bool fWicFastLoading = false;
    TIETIFFChainMemo* fTIFFChainMemo = nullptr;
    bool fAborting = false;
    TIEFailure fFailure;
    std::vector<std::string> fLeftOut;
    std::string fDamage;
    std::string fDpiFallback;
    TIEProgressEvent fOnIntProgress;
    TIEProgressEvent fOnProgress;
    TIENotifyObjectEvent fOnFinishWork;
};

// A memo set on the I/O object for the calls of one scope, and none after.
class TIETIFFChainScope {
public:
    TIETIFFChainScope(TDirozIzIO& io, TIETIFFChainMemo& memo) : fIO(io) { io.SetTIFFChainMemo(&memo); }
    ~TIETIFFChainScope() { fIO.SetTIFFChainMemo(nullptr); }
    TIETIFFChainScope(const TIETIFFChainScope&) = delete;
    TIETIFFChainScope& operator=(const TIETIFFChainScope&) = delete;

private:
    TDirozIzIO& fIO;
};

}  // namespace ie
