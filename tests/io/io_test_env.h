// Shared by the I/O tests: the codec library and the imaging component
// switched on or off for one test, the registry rebuilt to match, and
// small byte fixtures.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "image/buffer/iesettings.h"
#include "image/io/iefileformats.h"

namespace folio::test {

inline bool Yes() { return true; }

// Puts the availability switches, the imaging component's masks and the
// registry back as the program starts (nothing present) when it goes.
class TCodecPresence {
public:
    TCodecPresence(bool codecLib, bool wic) {
        auto& s = ie::IEGlobalSettings();
        s.SetCodecLibAvailableFunc(codecLib ? &Yes : nullptr);
        s.SetWICAvailableFunc(wic ? &Yes : nullptr);
        s.SetWICFileTypes("");
        ie::IEInitFileFormats();
    }
    ~TCodecPresence() {
        auto& s = ie::IEGlobalSettings();
        s.SetCodecLibAvailableFunc(nullptr);
        s.SetWICAvailableFunc(nullptr);
        s.SetWICFileTypes("");
        ie::IEInitFileFormats();
    }
    TCodecPresence(const TCodecPresence&) = delete;
    TCodecPresence& operator=(const TCodecPresence&) = delete;
};

struct TinyEntry {
    std::uint16_t tag, type;
    std::uint32_t count, value;
};

// A classic little-endian TIFF: header (or the given 4 leading bytes), one
// directory at offset 8 with inline values, padding to at least 32 bytes.
inline std::vector<std::uint8_t> TinyTiff(const std::vector<TinyEntry>& entries, const char* lead = "II*") {
    std::vector<std::uint8_t> b = {static_cast<std::uint8_t>(lead[0]), static_cast<std::uint8_t>(lead[1]),
                                   static_cast<std::uint8_t>(lead[2]), static_cast<std::uint8_t>(lead[3]),
                                   8, 0, 0, 0};
    auto put16 = [&](std::uint32_t v) {
        b.push_back(static_cast<std::uint8_t>(v));
        b.push_back(static_cast<std::uint8_t>(v >> 8));
    };
    auto put32 = [&](std::uint32_t v) {
        put16(v & 0xFFFF);
        put16(v >> 16);
    };
    put16(static_cast<std::uint32_t>(entries.size()));
    for (const TinyEntry& e : entries) {
        put16(e.tag);
        put16(e.type);
        put32(e.count);
        put32(e.value);
    }
    put32(0);
    b.resize(std::max<std::size_t>(b.size(), 32), 0);
    return b;
}

// A scratch folder removed with the object.
class TTempDir {
public:
    TTempDir() {
        path_ = std::filesystem::temp_directory_path() /
                ("folio-io-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
        std::filesystem::create_directories(path_);
    }
    ~TTempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    std::string File(const std::string& name) const { return (path_ / name).string(); }

private:
    static inline int counter_ = 0;
    std::filesystem::path path_;
};

}  // namespace folio::test
