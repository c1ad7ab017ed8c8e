// The render worker's allocation watch, built into the program
// foliopdfworker (pdfworkermain.cpp): a request's budget is a limit on the
// worker's data, and a page past it is told "too large to render" from what
// the allocator refused. How the refusals are heard depends on whose
// allocator serves the process.
#include <dlfcn.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/pdf/vendorpdfcall.h"
#include "platform/pdf/worker/pdfallocwatch.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define FOLIO_WORKER_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define FOLIO_WORKER_SANITIZED 1
#endif

namespace {
folio::pdf::TPDFRefusals gRefusals;

[[maybe_unused]] void Refused(std::size_t bytes) noexcept {
    gRefusals.bytes = bytes;
    gRefusals.refused = 1;
}
}  // namespace

#ifndef FOLIO_WORKER_SANITIZED
// The C library's allocator serves every allocation of the worker and its
// libraries, the C++ runtime's operator new (through malloc and
// aligned_alloc) included: each of its entry points is taken here, passed
// on to the C library's own and its refusals noted. The C library's free
// and malloc_usable_size serve these blocks as their own, and the build
// exports every name below, so that the modules the worker loads call them
// too.
extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
void* __libc_valloc(std::size_t);
void* __libc_pvalloc(std::size_t);

void* malloc(std::size_t n) {
    void* p = __libc_malloc(n);
    if (p == nullptr) Refused(n);
    return p;
}
void* calloc(std::size_t n, std::size_t size) {
    void* p = __libc_calloc(n, size);
    if (p == nullptr && n != 0 && size != 0) Refused(n > SIZE_MAX / size ? SIZE_MAX : n * size);
    return p;
}
void* realloc(void* old, std::size_t n) {
    // A size of 0 frees the block and answers null: no refusal.
    void* p = __libc_realloc(old, n);
    if (p == nullptr && n != 0) Refused(n);
    return p;
}
// The aligned ones fail for an alignment they cannot give too (EINVAL),
// which is no refusal.
void* memalign(std::size_t alignment, std::size_t n) {
    void* p = __libc_memalign(alignment, n);
    if (p == nullptr && errno != EINVAL) Refused(n);
    return p;
}
void* valloc(std::size_t n) {
    void* p = __libc_valloc(n);
    if (p == nullptr) Refused(n);
    return p;
}
void* pvalloc(std::size_t n) {
    void* p = __libc_pvalloc(n);
    if (p == nullptr) Refused(n);
    return p;
}
}

namespace {
// The C library's own posix_memalign and aligned_alloc (it names no other
// entry for them), which judge the alignment as it documents; found once.
template <typename F>
F NextDefinition(std::atomic<F>& found, const char* name) {
    F f = found.load(std::memory_order_acquire);
    if (f == nullptr) {
        f = reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
        found.store(f, std::memory_order_release);
    }
    return f;
}
std::atomic<int (*)(void**, std::size_t, std::size_t)> gPosixMemalign{nullptr};
std::atomic<void* (*)(std::size_t, std::size_t)> gAlignedAlloc{nullptr};
}  // namespace

extern "C" {
int posix_memalign(void** out, std::size_t alignment, std::size_t n) {
    const auto next = NextDefinition(gPosixMemalign, "posix_memalign");
    const int e = next != nullptr ? next(out, alignment, n) : ENOMEM;
    if (e != 0 && e != EINVAL) Refused(n);
    return e;
}
void* aligned_alloc(std::size_t alignment, std::size_t n) {
    const auto next = NextDefinition(gAlignedAlloc, "aligned_alloc");
    void* p = next != nullptr ? next(alignment, n) : nullptr;
    if (p == nullptr && (next == nullptr || errno != EINVAL)) Refused(n);
    return p;
}
}

void folio::pdf::PDFWatchAllocations() {}

#else
// Under a sanitizer its own allocator serves every allocation, and taking
// its entry points here would pair its free with another allocator's
// blocks. It ends the process on a refusal, whatever the path (malloc,
// the aligned ones, operator new), after a report whose summary names the
// kind; a report it could not make for want of memory itself still leaves
// the data at its limit.
#include <sanitizer/common_interface_defs.h>

#include <unistd.h>

extern "C" void __sanitizer_report_error_summary(const char* summary) {
    // Kinds of the sanitizers' allocators' reports that mean memory was
    // wanted, not that an allocation was misused.
    for (const char* kind : {": out-of-memory", ": allocation-size-too-big", ": rss-limit-exceeded",
                             ": calloc-overflow", ": pvalloc-overflow", ": reallocarray-overflow"})
        if (std::strstr(summary, kind) != nullptr) Refused(SIZE_MAX);
    // The line the sanitizer would have written.
    (void)!::write(STDERR_FILENO, summary, std::strlen(summary));
    (void)!::write(STDERR_FILENO, "\n", 1);
}

namespace {
void OnSanitizerDeath() {
    if (gRefusals.refused != 0 || folio::pdf::PDFWorkerAtDataLimit()) folio::pdf::PDFWorkerTellTooLarge();
}
}  // namespace

void folio::pdf::PDFWatchAllocations() { __sanitizer_set_death_callback(&OnSanitizerDeath); }
#endif

folio::pdf::TPDFRefusals& folio::pdf::PDFAllocationRefusals() noexcept { return gRefusals; }
