// ieprobe analyze IN: the whole-image questions of a PAM image as JSON:
// {"grayscale":..,"blank":..,"allblack":..,"full":..,"nontransparent":[L,T,R,B]}
//
// ieprobe raw save IN OUT.raw | raw load IN.raw OUT: the RAW record of a PAM
// image and back. A record that is refused exits 1 with a message.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "image/buffer/iebitmap.h"
#include "tools/ieprobe/ieprobe.h"
#include "tools/ieprobe/probepam.h"

namespace {

using namespace ie;
using folio::probe::Args;
using folio::probe::UsageError;

// Gives JSON's bare literals, so Analyze prints them without quotes.
const char* yesNo(bool v) { return v ? "true" : "false"; }

int Analyze(const Args& args) {
    if (args.size() != 1) throw UsageError{"needs IN"};
    auto b = folio::probe::ReadPamBitmap(args[0], folio::probe::TPamGrayAlpha::AsGray);
    b->SyncFull();
    const TRect r = IEGetNonTransparentRect(*b);
    std::printf("{\"grayscale\":%s,\"blank\":%s,\"allblack\":%s,\"full\":%s,\"nontransparent\":[%d,%d,%d,%d]}\n",
                yesNo(b->IsGrayScale()), yesNo(b->IsBlank()), yesNo(b->IsAllBlack()), yesNo(b->Full()), r.Left, r.Top,
                r.Right, r.Bottom);
    return 0;
}

// args[0] picks the direction, and both directions take exactly two paths after it.
int Raw(const Args& args) {
    if (args.size() != 3 || (args[0] != "save" && args[0] != "load")) throw UsageError{"save IN OUT.raw | load IN.raw OUT"};
    if (args[0] == "save") {
        auto b = folio::probe::ReadPamBitmap(args[1], folio::probe::TPamGrayAlpha::AsGray);
        // The save call gets only a pointer and no length, so the buffer must already have the
        // size CalcRAWSize() reports.
        std::vector<std::uint8_t> rec(static_cast<std::size_t>(b->CalcRAWSize()));
        b->SaveRAWToBufferOrStream(rec.data(), nullptr, false);
        std::ofstream out(args[2], std::ios::binary);
        out.write(reinterpret_cast<const char*>(rec.data()), static_cast<std::streamsize>(rec.size()));
        // A stream that failed to open also fails the write, so this one test covers both.
        if (!out) throw std::runtime_error(args[2] + ": cannot write the record");
        return 0;
    }
    std::ifstream in(args[1], std::ios::binary);
    if (!in) throw std::runtime_error(args[1] + ": cannot open");
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration. istreambuf_iterator copies the bytes as they are, whitespace included; an empty
    // file gives an empty record.
    const std::vector<std::uint8_t> rec((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    TIEBitmap b;
    // Here the length goes along with the pointer, and a false result becomes an exception before
    // OUT is written.
    if (!b.LoadRAWFromBufferOrStream(rec.data(), static_cast<IESize>(rec.size()), nullptr))
        throw std::runtime_error(args[1] + ": not a whole RAW image record");
    folio::test::WritePam(args[2], folio::probe::ColourPamFromBitmap(b, b.HasAlphaChannel()));
    return 0;
}

// These objects are constructed at program start and tie a subcommand's name and usage text to its
// handler.
folio::probe::Register regAnalyze("analyze", "IN", Analyze);
folio::probe::Register regRaw("raw", "save IN OUT.raw | load IN.raw OUT", Raw);

}  // namespace
