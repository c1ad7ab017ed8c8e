// The PNG reader and writer bridges: they decide what the codec plugin's
// PNG decoder is asked to convert and which pixel format the bitmap gets,
// and what colour type, palette and rows its encoder is given.
#include "image/formats/png/iepng.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "image/buffer/iebitmap.h"
#include "image/buffer/iebits.h"
#include "image/buffer/iebufferalloc.h"
#include "image/buffer/ieexception.h"
#include "image/buffer/iefiles.h"
#include "image/buffer/ieicc.h"
#include "image/buffer/ienumerics.h"
#include "image/buffer/ieprogress.h"
#include "image/buffer/iesettings.h"
#include "image/buffer/iestream.h"
#include "image/buffer/ietext.h"
#include "image/buffer/ietwocolors.h"
#include "image/formats/bridges/iecodecservices.h"
#include "image/formats/bridges/iecodecwriters.h"
#include "image/formats/plugin/iecodeclib.h"
#include "image/formats/plugin/iecodeclibref.h"
#include "image/formats/tiff/ietiffexifblock.h"
#include "image/io/ioparams.h"
#include "image/proc/iequantizer.h"

namespace ie {

namespace {

constexpr std::int32_t kColorGray = 0, kColorRGB = 2, kColorPalette = 3, kColorGrayAlpha = 4, kColorRGBA = 6;
constexpr char kIgnorableMessage[] = "Extra compressed data";
constexpr char kWriteError[] = "Error on creating PNG";
// The keyword of the iTXt chunk that holds an XMP packet.
constexpr char kXMPKey[] = "XML:com.adobe.xmp";

// The error record of one read: the coder's complaint and whether it may be
// ignored, and an exception our stream raised inside the coder's read.
struct TReadRecord {
    TIEStream* stream = nullptr;
    bool* aborting = nullptr;
    bool ignorable = false;
    bool dataEnded = false;  // a read came back short: the stream is over
    std::string message;
    std::exception_ptr streamError;
};

void OnReadError(void* context, const char* text) noexcept {
    auto* r = static_cast<TReadRecord*>(context);
    const bool extra = text && std::strstr(text, kIgnorableMessage) != nullptr;
    r->ignorable = extra;
    if (!extra) *r->aborting = true;
    try {
        r->message = text ? text : "";
    } catch (const std::bad_alloc&) {
        // Without room for the text the failure still shows by the flag.
    }
}

void OnWarning(void*, const char*) noexcept {}

std::int32_t OnRead(void* context, std::uint8_t* data, std::int32_t count) noexcept {
    auto* r = static_cast<TReadRecord*>(context);
    try {
        const auto got = static_cast<std::int32_t>(r->stream->Read(data, count));
        if (got < count) r->dataEnded = true;
        return got;
    } catch (const std::exception&) {
        r->streamError = std::current_exception();
        return 0;
    }
}

// A failed decoder call; caught by the read's guard.
struct TPngStop {};

// How the decoder's rows reach the bitmap, chosen once per image.
enum class TRowPlace : std::uint8_t { Straight, SplitAlpha, Palette1 };

// One read through the decoder: its error record and the two ways a call's
// failure is handled.
struct TPngSession {
    TReadRecord rec;
    TIEPngDecoder* d = nullptr;
    bool& aborting;
    TProgressRec& progress;

