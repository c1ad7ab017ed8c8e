// Page annotations carried through loading and saving: the imaging
// annotation marks of TIFF tag 32932 and the engine's own annotation objects
// (an opaque block behind a 12-byte signature). Neither is drawn; both are
// read, copied and written back.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace ie {

class TIOParams;
class TIEBitmap;
class TIEStream;

// Mark types with data of their own.
inline constexpr std::int32_t kAnnotImage = 1;
inline constexpr std::int32_t kAnnotLineFirst = 3, kAnnotLineLast = 4;
inline constexpr std::int32_t kAnnotTextFirst = 7, kAnnotTextLast = 10;
// Size of a mark's attribute record.
inline constexpr std::size_t kAnnotAttribSize = 164;

struct TIEAnnotPoint {
    std::int32_t x = 0, y = 0;
    bool operator==(const TIEAnnotPoint&) const = default;
};

// One mark: its attribute record as read, and its points, text or image.
class TIEImagingObject {
public:
    TIEImagingObject();
    ~TIEImagingObject();
    TIEImagingObject(const TIEImagingObject&) = delete;
    TIEImagingObject& operator=(const TIEImagingObject&) = delete;

    std::array<std::uint8_t, kAnnotAttribSize> attrib{};
    std::vector<TIEAnnotPoint> points;
    bool hasText = false;
    std::string text;  // 8-bit bytes as stored, without the zero
    std::unique_ptr<TIEBitmap> image;

    std::int32_t Type() const noexcept { return field(0); }
    // The first field of the font record: its height.
    std::int32_t FontHeight() const noexcept { return field(48); }
    void SetFontHeight(std::int32_t v) noexcept { setField(48, v); }
    std::int32_t field(std::size_t offset) const noexcept;
    void setField(std::size_t offset, std::int32_t v) noexcept;
};

class TIEImagingAnnot {
public:
    explicit TIEImagingAnnot(TIOParams* parent = nullptr);
    ~TIEImagingAnnot();
    TIEImagingAnnot(const TIEImagingAnnot&) = delete;
    TIEImagingAnnot& operator=(const TIEImagingAnnot&) = delete;

    TIOParams* Parent() const noexcept { return fParent; }
    std::int32_t ObjectsCount() const noexcept { return static_cast<std::int32_t>(fObjects.size()); }
    // A valid index is required.
    TIEImagingObject& GetObject(std::int32_t idx) { return *fObjects.at(static_cast<std::size_t>(idx)); }
    const TIEImagingObject& GetObject(std::int32_t idx) const { return *fObjects.at(static_cast<std::size_t>(idx)); }
    TIEImagingObject& AddObject();
    bool UserChanged() const noexcept { return fUserChanged; }
    void SetUserChanged(bool v) noexcept { fUserChanged = v; }
    void Clear() noexcept { fObjects.clear(); }
    void Assign(const TIEImagingAnnot& Source);

    // Appends one object per mark of the tag contents. Marks whose data
    // would reach past the buffer are dropped; nothing is read outside it.
    void LoadFromStandardBuffer(const void* buffer, std::size_t buflen);
    // The tag contents for all objects; empty when there are none.
    std::vector<std::uint8_t> SaveToStandardBuffer() const;

private:
    TIOParams* fParent;
    bool fUserChanged = false;
    std::vector<std::unique_ptr<TIEImagingObject>> fObjects;
};

// The engine's own annotation objects, kept as an opaque block.
class TIERedodUrIzovo {
public:
    static constexpr std::size_t kSignatureSize = 12;

    explicit TIERedodUrIzovo(TIOParams* parent = nullptr) : fParent(parent) {}
    TIERedodUrIzovo(const TIERedodUrIzovo&) = delete;
    TIERedodUrIzovo& operator=(const TIERedodUrIzovo&) = delete;

    TIOParams* Parent() const noexcept { return fParent; }
    bool IsEmpty() const noexcept { return fData.empty(); }
    // The block without its signature.
    std::span<const std::uint8_t> Data() const noexcept { return fData; }
    void SetData(std::span<const std::uint8_t> data) { fData.assign(data.begin(), data.end()); }
    bool IEVectObjects() const noexcept { return fIEVectObjects; }
    void SetIEVectObjects(bool v) noexcept { fIEVectObjects = v; }
    void Clear() noexcept { fData.clear(); }
    void Assign(const TIERedodUrIzovo& Source) {
        fData = Source.fData;
        fIEVectObjects = Source.fIEVectObjects;
    }

    // True when the buffer starts with one of the two signatures;
    // IsIEVectObjects tells which.
    static bool BufferContainsRedodUrIzovo(const void* buffer, std::size_t buflen, bool& IsIEVectObjects) noexcept;
    // Whether page ImageIndex of a TIFF holds the block in the tag named by
    // the ObjectsTIFFTag setting; the stream position is kept.
    static bool TIFFContainsRedodUrIzovo(TIEStream& Stream, std::int32_t ImageIndex);
    static bool TIFFContainsRedodUrIzovo(const std::string& FileName, std::int32_t ImageIndex);
    // Takes the bytes after a signature; without one the container stays
    // empty.
    void LoadFromBuffer(const void* buffer, std::size_t buflen);
    // The signature and the data; empty when there is no data.
    std::vector<std::uint8_t> SaveToBuffer() const;

private:
    TIOParams* fParent;
    std::vector<std::uint8_t> fData;
    bool fIEVectObjects = true;
};

}  // namespace ie
