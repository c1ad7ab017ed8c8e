// Opening a module of this build: the program's own libraries that are
// loaded on first use (the text module, the PDF modules), so that what they
// link starts only with the programs that need it. A module is looked for
// beside the program, then where the build put it; always by absolute path,
// never through the library search path. A file that does not load, or a
// module of another build (its table of calls a different size), is passed
// over for the next place.
#pragma once

#include <cstdint>
#include <string>

namespace ie::text {

// The entry (the module's one export) of the module at path, with the
// module's handle; nullptr with the reason appended to reasons ("; ...").
void* OpenModuleEntry(const std::string& path, const char* entry, void*& handle, std::string& reasons);
void CloseModule(void* handle) noexcept;
// The places a module of this file name is looked for, in order.
std::string ModuleBesideProgram(const char* fileName);

// The table of calls of the first module found, kept open for the process;
// nullptr with every place's reason appended to reasons. TCalls starts with
// its size as built, and the entry returns const TCalls*.
template <class TCalls>
const TCalls* OpenOwnModule(const char* fileName, const char* buildPath, const char* entry, std::string& reasons) {
  for (const std::string& path : {ModuleBesideProgram(fileName), std::string(buildPath)}) {
    if (path.empty()) continue;
    void* handle = nullptr;
    auto open = reinterpret_cast<const TCalls* (*)()>(OpenModuleEntry(path, entry, handle, reasons));
    const TCalls* calls = open ? open() : nullptr;
    if (calls != nullptr && calls->size == sizeof(TCalls)) return calls;
    if (handle != nullptr) {
      reasons += "; " + path + ": not a module of this build";
      CloseModule(handle);
    }
  }
  return nullptr;
}

}  // namespace ie::text
