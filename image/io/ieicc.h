// An ICC colour profile as carried by a parameter set: the profile bytes as
// stored in a file. Transforms are applied elsewhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace ie {

class TIEICC {
public:
    TIEICC() = default;
    TIEICC(const TIEICC&) = delete;
    TIEICC& operator=(const TIEICC&) = delete;

    bool IsEmpty() const noexcept { return fRaw.empty(); }
    std::span<const std::uint8_t> Raw() const noexcept { return fRaw; }
    void LoadFromBuffer(const void* data, std::size_t length) {
        const auto* p = static_cast<const std::uint8_t*>(data);
        fRaw.assign(p, p + length);
        fApplied = false;
    }
    bool Applied() const noexcept { return fApplied; }
    void SetApplied(bool v) noexcept { fApplied = v; }
    void Clear() noexcept {
        fRaw.clear();
        fApplied = false;
    }
    void Assign(const TIEICC& source) {
        fRaw = source.fRaw;
        fApplied = source.fApplied;
    }

private:
    std::vector<std::uint8_t> fRaw;
    bool fApplied = false;
};

}  // namespace ie
