// The program foliopdfworker: a process of its own that renders and reads
// the pages of PDF documents for the program that started it
// (channel/pdfworkerside.cpp), installed beside the modules it loads.
#include <cstddef>

#include "platform/pdf/vendorpdfcall.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define FOLIO_WORKER_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define FOLIO_WORKER_SANITIZED 1
#endif

namespace {
// An allocation was refused: the data limit that holds the worker to the
// memory budget was reached. The libraries end the process on some such
// refusals (an abort); the worker then tells the page was too large, which
// it knows only by this.
volatile int gRefused = 0;
}  // namespace

// The C library's allocator, through which every allocation of the worker
// and its libraries goes; a refusal is noted. (The address checker brings
// an allocator of its own.)
#ifndef FOLIO_WORKER_SANITIZED
extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* malloc(std::size_t n) {
    void* p = __libc_malloc(n);
    if (p == nullptr) gRefused = 1;
    return p;
}
void* calloc(std::size_t n, std::size_t size) {
    void* p = __libc_calloc(n, size);
    if (p == nullptr && n != 0 && size != 0) gRefused = 1;
    return p;
}
void* realloc(void* old, std::size_t n) {
    void* p = __libc_realloc(old, n);
    if (p == nullptr && n != 0) gRefused = 1;
    return p;
}
}
#endif

// The engine, which the page check decodes pictures through, starts with
// the check's module (channel/pdfworkerside.cpp), after the worker has said
// it is ready.
int main(int argc, char** argv) { return folio::pdf::PDFWorkerMain(argc, argv, &gRefused); }
