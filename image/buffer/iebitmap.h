// TIEBitmap: the one in-memory image of the engine. Pixels live in one of
// three places: a single aligned memory block (or fragments when one block
// cannot be had), a temporary file with rows mapped on demand, or a platform
// bitmap for drawing. Row 0 is the top row; GetScanLine turns a row number
// into a pointer in every location.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "image/buffer/iebitmapenums.h"
#include "image/buffer/iebits.h"
#include "image/buffer/ieblend.h"
#include "image/buffer/iecolor.h"
#include "image/buffer/iegeometry.h"
#include "image/buffer/ieicc.h"
#include "image/buffer/ienumerics.h"
#include "image/buffer/iepixelformat.h"
#include "image/buffer/ieprogress.h"
#include "image/buffer/ieresamplefilter.h"
#include "image/buffer/ietbitmap.h"

namespace ie {

class TIEBitmap;
class TIEFileBuffer;
class TIEMask;
class TIEStream;
class TCanvas;
class TIECanvas;

enum class TIEGradientDir : std::uint8_t { gdHorizontal, gdVertical };
using enum TIEGradientDir;
enum class TIEMergeMethod : std::uint8_t { iemmMax, iemmMin, iemmAdd, iemmSubtract, iemmReplaceWithSrc };
using enum TIEMergeMethod;
class TIOParams;

using TIEBitmapNotifyEvent = std::function<void(TIEBitmap* Sender)>;
// Produces pixel (SrcX, SrcY) of a virtual bitmap into outval.
using TIERenderVirtualPixel = std::function<void(TIEBitmap* Sender, std::int32_t SrcX, std::int32_t SrcY, void* outval)>;

// A source of rows for a bitmap that has no storage of its own.
class TIEVirtualBitmapProvider {
public:
    virtual ~TIEVirtualBitmapProvider() = default;
    // Width pixels of row Row from column Col; valid until the next call.
    virtual void* GetSegment(std::int32_t Row, std::int32_t Col, std::int32_t Width) = 0;
    // Draws the inclusive run (DestX1, DestY1)-(DestX2, DestY2) of DestBitmap
    // before the container's pixel event runs; SrcCols/SrcRows hold the
    // source column and row of each destination column and row of the run.
    virtual void Render(TIEBitmap* Container, TIEBitmap* DestBitmap, std::int32_t DestWidth, std::int32_t DestHeight,
                        std::int32_t DestX1, std::int32_t DestY1, std::int32_t DestX2, std::int32_t DestY2,
                        const std::int32_t* SrcCols, const std::int32_t* SrcRows, std::int32_t Transparency,
                        TIERenderOperation RenderOperation, double Opacity) {
        (void)Container, (void)DestBitmap, (void)DestWidth, (void)DestHeight, (void)DestX1, (void)DestY1;
        (void)DestX2, (void)DestY2, (void)SrcCols, (void)SrcRows, (void)Transparency, (void)RenderOperation;
        (void)Opacity;
    }
    virtual void DrawTo(TIEBitmap* Dest) { (void)Dest; }
};

// The abstract image: rows, size, format and palette.
class TIEBaseBitmap {
public:
    TIEBaseBitmap() = default;
    TIEBaseBitmap(const TIEBaseBitmap&) = delete;
    TIEBaseBitmap& operator=(const TIEBaseBitmap&) = delete;
    virtual ~TIEBaseBitmap() = default;

    TIEDataAccess Access() const noexcept { return fAccess; }
    void SetAccess(TIEDataAccess v) noexcept { fAccess = v; }

    virtual std::uint8_t* GetScanLine(std::int32_t Row) = 0;
    virtual std::int32_t BitCount() const = 0;
    virtual std::int32_t Height() const = 0;
    virtual std::int32_t Width() const = 0;
    virtual void SetWidth(std::int32_t v) = 0;
    virtual void SetHeight(std::int32_t v) = 0;
    virtual TIEPixelFormat PixelFormat() const = 0;
    virtual IESize RowLen() const = 0;
    virtual TRGB* PaletteBuffer() = 0;
    virtual TRGB GetPalette(std::int32_t index) const = 0;
    virtual void SetPalette(std::int32_t index, TRGB Value) = 0;
    virtual std::int32_t PaletteLength() const = 0;
    virtual std::int32_t PaletteUsed() const = 0;
    virtual void SetPaletteUsed(std::int32_t v) = 0;
    virtual bool Allocate(std::int32_t ImageWidth, std::int32_t ImageHeight, TIEPixelFormat ImagePixelFormat) = 0;
    virtual bool Allocate(std::int32_t ImageWidth, std::int32_t ImageHeight, std::int32_t FillColor,
                          std::int32_t Alpha) = 0;
    virtual void Assign(TIEBaseBitmap* Source) = 0;
    virtual void AssignImage(TIEBaseBitmap* Source) = 0;
    virtual void CopyPaletteTo(TIEBaseBitmap* Dest) const = 0;

protected:
    TIEDataAccess fAccess{iedRead, iedWrite};
};

// Narrows a bitmap's access mode for the life of the guard.
class TIEAccessGuard {
public:
    TIEAccessGuard(TIEBaseBitmap& b, TIEDataAccess a) : fBitmap(b), fSaved(b.Access()) { b.SetAccess(a); }
    ~TIEAccessGuard() { fBitmap.SetAccess(fSaved); }
    TIEAccessGuard(const TIEAccessGuard&) = delete;
    TIEAccessGuard& operator=(const TIEAccessGuard&) = delete;

private:
    TIEBaseBitmap& fBitmap;
    TIEDataAccess fSaved;
};

class TIEBitmap : public TIEBaseBitmap {
public:
    // An empty bitmap.
    TIEBitmap();
    TIEBitmap(std::int32_t ImageWidth, std::int32_t ImageHeight, TIEPixelFormat ImagePixelFormat);
    // A copy of image (Assign).
    explicit TIEBitmap(TIEBitmap* image);
    // A copy of the inclusive rectangle r of image, alpha included.
    TIEBitmap(TIEBitmap* image, const TRect& r);
    explicit TIEBitmap(TBitmap* image);
    TIEBitmap(TBitmap* image, const TRect& r);
    // The alpha plane of an image: ie8g, fully opaque; ieTBitmap becomes ieMemory.
    static std::unique_ptr<TIEBitmap> CreateAsAlphaChannel(std::int32_t ImageWidth, std::int32_t ImageHeight,
                                                           TIELocation ImageLocation);
    ~TIEBitmap() override;

