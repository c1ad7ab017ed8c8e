// The JPEG reader and writer bridges: they map parameters onto the codec
// plugin's decoder and encoder and move rows between them and the bitmap.
#include <cstring>
#include <string>
#include <vector>

#include "image/buffer/iebitmap.h"
#include "image/buffer/iebufferalloc.h"
#include "image/buffer/iecolorspace.h"
#include "image/buffer/ieexception.h"
#include "image/buffer/iefiles.h"
#include "image/buffer/ienumerics.h"
#include "image/buffer/ieprogress.h"
#include "image/buffer/iesettings.h"
#include "image/buffer/iestream.h"
#include "image/buffer/iestreamprovider.h"
#include "image/formats/plugin/iecodeclib.h"
#include "image/formats/plugin/iecodeclibloader.h"
#include "image/formats/plugin/iecodeclibref.h"
#include "image/formats/bridges/iecodecservices.h"
#include "image/formats/bridges/iecodecwriters.h"
#include "image/formats/jpeg/iejpeg.h"
#include "image/formats/bridges/iewriteralpha.h"
#include "image/buffer/ieicc.h"
#include "image/io/ieannot.h"
#include "image/io/ieiptc.h"
#include "image/io/iemarkers.h"
#include "image/io/ioparams.h"
#include "image/formats/tiff/ietiffexifblock.h"

namespace ie {

namespace {

constexpr std::int32_t kLibBufferSize = 65536;
constexpr std::int32_t kMarkerKeep = 0xFFFF;

[[noreturn]] void RaiseMissing() { throw EIEJpegException(IECodecLibMissingMessage()); }

// The codec library's root object; the library error when it is missing.
TCLRef<TIECodecLib>& Lib(TCLRef<TIECodecLib>& lib) {
    IEAcquireCodecLib<EIEJpegException>(lib);
    return lib;
}

// A failure status becomes an exception carrying the coder's own text.
void Check(TIECLStatus status, TIEJpegErrorHandler* handler, const char* what) {
    if (status == IECL_OK) return;
    std::string text = what;
    const char* detail = nullptr;
    if (handler && handler->last_error(&detail) == IECL_OK && detail && *detail) text += std::string(": ") + detail;
    throw EIEJpegException(text);
}

// A library stream over one of our streams.
void NewLibStream(TIECodecLib* lib, TIEStream& stream, TCLRef<TIECLStream>& out) {
    if (!IENewCodecLibStream(lib, stream, out)) Check(IECL_FAILED, nullptr, "Cannot create the codec library's stream");
}

// Objects of one coding call: the error handler bound to the abort flag,
// the coder, and the streams it reads or writes.
template <typename Coder>
struct TCall {
    TCLRef<TIECodecLib> lib;
    TCLRef<TIEJpegErrorHandler> handler;
    TCLRef<Coder> coder;
    TCLRef<TIECLStream> stream, tables;

