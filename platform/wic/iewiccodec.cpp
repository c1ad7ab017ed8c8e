/*
 * Reads and writes JPEG and PNG images row by row through libjpeg and libpng. Opening recognises
 * the container by its first bytes, fills the frame info from the header and holds the frame's
 * size against the caller's cap. Decoding then starts again from the first byte with a fresh
 * library reader and hands the rows to a sink from top to bottom, so the caller's data must
 * outlive both calls. Encoding runs the other way, pulling rows from a source and pushing bytes to
 * a sink. Library errors are long jumps back into the function that set the jump point, which
 * turns them into false and a message.
 */
#include "platform/wic/iewiccodec.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>
#include <jerror.h>
#include <png.h>

#include "platform/wic/iejpegdamage.h"

namespace ie::wic {

namespace {

// A marker's length field has 16 bits, so with this limit no saved marker is cut short.
constexpr int kMarkerKeep = 0xFFFF;
// A progressive stream of more scans than this is taken as hostile: each
// scan costs a pass over the whole coefficient store.
constexpr int kMaxScans = 1000;
// The JPEG encoder's bytes reach the sink in blocks of this size; only the last may be shorter.
constexpr std::size_t kOutBuffer = 65536;
constexpr double kMetresPerInch = 0.0254;

std::string Version(const char* name, const char* number) { return std::string(name) + " " + number; }

// Two steps, because # does not expand its argument: with FOLIO_STR2 alone the text would be the
// macro's name instead of the version number.
#define FOLIO_STR2(x) #x
#define FOLIO_STR(x) FOLIO_STR2(x)

}  // namespace

std::int32_t BitsPerPixel(TPixelFormat f) noexcept {
    switch (f) {
        case TPixelFormat::BlackWhite:
        case TPixelFormat::Indexed1: return 1;
        case TPixelFormat::Indexed8:
        case TPixelFormat::Gray8: return 8;
        case TPixelFormat::Gray16: return 16;
        case TPixelFormat::BGR24: return 24;
        case TPixelFormat::BGRA32:
        case TPixelFormat::CMYK32: return 32;
        case TPixelFormat::RGB48: return 48;
        case TPixelFormat::Unknown: return 0;
    }
    return 0;
}

// Rows are rounded up to whole bytes, with no further padding: 10 pixels at 1 bit take (10 + 7) /
// 8 = 2 bytes. An unknown layout gives 0.
std::int64_t RowBytes(TPixelFormat f, std::int64_t width) noexcept { return (width * BitsPerPixel(f) + 7) / 8; }

// The size is tested before any byte is read, so empty or very short data come out as None without
// the pointer being touched.
TContainer Sniff(const std::uint8_t* data, std::size_t size) noexcept {
    static constexpr std::uint8_t png[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (size >= 8 && std::memcmp(data, png, 8) == 0) return TContainer::Png;
    if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) return TContainer::Jpeg;
    return TContainer::None;
}

TCodecInfo DecoderInfo(TContainer c) {
    if (c == TContainer::Jpeg) return {"JPEG Decoder", "Folioscale", Version("libjpeg-turbo", FOLIO_STR(LIBJPEG_TURBO_VERSION))};
    if (c == TContainer::Png) return {"PNG Decoder", "Folioscale", Version("libpng", PNG_LIBPNG_VER_STRING)};
    return {};
}

TCodecInfo EncoderInfo(TContainer c) {
    if (c == TContainer::Jpeg) return {"JPEG Encoder", "Folioscale", Version("libjpeg-turbo", FOLIO_STR(LIBJPEG_TURBO_VERSION))};
    if (c == TContainer::Png) return {"PNG Encoder", "Folioscale", Version("libpng", PNG_LIBPNG_VER_STRING)};
    return {};
}

TDecoder::TDecoder() = default;
TDecoder::~TDecoder() = default;

// Returns false so that a caller can record the reason and leave in one statement. An offset of -1
// means that no place in the data is known.
bool TDecoder::Fail(std::string why, std::int64_t offset) {
    fError = std::move(why);
    fErrorOffset = offset;
    return false;
}

namespace {
// A frame whose data end before its last row fails with the rows it gave.
std::string DataEnds(std::int64_t rowsRead, std::int64_t rows) {
    return "the data ends after " + std::to_string(rowsRead) + " of " + std::to_string(rows) + " rows";
}
}  // namespace

// Results of an earlier open are cleared first. Only the pointer is kept, and the decode reads
// through it again.
bool TDecoder::Open(const std::uint8_t* data, std::size_t size, std::int64_t maxDecodedBytes) {
    fData = data;
    fSize = size;
    fMaxBytes = maxDecodedBytes;
    fInfo = {};
    fError.clear();
    fErrorOffset = -1;
    switch (Sniff(data, size)) {
        case TContainer::Jpeg: return OpenJpeg();
        case TContainer::Png: return OpenPng();
        case TContainer::None: break;
    }
    return Fail("neither JPEG nor PNG data", 0);
}

// Allowed are the frame's own layout, BGR24 from any frame, BGRA32 only where the frame has alpha,
// and Indexed8 from Indexed1. BGR24 is also the one way to read a PNG whose own layout is Unknown,
// such as 2-bit or 4-bit gray.
bool TDecoder::Decode(TPixelFormat target, const TRowSink& sink, const TRowTarget& into) {
    const TFrameInfo& i = fInfo;
    const bool ok = target == i.format ? i.format != TPixelFormat::Unknown
                    : target == TPixelFormat::BGR24 ? true
                    : target == TPixelFormat::BGRA32 ? i.alpha
                    : target == TPixelFormat::Indexed8 ? i.format == TPixelFormat::Indexed1
                                                       : false;
    if (!ok || i.container == TContainer::None) return Fail("the frame cannot be decoded in the layout asked for");
    // Only the JPEG path can write rows straight into the caller's memory; for PNG, into is not
    // consulted and the sink gets every row.
    return i.container == TContainer::Jpeg ? DecodeJpeg(target, sink, into) : DecodePng(target, sink);
}

// ---------------------------------------------------------------- JPEG

namespace {

// pub has to stay the first member: the library knows only a pointer to it, and the handlers cast
// that pointer back to the whole struct.
struct TJpegError {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    bool tooManyScans;
    char damage[JMSG_LENGTH_MAX];  // the first warning of damaged data, in words
};

// Takes the place of the library's own handler, which would end the process. The text is formatted
// before the jump, into memory owned by the function jumped to, so it can still be read there.
[[noreturn]] void JpegErrorExit(j_common_ptr c) {
    auto* e = reinterpret_cast<TJpegError*>(c->err);
    (*c->err->format_message)(c, e->message);
    std::longjmp(e->jump, 1);
}

// Whether a warning says the entropy data ended before the rows did: the
// data's end, or a marker met inside them (whichever marker follows).
bool DataEndWarning(int code) { return code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER; }

// Warnings pass, but data that end before the image does fail the frame:
// the decoder would fill the rest with gray and call that a picture.
void JpegWarning(j_common_ptr c, int level) {
    // Negative levels are warnings; zero and above are trace messages, which are dropped.
    if (level >= 0) return;
    // Never returns for these codes. The message code stays in the error struct, and DecodeJpeg
    // looks at it after the jump to tell cut-off data from other failures.
    if (DataEndWarning(c->err->msg_code)) JpegErrorExit(c);
    auto* e = reinterpret_cast<TJpegError*>(c->err);
    // An empty text means no damage noted yet, so the first warning is kept and later ones do not
    // overwrite it.
    if (e->damage[0] == 0 && IEJpegWarningSaysDamaged(c->err->msg_code)) (*c->err->format_message)(c, e->damage);
}

// The library calls this again and again while it works through the data, which lets a long
// progressive stream be stopped midway: the jump comes once scan 1001 is reached.
void JpegProgress(j_common_ptr c) {
    // Only a decompressor has a scan number, so the cast below needs this test.
    if (c->is_decompressor == 0) return;
    auto* d = reinterpret_cast<j_decompress_ptr>(c);
    if (d->input_scan_number > kMaxScans) {
        auto* e = reinterpret_cast<TJpegError*>(c->err);
        e->tooManyScans = true;
        std::snprintf(e->message, sizeof e->message, "more than %d scans", kMaxScans);
        std::longjmp(e->jump, 1);
    }
}

// The decompressor and what it needs, freed on every way out. Created
// before the jump point, so a jump leaves nothing half-built behind.
struct TJpegReader {
    jpeg_decompress_struct cinfo{};
    // Zeroed, so that the damage text starts empty; a decode without such a warning passes that
    // empty text on.
    TJpegError err{};
    jpeg_progress_mgr progress{};
    bool created = false;
    std::int64_t rowsDone = 0;  // rows handed to the sink
    // The row buffers live here and not in the decoding loop because a long jump runs no
    // destructors on its way; the reader, made before the jump point, frees them when its function
    // returns.
    std::vector<std::uint8_t> row, bgr;
    ~TJpegReader() {
        if (created) jpeg_destroy_decompress(&cinfo);
    }
    void Create(const std::uint8_t* data, std::size_t size) {
        // The error handlers must be in place before the create call, which can itself fail
        // through them.
        cinfo.err = jpeg_std_error(&err.pub);
        err.pub.error_exit = &JpegErrorExit;
        err.pub.emit_message = &JpegWarning;
        jpeg_create_decompress(&cinfo);
        // Set only after the create call has returned, so a jump out of it leaves nothing for the
        // destructor to destroy.
        created = true;
        progress.progress_monitor = &JpegProgress;
        // Has to follow the create call, which zeroes the struct apart from its error pointer and
        // client data.
        cinfo.progress = &progress;
        // The library reads the caller's bytes in place; they are not copied.
        jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
    }
    // Where the decoder stands in the data.
    std::int64_t Offset(std::size_t size) const {
        // With 1000 bytes in all and 400 still unread this gives 600; before a source is attached
        // it gives -1.
        return cinfo.src ? static_cast<std::int64_t>(size - cinfo.src->bytes_in_buffer) : -1;
    }
};

// Used by both open and decode. The caller must have set the jump point already, since failures
// leave by the jump and never as a false result.
bool HeaderOf(TJpegReader& r, const std::uint8_t* data, std::size_t size, TFrameInfo& info) {
    r.Create(data, size);
    // Saving must be asked for before the header is read, because that read is what passes the
    // comment and application markers.
    jpeg_save_markers(&r.cinfo, JPEG_COM, kMarkerKeep);
    for (int m = 0; m < 16; ++m) jpeg_save_markers(&r.cinfo, JPEG_APP0 + m, kMarkerKeep);
    jpeg_read_header(&r.cinfo, TRUE);
    info.container = TContainer::Jpeg;
    info.width = static_cast<std::int32_t>(r.cinfo.image_width);
    info.height = static_cast<std::int32_t>(r.cinfo.image_height);
    info.progressive = r.cinfo.progressive_mode != 0;
    // Unit 1 is dots per inch and unit 2 dots per centimetre: 118 per centimetre become 118 * 2.54
    // = 299.72. Any other unit gives only a pixel aspect ratio, so the resolution is left as it
    // was.
    if (r.cinfo.saw_JFIF_marker) {
        if (r.cinfo.density_unit == 1) {
            info.dpiX = r.cinfo.X_density;
            info.dpiY = r.cinfo.Y_density;
        } else if (r.cinfo.density_unit == 2) {
            info.dpiX = r.cinfo.X_density * 2.54;
            info.dpiY = r.cinfo.Y_density * 2.54;
        }
    }
    // The markers are copied because the library's list goes away with the decompressor. They are
    // appended, so info should come in without any.
    for (jpeg_saved_marker_ptr m = r.cinfo.marker_list; m; m = m->next)
        info.markers.push_back({static_cast<std::uint8_t>(m->marker),
                                std::vector<std::uint8_t>(m->data, m->data + m->data_length)});
    // The stored colour space decides the layout: both RGB and YCbCr are offered as BGR24, both
    // CMYK and YCCK as CMYK32. Anything else stays Unknown, and OpenJpeg refuses it.
    switch (r.cinfo.jpeg_color_space) {
        case JCS_GRAYSCALE: info.jpegColorSpace = 1; info.format = TPixelFormat::Gray8; break;
        case JCS_RGB: info.jpegColorSpace = 2; info.format = TPixelFormat::BGR24; break;
        case JCS_YCbCr: info.jpegColorSpace = 3; info.format = TPixelFormat::BGR24; break;
        case JCS_CMYK: info.jpegColorSpace = 4; info.format = TPixelFormat::CMYK32; break;
        case JCS_YCCK: info.jpegColorSpace = 5; info.format = TPixelFormat::CMYK32; break;
        default: info.format = TPixelFormat::Unknown; break;
    }
    return true;
}

}  // namespace

bool TDecoder::OpenJpeg() {
    TJpegReader r;
    // The jump point comes after the reader is built and before the first library call, so every
    // library error lands here and the reader is still destroyed on return.
    if (setjmp(r.err.jump)) return Fail(std::string("JPEG header: ") + r.err.message, r.Offset(fSize));
    HeaderOf(r, fData, fSize, fInfo);
    if (fInfo.format == TPixelFormat::Unknown) return Fail("JPEG colour space not supported");
    // Counts four bytes a pixel whatever the frame's layout, the most a decoded row can need: a
    // gray frame of 1000 x 1000 is held against the cap as 4,000,000 bytes. The sum is done in 64
    // bits.
    const std::int64_t bytes = RowBytes(TPixelFormat::CMYK32, fInfo.width) * fInfo.height;
    if (fInfo.width < 1 || fInfo.height < 1 || bytes > fMaxBytes)
        return Fail("JPEG frame of " + std::to_string(fInfo.width) + " x " + std::to_string(fInfo.height) +
                    " pixels is larger than its data can justify");
    return true;
}

bool TDecoder::DecodeJpeg(TPixelFormat target, const TRowSink& sink, const TRowTarget& into) {
    TJpegReader r;
    // The header is read a second time into a throwaway, because reading it into fInfo would
    // append every marker again.
    TFrameInfo header;
    if (setjmp(r.err.jump)) {
        // Both data-end warnings leave through JpegErrorExit with their code intact, so this
        // branch can report how many rows the sink had accepted.
        if (DataEndWarning(r.err.pub.msg_code)) return Fail(DataEnds(r.rowsDone, fInfo.height), r.Offset(fSize));
        return Fail(std::string("JPEG data: ") + r.err.message, r.Offset(fSize));
    }
    HeaderOf(r, fData, fSize, header);
    // Set after the header read, which fills in the default decoding parameters, and before the
    // start call, which acts on them.
    r.cinfo.dct_method = JDCT_ISLOW;
    r.cinfo.do_fancy_upsampling = TRUE;
    // The library turns YCCK into CMYK but has no conversion from CMYK to BGR, so that last step
    // is done by hand in the loop.
    const bool cmyk = r.cinfo.jpeg_color_space == JCS_CMYK || r.cinfo.jpeg_color_space == JCS_YCCK;
    if (cmyk)
        r.cinfo.out_color_space = JCS_CMYK;
    else if (target == TPixelFormat::Gray8)
        r.cinfo.out_color_space = JCS_GRAYSCALE;
    else
        r.cinfo.out_color_space = JCS_EXT_BGR;
    jpeg_start_decompress(&r.cinfo);
    const std::int32_t width = static_cast<std::int32_t>(r.cinfo.output_width);
    const std::int32_t comps = r.cinfo.output_components;
    // At least four bytes a pixel, so the row has room for the CMYK loop below, which runs over
    // width * 4.
    r.row.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(comps > 4 ? comps : 4));
    std::vector<std::uint8_t>& row = r.row;
    std::vector<std::uint8_t>& bgr = r.bgr;
    // Stays empty in all other cases; the loop takes a filled buffer as the sign that CMYK has to
    // be converted.
    if (cmyk && target == TPixelFormat::BGR24) bgr.resize(static_cast<std::size_t>(width) * 3);
    const std::size_t rowBytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(comps);
    while (r.cinfo.output_scanline < r.cinfo.output_height) {
        const std::int32_t y = static_cast<std::int32_t>(r.cinfo.output_scanline);
        // Rows that need no reworking go straight to where the caller keeps
        // them: no second pass over a page of pixels.
        std::uint8_t* direct = !cmyk && into ? into(y, rowBytes) : nullptr;
        // When into answers null, the row goes through the reader's own buffer. The sink is called
        // either way, with a pointer to wherever the row was written.
        JSAMPROW rows[1] = {direct ? direct : row.data()};
        if (jpeg_read_scanlines(&r.cinfo, rows, 1) != 1) return Fail("JPEG data end early", r.Offset(fSize));
        const std::uint8_t* out = rows[0];
        if (cmyk) {
            // Stored as the Adobe writers keep them (inverted): the layout
            // holds ink amounts.
            for (std::size_t i = 0; i < static_cast<std::size_t>(width) * 4; ++i)
                row[i] = static_cast<std::uint8_t>(255 - row[i]);
            if (!bgr.empty()) {
                for (std::int32_t x = 0; x < width; ++x) {
                    const std::uint8_t* p = &row[static_cast<std::size_t>(x) * 4];
                    // The row now holds ink, so 255 minus black is the light that black lets
                    // through. With cyan 55 and black 51, red is (200 * 204 + 127) / 255 = 160;
                    // the 127 rounds to nearest. The index 2 - c takes blue from yellow, green
                    // from magenta and red from cyan.
                    const int k = 255 - p[3];
                    for (int c = 0; c < 3; ++c)
                        bgr[static_cast<std::size_t>(x) * 3 + static_cast<std::size_t>(c)] =
                            static_cast<std::uint8_t>(((255 - p[2 - c]) * k + 127) / 255);
                }
                out = bgr.data();
            }
        }
        if (!sink(y, out)) {
            jpeg_abort_decompress(&r.cinfo);
            return Fail("the decode was stopped");
        }
        // Counted only after the sink has accepted the row, so a later failure reports rows that
        // really were delivered.
        ++r.rowsDone;
    }
    // Reads on to the end marker and can still jump to the error branch, after the last row. The
    // damage text is therefore taken only once this has returned.
    jpeg_finish_decompress(&r.cinfo);
    fDamage = r.err.damage;
    return true;
}

