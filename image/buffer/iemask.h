// TIEMask: a one-channel selection the size of an image, 1 or 8 bits per
// pixel, with the bounding box of its set pixels so that whoever walks it
// can stay inside that box. Rows are stored bottom-up (image row y is memory
// row Height - 1 - y) and allocated zeroed on first access.
#pragma once

#include <climits>
#include <cstdint>
#include <memory>
#include <vector>

#include "image/buffer/iegeometry.h"
#include "image/buffer/ienumerics.h"

namespace ie {

class TIEBitmap;

class TIEMask {
public:
    TIEMask() = default;
    TIEMask(const TIEMask&) = delete;
    TIEMask& operator=(const TIEMask&) = delete;
    ~TIEMask() = default;

    std::int32_t Width() const noexcept { return fWidth; }
    std::int32_t Height() const noexcept { return fHeight; }
    std::int32_t BitsPerPixel() const noexcept { return fBitsPerPixel; }
    IESize Rowlen() const noexcept { return fRowlen; }
    bool Full() const noexcept { return fFull; }
    void SetFull(bool v) noexcept { fFull = v; }
    // The inclusive box of the set pixels; empty is X1 = MaxInt.
    std::int32_t X1 = INT_MAX, Y1 = INT_MAX, X2 = 0, Y2 = 0;

    // Sizes the mask; rows appear on first access, the box is emptied.
    void AllocateBits(std::int32_t width, std::int32_t height, std::int32_t bitsperpixel);
    void FreeBits();
    bool HasBits() const noexcept { return !fBits.empty(); }
    std::uint8_t* Bits();
    // Image row Row (rows allocated when absent).
    std::uint8_t* GetScanLine(std::int32_t Row);

    // Outside coordinates are ignored (0 on reading).
    void SetPixel(std::int32_t x, std::int32_t y, std::int32_t Alpha);
    std::int32_t GetPixel(std::int32_t x, std::int32_t y) const;
    bool IsPointInside(std::int32_t x, std::int32_t y) const;

    // A 1-bit mask selects only with Alpha = 1. The box widens for any
    // Alpha, 0 included.
    void SetRectangle(const TRect& Rect, std::int32_t Alpha);
    void SetRectangle(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2, std::int32_t Alpha);
    void SetEllipse(std::int32_t CenterX, std::int32_t CenterY, std::int32_t Width, std::int32_t Height,
                    std::int32_t Alpha);
    // Every byte (padding included); the box is left alone.
    void Fill(std::int32_t Alpha);
    void Empty();
    bool IsEmpty() const noexcept { return X1 == INT_MAX; }
    void SyncRect();
    void SyncFull();

    void Resize(std::int32_t NewWidth, std::int32_t NewHeight);
    // Nearest-neighbour scaling into a new mask of the same depth.
    std::unique_ptr<TIEMask> CreateResampledMask(std::int32_t NewWidth, std::int32_t NewHeight);
    void Assign(const TIEMask* Source);
    // Uses the image as mask values; AdaptSource first scales it to the
    // mask's size and depth. The box becomes the whole mask.
    void Assign(TIEBitmap* Source, bool AdaptSource);

    // Copies Source pixels into Dest where the mask selects them, inside the
    // box. dstonlymask: Dest is the size of the box (offset by its origin);
    // srconlymask: Source is. Pixels outside either image are skipped.
    void CopyIEBitmap(TIEBitmap* Dest, TIEBitmap* Source, bool dstonlymask, bool srconlymask, bool UseAlphaChannel);
    void CopyIEBitmapAlpha(TIEBitmap* Dest, TIEBitmap* Source, bool dstonlymask, bool srconlymask);
    // Narrows the mask by an alpha plane placed at (ox, oy); mask pixels
    // outside the mask are skipped.
    void CombineWithAlpha(TIEBitmap* SourceAlpha, std::int32_t ox, std::int32_t oy, bool SynchronizeBoundingRect);

private:
    void SpanFill(std::int32_t Alpha, std::int32_t xa, std::int32_t xb, std::int32_t y);
    void EnsureBits();
    std::uint8_t* RowPtr(std::int32_t Row) noexcept {
        return fBits.data() + IESize(fHeight - 1 - Row) * fRowlen;
    }
    const std::uint8_t* RowPtr(std::int32_t Row) const noexcept {
        return fBits.data() + IESize(fHeight - 1 - Row) * fRowlen;
    }

    std::int32_t fWidth = 0, fHeight = 0, fBitsPerPixel = 0;
    IESize fRowlen = 0;
    std::vector<std::uint8_t> fBits;
    bool fFull = false;
};

}  // namespace ie
