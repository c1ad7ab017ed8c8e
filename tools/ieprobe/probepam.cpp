/*
 * Moves pixels between PAM files and engine bitmaps, with quick paths for 8-bit gray and RGB and a
 * sample-by-sample path for the rest. ReadPamBitmap loads a whole image, while StreamedPamBitmap
 * leaves the pixels in the file and has a thread read blocks of rows ahead of the caller.
 * WritePamBitmap leaves the bitmap as it was; WritePamSpendingBitmap reorders the bitmap's own
 * rows while a thread writes them. PAM puts red first and 24-bit bitmaps put blue first, so the
 * 24-bit paths swap the two.
 */
#include "tools/ieprobe/probepam.h"

#include <fcntl.h>
#include <sys/uio.h>
#include <climits>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "image/buffer/iecolorspace.h"
#include "image/buffer/ienumerics.h"

namespace folio::probe {

using namespace ie;
using folio::test::PamImage;

namespace {

// One row of 8-bit samples (depth 1 to 4: gray, gray + alpha, RGB, RGB +
// alpha) into an ie8g or ie24RGB row and its alpha row (null without).
void BytesToRow(const std::uint8_t* s, int width, int depth, std::uint8_t* row, std::uint8_t* a) {
    // Depths 2 and 4 write through a, so callers must pass an alpha row for them. A 4-sample pixel
    // 10, 20, 30, 40 becomes 30, 20, 10 in row and 40 in a.
    switch (depth) {
        case 1: std::memcpy(row, s, static_cast<std::size_t>(width)); break;
        case 2:
            for (int x = 0; x < width; ++x, s += 2) row[x] = s[0], a[x] = s[1];
            break;
        case 3: IECopyRGBSwapped(row, s, width); break;
        default:
            for (int x = 0; x < width; ++x, s += 4, row += 3) row[0] = s[2], row[1] = s[1], row[2] = s[0], a[x] = s[3];
            break;
    }
}

// The forms BytesToRow reads for the image's pixel format.
bool ByteRowsFit(const PamImage& pam, TIEPixelFormat pf) {
    // With maxval 255 the bytes can be copied unscaled. Gray with alpha held as colour (ie24RGB,
    // depth 2) matches neither pair below and takes the general path.
    if (pam.maxval != 255) return false;
    return (pf == ie24RGB && (pam.depth == 3 || pam.depth == 4)) || (pf == ie8g && (pam.depth == 1 || pam.depth == 2));
}

// 8-bit files held as bytes go row by row straight into the image; false for
// every other form.
bool FastRowsFromPam(const PamImage& pam, TIEPixelFormat pf, TIEBitmap& bmp) {
    if (!pam.isNarrow() || !ByteRowsFit(pam, pf)) return false;
    const std::size_t stride = static_cast<std::size_t>(pam.width) * static_cast<std::size_t>(pam.depth);
    // Among the depths let through, the even ones are those with alpha.
    TIEBitmap* alpha = pam.depth == 4 || pam.depth == 2 ? bmp.AlphaChannel() : nullptr;
    for (int y = 0; y < pam.height; ++y)
        BytesToRow(pam.narrow.data() + stride * static_cast<std::size_t>(y), pam.width, pam.depth, bmp.GetScanLine(y),
                   alpha ? alpha->GetScanLine(y) : nullptr);
    if (alpha) alpha->SyncFull();
    return true;
}

// Chooses the bitmap format from the tuple type, with the 16-bit forms for maxval above 255. Gray
// with alpha stays gray only under AsGray; otherwise it becomes colour. CMYK is held in 8 bits
// whatever the maxval.
TIEPixelFormat PamPixelFormat(const PamImage& pam, TPamGrayAlpha grayAlpha) {
    const std::string& t = pam.tupltype;
    const bool wide = pam.maxval > 255;
    if (t == "BLACKANDWHITE") return ie1g;
    if (t == "GRAYSCALE" || (t == "GRAYSCALE_ALPHA" && grayAlpha == TPamGrayAlpha::AsGray)) return wide ? ie16g : ie8g;
    if (t == "RGB" || t == "RGB_ALPHA" || t == "GRAYSCALE_ALPHA") return wide ? ie48RGB : ie24RGB;
    if (t == "CMYK") return ieCMYK;
    throw std::runtime_error("unsupported PAM tuple type: " + t);
}

}  // namespace

// Allocates the bitmap and tries the byte-row path first; what that declines is converted one
// sample at a time, with scaling to 8 or 16 bits. Throws for an unknown tuple type or a failed
// allocation.
std::unique_ptr<TIEBitmap> BitmapFromPam(const PamImage& pam, TPamGrayAlpha grayAlpha) {
    const std::string& t = pam.tupltype;
    const bool alpha = t == "RGB_ALPHA" || t == "GRAYSCALE_ALPHA";
    const TIEPixelFormat pf = PamPixelFormat(pam, grayAlpha);
    auto bmp = std::make_unique<TIEBitmap>(pam.width, pam.height, pf);
    if (bmp->IsEmpty()) throw std::runtime_error("cannot allocate the image");
    if (FastRowsFromPam(pam, pf, *bmp)) return bmp;
    // Gray samples fill all three colour samples when held as colour.
    const bool oneChannel = t == "GRAYSCALE" || t == "GRAYSCALE_ALPHA";
    // Rounds to nearest by adding half of maxval: 7 of 15 gives (1785 + 7) / 15 = 119. At maxval
    // 255 the formula would return v itself, so it is skipped.
    const auto to8 = [&pam](std::uint16_t v) {
        return static_cast<std::uint8_t>(pam.maxval == 255 ? v : (v * 255u + pam.maxval / 2) / pam.maxval);
    };
    const auto to16 = [&pam](std::uint16_t v) {
        return static_cast<std::uint16_t>(pam.maxval == 65535 ? v : (v * 65535u + pam.maxval / 2) / pam.maxval);
    };
    for (int y = 0; y < pam.height; ++y) {
        std::uint8_t* row = bmp->GetScanLine(y);
        for (int x = 0; x < pam.width; ++x) {
            const auto c = [&](int k) { return pam.at(x, y, oneChannel ? 0 : k); };
            switch (pf) {
                case ie1g:
                    // The leftmost pixel is the high bit: x = 10 is bit mask 0x20 of byte 1. The
                    // bit is set or cleared explicitly, whatever the row held before.
                    if (pam.at(x, y, 0) != 0)
                        row[x >> 3] |= static_cast<std::uint8_t>(0x80 >> (x & 7));
                    else
                        row[x >> 3] &= static_cast<std::uint8_t>(~(0x80 >> (x & 7)));
                    break;
                case ie8g: row[x] = to8(pam.at(x, y, 0)); break;
                case ie16g: {
                    const std::uint16_t v = to16(pam.at(x, y, 0));
                    std::memcpy(row + 2 * x, &v, 2);
                    break;
                }
                case ie24RGB:
                    row[3 * x] = to8(c(2));
                    row[3 * x + 1] = to8(c(1));
                    row[3 * x + 2] = to8(c(0));
                    break;
                case ie48RGB:
                    // Unlike ie24RGB, the 48-bit format keeps red first, so the samples go in
                    // without a swap.
                    for (int k = 0; k < 3; ++k) {
                        const std::uint16_t v = to16(c(k));
                        std::memcpy(row + 6 * x + 2 * k, &v, 2);
                    }
                    break;
                default:  // ieCMYK keeps the complement of the ink amounts
                    for (int k = 0; k < 4; ++k) row[4 * x + k] = static_cast<std::uint8_t>(255 - to8(pam.at(x, y, k)));
                    break;
            }
        }
    }
    if (alpha) {
        TIEBitmap* a = bmp->AlphaChannel();
        for (int y = 0; y < pam.height; ++y) {
            std::uint8_t* row = a->GetScanLine(y);
            // Alpha is the pixel's last sample and is brought to 8 bits even when the colour is
            // kept at 16.
            for (int x = 0; x < pam.width; ++x) row[x] = to8(pam.at(x, y, pam.depth - 1));
        }
        a->SyncFull();
    }
    return bmp;
}

// Picks tuple type, maxval and channel count from the format, then copies the pixels out. The
// alpha channel is passed separately, may be null, and is read as one byte a pixel at the bitmap's
// size. Throws for a format without a PAM form here.
PamImage PamFromBitmap(TIEBitmap& b, TIEBitmap* alpha) {
    PamImage img;
    img.width = b.Width();
    img.height = b.Height();
    const TIEPixelFormat f = b.PixelFormat();
    int channels = 3;
    switch (f) {
        case ie1g:
            img.tupltype = "BLACKANDWHITE", img.maxval = 1, channels = 1;
            // Clearing alpha here keeps the tuple type, depth and sample loop below in agreement;
            // with maxval 1 there is no room for 8-bit alpha.
            alpha = nullptr;
            break;
        case ie8g: img.tupltype = "GRAYSCALE", channels = 1; break;
        case ie16g:
        case ie32f: img.tupltype = "GRAYSCALE", img.maxval = 65535, channels = 1; break;
        case ie48RGB: img.tupltype = "RGB", img.maxval = 65535; break;
        case ieCMYK:
            img.tupltype = "CMYK", channels = 4;
            // The tuple types used here include no CMYK form with alpha, so it is left out.
            alpha = nullptr;
            break;
        case ie8p:
        case ie24RGB: img.tupltype = "RGB"; break;
        default: throw std::runtime_error(std::string("no PAM form for ") + IEPixelFormatName(f));
    }
    if (alpha) img.tupltype += "_ALPHA";
    img.depth = channels + (alpha ? 1 : 0);
    const std::size_t count = static_cast<std::size_t>(img.width) * static_cast<std::size_t>(img.height) *
                              static_cast<std::size_t>(img.depth);
    // These two formats fill narrow and return; the others fill the 16-bit samples further down,
    // so just one of the two arrays is filled.
    if (f == ie24RGB || f == ie8g) {
        // Page-sized 8-bit images (what decode and the benchmarks write) are
        // made as bytes, row by row.
        img.narrow.resize(count);
        std::uint8_t* o = img.narrow.data();
        for (int y = 0; y < img.height; ++y) {
            const std::uint8_t* row = b.GetScanLine(y);
            const std::uint8_t* a = alpha ? alpha->GetScanLine(y) : nullptr;
            for (int x = 0; x < img.width; ++x) {
                if (f == ie24RGB)
                    *o++ = row[3 * x + 2], *o++ = row[3 * x + 1], *o++ = row[3 * x];
                else
                    *o++ = row[x];
                if (a) *o++ = a[x];
            }
        }
        return img;
    }
    img.samples.resize(count);
    for (int y = 0; y < img.height; ++y) {
        const std::uint8_t* row = b.GetScanLine(y);
        for (int x = 0; x < img.width; ++x) {
            std::uint16_t* o = &img.samples[img.index(x, y, 0)];
            switch (f) {
                // For x = 10 this shifts byte 1 right by 5 and keeps the low bit.
                case ie1g: o[0] = (row[x >> 3] >> (7 - (x & 7))) & 1; break;
                case ie16g: std::memcpy(o, row + 2 * x, 2); break;
                case ie32f: {
                    float v;
                    std::memcpy(&v, row + 4 * x, 4);
                    // Maps 1.0 to 65535. A value of 1.2 would come to 78642, more than a sample
                    // holds, hence the clamp before the store.
                    o[0] = ieClampWord(ieRound(static_cast<double>(v) * 65535.0));
                    break;
                }
                // Both sides hold three 16-bit samples, red first, so one copy moves the whole
                // pixel.
                case ie48RGB: std::memcpy(o, row + 6 * x, 6); break;
                case ieCMYK:
                    for (int k = 0; k < 4; ++k) o[k] = static_cast<std::uint16_t>(255 - row[4 * x + k]);
                    break;
                default: {  // ie8p
                    const TRGB c = b.GetPalette(row[x]);
                    o[0] = c.r, o[1] = c.g, o[2] = c.b;
                    break;
                }
            }
        }
        if (alpha) {
            const std::uint8_t* a = alpha->GetScanLine(y);
            // Multiplying by 257 stretches 8 bits to the full 16-bit range: 0 stays 0, 128 becomes
            // 32896 and 255 becomes 65535.
            for (int x = 0; x < img.width; ++x)
                img.samples[img.index(x, y, channels)] = static_cast<std::uint16_t>(img.maxval == 65535 ? a[x] * 257 : a[x]);
        }
    }
    return img;
}

// Looks at the header first. If the rows are bytes in a form BytesToRow takes, each is turned as
// it is read, without holding the file's raster as a second image; otherwise the file is read
// whole and goes through BitmapFromPam.
std::unique_ptr<TIEBitmap> ReadPamBitmap(const std::string& path, TPamGrayAlpha grayAlpha) {
    folio::test::PamRowReader reader(path);
    const PamImage& pam = reader.header();
    if (!reader.byteRows()) return BitmapFromPam(folio::test::ReadPam(path), grayAlpha);
    const TIEPixelFormat pf = PamPixelFormat(pam, grayAlpha);
    if (!ByteRowsFit(pam, pf)) return BitmapFromPam(folio::test::ReadPam(path), grayAlpha);
    auto bmp = std::make_unique<TIEBitmap>(pam.width, pam.height, pf);
    if (bmp->IsEmpty()) throw std::runtime_error("cannot allocate the image");
    TIEBitmap* alpha = pam.depth == 4 || pam.depth == 2 ? bmp->AlphaChannel() : nullptr;
    for (int y = 0; y < pam.height; ++y)
        BytesToRow(reader.nextRow(), pam.width, pam.depth, bmp->GetScanLine(y), alpha ? alpha->GetScanLine(y) : nullptr);
    if (alpha) alpha->SyncFull();
    return bmp;
}

namespace {

// The rows of the file, read forward in blocks of rows by a thread of its
// own while the caller codes the rows before them, and turned into ie24RGB
// rows there too: reading a page-sized file is about a sixth of an encode,
// and the encoder waits for neither. A row asked for again after later ones
// starts the reading over.
class TPamRowSource final : public TIEVirtualBitmapProvider {
public:
    // A block is as many rows as fit in 131072 bytes: at width 2480 a row is 7440 bytes and a
    // block 17 rows. The clamp gives at least one row for very wide images and at most the height.
    // Width and height must be at least 1, since fRowBytes is a divisor. The initializers read
    // earlier members, so the declaration order of the fields matters.
    TPamRowSource(std::string path, std::uint64_t rasterStart, std::int32_t width, std::int32_t height)
        : fPath(std::move(path)), fStart(rasterStart), fWidth(width), fHeight(height),
          fRowBytes(static_cast<std::size_t>(width) * 3),
          fBlockRows(static_cast<std::int32_t>(std::clamp<std::size_t>(kBlockBytes / fRowBytes, 1, static_cast<std::size_t>(height)))) {
        fFile = ::open(fPath.c_str(), O_RDONLY | O_CLOEXEC);
        if (fFile < 0) throw std::runtime_error("pam: cannot open " + fPath);
        for (auto& b : fBlocks) b.bytes.resize(fRowBytes * static_cast<std::size_t>(fBlockRows));
        // Started last, because the thread uses the open file and the sized buffers at once.
        StartAt(0);
    }
    ~TPamRowSource() override {
        // The thread must be joined before the file it reads from is closed.
        Stop();
        ::close(fFile);
    }
    TPamRowSource(const TPamRowSource&) = delete;
    TPamRowSource& operator=(const TPamRowSource&) = delete;