// ---------------------------------------------------------------- PNG

namespace {

// libpng holds a pointer to this struct for errors and for reading, so it must not move while the
// decoder lives. The read position at never passes size.
struct TPngReader {
    png_structp png = nullptr;
    png_infop info = nullptr;
    const std::uint8_t* data = nullptr;
    std::size_t size = 0, at = 0;
    std::string message;
    bool ended = false;         // the data ended before the decoder was done
    std::int64_t rowsDone = 0;  // rows handed to the sink
    // image holds one row, or the whole frame when it is interlaced; reduced holds one row brought
    // down to 8 bits. As members they are freed after a long jump too.
    std::vector<std::uint8_t> image, reduced;
    std::vector<png_bytep> rows;
    ~TPngReader() {
        // Also covers a half-built reader: after a failed CreatePng either pointer may still be
        // null.
        if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    }
};

[[noreturn]] void PngError(png_structp png, png_const_charp text) {
    auto* r = static_cast<TPngReader*>(png_get_error_ptr(png));
    r->message = text ? text : "PNG error";
    png_longjmp(png, 1);
}

// Warnings are dropped for reading and writing alike; without a handler libpng would print them to
// the error output.
void PngWarning(png_structp, png_const_charp) {}

// libpng sets aside a chunk's whole declared length before reading it, and
// its own chunk limit does not cover text chunks: a short file declaring a
// 2 GB chunk would take 2 GB. Nothing libpng needs for a page within the
// size cap comes near this; a refused ancillary chunk is skipped.
png_voidp PngCappedAlloc(png_structp, png_alloc_size_t size) {
    // Exactly 268,435,456 bytes are still granted; one more gives null, which libpng treats as
    // being out of memory.
    return size > (png_alloc_size_t{256} << 20) ? nullptr : std::malloc(size);
}
void PngFreeAlloc(png_structp, png_voidp p) { std::free(p); }

void PngRead(png_structp png, png_bytep out, png_size_t count) {
    auto* r = static_cast<TPngReader*>(png_get_io_ptr(png));
    // Compared with what is left, because at + count could wrap round while size - at cannot. The
    // flag is set first since png_error does not return.
    if (count > r->size - r->at) {
        r->ended = true;
        png_error(png, "PNG data end early");
    }
    std::memcpy(out, r->data + r->at, count);
    r->at += count;
}

// On false the reader may be partly built, and its destructor cleans up. The caller sets its jump
// point only after this, because the jump buffer lies inside the struct created here.
bool CreatePng(TPngReader& r, const std::uint8_t* data, std::size_t size) {
    r.data = data;
    r.size = size;
    r.png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, &r, &PngError, &PngWarning, nullptr, &PngCappedAlloc,
                                     &PngFreeAlloc);
    if (!r.png) return false;
    r.info = png_create_info_struct(r.png);
    if (!r.info) return false;
    png_set_read_fn(r.png, &r, &PngRead);
    // Our own size cap rules; libpng's default width limit would refuse
    // pages wider than a million pixels that the cap allows.
    png_set_user_limits(r.png, 0x7FFFFFFF, 0x7FFFFFFF);
    return true;
}

