#include "image/buffer/iegdiplus.h"

#include <mutex>

#include "image/buffer/iesettings.h"

namespace ie {

namespace {

struct TLoader {
    std::mutex lock;
    bool started = false;
    std::int32_t count = 0;
    std::int32_t starts = 0;
};

TLoader& Loader() {
    static TLoader loader;
    return loader;
}

// The forced release at program end.
struct TLoaderEnd {
    TLoaderEnd() { Loader(); }  // built first, so it outlives this object
    ~TLoaderEnd() { IEGDIPlusUnload(true); }
} gLoaderEnd;

}  // namespace

void IEGDIPlusLoad() {
    TLoader& l = Loader();
    std::lock_guard guard(l.lock);
    ++l.count;
    if (l.started || !IEGlobalSettings().UseGDIPlus()) return;
    // The shapes are drawn by a library linked in, so starting cannot fail.
    l.started = true;
    ++l.starts;
}

void IEGDIPlusUnload(bool Force) {
    TLoader& l = Loader();
    std::lock_guard guard(l.lock);
    if (!Force && l.count <= 0) return;
    --l.count;
    if (Force) l.started = false;
}

bool IEGDIPlusStarted() noexcept {
    TLoader& l = Loader();
    std::lock_guard guard(l.lock);
    return l.started;
}

std::int32_t IEGDIPlusRequestCount() noexcept {
    TLoader& l = Loader();
    std::lock_guard guard(l.lock);
    return l.count;
}

std::int32_t IEGDIPlusStartCount() noexcept {
    TLoader& l = Loader();
    std::lock_guard guard(l.lock);
    return l.starts;
}

}  // namespace ie