    // Returns a pointer into the block holding Row. It stays good until a row of another block is
    // asked for, when the slot goes back to the reading thread. With 17-row blocks, row 40 is row
    // 6 of block 2.
    void* GetSegment(std::int32_t Row, std::int32_t Col, std::int32_t) override {
        if (Row < 0 || Row >= fHeight) throw std::runtime_error("pam: row outside the image");
        const std::int32_t block = Row / fBlockRows;
        if (block != fHeldBlock) {
            // An earlier block has already been given back, so reading must start over there. The
            // same goes for a first request that is not where the thread began; a later block is
            // simply waited for.
            if (block < fHeldBlock || (fHeldBlock < 0 && block != fFirstBlock)) {
                Stop();
                StartAt(block);
            }
            Take(block);
        }
        // No lock is needed here: the thread does not fill a slot whose index is set, and this one
        // is reset only by Take or StartAt on the caller's side.
        TBlock& b = fBlocks[static_cast<std::size_t>(block) % kBlocks];
        // A negative column is treated as 0.
        return b.bytes.data() + fRowBytes * static_cast<std::size_t>(Row - block * fBlockRows) +
               3 * static_cast<std::size_t>(std::max(Col, 0));
    }

private:
    static constexpr std::size_t kBlockBytes = std::size_t{1} << 17;
    // One slot for the block the caller is using and two for the thread to read ahead into. Block
    // n sits in slot n % 3.
    static constexpr std::size_t kBlocks = 3;

