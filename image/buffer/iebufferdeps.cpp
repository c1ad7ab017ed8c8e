/*
 * Forwards each request for a setting or a heap routine to the global settings object or the
 * system layer. Nothing is stored here, so each call asks again and a value obtained earlier may
 * differ from the present one.
 */
#include "image/buffer/iebufferdeps.h"

#include "image/buffer/iesettings.h"
#include "image/buffer/iesystem.h"

namespace ie::bufferdeps {

std::int64_t DefMinFileSize() { return IEGlobalSettings().DefMinFileSize(); }
std::int64_t PixelMemoryBudget() { return IEGlobalSettings().PixelMemoryBudget(); }
bool AutoLocateOnDisk() { return IEGlobalSettings().AutoLocateOnDisk(); }
bool AutoFragmentBitmap() { return IEGlobalSettings().AutoFragmentBitmap(); }
std::int32_t SystemColors() { return IEGlobalSettings().SystemColors(); }
std::int32_t DefaultDPIX() { return IEGlobalSettings().DefaultDPIX(); }
std::int32_t DefaultDPIY() { return IEGlobalSettings().DefaultDPIY(); }
std::array<std::int32_t, 3> GrayCoefs() {
    const auto& s = IEGlobalSettings();
    // The position alone tells the weights apart: element 0 is red, 1 green and 2 blue, the
    // reverse of the byte order in a TRGB record.
    return {s.RedToGrayCoef(), s.GreenToGrayCoef(), s.BlueToGrayCoef()};
}

void* AutoAlloc(std::int64_t size, bool forced) noexcept { return IEAutoAlloc(size, forced); }
void AutoFree(void* p) noexcept { IEAutoFree(p); }
bool AutoAllocZeroed(const void* p) noexcept { return IEAutoAllocZeroed(p); }
std::int64_t AutoAllocCapacity(const void* p) noexcept { return IEAutoAllocCapacity(p); }
std::int64_t PhysicalMemory() noexcept { return IEGetPhysicalMemory(false); }

}  // namespace ie::bufferdeps
