// ieprobe text IN OUT X Y TEXT [--font NAME] [--height N|--size P] [--bold]
//     [--italic] [--color C] [--brush C] [--format PF] [--origin topleft]
//     [--mono] [--underline] [--strikeout]
// Draws TEXT on the PAM image through the image's platform canvas (the
// brush is clear unless given) and writes the result; prints the text's
// width, the cell height and the ascent.
#include <cstdio>

#include "image/buffer/iecanvas.h"
#include "tools/ieprobe/ieprobe.h"
#include "tools/ieprobe/probeargs.h"
#include "tools/ieprobe/probepam.h"

namespace {

using namespace folio::probe;

// Registers the command at program start with a lambda that does all its work: it loads the image,
// reads the options, sets up the canvas, draws, measures and writes. Most options are gathered in
// locals and applied to the canvas afterwards, so their order on the command line does not matter.
// Pixel format and origin are changed before the canvas is requested.
Register reg("text",
             "IN OUT X Y TEXT [--font NAME] [--height N|--size P] [--bold] [--italic] [--color RRGGBB] "
             "[--brush RRGGBB] [--format PF] [--origin topleft] [--mono] [--underline] [--strikeout]",
             [](const Args& args) {
                 if (args.size() < 5) throw UsageError{"needs IN OUT X Y TEXT"};
                 const std::int32_t x = IntArgument(args[2], "X"), y = IntArgument(args[3], "Y");
                 auto bmp = folio::probe::ReadPamBitmap(args[0]);
                 std::string font = "DejaVu Sans";
                 std::int32_t height = 0, size = 0;
                 bool hasSize = false, bold = false, italic = false, topleft = false, mono = false;
                 bool brush = false, underline = false, strikeout = false;
                 ie::TColor color = ie::clBlack, brushColor = ie::clWhite;
                 for (std::size_t i = 5; i < args.size(); ++i) {
                     const std::string& a = args[i];
                     // Returns the word after the option and steps i past it, so it is not read as
                     // an option in its turn.
                     const auto next = [&]() -> const std::string& {
                         if (i + 1 >= args.size()) throw UsageError{a + " needs a value"};
                         return args[++i];
                     };
                     // Unlike the others, --format converts the bitmap as soon as it is read.
                     // --size and --brush also set a flag, because their values alone cannot show
                     // whether they were given.
                     if (a == "--font") font = next();
                     else if (a == "--height") height = IntArgument(next(), "--height");
                     else if (a == "--size") size = IntArgument(next(), "--size"), hasSize = true;
                     else if (a == "--bold") bold = true;
                     else if (a == "--italic") italic = true;
                     else if (a == "--mono") mono = true;
                     else if (a == "--underline") underline = true;
                     else if (a == "--strikeout") strikeout = true;
                     else if (a == "--color") color = ColorArgument(next());
                     else if (a == "--brush") brushColor = ColorArgument(next()), brush = true;
                     else if (a == "--format") bmp->SetPixelFormat(PixelFormatArgument(next()));
                     else if (a == "--origin") {
                         if (next() != "topleft") throw UsageError{"--origin takes topleft"};
                         topleft = true;
                     } else throw UsageError{"unknown option " + a};
                 }
                 if (topleft) bmp->SetOrigin(ie::ieboTOPLEFT);
                 ie::TCanvas* canvas = bmp->Canvas();
                 // Canvas() can return null, so this is tested before the first use.
                 if (canvas == nullptr) throw std::runtime_error(args[0] + ": the image has no canvas");
                 canvas->Font().SetName(font);
                 // A given size wins over a height, whichever came first. With neither, the height
                 // is set to 0.
                 if (hasSize) canvas->Font().SetSize(size);
                 else canvas->Font().SetHeight(height);
                 // The styles are bit flags: bold with italic gives fsBold | fsItalic, and 0 means
                 // plain text.
                 canvas->Font().SetStyle((bold ? ie::fsBold : 0) | (italic ? ie::fsItalic : 0) |
                                         (underline ? ie::fsUnderline : 0) | (strikeout ? ie::fsStrikeOut : 0));
                 canvas->Font().SetColor(color);
                 if (mono) canvas->Font().SetQuality(ie::fqNonAntialiased);
                 // The brush colour is set either way, but the style is solid only when --brush
                 // was given.
                 canvas->Brush().SetStyle(brush ? ie::bsSolid : ie::bsClear);
                 canvas->Brush().SetColor(brushColor);
                 canvas->TextOut(x, y, args[4]);
                 // Measured with the same font settings the text was drawn with.
                 const std::int32_t w = canvas->TextWidth(args[4]), h = canvas->TextHeight(args[4]);
                 const std::int32_t ascent = canvas->TextAscent();
                 // The origin was changed only for drawing and goes back to bottom-left before the
                 // image is written.
                 if (topleft) bmp->SetOrigin(ie::ieboBOTTOMLEFT);
                 // A 32-bit image is reduced to 24-bit RGB before writing, and no alpha bitmap is
                 // passed to the writer.
                 if (bmp->PixelFormat() == ie::ie32RGB) bmp->SetPixelFormat(ie::ie24RGB);
                 folio::probe::WritePamBitmap(*bmp, nullptr, args[1]);
                 std::printf("{\"width\":%d,\"height\":%d,\"ascent\":%d}\n", w, h, ascent);
                 return 0;
             });

}  // namespace
