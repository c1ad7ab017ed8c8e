// The page reader on damaged and hostile files, and the behaviours of its
// parameters and pixel formats that the oracle matrix does not show.
#include <gtest/gtest.h>

#include <grp.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <cstring>

#include "image/buffer/iecolorspace.h"
#include "image/buffer/iesettings.h"
#include "image/buffer/iestream.h"
#include "image/formats/tiff/codec/ieccitt.h"
#include "image/formats/tiff/codec/iedeflate.h"
#include "image/formats/tiff/codec/ielzw.h"
#include "image/formats/tiff/codec/iepredictor.h"
#include "image/formats/tiff/ietiffread.h"
#include "image/io/ioparams.h"
#include "image/proc/iebandrunner.h"
#include "tests/support/minitiff.h"
#include "tests/support/pam.h"

using namespace ie;
using namespace folio::test;
using Bytes = std::vector<std::uint8_t>;

namespace {

namespace fs = std::filesystem;

struct LoadResult {
    bool ok = false;
    bool aborted = false;
    bool threw = false;
    TIEFailure failure;
    std::int32_t pages = 0;
    TIEBitmap bitmap;
    std::unique_ptr<TIEBitmap> alpha;
};

// stopAt: the percentage at which the progress callback asks for a stop,
// as a user's stop button does; -1 for none.
void Load(const Bytes& file, TIOParams& params, LoadResult& r, std::int32_t stopAt = -1) {
    TIEMemStream s(file.data(), static_cast<IESize>(file.size()));
    TProgressRec progress;
    progress.Aborting = &r.aborted;
    if (stopAt >= 0)
        progress.fOnProgress = [&r, stopAt](void*, std::int32_t per) {
            if (per >= stopAt) r.aborted = true;
        };
    try {
        r.ok = IETIFFReadImage(&r.bitmap, s, r.pages, params, progress, false, &r.alpha, true, false, false, false);
    } catch (const EIEException&) {
        r.threw = true;
    }
    r.failure = progress.Failure;
}

void Shell(const std::string& cmd) { ASSERT_EQ(std::system((cmd + " >/dev/null 2>&1").c_str()), 0) << cmd; }

class TempDir {
public:
    TempDir() {
        char tmpl[] = "/tmp/tiffreadXXXXXX";
        fPath = mkdtemp(tmpl);
    }
    ~TempDir() { fs::remove_all(fPath); }
    std::string operator/(const std::string& name) const { return fPath + "/" + name; }
    const std::string& path() const { return fPath; }

private:
    std::string fPath;
};

// Offsets where blocks start and end in page 0.
std::set<std::size_t> BlockBoundaries(const Bytes& file) {
    std::set<std::size_t> cuts;
    TIEMemStream s(file.data(), static_cast<IESize>(file.size()));
    TIETIFFIFDReader r;
    std::int32_t count = 0;
    if (!IETIFFOpenIFDReader(s, count, 0, r)) return cuts;
    for (auto [offTag, countTag] : {std::pair{273, 279}, std::pair{324, 325}}) {
        std::vector<std::int64_t> offs, counts;
        r.ReadArrayIntegers(offs, static_cast<std::uint16_t>(offTag));
        r.ReadArrayIntegers(counts, static_cast<std::uint16_t>(countTag));
        for (std::size_t i = 0; i < offs.size(); ++i) {
            cuts.insert(static_cast<std::size_t>(offs[i]));
            if (i < counts.size()) cuts.insert(static_cast<std::size_t>(offs[i] + counts[i]));
        }
    }
    return cuts;
}

// Fixtures of many layouts, cut short at powers of two and around every
// block boundary: each load ends, either decoded or through the abort
// flag, and never reads outside the data (the sanitizer build checks).
TEST(TIFFReaderDamage, CutFilesLoadOrAbortCleanly) {
    TempDir dir;
    const std::string base = dir / "base.tif";
    Shell("convert -seed 3 -size 29x19 plasma:fractal -depth 8 " + base);
    const std::vector<std::pair<std::string, std::string>> fixtures = {
        {"rgb-lzw", "tiffcp -c lzw:2 -r 4 base.tif rgb-lzw.tif"},
        {"rgb-zip-tiles", "tiffcp -B -t -w 16 -l 16 -c zip:2 base.tif rgb-zip-tiles.tif"},
        {"rgb-none-big", "tiffcp -8 -c none -r 6 base.tif rgb-none-big.tif"},
        {"rgb-planar", "tiffcp -p separate -c packbits -r 5 base.tif rgb-planar.tif"},
        {"gray16", "convert base.tif -colorspace gray -depth 16 g16.tif && tiffcp -B -c lzw:2 -r 3 g16.tif gray16.tif"},
        {"pal4", "convert base.tif -colors 9 -depth 8 PNG8:p.png && convert p.png -type palette -depth 4 pal4.tif"},
        {"cmyk", "convert base.tif -colorspace CMYK c.tif && tiffcp -c packbits -r 5 c.tif cmyk.tif"},
        {"rgba", "convert base.tif -alpha set -channel A -fx i/w +channel -compress zip rgba.tif"},
        {"g4", "convert base.tif -monochrome -depth 1 bw.tif && tiffcp -c g4 -r 4 bw.tif g4.tif"},
        {"g3", "convert base.tif -monochrome -depth 1 bw.tif && tiffcp -c g3:2d -f lsb2msb -r 6 bw.tif g3.tif"},
        {"g31d", "convert base.tif -monochrome -depth 1 bw.tif && tiffcp -c g3:1d -r 6 bw.tif g31d.tif"},
    };
    for (const auto& [name, recipe] : fixtures) {
        Shell("cd " + dir.path() + " && " + recipe);
        const Bytes whole = ReadFileBytes(dir / (name + ".tif"));
        std::set<std::size_t> cuts;
        for (std::size_t n = 8; n < whole.size(); n *= 2) cuts.insert(n);
        for (std::size_t b : BlockBoundaries(whole))
            for (std::size_t d : {b - 1, b, b + 1})
                if (d > 0 && d < whole.size()) cuts.insert(d);
        {
            TIOParams params;
            LoadResult r;
            Load(whole, params, r);
            EXPECT_TRUE(r.ok && !r.aborted && !r.threw) << name << " whole";
        }
        for (std::size_t n : cuts) {
            Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n));
            TIOParams params;
            params.SetNativePixelFormat((n & 1) != 0);
            LoadResult r;
            Load(cut, params, r);
            EXPECT_EQ(r.ok, !r.aborted) << name << " cut at " << n;
            if (r.threw) {
                EXPECT_TRUE(r.aborted) << name << " cut at " << n;
            }
        }
    }
}

// A one-strip page of size w x h with the given extra tags and strip bytes.
Bytes HandMade(std::uint32_t w, std::uint32_t h, std::map<std::uint16_t, std::vector<std::uint64_t>> tags,
               Bytes strip) {
    TempDir dir;
    MiniTiffPage p;
    p.tags = std::move(tags);
    p.tags[256] = {w};
    p.tags[257] = {h};
    p.strips.push_back(std::move(strip));
    WriteMiniTiff(dir / "f.tif", {p});
    return ReadFileBytes(dir / "f.tif");
}

