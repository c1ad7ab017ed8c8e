// The JPEG 2000 formats (the file and the bare code stream) as the I/O
// object reaches them: their records and coders, installed from the
// engine's list of formats.
#pragma once

namespace ie {

void IEInstallJ2000Format();

}  // namespace ie