    // index doubles as the ownership mark: at -1 the reading thread may fill bytes, otherwise the
    // contents belong to the caller's side.
    struct TBlock {
        std::vector<std::uint8_t> bytes;
        std::int32_t index = -1;  // the block of rows held, -1 while none
        bool complete = false;
    };

    // The last block may be short: 100 rows in blocks of 17 leave 15 for block 5.
    std::int32_t RowsOf(std::int32_t block) const { return std::min(fBlockRows, fHeight - block * fBlockRows); }

    // Call only while no thread is running, at construction or after Stop: the shared fields are
    // reset without the lock, and assigning over a joinable std::thread ends the program.
    void StartAt(std::int32_t block) {
        fFirstBlock = block;
        fHeldBlock = -1;
        fStop = fReadEnded = false;
        for (auto& b : fBlocks) b.index = -1;
        fThread = std::thread([this, block] { Read(block); });
    }

    void Stop() {
        {
            // Set under the lock so that a thread about to wait cannot miss the change. The flag
            // is looked at between blocks, so the join may wait for one block's read to finish.
            std::lock_guard lock(fLock);
            fStop = true;
        }
        fChanged.notify_all();
        if (fThread.joinable()) fThread.join();
    }

    // Hands the held block back to the reading thread and waits for `block`.
    void Take(std::int32_t block) {
        std::unique_lock lock(fLock);
        // From here on, pointers returned for the old block may be overwritten.
        if (fHeldBlock >= 0) fBlocks[static_cast<std::size_t>(fHeldBlock) % kBlocks].index = -1;
        fHeldBlock = -1;
        fChanged.notify_all();
        // Blocks before the one asked for are let go as they come.
        for (;;) {
            TBlock& b = fBlocks[static_cast<std::size_t>(block) % kBlocks];
            if (b.index == block) {
                // The slot was reached but the file ended or failed inside it, so its rows are not
                // handed out.
                if (!b.complete) throw std::runtime_error("pam: truncated raster");
                fHeldBlock = block;
                return;
            }
            // The thread fills blocks strictly in order. If the caller skips ahead, slots still
            // holding earlier blocks would keep the thread waiting for room while the caller waits
            // for the thread, so they are freed here.
            for (auto& other : fBlocks)
                if (other.index >= 0 && other.index < block) other.index = -1, fChanged.notify_all();
            // Tested after the slot, so complete blocks read before the end are still served.
            // Without it, a request past a short block would wait forever on a thread that has
            // finished.
            if (fReadEnded) throw std::runtime_error("pam: truncated raster");
            fChanged.wait(lock);
        }
    }

