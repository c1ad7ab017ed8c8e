// The BMP format as the I/O object reaches it: its record and coders,
// installed from the engine's list of formats.
#pragma once

namespace ie {

void IEInstallBMPFormat();

}  // namespace ie
