// TDirozIzProc: the image processor. Every operation runs in one of two
// frames: the direct form (format check, the operation's own early exits,
// undo copy, core on the whole image, update, finish notification) and the
// processing form (undo copy, format check, working area, core, copy back,
// update, finish notification). The processor works on the bitmap of an
// attached view, on a given TIEBitmap, or on a platform bitmap it wraps.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "image/buffer/iebitmap.h"
#include "image/buffer/iepixelformat.h"
#include "image/buffer/ieprogress.h"
#include "image/buffer/ieresamplefilter.h"
#include "image/proc/ieflip.h"
#include "image/proc/ieformatconverter.h"
#include "image/proc/ieprocviewhost.h"
#include "image/proc/ierotation.h"

namespace ie {

enum class TIEUndoSource : std::uint8_t {
    ieuUnknown,
    ieuImage,
    ieuSelection,
    ieuObject,
    ieuLayer,
    ieuFullLayer,
    ieuObjectsAndLayers
};
using enum TIEUndoSource;

struct TIEUndoStoreInfo {
    std::string Caption;
    TIEUndoSource Source = ieuUnknown;
    std::int32_t Operation = 0;
    std::int32_t MViewIndex = -1;
    std::int32_t LayerIndex = -1;
};

// What one entry keeps: an image copy, or the bytes of the other sources.
struct TIEUndoObject {
    std::unique_ptr<TIEBitmap> Bitmap;
    std::vector<std::uint8_t> Stream;
};

// Undo or redo entries, index 0 the oldest.
class TIEUndoStore {
public:
    void Add(std::unique_ptr<TIEUndoObject> Obj, TIEUndoSource Source, std::int32_t Operation,
             std::int32_t MViewIndex);
    std::int32_t Count() const noexcept { return static_cast<std::int32_t>(fObjects.size()); }
    // Out of range: nothing.
    void ClearAt(std::int32_t idx);
    void ClearAll() noexcept;

    // Out-of-range indexes read the defaults and write nothing.
    std::string GetCaptions(std::int32_t idx) const;
    void SetCaptions(std::int32_t idx, const std::string& v);
    TIEUndoSource GetUndoSources(std::int32_t idx) const;
    std::int32_t GetUndoOperations(std::int32_t idx) const;
    void SetUndoOperations(std::int32_t idx, std::int32_t v);
    std::int32_t GetMViewIndexes(std::int32_t idx) const;
    void SetMViewIndexes(std::int32_t idx, std::int32_t v);
    std::int32_t GetLayerIndexes(std::int32_t idx) const;
    void SetLayerIndexes(std::int32_t idx, std::int32_t v);
    TIEUndoObject* GetUndoObjects(std::int32_t idx) const;

private:
    bool InRange(std::int32_t idx) const noexcept { return idx >= 0 && idx < Count(); }
    std::vector<std::unique_ptr<TIEUndoObject>> fObjects;
    std::vector<TIEUndoStoreInfo> fInfos;
};

class TDirozIzProc {
public:
    using TNotifyEvent = std::function<void(void* Sender)>;
    using TIESaveUndoEvent = std::function<void(void* Sender, TIEUndoSource Source)>;

    // Owner: the component that owns the processor (a view); a processor
    // with an owner saves undo copies automatically.
    explicit TDirozIzProc(const void* Owner = nullptr);
    static std::unique_ptr<TDirozIzProc> CreateFromBitmap(TIEBitmap* Bitmap);
    static std::unique_ptr<TDirozIzProc> CreateFromBitmap(TBitmap* Bitmap);
    ~TDirozIzProc();
    TDirozIzProc(const TDirozIzProc&) = delete;
    TDirozIzProc& operator=(const TDirozIzProc&) = delete;

    // --- attachment
    TIEProcViewHost* AttachedDirozIz() const noexcept { return fView; }
    void SetAttachedDirozIz(TIEProcViewHost* View);
    TIEBitmap* AttachedIEBitmap() const noexcept { return fIEBitmap; }
    void SetAttachedIEBitmap(TIEBitmap* Bitmap);
    TBitmap* AttachedBitmap() const noexcept { return fBitmap; }
    void SetAttachedBitmap(TBitmap* Bitmap);