    // Body of the reading thread: waits for the block's slot to be free, fills it and swaps its
    // rows without holding the lock, then publishes it. It ends after the last block, on a stop,
    // or at the first block it cannot fill.
    void Read(std::int32_t block) {
        // The product is taken in 64 bits because a block number past the end times the rows could
        // exceed 32.
        for (; block * static_cast<std::int64_t>(fBlockRows) < fHeight; ++block) {
            TBlock& b = fBlocks[static_cast<std::size_t>(block) % kBlocks];
            {
                std::unique_lock lock(fLock);
                fChanged.wait(lock, [&] { return fStop || b.index < 0; });
                if (fStop) return;
            }
            const std::size_t want = fRowBytes * static_cast<std::size_t>(RowsOf(block));
            const std::uint64_t at = fStart + fRowBytes * static_cast<std::uint64_t>(block) * static_cast<std::uint64_t>(fBlockRows);
            std::size_t got = 0;
            while (got < want) {
                // pread takes an explicit offset, so a restart at another block needs no seek. It
                // may return fewer bytes than asked, hence the loop.
                const ssize_t n = ::pread(fFile, b.bytes.data() + got, want - got, static_cast<off_t>(at + got));
                if (n < 0 && errno == EINTR) continue;
                // End of file and a read error both leave got short of want, which marks the block
                // incomplete.
                if (n <= 0) break;
                got += static_cast<std::size_t>(n);
            }
            const bool complete = got == want;
            if (complete)
                for (std::int32_t r = 0; r < RowsOf(block); ++r) IESwapRGBInPlace(b.bytes.data() + fRowBytes * static_cast<std::size_t>(r), fWidth);
            {
                std::lock_guard lock(fLock);
                // index is set once the bytes are finished and under the lock, so a caller that
                // sees the block number also sees its contents.
                b.complete = complete;
                b.index = block;
                if (!complete) fReadEnded = true;
            }
            fChanged.notify_all();
            if (!complete) return;
        }
    }

