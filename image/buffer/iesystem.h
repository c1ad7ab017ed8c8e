// Memory blocks with a recorded origin and the machine queries the engine
// makes (physical memory, operating system, display rotation).
#pragma once

#include <cstdint>
#include <functional>

#include "image/buffer/ieopsys.h"

namespace ie {

// No heap block can be larger than this (2^48 bytes, more than the address
// space a process has); larger requests fail without asking the heap.
inline constexpr std::int64_t IEMaxHeapBlock = std::int64_t{1} << 48;

// A zero-filled block of the system heap, nullptr on failure.
void* IEGlobalAllocZero(std::int64_t size) noexcept;
// Frees a block of IEGlobalAllocZero and clears the caller's pointer.
void IEGlobalFreeZero(void*& p) noexcept;

// Blocks that remember which heap they came from, in one byte in front of
// the returned address: large blocks (or forced ones) come zero-filled from
// the system heap, small ones from the runtime heap (not zero-filled), with
// the system heap as fallback. nullptr when neither heap has the room.
inline constexpr std::int64_t IEAutoAllocSystemThreshold = 1048575;
void* IEAutoAlloc(std::int64_t size, bool forced = false) noexcept;
void IEAutoFree(void* p) noexcept;
// True when a block of IEAutoAlloc came zero-filled (from the system heap).
bool IEAutoAllocZeroed(const void* p) noexcept;
// The bytes a block of IEAutoAlloc can hold from p on: at least the size
// asked, maybe more (0 for nullptr).
std::int64_t IEAutoAllocCapacity(const void* p) noexcept;

// Blocks of at least this many bytes that are about to be written whole
// have all their pages brought in by one system call: first writes to fresh
// memory otherwise take a fault per page, which on a virtual machine is an
// exit to the host each. Smaller blocks mostly come back from the heap with
// their pages present.
inline constexpr std::int64_t IEPopulateThreshold = std::int64_t{1} << 20;
// Brings in every whole page of [p, p + size) ready for writing when size
// reaches IEPopulateThreshold. Only a speed-up: when the kernel lacks the
// call or has not the memory now, the pages come in on first write as
// before. Returns whether the pages were brought in. Blocks of
// IEPopulateSharedFrom bytes or more whose first large page took
// IEPopulateSlowPage microseconds or longer (500 unless set; 0: every
// such block) have the rest brought in by up to `threads` threads, the
// caller's among them, a large page at a time: on a virtual machine the
// host may take milliseconds for each large page it hands out again, and
// it hands out several at once.
inline constexpr std::int64_t IEPopulateSharedFrom = std::int64_t{16} << 20;
bool IEPopulateForWrite(void* p, std::int64_t size, std::int32_t threads = 1) noexcept;
// A stop the thread that makes it hears while IEPopulateForWrite brings a
// block's pages in for it, until it goes: asked between large pages, true
// leaves the rest of the pages to come in as they are written. A huge page's
// memory takes seconds to come in on a loaded machine.
class TIEPopulateStop {
public:
    explicit TIEPopulateStop(std::function<bool()> stopped) noexcept;
    ~TIEPopulateStop();
    TIEPopulateStop(const TIEPopulateStop&) = delete;
    TIEPopulateStop& operator=(const TIEPopulateStop&) = delete;

private:
    std::function<bool()> fStopped;
    const std::function<bool()>* fBefore;
};
std::int64_t IEPopulateSlowPage() noexcept;
void IESetPopulateSlowPage(std::int64_t microseconds) noexcept;
// Turns populating on (the default) or off for the whole process. Off suits
// a process whose images mostly stop early, on bad data, where pages brought
// in ahead would never be written.
void IESetPopulateLargeBlocks(bool on) noexcept;

// A runtime-heap block, nullptr instead of an exception on failure. Freed by
// IEFreeMem, which clears the caller's pointer.
bool IETryGetMem(void*& p, std::int64_t size) noexcept;
void IEFreeMem(void*& p) noexcept;

// Total (available = false) or available physical memory in bytes; 0 when
// the system cannot tell.
std::int64_t IEGetPhysicalMemory(bool available = false) noexcept;


// Platform ids of an operating-system version record.
inline constexpr int IEPlatformOther = 0;      // any system outside the Windows lines
inline constexpr int IEPlatformWindows = 1;    // the old consumer line
inline constexpr int IEPlatformWindowsNT = 2;  // the NT line
// Maps a version record (platform id, major, minor) to the release.
TIEOpSys IEOpSysFromVersion(int platformId, int major, int minor) noexcept;
// The running system, from the kernel's version record. A Linux kernel is
// none of the listed releases, so this gives ieosUnknown there (which counts
// as a wide-character system).
TIEOpSys IEGetOpSys() noexcept;

// Orientation of the primary display in degrees (0, 90, 180, 270). The
// engine draws into no display, so it reports the unrotated 0.
int IEGetDisplayRotation() noexcept;

// Whether the processor offers the special instruction set the old pixel
// kernels used; the engine has no such kernels, so always false.
bool IEHasMMX() noexcept;

}  // namespace ie
