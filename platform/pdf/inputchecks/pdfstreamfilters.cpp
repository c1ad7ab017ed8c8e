// A stream's data through its whole filter chain, each filter held to the
// end of its data: the renderer decodes what it can of a damaged stream
// and draws the rest blank or garbled without a word, so the page is known
// to be the file's only once each of its streams ends as its coding says.
// Flate counts zlib's check value, as TIFF strips do; DCT is judged by the
// JPEG library's warnings, as a JPEG file is; CCITT goes through the fax
// decoder the TIFF reader uses and JPEG 2000 through the engine's reader.
// JBIG2 is left to the renderer, whose decoder is the only one we have.
#include <zlib.h>
#include <qpdf/QPDFObjectHandle.hh>

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "image/formats/tiff/codec/ieccitt.h"
#include "platform/pdf/inputchecks/pdfinputchecks.h"
#include "platform/pdf/vendorpdfimpl.h"
#include "platform/wic/iejpegdamage.h"

namespace folio::pdf {

namespace {

// The most the JPEG library may hold of one picture (a progressive
// picture's coefficients are held whole); a larger one is not judged.
constexpr std::uint64_t kMostJpegBytes = std::uint64_t{512} << 20;
// Decoded past a picture's samples: enough to meet the data's end and
// check value, which follow the last sample.
constexpr std::uint64_t kPastNeed = std::uint64_t{64} << 10;
constexpr std::size_t kInflatePiece = std::size_t{1} << 16;

// Where a filter's output goes: kept, or only counted, up to a limit.
class TOut {
public:
    TOut(bool keep, std::uint64_t limit) : fKeep(keep), fLimit(limit) {}
    // False once the limit is reached: the rest is not wanted.
    bool Put(const char* p, std::size_t n) {
        const std::uint64_t room = fLimit - fSize;
        const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(n, room));
        if (fKeep) fData.append(p, take);
        fSize += take;
        if (take < n || fSize >= fLimit) fCut = true;
        return !fCut;
    }
    bool Put(char c) { return Put(&c, 1); }
    bool Cut() const { return fCut; }
    std::uint64_t Size() const { return fSize; }
    std::string Take() { return std::move(fData); }

private:
    bool fKeep;
    std::uint64_t fLimit, fSize = 0;
    bool fCut = false;
    std::string fData;
};

// ---------------------------------------------------------------- Flate

std::string Inflate(const std::string& in, TOut& out) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return "zlib cannot start";
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    std::string damage;
    std::size_t left = in.size();
    std::vector<char> piece(kInflatePiece);
    for (;;) {
        // zlib counts its input in 32 bits: fed a piece at a time.
        if (z.avail_in == 0 && left > 0) {
            z.avail_in = static_cast<uInt>(std::min<std::size_t>(left, 1u << 30));
            left -= z.avail_in;
        }
        z.next_out = reinterpret_cast<Bytef*>(piece.data());
        z.avail_out = static_cast<uInt>(piece.size());
        const int r = inflate(&z, Z_NO_FLUSH);
        const std::size_t made = piece.size() - z.avail_out;
        if (made > 0 && !out.Put(piece.data(), made)) break;
        if (r == Z_STREAM_END) break;
        if (r == Z_DATA_ERROR) {
            const std::string said = z.msg != nullptr ? z.msg : "bad data";
            damage = said == "incorrect data check" ? "its Flate data fail their check value"
                                                    : "its Flate data are damaged: " + said;
            break;
        }
        if (r == Z_MEM_ERROR) {
            damage = "its Flate data need more memory than zlib can have";
            break;
        }
        if (r == Z_BUF_ERROR || (r == Z_OK && made == 0 && z.avail_in == 0 && left == 0)) {
            damage = "its Flate data end before their last block";
            break;
        }
    }
    inflateEnd(&z);
    return damage;
}

// ---------------------------------------------------------------- LZW