    // --- Attributes
    std::uint8_t* GetScanLine(std::int32_t Row) override;
    std::int32_t BitCount() const override;
    std::int32_t Height() const override;
    std::int32_t Width() const override;
    void SetWidth(std::int32_t v) override;
    void SetHeight(std::int32_t v) override;
    TIEPixelFormat PixelFormat() const override;
    // Converts the pixels to the new format.
    void SetPixelFormat(TIEPixelFormat v);
    IESize RowLen() const override;
    std::int32_t ChannelCount() const;
    // These three only store a value (for wrapping foreign memory).
    void SetBitCount(std::int32_t v) noexcept { fBitCount = v; }
    void SetChannelCount(std::int32_t v) noexcept { fChannelCount = v; }
    void SetRowLen(IESize v) noexcept { fRowLen = v; }
    bool IsEmpty() const;
    void Clear();

    TIELocation Location() const noexcept { return fLocation; }
    // Moves the pixels; the size rule may keep the image where it is.
    void SetLocation(TIELocation v);
    IESize MinFileSize() const noexcept { return fMinFileSize; }
    void SetMinFileSize(IESize v) noexcept { fMinFileSize = v; }
    TIEBitmapOrigin Origin() const noexcept { return fOrigin; }
    // Flips the rows (and the alpha channel's) so that the image stays the same.
    void SetOrigin(TIEBitmapOrigin v);
    bool Full() const noexcept { return fFull; }
    void SetFull(bool v) noexcept { fFull = v; }
    bool IsAlpha() const noexcept { return fIsAlpha; }
    void SetIsAlpha(bool v) noexcept { fIsAlpha = v; }
    TIEDitherMethod DefaultDitherMethod() const noexcept { return fDefaultDitherMethod; }
    void SetDefaultDitherMethod(TIEDitherMethod v) noexcept { fDefaultDitherMethod = v; }
    double BlackValue() const noexcept { return fBlackValue; }
    void SetBlackValue(double v) noexcept { fBlackValue = v; }
    double WhiteValue() const noexcept { return fWhiteValue; }
    void SetWhiteValue(double v) noexcept { fWhiteValue = v; }
    std::int32_t Contrast() const noexcept { return fContrast; }
    void SetContrast(std::int32_t v) noexcept { fContrast = v; }
    // Offsets added to red (0), green (1) and blue (2) when rendering; index
    // 3 is stored and unused. Other indexes read 0 and are not stored.
    std::int32_t GetChannelOffset(int i) const noexcept {
        return i >= 0 && i <= 3 ? fChannelOffset[static_cast<std::size_t>(i)] : 0;
    }
    void SetChannelOffset(int i, std::int32_t v);
    bool EnableChannelOffset() const noexcept { return fEnableChannelOffset; }
    void SetEnableChannelOffset(bool v) noexcept { fEnableChannelOffset = v; }
    // Limits the display adjustments and value stretching; created empty on
    // first use.
    TIEMask* AdjustmentsMask();
    TIEMask* AdjustmentsMaskOpt() const noexcept { return fAdjustmentsMask.get(); }
    const std::string& Filename() const noexcept { return fFilename; }
    void SetFilename(std::string v) { fFilename = std::move(v); }
    std::int32_t FileType() const noexcept { return fFileType; }
    void SetFileType(std::int32_t v) noexcept { fFileType = v; }
    bool WicFastLoading() const noexcept { return fWicFastLoading; }
    void SetWicFastLoading(bool v) noexcept { fWicFastLoading = v; }
    bool IsResource() const noexcept { return fIsResource; }
    void SetIsResource(bool v) noexcept { fIsResource = v; }
    bool EncapsulatedFromTBitmap() const noexcept { return fEncapsulatedFromTBitmap; }
    void SetEncapsulatedFromTBitmap(bool v) noexcept { fEncapsulatedFromTBitmap = v; }
    bool EncapsulatedFromMemory() const noexcept { return fEncapsulatedFromMemory; }
    void SetEncapsulatedFromMemory(bool v) noexcept { fEncapsulatedFromMemory = v; }
    TIEMemoryAllocator MemoryAllocator() const noexcept { return fMemoryAllocator; }
    // Discards the image first.
    void SetMemoryAllocator(TIEMemoryAllocator v);
    std::int32_t BitAlignment() const noexcept { return fBitAlignment; }
    void SetBitAlignment(std::int32_t v);
    std::int32_t CanvasCurrentAlpha() const noexcept { return fCanvasCurrentAlpha; }
    void SetCanvasCurrentAlpha(std::int32_t v) noexcept { fCanvasCurrentAlpha = v; }
    void* Owner() const noexcept { return fOwner; }
    void SetOwner(void* v) noexcept { fOwner = v; }
    std::int32_t FragmentsCount() const noexcept { return fFragmentsCount; }
    // Whether an image in a temporary file has the whole file in view, so
    // that its rows stay where GetScanLine put them, as in memory.
    bool FileViewed() const noexcept;
    // For an image whose file is viewed: n bytes written at `at`, a place
    // in its rows as GetScanLine gave them, through the file rather than the
    // view (see TIEFileBuffer::WriteInView); safe from several threads for
    // places apart. ExpectFileViewWrites, called before the first row is
    // had, says the rows will come so.
    bool WriteFileViewBytes(const std::uint8_t* at, const void* data, std::size_t n) noexcept;
    void ExpectFileViewWrites() noexcept;
    // For an image whose file is viewed: rows [first, first + count) read
    // through the file into dst, row first at dst and each next one RowLen()
    // on, the view's pages untouched (a process's first touch of each costs
    // a fault, several times the copy on some virtual machines). Safe from
    // several threads at once. False, dst undefined, on any other storage,
    // rows outside the image or a short read.
    bool ReadRowsBesideView(std::int32_t first, std::int32_t count, std::uint8_t* dst) const noexcept;
    std::int32_t RowsPerFragment() const noexcept { return fRowsPerFragment; }
    bool IsVirtual() const noexcept { return fIsVirtual; }

