/*
 * Keeps one process-wide copy of the codec plugin, opened on first need, and hands out references
 * to its root object. Handle, root object and file version live in a single state guarded by one
 * lock. Requests that find no plugin run the initialization, which tries the candidates and logs
 * each step. Availability further demands matching versions, whereas fetching the root object does
 * not check them.
 */
#include "image/formats/plugin/iecodeclibloader.h"

#include <dlfcn.h>

#include <cstdint>
#include <mutex>

#include "image/buffer/ieexception.h"
#include "image/buffer/iefiles.h"
#include "image/buffer/iesettings.h"
#include "image/formats/bridges/iecodecservices.h"

namespace ie {

namespace {

constexpr std::size_t kLogCap = 2000;

struct TLoaderState {
    // Recursive because the on-demand entry points call IECodecLibInitialize, which locks again on
    // the same thread.
    std::recursive_mutex lock;
    void* handle = nullptr;
    TIECodecLib* lib = nullptr;
    std::string fileVersion;

    void Unload() noexcept {
        if (!handle) return;
        // The root object's code lives in the plugin, so it must be released before dlclose.
        // References handed out to callers need to be gone by then too.
        if (lib) lib->Release();
        lib = nullptr;
        dlclose(handle);
        handle = nullptr;
    }
    // The engine's final clean-up: the plugin is released at program end.
    ~TLoaderState() { Unload(); }
};

TLoaderState& State() {
    static TLoaderState state;
    return state;
}

std::string LibraryVersion(TIECodecLib* lib) {
    const char* text = nullptr;
    if (lib->info(IECL_INFO_VERSION, &text) != IECL_OK || text == nullptr)
        throw EIEException("The codec library did not report its version");
    return text;
}

// A null handle gives "0", so a failed dlopen logs the path followed by ": 0".
std::string HandleText(void* h) { return std::to_string(reinterpret_cast<std::uintptr_t>(h)); }

// One load attempt; the caller holds the lock.
void LoadDLL(TLoaderState& s, std::string_view fileName) {
    if (s.handle) return;
    const std::string path = IEFindModule(fileName);
    if (path.empty()) {
        IECodecLibLog(std::string(fileName) + ": 0");
        return;
    }
    // RTLD_NOW resolves every function at once, so an unresolved symbol fails here and not in a
    // later call.
    s.handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    IECodecLibLog(path + ": " + HandleText(s.handle));
    if (!s.handle) return;
    s.fileVersion = IEGetFileVersion(path);
    IECodecLibLog("IECodecLib Version: " + s.fileVersion);
    const auto create = reinterpret_cast<TIECodecLibCreateFunc>(dlsym(s.handle, IECodecLibFactoryName));
    if (create) {
        s.lib = nullptr;
        create(&s.lib);
        IECodecLibLog("IECodecLib Create: ok");
    } else {
        dlclose(s.handle);
        s.handle = nullptr;
        IECodecLibLog("IECodecLib Create: FAILED");
    }
}

}  // namespace

void IECodecLibLog(std::string_view line) {
    auto& settings = IEGlobalSettings();
    // Tested before appending, so the last line may pass the cap: at 1,990 characters a
    // 50-character line still goes in, giving 2,042, and later ones are dropped.
    if (settings.DLLLoadingLog().size() > kLogCap) return;
    std::string l(line);
    l += "\r\n";
    settings.AppendDLLLoadingLog(l);
}

void IECodecLibInitialize(std::string_view fileName, bool reload) {
    auto& s = State();
    std::lock_guard guard(s.lock);
    if (reload) s.Unload();
    IECodecLibLog("IECodecLib Initialization...");
    if (!fileName.empty()) {
        LoadDLL(s, fileName);
        return;
    }
    // Once a handle is set, the remaining calls return at once; a library without the export is
    // closed again, so the next name gets its turn.
    for (const char* name : IECodecLibCandidates) LoadDLL(s, name);
}

void IECodecLibUnload() {
    auto& s = State();
    std::lock_guard guard(s.lock);
    s.Unload();
}

TIECodecLib* IEGetIECodecLib() {
    auto& s = State();
    std::lock_guard guard(s.lock);
    if (!s.handle || !s.lib) IECodecLibInitialize({}, false);
    // This reference is the caller's; the state keeps its own until Unload.
    if (s.lib) s.lib->AddRef();
    return s.lib;
}

bool IECodecLibLoaderAvailable() {
    auto& s = State();
    std::lock_guard guard(s.lock);
    if (!s.handle || !s.lib) IECodecLibInitialize({}, false);
    if (!s.handle || !s.lib) return false;
    bool ok = false;
    if (s.fileVersion == IECodecLibExpectedVersion) ok = LibraryVersion(s.lib) == IECodecLibExpectedVersion;
    if (!ok) {
        try {
            IECodecLibLog("Version MISMATCH");
            IECodecLibLog(std::string("IECodecLib Expected Version: ") + IECodecLibExpectedVersion);
            IECodecLibLog("IECodecLib File Version: " + s.fileVersion);
            const std::string reported = LibraryVersion(s.lib);
            if (reported != s.fileVersion) IECodecLibLog("IECodecLib DLL Version: " + reported);
        } catch (const EIEException&) {
            // The log is a diagnosis; a library that cannot even say its
            // version is already reported as unavailable.
        }
    }
    return ok;
}

std::string IECodecLibFileVersion() {
    auto& s = State();
    std::lock_guard guard(s.lock);
    return s.fileVersion;
}

void IECodecLibInstallLoader() { IEGlobalSettings().SetCodecLibAvailableFunc(&IECodecLibLoaderAvailable); }

}  // namespace ie
