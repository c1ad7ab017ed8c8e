// The engine's own platform bitmap: a memory bitmap with the layout drawing
// code expects of a device-independent bitmap. Rows are padded to 4 bytes
// and stored bottom-up (row 0, the top row, has the highest address); images
// of 8 bits or fewer carry a colour table.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "image/buffer/iebits.h"
#include "image/buffer/iepixelformat.h"

namespace ie {

// Bits per pixel the memory bitmap stores for a platform pixel format:
// 15-bit pixels take 16-bit words, pfDevice is the screen's depth (32 bits
// here), pfCustom has no layout (0).
int IEPlatformBitsPerPixel(TPixelFormat pf) noexcept;

class TBitmap {
public:
    TBitmap() = default;
    TBitmap(const TBitmap&) = delete;
    TBitmap& operator=(const TBitmap&) = delete;

    std::int32_t Width() const noexcept { return fWidth; }
    std::int32_t Height() const noexcept { return fHeight; }
    bool Empty() const noexcept { return fWidth == 0 || fHeight == 0; }
    // Resizing keeps the pixels of the overlapping top-left area; new pixels
    // are zero. Throws std::bad_alloc when the memory cannot be had.
    void SetWidth(std::int32_t w) { SetSize(w, fHeight); }
    void SetHeight(std::int32_t h) { SetSize(fWidth, h); }
    void SetSize(std::int32_t w, std::int32_t h);

    TPixelFormat PixelFormat() const noexcept { return fPixelFormat; }
    // Converts the pixels to the new depth. Indexed depths map each colour to
    // the nearest entry of the current colour table when it has the new
    // depth's size, else of a gray ramp (black and white for one bit).
    void SetPixelFormat(TPixelFormat pf);
    int BitsPerPixel() const noexcept { return IEPlatformBitsPerPixel(fPixelFormat); }

    // A one-bit image whose colour table is black then white.
    bool Monochrome() const noexcept;
    // true makes the image one bit with a black and white colour table;
    // false turns a monochrome image into the screen's depth.
    void SetMonochrome(bool v);

    std::int64_t BytesPerRow() const noexcept { return IEBitmapRowLen(fWidth, BitsPerPixel(), 32); }
    // Row 0 is the top row. nullptr outside the image.
    std::uint8_t* ScanLine(std::int32_t row) noexcept;
    const std::uint8_t* ScanLine(std::int32_t row) const noexcept;
    // The start of the pixel block (the bottom row); nullptr when empty.
    std::uint8_t* Bits() noexcept { return fBits.empty() ? nullptr : fBits.data(); }

    // Colour table: 2^bits entries for depths of 8 bits or fewer, else none.
    std::int32_t ColorTableSize() const noexcept { return static_cast<std::int32_t>(fColorTable.size()); }
    TRGB ColorTableEntry(std::int32_t i) const noexcept;
    void SetColorTableEntry(std::int32_t i, TRGB c) noexcept;
    std::vector<TRGB>& ColorTable() noexcept { return fColorTable; }
    const std::vector<TRGB>& ColorTable() const noexcept { return fColorTable; }

    // Reads and writes pixel x of row y as a colour (palette looked up for
    // indexed depths).
    TRGB GetPixelRGB(std::int32_t x, std::int32_t y) const noexcept;
    void SetPixelRGB(std::int32_t x, std::int32_t y, TRGB c) noexcept;

private:
    void resizeColorTable();
    std::int32_t fWidth = 0, fHeight = 0;
    TPixelFormat fPixelFormat = pfDevice;
    std::vector<std::uint8_t> fBits;
    std::vector<TRGB> fColorTable;
};

// A new bitmap with Source's pixels and format (the colour table is not
// copied); the caller owns it.
std::unique_ptr<TBitmap> IEDuplicateTBitmap(const TBitmap& Source);
// Dest takes Source's size, format and pixels (not its colour table).
void IECopyTBitmap(const TBitmap& Source, TBitmap& Dest);
// 256 gray entries (i, i, i).
void IEMakeGrayPalette(TBitmap& Bitmap);
bool IEHasGrayColorTable(const TBitmap& Bitmap) noexcept;

}  // namespace ie