    std::string fPath;
    std::uint64_t fStart;
    std::int32_t fWidth, fHeight;
    std::size_t fRowBytes;
    std::int32_t fBlockRows;
    int fFile = -1;
    TBlock fBlocks[kBlocks];
    // Both are used on the caller's side only: the block the current thread started with, and the
    // block whose rows are handed out, -1 while none.
    std::int32_t fFirstBlock = 0, fHeldBlock = -1;
    // Shared with the thread and guarded by fLock, except when StartAt resets them with no thread
    // running.
    bool fStop = false, fReadEnded = false;
    std::mutex fLock;
    std::condition_variable fChanged;
    std::thread fThread;
};

// A 24-bit bitmap whose rows come from the row source, which it is handed ownership of.
class TStreamedPamBitmap final : public TIEBitmap {
public:
    TStreamedPamBitmap(std::int32_t w, std::int32_t h, std::unique_ptr<TPamRowSource> rows) {
        SetVirtualLayout(w, h, ie24RGB, 32);
        SetVirtualBitmapProvider(std::move(rows));
    }
};

}  // namespace

// Returns null for anything but non-empty 8-bit RGB without alpha, so callers need another way to
// read the rest. Throws when the file is shorter than its header promises.
std::unique_ptr<TIEBitmap> StreamedPamBitmap(const std::string& path) {
    std::uint64_t end = 0, start = 0;
    std::int32_t w = 0, h = 0;
    {
        // The reader lives only in this block; the row source opens the file again for itself.
        folio::test::PamRowReader reader(path);
        const PamImage& pam = reader.header();
        if (!reader.byteRows() || pam.maxval != 255 || pam.depth != 3 || pam.tupltype != "RGB" || pam.width < 1 ||
            pam.height < 1)
            return nullptr;
        w = pam.width, h = pam.height;
        start = reader.headerBytes();
        end = start + static_cast<std::uint64_t>(reader.rowBytes()) * static_cast<std::uint64_t>(h);
    }
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    // Checking the size up front reports a short file here rather than midway through the caller's
    // work.
    if (ec || size < end) throw std::runtime_error("pam: truncated raster");
    return std::make_unique<TStreamedPamBitmap>(w, h, std::make_unique<TPamRowSource>(path, start, w, h));
}

namespace {

// Writes iov fully, going on after short writes; false on an error.
bool WriteAll(int fd, iovec* iov, int count) {
    // Uses up the iov entries as it goes, so the caller cannot reuse them. If 150 bytes of two
    // 100-byte entries are written, the first is dropped and the second moves on by 50 with 50
    // left.
    while (count > 0) {
        const ssize_t n = ::writev(fd, iov, count);
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) errno = 0;  // told as a short write
        if (n <= 0) return false;
        auto left = static_cast<std::size_t>(n);
        while (count > 0 && left >= iov->iov_len) left -= iov->iov_len, ++iov, --count;
        if (count > 0) {
            iov->iov_base = static_cast<std::uint8_t*>(iov->iov_base) + left;
            iov->iov_len -= left;
        }
    }
    return true;
}

// The header of an ie24RGB or ie8g image written a byte a sample, with its
// alpha channel as a further sample.
PamImage ByteRowsHeader(TIEBitmap& b, bool alpha) {
    // Any format other than ie24RGB is labelled gray, so callers check the format first.
    const bool rgb = b.PixelFormat() == ie24RGB;
    PamImage header;
    header.width = b.Width();
    header.height = b.Height();
    header.tupltype = std::string(rgb ? "RGB" : "GRAYSCALE") + (alpha ? "_ALPHA" : "");
    header.depth = (rgb ? 3 : 1) + (alpha ? 1 : 0);
    return header;
}

}  // namespace