    // --- Change notification
    void Changed();
    bool Modified() const noexcept { return fModified; }
    void SetModified(bool v);
    const TIEBitmapNotifyEvent& OnChanged() const noexcept { return fOnChanged; }
    void SetOnChanged(TIEBitmapNotifyEvent e) { fOnChanged = std::move(e); }
    const TIEProgressEvent& OnProgress() const noexcept { return fOnProgress; }
    void SetOnProgress(TIEProgressEvent e) { fOnProgress = std::move(e); }
    const TIERenderVirtualPixel& OnRenderVirtualPixel() const noexcept { return fOnRenderVirtualPixel; }
    void SetOnRenderVirtualPixel(TIERenderVirtualPixel e);
    TIEVirtualBitmapProvider* VirtualBitmapProvider() const noexcept { return fVirtualBitmapProvider.get(); }
    void SetVirtualBitmapProvider(std::unique_ptr<TIEVirtualBitmapProvider> p);

    // --- I/O parameters attached by the I/O layer (owned; freed with the
    // deleter it was attached with).
    TIOParams* Params() const noexcept { return fIOParams.get(); }
    bool ParamsEnabled() const noexcept { return fIOParams != nullptr; }
    void AttachParams(TIOParams* p, void (*deleter)(TIOParams*)) noexcept;
    void DetachParams() noexcept { fIOParams.reset(); }

    // --- Palette
    TRGB* PaletteBuffer() override;
    TRGB GetPalette(std::int32_t index) const override;
    void SetPalette(std::int32_t index, TRGB Value) override;
    std::int32_t PaletteLength() const override;
    std::int32_t PaletteUsed() const override { return fPaletteUsed; }
    void SetPaletteUsed(std::int32_t v) override { fPaletteUsed = v; }
    void CopyPaletteTo(TIEBaseBitmap* Dest) const override;

    // --- Storage
    bool Allocate(std::int32_t ImageWidth, std::int32_t ImageHeight, TIEPixelFormat ImagePixelFormat) override;
    // An ie24RGB image filled with FillColor (red in the low byte); Alpha
    // below 255 also fills a new alpha channel.
    bool Allocate(std::int32_t ImageWidth, std::int32_t ImageHeight, std::int32_t FillColor,
                  std::int32_t Alpha) override;
    void FreeImage(bool freeAlpha);
    // A pointer valid until FreeRow(Row), even in the file location.
    virtual std::uint8_t* GetRow(std::int32_t Row);
    virtual void FreeRow(std::int32_t Row);
    virtual std::uint8_t* GetSegment(std::int32_t Row, std::int32_t Col, std::int32_t Width);
    void EncapsulateTBitmap(TBitmap* obj, bool DoFreeImage);
    void EncapsulateMemory(void* mem, std::int32_t bmpWidth, std::int32_t bmpHeight, TIEPixelFormat bmpPixelFormat,
                           bool DoFreeImage, TIEBitmapOrigin Origin = ieboBOTTOMLEFT);
    // As EncapsulateMemory (the image freed first), but an Allocate of the
    // same size and format then keeps the memory, where it would otherwise
    // get memory of its own: a reader that allocates the image it is given
    // decodes straight into the caller's rows. Any other Allocate still
    // lets the memory go untouched.
    void EncapsulateMemoryToFill(void* mem, std::int32_t bmpWidth, std::int32_t bmpHeight, TIEPixelFormat bmpPixelFormat,
                                 TIEBitmapOrigin Origin = ieboBOTTOMLEFT);
    void CopyFromMemory(void* SrcBuffer, std::int32_t SrcWidth, std::int32_t SrcHeight, TIEPixelFormat SrcPixelFormat,
                        TIEBitmapOrigin SrcOrigin, IESize SrcRowLen);
    // First pixel byte of the memory block (in the platform location the
    // start of the platform bitmap's pixel block).
    std::uint8_t* Memory();

