// Where the engine starts: every program (and test program) calls
// IEStartEngine once before it loads or saves anything. It installs the
// record of each file format the engine reads or writes and fills the
// format registry. Formats install here, by a call, rather than by static
// objects in their own files, which a static-library link may leave out.
#pragma once

namespace ie {

// Idempotent; from one thread, before any I/O object works.
void IEStartEngine();

}  // namespace ie