    // A decoder call that must succeed; a failure is caught by the read's guard.
    void Step(TIECLStatus st) const {
        if (rec.streamError) std::rethrow_exception(rec.streamError);
        if (st != IECL_OK) throw TPngStop{};
    }
    // Fails the read unless the coder's complaint was the ignorable one.
    void Stopped(const char* where) const {
        if (rec.streamError) std::rethrow_exception(rec.streamError);
        if (rec.ignorable) {
            aborting = false;
            return;
        }
        progress.Fail(rec.message.empty() ? std::string(where) : "PNG " + std::string(where) + ": " + rec.message);
    }
};

struct TPngHeader {
    std::int32_t width = 0, height = 0, depth = 0, colorType = 0, interlace = 0, passes = 1, channels = 0;
    bool native = false;
};

void ReadPngTexts(const TPngSession& s, TIOParams& params) {
    params.PNG_TextKeys().clear();
    params.PNG_TextValues().clear();
    std::int32_t count = 0;
    TCLRef<TIEPngTextList> texts;
    s.Step(s.d->texts(&count, texts.out()));
    for (std::int32_t i = 0; i < count && texts; ++i) {
        const char* key = nullptr;
        const char* text = nullptr;
        if (texts->get(i, &key, &text) != IECL_OK) break;
        // The XMP packet travels as the page's XMP, written back in its own
        // iTXt chunk, not as a Latin-1 text.
        if (key && std::strcmp(key, kXMPKey) == 0) {
            params.SetXMP_Info(text ? text : "");
            continue;
        }
        params.PNG_TextKeys().emplace_back(key ? key : "");
        params.PNG_TextValues().emplace_back(text ? text : "");
    }
    std::int32_t present = 0;
    std::uint16_t r = 0, g = 0, b = 0;
    s.Step(s.d->background(&present, &r, &g, &b));
    if (present)
        params.SetPNG_Background(
            TRGB{static_cast<std::uint8_t>(b), static_cast<std::uint8_t>(g), static_cast<std::uint8_t>(r)});
}

// The EXIF block and colour profile of the chunks read so far, as the JPEG
// and TIFF readers give theirs; the resolution stays the pHYs chunk's.
void ReadPngMetadata(const TPngSession& s, TIOParams& params) {
    const std::uint8_t* data = nullptr;
    std::int32_t length = 0;
    s.Step(s.d->exif(&data, &length));
    if (data && length >= 8) {
        const std::int32_t dpiX = params.DpiX(), dpiY = params.DpiY();
        IELoadEXIFFromBuffer(data, static_cast<std::size_t>(length), params, false);
        params.SetDpiX(dpiX);
        params.SetDpiY(dpiY);
    }
    s.Step(s.d->iccp(&data, &length));
    if (data && length >= 128) params.InputICCProfile().LoadFromBuffer(data, static_cast<std::size_t>(length));
}

// What the decoder is asked to convert: nothing but the byte order for a
// native gray or palette image, else everything to 8-bit BGR (with alpha).
void SetPngTransforms(const TPngSession& s, const TPngHeader& h) {
    const std::int32_t depth = h.depth, colorType = h.colorType;
    TIEPngDecoder* d = s.d;
    if (!h.native) {
        if ((colorType == kColorPalette && depth >= 2 && depth <= 8) ||
            (colorType == kColorGray && depth >= 2 && depth <= 7))
            s.Step(d->set_transform(IECL_PNG_EXPAND, 0));
        if (depth == 16) s.Step(d->set_transform(IECL_PNG_SCALE_16, 0));
        if (depth >= 2 && depth <= 7) s.Step(d->set_transform(IECL_PNG_PACKING, 0));
        if ((colorType == kColorGray || colorType == kColorGrayAlpha) && depth > 1)
            s.Step(d->set_transform(IECL_PNG_GRAY_TO_RGB, 0));
        if (depth > 1) {
            s.Step(d->set_transform(IECL_PNG_BGR, 0));
            s.Step(d->set_transform(IECL_PNG_TRNS_TO_ALPHA, 0));
        }
    } else if (depth == 16) {
        s.Step(d->set_transform(IECL_PNG_SWAP, 0));
    }
}

// Tells the parameters what the header says: size, samples, resolution,
// palette and interlacing.
void DescribePng(const TPngSession& s, const TPngHeader& h, TIOParams& params) {
    params.SetImageCount(1);
    params.SetWidth(h.width);
    params.SetOriginalWidth(h.width);
    params.SetHeight(h.height);
    params.SetOriginalHeight(h.height);
    params.SetBitsPerSample(h.depth);
    switch (h.colorType) {
        case kColorGray: params.SetSamplesPerPixel(1); break;
        case kColorRGB: params.SetSamplesPerPixel(3); break;
        case kColorPalette:
            params.SetSamplesPerPixel(1);
            params.SetBitsPerSample(8);
            break;
        case kColorGrayAlpha: params.SetSamplesPerPixel(2); break;
        case kColorRGBA: params.SetSamplesPerPixel(4); break;
        default: break;
    }
    std::int32_t ppx = 0, ppy = 0, unit = 0;
    s.Step(s.d->pixels_per_unit(&ppx, &ppy, &unit));
    const auto& settings = IEGlobalSettings();
    const std::int32_t dpiX = ieRound32(ppx / 100.0 * 2.54), dpiY = ieRound32(ppy / 100.0 * 2.54);
    params.SetDpiX(dpiX == 0 ? settings.DefaultDPIX() : dpiX);
    params.SetDpiY(dpiY == 0 ? settings.DefaultDPIY() : dpiY);
    params.FreeColorMap();
    if (h.colorType == kColorPalette) {
        const std::uint8_t* rgb = nullptr;
        std::int32_t n = 0;
        s.Step(s.d->palette(&rgb, &n));
        std::vector<TRGB> map(static_cast<std::size_t>(n > 0 && rgb ? n : 0));
        for (std::size_t i = 0; i < map.size(); ++i) map[i] = TRGB{rgb[3 * i + 2], rgb[3 * i + 1], rgb[3 * i]};
        if (!map.empty()) params.SetColorMap(map.data(), static_cast<std::int32_t>(map.size()));
    }
    params.SetPNG_Interlaced(h.interlace != 0);
}

// The header step: reads the header and the chunks before the data, sets
// the transforms and the parameters. False when only the parameters were
// wanted; a failed call throws TPngStop.
bool ReadPngHeader(TPngSession& s, TIOParams& params, bool wantRows, TPngHeader& h) {
    TIEPngDecoder* d = s.d;
    s.Step(d->set_read(&s.rec, &OnRead));
    s.Step(d->read_info());
    std::int32_t compression = 0, filter = 0;
    s.Step(d->header(&h.width, &h.height, &h.depth, &h.colorType, &h.interlace, &compression, &filter));
    ReadPngTexts(s, params);
    h.native = params.NativePixelFormat() && (h.depth == 8 || h.depth == 16) &&
               (h.colorType == kColorGray || h.colorType == kColorPalette);
    SetPngTransforms(s, h);
    s.Step(d->set_interlace_handling(&h.passes));
    s.Step(d->update_info());
    DescribePng(s, h, params);
    ReadPngMetadata(s, params);
    if (!wantRows) return false;
    s.Step(d->channels(&h.channels));
    return true;
}

// The pixel format and how rows arrive, with what the decoder must deliver
// and what the rows need beside the bitmap.
struct TPngPlan {
    TIEPixelFormat pf = ie24RGB;
    TRowPlace place = TRowPlace::Straight;
    std::int32_t wantChannels = 3;
    bool wholeImage = false;    // an interlaced image is decoded whole
    std::size_t bufferRow = 0;  // the bytes of a decoder row kept apart, 0 when rows go straight
    std::int64_t imageBytes = 0, rowBytes = 0;
};

TPngPlan PlanPngRows(const TPngHeader& h) {
    TPngPlan p;
    if (h.depth == 1 && h.colorType != kColorPalette) {
        p.pf = ie1g;
        p.wantChannels = 1;
    } else if (!h.native) {
        if (h.depth == 1) {
            p.place = TRowPlace::Palette1;
            p.wantChannels = 1;
        } else if (h.channels == 4) {
            p.place = TRowPlace::SplitAlpha;
            p.wantChannels = 4;
        }
    } else {
        p.wantChannels = 1;
        p.pf = h.colorType == kColorPalette ? ie8p : h.depth == 16 ? ie16g : ie8g;
    }
    const std::int64_t w = h.width, hh = h.height;
    p.wholeImage = h.passes > 1;
    // The image and its alpha plane may go to temporary files; the rows the
    // decoder delivers elsewhere (the whole image of an interlaced one) stay
    // in memory beside them.
    p.imageBytes = IEBitmapRowLen(w, IEBitsPerPixelOf(p.pf), 32) * hh;
    if (p.place == TRowPlace::SplitAlpha) {
        p.imageBytes += w * hh;
        p.rowBytes = p.wholeImage ? w * hh * 4 : w * 4;
        p.bufferRow = static_cast<std::size_t>(w) * 4;
    }
    if (p.place == TRowPlace::Palette1) {
        p.rowBytes = (w / 8 + 1) * (p.wholeImage ? hh : 1);
        p.bufferRow = static_cast<std::size_t>(w / 8 + 1);
    }
    return p;
}

// The plan's refusals, checked against what the decoder says it delivers
// before anything is allocated. False when the page failed.
bool RefusePngPlan(const TPngHeader& h, const TPngPlan& p, IESize left, TProgressRec& progress) {
    if (h.channels != p.wantChannels)
        return progress.Fail("the PNG decoder delivers " + std::to_string(h.channels) + " samples a pixel, not " +
                             std::to_string(p.wantChannels)),
               false;
    const std::int64_t need = p.imageBytes + p.rowBytes;
    const std::int64_t cap = IEDecodeCap(left);
    if (need > cap)
        return progress.Fail("the PNG's " + std::to_string(h.width) + " x " + std::to_string(h.height) +
                             " pixels need " + std::to_string(need) + " bytes, more than its data can hold"),
               false;
    if (std::string refusal = IEPageMemoryRefusal(h.width, h.height, static_cast<std::uint64_t>(p.imageBytes),
                                                  static_cast<std::uint64_t>(p.rowBytes));
        !refusal.empty())
        return progress.Fail(std::move(refusal)), false;
    return true;
}

// ---- row functions: a decoded row of the last pass into the bitmap's row

struct TPngRowArgs {
    std::int32_t width = 0;
    TIEBitmap* alpha = nullptr;
    TRGB c0{}, c1{};  // the two colours of a 1-bit palette image
};
using TPngRowFn = void (*)(const TPngRowArgs&, const std::uint8_t* decoded, std::uint8_t* row, std::int32_t y);

void SplitAlphaRow(const TPngRowArgs& a, const std::uint8_t* decoded, std::uint8_t* row, std::int32_t y) {
    std::uint8_t* alpha = a.alpha->GetScanLine(y);
    for (std::int64_t x = 0; x < a.width; ++x) {
        std::memcpy(row + 3 * x, decoded + 4 * x, 3);
        alpha[x] = decoded[4 * x + 3];
    }
}

void Palette1Row(const TPngRowArgs& a, const std::uint8_t* decoded, std::uint8_t* row, std::int32_t) {
    for (std::int32_t x = 0; x < a.width; ++x) std::memcpy(row + 3 * x, IEGetBit(decoded, x) ? &a.c1 : &a.c0, 3);
}

TPngRowFn PickPngRow(TRowPlace place) noexcept {
    switch (place) {
        case TRowPlace::SplitAlpha: return &SplitAlphaRow;
        case TRowPlace::Palette1: return &Palette1Row;
        case TRowPlace::Straight: break;
    }
    return nullptr;
}

// The row step: every pass of every row through the decoder, the last
// pass's rows placed by the plan's row function.
void ReadPngRows(const TPngSession& s, const TPngHeader& h, const TPngPlan& p, TIEBitmap& bitmap,
                 const std::vector<TRGB>& colorMap) {
    const std::int32_t height = h.height, passes = h.passes;
    TProgressRec& progress = s.progress;
    std::vector<std::uint8_t> buffer;
    TPngRowArgs args{h.width};
    if (p.place == TRowPlace::SplitAlpha) {
        args.alpha = bitmap.AlphaChannel();
        args.alpha->SetFull(false);
    }
    args.c0 = colorMap.size() > 0 ? colorMap[0] : TRGB{};
    args.c1 = colorMap.size() > 1 ? colorMap[1] : TRGB{};
    if (p.bufferRow) buffer.assign(p.bufferRow * static_cast<std::size_t>(p.wholeImage ? height : 1), 0);
    const TPngRowFn place = PickPngRow(p.place);

    progress.per1 = 100.0 / (static_cast<double>(height) * passes);
    progress.val = 0;
    std::int32_t last = -1;
    for (std::int32_t pass = 0; pass < passes && !s.aborting; ++pass) {
        for (std::int32_t y = 0; y < height && !s.aborting; ++y) {
            std::uint8_t* row = bitmap.GetScanLine(y);
            std::uint8_t* target =
                p.bufferRow ? buffer.data() + (p.wholeImage ? p.bufferRow * static_cast<std::size_t>(y) : 0) : row;
            if (s.d->read_rows(&target, nullptr, 1) != IECL_OK) {
                if (s.rec.streamError) std::rethrow_exception(s.rec.streamError);
                // An ignorable complaint lets the next row come.
                if (!s.rec.ignorable) {
                    // Rows of an interlaced image are whole only after its
                    // last pass.
                    if (s.rec.dataEnded)
                        progress.Fail(IEDataEndsText(pass == passes - 1 ? y : 0, height));
                    else
                        progress.Fail(s.rec.message.empty() ? "the PNG data are damaged"
                                                            : "PNG data: " + s.rec.message);
                    break;
                }
            }
            if (pass == passes - 1 && place) place(args, target, row, y);
            ++progress.val;
            progress.ReportChanged(last);
        }
    }
}

// A native palette image's transparency becomes its alpha channel.
void ApplyPngTransparency(TIEPngDecoder* d, TIEBitmap& bitmap, std::int32_t width, std::int32_t height) {
    const std::uint8_t* table = nullptr;
    std::int32_t count = 0;
    std::uint16_t gray = 0, r = 0, g = 0, b = 0;
    if (d->trns(&table, &count, &gray, &r, &g, &b) != IECL_OK || !table || count <= 0) return;
    TIEBitmap* a = bitmap.AlphaChannel();
    a->SetFull(false);
    for (std::int32_t y = 0; y < height; ++y) {
        const std::uint8_t* idx = bitmap.GetScanLine(y);
        std::uint8_t* ar = a->GetScanLine(y);
        for (std::int32_t x = 0; x < width; ++x) ar[x] = idx[x] < count ? table[idx[x]] : 255;
    }
}

void ReadCore(TIEStream& stream, TIEBitmap* bitmap, TIOParams& params, TProgressRec& progress, bool paramsOnly,
              bool& aborting) {
    const IESize left = std::max<IESize>(0, stream.Size() - stream.Position());
    TCLRef<TIECodecLib> libRef;
    TIECodecLib* lib = IEAcquireCodecLib<EIEPNGException>(libRef);
    TPngSession s{{}, nullptr, aborting, progress};
    s.rec.stream = &stream;
    s.rec.aborting = &aborting;
    TCLRef<TIEPngDecoder> dec;
    std::int32_t created = 0;
    if (lib->new_png_decoder(&s.rec, &OnReadError, &OnWarning, dec.out()) != IECL_OK || !dec ||
        dec->created(&created) != IECL_OK || !created)
        return progress.Fail("cannot create the PNG decoder");
    s.d = dec.get();

    TPngHeader h;
    try {
        if (!ReadPngHeader(s, params, !paramsOnly && bitmap != nullptr, h)) return;
    } catch (const TPngStop&) {
        s.Stopped("header");
        return;
    }

    const TPngPlan plan = PlanPngRows(h);
    if (!RefusePngPlan(h, plan, left, progress)) return;
    const TIEPixelMemoryClaim rowsClaim(static_cast<std::uint64_t>(plan.rowBytes));
    if (!bitmap->Allocate(h.width, h.height, plan.pf)) return progress.Fail("cannot allocate the PNG image");
    for (std::int32_t y = 0; y < h.height; ++y) std::memset(bitmap->GetScanLine(y), 0, bitmap->RowLen());
    std::vector<TRGB> colorMap(params.ColorMap(), params.ColorMap() + params.ColorMapCount());
    if (plan.pf == ie8p) {
        bitmap->SetPaletteUsed(256);
        for (std::size_t i = 0; i < colorMap.size() && i < 256; ++i)
            bitmap->SetPalette(static_cast<std::int32_t>(i), colorMap[i]);
    }

    ReadPngRows(s, h, plan, *bitmap, colorMap);
    if (!aborting && s.d->read_end() != IECL_OK) s.Stopped("end");
    if (aborting) return;
    if (h.native && h.colorType == kColorPalette) ApplyPngTransparency(s.d, *bitmap, h.width, h.height);
    // Texts, EXIF and XMP after the pixels count as those before them.
    try {
        ReadPngTexts(s, params);
        ReadPngMetadata(s, params);
    } catch (const TPngStop&) {
        s.Stopped("end");
        return;
    }
    // The profile describes the pixels: it goes with the image.
    if (params.HasInputICCProfile()) bitmap->ColorProfile().Assign(params.InputICCProfile());
}

}  // namespace

void IEPNGReadStream(TIEStream& stream, TIEBitmap* bitmap, TIOParams& params, TProgressRec& progress, bool paramsOnly) {
    if (!IECodecLibAvailable()) {
        if (IEWICAvailable() && IEExtensionInList("png", IEGlobalSettings().WICFileTypes())) {
            IEWICReadStream(stream, ftPNG, bitmap, params, progress, paramsOnly);
            return;
        }
        throw EIEPNGException(IECodecLibMissingMessage());
    }
    bool localAbort = false;
    bool& aborting = progress.Aborting ? *progress.Aborting : localAbort;
    ReadCore(stream, bitmap, params, progress, paramsOnly, aborting);
}

// ---- writer

namespace {

struct TWriteRecord {
    TIEStream* stream = nullptr;
    bool* aborting = nullptr;
    std::string message;
    std::exception_ptr streamError;
};

void OnWriteError(void* context, const char* text) noexcept {
    auto* r = static_cast<TWriteRecord*>(context);
    try {
        r->message = text ? text : "";
    } catch (const std::bad_alloc&) {
        // The failure still shows by the status the call returns.
    }
}

std::int32_t OnWrite(void* context, const std::uint8_t* data, std::int32_t count) noexcept {
    auto* r = static_cast<TWriteRecord*>(context);
    if (*r->aborting) return 0;
    try {
        return static_cast<std::int32_t>(IESafeStreamWrite(*r->stream, *r->aborting, data, count));
    } catch (const std::exception&) {
        r->streamError = std::current_exception();
        *r->aborting = true;
        return 0;
    }
}

void OnFlush(void*) noexcept {}

std::int32_t FilterSet(TIOPNGFilter f) noexcept {
    switch (f) {
        case ioPNG_FILTER_NONE: return 8;
        case ioPNG_FILTER_SUB: return 16;
        case ioPNG_FILTER_PAETH: return 128;
        case ioPNG_FILTER_UP: return 32;
        case ioPNG_FILTER_AVG: return 64;
        case ioPNG_FILTER_ALL: return 248;
    }
    return -1;
}

bool AnyBelow255(TIEBitmap& a) {
    for (std::int32_t y = 0; y < a.Height(); ++y) {
        const std::uint8_t* row = a.GetScanLine(y);
        for (std::int32_t x = 0; x < a.Width(); ++x)
            if (row[x] != 255) return true;
    }
    return false;
}

// A 16-bit sample narrowed to 8 bits, rounded.
std::uint8_t Narrow16(std::uint16_t v) noexcept { return static_cast<std::uint8_t>((v * 255u + 32767u) / 65535u); }

// The colour of pixel x of a working row (ie24RGB, ie8p, ie8g or ie16g).
TRGB PixelColor(TIEBitmap& work, const std::uint8_t* row, std::int32_t x) {
    switch (work.PixelFormat()) {
        case ie24RGB: {
            TRGB c;
            std::memcpy(&c, row + 3 * x, 3);
            return c;
        }
        case ie8p: return work.GetPalette(row[x]);
        case ie16g: {
            std::uint16_t v;
            std::memcpy(&v, row + 2 * x, 2);
            const std::uint8_t g = Narrow16(v);
            return TRGB{g, g, g};
        }
        default: return TRGB{row[x], row[x], row[x]};
    }
}

// One write through the encoder: its record and how a failed call is told.
struct TPngWriteSession {
    TWriteRecord rec;
    TIEPngEncoder* e = nullptr;