    // --- Copies of whole images
    void Assign(TIEBaseBitmap* Source) override;
    void Assign(TBitmap* Source);
    void AssignEx(TIEBitmap* Source, bool AssignParams);
    // The image becomes what AssignEx(&Source, false) makes it, but Source's
    // storage moves over instead of being copied, wherever Source keeps it
    // (the caller places Source where this image would keep it); Source is
    // left empty. Platform bitmaps and views are copied as AssignEx copies.
    void TakeImage(TIEBitmap& Source);
    void AssignImage(TIEBaseBitmap* Source) override;
    void AssignRect(TIEBitmap* Source, const TRect& SourceRect, bool AssignParams);
    void AssignRect(TBitmap* Source, const TRect& SourceRect);
    void SwitchTo(TIEBitmap* Target);
    void SaveState();
    void RestoreState();
    std::int32_t SavedStateCount() const noexcept { return static_cast<std::int32_t>(fSavedBitmaps.size()); }

    // --- Colour profile: the profile of the file the image came from (empty
    // when it had none); created on first use.
    TIEICC& ColorProfile() {
        if (!fColorProfile) fColorProfile = std::make_unique<TIEICC>();
        return *fColorProfile;
    }
    bool HasColorProfile() const noexcept { return fColorProfile != nullptr && !fColorProfile->IsEmpty(); }

    // --- Alpha channel
    // Created fully opaque on first use; nullptr on an alpha bitmap.
    virtual TIEBitmap* AlphaChannel();
    virtual TIEBitmap* AlphaChannelOpt() const noexcept { return fAlphaChannel.get(); }
    virtual bool HasAlphaChannel() const noexcept { return fAlphaChannel != nullptr; }
    void ReplaceAlphaChannel(std::unique_ptr<TIEBitmap> Value);
    std::unique_ptr<TIEBitmap> DetachAlphaChannel(bool CreateIfNotExists);
    void RemoveAlphaChannel(bool Merge = false, std::int32_t BackgroundColor = 0xFFFFFF);
    void SyncAlphaChannel(bool AntiAlias = false);
    void FeatherAlphaEdges(std::int32_t FeatherDepth, bool Quick);

    // --- Pixels as colours, whatever the format (no bounds checks)
    TRGB GetPixels(std::int32_t x, std::int32_t y);
    // ie8p images ignore the call.
    void SetPixels(std::int32_t x, std::int32_t y, TRGB value);

    // --- Pixels of one format (the caller matches PixelFormat; no checks).
    // The setters clear Full when they write a value below full scale.
    bool GetPixels_ie1g(std::int32_t x, std::int32_t y);
    void SetPixels_ie1g(std::int32_t x, std::int32_t y, bool Value);
    std::uint8_t GetPixels_ie8(std::int32_t x, std::int32_t y);
    void SetPixels_ie8(std::int32_t x, std::int32_t y, std::uint8_t Value);
    std::uint16_t GetPixels_ie16g(std::int32_t x, std::int32_t y);
    void SetPixels_ie16g(std::int32_t x, std::int32_t y, std::uint16_t Value);
    float GetPixels_ie32f(std::int32_t x, std::int32_t y);
    void SetPixels_ie32f(std::int32_t x, std::int32_t y, float Value);
    TCMYK GetPixels_ieCMYK(std::int32_t x, std::int32_t y);
    void SetPixels_ieCMYK(std::int32_t x, std::int32_t y, TCMYK Value);
    TCIELab GetPixels_ieCIELab(std::int32_t x, std::int32_t y);
    void SetPixels_ieCIELab(std::int32_t x, std::int32_t y, TCIELab Value);
    TRGB GetPixels_ie24RGB(std::int32_t x, std::int32_t y);
    void SetPixels_ie24RGB(std::int32_t x, std::int32_t y, TRGB Value);
    TRGBA GetPixels_ie32RGB(std::int32_t x, std::int32_t y);
    void SetPixels_ie32RGB(std::int32_t x, std::int32_t y, TRGBA Value);
    TRGB48 GetPixels_ie48RGB(std::int32_t x, std::int32_t y);
    void SetPixels_ie48RGB(std::int32_t x, std::int32_t y, TRGB48 Value);
    TRGB* GetPPixels_ie24RGB(std::int32_t x, std::int32_t y);
    TRGBA* GetPPixels_ie32RGB(std::int32_t x, std::int32_t y);
    TRGB48* GetPPixels_ie48RGB(std::int32_t x, std::int32_t y);

    // --- Alpha of a pixel: of this bitmap when it is an alpha channel, else
    // of its alpha channel (created opaque when absent).
    std::uint8_t GetAlpha(std::int32_t x, std::int32_t y);
    void SetAlpha(std::int32_t x, std::int32_t y, std::uint8_t Value);

