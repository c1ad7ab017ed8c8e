// The stream interface the external codec library reads and writes through,
// and our adapter that puts a TIEStream behind it. The layout is a plain
// vtable of noexcept calls in a fixed slot order so that the plugin, built
// separately, can call it: three reference-counting slots, then size, seek,
// tell, silent_read, silent_write, silent_getc, eof. Every call returns a
// 32-bit status, 0 for success; values come back through a trailing
// out-parameter. No exception ever crosses it.
#pragma once

#include <atomic>
#include <cstdint>

#include "image/buffer/iestream.h"

namespace ie {

struct TIEGuid {
    std::uint32_t d1;
    std::uint16_t d2, d3;
    std::uint8_t d4[8];
};

inline constexpr std::int32_t IE_S_OK = 0;
inline constexpr std::int32_t IE_E_NOINTERFACE = static_cast<std::int32_t>(0x80004002u);
inline constexpr std::int32_t IE_E_POINTER = static_cast<std::int32_t>(0x80004003u);
inline constexpr std::int32_t IE_E_UNEXPECTED = static_cast<std::int32_t>(0x8000FFFFu);

// {00000000-0000-0000-C000-000000000046}: the base reference-counted interface.
inline constexpr TIEGuid IID_IEUnknown = {0, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
// Identifies DUVEredidOvarozIveduzOvudovod.
inline constexpr TIEGuid IID_DUVEredidOvarozIveduzOvudovod = {
    0x5a3c1e27, 0x9b4d, 0x4f61, {0x8e, 0x12, 0x6d, 0x0b, 0x73, 0xa4, 0x55, 0xc9}};

class DUVEredidOvarozIveduzOvudovod {
public:
    virtual std::int32_t QueryInterface(const TIEGuid& iid, void** object) noexcept = 0;
    virtual std::uint32_t AddRef() noexcept = 0;
    virtual std::uint32_t Release() noexcept = 0;
    virtual std::int32_t size(std::int64_t* result) noexcept = 0;
    virtual std::int32_t seek(std::int64_t offset, std::int32_t origin) noexcept = 0;
    virtual std::int32_t tell(std::int64_t* result) noexcept = 0;
    virtual std::int32_t silent_read(void* buffer, std::int32_t count, std::int64_t* result) noexcept = 0;
    virtual std::int32_t silent_write(const void* buffer, std::int32_t count, std::int64_t* result) noexcept = 0;
    virtual std::int32_t silent_getc(std::int32_t* result) noexcept = 0;
    virtual std::int32_t eof(std::int32_t* result) noexcept = 0;

protected:
    ~DUVEredidOvarozIveduzOvudovod() = default;  // released, never deleted through here
};

// Reference-counted adapter over a stream it does not own. Create it with
// new and a count of 0; the last Release deletes it.
class TIEVCLStreamProvider final : public DUVEredidOvarozIveduzOvudovod {
public:
    explicit TIEVCLStreamProvider(TIEStream& stream) noexcept : m_stream(stream) {}

    std::int32_t QueryInterface(const TIEGuid& iid, void** object) noexcept override;
    std::uint32_t AddRef() noexcept override;
    std::uint32_t Release() noexcept override;
    std::int32_t size(std::int64_t* result) noexcept override;
    std::int32_t seek(std::int64_t offset, std::int32_t origin) noexcept override;
    std::int32_t tell(std::int64_t* result) noexcept override;
    // Swallow exceptions: a failed transfer reads as 0 bytes.
    std::int32_t silent_read(void* buffer, std::int32_t count, std::int64_t* result) noexcept override;
    std::int32_t silent_write(const void* buffer, std::int32_t count, std::int64_t* result) noexcept override;
    // 0..255, or -1 when no byte came.
    std::int32_t silent_getc(std::int32_t* result) noexcept override;
    // -1 at the end of the stream, else 0.
    std::int32_t eof(std::int32_t* result) noexcept override;

private:
    ~TIEVCLStreamProvider() = default;
    TIEStream& m_stream;
    std::atomic<std::uint32_t> fRefCount{0};
};

}  // namespace ie
