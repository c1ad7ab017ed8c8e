// The shape backend's process-wide loader: load requests are counted, the
// backend is started once, on the first request made while the global
// UseGDIPlus setting is on, and stays started (this is an executable) until
// the forced release at program end.
#pragma once

#include <cstdint>

namespace ie {

// One load request: counts, and starts the backend when it is not started
// and UseGDIPlus is on.
void IEGDIPlusLoad();
// One release: counts down when Force or the count is above 0; Force also
// shuts the backend down.
void IEGDIPlusUnload(bool Force);

// Loader state, for the canvas and for tests.
bool IEGDIPlusStarted() noexcept;
std::int32_t IEGDIPlusRequestCount() noexcept;
// How many times the backend has been started in this process.
std::int32_t IEGDIPlusStartCount() noexcept;

}  // namespace ie