    // --- Fills. A Double value is the sample itself for ie1g, ie8p, ie8g,
    // ie16g and ie32f, and a colour value (red in the low byte) for the
    // colour formats. Rectangles have inclusive corners and are clipped.
    void Fill(double Value);
    void Fill(TRGBA Value);
    void FillRect(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2, double Value);
    void GradientFill(double StartValue, double EndValue, TIEGradientDir Direction);
    void GradientFillRect(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2, double StartValue,
                          double EndValue, TIEGradientDir Direction);
    void AlphaFill(std::uint8_t Value);
    void AlphaFill(std::uint8_t StartValue, std::uint8_t EndValue, TIEGradientDir Direction);
    void AlphaFillRect(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2, std::uint8_t Value);
    void AlphaFillRect(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2, std::uint8_t StartValue,
                       std::uint8_t EndValue, TIEGradientDir Direction);
    // Full becomes true exactly when every data byte of every row is 255.
    void SyncFull();

    // --- Whole-image questions (data bytes only, never the row padding)
    bool IsAllBlack();
    // Every data byte equals the first byte of row 0.
    bool IsBlank();
    bool IsGrayScale();

    // --- Value adjustments, inside the adjustments mask
    void AutoCalcBWValues();
    void StretchValues();
    void Normalize();
    void FixContrast();
    void FixChannelOffset();
    // Moves alpha between the fourth byte of ie32RGB pixels and the alpha
    // channel.
    void SynchronizeRGBA(bool RGBAtoAlpha, bool UpdatePixelFormat);

    // --- RAW buffers: the engine's own uncompressed record of an image
    IESize CalcRAWSize();
    // Into Buffer (sized by CalcRAWSize) when given, else into Stream.
    void SaveRAWToBufferOrStream(void* Buffer, TIEStream* Stream, bool StreamHasSize);
    // From Buffer (BufferLength bytes) when given, else from Stream. false,
    // with the image untouched, for a foreign, short or inconsistent record.
    bool LoadRAWFromBufferOrStream(const void* Buffer, IESize BufferLength, TIEStream* Stream);

    // --- Masks
    void CopyFromTIEMask(TIEMask* Source);
    void CopyToTIEMask(TIEMask* Dest);
    void CopyWithMask1(TIEBitmap* Dest, TIEMask* SourceMask, TColor Background);
    void CopyWithMask1(TIEBitmap* Dest, TIEMask* SourceMask);
    void CopyWithMask2(TIEBitmap* Dest, TIEMask* DestMask);

    // --- Drawing onto an ie24RGB image (raises EIEException for any other
    // destination format). XLUT/YLUT: nullptr, or a table of an earlier call
    // (non-empty: used as given, entry 0 standing for xDst/yDst), or an
    // empty vector that receives the table built here unless FreeTables.
    void RenderToTIEBitmap(TIEBitmap* ABitmap, std::vector<std::int32_t>* XLUT, std::vector<std::int32_t>* YLUT,
                           const TRect* UpdRect, std::int32_t xDst, std::int32_t yDst, std::int32_t dxDst,
                           std::int32_t dyDst, std::int32_t xSrc, std::int32_t ySrc, std::int32_t dxSrc,
                           std::int32_t dySrc, bool EnableAlpha, bool SolidBackground, std::int32_t Transparency,
                           TResampleFilter Filter, bool FreeTables, TIERenderOperation RenderOperation,
                           double Opacity);
    void RenderToTIEBitmapEx(TIEBitmap* Dest, std::int32_t xDst, std::int32_t yDst, std::int32_t dxDst,
                             std::int32_t dyDst, std::int32_t xSrc, std::int32_t ySrc, std::int32_t dxSrc,
                             std::int32_t dySrc, bool bEnableAlpha, std::int32_t Transparency, TResampleFilter Filter,
                             TIERenderOperation RenderOperation, double Opacity);
    // Composites Bitmap over this image, alpha included. Only ie24RGB and
    // ie32RGB sources are merged.
    void MergeWithAlpha(TIEBitmap* Bitmap, std::int32_t DstX, std::int32_t DstY, std::int32_t DstWidth,
                        std::int32_t DstHeight, std::int32_t Transparency, TResampleFilter ResampleFilter,
                        TIERenderOperation Operation, bool Resample, std::int32_t SrcX, std::int32_t SrcY,
                        double Opacity);

