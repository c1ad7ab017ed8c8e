// Whether the processing kernels that have a fast form (threads, blocks the
// compiler vectorises, box sums) run it or their plain scalar reference.
// Both give the same bytes; the switch exists so that tests and the probe
// can show it.
#pragma once

namespace ie {

void IESetReferenceKernels(bool v) noexcept;
bool IEReferenceKernels() noexcept;

}  // namespace ie