void PngHeader(TPngReader& r, TFrameInfo& info) {
    png_read_info(r.png, r.info);
    png_uint_32 w = 0, h = 0;
    int depth = 0, type = 0, interlace = 0;
    png_get_IHDR(r.png, r.info, &w, &h, &depth, &type, &interlace, nullptr, nullptr);
    info.container = TContainer::Png;
    // The limits set in CreatePng keep both sizes within 31 bits, so the casts lose nothing.
    info.width = static_cast<std::int32_t>(w);
    info.height = static_cast<std::int32_t>(h);
    info.pngBitDepth = depth;
    info.pngColorType = type;
    info.interlaced = interlace != PNG_INTERLACE_NONE;
    png_uint_32 rx = 0, ry = 0;
    int unit = 0;
    // A pHYs chunk without a unit gives only an aspect ratio and is passed over. 11811 pixels per
    // metre become about 300 dots per inch.
    if (png_get_pHYs(r.png, r.info, &rx, &ry, &unit) && unit == PNG_RESOLUTION_METER) {
        info.dpiX = rx * kMetresPerInch;
        info.dpiY = ry * kMetresPerInch;
    }
    const bool trns = png_get_valid(r.png, r.info, PNG_INFO_tRNS) != 0;
    switch (type) {
        // A transparent gray value needs an alpha channel, so such frames are offered as BGRA32 at
        // every depth. Opaque gray of 2 or 4 bits has no layout of its own and stays Unknown.
        case PNG_COLOR_TYPE_GRAY:
            info.alpha = trns;
            info.format = trns ? TPixelFormat::BGRA32
                          : depth == 1 ? TPixelFormat::BlackWhite
                          : depth == 8 ? TPixelFormat::Gray8
                          : depth == 16 ? TPixelFormat::Gray16
                                        : TPixelFormat::Unknown;
            break;
        case PNG_COLOR_TYPE_PALETTE: {
            // Palettes of 2 and 4 bits are also offered as Indexed8; PngTransform unpacks them to
            // one index a byte.
            info.format = depth == 1 ? TPixelFormat::Indexed1 : TPixelFormat::Indexed8;
            png_colorp plte = nullptr;
            int count = 0;
            png_get_PLTE(r.png, r.info, &plte, &count);
            png_bytep alphas = nullptr;
            int alphaCount = 0;
            if (trns) png_get_tRNS(r.png, r.info, &alphas, &alphaCount, nullptr);
            for (int i = 0; i < count; ++i) {
                // The list of alphas may be shorter than the palette, and the colours past its end
                // are opaque: with 4 colours and 2 alphas, entries 2 and 3 get 255.
                const std::uint32_t a = alphas && i < alphaCount ? alphas[i] : 255;
                if (a != 255) info.alpha = true;
                info.palette.push_back((a << 24) | (std::uint32_t{plte[i].red} << 16) |
                                       (std::uint32_t{plte[i].green} << 8) | plte[i].blue);
            }
            break;
        }
        case PNG_COLOR_TYPE_RGB:
            info.alpha = trns;
            info.format = trns ? TPixelFormat::BGRA32 : depth == 16 ? TPixelFormat::RGB48 : TPixelFormat::BGR24;
            break;
        // The types left here, gray with alpha and colour with alpha, come out as BGRA32 at both
        // depths.
        default:
            info.alpha = true;
            info.format = TPixelFormat::BGRA32;
            break;
    }
}

