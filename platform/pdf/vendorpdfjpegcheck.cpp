// The JPEG pictures a page draws, read once more to hear what the JPEG
// library says of them: the renderer drops the library's warnings, so a
// picture whose data end before its last row, or hold a bad code, would
// draw gray or garbled without a word. The damage is judged as it is for
// a JPEG file (one list of warnings), in the process that holds the
// document: it reads the page's objects anyway, and the reading costs the
// entropy decoding only (the picture is decoded at an eighth of its size).
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "platform/pdf/vendorpdfimpl.h"
#include "platform/wic/iejpegdamage.h"

namespace folio::pdf {

namespace {

// How many objects of a page's resources are looked at, form XObjects
// within form XObjects included: a page's drawing reaches no more.
constexpr std::size_t kMostObjects = 4096;
// The most the library may hold of one picture (a progressive picture's
// coefficients are held whole); a larger one is not read again.
constexpr std::uint64_t kMostJpegBytes = std::uint64_t{512} << 20;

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
// back to this frame across its own frames alone.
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
            // The smallest scale keeps the entropy decoding whole and spares
            // the rest; one row is enough to read into.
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
    return (err.failed ? "the JPEG data cannot be decoded: " : "the JPEG data are damaged: ") + std::string(err.damage);
}

std::string Bytes(const std::shared_ptr<Buffer>& b) {
    return std::string(reinterpret_cast<const char*>(b->getBuffer()), b->getSize());
}

// The stream's data with every filter but its last (DCT) undone; throws
// when they cannot be (the renderer tells of that itself).
std::string DataBeforeDCT(QPDFObjectHandle image, QPDFObjectHandle filters) {
    QPDFObjectHandle dict = image.getDict();
    if (filters.isName()) return Bytes(image.getRawStreamData());
    // A chain: its other filters undone on a stream of a scratch document,
    // so the page's own document is left as it was.
    std::vector<QPDFObjectHandle> chain = filters.getArrayAsVector();
    chain.pop_back();
    QPDFObjectHandle parms = dict.getKey("/DecodeParms");
    QPDFObjectHandle restParms = QPDFObjectHandle::newNull();
    if (parms.isArray()) {
        std::vector<QPDFObjectHandle> all = parms.getArrayAsVector();
        if (all.size() > chain.size()) all.resize(chain.size());
        restParms = QPDFObjectHandle::newArray(all);
    }
    QPDF scratch;
    scratch.setSuppressWarnings(true);
    scratch.emptyPDF();
    QPDFObjectHandle copy = QPDFObjectHandle::newStream(&scratch);
    copy.replaceStreamData(Bytes(image.getRawStreamData()), QPDFObjectHandle::newArray(chain), restParms);
    return Bytes(copy.getStreamData(qpdf_dl_generalized));
}

bool EndsInDCT(QPDFObjectHandle filters) {
    QPDFObjectHandle last = filters;
    if (filters.isArray()) {
        if (filters.getArrayNItems() == 0) return false;
        last = filters.getArrayItem(filters.getArrayNItems() - 1);
    }
    return last.isNameAndEquals("/DCTDecode") || last.isNameAndEquals("/DCT");
}

}  // namespace

std::string PDFPageJpegDamage(QPDFObjectHandle page) {
    std::string words;
    std::set<QPDFObjGen> seen;
    std::size_t looked = 0;
    std::vector<QPDFObjectHandle> resources{QPDFPageObjectHelper(page).getAttribute("/Resources", false)};
    // Worked through as a list, not by recursion: forms may nest deep.
    while (!resources.empty() && looked < kMostObjects) {
        QPDFObjectHandle res = resources.back();
        resources.pop_back();
        if (!res.isDictionary()) continue;
        QPDFObjectHandle xobjects = res.getKey("/XObject");
        if (!xobjects.isDictionary()) continue;
        for (auto& [name, x] : xobjects.ditems()) {
            (void)name;
            if (++looked > kMostObjects) break;
            if (!x.isStream() || (x.isIndirect() && !seen.insert(x.getObjGen()).second)) continue;
            QPDFObjectHandle dict = x.getDict();
            QPDFObjectHandle subtype = dict.getKey("/Subtype");
            if (subtype.isNameAndEquals("/Form")) {
                resources.push_back(dict.getKey("/Resources"));
                continue;
            }
            QPDFObjectHandle filters = dict.getKey("/Filter");
            if (!subtype.isNameAndEquals("/Image") || !EndsInDCT(filters)) continue;
            std::string data;
            try {
                data = DataBeforeDCT(x, filters);
            } catch (const std::exception&) {
                continue;
            }
            const std::string said = JpegDamage(data);
            if (said.empty()) continue;
            if (words.find(said) == std::string::npos) words += (words.empty() ? "" : "; ") + said;
        }
    }
    return words;
}

}  // namespace folio::pdf