    // --- Drawing onto platform canvases and bitmaps, and stretched copies
    // The whole image into the canvas rectangle: rfNone draws the nearest
    // pixel, other filters resample first; Gamma other than 0 and 1 maps the
    // colours. A 24-bit image with a partial alpha channel is drawn blended
    // over BackgroundColor; the image itself is never changed.
    void RenderToCanvas(TCanvas* DestCanvas, std::int32_t xDst, std::int32_t yDst, std::int32_t dxDst,
                        std::int32_t dyDst, TResampleFilter Filter, double Gamma, TColor BackgroundColor,
                        bool MaintainAR);
    void RenderToCanvas(TCanvas* DestCanvas, const TRect& DestRect, TResampleFilter Filter, double Gamma,
                        TColor BackgroundColor, bool MaintainAR);
    // At the image's own size, rfNone, no gamma, over white.
    void DrawToCanvas(TCanvas* DestCanvas, std::int32_t xDst, std::int32_t yDst);
    // Mixes the source rectangle into what the canvas shows there, alpha
    // channel included.
    void RenderToCanvasWithAlpha(TCanvas* Dest, std::int32_t xDst, std::int32_t yDst, std::int32_t dxDst,
                                 std::int32_t dyDst, std::int32_t xSrc, std::int32_t ySrc, std::int32_t dxSrc,
                                 std::int32_t dySrc, std::int32_t Transparency, TResampleFilter Filter,
                                 TIERenderOperation RenderOperation, double Opacity);
    void DrawToCanvasWithAlpha(TCanvas* DestCanvas, std::int32_t xDst, std::int32_t yDst, std::int32_t Transparency,
                               double Opacity);
    // RenderToTIEBitmap onto a 24-bit platform bitmap, drawing on its own
    // pixels; raises EIEException for any other depth.
    void RenderToTBitmap(TBitmap* ABitmap, std::vector<std::int32_t>* XLUT, std::vector<std::int32_t>* YLUT,
                         const TRect* UpdRect, std::int32_t xDst, std::int32_t yDst, std::int32_t dxDst,
                         std::int32_t dyDst, std::int32_t xSrc, std::int32_t ySrc, std::int32_t dxSrc,
                         std::int32_t dySrc, bool EnableAlpha, bool SolidBackground, std::int32_t Transparency,
                         TResampleFilter Filter, bool FreeTables, TIERenderOperation RenderOperation, double Opacity);
    void RenderToTBitmapEx(TBitmap* Dest, std::int32_t xDst, std::int32_t yDst, std::int32_t dxDst, std::int32_t dyDst,
                           std::int32_t xSrc, std::int32_t ySrc, std::int32_t dxSrc, std::int32_t dySrc,
                           std::int32_t Transparency, TResampleFilter Filter, TIERenderOperation RenderOperation,
                           double Opacity);
    // Opaque drawing with the alpha channel onto an ie24RGB image: the whole
    // image, a source rectangle at its own size, or a source rectangle into
    // a destination rectangle with a filter.
    void DrawToTIEBitmap(TIEBitmap* Dest, std::int32_t XDest, std::int32_t YDest);
    void DrawToTIEBitmap(TIEBitmap* Dest, std::int32_t XDest, std::int32_t YDest, const TIERectangle& SrcRect);
    void DrawToTIEBitmap(TIEBitmap* Dest, const TIERectangle& DestRect, const TIERectangle& SrcRect,
                         TResampleFilter Filter);
    // Copies a source rectangle stretched into an ie24RGB Dest and writes
    // Dest's alpha channel there: the source alpha (when partial) or 255,
    // limited by Transparency and scaled by Opacity. 1-bit sources write
    // black and white, 24-bit sources their colours, other formats only the
    // alpha. Source positions outside the image take the nearest edge pixel.
    void StretchRectTo(TIEBitmap* Dest, std::int32_t xDst, std::int32_t yDst, std::int32_t dxDst, std::int32_t dyDst,
                       std::int32_t xSrc, std::int32_t ySrc, std::int32_t dxSrc, std::int32_t dySrc,
                       TResampleFilter Filter, std::int32_t Transparency, double Opacity);

    // --- Rectangle copies and merges, clipped to both images
    void CopyRectTo(TIEBitmap* Dest, std::int32_t SrcX, std::int32_t SrcY, std::int32_t DstX, std::int32_t DstY,
                    std::int32_t RectWidth, std::int32_t RectHeight, bool CopyAlpha);
    void CopyToEx(TIEBitmap* Dest, std::int32_t SrcX, std::int32_t SrcY, std::int32_t DstX, std::int32_t DstY,
                  std::int32_t RectWidth, std::int32_t RectHeight, bool CopyAlpha, bool EllipticalCopy);
    void MergeAlphaRectTo(TIEBitmap* Dest, std::int32_t SrcX, std::int32_t SrcY, std::int32_t DstX, std::int32_t DstY,
                          std::int32_t RectWidth, std::int32_t RectHeight, TIEMergeMethod MergeMethod,
                          double MergePercent);

    // --- Pixel formats
    // Fills this same-sized bitmap with Source converted to this format, and
    // copies Source's alpha channel. Source is never changed.
    void CopyAndConvertFormat(TIEBitmap* Source);
    // True when the format is allowed (an empty set allows any); otherwise,
    // with AutoConvert, converts to the preferred allowed format.
    bool CheckFormat(TIEPixelFormatSet AllowedFormats, bool AutoConvert);
    void Negative();