// Libpng's transformations that bring the frame to target.
void PngTransform(TPngReader& r, const TFrameInfo& info, TPixelFormat target) {
    png_structp p = r.png;
    switch (target) {
        case TPixelFormat::BlackWhite:
        case TPixelFormat::Indexed1:
        case TPixelFormat::Gray8: break;
        case TPixelFormat::Indexed8:
            if (info.pngBitDepth < 8) png_set_packing(p);
            break;
        case TPixelFormat::Gray16:
        case TPixelFormat::RGB48:
            // PNG stores 16-bit samples most significant byte first; the layouts handed to the
            // sink have the least significant byte first.
            if (info.pngBitDepth == 16) png_set_swap(p);
            break;
        case TPixelFormat::BGR24:
        case TPixelFormat::BGRA32:
            // Turns palette entries into colours, widens gray of fewer than 8 bits and makes a
            // transparent colour into alpha, so the calls below see plain samples.
            png_set_expand(p);
            if (target == TPixelFormat::BGR24) {
                // The alpha is dropped, not blended: a transparent pixel shows the colour stored
                // beneath it.
                png_set_strip_alpha(p);
            } else {
                png_set_tRNS_to_alpha(p);
                png_set_add_alpha(p, 0xFFFF, PNG_FILLER_AFTER);
            }
            png_set_gray_to_rgb(p);
            // 16-bit samples come in native order and are reduced by
            // Reduce16 below.
            if (info.pngBitDepth == 16) png_set_swap(p);
            png_set_bgr(p);
            break;
        default: break;
    }
}

