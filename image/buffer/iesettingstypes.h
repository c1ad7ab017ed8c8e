// Enumerations that only appear as values of the process-wide settings and
// of the loading defaults; the subsystems that act on them extend them.
#pragma once

#include <cstdint>

#include "image/buffer/ieset.h"

namespace ie {

// Defines small one-byte enumerations and the record of loading defaults built from them. The
// values travel as plain data: the settings object stores some directly and owns one
// TIOParamDefaults, whose member initialisers are the defaults. The layer drawing effects are the
// exception, as they are combined in a TIESet, where an enumerator's ordinal is its bit number.
enum class TIEEXIFInteroperabilityIndexUsage : std::uint8_t { ieiiNone, ieiiApplyOnly, ieiiApplyAndReset };
using enum TIEEXIFInteroperabilityIndexUsage;

enum class TIEEXIFMakerNotesHandling : std::uint8_t {
    iemhDiscard,
    iemhDecodeOrDiscardRaw,
    iemhDecodeAndSaveRaw,
    iemhDecodeOrMaintainRaw,
};
using enum TIEEXIFMakerNotesHandling;

enum class TIEShape : std::uint8_t { iesEllipse, iesRectangle, iesRoundRect };
using enum TIEShape;

enum class TIEUnits : std::uint8_t { ieuPixels };
using enum TIEUnits;

// The order fixes the bits of TIELayerFastDrawingEffects. The default set in the settings leaves
// out ieleNoMasks (bit 3) and ieleNoTextSmoothing (bit 6), which gives 1 + 2 + 4 + 16 + 32 + 128 =
// 183.
enum class TIELayerFastDrawingEffect : std::uint8_t {
    ieleNoAntiAlias,
    ieleNoImageFilters,
    ieleNoFeathering,
    ieleNoMasks,
    ieleNoRotationFilter,
    ieleNoSoftShadows,
    ieleNoTextSmoothing,
    ieleNoUpdateWhileSizing,
};
using enum TIELayerFastDrawingEffect;
using TIELayerFastDrawingEffects = TIESet<TIELayerFastDrawingEffect>;

enum class TIERAWEmbeddedJpegLoading : std::uint8_t { ierlDefault, ierlScaled };
using enum TIERAWEmbeddedJpegLoading;

enum class TIERAWInterpolation : std::uint8_t { ieRAWInterpolationLinear };
using enum TIERAWInterpolation;

enum class TIOJPEGDctMethod : std::uint8_t { ioJPEG_ISLOW, ioJPEG_IFAST, ioJPEG_FLOAT };
using enum TIOJPEGDctMethod;

// For the four fixed scales the ordinal is the power of two of the divisor: ioJPEG_EIGHTH is 3,
// and 2 to the power 3 is 8.
enum class TIOJPEGScale : std::uint8_t { ioJPEG_FULLSIZE, ioJPEG_HALF, ioJPEG_QUARTER, ioJPEG_EIGHTH, ioJPEG_AUTOCALC };
using enum TIOJPEGScale;

enum class TIEDicomRange : std::uint8_t { iedrAdjust };
using enum TIEDicomRange;

// Loading defaults that every new parameter set copies.
struct TIOParamDefaults {
    bool EnableAdjustOrientation = false;
    bool RAW_AutoAdjustColors = false;
    bool RAW_HalfSize = false;
    bool RAW_GetEmbeddedJpeg = false;
    std::int32_t RAW_EmbeddedJpegMinWidth = 800;
    std::int32_t RAW_EmbeddedJpegMinHeight = 800;
    TIERAWEmbeddedJpegLoading RAW_EmbeddedJpegLoading = ierlDefault;
    TIERAWInterpolation RAW_Interpolation = ieRAWInterpolationLinear;
    bool RAW_QuickInterpolate = true;
    bool RAW_UseAutoWB = false;
    bool RAW_UseCameraWB = false;
    TIOJPEGDctMethod JPEG_DCTMethod = ioJPEG_ISLOW;
    std::int32_t JPEG_Quality = 80;
    TIOJPEGScale JPEG_Scale = ioJPEG_FULLSIZE;
    bool PSD_LoadLayers = false;
    TIEDicomRange DICOM_Range = iedrAdjust;
};

}  // namespace ie