TEST(TIFFReaderDamage, HostileSizesAndDataAbort) {
    struct Case {
        const char* what;
        std::uint32_t w, h;
        std::map<std::uint16_t, std::vector<std::uint64_t>> tags;
        Bytes strip;
        const char* cause = "";  // part of the recorded reason
    };
    const std::vector<Case> cases = {
        {"image far larger than the file could hold", 60000, 60000, {{258, {8}}, {262, {1}}}, Bytes(64, 1)},
        // 2^31 - 1 pixels square at 24 bits is past 2^63 bytes, and at 64
        // bits past 2^64: the count saturates instead of wrapping below the
        // limit.
        {"RGB page whose size passes 2^63 bytes",
         0x7FFFFFFF,
         0x7FFFFFFF,
         {{258, {8, 8, 8}}, {277, {3}}, {262, {2}}},
         Bytes(64, 1),
         "2147483647 x 2147483647 pixels need 13835058042397261827 bytes"},
        {"16-bit RGBA page whose size passes 2^64 bytes",
         0x7FFFFFFF,
         0x7FFFFFFF,
         {{258, {16, 16, 16, 16}}, {277, {4}}, {262, {2}}, {338, {2}}},
         Bytes(64, 1),
         "pixels need more than 2^64 bytes"},
        {"rows of absurd samples", 1000, 1, {{258, {16}}, {277, {65535}}, {262, {2}}}, Bytes(64, 1)},
        {"bits per sample differ", 4, 4, {{258, {8, 16, 8}}, {277, {3}}}, Bytes(48, 1)},
        {"zero width", 0, 4, {{258, {8}}}, Bytes(16, 1)},
        {"JPEG strips", 8, 8, {{258, {8}}, {259, {7}}, {262, {1}}}, Bytes(64, 1)},
        {"old-style JPEG", 8, 8, {{258, {8}}, {259, {6}}, {262, {1}}}, Bytes(64, 1)},
        {"corrupt LZW", 8, 8, {{258, {8}}, {259, {5}}, {262, {1}}}, Bytes{0x80, 0x7F, 0xFF, 0xC0}},
        {"tiles of absurd size", 16, 16, {{258, {8}}, {262, {1}}, {322, {1u << 30}}, {323, {1u << 30}}}, Bytes(64, 1)},
        {"separate planes in tiles",
         16,
         16,
         {{258, {8}}, {277, {3}}, {284, {2}}, {322, {16}}, {323, {16}}},
         Bytes(64, 1)},
        {"no samples per pixel", 64, 4, {{258, {2}}, {262, {3}}, {277, {0}}, {259, {32773}}}, Bytes(16, 1)},
        // An LZW strip that ends at once still hands out rows: a small image
        // of wide rows would keep the predictor busy over 100 MB of nothing.
        {"rows far wider than the image, beyond the data",
         1,
         100000,
         {{258, {8}}, {262, {1}}, {277, {1000}}, {259, {5}}, {317, {2}}},
         Bytes{0x80, 0x40, 0x40}},
    };
    for (const auto& c : cases) {
        TIOParams params;
        LoadResult r;
        Load(HandMade(c.w, c.h, c.tags, c.strip), params, r);
        EXPECT_FALSE(r.ok) << c.what;
        EXPECT_TRUE(r.aborted) << c.what;
        EXPECT_EQ(r.pages, 1) << c.what;
        EXPECT_NE(r.failure.Cause.find(c.cause), std::string::npos) << c.what << ": " << r.failure.Text();
    }
}

// Rows a block decodes after its data has run out (white fax rows, zero LZW
// rows) are stored as one row copied down; the page must equal one whose
// block codes every such row, alpha and neighbouring tiles included.
Bytes FaxBlock(std::uint32_t width, const std::vector<Bytes>& rows) {
    Bytes out;
    TIEVectorSink sink(out);
    TIECCITTEncoder enc(TIECCITTScheme::ccT6, width);
    bool aborting = false;
    for (const Bytes& row : rows) enc.EncodeRow(row.data(), sink, aborting);
    enc.Finish(sink, aborting);
    return out;
}

Bytes LZWBlock(const std::vector<Bytes>& rows) {
    Bytes out;
    TIEVectorSink sink(out);
    TIETIFFLZWEncodeHandle state;
    bool aborting = false;
    for (const Bytes& row : rows) IETIFFLZWCompress(row.data(), row.size(), sink, state, aborting);
    IETIFFLZWCompress(nullptr, 0, sink, state, aborting);
    return out;
}

Bytes Page(std::uint32_t w, std::uint32_t h, std::map<std::uint16_t, std::vector<std::uint64_t>> tags,
           std::vector<Bytes> blocks) {
    TempDir dir;
    MiniTiffPage p;
    p.tags = std::move(tags);
    p.tags[256] = {w};
    p.tags[257] = {h};
    p.strips = std::move(blocks);
    WriteMiniTiff(dir / "f.tif", {p});
    return ReadFileBytes(dir / "f.tif");
}

void ExpectSameImage(const TIEBitmap& a, const TIEBitmap& b, const char* what) {
    ASSERT_EQ(a.Width(), b.Width()) << what;
    ASSERT_EQ(a.Height(), b.Height()) << what;
    ASSERT_EQ(a.PixelFormat(), b.PixelFormat()) << what;
    const auto bytes = static_cast<std::size_t>((std::int64_t{a.Width()} * IEBitsPerPixelOf(a.PixelFormat()) + 7) / 8);
    for (std::int32_t y = 0; y < a.Height(); ++y)
        ASSERT_EQ(
            0, std::memcmp(const_cast<TIEBitmap&>(a).GetScanLine(y), const_cast<TIEBitmap&>(b).GetScanLine(y), bytes))
            << what << ", row " << y;
}