// 16-bit colour or colour-and-alpha rows to 8 bits as the common viewers
// and converters show them: colour v * 255 / 65535 rounded down, alpha
// rounded up (they reduce the transparency, not the alpha).
void Reduce16(const std::uint8_t* in, std::uint8_t* out, std::size_t samples, std::size_t channels) {
    // png_set_swap gives the samples least significant byte first.
    for (std::size_t i = 0; i < samples; ++i) {
        const std::uint32_t x = static_cast<std::uint32_t>(in[2 * i]) | (static_cast<std::uint32_t>(in[2 * i + 1]) << 8);
        const bool alpha = channels == 4 && i % 4 == 3;
        // 65534 becomes 254 as a colour but 255 as alpha. Rounding up also means that an alpha of
        // 1 stays 1 and does not vanish. The largest sum, 65535 * 255 + 65534, fits in 32 bits.
        out[i] = static_cast<std::uint8_t>(alpha ? (x * 255 + 65534) / 65535 : x * 255 / 65535);
    }
}

}  // namespace

bool TDecoder::OpenPng() {
    TPngReader r;
    if (!CreatePng(r, fData, fSize)) return Fail("no memory for the PNG decoder");
    if (setjmp(png_jmpbuf(r.png))) return Fail("PNG header: " + r.message, static_cast<std::int64_t>(r.at));
    PngHeader(r, fInfo);
    // What the compressed data inflate to (stored samples and one filter
    // byte a row): deflate cannot expand more than about 1,032 to 1, so the
    // caller's cap, taken from the data's size, bounds a hostile header.
    const std::int64_t channels = png_get_channels(r.png, r.info);
    // A colour frame 100 pixels wide at 8 bits takes 300 bytes and a filter byte, 301 a row, or
    // 15,050 for 50 rows. No transformation is set yet, so the channels are those stored in the
    // file.
    const std::int64_t bytes = ((fInfo.width * channels * fInfo.pngBitDepth + 7) / 8 + 1) * fInfo.height;
    if (fInfo.width < 1 || fInfo.height < 1 || bytes > fMaxBytes)
        return Fail("PNG frame of " + std::to_string(fInfo.width) + " x " + std::to_string(fInfo.height) +
                    " pixels is larger than its data can justify");
    return true;
}

