// What the bridges over the codec plugin share: a counted reference to a
// plugin object, the library's root object (or the library error in the
// bridge's own exception class), and library streams over our streams.
#pragma once

#include "image/buffer/iestream.h"
#include "image/buffer/iestreamprovider.h"
#include "image/formats/plugin/iecodeclib.h"
#include "image/formats/plugin/iecodeclibloader.h"
#include "image/formats/bridges/iecodecservices.h"

namespace ie {

// A counted reference to a plugin object, released on every way out.
template <typename T>
class TCLRef {
public:
    TCLRef() = default;
    TCLRef(const TCLRef&) = delete;
    TCLRef& operator=(const TCLRef&) = delete;
    ~TCLRef() {
        if (fP) fP->Release();
    }
    T* operator->() const noexcept { return fP; }
    T* get() const noexcept { return fP; }
    T** out() noexcept { return &fP; }
    explicit operator bool() const noexcept { return fP != nullptr; }

private:
    T* fP = nullptr;
};

// The codec library's root object; E with the library message when it is
// missing or of another version.
template <typename E>
TIECodecLib* IEAcquireCodecLib(TCLRef<TIECodecLib>& lib) {
    if (!IECodecLibAvailable()) throw E(IECodecLibMissingMessage());
    *lib.out() = IEGetIECodecLib();
    if (!lib) throw E(IECodecLibMissingMessage());
    return lib.get();
}

// A library stream over one of our streams; false when the library cannot
// make one.
inline bool IENewCodecLibStream(TIECodecLib* lib, TIEStream& stream, TCLRef<TIECLStream>& out) {
    auto* provider = new TIEVCLStreamProvider(stream);
    provider->AddRef();
    const TIECLStatus st = lib->new_stream(provider, out.out());
    provider->Release();
    return st == IECL_OK && out;
}

}  // namespace ie
