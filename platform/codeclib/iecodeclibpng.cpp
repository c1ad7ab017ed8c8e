// The plugin's PNG decoder, encoder and text list on libpng. libpng's fatal
// errors call the caller's error function, then longjmp back to the method
// that called into the coder (Guard) and never further: the method returns
// a failure status.
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include <png.h>

#include "platform/codeclib/iecodeclibparts.h"

namespace ie::plugin {

namespace {

// libpng sets aside a chunk's whole declared length before reading it, and
// its own chunk limit does not cover text chunks: a file of a hundred bytes
// declaring a 2 GB text chunk took 2 GB. No block libpng needs for a page
// the engine accepts comes near this; a refused ancillary chunk is skipped
// with a warning, anything else fails the read with libpng's reason.
constexpr png_alloc_size_t kMaxLibAlloc = png_alloc_size_t{256} << 20;

// A null return sends libpng down its own out-of-memory path. A request for exactly 268435456
// bytes still passes and one byte more is refused. The block comes from malloc, so it has to go
// back through FreeAlloc. Only the decoder installs this pair.
png_voidp CappedAlloc(png_structp, png_alloc_size_t size) { return size > kMaxLibAlloc ? nullptr : std::malloc(size); }
void FreeAlloc(png_structp, png_voidp p) { std::free(p); }

// A tEXt or zTXt chunk's Latin-1 text in UTF-8, as the engine keeps texts.
std::string Latin1ToUtf8(const char* text) {
    std::string out;
    // Stops at the first zero byte, so the input must be terminated; an empty text gives an empty
    // string.
    for (const char* c = text; *c; ++c) {
        const auto b = static_cast<unsigned char>(*c);
        if (b < 0x80) {
            out += static_cast<char>(b);
        } else {
            // Latin-1 byte values are the Unicode code points themselves, so two UTF-8 bytes are
            // enough for the upper half. For example 0xE9 gives 0xC0 | 3 = 0xC3, then 0x80 | 0x29
            // = 0xA9.
            out += static_cast<char>(0xC0 | (b >> 6));
            out += static_cast<char>(0x80 | (b & 0x3F));
        }
    }
    return out;
}

// A list of key and text pairs whose length is fixed at construction. set replaces entries in
// place, and entries not yet set read back as empty strings.
class TPngTextList final : public TRefCounted<TIEPngTextList> {
public:
    explicit TPngTextList(std::size_t count) : fEntries(count) {}

    TIECLStatus count(std::int32_t* n) noexcept override {
        if (!n) return IECL_BADARG;
        *n = static_cast<std::int32_t>(fEntries.size());
        return IECL_OK;
    }
    TIECLStatus set(std::int32_t index, const char* key, const char* text) noexcept override {
        if (index < 0 || static_cast<std::size_t>(index) >= fEntries.size()) return IECL_BADARG;
        try {
            // Both strings are built in a temporary pair and then moved in, so running out of
            // memory leaves the old entry as it was. A null key or text is stored as an empty
            // string.
            fEntries[static_cast<std::size_t>(index)] = {key ? key : "", text ? text : ""};
        } catch (const std::bad_alloc&) {
            return IECL_FAILED;
        }
        return IECL_OK;
    }
    // The pointers handed out belong to the list's own strings. They hold until the same index is
    // set again or the list is destroyed, so a caller that needs them longer must copy.
    TIECLStatus get(std::int32_t index, const char** key, const char** text) noexcept override {
        if (!key || !text || index < 0 || static_cast<std::size_t>(index) >= fEntries.size()) return IECL_BADARG;
        *key = fEntries[static_cast<std::size_t>(index)].first.c_str();
        *text = fEntries[static_cast<std::size_t>(index)].second.c_str();
        return IECL_OK;
    }

private:
    std::vector<std::pair<std::string, std::string>> fEntries;
};

// What the decoder and the encoder share: the libpng structures, the
// caller's contexts and message functions, and the guard around every call
// into libpng.
class TPngShared {
public:
    TPngShared(void* errorContext, TIEPngMessageFunc error, TIEPngMessageFunc warning) noexcept
        : fErrorContext(errorContext), fError(error), fWarning(warning) {}

    // One context serves both message functions; reads and writes have their own in fIoContext.
    void* fErrorContext;
    TIEPngMessageFunc fError, fWarning;
    void* fIoContext = nullptr;
    // Either pointer stays null when libpng could not create its structure. Guard then refuses
    // every call, so methods that go through it need no null check of their own.
    png_structp fPng = nullptr;
    png_infop fInfo = nullptr;

