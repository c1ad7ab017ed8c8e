// The PNG reader and writer bridges: they decide what the codec plugin's
// PNG decoder is asked to convert and which pixel format the bitmap gets,
// and what colour type, palette and rows its encoder is given.
#include "image/formats/png/iepng.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "image/buffer/iebitmap.h"
#include "image/buffer/iebufferalloc.h"
#include "image/buffer/iebits.h"
#include "image/buffer/ieexception.h"
#include "image/buffer/iefiles.h"
#include "image/buffer/ienumerics.h"
#include "image/buffer/ieprogress.h"
#include "image/buffer/iesettings.h"
#include "image/buffer/iestream.h"
#include "image/buffer/ietwocolors.h"
#include "image/formats/plugin/iecodeclib.h"
#include "image/formats/plugin/iecodeclibref.h"
#include "image/formats/bridges/iecodecservices.h"
#include "image/formats/bridges/iecodecwriters.h"
#include "image/io/ioparams.h"
#include "image/proc/iequantizer.h"

namespace ie {

namespace {

constexpr std::int32_t kColorGray = 0, kColorRGB = 2, kColorPalette = 3, kColorGrayAlpha = 4, kColorRGBA = 6;
constexpr char kIgnorableMessage[] = "Extra compressed data";
constexpr char kWriteError[] = "Error on creating PNG";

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

void ReadCore(TIEStream& stream, TIEBitmap* bitmap, TIOParams& params, TProgressRec& progress, bool paramsOnly,
              bool& aborting) {
    const IESize left = std::max<IESize>(0, stream.Size() - stream.Position());
    TCLRef<TIECodecLib> libRef;
    TIECodecLib* lib = IEAcquireCodecLib<EIEPNGException>(libRef);
    TReadRecord rec;
    rec.stream = &stream;
    rec.aborting = &aborting;
    TCLRef<TIEPngDecoder> dec;
    std::int32_t created = 0;
    if (lib->new_png_decoder(&rec, &OnReadError, &OnWarning, dec.out()) != IECL_OK || !dec ||
        dec->created(&created) != IECL_OK || !created)
        return progress.Fail("cannot create the PNG decoder");
    TIEPngDecoder* d = dec.get();
    const auto step = [&](TIECLStatus st) {
        if (rec.streamError) std::rethrow_exception(rec.streamError);
        if (st != IECL_OK) throw TPngStop{};
    };
    // Fails the read unless the coder's complaint was the ignorable one.
    const auto stopped = [&](const char* where) {
        if (rec.streamError) std::rethrow_exception(rec.streamError);
        if (rec.ignorable) {
            aborting = false;
            return;
        }
        progress.Fail(rec.message.empty() ? std::string(where) : "PNG " + std::string(where) + ": " + rec.message);
    };

    std::int32_t width = 0, height = 0, depth = 0, colorType = 0, interlace = 0, passes = 1, channels = 0;
    bool native = false;
    try {
        step(d->set_read(&rec, &OnRead));
        step(d->read_info());
        std::int32_t compression = 0, filter = 0;
        step(d->header(&width, &height, &depth, &colorType, &interlace, &compression, &filter));

        params.PNG_TextKeys().clear();
        params.PNG_TextValues().clear();
        std::int32_t count = 0;
        TCLRef<TIEPngTextList> texts;
        step(d->texts(&count, texts.out()));
        for (std::int32_t i = 0; i < count && texts; ++i) {
            const char* key = nullptr;
            const char* text = nullptr;
            if (texts->get(i, &key, &text) != IECL_OK) break;
            params.PNG_TextKeys().emplace_back(key ? key : "");
            params.PNG_TextValues().emplace_back(text ? text : "");
        }
        std::int32_t present = 0;
        std::uint16_t r = 0, g = 0, b = 0;
        step(d->background(&present, &r, &g, &b));
        if (present)
            params.SetPNG_Background(
                TRGB{static_cast<std::uint8_t>(b), static_cast<std::uint8_t>(g), static_cast<std::uint8_t>(r)});

        native = params.NativePixelFormat() && (depth == 8 || depth == 16) &&
                 (colorType == kColorGray || colorType == kColorPalette);
        if (!native) {
            if ((colorType == kColorPalette && depth >= 2 && depth <= 8) || (colorType == kColorGray && depth >= 2 && depth <= 7))
                step(d->set_transform(IECL_PNG_EXPAND, 0));
            if (depth == 16) step(d->set_transform(IECL_PNG_SCALE_16, 0));
            if (depth >= 2 && depth <= 7) step(d->set_transform(IECL_PNG_PACKING, 0));
            if ((colorType == kColorGray || colorType == kColorGrayAlpha) && depth > 1)
                step(d->set_transform(IECL_PNG_GRAY_TO_RGB, 0));
            if (depth > 1) {
                step(d->set_transform(IECL_PNG_BGR, 0));
                step(d->set_transform(IECL_PNG_TRNS_TO_ALPHA, 0));
            }
        } else if (depth == 16) {
            step(d->set_transform(IECL_PNG_SWAP, 0));
        }
        step(d->set_interlace_handling(&passes));
        step(d->update_info());

        params.SetImageCount(1);
        params.SetWidth(width);
        params.SetOriginalWidth(width);
        params.SetHeight(height);
        params.SetOriginalHeight(height);
        params.SetBitsPerSample(depth);
        switch (colorType) {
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
        step(d->pixels_per_unit(&ppx, &ppy, &unit));
        const auto& settings = IEGlobalSettings();
        const std::int32_t dpiX = ieRound32(ppx / 100.0 * 2.54), dpiY = ieRound32(ppy / 100.0 * 2.54);
        params.SetDpiX(dpiX == 0 ? settings.DefaultDPIX() : dpiX);
        params.SetDpiY(dpiY == 0 ? settings.DefaultDPIY() : dpiY);
        params.FreeColorMap();
        if (colorType == kColorPalette) {
            const std::uint8_t* rgb = nullptr;
            std::int32_t n = 0;
            step(d->palette(&rgb, &n));
            std::vector<TRGB> map(static_cast<std::size_t>(n > 0 && rgb ? n : 0));
            for (std::size_t i = 0; i < map.size(); ++i) map[i] = TRGB{rgb[3 * i + 2], rgb[3 * i + 1], rgb[3 * i]};
            if (!map.empty()) params.SetColorMap(map.data(), static_cast<std::int32_t>(map.size()));
        }
        params.SetPNG_Interlaced(interlace != 0);
        if (paramsOnly || bitmap == nullptr) return;
        step(d->channels(&channels));
    } catch (const TPngStop&) {
        stopped("header");
        return;
    }

    // The pixel format and how rows arrive, checked against what the
    // decoder says it delivers before anything is allocated.
    TIEPixelFormat pf = ie24RGB;
    TRowPlace place = TRowPlace::Straight;
    std::int32_t wantChannels = 3;
    if (depth == 1 && colorType != kColorPalette) {
        pf = ie1g;
        wantChannels = 1;
    } else if (!native) {
        if (depth == 1) {
            place = TRowPlace::Palette1;
            wantChannels = 1;
        } else if (channels == 4) {
            place = TRowPlace::SplitAlpha;
            wantChannels = 4;
        }
    } else {
        wantChannels = 1;
        pf = colorType == kColorPalette ? ie8p : depth == 16 ? ie16g : ie8g;
    }
    if (channels != wantChannels) return progress.Fail("the PNG decoder delivers " + std::to_string(channels) + " samples a pixel, not " + std::to_string(wantChannels));
    const std::int64_t w = width, h = height;
    const bool wholeImage = passes > 1;
    // The image and its alpha plane may go to temporary files; the rows the
    // decoder delivers elsewhere (the whole image of an interlaced one) stay
    // in memory beside them.
    std::int64_t imageBytes = IEBitmapRowLen(w, IEBitsPerPixelOf(pf), 32) * h;
    std::int64_t rowBytes = 0;
    if (place == TRowPlace::SplitAlpha) {
        imageBytes += w * h;
        rowBytes = wholeImage ? w * h * 4 : w * 4;
    }
    if (place == TRowPlace::Palette1) rowBytes = (w / 8 + 1) * (wholeImage ? h : 1);
    const std::int64_t need = imageBytes + rowBytes;
    const std::int64_t cap = IEDecodeCap(left);
    if (need > cap)
        return progress.Fail("the PNG's " + std::to_string(width) + " x " + std::to_string(height) + " pixels need " +
                             std::to_string(need) + " bytes, more than its data can hold");
    if (std::string refusal = IEPageMemoryRefusal(w, h, static_cast<std::uint64_t>(imageBytes),
                                                  static_cast<std::uint64_t>(rowBytes));
        !refusal.empty())
        return progress.Fail(std::move(refusal));
    const TIEPixelMemoryClaim rowsClaim(static_cast<std::uint64_t>(rowBytes));
    if (!bitmap->Allocate(width, height, pf)) return progress.Fail("cannot allocate the PNG image");
    for (std::int32_t y = 0; y < height; ++y) std::memset(bitmap->GetScanLine(y), 0, bitmap->RowLen());
    std::vector<TRGB> colorMap(params.ColorMap(), params.ColorMap() + params.ColorMapCount());
    if (pf == ie8p) {
        bitmap->SetPaletteUsed(256);
        for (std::size_t i = 0; i < colorMap.size() && i < 256; ++i)
            bitmap->SetPalette(static_cast<std::int32_t>(i), colorMap[i]);
    }
    std::vector<std::uint8_t> buffer;
    std::size_t bufferRow = 0;
    TIEBitmap* alpha = nullptr;
    if (place == TRowPlace::SplitAlpha) {
        bufferRow = static_cast<std::size_t>(w) * 4;
        alpha = bitmap->AlphaChannel();
        alpha->SetFull(false);
    } else if (place == TRowPlace::Palette1) {
        bufferRow = static_cast<std::size_t>(w / 8 + 1);
    }
    if (bufferRow) buffer.assign(bufferRow * static_cast<std::size_t>(wholeImage ? h : 1), 0);

    progress.per1 = 100.0 / (static_cast<double>(height) * passes);
    progress.val = 0;
    std::int32_t last = -1;
    const auto black = TRGB{};
    for (std::int32_t pass = 0; pass < passes && !aborting; ++pass) {
        for (std::int32_t y = 0; y < height && !aborting; ++y) {
            std::uint8_t* row = bitmap->GetScanLine(y);
            std::uint8_t* target = bufferRow ? buffer.data() + (wholeImage ? bufferRow * static_cast<std::size_t>(y) : 0) : row;
            if (d->read_rows(&target, nullptr, 1) != IECL_OK) {
                if (rec.streamError) std::rethrow_exception(rec.streamError);
                // An ignorable complaint lets the next row come.
                if (!rec.ignorable) {
                    // Rows of an interlaced image are whole only after its
                    // last pass.
                    if (rec.dataEnded)
                        progress.Fail(IEDataEndsText(pass == passes - 1 ? y : 0, height));
                    else
                        progress.Fail(rec.message.empty() ? "the PNG data are damaged" : "PNG data: " + rec.message);
                    break;
                }
            }
            if (pass == passes - 1) {
                if (place == TRowPlace::SplitAlpha) {
                    std::uint8_t* a = alpha->GetScanLine(y);
                    for (std::int64_t x = 0; x < w; ++x) {
                        std::memcpy(row + 3 * x, target + 4 * x, 3);
                        a[x] = target[4 * x + 3];
                    }
                } else if (place == TRowPlace::Palette1) {
                    const TRGB c0 = colorMap.size() > 0 ? colorMap[0] : black;
                    const TRGB c1 = colorMap.size() > 1 ? colorMap[1] : black;
                    for (std::int32_t x = 0; x < width; ++x)
                        std::memcpy(row + 3 * x, IEGetBit(target, x) ? &c1 : &c0, 3);
                }
            }
            ++progress.val;
            progress.ReportChanged(last);
        }
    }
    if (!aborting && d->read_end() != IECL_OK) stopped("end");
    if (aborting) return;

    if (native && colorType == kColorPalette) {
        const std::uint8_t* table = nullptr;
        std::int32_t count = 0;
        std::uint16_t gray = 0, r = 0, g = 0, b = 0;
        if (d->trns(&table, &count, &gray, &r, &g, &b) == IECL_OK && table && count > 0) {
            TIEBitmap* a = bitmap->AlphaChannel();
            a->SetFull(false);
            for (std::int32_t y = 0; y < height; ++y) {
                const std::uint8_t* idx = bitmap->GetScanLine(y);
                std::uint8_t* ar = a->GetScanLine(y);
                for (std::int32_t x = 0; x < width; ++x) ar[x] = idx[x] < count ? table[idx[x]] : 255;
            }
        }
    }
}

}  // namespace

void IEPNGReadStream(TIEStream& stream, TIEBitmap* bitmap, TIOParams& params, TProgressRec& progress,
                     bool paramsOnly) {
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

}  // namespace

void IEPNGWriteStream(TIEStream& stream, TIEBitmap& bitmap, TIOParams& params, TProgressRec& progress,
                      TIEBitmap* alphaMask) {
    bool localAbort = false;
    bool& aborting = progress.Aborting ? *progress.Aborting : localAbort;
    TCLRef<TIECodecLib> libRef;
    TIECodecLib* lib = IEAcquireCodecLib<EIEPNGException>(libRef);
    const std::int32_t width = bitmap.Width(), height = bitmap.Height();
    if (width <= 0 || height <= 0) return progress.Fail("the image to write as PNG is empty");

    TWriteRecord rec;
    rec.stream = &stream;
    rec.aborting = &aborting;
    TCLRef<TIEPngEncoder> enc;
    std::int32_t created = 0;
    if (lib->new_png_encoder(&rec, &OnWriteError, &OnWarning, enc.out()) != IECL_OK || !enc ||
        enc->created(&created) != IECL_OK || !created)
        throw EInvalidGraphic(std::string(kWriteError) + ": the PNG encoder cannot be started");
    TIEPngEncoder* e = enc.get();
    // A failed call names what failed: the coder's complaint, else the step.
    const auto step = [&](TIECLStatus st, const char* what) {
        if (rec.streamError) std::rethrow_exception(rec.streamError);
        if (st == IECL_OK) return;
        throw EInvalidGraphic(std::string(kWriteError) + ": " + (rec.message.empty() ? what : rec.message.c_str()));
    };
    step(e->set_write(&rec, &OnWrite, &OnFlush), "the output stream");

    std::int32_t bits = params.BitsPerSample();
    if (bits > 8) bits = 16;
    const std::int32_t spp = params.SamplesPerPixel();
    if (spp == 1 && bits != 1 && bits != 8 && bits != 16) bits = 8;
    params.SetBitsPerSample(bits);

    std::unique_ptr<TIEBitmap> copy;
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

    std::int32_t mode = kColorRGB, depth = 8;
    if (spp == 1) {
        if (work->PixelFormat() == ie1g)
            mode = kColorGray, depth = 1;
        else
            mode = kColorPalette;
    }
    const bool hasAlpha = alphaMask != nullptr && alphaMask->Width() == width && alphaMask->Height() == height &&
                          AnyBelow255(*alphaMask);
    if (hasAlpha && mode == kColorRGB) mode = kColorRGBA;

    std::vector<TRGB> quantMap(256);
    std::unique_ptr<TIEQuantizer> quantizer;
    std::vector<std::uint8_t> plte;
    bool shifted = false;  // palette entry 0 is the transparent background
    if (mode == kColorPalette) {
        if (hasAlpha) {
            quantizer = std::make_unique<TIEQuantizer>(*work, std::span<TRGB>(quantMap), 255);
            const TRGB bg = params.PNG_Background();
            plte = {bg.r, bg.g, bg.b};
            for (std::size_t i = 0; i < 255; ++i) plte.insert(plte.end(), {quantMap[i].r, quantMap[i].g, quantMap[i].b});
            shifted = true;
        } else {
            quantizer = std::make_unique<TIEQuantizer>(*work, std::span<TRGB>(quantMap), 256);
            if (quantizer->GrayScale()) {
                mode = kColorGray;
                depth = bits;
            } else {
                for (const TRGB& c : quantMap) plte.insert(plte.end(), {c.r, c.g, c.b});
            }
        }
    }
    if (!plte.empty()) {
        step(e->set_palette(plte.data(), static_cast<std::int32_t>(plte.size() / 3)), "the palette");
        if (shifted) {
            static constexpr std::uint8_t kTransparent[1] = {0};
            step(e->set_trns(kTransparent, 1), "the transparency");
        }
    }
    step(e->set_header(width, height, depth, mode, params.PNG_Interlaced() ? 1 : 0, 0, 0), "the header");
    // Pixels a metre, in 31 bits: a resolution beyond that is left out.
    const auto perMetre = [](std::int32_t dpi) { return std::llround(dpi * (100 / 2.54)); };
    const long long ppmX = perMetre(params.DpiX()), ppmY = perMetre(params.DpiY());
    if (ppmX > 0 && ppmY > 0 && ppmX <= 0x7FFFFFFF && ppmY <= 0x7FFFFFFF)
        step(e->set_pixels_per_unit(static_cast<std::int32_t>(ppmX), static_cast<std::int32_t>(ppmY), 1),
             "the resolution");
    else if (params.DpiX() != 0 || params.DpiY() != 0)
        progress.LeftOut.push_back("resolution " + std::to_string(params.DpiX()) + " x " +
                                   std::to_string(params.DpiY()) + " dpi left out of the PNG");
    if (const std::int32_t set = FilterSet(params.PNG_Filter()); set >= 0) step(e->set_filter(0, set), "the row filters");
    if (quantizer) {
        const std::int32_t index = quantizer->GetRGBIndex(params.PNG_Background()) + (shifted ? 1 : 0);
        if (mode == kColorPalette) step(e->set_background(0, 0, 0, index), "the background colour");
        else step(e->set_background(0, 0, 0, 0), "the background colour");
    } else {
        const TRGB bg = params.PNG_Background();
        const std::uint32_t top = (1u << depth) - 1;
        const auto scale = [top](std::uint8_t v) { return static_cast<std::uint16_t>((v * top + 127) / 255); };
        step(e->set_background(scale(bg.r), scale(bg.g), scale(bg.b), 0), "the background colour");
    }
    step(e->set_level(params.PNG_Compression()), "the compression level");
    step(e->set_bgr(), "the sample order");
    const std::size_t texts = std::min(params.PNG_TextKeys().size(), params.PNG_TextValues().size());
    for (std::size_t j = 0; j < texts; ++j)
        step(e->set_text(static_cast<std::int32_t>(j), -1, params.PNG_TextKeys()[j].c_str(),
                         params.PNG_TextValues()[j].c_str()), "a text chunk");
    step(e->write_info(), "the chunks before the pixels");
    std::int32_t passes = 1;
    step(e->set_interlace_handling(&passes), "the interlacing");

    // One row function for the layout, chosen once.
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(width) * (mode == kColorRGBA ? 4 : depth == 16 ? 2 : 1));
    TIEBitmap& wk = *work;
    const TIEPixelFormat wf = wk.PixelFormat();
    std::function<const std::uint8_t*(std::int32_t)> rowOf;
    if (mode == kColorRGB || (mode == kColorGray && depth == 1) || (mode == kColorGray && depth == 8 && wf == ie8g)) {
        rowOf = [&](std::int32_t y) -> const std::uint8_t* { return wk.GetScanLine(y); };
    } else if (mode == kColorRGBA) {
        rowOf = [&](std::int32_t y) -> const std::uint8_t* {
            const std::uint8_t* src = wk.GetScanLine(y);
            const std::uint8_t* a = alphaMask->GetScanLine(y);
            for (std::int32_t x = 0; x < width; ++x) {
                std::memcpy(&buffer[static_cast<std::size_t>(4 * x)], src + 3 * x, 3);
                buffer[static_cast<std::size_t>(4 * x + 3)] = a[x];
            }
            return buffer.data();
        };
    } else if (mode == kColorPalette && shifted) {
        rowOf = [&](std::int32_t y) -> const std::uint8_t* {
            const std::uint8_t* src = wk.GetScanLine(y);
            const std::uint8_t* a = alphaMask->GetScanLine(y);
            for (std::int32_t x = 0; x < width; ++x)
                buffer[static_cast<std::size_t>(x)] =
                    a[x] < 255 ? 0 : static_cast<std::uint8_t>(quantizer->GetRGBIndex(PixelColor(wk, src, x)) + 1);
            return buffer.data();
        };
    } else if (mode == kColorPalette) {
        rowOf = [&](std::int32_t y) -> const std::uint8_t* {
            const std::uint8_t* src = wk.GetScanLine(y);
            if (wf == ie8p) return src;
            for (std::int32_t x = 0; x < width; ++x)
                buffer[static_cast<std::size_t>(x)] = static_cast<std::uint8_t>(quantizer->GetRGBIndex(PixelColor(wk, src, x)));
            return buffer.data();
        };
    } else if (depth == 16) {
        // Big-endian samples: 16-bit gray whole, 8-bit values widened exactly.
        rowOf = [&](std::int32_t y) -> const std::uint8_t* {
            const std::uint8_t* src = wk.GetScanLine(y);
            for (std::int32_t x = 0; x < width; ++x) {
                std::uint16_t v;
                if (wf == ie16g)
                    std::memcpy(&v, src + 2 * x, 2);
                else
                    v = static_cast<std::uint16_t>(PixelColor(wk, src, x).r * 257);
                buffer[static_cast<std::size_t>(2 * x)] = static_cast<std::uint8_t>(v >> 8);
                buffer[static_cast<std::size_t>(2 * x + 1)] = static_cast<std::uint8_t>(v);
            }
            return buffer.data();
        };
    } else {
        rowOf = [&](std::int32_t y) -> const std::uint8_t* {
            const std::uint8_t* src = wk.GetScanLine(y);
            for (std::int32_t x = 0; x < width; ++x) buffer[static_cast<std::size_t>(x)] = PixelColor(wk, src, x).r;
            return buffer.data();
        };
    }

    progress.per1 = 100.0 / (static_cast<double>(height) * passes);
    progress.val = 0;
    std::int32_t last = -1;
    for (std::int32_t pass = 0; pass < passes && !aborting; ++pass)
        for (std::int32_t y = 0; y < height && !aborting; ++y) {
            const std::uint8_t* row = rowOf(y);
            step(e->write_rows(&row, 1), "the pixel rows");
            ++progress.val;
            progress.ReportChanged(last);
        }
    if (aborting) {
        if (progress.Failure.Empty()) progress.Fail("cannot write the PNG data");
        return;
    }
    step(e->write_end(), "the end of the file");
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