std::string Unlzw(const std::string& in, bool earlyChange, TOut& out) {
    struct TEntry {
        std::int32_t prefix;
        std::uint8_t last, first;
        std::uint32_t length;
    };
    std::vector<TEntry> table(4096);
    for (int i = 0; i < 256; ++i)
        table[static_cast<std::size_t>(i)] = {-1, static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i), 1};
    int next = 258, width = 9, previous = -1;
    std::uint64_t bitsAt = 0;
    const std::uint64_t bits = std::uint64_t{in.size()} * 8;
    std::string word;
    while (bitsAt + static_cast<std::uint64_t>(width) <= bits) {
        int code = 0;
        for (int i = 0; i < width; ++i, ++bitsAt)
            code = (code << 1) | ((static_cast<unsigned char>(in[bitsAt >> 3]) >> (7 - (bitsAt & 7))) & 1);
        if (code == 256) {
            next = 258;
            width = 9;
            previous = -1;
            continue;
        }
        if (code == 257) return {};
        if (code > next || (code == next && previous < 0)) return "its LZW data hold a code not yet defined";
        if (code < next) {
            const TEntry& e = table[static_cast<std::size_t>(code)];
            word.assign(e.length, '\0');
            for (std::int32_t c = code, at = static_cast<std::int32_t>(e.length) - 1; c >= 0;
                 c = table[static_cast<std::size_t>(c)].prefix, --at)
                word[static_cast<std::size_t>(at)] = static_cast<char>(table[static_cast<std::size_t>(c)].last);
        } else {
            // The code being defined: the previous word and its own first byte.
            const TEntry& p = table[static_cast<std::size_t>(previous)];
            word.assign(p.length + 1, '\0');
            for (std::int32_t c = previous, at = static_cast<std::int32_t>(p.length) - 1; c >= 0;
                 c = table[static_cast<std::size_t>(c)].prefix, --at)
                word[static_cast<std::size_t>(at)] = static_cast<char>(table[static_cast<std::size_t>(c)].last);
            word.back() = static_cast<char>(p.first);
        }
        if (previous >= 0 && next < 4096) {
            const TEntry& p = table[static_cast<std::size_t>(previous)];
            table[static_cast<std::size_t>(next)] = {previous, static_cast<std::uint8_t>(word[0]), p.first,
                                                     p.length + 1};
            ++next;
        }
        previous = code;
        if (!out.Put(word.data(), word.size())) return {};
        const int bump = earlyChange ? 1 : 0;
        if (next + bump >= 512 && width == 9) width = 10;
        if (next + bump >= 1024 && width == 10) width = 11;
        if (next + bump >= 2048 && width == 11) width = 12;
    }
    return "its LZW data end before their end code";
}

// ---------------------------------------------------------------- ASCII

bool Blank(unsigned char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == 0; }

std::string ByteText(unsigned char c) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%02X", c);
    return buf;
}

std::string Un85(const std::string& in, TOut& out) {
    std::uint64_t group = 0;
    int count = 0;
    for (std::size_t i = 0; i < in.size(); ++i) {
        const auto c = static_cast<unsigned char>(in[i]);
        if (Blank(c)) continue;
        if (c == '~') {
            if (i + 1 >= in.size() || in[i + 1] != '>') return "its ASCII85 data hold a '~' that ends nothing";
            if (count == 1) return "its ASCII85 data end with a lone character";
            if (count > 1) {
                for (int k = count; k < 5; ++k) group = group * 85 + 84;
                if (group > 0xFFFFFFFFull) return "its ASCII85 data hold a group above 32 bits";
                for (int k = 0; k < count - 1; ++k)
                    if (!out.Put(static_cast<char>((group >> (24 - 8 * k)) & 0xFF))) return {};
            }
            return {};
        }
        if (c == 'z' && count == 0) {
            if (!out.Put("\0\0\0\0", 4)) return {};
            continue;
        }
        if (c < '!' || c > 'u') return "its ASCII85 data hold the byte " + ByteText(c) + ", which ASCII85 has not";
        group = group * 85 + (c - '!');
        if (++count == 5) {
            if (group > 0xFFFFFFFFull) return "its ASCII85 data hold a group above 32 bits";
            for (int k = 0; k < 4; ++k)
                if (!out.Put(static_cast<char>((group >> (24 - 8 * k)) & 0xFF))) return {};
            group = 0;
            count = 0;
        }
    }
    return "its ASCII85 data end without their end mark";
}

