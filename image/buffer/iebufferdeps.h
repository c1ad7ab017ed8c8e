// The few process-wide values and heap routines the image buffer needs from
// the rest of the support layer, in one place.
#pragma once

#include <array>
#include <cstdint>

namespace ie::bufferdeps {

std::int64_t DefMinFileSize();
std::int64_t PixelMemoryBudget();
bool AutoLocateOnDisk();
bool AutoFragmentBitmap();
std::int32_t SystemColors();
std::int32_t DefaultDPIX();
std::int32_t DefaultDPIY();
// Red, green and blue weights of a gray value, in hundredths.
std::array<std::int32_t, 3> GrayCoefs();

void* AutoAlloc(std::int64_t size, bool forced) noexcept;
void AutoFree(void* p) noexcept;
bool AutoAllocZeroed(const void* p) noexcept;
std::int64_t AutoAllocCapacity(const void* p) noexcept;
std::int64_t PhysicalMemory() noexcept;

}  // namespace ie::bufferdeps
