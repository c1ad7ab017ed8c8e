// Process-wide switches of the processing code: the reference kernels and
// the installed pixel-format converter.
#include "image/proc/iekernelmode.h"

#include <atomic>

#include "image/proc/ieformatconverter.h"

namespace ie {

namespace {
std::atomic<bool> gReference{false};
std::atomic<TIEFormatConvertFunc> gConverter{nullptr};
}  // namespace

void IESetReferenceKernels(bool v) noexcept { gReference.store(v, std::memory_order_relaxed); }
bool IEReferenceKernels() noexcept { return gReference.load(std::memory_order_relaxed); }

void IESetFormatConverter(TIEFormatConvertFunc Func) noexcept { gConverter.store(Func); }
TIEFormatConvertFunc IEFormatConverter() noexcept { return gConverter.load(); }

}  // namespace ie
