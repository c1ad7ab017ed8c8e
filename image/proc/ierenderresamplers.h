// Hands the resamplers to the image buffer's drawing and merging, which
// cannot include this folder. IEStartEngine calls it; idempotent.
#pragma once

namespace ie {

void IEInstallRenderResamplers() noexcept;

}  // namespace ie
