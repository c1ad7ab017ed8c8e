// The PNG format as the I/O object reaches it: its record and coders,
// installed from the engine's list of formats.
#pragma once

namespace ie {

void IEInstallPNGFormat();

}  // namespace ie
