// The loader of the codec plugin: finds libzoderaza64.so (or its other
// names) on first need, creates the root object through the plugin's one
// export, checks that file and library report the expected version, and
// keeps a load log in the process-wide settings (DLLLoadingLog).
//
// Candidates are opened by absolute path only: beside the program, in the
// absolute entries of LD_LIBRARY_PATH and in the system library folders
// (IEFindModule), never by bare name and never from the working folder.
// Every entry point holds one process-wide lock.
#pragma once

#include <string>
#include <string_view>

#include "image/formats/plugin/iecodeclib.h"

namespace ie {

// Tried in this order; the first that loads and has the export wins.
inline constexpr const char* IECodecLibCandidates[] = {"libzoderaza64-mp.so", "libzoderaza64.so",
                                                       "libvivaz64.so"};

// Loaded, root object created, and both the file's and the library's
// version are IECodecLibExpectedVersion. Loads on demand; logs a mismatch.
bool IECodecLibLoaderAvailable();
// The root object (a new reference the caller releases), none when loading
// failed. Loads on demand.
TIECodecLib* IEGetIECodecLib();
// Loads fileName only (a name with "/" as given, a bare name searched as
// above), or with an empty name each candidate in turn; with reload whatever
// is loaded is unloaded first.
void IECodecLibInitialize(std::string_view fileName, bool reload);
// Releases the root object and closes the plugin.
void IECodecLibUnload();
// Appends line + CR LF to the load log while the log is at most 2,000
// characters long.
void IECodecLibLog(std::string_view line);

// The version read from the plugin file last opened ("" when none).
std::string IECodecLibFileVersion();

// Makes the settings' CodecLibAvailableFunc ask this loader.
void IECodecLibInstallLoader();

}  // namespace ie
