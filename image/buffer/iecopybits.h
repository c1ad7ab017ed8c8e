// Row routines shared by the codecs, the 1-bit rotations and flips and the
// bitmap copies: bit runs, bit inversion, negatives, packed bitmaps.
#pragma once

#include <cstdint>
#include <vector>

#include "image/buffer/iebitmap.h"
#include "image/buffer/iecanvas.h"

namespace ie {

// Copies Count bits from bit SrcOffset of Src to bit DstOffset of Dst (bits
// numbered from the most significant bit of each byte); the other bits of
// the destination bytes keep their values. At most SrcRowBytes - SrcOffset/8
// source bytes are read. Nothing happens for Count < 1 or a negative offset.
void IECopyBits(std::uint8_t* Dst, const std::uint8_t* Src, std::int32_t DstOffset, std::int32_t SrcOffset,
                std::int32_t Count, std::int32_t SrcRowBytes) noexcept;
// The same one bit at a time; returns the destination index after the run.
std::int32_t IECopyBitsByBit(std::uint8_t* Dst, const std::uint8_t* Src, std::int32_t DstIndex, std::int32_t SrcIndex,
                             std::int32_t Count) noexcept;
// Inverts every bit of every row (padding included).
void IEInvertBitmapBits(TIEBitmap& Bitmap);
// The colour negative of [x1, x2) x [y1, y2); ie8p inverts the palette.
void IENegativeBitmapRect(TIEBitmap& Bitmap, std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
                          const TIEProgressEvent& OnProgress, void* Sender);
// A packed device-independent bitmap (40-byte header, colour table, rows
// bottom-up, 4 spare bytes) of the rectangle [x1, x2) x [y1, y2); x2 or y2 of
// 0 mean the width or height. Empty when the memory cannot be had.
std::vector<std::uint8_t> IECopyBitmapToDIBEx(TIEBitmap& Bitmap, std::int32_t x1, std::int32_t y1, std::int32_t x2,
                                              std::int32_t y2, std::int32_t DpiX, std::int32_t DpiY);
// The whole image packed at the process-wide default resolution.
std::vector<std::uint8_t> IECreateDIB(TIEBitmap& Bitmap);

// Banded drawing onto a platform canvas: the rectangle of Bitmap at
// (SrcX, SrcY), Width x Height, packed at 200 dpi and drawn 1:1 at
// (DstX, DstY).
void IEDrawBitmapRect(TCanvas& Canvas, std::int32_t DstX, std::int32_t DstY, TIEBitmap& Bitmap, std::int32_t SrcX,
                      std::int32_t SrcY, std::int32_t Width, std::int32_t Height);
// A packed bitmap's rectangle drawn stretched (nearest pixel) into the
// destination rectangle.
void IEDrawDIB(TCanvas& Canvas, const std::vector<std::uint8_t>& Dib, std::int32_t SrcX, std::int32_t SrcY,
               std::int32_t SrcWidth, std::int32_t SrcHeight, std::int32_t DstX, std::int32_t DstY,
               std::int32_t DstWidth, std::int32_t DstHeight);

}  // namespace ie
