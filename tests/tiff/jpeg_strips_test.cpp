// Pages of JPEG strips decode their strips on worker threads: whatever the
// thread count, the pixels, the parameters the JPEG reader sets, the
// progress events, the failure (reason, strip, offset) and the abort flag
// must be those of the strip-by-strip reading on one thread, on whole
// pages, damaged ones and pages stopped from the progress event.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "image/buffer/ieicc.h"
#include "image/buffer/iesettings.h"
#include "image/buffer/iestream.h"
#include "image/io/ioparams.h"
#include "image/formats/tiff/ietiffread.h"
#include "tests/support/minitiff.h"

using namespace ie;
using namespace folio::test;
using Bytes = std::vector<std::uint8_t>;

namespace {

namespace fs = std::filesystem;

struct Outcome {
    bool ok = false, aborted = false, threw = false;
    TIEFailure failure;
    std::vector<std::int32_t> events;
    std::vector<Bytes> rows;
    std::int32_t colorSpace = -1, samples = 0, bits = 0, warnings = 0, warningCode = 0;
    std::vector<std::uint8_t> profile;
};

// Loads page 0 with the thread count; stopAt >= 0 raises the abort flag
// from the progress event once it reports that percentage.
Outcome Load(const Bytes& file, std::int32_t threads, std::int32_t stopAt) {
    TIEDirozIzGlobalSettings& s = IEGlobalSettings();
    s.SetImageProcThreadsMinSize(1);
    s.SetImageProcMaxThreads(threads);
    Outcome o;
    TIEMemStream stream(file.data(), static_cast<IESize>(file.size()));
    TProgressRec progress;
    progress.Aborting = &o.aborted;
    progress.fOnProgress = [&](void*, std::int32_t per) {
        o.events.push_back(per);
        if (stopAt >= 0 && per >= stopAt) o.aborted = true;
    };
    TIOParams params;
    TIEBitmap bitmap;
    std::int32_t pages = 0;
    try {
        o.ok = IETIFFReadImage(&bitmap, stream, pages, params, progress, false, nullptr, true, false, false, false);
    } catch (const EIEException&) {
        o.threw = true;
    }
    o.failure = progress.Failure;
    for (std::int32_t y = 0; y < bitmap.Height(); ++y) {
        const std::uint8_t* r = bitmap.GetScanLine(y);
        o.rows.emplace_back(r, r + bitmap.RowLen());
    }
    o.colorSpace = static_cast<std::int32_t>(params.JPEG_ColorSpace());
    o.samples = params.SamplesPerPixel();
    o.bits = params.BitsPerSample();
    o.warnings = params.JPEG_WarningTot();
    o.warningCode = params.JPEG_WarningCode();
    if (params.HasInputICCProfile()) o.profile.assign(params.InputICCProfile().Raw().begin(), params.InputICCProfile().Raw().end());
    return o;
}

void ExpectSame(const Outcome& ref, const Outcome& got) {
    EXPECT_EQ(got.ok, ref.ok);
    EXPECT_EQ(got.aborted, ref.aborted);
    EXPECT_EQ(got.threw, ref.threw);
    EXPECT_EQ(got.failure.Cause, ref.failure.Cause);
    EXPECT_EQ(got.failure.Offset, ref.failure.Offset);
    EXPECT_EQ(got.failure.Block, ref.failure.Block);
    EXPECT_EQ(got.failure.BlockKind, ref.failure.BlockKind);
    EXPECT_EQ(got.events, ref.events);
    EXPECT_EQ(got.colorSpace, ref.colorSpace);
    EXPECT_EQ(got.samples, ref.samples);
    EXPECT_EQ(got.bits, ref.bits);
    EXPECT_EQ(got.warnings, ref.warnings);
    EXPECT_EQ(got.warningCode, ref.warningCode);
    EXPECT_EQ(got.profile, ref.profile);
    ASSERT_EQ(got.rows.size(), ref.rows.size());
    for (std::size_t y = 0; y < ref.rows.size(); ++y) ASSERT_EQ(got.rows[y], ref.rows[y]) << "row " << y;
}

std::uint32_t Le32(const Bytes& b, std::size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// Where strip i's offset is stored and where its data lie, in a classic
// little-endian file whose strip fields are arrays of SHORT or LONG.
struct StripPlace {
    std::size_t offsetField = 0, data = 0, countField = 0, count = 0;
    bool shortCount = false;
};
StripPlace FindStrip(const Bytes& f, std::size_t i) {
    const std::size_t ifd = Le32(f, 4);
    const std::size_t n = f[ifd] | f[ifd + 1] << 8;
    StripPlace p;
    for (std::size_t e = 0; e < n; ++e) {
        const std::size_t at = ifd + 2 + 12 * e;
        const std::uint16_t tag = static_cast<std::uint16_t>(f[at] | f[at + 1] << 8);
        if (tag != 273 && tag != 279) continue;
        const bool shortValues = f[at + 2] == 3;
        const std::size_t field = Le32(f, at + 8) + (shortValues ? 2 : 4) * i;
        const std::size_t value = shortValues ? (f[field] | f[field + 1] << 8) : Le32(f, field);
        if (tag == 273) {
            EXPECT_FALSE(shortValues);
            p.offsetField = field, p.data = value;
        } else {
            p.countField = field, p.count = value, p.shortCount = shortValues;
        }
    }
    return p;
}

// Strip i moved to the end of the file with an ICC profile chunk after its
// start of image, which the JPEG reader puts into the page's parameters.
void GiveStripAProfile(Bytes& f, std::size_t i) {
    const StripPlace p = FindStrip(f, i);
    TIEICC icc;
    icc.Assign_sRGBProfile();
    const std::span<const std::uint8_t> profile = icc.Raw();
    Bytes strip(f.begin() + static_cast<std::ptrdiff_t>(p.data), f.begin() + static_cast<std::ptrdiff_t>(p.data + p.count));
    Bytes app2 = {0xFF, 0xE2, 0, 0, 'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0, 1, 1};
    app2.insert(app2.end(), profile.begin(), profile.end());
    const std::size_t len = app2.size() - 2;
    app2[2] = static_cast<std::uint8_t>(len >> 8), app2[3] = static_cast<std::uint8_t>(len);
    strip.insert(strip.begin() + 2, app2.begin(), app2.end());
    const std::size_t at = f.size();
    f.insert(f.end(), strip.begin(), strip.end());
    for (int k = 0; k < 4; ++k) f[p.offsetField + k] = static_cast<std::uint8_t>(at >> (8 * k));
    for (int k = 0; k < (p.shortCount ? 2 : 4); ++k) f[p.countField + k] = static_cast<std::uint8_t>(strip.size() >> (8 * k));
}

// The thread settings put back, and workers started whatever the load
// average says while the test runs.
class SettingsKeeper {
public:
    SettingsKeeper() : fMin(IEGlobalSettings().ImageProcThreadsMinSize()), fMax(IEGlobalSettings().ImageProcMaxThreads()) {
        IETIFFStripThreadsIgnoreLoad(true);
    }
    ~SettingsKeeper() {
        IETIFFStripThreadsIgnoreLoad(false);
        IEGlobalSettings().SetImageProcThreadsMinSize(fMin);
        IEGlobalSettings().SetImageProcMaxThreads(fMax);
    }

private:
    std::int64_t fMin;
    std::int32_t fMax;
};

TEST(TIFFJPEGStrips, ThreadsGiveTheOneThreadReading) {
    SettingsKeeper keep;
    char made[] = "/tmp/jpegstripsXXXXXX";
    const std::string dir = mkdtemp(made);
    const std::unique_ptr<const std::string, void (*)(const std::string*)> removed(
        &dir, [](const std::string* d) { fs::remove_all(*d); });
    ASSERT_EQ(std::system(("cd " + dir +
                           " && convert -seed 9 -size 301x403 plasma:fractal -depth 8 -compress none in.tif"
                           " && tiffcp -c jpeg:90 -r 16 in.tif ycbcr.tif && tiffcp -c jpeg:r:90 -r 16 in.tif rgb.tif"
                           " && convert in.tif -colorspace gray -compress none g.tif && tiffcp -c jpeg:90 -r 16 g.tif"
                           " gray.tif >/dev/null 2>&1")
                              .c_str()),
              0);
    struct Damage {
        const char* what;
        void (*apply)(Bytes& f);
        bool loads;
    };
    const Damage damages[] = {
        {"whole", [](Bytes&) {}, true},
        // A strip whose data start nowhere near a JPEG stream.
        {"no start of image", [](Bytes& f) { std::memset(&f[FindStrip(f, 11).data], 0, 200); }, false},
        // Entropy data ending early at an end-of-image marker: the decoder
        // only warns and fills the rows with gray, which are not the file's.
        {"cut scan", [](Bytes& f) {
             const StripPlace p = FindStrip(f, 5);
             f[p.data + p.count / 2] = 0xFF, f[p.data + p.count / 2 + 1] = 0xD9;
         },
         false},
        // A frame header that does not fit the strip.
        {"bad frame", [](Bytes& f) {
             const StripPlace p = FindStrip(f, 17);
             for (std::size_t k = p.data; k + 1 < p.data + p.count; ++k)
                 if (f[k] == 0xFF && f[k + 1] == 0xC0) {
                     f[k + 5] = 0, f[k + 6] = 0;  // zero height
                     break;
                 }
         },
         false},
        // A strip carrying a profile, which the page takes.
        {"profile in a strip", [](Bytes& f) { GiveStripAProfile(f, 7); }, true},
        {"strip outside the file", [](Bytes& f) {
             const StripPlace p = FindStrip(f, 20);
             f[p.offsetField + 3] = 0x7F;
         },
         false},
    };
    const std::int64_t onWorkersBefore = IETIFFStripsDecodedOnWorkers();
    for (const char* name : {"ycbcr", "rgb", "gray"}) {
        const Bytes whole = ReadFileBytes(dir + "/" + name + ".tif");
        for (const Damage& d : damages) {
            Bytes file = whole;
            d.apply(file);
            for (const std::int32_t stopAt : {-1, 40}) {
                SCOPED_TRACE(std::string(name) + ", " + d.what + (stopAt >= 0 ? ", stopped" : ""));
                const Outcome ref = Load(file, 1, stopAt);
                EXPECT_EQ(ref.ok, d.loads && stopAt < 0);
                if (std::string(d.what) == "profile in a strip" && stopAt < 0) {
                    EXPECT_FALSE(ref.profile.empty());
                }
                for (const std::int32_t threads : {2, 4, 7}) {
                    SCOPED_TRACE("threads " + std::to_string(threads));
                    ExpectSame(ref, Load(file, threads, stopAt));
                }
            }
        }
    }
    EXPECT_GT(IETIFFStripsDecodedOnWorkers(), onWorkersBefore) << "the strips were all decoded on the test's thread";
}

}  // namespace