TEST(TIFFReader, RowsPastTheDataEqualCodedFillRows) {
    const Bytes black16(2, 0xFF), white16(2, 0), stripes{0xF0, 0x0F, 0xAA, 0x55};
    auto repeat = [](const Bytes& row, std::size_t n) { return std::vector<Bytes>(n, row); };
    auto concat = [](std::vector<Bytes> a, const std::vector<Bytes>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const auto fax = std::map<std::uint16_t, std::vector<std::uint64_t>>{{259, {4}}, {262, {0}}};
    auto faxTiles = fax;
    faxTiles[322] = {16};
    faxTiles[323] = {16};
    // Gray, white is zero, with unassociated alpha: zero rows store white
    // pixels of alpha 0 over an alpha channel that starts opaque.
    const auto lzw = std::map<std::uint16_t, std::vector<std::uint64_t>>{
        {258, {8, 8}}, {259, {5}}, {262, {0}}, {277, {2}}, {338, {2}}};
    const Bytes grayAlpha{10, 200, 20, 150, 30, 100};
    struct Case {
        const char* what;
        std::uint32_t w, h;
        std::map<std::uint16_t, std::vector<std::uint64_t>> tags;
        std::vector<Bytes> cut, coded;
    };
    const std::vector<Case> cases = {
        {"fax strip",
         32,
         40,
         fax,
         {FaxBlock(32, repeat(stripes, 3))},
         {FaxBlock(32, concat(repeat(stripes, 3), repeat(Bytes(4, 0), 37)))}},
        {"fax tile beside a black one",
         32,
         16,
         faxTiles,
         {FaxBlock(16, repeat(black16, 16)), FaxBlock(16, repeat({0x0F, 0xF0}, 2))},
         {FaxBlock(16, repeat(black16, 16)), FaxBlock(16, concat(repeat({0x0F, 0xF0}, 2), repeat(white16, 14)))}},
    };
    // LZW codes that end before the strip's rows leave rows that are not the
    // file's: the page fails, naming the rows the codes held.
    {
        TIOParams params;
        LoadResult cut;
        Load(Page(3, 12, lzw, {LZWBlock(repeat(grayAlpha, 2))}), params, cut);
        EXPECT_FALSE(cut.ok);
        EXPECT_EQ(cut.failure.Cause, "the data ends after 2 of 12 rows");
    }
    for (const auto& c : cases) {
        TIOParams cutParams, codedParams;
        LoadResult cut, coded;
        Load(Page(c.w, c.h, c.tags, c.cut), cutParams, cut);
        Load(Page(c.w, c.h, c.tags, c.coded), codedParams, coded);
        ASSERT_TRUE(cut.ok && coded.ok) << c.what << ": " << cut.failure.Cause << coded.failure.Cause;
        ExpectSameImage(cut.bitmap, coded.bitmap, c.what);
        ASSERT_EQ(cut.alpha != nullptr, coded.alpha != nullptr) << c.what;
        if (cut.alpha) ExpectSameImage(*cut.alpha, *coded.alpha, c.what);
        // Rows stored top-down run the other way through memory.
        TIOParams topDownParams;
        LoadResult topDown;
        topDown.bitmap.SetOrigin(ieboTOPLEFT);
        Load(Page(c.w, c.h, c.tags, c.cut), topDownParams, topDown);
        ASSERT_TRUE(topDown.ok) << c.what << ": " << topDown.failure.Cause;
        ASSERT_EQ(topDown.bitmap.Origin(), ieboTOPLEFT) << c.what;
        ExpectSameImage(topDown.bitmap, coded.bitmap, c.what);
    }
}

// Deflate strips inflated into the image's own rows give the image that
// inflating into a buffer of their own gives (the way of an image held in a
// temporary file): every layout stored in place, either origin, the
// predictor, one strip or strips of 1, 5, 16 and 128 rows (the last one
// short), and data that ends early, is spoilt in the first strip or one in
// the middle, or is cut short in the middle of the page. Strips inflated on
// worker threads give the image, the failure and its strip that one thread
// gives, also where a stop is asked for in the middle of the page (inside a
// strip, or strips ahead of the stop already inflated), for a page in memory
// and one held in a temporary file, whose workers store into its view.
TEST(TIFFReader, DeflateInTheImageEqualsThroughABuffer) {
    constexpr std::uint32_t W = 36, H = 137;
    struct Layout {
        const char* name;
        std::uint64_t photometric;
        std::uint32_t samples;
    };
    const Layout layouts[] = {
        {"rgb", 2, 3}, {"gray", 1, 1}, {"white is zero", 0, 1}, {"palette", 3, 1}, {"cmyk", 5, 4}};
    enum Data { kWhole, kShort, kSpoilt, kSpoiltMiddle, kCutMiddle, kStopMiddle };
    std::uint32_t seed = 99;
    const auto next = [&seed] { return static_cast<std::uint8_t>((seed = seed * 1103515245u + 12345u) >> 16); };
    TIEDirozIzGlobalSettings& s = IEGlobalSettings();
    const std::int64_t savedMin = s.DefMinFileSize();
    const auto savedThreadsMin = s.ImageProcThreadsMinSize();
    const auto savedThreads = s.ImageProcMaxThreads();
    // Workers for the smallest page, whatever the machine's load.
    s.SetImageProcThreadsMinSize(1);
    IETIFFStripThreadsIgnoreLoad(true);
    // Strips workers took, of pages in memory and in a file: whether a
    // worker takes a given strip is the system's choice, but over the
    // test's pages each way must have had some.
    std::int64_t onWorkersInMemory = 0, onWorkersInFile = 0;
    for (const Layout& l : layouts)
        for (const bool predictor : {false, true})
            for (const std::uint32_t rowsPerStrip : {H, 1u, 5u, 16u, 128u})
                for (const Data data : {kWhole, kShort, kSpoilt, kSpoiltMiddle, kCutMiddle, kStopMiddle}) {
                    const std::size_t rowLen = W * l.samples;
                    std::map<std::uint16_t, std::vector<std::uint64_t>> tags = {
                        {258, std::vector<std::uint64_t>(l.samples, 8)},
                        {259, {8}},
                        {262, {l.photometric}},
                        {277, {l.samples}},
                        {278, {rowsPerStrip}},
                        {284, {1}}};
                    if (predictor) tags[317] = {2};
                    if (l.photometric == 3)
                        for (std::uint64_t i = 0; i < 768; ++i) tags[320].push_back(i * 85 % 65536);
                    std::vector<Bytes> strips;
                    const std::uint32_t middle = (H + rowsPerStrip - 1) / rowsPerStrip / 2 * rowsPerStrip;
                    for (std::uint32_t y = 0; y < H; y += rowsPerStrip) {
                        const std::uint32_t rows = std::min(rowsPerStrip, H - y);
                        Bytes raw(rows * rowLen);
                        for (auto& b : raw) b = next();
                        for (std::uint32_t r = 0; predictor && r < rows; ++r)
                            IETIFFApplyPredictor(raw.data() + r * rowLen, rowLen, W,
                                                 static_cast<std::int32_t>(l.samples), 8, false);
                        // The last strip's data ends inside one of its rows.
                        if (data == kShort && y + rows >= H) raw.resize(rows / 2 * rowLen + rowLen / 3);
                        Bytes z = IEDeflateBuffer(raw.data(), raw.size(), 1);
                        if ((data == kSpoilt && y == 0) || (data == kSpoiltMiddle && y == middle))
                            z[z.size() / 2] ^= 0x5A;
                        // A stream that stops before its end: zlib cannot finish it.
                        if (data == kCutMiddle && y == middle) z.resize(z.size() / 2);
                        strips.push_back(std::move(z));
                    }
                    const Bytes file = Page(W, H, tags, strips);
                    for (const bool native : {false, true}) {
                        const std::string what = std::string(l.name) + (predictor ? ", predictor" : "") +
                                                 ", strips of " + std::to_string(rowsPerStrip) + " rows, data " +
                                                 std::to_string(data) + (native ? ", native" : "");
                        s.SetDefMinFileSize(1);
                        s.SetImageProcMaxThreads(1);
                        TIOParams refParams;
                        refParams.SetNativePixelFormat(native);
                        LoadResult ref;
                        Load(file, refParams, ref);
                        s.SetDefMinFileSize(savedMin);
                        s.SetImageProcMaxThreads(savedThreads);
                        ASSERT_EQ(ref.bitmap.Location(), ieFile) << what;
                        // One thread in memory, workers in memory and workers
                        // into the view of a temporary file.
                        struct Way {
                            bool inFile;
                            std::int32_t threads;
                        };
                        for (const TIEBitmapOrigin origin : {ieboBOTTOMLEFT, ieboTOPLEFT}) {
                            LoadResult byWay[3];
                            for (const Way way : {Way{false, 1}, Way{false, 4}, Way{true, 4}}) {
                                s.SetImageProcMaxThreads(way.threads);
                                TIOParams params;
                                params.SetNativePixelFormat(native);
                                const std::size_t k = way.inFile ? 2 : way.threads > 1;
                                LoadResult& got = byWay[k];
                                got.bitmap.SetOrigin(origin);
                                if (way.inFile) got.bitmap.SetMinFileSize(1);
                                const std::int64_t before = IETIFFStripsDecodedOnWorkers();
                                Load(file, params, got, data == kStopMiddle ? 50 : -1);
                                (way.inFile ? onWorkersInFile : onWorkersInMemory) +=
                                    IETIFFStripsDecodedOnWorkers() - before;
                                s.SetImageProcMaxThreads(savedThreads);
                                const std::string how = what + (way.inFile ? ", in a file, " : ", in memory, ") +
                                                        std::to_string(way.threads) + " threads";
                                if (data == kStopMiddle) {
                                    // Stopped, with the rows read before the stop.
                                    ASSERT_FALSE(got.ok) << how;
                                    ASSERT_TRUE(got.aborted) << how;
                                    continue;
                                }
                                ASSERT_EQ(got.threw, ref.threw) << how;
                                ASSERT_EQ(got.ok, ref.ok) << how;
                                // A page that fails keeps the rows read before the fault,
                                // and no others, whichever way its strips went.
                                if (got.ok) {
                                    ASSERT_EQ(got.bitmap.Location(), way.inFile ? ieFile : ieMemory) << how;
                                }
                                ExpectSameImage(got.bitmap, ref.bitmap, how.c_str());
                            }
                            const LoadResult& one = byWay[0];
                            for (const LoadResult* many : {&byWay[1], &byWay[2]}) {
                                const std::string where = what + (many == &byWay[2] ? ", in a file" : ", in memory");
                                ExpectSameImage(many->bitmap, one.bitmap, (where + ", threads against one").c_str());
                                EXPECT_EQ(many->failure.Cause, one.failure.Cause) << where;
                                EXPECT_EQ(many->failure.Offset, one.failure.Offset) << where;
                                EXPECT_EQ(many->failure.Block, one.failure.Block) << where;
                            }
                        }
                    }
                }
    IETIFFStripThreadsIgnoreLoad(false);
    s.SetImageProcThreadsMinSize(savedThreadsMin);
    // The pages stored in place in several strips went through the workers,
    // those in a file as those in memory.
    EXPECT_GT(onWorkersInMemory, 0);
    EXPECT_GT(onWorkersInFile, 0);
}

// A process that may start no thread (its limit reached) still reads every
// page, on its own thread, as it reads it with workers: Deflate strips of
// gray and of CMYK turned into RGB in bands, and rows run in bands. The
// limit is real: a forked child, its privileges dropped, with no process
// left to start.
TEST(TIFFReader, PagesReadWhenNoThreadCanBeStarted) {
    constexpr std::uint32_t W = 64, H = 160, kRows = 8;
    std::uint32_t seed = 7;
    const auto next = [&seed] { return static_cast<std::uint8_t>((seed = seed * 1103515245u + 12345u) >> 16); };
    std::vector<Bytes> files;
    for (const std::uint32_t samples : {1u, 4u}) {
        std::vector<Bytes> strips;
        for (std::uint32_t y = 0; y < H; y += kRows) {
            Bytes raw(kRows * W * samples);
            for (auto& b : raw) b = next();
            strips.push_back(IEDeflateBuffer(raw.data(), raw.size(), 1));
        }
        files.push_back(Page(W, H,
                             {{258, std::vector<std::uint64_t>(samples, 8)},
                              {259, {8}},
                              {262, {samples == 4 ? 5u : 1u}},
                              {277, {samples}},
                              {278, {kRows}},
                              {284, {1}}},
                             strips));
    }
    TIEDirozIzGlobalSettings& s = IEGlobalSettings();
    const auto savedThreadsMin = s.ImageProcThreadsMinSize();
    const auto savedThreads = s.ImageProcMaxThreads();
    s.SetImageProcThreadsMinSize(1);
    IETIFFStripThreadsIgnoreLoad(true);
    std::vector<std::unique_ptr<LoadResult>> refs;
    for (const Bytes& file : files) {
        s.SetImageProcMaxThreads(1);
        TIOParams params;
        refs.push_back(std::make_unique<LoadResult>());
        Load(file, params, *refs.back());
        ASSERT_TRUE(refs.back()->ok);
    }
    s.SetImageProcMaxThreads(4);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Root starts threads past any limit: the child becomes nobody.
        if (::getuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(4);
        const rlimit none{0, 0};
        if (::setrlimit(RLIMIT_NPROC, &none) != 0) ::_exit(4);
        try {
            std::thread([] {}).join();
            ::_exit(3);  // the limit does not hold here
        } catch (const std::system_error&) {
        }
        for (std::size_t i = 0; i < files.size(); ++i) {
            TIOParams params;
            LoadResult got;
            Load(files[i], params, got);
            EXPECT_TRUE(got.ok) << "page " << i << ": " << got.failure.Cause;
            if (got.ok) ExpectSameImage(got.bitmap, refs[i]->bitmap, i == 0 ? "gray" : "cmyk");
        }
        std::vector<std::int32_t> done(H, 0);
        IERunBands(
            H, 4, [&done](std::int32_t y) { done[static_cast<std::size_t>(y)] += y + 1; }, [](std::int32_t) {});
        for (std::uint32_t y = 0; y < H; ++y) EXPECT_EQ(done[y], static_cast<std::int32_t>(y) + 1) << "band row " << y;
        ::_exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    IETIFFStripThreadsIgnoreLoad(false);
    s.SetImageProcThreadsMinSize(savedThreadsMin);
    s.SetImageProcMaxThreads(savedThreads);
    ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
    EXPECT_NE(WEXITSTATUS(status), 3) << "threads still start under a process limit of 0";
    EXPECT_NE(WEXITSTATUS(status), 4) << "the child could not drop its privileges or set its limit";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "a page read without threads differs or failed (see above)";
}

// A Deflate block whose check value does not match its bytes fails the page
// at that block, though every row comes out of it (libtiff fails such a
// strip too), whichever way the block is inflated: straight into the
// image's rows, through a buffer of its own (a page in a temporary file),
// on workers into memory or into a temporary file's view, as tiles whole
// or row by row (a pixel memory budget too small for a tile's buffer).
TEST(TIFFReaderDamage, DeflateCheckValueFailsThePageWhateverTheWay) {
    constexpr std::uint32_t W = 40, H = 96, kRows = 8, kTile = 16, kBad = 5;
    std::uint32_t seed = 3;
    const auto next = [&seed] { return static_cast<std::uint8_t>((seed = seed * 1103515245u + 12345u) >> 16); };
    const auto blocks = [&](std::size_t count, std::size_t bytes, std::size_t bad) {
        std::vector<Bytes> out;
        for (std::size_t i = 0; i < count; ++i) {
            Bytes raw(bytes);
            for (auto& b : raw) b = next();
            out.push_back(IEDeflateBuffer(raw.data(), raw.size(), 1));
            if (i == bad) out.back().back() ^= 0x01;
        }
        return out;
    };
    const std::map<std::uint16_t, std::vector<std::uint64_t>> rgb = {
        {258, {8, 8, 8}}, {259, {8}}, {262, {2}}, {277, {3}}, {284, {1}}};
    auto stripTags = rgb, oneTags = rgb, tileTags = rgb;
    stripTags[278] = {kRows};
    oneTags[278] = {H};
    tileTags[322] = {kTile};
    tileTags[323] = {kTile};
    const std::uint32_t tiles = ((W + kTile - 1) / kTile) * ((H + kTile - 1) / kTile);
    const Bytes strips = Page(W, H, stripTags, blocks(H / kRows, kRows * W * 3, kBad));
    const Bytes one = Page(W, H, oneTags, blocks(1, H * W * 3, 0));
    const Bytes tiled = Page(W, H, tileTags, blocks(tiles, kTile * kTile * 3, kBad));
    struct Way {
        const char* name;
        const Bytes& file;
        std::int64_t block;
        bool inFile;
        std::int32_t threads;
        bool smallBudget;
    };
    const Way ways[] = {
        {"strips in the image's rows", strips, kBad, false, 1, false},
        {"strips through a buffer", strips, kBad, true, 1, false},
        {"strips on workers", strips, kBad, false, 4, false},
        {"strips on workers into a file's view", strips, kBad, true, 4, false},
        {"one strip in the image's rows", one, 0, false, 1, false},
        {"tiles whole", tiled, kBad, false, 1, false},
        {"tiles row by row", tiled, kBad, false, 1, true},
    };
    TIEDirozIzGlobalSettings& s = IEGlobalSettings();
    const auto savedThreadsMin = s.ImageProcThreadsMinSize();
    const auto savedThreads = s.ImageProcMaxThreads();
    const auto savedBudget = s.PixelMemoryBudget();
    s.SetImageProcThreadsMinSize(1);
    IETIFFStripThreadsIgnoreLoad(true);
    for (const Way& w : ways) {
        s.SetImageProcMaxThreads(w.threads);
        if (w.smallBudget) s.SetPixelMemoryBudget(1);
        TIOParams params;
        LoadResult got;
        if (w.inFile) got.bitmap.SetMinFileSize(1);
        Load(w.file, params, got);
        s.SetPixelMemoryBudget(savedBudget);
        EXPECT_FALSE(got.ok) << w.name;
        EXPECT_FALSE(got.threw) << w.name;
        EXPECT_EQ(got.failure.Cause, "the Deflate data are damaged") << w.name;
        EXPECT_EQ(got.failure.Block, w.block) << w.name;
    }
    IETIFFStripThreadsIgnoreLoad(false);
    s.SetImageProcThreadsMinSize(savedThreadsMin);
    s.SetImageProcMaxThreads(savedThreads);
}

// A little-endian BigTIFF page 4 x 2, 8-bit gray, whose directory holds
// the given entries besides the size ones, every value in its entry, and
// 64 bytes of pixel data behind the directory.
struct BigEntry {
    std::uint16_t tag, type;
    std::uint64_t count, value;
};
Bytes BigTIFFPage(const std::vector<BigEntry>& extra) {
    std::vector<BigEntry> entries = {
        {256, IETIFF_LONG8, 1, 4}, {257, IETIFF_LONG8, 1, 2}, {258, IETIFF_SHORT, 1, 8}, {262, IETIFF_SHORT, 1, 1}};
    entries.insert(entries.end(), extra.begin(), extra.end());
    std::sort(entries.begin(), entries.end(), [](const BigEntry& a, const BigEntry& b) { return a.tag < b.tag; });
    Bytes b;
    auto put = [&b](std::uint64_t v, int n) {
        for (int i = 0; i < n; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    put(0x4949, 2);
    put(43, 2);
    put(8, 2);
    put(0, 2);
    put(16, 8);
    put(entries.size(), 8);
    for (const auto& e : entries) {
        put(e.tag, 2);
        put(e.type, 2);
        put(e.count, 8);
        put(e.value, 8);
    }
    put(0, 8);
    b.resize(b.size() + 64, 0x5A);
    return b;
}

// Offsets and counts are unsigned 64-bit on disk; ones that cannot lie in
// the file fail the page instead of wrapping in signed arithmetic.
TEST(TIFFReaderDamage, HostileBigTIFFOffsetsAndCountsFailThePage) {
    const std::uint64_t kTop = 0xFFFFFFFFFFFFFFF0ull, kAbove = 0x8000000000000010ull, k2p63 = 1ull << 63;
    struct Case {
        const char* what;
        std::vector<BigEntry> entries;
        const char* cause;  // part of the recorded reason
    };
    const std::vector<Case> cases = {
        {"strip offset 0xFFFFFFFFFFFFFFF0",
         {{273, IETIFF_LONG8, 1, kTop}, {279, IETIFF_LONG8, 1, 8}},
         "strip 0 starts at offset 18446744073709551600, outside the file of 216 bytes"},
        {"strip offset above 2^63, no byte count",
         {{259, IETIFF_SHORT, 1, 32773}, {273, IETIFF_LONG8, 1, kAbove}},
         "strip 0 starts at offset 9223372036854775824"},
        {"strip offset past the end", {{273, IETIFF_LONG8, 1, 4096}}, "strip 0 starts at offset 4096"},
        {"tile offset 0xFFFFFFFFFFFFFFF0",
         {{322, IETIFF_SHORT, 1, 16}, {323, IETIFF_SHORT, 1, 16}, {324, IETIFF_LONG8, 1, kTop}},
         "tile 0 starts at offset 18446744073709551600"},
        {"strip offsets entry whose count is 2^63",
         {{273, IETIFF_LONG8, k2p63, 16}, {279, IETIFF_LONG8, 1, 8}},
         "the strip offsets do not lie in the file"},
    };
    for (const auto& c : cases) {
        for (bool native : {false, true}) {
            TIOParams params;
            params.SetNativePixelFormat(native);
            LoadResult r;
            Load(BigTIFFPage(c.entries), params, r);
            EXPECT_FALSE(r.ok) << c.what;
            EXPECT_TRUE(r.aborted) << c.what;
            EXPECT_FALSE(r.threw) << c.what;
            EXPECT_EQ(r.pages, 1) << c.what;
            EXPECT_NE(r.failure.Cause.find(c.cause), std::string::npos) << c.what << ": " << r.failure.Text();
        }
    }
    // The same page with a sound strip offset reads.
    TIOParams params;
    LoadResult r;
    Load(BigTIFFPage({{273, IETIFF_LONG8, 1, 16 + 8 + 6 * 20 + 8}, {279, IETIFF_LONG8, 1, 8}}), params, r);
    EXPECT_TRUE(r.ok && !r.aborted);
}

TEST(TIFFReader, PageIndexAtTheCountFailsButCounts) {
    TempDir dir;
    Shell("convert -size 5x3 xc:red xc:blue xc:green -compress lzw " + (dir / "three.tif"));
    const Bytes file = ReadFileBytes(dir / "three.tif");
    TIOParams params;
    params.SetTIFF_ImageIndex(3);
    LoadResult r;
    Load(file, params, r);
    EXPECT_TRUE(r.aborted);
    EXPECT_EQ(r.pages, 3);

    TIOParams second;
    second.SetTIFF_ImageIndex(1);
    LoadResult b;
    Load(file, second, b);
    ASSERT_TRUE(b.ok);
    EXPECT_EQ(second.ImageCount(), 3);
    EXPECT_EQ(b.bitmap.GetPixels(4, 2), (TRGB{255, 0, 0}));  // blue, stored b, g, r
}

TEST(TIFFReader, ResolutionInDotsPerInch) {
    struct Case {
        std::map<std::uint16_t, std::vector<std::uint64_t>> tags;
        std::int32_t dpix, dpiy;
    } const cases[] = {
        {{{282, {11811, 100}}, {283, {5906, 100}}, {296, {3}}}, 300, 150},  // centimetres
        {{{282, {0, 1}}, {283, {0, 1}}}, 300, 300},                         // zero: the default
        {{}, 300, 300},                                                     // none: the default
        {{{282, {601, 2}}, {283, {72, 1}}, {296, {2}}}, 300, 72},           // 300.5 rounds to even
    };
    for (const auto& c : cases) {
        auto tags = c.tags;
        tags[258] = {8};
        tags[262] = {1};
        TIOParams params;
        LoadResult r;
        Load(HandMade(2, 2, tags, Bytes(4, 7)), params, r);
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(params.DpiX(), c.dpix);
        EXPECT_EQ(params.DpiY(), c.dpiy);
    }
}

TEST(TIFFReader, MissingByteCountReachesTheEndOfTheStream) {
    MiniTiffPage p;
    TempDir dir;
    p.tags = {{256, {3}}, {257, {2}}, {258, {8}}, {262, {1}}};
    p.strips.push_back(Bytes{10, 20, 30, 40, 50, 60});
    WriteMiniTiff(dir / "f.tif", {p});
    Bytes file = ReadFileBytes(dir / "f.tif");
    // Zero the byte count in place: tag 279 holds one LONG.
    TIEMemStream s(file.data(), static_cast<IESize>(file.size()));
    TIETIFFIFDReader rd;
    std::int32_t count = 0;
    ASSERT_TRUE(IETIFFOpenIFDReader(s, count, 0, rd));
    const std::int32_t t = rd.FindTAG(279);
    ASSERT_GE(t, 0);
    // The entry's value field: find the stored 6 after the entry's tag.
    for (std::size_t i = 0; i + 12 <= file.size(); ++i)
        if (file[i] == 0x17 && file[i + 1] == 0x01 && file[i + 2] == 4 && file[i + 8] == 6) file[i + 8] = 0;
    TIOParams params;
    params.SetNativePixelFormat(true);
    LoadResult r;
    Load(file, params, r);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.bitmap.GetScanLine(1)[2], 60);
}

TEST(TIFFReader, SingleTileAtTheOrigin) {
    TempDir dir;
    Shell("convert -seed 5 -size 40x20 plasma:fractal -depth 8 " + (dir / "b.tif") + " && tiffcp -t -w 16 -l 16 " +
          (dir / "b.tif") + " " + (dir / "t.tif"));
    const Bytes file = ReadFileBytes(dir / "t.tif");
    TIOParams whole;
    LoadResult all;
    Load(file, whole, all);
    ASSERT_TRUE(all.ok);
    TIOParams params;
    params.SetTIFF_GetTile(3);  // second row of tiles, first column
    LoadResult one;
    Load(file, params, one);
    ASSERT_TRUE(one.ok);
    ASSERT_EQ(one.bitmap.Width(), 16);
    ASSERT_EQ(one.bitmap.Height(), 16);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 16; ++x) EXPECT_EQ(one.bitmap.GetPixels(x, y), all.bitmap.GetPixels(x, 16 + y));
}

// Without NativePixelFormat every page arrives as ie24RGB with the colours
// of its native form.
TEST(TIFFReader, NonNativeFormatsKeepTheColours) {
    TempDir dir;
    Shell("cd " + dir.path() +
          " && convert -seed 9 -size 13x7 plasma:fractal -depth 8 b.tif"
          " && convert b.tif -colorspace gray g.tif && convert g.tif -depth 16 g16.tif"
          " && convert b.tif -colors 30 -depth 8 PNG8:p.png && convert p.png -type palette -depth 8 p.tif"
          " && convert b.tif -depth 16 c16.tif");
    for (const char* name : {"g.tif", "g16.tif", "p.tif", "c16.tif"}) {
        const Bytes file = ReadFileBytes(dir / name);
        TIOParams native, plain;
        native.SetNativePixelFormat(true);
        LoadResult n, p;
        Load(file, native, n);
        Load(file, plain, p);
        ASSERT_TRUE(n.ok && p.ok) << name;
        EXPECT_NE(n.bitmap.PixelFormat(), ie24RGB) << name;
        EXPECT_EQ(p.bitmap.PixelFormat(), ie24RGB) << name;
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 13; ++x) {
                const TRGB a = n.bitmap.GetPixels(x, y), b = p.bitmap.GetPixels(x, y);
                EXPECT_LE(std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b), 3) << name;
            }
    }
}

}  // namespace