bool TDecoder::DecodePng(TPixelFormat target, const TRowSink& sink) {
    TPngReader r;
    if (!CreatePng(r, fData, fSize)) return Fail("no memory for the PNG decoder");
    // A throwaway for the same reason as in DecodeJpeg: reading into fInfo again would append the
    // palette twice.
    TFrameInfo header;
    if (setjmp(png_jmpbuf(r.png))) {
        // Data that end after the last row keep libpng's own message. An interlaced frame delivers
        // nothing until all its passes are read, so one that is cut short reports 0 rows.
        if (r.ended && r.rowsDone < fInfo.height)
            return Fail(DataEnds(r.rowsDone, fInfo.height), static_cast<std::int64_t>(r.at));
        return Fail("PNG data: " + r.message, static_cast<std::int64_t>(r.at));
    }
    PngHeader(r, header);
    PngTransform(r, header, target);
    // Gives 7 for an interlaced frame and 1 otherwise. It must come before the update call so that
    // rows are sized for the full width.
    const int passes = png_set_interlace_handling(r.png);
    png_read_update_info(r.png, r.info);
    const std::size_t rowBytes = png_get_rowbytes(r.png, r.info);
    const bool reduce = header.pngBitDepth == 16 && (target == TPixelFormat::BGR24 || target == TPixelFormat::BGRA32);
    const std::size_t channels = target == TPixelFormat::BGRA32 ? 4 : 3;
    const std::size_t samples = static_cast<std::size_t>(header.width) * channels;
    // The sink will read a full row of the target layout, so shorter library rows are refused
    // here. Before reduction they are twice as long: 10 pixels of BGRA32 need 80 bytes of 16-bit
    // samples.
    if (static_cast<std::int64_t>(rowBytes) < RowBytes(target, header.width) * (reduce ? 2 : 1))
        return Fail("PNG rows shorter than the layout asked for");
    if (reduce) r.reduced.resize(samples);
    // Both branches below send their rows through here. The row buffers are reused, so a sink that
    // wants to keep a row has to copy it before it returns.
    const auto deliver = [&](std::size_t y, const std::uint8_t* row) {
        if (reduce) {
            Reduce16(row, r.reduced.data(), samples, channels);
            row = r.reduced.data();
        }
        if (!sink(static_cast<std::int32_t>(y), row)) return false;
        ++r.rowsDone;
        return true;
    };
    const std::size_t height = static_cast<std::size_t>(header.height);
    if (passes > 1) {
        // Interlaced frames need the whole image at once; the header's size
        // was checked against the cap when the decoder was opened.
        r.image.resize(rowBytes * height);
        r.rows.resize(height);
        // These pointers lead into image, which must not be resized from here on.
        for (std::size_t y = 0; y < height; ++y) r.rows[y] = r.image.data() + y * rowBytes;
        png_read_image(r.png, r.rows.data());
        for (std::size_t y = 0; y < height; ++y)
            if (!deliver(y, r.rows[y])) return Fail("the decode was stopped");
    } else {
        r.image.resize(rowBytes);
        for (std::size_t y = 0; y < height; ++y) {
            png_read_row(r.png, r.image.data(), nullptr);
            if (!deliver(y, r.image.data())) return Fail("the decode was stopped");
        }
    }
    // Reads the chunks after the pixels, so a fault there still fails the decode although the sink
    // has had every row.
    png_read_end(r.png, nullptr);
    return true;
}

