// Page annotations carried through loading and saving: the imaging
// annotation marks and the engine's own annotation objects. Both are kept as
// read and written back unchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace ie {

class TIOParams;

// The annotation marks of a page, each kept as its raw record.
class TIEImagingAnnot {
public:
    explicit TIEImagingAnnot(TIOParams* parent = nullptr) : fParent(parent) {}
    TIEImagingAnnot(const TIEImagingAnnot&) = delete;
    TIEImagingAnnot& operator=(const TIEImagingAnnot&) = delete;

    TIOParams* Parent() const noexcept { return fParent; }
    int ObjectsCount() const noexcept { return static_cast<int>(fObjects.size()); }
    std::span<const std::uint8_t> Object(int idx) const { return fObjects.at(static_cast<std::size_t>(idx)); }
    void AddObject(std::span<const std::uint8_t> raw) { fObjects.emplace_back(raw.begin(), raw.end()); }
    bool UserChanged() const noexcept { return fUserChanged; }
    void SetUserChanged(bool v) noexcept { fUserChanged = v; }
    void Clear() noexcept { fObjects.clear(); }
    void Assign(const TIEImagingAnnot& source) {
        fObjects = source.fObjects;
        fUserChanged = source.fUserChanged;
    }

private:
    TIOParams* fParent;
    bool fUserChanged = false;
    std::vector<std::vector<std::uint8_t>> fObjects;
};

// The engine's own annotation objects, an opaque block.
class TIERedodUrIzovo {
public:
    explicit TIERedodUrIzovo(TIOParams* parent = nullptr) : fParent(parent) {}
    TIERedodUrIzovo(const TIERedodUrIzovo&) = delete;
    TIERedodUrIzovo& operator=(const TIERedodUrIzovo&) = delete;

    TIOParams* Parent() const noexcept { return fParent; }
    bool IsEmpty() const noexcept { return fData.empty(); }
    std::span<const std::uint8_t> Data() const noexcept { return fData; }
    void SetData(std::span<const std::uint8_t> data) { fData.assign(data.begin(), data.end()); }
    void Clear() noexcept { fData.clear(); }
    void Assign(const TIERedodUrIzovo& source) { fData = source.fData; }

private:
    TIOParams* fParent;
    std::vector<std::uint8_t> fData;
};

}  // namespace ie