int HexValue(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string UnHex(const std::string& in, TOut& out) {
    int high = -1;
    for (const char ch : in) {
        const auto c = static_cast<unsigned char>(ch);
        if (Blank(c)) continue;
        if (c == '>') {
            if (high >= 0) out.Put(static_cast<char>(high << 4));
            return {};
        }
        const int v = HexValue(c);
        if (v < 0) return "its ASCIIHex data hold the byte " + ByteText(c) + ", which is no hex digit";
        if (high < 0) {
            high = v;
        } else {
            if (!out.Put(static_cast<char>((high << 4) | v))) return {};
            high = -1;
        }
    }
    return "its ASCIIHex data end without their end mark";
}

std::string UnRunLength(const std::string& in, TOut& out) {
    std::size_t i = 0;
    while (i < in.size()) {
        const auto n = static_cast<unsigned char>(in[i++]);
        if (n == 128) return {};
        if (n < 128) {
            const std::size_t take = std::size_t{n} + 1;
            if (in.size() - i < take) return "its RunLength data end within a run";
            if (!out.Put(in.data() + i, take)) return {};
            i += take;
        } else {
            if (i >= in.size()) return "its RunLength data end within a run";
            const std::string run(257 - std::size_t{n}, in[i++]);
            if (!out.Put(run.data(), run.size())) return {};
        }
    }
    return "its RunLength data end without their end code";
}

// ---------------------------------------------------------------- DCT

struct TJpegCheckError {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char damage[JMSG_LENGTH_MAX];
    bool failed;
};

[[noreturn]] void CheckErrorExit(j_common_ptr c) {
    auto* e = reinterpret_cast<TJpegCheckError*>(c->err);
    if (e->damage[0] == 0) (*c->err->format_message)(c, e->damage);
    e->failed = true;
    std::longjmp(e->jump, 1);
}

void CheckWarning(j_common_ptr c, int level) {
    if (level >= 0) return;
    auto* e = reinterpret_cast<TJpegCheckError*>(c->err);
    if (e->damage[0] == 0 && ie::IEJpegWarningSaysDamaged(c->err->msg_code)) (*c->err->format_message)(c, e->damage);
}

// The library's words for the first damage in the data, or its error;
// empty when it decodes them whole (an end marker missing after the last
// row is no damage). Only plain data live here: the library's error jumps
// back to this frame across its own frames alone. The picture is decoded
// at an eighth of its size: the entropy decoding, where damage shows, is
// whole, and the rest is spared.
std::string JpegDamage(const std::string& data) {
    jpeg_decompress_struct cinfo;
    TJpegCheckError err;
    std::memset(&cinfo, 0, sizeof cinfo);
    std::memset(&err, 0, sizeof err);
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = CheckErrorExit;
    err.pub.emit_message = CheckWarning;
    bool tooLarge = false;
    if (setjmp(err.jump) == 0) {
        jpeg_create_decompress(&cinfo);
        cinfo.mem->max_memory_to_use = static_cast<long>(kMostJpegBytes);
        jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(data.data()),
                     static_cast<unsigned long>(data.size()));
        jpeg_read_header(&cinfo, TRUE);
        std::uint64_t blocks = 0;
        for (int i = 0; i < cinfo.num_components; ++i)
            blocks += std::uint64_t{cinfo.comp_info[i].width_in_blocks} * cinfo.comp_info[i].height_in_blocks;
        if (blocks * sizeof(JBLOCK) > kMostJpegBytes && jpeg_has_multiple_scans(&cinfo)) {
            tooLarge = true;
        } else {
            cinfo.scale_num = 1;
            cinfo.scale_denom = 8;
            cinfo.dct_method = JDCT_IFAST;
            cinfo.do_fancy_upsampling = FALSE;
            cinfo.do_block_smoothing = FALSE;
            jpeg_start_decompress(&cinfo);
            JSAMPARRAY row = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                                        cinfo.output_width * cinfo.output_components, 1);
            while (cinfo.output_scanline < cinfo.output_height) jpeg_read_scanlines(&cinfo, row, 1);
        }
    }
    jpeg_destroy_decompress(&cinfo);
    if (tooLarge ||
        (err.failed && (err.pub.msg_code == JERR_OUT_OF_MEMORY || err.pub.msg_code == JERR_NO_BACKING_STORE)))
        return {};
    if (err.damage[0] == 0) return {};
    return (err.failed ? "its JPEG data cannot be decoded: " : "its JPEG data are damaged: ") + std::string(err.damage);
}

// ---------------------------------------------------------------- CCITT

