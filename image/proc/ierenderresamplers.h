// Hands the resamplers to the image buffer's drawing and merging, which
// cannot include this folder. Installed when this object is linked in; a
// program that draws with filters but resizes nothing calls it itself.
#pragma once

namespace ie {

void IEInstallRenderResamplers() noexcept;

}  // namespace ie
