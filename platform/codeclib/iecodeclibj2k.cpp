// The plugin's JPEG 2000 decoder, encoder and image on OpenJPEG.
//
// Decoded rows come in the engine's layouts: 1-bit packed (1 = white),
// 8-bit gray, blue-green-red bytes, 16-bit gray words, red-green-blue words;
// alpha as bytes. Components are upsampled to the image grid, signed ones
// offset, samples scaled to 8 or 16 bits and sYCC made RGB. Encoding goes
// tile by tile from planar tile buffers the image fills row by row.
#include <sys/mman.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <string>

#include <openjpeg.h>

#include "platform/codeclib/iecodeclibparts.h"

namespace ie::plugin {

namespace {

// A decoded region may not need more than this many bytes, nor 1,032 times
// the bytes of its stream, whichever is larger.
constexpr std::int64_t kMinDecodeCap = 64ll << 20;
constexpr std::int64_t kDecodeRatio = 1032;
constexpr OPJ_SIZE_T kStreamBuffer = 1 << 16;

// The library codes and decodes code-blocks on worker threads when given
// some. What it writes and the pixels it decodes do not depend on their
// number (the oracle tests compare a page above the floor with the
// single-threaded tools byte for byte). Below the floor the workers cost more
// than they save, and most hostile inputs stay on one thread.
constexpr std::int64_t kThreadsMinPixels = 1 << 18;
constexpr std::int64_t kThreadsMinBytes = 16 << 10;
constexpr int kMaxThreads = 4;

int ThreadsFor(std::int64_t pixels, std::int64_t bytes) noexcept {
    if (pixels < kThreadsMinPixels || bytes < kThreadsMinBytes || !opj_has_thread_support()) return 1;
    return std::clamp(opj_get_num_cpus(), 1, kMaxThreads);
}

void Quiet(const char*, void*) {}

// The library's first error of an operation is its cause; those after it
// follow from it ("Failed to decode the codestream").
void KeepFirstError(const char* message, void* user) {
    auto* error = static_cast<std::string*>(user);
    if (!error->empty() || message == nullptr) return;
    try {
        error->assign(message);
        while (!error->empty() && (error->back() == '\n' || error->back() == ' ')) error->pop_back();
    } catch (const std::bad_alloc&) {
        error->clear();  // without memory for the text the caller says its own cause
    }
}

OPJ_SIZE_T StreamRead(void* buffer, OPJ_SIZE_T n, void* user) {
    auto* s = static_cast<TLibStream*>(user);
    const auto ask = static_cast<std::int32_t>(std::min<OPJ_SIZE_T>(n, 0x40000000));
    const std::int64_t got = s->Read(buffer, ask);
    return got > 0 ? static_cast<OPJ_SIZE_T>(got) : static_cast<OPJ_SIZE_T>(-1);
}
OPJ_SIZE_T StreamWrite(void* buffer, OPJ_SIZE_T n, void* user) {
    auto* s = static_cast<TLibStream*>(user);
    OPJ_SIZE_T done = 0;
    while (done < n) {
        const auto give = static_cast<std::int32_t>(std::min<OPJ_SIZE_T>(n - done, 0x40000000));
        const std::int64_t put = s->Write(static_cast<const char*>(buffer) + done, give);
        if (put <= 0) return done > 0 ? done : static_cast<OPJ_SIZE_T>(-1);
        done += static_cast<OPJ_SIZE_T>(put);
    }
    return done;
}
OPJ_OFF_T StreamSkip(OPJ_OFF_T n, void* user) {
    auto* s = static_cast<TLibStream*>(user);
    const std::int64_t pos = s->Tell();
    if (pos < 0 || !s->SeekTo(pos + n)) return -1;
    return n;
}
OPJ_BOOL StreamSeek(OPJ_OFF_T to, void* user) { return static_cast<TLibStream*>(user)->SeekTo(to) ? OPJ_TRUE : OPJ_FALSE; }

opj_stream_t* NewStream(TLibStream* s, bool input) {
    opj_stream_t* st = opj_stream_create(kStreamBuffer, input ? OPJ_TRUE : OPJ_FALSE);
    if (!st) return nullptr;
    opj_stream_set_user_data(st, s, nullptr);
    if (input) {
        opj_stream_set_user_data_length(st, static_cast<OPJ_UINT64>(s->Remaining()));
        opj_stream_set_read_function(st, &StreamRead);
    } else {
        opj_stream_set_write_function(st, &StreamWrite);
    }
    opj_stream_set_skip_function(st, &StreamSkip);
    opj_stream_set_seek_function(st, &StreamSeek);
    return st;
}

// A count in words. The plugin exports its entry point alone, and the
// standard library's number-to-text tables would be exported beside it.
std::string Count(std::uint32_t n) {
    char text[16];
    std::snprintf(text, sizeof text, "%u", n);
    return text;
}

std::int64_t CeilDiv(std::int64_t a, std::int64_t b) noexcept { return (a + b - 1) / b; }

std::uint8_t ClampByte(int v) noexcept { return static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

// ---- decoder

class TJ2000Decoder final : public TRefCounted<TIEJ2000Decoder> {
public:
    ~TJ2000Decoder() override {
        Close();
        ReleaseRef(fStream);
    }

    TIECLStatus set_option(std::int32_t option) noexcept override {
        // Lenient decoding (option 2) lets a tile part claim more bytes than
        // the stream holds, and the decoder then allocates what it claims: a
        // few hundred hostile bytes asked for 2 GiB. Streams are always
        // decoded strictly; a cut file fails with its reason.
        (void)option;
        fStrict = true;
        return IECL_OK;
    }
    TIECLStatus set_input(TIECLStream* stream) noexcept override {
        if (!stream) return IECL_BADARG;
        stream->AddRef();
        ReleaseRef(fStream);
        fStream = static_cast<TLibStream*>(stream);
        fStart = fStream->Tell();
        return fStart < 0 ? IECL_FAILED : IECL_OK;
    }
    TIECLStatus read_header(std::int32_t format, std::int32_t* width, std::int32_t* height, std::int32_t* components,
                            std::int32_t* bits, std::int32_t* rowBits, std::int32_t* color, std::int32_t* alpha,
                            std::int32_t* ok) noexcept override {
        if (!width || !height || !components || !bits || !rowBits || !color || !alpha || !ok) return IECL_BADARG;
        *ok = 0;
        if (!fStream) return IECL_FAILED;
        fFormat = format == 2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K;
        fTotal = fStream->Remaining();
        if (!Open()) return IECL_OK;
        const opj_image_t* im = fImage;
        fOrgX0 = im->x0;
        fOrgY0 = im->y0;
        if (im->numcomps < 1 || im->x1 <= im->x0 || im->y1 <= im->y0 || im->x1 - im->x0 > 0x7FFFFFFF ||
            im->y1 - im->y0 > 0x7FFFFFFF)
            return IECL_OK;
        for (OPJ_UINT32 c = 0; c < im->numcomps; ++c)
            if (im->comps[c].prec < 1 || im->comps[c].prec > 16 || im->comps[c].dx < 1 || im->comps[c].dy < 1)
                return IECL_OK;
        const OPJ_UINT32 n = im->numcomps;
        // Samples that are neither gray nor red, green and blue (with an
        // alpha beside them) are refused by name, never shown as if they were.
        if (UnreadSpace(im)) return Refuse(IECL_NOTIMPL, [&] { return SpaceRefusal(im); });
        if (n > 4)
            return Refuse(IECL_NOTIMPL, [&] { return "JPEG 2000 images of " + Count(n) + " components are not read"; });
        fComps = n;
        fColors = n >= 3 ? 3 : 1;
        fAlpha = n == 2 || n >= 4;
        const int prec = static_cast<int>(im->comps[0].prec);
        fRowBits = prec == 1 && fColors == 1 && !fAlpha ? 1 : prec <= 8 ? 8 : 16;
        fSycc = im->color_space == OPJ_CLRSPC_SYCC && fColors == 3;
        *width = static_cast<std::int32_t>(im->x1 - im->x0);
        *height = static_cast<std::int32_t>(im->y1 - im->y0);
        // Threads must be given before the header is read: a large page
        // reads it again on a codec that has them.
        const int threads = ThreadsFor(std::int64_t{*width} * *height, fTotal);
        if (threads != fThreads) {
            fThreads = threads;
            if (!fStream->SeekTo(fStart) || !Open()) return IECL_OK;
        }
        *components = static_cast<std::int32_t>(n);
        *bits = prec;
        *rowBits = fRowBits;
        *color = fColors == 1 ? 2 : fSycc ? 3 : 1;
        *alpha = fAlpha ? 1 : 0;
        *ok = 1;
        return IECL_OK;
    }
    // Fails for a reduction the code stream has no resolutions for.
    TIECLStatus set_reduce(std::int32_t reduce) noexcept override {
        if (reduce < 0 || !fCodec) return IECL_BADARG;
        opj_codestream_info_v2_t* info = opj_get_cstr_info(fCodec);
        if (!info) return IECL_FAILED;
        const std::int32_t levels =
            info->m_default_tile_info.tccp_info ? static_cast<std::int32_t>(info->m_default_tile_info.tccp_info[0].numresolutions) : 1;
        opj_destroy_cstr_info(&info);
        if (reduce >= levels) return IECL_BADARG;
        fReduce = reduce;
        return IECL_OK;
    }
    TIECLStatus decode_region(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
                              std::int32_t* hasAlpha) noexcept override {
        if (!hasAlpha || x0 < 0 || y0 < 0 || x1 <= x0 || y1 <= y0) return IECL_BADARG;
        *hasAlpha = 0;
        // Every region is decoded from a fresh start: OpenJPEG decodes a
        // second area of the same codec only for single-tile images.
        if (fDecoded && (!fStream->SeekTo(fStart) || !Open())) return IECL_FAILED;
        if (!fImage) return IECL_FAILED;
        opj_image_t* im = fImage;
        const std::int64_t scale = std::int64_t{1} << fReduce;
        const std::int64_t fx0 = fOrgX0 + x0 * scale, fy0 = fOrgY0 + y0 * scale;
        const std::int64_t fx1 = std::min<std::int64_t>(im->x1, fOrgX0 + x1 * scale);
        const std::int64_t fy1 = std::min<std::int64_t>(im->y1, fOrgY0 + y1 * scale);
        if (fx0 >= fx1 || fy0 >= fy1) return IECL_FAILED;
        std::int64_t need = 0;
        for (OPJ_UINT32 c = 0; c < im->numcomps; ++c)
            need += CeilDiv(CeilDiv(fx1 - fx0, im->comps[c].dx), scale) * CeilDiv(CeilDiv(fy1 - fy0, im->comps[c].dy), scale) * 4;
        if (need > std::max(kMinDecodeCap, kDecodeRatio * fTotal)) return IECL_FAILED;
        if (fReduce > 0 && !opj_set_decoded_resolution_factor(fCodec, static_cast<OPJ_UINT32>(fReduce)))
            return IECL_FAILED;
        if (!opj_set_decode_area(fCodec, im, static_cast<OPJ_INT32>(fx0), static_cast<OPJ_INT32>(fy0),
                                 static_cast<OPJ_INT32>(fx1), static_cast<OPJ_INT32>(fy1)))
            return IECL_FAILED;
        fDecoded = true;
        if (!opj_decode(fCodec, fOpjStream, im) || !opj_end_decompress(fCodec, fOpjStream)) return IECL_FAILED;
        for (OPJ_UINT32 c = 0; c < im->numcomps; ++c)
            if (!im->comps[c].data || im->comps[c].w == 0 || im->comps[c].h == 0) return IECL_FAILED;
        // A file's palette or channel definitions, applied by the decode,
        // may give components other than those the header promised.
        // A file's colour box is applied by the decode only.
        if (UnreadSpace(im)) return Refuse(IECL_FAILED, [&] { return SpaceRefusal(im); });
        if (im->numcomps != fComps)
            return Refuse(IECL_FAILED, [&] {
                return "a JPEG 2000 palette or channel mapping is not read (" + Count(im->numcomps) +
                       " components decoded, " + Count(fComps) + " in the code stream)";
            });
        const OPJ_UINT32 alphaAt = fColors == 1 ? 1 : 3;
        for (OPJ_UINT32 c = 0; c < im->numcomps; ++c)
            if (im->comps[c].alpha && !(fAlpha && c == alphaAt))
                return Refuse(IECL_FAILED, [&] {
                    return "JPEG 2000 alpha in component " + Count(c) + " of " + Count(im->numcomps) + " is not read";
                });
        fRegionY0 = y0;
        fRegionX0 = x0;
        fRegionW = x1 - x0;
        fRegionH = y1 - y0;
        *hasAlpha = fAlpha ? 1 : 0;
        return IECL_OK;
    }
    const char* error_text() noexcept override { return fError.c_str(); }
    TIECLStatus copy_row(std::int32_t row, std::uint8_t* samples, std::uint8_t* alpha) noexcept override {
        if (!fImage || !fDecoded || row < 0 || row >= fRegionH || !samples) return IECL_BADARG;
        const opj_image_t* im = fImage;
        const std::int32_t y = fRegionY0 + row;
        const int colorComps = fColors;
        if (CopyByteRow(y, samples, alpha)) return IECL_OK;
        for (std::int32_t i = 0; i < fRegionW; ++i) {
            const std::int32_t x = fRegionX0 + i;
            int v[4] = {0, 0, 0, 255};
            for (int c = 0; c < colorComps + (fAlpha ? 1 : 0); ++c) {
                const OPJ_UINT32 k = c < colorComps ? static_cast<OPJ_UINT32>(c) : static_cast<OPJ_UINT32>(colorComps == 1 ? 1 : 3);
                v[c] = Sample(im->comps[k], x, y, c < colorComps ? fRowBits : 8);
            }
            if (fSycc) Sycc(v, fRowBits == 16 ? 16 : 8);
            switch (fRowBits) {
                case 1:
                    if (i % 8 == 0) samples[i / 8] = 0;
                    if (v[0]) samples[i / 8] = static_cast<std::uint8_t>(samples[i / 8] | (0x80 >> (i % 8)));
                    break;
                case 8:
                    if (colorComps == 1) {
                        samples[i] = static_cast<std::uint8_t>(v[0]);
                    } else {
                        samples[3 * i] = static_cast<std::uint8_t>(v[2]);
                        samples[3 * i + 1] = static_cast<std::uint8_t>(v[1]);
                        samples[3 * i + 2] = static_cast<std::uint8_t>(v[0]);
                    }
                    break;
                default:
                    for (int c = 0; c < colorComps; ++c) {
                        const auto w = static_cast<std::uint16_t>(v[c]);
                        std::memcpy(samples + 2 * (static_cast<std::size_t>(i) * colorComps + c), &w, 2);
                    }
                    break;
            }
            if (alpha && fAlpha) alpha[i] = static_cast<std::uint8_t>(v[colorComps]);
        }
        return IECL_OK;
    }

private:
    // Samples the decoder reads but does not decode: the status (not built
    // from a header, failed from a decode) with the reason as the error
    // text; without memory for the text the caller says its own.
    static bool UnreadSpace(const opj_image_t* im) noexcept {
        return im->color_space == OPJ_CLRSPC_CMYK || im->color_space == OPJ_CLRSPC_EYCC;
    }
    static std::string SpaceRefusal(const opj_image_t* im) {
        return std::string("JPEG 2000 colour space ") + (im->color_space == OPJ_CLRSPC_CMYK ? "CMYK" : "e-YCC") +
               " is not read";
    }
    template <typename Why>
    TIECLStatus Refuse(TIECLStatus status, Why&& why) noexcept {
        try {
            fError = why();
        } catch (const std::bad_alloc&) {
            fError.clear();
        }
        return status;
    }
    bool Open() noexcept {
        Close();
        fCodec = opj_create_decompress(fFormat);
        if (!fCodec) return false;
        opj_set_info_handler(fCodec, &Quiet, nullptr);
        opj_set_warning_handler(fCodec, &Quiet, nullptr);
        fError.clear();
        opj_set_error_handler(fCodec, &KeepFirstError, &fError);
        opj_dparameters_t params;
        opj_set_default_decoder_parameters(&params);
        if (!opj_setup_decoder(fCodec, &params)) return false;
        // A codec that refuses threads decodes the same pixels on one.
        if (fThreads > 1) opj_codec_set_threads(fCodec, fThreads);
        opj_decoder_set_strict_mode(fCodec, fStrict ? OPJ_TRUE : OPJ_FALSE);
        fOpjStream = NewStream(fStream, true);
        if (!fOpjStream) return false;
        if (!opj_read_header(fOpjStream, fCodec, &fImage)) {
            if (fImage) opj_image_destroy(fImage);
            fImage = nullptr;
            return false;
        }
        fDecoded = false;
        return true;
    }
    void Close() noexcept {
        if (fImage) opj_image_destroy(fImage);
        if (fCodec) opj_destroy_codec(fCodec);
        if (fOpjStream) opj_stream_destroy(fOpjStream);
        fImage = nullptr;
        fCodec = nullptr;
        fOpjStream = nullptr;
    }
    // The sample of component comp at output pixel (x, y) of the reduced
    // image grid, offset when signed and scaled to 'bits' bits.
    int Sample(const opj_image_comp_t& comp, std::int32_t x, std::int32_t y, int bits) const noexcept {
        const std::int64_t scale = std::int64_t{1} << fReduce;
        // Component coordinates of the pixel: its position on the reference
        // grid divided by the component's sampling, then reduced.
        // (The decode area moved the image's own origin to the area's.)
        const std::int64_t gx = fOrgX0 + std::int64_t{x} * scale, gy = fOrgY0 + std::int64_t{y} * scale;
        std::int64_t cx = gx / comp.dx / scale - comp.x0;
        std::int64_t cy = gy / comp.dy / scale - comp.y0;
        cx = std::clamp<std::int64_t>(cx, 0, comp.w - 1);
        cy = std::clamp<std::int64_t>(cy, 0, comp.h - 1);
        std::int64_t v = comp.data[cy * comp.w + cx];
        const int prec = static_cast<int>(comp.prec);
        if (comp.sgnd) v += std::int64_t{1} << (prec - 1);
        const std::int64_t top = (std::int64_t{1} << prec) - 1;
        v = std::clamp<std::int64_t>(v, 0, top);
        if (bits == 1) return v != 0;
        const std::int64_t outTop = (std::int64_t{1} << bits) - 1;
        if (prec == bits) return static_cast<int>(v);
        return static_cast<int>((v * outTop + top / 2) / top);
    }
    // The common page: 8-bit unsigned components on the full grid (no
    // subsampling), RGB or gray, without sYCC, whose row lies inside every
    // component. Sample's arithmetic reduces there to one offset per
    // component and row, so the row is copied by the layout's row function;
    // false for every other image and row, which go through Sample.
    bool CopyByteRow(std::int32_t y, std::uint8_t* samples, std::uint8_t* alpha) const noexcept {
        if (fRowBits != 8 || fSycc || fOrgX0 < 0 || fOrgY0 < 0) return false;
        const int colorComps = fColors;
        const int used = colorComps + (fAlpha ? 1 : 0);
        const OPJ_INT32* src[4] = {};
        const std::int64_t scale = std::int64_t{1} << fReduce;
        for (int c = 0; c < used; ++c) {
            const OPJ_UINT32 k = c < colorComps ? static_cast<OPJ_UINT32>(c) : static_cast<OPJ_UINT32>(colorComps == 1 ? 1 : 3);
            const opj_image_comp_t& comp = fImage->comps[k];
            if (comp.dx != 1 || comp.dy != 1 || comp.prec != 8 || comp.sgnd || comp.w == 0 || comp.h == 0) return false;
            const std::int64_t gy = fOrgY0 + std::int64_t{y} * scale;
            const std::int64_t cy = std::clamp<std::int64_t>(gy / scale - comp.y0, 0, comp.h - 1);
            // With dx 1, (org + x * scale) / scale is org / scale + x.
            const std::int64_t firstX = fOrgX0 / scale + fRegionX0 - comp.x0;
            if (firstX < 0 || firstX + fRegionW > comp.w) return false;
            src[c] = comp.data + cy * comp.w + firstX;
        }
        if (colorComps == 1)
            ByteRow(src[0], samples, fRegionW);
        else
            BgrRow(src[0], src[1], src[2], samples, fRegionW);
        if (alpha && fAlpha) ByteRow(src[colorComps], alpha, fRegionW);
        return true;
    }
    static std::uint8_t Byte(OPJ_INT32 v) noexcept { return static_cast<std::uint8_t>(std::clamp<OPJ_INT32>(v, 0, 255)); }
    static void ByteRow(const OPJ_INT32* s, std::uint8_t* out, std::int32_t n) noexcept {
        for (std::int32_t i = 0; i < n; ++i) out[i] = Byte(s[i]);
    }
    static void BgrRow(const OPJ_INT32* r, const OPJ_INT32* g, const OPJ_INT32* b, std::uint8_t* out,
                       std::int32_t n) noexcept {
        for (std::int32_t i = 0; i < n; ++i) {
            out[3 * i] = Byte(b[i]);
            out[3 * i + 1] = Byte(g[i]);
            out[3 * i + 2] = Byte(r[i]);
        }
    }
    // sYCC to RGB as the reference decoder's tool does it.
    static void Sycc(int* v, int prec) noexcept {
        const int offset = 1 << (prec - 1), upb = (1 << prec) - 1;
        const int y = v[0], cb = v[1] - offset, cr = v[2] - offset;
        const int r = y + static_cast<int>(1.402 * static_cast<float>(cr));
        const int g = y - static_cast<int>(0.344 * static_cast<float>(cb) + 0.714 * static_cast<float>(cr));
        const int b = y + static_cast<int>(1.772 * static_cast<float>(cb));
        v[0] = std::clamp(r, 0, upb);
        v[1] = std::clamp(g, 0, upb);
        v[2] = std::clamp(b, 0, upb);
    }

    TLibStream* fStream = nullptr;
    std::int64_t fStart = 0, fTotal = 0, fOrgX0 = 0, fOrgY0 = 0;
    OPJ_CODEC_FORMAT fFormat = OPJ_CODEC_J2K;
    opj_codec_t* fCodec = nullptr;
    opj_stream_t* fOpjStream = nullptr;
    opj_image_t* fImage = nullptr;
    std::string fError;
    bool fStrict = true, fDecoded = false, fAlpha = false, fSycc = false;
    int fColors = 1, fRowBits = 8, fThreads = 1;
    OPJ_UINT32 fComps = 0;
    std::int32_t fReduce = 0, fRegionX0 = 0, fRegionY0 = 0, fRegionW = 0, fRegionH = 0;
};

// ---- image and encoder

// Page-sized planes touch tens of thousands of small pages on first use;
// large pages cut those faults to a few hundred. Only advice: the kernel may
// ignore it.
void AdviseLargePages(void* p, std::size_t size) noexcept {
    constexpr std::uintptr_t kLarge = std::uintptr_t{2} << 20;
    if (size < (std::size_t{4} << 20)) return;
    const auto start = reinterpret_cast<std::uintptr_t>(p);
    const std::uintptr_t b = (start + kLarge - 1) & ~(kLarge - 1);
    const std::uintptr_t e = (start + size) & ~(kLarge - 1);
    if (e > b) ::madvise(reinterpret_cast<void*>(b), e - b, MADV_HUGEPAGE);
}

// The planar buffer of one tile, from fresh (cleared) pages.
class TTileBuffer {
public:
    std::uint8_t* Data() const noexcept { return fData.get(); }
    std::size_t Size() const noexcept { return fSize; }
    bool Reset(std::size_t size) noexcept {
        fData.reset(static_cast<std::uint8_t*>(std::calloc(size == 0 ? 1 : size, 1)));
        fSize = fData ? size : 0;
        if (fData) AdviseLargePages(fData.get(), size);
        return fData != nullptr;
    }

private:
    struct TFree {
        void operator()(std::uint8_t* p) const noexcept { std::free(p); }
    };
    std::unique_ptr<std::uint8_t, TFree> fData;
    std::size_t fSize = 0;
};

class TJ2000Image final : public TRefCounted<TIEJ2000Image> {
public:
    TJ2000Image(std::int32_t width, std::int32_t height, std::int32_t color, std::int32_t bits, bool alpha,
                bool subH, bool subV, std::int32_t tileWidth, std::int32_t tileHeight) noexcept
        : fWidth(width), fHeight(height), fColor(color), fBits(bits), fAlpha(alpha), fTileW(tileWidth),
          fTileH(tileHeight) {
        fColors = color == 2 ? 1 : 3;
        const int n = fColors + (alpha ? 1 : 0);
        opj_image_cmptparm_t parms[4]{};
        for (int c = 0; c < n; ++c) {
            const bool chroma = color == 3 && (c == 1 || c == 2);
            parms[c].dx = chroma && subH ? 2 : 1;
            parms[c].dy = chroma && subV ? 2 : 1;
            parms[c].w = static_cast<OPJ_UINT32>(CeilDiv(width, parms[c].dx));
            parms[c].h = static_cast<OPJ_UINT32>(CeilDiv(height, parms[c].dy));
            parms[c].prec = static_cast<OPJ_UINT32>(c < fColors ? bits : 8);
            parms[c].sgnd = 0;
        }
        const OPJ_COLOR_SPACE space = color == 2 ? OPJ_CLRSPC_GRAY : color == 3 ? OPJ_CLRSPC_SYCC : OPJ_CLRSPC_SRGB;
        fImage = opj_image_tile_create(static_cast<OPJ_UINT32>(n), parms, space);
        if (!fImage) return;
        fImage->x0 = 0;
        fImage->y0 = 0;
        fImage->x1 = static_cast<OPJ_UINT32>(width);
        fImage->y1 = static_cast<OPJ_UINT32>(height);
        if (alpha) fImage->comps[n - 1].alpha = 1;
        fByteRows = bits == 8 && color != 3;
    }
    ~TJ2000Image() override {
        if (fImage) opj_image_destroy(fImage);
    }

    TIECLStatus created(std::int32_t* ok) noexcept override {
        if (!ok) return IECL_BADARG;
        *ok = fImage != nullptr && fWidth > 0 && fHeight > 0 ? 1 : 0;
        return IECL_OK;
    }
    // Row k of the tile (x0, y0, width, height) from a row in the engine's
    // layout: into the planar tile buffer, component after component, or
    // for a one-tile image straight into the library's component planes.
    TIECLStatus fill_row(std::int32_t k, const std::uint8_t* samples, const std::uint8_t* alpha, std::int32_t x0,
                         std::int32_t y0, std::int32_t width, std::int32_t height) noexcept override {
        if (!fImage || !samples || k < 0 || k >= height || width < 1 || x0 < 0 || y0 < 0) return IECL_BADARG;
        if (fPlanes[0]) {
            if (x0 != 0 || y0 != 0 || width != fWidth || height != fHeight) return IECL_BADARG;
        } else if (!PrepareTile(x0, y0, width, height)) {
            return IECL_FAILED;
        }
        const std::int32_t y = y0 + k;
        const std::int32_t used = static_cast<std::int32_t>(fImage->numcomps);
        if (fByteRows) {
            // 8-bit gray or RGB on the full grid: each plane's row k is this
            // row's samples of that component.
            TRowOut out[4];
            for (std::int32_t c = 0; c < used; ++c) out[c] = PlaneRow(c, k, width);
            if (fColors == 1)
                out[0].CopyBytes(samples + x0, width);
            else
                SplitBgrRow(samples + 3 * static_cast<std::size_t>(x0), out, width);
            if (fAlpha) out[fColors].CopyBytes(alpha ? alpha + x0 : nullptr, width);
            return IECL_OK;
        }
        for (std::int32_t c = 0; c < used; ++c) {
            const opj_image_comp_t& comp = fImage->comps[c];
            if (y % static_cast<std::int32_t>(comp.dy) != 0) continue;
            const bool isAlpha = fAlpha && c + 1 == used;
            const std::int64_t cx0 = CeilDiv(x0, comp.dx), cy0 = CeilDiv(y0, comp.dy);
            const std::int64_t cw = CeilDiv(x0 + width, comp.dx) - cx0;
            const std::int64_t ch = CeilDiv(y0 + height, comp.dy) - cy0;
            const std::int64_t cy = y / comp.dy - cy0;
            if (cy < 0 || cy >= ch) continue;
            TRowOut out = PlaneRow(c, cy, cw);
            if (isAlpha) {
                out.CopyBytes(alpha ? alpha + x0 : nullptr, width);
                continue;
            }
            for (std::int64_t i = 0; i < cw; ++i) {
                const std::int64_t x = (cx0 + i) * comp.dx;  // image column of this sample
                int v[3] = {0, 0, 0};
                Pixel(samples, static_cast<std::int32_t>(x), v);
                out.Put(i, v[c]);
            }
        }
        return IECL_OK;
    }
    // For a one-tile image: the library's own 32-bit component planes,
    // filled by the rows and coded where they are, without the tile buffer
    // and the library's copy of it. They belong to the image until the codec
    // starts, then to the codec, which outlives its use of them here.
    bool UsePlanes() noexcept {
        for (OPJ_UINT32 c = 0; c < fImage->numcomps && c < 4; ++c) {
            opj_image_comp_t& comp = fImage->comps[c];
            const std::size_t size = std::size_t{comp.w} * comp.h * sizeof(OPJ_INT32);
            comp.data = static_cast<OPJ_INT32*>(opj_image_data_alloc(size));
            if (!comp.data) {
                FreePlanes();
                return false;
            }
            AdviseLargePages(comp.data, size);
            fPlanes[c] = comp.data;
        }
        return true;
    }
    void DropPlanes() noexcept { std::fill(std::begin(fPlanes), std::end(fPlanes), nullptr); }
    void FreePlanes() noexcept {
        for (OPJ_UINT32 c = 0; c < fImage->numcomps; ++c) {
            opj_image_data_free(fImage->comps[c].data);
            fImage->comps[c].data = nullptr;
        }
        DropPlanes();
    }
    opj_image_t* Image() const noexcept { return fImage; }
    std::int32_t TileW() const noexcept { return fTileW; }
    std::int32_t TileH() const noexcept { return fTileH; }
    std::uint8_t* TileData() noexcept { return fTile.Data(); }
    std::size_t TileSize() const noexcept { return fTile.Size(); }
    // Starts the buffer of a new tile (or keeps the current one).
    bool PrepareTile(std::int32_t x0, std::int32_t y0, std::int32_t width, std::int32_t height) noexcept {
        if (x0 == fTX0 && y0 == fTY0 && width == fTW && height == fTH) return true;
        std::size_t at = 0;
        for (OPJ_UINT32 c = 0; c < fImage->numcomps && c < 4; ++c) {
            const opj_image_comp_t& comp = fImage->comps[c];
            fCompAt[c] = at;
            const std::int64_t cw = CeilDiv(x0 + width, comp.dx) - CeilDiv(x0, comp.dx);
            const std::int64_t ch = CeilDiv(y0 + height, comp.dy) - CeilDiv(y0, comp.dy);
            at += static_cast<std::size_t>(cw * ch) * (comp.prec <= 8 ? 1 : 2);
        }
        // Every byte of the tile is written by the rows before it is coded.
        if (at != fTile.Size() && !fTile.Reset(at)) return false;
        fTX0 = x0;
        fTY0 = y0;
        fTW = width;
        fTH = height;
        return true;
    }

private:
    // One component's row in its plane: tile bytes, tile words, or the
    // library's 32-bit samples.
    struct TRowOut {
        std::uint8_t* bytes = nullptr;
        std::uint16_t* words = nullptr;
        OPJ_INT32* ints = nullptr;

        void Put(std::int64_t i, int v) const noexcept {
            if (ints)
                ints[i] = v;
            else if (words)
                words[i] = static_cast<std::uint16_t>(v);
            else
                bytes[i] = static_cast<std::uint8_t>(v);
        }
        // n bytes of s (zeros when s is null: an alpha plane the image gave
        // no row for is transparent).
        void CopyBytes(const std::uint8_t* s, std::int32_t n) const noexcept {
            if (ints) {
                for (std::int32_t i = 0; i < n; ++i) ints[i] = s ? s[i] : 0;
            } else if (s) {
                std::memcpy(bytes, s, static_cast<std::size_t>(n));
            } else {
                std::memset(bytes, 0, static_cast<std::size_t>(n));
            }
        }
    };
    // Row cy, of cw samples, of component c's plane.
    TRowOut PlaneRow(std::int32_t c, std::int64_t cy, std::int64_t cw) noexcept {
        TRowOut out;
        const std::int64_t at = cy * cw;
        if (fPlanes[0])
            out.ints = fPlanes[c] + at;
        else if (fImage->comps[c].prec > 8)
            out.words = reinterpret_cast<std::uint16_t*>(fTile.Data() + fCompAt[c]) + at;
        else
            out.bytes = fTile.Data() + fCompAt[c] + at;
        return out;
    }
    template <typename T>
    static void SplitBgr(const std::uint8_t* bgr, T* r, T* g, T* b, std::int32_t n) noexcept {
        for (std::int32_t i = 0; i < n; ++i) {
            b[i] = bgr[3 * i];
            g[i] = bgr[3 * i + 1];
            r[i] = bgr[3 * i + 2];
        }
    }
    static void SplitBgrRow(const std::uint8_t* bgr, const TRowOut* out, std::int32_t n) noexcept {
        if (out[0].ints)
            SplitBgr(bgr, out[0].ints, out[1].ints, out[2].ints, n);
        else
            SplitBgr(bgr, out[0].bytes, out[1].bytes, out[2].bytes, n);
    }
    // Red, green, blue (or gray in v[0]) of column x of an engine row; for
    // YCbCr the colour converted.
    void Pixel(const std::uint8_t* row, std::int32_t x, int* v) const noexcept {
        if (fColors == 1) {
            if (fBits == 1)
                v[0] = (row[x / 8] >> (7 - x % 8)) & 1;
            else if (fBits <= 8)
                v[0] = row[x];
            else {
                std::uint16_t w;
                std::memcpy(&w, row + 2 * x, 2);
                v[0] = w;
            }
            return;
        }
        if (fBits <= 8) {
            v[0] = row[3 * x + 2];
            v[1] = row[3 * x + 1];
            v[2] = row[3 * x];
        } else {
            std::uint16_t w[3];
            std::memcpy(w, row + 6 * x, 6);
            v[0] = w[0];
            v[1] = w[1];
            v[2] = w[2];
        }
        if (fColor == 3) {
            const double r = v[0], g = v[1], b = v[2];
            const int offset = 1 << (fBits - 1);
            v[0] = ClampByte(static_cast<int>(0.299 * r + 0.587 * g + 0.114 * b + 0.5));
            v[1] = ClampByte(static_cast<int>(-0.168736 * r - 0.331264 * g + 0.5 * b + offset + 0.5));
            v[2] = ClampByte(static_cast<int>(0.5 * r - 0.418688 * g - 0.081312 * b + offset + 0.5));
        }
    }

    opj_image_t* fImage = nullptr;
    std::int32_t fWidth, fHeight, fColor, fBits;
    bool fAlpha;
    int fColors = 3;
    std::int32_t fTileW, fTileH;
    TTileBuffer fTile;
    OPJ_INT32* fPlanes[4] = {};
    bool fByteRows = false;
    std::size_t fCompAt[4] = {};
    std::int32_t fTX0 = -1, fTY0 = -1, fTW = -1, fTH = -1;
};

class TJ2000Encoder final : public TRefCounted<TIEJ2000Encoder> {
public:
    TJ2000Encoder() noexcept { opj_set_default_encoder_parameters(&fParams); }
    ~TJ2000Encoder() override {
        if (fImage) fImage->DropPlanes();
        if (fCodec) opj_destroy_codec(fCodec);
        if (fOpjStream) opj_stream_destroy(fOpjStream);
        ReleaseRef(fImage);
        ReleaseRef(fStream);
    }

    TIECLStatus set_progression(std::int32_t order) noexcept override {
        if (order != 0 && order != 1) return IECL_BADARG;
        fParams.prog_order = order == 0 ? OPJ_LRCP : OPJ_RLCP;
        return IECL_OK;
    }
    TIECLStatus set_quality(std::int32_t layer, float value) noexcept override {
        if (layer != 0) return IECL_BADARG;
        fParams.tcp_distoratio[0] = value;
        fParams.cp_fixed_quality = 1;
        fParams.tcp_numlayers = 1;
        return IECL_OK;
    }
    // A rate above 0 is a compression ratio of rate:1; 0 or below lossless.
    TIECLStatus set_rate(std::int32_t layer, float value) noexcept override {
        if (layer != 0) return IECL_BADARG;
        // A quality asked for takes the place of the rate.
        if (fParams.cp_fixed_quality) return IECL_OK;
        fParams.tcp_rates[0] = value > 0 ? value : 0;
        fParams.tcp_numlayers = 1;
        fParams.cp_disto_alloc = 1;
        return IECL_OK;
    }
    TIECLStatus set_lossy(std::int32_t) noexcept override {
        fParams.irreversible = 1;
        return IECL_OK;
    }
    TIECLStatus set_image(TIEJ2000Image* image) noexcept override {
        if (!image) return IECL_BADARG;
        image->AddRef();
        ReleaseRef(fImage);
        fImage = static_cast<TJ2000Image*>(image);
        return IECL_OK;
    }
    TIECLStatus set_output(TIECLStream* stream) noexcept override {
        if (!stream) return IECL_BADARG;
        stream->AddRef();
        ReleaseRef(fStream);
        fStream = static_cast<TLibStream*>(stream);
        return IECL_OK;
    }
    TIECLStatus start(std::int32_t format, std::int32_t* ok) noexcept override {
        if (!ok) return IECL_BADARG;
        *ok = 0;
        if (!fImage || !fImage->Image() || !fStream || fCodec) return IECL_FAILED;
        opj_image_t* im = fImage->Image();
        const std::int32_t w = static_cast<std::int32_t>(im->x1), h = static_cast<std::int32_t>(im->y1);
        fTileW = std::clamp(fImage->TileW(), 1, w);
        fTileH = std::clamp(fImage->TileH(), 1, h);
        fParams.tile_size_on = OPJ_TRUE;
        fParams.cp_tx0 = 0;
        fParams.cp_ty0 = 0;
        fParams.cp_tdx = fTileW;
        fParams.cp_tdy = fTileH;
        if (fParams.tcp_numlayers == 0) {
            fParams.tcp_numlayers = 1;
            fParams.tcp_rates[0] = 0;
            fParams.cp_disto_alloc = 1;
        }
        // As many resolutions as the smallest tile (and component) allows.
        std::int32_t smallest = std::min(fTileW, fTileH);
        for (OPJ_UINT32 c = 0; c < im->numcomps; ++c)
            smallest = std::min<std::int32_t>(smallest, static_cast<std::int32_t>(std::min(
                CeilDiv(fTileW, im->comps[c].dx), CeilDiv(fTileH, im->comps[c].dy))));
        while (fParams.numresolution > 1 &&
               ((1 << (fParams.numresolution - 1)) > smallest || !LowestKeepsSamples(*im, fParams.numresolution)))
            --fParams.numresolution;
        fParams.tcp_mct = im->numcomps >= 3 && im->color_space == OPJ_CLRSPC_SRGB ? 1 : 0;
        fCodec = opj_create_compress(format == 2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K);
        if (!fCodec) return IECL_FAILED;
        // A codec that refuses threads writes the same bytes on one.
        const std::int64_t pixels = std::int64_t{w} * h;
        const int threads = ThreadsFor(pixels, pixels * im->numcomps);
        if (threads > 1) opj_codec_set_threads(fCodec, threads);
        opj_set_info_handler(fCodec, &Quiet, nullptr);
        opj_set_warning_handler(fCodec, &Quiet, nullptr);
        opj_set_error_handler(fCodec, &Quiet, nullptr);
        if (!opj_setup_encoder(fCodec, &fParams, im)) return IECL_OK;
        fOpjStream = NewStream(fStream, false);
        if (!fOpjStream) return IECL_FAILED;
        fWhole = fTileW == w && fTileH == h && fImage->UsePlanes();
        if (!opj_start_compress(fCodec, im, fOpjStream)) return IECL_OK;
        *ok = 1;
        return IECL_OK;
    }
    // Whether the lowest of 'levels' resolutions keeps a sample each way in
    // every tile and component: the library's 9-7 wavelet aborts the process
    // on an empty one, which a narrow edge tile gets with many levels.
    bool LowestKeepsSamples(const opj_image_t& im, int levels) const noexcept {
        const auto spans = [levels](std::int64_t size, std::int64_t tile, std::int64_t sub) {
            const std::int64_t scale = sub << (levels - 1);
            for (std::int64_t a = 0; a < size; a += tile)
                if (CeilDiv(std::min(size, a + tile), scale) <= CeilDiv(a, scale)) return false;
            return true;
        };
        for (OPJ_UINT32 c = 0; c < im.numcomps; ++c)
            if (!spans(im.x1, fTileW, im.comps[c].dx) || !spans(im.y1, fTileH, im.comps[c].dy)) return false;
        return true;
    }
    TIECLStatus tile_count(std::int32_t* count) noexcept override {
        if (!count || !fImage || !fCodec) return IECL_BADARG;
        const opj_image_t* im = fImage->Image();
        *count = static_cast<std::int32_t>(CeilDiv(im->x1, fTileW) * CeilDiv(im->y1, fTileH));
        return IECL_OK;
    }
    TIECLStatus tile_rect(std::int32_t tile, std::int32_t* x0, std::int32_t* y0, std::int32_t* x1,
                          std::int32_t* y1) noexcept override {
        if (!x0 || !y0 || !x1 || !y1 || !fImage || !fCodec || tile < 0) return IECL_BADARG;
        const opj_image_t* im = fImage->Image();
        const std::int64_t across = CeilDiv(im->x1, fTileW);
        const std::int64_t tx = tile % across, ty = tile / across;
        *x0 = static_cast<std::int32_t>(tx * fTileW);
        *y0 = static_cast<std::int32_t>(ty * fTileH);
        *x1 = static_cast<std::int32_t>(std::min<std::int64_t>(im->x1, (tx + 1) * fTileW));
        *y1 = static_cast<std::int32_t>(std::min<std::int64_t>(im->y1, (ty + 1) * fTileH));
        return *y0 < static_cast<std::int32_t>(im->y1) ? IECL_OK : IECL_BADARG;
    }
    TIECLStatus write_tile(std::int32_t tile, std::int32_t* ok) noexcept override {
        if (!ok || !fImage || !fCodec) return IECL_BADARG;
        if (fWhole) {
            *ok = tile == 0 && opj_encode(fCodec, fOpjStream) ? 1 : 0;
            return IECL_OK;
        }
        *ok = opj_write_tile(fCodec, static_cast<OPJ_UINT32>(tile), fImage->TileData(),
                             static_cast<OPJ_UINT32>(fImage->TileSize()), fOpjStream)
                  ? 1
                  : 0;
        return IECL_OK;
    }
    TIECLStatus finish(std::int32_t* ok) noexcept override {
        if (!ok || !fCodec) return IECL_BADARG;
        *ok = opj_end_compress(fCodec, fOpjStream) ? 1 : 0;
        return IECL_OK;
    }

private:
    opj_cparameters_t fParams{};
    TJ2000Image* fImage = nullptr;
    TLibStream* fStream = nullptr;
    opj_codec_t* fCodec = nullptr;
    opj_stream_t* fOpjStream = nullptr;
    std::int32_t fTileW = 1, fTileH = 1;
    bool fWhole = false;
};

}  // namespace

TIECLStatus NewJ2000Decoder(TIEJ2000Decoder** out) noexcept {
    if (!out) return IECL_BADARG;
    *out = new (std::nothrow) TJ2000Decoder();
    return *out ? IECL_OK : IECL_FAILED;
}

TIECLStatus NewJ2000Encoder(TIEJ2000Encoder** out) noexcept {
    if (!out) return IECL_BADARG;
    *out = new (std::nothrow) TJ2000Encoder();
    return *out ? IECL_OK : IECL_FAILED;
}

TIECLStatus NewJ2000Image(std::int32_t width, std::int32_t height, std::int32_t color, std::int32_t bits,
                          std::int32_t alpha, std::int32_t subsamplingH, std::int32_t subsamplingV,
                          std::int32_t tileWidth, std::int32_t tileHeight, TIEJ2000Image** out) noexcept {
    if (!out) return IECL_BADARG;
    *out = nullptr;
    if (width < 1 || height < 1 || (bits != 1 && bits != 8 && bits != 16) || color < 1 || color > 3) return IECL_BADARG;
    *out = new (std::nothrow) TJ2000Image(width, height, color, bits, alpha != 0, subsamplingH != 0,
                                          subsamplingV != 0, tileWidth, tileHeight);
    return *out ? IECL_OK : IECL_FAILED;
}

}  // namespace ie::plugin