    // --- Canvas and geometry. Every operation that changes the image ends
    // with Changed; an empty image is left alone.
    // The canvas becomes NewWidth x NewHeight without scaling: the old
    // pixels sit by the alignments, the new area takes BackgroundValue (as
    // Fill takes it) and, when there is an alpha channel, FillAlpha there.
    // A virtual bitmap only records the size. A negative size raises
    // EIEException with the image unchanged.
    void Resize(std::int32_t NewWidth, std::int32_t NewHeight, double BackgroundValue, std::int32_t FillAlpha = 255,
                TIEHAlign HorizAlign = iehLeft, TIEVAlign VertAlign = ievTop);
    // Adds (or, negative, removes) columns and rows on each side; when the
    // removals leave nothing, the image becomes all background at the
    // summed size.
    void Resize(std::int32_t AddLeft, std::int32_t AddTop, std::int32_t AddRight, std::int32_t AddBottom,
                double BackgroundValue, std::int32_t FillAlpha);
    // Copies the inclusive rectangle (clipped to the image) so that its
    // top-left corner lands at (DstX, DstY); with FillSource the rectangle
    // first takes BackgroundValue. The alpha channel is not touched.
    void MoveRegion(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2, std::int32_t DstX,
                    std::int32_t DstY, double BackgroundValue, bool FillSource);
    // Keeps the inclusive rectangle, which may reach outside the image: the
    // outside area takes FillColor (clNone leaves it unfilled, black) and is
    // opaque in the alpha channel, transparent with clNone. The whole image
    // or an inverted rectangle does nothing.
    void Crop(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2, TColor FillColor = clNone);
    void Crop(const TRect& Rect, TColor FillColor = clNone) {
        Crop(Rect.Left, Rect.Top, Rect.Right, Rect.Bottom, FillColor);
    }
    // A copy of the rectangle (corners ordered, clipped to the image), alpha
    // included, converted to ROIPixelFormat unless that is ienull. When the
    // region is destroyed it writes itself back at the rectangle, converted
    // to this image's format, alpha included: this image must outlive it.
    // The alpha-compositing form (PerformAlphaCompositing true) is not
    // built here and raises EIEException.
    std::unique_ptr<TIEBitmap> CreateROIBitmap(const TRect& Rect, TIEPixelFormat ROIPixelFormat = ienull,
                                               bool PerformAlphaCompositing = false);
    // The image a region writes back to, and where (nullptr: none).
    TIEBitmap* ROISource() const noexcept { return fROISource; }
    const TRect& ROIRect() const noexcept { return fROIRect; }
    // The processing operations on this image, alpha channel included; their
    // bodies live with the processing code (image/proc/iebitmapops.cpp).
    void Flip(TFlipDir Dir);
    void Rotate(double Angle, TIEAntialiasMode AntiAliasMode = ierFast, TColor BackgroundColor = 0);
    void Rotate(double Angle, bool AntiAlias, TIEAntialiasMode AntialiasMode, TColor BackgroundColor) {
        Rotate(Angle, AntiAlias ? AntialiasMode : ierNone, BackgroundColor);
    }
    // Angle 0 does nothing at all, not even a change notification.
    void RotateEx(double Angle, TIEAntialiasMode AntialiasMode, TColor BackgroundColor,
                  const TIEProgressEvent& OnProgress = {}, void* Sender = nullptr);
    // The size rule of the processor (-1 keeps the ratio, 0 keeps the side,
    // MaintainAspectRatio fits the box); with ShrinkOnly nothing happens
    // unless both sides get smaller.
    void Resample(std::int32_t NewWidth, std::int32_t NewHeight, TResampleFilter FilterType,
                  bool MaintainAspectRatio = false, bool ShrinkOnly = false);
    void Resample(double ScaleBy, TResampleFilter FilterType);
    // Pixels whose red, green and blue each lie inside [MinColor, MaxColor]
    // get Alpha.
    void SetTransparentColors(TRGB MinColor, TRGB MaxColor, std::int32_t Alpha);
    void SetTransparentColors(TColor MinColor, TColor MaxColor, std::int32_t Alpha);

    // --- Loading and saving through a temporary I/O object (bodies in
    // image/io/iebitmapio.cpp). IOParams, when given, is handed in and, for
    // reads, receives the file's parameters. False when the operation was
    // aborted.
    bool Read(const std::string& FileName, TIOParams* IOParams = nullptr, bool bCheckUnknown = true);
    bool Read(TIEStream& Stream, std::int32_t FileType = 0, TIOParams* IOParams = nullptr);
    bool Read(const void* Buffer, IESize BufferSize, std::int32_t FileType = 0, TIOParams* IOParams = nullptr);
    // FileType -1 (or 0) takes the type from the file name.
    bool Write(const std::string& FileName, std::int32_t FileType, TIOParams* IOParams = nullptr);
    bool Write(const std::string& FileName, TIOParams* IOParams = nullptr) { return Write(FileName, -1, IOParams); }
    bool Write(TIEStream& Stream, std::int32_t FileType, TIOParams* IOParams = nullptr);