    // Destroys the coder state first: it refers to the streams.
    ~TCall() {
        if (coder) coder->destroy();
    }
};

std::int32_t ScaleOf(TIOParams& p, std::int32_t w, std::int32_t h) {
    switch (p.JPEG_Scale()) {
    case ioJPEG_HALF: return 2;
    case ioJPEG_QUARTER: return 4;
    case ioJPEG_EIGHTH: return 8;
    case ioJPEG_AUTOCALC:
        if (p.Width() < 1 || p.Height() < 1) return 1;
        for (int k = 3; k >= 0; --k)
            if ((w >> k) >= p.Width() && (h >> k) >= p.Height()) return 1 << k;
        return 1;
    default: return 1;
    }
}

// How decoded rows reach the bitmap, chosen once per image.
// Managed: three-sample rows through the input profile.
enum class TPlace : std::uint8_t { Copy, GrayTo24, CMYKTo24, Managed, None };

void InvertBytes(std::uint8_t* p, std::size_t n) noexcept {
    for (std::size_t i = 0; i < n; ++i) p[i] = static_cast<std::uint8_t>(~p[i]);
}

TIEConvertColorFunction Converter() {
    const auto f = IEGlobalSettings().ConvertColorFunction();
    return f ? f : &IEConvertColorRow;
}

// The components a stream of that colour space codes: the most the coder
// takes for a space it does not know.
std::int64_t ComponentsOf(std::int32_t space) noexcept {
    switch (space) {
    case IECL_JCS_GRAY: return 1;
    case IECL_JCS_RGB:
    case IECL_JCS_YCBCR: return 3;
    case IECL_JCS_CMYK:
    case IECL_JCS_YCCK: return 4;
    default: return 10;
    }
}

// Records why the data cannot be used and raises the flag.
void Fail(TProgressRec& progress, bool& aborting, std::string cause) {
    if (progress.Failure.Empty()) progress.Failure.Cause = std::move(cause);
    aborting = true;
}

void ApplyDensity(TIOParams& params, std::int32_t unit, std::int32_t x, std::int32_t y) {
    if (unit == 0 || unit == 1) {
        params.SetDpiX(x);
        params.SetDpiY(y);
    } else if (unit == 2) {
        params.SetDpiX(ieTrunc32(x * 2.54));
        params.SetDpiY(ieTrunc32(y * 2.54));
    }
}

void CollectMarkers(TIEJpegDecoder* d, TIOParams& params) {
    TIEMarkerList& list = params.JPEG_MarkerList();
    list.Clear();
    const TIEJpegMarkerRef* m = nullptr;
    d->first_marker(&m);
    bool firstApp0 = true;
    while (m) {
        std::int32_t code = 0, length = 0;
        const std::uint8_t* data = nullptr;
        const TIEJpegMarkerRef* next = nullptr;
        if (d->marker(m, &code, &data, &length, &next) != IECL_OK) break;
        // The first APP0 is the encoder's own (JFIF), written anew on saving.
        if (code == IEJpegAPP0 && firstApp0)
            firstApp0 = false;
        else
            list.AddMarker(static_cast<std::uint8_t>(code), data, static_cast<std::size_t>(length));
        m = next;
    }
}

// The EXIF block's resolution replaces the density only when the density
// says nothing (1 x 1, the JFIF aspect-ratio default). True when a block
// was read.
bool ReadEXIFMarker(TIOParams& params) {
    TIEMarkerList& list = params.JPEG_MarkerList();
    const std::int32_t dpiX = params.DpiX(), dpiY = params.DpiY();
    for (int i = 0; i < list.Count(); ++i) {
        if (list.GetMarkerType(i) != IEJpegAPP1 ||
            !IELoadEXIFFromBuffer(list.GetMarkerData(i), list.GetMarkerLength(i), params, true))
            continue;
        if (dpiX == 1 && dpiY == 1) {
            // The block's reader already turned centimetres into inches.
            params.SetDpiX(ieTrunc32(params.EXIF_XResolution()));
            params.SetDpiY(ieTrunc32(params.EXIF_YResolution()));
        } else {
            params.SetDpiX(dpiX);
            params.SetDpiY(dpiY);
        }
        return true;
    }
    return false;
}

// IPTC, EXIF, XMP and annotations, each from the first marker that holds
// it. True when an EXIF block was read.
bool ReadMetadataMarkers(TIOParams& params) {
    TIEMarkerList& list = params.JPEG_MarkerList();
    for (int i = 0; i < list.Count(); ++i)
        if (list.GetMarkerType(i) == IEJpegAPP13 &&
            params.IPTC_Info().LoadFromStandardBuffer(list.GetMarkerData(i), list.GetMarkerLength(i)))
            break;
    const bool exif = ReadEXIFMarker(params);
    IELoadXMPFromJpegMarkers(list, params);
    for (int i = 0; i < list.Count(); ++i) {
        bool vect = false;
        if (list.GetMarkerType(i) == IEJpegAPP1 &&
            TIERedodUrIzovo::BufferContainsRedodUrIzovo(list.GetMarkerData(i), list.GetMarkerLength(i), vect)) {
            params.RedodUrIzovo().LoadFromBuffer(list.GetMarkerData(i), list.GetMarkerLength(i));
            break;
        }
    }
    return exif;
}

// A file that declares itself Adobe RGB through the EXIF interoperability
// index and embeds no profile gets the built-in one.
void ApplyInteropProfile(TIOParams& params) {
    const auto usage = IEGlobalSettings().EXIFInteroperabilityIndexUsage();
    if (params.EXIF_InteropIndex() == "R03" && !params.HasInputICCProfile() &&
        (usage == ieiiApplyOnly || usage == ieiiApplyAndReset))
        params.InputICCProfile().Assign_AdobeRGB1998();
}

struct TReadFlags {
    bool paramsOnly, rgbSamples, readMetadata, invertCMYK, dropApplied, readICC, native;
    std::int32_t maxRows;
};

// A profile applied to the pixels is dropped with its markers (and, when
// asked, the index that named it); any other profile goes with the image.
void KeepProfile(TIEBitmap* bitmap, TIOParams& params, const TReadFlags& f, bool managed) {
    if (!params.HasInputICCProfile()) return;
    TIEICC& icc = params.InputICCProfile();
    if (f.dropApplied && managed && icc.IsTransforming()) {
        icc.FreeTransform();
        params.JPEG_MarkerList().DeleteMarkerInstances(IEJpegAPP2);
        if (IEGlobalSettings().EXIFInteroperabilityIndexUsage() == ieiiApplyAndReset) {
            params.SetEXIF_InteropIndex({});
            params.SetEXIF_InteropVersion({});
        }
    } else if (bitmap && !f.paramsOnly) {
        bitmap->ColorProfile().Assign(icc);
    }
}

// The state one read's steps share: the caller's objects, the coder and
// what the steps found out for the profile and orientation after it.
struct TJpegRead {
    TIEStream& stream;
    TIEStream* tablesStream;
    TIEBitmap* bitmap;
    TIOParams& params;
    TProgressRec& progress;
    bool& aborting;
    const TReadFlags& f;
    TCall<TIEJpegDecoder> c;
    TIECodecLib* lib = nullptr;
    TIEJpegDecoder* d = nullptr;
    TIEJpegErrorHandler* h = nullptr;
    bool managed = false, orient = false;
};

// What the header says, as the decoder will deliver it.
struct TJpegHeader {
    std::int32_t space = 0, outSpace = IECL_JCS_UNKNOWN, progressive = 0, w = 0, hgt = 0, scale = 1;
    bool threeSamples = false;
};

// The start of the words a load gives for data the decoder found damaged.
constexpr const char* kJpegDamaged = "the JPEG data are damaged: ";

// Clean-up: warnings are reported on every way out once the decoder
// exists, and rows stored so far stay.
struct TJpegFinally {
    TJpegRead& r;
    ~TJpegFinally() {
        // A failure the coder reported through the flag keeps its text.
        if (r.aborting && r.progress.Failure.Empty()) {
            const char* text = nullptr;
            if (r.h->last_error(&text) == IECL_OK && text && *text) r.progress.Failure.Cause = text;
        }
        std::int32_t n = 0, code = 0;
        if (r.h->warning_count(&n) == IECL_OK && n != 0 && r.h->last_warning(&code) == IECL_OK) {
            r.params.SetJPEG_WarningTot(n);
            r.params.SetJPEG_WarningCode(code);
        }
        const char* damage = nullptr;
        if (r.h->damage_warning(&damage) == IECL_OK && damage && *damage)
            r.progress.NoteDamage(std::string(kJpegDamaged) + damage);
    }
};

// Binds the error handler, opens the tables and the source and reads the
// header. False when the read failed.
bool OpenJpegSource(TJpegRead& r) {
    TIEJpegDecoder* d = r.d;
    TIEJpegErrorHandler* h = r.h;
    Check(d->set_error_handler(h), h, "JPEG decoder");
    if (d->create() != IECL_OK) Fail(r.progress, r.aborting, "cannot start the JPEG decoder");
    if (r.aborting) return false;
    try {
        if (r.tablesStream && r.tablesStream != &r.stream && !r.f.paramsOnly) {
            NewLibStream(r.lib, *r.tablesStream, r.c.tables);
            Check(d->set_source(r.c.tables.get(), kLibBufferSize), h, "JPEG tables");
            std::int32_t got = 0;
            Check(d->read_header(0, &got), h, "JPEG tables");
        }
        NewLibStream(r.lib, r.stream, r.c.stream);
        Check(d->set_source(r.c.stream.get(), kLibBufferSize), h, "JPEG source");
        if (r.aborting) return false;
        Check(d->save_markers(IEJpegCOM, kMarkerKeep), h, "JPEG markers");
        for (int code = IEJpegAPP0; code <= IEJpegAPP15; ++code)
            Check(d->save_markers(code, kMarkerKeep), h, "JPEG markers");
        std::int32_t got = 0;
        Check(d->read_header(1, &got), h, "JPEG header");
    } catch (const EIEJpegException& e) {
        Fail(r.progress, r.aborting, e.what());
        return false;
    }
    return true;
}

// Resolution, markers and metadata into the parameters; whether the image
// is turned and its colours managed.
void ReadJpegMetadata(TJpegRead& r) {
    TIOParams& params = r.params;
    std::int32_t unit = 0, dx = 0, dy = 0;
    r.d->density(&unit, &dx, &dy);
    ApplyDensity(params, unit, dx, dy);
    CollectMarkers(r.d, params);
    if (r.f.readMetadata && params.GetMetaData() && ReadMetadataMarkers(params))
        r.orient = params.JPEG_EnableAdjustOrientation() && !r.f.paramsOnly;
    ApplyInteropProfile(params);
    r.managed = params.HasInputICCProfile() && IEGlobalSettings().EnableCMS();
}

// The header step: the colour space and size told to the parameters, the
// decoder's output space, method and scale set.
TJpegHeader DescribeJpeg(TJpegRead& r) {
    TIOParams& params = r.params;
    TIEJpegDecoder* d = r.d;
    TJpegHeader hd;
    params.SetImageCount(1);
    params.SetBitsPerSample(8);
    d->jpeg_color_space(&hd.space);
    hd.outSpace = hd.space;
    switch (hd.space) {
    case IECL_JCS_GRAY:
        params.SetJPEG_ColorSpace(ioJPEG_GRAYLEV);
        params.SetSamplesPerPixel(1);
        break;
    case IECL_JCS_RGB:
        params.SetJPEG_ColorSpace(ioJPEG_RGB);
        params.SetSamplesPerPixel(3);
        break;
    case IECL_JCS_YCBCR:
        params.SetJPEG_ColorSpace(ioJPEG_YCbCr);
        params.SetSamplesPerPixel(3);
        break;
    case IECL_JCS_CMYK:
        params.SetJPEG_ColorSpace(ioJPEG_CMYK);
        params.SetSamplesPerPixel(4);
        break;
    case IECL_JCS_YCCK:
        params.SetJPEG_ColorSpace(ioJPEG_YCbCrK);
        params.SetSamplesPerPixel(4);
        hd.outSpace = IECL_JCS_CMYK;
        break;
    default: break;
    }
    hd.threeSamples = hd.space == IECL_JCS_RGB || hd.space == IECL_JCS_YCBCR;
    // Red, green, blue samples come in stream order for the caller to
    // place; every other three-sample stream comes blue first.
    if (hd.threeSamples) hd.outSpace = r.f.rgbSamples ? IECL_JCS_UNKNOWN : IECL_JCS_RGB;
    d->set_out_color_space(hd.outSpace);
    d->set_dct_method(static_cast<std::int32_t>(params.JPEG_DCTMethod()));
    params.FreeColorMap();
    d->progressive(&hd.progressive);
    d->image_size(&hd.w, &hd.hgt);
    params.SetJPEG_Progressive(hd.progressive != 0);
    params.SetOriginalWidth(hd.w);
    params.SetOriginalHeight(hd.hgt);

    hd.scale = ScaleOf(params, hd.w, hd.hgt);
    d->set_scale(1, hd.scale);
    params.SetJPEG_Scale_Used(hd.scale);
    return hd;
}

// The coder fills a picture whose data end early with gray and only
// warns: rows from the one it was decoding then are not the file's.
// The entropy data meeting a marker before the rows are done is the
// same loss, whatever marker it is (an end-of-image marker written
// after data cut halfway, as often as not).
bool JpegDataEnded(TIEJpegErrorHandler* h) {
    std::int32_t code = 0;
    return h->last_warning(&code) == IECL_OK && (code == IECL_JWRN_JPEG_EOF || code == IECL_JWRN_HIT_MARKER);
}

TIEPixelFormat JpegPixelFormat(const TJpegRead& r, const TJpegHeader& hd) {
    if (r.f.native && hd.outSpace == IECL_JCS_GRAY) return ie8g;
    if (r.f.native && hd.outSpace == IECL_JCS_CMYK) return ieCMYK;
    return ie24RGB;
}

// The decoder takes what it needs for itself when it starts: for a
// progressive stream the coefficients of the whole image, which no
// temporary file can hold, so the page is weighed before that. False when
// the page is refused.
bool RefuseJpegPlan(TJpegRead& r, const TJpegHeader& hd, TIEPixelFormat pf, std::uint64_t coefficients) {
    const std::int64_t outW = (std::int64_t{hd.w} + hd.scale - 1) / hd.scale;
    const std::int64_t outH = (std::int64_t{hd.hgt} + hd.scale - 1) / hd.scale;
    if (std::string refusal = IEPageMemoryRefusal(
            outW, outH, static_cast<std::uint64_t>(IEBitmapRowLen(outW, IEBitsPerPixelOf(pf), 32) * outH),
            coefficients);
        !refusal.empty()) {
        Fail(r.progress, r.aborting, std::move(refusal));
        return false;
    }
    return true;
}

TPlace JpegPlace(const TJpegHeader& hd, TIEPixelFormat pf, bool managed) {
    if (hd.threeSamples) return managed ? TPlace::Managed : TPlace::Copy;
    if (hd.outSpace == IECL_JCS_GRAY) return pf == ie8g ? TPlace::Copy : TPlace::GrayTo24;
    if (hd.outSpace == IECL_JCS_CMYK) return pf == ieCMYK ? TPlace::Copy : TPlace::CMYKTo24;
    return TPlace::None;
}

// ---- row functions: a decoded row into the bitmap's row

struct TJpegRowArgs {
    TIEConvertColorFunction convert;
    TIOParams& params;
    bool rgbSamples;
    std::int32_t width;
};
using TJpegRowFn = void (*)(const TJpegRowArgs&, const std::uint8_t* decoded, std::uint8_t* row);

void GrayTo24Row(const TJpegRowArgs& a, const std::uint8_t* decoded, std::uint8_t* row) {
    for (std::int32_t x = 0; x < a.width; ++x) std::memset(row + 3 * x, decoded[x], 3);
}

void CMYKTo24Row(const TJpegRowArgs& a, const std::uint8_t* decoded, std::uint8_t* row) {
    // The parameters carry the page's own press profile, which the rows go
    // through even where colours are not managed otherwise.
    a.convert(decoded, iecmsCMYK, row, iecmsBGR, a.width, &a.params);
}

void ManagedRow(const TJpegRowArgs& a, const std::uint8_t* decoded, std::uint8_t* row) {
    a.convert(decoded, a.rgbSamples ? iecmsRGB : iecmsBGR, row, iecmsBGR, a.width, &a.params);
}

TJpegRowFn PickJpegRow(TPlace place) noexcept {
    switch (place) {
    case TPlace::GrayTo24: return &GrayTo24Row;
    case TPlace::CMYKTo24: return &CMYKTo24Row;
    case TPlace::Managed: return &ManagedRow;
    case TPlace::Copy:
    case TPlace::None: break;
    }
    return nullptr;
}

// The row step: rows decoded into the bitmap (or a row of their own,
// then placed by the plan's row function) until the image, the rows
// asked for or the data end. Returns the rows stored.
std::int32_t ReadJpegRows(TJpegRead& r, const TJpegHeader& hd, TPlace place, std::int32_t ow, std::int32_t oh) {
    TProgressRec& progress = r.progress;
    bool& aborting = r.aborting;
    const std::int32_t maxRows = r.f.maxRows < 0 ? r.bitmap->Height() : r.f.maxRows;
    // Rows decoded straight into the image need no row of their own.
    std::vector<std::uint8_t> buffer(place == TPlace::Copy ? 0 : static_cast<std::size_t>(ow) * 4);
    const TJpegRowArgs args{Converter(), r.params, r.f.rgbSamples, ow};
    const TJpegRowFn placeRow = PickJpegRow(place);

    progress.per1 = oh > 0 ? 100.0 / oh : 0;
    progress.val = 0;
    std::int32_t last = -1, stored = 0;
    try {
        std::int32_t line = 0;
        while (r.d->output_scanline(&line) == IECL_OK && line < oh && stored < maxRows) {
            if (place == TPlace::None) {
                Fail(progress, aborting, "JPEG colour space " + std::to_string(hd.space) + " is not supported");
                break;
            }
            std::uint8_t* row = r.bitmap->GetScanLine(stored);
            if (!row) break;
            std::uint8_t* target = place == TPlace::Copy ? row : buffer.data();
            std::int32_t got = 0;
            Check(r.d->read_scanlines(target, 1, &got), r.h, "JPEG decoding");
            if (aborting || JpegDataEnded(r.h)) break;
            if (hd.outSpace == IECL_JCS_CMYK && r.f.invertCMYK) InvertBytes(target, static_cast<std::size_t>(ow) * 4);
            if (placeRow) placeRow(args, buffer.data(), row);
            stored += got;
            progress.val += got;
            progress.ReportChanged(last);
            if (aborting) break;
        }
    } catch (const EIEJpegException& e) {
        Fail(progress, aborting, e.what());
    }
    if (stored < maxRows || JpegDataEnded(r.h)) Fail(progress, aborting, IEDataEndsText(stored, maxRows));
    if (!aborting && r.d->finish() != IECL_OK) aborting = true;
    return stored;
}

// Header, plan and rows of one read; the rows stored.
std::int32_t DecodeJpeg(TJpegRead& r) {
    const TJpegFinally finally{r};
    if (!OpenJpegSource(r)) return 0;
    ReadJpegMetadata(r);
    if (r.aborting) return 0;
    const TJpegHeader hd = DescribeJpeg(r);
    if (r.f.paramsOnly) {
        r.params.SetWidth(hd.w);
        r.params.SetHeight(hd.hgt);
        return 0;
    }

    const TIEPixelFormat pf = JpegPixelFormat(r, hd);
    const std::uint64_t coefficients =
        hd.progressive ? IEJpegCoefficientBytes(hd.w, hd.hgt, ComponentsOf(hd.space)) : std::uint64_t{0};
    if (!RefuseJpegPlan(r, hd, pf, coefficients)) return 0;
    const TIEPixelMemoryClaim coefficientsClaim(coefficients);
    try {
        std::int32_t ok = 0;
        Check(r.d->start(&ok), r.h, "JPEG decoding");
    } catch (const EIEJpegException& e) {
        Fail(r.progress, r.aborting, e.what());
        return 0;
    }
    if (r.aborting) return 0;
    std::int32_t ow = 0, oh = 0, comps = 0;
    r.d->output_size(&ow, &oh, &comps);
    r.params.SetWidth(ow);
    r.params.SetHeight(oh);
    r.bitmap->Allocate(ow, oh, pf);
    return ReadJpegRows(r, hd, JpegPlace(hd, pf, r.managed), ow, oh);
}

std::int32_t ReadCore(TIEStream& stream, TIEStream* tablesStream, TIEBitmap* bitmap, TIOParams& params,
                      TProgressRec& progress, bool& aborting, const TReadFlags& f) {
    params.SetJPEG_WarningTot(0);
    params.SetJPEG_WarningCode(0);
    const IESize start = IEJpegFindStart(stream, true);
    if (start < 0) {
        progress.Fail("no JPEG start of image within 150 bytes", stream.Position());
        aborting = true;
        return 0;
    }
    stream.Seek(start, soBeginning);
    if (f.readICC) IEJpegReadICCProfile(stream, params);

    TJpegRead r{stream, tablesStream, bitmap, params, progress, aborting, f, {}};
    r.lib = Lib(r.c.lib).get();
    Check(r.lib->new_jpeg_error_handler(&aborting, r.c.handler.out()), nullptr, "Cannot create the JPEG error handler");
    Check(r.lib->new_jpeg_decoder(r.c.coder.out()), nullptr, "Cannot create the JPEG decoder");
    r.d = r.c.coder.get();
    r.h = r.c.handler.get();
    std::int32_t stored = 0;
    try {
        stored = DecodeJpeg(r);
    } catch (...) {
        KeepProfile(bitmap, params, f, r.managed);
        throw;
    }
    KeepProfile(bitmap, params, f, r.managed);
    if (r.orient && bitmap) {
        IEApplyOrientation(*bitmap, params.EXIF_Orientation());
        params.SetEXIF_Orientation(1);
    }
    return stored;
}

}  // namespace

std::int32_t IEReadJpegStream(TIEStream& stream, TIEStream* tablesStream, TIEBitmap* bitmap, TIOParams& params,
                              TProgressRec& progress, bool paramsOnly, bool rgbSamples, bool readMetadata,
                              bool invertCMYK, bool dropApplied, bool readICC, std::int32_t maxRows, bool native) {
    if (!IECodecLibAvailable()) {
        // Without the imaging component either, nothing can decode the data.
        if (!IEWICAvailable() || !IEExtensionInList("jpg", IEGlobalSettings().WICFileTypes())) RaiseMissing();
        IEWICReadStream(stream, ftJPEG, bitmap, params, progress, paramsOnly);
        return 0;
    }
    bool localAbort = false;
    bool& aborting = progress.Aborting ? *progress.Aborting : localAbort;
    TReadFlags f{paramsOnly, rgbSamples, readMetadata, invertCMYK, dropApplied, readICC, native, maxRows};

    if (params.JPEG_GetExifThumbnail()) {
        // Without an EXIF thumbnail the image itself is read at a reduced
        // scale near 300 x 300.
        const std::int32_t w = params.Width(), hgt = params.Height();
        params.SetJPEG_GetExifThumbnail(false);
        const IESize at = stream.Position();
        TReadFlags head = f;
        head.paramsOnly = true;
        head.readMetadata = true;
        head.readICC = false;
        head.maxRows = -1;
        ReadCore(stream, tablesStream, bitmap, params, progress, aborting, head);
        stream.Seek(at, soBeginning);
        params.SetJPEG_GetExifThumbnail(true);
        if (params.EXIF_Bitmap() && params.EXIF_Bitmap()->Width() > 0) {
            bitmap->AssignEx(params.EXIF_Bitmap(), false);
            return 0;
        }
        if (params.JPEG_Scale() == ioJPEG_FULLSIZE) {
            params.SetWidth(300);
            params.SetHeight(300);
            params.SetJPEG_Scale(ioJPEG_AUTOCALC);
            params.SetJPEG_GetExifThumbnail(false);
            TReadFlags small = f;
            small.paramsOnly = false;
            small.readMetadata = true;
            small.readICC = false;
            small.maxRows = -1;
            const std::int32_t rows = ReadCore(stream, tablesStream, bitmap, params, progress, aborting, small);
            params.SetJPEG_Scale(ioJPEG_FULLSIZE);
            params.SetWidth(w);
            params.SetHeight(hgt);
            params.SetJPEG_GetExifThumbnail(true);
            return rows;
        }
        params.SetWidth(w);
        params.SetHeight(hgt);
        params.SetOriginalWidth(w);
        params.SetOriginalHeight(hgt);
    }
    return ReadCore(stream, tablesStream, bitmap, params, progress, aborting, f);
}

void IEJpegCopyDecodeFields(const TIOParams& from, TIOParams& to) {
    to.SetJPEG_WarningTot(from.JPEG_WarningTot());
    to.SetJPEG_WarningCode(from.JPEG_WarningCode());
    to.JPEG_MarkerList().Assign(&from.JPEG_MarkerList());
    to.SetBitsPerSample(from.BitsPerSample());
    to.SetSamplesPerPixel(from.SamplesPerPixel());
    to.SetJPEG_ColorSpace(from.JPEG_ColorSpace());
    to.SetJPEG_Progressive(from.JPEG_Progressive());
    to.SetJPEG_Scale_Used(from.JPEG_Scale_Used());
    if (from.ColorMapCount() == 0)
        to.FreeColorMap();
    else
        to.SetColorMap(from.ColorMap(), from.ColorMapCount());
}

// ---- writer

namespace {

struct TColorChoice {
    std::int32_t components, input, stored;
};

TColorChoice ChooseColor(TIOJPEGColorspace cs) noexcept {
    switch (cs) {
    case ioJPEG_RGB: return {3, IECL_JCS_RGB, IECL_JCS_RGB};
    case ioJPEG_GRAYLEV: return {3, IECL_JCS_RGB, IECL_JCS_GRAY};
    case ioJPEG_YCbCr: return {3, IECL_JCS_RGB, IECL_JCS_YCBCR};
    case ioJPEG_CMYK: return {4, IECL_JCS_CMYK, IECL_JCS_CMYK};
    case ioJPEG_YCbCrK: return {4, IECL_JCS_CMYK, IECL_JCS_YCCK};
    }
    return {3, IECL_JCS_RGB, IECL_JCS_RGB};
}

std::uint16_t Density(std::int32_t dpi, std::int32_t fallback) noexcept {
    const std::int32_t v = dpi == 0 ? fallback : dpi;
    return static_cast<std::uint16_t>(v < 0 ? 0 : v > 0xFFFF ? 0xFFFF : v);
}

// The encoder's settings: size, colour spaces, density, method, tables,
// quality, sampling and progression.
void SetJpegEncoding(TIEJpegEncoder* e, TIEJpegErrorHandler* h, const TIOParams& params, TProgressRec& progress,
                     std::int32_t width, std::int32_t height, const TColorChoice& cc) {
    Check(e->set_size(width, height), h, "JPEG size");
    Check(e->set_input(cc.input, cc.components), h, "JPEG input");
    Check(e->set_defaults(), h, "JPEG defaults");
    Check(e->set_color_space(cc.stored), h, "JPEG colour space");
    const auto& s = IEGlobalSettings();
    // The header holds 16 bits a direction: a resolution beyond that is left
    // out (square pixels, no unit) rather than written as another one.
    const std::int32_t dpiX = params.DpiX() == 0 ? s.DefaultDPIX() : params.DpiX();
    const std::int32_t dpiY = params.DpiY() == 0 ? s.DefaultDPIY() : params.DpiY();
    if (dpiX > 0xFFFF || dpiY > 0xFFFF) {
        progress.LeftOut.push_back("resolution " + std::to_string(dpiX) + " x " + std::to_string(dpiY) +
                                   " dpi left out of the JPEG");
        Check(e->set_density(0, 1, 1), h, "JPEG density");
    } else {
        Check(e->set_density(1, Density(dpiX, 0), Density(dpiY, 0)), h, "JPEG density");
    }
    Check(e->set_dct_method(static_cast<std::int32_t>(params.JPEG_DCTMethod())), h, "JPEG DCT method");
    Check(e->set_optimal_huffman(params.JPEG_OptimalHuffman() ? 1 : 0), h, "JPEG Huffman tables");
    Check(e->set_smoothing(params.JPEG_Smooth()), h, "JPEG smoothing");
    Check(e->set_quality(params.JPEG_Quality(), 1), h, "JPEG quality");
    if (params.JPEG_ColorSpace() == ioJPEG_YCbCr) {
        const auto sub = params.JPEG_CromaSubsampling();
        const std::int32_t hs = sub == ioJPEG_NONE ? 1 : 2, vs = sub == ioJPEG_HIGH ? 2 : 1;
        Check(e->set_sampling(0, hs, vs), h, "JPEG sampling");
        Check(e->set_sampling(1, 1, 1), h, "JPEG sampling");
        Check(e->set_sampling(2, 1, 1), h, "JPEG sampling");
    } else if (params.JPEG_ColorSpace() == ioJPEG_CMYK) {
        Check(e->set_cmyk_marker(1), h, "JPEG CMYK marker");
    }
    if (params.JPEG_Progressive()) Check(e->set_progression(), h, "JPEG progression");
}

TIEStoredColors StoredColors(std::int32_t stored) noexcept {
    switch (stored) {
        case IECL_JCS_GRAY: return TIEStoredColors::Gray;
        case IECL_JCS_CMYK:
        case IECL_JCS_YCCK: return TIEStoredColors::CMYK;
        default: return TIEStoredColors::RGB;
    }
}

// The markers the image carries, sorted, the profile among them: the one
// that describes the stored samples, in place of the chunks read with the
// image.
void WriteJpegMarkers(TIEJpegEncoder* e, TIOParams& params, std::int32_t stored, bool& aborting) {
    TIEMarkerList& markers = params.JPEG_MarkerList();
    const TIEICC& icc = params.InputICCProfile();
    if ((!icc.IsEmpty() && !icc.Applied()) || StoredColors(stored) == TIEStoredColors::CMYK) {
        TIEICC scratch;
        const TIEICC* chosen = IEProfileForStored(icc, StoredColors(stored), scratch);
        IEJpegWriteICCProfile(params, chosen ? chosen->Raw() : std::span<const std::uint8_t>{});
    }
    markers.Sort();
    for (int i = 0; i < markers.Count() && !aborting; ++i) {
        const std::uint8_t code = markers.GetMarkerType(i);
        // The encoder writes its own APP14; a segment cannot hold more than
        // 65,533 bytes, so a longer marker is left out.
        if (code == IEJpegAPP14 || markers.GetMarkerLength(i) > IEJpegMaxSegmentData) continue;
        if (e->write_marker(code, markers.GetMarkerData(i), markers.GetMarkerLength(i)) != IECL_OK) aborting = true;
    }
}

}  // namespace

void IEWriteJpegStream(TIEStream& stream, TIEBitmap& bitmap, TIOParams& params, TProgressRec& progress,
                       bool inkAmounts) {
    bool localAbort = false;
    bool& aborting = progress.Aborting ? *progress.Aborting : localAbort;
    if (bitmap.Width() == 0 || bitmap.Height() == 0) {
        Fail(progress, aborting, "the image to write as JPEG is empty");
        return;
    }
    TCall<TIEJpegEncoder> c;
    TIECodecLib* lib = Lib(c.lib).get();
    Check(lib->new_jpeg_error_handler(&aborting, c.handler.out()), nullptr, "Cannot create the JPEG error handler");
    Check(lib->new_jpeg_encoder(c.coder.out()), nullptr, "Cannot create the JPEG encoder");
    TIEJpegEncoder* e = c.coder.get();
    TIEJpegErrorHandler* h = c.handler.get();
    Check(e->set_error_handler(h), h, "JPEG encoder");
    Check(e->create(), h, "JPEG encoder");
    NewLibStream(lib, stream, c.stream);
    Check(e->set_destination(c.stream.get(), kLibBufferSize), h, "JPEG destination");

    TIEMergedAlphaScope merged(bitmap, true);
    std::unique_ptr<TIEBitmap> copy;
    TIEBitmap* work = &bitmap;
    if (bitmap.PixelFormat() != ie24RGB) {
        copy = std::make_unique<TIEBitmap>();
        copy->AssignEx(&bitmap, false);
        copy->SetPixelFormat(ie24RGB);
        work = copy.get();
    }
    if (aborting) return;

    const std::int32_t width = work->Width(), height = work->Height();
    const TColorChoice cc = ChooseColor(params.JPEG_ColorSpace());
    SetJpegEncoding(e, h, params, progress, width, height, cc);
    // Whatever the coder reported (a short write among others) is the reason.
    struct TWriteFailure {
        TIEJpegErrorHandler* h;
        TProgressRec& progress;
        bool& aborting;
        ~TWriteFailure() {
            if (!aborting || !progress.Failure.Empty()) return;
            const char* text = nullptr;
            progress.Failure.Cause = h->last_error(&text) == IECL_OK && text && *text
                                         ? std::string("cannot write the JPEG data: ") + text
                                         : std::string("cannot write the JPEG data");
        }
    } failure{h, progress, aborting};
    if (e->start(1) != IECL_OK || aborting) {
        aborting = true;
        return;
    }

    WriteJpegMarkers(e, params, cc.stored, aborting);

    std::vector<std::uint8_t> cmyk;
    if (cc.input == IECL_JCS_CMYK) cmyk.resize(static_cast<std::size_t>(width) * 4);
    const TIEConvertColorFunction convert = Converter();
    progress.per1 = 100.0 / height;
    progress.val = 0;
    std::int32_t last = -1;
    std::int32_t line = 0;
    while (!aborting && e->next_scanline(&line) == IECL_OK && line < height) {
        const std::uint8_t* row = work->GetScanLine(line);
        if (!cmyk.empty()) {
            // Separated through the profile the file is tagged with.
            convert(row, iecmsBGR, cmyk.data(), iecmsCMYK, width, &params);
            // TIFF pages store ink amounts; JPEG files keep the inverted form.
            if (inkAmounts) InvertBytes(cmyk.data(), cmyk.size());
            row = cmyk.data();
        }
        std::int32_t written = 0;
        if (e->write_scanlines(row, 1, &written) != IECL_OK || written != 1) {
            aborting = true;
            break;
        }
        progress.val += written;
        progress.ReportChanged(last);
    }
    if (!aborting && e->finish() != IECL_OK) aborting = true;
}

// ---- installation

namespace {

// The I/O object's loads and parameter reads.
std::int32_t ReadForIO(TIEStream& stream, TIEStream* tableStream, TIEBitmap* bitmap, TIOParams& params,
                       TProgressRec& progress, bool paramsOnly, bool rgbSamples, std::int32_t rowLimit,
                       bool nativePixelFormat) {
    return IEReadJpegStream(stream, tableStream, bitmap, params, progress, paramsOnly, rgbSamples, true, false, true,
                            true, rowLimit, nativePixelFormat);
}

void WriteForIO(TIEStream& stream, TIEBitmap& bitmap, TIOParams& params, TProgressRec& progress) {
    IEWriteJpegStream(stream, bitmap, params, progress, false);
}

// The EXIF block of params (when it has EXIF data) in place of the
// stream's own.
bool InjectForIO(TIEStream& input, TIEStream& output, TIOParams& params, TProgressRec& progress) {
    std::vector<std::uint8_t> block;
    if (params.EXIF_HasEXIFData()) block = IESaveEXIFToBuffer(params, true);
    return IEJpegInjectEXIFBlock(input, output, block, progress);
}

}  // namespace

void IEInstallJpegCodec() {
    IECodecLibInstallLoader();
    IECodecBridges().ReadJpegStream = &ReadForIO;
    IECodecWriters().WriteJpegStream = &WriteForIO;
    IECodecWriters().JpegInjectEXIF = &InjectForIO;
}

}  // namespace ie
