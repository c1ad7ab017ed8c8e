// The codec plugin: the root object, the library stream over the caller's
// stream provider, and the JPEG error handler, decoder and encoder on
// libjpeg. The coder's fatal errors longjmp back to the method that called
// into it (JpegGuard) and never further: the method sets the caller's abort
// flag and returns a failure status.
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>

#include "image/formats/plugin/iecodeclib.h"
#include "platform/codeclib/iecodeclibparts.h"
#include "platform/wic/iejpegdamage.h"

// The version note the engine's loader reads from the plugin file.
#define IECL_STR2(x) #x
// The second macro level lets the argument expand before # turns it into text. With IECL_STR2
// alone the assembler would get the macro's name instead of its number.
#define IECL_STR(x) IECL_STR2(x)
// An ELF note: name length, data length and type come first. The name takes 11 bytes with its
// closing zero, the second .balign pads it to 12, and the 8 data bytes are two words with two
// version parts in each. Parts 2 and 5 give 2 << 16 | 5 = 131077. The "a" flag keeps the section
// in the loaded image. A changed name needs a changed length.
__asm__(".pushsection .note.folioscale.version,\"a\",@note\n"
        ".balign 4\n"
        ".long 11, 8, 1\n"
        ".asciz \"Folioscale\"\n"
        ".balign 4\n"
        ".long (" IECL_STR(IECL_VERSION_A) " << 16) | " IECL_STR(IECL_VERSION_B) "\n"
        ".long (" IECL_STR(IECL_VERSION_C) " << 16) | " IECL_STR(IECL_VERSION_D) "\n"
        ".popsection\n");

namespace ie {
namespace {

using plugin::ReleaseRef;
using plugin::TLibStream;
using plugin::TRefCounted;

// A decoded frame may not exceed this many bytes, nor 1,024 times the bytes
// of its stream, whichever is larger.
constexpr std::uint64_t kMinDecodeCap = 64ull << 20;
// The ratio takes over above 65,536 stream bytes, where 1,024 times the size passes 64 MiB. A
// stream of 100,000 bytes may decode to 102,400,000.
constexpr std::uint64_t kDecodeRatio = 1024;
// Compared with >, so scan 1,000 still passes and scan 1,001 stops the decoding.
constexpr int kMaxScans = 1000;

// ---- error handler

class TErrorHandler final : public TRefCounted<TIEJpegErrorHandler> {
public:
    // Both texts start empty so that last_error() and damage_warning() return a valid string
    // before anything has happened. The flag is borrowed and has to outlive the handler; null
    // means nobody wants it.
    explicit TErrorHandler(bool* aborting) noexcept : fAborting(aborting) {
        fText[0] = 0;
        fDamage[0] = 0;
    }

    TIECLStatus warning_count(std::int32_t* count) noexcept override {
        if (!count) return IECL_BADARG;
        *count = fWarnings;
        return IECL_OK;
    }
    TIECLStatus last_warning(std::int32_t* code) noexcept override {
        if (!code) return IECL_BADARG;
        *code = fLastWarning;
        return IECL_OK;
    }
    // The pointer leads into the handler's own buffer: it lives as long as the handler, and a
    // later failure overwrites the text.
    TIECLStatus last_error(const char** text) noexcept override {
        if (!text) return IECL_BADARG;
        *text = fText;
        return IECL_OK;
    }
    // Empty until a warning that counts as damage arrives. The first such text is kept, unlike
    // last_error(), where the latest wins.
    TIECLStatus damage_warning(const char** text) noexcept override {
        if (!text) return IECL_BADARG;
        *text = fDamage;
        return IECL_OK;
    }

