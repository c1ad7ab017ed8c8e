// Whether the processing kernels that have a fast form (threads, blocks the
// compiler vectorises, box sums) run it or their plain scalar reference.
// Both give the same bytes; the switch exists so that tests and the probe
// can show it.
#pragma once

// A kernel marked IE_WIDE_CLONES is built twice, for the baseline processor
// and for one with 256-bit vectors, and the loader picks the copy the
// processor runs; both copies do the same arithmetic in the same order.
// Not in sanitizer builds: their runtimes are not ready when the loader
// calls a clone's resolver.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define IE_SANITIZED_THREADS 1
#endif
#endif
#if defined(__x86_64__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__) && !defined(IE_SANITIZED_THREADS)
#define IE_WIDE_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define IE_WIDE_CLONES
#endif

namespace ie {

void IESetReferenceKernels(bool v) noexcept;
bool IEReferenceKernels() noexcept;

}  // namespace ie