    // The error pointer is stored as a TPngShared*, and a void* must be cast back to exactly the
    // type it came from. Both constructors therefore convert before they hand it to libpng.
    static TPngShared* Of(png_const_structrp png) noexcept { return static_cast<TPngShared*>(png_get_error_ptr(png)); }
    bool fQuiet = false;  // errors end the call without a report

    static void OnError(png_structp png, png_const_charp text) {
        TPngShared* self = Of(png);
        // The report has to come before the jump, since nothing after png_longjmp runs. The text
        // is passed on as libpng gave it.
        if (self && self->fError && !self->fQuiet) self->fError(self->fErrorContext, text);
        png_longjmp(png, 1);
    }
    // Returns normally, so libpng carries on after a warning. fQuiet silences errors only;
    // warnings still reach the caller.
    static void OnWarning(png_structp png, png_const_charp text) {
        TPngShared* self = Of(png);
        if (self && self->fWarning) self->fWarning(self->fErrorContext, text);
    }

    // Runs f with libpng's errors caught: a fatal one comes back as a failure
    // status. f must hold no object with a destructor across libpng calls.
    template <typename F>
    TIECLStatus Guard(F&& f) noexcept {
        // Without both structures there is no jump buffer to set and nothing to work on.
        if (!fPng || !fInfo) return IECL_FAILED;
        // setjmp returns 0 when the jump point is set and 1 when OnError jumps back here. It is
        // set anew for each call because the saved frame must still be active at the jump; one
        // left from an earlier method would point to a frame that has ended.
        if (setjmp(png_jmpbuf(fPng)) != 0) return IECL_FAILED;
        f();
        return IECL_OK;
    }
};

// Decodes one PNG from the caller's read function. The order is set_read, read_info, then the
// header queries and transforms, update_info, read_rows and finally read_end. Pointers from
// palette, trns, iccp and exif refer to libpng's own storage and do not outlive the decoder,
// whereas texts makes a separate list.
class TPngDecoder final : public TRefCounted<TIEPngDecoder>, TPngShared {
public:
    TPngDecoder(void* errorContext, TIEPngMessageFunc error, TIEPngMessageFunc warning) noexcept
        : TPngShared(errorContext, error, warning) {
        // The class has two bases, so the TPngShared part may lie at another address than the
        // object itself; the cast hands libpng the address that Of expects. CappedAlloc is given
        // at creation so that it governs the structure's later allocations too.
        fPng = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, static_cast<TPngShared*>(this), &OnError, &OnWarning,
                                        nullptr, &CappedAlloc, &FreeAlloc);
        if (fPng) fInfo = png_create_info_struct(fPng);
    }
    ~TPngDecoder() override {
        // libpng frees the info structure along with the read structure, and with it the palette,
        // profile and other data whose addresses were given out.
        if (fPng) png_destroy_read_struct(&fPng, fInfo ? &fInfo : nullptr, nullptr);
    }

