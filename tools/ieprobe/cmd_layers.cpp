// ieprobe layers PAGE OUT.pam [--background RRGGBB] [--alpha on|off]
//     [(--add PICTURE X Y | --blank) [--opacity O] [--hidden] [--transparency T]
//      [--rotate A] [--center CX CY] [--flip h|v] [--shadow R OX OY]
//      [--feather N] [--operation NAME]]...
// Stamps pictures on a page the way the batch does: a view holds PAGE
// (background white unless given), each --add puts a new image layer over
// it at X, Y holding PICTURE (--blank keeps the new page-sized layer in the
// background colour), the options after it set that layer, and all layers
// are merged into one page, written as PAM. Prints the merged page's size,
// its position (that of layer 0) and the layer count.
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

#include "image/buffer/iebitmap.h"
#include "image/io/iedirozizio.h"
#include "image/layers/iedirozizview.h"
#include "tests/support/pam.h"
#include "tools/ieprobe/failure.h"
#include "tools/ieprobe/ieprobe.h"
#include "tools/ieprobe/layeroptions.h"
#include "tools/ieprobe/probeargs.h"
#include "tools/ieprobe/probepam.h"

namespace {

using namespace ie;
using folio::probe::ColorArgument;
using folio::probe::IntArgument;
using folio::probe::UsageError;

bool EndsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// PAM through the reader of `encode` and Assign, anything else through the
// view's I/O object.
void LoadInto(TDirozIzView& view, const std::string& file) {
    if (EndsWith(file, ".pam")) {
        auto bitmap = folio::probe::ReadPamBitmap(file);
        view.Assign(bitmap.get());
        return;
    }
    TDirozIzIO& io = view.IO();
    folio::probe::RunOrExplain(io, file, 0, [&] { return io.LoadFromFile(file, false); });
}

int Run(const folio::probe::Args& a) {
    if (a.size() < 2) throw UsageError{"PAGE and OUT.pam are needed"};
    const std::string page = a[0], out = a[1];
    auto value = [&](std::size_t i) -> const std::string& {
        if (i + 1 >= a.size()) throw UsageError{a[i] + " needs a value"};
        return a[i + 1];
    };
    // The view's own settings come first, wherever they are given.
    TDirozIzView view;
    view.SetBackground(clWhite);
    for (std::size_t i = 2; i < a.size(); ++i) {
        if (a[i] == "--background") {
            view.SetBackground(ColorArgument(value(i)));
        } else if (a[i] == "--alpha") {
            const std::string& v = value(i);
            if (v != "on" && v != "off") throw UsageError{"--alpha is on or off"};
            view.SetEnableAlphaChannel(v == "on");
        }
    }
    LoadInto(view, page);
    // Each layer as the batch stamps one: added page-sized, placed, given
    // the picture, then set up by the options after it.
    TIELayer* layer = nullptr;
    for (std::size_t i = 2; i < a.size();) {
        const std::string& o = a[i];
        if (o == "--background" || o == "--alpha") {
            i += 2;
        } else if (o == "--add" || o == "--blank") {
            layer = view.GetLayer(view.LayersAdd(ielkImage, -1, -1, 0, 0));
            if (o == "--blank") {
                ++i;
                continue;
            }
            if (i + 3 >= a.size()) throw UsageError{"--add needs PICTURE X Y"};
            layer->SetPosX(IntArgument(a[i + 2], "X"));
            layer->SetPosY(IntArgument(a[i + 3], "Y"));
            TDirozIzView picture;
            LoadInto(picture, a[i + 1]);
            layer->Bitmap()->Assign(static_cast<TIEBaseBitmap*>(picture.IEBitmap()));
            i += 4;
        } else if (layer == nullptr) {
            throw UsageError{o + " belongs to a layer: give --add or --blank first"};
        } else if (o == "--hidden") {
            layer->SetVisible(false);
            ++i;
        } else if (const std::size_t n = folio::probe::ApplyLayerOption(a, i, *layer); n > 0) {
            i += n;
        } else {
            throw UsageError{"unknown option " + o};
        }
    }
    try {
        view.LayersMergeAll(false);
    } catch (const std::exception& e) {
        throw std::runtime_error("page 0 of " + page + ": " + e.what());
    }
    TIEBitmap* merged = view.IEBitmap();
    folio::probe::WritePamBitmap(*merged, nullptr, out);
    TIELayer* l0 = view.GetLayer(0);
    std::printf("{\"width\":%d,\"height\":%d,\"posx\":%d,\"posy\":%d,\"layers\":%d,\"pixelformat\":\"%s\"}\n",
                merged->Width(), merged->Height(), l0->PosX(), l0->PosY(), view.LayersCount(),
                IEPixelFormatName(merged->PixelFormat()));
    return 0;
}

const folio::probe::Register reg(
    "layers",
    "layers PAGE OUT.pam [--background RRGGBB] [--alpha on|off] [(--add PICTURE X Y | --blank) [--opacity O] "
    "[--hidden] [--transparency T] [--rotate A] [--center CX CY] [--flip h|v] [--shadow R OX OY] [--feather N] "
    "[--operation NAME]]...",
    Run);

}  // namespace
