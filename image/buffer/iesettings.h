// The engine's process-wide settings: the defaults new images and parameter
// sets take, switches that choose code paths, the gray weights, the worker
// limits, the temporary folder, the file-format registry and the LZW coders.
// Every part of the engine reaches the one object through IEGlobalSettings().
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "image/buffer/ieconvertcolor.h"
#include "image/buffer/iefileformatinfo.h"
#include "image/buffer/ielzwfunc.h"
#include "image/buffer/iemsglanguage.h"
#include "image/buffer/ieopsys.h"
#include "image/buffer/ieresamplefilter.h"
#include "image/buffer/iesettingstypes.h"

namespace ie {

// Stand-in for the objects behind the settings of visual controls (fonts,
// pens, toolbar and popup-menu sets, image lists) that nothing here draws;
// they only have to exist and be owned.
struct TIEVisualObject {
    std::string Name;
};

using TIENotifyEvent = std::function<void()>;
// Told when the message language changes, so that the shell can refresh the
// texts of its windows.
using TIEMsgLanguageChangeEvent = std::function<void(TMsgLanguage)>;
// Whether the external codec library is available (set by the codec bridge).
using TIECodecLibAvailableFunc = bool (*)();
// Whether the imaging component can be used (set by its bridge).
using TIEWICAvailableFunc = bool (*)();

// A setting that is stored and read back with no other behaviour.
#define IE_SETTING(Type, Name, ...)                                          \
public:                                                                      \
    Type Name() const noexcept { return f##Name; }                           \
    void Set##Name(Type v) noexcept { f##Name = v; }                         \
                                                                             \
private:                                                                     \
    Type f##Name{__VA_ARGS__};

#define IE_SETTING_REF(Type, Name, ...)                                      \
public:                                                                      \
    const Type& Name() const noexcept { return f##Name; }                    \
    void Set##Name(Type v) { f##Name = std::move(v); }                       \
                                                                             \
private:                                                                     \
    Type f##Name{__VA_ARGS__};

class TIEDirozIzGlobalSettings {
public:
    TIEDirozIzGlobalSettings();
    ~TIEDirozIzGlobalSettings();
    TIEDirozIzGlobalSettings(const TIEDirozIzGlobalSettings&) = delete;
    TIEDirozIzGlobalSettings& operator=(const TIEDirozIzGlobalSettings&) = delete;

    // Language of the engine's texts. Changing it tells OnMsgLanguageChange.
    TMsgLanguage MsgLanguage() const noexcept { return fMsgLanguage; }
    void SetMsgLanguage(TMsgLanguage v);
    const TIEMsgLanguageChangeEvent& OnMsgLanguageChange() const noexcept { return fOnMsgLanguageChange; }
    void SetOnMsgLanguageChange(TIEMsgLanguageChangeEvent e) { fOnMsgLanguageChange = std::move(e); }
    // The language the texts are given in: MsgLanguage, or for msSystem the
    // language of the locale the process started with.
    TMsgLanguage CurrentMsgLanguage() const;
    bool MsgLanguage_IsEnglish() const;
    static std::vector<TMsgLanguage> GetLanguages(bool fullOnly) { return IEGetLanguages(fullOnly); }
    // The locale name read at construction; settable so that a caller (or a
    // test) can pin the system language.
    const std::string& SystemLocaleName() const noexcept { return fSystemLocaleName; }
    void SetSystemLocaleName(std::string v) { fSystemLocaleName = std::move(v); }

    // Cached physical core count, -1 until counted. Workers never write it,
    // but it is atomic so that a first count on two threads is harmless.
    std::int32_t DefaultCoresCount() const noexcept { return fDefaultCoresCount.load(std::memory_order_relaxed); }
    void SetDefaultCoresCount(std::int32_t v) noexcept { fDefaultCoresCount.store(v, std::memory_order_relaxed); }
    // Counts the cores on first use (fills DefaultCoresCount).
    std::int32_t CoreCount();

    std::int32_t ImageProcMaxThreads() const noexcept { return fImageProcMaxThreads; }
    // Values below 1 are stored as 1.
    void SetImageProcMaxThreads(std::int32_t v) noexcept { fImageProcMaxThreads = v > 0 ? v : 1; }

    // The stored masks, or when empty the JPEG and PNG masks that go to the
    // imaging component because the codec library is not available.
    std::string WICFileTypes() const;
    const std::string& StoredWICFileTypes() const noexcept { return fWICFileTypes; }
    void SetWICFileTypes(std::string v) { fWICFileTypes = std::move(v); }
    TIECodecLibAvailableFunc CodecLibAvailableFunc() const noexcept { return fCodecLibAvailableFunc; }
    void SetCodecLibAvailableFunc(TIECodecLibAvailableFunc f) noexcept { fCodecLibAvailableFunc = f; }
    TIEWICAvailableFunc WICAvailableFunc() const noexcept { return fWICAvailableFunc; }
    void SetWICAvailableFunc(TIEWICAvailableFunc f) noexcept { fWICAvailableFunc = f; }

    // The file-format registry; null until the registry creates it.
    TIEFileFormatList* FileFormats() noexcept { return fFileFormats.get(); }
    const TIEFileFormatList* FileFormats() const noexcept { return fFileFormats.get(); }
    void SetFileFormats(std::unique_ptr<TIEFileFormatList> list) noexcept { fFileFormats = std::move(list); }
    std::int32_t FileFormatCount() const noexcept;
    // The entry at index, or null when there is none.
    TIEFileFormatInfo* GetFileFormat(std::int32_t index) const noexcept;

    TIOParamDefaults& IOParamDefaults() noexcept { return *fIOParamDefaults; }
    const TIOParamDefaults& IOParamDefaults() const noexcept { return *fIOParamDefaults; }

    // Log lines of the codec library's loading.
    const std::string& DLLLoadingLog() const noexcept { return fDLLLoadingLog; }
    void SetDLLLoadingLog(std::string v) { fDLLLoadingLog = std::move(v); }
    void AppendDLLLoadingLog(std::string_view line) { fDLLLoadingLog.append(line); }

    // Settings the engine reads.
    IE_SETTING(TIEOpSys, OpSys, ieosUnknown)
    IE_SETTING(bool, UnicodeOS, true)
    IE_SETTING(TResampleFilter, DefaultResampleFilter, rfFastLinear)
    IE_SETTING(std::int64_t, DefMinFileSize, -1)
    IE_SETTING(bool, AutoLocateOnDisk, true)
    IE_SETTING(bool, AutoFragmentBitmap, true)
    IE_SETTING(bool, UseGDIPlus, true)
    IE_SETTING(std::int32_t, SystemColors, 32)
    IE_SETTING(std::int32_t, SystemDPIX, 96)
    IE_SETTING(std::int32_t, SystemDPIY, 96)
    IE_SETTING(std::int32_t, DefaultDPIX, 300)
    IE_SETTING(std::int32_t, DefaultDPIY, 300)
    IE_SETTING(TGIFLZWDecompFunc, DefGIF_LZWDECOMPFUNC, nullptr)
    IE_SETTING(TGIFLZWCompFunc, DefGIF_LZWCOMPFUNC, nullptr)
    IE_SETTING(TTIFFLZWDecompFunc, DefTIFF_LZWDECOMPFUNC, nullptr)
    IE_SETTING(TTIFFLZWCompFunc, DefTIFF_LZWCOMPFUNC, nullptr)
    IE_SETTING(bool, UseCMYKProfile, true)
    IE_SETTING(bool, UseDefaultFileExists, false)
    IE_SETTING_REF(std::string, DefTempPath)
    IE_SETTING(TIEConvertColorFunction, ConvertColorFunction, nullptr)
    IE_SETTING(bool, EnableCMS, false)
    IE_SETTING(std::int32_t, ColorReductionAlgorithm, -1)
    IE_SETTING(std::int32_t, ColorReductionQuality, -1)
    IE_SETTING(std::int32_t, ObjectsTIFFTag, 40101)
    IE_SETTING(bool, UseRelativeStreams, false)
    IE_SETTING(std::int32_t, RedToGrayCoef, 21)
    IE_SETTING(std::int32_t, GreenToGrayCoef, 71)
    IE_SETTING(std::int32_t, BlueToGrayCoef, 8)
    IE_SETTING(TIEEXIFInteroperabilityIndexUsage, EXIFInteroperabilityIndexUsage, ieiiApplyAndReset)
    IE_SETTING(TIEEXIFMakerNotesHandling, EXIFMakerNotesHandling, iemhDecodeOrDiscardRaw)
    IE_SETTING(bool, ApplyColorProfileOnRendering, true)
    IE_SETTING(std::int64_t, ImageProcThreadsMinSize, 65536)
    IE_SETTING(std::int32_t, JPEG2000SliceMemoryThreshold, 300000000)
    // When above 0, the most bytes data from a file may expand to (a decoded
    // page, a rebuilt file), whatever the file; 0 leaves the limit to the
    // file's size and compression. Fuzzing sets it low so that each input
    // costs little.
    IE_SETTING(std::int64_t, MaxDecodedBytes, 0)
    // The most bytes of pixels the engine holds in memory at once; an image
    // past it goes to a temporary file, and one that finds no room there
    // fails. A negative value stands for half the machine's memory.
    IE_SETTING(std::int64_t, PixelMemoryBudget, -1)
    IE_SETTING_REF(std::string, ProxyAddress)
    IE_SETTING_REF(std::string, ProxyUser)
    IE_SETTING_REF(std::string, ProxyPassword)
    IE_SETTING(std::int32_t, ThumbnailSize, 250)
    IE_SETTING(TIEShape, DefaultLayerShape, iesEllipse)
    IE_SETTING_REF(std::string, DefaultLayerText)
    IE_SETTING(bool, DefaultLayerEnableFormatting, false)
    IE_SETTING(TIEUnits, DefaultMeasureUnit, ieuPixels)
    IE_SETTING(TIELayerFastDrawingEffects, LayerFastDrawingEffects,
               {ieleNoAntiAlias, ieleNoImageFilters, ieleNoFeathering, ieleNoRotationFilter, ieleNoSoftShadows,
                ieleNoUpdateWhileSizing})
    IE_SETTING(bool, IEVectBeingUsed, false)

    // Settings of visual controls, dialogs, scanning and vector editing that
    // nothing in this program reads; they are only stored.
    IE_SETTING(std::int32_t, BufferedReadStreamSize, 1024)
    IE_SETTING(TResampleFilter, DefaultPreviewsZoomFilter, rfFastLinear)
    IE_SETTING(bool, DefaultRotateAntiAlias, true)
    IE_SETTING(bool, DefDialogCenter, false)
    IE_SETTING(std::int32_t, DefaultPreviewHistogramScale, 0)
    IE_SETTING(bool, UseButtonGlyphsInDialogs, true)
    IE_SETTING(std::int32_t, PreviewImageBackgroundStyle, 0)
    IE_SETTING(std::uint32_t, PreviewImageBackgroundColor, 0)
    IE_SETTING_REF(std::string, PreviewAdditionalMultipageExts)
    IE_SETTING(bool, MMX, false)
    IE_SETTING(bool, IsRemoteSession, false)
    IE_SETTING(std::int32_t, EdgeX, 0)
    IE_SETTING(std::int32_t, EdgeY, 0)
    IE_SETTING(std::int32_t, BorderX, 0)
    IE_SETTING(std::int32_t, BorderY, 0)
    IE_SETTING(std::int32_t, VScrollWidth, 0)
    IE_SETTING(std::int32_t, HScrollHeight, 0)
    IE_SETTING(double, MinZoomDisplayGrid, 0)
    IE_SETTING(std::int32_t, CustomHintTimeout, 0)
    IE_SETTING(std::int32_t, GridMajorStep, 0)
    IE_SETTING(std::int32_t, GuidelineCount, 0)
    IE_SETTING(std::uint32_t, SelectionGridColor, 0)
    IE_SETTING_REF(std::string, MViewExplorerThumbnailExts)
    IE_SETTING(std::int32_t, MaxImageEMFSize, 0)
    IE_SETTING(std::int32_t, MaxImageEMFMatrixSize, 0)
    IE_SETTING(TResampleFilter, PanZoomQualityFilter, rfFastLinear)
    IE_SETTING(std::int32_t, PrintDialogMarginsIncrement, 0)
    IE_SETTING(std::int32_t, PrintDialogMarginsMinValue, 0)
    IE_SETTING_REF(std::string, WordTransitionParams)
    IE_SETTING(bool, TransitionsDrawAlternative, false)
    IE_SETTING(std::int32_t, TransitionsDrawShape, 0)
    IE_SETTING(bool, ReleaseTwainResources, true)
    IE_SETTING(std::int32_t, TwainTransferBufferSize, 0)
    IE_SETTING(bool, TwainCropBufferedTransferedImage, false)
    IE_SETTING(bool, ModelessSelectTwainSource, false)
    IE_SETTING(bool, IsInsideTwain, false)
    IE_SETTING(std::int32_t, IOPreviewsDialogWidth, 0)
    IE_SETTING(std::int32_t, IOPreviewsDialogHeight, 0)
    IE_SETTING(bool, DICOMKeepMainImageTag, false)
    IE_SETTING(std::int32_t, DICOMWindowingStrategy, 0)
    IE_SETTING(std::int32_t, DialogBackgroundStyle, 0)
    IE_SETTING_REF(std::string, DialogBackgroundImage)
    IE_SETTING(std::int32_t, CameraRawEngine, 0)
    IE_SETTING(std::int32_t, OpenDialogMaxMultiSelFiles, 0)
    IE_SETTING(bool, UseEXIFDateTime, false)
    IE_SETTING(bool, EnableTheming, true)
    IE_SETTING(bool, UTF8EncodeImagingAnnot, false)
    IE_SETTING(std::int32_t, MeasureDecimalPlaces, 0)
    IE_SETTING(std::int32_t, LayerCurveQuality, 0)
    IE_SETTING(std::int32_t, LayerShadowAlphaThreshold, 50)
    IE_SETTING(bool, LayerPropertiesAdvancedTab, false)
    IE_SETTING(std::int32_t, LayerPropertiesDialogWidth, 0)
    IE_SETTING(std::int32_t, LayerPropertiesDialogHeight, 0)
    IE_SETTING(std::int32_t, LayerRotationGripMaxDist, 0)
    IE_SETTING(std::int32_t, HintStyle, 0)
    IE_SETTING_REF(std::string, ColorDialogCustomColors)
    IE_SETTING(bool, UseWindowsOpenSaveDialogs, false)
    IE_SETTING(std::int32_t, PolygonAutoCloseDistance, 0)
    IE_SETTING(std::int32_t, ClipboardCopyFormats, 0)
    IE_SETTING(std::int32_t, PopupMenuImageHue, 0)
    IE_SETTING_REF(TIENotifyEvent, OnAddToolbarButton)
    IE_SETTING_REF(TIENotifyEvent, OnAddToolbarButtonImage)
    IE_SETTING_REF(TIENotifyEvent, OnAddPopupMenuItem)

public:
    // Owned objects of the visual-control settings (default dialog font,
    // grid pen, the five toolbar parameter sets, the rich-editor toolbar,
    // the twelve popup-menu button sets, the popup image list, the toolbar
    // list, memo shortcuts and measure units).
    TIEVisualObject& DefaultDialogFont() noexcept { return *fDefaultDialogFont; }
    TIEVisualObject& GridPen() noexcept { return *fGridPen; }
    TIEVisualObject& ToolbarParams(int index) { return *fToolbarParams.at(static_cast<std::size_t>(index)); }
    TIEVisualObject& RichEditorToolbar() noexcept { return *fRichEditorToolbar; }
    TIEVisualObject& PopupMenuButtons(int index) { return *fPopupMenuButtons.at(static_cast<std::size_t>(index)); }
    TIEVisualObject& PopupMenuImageList() noexcept { return *fPopupMenuImageList; }
    TIEVisualObject& ToolbarList() noexcept { return *fToolbarList; }
    TIEVisualObject& MemoShortCuts() noexcept { return *fMemoShortCuts; }
    TIEVisualObject& MeasureUnits() noexcept { return *fMeasureUnits; }

private:
    TMsgLanguage fMsgLanguage = msSystem;
    TIEMsgLanguageChangeEvent fOnMsgLanguageChange;
    std::string fSystemLocaleName;
    std::atomic<std::int32_t> fDefaultCoresCount{-1};
    std::int32_t fImageProcMaxThreads = 4;
    std::string fWICFileTypes;
    TIECodecLibAvailableFunc fCodecLibAvailableFunc = nullptr;
    TIEWICAvailableFunc fWICAvailableFunc = nullptr;
    std::unique_ptr<TIEFileFormatList> fFileFormats;
    std::unique_ptr<TIOParamDefaults> fIOParamDefaults;
    std::string fDLLLoadingLog;

    std::unique_ptr<TIEVisualObject> fDefaultDialogFont, fGridPen, fRichEditorToolbar, fPopupMenuImageList,
        fToolbarList, fMemoShortCuts, fMeasureUnits;
    std::array<std::unique_ptr<TIEVisualObject>, 5> fToolbarParams;
    std::array<std::unique_ptr<TIEVisualObject>, 12> fPopupMenuButtons;
};

#undef IE_SETTING
#undef IE_SETTING_REF

// The one settings object, created with every default on the first call
// (safe to call first from any thread).
TIEDirozIzGlobalSettings& IEGlobalSettings();

// Frees the settings object at program end; a later IEGlobalSettings()
// creates a fresh one.
void DestroySingletonInstance();

}  // namespace ie
