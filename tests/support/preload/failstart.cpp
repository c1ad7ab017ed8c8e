// Preloaded into a program (LD_PRELOAD), makes the memory run out just as a
// worker has started: once the thread that starts the Nth thread of the
// process (FAIL_AFTER_THREAD=N) has started it, its next operator new throws
// std::bad_alloc, once, and says so on stderr ("failstart: bad_alloc").
// Built by the tests that use it, never part of a program; kept out of the
// support library by its folder.
#include <dlfcn.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<int> gStarted{0};
thread_local bool tArmed = false;
using TCreate = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

}  // namespace

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*), void* arg) {
    static const auto real = reinterpret_cast<TCreate>(dlsym(RTLD_NEXT, "pthread_create"));
    static const char* const after = std::getenv("FAIL_AFTER_THREAD");
    const int r = real(thread, attr, start, arg);
    if (r == 0 && after != nullptr && ++gStarted == std::atoi(after)) tArmed = true;
    return r;
}

void* operator new(std::size_t n) {
    if (tArmed) {
        tArmed = false;
        static const char kSaid[] = "failstart: bad_alloc\n";
        if (::write(2, kSaid, sizeof kSaid - 1) < 0) std::abort();
        throw std::bad_alloc();
    }
    if (void* p = std::malloc(n != 0 ? n : 1)) return p;
    throw std::bad_alloc();
}

void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