// ---------------------------------------------------------------- encoders

namespace {

// pub comes first for the same reason as in TJpegError: the callbacks get a pointer to it and cast
// it back.
struct TJpegDest {
    jpeg_destination_mgr pub;
    const TByteSink* out;
    std::uint8_t buffer[kOutBuffer];
};

void DestInit(j_compress_ptr c) {
    auto* d = reinterpret_cast<TJpegDest*>(c->dest);
    d->pub.next_output_byte = d->buffer;
    d->pub.free_in_buffer = kOutBuffer;
}

// The library calls this only when the buffer is full and expects the whole of it to be written,
// whatever free_in_buffer says. A refusing sink ends the encode through the error jump; otherwise
// the pointers are reset so that writing starts at the front again.
boolean DestEmpty(j_compress_ptr c) {
    auto* d = reinterpret_cast<TJpegDest*>(c->dest);
    if (!(*d->out)(d->buffer, kOutBuffer)) ERREXIT(c, JERR_FILE_WRITE);
    DestInit(c);
    return TRUE;
}

void DestTerm(j_compress_ptr c) {
    auto* d = reinterpret_cast<TJpegDest*>(c->dest);
    // What was used since the last full block: with 60,000 bytes free, 5,536 remain to be written.
    const std::size_t n = kOutBuffer - d->pub.free_in_buffer;
    if (n > 0 && !(*d->out)(d->buffer, n)) ERREXIT(c, JERR_FILE_WRITE);
}

struct TJpegWriter {
    jpeg_compress_struct cinfo{};
    TJpegError err{};
    // Kept on the heap because of its 64 KB buffer, and owned here so that a jump does not leak
    // it.
    std::unique_ptr<TJpegDest> dest = std::make_unique<TJpegDest>();
    bool created = false;
    ~TJpegWriter() {
        if (created) jpeg_destroy_compress(&cinfo);
    }
};

// Rounds to nearest and keeps within the 16 bits of the header field, never 0: 299.6 gives 300,
// 0.2 gives 1 and 70000 gives 65535.
std::uint16_t Density(double dpi) {
    const double v = dpi + 0.5;
    return static_cast<std::uint16_t>(v < 1 ? 1 : v > 65535 ? 65535 : v);
}

bool EncodeJpeg(const TEncodeOptions& o, TPixelFormat format, std::int32_t width, std::int32_t height,
                const TRowSource& rows, const TByteSink& out, std::string& error) {
    TJpegWriter w;
    if (setjmp(w.err.jump)) {
        error = std::string("JPEG encoding: ") + w.err.message;
        return false;
    }
    w.cinfo.err = jpeg_std_error(&w.err.pub);
    w.err.pub.error_exit = &JpegErrorExit;
    w.err.pub.emit_message = &JpegWarning;
    jpeg_create_compress(&w.cinfo);
    w.created = true;
    w.dest->out = &out;
    w.dest->pub.init_destination = &DestInit;
    w.dest->pub.empty_output_buffer = &DestEmpty;
    w.dest->pub.term_destination = &DestTerm;
    w.cinfo.dest = &w.dest->pub;
    w.cinfo.image_width = static_cast<JDIMENSION>(width);
    w.cinfo.image_height = static_cast<JDIMENSION>(height);
    switch (format) {
        case TPixelFormat::Gray8: w.cinfo.input_components = 1; w.cinfo.in_color_space = JCS_GRAYSCALE; break;
        case TPixelFormat::CMYK32: w.cinfo.input_components = 4; w.cinfo.in_color_space = JCS_CMYK; break;
        default: w.cinfo.input_components = 3; w.cinfo.in_color_space = JCS_EXT_BGR; break;
    }
    // Needs the input colour space set above to choose the stored one, and resets the other
    // parameters, so the transform, quality and density have to follow it.
    jpeg_set_defaults(&w.cinfo);
    w.cinfo.dct_method = JDCT_ISLOW;
    // TRUE keeps the quantisation values within 8 bits, as baseline decoders need.
    jpeg_set_quality(&w.cinfo, o.quality < 1 ? 1 : o.quality > 100 ? 100 : o.quality, TRUE);
    if (o.dpiX > 0 && o.dpiY > 0) {
        w.cinfo.density_unit = 1;
        w.cinfo.X_density = Density(o.dpiX);
        w.cinfo.Y_density = Density(o.dpiY);
    }
    jpeg_start_compress(&w.cinfo, TRUE);
    // The library advances next_scanline itself, so the source is asked for each row once, from
    // the top down.
    while (w.cinfo.next_scanline < w.cinfo.image_height) {
        JSAMPROW row[1] = {const_cast<JSAMPROW>(rows(static_cast<std::int32_t>(w.cinfo.next_scanline)))};
        jpeg_write_scanlines(&w.cinfo, row, 1);
    }
    // Writes what is still pending, and through DestTerm the last part of the buffer; before this
    // the output is incomplete.
    jpeg_finish_compress(&w.cinfo);
    return true;
}

struct TPngWriter {
    png_structp png = nullptr;
    png_infop info = nullptr;
    const TByteSink* out = nullptr;
    std::string message;
    ~TPngWriter() {
        if (png) png_destroy_write_struct(&png, info ? &info : nullptr);
    }
};

[[noreturn]] void PngWriteError(png_structp png, png_const_charp text) {
    auto* w = static_cast<TPngWriter*>(png_get_error_ptr(png));
    w->message = text ? text : "PNG error";
    png_longjmp(png, 1);
}

void PngWrite(png_structp png, png_bytep data, png_size_t n) {
    auto* w = static_cast<TPngWriter*>(png_get_io_ptr(png));
    if (!(*w->out)(data, n)) png_error(png, "cannot write the PNG data");
}

// Has to exist although it does nothing: given no flush function, libpng would use its default,
// which takes the I/O pointer for a C file.
void PngFlush(png_structp) {}

bool EncodePng(const TEncodeOptions& o, TPixelFormat format, std::int32_t width, std::int32_t height,
               const std::vector<std::uint32_t>& palette, const TRowSource& rows, const TByteSink& out,
               std::string& error) {
    TPngWriter w;
    w.out = &out;
    w.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &w, &PngWriteError, &PngWarning);
    if (w.png) w.info = png_create_info_struct(w.png);
    if (!w.png || !w.info) {
        error = "no memory for the PNG encoder";
        return false;
    }
    // Declared before the jump point, so that they are destroyed in the ordinary way when an error
    // returns from there.
    std::vector<png_color> plte;
    std::vector<png_byte> trns;
    if (setjmp(png_jmpbuf(w.png))) {
        error = "PNG encoding: " + w.message;
        return false;
    }
    png_set_write_fn(w.png, &w, &PngWrite, &PngFlush);
    // The starting values are those of BGR24; the switch changes only what differs.
    int depth = 8, type = PNG_COLOR_TYPE_RGB;
    switch (format) {
        case TPixelFormat::BlackWhite: depth = 1; type = PNG_COLOR_TYPE_GRAY; break;
        case TPixelFormat::Gray8: type = PNG_COLOR_TYPE_GRAY; break;
        case TPixelFormat::Gray16: depth = 16; type = PNG_COLOR_TYPE_GRAY; break;
        case TPixelFormat::BGRA32: type = PNG_COLOR_TYPE_RGB_ALPHA; break;
        case TPixelFormat::RGB48: depth = 16; break;
        case TPixelFormat::Indexed8: type = PNG_COLOR_TYPE_PALETTE; break;
        default: break;
    }
    png_set_IHDR(w.png, w.info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), depth, type,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (type == PNG_COLOR_TYPE_PALETTE) {
        for (std::uint32_t c : palette) {
            plte.push_back({static_cast<png_byte>(c >> 16), static_cast<png_byte>(c >> 8), static_cast<png_byte>(c)});
            trns.push_back(static_cast<png_byte>(c >> 24));
        }
        // libpng refuses a palette image without colours, so an empty palette gets one black
        // entry. No alphas are written then, as the list of them stays empty.
        if (plte.empty()) plte.push_back({0, 0, 0});
        png_set_PLTE(w.png, w.info, plte.data(), static_cast<int>(plte.size()));
        bool opaque = true;
        // The transparency chunk is written only when some entry is not fully opaque.
        for (png_byte a : trns) opaque = opaque && a == 255;
        if (!opaque) png_set_tRNS(w.png, w.info, trns.data(), static_cast<int>(trns.size()), nullptr);
    }
    if (o.dpiX > 0 && o.dpiY > 0)
        png_set_pHYs(w.png, w.info, static_cast<png_uint_32>(o.dpiX / kMetresPerInch + 0.5),
                     static_cast<png_uint_32>(o.dpiY / kMetresPerInch + 0.5), PNG_RESOLUTION_METER);
    png_write_info(w.png, w.info);
    // Tells libpng that the rows have the least significant byte first, the order in which the
    // decoder hands them out. Like the next setting, it must come before the first row.
    if (depth == 16) png_set_swap(w.png);
    // RGB48 is left out because its samples already run red, green, blue.
    if (format == TPixelFormat::BGR24 || format == TPixelFormat::BGRA32) png_set_bgr(w.png);
    for (std::int32_t y = 0; y < height; ++y) png_write_row(w.png, rows(y));
    png_write_end(w.png, w.info);
    return true;
}

}  // namespace

// Checks the size and the layout before any library is started, so these refusals write nothing. A
// later failure may come after some bytes have already gone to out. The palette is used only for
// Indexed8 in PNG.
bool Encode(const TEncodeOptions& options, TPixelFormat format, std::int32_t width, std::int32_t height,
            const std::vector<std::uint32_t>& palette, const TRowSource& rows, const TByteSink& out,
            std::string& error) {
    if (width < 1 || height < 1) {
        error = "the image to write is empty";
        return false;
    }
    if (options.container == TContainer::Jpeg) {
        if (format != TPixelFormat::Gray8 && format != TPixelFormat::BGR24 && format != TPixelFormat::CMYK32) {
            error = "JPEG takes gray, colour or CMYK rows only";
            return false;
        }
        return EncodeJpeg(options, format, width, height, rows, out, error);
    }
    if (options.container == TContainer::Png) {
        if (format == TPixelFormat::Unknown || format == TPixelFormat::Indexed1 || format == TPixelFormat::CMYK32) {
            error = "PNG does not take this pixel layout";
            return false;
        }
        return EncodePng(options, format, width, height, palette, rows, out, error);
    }
    error = "the imaging component writes JPEG and PNG only";
    return false;
}

}  // namespace ie::wic
