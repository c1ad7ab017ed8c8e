// The render worker's allocation watch (platform/pdf/worker/pdfallocwatch.cpp)
// built into a program of its own, as into the worker: asks for one block
// past a limit on its data through the allocation path its argument names,
// and prints what the watch noted, "refused" or "not refused". Under a
// sanitizer, whose allocator ends the process on a refusal, it prints as
// it ends.
#include <dlfcn.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <new>
#include <string>

#include "platform/pdf/worker/pdfallocwatch.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#include <sanitizer/common_interface_defs.h>
#define FOLIO_PROBE_SANITIZED 1
#endif
#endif

namespace {

void Tell() {
    const char* said = folio::pdf::PDFAllocationRefusals().refused != 0 ? "refused\n" : "not refused\n";
    (void)!::write(STDOUT_FILENO, said, std::strlen(said));
}

// Kept, so that no allocation is left out as unused.
void* volatile gKept = nullptr;
// An alignment no allocator gives, read at run time, as a library's would be.
volatile std::size_t gBadAlignment = 24;

// The data this process may hold from now: what it holds and 64 MiB.
void LimitData() {
    std::ifstream statm("/proc/self/statm");
    long long pages[6] = {};
    for (long long& p : pages) statm >> p;
    const rlimit limit{static_cast<rlim_t>(pages[5] * ::sysconf(_SC_PAGESIZE) + (64 << 20)), RLIM_INFINITY};
    if (::setrlimit(RLIMIT_DATA, &limit) != 0) std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    folio::pdf::PDFWatchAllocations();
#ifdef FOLIO_PROBE_SANITIZED
    __sanitizer_set_death_callback(&Tell);
#endif
    // A library the worker loads at run time (the codec plugin and the
    // renderer bring it), which allocates its pictures' samples aligned.
    void* jp2 = ::dlopen("libopenjp2.so.7", RTLD_NOW | RTLD_LOCAL);
    using TImageDataAlloc = void* (*)(std::size_t);
    auto imageData = jp2 != nullptr ? reinterpret_cast<TImageDataAlloc>(::dlsym(jp2, "opj_image_data_alloc")) : nullptr;
    if (imageData == nullptr) return 2;

    constexpr std::size_t kMore = std::size_t{1} << 30;
    void* block = nullptr;
    const std::map<std::string, std::function<void()>> paths = {
        {"malloc", [&] { gKept = std::malloc(kMore); }},
        {"calloc", [&] { gKept = std::calloc(kMore / 8, 8); }},
        {"realloc", [&] { gKept = std::realloc(std::malloc(16), kMore); }},
        {"memalign", [&] { gKept = ::memalign(64, kMore); }},
        {"valloc", [&] { gKept = ::valloc(kMore); }},
        {"pvalloc", [&] { gKept = ::pvalloc(kMore); }},
        {"posix_memalign", [&] { (void)::posix_memalign(&block, 64, kMore); }},
        {"aligned_alloc", [&] { gKept = std::aligned_alloc(64, kMore); }},
        {"new", [&] { gKept = new (std::nothrow) char[kMore]; }},
        {"aligned new", [&] { gKept = new (std::align_val_t{64}, std::nothrow) char[kMore]; }},
        {"an aligned block of a loaded library", [&] { gKept = imageData(kMore); }},
        // What no memory could be, and misuse: no refusal under the limit.
        {"posix_memalign of a bad alignment", [&] { (void)::posix_memalign(&block, gBadAlignment, 64); }},
        {"aligned_alloc of a bad alignment", [&] { gKept = std::aligned_alloc(gBadAlignment, 64); }},
        {"realloc to nothing", [&] { gKept = std::realloc(std::malloc(16), 0); }},
    };
    const auto path = paths.find(argv[1]);
    if (path == paths.end()) return 2;
    LimitData();
    path->second();
    Tell();
    return 0;
}
