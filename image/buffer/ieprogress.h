// What long image operations share: the progress record with the caller's
// abort flag, the engine's message texts, the optional diagnostic log, the
// orientation values of EXIF/TIFF, and the soft-shadow parameters of layers.
#pragma once

#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "image/buffer/iemsglanguage.h"
#include "image/buffer/ienumerics.h"
#include "image/buffer/iepixelformat.h"

namespace ie {

// ---- progress -------------------------------------------------------------

using TIEProgressEvent = std::function<void(void* Sender, std::int32_t per)>;

// Why an operation failed on bad data: the file, the page, what was wrong
// and where, as far as the code that noticed it knows.
struct TIEFailure {
    std::string FileName;        // empty for a caller's stream
    std::int32_t Page = -1;      // -1: not known
    std::string Cause;           // empty: no failure recorded
    std::int64_t Offset = -1;    // byte offset in the file, -1: not known
    std::int64_t Block = -1;     // strip or tile index, -1: not known
    std::string BlockKind;       // "strip" or "tile"

    bool Empty() const noexcept { return Cause.empty(); }
    // "page 0 of doc.tif: compression 34925 is not supported (strip 2 at
    // offset 4096)", each part only when known.
    std::string Text() const;
};

// The cause of a page whose data end before its last row: "the data ends
// after 212 of 480 rows".
std::string IEDataEndsText(std::int64_t rowsRead, std::int64_t rows);

// Handed by reference to every long load, save and conversion. Aborting
// points at the caller's flag: the caller's stop request and the callee's
// failure report at once. It may be null (nothing to stop or report).
struct TProgressRec {
    TIEProgressEvent fOnProgress;
    void* Sender = nullptr;
    std::int32_t val = 0;
    std::int32_t tot = 0;
    double per1 = 0;
    double per2 = 0;
    bool* Aborting = nullptr;
    // The reason of the failure, for the caller to read or pass on. The
    // first reason recorded stays: what follows is a consequence of it.
    TIEFailure Failure;
    // What a save that succeeded left out of the file, field by field: a
    // value the format cannot carry never stops the pixels from being
    // written ("GPS latitude 4294967295 left out of the PNG").
    std::vector<std::string> LeftOut;
    // What a load found damaged in data its decoder decoded nonetheless, as
    // the tools users know do, in the decoder's words ("the JPEG data are
    // damaged: Corrupt JPEG data: bad Huffman code"): the first such. The
    // page holds every row, but they may not be the file's.
    std::string Damage;

