// TIEBitmap: pixel access, fills, rectangle copies and format changes.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "image/buffer/iebitmap.h"
#include "image/buffer/iecopybits.h"
#include "image/buffer/iepixelconv.h"

namespace ie {

namespace {
using pixelconv::Load;
using pixelconv::Store;
bool isWhite(TRGB c) noexcept { return c.r == 255 && c.g == 255 && c.b == 255; }
}  // namespace

TRGB TIEBitmap::GetPixels(std::int32_t x, std::int32_t y) {
    const TIEPixelFormat f = PixelFormat();
    if (f == ienull) return TRGB{};
    const std::uint8_t* row = GetScanLine(y);
    if (row == nullptr) return TRGB{};
    switch (f) {
        case ie1g: return (row[x >> 3] & (0x80 >> (x & 7))) ? TRGB{255, 255, 255} : TRGB{0, 0, 0};
        case ie8p: return GetPalette(row[x]);
        case ie8g: return TRGB{row[x], row[x], row[x]};
        case ie16g: {
            const auto v = std::uint8_t(Load<std::uint16_t>(row + 2 * std::int64_t(x)) >> 8);
            return TRGB{v, v, v};
        }
        case ie24RGB: return Load<TRGB>(row + 3 * std::int64_t(x));
        case ie32f: {
            const auto v = std::uint8_t(ieTrunc(double(Load<float>(row + 4 * std::int64_t(x))) * 255) & 255);
            return TRGB{v, v, v};
        }
        case ieCMYK: return pixelconv::CMYKToRGB(Load<TCMYK>(row + 4 * std::int64_t(x)));
        case ie48RGB: {
            const auto p = Load<TRGB48>(row + 6 * std::int64_t(x));
            return TRGB{std::uint8_t(p.b >> 8), std::uint8_t(p.g >> 8), std::uint8_t(p.r >> 8)};
        }
        case ieCIELab: return pixelconv::CIELabToRGB(Load<TCIELab>(row + 3 * std::int64_t(x)));
        case ie32RGB: return TRGB{row[4 * x], row[4 * x + 1], row[4 * x + 2]};
        default: return TRGB{};
    }
}

void TIEBitmap::SetPixels(std::int32_t x, std::int32_t y, TRGB v) {
    const TIEPixelFormat f = PixelFormat();
    if (f == ienull || f == ie8p) return;
    std::uint8_t* row = GetScanLine(y);
    if (row == nullptr) return;
    switch (f) {
        case ie1g:
            if (v.r | v.g | v.b) {
                row[x >> 3] |= std::uint8_t(0x80 >> (x & 7));
            } else {
                row[x >> 3] &= std::uint8_t(~(0x80 >> (x & 7)));
                fFull = false;
            }
            break;
        case ie8g: {
            const std::uint8_t g = pixelconv::Gray(v);
            row[x] = g;
            if (g != 255) fFull = false;
            break;
        }
        case ie16g: {
            const auto g = std::uint16_t(pixelconv::Gray(v) * 257);
            Store(row + 2 * std::int64_t(x), g);
            if (g != 65535) fFull = false;
            break;
        }
        case ie24RGB:
            Store(row + 3 * std::int64_t(x), v);
            if (!isWhite(v)) fFull = false;
            break;
        case ie32f: {
            const float g = float(pixelconv::Gray(v) / 255.0);
            Store(row + 4 * std::int64_t(x), g);
            if (g < 1.0f) fFull = false;
            break;
        }
        case ieCMYK: Store(row + 4 * std::int64_t(x), pixelconv::RGBToCMYK(v)); break;
        case ie48RGB:
            Store(row + 6 * std::int64_t(x), TRGB48{std::uint16_t(v.r * 257), std::uint16_t(v.g * 257), std::uint16_t(v.b * 257)});
            if (!isWhite(v)) fFull = false;
            break;
        case ieCIELab: Store(row + 3 * std::int64_t(x), pixelconv::RGBToCIELab(v)); break;
        case ie32RGB:
            Store(row + 4 * std::int64_t(x), TRGBA{v.b, v.g, v.r, 255});
            if (!isWhite(v)) fFull = false;
            break;
        default: break;
    }
}

void TIEBitmap::Fill(double Value) {
    TIEAccessGuard guard(*this, {iedWrite});
    const TIEPixelFormat f = PixelFormat();
    const std::int32_t h = Height(), w = Width();
    const IESize rl = RowLen();
    const std::int64_t iv = ieTrunc(Value);
    const TRGB c = pixelconv::ColorToRGB(iv);
    std::vector<std::uint8_t> pattern(static_cast<std::size_t>(std::max<IESize>(rl, 0)), 0);
    bool full = false;
    switch (f) {
        case ie1g:
            std::fill(pattern.begin(), pattern.end(), iv != 0 ? 255 : 0);
            full = iv != 0;
            break;
        case ie8p:
        case ie8g:
            std::fill(pattern.begin(), pattern.end(), std::uint8_t(iv & 255));
            full = iv == 255;
            break;
        case ie16g:
            for (std::int32_t x = 0; x < w; ++x) Store(pattern.data() + 2 * std::int64_t(x), std::uint16_t(iv & 65535));
            full = iv == 65535;
            break;
        case ie24RGB:
            for (std::int32_t x = 0; x < w; ++x) Store(pattern.data() + 3 * std::int64_t(x), c);
            full = isWhite(c);
            break;
        case ie32f:
            for (std::int32_t x = 0; x < w; ++x) Store(pattern.data() + 4 * std::int64_t(x), float(Value));
            full = Value == 1.0;
            break;
        case ieCMYK:
            for (std::int32_t x = 0; x < w; ++x) Store(pattern.data() + 4 * std::int64_t(x), pixelconv::RGBToCMYK(c));
            full = isWhite(c);
            break;
        case ie48RGB:
            for (std::int32_t x = 0; x < w; ++x)
                Store(pattern.data() + 6 * std::int64_t(x), TRGB48{std::uint16_t(c.r * 257), std::uint16_t(c.g * 257), std::uint16_t(c.b * 257)});
            full = isWhite(c);
            break;
        case ieCIELab:
            for (std::int32_t x = 0; x < w; ++x) Store(pattern.data() + 3 * std::int64_t(x), pixelconv::RGBToCIELab(c));
            full = isWhite(c);
            break;
        case ie32RGB:
            for (std::int32_t x = 0; x < w; ++x)
                Store(pattern.data() + 4 * std::int64_t(x), TRGBA{c.b, c.g, c.r, std::uint8_t((iv >> 24) & 255)});
            full = isWhite(c);
            break;
        default: return;
    }
    const IESize n = fLocation == ieTBitmap && fBitmap != nullptr ? std::min(rl, fBitmap->BytesPerRow()) : rl;
    for (std::int32_t y = 0; y < h; ++y) {
        std::uint8_t* row = GetScanLine(y);
        if (row != nullptr) std::memcpy(row, pattern.data(), static_cast<std::size_t>(n));
    }
    fFull = full;
    Changed();
}

void TIEBitmap::CopyRectTo(TIEBitmap* Dest, std::int32_t SrcX, std::int32_t SrcY, std::int32_t DstX, std::int32_t DstY,
                           std::int32_t RectWidth, std::int32_t RectHeight, bool CopyAlpha) {
    CopyToEx(Dest, SrcX, SrcY, DstX, DstY, RectWidth, RectHeight, CopyAlpha, false);
}

void TIEBitmap::CopyToEx(TIEBitmap* Dest, std::int32_t SrcX, std::int32_t SrcY, std::int32_t DstX, std::int32_t DstY,
                         std::int32_t RectWidth, std::int32_t RectHeight, bool CopyAlpha, bool EllipticalCopy) {
    if (Dest == nullptr) return;
    if (CopyAlpha && fAlphaChannel && Dest->AlphaChannel() != nullptr) {
        TIEBitmap* da = Dest->AlphaChannel();
        const bool destFull = da->Full();
        fAlphaChannel->CopyToEx(da, SrcX, SrcY, DstX, DstY, RectWidth, RectHeight, false, EllipticalCopy);
        da->SetFull(destFull && fAlphaChannel->Full());
    }
    const std::int64_t W = Width(), H = Height(), DW = Dest->Width(), DH = Dest->Height();
    std::int64_t dx = std::clamp<std::int64_t>(DstX, 0, std::max<std::int64_t>(DW - 1, 0));
    std::int64_t dy = std::clamp<std::int64_t>(DstY, 0, std::max<std::int64_t>(DH - 1, 0));
    std::int64_t sx = DstX < 0 ? std::int64_t(SrcX) - DstX : SrcX;
    std::int64_t sy = DstY < 0 ? std::int64_t(SrcY) - DstY : SrcY;
    sx = std::clamp<std::int64_t>(sx, 0, std::max<std::int64_t>(W - 1, 0));
    sy = std::clamp<std::int64_t>(sy, 0, std::max<std::int64_t>(H - 1, 0));
    std::int64_t w = DstX < 0 ? std::int64_t(RectWidth) + DstX : RectWidth;
    w = std::min(w, W - sx);
    w = std::min(w, DW - dx);
    std::int64_t h = DstY < 0 ? std::int64_t(RectHeight) + DstY : RectHeight;
    h = std::min(h, H - sy);
    h = std::min(h, DH - dy);
    const TIEPixelFormat sf = PixelFormat(), df = Dest->PixelFormat();
    if (w > 0 && h > 0 && Dest != this) {
        TIEAccessGuard gs(*this, {iedRead});
        for (std::int64_t i = 0; i < h; ++i) {
            const auto srow = static_cast<std::int32_t>(sy + i), drow = static_cast<std::int32_t>(dy + i);
            if (fIsVirtual && fOnRenderVirtualPixel && df == ie24RGB) {
                std::uint8_t* d = Dest->GetScanLine(drow);
                for (std::int64_t j = 0; d != nullptr && j < w; ++j)
                    fOnRenderVirtualPixel(this, static_cast<std::int32_t>(sx + j), srow, d + 3 * (dx + j));
            } else if (sf == ie1g && df == ie1g) {
                const std::uint8_t* s = GetRow(srow);
                std::uint8_t* d = Dest->GetScanLine(drow);
                if (s != nullptr && d != nullptr)
                    IECopyBits(d, s, static_cast<std::int32_t>(dx), static_cast<std::int32_t>(sx),
                               static_cast<std::int32_t>(w), static_cast<std::int32_t>(std::min<IESize>(fRowLen, 0x7FFFFFFF)));
                FreeRow(srow);
            } else if (sf == ie1g && df == ie24RGB) {
                const std::uint8_t* s = GetRow(srow);
                std::uint8_t* d = Dest->GetScanLine(drow);
                for (std::int64_t j = 0; s != nullptr && d != nullptr && j < w; ++j) {
                    const std::int64_t b = sx + j;
                    const std::uint8_t v = (s[b >> 3] & (0x80 >> (b & 7))) ? 255 : 0;
                    d[3 * (dx + j)] = d[3 * (dx + j) + 1] = d[3 * (dx + j) + 2] = v;
                }
                FreeRow(srow);
            } else if (sf == df) {
                const std::int64_t bpp = BitCount() / 8;
                std::int64_t off = 0, len = w;
                if (EllipticalCopy) {
                    len = IEEllipseHalfChord(static_cast<std::int32_t>(w), static_cast<std::int32_t>(h),
                                             static_cast<std::int32_t>(i));
                    off = (w - len) / 2;
                }
                const std::uint8_t* s = GetRow(srow);
                std::uint8_t* d = Dest->GetScanLine(drow);
                if (s != nullptr && d != nullptr && len > 0)
                    std::memmove(d + (dx + off) * bpp, s + (sx + off) * bpp, static_cast<std::size_t>(len * bpp));
                FreeRow(srow);
            }
        }
    }
    Dest->Changed();
}

// Converts every pixel of Source into this bitmap's format. Routes go
// through TRGB, with exact paths between the gray, palette and bit formats.
void TIEBitmap::CopyAndConvertFormat(TIEBitmap* Source) {
    if (Source == nullptr || Source == this) return;
    if (Source->Width() != Width() || Source->Height() != Height()) return;
    const TIEPixelFormat sf = Source->PixelFormat(), df = PixelFormat();
    if (sf != df && !IsEmpty()) {
        if (df == ie8p) {
            fRGBPalette.assign(256, TRGB{});
            if (sf == ie1g) {
                fRGBPalette[1] = TRGB{255, 255, 255};
            } else {
                for (int i = 0; i < 256; ++i) fRGBPalette[i] = TRGB{std::uint8_t(i), std::uint8_t(i), std::uint8_t(i)};
            }
            for (std::int32_t y = 0; y < fHeight; ++y)
                for (std::int32_t x = 0; x < fWidth; ++x) {
                    const TRGB c = Source->GetPixels(x, y);
                    std::uint8_t* row = GetScanLine(y);
                    if (row != nullptr) row[x] = sf == ie1g ? (c.r ? 1 : 0) : pixelconv::Gray(c);
                }
        } else {
            for (std::int32_t y = 0; y < fHeight; ++y)
                for (std::int32_t x = 0; x < fWidth; ++x) SetPixels(x, y, Source->GetPixels(x, y));
        }
        UnMapAllRows();
    }
    if (Source->fAlphaChannel && !fIsAlpha) {
        AlphaChannel();
        if (fAlphaChannel) fAlphaChannel->AssignEx(Source->fAlphaChannel.get(), false);
    }
    if (df == ie8p) SyncTBitmapPalette();
}

void TIEBitmap::SetPixelFormat(TIEPixelFormat v) {
    if (v == fPixelFormat) return;
    if (fIsVirtual) {
        fPixelFormat = v;
        return;
    }
    if (fLocation == ieTBitmap) {
        const bool holds = v == ie1g || v == ie8p || v == ie8g || v == ie24RGB || v == ie32RGB;
        if (!holds) {
            SetLocation(ieMemory);
        } else {
            if (fBitmap != nullptr) {
                switch (v) {
                    case ie1g: fBitmap->SetMonochrome(true); break;
                    case ie8g:
                        fBitmap->SetPixelFormat(pf8bit);
                        IEMakeGrayPalette(*fBitmap);
                        break;
                    case ie8p: fBitmap->SetPixelFormat(pf8bit); break;
                    case ie32RGB: fBitmap->SetPixelFormat(pf32bit); break;
                    default: fBitmap->SetPixelFormat(pf24bit); break;
                }
                if (v == ie8p) CopyPaletteFromTBitmap(*fBitmap, 256);
            }
            fPixelFormat = v;
            RecomputeDerived();
            BuildBitmapScanlines();
            Changed();
            return;
        }
    }
    TIEBitmap tmp;
    SwitchTo(&tmp);
    fOrigin = tmp.fOrigin;
    fLocation = tmp.fLocation;
    Allocate(tmp.fWidth, tmp.fHeight, v);
    if (tmp.fPixelFormat != ienull) CopyAndConvertFormat(&tmp);
    if (!fAlphaChannel) fAlphaChannel = std::move(tmp.fAlphaChannel);
}

void TIEBitmap::Negative() {
    IENegativeBitmapRect(*this, 0, 0, Width(), Height(), fOnProgress, this);
    Changed();
}

}  // namespace ie

namespace ie {

bool TIEBitmap::Allocate(std::int32_t ImageWidth, std::int32_t ImageHeight, std::int32_t FillColor, std::int32_t Alpha) {
    if (!Allocate(ImageWidth, ImageHeight, ie24RGB)) return false;
    Fill(FillColor);
    if (Alpha < 255 && AlphaChannel() != nullptr) fAlphaChannel->Fill(Alpha);
    return true;
}

}  // namespace ie