namespace {

// With orientation adjusting on, a page stored turned shows upright, as the
// reference tool turns it.
TEST(TIFFReader, OrientationAdjustedOnRequest) {
    TempDir dir;
    Shell("cd " + dir.path() +
          " && convert -seed 4 -size 11x5 plasma:fractal -depth 8 -compress lzw o.tif && tiffset -s 274 6 o.tif"
          " && convert o.tif -auto-orient -depth 8 ref.ppm");
    const Bytes file = ReadFileBytes(dir / "o.tif");
    TIOParams params;
    params.SetTIFF_EnableAdjustOrientation(true);
    LoadResult r;
    Load(file, params, r);
    ASSERT_TRUE(r.ok);
    const PamImage ref = ReadPam(dir / "ref.ppm");
    ASSERT_EQ(r.bitmap.Width(), ref.width);
    ASSERT_EQ(r.bitmap.Height(), ref.height);
    for (int y = 0; y < ref.height; ++y)
        for (int x = 0; x < ref.width; ++x) {
            const TRGB p = r.bitmap.GetPixels(x, y);
            EXPECT_EQ((std::array<int, 3>{p.r, p.g, p.b}),
                      (std::array<int, 3>{ref.at(x, y, 0), ref.at(x, y, 1), ref.at(x, y, 2)}));
        }
    EXPECT_EQ(params.TIFF_Orientation(), 6);
}

}  // namespace