// Returns false, with nothing touched or written, for a bitmap it does not take. Otherwise ie24RGB
// rows are swapped in place and stay red first afterwards, even when the write fails and this
// throws, so the bitmap's colours must not be used again. Gray rows are written as they are.
bool WritePamSpendingBitmap(TIEBitmap& b, const std::string& path) {
    const TIEPixelFormat f = b.PixelFormat();
    // Pointers to all rows are held at once and read from another thread, so the pixels must be in
    // memory and not supplied by a provider.
    if ((f != ie24RGB && f != ie8g) || b.IsVirtual() || b.Location() != ieMemory || b.Width() < 1 || b.Height() < 1)
        return false;
    const PamImage header = ByteRowsHeader(b, false);
    const std::string head = folio::test::PamHeaderText(header);
    const auto lineBytes = static_cast<std::size_t>(header.width) * static_cast<std::size_t>(header.depth);
    std::vector<std::uint8_t*> rows(static_cast<std::size_t>(header.height));
    // Collected before the thread starts, so the writer works from plain pointers and makes no
    // calls on the bitmap.
    for (std::int32_t y = 0; y < header.height; ++y) rows[static_cast<std::size_t>(y)] = b.GetScanLine(y);

    std::mutex lock;
    std::condition_variable more;
    // Rows below this number are in their final order and may be written. It only grows, and is
    // shared under lock.
    std::int32_t ready = 0;
    std::string failure;
    // The file is opened (an old one emptied) and written here while the
    // rows after those handed over are still being turned.
    std::thread writer([&] {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        bool ok = fd >= 0;
        int why = fd < 0 ? errno : 0;
        std::vector<iovec> iov;
        if (ok) {
            iov.push_back({const_cast<char*>(head.data()), head.size()});
            ok = WriteAll(fd, iov.data(), 1);
            if (!ok) why = errno;
        }
        for (std::int32_t done = 0; ok && done < header.height;) {
            std::int32_t upTo;
            {
                std::unique_lock held(lock);
                more.wait(held, [&] { return ready > done; });
                // writev takes at most IOV_MAX entries a call, and each row is one entry.
                upTo = std::min(ready, done + static_cast<std::int32_t>(IOV_MAX));
            }
            iov.clear();
            for (std::int32_t y = done; y < upTo; ++y) iov.push_back({rows[static_cast<std::size_t>(y)], lineBytes});
            ok = WriteAll(fd, iov.data(), static_cast<int>(iov.size()));
            if (!ok) why = errno;
            done = upTo;
        }
        // The file is closed on failure too. A close error counts, since a delayed write error can
        // show up there, but it does not replace an earlier reason.
        if (fd >= 0 && ::close(fd) != 0 && ok) ok = false, why = errno;
        std::lock_guard held(lock);
        // A zero errno marks the write that returned 0, which has no system message.
        if (!ok) failure = why != 0 ? std::strerror(why) : "short write";
    });
    // Rows are handed over 64 at a time: for 150 rows, ready goes 64, 128, 150.
    constexpr std::int32_t kBand = 64;
    for (std::int32_t y = 0; y < header.height; y += kBand) {
        const std::int32_t end = std::min(header.height, y + kBand);
        // The swap must be done before ready is raised, or the writer could send rows half turned.
        if (f == ie24RGB)
            for (std::int32_t r = y; r < end; ++r) IESwapRGBInPlace(rows[static_cast<std::size_t>(r)], header.width);
        {
            std::lock_guard held(lock);
            ready = end;
        }
        more.notify_one();
    }
    // After the join, failure can be read without the lock. If the writer gave up early, the loop
    // above still ran to its end, since it does not wait for the writer.
    writer.join();
    if (!failure.empty()) throw std::runtime_error("pam: cannot write " + path + ": " + failure);
    return true;
}

