// A stream's data through its whole filter chain, each filter held to the
// end of its data: the renderer decodes what it can of a damaged stream
// and draws the rest blank or garbled without a word, so the page is known
// to be the file's only once each of its streams ends as its coding says.
// LZW, ASCII85, ASCIIHex, RunLength and the predictors are qpdf's own
// decoders, driven through its stream pipelines one filter at a time into
// a bounded sink of ours; where we hold the data to more than qpdf does,
// that is a stage of our own beside its decoder: Flate on zlib, where the
// check value counts and a preset dictionary is damage (qpdf takes a wrong
// check value for the data's end), and the end marks of ASCII85,
// ASCIIHex and RunLength data, which qpdf does not ask for. DCT is judged
// by the JPEG library's warnings, as a JPEG file is; CCITT goes through
// the fax decoder the TIFF reader uses and JPEG 2000 through the engine's
// reader. JBIG2 is left to the renderer, whose decoder is the only one we
// have.
#include <zlib.h>
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <algorithm>
#include <climits>
#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <string_view>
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

// Thrown by the sink at its bound, through qpdf's stages.
struct TBound : std::exception {
    const char* what() const noexcept override { return "bound reached"; }
};

// Where a filter's output goes: kept, or only counted, up to a limit.
class TSink final : public Pipeline {
public:
    TSink(bool keep, std::uint64_t limit) : Pipeline("checked stream", nullptr), fKeep(keep), fLimit(limit) {}
    // False once the limit is reached: the rest is not wanted.
    bool Put(const char* p, std::size_t n) {
        if (fSize == 0 && n > 0) fFirst = static_cast<unsigned char>(p[0]);
        const std::uint64_t room = fLimit - fSize;
        const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(n, room));
        if (fKeep) fData.append(p, take);
        fSize += take;
        if (take < n || fSize >= fLimit) fCut = true;
        return !fCut;
    }
    void write(unsigned char const* data, std::size_t len) override {
        if (!Put(reinterpret_cast<const char*>(data), len)) throw TBound();
    }
    void finish() override {}
    bool Cut() const { return fCut; }
    std::uint64_t Size() const { return fSize; }
    std::uint64_t Limit() const { return fLimit; }
    // The first byte given, when any was.
    unsigned char First() const { return fFirst; }
    std::string Take() { return std::move(fData); }

private:
    bool fKeep;
    std::uint64_t fLimit, fSize = 0;
    bool fCut = false;
    unsigned char fFirst = 0;
    std::string fData;
};

// ---------------------------------------------------------------- Flate

// zlib's own verdict on the data: every return but OK, a buffer to refill
// and the stream's end is damage, a preset dictionary (which no PDF
// filter gives) and a wrong check value among them.
std::string Inflate(const std::string& in, TSink& out) {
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
        if (r == Z_NEED_DICT) {
            damage = "its Flate data ask for a preset dictionary, which PDF has not";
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
        if (r != Z_OK) {
            damage = "its Flate data cannot be decoded (zlib " + std::to_string(r) + ")";
            break;
        }
    }
    inflateEnd(&z);
    return damage;
}

// ---------------------------------------------------------------- end marks

// Whether the data end as their coding says: qpdf's decoders take the end
// of the bytes for the end of the data, so a stream cut short would pass.
std::string EndMark(const std::string& name, const std::string& in) {
    if (name == "/ASCII85Decode") {
        if (in.find("~>") == std::string::npos) return "its ASCII85 data end without their end mark";
    } else if (name == "/ASCIIHexDecode") {
        if (in.find('>') == std::string::npos) return "its ASCIIHex data end without their end mark";
    } else if (name == "/RunLengthDecode") {
        // Only the run lengths are read: the runs are qpdf's.
        std::size_t i = 0;
        while (i < in.size()) {
            const auto n = static_cast<unsigned char>(in[i]);
            if (n == 128) return {};
            i += n < 128 ? std::size_t{n} + 2 : 2;
            if (i > in.size()) return "its RunLength data end within a run";
        }
        return "its RunLength data end without their end code";
    }
    return {};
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
std::string JpegDamage(const std::string& coded) {
    // The renderer looks for the start of the picture past any bytes before
    // it (a line end after an inline picture's ID): so does the check.
    const std::size_t start = coded.find("\xFF\xD8");
    if (start == std::string::npos) return "its JPEG data hold no start of a picture";
    const std::string_view data(coded.data() + start, coded.size() - start);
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
    } catch (const std::bad_alloc&) {
        throw;  // the check's memory budget run out: no damage of the data
    } catch (const std::exception& e) {
        return std::string("its CCITT data cannot be decoded: ") + e.what();
    }
    return {};
}

