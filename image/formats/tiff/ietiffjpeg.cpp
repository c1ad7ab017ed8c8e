// JPEG data in TIFF pages: strip- or tile-wise JPEG blocks (compression 7)
// with their shared tables, and old-style pages (compression 6) holding one
// interchange stream, a stream per strip, or tables given tag by tag. The
// JPEG streams are assembled here and decoded by the JPEG reader.
#include <algorithm>
#include <optional>

#include "image/buffer/iecolorspace.h"
#include "image/buffer/ienumerics.h"
#include "image/formats/bridges/iecodecservices.h"
#include "image/formats/jpeg/iejpeg.h"
#include "image/formats/tiff/ietiffblock.h"
#include "image/formats/tiff/ietiffread.h"
#include "image/io/ioparams.h"

namespace ie {

namespace {

// Appends n bytes of the page's stream at offset (from StreamBase) to out,
// never past the stream's end; the bytes copied.
std::int64_t CopyFromPage(TTIFFReaderContext& c, std::int64_t offset, std::int64_t n, TIEMemoryStream& out) {
    const std::int64_t pos = c.MainIFD.StreamBase + offset;
    if (offset < 0 || n <= 0 || pos < 0 || pos >= c.StreamSize) return 0;
    // The length is cut to what the stream still holds: with StreamSize 1000, pos 900 and n 300,
    // 100 bytes are copied. A caller that needs them all compares the result with n, as
    // ReadPageBytes does.
    n = std::min(n, c.StreamSize - pos);
    TIEStream& s = *c.MainIFD.Stream;
    if (s.Seek(pos, soBeginning) != pos) return 0;
    // The buffer is at most 1 MiB however large n is, so a 3 MiB copy takes at least three reads.
    std::vector<std::uint8_t> buf(static_cast<std::size_t>(std::min<std::int64_t>(n, 1 << 20)));
    std::int64_t done = 0;
    while (done < n) {
        const IESize got = s.Read(buf.data(), std::min<std::int64_t>(n - done, static_cast<std::int64_t>(buf.size())));
        if (got <= 0) break;
        out.WriteBuffer(buf.data(), got);
        done += got;
    }
    return done;
}

// A record without event that shares the page's abort flag.
TProgressRec Quiet(TProgressRec& page) {
    // Failure and damage gather in the new record, apart from the page's, while an abort raised
    // through either record is seen by both because they point to the same flag.
    TProgressRec r;
    r.Aborting = page.Aborting;
    return r;
}

// The page's fields the JPEG reader writes and the page keeps its own of.
class TPageFieldsKeeper {
public:
    explicit TPageFieldsKeeper(TIOParams& p)
        : fP(p),
          fDpiX(p.DpiX()),
          fDpiY(p.DpiY()),
          fWidth(p.Width()),
          fHeight(p.Height()),
          fOrigW(p.OriginalWidth()),
          fOrigH(p.OriginalHeight()),
          fCount(p.ImageCount()) {}
    ~TPageFieldsKeeper() {
        // Restoring in the destructor also covers the exception that IETIFFDecodeJPEGData
        // rethrows.
        fP.SetDpiX(fDpiX);
        fP.SetDpiY(fDpiY);
        fP.SetWidth(fWidth);
        fP.SetHeight(fHeight);
        fP.SetOriginalWidth(fOrigW);
        fP.SetOriginalHeight(fOrigH);
        fP.SetImageCount(fCount);
    }
    TPageFieldsKeeper(const TPageFieldsKeeper&) = delete;
    TPageFieldsKeeper& operator=(const TPageFieldsKeeper&) = delete;

private:
    TIOParams& fP;
    std::int32_t fDpiX, fDpiY, fWidth, fHeight, fOrigW, fOrigH, fCount;
};

// Puts a decoded block into the page at x, y, clipped to both.
void PlaceBlock(TIEBitmap& block, TIEBitmap& page, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t r) {
    // The block itself is converted, so the caller's bitmap has the page's pixel format
    // afterwards.
    if (block.PixelFormat() != page.PixelFormat()) block.SetPixelFormat(page.PixelFormat());
    block.CopyRectTo(&page, 0, 0, x, y, w, r, false);
}

// Writes one JPEG marker segment. The big-endian length counts its own two bytes, so the 65 bytes
// of a quantization table give 67, written as 0x00 0x43. Empty data gives a bare marker without
// length, as the start and end of the image need.
void WriteSegment(TIEMemoryStream& out, std::uint8_t marker, const std::vector<std::uint8_t>& data) {
    const std::uint8_t head[2] = {0xFF, marker};
    out.WriteBuffer(head, 2);
    if (data.empty()) return;
    const std::size_t len = data.size() + 2;
    const std::uint8_t l[2] = {static_cast<std::uint8_t>(len >> 8), static_cast<std::uint8_t>(len)};
    out.WriteBuffer(l, 2);
    out.WriteBuffer(data.data(), static_cast<IESize>(data.size()));
}

// Reads n bytes of the page at offset; false when they are not all there.
bool ReadPageBytes(TTIFFReaderContext& c, std::int64_t offset, std::int64_t n, std::vector<std::uint8_t>& out) {
    TIEMemoryStream m;
    // On a short read out keeps its former content. A request for 0 bytes succeeds with an empty
    // out.
    if (CopyFromPage(c, offset, n, m) != n) return false;
    out.assign(m.Memory(), m.Memory() + n);
    return true;
}

}  // namespace

// Adds up the 16 counts of codes per code length that open a Huffman table. The sum, at most 16 *
// 255 = 4080, is the number of symbol bytes that follow them.
std::int32_t IEJPEGSumHuffmanCounts(const std::uint8_t* table) noexcept {
    std::int32_t sum = 0;
    for (int i = 0; i < 16; ++i) sum += table[i];
    return sum;
}

// Writes a whole baseline JPEG stream in the order a decoder needs: quantization tables, frame
// header, Huffman tables, scan header, scan data. When a table cannot be read in full it returns
// false with the part written so far left in out. TileOffsets must not be empty, which
// IETIFFReadOldJPEG checks before the call.
bool IETIFFBuildJPEGFromTables(TTIFFReaderContext& c, TIEMemoryStream& out) {
    // The component count is the number of quantization table offsets before the first zero:
    // offsets 800, 864, 0, 0 give two components.
    int n = 0;
    while (n < 4 && c.JPEGQTables[static_cast<std::size_t>(n)] != 0) ++n;
    if (n == 0) return false;
    auto be16 = [](std::vector<std::uint8_t>& v, std::int32_t x) {
        v.push_back(static_cast<std::uint8_t>(x >> 8));
        v.push_back(static_cast<std::uint8_t>(x));
    };
    WriteSegment(out, 0xD8, {});
    WriteSegment(out, 0xE0, {'J', 'F', 'I', 'F', 0, 1, 2, 1, 0, 72, 0, 72, 0, 0});
    for (int i = 0; i < n; ++i) {
        // The leading byte holds the precision in its high half, 0 for 8-bit entries, and the
        // table number in its low half, hence 64 bytes per table.
        std::vector<std::uint8_t> q{static_cast<std::uint8_t>(i)}, t;
        if (!ReadPageBytes(c, c.JPEGQTables[static_cast<std::size_t>(i)], 64, t)) return false;
        q.insert(q.end(), t.begin(), t.end());
        WriteSegment(out, 0xDB, q);
    }
    std::vector<std::uint8_t> sof{8};
    be16(sof, c.ImageHeight);
    be16(sof, c.ImageWidth);
    sof.push_back(static_cast<std::uint8_t>(n));
    // Each component gets its number from 1, sampling 1 by 1 (0x11) and the quantization table of
    // its own index.
    for (int j = 0; j < n; ++j)
        sof.insert(sof.end(), {static_cast<std::uint8_t>(j + 1), 0x11, static_cast<std::uint8_t>(j)});
    WriteSegment(out, 0xC0, sof);
    for (int cls = 0; cls < 2; ++cls)
        for (int j = 0; j < n; ++j) {
            // Class 0 is DC and class 1 is AC. The identifier byte built below carries the class
            // in its high half, so AC table 1 becomes 17, or 0x11.
            const std::int64_t at = (cls == 0 ? c.JPEGDCTables : c.JPEGACTables)[static_cast<std::size_t>(j)];
            std::vector<std::uint8_t> counts, values;
            if (!ReadPageBytes(c, at, 16, counts)) return false;
            // The symbols lie directly behind the 16 counts, and their number is known only once
            // the counts are read.
            if (!ReadPageBytes(c, at + 16, IEJPEGSumHuffmanCounts(counts.data()), values)) return false;
            std::vector<std::uint8_t> d{static_cast<std::uint8_t>(cls * 16 + j)};
            d.insert(d.end(), counts.begin(), counts.end());
            d.insert(d.end(), values.begin(), values.end());
            WriteSegment(out, 0xC4, d);
        }
    std::vector<std::uint8_t> sos{static_cast<std::uint8_t>(n)};
    // Component j uses DC table j and AC table j, packed into one byte: j = 2 gives 34, or 0x22.
    for (int j = 0; j < n; ++j)
        sos.insert(sos.end(), {static_cast<std::uint8_t>(j + 1), static_cast<std::uint8_t>(j * 16 + j)});
    // A baseline scan covers coefficients 0 to 63 with no successive approximation.
    sos.insert(sos.end(), {0, 63, 0});
    WriteSegment(out, 0xDA, sos);
    CopyFromPage(c, c.TileOffsets[0], c.TileByteCounts.empty() ? 0 : c.TileByteCounts[0], out);
    WriteSegment(out, 0xD9, {});
    return true;
}

// Decodes one block without changing the context or placing anything. All that it writes is passed
// in by the caller, so strips can decode at the same time when each has its own params, records
// and bitmap. IETIFFPlaceJPEGBlock must follow, in page order, to merge the outcome into the page.
void IETIFFDecodeJPEGData(const TTIFFReaderContext& c, TIOParams& params, const std::uint8_t* data,
                          std::int64_t dataLength, bool single, TProgressRec& progress, TProgressRec& quiet,
                          TIEBitmap& decoded) {
    TIEMemStream block(data, dataLength);
    std::optional<TIEMemStream> tables;
    if (!c.JPEGTables.empty()) tables.emplace(c.JPEGTables.data(), static_cast<IESize>(c.JPEGTables.size()));
    TPageFieldsKeeper keep(params);
    const bool rgb = c.PhotometricInterpretation == 2;
    // A page of one block lets the reader report straight to the page's record. With several
    // blocks the quiet record takes the reports, as the progress of one block is not that of the
    // page.
    TProgressRec& told = single ? progress : quiet;
    // Remembered so that a failure noted by an earlier block keeps its offset; only one that this
    // decoding adds has it reset below.
    const bool failedBefore = !told.Failure.Empty();
    try {
        IEReadJpegStream(block, tables ? &*tables : nullptr, &decoded, params, told, false, rgb, false, true, false,
                         true, -1, params.NativePixelFormat());
    } catch (const EIEJpegException& e) {
        // Without the codec library no JPEG page can be read; any other
        // failure of a block counts as bad data of the page.
        if (IECodecLibMissingMessage() == e.what()) throw;
        // The reason goes to the page's record even for a quiet block. IETIFFPlaceJPEGBlock then
        // keeps it, since it takes the quiet failure only where the page has none.
        progress.Fail(e.what());
    }
    // The JPEG reader counts offsets from the block's first byte, not the
    // file's: the block's own offset is named instead (NoteBlock).
    if (!failedBefore && !told.Failure.Empty()) told.Failure.Offset = -1;
}

void IETIFFPlaceJPEGBlock(const TTIFFReaderContext& c, TIEBitmap& decoded, TIEBitmap& bitmap, std::int32_t y,
                          std::int32_t x, std::int32_t width, std::int32_t rows, bool single, TProgressRec& progress,
                          const TProgressRec& quiet) {
    if (!single) {
        // The first failure of the page stays; later blocks do not replace it.
        if (progress.Failure.Empty()) progress.Failure = quiet.Failure;
        progress.NoteDamage(quiet.Damage);
        // The quiet decoding sent no events, so the rows are reported here, one call for each.
        for (std::int32_t r = 0; r < rows; ++r) IETIFFRowProgress(progress);
    }
    // This check comes after the merging, so failure and damage are recorded even when no pixels
    // are placed.
    if (progress.IsAborting() || decoded.IsEmpty()) return;
    // Red, green, blue samples came in stream order.
    if (c.PhotometricInterpretation == 2 && decoded.PixelFormat() == ie24RGB)
        for (std::int32_t r = 0; r < decoded.Height(); ++r) IESwapRGBInPlace(decoded.GetScanLine(r), decoded.Width());
    // A block decoded straight into the page's rows is there already.
    if (decoded.EncapsulatedFromMemory() && x == 0 && decoded.GetScanLine(0) == bitmap.GetScanLine(y)) return;
    PlaceBlock(decoded, bitmap, x, y, width, rows);
}

void IETIFFDecodeJPEGBlock(TTIFFReaderContext& c, TIEBitmap& bitmap, std::int32_t y, std::int32_t x,
                           const std::uint8_t* data, std::int64_t dataLength, std::int32_t width, std::int32_t rows,
                           TProgressRec& progress) {
    TIOParams local;
    TIOParams& params = c.RefParams ? *c.RefParams : local;
    // Tiles are counted when the page has them, strips otherwise.
    const bool single = (c.TileOffsets.empty() ? c.StripOffsets.size() : c.TileOffsets.size()) == 1;
    TProgressRec quiet = Quiet(progress);
    IETIFFDecodeJPEGData(c, params, data, dataLength, single, progress, quiet, c.JPEGBlock);
    IETIFFPlaceJPEGBlock(c, c.JPEGBlock, bitmap, y, x, width, rows, single, progress, quiet);
}

// Besides compression 6, a page counts as old-style when it names an interchange stream and
// JPEGProc is below 2, unless it is LZW (5) or new-style JPEG (7).
bool IETIFFIsOldJPEG(const TTIFFReaderContext& c) noexcept {
    return c.Compression == 6 ||
           (c.JPEGInterchangeFormat != 0 && c.Compression != 5 && c.Compression != 7 && c.JPEGProc < 2);
}

// Takes one of three ways: strips with byte counts are decoded one by one into a 24-bit page;
// tiles with separate tables go through IETIFFBuildJPEGFromTables; anything else is read as one
// stream.
bool IETIFFReadOldJPEG(TTIFFReaderContext& c, TIEBitmap& bitmap, TProgressRec& progress) {
    TIEMemoryStream jpeg;
    // The reader writes its fields here, so the page's own parameters stay as they are.
    TIOParams tmp;
    if (!c.StripByteCounts.empty() && !c.StripOffsets.empty()) {
        if (c.ImageWidth <= 0 || c.ImageHeight <= 0 || c.RowsPerStrip <= 0) return false;
        // The size at three bytes per pixel is checked for overflow and against the limit before
        // any memory is allocated.
        std::int64_t pixels = 0, bytes = 0;
        if (ieMulOverflows(c.ImageWidth, c.ImageHeight, pixels) || ieMulOverflows(pixels, 3, bytes) ||
            bytes > IETIFFMaxDecodedBytes(c))
            return false;
        if (!bitmap.Allocate(c.ImageWidth, c.ImageHeight, ie24RGB)) return false;
        const std::size_t strips = c.StripOffsets.size();
        // The segment at the start of the first strip (often its tables)
        // goes before every later strip as well.
        std::vector<std::uint8_t> lead;
        {
            std::vector<std::uint8_t> head;
            if (ReadPageBytes(c, c.StripOffsets[0], 4, head)) {
                const std::int64_t len = (std::int64_t{head[2]} << 8) | head[3];
                // The segment length leaves out the two marker bytes: FF DB 00 43 gives 67, so 69
                // bytes are kept. If they cannot all be read, lead stays empty and nothing is
                // repeated.
                ReadPageBytes(c, c.StripOffsets[0], len + 2, lead);
            }
        }
        TProgressRec quiet = Quiet(progress);
        for (std::size_t i = 0; i < strips && !progress.IsAborting(); ++i) {
            const std::int64_t first = static_cast<std::int64_t>(i) * c.RowsPerStrip;
            // Surplus strips are ignored: with 100 rows and 32 per strip, strips start at 0, 32,
            // 64 and 96, and a fifth at 128 ends the loop.
            if (first >= c.ImageHeight) break;
            jpeg.Clear();
            if (c.JPEGInterchangeFormatLength > 0)
                CopyFromPage(c, c.JPEGInterchangeFormat, c.JPEGInterchangeFormatLength, jpeg);
            // The first strip already begins with this segment.
            if (i > 0 && !lead.empty()) jpeg.WriteBuffer(lead.data(), static_cast<IESize>(lead.size()));
            CopyFromPage(c, c.StripOffsets[i], i < c.StripByteCounts.size() ? c.StripByteCounts[i] : 0, jpeg);
            jpeg.Seek(0, soBeginning);
            TIEBitmap strip;
            // A short last strip holds only the rows that are left.
            const auto rows = static_cast<std::int32_t>(std::min<std::int64_t>(c.RowsPerStrip, c.ImageHeight - first));
            std::int32_t got = 0;
            {
                TIEMemStream view(jpeg.Memory(), jpeg.Size());
                got = IEReadJpegStream(view, nullptr, &strip, tmp, strips == 1 ? progress : quiet, false, false, false,
                                       false, true, false, rows, false);
            }
            // Most of a strip is worth keeping.
            if (got > c.RowsPerStrip / 2 && progress.Aborting) {
                *progress.Aborting = false;
                // With 32 rows per strip, 17 decoded rows are enough to lower the shared abort
                // flag and drop the failure, so the loop goes on to the next strip.
                quiet.Failure = {};
                if (strips == 1) progress.Failure = {};
            }
            if (progress.Failure.Empty() && !quiet.Failure.Empty()) progress.Failure = quiet.Failure;
            progress.NoteDamage(quiet.Damage);
            if (!strip.IsEmpty()) PlaceBlock(strip, bitmap, 0, static_cast<std::int32_t>(first), c.ImageWidth, rows);
            // The share counts the strips before this one: the second of four reports 25 and the
            // last 75.
            if (progress.fOnProgress)
                progress.fOnProgress(progress.Sender, ieTrunc32(static_cast<double>(i) / strips * 100.0));
        }
        return !progress.IsAborting();
    }
    if (c.JPEGInterchangeFormat == 0 && c.StripOffsets.empty() && !c.TileOffsets.empty() && c.JPEGQTables[0] != 0 &&
        c.JPEGDCTables[0] != 0 && c.JPEGACTables[0] != 0) {
        if (!IETIFFBuildJPEGFromTables(c, jpeg)) return false;
    } else {
        // The interchange offset wins over the first strip's; with neither present the stream is
        // looked for at offset 0.
        const std::int64_t at =
            c.JPEGInterchangeFormat != 0 || c.StripOffsets.empty() ? c.JPEGInterchangeFormat : c.StripOffsets[0];
        const std::int64_t pos = c.MainIFD.StreamBase + at;
        if (at < 0 || pos < 0 || pos >= c.StreamSize) return false;
        TIEStream& s = *c.MainIFD.Stream;
        s.Seek(pos, soBeginning);
        const IESize len = IEJpegStreamLength(s);
        // A stream running past the end of the file is not decoded.
        if (len <= 0 || len > c.StreamSize - pos) return false;
        CopyFromPage(c, at, len, jpeg);
    }
    TIEMemStream view(jpeg.Memory(), jpeg.Size());
    IEReadJpegStream(view, nullptr, &bitmap, tmp, progress, false, false, false, false, true, true, -1, false);
    return !progress.IsAborting() && !bitmap.IsEmpty();
}

}  // namespace ie