std::int64_t IntOf(QPDFObjectHandle parms, const char* key, std::int64_t otherwise) {
    if (!parms.isDictionary()) return otherwise;
    QPDFObjectHandle v = parms.getKey(key);
    return v.isInteger() ? v.getIntValue() : otherwise;
}

bool BoolOf(QPDFObjectHandle parms, const char* key) {
    if (!parms.isDictionary()) return false;
    QPDFObjectHandle v = parms.getKey(key);
    return v.isBool() && v.getBoolValue();
}

std::string Unfax(const std::string& in, QPDFObjectHandle parms, const TPDFStreamUse& use) {
    const std::int64_t k = IntOf(parms, "/K", 0);
    const std::int64_t columns = IntOf(parms, "/Columns", use.width > 0 ? use.width : 1728);
    std::int64_t rows = IntOf(parms, "/Rows", 0);
    if (rows <= 0) rows = use.height;
    if (columns <= 0 || columns > static_cast<std::int64_t>(ie::kIECCITTMaxWidth))
        return "its CCITT parameters are out of range";
    // Without a row count the data say where they end: nothing to hold them to.
    if (rows <= 0) return {};
    const ie::TIECCITTScheme scheme =
        k < 0    ? ie::TIECCITTScheme::ccT6
        : k == 0 ? (BoolOf(parms, "/EncodedByteAlign") ? ie::TIECCITTScheme::ccMH : ie::TIECCITTScheme::ccT4OneD)
                 : ie::TIECCITTScheme::ccT4TwoD;
    try {
        ie::TIECCITTDecoder decoder(scheme, reinterpret_cast<const std::uint8_t*>(in.data()), in.size(),
                                    static_cast<std::uint32_t>(columns), 1, BoolOf(parms, "/EncodedByteAlign"));
        std::vector<std::uint8_t> row(ie::IECCITTRowBytes(static_cast<std::uint32_t>(columns)));
        for (std::int64_t y = 0; y < rows; ++y) {
            if (decoder.AtEnd())
                return "its CCITT data end at row " + std::to_string(y) + " of " + std::to_string(rows);
            decoder.DecodeRow(row.data());
            if (decoder.Damaged())
                return "its CCITT data hold a code no fax coder makes, in row " + std::to_string(y + 1);
        }
    } catch (const std::exception& e) {
        return std::string("its CCITT data cannot be decoded: ") + e.what();
    }
    return {};
}

// ---------------------------------------------------------------- JPEG 2000

std::string UnJPX(const std::string& in) {
    try {
        const TPDFRawImage image =
            PDFHost().readImageData(reinterpret_cast<const std::uint8_t*>(in.data()), in.size(), false);
        if (image.width <= 0 || image.height <= 0) return "its JPEG 2000 data hold no picture";
    } catch (const std::exception& e) {
        return std::string("its JPEG 2000 data cannot be decoded: ") + e.what();
    }
    return {};
}

// ---------------------------------------------------------------- chain

std::string NameOf(QPDFObjectHandle f) { return f.isName() ? f.getName() : std::string(); }

// Rows of a PNG-predicted stream lose their tag byte: the length the
// samples have once the prediction is undone.
std::uint64_t Predicted(QPDFObjectHandle parms, std::uint64_t size) {
    const std::int64_t predictor = IntOf(parms, "/Predictor", 1);
    if (predictor < 10) return size;
    const std::int64_t colors = std::clamp<std::int64_t>(IntOf(parms, "/Colors", 1), 1, 32);
    const std::int64_t bits = std::clamp<std::int64_t>(IntOf(parms, "/BitsPerComponent", 8), 1, 16);
    const std::int64_t columns = std::clamp<std::int64_t>(IntOf(parms, "/Columns", 1), 1, std::int64_t{1} << 31);
    const std::uint64_t row = (static_cast<std::uint64_t>(columns * colors * bits) + 7) / 8;
    const std::uint64_t whole = size / (row + 1), rest = size % (row + 1);
    return whole * row + (rest > 0 ? rest - 1 : 0);
}