    // --- properties
    bool AutoUndo() const noexcept { return fAutoUndo; }
    void SetAutoUndo(bool v) noexcept { fAutoUndo = v; }
    bool AutoConvertFormat() const noexcept { return fAutoConvertFormat; }
    void SetAutoConvertFormat(bool v) noexcept { fAutoConvertFormat = v; }
    std::int32_t UndoLimit() const noexcept { return fUndoLimit; }
    void SetUndoLimit(std::int32_t v) noexcept { fUndoLimit = v; }
    TIELocation UndoLocation() const noexcept { return fUndoLocation; }
    void SetUndoLocation(TIELocation v) noexcept { fUndoLocation = v; }
    TColor Background() const;
    void SetBackground(TColor v);
    bool Selected() const;
    void SetSelected(bool v) noexcept { fSelected = v; }
    TRect SelectedRect() const;
    void SetSelectedRect(const TRect& r) noexcept { fSelectedRect = r; }
    const TIEProgressEvent& OnProgress() const noexcept { return fOnProgress; }
    void SetOnProgress(TIEProgressEvent e) { fOnProgress = std::move(e); }
    void SetOnFinishWork(TNotifyEvent e) { fOnFinishWork = std::move(e); }
    void SetOnSaveUndo(TIESaveUndoEvent e) { fOnSaveUndo = std::move(e); }

    // --- frame services
    // Raises "Active layer does not contain bitmap" when there is no bitmap.
    void CheckActiveLayer();
    // True when the bitmap's format is allowed (an empty set allows any),
    // after converting it when AutoConvertFormat allows.
    bool CheckProcessingFormat(TIEPixelFormatSet AllowedFormats, bool CheckLayer);
    // Switches a view's legacy bitmap off before producing a format a
    // platform bitmap cannot hold.
    void CheckLegacyBitmap(TIEPixelFormat PixelFormat);
    // The area to process: the whole bitmap, or the selection.
    bool GetReSel(std::int32_t& x1, std::int32_t& y1, std::int32_t& x2, std::int32_t& y2);
    bool BeginImageProcessing(TIEPixelFormatSet AllowedFormats, std::int32_t& x1, std::int32_t& y1, std::int32_t& x2,
                              std::int32_t& y2, const std::string& OpName, TIEBitmap*& ProcBitmap, std::int32_t OpID,
                              bool ExtractROI);
    void EndImageProcessing(TIEBitmap* ProcBitmap);
    bool BeginImageAnalysis(TIEPixelFormatSet AllowedFormats, std::int32_t& x1, std::int32_t& y1, std::int32_t& x2,
                            std::int32_t& y2, TIEBitmap*& ProcBitmap);
    void EndImageAnalysis(TIEBitmap* ProcBitmap);
    void Update();
    void DoFinishWork();

    // --- undo
    void SaveUndo(const std::string& Caption, TIEUndoSource Source, bool ClearRedo, std::int32_t Operation);
    void SaveUndo(TIEUndoSource Source, bool ClearRedo) { SaveUndo(std::string(), Source, ClearRedo, 0); }
    void SaveUndoCaptioned(const std::string& Caption, TIEUndoSource Source) { SaveUndo(Caption, Source, false, 0); }
    void ClearAllUndo() noexcept { fUndoList.ClearAll(); }
    void ClearAllRedo() noexcept { fRedoList.ClearAll(); }
    std::int32_t UndoCount() const noexcept { return fUndoList.Count(); }
    std::int32_t RedoCount() const noexcept { return fRedoList.Count(); }
    bool CanUndo() const noexcept { return UndoCount() > 0; }
    bool CanRedo() const noexcept { return RedoCount() > 0; }
    const TIEUndoStore& UndoStore() const noexcept { return fUndoList; }

    // --- resampling
    static constexpr std::int32_t kResampleOperation = 82;
    // Numbers of the processor's own for the undo entries of turns and flips.
    static constexpr std::int32_t kRotateOperation = 83;
    static constexpr std::int32_t kFlipOperation = 84;
    void Resample(std::int32_t NewWidth, std::int32_t NewHeight, TResampleFilter FilterType,
                  bool bMaintainAspectRatio = false);
    void Resample(double ScaleBy, TResampleFilter FilterType);
    // A resampled copy into Target; the processor's bitmap stays.
    void ResampleTo(TIEBitmap& Target, std::int32_t TargetWidth, std::int32_t TargetHeight,
                    TResampleFilter FilterType, bool bMaintainAspectRatio = false);

