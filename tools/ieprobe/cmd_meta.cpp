// ieprobe meta FILE [PAGE]: the metadata a page keeps after loading, as one
// JSON object: "exif" (every EXIF, GPS and Interoperability field that is
// not at its reset value, by its parameter name), "icc" (the input profile
// or null), "annotations" (per mark: type, points, text, height),
// "objects" (the annotation-object blob: bytes and signature, or null),
// "xmp", "iptc" (number of records) and "thumbnail" ("WxH" or null).
//
// ieprobe exifblock FILE OUT [--prefix]: writes the EXIF block of page 0
// of FILE to OUT ("Exif" and two zero bytes first with --prefix).
//
// ieprobe injectexif SRC DEST OUT: OUT is DEST (a TIFF or JPEG file, told
// by its content) carrying the EXIF data of page 0 of SRC.
#include <charconv>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "image/buffer/iebitmap.h"
#include "image/buffer/ieicc.h"
#include "image/buffer/iestream.h"
#include "image/io/ieannot.h"
#include "image/formats/jpeg/iejpegformat.h"
#include "image/io/iedirozizio.h"
#include "image/io/iefileformats.h"
#include "image/io/ieexif.h"
#include "image/io/ieiptc.h"
#include "image/io/ioparams.h"
#include "image/formats/tiff/ietiffexifblock.h"
#include "image/formats/tiff/ietiffpages.h"
#include "tools/ieprobe/ieprobe.h"
#include "tools/ieprobe/probejson.h"
#include "tools/ieprobe/tiffpage.h"

namespace {

using namespace ie;
using folio::probe::JsonString;

// Loads one page through TDirozIzIO, then either prints the metadata held by its parameters as
// JSON or carries the EXIF part into a raw block or another image file. For the JSON, ExifJson,
// IccJson and AnnotJson each return a complete value that Meta drops into one printf, and the
// value overloads turn field types into text. The three commands set the image index before
// loading, and a failed load ends them with an exception. Doubles use std::to_chars without a
// precision, which gives the shortest text that reads back as the same number, so 0.1 stays 0.1.
std::string num(double v) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}
std::string value(const std::string& s) { return JsonString(s); }
// A string literal passed to value would land here and print true, because pointer to bool is a
// built-in conversion and beats building a std::string. Pass a std::string for text.
std::string value(bool b) { return b ? "true" : "false"; }
std::string value(std::int32_t v) { return std::to_string(v); }
std::string value(double v) { return num(v); }
// The scalar overloads have to stay above this template: for elements such as int or double, the
// call inside finds only what is declared before it. The array {1, 2, 3} becomes [1,2,3].
template <typename T, std::size_t N>
std::string value(const std::array<T, N>& a) {
    std::string s = "[";
    for (std::size_t i = 0; i < N; ++i) s += (i ? "," : "") + value(a[i]);
    return s + "]";
}