    // Runs inside libjpeg's error exit, before the jump, while the message code and its parameters
    // are still in cinfo->err.
    void Fail(j_common_ptr cinfo) noexcept {
        if (fAborting) *fAborting = true;
        if (cinfo) (*cinfo->err->format_message)(cinfo, fText);
    }
    // For failures that libjpeg has no message for. The text is cut to the buffer if it is too
    // long.
    void FailText(const char* text) noexcept {
        if (fAborting) *fAborting = true;
        std::snprintf(fText, sizeof fText, "%s", text);
    }
    // A warning that the data ended early stays the last one: the coder's
    // complaints about the end-of-image marker that follows it come after
    // it, and the caller looks for it to tell a page that ended early.
    void Warn(j_common_ptr cinfo, int code) noexcept {
        // Counts repeated warnings and those whose code is not kept: some other warning, then
        // JWRN_JPEG_EOF, then another leaves a count of 3 and JWRN_JPEG_EOF as the last code.
        ++fWarnings;
        if (fLastWarning != JWRN_JPEG_EOF && fLastWarning != JWRN_HIT_MARKER) fLastWarning = code;
        // In words here, while the message's parameters are the library's.
        if (fDamage[0] == 0 && ie::IEJpegWarningSaysDamaged(code)) (*cinfo->err->format_message)(cinfo, fDamage);
    }

private:
    bool* fAborting;
    std::int32_t fWarnings = 0;
    std::int32_t fLastWarning = 0;
    // format_message is given no length and relies on JMSG_LENGTH_MAX bytes, so neither text
    // buffer may be smaller.
    char fText[JMSG_LENGTH_MAX];
    char fDamage[JMSG_LENGTH_MAX];
};

// libjpeg's error manager extended with the jump target of the method that
// is calling into the coder.
struct TErrorMgr {
    // Has to stay the first member: the callbacks get a pointer to it in cinfo->err and cast that
    // back to TErrorMgr.
    jpeg_error_mgr pub;
    // Valid only while the function that called setjmp is still running, so every guarded call
    // fills it again.
    std::jmp_buf jump;
    // Borrowed; the coder's fHandler holds the reference.
    TErrorHandler* handler;
};

// libjpeg does not expect error_exit to return, so control leaves by the jump and the waiting
// setjmp returns 1. The text is formatted first, since the method that regains control just
// returns a status.
[[noreturn]] void OnErrorExit(j_common_ptr cinfo) {
    auto* m = reinterpret_cast<TErrorMgr*>(cinfo->err);
    m->handler->Fail(cinfo);
    std::longjmp(m->jump, 1);
}

// libjpeg passes -1 for a warning and 0 or more for trace messages; the latter are dropped.
void OnEmitMessage(j_common_ptr cinfo, int level) {
    auto* m = reinterpret_cast<TErrorMgr*>(cinfo->err);
    if (level < 0) m->handler->Warn(cinfo, m->pub.msg_code);
}

// Replaces the default, which prints to stderr.
void OnOutputMessage(j_common_ptr) {}

// Stops a stream of endless scans (each a full pass over the coefficients).
void OnProgress(j_common_ptr cinfo) {
    // The cast to a decompressor is valid only after the is_decompressor test, which therefore
    // comes first.
    if (cinfo->is_decompressor && reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > kMaxScans) {
        auto* m = reinterpret_cast<TErrorMgr*>(cinfo->err);
        m->handler->FailText("Too many scans in the JPEG stream");
        // Jumps directly rather than through OnErrorExit, whose Fail would format the library's
        // current message over this text.
        std::longjmp(m->jump, 1);
    }
}

// Shared state of the decoder and the encoder.
template <typename Base, typename Info>
class TCoder : public TRefCounted<Base> {
public:
    // The libjpeg object goes first, while the handler and stream its structures lead to still
    // exist. The transfer buffer is a member and is freed after this body.
    ~TCoder() override {
        Destroy();
        ReleaseRef(fHandler);
        ReleaseRef(fStream);
    }

    // The new reference is taken before the old one is dropped, so passing the handler already
    // held cannot free it. PrepareCreate copies the pointer into the error manager, so a handler
    // set before create() is the one the coder reports to.
    TIECLStatus set_error_handler(TIEJpegErrorHandler* handler) noexcept override {
        if (!handler) return IECL_BADARG;
        handler->AddRef();
        ReleaseRef(fHandler);
        // Requires an object made by new_jpeg_error_handler; another implementation of the
        // interface would not survive this cast.
        fHandler = static_cast<TErrorHandler*>(handler);
        return IECL_OK;
    }
    // Frees the libjpeg object but keeps the handler and stream references until the destructor.
    // Calling it twice does no harm, and create() is possible again afterwards.
    TIECLStatus destroy() noexcept override {
        Destroy();
        return IECL_OK;
    }

protected:
    // Runs f with the coder's errors caught: a fatal error comes back as a
    // failure status with the abort flag set. f must hold no object with a
    // destructor across the coder calls.
    template <typename F>
    TIECLStatus Guard(F&& f) noexcept {
        // Before create() the libjpeg structure holds no usable object, so nothing may be called
        // on it.
        if (!fCreated) return IECL_FAILED;
        // Returns 0 when setting the target and 1 when a coder error jumps back. It has to be
        // here, in the frame that calls f, because that frame is still alive whenever libjpeg
        // jumps.
        if (setjmp(fErr.jump) != 0) return IECL_FAILED;
        return f();
    }
    // Refuses a second create() without a destroy() between. Without a handler from the caller it
    // makes one with no abort flag, so the callbacks can rely on a handler being there.
    bool PrepareCreate() noexcept {
        if (fCreated) return false;
        if (!fHandler) fHandler = new (std::nothrow) TErrorHandler(nullptr);
        if (!fHandler) return false;
        // Order matters: clearing after the next line would wipe err, and jpeg_std_error fills in
        // every default callback, so the three replacements have to follow it.
        std::memset(&fInfo, 0, sizeof fInfo);
        fInfo.err = jpeg_std_error(&fErr.pub);
        fErr.pub.error_exit = OnErrorExit;
        fErr.pub.emit_message = OnEmitMessage;
        fErr.pub.output_message = OnOutputMessage;
        fErr.handler = fHandler;
        return true;
    }
    void Destroy() noexcept {
        if (fCreated) jpeg_destroy(reinterpret_cast<j_common_ptr>(&fInfo));
        fCreated = false;
    }
    // Takes the stream the coder reads or writes, with its transfer buffer.
    TIECLStatus Attach(TIECLStream* s, std::int32_t bufferSize) noexcept {
        // SrcFill writes a two-byte marker into this buffer at the end of the data, so a tiny
        // buffer is refused.
        if (!s || bufferSize < 16 || !fCreated) return IECL_BADARG;
        // Left unfilled: the library reads only what the source put there,
        // and a strip of a few kilobytes then touches a page or two of it
        // instead of clearing the whole buffer for every strip.
        if (fBufferSize != bufferSize) {
            fBuffer.reset(new (std::nothrow) JOCTET[static_cast<std::size_t>(bufferSize)]);
            // A failed allocation records size 0, so the next call tries again instead of taking
            // the missing buffer for one that fits.
            fBufferSize = fBuffer ? bufferSize : 0;
            if (!fBuffer) return IECL_FAILED;
        }
        // Add before release, since the stream may be the one already held. It has to come from
        // new_stream, because it is cast to TLibStream below.
        s->AddRef();
        ReleaseRef(fStream);
        fStream = static_cast<TLibStream*>(s);
        return IECL_OK;
    }