// Writes the bitmap without changing it. Byte formats with no alpha or 8-bit alpha go out row by
// row; other combinations are first made into a whole PAM image. alpha may be null and otherwise
// needs the bitmap's size.
void WritePamBitmap(TIEBitmap& b, TIEBitmap* alpha, const std::string& path) {
    const TIEPixelFormat f = b.PixelFormat();
    if ((f != ie24RGB && f != ie8g) || (alpha != nullptr && alpha->PixelFormat() != ie8g)) {
        folio::test::WritePam(path, PamFromBitmap(b, alpha));
        return;
    }
    const PamImage header = ByteRowsHeader(b, alpha != nullptr);
    folio::test::PamRowWriter out(path, header);
    const std::size_t lineBytes = static_cast<std::size_t>(header.width) * static_cast<std::size_t>(header.depth);
    // One loop per layout, chosen once: page-sized decodes spend much of
    // their time here. Rows are made where the writer sends them from.
    using TRowOut = void (*)(std::uint8_t* __restrict o, const std::uint8_t* __restrict row,
                             const std::uint8_t* __restrict a, std::size_t n);
    // Stays null for gray without alpha, whose rows already have the file's layout and are written
    // directly.
    TRowOut rowOut = nullptr;
    if (f == ie24RGB && !alpha)
        rowOut = [](std::uint8_t* __restrict o, const std::uint8_t* __restrict row, const std::uint8_t*, std::size_t n) {
            IECopyRGBSwapped(o, row, static_cast<std::int32_t>(n));
        };
    else if (f == ie24RGB)
        rowOut = [](std::uint8_t* __restrict o, const std::uint8_t* __restrict row, const std::uint8_t* __restrict a,
                    std::size_t n) {
            // A pixel stored as 30, 20, 10 with alpha 40 is written as 10, 20, 30, 40.
            for (std::size_t x = 0; x < n; ++x)
                o[4 * x] = row[3 * x + 2], o[4 * x + 1] = row[3 * x + 1], o[4 * x + 2] = row[3 * x], o[4 * x + 3] = a[x];
        };
    else if (alpha)
        rowOut = [](std::uint8_t* __restrict o, const std::uint8_t* __restrict row, const std::uint8_t* __restrict a,
                    std::size_t n) {
            for (std::size_t x = 0; x < n; ++x) o[2 * x] = row[x], o[2 * x + 1] = a[x];
        };
    const auto n = static_cast<std::size_t>(header.width);
    for (int y = 0; y < header.height; ++y) {
        const std::uint8_t* row = b.GetScanLine(y);
        if (!rowOut) {
            out.writeRow(row, lineBytes);
            continue;
        }
        rowOut(out.nextRow(lineBytes), row, alpha ? alpha->GetScanLine(y) : nullptr, n);
    }
    out.finish();
}