    // --- turning and mirroring
    // Angle in degrees, positive counter-clockwise; BackgroundColor -1 takes
    // the Background property. Angle 0 does nothing at all.
    void Rotate(double Angle, TIEAntialiasMode AntiAliasMode, TColor BackgroundColor = -1);
    void Rotate(double Angle, bool AntiAlias, TIEAntialiasMode AntiAliasMode, TColor BackgroundColor = -1) {
        Rotate(Angle, AntiAlias ? AntiAliasMode : ierNone, BackgroundColor);
    }
    void Flip(TFlipDir Dir);

    // --- colour depth
    // Below 3 colours: 1-bit by ordered dither (ieOrdered) or by the
    // automatic threshold; 3..256 with ieDithering: an ie8p image by error
    // diffusion (24-bit again in a platform bitmap); otherwise up to 1024
    // colours by quantisation, staying 24-bit; above 1024: nothing.
    void ConvertTo(std::int32_t NumColors, TIEDitherMethod DitherMethod = ieOrdered);
    // The same, but 3..1024 colours always quantise and fill OutPalette
    // (NumColors entries; black then white for the 1-bit results). 0 colours
    // does nothing at all.
    void ConvertToPalette(std::int32_t NumColors, TRGB* OutPalette, TIEDitherMethod DitherMethod = ieOrdered);
    void ConvertToBWOrdered();
    // Threshold -1: automatic, splitting the page's two main tones; -2:
    // maximum entropy.
    void ConvertToBWThreshold(std::int32_t Threshold = -1);
    // Through the imaging component's converter (IEFormatConverter); false,
    // the image unchanged, when it is not installed or refuses.
    bool ConvertTo(TIEPixelFormat PixelFormat, TIEPaletteType PaletteType, TIEDitherType DitherType,
                   bool CheckParametersOnly = false);
    bool ConvertTo(TIEPixelFormat PixelFormat, const std::vector<TRGB>& Palette, TIEDitherType DitherType,
                   bool CheckParametersOnly = false);

    // --- sharpening of the working area (IESharpenBitmap)
    void Sharpen(std::int32_t Intensity = 10, std::int32_t Neighbourhood = 4);

    // --- alpha channel
    // Blurs the image's alpha into a shadow of ShadowColor moved by the
    // offsets (IEAddSoftShadow); a radius that is not finite raises first.
    void AddSoftShadow(double radius, std::int32_t OffSetX, std::int32_t OffSetY, bool AdaptSize = true,
                       TColor ShadowColor = 0, std::int32_t Intensity = 100, std::int32_t BGAlphaThreshold = 0);
    // Pixels of the working area inside the colour box get Alpha.
    void SetTransparentColors(TRGB MinColor, TRGB MaxColor, std::int32_t Alpha);
    void SetTransparentColors(TColor MinColor, TColor MaxColor, std::int32_t Alpha);
    // The box of Color widened by Tolerance on each channel, held to 0..255.
    void SetTransparentColors(TRGB Color, std::int32_t Tolerance, std::int32_t Alpha);

private:
    void ForgetView() noexcept;
    void ReduceColors(std::int32_t NumColors, TIEDitherMethod DitherMethod, TRGB* OutPalette, bool PaletteForm);
    bool RunFormatConverter(TIEPixelFormat PixelFormat, std::uint32_t PaletteType, const std::vector<TRGB>* Palette,
                            TIEDitherType DitherType, bool CheckParametersOnly);
    void ViewBitmapChanged(TIEProcViewChange Change);
    void ReEncapsulate(bool FreePrevious);

    bool fAutoUndo = false;
    TIEProcViewHost* fView = nullptr;
    void* fViewBitmapChangeHandle = nullptr;
    TIEBitmap* fIEBitmap = nullptr;
    std::unique_ptr<TIEBitmap> fOwnBitmap;  // set while the processor owns fIEBitmap
    TBitmap* fBitmap = nullptr;
    TColor fBackground = 0;
    bool fAutoConvertFormat = true;
    bool fSelected = false;
    TRect fSelectedRect{};
    TIEUndoStore fUndoList, fRedoList;
    TIELocation fUndoLocation = ieFile;
    std::int32_t fUndoLimit = 1;
    std::int32_t fMViewIndex = -1;
    TIEProgressEvent fOnProgress;
    TNotifyEvent fOnFinishWork;
    TIESaveUndoEvent fOnSaveUndo;
};

}  // namespace ie