    bool IsAborting() const noexcept { return Aborting != nullptr && *Aborting; }
    // A stop without a reason: the caller asked for it, or the reason was
    // recorded already.
    void Abort() noexcept {
        if (Aborting) *Aborting = true;
    }
    // Records why the data cannot be used, then sets the abort flag.
    void Fail(std::string Cause, std::int64_t Offset = -1) {
        if (Failure.Empty()) {
            Failure.Cause = std::move(Cause);
            Failure.Offset = Offset;
        }
        Abort();
    }
    void NoteDamage(std::string What) {
        if (Damage.empty()) Damage = std::move(What);
    }
    // Names the block a recorded failure happened in, unless known.
    void NoteBlock(const char* Kind, std::int64_t Index, std::int64_t Offset) {
        if (Failure.Empty() || Failure.Block >= 0) return;
        Failure.BlockKind = Kind;
        Failure.Block = Index;
        if (Failure.Offset < 0) Failure.Offset = Offset;
    }
    // Counts one step done and reports Trunc(per1 * val) percent.
    void Step() {
        ++val;
        if (fOnProgress) fOnProgress(Sender, ieTrunc32(per1 * val));
    }
    // Reports Trunc(per1 * val) percent when it differs from last (the value
    // reported before; start it at -1).
    void ReportChanged(std::int32_t& last) {
        if (!fOnProgress) return;
        const std::int32_t per = ieTrunc32(per1 * val);
        if (per == last) return;
        last = per;
        fOnProgress(Sender, per);
    }
};

// Sets the flag when the scope is left by an exception, so that a caller
// who catches it sees the operation as failed. The one way the engine marks
// a failure on unwind; normal exits leave the flag as the code set it.
class TIEAbortOnUnwind {
public:
    explicit TIEAbortOnUnwind(bool& flag) noexcept : fFlag(flag), fExceptions(std::uncaught_exceptions()) {}
    ~TIEAbortOnUnwind() {
        if (std::uncaught_exceptions() > fExceptions) fFlag = true;
    }
    TIEAbortOnUnwind(const TIEAbortOnUnwind&) = delete;
    TIEAbortOnUnwind& operator=(const TIEAbortOnUnwind&) = delete;

private:
    bool& fFlag;
    int fExceptions;
};

void IEMakeProgressRec(TProgressRec& rec, void* sender, TIEProgressEvent onProgress, bool* aborting);
// No event and no sender; with reset the given flag (if any) is cleared first.
void IEMakeEmptyProgressRec(TProgressRec& rec, bool* aborting, bool reset);

// ---- messages ---------------------------------------------------------------

enum class TMsgLanguageWords : std::uint16_t {
    IEMsg_ResizeImage,
    IEMsg_Image,
    IEMsg_Shape,
    IEMsg_Line,
    IEMsg_Polyline,
    IEMsg_Text,
    IEMsg_Angle,
    IEMsg_Mask,
    IEMSG_ROTATE,
    IEMsg_FlipHorizontal,
    IEMsg_FlipVertical,
    IEMsg_CONVERTTO,
    IEMsg_CONVERTTOPALETTE,
    IEMSG_ConvertToXColors,
    IEMsg_Monochrome,
    IEMSG_SHARPEN,
    IEMSG_TRANSPARENTCOLOR,
    IEMsg_AddSoftShadow,
    IEMsg_AllCommonGraphicFiles,
    IEMsg_AllFiles,
    IEMsg_Count_  // not a word
};
using enum TMsgLanguageWords;

// The word in the current message language (the setting's
// CurrentMsgLanguage); languages without texts of their own read English.
std::string IEMsg(TMsgLanguageWords index);

// ---- diagnostic log -------------------------------------------------------

// Names the log file ("" for none, the default).
void IESetPrintLogFile(std::string fileName);
std::string IEPrintLogFile();
// Appends "yyyy-mm-dd hh:nn:ss : text" and flushes, when a log is named;
// never raises.
void IEPrintLogWrite(std::string_view text);

// ---- orientation ----------------------------------------------------------

// Steps on the stored image, in order, that make it display upright for an
// EXIF/TIFF orientation value. Rotations are by exactly 90 degrees.
enum class TIEOrientationOp : std::uint8_t {
    ieoFlipHorizontal,
    ieoFlipVertical,
    ieoRotate90,       // counter-clockwise
    ieoRotateMinus90,  // clockwise
};
using enum TIEOrientationOp;

struct TIEOrientationPlan {
    std::uint8_t count = 0;
    std::array<TIEOrientationOp, 2> ops{};
};

// 1 and unknown values: no step.
TIEOrientationPlan IEOrientationPlan(int orientation) noexcept;
// Size of the upright image.
void IEOrientedSize(int orientation, std::int32_t width, std::int32_t height, std::int32_t& outWidth,
                    std::int32_t& outHeight) noexcept;
// The stored pixel that shows at (x, y) of the upright image.
void IEOrientationSourcePixel(int orientation, std::int32_t width, std::int32_t height, std::int32_t x,
                              std::int32_t y, std::int32_t& srcX, std::int32_t& srcY) noexcept;
// Runs the plan's steps through the caller's flip and rotate services.
void IEApplyOrientationSteps(int orientation, const std::function<void(TIEOrientationOp)>& apply);

class TIEBitmap;
// Turns and mirrors the image (alpha channel included) so that it displays
// upright; lossless in every pixel format. 1 and unknown values: nothing.
void IEApplyOrientation(TIEBitmap& Bitmap, int Orientation);

// ---- soft shadow --------------------------------------------------------------

struct TIEVSoftShadow {
    bool Enabled = false;
    double Radius = 3.0;
    std::int32_t OffsetX = 3;
    std::int32_t OffsetY = 3;
    std::int32_t Intensity = 100;
    TRGB ShadowColor{0, 0, 0};

    void Assign(const TIEVSoftShadow& source) noexcept { *this = source; }
};

}  // namespace ie