// Builds the object by expanding the EXIF field lists with the macros below, so a field added to
// one of those lists appears here without further work.
std::string ExifJson(const TIOParams& p) {
    const TIEEXIFFields& f = p.EXIFFields();
    std::string out = "{";
    auto add = [&](const char* name, const std::string& v) {
        // A size above 1 means something already follows the opening brace, so a comma is due.
        // With no field set the result is {}.
        if (out.size() > 1) out += ',';
        out += JsonString(name) + ":" + v;
    };
// The three macros turn a list entry into one test against the reset value and one add, with the
// field's name as the JSON key.
#define IE_META_DIRECT(Type, Name, Reset) \
    if (f.f##Name != Type(Reset)) add(#Name, value(f.f##Name));
#define IE_META_TAGGED(Type, Name, Tag, Unset) \
    if (f.f##Name != Type(Unset)) add(#Name, value(f.f##Name));
// Compares the whole array with one filled with the reset value, so a single changed element
// prints the full array.
#define IE_META_ARRAY(Type, Name, Size, Reset) \
    if (f.f##Name != ieFilledArray<Type, Size>(Reset)) add(#Name, value(f.f##Name));
    IE_EXIF_DIRECT_FIELDS(IE_META_DIRECT)
    IE_EXIF_TAGGED_FIELDS(IE_META_TAGGED)
    IE_EXIF_ARRAY_FIELDS(IE_META_ARRAY)
#undef IE_META_DIRECT
#undef IE_META_TAGGED
#undef IE_META_ARRAY
    if (f.fEXIF_XResolution != 0) add("EXIF_XResolution", num(f.fEXIF_XResolution));
    if (f.fEXIF_YResolution != 0) add("EXIF_YResolution", num(f.fEXIF_YResolution));
    // Handled by hand like the two resolutions above, with zero counting as not set.
    if (f.fEXIF_Orientation != 0) add("EXIF_Orientation", value(f.fEXIF_Orientation));
    return out + "}";
}

// Returns null for a missing profile and for an empty one. A profile that is present but fails
// IsValid is still described, with "valid" false.
std::string IccJson(TIOParams& p) {
    if (!p.HasInputICCProfile() || p.InputICCProfile().IsEmpty()) return "null";
    const TIEICC& icc = p.InputICCProfile();
    return "{\"bytes\":" + std::to_string(icc.Raw().size()) + ",\"valid\":" + value(icc.IsValid()) +
           ",\"description\":" + JsonString(icc.Description()) + "}";
}

// A page without annotations gives an empty list, not null.
std::string AnnotJson(TIOParams& p) {
    std::string out = "[";
    if (p.HasImagingAnnot()) {
        const TIEImagingAnnot& a = p.ImagingAnnot();
        for (std::int32_t i = 0; i < a.ObjectsCount(); ++i) {
            const TIEImagingObject& o = a.GetObject(i);
            if (i) out += ',';
            out += "{\"type\":" + std::to_string(o.Type()) + ",\"points\":[";
            // Points (1,2) and (3,4) come out as [1,2],[3,4]. The separator is joined to the
            // opening bracket, so the first point has none.
            for (std::size_t k = 0; k < o.points.size(); ++k)
                out += (k ? ",[" : "[") + std::to_string(o.points[k].x) + "," + std::to_string(o.points[k].y) + "]";
            // Text that is present but empty prints as "", which keeps it apart from a mark
            // without text, printed as null.
            out += "],\"text\":" + (o.hasText ? JsonString(o.text) : std::string("null")) +
                   ",\"height\":" + std::to_string(o.FontHeight()) + "}";
        }
    }
    return out + "]";
}

int Meta(const folio::probe::Args& args) {
    if (args.empty() || args.size() > 2) throw folio::probe::UsageError{"expects FILE [PAGE]"};
    const std::int32_t page = args.size() == 2 ? folio::probe::PageArgument(args[1]) : 0;
    TDirozIzIO io;
    // Has to come before LoadFromFile, since it tells the loader which page to read.
    io.Params().SetTIFF_ImageIndex(page);
    if (!io.LoadFromFile(args[0], true)) throw std::runtime_error("cannot load page " + std::to_string(page) + " of " + args[0]);
    TIOParams& p = io.Params();
    const TIERedodUrIzovo& r = p.RedodUrIzovo();
    const std::string objects = r.IsEmpty() ? "null"
                                            : "{\"bytes\":" + std::to_string(r.Data().size()) + ",\"signature\":" +
                                                  JsonString(r.IEVectObjects() ? "REDODURIZOVO" : "ZUVADEVADEVE") + "}";
    // The thumbnail may be a null pointer or an empty bitmap; both print as null.
    const TIEBitmap* t = p.EXIF_Bitmap();
    const std::string thumb = t != nullptr && !t->IsEmpty()
                                  ? JsonString(std::to_string(t->Width()) + "x" + std::to_string(t->Height()))
                                  : "null";
    // The strings returned by the helpers are temporaries, but they live until printf returns, so
    // their c_str pointers stay valid for the call.
    std::printf("{\"exif\":%s,\"icc\":%s,\"annotations\":%s,\"objects\":%s,\"xmp\":%s,\"iptc\":%d,\"thumbnail\":%s}\n",
                ExifJson(p).c_str(), IccJson(p).c_str(), AnnotJson(p).c_str(), objects.c_str(),
                JsonString(p.XMP_Info()).c_str(), p.IPTC_Info().Count(), thumb.c_str());
    return 0;
}

int ExifBlock(const folio::probe::Args& args) {
    // Three arguments pass only if the last is --prefix, which is why the argument count alone
    // serves as the prefix flag further down.
    if (args.size() < 2 || args.size() > 3 || (args.size() == 3 && args[2] != "--prefix"))
        throw folio::probe::UsageError{"expects FILE OUT [--prefix]"};
    TDirozIzIO io;
    io.Params().SetTIFF_ImageIndex(0);
    if (!io.LoadFromFile(args[0], true)) throw std::runtime_error("cannot load page 0 of " + args[0]);
    const auto block = IESaveEXIFToBuffer(io.Params(), args.size() == 3);
    // OUT is created after the load and the block have succeeded, so a source that cannot be read
    // does not touch an existing OUT.
    TIEWideFileStream out(args[1], fmCreate);
    out.WriteBuffer(block.data(), static_cast<IESize>(block.size()));
    return 0;
}

int InjectExif(const folio::probe::Args& args) {
    if (args.size() != 3) throw folio::probe::UsageError{"expects SRC DEST OUT"};
    TDirozIzIO io;
    io.Params().SetTIFF_ImageIndex(0);
    if (!io.LoadFromFile(args[0], true)) throw std::runtime_error("cannot load page 0 of " + args[0]);
    const TIOFileTypeId type = IEDetectFileFormat(args[1], 0);
    bool ok = false;
    if (type == ftJPEG) {
        // The JPEG result is built in memory and OUT is replaced only if the injection succeeded.
        // The inner scope closes DEST before that, which matters when OUT and DEST are the same
        // file.
        TIEMemoryStream out;
        {
            TIEWideFileStream in(args[1], fmOpenRead | fmShareDenyWrite);
            ok = InjectJpegEXIFStream(io, in, out);
        }
        if (ok) IEReplaceFile(args[2], out.Memory(), out.Size());
    } else if (type == ftTIFF) {
        // The TIFF route works on paths instead of streams, and the 0 picks the first page of DEST
        // to receive the data.
        ok = IETIFFInjectEXIF(args[1], args[2], 0, io.Params());
    } else {
        throw std::runtime_error(args[1] + ": EXIF data go only into TIFF and JPEG files");
    }
    if (!ok) throw std::runtime_error(args[1] + ": the EXIF data could not be put into the file");
    return 0;
}

folio::probe::Register meta("meta", "FILE [PAGE]", Meta);
folio::probe::Register injectexif("injectexif", "SRC DEST OUT", InjectExif);
folio::probe::Register exifblock("exifblock", "FILE OUT [--prefix]", ExifBlock);

}  // namespace