    // A failed call names what failed: the coder's complaint, else the step.
    void Step(TIECLStatus st, const char* what) const {
        if (rec.streamError) std::rethrow_exception(rec.streamError);
        if (st == IECL_OK) return;
        throw EInvalidGraphic(std::string(kWriteError) + ": " + (rec.message.empty() ? what : rec.message.c_str()));
    }
};

// The image the rows are taken from: the bitmap itself, or a copy in the
// layout the samples and depth ask for.
TIEBitmap* WorkImage(TIEBitmap& bitmap, std::int32_t spp, std::int32_t bits, std::unique_ptr<TIEBitmap>& copy) {
    TIEBitmap* work = &bitmap;
    const auto convertTo = [&](TIEPixelFormat f) {
        copy = std::make_unique<TIEBitmap>();
        copy->AssignEx(&bitmap, false);
        copy->RemoveAlphaChannel(false);
        copy->SetPixelFormat(f);
        work = copy.get();
    };
    const TIEPixelFormat pf = bitmap.PixelFormat();
    if (spp != 1) {
        if (pf != ie24RGB) convertTo(ie24RGB);
    } else if (bits == 1) {
        if (pf != ie1g) {
            TRGB c0{}, c1{};
            if (auto two = IETwoColorsTo1Bit(bitmap, c0, c1)) {
                copy = std::move(two);
                work = copy.get();
            } else {
                convertTo(ie1g);
            }
        }
    } else if (pf != ie8p && pf != ie8g && pf != ie16g && pf != ie24RGB) {
        convertTo(ie24RGB);
    }
    return work;
}

// The colour type and depth written, with the palette and the quantiser
// that maps colours into it.
struct TPngLayout {
    std::int32_t mode = kColorRGB, depth = 8;
    bool shifted = false;  // palette entry 0 is the transparent background
    std::vector<TRGB> quantMap = std::vector<TRGB>(256);
    std::unique_ptr<TIEQuantizer> quantizer;
    std::vector<std::uint8_t> plte;
};

void PlanPngLayout(TIEBitmap& work, const TIOParams& params, std::int32_t spp, std::int32_t bits, bool hasAlpha,
                   TPngLayout& l) {
    if (spp == 1) {
        if (work.PixelFormat() == ie1g)
            l.mode = kColorGray, l.depth = 1;
        else
            l.mode = kColorPalette;
    }
    if (hasAlpha && l.mode == kColorRGB) l.mode = kColorRGBA;
    if (l.mode != kColorPalette) return;
    if (hasAlpha) {
        l.quantizer = std::make_unique<TIEQuantizer>(work, std::span<TRGB>(l.quantMap), 255);
        const TRGB bg = params.PNG_Background();
        l.plte = {bg.r, bg.g, bg.b};
        for (std::size_t i = 0; i < 255; ++i)
            l.plte.insert(l.plte.end(), {l.quantMap[i].r, l.quantMap[i].g, l.quantMap[i].b});
        l.shifted = true;
    } else {
        l.quantizer = std::make_unique<TIEQuantizer>(work, std::span<TRGB>(l.quantMap), 256);
        if (l.quantizer->GrayScale()) {
            l.mode = kColorGray;
            l.depth = bits;
        } else {
            for (const TRGB& c : l.quantMap) l.plte.insert(l.plte.end(), {c.r, c.g, c.b});
        }
    }
}

// The page's profile when it describes the stored samples. libpng checks a
// profile more strictly than the page's reader did: one it refuses is left
// out and named, and the page is still written.
void WritePngProfile(TIEPngEncoder* e, const TPngLayout& l, TIOParams& params, TProgressRec& progress) {
    if (!params.HasInputICCProfile()) return;
    const TIEStoredColors stored =
        l.mode == kColorGray ? (l.depth == 1 ? TIEStoredColors::Bilevel : TIEStoredColors::Gray) : TIEStoredColors::RGB;
    TIEICC scratch;
    const TIEICC* icc = IEProfileForStored(params.InputICCProfile(), stored, scratch);
    if (icc == nullptr) return;
    const auto raw = icc->Raw();
    if (raw.size() > static_cast<std::size_t>(INT32_MAX) ||
        e->set_iccp(raw.data(), static_cast<std::int32_t>(raw.size())) != IECL_OK)
        progress.LeftOut.push_back(icc->Description().empty()
                                       ? std::string("colour profile left out of the PNG: libpng refuses it")
                                       : "colour profile \"" + icc->Description() +
                                             "\" left out of the PNG: libpng refuses it");
}

// A text chunk's bytes and kind (the plugin's set_text compression). PNG
// reads tEXt and zTXt as Latin-1 and iTXt as UTF-8: a text that Latin-1
// holds goes into the first, which every reader knows, any other whole into
// iTXt; a long one is compressed.
struct TPngTextChunk {
    std::string Bytes;
    std::int32_t Compression = -1;
};
TPngTextChunk PngTextChunk(std::string_view utf8) {
    constexpr std::size_t kCompressedFrom = 1024;
    TPngTextChunk chunk;
    bool latin1 = true;
    for (std::size_t pos = 0; pos < utf8.size() && latin1;) {
        const char32_t cp = IEDecodeUtf8(utf8, pos);
        latin1 = cp <= 0xFF;
        chunk.Bytes += static_cast<char>(cp);
    }
    if (!latin1) chunk.Bytes = IEUtf16ToUtf8(IEUtf8ToUtf16(utf8));
    const bool large = chunk.Bytes.size() >= kCompressedFrom;
    chunk.Compression = latin1 ? (large ? 0 : -1) : (large ? 2 : 1);
    return chunk;
}

// The chunks before the pixels: palette, header, resolution, filters,
// background, level, sample order and texts.
// EXIF in the eXIf chunk and XMP in an iTXt chunk, where other programs
// look for them; IPTC, for which PNG has no chunk, is named as left out.
void WritePngMetadata(const TPngWriteSession& s, TIOParams& params, TProgressRec& progress, std::int32_t textIndex) {
    if (params.EXIF_HasEXIFData()) {
        std::vector<std::string> gone;
        const std::vector<std::uint8_t> exif = IESaveEXIFToBuffer(params, false, &gone);
        for (const std::string& g : gone) progress.LeftOut.push_back(g + " left out of the PNG");
        if (exif.size() >= 8 && exif.size() <= static_cast<std::size_t>(INT32_MAX))
            s.Step(s.e->set_exif(exif.data(), static_cast<std::int32_t>(exif.size())), "the EXIF data");
    }
    if (!params.XMP_Info().empty())
        s.Step(s.e->set_text(textIndex, 1, kXMPKey, params.XMP_Info().c_str()), "the XMP packet");
    if (params.IPTC_Info().Count() > 0) progress.LeftOut.push_back("IPTC data left out of the PNG");
}

void WritePngChunks(const TPngWriteSession& s, const TPngLayout& l, TIOParams& params, TProgressRec& progress,
                    std::int32_t width, std::int32_t height) {
    TIEPngEncoder* e = s.e;
    if (!l.plte.empty()) {
        s.Step(e->set_palette(l.plte.data(), static_cast<std::int32_t>(l.plte.size() / 3)), "the palette");
        if (l.shifted) {
            static constexpr std::uint8_t kTransparent[1] = {0};
            s.Step(e->set_trns(kTransparent, 1), "the transparency");
        }
    }
    s.Step(e->set_header(width, height, l.depth, l.mode, params.PNG_Interlaced() ? 1 : 0, 0, 0), "the header");
    WritePngProfile(e, l, params, progress);
    // Pixels a metre, in 31 bits: a resolution beyond that is left out.
    const auto perMetre = [](std::int32_t dpi) { return std::llround(dpi * (100 / 2.54)); };
    const long long ppmX = perMetre(params.DpiX()), ppmY = perMetre(params.DpiY());
    if (ppmX > 0 && ppmY > 0 && ppmX <= 0x7FFFFFFF && ppmY <= 0x7FFFFFFF)
        s.Step(e->set_pixels_per_unit(static_cast<std::int32_t>(ppmX), static_cast<std::int32_t>(ppmY), 1),
               "the resolution");
    else if (params.DpiX() != 0 || params.DpiY() != 0)
        progress.LeftOut.push_back("resolution " + std::to_string(params.DpiX()) + " x " +
                                   std::to_string(params.DpiY()) + " dpi left out of the PNG");
    if (const std::int32_t set = FilterSet(params.PNG_Filter()); set >= 0)
        s.Step(e->set_filter(0, set), "the row filters");
    if (l.quantizer) {
        const std::int32_t index = l.quantizer->GetRGBIndex(params.PNG_Background()) + (l.shifted ? 1 : 0);
        if (l.mode == kColorPalette)
            s.Step(e->set_background(0, 0, 0, index), "the background colour");
        else
            s.Step(e->set_background(0, 0, 0, 0), "the background colour");
    } else {
        const TRGB bg = params.PNG_Background();
        const std::uint32_t top = (1u << l.depth) - 1;
        const auto scale = [top](std::uint8_t v) { return static_cast<std::uint16_t>((v * top + 127) / 255); };
        s.Step(e->set_background(scale(bg.r), scale(bg.g), scale(bg.b), 0), "the background colour");
    }
    s.Step(e->set_level(params.PNG_Compression()), "the compression level");
    s.Step(e->set_bgr(), "the sample order");
    const std::size_t texts = std::min(params.PNG_TextKeys().size(), params.PNG_TextValues().size());
    for (std::size_t j = 0; j < texts; ++j) {
        const TPngTextChunk chunk = PngTextChunk(params.PNG_TextValues()[j]);
        s.Step(e->set_text(static_cast<std::int32_t>(j), chunk.Compression, params.PNG_TextKeys()[j].c_str(),
                           chunk.Bytes.c_str()),
               "a text chunk");
    }
    WritePngMetadata(s, params, progress, static_cast<std::int32_t>(texts));
    s.Step(e->write_info(), "the chunks before the pixels");
}

using TPngRowSource = std::function<const std::uint8_t*(std::int32_t)>;

// One row function for the layout, chosen once: the encoder's row y, from
// the work image's row or made in buffer.
TPngRowSource PickPngWriteRow(TIEBitmap& wk, TIEBitmap* alphaMask, const TPngLayout& l, std::int32_t width,
                              std::vector<std::uint8_t>& buffer) {
    const std::int32_t mode = l.mode, depth = l.depth;
    const TIEPixelFormat wf = wk.PixelFormat();
    TIEQuantizer* quantizer = l.quantizer.get();
    std::uint8_t* out = buffer.data();
    if (mode == kColorRGB || (mode == kColorGray && depth == 1) || (mode == kColorGray && depth == 8 && wf == ie8g))
        return [&wk](std::int32_t y) -> const std::uint8_t* { return wk.GetScanLine(y); };
    if (mode == kColorRGBA)
        return [&wk, alphaMask, width, out](std::int32_t y) -> const std::uint8_t* {
            const std::uint8_t* src = wk.GetScanLine(y);
            const std::uint8_t* a = alphaMask->GetScanLine(y);
            for (std::int32_t x = 0; x < width; ++x) {
                std::memcpy(&out[static_cast<std::size_t>(4 * x)], src + 3 * x, 3);
                out[static_cast<std::size_t>(4 * x + 3)] = a[x];
            }
            return out;
        };
    if (mode == kColorPalette && l.shifted)
        return [&wk, alphaMask, width, out, quantizer](std::int32_t y) -> const std::uint8_t* {
            const std::uint8_t* src = wk.GetScanLine(y);
            const std::uint8_t* a = alphaMask->GetScanLine(y);
            for (std::int32_t x = 0; x < width; ++x)
                out[static_cast<std::size_t>(x)] =
                    a[x] < 255 ? 0 : static_cast<std::uint8_t>(quantizer->GetRGBIndex(PixelColor(wk, src, x)) + 1);
            return out;
        };
    if (mode == kColorPalette)
        return [&wk, wf, width, out, quantizer](std::int32_t y) -> const std::uint8_t* {
            const std::uint8_t* src = wk.GetScanLine(y);
            if (wf == ie8p) return src;
            for (std::int32_t x = 0; x < width; ++x)
                out[static_cast<std::size_t>(x)] =
                    static_cast<std::uint8_t>(quantizer->GetRGBIndex(PixelColor(wk, src, x)));
            return out;
        };
    if (depth == 16)
        // Big-endian samples: 16-bit gray whole, 8-bit values widened exactly.
        return [&wk, wf, width, out](std::int32_t y) -> const std::uint8_t* {
            const std::uint8_t* src = wk.GetScanLine(y);
            for (std::int32_t x = 0; x < width; ++x) {
                std::uint16_t v;
                if (wf == ie16g)
                    std::memcpy(&v, src + 2 * x, 2);
                else
                    v = static_cast<std::uint16_t>(PixelColor(wk, src, x).r * 257);
                out[static_cast<std::size_t>(2 * x)] = static_cast<std::uint8_t>(v >> 8);
                out[static_cast<std::size_t>(2 * x + 1)] = static_cast<std::uint8_t>(v);
            }
            return out;
        };
    return [&wk, width, out](std::int32_t y) -> const std::uint8_t* {
        const std::uint8_t* src = wk.GetScanLine(y);
        for (std::int32_t x = 0; x < width; ++x) out[static_cast<std::size_t>(x)] = PixelColor(wk, src, x).r;
        return out;
    };
}

}  // namespace

void IEPNGWriteStream(TIEStream& stream, TIEBitmap& bitmap, TIOParams& params, TProgressRec& progress,
                      TIEBitmap* alphaMask) {
    bool localAbort = false;
    bool& aborting = progress.Aborting ? *progress.Aborting : localAbort;
    TCLRef<TIECodecLib> libRef;
    TIECodecLib* lib = IEAcquireCodecLib<EIEPNGException>(libRef);
    const std::int32_t width = bitmap.Width(), height = bitmap.Height();
    if (width <= 0 || height <= 0) return progress.Fail("the image to write as PNG is empty");

    // The coder writes some chunks a byte at a time: the file is given
    // whole blocks.
    TIEBufferedWriteStream out(stream, 1 << 16);
    TPngWriteSession s;
    s.rec.stream = &out;
    s.rec.aborting = &aborting;
    TCLRef<TIEPngEncoder> enc;
    std::int32_t created = 0;
    if (lib->new_png_encoder(&s.rec, &OnWriteError, &OnWarning, enc.out()) != IECL_OK || !enc ||
        enc->created(&created) != IECL_OK || !created)
        throw EInvalidGraphic(std::string(kWriteError) + ": the PNG encoder cannot be started");
    s.e = enc.get();
    s.Step(s.e->set_write(&s.rec, &OnWrite, &OnFlush), "the output stream");

    std::int32_t bits = params.BitsPerSample();
    if (bits > 8) bits = 16;
    const std::int32_t spp = params.SamplesPerPixel();
    if (spp == 1 && bits != 1 && bits != 8 && bits != 16) bits = 8;
    params.SetBitsPerSample(bits);

    std::unique_ptr<TIEBitmap> copy;
    TIEBitmap* work = WorkImage(bitmap, spp, bits, copy);
    const bool hasAlpha =
        alphaMask != nullptr && alphaMask->Width() == width && alphaMask->Height() == height && AnyBelow255(*alphaMask);
    TPngLayout l;
    PlanPngLayout(*work, params, spp, bits, hasAlpha, l);
    WritePngChunks(s, l, params, progress, width, height);
    std::int32_t passes = 1;
    s.Step(s.e->set_interlace_handling(&passes), "the interlacing");

    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(width) * (l.mode == kColorRGBA ? 4
                                                                        : l.depth == 16      ? 2
                                                                                             : 1));
    const TPngRowSource rowOf = PickPngWriteRow(*work, alphaMask, l, width, buffer);
    progress.per1 = 100.0 / (static_cast<double>(height) * passes);
    progress.val = 0;
    std::int32_t last = -1;
    for (std::int32_t pass = 0; pass < passes && !aborting; ++pass)
        for (std::int32_t y = 0; y < height && !aborting; ++y) {
            const std::uint8_t* row = rowOf(y);
            s.Step(s.e->write_rows(&row, 1), "the pixel rows");
            ++progress.val;
            progress.ReportChanged(last);
        }
    if (aborting) {
        if (progress.Failure.Empty()) progress.Fail("cannot write the PNG data");
        return;
    }
    s.Step(s.e->write_end(), "the end of the file");
    if (!out.Flush()) {
        aborting = true;
        progress.Fail("cannot write the PNG data");
    }
}

// ---- installation

namespace {

void WriteForIO(TIEStream& stream, TIEBitmap& bitmap, TIOParams& params, TProgressRec& progress, TIEBitmap* alpha) {
    IEPNGWriteStream(stream, bitmap, params, progress, alpha);
}

}  // namespace

void IEInstallPNGCodec() {
    IECodecBridges().ReadPNGStream = &IEPNGReadStream;
    IECodecWriters().WritePNGStream = &WriteForIO;
}

}  // namespace ie
