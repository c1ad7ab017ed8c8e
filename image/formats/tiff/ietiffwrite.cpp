// The TIFF page writer: stored form of the page, placement in a new or an
// existing file, the page's tags and its directory.
#include "image/formats/tiff/ietiffwrite.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <unordered_set>
#include <vector>

#include "image/buffer/iebitmap.h"
#include "image/buffer/ieexception.h"
#include "image/buffer/iesettings.h"
#include "image/buffer/ietwocolors.h"
#include "image/formats/tiff/ietiffmetawrite.h"
#include "image/io/ietiffifd.h"
#include "image/io/ietifftags.h"
#include "image/io/iexmpedit.h"
#include "image/io/ioparams.h"
#include "image/proc/iequantizer.h"

namespace ie {

// Defined here, where iequantizer.h is included, because destroying the quantiser that qt owns
// takes a complete type.
TTIFFWriterContext::TTIFFWriterContext() = default;
TTIFFWriterContext::~TTIFFWriterContext() = default;

namespace {

// The three fax codes are consecutive in TIFF (2, 3 and 4), so a range test covers them.
bool IsCCITT(std::int32_t code) { return code >= IETIFFCOMPRESSION_CCITTRLE && code <= IETIFFCOMPRESSION_CCITTFAX4; }

// A palette or RGB request at one bit does not count as bilevel. PrepareStoredFormat may first
// change such a request to BLACKISZERO, so the answer can change in the course of that function.
bool IsBilevelRequest(const TIOParams& p) {
    return p.BitsPerSample() == 1 && p.SamplesPerPixel() == 1 &&
           (p.TIFF_PhotometInterpret() == ioTIFF_WHITEISZERO || p.TIFF_PhotometInterpret() == ioTIFF_BLACKISZERO);
}

// The page as the writer stores it: the caller's image, or a copy of it.
class TWorkImage {
public:
    // The caller's image is borrowed, not owned, and must outlive this object. Conversions go into
    // a copy, so its pixels and format stay as they were.
    explicit TWorkImage(TIEBitmap& image) : fWork(&image) {}
    TIEBitmap& operator*() const { return *fWork; }
    TIEBitmap* operator->() const { return fWork; }

