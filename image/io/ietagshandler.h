// A block of TIFF-style tags kept as read (the EXIF maker note), so that it
// can be copied and written back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace ie {

class TIETagsHandler {
public:
    TIETagsHandler() = default;
    TIETagsHandler(const TIETagsHandler&) = delete;
    TIETagsHandler& operator=(const TIETagsHandler&) = delete;

    bool IsEmpty() const noexcept { return fData.empty(); }
    std::span<const std::uint8_t> Data() const noexcept { return fData; }
    void SetData(std::span<const std::uint8_t> data) { fData.assign(data.begin(), data.end()); }
    void Clear() noexcept { fData.clear(); }
    void Assign(const TIETagsHandler& source) { fData = source.fData; }

private:
    std::vector<std::uint8_t> fData;
};

}  // namespace ie
