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
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "image/buffer/iebitmap.h"
#include "image/io/iedirozizio.h"
#include "image/layers/iedirozizview.h"
#include "tests/support/pam.h"
#include "tools/ieprobe/failure.h"
#include "tools/ieprobe/ieprobe.h"
#include "tools/ieprobe/probeargs.h"
#include "tools/ieprobe/probepam.h"

namespace {

using namespace ie;
using folio::probe::ColorArgument;
using folio::probe::DoubleArgument;
using folio::probe::IntArgument;
using folio::probe::UsageError;

struct LayerSpec {
    bool blank = false;
    std::string picture;
    std::int32_t x = 0, y = 0;
    std::optional<double> opacity;
    bool hidden = false;
    std::optional<std::int32_t> transparency;
    std::optional<double> rotate;
    std::optional<std::pair<double, double>> center;
    std::optional<TFlipDir> flip;
    std::optional<TIEVSoftShadow> shadow;
    std::optional<std::int32_t> feather;
    std::optional<TIERenderOperation> operation;
};

bool EndsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// PAM through the reader of `encode` and Assign, anything else through the
// view's I/O object.
void LoadInto(TDirozIzView& view, const std::string& file) {
    if (EndsWith(file, ".pam")) {
        auto bitmap = folio::probe::BitmapFromPam(folio::test::ReadPam(file));
        view.Assign(bitmap.get());
        return;
    }
    TDirozIzIO& io = view.IO();
    folio::probe::RunOrExplain(io, file, 0, [&] { return io.LoadFromFile(file, false); });
}

int Run(const folio::probe::Args& a) {
    if (a.size() < 2) throw UsageError{"PAGE and OUT.pam are needed"};
    const std::string page = a[0], out = a[1];
    std::optional<TColor> background;
    std::optional<bool> alpha;
    std::vector<LayerSpec> layers;
    auto need = [&](std::size_t i, std::size_t n, const std::string& opt) {
        if (i + n >= a.size()) throw UsageError{opt + " needs " + std::to_string(n) + " value(s)"};
    };
    auto current = [&](const std::string& opt) -> LayerSpec& {
        if (layers.empty()) throw UsageError{opt + " belongs to a layer: give --add or --blank first"};
        return layers.back();
    };
    for (std::size_t i = 2; i < a.size(); ++i) {
        const std::string& o = a[i];
        if (o == "--background") {
            need(i, 1, o);
            background = ColorArgument(a[++i]);
        } else if (o == "--alpha") {
            need(i, 1, o);
            const std::string& v = a[++i];
            if (v != "on" && v != "off") throw UsageError{"--alpha is on or off"};
            alpha = v == "on";
        } else if (o == "--add") {
            need(i, 3, o);
            LayerSpec s;
            s.picture = a[i + 1];
            s.x = IntArgument(a[i + 2], "X");
            s.y = IntArgument(a[i + 3], "Y");
            i += 3;
            layers.push_back(s);
        } else if (o == "--blank") {
            LayerSpec s;
            s.blank = true;
            layers.push_back(s);
        } else if (o == "--opacity") {
            need(i, 1, o);
            current(o).opacity = DoubleArgument(a[++i], "opacity");
        } else if (o == "--hidden") {
            current(o).hidden = true;
        } else if (o == "--transparency") {
            need(i, 1, o);
            current(o).transparency = IntArgument(a[++i], "transparency");
        } else if (o == "--rotate") {
            need(i, 1, o);
            current(o).rotate = DoubleArgument(a[++i], "angle");
        } else if (o == "--center") {
            need(i, 2, o);
            current(o).center = std::make_pair(DoubleArgument(a[i + 1], "CX"), DoubleArgument(a[i + 2], "CY"));
            i += 2;
        } else if (o == "--flip") {
            need(i, 1, o);
            const std::string& v = a[++i];
            if (v != "h" && v != "v") throw UsageError{"--flip is h or v"};
            current(o).flip = v == "h" ? fdHorizontal : fdVertical;
        } else if (o == "--shadow") {
            need(i, 3, o);
            TIEVSoftShadow sh;
            sh.Enabled = true;
            sh.Radius = DoubleArgument(a[i + 1], "radius");
            sh.OffsetX = IntArgument(a[i + 2], "OX");
            sh.OffsetY = IntArgument(a[i + 3], "OY");
            i += 3;
            current(o).shadow = sh;
        } else if (o == "--feather") {
            need(i, 1, o);
            current(o).feather = IntArgument(a[++i], "feather");
        } else if (o == "--operation") {
            need(i, 1, o);
            TIERenderOperation op;
            if (!IERenderOperationFromName(a[++i], op)) throw UsageError{"unknown operation " + a[i]};
            current(o).operation = op;
        } else {
            throw UsageError{"unknown option " + o};
        }
    }

    TDirozIzView view;
    view.SetBackground(background.value_or(clWhite));
    if (alpha) view.SetEnableAlphaChannel(*alpha);
    LoadInto(view, page);
    for (const LayerSpec& s : layers) {
        std::unique_ptr<TDirozIzView> picture;
        if (!s.blank) {
            picture = std::make_unique<TDirozIzView>();
            LoadInto(*picture, s.picture);
        }
        const std::int32_t i = view.LayersAdd(ielkImage, -1, -1, 0, 0);
        TIELayer* l = view.GetLayer(i);
        if (!s.blank) {
            l->SetPosX(s.x);
            l->SetPosY(s.y);
        }
        if (s.opacity) l->SetOpacity(*s.opacity);
        if (picture) l->Bitmap()->Assign(static_cast<TIEBaseBitmap*>(picture->IEBitmap()));
        if (s.hidden) l->SetVisible(false);
        if (s.transparency) l->SetTransparency(*s.transparency);
        if (s.rotate) l->SetRotate(*s.rotate);
        if (s.center) {
            l->SetRotateCenterX(s.center->first);
            l->SetRotateCenterY(s.center->second);
        }
        if (s.flip) l->SetFlip(*s.flip);
        if (s.shadow) l->SoftShadow = *s.shadow;
        if (s.feather) l->SetAlphaEdgeFeathering(*s.feather);
        if (s.operation) l->SetOperation(*s.operation);
    }
    try {
        view.LayersMergeAll(false);
    } catch (const std::exception& e) {
        throw std::runtime_error("page 0 of " + page + ": " + e.what());
    }
    TIEBitmap* merged = view.IEBitmap();
    folio::test::WritePam(out, folio::probe::ToPam(*merged, nullptr));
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