    void ConvertTo(TIEPixelFormat pf) {
        auto c = std::make_unique<TIEBitmap>(fWork->Width(), fWork->Height(), pf);
        if (c->IsEmpty()) throw EIEException("Not enough memory for the page copy");
        // The source may itself be fCopy from an earlier conversion, so it has to stay alive until
        // Take replaces it.
        c->CopyAndConvertFormat(fWork);
        Take(std::move(c));
    }
    // Takes ownership and frees an earlier copy. References obtained from operator* before this
    // call may dangle afterwards, so callers dereference again after a conversion.
    void Take(std::unique_ptr<TIEBitmap> c) {
        fCopy = std::move(c);
        fWork = fCopy.get();
    }

private:
    TIEBitmap* fWork;
    std::unique_ptr<TIEBitmap> fCopy;
};

// Folds both grey interpretations into BLACKISZERO; PrepareCompression brings WHITEISZERO back for
// fax pages. Values without a case, YCbCr among them, become RGB. For CMYK it also sets the sample
// count in the parameters to 4.
TIOTIFFPhotometInterpret MapPhotometric(TIOParams& p) {
    switch (p.TIFF_PhotometInterpret()) {
        case ioTIFF_WHITEISZERO:
        case ioTIFF_BLACKISZERO: return ioTIFF_BLACKISZERO;
        case ioTIFF_RGBPALETTE: return ioTIFF_RGBPALETTE;
        case ioTIFF_CMYK: p.SetSamplesPerPixel(4); return ioTIFF_CMYK;
        case ioTIFF_CIELAB: return ioTIFF_CIELAB;
        default: return ioTIFF_RGB;
    }
}

// The page's stored form: the pixel format written (converting the working
// image where the format has no stored form of its own) and the samples
// asked for. Returns the working image's format.
TIEPixelFormat PrepareStoredFormat(TWorkImage& work, TIOParams& P) {
    if (P.TIFF_Compression() == ioTIFF_JPEG) {
        P.SetBitsPerSample(8);
        if (P.SamplesPerPixel() != 1 && P.SamplesPerPixel() != 3) P.SetSamplesPerPixel(3);
        // JPEG codes 8-bit samples: a deeper page is narrowed first, or its
        // directory would claim 16 bits of data coded in 8.
        if (work->PixelFormat() == ie48RGB) work.ConvertTo(ie24RGB);
        if (work->PixelFormat() == ie16g) work.ConvertTo(ie8g);
    }
    // Formats without a stored form of their own, and one-channel formats
    // asked for in colour or at fewer bits, are written from a colour copy.
    {
        const TIEPixelFormat pf = work->PixelFormat();
        const bool oneChannel = pf == ie8p || pf == ie8g || pf == ie16g || pf == ie32f;
        // For example, an ie8g page asked for at 4 bits becomes ie24RGB here, and
        // PreparePhotometric then asks the quantiser for 16 colours. A bilevel request is exempt
        // because the block further down makes the ie1g image directly.
        if (pf == ieCIELab || pf == ie32RGB || (oneChannel && P.SamplesPerPixel() != 1) ||
            ((pf == ie8p || pf == ie8g) && P.BitsPerSample() < 8 && !IsBilevelRequest(P)))
            work.ConvertTo(ie24RGB);
    }
    TIEPixelFormat pf = work->PixelFormat();
    const bool alpha = work->HasAlphaChannel();
    // This turns a one-bit palette or RGB request into a bilevel one, so the IsBilevelRequest
    // tests below see it as such.
    if ((pf == ie1g || pf == ie24RGB) && P.SamplesPerPixel() == 1 && P.BitsPerSample() == 1)
        P.SetTIFF_PhotometInterpret(ioTIFF_BLACKISZERO);
    // Colour asked for in one 8-bit sample becomes a palette page. A palette has no room for
    // alpha, so a page with alpha is stored as uncompressed RGB instead.
    if (pf == ie24RGB && P.SamplesPerPixel() <= 2 && P.BitsPerSample() == 8) {
        if (!alpha) {
            P.SetTIFF_PhotometInterpret(ioTIFF_RGBPALETTE);
            P.SetSamplesPerPixel(1);
        } else {
            P.SetTIFF_PhotometInterpret(ioTIFF_RGB);
            P.SetSamplesPerPixel(4);
            P.SetBitsPerSample(8);
            P.SetTIFF_Compression(ioTIFF_UNCOMPRESSED);
        }
    }

    if (IsBilevelRequest(P) && pf != ie1g) {
        // IETwoColorsTo1Bit is tried first; when it yields no bitmap, the general conversion to
        // ie1g takes over.
        TRGB c0{}, c1{};
        if (auto two = IETwoColorsTo1Bit(*work, c0, c1))
            work.Take(std::move(two));
        else
            work.ConvertTo(ie1g);
    } else if (!IsBilevelRequest(P) && pf == ie1g) {
        // A bilevel image asked for in another form is expanded to colour, so that the quantiser
        // and the RGB rules in PreparePhotometric can work on it.
        work.ConvertTo(ie24RGB);
    }
    // Read afresh, because the conversions just above may have replaced the image that pf was
    // taken from.
    return work->PixelFormat();
}

// The photometric interpretation, samples and bits of the stored rows;
// makes the palette quantiser for one-sample colour pages.
void PreparePhotometric(TWorkImage& work, TIOParams& P, TTIFFWriterContext& ctx, TIEPixelFormat pf) {
    const std::int32_t bps = P.BitsPerSample();
    if (P.SamplesPerPixel() == 1 &&
        ((bps >= 2 && bps <= 8) || bps == 16 || (bps == 1 && P.TIFF_PhotometInterpret() == ioTIFF_RGBPALETTE))) {
        // The number of colours follows the depth: 4 bits give 16, 8 bits give 256, and 16 bits
        // are capped at 256 as well. The inner min keeps the shift small.
        const std::int32_t n = std::min(1 << std::min(bps, 8), 256);
        ctx.qt = std::make_unique<TIEQuantizer>(*work, std::span<TRGB>(ctx.ColorMap), n);
        // The content decides here, not the request: a page the quantiser finds to be grey is
        // stored as grey even if a palette was asked for.
        if (ctx.qt->GrayScale()) {
            P.SetTIFF_PhotometInterpret(ioTIFF_BLACKISZERO);
        } else {
            const auto c = P.TIFF_Compression();
            // Palette pages keep LZW, PackBits or ZIP; other schemes give way to uncompressed
            // rows. JPEG in particular is lossy, and an altered index would point to an unrelated
            // colour.
            if (c != ioTIFF_LZW && c != ioTIFF_PACKBITS && c != ioTIFF_ZIP) P.SetTIFF_Compression(ioTIFF_UNCOMPRESSED);
            P.SetTIFF_PhotometInterpret(ioTIFF_RGBPALETTE);
            // The palette holds at most 256 colours, so 8 bits are enough for an index.
            if (bps == 16) P.SetBitsPerSample(8);
        }
    } else if ((P.SamplesPerPixel() == 1 || P.SamplesPerPixel() == 4) && pf == ie24RGB) {
        // Three samples of 24 bits is a passing state: the rule below for more than 8 bits in
        // several samples turns it into RGB with three samples of 8 bits.
        P.SetSamplesPerPixel(3);
        P.SetBitsPerSample(24);
        P.SetTIFF_PhotometInterpret(ioTIFF_BLACKISZERO);
    }

    auto setRGB = [&P](std::int32_t samples, std::int32_t bits) {
        P.SetSamplesPerPixel(samples);
        P.SetBitsPerSample(bits);
        P.SetTIFF_PhotometInterpret(ioTIFF_RGB);
    };
    const auto pi = [&P] { return P.TIFF_PhotometInterpret(); };
    // The rules from here on depend on their order, as each one sees the values left by those
    // before it. Format-specific rules come last so that they win.
    if (pi() == ioTIFF_RGBPALETTE && P.SamplesPerPixel() > 1) P.SetTIFF_PhotometInterpret(ioTIFF_RGB);
    if (pf == ie48RGB) setRGB(3, 16);
    if (P.BitsPerSample() > 8 && P.SamplesPerPixel() != 1) setRGB(3, 8);
    // Three 8-bit samples cannot be a grey page, so the interpretation is corrected to RGB.
    if ((pi() == ioTIFF_WHITEISZERO || pi() == ioTIFF_BLACKISZERO) && P.BitsPerSample() == 8 &&
        P.SamplesPerPixel() == 3)
        P.SetTIFF_PhotometInterpret(ioTIFF_RGB);
    if (pi() == ioTIFF_RGB && P.SamplesPerPixel() == 1 && P.BitsPerSample() == 1)
        P.SetTIFF_PhotometInterpret(ioTIFF_BLACKISZERO);
    // YCbCr is kept just for JPEG data; other schemes store the rows as RGB.
    if (pi() == ioTIFF_YCBCR && P.TIFF_Compression() != ioTIFF_JPEG) P.SetTIFF_PhotometInterpret(ioTIFF_RGB);
    // Alpha is not counted here. It is carried by hasalpha and added when the samples tag is
    // written.
    if (pi() == ioTIFF_RGB && P.SamplesPerPixel() > 3) P.SetSamplesPerPixel(3);
    // Set a second time because the rule for more than 8 bits has just cut the 16 bits of an
    // ie48RGB page down to 8.
    if (pf == ie48RGB) setRGB(3, 16);
    // Placed after the RGB rules, which would otherwise cut the four inks down to three samples.
    if (pf == ieCMYK) {
        P.SetSamplesPerPixel(4);
        P.SetBitsPerSample(8);
        P.SetTIFF_PhotometInterpret(ioTIFF_CMYK);
    }
    // The bits per sample always describe the stored rows.
    switch (pf) {
        case ie1g: P.SetBitsPerSample(1); break;
        case ie8p:
        case ie8g: P.SetBitsPerSample(8); break;
        case ie16g:
            // A 16-bit grey page can be stored at 8 bits on request; any other depth asked for
            // becomes 16.
            if (P.BitsPerSample() != 8) P.SetBitsPerSample(16);
            break;
        case ie32f:
            // Floating-point pages have a single stored form, so whatever was requested or worked
            // out above is overridden.
            P.SetSamplesPerPixel(1);
            P.SetBitsPerSample(32);
            P.SetTIFF_PhotometInterpret(ioTIFF_BLACKISZERO);
            break;
        default: break;
    }

    ctx.Photomet = MapPhotometric(P);
    if (pf == ie24RGB && !IETIFFIsOneSamplePhotomet(ctx.Photomet)) P.SetBitsPerSample(8);
    // Ensures that a 24-bit page with a one-sample interpretation leaves this step with a
    // quantiser to map its colours to single values.
    if (pf == ie24RGB && IETIFFIsOneSamplePhotomet(ctx.Photomet) && !ctx.qt) {
        const std::int32_t n = std::min(1 << std::min(P.BitsPerSample(), 8), 256);
        ctx.qt = std::make_unique<TIEQuantizer>(*work, std::span<TRGB>(ctx.ColorMap), n);
    }
}

// The compression scheme (fax only for bilevel pages), its options and the
// predictor; fax pages are inverted to WhiteIsZero in a copy.
void PrepareCompression(TWorkImage& work, TIOParams& P, TTIFFWriterContext& ctx, TIEPixelFormat pf) {
    ctx.T4Options = 0;
    const bool bilevel = pf == ie1g;
    switch (P.TIFF_Compression()) {
        case ioTIFF_CCITT1D:
            ctx.Compression = IETIFFCOMPRESSION_CCITTRLE;
            break;
        case ioTIFF_G3FAX1D:
            ctx.Compression = IETIFFCOMPRESSION_CCITTFAX3;
            break;
        case ioTIFF_G3FAX2D:
            ctx.Compression = IETIFFCOMPRESSION_CCITTFAX3;
            // Both Group 3 requests share one compression code; T4Options is what tells them
            // apart.
            ctx.T4Options = 1;
            break;
        case ioTIFF_G4FAX:
            ctx.Compression = IETIFFCOMPRESSION_CCITTFAX4;
            break;
        case ioTIFF_LZW:
            ctx.Compression = IETIFFCOMPRESSION_LZW;
            ctx.Predictor = IETIFFPREDICTOR_HORIZONTAL;
            // A function set in the parameters takes precedence over the global default. With
            // neither, the page is stored uncompressed and the predictor, which was meant for LZW
            // data, is dropped too.
            ctx.LZWCompFunc = P.TIFF_LZWCompFunc() ? P.TIFF_LZWCompFunc() : IEGlobalSettings().DefTIFF_LZWCOMPFUNC();
            if (!ctx.LZWCompFunc) {
                ctx.Compression = IETIFFCOMPRESSION_NONE;
                ctx.Predictor = IETIFFPREDICTOR_NONE;
            }
            break;
        case ioTIFF_OLDJPEG:
        case ioTIFF_JPEG:
            ctx.Compression = P.TIFF_Compression() == ioTIFF_JPEG ? IETIFFCOMPRESSION_JPEG : IETIFFCOMPRESSION_OJPEG;
            ctx.jpegquality = P.TIFF_JPEGQuality();
            ctx.jpegcolorspace = P.TIFF_JPEGColorSpace();
            // For JPEG the colour space of the coded data decides the interpretation, replacing
            // the one PreparePhotometric chose. YCbCrK is turned into plain RGB for both the data
            // and the tag.
            switch (ctx.jpegcolorspace) {
                case ioJPEG_RGB: ctx.Photomet = ioTIFF_RGB; break;
                case ioJPEG_GRAYLEV: ctx.Photomet = ioTIFF_BLACKISZERO; break;
                case ioJPEG_YCbCr: ctx.Photomet = ioTIFF_YCBCR; break;
                case ioJPEG_CMYK: ctx.Photomet = ioTIFF_CMYK; break;
                case ioJPEG_YCbCrK:
                    ctx.Photomet = ioTIFF_RGB;
                    ctx.jpegcolorspace = ioJPEG_RGB;
                    break;
            }
            break;
        case ioTIFF_PACKBITS:
            ctx.Compression = IETIFFCOMPRESSION_PACKBITS;
            break;
        case ioTIFF_ZIP:
        case ioTIFF_DEFLATE:
            ctx.Compression = IETIFFCOMPRESSION_DEFLATE;
            break;
        default:
            ctx.Compression = IETIFFCOMPRESSION_NONE;
            break;
    }
    // Fax coding is for bilevel pages only; other pages keep their own
    // photometric interpretation and are stored uncompressed.
    if (IsCCITT(ctx.Compression)) {
        // MapPhotometric left bilevel pages as BLACKISZERO, so this switch has to go together with
        // InvertBits, set at the end. One without the other would give a negative.
        if (bilevel)
            ctx.Photomet = ioTIFF_WHITEISZERO;
        else
            ctx.Compression = IETIFFCOMPRESSION_NONE;
    }
    ctx.FillOrder = P.TIFF_FillOrder();
    // Copied once the parameters are final. BitsPerSampleValues works from this copy, so a later
    // change to the parameters alone would not reach the tag.
    ctx.BitsPerSample = P.BitsPerSample();

    // The horizontal predictor stores differences between neighbouring pixels, and survives just
    // for 8-bit RGB without alpha. An LZW page in ie24RGB stored as RGB keeps it, while a palette
    // page or a 16-bit one loses it.
    if (!(P.BitsPerSample() == 8 && (P.SamplesPerPixel() == 1 || P.SamplesPerPixel() == 3) &&
          ctx.Photomet == ioTIFF_RGB && !work->HasAlphaChannel()))
        ctx.Predictor = IETIFFPREDICTOR_NONE;

    // Taken from the final scheme: a page that asked for fax but fell back to uncompressed must
    // not be inverted.
    ctx.InvertBits = IsCCITT(ctx.Compression);
}

// Decides the stored form, step by step.
void PreparePage(TWorkImage& work, TIOParams& P, TTIFFWriterContext& ctx) {
    // The first step settles the pixel format. The other two read the image without replacing it,
    // so pf and the quantiser stay valid. Compression comes last because JPEG and fax override the
    // photometric interpretation.
    const TIEPixelFormat pf = PrepareStoredFormat(work, P);
    PreparePhotometric(work, P, ctx, pf);
    PrepareCompression(work, P, ctx, pf);
}

// Gives one value per stored sample, alpha included, so hasalpha must be set first. An RGB page
// with alpha gives 8, 8, 8, 8; a 4-bit palette page gives a single 4. The length has to agree with
// the samples tag written after the strips. An unlisted format gives an empty list, and no tag is
// written.
std::vector<std::uint16_t> BitsPerSampleValues(TIEPixelFormat pf, const TTIFFWriterContext& ctx) {
    const auto bits = static_cast<std::uint16_t>(ctx.BitsPerSample);
    const std::size_t alpha = ctx.hasalpha ? 1 : 0;
    switch (pf) {
        case ie1g: return {1};
        case ie8p:
        case ie8g:
        case ie16g: return {bits};
        case ie32f: return {32};
        case ieCMYK: return std::vector<std::uint16_t>(4 + alpha, 8);
        case ie48RGB: return std::vector<std::uint16_t>(3 + alpha, 16);
        case ie24RGB:
            if (IETIFFIsOneSamplePhotomet(ctx.Photomet)) return {bits};
            return std::vector<std::uint16_t>((ctx.Photomet == ioTIFF_CMYK ? 4 : 3) + alpha, 8);
        default: return {};
    }
}

std::uint16_t PhotometricTag(TIOTIFFPhotometInterpret p) {
    switch (p) {
        case ioTIFF_WHITEISZERO:
            return IETIFFPHOTOMETRIC_MINISWHITE;
        case ioTIFF_BLACKISZERO:
            return IETIFFPHOTOMETRIC_MINISBLACK;
        case ioTIFF_RGBPALETTE:
            return IETIFFPHOTOMETRIC_PALETTE;
        case ioTIFF_CMYK:
            return IETIFFPHOTOMETRIC_SEPARATED;
        case ioTIFF_YCBCR:
            return IETIFFPHOTOMETRIC_YCBCR;
        case ioTIFF_CIELAB:
            return IETIFFPHOTOMETRIC_CIELAB;
        default:
            return IETIFFPHOTOMETRIC_RGB;
    }
}

// Where a page goes in an existing file.
struct TInsertPoint {
    bool bigTIFF = false;
    // Stays -1 until a place is found, which is how FindInsertPoint keeps the first match while it
    // walks on.
    IESize link = -1;             // the link to patch
    // Zero when the new page ends the chain.
    std::uint64_t successor = 0;  // what the new page links to
    std::int32_t pages = 0;       // directories in the chain
};

// Walks the chain of the little-endian TIFF data at the stream's position.
// A link that leaves the file, loops or leads to a directory that does not
// fit ends the chain there, and the new page then takes that link's place.
bool FindInsertPoint(TIEStream& s, std::int32_t index, TInsertPoint& ip) {
    const IESize size = s.Size();
    std::uint8_t hdr[4];
    if (s.Read(hdr, 4) != 4 || hdr[0] != 'I' || hdr[1] != 'I') return false;
    const int version = hdr[2] | (hdr[3] << 8);
    if (version == 43) {
        // BigTIFF has two more header fields than classic TIFF. Once they are read, the stream
        // stands on the link to the first directory in both forms, where the loop expects it.
        const std::uint16_t offsetSize = IEStreamReadWord(s, false);
        const std::uint16_t reserved = IEStreamReadWord(s, false);
        if (offsetSize != 8 || reserved != 0) return false;
        ip.bigTIFF = true;
    } else if (version != 42) {
        return false;
    }
    // A negative index means append: no page is reached at the largest index, so the end-of-chain
    // case below picks the place.
    if (index < 0) index = std::numeric_limits<std::int32_t>::max();
    // A directory is a count, its entries and a link. Ten entries take 2 + 120 + 4 = 126 bytes in
    // classic form and 8 + 200 + 8 = 216 in BigTIFF.
    const IESize linkSize = ip.bigTIFF ? 8 : 4, countSize = ip.bigTIFF ? 8 : 2, entrySize = ip.bigTIFF ? 20 : 12;
    std::unordered_set<std::uint64_t> seen;
    for (std::int32_t i = 0;; ++i) {
        // The position of the link itself, not its target, is what gets patched later.
        const IESize L = s.Position();
        bool complete = false;
        std::uint64_t link = ip.bigTIFF ? IEStreamReadInt64(s, false, &complete) : IEStreamReadDWord(s, false, &complete);
        bool end = link == 0 || !complete || link >= static_cast<std::uint64_t>(size) || !seen.insert(link).second ||
                   i >= TIETIFFIFDReader::MaxDirectories;
        std::uint64_t count = 0;
        if (!end) {
            s.Seek(static_cast<IESize>(link), soBeginning);
            count = ip.bigTIFF ? IEStreamReadInt64(s, false) : IEStreamReadWord(s, false);
            const auto rest = static_cast<std::uint64_t>(size) - link;
            // Dividing first keeps a huge 64-bit count from overflowing the product in the second
            // test. That test adds the count and link fields: with 100 bytes left, 8 classic
            // entries pass the division (100 / 12 = 8) but need 2 + 4 + 96 = 102 bytes, so the
            // chain ends.
            end = count > rest / static_cast<std::uint64_t>(entrySize) ||
                  static_cast<std::uint64_t>(countSize + linkSize) + count * static_cast<std::uint64_t>(entrySize) > rest;
        }
        if (end) link = 0;
        // In a file of three pages, index 1 selects the link inside the first directory, with the
        // second directory as successor. Index 0 selects the header's link. Index 7 lies past the
        // end, so the final link is taken and the page is appended.
        if (ip.link < 0 && (i == index || (link == 0 && i < index))) {
            ip.link = L;
            ip.successor = link;
        }
        // The walk goes on to the end even after the place is found, because pages must count the
        // whole chain.
        if (end) break;
        // Skips the entries and stops at this directory's own link, which the next round reads.
        s.Seek(static_cast<IESize>(link) + countSize + static_cast<IESize>(count) * entrySize, soBeginning);
        ++ip.pages;
    }
    return true;
}

// The end of the chain as the file's last append left it, where the file is
// still as that append left it, its header the one it had and its last link
// still ending the chain: a file grown page by page is then not walked again
// for each page.
bool TailFromMemo(TIEStream& s, const TIETIFFChainMemo* memo, std::int32_t index, TInsertPoint& ip) {
    // A remembered link follows a directory, so it cannot lie within the first 8 bytes, which are
    // header. With 5 pages remembered, index 5 or -1 is an append and can use the memo; index 2
    // needs the full walk.
    if (memo == nullptr || memo->Link < 8 || (index >= 0 && index < memo->Pages)) return false;
    TIETIFFChainMemo::TFile now;
    if (!IEFileOfStream(s, now) || now != memo->File) return false;
    const IESize linkSize = memo->BigTIFF ? 8 : 4;
    if (memo->Link > now.Size - linkSize) return false;
    std::uint8_t hdr[4] = {}, link[8] = {};
    if (s.ReadAt(0, hdr, 4) != 4 || s.ReadAt(memo->Link, link, linkSize) != linkSize) return false;
    if (hdr[0] != 'I' || hdr[1] != 'I' || (hdr[2] | (hdr[3] << 8)) != (memo->BigTIFF ? 43 : 42)) return false;
    // A nonzero byte means the remembered link now leads to another directory, so it is no longer
    // the end of the chain.
    if (std::any_of(link, link + linkSize, [](std::uint8_t b) { return b != 0; })) return false;
    ip.bigTIFF = memo->BigTIFF;
    ip.link = memo->Link;
    ip.successor = 0;
    ip.pages = memo->Pages;
    return true;
}

// What the memo keeps of a page appended at the chain's end: its link, which
// ends the chain now, and the file as the append left it. Any other write
// (a page put before others, a failed one) leaves it knowing nothing.
void KeepTail(TIEStream& s, TIETIFFChainMemo* memo, bool appended, IESize link, std::int32_t pages, bool bigTIFF) {
    if (memo == nullptr) return;
    const TIETIFFChainMemo::TFile was = memo->File;
    memo->Forget();
    memo->File = was;
    // The file is recorded as it stands now, so buffered data must be flushed before this call;
    // otherwise the next comparison in TailFromMemo would fail.
    if (!appended || !IEFileOfStream(s, memo->File)) return;
    memo->Link = link;
    memo->Pages = pages;
    memo->BigTIFF = bigTIFF;
}

// A directory in BigTIFF form. Values of five to eight bytes move into
// their entries, as BigTIFF readers expect them there.
IESize WriteBigTIFFIFD(TIEStream& out, TIEStream& raw, TIETIFFIFDWriter& ifd, std::uint64_t next, bool& aborting) {
    // TIFF requires the entries in ascending order of tag.
    ifd.ReorderTags();
    std::vector<std::uint8_t> buf(8 + 20 * ifd.Items.size() + 8, 0);
    // Writes the low n bytes of a value in little-endian order, whatever the byte order of the
    // machine.
    auto put = [&buf](std::size_t at, std::uint64_t v, int n) {
        for (int i = 0; i < n; ++i) buf[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    put(0, ifd.Items.size(), 8);
    for (std::size_t i = 0; i < ifd.Items.size(); ++i) {
        const TTIFFTAG& t = ifd.Items[i];
        // The count goes through an unsigned 32-bit type first, so that a large one is not
        // sign-extended into a huge length.
        const std::uint64_t len = static_cast<std::uint64_t>(static_cast<std::uint32_t>(t.DataNum)) *
                                  static_cast<std::uint64_t>(IETIFFTypeSize(t.DataType));
        std::uint64_t value = t.DataPos;
        // Three shorts take 6 bytes: too long for a classic entry, so they were written apart, but
        // they fit in a BigTIFF one. Up to 4 bytes DataPos already holds the value itself, and
        // above 8 it remains an offset.
        if (len > 4 && len <= 8) {
            std::uint8_t b[8] = {};
            // The position is put back after the read, as out writes to this same stream.
            const IESize keep = raw.Position();
            raw.ReadAt(t.DataPos, b, static_cast<IESize>(len));
            raw.Seek(keep, soBeginning);
            value = 0;
            // Assembled from the highest byte down, so that the little-endian put below gives back
            // the bytes in the order they were read. Bytes past len stay zero.
            for (int k = 7; k >= 0; --k) value = (value << 8) | b[k];
        }
        const std::size_t e = 8 + 20 * i;
        put(e, t.IdTag, 2);
        put(e + 2, t.DataType, 2);
        put(e + 4, static_cast<std::uint32_t>(t.DataNum), 8);
        put(e + 12, value, 8);
    }
    put(buf.size() - 8, next, 8);
    // TIFF directories begin on a word boundary. The aligned offset is returned because the caller
    // links to it and works out the position of the new link from it.
    const IESize d = IEStreamWordAlign(out, aborting);
    IESafeStreamWrite(out, aborting, buf.data(), static_cast<IESize>(buf.size()));
    return d;
}

// Stands in for the EXIF tags when the parameters have no EXIF data. The unit is inches because
// the values are dots per inch.
void WriteResolutionTags(TIEStream& out, TIETIFFIFDWriter& ifd, TIOParams& P, bool& aborting) {
    ifd.WriteString(out, IETIFFTAG_IMAGEDESCRIPTION, P.TIFF_ImageDescription(), aborting);
    ifd.WriteSingleRational(out, IETIFFTAG_XRESOLUTION, P.DpiX(), aborting);
    ifd.WriteSingleRational(out, IETIFFTAG_YRESOLUTION, P.DpiY(), aborting);
    ifd.WriteSingleShort(IETIFFTAG_RESOLUTIONUNIT, IETIFFRESUNIT_INCH);
}

// Classes the stored colours for the ICC profile writer. Grey at one bit counts as bilevel, and
// palette and YCbCr pages count as RGB.
TIEStoredColors StoredColors(TIOTIFFPhotometInterpret photomet, std::int32_t bits) noexcept {
    switch (photomet) {
        case ioTIFF_WHITEISZERO:
        case ioTIFF_BLACKISZERO: return bits == 1 ? TIEStoredColors::Bilevel : TIEStoredColors::Gray;
        case ioTIFF_CMYK: return TIEStoredColors::CMYK;
        case ioTIFF_CIELAB: return TIEStoredColors::Lab;
        case ioTIFF_TRANSPMASK: return TIEStoredColors::Bilevel;
        case ioTIFF_RGB:
        case ioTIFF_RGBPALETTE:
        case ioTIFF_YCBCR: break;
    }
    return TIEStoredColors::RGB;
}

void WriteTagsAfterStrips(TIEStream& out, TIETIFFIFDWriter& ifd, TIEBitmap& work, TIOParams& P,
                          TTIFFWriterContext& ctx, bool& aborting) {
    // Worked out from the stored form and not from the parameters, whose sample count leaves alpha
    // out.
    const std::int32_t samples = IETIFFStoredColourSamples(ctx.Photomet, work.PixelFormat());
    ifd.WriteSingleShort(IETIFFTAG_SAMPLESPERPIXEL, static_cast<std::uint16_t>(samples + (ctx.hasalpha ? 1 : 0)));
    if (ctx.hasalpha) ifd.WriteSingleShort(IETIFFTAG_EXTRASAMPLES, IETIFFEXTRASAMPLE_UNASSALPHA);
    if (ctx.Predictor == IETIFFPREDICTOR_HORIZONTAL)
        ifd.WriteSingleShort(IETIFFTAG_PREDICTOR, IETIFFPREDICTOR_HORIZONTAL);
    ifd.WriteString(out, IETIFFTAG_PAGENAME, P.TIFF_PageName(), aborting);
    if (P.TIFF_XPos() != 0) ifd.WriteSingleRational(out, IETIFFTAG_XPOSITION, P.TIFF_XPos(), aborting);
    if (P.TIFF_YPos() != 0) ifd.WriteSingleRational(out, IETIFFTAG_YPOSITION, P.TIFF_YPos(), aborting);
    // Each fax coding has its own options tag; the other one is unknown to
    // readers of that coding, which warn about it.
    if (ctx.Compression == IETIFFCOMPRESSION_CCITTFAX3)
        ifd.WriteSingleLong(IETIFFTAG_T4OPTIONS, static_cast<std::uint32_t>(ctx.T4Options));
    else if (ctx.Compression == IETIFFCOMPRESSION_CCITTFAX4)
        ifd.WriteSingleLong(IETIFFTAG_T6OPTIONS, 0);
    ifd.WriteSingleLong(IETIFFTAG_NEWSUBFILETYPE, static_cast<std::uint32_t>(P.TIFF_NewSubfileType()));
    if (P.TIFF_PageNumber() > -1 || P.TIFF_PageCount() > -1)
        ifd.WriteMultiShort(out, IETIFFTAG_PAGENUMBER,
                            {static_cast<std::uint16_t>(P.TIFF_PageNumber()),
                             static_cast<std::uint16_t>(P.TIFF_PageCount())},
                            aborting);
    IETIFFWriteIPTC(ifd, out, P, aborting);
    IETIFFWriteXMP(ifd, out, P, aborting);
    IETIFFWriteImagingAnnot(ifd, out, P, aborting);
    IETIFFWriteRedodUrIzovo(ifd, out, P, aborting);
    IETIFFWriteICCProfile(ifd, out, P, StoredColors(ctx.Photomet, P.BitsPerSample()), aborting);
    if (!P.TIFF_PhotoshopImageResources().empty())
        ifd.WriteArrayOfByte(out, IETIFFTAG_PHOTOSHOP, IETIFF_BYTE, P.TIFF_PhotoshopImageResources(), aborting);
    if (!P.TIFF_PhotoshopImageSourceData().empty())
        ifd.WriteArrayOfByte(out, IETIFFTAG_IMAGESOURCEDATA, IETIFF_UNDEFINED, P.TIFF_PhotoshopImageSourceData(),
                             aborting);
    if (ctx.Photomet == ioTIFF_RGBPALETTE && ctx.qt) {
        const std::size_t n = static_cast<std::size_t>(ctx.qt->NCol());
        std::vector<std::uint16_t> map(3 * n);
        // A TIFF colour map holds all reds, then all greens, then all blues: with 16 colours, the
        // green of colour 3 is at 16 + 3 = 19. Multiplying by 257 stretches 8 bits to the full
        // 16-bit range, so 255 becomes 65535.
        for (std::size_t i = 0; i < n; ++i) {
            map[i] = static_cast<std::uint16_t>(ctx.ColorMap[i].r * 257);
            map[n + i] = static_cast<std::uint16_t>(ctx.ColorMap[i].g * 257);
            map[2 * n + i] = static_cast<std::uint16_t>(ctx.ColorMap[i].b * 257);
        }
        ifd.WriteMultiShort(out, IETIFFTAG_COLORMAP, map, aborting);
    }
}

// Classic TIFF offsets have 32 bits. A position beyond 4294967295 cannot be linked to, so it
// raises the abort flag and the returned 0 is just a filler.
std::uint32_t ClassicOffset(IESize v, bool& aborting) {
    if (v < 0 || v > static_cast<IESize>(std::numeric_limits<std::uint32_t>::max())) {
        aborting = true;
        return 0;
    }
    return static_cast<std::uint32_t>(v);
}

// The page's own tags and its strips, then the tags that follow them.
void WritePageImage(TIEBufferedWriteStream& out, TIETIFFIFDWriter& ifd, TIEBitmap& img, TIOParams& Params,
                    TTIFFWriterContext& ctx, TProgressRec& Progress, bool& aborting) {
    const TIEPixelFormat pf = img.PixelFormat();
    ifd.WriteSingleLong(IETIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(img.Width()));
    ifd.WriteSingleLong(IETIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(img.Height()));
    const auto bits = BitsPerSampleValues(pf, ctx);
    if (!bits.empty()) ifd.WriteMultiShort(out, IETIFFTAG_BITSPERSAMPLE, bits, aborting);
    // Without this tag readers take samples to be unsigned integers.
    if (pf == ie32f) ifd.WriteSingleShort(IETIFFTAG_SAMPLEFORMAT, IETIFFSAMPLEFORMAT_IEEEFP);
    ifd.WriteSingleShort(IETIFFTAG_COMPRESSION, static_cast<std::uint16_t>(ctx.Compression));
    if (pf != ie1g || ctx.Photomet == ioTIFF_WHITEISZERO || ctx.Photomet == ioTIFF_BLACKISZERO)
        ifd.WriteSingleShort(IETIFFTAG_PHOTOMETRIC, PhotometricTag(ctx.Photomet));
    ifd.WriteString(out, IETIFFTAG_DOCUMENTNAME, Params.TIFF_DocumentName(), aborting);
    if (IsCCITT(ctx.Compression)) {
        ifd.WriteSingleShort(IETIFFTAG_FILLORDER, static_cast<std::uint16_t>(ctx.FillOrder));
        ifd.WriteSingleShort(IETIFFTAG_PLANARCONFIG, IETIFFPLANARCONFIG_CONTIG);
        ifd.WriteSingleShort(IETIFFTAG_CLEANFAXDATA, 0);
    }
    {
        // Read access is declared just while the rows are coded; the inner scope releases it
        // before the remaining tags are written.
        TIEAccessGuard readOnly(img, TIEDataAccess{iedRead});
        if (ctx.Compression == IETIFFCOMPRESSION_OJPEG)
            IETIFFWriteOldJPEG(out, img, ifd, ctx, Progress);
        else
            IETIFFWriteStrips(out, img, ifd, ctx, Progress);
    }
    // The strips take the longest and may be stopped by the user or by a failed write, and the
    // remaining tags would then be of no use.
    if (!aborting) WriteTagsAfterStrips(out, ifd, img, Params, ctx, aborting);
}

}  // namespace

// With Ins the stream must stand at the start of the TIFF data. The result is 1 for a new file,
// the new number of pages for an existing one, and 0 if that is not a TIFF this writer can extend.
// Later failures show in the abort flag, not in the result. A null Bitmap writes a directory
// without an image.
std::int32_t IETIFFWriteImage(TIEStream& Stream, bool Ins, TIEBitmap* Bitmap, TIOParams& Params, TProgressRec& Progress,
                              TIETIFFChainMemo* chain) {
    bool localAbort = false;
    bool& aborting = Progress.Aborting ? *Progress.Aborting : localAbort;
    TTIFFWriterContext ctx;
    ctx.RefParams = &Params;
    std::optional<TWorkImage> work;
    if (Bitmap != nullptr) {
        work.emplace(*Bitmap);
        // Params is adjusted in place to the form stored, so the caller may find other values in
        // it than it asked for.
        PreparePage(*work, Params, ctx);
        // Has to follow PreparePage, as it depends on the final image and context.
        ctx.hasalpha = IETIFFStoresAlpha(**work, ctx);
    }

    const IESize H = Stream.Position();
    std::int32_t result = 1;
    TInsertPoint ip;
    if (Ins) {
        // The memo is tried first because it spares the walk through the chain.
        if (!TailFromMemo(Stream, chain, Params.TIFF_ImageIndex(), ip) &&
            !FindInsertPoint(Stream, Params.TIFF_ImageIndex(), ip)) {
            KeepTail(Stream, chain, false, 0, 0, false);
            aborting = true;
            return 0;
        }
        result = ip.pages + 1;
        // The page's data goes to the end whatever its index; its place in the order comes from
        // the links alone.
        Stream.Seek(0, soEnd);
    } else {
        // Reserves the 8 bytes of the classic header, which can be filled in only when the
        // directory's offset is known.
        const std::uint8_t placeholder[8] = {};
        IESafeStreamWrite(Stream, aborting, placeholder, 8);
    }

    TIETIFFIFDWriter ifd;
    if (Bitmap == nullptr && !Ins) {
        // Values gathered apart and placed after the directory, so that
        // the directory comes first.
        TIEMemoryStream data;
        if (Params.EXIF_HasEXIFData())
            IETIFFWriteEXIFTags(ifd, data, Params, aborting, &Progress.LeftOut);
        else
            WriteResolutionTags(data, ifd, Params, aborting);
        const IESize D = IETIFFWriteIFDWithData(Stream, ifd, data, 0, aborting);
        // The 6 covers the 2-byte count and the 4-byte link around the entries. With 5 tags and
        // 100 bytes of data the end is D + 60 + 6 + 100.
        const IESize end = D + 12 * static_cast<IESize>(ifd.Count()) + 6 + data.Size();
        Stream.Seek(H, soBeginning);
        const std::uint8_t hdr[4] = {'I', 'I', 42, 0};
        IESafeStreamWrite(Stream, aborting, hdr, 4);
        IEStreamWriteDWord(Stream, ClassicOffset(D, aborting), false, aborting);
        Stream.Seek(end, soBeginning);
        return result;
    }

    TIEBufferedWriteStream out(Stream, 1 << 16);
    // A PNG's texts have no place of their own here: they go into the XMP.
    IECarryPNGTextInXMP(Params, "TIFF", Progress.LeftOut);
    if (Params.EXIF_HasEXIFData()) {
        // Collected in a list of its own so that each entry can be worded for the user before it
        // joins LeftOut.
        std::vector<std::string> gone;
        IETIFFWriteEXIFTags(ifd, out, Params, aborting, &gone, Bitmap == nullptr);
        for (const std::string& g : gone) Progress.LeftOut.push_back(g + " left out of the TIFF");
    } else {
        WriteResolutionTags(out, ifd, Params, aborting);
    }

    if (work) WritePageImage(out, ifd, **work, Params, ctx, Progress, aborting);

    IESize newLink = -1;
    if (!aborting) {
        IESize D = 0;
        if (ip.bigTIFF) {
            // WriteBigTIFFIFD reads short values back from Stream directly, so they must have left
            // the buffer first.
            if (!out.Flush()) aborting = true;
            D = WriteBigTIFFIFD(out, Stream, ifd, ip.successor, aborting);
            newLink = D + 8 + 20 * static_cast<IESize>(ifd.Items.size());
        } else {
            D = ifd.WriteIFD(out, ClassicOffset(static_cast<IESize>(ip.successor), aborting), aborting);
            // The position of the new directory's link, just past its entries: with D at 1000 and
            // 10 tags it is 1000 + 2 + 120 = 1122. The next append can patch it without a walk.
            newLink = D + 2 + 12 * static_cast<IESize>(ifd.Items.size());
        }
        const IESize end = out.Position();
        if (Ins) {
            // The old link is patched after the page and its directory are written, so a page
            // given up before this point leaves the existing chain as it was.
            out.Seek(ip.link, soBeginning);
            if (ip.bigTIFF)
                IEStreamWriteInt64(out, static_cast<std::uint64_t>(D), false, aborting);
            else
                IEStreamWriteDWord(out, ClassicOffset(D, aborting), false, aborting);
        } else {
            out.Seek(H, soBeginning);
            const std::uint8_t hdr[4] = {'I', 'I', 42, 0};
            IESafeStreamWrite(out, aborting, hdr, 4);
            IEStreamWriteDWord(out, ClassicOffset(D, aborting), false, aborting);
        }
        // Leaves the stream after the new page, not at the link or header just patched.
        out.Seek(end, soBeginning);
    }
    // Buffered writes may fail as late as this, so the flag is settled before KeepTail looks at
    // it.
    if (!out.Flush()) aborting = true;
    // The memo holds just for a complete page at the end of the chain. H must be 0 because
    // TailFromMemo looks for the header at the start of the stream.
    if (Ins) KeepTail(Stream, chain, !aborting && ip.successor == 0 && H == 0, newLink, result, ip.bigTIFF);
    return result;
}

}  // namespace ie
