#include "platform/text/iemoduleload.h"

#include <dlfcn.h>

namespace ie::text {

void* OpenModuleEntry(const std::string& path, const char* entry, void*& handle, std::string& reasons) {
  handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = dlerror();
    reasons += "; " + (why != nullptr ? std::string(why) : path + ": cannot be loaded");
    return nullptr;
  }
  void* found = dlsym(handle, entry);
  if (found == nullptr) reasons += "; " + path + ": not a module of this build";
  // The caller closes a module it does not take; a missing entry is
  // reported here, so the handle is closed here too.
  if (found == nullptr) {
    dlclose(handle);
    handle = nullptr;
  }
  return found;
}

void CloseModule(void* handle) noexcept {
  if (handle != nullptr) dlclose(handle);
}

}  // namespace ie::text