    // A constructor cannot return a status, so this is how a caller learns whether libpng's
    // structures exist. The call itself succeeds even when the answer is 0.
    TIECLStatus created(std::int32_t* ok) noexcept override {
        if (!ok) return IECL_BADARG;
        *ok = fPng && fInfo ? 1 : 0;
        return IECL_OK;
    }
    TIECLStatus set_read(void* context, TIEPngReadFunc read) noexcept override {
        if (!read) return IECL_BADARG;
        fIoContext = context;
        fRead = read;
        // The io pointer goes in as a TPngShared*, the same form the encoder uses, so PngIoContext
        // can read it without knowing which coder owns it.
        return Guard([&] { png_set_read_fn(fPng, static_cast<TPngShared*>(this), &OnRead); });
    }
    TIECLStatus read_info() noexcept override {
        // Reads the chunks up to the start of the pixel data. The queries below draw on what this
        // stores in fInfo.
        return Guard([&] { png_read_info(fPng, fInfo); });
    }
    TIECLStatus header(std::int32_t* width, std::int32_t* height, std::int32_t* depth, std::int32_t* colorType,
                       std::int32_t* interlace, std::int32_t* compression, std::int32_t* filter) noexcept override {
        if (!width || !height || !depth || !colorType || !interlace || !compression || !filter) return IECL_BADARG;
        return Guard([&] {
            png_uint_32 w = 0, h = 0;
            int d = 0, c = 0, i = 0, z = 0, f = 0;
            png_get_IHDR(fPng, fInfo, &w, &h, &d, &c, &i, &z, &f);
            // libpng holds both below 2^31.
            *width = static_cast<std::int32_t>(w);
            *height = static_cast<std::int32_t>(h);
            *depth = d;
            *colorType = c;
            *interlace = i;
            *compression = z;
            *filter = f;
        });
    }
    // Copies the texts libpng has gathered so far into a new list for the caller. Called after
    // read_end it also includes those that follow the pixels. With no texts the result is an empty
    // list and a count of 0, not a failure.
    TIECLStatus texts(std::int32_t* count, TIEPngTextList** list) noexcept override {
        if (!count || !list) return IECL_BADARG;
        *count = 0;
        *list = nullptr;
        png_textp text = nullptr;
        int n = 0;
        if (Guard([&] { n = png_get_text(fPng, fInfo, &text, nullptr); }) != IECL_OK) return IECL_FAILED;
        TPngTextList* made = nullptr;
        try {
            made = new TPngTextList(static_cast<std::size_t>(n > 0 ? n : 0));
        } catch (const std::bad_alloc&) {
            return IECL_FAILED;
        }
        for (int i = 0; i < n; ++i) {
            // tEXt and zTXt hold Latin-1 and need converting. The iTXt kinds are UTF-8 by
            // definition and must go through unchanged, or their multibyte characters would be
            // encoded twice.
            const bool latin1 =
                text[i].compression == PNG_TEXT_COMPRESSION_NONE || text[i].compression == PNG_TEXT_COMPRESSION_zTXt;
            // Starts as a failure so that a bad_alloc from the conversion, swallowed by the empty
            // handler, is still seen by the check below.
            TIECLStatus status = IECL_FAILED;
            try {
                status = latin1 && text[i].text ? made->set(i, text[i].key, Latin1ToUtf8(text[i].text).c_str())
                                                : made->set(i, text[i].key, text[i].text);
            } catch (const std::bad_alloc&) {
            }
            if (status != IECL_OK) {
                // The list has not been handed out yet, so its reference is dropped here; count
                // and list keep the 0 and null set at the start.
                made->Release();
                return IECL_FAILED;
            }
        }
        *count = n;
        *list = made;
        return IECL_OK;
    }
    // Gives the bKGD colour as 8-bit values whatever the image's depth. present turns 1 only after
    // all three are written, so a missing chunk or a bad palette index returns success with
    // present at 0.
    TIECLStatus background(std::int32_t* present, std::uint16_t* r, std::uint16_t* g,
                           std::uint16_t* b) noexcept override {
        if (!present || !r || !g || !b) return IECL_BADARG;
        *present = 0;
        return Guard([&] {
            png_color_16p bg = nullptr;
            if (!png_get_bKGD(fPng, fInfo, &bg) || !bg) return;
            const int depth = png_get_bit_depth(fPng, fInfo), type = png_get_color_type(fPng, fInfo);
            const auto scale = [depth](unsigned v) -> std::uint16_t {
                // Rounds to the nearest value: 32768 gives (8355840 + 32767) / 65535 = 128, where
                // plain truncation would give 127. The product stays well within 32 bits.
                if (depth == 16) return static_cast<std::uint16_t>((v * 255u + 32767u) / 65535u);
                const unsigned top = (1u << depth) - 1;
                // Stretches the sample's full range to 0..255: at depth 4 top is 15, so 7 becomes
                // 7 * 255 / 15 = 119. A value above top is held at 255, and a depth of 0 gives 0
                // instead of a division by zero.
                return static_cast<std::uint16_t>(top ? (v > top ? 255 : v * 255u / top) : 0);
            };
            // Palette images must be tested first, because their type also has the colour bit set
            // and would otherwise land in the RGB branch. Gray with alpha lacks that bit and takes
            // the gray branch.
            if (type == PNG_COLOR_TYPE_PALETTE) {
                png_colorp palette = nullptr;
                int n = 0;
                // The index comes from the file and is checked against the palette's real length
                // before it is used.
                if (!png_get_PLTE(fPng, fInfo, &palette, &n) || bg->index >= n) return;
                *r = palette[bg->index].red;
                *g = palette[bg->index].green;
                *b = palette[bg->index].blue;
            } else if ((type & PNG_COLOR_MASK_COLOR) == 0) {
                *r = *g = *b = scale(bg->gray);
            } else {
                *r = scale(bg->red);
                *g = scale(bg->green);
                *b = scale(bg->blue);
            }
            *present = 1;
        });
    }
    // Only registers the change; it takes effect with update_info, so calls belong between
    // read_info and that. An unknown transform is ignored and still reports success.
    TIECLStatus set_transform(std::int32_t transform, std::int32_t) noexcept override {
        return Guard([&] {
            switch (transform) {
                case IECL_PNG_EXPAND:
                    // The two kinds need different calls: indices become RGB, while gray below 8
                    // bits is widened to 8. The type is known only once read_info has run.
                    if (png_get_color_type(fPng, fInfo) == PNG_COLOR_TYPE_PALETTE)
                        png_set_palette_to_rgb(fPng);
                    else
                        png_set_expand_gray_1_2_4_to_8(fPng);
                    break;
                case IECL_PNG_SCALE_16:
                    png_set_read_user_transform_fn(fPng, &Narrow16);
                    // Tells libpng that the rows will come out with 8-bit samples, so the row size
                    // worked out in update_info matches what Narrow16 leaves. The 0 keeps the
                    // channel count unchanged.
                    png_set_user_transform_info(fPng, nullptr, 8, 0);
                    break;
                case IECL_PNG_PACKING: png_set_packing(fPng); break;
                case IECL_PNG_GRAY_TO_RGB: png_set_gray_to_rgb(fPng); break;
                case IECL_PNG_BGR: png_set_bgr(fPng); break;
                case IECL_PNG_SWAP: png_set_swap(fPng); break;
                case IECL_PNG_TRNS_TO_ALPHA:
                    if (png_get_valid(fPng, fInfo, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(fPng);
                    break;
                default: break;
            }
        });
    }
    // Gives 7 passes for an interlaced image and 1 otherwise; the caller goes through all the rows
    // once per pass. It must come before update_info.
    TIECLStatus set_interlace_handling(std::int32_t* passes) noexcept override {
        if (!passes) return IECL_BADARG;
        return Guard([&] { *passes = png_set_interlace_handling(fPng); });
    }
    // Applies the registered transforms to the info structure. From here on channels reports the
    // output rows, not the file's layout.
    TIECLStatus update_info() noexcept override {
        return Guard([&] { png_read_update_info(fPng, fInfo); });
    }
    // Without a pHYs chunk all three values stay 0 and the call still succeeds. Densities beyond
    // the signed 32-bit range are held at its maximum so they cannot turn negative.
    TIECLStatus pixels_per_unit(std::int32_t* x, std::int32_t* y, std::int32_t* unit) noexcept override {
        if (!x || !y || !unit) return IECL_BADARG;
        *x = *y = *unit = 0;
        return Guard([&] {
            png_uint_32 px = 0, py = 0;
            int u = 0;
            if (!png_get_pHYs(fPng, fInfo, &px, &py, &u)) return;
            *x = static_cast<std::int32_t>(px > 0x7FFFFFFF ? 0x7FFFFFFF : px);
            *y = static_cast<std::int32_t>(py > 0x7FFFFFFF ? 0x7FFFFFFF : py);
            *unit = u;
        });
    }
    TIECLStatus palette(const std::uint8_t** rgb, std::int32_t* count) noexcept override {
        if (!rgb || !count) return IECL_BADARG;
        *rgb = nullptr;
        *count = 0;
        return Guard([&] {
            png_colorp p = nullptr;
            int n = 0;
            if (!png_get_PLTE(fPng, fInfo, &p, &n)) return;
            // The cast to plain bytes relies on entries packed as red, green, blue with no
            // padding, so that count colours take exactly 3 * count bytes.
            static_assert(sizeof(png_color) == 3);
            *rgb = reinterpret_cast<const std::uint8_t*>(p);
            *count = n;
        });
    }
    TIECLStatus interlace_type(std::int32_t* type) noexcept override {
        if (!type) return IECL_BADARG;
        return Guard([&] { *type = png_get_interlace_type(fPng, fInfo); });
    }
    TIECLStatus channels(std::int32_t* n) noexcept override {
        if (!n) return IECL_BADARG;
        return Guard([&] { *n = png_get_channels(fPng, fInfo); });
    }
    // rows must be given, while display may be null. The row buffers are not measured here: each
    // must hold a full row as it stands after update_info.
    TIECLStatus read_rows(std::uint8_t** rows, std::uint8_t** display, std::int32_t count) noexcept override {
        if (!rows || count < 0) return IECL_BADARG;
        return Guard([&] { png_read_rows(fPng, rows, display, static_cast<png_uint_32>(count)); });
    }
    TIECLStatus read_end() noexcept override {
        // The chunks after the pixels join those before them: a writer may
        // put its text, EXIF and XMP there.
        return Guard([&] { png_read_end(fPng, fInfo); });
    }
    // For palette images alpha points to one opacity per entry, count in all. The colour values
    // are passed on at the file's own sample depth, unlike those of background, which are scaled
    // to 8 bits. Without the chunk everything stays null or 0.
    TIECLStatus trns(const std::uint8_t** alpha, std::int32_t* count, std::uint16_t* gray, std::uint16_t* r,
                     std::uint16_t* g, std::uint16_t* b) noexcept override {
        if (!alpha || !count || !gray || !r || !g || !b) return IECL_BADARG;
        *alpha = nullptr;
        *count = 0;
        *gray = *r = *g = *b = 0;
        return Guard([&] {
            png_bytep a = nullptr;
            int n = 0;
            png_color_16p c = nullptr;
            if (!png_get_tRNS(fPng, fInfo, &a, &n, &c)) return;
            *alpha = a;
            *count = n;
            if (c) {
                *gray = c->gray;
                *r = c->red;
                *g = c->green;
                *b = c->blue;
            }
        });
    }

    TIECLStatus iccp(const std::uint8_t** profile, std::int32_t* length) noexcept override {
        if (!profile || !length) return IECL_BADARG;
        *profile = nullptr;
        *length = 0;
        return Guard([&] {
            png_charp name = nullptr;
            int compression = 0;
            png_bytep data = nullptr;
            png_uint_32 size = 0;
            // A missing profile, or one whose size does not fit the signed length, leaves null and
            // 0 with a success status, so callers must test the pointer and not just the status.
            if (!png_get_iCCP(fPng, fInfo, &name, &compression, &data, &size) || !data || size > 0x7FFFFFFF) return;
            *profile = data;
            *length = static_cast<std::int32_t>(size);
        });
    }
    TIECLStatus exif(const std::uint8_t** block, std::int32_t* length) noexcept override {
        if (!block || !length) return IECL_BADARG;
        *block = nullptr;
        *length = 0;
        return Guard([&] {
            png_bytep data = nullptr;
            png_uint_32 size = 0;
            if (!png_get_eXIf_1(fPng, fInfo, &size, &data) || !data || size > 0x7FFFFFFF) return;
            *block = data;
            *length = static_cast<std::int32_t>(size);
        });
    }

    TIEPngReadFunc fRead = nullptr;

private:
    // 16-bit samples to 8 bits as common readers show them: colour as
    // v * 255 / 65535 truncated, alpha rounded up (they truncate opacity).
    static void Narrow16(png_structp, png_row_infop info, png_bytep data) {
        // Rows of other depths pass through untouched.
        if (info->bit_depth != 16) return;
        const std::size_t channels = info->channels;
        // Alpha is the last channel. Without alpha this equals channels, a position c never
        // reaches, so each sample is treated as colour.
        const std::size_t alphaAt = (info->color_type & PNG_COLOR_MASK_ALPHA) ? channels - 1 : channels;
        const std::size_t n = static_cast<std::size_t>(info->width) * channels;
        // Works in place, which is possible only from front to back: sample i is read from bytes
        // 2i and 2i + 1 and written to byte i, so no unread sample is overwritten. c follows the
        // channel within the pixel.
        for (std::size_t i = 0, c = 0; i < n; ++i, c = c + 1 == channels ? 0 : c + 1) {
            const unsigned v = (unsigned{data[2 * i]} << 8) | data[2 * i + 1];
            // PNG samples have the high byte first. 0x80FF is 33023, which gives 128 as colour and
            // 129 as alpha. An alpha of 1 becomes 1 and not 0, so a barely visible pixel does not
            // vanish.
            data[i] = static_cast<png_byte>(c == alphaAt ? (v * 255u + 65534u) / 65535u : v * 255u / 65535u);
        }
        // libpng goes by these fields for the rest of the row's handling, so they must describe
        // the narrowed data. A 16-bit RGBA row goes from 64 to 32 bits per pixel.
        info->bit_depth = 8;
        info->pixel_depth = static_cast<png_byte>(8 * info->channels);
        info->rowbytes = n;
    }
    static void OnRead(png_structp png, png_bytep data, png_size_t length) {
        // Undoes the conversion made in set_read in two steps: first to the stored TPngShared*,
        // then down to the decoder.
        auto* self = static_cast<TPngDecoder*>(static_cast<TPngShared*>(png_get_io_ptr(png)));
        while (length > 0) {
            // The caller's function takes a signed 32-bit length, so larger requests are split:
            // 0x50000000 bytes are asked for as 0x40000000 and then 0x10000000.
            const auto ask = static_cast<std::int32_t>(length > 0x40000000 ? 0x40000000 : length);
            const std::int32_t got = self->fRead(self->fIoContext, data, ask);
            // libpng expects the full length, so a short or negative result ends the read.
            // png_error does not return; it jumps to the Guard of the method in progress.
            if (got != ask) png_error(png, "Read Error");
            data += got;
            length -= static_cast<png_size_t>(got);
        }
    }
};

// Encodes one PNG through the caller's write function. The order is set_write, set_header, the
// other settings, write_info, write_rows and write_end. Texts are kept in fTexts until write_info
// hands them to libpng.
class TPngEncoder final : public TRefCounted<TIEPngEncoder>, TPngShared {
public:
    TPngEncoder(void* errorContext, TIEPngMessageFunc error, TIEPngMessageFunc warning) noexcept
        : TPngShared(errorContext, error, warning) {
        fPng = png_create_write_struct(PNG_LIBPNG_VER_STRING, static_cast<TPngShared*>(this), &OnError, &OnWarning);
        if (fPng) fInfo = png_create_info_struct(fPng);
    }
    ~TPngEncoder() override {
        if (fPng) png_destroy_write_struct(&fPng, fInfo ? &fInfo : nullptr);
    }

    TIECLStatus created(std::int32_t* ok) noexcept override {
        if (!ok) return IECL_BADARG;
        *ok = fPng && fInfo ? 1 : 0;
        return IECL_OK;
    }
    TIECLStatus set_write(void* context, TIEPngWriteFunc write, TIEPngFlushFunc flush) noexcept override {
        if (!write) return IECL_BADARG;
        fIoContext = context;
        fWrite = write;
        fFlush = flush;
        // OnFlush is installed even when the caller gave no flush function. Passing null would
        // leave libpng with its default flush, which takes the io pointer for a stdio file.
        return Guard([&] { png_set_write_fn(fPng, static_cast<TPngShared*>(this), &OnWrite, &OnFlush); });
    }
    TIECLStatus set_palette(const std::uint8_t* rgb, std::int32_t count) noexcept override {
        if (!rgb || count < 1 || count > 256) return IECL_BADARG;
        return Guard([&] { png_set_PLTE(fPng, fInfo, reinterpret_cast<png_const_colorp>(rgb), count); });
    }
    TIECLStatus set_trns(const std::uint8_t* alpha, std::int32_t count) noexcept override {
        if (!alpha || count < 1 || count > 256) return IECL_BADARG;
        return Guard([&] { png_set_tRNS(fPng, fInfo, alpha, count, nullptr); });
    }
    TIECLStatus set_header(std::int32_t width, std::int32_t height, std::int32_t depth, std::int32_t colorType,
                           std::int32_t interlace, std::int32_t compression, std::int32_t filter) noexcept override {
        // Rejected before the casts, which would turn a negative size into a huge unsigned one.
        // The remaining fields are left for libpng to check, and an error there comes back through
        // Guard.
        if (width < 1 || height < 1) return IECL_BADARG;
        return Guard([&] {
            png_set_IHDR(fPng, fInfo, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), depth,
                         colorType, interlace, compression, filter);
        });
    }
    TIECLStatus set_pixels_per_unit(std::int32_t x, std::int32_t y, std::int32_t unit) noexcept override {
        if (x < 0 || y < 0) return IECL_BADARG;
        return Guard(
            [&] { png_set_pHYs(fPng, fInfo, static_cast<png_uint_32>(x), static_cast<png_uint_32>(y), unit); });
    }
    TIECLStatus set_filter(std::int32_t method, std::int32_t filters) noexcept override {
        return Guard([&] { png_set_filter(fPng, method, filters); });
    }
    TIECLStatus set_background(std::uint16_t r, std::uint16_t g, std::uint16_t b,
                               std::int32_t index) noexcept override {
        return Guard([&] {
            png_color_16 c{};
            // Only the low eight bits are kept, so an index of 256 would become 0.
            c.index = static_cast<png_byte>(index);
            c.red = r;
            c.green = g;
            c.blue = b;
            // libpng picks the fields by the image's colour type: index for palettes, gray for
            // gray images, the three colours otherwise. For a gray image the caller therefore
            // passes the level in r.
            c.gray = r;
            png_set_bKGD(fPng, fInfo, &c);
        });
    }
    TIECLStatus set_level(std::int32_t level) noexcept override {
        // Holds the level to 0..9: 12 becomes 9 and -1 becomes 0, so zlib's own default of -1
        // cannot be chosen here.
        const int l = level < 0 ? 0 : level > 9 ? 9 : level;
        return Guard([&] { png_set_compression_level(fPng, l); });
    }
    TIECLStatus set_bgr() noexcept override {
        return Guard([&] { png_set_bgr(fPng); });
    }
    // Keeps copies, so the caller's strings need not last beyond the call. Nothing reaches libpng
    // before write_info, and a text set after that is not written.
    TIECLStatus set_text(std::int32_t index, std::int32_t compression, const char* key,
                         const char* text) noexcept override {
        if (index < 0 || index > 0xFFFF || !key || !text) return IECL_BADARG;
        try {
            // Grows the list to reach the index: with two entries, index 5 makes it six long. The
            // slots between stay empty but still count as entries in write_info. The index limit
            // bounds the list at 65536.
            if (fTexts.size() <= static_cast<std::size_t>(index)) fTexts.resize(static_cast<std::size_t>(index) + 1);
            fTexts[static_cast<std::size_t>(index)] = {key, text, compression};
        } catch (const std::bad_alloc&) {
            return IECL_FAILED;
        }
        return IECL_OK;
    }
    TIECLStatus write_info() noexcept override {
        // Lives outside the function given to Guard, because a jump out of libpng would skip its
        // destructor there. Here it is freed on success and failure alike.
        std::vector<png_text> texts;
        try {
            texts.resize(fTexts.size());
        } catch (const std::bad_alloc&) {
            return IECL_FAILED;
        }
        for (std::size_t i = 0; i < fTexts.size(); ++i) {
            const std::int32_t c = fTexts[i].compression;
            // Negative is plain tEXt, 1 is uncompressed iTXt, 2 is compressed iTXt, and 0 or
            // anything above 2 is zTXt.
            texts[i].compression = c < 0    ? PNG_TEXT_COMPRESSION_NONE
                                   : c == 1 ? PNG_ITXT_COMPRESSION_NONE
                                   : c == 2 ? PNG_ITXT_COMPRESSION_zTXt
                                            : PNG_TEXT_COMPRESSION_zTXt;
            // These point into fTexts without copying, so fTexts must not change until the call
            // below is done.
            texts[i].key = fTexts[i].key.data();
            texts[i].text = fTexts[i].text.data();
            texts[i].text_length = fTexts[i].text.size();
        }
        png_textp list = texts.data();
        const int n = static_cast<int>(texts.size());
        return Guard([&] {
            // The texts must be in the info structure first, since png_write_info writes out the
            // chunks it finds there.
            if (n > 0) png_set_text(fPng, fInfo, list, n);
            png_write_info(fPng, fInfo);
        });
    }
    TIECLStatus set_interlace_handling(std::int32_t* passes) noexcept override {
        if (!passes) return IECL_BADARG;
        return Guard([&] { *passes = png_set_interlace_handling(fPng); });
    }
    TIECLStatus write_rows(const std::uint8_t* const* rows, std::int32_t count) noexcept override {
        if (!rows || count < 0) return IECL_BADARG;
        return Guard([&] {
            // libpng's signature lacks const, but it copies each row into its own buffer before
            // filtering or transforming it, so the caller's pixels are not changed.
            png_write_rows(fPng, const_cast<png_bytepp>(reinterpret_cast<const png_byte* const*>(rows)),
                           static_cast<png_uint_32>(count));
        });
    }
    TIECLStatus write_end() noexcept override {
        // Every chunk went before the pixels (write_info); given the info
        // again, libpng would write its eXIf a second time.
        return Guard([&] { png_write_end(fPng, nullptr); });
    }
    TIECLStatus set_iccp(const std::uint8_t* profile, std::int32_t length) noexcept override {
        if (!profile || length < 132) return IECL_BADARG;
        // libpng checks the profile against the header here and again when it
        // writes the chunk; the second check is fatal, so a profile the first
        // one refused is never set.
        fQuiet = true;
        // libpng can turn a profile down without a fatal error, and Guard then reports success.
        // The valid flag shows whether the profile was really stored.
        bool refused = false;
        const TIECLStatus status = Guard([&] {
            png_set_iCCP(fPng, fInfo, "ICC Profile", PNG_COMPRESSION_TYPE_BASE, profile,
                         static_cast<png_uint_32>(length));
            refused = (png_get_valid(fPng, fInfo, PNG_INFO_iCCP) & PNG_INFO_iCCP) == 0;
        });
        // Reached on both paths, because Guard returns here after a jump as well; later errors are
        // reported again.
        fQuiet = false;
        return status != IECL_OK || refused ? IECL_FAILED : IECL_OK;
    }
    TIECLStatus set_exif(const std::uint8_t* block, std::int32_t length) noexcept override {
        if (!block || length < 8) return IECL_BADARG;
        return Guard(
            [&] { png_set_eXIf_1(fPng, fInfo, static_cast<png_uint_32>(length), const_cast<png_bytep>(block)); });
    }

private:
    // One text waiting for write_info. The default of -1 makes a slot that was never set count as
    // plain tEXt.
    struct TText {
        std::string key, text;
        std::int32_t compression = -1;
    };
    static void OnWrite(png_structp png, png_bytep data, png_size_t length) {
        auto* self = static_cast<TPngEncoder*>(static_cast<TPngShared*>(png_get_io_ptr(png)));
        while (length > 0) {
            // Split as in OnRead, since the write function also takes a signed 32-bit length.
            const auto give = static_cast<std::int32_t>(length > 0x40000000 ? 0x40000000 : length);
            // A short write is the caller's to notice; the coder goes on.
            self->fWrite(self->fIoContext, data, give);
            data += give;
            length -= static_cast<png_size_t>(give);
        }
    }
    static void OnFlush(png_structp png) {
        auto* self = static_cast<TPngEncoder*>(static_cast<TPngShared*>(png_get_io_ptr(png)));
        // The flush function is optional, so its absence simply makes a flush do nothing.
        if (self->fFlush) self->fFlush(self->fIoContext);
    }

    TIEPngWriteFunc fWrite = nullptr;
    TIEPngFlushFunc fFlush = nullptr;
    std::vector<TText> fTexts;
};

}  // namespace

// Success means only that the object exists. libpng's structures may still have failed, so the
// caller should ask created before going on. When memory runs out, out is set to null.
TIECLStatus NewPngDecoder(void* errorContext, TIEPngMessageFunc error, TIEPngMessageFunc warning,
                          TIEPngDecoder** out) noexcept {
    if (!out) return IECL_BADARG;
    *out = new (std::nothrow) TPngDecoder(errorContext, error, warning);
    return *out ? IECL_OK : IECL_FAILED;
}

TIECLStatus NewPngEncoder(void* errorContext, TIEPngMessageFunc error, TIEPngMessageFunc warning,
                          TIEPngEncoder** out) noexcept {
    if (!out) return IECL_BADARG;
    *out = new (std::nothrow) TPngEncoder(errorContext, error, warning);
    return *out ? IECL_OK : IECL_FAILED;
}

TIECLStatus NewPngTextList(std::int32_t count, TIEPngTextList** out) noexcept {
    if (!out || count < 0) return IECL_BADARG;
    // A non-throwing new would not be enough here, because the constructor also allocates the
    // entries and that can throw.
    try {
        *out = new TPngTextList(static_cast<std::size_t>(count));
    } catch (const std::bad_alloc&) {
        *out = nullptr;
        return IECL_FAILED;
    }
    return IECL_OK;
}

TIECLStatus PngIoContext(void* rawHandle, void** context) noexcept {
    if (!rawHandle || !context) return IECL_BADARG;
    // The handle must be a libpng structure made by one of the two coders, since the io pointer is
    // taken for a TPngShared. It is null until set_read or set_write has run, and the context is
    // then null as well.
    auto* shared = static_cast<TPngShared*>(png_get_io_ptr(static_cast<png_structp>(rawHandle)));
    *context = shared ? shared->fIoContext : nullptr;
    return IECL_OK;
}

TIECLStatus PngErrorContext(void* rawHandle, void** context) noexcept {
    if (!rawHandle || !context) return IECL_BADARG;
    // The error pointer is set at creation, so unlike the io context this one is available before
    // any read or write function is given.
    TPngShared* shared = TPngShared::Of(static_cast<png_structp>(rawHandle));
    *context = shared ? shared->fErrorContext : nullptr;
    return IECL_OK;
}

}  // namespace ie::plugin
