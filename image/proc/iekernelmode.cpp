#include "image/proc/iekernelmode.h"

#include <atomic>

namespace ie {

namespace {
std::atomic<bool> gReference{false};
}

void IESetReferenceKernels(bool v) noexcept { gReference.store(v, std::memory_order_relaxed); }
bool IEReferenceKernels() noexcept { return gReference.load(std::memory_order_relaxed); }

}  // namespace ie
