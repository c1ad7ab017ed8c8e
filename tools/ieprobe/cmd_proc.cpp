// ieprobe proc IN OUT OP ARG... [options]: runs one processor operation on
// an image. IN is PAM/PNM (by content) or page 0 of any file the engine
// reads; OUT ending in .tif is saved by the engine, anything else as PAM.
// Operations: resample W H FILTER [aspect], scale F FILTER, rotate ANGLE
// MODE (background from --bg), flip fdHorizontal|fdVertical|fdNone,
// convertto N ieOrdered|ieThreshold|ieDithering, bwthreshold T, sharpen I N,
// blur SIGMA, shadow RADIUS OX OY 0|1 R,G,B INTENSITY THRESHOLD,
// transparent R,G,B R,G,B ALPHA.
// With --bitmap the image's own entry points run instead of the
// processor's: rotate ANGLE MODE, flip DIR, resample W H FILTER [aspect]
// [shrinkonly], transparent R,G,B R,G,B ALPHA, canvas W H R,G,B ALPHA
// iehLeft|iehCenter|iehRight ievTop|ievCenter|ievBottom, crop X1 Y1 X2 Y2
// R,G,B|none.
// Options: --threads N, --storage memory|file, --as PF, --owner,
// --undo-limit N, --no-autoconvert, --bg R,G,B, --reference (the scalar
// reference kernels), --bitmap, --events (saveundo, progress and finish
// lines as fired), --info (size and format of the result), --undo-report
// (the undo entries, oldest first).
#include <charconv>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "image/buffer/iebitmap.h"
#include "image/buffer/iesettings.h"
#include "image/io/iedirozizio.h"
#include "image/io/ioparams.h"
#include "image/proc/iekernelmode.h"
#include "image/proc/ieproc.h"
#include "image/proc/ieshadow.h"
#include "image/formats/tiff/ietiffformat.h"
#include "tests/support/pam.h"
#include "tools/ieprobe/ieprobe.h"
#include "tools/ieprobe/probepam.h"