// ---------------------------------------------------------------- JPEG 2000

// The codestream of a JP2 file, found by its boxes; the data as they are
// when they are no JP2 file (a bare codestream, as PDF allows), or empty
// when a JP2 file holds none.
std::string_view Codestream(const std::string& in) {
    static const char kSignature[] = "\0\0\0\x0cjP  \r\n\x87\n";
    if (in.size() < 12 || in.compare(0, 12, kSignature, 12) != 0) return in;
    std::size_t at = 0;
    auto u32 = [&](std::size_t i) {
        return (std::uint64_t{static_cast<unsigned char>(in[i])} << 24) |
               (std::uint64_t{static_cast<unsigned char>(in[i + 1])} << 16) |
               (std::uint64_t{static_cast<unsigned char>(in[i + 2])} << 8) | static_cast<unsigned char>(in[i + 3]);
    };
    while (in.size() - at >= 8) {
        std::uint64_t length = u32(at);
        std::size_t head = 8;
        if (length == 1) {
            if (in.size() - at < 16) break;
            length = (u32(at + 8) << 32) | u32(at + 12);
            head = 16;
        } else if (length == 0) {
            length = in.size() - at;
        }
        if (length < head || length > in.size() - at) length = in.size() - at;
        if (in.compare(at + 4, 4, "jp2c") == 0 && length >= head)
            return std::string_view(in).substr(at + head, static_cast<std::size_t>(length) - head);
        if (length < head) break;
        at += static_cast<std::size_t>(length);
    }
    return {};
}

// The codestream is decoded whole by the engine's reader; a JP2 file's
// palette and channel mapping, which the reader does not show, only map
// the samples decoded, and the renderer applies them itself.
std::string UnJPX(const std::string& data) {
    const std::string_view in = Codestream(data);
    if (in.empty()) return "its JPEG 2000 data hold no codestream";
    try {
        const TPDFRawImage image =
            PDFHost().readImageData(reinterpret_cast<const std::uint8_t*>(in.data()), in.size(), false);
        if (image.width <= 0 || image.height <= 0) return "its JPEG 2000 data hold no picture";
    } catch (const std::bad_alloc&) {
        throw;  // the check's memory budget run out: no damage of the data
    } catch (const std::exception& e) {
        return std::string("its JPEG 2000 data cannot be decoded: ") + e.what();
    }
    return {};
}

// ---------------------------------------------------------------- qpdf's stages

// The long name of a filter, inline pictures' abbreviations included.
std::string LongName(QPDFObjectHandle f) {
    if (!f.isName()) return {};
    const std::string n = f.getName();
    static const char* const kShort[][2] = {
        {"/Fl", "/FlateDecode"},     {"/LZW", "/LZWDecode"}, {"/A85", "/ASCII85Decode"}, {"/AHx", "/ASCIIHexDecode"},
        {"/RL", "/RunLengthDecode"}, {"/DCT", "/DCTDecode"}, {"/CCF", "/CCITTFaxDecode"}};
    for (const auto& s : kShort)
        if (n == s[0]) return s[1];
    return n;
}

std::string ShortName(const std::string& name) {
    if (name == "/FlateDecode") return "Flate";
    if (name == "/LZWDecode") return "LZW";
    if (name == "/ASCII85Decode") return "ASCII85";
    if (name == "/ASCIIHexDecode") return "ASCIIHex";
    if (name == "/RunLengthDecode") return "RunLength";
    return name.substr(1);
}

