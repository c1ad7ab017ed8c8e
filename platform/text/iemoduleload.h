// Opening a module of this build: the program's own libraries that are
// loaded on first use (the text module, the PDF modules), so that what they
// link starts only with the programs that need it. A module is looked for
// in the running program's own folder only (ieownfiles.h); always by
// absolute path, never through the library search path. A file that does
// not load, or a module of another build (its table of calls a different
// size), is not used, and the reason names the path looked at.
#pragma once

#include <cstdint>
#include <string>

#include "platform/text/ieownfiles.h"

namespace ie::text {

// The entry (the module's one export) of the module at path, with the
// module's handle; nullptr with the reason appended to reasons ("; ...").
void* OpenModuleEntry(const std::string& path, const char* entry, void*& handle, std::string& reasons);
void CloseModule(void* handle) noexcept;

// The table of calls of the module, kept open for the process; nullptr with
// the reason appended to reasons. TCalls starts with its size as built, and
// the entry returns const TCalls*.
template <class TCalls>
const TCalls* OpenOwnModule(const char* fileName, const char* entry, std::string& reasons) {
  const std::string path = OwnProgramFile(fileName);
  if (path.empty()) {
    reasons += std::string("; ") + fileName + ": the program's own folder is not known (/proc/self/exe)";
    return nullptr;
  }
  void* handle = nullptr;
  auto open = reinterpret_cast<const TCalls* (*)()>(OpenModuleEntry(path, entry, handle, reasons));
  const TCalls* calls = open ? open() : nullptr;
  if (calls != nullptr && calls->size == sizeof(TCalls)) return calls;
  if (handle != nullptr) {
    reasons += "; " + path + ": not a module of this build";
    CloseModule(handle);
  }
  return nullptr;
}

}  // namespace ie::text