    Info fInfo{};
    TErrorMgr fErr{};
    // An owned reference, as is fStream; the copies in fErr, fSource and fDest are borrowed from
    // these two.
    TErrorHandler* fHandler = nullptr;
    TLibStream* fStream = nullptr;
    jpeg_progress_mgr fProgress{};
    std::unique_ptr<JOCTET[]> fBuffer;
    std::int32_t fBufferSize = 0;
    // Set only once the libjpeg create call has returned, so that Guard and Destroy never touch a
    // half-made object.
    bool fCreated = false;
};

// output is true for pixels in memory (what the decoder gives and the encoder takes) and false for
// the space stored in the file. It matters for RGB alone: pixels in memory are in blue, green, red
// order.
J_COLOR_SPACE ToLibSpace(std::int32_t code, bool output) noexcept {
    switch (code) {
    case IECL_JCS_GRAY: return JCS_GRAYSCALE;
    case IECL_JCS_RGB: return output ? JCS_EXT_BGR : JCS_RGB;
    case IECL_JCS_YCBCR: return JCS_YCbCr;
    case IECL_JCS_CMYK: return JCS_CMYK;
    case IECL_JCS_YCCK: return JCS_YCCK;
    default: return JCS_UNKNOWN;
    }
}

// Meant for the space stored in a file; the blue-first pixel order has no code here and would come
// back as unknown.
std::int32_t FromLibSpace(J_COLOR_SPACE s) noexcept {
    switch (s) {
    case JCS_GRAYSCALE: return IECL_JCS_GRAY;
    case JCS_RGB: return IECL_JCS_RGB;
    case JCS_YCbCr: return IECL_JCS_YCBCR;
    case JCS_CMYK: return IECL_JCS_CMYK;
    case JCS_YCCK: return IECL_JCS_YCCK;
    default: return IECL_JCS_UNKNOWN;
    }
}

// 1 is the fast integer method and 2 the floating-point one; any other value, negative ones
// included, gives the accurate integer method.
J_DCT_METHOD ToDct(std::int32_t m) noexcept { return m == 1 ? JDCT_IFAST : m == 2 ? JDCT_FLOAT : JDCT_ISLOW; }

// ---- decoder

struct TSource {
    // First member, because the source callbacks cast cinfo->src back to TSource.
    jpeg_source_mgr pub;
    TLibStream* stream;
    JOCTET* buffer;
    std::int32_t size;
};

// last_warning() hands out libjpeg's own numbers, so the interface's constants have to match them
// or the build stops.
static_assert(JWRN_JPEG_EOF == IECL_JWRN_JPEG_EOF, "the warning code the engine looks for");
static_assert(JWRN_HIT_MARKER == IECL_JWRN_HIT_MARKER, "the warning code the engine looks for");

// Nothing to do: set_source() left the buffer empty, so the first byte wanted calls SrcFill.
void SrcInit(j_decompress_ptr) {}

// Refills the whole buffer from the stream. Read returns 0 for a failure as well as for the end,
// so a failing provider is treated like a cut stream. The result is always TRUE, which means the
// decoder never suspends to wait for input.
boolean SrcFill(j_decompress_ptr cinfo) {
    auto* s = reinterpret_cast<TSource*>(cinfo->src);
    std::int64_t n = s->stream->Read(s->buffer, s->size);
    if (n <= 0) {
        // A cut stream ends as if its end-of-image marker were there.
        WARNMS(cinfo, JWRN_JPEG_EOF);
        // The bytes FF D9 go through the normal parser, which then ends the image; rows already
        // decoded stay usable.
        s->buffer[0] = 0xFF;
        s->buffer[1] = JPEG_EOI;
        n = 2;
    }
    s->pub.next_input_byte = s->buffer;
    s->pub.bytes_in_buffer = static_cast<std::size_t>(n);
    return TRUE;
}

// Skips across refills: 5,000 bytes with 300 buffered and fills of 4,096 go in steps of 300, 4,096
// and 604. Past the end each refill still supplies two bytes, so the loop ends. A count of zero or
// less does nothing.
void SrcSkip(j_decompress_ptr cinfo, long count) {
    auto* s = reinterpret_cast<TSource*>(cinfo->src);
    while (count > 0) {
        if (s->pub.bytes_in_buffer == 0) SrcFill(cinfo);
        const long step = count < static_cast<long>(s->pub.bytes_in_buffer) ? count
                                                                            : static_cast<long>(s->pub.bytes_in_buffer);
        s->pub.next_input_byte += step;
        s->pub.bytes_in_buffer -= static_cast<std::size_t>(step);
        count -= step;
    }
}

// Bytes buffered beyond the image are not given back to the stream.
void SrcTerm(j_decompress_ptr) {}

// Call order: create, set_source, save_markers, read_header, then the output settings, start,
// read_scanlines once per row, finish. read_header resets the output settings to libjpeg's
// defaults, so choosing them earlier has no effect.
class TDecoder final : public TCoder<TIEJpegDecoder, jpeg_decompress_struct> {
public:
    TIECLStatus create() noexcept override {
        if (!PrepareCreate()) return IECL_FAILED;
        // Guard cannot serve here because it refuses until fCreated is set, yet the create call
        // itself can fail through the error exit.
        if (setjmp(fErr.jump) != 0) return IECL_FAILED;
        jpeg_create_decompress(&fInfo);
        fCreated = true;
        fProgress.progress_monitor = OnProgress;
        // Attached after the create call, which clears the structure except for a few fields such
        // as err.
        fInfo.progress = &fProgress;
        fSource.pub.init_source = SrcInit;
        fSource.pub.fill_input_buffer = SrcFill;
        fSource.pub.skip_input_data = SrcSkip;
        fSource.pub.resync_to_restart = jpeg_resync_to_restart;
        fSource.pub.term_source = SrcTerm;
        return IECL_OK;
    }
    TIECLStatus set_source(TIECLStream* stream, std::int32_t bufferSize) noexcept override {
        if (const TIECLStatus st = Attach(stream, bufferSize); st != IECL_OK) return st;
        // Counted from the stream's current position, not its start. An unknown size gives 0, and
        // the frame limit then falls back to its fixed minimum.
        fStreamBytes = static_cast<std::uint64_t>(fStream->Remaining());
        fSource.stream = fStream;
        fSource.buffer = fBuffer.get();
        fSource.size = bufferSize;
        // An empty buffer makes the library call SrcFill for its first byte and drops what a
        // former source left.
        fSource.pub.next_input_byte = nullptr;
        fSource.pub.bytes_in_buffer = 0;
        fInfo.src = &fSource.pub;
        return IECL_OK;
    }
    // With requireImage set, a stream holding only tables is a fatal error; otherwise it is
    // reported in result and the size check is skipped, as there is no frame to measure.
    TIECLStatus read_header(std::int32_t requireImage, std::int32_t* result) noexcept override {
        if (!fInfo.src) return IECL_BADARG;
        return Guard([&] {
            const int r = jpeg_read_header(&fInfo, requireImage ? TRUE : FALSE);
            if (result) *result = r;
            if (r == JPEG_HEADER_OK) {
                // Multiplied in 64 bits: 65,535 x 65,535 x 4 is about 17 billion and would wrap in
                // 32.
                const std::uint64_t bytes = std::uint64_t{fInfo.image_width} * fInfo.image_height *
                                            static_cast<std::uint64_t>(fInfo.num_components);
                // A stream of 30,000 bytes gets 67,108,864, since 30,720,000 is less. A frame of
                // 5,000 x 5,000 x 3 = 75,000,000 bytes is then refused before any row is decoded.
                const std::uint64_t cap = fStreamBytes * kDecodeRatio > kMinDecodeCap ? fStreamBytes * kDecodeRatio
                                                                                       : kMinDecodeCap;
                if (bytes > cap) {
                    fHandler->FailText("JPEG image too large for its stream");
                    return IECL_FAILED;
                }
            }
            return IECL_OK;
        });
    }
    // Accepts the application markers 0xE0 to 0xEF and the comment marker. A negative length
    // becomes 0, which turns saving off for that code. Has to precede read_header, which collects
    // the markers.
    TIECLStatus save_markers(std::int32_t code, std::int32_t maxLength) noexcept override {
        if (code < 0xE0 && code != JPEG_COM) return IECL_BADARG;
        if (code > 0xEF && code != JPEG_COM) return IECL_BADARG;
        return Guard([&] {
            jpeg_save_markers(&fInfo, code, static_cast<unsigned>(maxLength < 0 ? 0 : maxLength));
            return IECL_OK;
        });
    }
    TIECLStatus density(std::int32_t* unit, std::int32_t* x, std::int32_t* y) noexcept override {
        if (!fCreated) return IECL_FAILED;
        if (unit) *unit = fInfo.density_unit;
        if (x) *x = fInfo.X_density;
        if (y) *y = fInfo.Y_density;
        return IECL_OK;
    }
    // Null when nothing was saved. The list belongs to libjpeg and is freed by finish() and
    // destroy(), so copy what is needed before that.
    TIECLStatus first_marker(const TIEJpegMarkerRef** marker) noexcept override {
        if (!marker || !fCreated) return IECL_BADARG;
        *marker = reinterpret_cast<const TIEJpegMarkerRef*>(fInfo.marker_list);
        return IECL_OK;
    }
    // The opaque reference is libjpeg's own list node. length is the number of bytes kept, which
    // is less than the marker had in the file if save_markers cut it. next is null at the end of
    // the list.
    TIECLStatus marker(const TIEJpegMarkerRef* marker, std::int32_t* code, const std::uint8_t** data,
                       std::int32_t* length, const TIEJpegMarkerRef** next) noexcept override {
        if (!marker) return IECL_BADARG;
        const auto* m = reinterpret_cast<const jpeg_marker_struct*>(marker);
        if (code) *code = m->marker;
        if (data) *data = m->data;
        if (length) *length = static_cast<std::int32_t>(m->data_length);
        if (next) *next = reinterpret_cast<const TIEJpegMarkerRef*>(m->next);
        return IECL_OK;
    }
    TIECLStatus jpeg_color_space(std::int32_t* space) noexcept override {
        if (!space || !fCreated) return IECL_BADARG;
        *space = FromLibSpace(fInfo.jpeg_color_space);
        return IECL_OK;
    }
    // Unknown means no conversion: rows come out in the space stored in the file. RGB gives blue
    // first.
    TIECLStatus set_out_color_space(std::int32_t space) noexcept override {
        if (!fCreated) return IECL_FAILED;
        if (space == IECL_JCS_UNKNOWN)
            fInfo.out_color_space = fInfo.jpeg_color_space;
        else
            fInfo.out_color_space = ToLibSpace(space, true);
        return IECL_OK;
    }
    TIECLStatus set_dct_method(std::int32_t method) noexcept override {
        if (!fCreated) return IECL_FAILED;
        fInfo.dct_method = ToDct(method);
        return IECL_OK;
    }
    TIECLStatus progressive(std::int32_t* flag) noexcept override {
        if (!flag || !fCreated) return IECL_BADARG;
        *flag = fInfo.progressive_mode ? 1 : 0;
        return IECL_OK;
    }
    // The size stored in the file; output_size() has the size after scaling, once start() has run.
    TIECLStatus image_size(std::int32_t* width, std::int32_t* height) noexcept override {
        if (!fCreated) return IECL_FAILED;
        if (width) *width = static_cast<std::int32_t>(fInfo.image_width);
        if (height) *height = static_cast<std::int32_t>(fInfo.image_height);
        return IECL_OK;
    }
    // Takes effect at start(). libjpeg rounds the scaled size up: 1,001 pixels at 1/2 give 501.
    TIECLStatus set_scale(std::int32_t num, std::int32_t denom) noexcept override {
        if (!fCreated || num < 1 || denom < 1) return IECL_BADARG;
        fInfo.scale_num = static_cast<unsigned>(num);
        fInfo.scale_denom = static_cast<unsigned>(denom);
        return IECL_OK;
    }
    // For a file with several scans libjpeg reads them all here, so this is where the scan limit
    // in OnProgress usually strikes.
    TIECLStatus start(std::int32_t* ok) noexcept override {
        return Guard([&] {
            const boolean r = jpeg_start_decompress(&fInfo);
            if (ok) *ok = r ? 1 : 0;
            return IECL_OK;
        });
    }
    TIECLStatus output_size(std::int32_t* width, std::int32_t* height, std::int32_t* components) noexcept override {
        if (!fCreated) return IECL_FAILED;
        if (width) *width = static_cast<std::int32_t>(fInfo.output_width);
        if (height) *height = static_cast<std::int32_t>(fInfo.output_height);
        if (components) *components = fInfo.out_color_components;
        return IECL_OK;
    }
    // The number of rows delivered so far, which is also the index of the next one.
    TIECLStatus output_scanline(std::int32_t* line) noexcept override {
        if (!line || !fCreated) return IECL_BADARG;
        *line = static_cast<std::int32_t>(fInfo.output_scanline);
        return IECL_OK;
    }
    // One row per call. row needs output width times components bytes, as output_size() reports
    // them: 800 pixels of 3 components take 2,400.
    TIECLStatus read_scanlines(std::uint8_t* row, std::int32_t count, std::int32_t* read) noexcept override {
        if (!row || count != 1) return IECL_BADARG;
        return Guard([&] {
            JSAMPROW rows[1] = {row};
            const JDIMENSION n = jpeg_read_scanlines(&fInfo, rows, 1);
            if (read) *read = static_cast<std::int32_t>(n);
            return IECL_OK;
        });
    }
    // jpeg_finish_decompress treats unread rows as a fatal error, hence the two ways out. Both
    // release the image's memory but keep the object.
    TIECLStatus finish() noexcept override {
        return Guard([&] {
            // A caller that wanted fewer rows than the image has ends the
            // decoding without reading the rest.
            if (fInfo.output_scanline < fInfo.output_height)
                jpeg_abort_decompress(&fInfo);
            else
                jpeg_finish_decompress(&fInfo);
            return IECL_OK;
        });
    }

private:
    // fInfo.src points into this member, so it has to live as long as the libjpeg object.
    TSource fSource{};
    std::uint64_t fStreamBytes = 0;
};

// ---- encoder

struct TDest {
    // First member, because the destination callbacks cast cinfo->dest back to TDest.
    jpeg_destination_mgr pub;
    TLibStream* stream;
    JOCTET* buffer;
    std::int32_t size;
};

// Marks the whole buffer as free. libjpeg calls it when compression starts, and DestEmpty calls it
// after each full buffer.
void DestInit(j_compress_ptr cinfo) {
    auto* d = reinterpret_cast<TDest*>(cinfo->dest);
    d->pub.next_output_byte = d->buffer;
    d->pub.free_in_buffer = static_cast<std::size_t>(d->size);
}

// Write returns 0 on failure, so both a failed and a short write become a fatal error, and ERREXIT
// does not return. An empty flush writes nothing.
void DestFlush(j_compress_ptr cinfo, std::size_t n) {
    auto* d = reinterpret_cast<TDest*>(cinfo->dest);
    if (n > 0 && d->stream->Write(d->buffer, static_cast<std::int32_t>(n)) != static_cast<std::int64_t>(n))
        ERREXIT(cinfo, JERR_FILE_WRITE);
}

// Writes the full size and ignores free_in_buffer, which libjpeg does not keep up to date when it
// calls this.
boolean DestEmpty(j_compress_ptr cinfo) {
    auto* d = reinterpret_cast<TDest*>(cinfo->dest);
    DestFlush(cinfo, static_cast<std::size_t>(d->size));
    DestInit(cinfo);
    return TRUE;
}

// Writes the part in use: a buffer of 65,536 with 60,000 free leaves 5,536 bytes.
void DestTerm(j_compress_ptr cinfo) {
    auto* d = reinterpret_cast<TDest*>(cinfo->dest);
    DestFlush(cinfo, static_cast<std::size_t>(d->size) - d->pub.free_in_buffer);
}

// Call order: create, set_destination, set_size and set_input, set_defaults, the other settings,
// start, write_marker, write_scanlines once per row, finish. The settings go straight into
// libjpeg's structure, so a later call can overwrite an earlier one.
class TEncoder final : public TCoder<TIEJpegEncoder, jpeg_compress_struct> {
public:
    TIECLStatus create() noexcept override {
        if (!PrepareCreate()) return IECL_FAILED;
        if (setjmp(fErr.jump) != 0) return IECL_FAILED;
        jpeg_create_compress(&fInfo);
        fCreated = true;
        fDest.pub.init_destination = DestInit;
        fDest.pub.empty_output_buffer = DestEmpty;
        fDest.pub.term_destination = DestTerm;
        return IECL_OK;
    }
    TIECLStatus set_destination(TIECLStream* stream, std::int32_t bufferSize) noexcept override {
        if (const TIECLStatus st = Attach(stream, bufferSize); st != IECL_OK) return st;
        fDest.stream = fStream;
        fDest.buffer = fBuffer.get();
        fDest.size = bufferSize;
        fInfo.dest = &fDest.pub;
        return IECL_OK;
    }
    TIECLStatus set_size(std::int32_t width, std::int32_t height) noexcept override {
        if (!fCreated || width < 1 || height < 1) return IECL_BADARG;
        fInfo.image_width = static_cast<JDIMENSION>(width);
        fInfo.image_height = static_cast<JDIMENSION>(height);
        return IECL_OK;
    }
    // The space describes the rows passed in, with RGB meaning blue first. libjpeg checks at
    // start() that it agrees with the number of components.
    TIECLStatus set_input(std::int32_t colorSpace, std::int32_t components) noexcept override {
        if (!fCreated || components < 1 || components > 4) return IECL_BADARG;
        fInfo.in_color_space = ToLibSpace(colorSpace, true);
        fInfo.input_components = components;
        return IECL_OK;
    }
    // Needs set_input first, as the stored colour space is derived from the input space. It also
    // resets quality, density, DCT method, smoothing and Huffman choice, so those have to be set
    // afterwards.
    TIECLStatus set_defaults() noexcept override {
        return Guard([&] {
            jpeg_set_defaults(&fInfo);
            return IECL_OK;
        });
    }
    // Also resets the sampling factors, the component count and the Adobe marker flag, so
    // set_sampling and set_cmyk_marker come after it.
    TIECLStatus set_color_space(std::int32_t stored) noexcept override {
        return Guard([&] {
            jpeg_set_colorspace(&fInfo, ToLibSpace(stored, false));
            return IECL_OK;
        });
    }
    TIECLStatus set_density(std::int32_t unit, std::uint16_t x, std::uint16_t y) noexcept override {
        if (!fCreated) return IECL_FAILED;
        fInfo.density_unit = static_cast<UINT8>(unit);
        fInfo.X_density = x;
        fInfo.Y_density = y;
        return IECL_OK;
    }
    TIECLStatus set_dct_method(std::int32_t method) noexcept override {
        if (!fCreated) return IECL_FAILED;
        fInfo.dct_method = ToDct(method);
        return IECL_OK;
    }
    // Optimal tables need a pass over the whole image first, so libjpeg holds its coefficients in
    // memory and writes most of the data in finish().
    TIECLStatus set_optimal_huffman(std::int32_t flag) noexcept override {
        if (!fCreated) return IECL_FAILED;
        fInfo.optimize_coding = flag ? TRUE : FALSE;
        return IECL_OK;
    }
    // Clamped to 0 to 100: -5 becomes 0 and 140 becomes 100.
    TIECLStatus set_smoothing(std::int32_t factor) noexcept override {
        if (!fCreated) return IECL_FAILED;
        fInfo.smoothing_factor = factor < 0 ? 0 : factor > 100 ? 100 : factor;
        return IECL_OK;
    }
    // forceBaseline limits the quantization values to 255, which baseline decoders need at low
    // qualities.
    TIECLStatus set_quality(std::int32_t quality, std::int32_t forceBaseline) noexcept override {
        return Guard([&] {
            jpeg_set_quality(&fInfo, quality, forceBaseline ? TRUE : FALSE);
            return IECL_OK;
        });
    }
    // The component test also covers order: num_components is 0 until set_defaults has run, so an
    // early call is refused before it touches comp_info, which is still unallocated.
    TIECLStatus set_sampling(std::int32_t component, std::int32_t h, std::int32_t v) noexcept override {
        if (!fCreated || component < 0 || component >= fInfo.num_components || h < 1 || h > 4 || v < 1 || v > 4)
            return IECL_BADARG;
        fInfo.comp_info[component].h_samp_factor = h;
        fInfo.comp_info[component].v_samp_factor = v;
        return IECL_OK;
    }
    TIECLStatus set_cmyk_marker(std::int32_t flag) noexcept override {
        if (!fCreated) return IECL_FAILED;
        fInfo.write_Adobe_marker = flag ? TRUE : FALSE;
        return IECL_OK;
    }
    // Builds the scan script from the stored colour space and component count, so it belongs after
    // set_color_space.
    TIECLStatus set_progression() noexcept override {
        return Guard([&] {
            jpeg_simple_progression(&fInfo);
            return IECL_OK;
        });
    }
    TIECLStatus start(std::int32_t writeAllTables) noexcept override {
        if (!fInfo.dest) return IECL_BADARG;
        return Guard([&] {
            jpeg_start_compress(&fInfo, writeAllTables ? TRUE : FALSE);
            return IECL_OK;
        });
    }
    TIECLStatus write_marker(std::int32_t code, const std::uint8_t* data, std::int32_t length) noexcept override {
        // A marker's 16-bit length field counts its own two bytes, which leaves 65,535 - 2 =
        // 65,533 for data. libjpeg accepts markers only between start() and the first row.
        if (length < 0 || length > 65533 || (length > 0 && !data)) return IECL_BADARG;
        return Guard([&] {
            jpeg_write_marker(&fInfo, code, data, static_cast<unsigned>(length));
            return IECL_OK;
        });
    }
    TIECLStatus next_scanline(std::int32_t* line) noexcept override {
        if (!line || !fCreated) return IECL_BADARG;
        *line = static_cast<std::int32_t>(fInfo.next_scanline);
        return IECL_OK;
    }
    TIECLStatus write_scanlines(const std::uint8_t* row, std::int32_t count, std::int32_t* written) noexcept override {
        if (!row || count != 1) return IECL_BADARG;
        return Guard([&] {
            // libjpeg's row type is not const, but the compressor only reads the rows. row needs
            // image width times input components bytes.
            JSAMPROW rows[1] = {const_cast<JSAMPROW>(row)};
            const JDIMENSION n = jpeg_write_scanlines(&fInfo, rows, 1);
            if (written) *written = static_cast<std::int32_t>(n);
            return IECL_OK;
        });
    }
    // Writes out what is still buffered through DestTerm. libjpeg fails here if fewer rows were
    // written than set_size announced.
    TIECLStatus finish() noexcept override {
        return Guard([&] {
            jpeg_finish_compress(&fInfo);
            return IECL_OK;
        });
    }

private:
    TDest fDest{};
};

// ---- root

template <typename T, typename Out>
TIECLStatus Make(Out** out, T* made) noexcept {
    // On failure the caller's pointer is left as it was. On success the object's initial reference
    // passes to the caller, who has to release it.
    if (!made) return IECL_FAILED;
    *out = made;
    return IECL_OK;
}

// Has no fields beyond the reference count, so threads can share one object and make their own
// coders from it.
class TCodecLib final : public TRefCounted<TIECodecLib> {
public:
    TIECLStatus info(std::int32_t selector, const char** text) noexcept override {
        if (!text) return IECL_BADARG;
        if (selector != IECL_INFO_VERSION) return IECL_BADARG;
        *text = IECL_VERSION_TEXT;
        return IECL_OK;
    }
    TIECLStatus new_stream(DUVEredidOvarozIveduzOvudovod* provider, TIECLStream** out) noexcept override {
        // The provider is tested here because the TLibStream constructor adds a reference to it at
        // once.
        if (!provider || !out) return IECL_BADARG;
        return Make(out, new (std::nothrow) TLibStream(provider));
    }
    TIECLStatus new_jpeg_error_handler(bool* aborting, TIEJpegErrorHandler** out) noexcept override {
        if (!out) return IECL_BADARG;
        return Make(out, new (std::nothrow) TErrorHandler(aborting));
    }
    TIECLStatus new_jpeg_decoder(TIEJpegDecoder** out) noexcept override {
        if (!out) return IECL_BADARG;
        return Make(out, new (std::nothrow) TDecoder());
    }
    TIECLStatus new_jpeg_encoder(TIEJpegEncoder** out) noexcept override {
        if (!out) return IECL_BADARG;
        return Make(out, new (std::nothrow) TEncoder());
    }
    TIECLStatus new_png_decoder(void* errorContext, TIEPngMessageFunc error, TIEPngMessageFunc warning,
                                TIEPngDecoder** out) noexcept override {
        return plugin::NewPngDecoder(errorContext, error, warning, out);
    }
    TIECLStatus new_png_encoder(void* errorContext, TIEPngMessageFunc error, TIEPngMessageFunc warning,
                                TIEPngEncoder** out) noexcept override {
        return plugin::NewPngEncoder(errorContext, error, warning, out);
    }
    TIECLStatus png_io_context(void* rawHandle, void** context) noexcept override {
        return plugin::PngIoContext(rawHandle, context);
    }
    TIECLStatus png_error_context(void* rawHandle, void** context) noexcept override {
        return plugin::PngErrorContext(rawHandle, context);
    }
    TIECLStatus png_sig_cmp(const std::uint8_t* bytes, std::int32_t start, std::int32_t count,
                            std::int32_t* result) noexcept override {
        static constexpr std::uint8_t kSig[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
        if (!result || (count > 0 && !bytes) || start < 0 || count < 0) return IECL_BADARG;
        if (start > 7 || count == 0) {
            *result = 0;
            return IECL_OK;
        }
        // start applies to both the caller's bytes and the signature, and n keeps the comparison
        // within its eight bytes: start 4 with count 10 compares 4 bytes, at 4 to 7.
        const std::int32_t n = count > 8 - start ? 8 - start : count;
        *result = std::memcmp(bytes + start, kSig + start, static_cast<std::size_t>(n)) == 0 ? 0 : 1;
        return IECL_OK;
    }
    TIECLStatus new_png_text_list(std::int32_t count, TIEPngTextList** out) noexcept override {
        return plugin::NewPngTextList(count, out);
    }
    TIECLStatus new_j2000_decoder(TIEJ2000Decoder** out) noexcept override { return plugin::NewJ2000Decoder(out); }
    TIECLStatus new_j2000_encoder(TIEJ2000Encoder** out) noexcept override { return plugin::NewJ2000Encoder(out); }
    TIECLStatus new_j2000_image(std::int32_t width, std::int32_t height, std::int32_t color, std::int32_t bits,
                                std::int32_t alpha, std::int32_t subsamplingH, std::int32_t subsamplingV,
                                std::int32_t tileWidth, std::int32_t tileHeight, TIEJ2000Image** out) noexcept override {
        return plugin::NewJ2000Image(width, height, color, bits, alpha, subsamplingH, subsamplingV, tileWidth,
                                     tileHeight, out);
    }
};

}  // namespace
}  // namespace ie

// C linkage and default visibility keep the name plain and exported, so it can be looked up at run
// time. *out becomes null when memory runs out; otherwise the caller owns the one reference.
extern "C" __attribute__((visibility("default"))) void iev_IECodecLib_create(ie::TIECodecLib** out) {
    if (!out) return;
    *out = new (std::nothrow) ie::TCodecLib();
}