// A stream of our own to hand qpdf the data of one filter: its pipelines
// are reached through a stream's pipeStreamData, which chains a filter's
// decoder and the predictor its parameters ask for as it does for any
// stream. One per thread, its data replaced at each use.
struct TScratch {
    QPDF q;
    QPDFObjectHandle stream;
    TScratch() {
        q.setSuppressWarnings(true);
        q.emptyPDF();
        stream = QPDFObjectHandle::newStream(&q, std::string());
    }
};

TScratch& Scratch() {
    thread_local TScratch scratch;
    return scratch;
}

// The parameters qpdf reads of an LZW or Flate filter, each an integer in
// its range; qpdf would say on stderr what it clamps.
bool CopyParms(QPDFObjectHandle parms, QPDFObjectHandle& copy) {
    copy = QPDFObjectHandle::newDictionary();
    if (!parms.isDictionary()) return true;
    for (const char* key : {"/Predictor", "/Columns", "/Colors", "/BitsPerComponent", "/EarlyChange"}) {
        QPDFObjectHandle v = parms.getKey(key);
        if (!v.isInteger()) continue;
        const long long i = v.getIntValue();
        if (i < 0 || i > INT_MAX) return false;
        copy.replaceKey(key, QPDFObjectHandle::newInteger(i));
    }
    return true;
}

// qpdf's words, without the names of its own functions.
std::string Said(const std::string& what) {
    std::string s = what;
    const std::size_t colon = s.find(": ");
    if (colon != std::string::npos && s.compare(0, colon, "LZWDecoder") == 0) s.erase(0, colon + 2);
    if (s.find("::") != std::string::npos || s.compare(0, 3, "Pl_") == 0 || s.empty()) return {};
    return s;
}

bool Predicted(QPDFObjectHandle parms) {
    if (!parms.isDictionary()) return false;
    QPDFObjectHandle p = parms.getKey("/Predictor");
    return p.isInteger() && p.getIntValue() >= 2;
}

// The bytes of one row a predictor's parameters give (qpdf holds two).
std::uint64_t PredictorRow(QPDFObjectHandle parms) {
    auto value = [&](const char* key, std::uint64_t otherwise) {
        QPDFObjectHandle v = parms.isDictionary() ? parms.getKey(key) : QPDFObjectHandle::newNull();
        return v.isInteger() && v.getIntValue() > 0
                   ? static_cast<std::uint64_t>(std::min<long long>(v.getIntValue(), INT_MAX))
                   : otherwise;
    };
    const std::uint64_t columns = value("/Columns", 1), colors = value("/Colors", 1),
                        bits = value("/BitsPerComponent", 8);
    // Each at most 2^31: a product past 2^62 is past any bound.
    if (static_cast<double>(columns) * static_cast<double>(colors) * static_cast<double>(bits) > 0x1p62)
        return std::uint64_t{1} << 62;
    return (columns * colors * bits + 7) / 8;
}

