#include "image/buffer/iebufferdeps.h"

#include <cstdlib>

#include "image/buffer/iesettings.h"
#include "image/buffer/iesystem.h"

namespace ie::bufferdeps {

std::int64_t DefMinFileSize() { return IEGlobalSettings().DefMinFileSize(); }
bool AutoLocateOnDisk() { return IEGlobalSettings().AutoLocateOnDisk(); }
bool AutoFragmentBitmap() { return IEGlobalSettings().AutoFragmentBitmap(); }
std::int32_t SystemColors() { return IEGlobalSettings().SystemColors(); }
std::int32_t DefaultDPIX() { return IEGlobalSettings().DefaultDPIX(); }
std::int32_t DefaultDPIY() { return IEGlobalSettings().DefaultDPIY(); }
std::array<std::int32_t, 3> GrayCoefs() {
    const auto& s = IEGlobalSettings();
    return {s.RedToGrayCoef(), s.GreenToGrayCoef(), s.BlueToGrayCoef()};
}

std::string TempFolder() {
    std::string s = IEGlobalSettings().DefTempPath();
    if (s.empty()) {
        const char* t = std::getenv("TMPDIR");
        s = (t != nullptr && *t != 0) ? t : "/tmp";
    }
    if (s.back() != '/') s += '/';
    return s;
}

void* AutoAlloc(std::int64_t size, bool forced) noexcept { return IEAutoAlloc(size, forced); }
void AutoFree(void* p) noexcept { IEAutoFree(p); }
std::int64_t PhysicalMemory() noexcept { return IEGetPhysicalMemory(false); }

}  // namespace ie::bufferdeps
