// Where the program's own files are: its worker, its helper, the window's
// program and the modules it opens. Each is looked for in the folder of the
// running program as the kernel names it (/proc/self/exe, every link
// followed), and nowhere else: an installed copy runs only what was
// installed with it (bin/ holds links into the install's own folder), a
// build only what it built beside its programs. No path fixed when the
// program was built, no search path and no environment variable takes part,
// so that nobody but whoever placed the program decides what it runs.
#pragma once

#include <string>

namespace ie::text {

// The absolute path of fileName in the running program's folder, whether or
// not such a file exists; empty only when the kernel does not say where the
// program is.
std::string OwnProgramFile(const char* fileName);

}  // namespace ie::text
