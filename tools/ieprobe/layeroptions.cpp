/*
 * Turns one command-line option into calls on the given layer and tells the caller how far to
 * advance. The option's name is matched in a chain of branches; a branch fetches its values
 * through one bounds-checked lambda, has them parsed and returns the count of the name plus its
 * values.
 */
#include "tools/ieprobe/layeroptions.h"

#include <string>

#include "image/layers/ielayer.h"
#include "tools/ieprobe/probeargs.h"

namespace folio::probe {

std::size_t ApplyLayerOption(const Args& args, std::size_t i, ie::TIELayer& layer) {
    const std::string& name = args.at(i);
    // k counts from the option itself, so value(1) is the argument right after it. Running off the
    // end becomes a usage error before args is indexed.
    const auto value = [&](std::size_t k) -> const std::string& {
        if (i + k >= args.size()) throw UsageError{name + " needs more values"};
        return args[i + k];
    };
    if (name == "--transparency") {
        layer.SetTransparency(IntArgument(value(1), "transparency"));
        return 2;
    }
    if (name == "--opacity") {
        layer.SetOpacity(DoubleArgument(value(1), "opacity"));
        return 2;
    }
    if (name == "--rotate") {
        layer.SetRotate(DoubleArgument(value(1), "angle"));
        return 2;
    }
    if (name == "--center") {
        layer.SetRotateCenterX(DoubleArgument(value(1), "centre x"));
        layer.SetRotateCenterY(DoubleArgument(value(2), "centre y"));
        return 3;
    }
    if (name == "--flip") {
        const std::string& d = value(1);
        if (d != "h" && d != "v") throw UsageError{"--flip takes h or v"};
        layer.SetFlip(d == "h" ? ie::fdHorizontal : ie::fdVertical);
        return 2;
    }
    if (name == "--shadow") {
        layer.SoftShadow.Radius = DoubleArgument(value(1), "shadow radius");
        layer.SoftShadow.OffsetX = IntArgument(value(2), "shadow offset x");
        layer.SoftShadow.OffsetY = IntArgument(value(3), "shadow offset y");
        layer.SoftShadow.Enabled = true;
        // The shadow is set through plain fields rather than a setter, so the layer is notified by
        // hand.
        layer.LayerChange(true);
        return 4;
    }
    if (name == "--feather") {
        layer.SetAlphaEdgeFeathering(IntArgument(value(1), "feathering"));
        return 2;
    }
    if (name == "--operation") {
        ie::TIERenderOperation op{};
        if (!ie::IERenderOperationFromName(value(1), op)) throw UsageError{"unknown operation: " + value(1)};
        layer.SetOperation(op);
        return 2;
    }
    // Zero is free to mean "not a layer option" because a match returns at least 2.
    return 0;
}

}  // namespace folio::probe