namespace {

using namespace ie;
using folio::probe::UsageError;

// Carries one image through a fixed sequence: options are separated from operation words, the
// bitmap is loaded and prepared, one operation changes it in place, reports are printed and the
// result is saved. The parsers turn words into numbers, colours and enumerators, and throw
// UsageError on a bad word. Run owns the bitmap, and the processor works on it through a raw
// pointer. A words vector whose first element is the operation goes either to RunOperation, which
// tries RunColourOperation first, or to RunBitmapOperation. The thread count and the kernel choice
// are engine-wide settings, so they are made before the image is loaded.
constexpr const char* kFilterNames[] = {
    "rfNone",      "rfTriangle", "rfHermite",   "rfBell",      "rfBSpline",           "rfLanczos3",
    "rfMitchell",  "rfNearest",  "rfLinear",    "rfFastLinear", "rfBilinear",         "rfBicubic",
    "rfProjectBW", "rfProjectWB", "rfWICNearestNeighbor", "rfWICLinear", "rfWICCubic", "rfWICFant",
};

TResampleFilter ParseFilter(const std::string& s) {
    // The position in the table is the enumerator's value, so the names must stay in the order of
    // TResampleFilter. For example "rfTriangle" matches at index 1 and is returned as the filter
    // with value 1.
    for (std::size_t i = 0; i < std::size(kFilterNames); ++i)
        if (s == kFilterNames[i]) return static_cast<TResampleFilter>(i);
    throw UsageError{"unknown filter " + s};
}

std::int32_t ParseInt(const std::string& s) {
    std::int32_t v = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    // Both tests are needed: ec catches an empty string and values beyond 32 bits such as
    // 2147483648, while ptr catches trailing text, so "12x" is refused instead of being read as
    // 12. A leading plus sign or space is refused too.
    if (r.ec != std::errc() || r.ptr != s.data() + s.size()) throw UsageError{"not an integer: " + s};
    return v;
}

double ParseDouble(const std::string& s) {
    double v = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    // As in ParseInt, the whole word has to be consumed: "1.5" passes, "1,5" stops at the comma
    // and is refused.
    if (r.ec != std::errc() || r.ptr != s.data() + s.size()) throw UsageError{"not a number: " + s};
    return v;
}

TIEPixelFormat ParseFormat(const std::string& s) {
    // Starts at 1, so the name of the format with value 0 is not accepted as an argument.
    for (int i = 1; i < IEPixelFormatCount; ++i)
        if (s == IEPixelFormatName(static_cast<TIEPixelFormat>(i))) return static_cast<TIEPixelFormat>(i);
    throw UsageError{"unknown pixel format " + s};
}

bool LooksLikePnm(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    char m[2] = {};
    in.read(m, 2);
    // The count is tested first because a missing or one-byte file leaves the buffer partly zero.
    // Such a file gives false here and is left for the engine's loader to report.
    return in.gcount() == 2 && m[0] == 'P' && m[1] >= '1' && m[1] <= '7';
}

std::unique_ptr<TIEBitmap> LoadInput(const std::string& path) {
    if (LooksLikePnm(path)) return folio::probe::ReadPamBitmap(path);
    TDirozIzIO io;
    // The load parameters have to be set before LoadFromFile, which works from them.
    io.Params().SetNativePixelFormat(true);
    io.Params().SetTIFF_ImageIndex(0);
    if (!io.LoadFromFile(path, true)) throw std::runtime_error(path + ": page 0: cannot load");
    auto b = std::make_unique<TIEBitmap>();
    // The result is handed over in a bitmap of its own because io, and the bitmap it holds, end
    // with this function.
    b->AssignEx(io.IEBitmap(), false);
    return b;
}

void SaveOutput(TIEBitmap& b, const std::string& path) {
    // The size test keeps size() - 4 from wrapping around on shorter paths. The comparison is
    // case-sensitive and covers exactly four characters, so "a.TIF" and "a.tiff" are both written
    // as PAM.
    if (path.size() >= 4 && path.compare(path.size() - 4, 4, ".tif") == 0) {
        auto io = TDirozIzIO::CreateFromBitmap(&b);
        TIOParams& params = io->Params();
        // The TIFF parameters are derived from the bitmap's format at this point, after the
        // operation, since an operation such as convertto may have changed it since loading.
        params.UpdateBPSAndSPP(b.PixelFormat());
        switch (b.PixelFormat()) {
            case ie1g:
            case ie8g:
            case ie16g: params.SetTIFF_PhotometInterpret(ioTIFF_BLACKISZERO); break;
            case ie8p: params.SetTIFF_PhotometInterpret(ioTIFF_RGBPALETTE); break;
            case ieCMYK: params.SetTIFF_PhotometInterpret(ioTIFF_CMYK); break;
            default: params.SetTIFF_PhotometInterpret(ioTIFF_RGB); break;
        }
        SaveToFileTIFF(*io, path);
        // SaveToFileTIFF's outcome is read from the Aborting flag, which is turned into an
        // exception so that a failed write does not end as success.
        if (io->Aborting()) throw std::runtime_error(path + ": page 0: writing failed");
        return;
    }
    folio::probe::WritePamBitmap(b, b.AlphaChannelOpt(), path);
}

// The optional members tell "not given" apart from a given value such as 0. Run calls the matching
// setter only when a value is present, so the engine's own default stays in force otherwise.
struct Options {
    std::optional<std::int32_t> threads;
    bool fileStorage = false;
    std::optional<TIEPixelFormat> as;
    bool owner = false;
    std::optional<std::int32_t> undoLimit;
    bool noAutoConvert = false;
    std::optional<TColor> background;
    bool events = false, info = false, undoReport = false, bitmap = false;
};

TColor ParseColour(const std::string& s) {
    std::vector<std::int32_t> v;
    std::size_t start = 0;
    // The bound includes s.size() so that an empty piece after a trailing comma is still parsed
    // and refused: "1,2," fails in ParseInt on the empty string instead of passing as two values.
    while (start <= s.size()) {
        const std::size_t comma = s.find(',', start);
        v.push_back(ParseInt(s.substr(start, comma == std::string::npos ? std::string::npos : comma - start)));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    if (v.size() != 3) throw UsageError{"a colour is R,G,B"};
    for (std::int32_t c : v)
        if (c < 0 || c > 255) throw UsageError{"colour values are 0..255"};
    // Red goes in the low byte, then green, then blue: 255,128,0 gives 255 + 128 * 256 + 0 =
    // 33023. The range check above keeps one component from spilling into the next.
    return v[0] + v[1] * 256 + v[2] * 65536;
}

// Splits operation words from options.
std::vector<std::string> ParseOptions(const folio::probe::Args& args, std::size_t from, Options& o) {
    std::vector<std::string> words;
    for (std::size_t i = from; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Takes the following argument and moves i onto it, so the loop does not see it again as a
        // word or an option. The value is taken as it stands, even if it begins with two dashes.
        // The name a still refers to the option itself, which keeps the error message right.
        const auto value = [&]() -> const std::string& {
            if (i + 1 >= args.size()) throw UsageError{a + " needs a value"};
            return args[++i];
        };
        if (a == "--threads") {
            o.threads = ParseInt(value());
        } else if (a == "--storage") {
            const std::string& v = value();
            if (v != "memory" && v != "file") throw UsageError{"--storage is memory or file"};
            o.fileStorage = v == "file";
        } else if (a == "--as") {
            o.as = ParseFormat(value());
        } else if (a == "--owner") {
            o.owner = true;
        } else if (a == "--undo-limit") {
            o.undoLimit = ParseInt(value());
        } else if (a == "--no-autoconvert") {
            o.noAutoConvert = true;
        } else if (a == "--bg") {
            o.background = ParseColour(value());
        } else if (a == "--reference") {
            // Takes effect during parsing and has no member in Options; it is therefore in place
            // before the image is loaded.
            IESetReferenceKernels(true);
        } else if (a == "--bitmap") {
            o.bitmap = true;
        } else if (a == "--events") {
            o.events = true;
        } else if (a == "--info") {
            o.info = true;
        } else if (a == "--undo-report") {
            o.undoReport = true;
        } else if (a.size() > 2 && a.compare(0, 2, "--") == 0) {
            // Only a double dash marks an option, so a negative number such as -90 stays an
            // operation word, as "rotate -90 ierFast" requires.
            throw UsageError{"unknown option " + a};
        } else {
            words.push_back(a);
        }
    }
    return words;
}

TRGB ParseRGB(const std::string& s) { return IEColorToRGB(ParseColour(s)); }

TIEAntialiasMode ParseMode(const std::string& s) {
    static constexpr const char* modes[] = {"ierNone", "ierFast", "ierBilinear", "ierBicubic"};
    // The index doubles as the enumerator's value, so the list follows the order of
    // TIEAntialiasMode.
    for (int i = 0; i < 4; ++i)
        if (s == modes[i]) return static_cast<TIEAntialiasMode>(i);
    throw UsageError{"unknown mode " + s};
}

TFlipDir ParseFlip(const std::string& s) {
    if (s == "fdHorizontal") return fdHorizontal;
    if (s == "fdVertical") return fdVertical;
    if (s == "fdNone") return fdNone;
    throw UsageError{"unknown direction " + s};
}

// The operations only the processor has, or that both have but the
// processor runs unless --bitmap asks for the image's own.
bool RunColourOperation(TDirozIzProc& proc, TIEBitmap& image, const std::vector<std::string>& w) {
    // Needs a non-empty list, which RunOperation checks before calling. False means only that the
    // word is not one of these operations; wrong arguments to a known one throw instead.
    const std::string& op = w[0];
    if (op == "convertto") {
        if (w.size() != 3) throw UsageError{"convertto N ieOrdered|ieThreshold|ieDithering"};
        static constexpr const char* methods[] = {"ieOrdered", "ieThreshold", "ieDithering"};
        // Stays -1 when no name matches, which keeps an unknown method from being cast to the
        // enumeration.
        int m = -1;
        for (int i = 0; i < 3; ++i)
            if (w[2] == methods[i]) m = i;
        if (m < 0) throw UsageError{"unknown dither method " + w[2]};
        proc.ConvertTo(ParseInt(w[1]), static_cast<TIEDitherMethod>(m));
    } else if (op == "bwthreshold") {
        if (w.size() != 2) throw UsageError{"bwthreshold T"};
        proc.ConvertToBWThreshold(ParseInt(w[1]));
    } else if (op == "sharpen") {
        if (w.size() != 3) throw UsageError{"sharpen INTENSITY NEIGHBOURHOOD"};
        proc.Sharpen(ParseInt(w[1]), ParseInt(w[2]));
    } else if (op == "blur") {
        if (w.size() != 2) throw UsageError{"blur SIGMA"};
        // The blur is a free function working on the bitmap, so the processor's progress handler
        // is passed along by hand, with the processor as its sender. Without it --events would
        // show no progress for this operation.
        IEGaussianBlur(image, ParseDouble(w[1]), proc.OnProgress(), &proc);
    } else if (op == "shadow") {
        // The flag word is compared with "0" and "1" before use, since the call below only tests
        // for "1" and would take any other word as false.
        if (w.size() != 8 || (w[4] != "0" && w[4] != "1"))
            throw UsageError{"shadow RADIUS OX OY 0|1 R,G,B INTENSITY THRESHOLD"};
        proc.AddSoftShadow(ParseDouble(w[1]), ParseInt(w[2]), ParseInt(w[3]), w[4] == "1", ParseColour(w[5]),
                           ParseInt(w[6]), ParseInt(w[7]));
    } else if (op == "transparent") {
        if (w.size() != 4) throw UsageError{"transparent R,G,B R,G,B ALPHA"};
        proc.SetTransparentColors(ParseRGB(w[1]), ParseRGB(w[2]), ParseInt(w[3]));
    } else {
        return false;
    }
    return true;
}

// Expects at least one word, checked by Run. The background is used by rotate alone; canvas and
// crop take their colours from their own words.
void RunBitmapOperation(TIEBitmap& image, const std::vector<std::string>& w, TColor background) {
    const std::string& op = w[0];
    if (op == "rotate") {
        if (w.size() != 3) throw UsageError{"rotate ANGLE MODE"};
        image.RotateEx(ParseDouble(w[1]), ParseMode(w[2]), background);
    } else if (op == "flip") {
        if (w.size() != 2) throw UsageError{"flip fdHorizontal|fdVertical|fdNone"};
        image.Flip(ParseFlip(w[1]));
    } else if (op == "resample") {
        bool aspect = false, shrinkOnly = false;
        // The optional words may come in either order. With fewer than four words the loop does
        // not run and the size check after it reports the error, before any of w[1] to w[3] is
        // read.
        for (std::size_t i = 4; i < w.size(); ++i) {
            if (w[i] == "aspect")
                aspect = true;
            else if (w[i] == "shrinkonly")
                shrinkOnly = true;
            else
                throw UsageError{"resample W H FILTER [aspect] [shrinkonly]"};
        }
        if (w.size() < 4) throw UsageError{"resample W H FILTER [aspect] [shrinkonly]"};
        image.Resample(ParseInt(w[1]), ParseInt(w[2]), ParseFilter(w[3]), aspect, shrinkOnly);
    } else if (op == "transparent") {
        if (w.size() != 4) throw UsageError{"transparent R,G,B R,G,B ALPHA"};
        image.SetTransparentColors(ParseRGB(w[1]), ParseRGB(w[2]), ParseInt(w[3]));
    } else if (op == "canvas") {
        if (w.size() != 7) throw UsageError{"canvas W H R,G,B ALPHA HALIGN VALIGN"};
        static constexpr const char* hs[] = {"iehLeft", "iehCenter", "iehRight"};
        static constexpr const char* vs[] = {"ievTop", "ievCenter", "ievBottom"};
        int h = -1, v = -1;
        // One pass looks up both alignments; each index is also the enumerator's value, and -1 is
        // left for a name not found.
        for (int i = 0; i < 3; ++i) {
            if (w[5] == hs[i]) h = i;
            if (w[6] == vs[i]) v = i;
        }
        if (h < 0 || v < 0) throw UsageError{"unknown alignment " + w[5] + " " + w[6]};
        // The colour is passed as a double, which holds any 24-bit colour value exactly.
        image.Resize(ParseInt(w[1]), ParseInt(w[2]), static_cast<double>(ParseColour(w[3])), ParseInt(w[4]),
                     static_cast<TIEHAlign>(h), static_cast<TIEVAlign>(v));
    } else if (op == "crop") {
        if (w.size() != 6) throw UsageError{"crop X1 Y1 X2 Y2 R,G,B|none"};
        image.Crop(ParseInt(w[1]), ParseInt(w[2]), ParseInt(w[3]), ParseInt(w[4]),
                   w[5] == "none" ? clNone : ParseColour(w[5]));
    } else {
        throw UsageError{"unknown bitmap operation " + op};
    }
}

void RunOperation(TDirozIzProc& proc, const std::vector<std::string>& w) {
    if (w.empty()) throw UsageError{"needs an operation"};
    const std::string& op = w[0];
    // The colour operations get the first try, and a false return lets the geometric ones below be
    // matched. The bitmap is fetched from the processor, so one must already be attached.
    if (RunColourOperation(proc, *proc.AttachedIEBitmap(), w)) return;
    if (op == "resample") {
        if (w.size() != 4 && w.size() != 5) throw UsageError{"resample W H FILTER [aspect]"};
        if (w.size() == 5 && w[4] != "aspect") throw UsageError{"resample: the fifth word is 'aspect'"};
        // The fifth word has been checked to be "aspect", so the word count alone serves as the
        // flag.
        proc.Resample(ParseInt(w[1]), ParseInt(w[2]), ParseFilter(w[3]), w.size() == 5);
    } else if (op == "scale") {
        if (w.size() != 3) throw UsageError{"scale F FILTER"};
        // The factor is parsed as a double, which selects the Resample overload taking one scale
        // instead of a width and a height.
        proc.Resample(ParseDouble(w[1]), ParseFilter(w[2]));
    } else if (op == "rotate") {
        if (w.size() != 3) throw UsageError{"rotate ANGLE MODE"};
        // The colour from --bg is not passed here; Run has already given it to the processor
        // through SetBackground.
        proc.Rotate(ParseDouble(w[1]), ParseMode(w[2]), -1);
    } else if (op == "flip") {
        if (w.size() != 2) throw UsageError{"flip fdHorizontal|fdVertical|fdNone"};
        proc.Flip(ParseFlip(w[1]));
    } else {
        throw UsageError{"unknown operation " + op};
    }
}

int Run(const folio::probe::Args& args) {
    if (args.size() < 3) throw UsageError{"expects IN OUT OP ARG..."};
    Options o;
    // Positions 0 and 1 are IN and OUT, so scanning starts at 2. Options may stand before, between
    // or after the operation's words.
    const std::vector<std::string> words = ParseOptions(args, 2, o);
    if (o.threads) IEGlobalSettings().SetImageProcMaxThreads(*o.threads);

    std::unique_ptr<TIEBitmap> image = LoadInput(args[0]);
    // Conversion and storage come before the bitmap is attached, so these preparations are not
    // processor operations.
    if (o.as && image->PixelFormat() != *o.as) image->SetPixelFormat(*o.as);
    if (o.fileStorage) {
        image->SetMinFileSize(0);
        image->SetLocation(ieFile);
        // The alpha channel is a bitmap with its own storage settings, so it is moved separately;
        // the pointer is null when the image has none.
        if (TIEBitmap* a = image->AlphaChannelOpt()) {
            a->SetMinFileSize(0);
            a->SetLocation(ieFile);
        }
    }

    // Only the choice between null and this address depends on --owner. Being static, the object
    // outlives the processor.
    static const int ownerToken = 0;
    TDirozIzProc proc(o.owner ? &ownerToken : nullptr);
    // The processor gets a plain pointer while image keeps ownership. Since image is declared
    // earlier, it is destroyed after proc.
    proc.SetAttachedIEBitmap(image.get());
    if (o.undoLimit) proc.SetUndoLimit(*o.undoLimit);
    if (o.noAutoConvert) proc.SetAutoConvertFormat(false);
    if (o.background) proc.SetBackground(*o.background);
    if (o.events) {
        proc.SetOnProgress([](void*, std::int32_t p) { std::printf("progress %d\n", p); });
        proc.SetOnFinishWork([](void*) { std::printf("finish\n"); });
        proc.SetOnSaveUndo([](void*, TIEUndoSource s) {
            static constexpr const char* names[] = {"unknown", "image",  "selection",         "object",
                                                    "layer",   "fulllayer", "objectsandlayers"};
            // The source's value indexes the table, so the names must keep the order of
            // TIEUndoSource.
            std::printf("saveundo %s\n", names[static_cast<int>(s)]);
        });
    }

    if (o.bitmap) {
        if (words.empty()) throw UsageError{"needs an operation"};
        // The image's own entry points do not go through proc, so the image needs its own progress
        // handler. No finish or undo handler is set on it.
        if (o.events) image->SetOnProgress([](void*, std::int32_t p) { std::printf("progress %d\n", p); });
        // Without --bg the background is 0, which is black.
        RunBitmapOperation(*image, words, o.background.value_or(0));
    } else {
        RunOperation(proc, words);
    }

    // Printed after the operation, so the size and format are those of the result and not of the
    // input.
    if (o.info) {
        std::printf("%dx%d %s", image->Width(), image->Height(), IEPixelFormatName(image->PixelFormat()));
        if (image->HasAlphaChannel()) std::printf(" alpha");
        if (image->PixelFormat() == ie8p) std::printf(" palette %d", image->PaletteUsed());
        std::printf("\n");
    }
    if (o.undoReport) {
        const TIEUndoStore& u = proc.UndoStore();
        std::printf("undo count %d\n", u.Count());
        for (std::int32_t i = 0; i < u.Count(); ++i) {
            const TIEUndoObject* obj = u.GetUndoObjects(i);
            // An entry without an object or without a bitmap is reported as 0x0 instead of being
            // dereferenced.
            const std::int32_t w = obj && obj->Bitmap ? obj->Bitmap->Width() : 0;
            const std::int32_t h = obj && obj->Bitmap ? obj->Bitmap->Height() : 0;
            std::printf("undo %d op %d %dx%d\n", i, u.GetUndoOperations(i), w, h);
        }
    }
    // Flushed before saving so that the event and report lines are already out if SaveOutput
    // throws.
    std::fflush(stdout);
    SaveOutput(*image, args[1]);
    return 0;
}

// A namespace-scope object: its constructor runs at program start and ties the command name and
// usage text to Run.
folio::probe::Register reg("proc",
                           "IN OUT OP ARG... [--threads N] [--storage memory|file] [--as PF] [--owner] "
                           "[--undo-limit N] [--no-autoconvert] [--bg R,G,B] [--reference] [--bitmap] [--events] [--info] "
                           "[--undo-report]",
                           Run);

}  // namespace
