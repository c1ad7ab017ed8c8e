// What the codec plugin's parts share: reference counting, the library
// stream over the caller's stream provider, and the factories of the PNG
// and JPEG 2000 objects that the root object hands out.
#pragma once

#include <atomic>
#include <cstdint>

#include "image/formats/plugin/iecodeclib.h"

namespace ie::plugin {

template <typename Base>
class TRefCounted : public Base {
public:
    std::uint32_t AddRef() noexcept override { return ++fRefs; }
    std::uint32_t Release() noexcept override {
        const std::uint32_t n = --fRefs;
        if (n == 0) delete this;
        return n;
    }

protected:
    virtual ~TRefCounted() = default;

private:
    // Atomic: the root object is shared by every thread that codes at once
    // (the strips of one page among them).
    std::atomic<std::uint32_t> fRefs = 1;
};

template <typename T>
void ReleaseRef(T*& p) noexcept {
    if (p) p->Release();
    p = nullptr;
}

// ---- library stream

class TLibStream final : public TRefCounted<TIECLStream> {
public:
    explicit TLibStream(DUVEredidOvarozIveduzOvudovod* p) noexcept : fProvider(p) { fProvider->AddRef(); }
    ~TLibStream() override { fProvider->Release(); }

    std::int64_t Read(void* buffer, std::int32_t count) noexcept {
        std::int64_t n = 0;
        if (fProvider->silent_read(buffer, count, &n) != 0 || n < 0) return 0;
        return n;
    }
    std::int64_t Write(const void* buffer, std::int32_t count) noexcept {
        std::int64_t n = 0;
        if (fProvider->silent_write(buffer, count, &n) != 0 || n < 0) return 0;
        return n;
    }
    // The position, or -1 when unknown.
    std::int64_t Tell() noexcept {
        std::int64_t pos = 0;
        return fProvider->tell(&pos) == 0 ? pos : -1;
    }
    // To an absolute position; false when the stream cannot go there.
    bool SeekTo(std::int64_t pos) noexcept { return pos >= 0 && fProvider->seek(pos, 0) == 0 && Tell() == pos; }
    // Bytes from the position to the end; 0 when unknown.
    std::int64_t Remaining() noexcept {
        std::int64_t size = 0, pos = 0;
        if (fProvider->size(&size) != 0 || fProvider->tell(&pos) != 0) return 0;
        return size > pos ? size - pos : 0;
    }

private:
    DUVEredidOvarozIveduzOvudovod* fProvider;
};

TIECLStatus NewPngDecoder(void* errorContext, TIEPngMessageFunc error, TIEPngMessageFunc warning,
                          TIEPngDecoder** out) noexcept;
TIECLStatus NewPngEncoder(void* errorContext, TIEPngMessageFunc error, TIEPngMessageFunc warning,
                          TIEPngEncoder** out) noexcept;
TIECLStatus NewPngTextList(std::int32_t count, TIEPngTextList** out) noexcept;
// rawHandle: the coder's own handle, as its callbacks know it.
TIECLStatus PngIoContext(void* rawHandle, void** context) noexcept;
TIECLStatus PngErrorContext(void* rawHandle, void** context) noexcept;

TIECLStatus NewJ2000Decoder(TIEJ2000Decoder** out) noexcept;
TIECLStatus NewJ2000Encoder(TIEJ2000Encoder** out) noexcept;
TIECLStatus NewJ2000Image(std::int32_t width, std::int32_t height, std::int32_t color, std::int32_t bits,
                          std::int32_t alpha, std::int32_t subsamplingH, std::int32_t subsamplingV,
                          std::int32_t tileWidth, std::int32_t tileHeight, TIEJ2000Image** out) noexcept;

}  // namespace ie::plugin