namespace {

// The engine's own row converter under another name: the reader then keeps
// converting CMYK rows one by one as they are decoded (the serial reference
// of the banded conversion).
void RowByRowConverter(const void* input, TIECMSColorSpace inputColorSpace, void* output,
                       TIECMSColorSpace outputColorSpace, std::int32_t count, TIOParams* params) {
    IEConvertColorRow(input, inputColorSpace, output, outputColorSpace, count, params);
}

// CMYK pages asked for as RGB are converted in bands over worker threads
// after decoding: the pixels (and alpha) must be those of the row-by-row
// conversion, byte for byte, for strips, tiles and an extra alpha sample,
// through the press profile and through the formulas, at any thread count.
TEST(TIFFReader, CMYKAsRGBInBandsEqualsRowByRow) {
    TIEDirozIzGlobalSettings& s = IEGlobalSettings();
    const auto savedConvert = s.ConvertColorFunction();
    const auto savedMin = s.ImageProcThreadsMinSize();
    const auto savedMax = s.ImageProcMaxThreads();
    const bool savedProfile = s.UseCMYKProfile();
    TempDir dir;
    const std::uint32_t W = 97, H = 83;  // several blocks of rows for each thread
    struct Layout {
        const char* name;
        std::uint32_t samples;
        bool tiled;
    };
    for (const Layout& l : {Layout{"strips", 4, false}, Layout{"alpha", 5, false}, Layout{"tiles", 4, true}}) {
        MiniTiffPage page;
        page.tags = {{256, {W}}, {257, {H}}, {258, std::vector<std::uint64_t>(l.samples, 8)},
                     {259, {1}}, {262, {5}}, {277, {l.samples}},
                     {284, {1}}};
        if (l.samples == 5) page.tags[338] = {2};
        std::uint32_t seed = 12345;
        const auto next = [&seed] { return static_cast<std::uint8_t>((seed = seed * 1103515245u + 12345u) >> 16); };
        if (l.tiled) {
            page.tags[322] = {32};
            page.tags[323] = {16};
            for (std::uint32_t t = 0; t < 4 * ((H + 15) / 16); ++t) {
                page.strips.emplace_back(32 * 16 * l.samples);
                for (auto& b : page.strips.back()) b = next();
            }
        } else {
            page.tags[278] = {5};
            for (std::uint32_t y = 0; y < H; y += 5) {
                page.strips.emplace_back(std::min(5u, H - y) * W * l.samples);
                for (auto& b : page.strips.back()) b = next();
            }
        }
        WriteMiniTiff(dir / "cmyk.tif", {page});
        const Bytes file = ReadFileBytes(dir / "cmyk.tif");
        for (const bool profile : {true, false}) {
            s.SetUseCMYKProfile(profile);
            s.SetConvertColorFunction(&RowByRowConverter);
            TIOParams refParams;
            LoadResult ref;
            Load(file, refParams, ref);
            s.SetConvertColorFunction(&IEConvertColorRow);
            ASSERT_TRUE(ref.ok) << l.name;
            ASSERT_EQ(ref.bitmap.PixelFormat(), ie24RGB);
            for (const std::int32_t threads : {1, 3, 8}) {
                SCOPED_TRACE(std::string(l.name) + (profile ? " profile" : " formulas") + " threads " +
                             std::to_string(threads));
                s.SetImageProcThreadsMinSize(1);
                s.SetImageProcMaxThreads(threads);
                TIOParams params;
                LoadResult got;
                Load(file, params, got);
                ASSERT_TRUE(got.ok);
                ASSERT_EQ(got.bitmap.PixelFormat(), ie24RGB);
                ASSERT_EQ(got.bitmap.Width(), static_cast<std::int32_t>(W));
                for (std::uint32_t y = 0; y < H; ++y)
                    ASSERT_EQ(std::memcmp(got.bitmap.GetScanLine(static_cast<std::int32_t>(y)),
                                          ref.bitmap.GetScanLine(static_cast<std::int32_t>(y)), W * 3),
                              0)
                        << "row " << y;
                ASSERT_EQ(got.alpha != nullptr, ref.alpha != nullptr);
                for (std::uint32_t y = 0; got.alpha && y < H; ++y) {
                    ASSERT_EQ(std::memcmp(got.alpha->GetScanLine(static_cast<std::int32_t>(y)),
                                          ref.alpha->GetScanLine(static_cast<std::int32_t>(y)), W),
                              0)
                        << "alpha row " << y;
                }
            }
        }
    }
    s.SetConvertColorFunction(savedConvert);
    s.SetImageProcThreadsMinSize(savedMin);
    s.SetImageProcMaxThreads(savedMax);
    s.SetUseCMYKProfile(savedProfile);
}

// From now on, in this thread and the threads it starts, the system call nr
// fails with err (when pastStart, only where its fourth argument, a read's
// or a write's place in the file, is past 0): a forked child's way to meet
// a file system that cannot reserve blocks, or a disk that fails a read or
// a write.
bool FailSystemCall(long nr, int err, bool pastStart = false) {
    constexpr std::uint32_t kPlace = offsetof(seccomp_data, args) + 3 * sizeof(std::uint64_t);
    const auto jump = [](std::uint8_t ifZero, std::uint8_t otherwise) {
        const sock_filter test = BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 0, ifZero, otherwise);
        return test;
    };
    sock_filter code[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(nr), 0, 5),
        // Place 0 is 0 in both halves; any place fails when not pastStart.
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, kPlace),
        pastStart ? jump(0, 2) : jump(2, 2),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, kPlace + 4),
        jump(1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (static_cast<std::uint32_t>(err) & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(std::size(code)), code};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// Runs body in a forked child; its exit code, or -1 when a signal ended it.
int InChild(const std::function<int()>& body) {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(body());
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child) return -2;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// An 8-bit CMYK page of noise, uncompressed strips, several blocks of rows
// for each of three workers.
Bytes NoiseCMYKPage() {
    constexpr std::uint32_t W = 97, H = 83, kRows = 5;
    std::uint32_t seed = 99;
    std::vector<Bytes> strips;
    for (std::uint32_t y = 0; y < H; y += kRows) {
        strips.emplace_back(std::min(kRows, H - y) * W * 4);
        for (auto& b : strips.back()) b = static_cast<std::uint8_t>((seed = seed * 1103515245u + 12345u) >> 16);
    }
    return Page(W, H, {{258, {8, 8, 8, 8}}, {259, {1}}, {262, {5}}, {277, {4}}, {278, {kRows}}, {284, {1}}}, strips);
}

// The settings the tests below change, as they were.
struct SavedSettings {
    TIEDirozIzGlobalSettings& s = IEGlobalSettings();
    const TIEConvertColorFunction convert = s.ConvertColorFunction();
    const std::int64_t threadsMin = s.ImageProcThreadsMinSize(), minFileSize = s.DefMinFileSize();
    const std::int32_t threads = s.ImageProcMaxThreads();
    ~SavedSettings() {
        s.SetConvertColorFunction(convert);
        s.SetImageProcThreadsMinSize(threadsMin);
        s.SetImageProcMaxThreads(threads);
        s.SetDefMinFileSize(minFileSize);
    }
};

// Loads file with the RGB page, and the CMYK rows it is made from, in a
// temporary file or in memory as asked.
void LoadHeld(const Bytes& file, bool pageInFile, bool sourceInFile, TIEBitmapOrigin origin, LoadResult& r) {
    IEGlobalSettings().SetDefMinFileSize(sourceInFile ? 0 : -1);
    r.bitmap.SetOrigin(origin);
    r.bitmap.SetMinFileSize(pageInFile ? 0 : std::numeric_limits<IESize>::max());
    TIOParams params;
    Load(file, params, r);
    IEGlobalSettings().SetDefMinFileSize(-1);
}

// Wherever a CMYK page asked for as RGB is held (in memory, in a viewed
// temporary file, in a file without a view, its CMYK rows too), in either
// origin, on one thread or on workers, its bytes are those of the
// row-by-row conversion in memory.
TEST(TIFFReader, CMYKAsRGBSameWhereverThePageIsHeld) {
    SavedSettings saved;
    TIEDirozIzGlobalSettings& s = IEGlobalSettings();
    const Bytes file = NoiseCMYKPage();
    s.SetConvertColorFunction(&RowByRowConverter);
    LoadResult ref;
    LoadHeld(file, false, false, ieboBOTTOMLEFT, ref);
    s.SetConvertColorFunction(&IEConvertColorRow);
    ASSERT_TRUE(ref.ok);
    s.SetImageProcThreadsMinSize(1);
    // Every case, its files viewed or not (then always on one thread).
    const auto every = [&](bool viewed) {
        struct Held {
            const char* name;
            bool page, source;
        };
        for (const Held& h : {Held{"in memory", false, false}, Held{"page in a file", true, false},
                              Held{"source in a file", false, true}, Held{"both in files", true, true}})
            for (const TIEBitmapOrigin origin : {ieboBOTTOMLEFT, ieboTOPLEFT})
                for (const std::int32_t threads : {1, 3}) {
                    SCOPED_TRACE(std::string(h.name) + (viewed ? ", viewed" : ", no view") +
                                 (origin == ieboTOPLEFT ? ", top-left" : ", bottom-left") + ", threads " +
                                 std::to_string(threads));
                    s.SetImageProcMaxThreads(threads);
                    LoadResult got;
                    LoadHeld(file, h.page, h.source, origin, got);
                    ASSERT_TRUE(got.ok) << got.failure.Cause;
                    if (h.page) {
                        ASSERT_EQ(got.bitmap.Location(), ieFile);
                        ASSERT_EQ(got.bitmap.FileViewed(), viewed);
                    }
                    ExpectSameImage(got.bitmap, ref.bitmap, "converted page");
                }
    };
    every(true);
    const int code = InChild([&] {
        if (!FailSystemCall(__NR_fallocate, EOPNOTSUPP)) return 4;
        every(false);
        return ::testing::Test::HasFailure() ? 1 : 0;
    });
    EXPECT_NE(code, 4) << "the child could not refuse reserving blocks";
    EXPECT_EQ(code, 0) << "a page in a file without a view differs or failed (see above)";
}

// A CMYK page whose temporary file fails a read or a write while it is
// turned into RGB fails with that reason, rather than keeping rows that
// were never written: every place failing, which the page's first row
// meets on its own thread, or only the places past the file's first, where
// (in the usual origin) the rows after the first lie, which workers meet.
TEST(TIFFReaderDamage, CMYKAsRGBFailsWithItsTemporaryFile) {
    SavedSettings saved;
    IEGlobalSettings().SetImageProcThreadsMinSize(1);
    const Bytes file = NoiseCMYKPage();
    struct Case {
        const char* name;
        long call;
        int err;
        bool pastStart, pageInFile, sourceInFile;
        const char* reason;
    };
    for (const Case& c :
         {Case{"every write", __NR_pwrite64, ENOSPC, false, true, false, "could not be written"},
          Case{"the later rows' write", __NR_pwrite64, ENOSPC, true, true, false, "could not be written"},
          Case{"every read", __NR_pread64, EIO, false, false, true, "could not be read"},
          Case{"the later rows' read", __NR_pread64, EIO, true, false, true, "could not be read"}})
        for (const std::int32_t threads : {1, 3}) {
            SCOPED_TRACE(std::string(c.name) + ", threads " + std::to_string(threads));
            IEGlobalSettings().SetImageProcMaxThreads(threads);
            const int code = InChild([&] {
                if (!FailSystemCall(c.call, c.err, c.pastStart)) return 4;
                IEGlobalSettings().SetDefMinFileSize(c.sourceInFile ? 0 : -1);
                TIEBitmap page;
                page.SetMinFileSize(c.pageInFile ? 0 : std::numeric_limits<IESize>::max());
                TIEMemStream stream(file.data(), static_cast<IESize>(file.size()));
                TIOParams params;
                TProgressRec progress;
                bool aborted = false;
                progress.Aborting = &aborted;
                std::int32_t pages = 0;
                try {
                    IETIFFReadImage(&page, stream, pages, params, progress, false, nullptr, true, false, false, false);
                } catch (const EIEException& e) {
                    return std::string(e.what()).find(c.reason) != std::string::npos ? 0 : 2;
                }
                return 1;
            });
            EXPECT_NE(code, 4) << "the child could not make the file fail";
            EXPECT_NE(code, 2) << "the page failed for another reason";
            EXPECT_EQ(code, 0) << "the page did not fail";
        }
}

}  // namespace