void StripPredictorTags(QPDFObjectHandle parms, std::string& data) {
    if (IntOf(parms, "/Predictor", 1) < 10) return;
    const std::int64_t colors = std::clamp<std::int64_t>(IntOf(parms, "/Colors", 1), 1, 32);
    const std::int64_t bits = std::clamp<std::int64_t>(IntOf(parms, "/BitsPerComponent", 8), 1, 16);
    const std::int64_t columns = std::clamp<std::int64_t>(IntOf(parms, "/Columns", 1), 1, std::int64_t{1} << 31);
    const std::size_t row = (static_cast<std::size_t>(columns * colors * bits) + 7) / 8;
    std::string out;
    out.reserve(data.size());
    for (std::size_t at = 0; at < data.size(); at += row + 1) out.append(data, at + 1, row);
    data = std::move(out);
}

}  // namespace

TPDFDecoded PDFDecodeStream(const std::string& raw, QPDFObjectHandle filters, QPDFObjectHandle parms,
                            const TPDFStreamUse& use) {
    std::vector<QPDFObjectHandle> chain, chainParms;
    if (filters.isArray())
        chain = filters.getArrayAsVector();
    else if (filters.isName())
        chain.push_back(filters);
    if (parms.isArray())
        chainParms = parms.getArrayAsVector();
    else
        chainParms.push_back(parms);
    chainParms.resize(chain.size(), QPDFObjectHandle::newNull());

    TPDFDecoded result;
    std::string data = raw;
    const std::uint64_t lastLimit =
        use.keep ? kPDFMostContentBytes : (use.need > 0 ? use.need + kPastNeed : kPDFMostStageBytes);
    // A stage before a picture's own coding (Flate before DCT) holds that
    // coding, which is no larger than the samples it codes but for a
    // little of its own; past that it is not judged.
    const std::uint64_t stageLimit =
        use.need > 0 ? std::min(kPDFMostStageBytes, use.need * 2 + (std::uint64_t{1} << 20)) : kPDFMostStageBytes;
    for (std::size_t i = 0; i < chain.size(); ++i) {
        const std::string name = NameOf(chain[i]);
        const QPDFObjectHandle p = chainParms[i].isDictionary() ? chainParms[i] : QPDFObjectHandle::newNull();
        const bool last = i + 1 == chain.size();
        if (name == "/DCTDecode" || name == "/DCT" || name == "/JPXDecode" || name == "/CCITTFaxDecode" ||
            name == "/CCF" || name == "/JBIG2Decode") {
            // Pictures coded whole: the filter gives the picture itself.
            result.sized = false;
            if (name == "/DCTDecode" || name == "/DCT")
                result.damage = JpegDamage(data);
            else if (name == "/JPXDecode")
                result.damage = UnJPX(data);
            else if (name != "/JBIG2Decode")
                result.damage = Unfax(data, p, use);
            return result;
        }
        if (name == "/Crypt") continue;
        // No bytes code nothing under any filter: the PDF library writes an
        // empty page's content so, and what it draws is what was meant. A
        // picture with no data still fails on its samples.
        if (data.empty()) {
            result.size = 0;
            continue;
        }
        TOut out(use.keep || !last, last ? lastLimit : stageLimit);
        std::string damage;
        if (name == "/FlateDecode" || name == "/Fl")
            damage = Inflate(data, out);
        else if (name == "/LZWDecode" || name == "/LZW")
            damage = Unlzw(data, IntOf(p, "/EarlyChange", 1) != 0, out);
        else if (name == "/ASCII85Decode" || name == "/A85")
            damage = Un85(data, out);
        else if (name == "/ASCIIHexDecode" || name == "/AHx")
            damage = UnHex(data, out);
        else if (name == "/RunLengthDecode" || name == "/RL")
            damage = UnRunLength(data, out);
        else
            damage = "its filter " + (name.empty() ? std::string("(not a name)") : name) + " is none a reader knows";
        if (!damage.empty()) {
            result.damage = std::move(damage);
            return result;
        }
        const bool predicted = name == "/FlateDecode" || name == "/Fl" || name == "/LZWDecode" || name == "/LZW";
        result.size = predicted ? Predicted(p, out.Size()) : out.Size();
        if (out.Cut()) {
            // Stopped at a bound: what lies past it is not judged.
            result.cut = true;
            if (last && use.keep) result.data = out.Take();
            return result;
        }
        data = out.Take();
        if (predicted) StripPredictorTags(p, data);
    }
    if (chain.empty()) result.size = data.size();
    if (use.keep) result.data = std::move(data);
    return result;
}

}  // namespace folio::pdf
