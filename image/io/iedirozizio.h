// The I/O object: binds one image buffer to one parameter set and routes
// every load to the codec of the file type. It is standalone with its own
// buffer, bound to a caller's buffer, bound to a platform bitmap, or
// attached to an off-screen view whose current image it follows.
//
// Outcome reporting: Aborting() holds the outcome of the last operation. A
// load sets it before opening the file, clears it once the codec is
// reached, and the codec sets it again (through the progress record) when it
// fails or is asked to stop; a load succeeds when it ends clear.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "image/buffer/iecolor.h"
#include "image/buffer/iepixelformat.h"
#include "image/buffer/ieprogress.h"
#include "image/buffer/iestream.h"
#include "image/io/ieioenums.h"

namespace ie {

class TIEBitmap;
class TBitmap;
class TIOParams;
class TIEIOViewHost;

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

    // -1 when the load failed, else the number of pages in the file.
    std::int32_t LoadFromFileTIFF(const std::string& FileName);
    std::int32_t LoadFromStreamTIFF(TIEStream& Stream);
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
    void SaveToFileTIFF(const std::string& FileName);
    void SaveToStreamTIFF(TIEStream& Stream);
    // The page count after the insertion, 0 when it was refused.
    std::int32_t InsertToFileTIFF(const std::string& FileName);
    std::int32_t InsertToStreamTIFF(TIEStream& Stream);
    std::int32_t ReplaceFileTIFF(const std::string& FileName);
    std::int32_t ReplaceStreamTIFF(TIEStream& Stream);
    void SaveToFileJpeg(const std::string& FileName);
    void SaveToStreamJpeg(TIEStream& Stream);
    bool InjectJpegEXIF(const std::string& FileName);
    bool InjectJpegEXIFStream(TIEStream& InputStream, TIEStream& OutputStream);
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

protected:
    // A progress record over the internal event, this object and fAborting.
    TProgressRec MakeProgress();

private:
    class TLoadFrame;
    void UnregisterViewCallback();
    void ViewBitmapChanged(bool destroying);
    void ApplyResolutionDefaults();
    // The common opening of a load core (false: the consistency check
    // failed) and its common close (square pixels, file name and type,
    // refresh; the result).
    bool StartCore(TProgressRec& progress);
    bool FinishCore(const std::string& FileName, TIOFileTypeId Id);
    std::int32_t LoadTIFFCore(TIEStream& Stream, bool WithHeader, const std::string& FileName);
    bool LoadJpegCore(TIEStream& Stream, bool HeaderCheck, const std::string& FileName);
    bool LoadBMPCore(TIEStream& Stream, const std::string& FileName);
    bool LoadPNGCore(TIEStream& Stream, const std::string& FileName);
    bool LoadJ2000Core(TIEStream& Stream, const std::string& FileName, TIOFileTypeId Id);
    bool LoadJ2000File(const std::string& FileName, TIOFileTypeId Id);
    bool LoadJ2000Stream(TIEStream& Stream, TIOFileTypeId Id);
    bool LoadWICCore(TIEStream& Stream, TIOFileTypeId FileFormat, const std::string& FileName);
    bool LoadByReadFunction(const std::string& FileName, TIOFileTypeId Id);
    bool LoadByReadFunction(TIEStream& Stream, TIOFileTypeId Id);
    void FillAlphaFrom(std::unique_ptr<TIEBitmap>& mask);
    // Saving and parameter reading.
    std::int32_t InsertTIFFCore(TIEStream& Stream);
    void SaveJpegCore(TIEStream& Stream, bool WithHeader);
    void PrepareJpegMarkers();
    void SaveBMPCore(TIEStream& Stream);
    void SavePNGCore(TIEStream& Stream);
    void SaveJ2000Core(TIEStream& Stream, std::int32_t Codec);
    void SaveToFileJ2000(const std::string& FileName, std::int32_t Codec, TIOFileTypeId FileType);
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
    bool fAborting = false;
    TIEProgressEvent fOnIntProgress;
    TIEProgressEvent fOnProgress;
    TIENotifyObjectEvent fOnFinishWork;
};

}  // namespace ie