// Unlike PamFromBitmap, takes formats other than ie1g and ie8g through GetPixels as 8-bit RGB, so
// 16-bit gray comes out as three samples with maxval 255. Alpha is read from the bitmap itself.
PamImage ColourPamFromBitmap(TIEBitmap& b, bool withAlpha) {
    PamImage img;
    img.width = b.Width();
    img.height = b.Height();
    const TIEPixelFormat f = b.PixelFormat();
    const int channels = f == ie1g || f == ie8g ? 1 : 3;
    img.tupltype = f == ie1g ? "BLACKANDWHITE" : (f == ie8g ? "GRAYSCALE" : "RGB");
    img.maxval = f == ie1g ? 1 : 255;
    // With maxval 1 an 8-bit alpha sample would not fit, so black and white goes without.
    withAlpha = withAlpha && f != ie1g;
    if (withAlpha) img.tupltype += "_ALPHA";
    img.depth = channels + (withAlpha ? 1 : 0);
    img.samples.resize(static_cast<std::size_t>(img.width) * img.height * img.depth);
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) {
            std::uint16_t* o = &img.samples[img.index(x, y, 0)];
            if (f == ie1g) {
                o[0] = b.GetPixels_ie1g(x, y) ? 1 : 0;
            } else if (f == ie8g) {
                o[0] = b.GetPixels_ie8(x, y);
            } else {
                const TRGB c = b.GetPixels(x, y);
                o[0] = c.r, o[1] = c.g, o[2] = c.b;
            }
            if (withAlpha) o[channels] = b.GetAlpha(x, y);
        }
    return img;
}

// Gives an ie24RGB bitmap without alpha. Width and Height apply only to "-"; a file keeps its own
// size.
std::unique_ptr<TIEBitmap> DrawingTarget(const std::string& Arg, std::int32_t Width, std::int32_t Height) {
    if (Arg == "-") {
        auto white = std::make_unique<TIEBitmap>(Width, Height, ie24RGB);
        white->Fill(0xFFFFFF);
        return white;
    }
    // Gray with alpha is loaded as gray, then converted to colour by the bitmap itself.
    auto dst = ReadPamBitmap(Arg, TPamGrayAlpha::AsGray);
    if (dst->PixelFormat() != ie24RGB) dst->SetPixelFormat(ie24RGB);
    dst->RemoveAlphaChannel();
    return dst;
}

}  // namespace folio::probe
