// ieprobe mask OUT W H BITS [rect:L,T,R,B,A|ellipse:CX,CY,W,H,A|fill:A]...
//     [--copy SRC DST RESULT]
// Builds a selection mask of BITS (1 or 8) bits per pixel by the listed
// writers, prints its box and Full flag as JSON and writes it to OUT
// (BLACKANDWHITE with set = 1, or GRAYSCALE). --copy copies SRC into DST
// where the mask selects (CopyIEBitmap) and writes RESULT.
#include <cstdio>
#include <string>

#include "image/buffer/iebitmap.h"
#include "image/buffer/iemask.h"
#include "tools/ieprobe/ieprobe.h"
#include "tools/ieprobe/probeargs.h"
#include "tools/ieprobe/probepam.h"

namespace {

using namespace ie;
using folio::probe::Args;
using folio::probe::ParseInteger;
using folio::probe::ParseNumbers;
using folio::probe::UsageError;

int Mask(const Args& args) {
    if (args.size() < 4) throw UsageError{"needs OUT W H BITS"};
    const int W = ParseInteger(args[1], "width"), H = ParseInteger(args[2], "height");
    const int bits = ParseInteger(args[3], "bits");
    if (bits != 1 && bits != 8) throw UsageError{"BITS is 1 or 8"};
    if (W <= 0 || H <= 0 || W > 65535 || H > 65535) throw UsageError{"bad mask size"};
    TIEMask m;
    m.AllocateBits(W, H, bits);
    std::size_t i = 4;
    for (; i < args.size() && args[i] != "--copy"; ++i) {
        const std::string& w = args[i];
        const auto colon = w.find(':');
        const std::string kind = w.substr(0, colon), rest = colon == std::string::npos ? "" : w.substr(colon + 1);
        const auto n = [](double v) { return static_cast<std::int32_t>(v); };
        if (kind == "rect") {
            const auto v = ParseNumbers(rest, 5, "rectangle");
            m.SetRectangle(n(v[0]), n(v[1]), n(v[2]), n(v[3]), n(v[4]));
        } else if (kind == "ellipse") {
            const auto v = ParseNumbers(rest, 5, "ellipse");
            m.SetEllipse(n(v[0]), n(v[1]), n(v[2]), n(v[3]), n(v[4]));
        } else if (kind == "fill") {
            m.Fill(n(ParseNumbers(rest, 1, "fill")[0]));
        } else {
            throw UsageError{"unknown mask writer: " + w};
        }
    }
    std::printf("{\"x1\":%d,\"y1\":%d,\"x2\":%d,\"y2\":%d,\"full\":%s}\n", m.X1, m.Y1, m.X2, m.Y2,
                m.Full() ? "true" : "false");
    TIEBitmap out;
    out.CopyFromTIEMask(&m);
    folio::test::WritePam(args[0], folio::probe::ColourPamFromBitmap(out, false));
    if (i < args.size()) {
        if (i + 3 >= args.size()) throw UsageError{"--copy needs SRC DST RESULT"};
        auto src = folio::probe::ReadPamBitmap(args[i + 1], folio::probe::TPamGrayAlpha::AsGray);
        auto dst = folio::probe::ReadPamBitmap(args[i + 2], folio::probe::TPamGrayAlpha::AsGray);
        m.CopyIEBitmap(dst.get(), src.get(), false, false, false);
        folio::test::WritePam(args[i + 3], folio::probe::ColourPamFromBitmap(*dst, false));
    }
    return 0;
}

folio::probe::Register reg("mask",
                           "OUT W H BITS [rect:L,T,R,B,A|ellipse:CX,CY,W,H,A|fill:A]... [--copy SRC DST RESULT]", Mask);

}  // namespace