// Asked to keep 8-bit gray and palette pages as they are, the reader loads
// those two kinds in their own format and every other kind as it would
// anyway; each page shows the colours of its widened load.
TEST(TIFFReader, GrayAndPaletteKeptOnRequestOthersWidened) {
    std::vector<std::uint64_t> map(3 * 256);
    for (std::size_t i = 0; i < 256; ++i) {
        map[i] = (i * 37 % 256) * 257;
        map[256 + i] = (255 - i) * 257;
        map[512 + i] = (i * 11 % 256) * 257;
    }
    struct Case {
        const char* what;
        std::map<std::uint16_t, std::vector<std::uint64_t>> tags;
        std::size_t bytesAPixel;
        TIEPixelFormat kept;
    };
    const std::vector<Case> cases = {
        {"8-bit gray", {{258, {8}}, {262, {1}}}, 1, ie8g},
        {"8-bit gray, white is zero", {{258, {8}}, {262, {0}}}, 1, ie8g},
        {"8-bit palette", {{258, {8}}, {262, {3}}, {320, map}}, 1, ie8p},
        {"16-bit gray", {{258, {16}}, {262, {1}}}, 2, ie24RGB},
        {"gray and alpha", {{258, {8, 8}}, {277, {2}}, {262, {1}}, {338, {2}}}, 2, ie24RGB},
        {"8-bit RGB", {{258, {8, 8, 8}}, {277, {3}}, {262, {2}}}, 3, ie24RGB},
        {"8-bit CMYK", {{258, {8, 8, 8, 8}}, {277, {4}}, {262, {5}}}, 4, ie24RGB},
    };
    for (const Case& c : cases) {
        Bytes strip(c.bytesAPixel * 4 * 3);
        for (std::size_t i = 0; i < strip.size(); ++i) strip[i] = static_cast<std::uint8_t>(i * 21 + 3);
        const Bytes file = HandMade(4, 3, c.tags, strip);
        TIOParams widenedParams, keptParams;
        keptParams.SetTIFF_NativeGrayAndPalette(true);
        LoadResult widened, kept;
        Load(file, widenedParams, widened);
        Load(file, keptParams, kept);
        ASSERT_TRUE(widened.ok && kept.ok) << c.what;
        EXPECT_EQ(widened.bitmap.PixelFormat(), ie24RGB) << c.what;
        EXPECT_EQ(kept.bitmap.PixelFormat(), c.kept) << c.what;
        for (std::int32_t y = 0; y < 3; ++y)
            for (std::int32_t x = 0; x < 4; ++x) {
                const TRGB a = widened.bitmap.GetPixels(x, y), b = kept.bitmap.GetPixels(x, y);
                EXPECT_TRUE(a.r == b.r && a.g == b.g && a.b == b.b) << c.what << " at " << x << "," << y;
            }
    }
}