// The data through qpdf's decoder of the filter name (with its predictor)
// into out; the damage, or empty. rowMost: the most bytes the filter's
// data give before the predictor. The library sizes a predictor's rows by
// its parameters alone, whatever the picture: a row longer than the data
// would cost memory no page needs, and holds all the data there are, so
// that stage is ours: its one tag checked, the data passed as they are.
std::string LibraryStage(const std::string& name, const std::string& data, QPDFObjectHandle parms, TSink& out,
                         std::uint64_t rowMost) {
    QPDFObjectHandle copy;
    if (!CopyParms(parms, copy)) return "its " + ShortName(name) + " parameters are out of range";
    const bool ownRow = Predicted(copy) && PredictorRow(copy) > rowMost;
    const bool tagged = ownRow && copy.getKey("/Predictor").getIntValue() >= 10;
    if (ownRow) copy.removeKey("/Predictor");
    TScratch& s = Scratch();
    // Only LZW and Flate take parameters; qpdf refuses any for the others.
    const bool takes = name == "/LZWDecode" || name == "/FlateDecode";
    s.stream.replaceStreamData(data, QPDFObjectHandle::newName(name), takes ? copy : QPDFObjectHandle::newNull());
    bool filtered = false;
    std::string damage;
    try {
        if (!s.stream.pipeStreamData(&out, &filtered, 0, qpdf_dl_all, true, false))
            damage = "its " + ShortName(name) + " data cannot be decoded";
        else if (!filtered)
            damage = "its " + ShortName(name) + " parameters are none a reader knows";
    } catch (const TBound&) {
        // Stopped at the bound: what lies past it is not judged.
    } catch (const std::bad_alloc&) {
        throw;  // the check's memory budget run out: no damage of the data
    } catch (const std::exception& e) {
        const std::string said = Said(e.what());
        damage = "its " + ShortName(name) + " data cannot be decoded" + (said.empty() ? "" : ": " + said);
    }
    // The data are held no longer than the use.
    s.stream.replaceStreamData(std::string(), QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
    if (damage.empty() && tagged && out.Size() > 0 && out.First() > 4)
        damage = "its predictor's row tag " + std::to_string(out.First()) + " is none PNG has";
    return damage;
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
    // A picture's samples are read no further than the renderer reads them;
    // anything else to its end, under the page's own limits.
    constexpr std::uint64_t kWhole = std::numeric_limits<std::uint64_t>::max() / 4;
    const std::uint64_t lastLimit = use.need > 0 ? use.need + kPastNeed : kWhole;
    // A stage before a picture's own coding (Flate before DCT) holds that
    // coding, which is no larger than the samples it codes but for a
    // little of its own; past that it is not judged.
    const std::uint64_t stageLimit =
        use.need > 0 ? std::min(kPDFMostStageBytes, use.need * 2 + (std::uint64_t{1} << 20)) : kWhole;
    for (std::size_t i = 0; i < chain.size(); ++i) {
        const std::string name = LongName(chain[i]);
        const QPDFObjectHandle p = chainParms[i].isDictionary() ? chainParms[i] : QPDFObjectHandle::newNull();
        const bool last = i + 1 == chain.size();
        if (name == "/DCTDecode" || name == "/JPXDecode" || name == "/CCITTFaxDecode" || name == "/JBIG2Decode") {
            // Pictures coded whole: the filter gives the picture itself.
            result.sized = false;
            if (name == "/DCTDecode")
                result.damage = JpegDamage(data);
            else if (name == "/JPXDecode" && !use.drawnWhole)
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
        const std::uint64_t limit = last ? lastLimit : stageLimit;
        TSink out(use.keep || !last, limit);
        std::string damage;
        if (name == "/FlateDecode") {
            if (!Predicted(p)) {
                damage = Inflate(data, out);
            } else {
                // zlib judges the data; qpdf's Flate and predictor give the
                // samples. Each row's tag at most doubles the bytes.
                TSink checked(false, limit >= kWhole
                                         ? kWhole
                                         : std::min(kPDFMostStageBytes, limit * 2 + (std::uint64_t{1} << 20)));
                damage = Inflate(data, checked);
                if (damage.empty()) damage = LibraryStage(name, data, p, out, checked.Size());
            }
        } else if (name == "/LZWDecode" || name == "/ASCII85Decode" || name == "/ASCIIHexDecode" ||
                   name == "/RunLengthDecode") {
            damage = EndMark(name, data);
            if (damage.empty()) damage = LibraryStage(name, data, p, out, limit);
        } else {
            damage = "its filter " + (name.empty() ? std::string("(not a name)") : name) + " is none a reader knows";
        }
        if (!damage.empty()) {
            result.damage = std::move(damage);
            return result;
        }
        result.size = out.Size();
        if (out.Cut()) {
            // Stopped at a bound: what lies past it is not judged.
            result.cut = true;
            if (last && use.keep) result.data = out.Take();
            return result;
        }
        data = out.Take();
    }
    if (chain.empty()) result.size = data.size();
    if (use.keep) result.data = std::move(data);
    return result;
}

}  // namespace folio::pdf