    // --- Platform bitmap bridge
    // Moves the image into a platform bitmap and returns it.
    TBitmap* VclBitmap();
    void UpdateFromTBitmap();
    // Dest becomes a platform copy of the image (this bitmap is unchanged).
    void CopyToTBitmap(TBitmap* Dest);
    // The image becomes a copy of Source (Source is never changed).
    void CopyFromTBitmap(TBitmap* Source);
    // Moves the image into a platform bitmap (an image without a format
    // becomes ie24RGB) and returns the bitmap's drawing canvas, its rows
    // matching the image's rows; nullptr when there is no platform bitmap.
    // Throws EIEException for formats a platform bitmap cannot hold.
    TCanvas* Canvas();
    // The shape-drawing canvas over Canvas(), created on first use and
    // freed when the storage changes.
    TIECanvas* IECanvas();
    // Canvas row y is image row y whatever the origin.
    void AdjustCanvasOrientation();

protected:
    // Views: size and layout recorded without any storage.
    void SetVirtualLayout(std::int32_t w, std::int32_t h, TIEPixelFormat f, std::int32_t bitAlignment);

private:
    // Every row of a viewed file's image set to row (n bytes, a whole
    // row) through the file, when its rows came so; false, perhaps part
    // done, when it cannot be.
    bool FillBesideView(const std::uint8_t* row, IESize n);
    friend class TIEBitmapTestAccess;
    void RenderResampled(TIEBitmap& dst, const TRect* UpdRect, std::int64_t xd, std::int64_t yd, std::int64_t dxd,
                         std::int64_t dyd, std::int64_t xs, std::int64_t ys, std::int64_t dxs, std::int64_t dys,
                         double zx, double zy, bool EnableAlpha, bool SolidBackground, std::int32_t Transparency,
                         TResampleFilter Filter, TIERenderOperation RenderOperation, double Opacity);
    void InitDefaults();
    void ResizeTo(std::int32_t w, std::int32_t h);
    void CopyAlphaAndAttributesFrom(TIEBitmap& Source, const TRect* rect);
    void ResetStorageFields();
    bool PlaceStorage();
    bool AllocateFragments(IESize rowLen, std::int32_t height);
    void FreeFragments();
    void FreeMemoryBlock();
    void UnMapAllRows();
    void RecomputeDerived();
    void BuildBitmapScanlines();
    void CopyPixelsFrom(TIEBitmap& Source);
    void CopyRowsFrom(TIEBitmap& Source, std::int32_t rows);
    void TakeAttributesForAssign(TIEBitmap& Source, bool keepLayout);
    bool PreparePlatformStorage(TIEBitmap& Source);
    void SyncTBitmapPalette();
    void CopyPaletteFromTBitmap(const TBitmap& Source, std::int32_t Count);
    void FlipRowsVertical();
    void FreeCanvases() noexcept;
    std::uint8_t* VirtualRow(std::int32_t r);
    std::uint8_t* MapFileRow(std::int32_t r);

    std::unique_ptr<TIEFileBuffer> fmemmap;
    std::uint8_t* fWorkingMap = nullptr;
    std::vector<TRGB> fRGBPalette;
    std::int32_t fPaletteUsed = 256;
    std::unique_ptr<TIEBitmap> fAlphaChannel;
    std::unique_ptr<TIEICC> fColorProfile;
    std::uint8_t* fMemory = nullptr;
    void* fRealMemory = nullptr;
    TIEMemoryAllocator fRealMemoryAllocator = iemaAuto;  // heap of fRealMemory
    TBitmap* fBitmap = nullptr;
    std::unique_ptr<TCanvas> fCanvas;
    std::unique_ptr<TIECanvas> fIECanvas;
    std::vector<std::uint8_t*> fBitmapScanlines;
    std::vector<std::uint8_t*> fScanlinesToUnMapPtr;
    std::vector<std::int32_t> fScanlinesToUnMapRow;
    TIEBitmapOrigin fOrigin = ieboBOTTOMLEFT;
    std::string fFilename;
    std::int32_t fFileType = 0;
    std::int32_t fWidth = 0, fHeight = 0;
    std::int32_t fBitCount = 0, fChannelCount = 0;
    IESize fRowLen = 0;
    TIEPixelFormat fPixelFormat = ienull;
    bool fIsAlpha = false;
    TIELocation fLocation = ieFile;
    bool fFull = false;
    bool fEncapsulatedFromTBitmap = false, fEncapsulatedFromMemory = false;
    IESize fMinFileSize = 0;
    TIEDitherMethod fDefaultDitherMethod = ieThreshold;
    double fBlackValue = 0, fWhiteValue = 0;
    std::array<std::int32_t, 4> fChannelOffset{};
    bool fEnableChannelOffset = false;
    std::unique_ptr<TIEMask> fAdjustmentsMask;
    std::int32_t fContrast = 0;
    std::int32_t fBitAlignment = 32;
    TIEMemoryAllocator fMemoryAllocator = iemaAuto;
    bool fFullReallocate = true;
    std::int32_t fCanvasCurrentAlpha = -1;
    TIEBitmapNotifyEvent fOnChanged;
    TIEProgressEvent fOnProgress;
    bool fModified = false;
    std::int32_t fFragmentsCount = 0, fRowsPerFragment = 0;
    std::vector<std::uint8_t*> fFragments;
    TIERenderVirtualPixel fOnRenderVirtualPixel;
    std::unique_ptr<TIEVirtualBitmapProvider> fVirtualBitmapProvider;
    std::vector<std::uint8_t> fVirtualBitmapRowBuffer;
    bool fIsVirtual = false;
    bool fIsResource = false;
    std::vector<std::unique_ptr<TIEBitmap>> fSavedBitmaps;
    bool fWicFastLoading = false;
    std::unique_ptr<TIOParams, void (*)(TIOParams*)> fIOParams{nullptr, nullptr};
    void* fOwner = nullptr;
    TIEBitmap* fROISource = nullptr;
    TRect fROIRect{};
    void WriteBackROI();
};

// The smallest rectangle (inclusive corners) holding every pixel whose alpha
// is not 0; the whole image without an alpha channel. Nothing visible gives
// Left = Width, Top = Height, Right = Bottom = -1.
TRect IEGetNonTransparentRect(TIEBitmap& Bitmap);

// The MinFileSize a new bitmap starts with.
IESize IEDefaultMinFileSize();
// The image format whose rows a platform bitmap's rows are, so that it can be
// wrapped without a copy (ienull for depths that must be converted).
TIEPixelFormat IEWrappableTBitmapFormat(const TBitmap& b) noexcept;
// Copies the colour table of an 8-bit platform bitmap into an ie8p palette.
void IECopyColorTableToPalette(const TBitmap& Source, TIEBitmap& Dest);

}  // namespace ie
