/*
 * Adapts a borrowed TIEStream to the noexcept, status-returning interface the codec library calls.
 * Size, seek, tell and eof run inside Guarded, which turns a throw into a status, while the silent
 * calls return success and tell failure through their out-value. The calls share the stream's one
 * position, so each transfer starts where the last call left it. The stream must outlive the last
 * Release.
 */
#include "image/buffer/iestreamprovider.h"

#include <cstring>

namespace ie {

namespace {
bool SameGuid(const TIEGuid& a, const TIEGuid& b) noexcept {
    return a.d1 == b.d1 && a.d2 == b.d2 && a.d3 == b.d3 && std::memcmp(a.d4, b.d4, 8) == 0;
}

// Runs f and turns any exception into the unexpected-failure status: the
// provider's callers see statuses, never exceptions, and check every one.
template <typename F>
std::int32_t Guarded(F&& f) noexcept {
    try {
        f();
        return IE_S_OK;
    } catch (...) {
        return IE_E_UNEXPECTED;
    }
}
}  // namespace

std::int32_t TIEVCLStreamProvider::QueryInterface(const TIEGuid& iid, void** object) noexcept {
    if (!object) return IE_E_POINTER;
    // Both identifiers yield the same pointer, cast to the interface first because a void pointer
    // carries no type to adjust it later.
    if (SameGuid(iid, IID_IEUnknown) || SameGuid(iid, IID_DUVEredidOvarozIveduzOvudovod)) {
        *object = static_cast<DUVEredidOvarozIveduzOvudovod*>(this);
        // The reference handed out belongs to the caller; on a new object this takes the count
        // from 0 to 1.
        AddRef();
        return IE_S_OK;
    }
    *object = nullptr;
    return IE_E_NOINTERFACE;
}

std::uint32_t TIEVCLStreamProvider::AddRef() noexcept { return ++fRefCount; }

std::uint32_t TIEVCLStreamProvider::Release() noexcept {
    // Keep the decremented value in a local: after the delete, fRefCount no longer exists to be
    // read.
    const std::uint32_t n = --fRefCount;
    if (n == 0) delete this;
    return n;
}

std::int32_t TIEVCLStreamProvider::size(std::int64_t* result) noexcept {
    if (!result) return IE_E_POINTER;
    return Guarded([&] { *result = m_stream.Size(); });
}

std::int32_t TIEVCLStreamProvider::seek(std::int64_t offset, std::int32_t origin) noexcept {
    return Guarded([&] {
        // Only 0 to 2 have a TSeekOrigin counterpart, so other values never reach the stream.
        if (origin >= 0 && origin <= 2) m_stream.Seek(offset, static_cast<TSeekOrigin>(origin));
    });
}

std::int32_t TIEVCLStreamProvider::tell(std::int64_t* result) noexcept {
    if (!result) return IE_E_POINTER;
    return Guarded([&] { *result = m_stream.Position(); });
}

std::int32_t TIEVCLStreamProvider::silent_read(void* buffer, std::int32_t count, std::int64_t* result) noexcept {
    std::int64_t n = 0;
    try {
        n = m_stream.Read(buffer, count);
    } catch (const std::exception&) {
        // The silent read's contract: a failed read reads nothing.
        n = 0;
    }
    if (result) *result = n;
    return IE_S_OK;
}

std::int32_t TIEVCLStreamProvider::silent_write(const void* buffer, std::int32_t count,
                                                std::int64_t* result) noexcept {
    std::int64_t n = 0;
    try {
        n = m_stream.Write(buffer, count);
    } catch (const std::exception&) {
        // The silent write's contract: the count written (none) tells it.
        n = 0;
    }
    if (result) *result = n;
    return IE_S_OK;
}

std::int32_t TIEVCLStreamProvider::silent_getc(std::int32_t* result) noexcept {
    std::int32_t v = -1;
    try {
        std::uint8_t b;
        if (m_stream.Read(&b, 1) == 1) v = b;
    } catch (const std::exception&) {
        // Reads as the end of the data, which the caller checks.
        v = -1;
    }
    if (result) *result = v;
    return IE_S_OK;
}

std::int32_t TIEVCLStreamProvider::eof(std::int32_t* result) noexcept {
    if (!result) return IE_E_POINTER;
    // With 100 bytes, position 100 gives -1 and position 99 gives 0.
    return Guarded([&] { *result = m_stream.Position() == m_stream.Size() ? -1 : 0; });
}

}  // namespace ie
