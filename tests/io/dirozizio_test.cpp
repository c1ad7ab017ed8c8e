// The I/O object: which buffer and parameter set it works on, how it
// follows an attached view, and the frame of every load (events, outcome,
// retry by content, what a failure leaves behind), with a stand-in JPEG
// coder installed where the codec bridge will be.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "image/buffer/iebitmap.h"
#include "image/buffer/iesettings.h"
#include "image/buffer/ietbitmap.h"
#include "image/formats/bridges/iecodecservices.h"
#include "image/io/iedirozizio.h"
#include "image/formats/tiff/ietiffformat.h"
#include "image/io/iefileformats.h"
#include "image/io/ieviewhost.h"
#include "image/io/ioparams.h"
#include "tests/io/io_test_env.h"
#include "tests/support/minitiff.h"

using namespace ie;
using folio::test::TCodecPresence;

namespace {

// ---- a view stand-in

class FakeView : public TIEIOViewHost {
public:
    FakeView() { layers.push_back(std::make_unique<TIEBitmap>()); }
    // Tells the bitmap listeners with true that the bitmap goes away, then the watching I/O
    // objects. This runs before the members are destroyed, so the layers still exist during the
    // calls. Both loops walk the live containers, so a listener must not unregister from inside
    // them.
    ~FakeView() override {
        for (auto& [h, cb] : callbacks) cb(true);
        for (TDirozIzIO* io : watchers) io->Notification(this, opRemove);
    }

    // An index past the last layer gives null instead of an error, which is how a test makes a
    // view without a current image.
    TIEBitmap* IEBitmap() override { return current < static_cast<int>(layers.size()) ? layers[current].get() : nullptr; }
    TBitmap* Bitmap() override { return nullptr; }
    bool IEBitmapValid(std::int32_t) override { return IEBitmap() != nullptr; }
    bool AsyncLoading() override { return false; }
    void WaitForImageReady() override {}
    void SetLayersCurrent(std::int32_t layer) override {
        current = layer;
        Changed();
    }
    std::int32_t LayersCount() override { return static_cast<std::int32_t>(layers.size()); }
    void SetModified(bool m) override { modified = m; }
    void UpdateFromIO() override { ++updates; }
    void ImageChange(std::int32_t) override { ++imageChanges; }
    TColor Background() override { return background; }
    void SetBackground(TColor c) override { background = c; }
    bool HasParent() override { return true; }
    void DoImageLoaded(TDirozIzIO*) override { ++loadedEvents; }
    void* RegisterBitmapChangeEvent(TBitmapChangeEvent cb) override {
        // Handles count up from 1 and point at nothing. Null is never given out, so it stays free
        // to mean that nothing is registered.
        void* h = reinterpret_cast<void*>(++nextHandle);
        callbacks[h] = std::move(cb);
        return h;
    }
    void RemoveBitmapChangeEvent(void* h) override { callbacks.erase(h); }
    void FreeNotification(TDirozIzIO* io) override { watchers.push_back(io); }
    void RemoveFreeNotification(TDirozIzIO* io) override { std::erase(watchers, io); }

    // The view replaces the image of its current layer.
    void ReplaceImage() {
        // The old bitmap is freed before the listeners hear of it. A listener has to fetch the new
        // pointer and must not touch the one it kept.
        layers[current] = std::make_unique<TIEBitmap>();
        Changed();
    }
    void Changed() {
        // Walks a copy, so a callback may add or remove listeners without upsetting the loop.
        auto copy = callbacks;
        for (auto& [h, cb] : copy) cb(false);
    }

    std::vector<std::unique_ptr<TIEBitmap>> layers;
    int current = 0;
    // Starts as true, so that a test which expects false proves that the load cleared it.
    bool modified = true;
    int updates = 0, imageChanges = 0, loadedEvents = 0;
    TColor background = 0x123456;
    std::map<void*, TBitmapChangeEvent> callbacks;
    std::vector<TDirozIzIO*> watchers;
    std::intptr_t nextHandle = 0;
};

// ---- a JPEG coder stand-in: "FF D8 FF" then width, height, dpi, a fill value,
// a fail flag; reads to the end-of-image marker like a real decoder.

int gJpegReads = 0;

// Failure is reported through progress.Abort(), not by an exception; the height is returned as the
// number of rows.
std::int32_t FakeReadJpeg(TIEStream& s, TIEStream*, TIEBitmap* bmp, TIOParams& p, TProgressRec& progress, bool, bool,
                          std::int32_t, bool) {
    ++gJpegReads;
    // The length ends at the end-of-image marker, so bytes behind the picture stay unread in the
    // stream.
    const IESize length = IEJpegStreamLength(s);
    std::vector<std::uint8_t> b(static_cast<std::size_t>(std::max<IESize>(length, 0)));
    s.Read(b.data(), length);
    if (b.size() < 10 || b[0] != 0xFF || b[1] != 0xD8 || b[2] != 0xFF) {
        progress.Abort();
        return 0;
    }
    bmp->Allocate(b[3], b[4], ie24RGB);
    for (int y = 0; y < bmp->Height(); ++y) std::memset(bmp->GetScanLine(y), b[6], static_cast<std::size_t>(b[3]) * 3);
    p.SetWidth(b[3]);
    p.SetHeight(b[4]);
    p.SetDpiX(b[5]);
    p.SetDpiY(b[5]);
    // One report half-way; the closing 100 that the tests expect has to come from the load around
    // this coder.
    if (progress.fOnProgress) progress.fOnProgress(progress.Sender, 50);
    if (b[7]) progress.Abort();  // fails half-way, the image allocated
    return b[4];
}

// Ten bytes, the fewest that FakeReadJpeg accepts. Each number is cut to one byte, so sizes and
// resolutions above 255 cannot be expressed.
std::vector<std::uint8_t> FakeJpeg(int w, int h, int dpi, int fill, bool fail = false) {
    return {0xFF, 0xD8, 0xFF, static_cast<std::uint8_t>(w), static_cast<std::uint8_t>(h), static_cast<std::uint8_t>(dpi),
            static_cast<std::uint8_t>(fill), static_cast<std::uint8_t>(fail), 0xFF, 0xD9};
}

// The bridge table is shared by the whole process: the fake coder is in it for the lifetime of
// this object, and null is put back afterwards.
class TFakeJpegCoder {
public:
    TFakeJpegCoder() {
        IECodecBridges().ReadJpegStream = &FakeReadJpeg;
        gJpegReads = 0;
    }
    ~TFakeJpegCoder() { IECodecBridges().ReadJpegStream = nullptr; }
};

// Counts the events of one object.
struct Events {
    // The handlers keep a pointer to this object, so it must stay in place and alive for as long
    // as the I/O object can fire events. A finish without any progress before it leaves -1.
    explicit Events(TDirozIzIO& io) {
        io.SetOnProgress([this](void*, std::int32_t per) { progress.push_back(per); });
        io.SetOnFinishWork([this](void*) {
            ++finished;
            lastProgressAtFinish = progress.empty() ? -1 : progress.back();
        });
    }
    std::vector<std::int32_t> progress;
    int finished = 0;
    int lastProgressAtFinish = -1;
};

// A fixture object is made for each test, so each starts with the coder installed, a read count of
// zero and a directory to write in.
class IOLoad : public ::testing::Test {
protected:
    std::string Write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        const std::string f = dir.File(name);
        folio::test::WriteFileBytes(f, bytes);
        return f;
    }
    TCodecPresence presence{true, false};
    TFakeJpegCoder coder;
    folio::test::TTempDir dir;
};

}  // namespace

TEST(IOObject, ParamsAreTheBuffersOwnWhenItCarriesThem) {
    TDirozIzIO io;
    TIOParams& own = io.Params();
    EXPECT_EQ(own.DirozIzIO(), &io);
    TIEBitmap bmp;
    io.SetAttachedIEBitmap(&bmp);
    // A bitmap that carries no parameters leaves the I/O object's own set in use.
    EXPECT_EQ(&io.Params(), &own);
    auto* carried = new TIOParams(&bmp);
    // The pointer comes with its own delete function: the bitmap takes it over, and the test never
    // frees it.
    bmp.AttachParams(carried, [](TIOParams* p) { delete p; });
    EXPECT_EQ(&io.Params(), carried);
    // The setter reaches whichever set is current at the time of the call, so values given earlier
    // to the other set do not follow.
    io.SetNativePixelFormat(true);
    EXPECT_TRUE(carried->NativePixelFormat());
    EXPECT_FALSE(own.NativePixelFormat());
    TIOParams* out = nullptr;
    io.GetParamsEx(out);
    EXPECT_EQ(out, carried);
}

TEST(IOObject, FollowsTheAttachedViewAndSurvivesIt) {
    // Declared outside the block so that it outlives the view, the case under test.
    TDirozIzIO io;
    {
        FakeView view;
        io.SetAttachedDirozIz(&view);
        EXPECT_EQ(io.IEBitmap(), view.layers[0].get());
        view.ReplaceImage();
        // The first pointer is dangling by now, so the object must have followed the change
        // callback.
        EXPECT_EQ(io.IEBitmap(), view.layers[0].get());
        // Background belongs to the view; loads change it only when allowed.
        EXPECT_EQ(io.Background(), 0x123456);
        io.SetBackground(0x111111);
        EXPECT_EQ(view.background, 0x123456);
        io.SetChangeBackground(true);
        io.SetBackground(0x111111);
        EXPECT_EQ(view.background, 0x111111);
    }
    // The view and its buffers are gone: the object works on a buffer of
    // its own instead of the freed one.
    EXPECT_EQ(io.AttachedDirozIz(), nullptr);
    ASSERT_NE(io.IEBitmap(), nullptr);
    // Reads from the buffer itself, so a pointer into the destroyed view would show here under a
    // sanitizer.
    EXPECT_TRUE(io.IEBitmap()->IsEmpty());
    io.EnsureBitmap();
}

TEST(IOObject, EmptyCurrentLayerFallsBackToLayerZeroOrFails) {
    FakeView view;
    view.layers.push_back(std::make_unique<TIEBitmap>());
    // Beyond the two layers, so the view has no current bitmap; EnsureBitmap then selects layer 0
    // and works on that one.
    view.current = 5;
    TDirozIzIO io;
    io.SetAttachedDirozIz(&view);
    io.EnsureBitmap();
    EXPECT_EQ(view.current, 0);
    EXPECT_EQ(io.IEBitmap(), view.layers[0].get());
    // Emptying the vector directly fires no callback, so EnsureBitmap has to ask the view again
    // instead of relying on the pointer it got last.
    view.layers.clear();
    try {
        io.EnsureBitmap();
        FAIL() << "no exception";
    } catch (const EIEException& e) {
        EXPECT_STREQ(e.what(), "Active layer does not contain bitmap");
    }
    io.SetAttachedDirozIz(nullptr);
}

TEST(IOObject, DetachingFromABufferAndReattaching) {
    TIEBitmap mine(3, 2, ie8g);
    auto io = TDirozIzIO::CreateFromBitmap(&mine);
    EXPECT_EQ(io->IEBitmap(), &mine);
    // Null detaches without putting an own buffer in its place, unlike the loss of a view, so
    // EnsureBitmap has nothing to work on and raises.
    io->SetIEBitmap(nullptr);
    EXPECT_THROW(io->EnsureBitmap(), EIEException);
    io->SetAttachedIEBitmap(&mine);
    io->EnsureBitmap();
    EXPECT_EQ(mine.Width(), 3);  // a caller's buffer is never freed
    TBitmap platform;
    platform.SetSize(4, 4);
    auto io2 = TDirozIzIO::CreateFromBitmap(&platform);
    EXPECT_EQ(io2->AttachedBitmap(), &platform);
    EXPECT_EQ(platform.PixelFormat(), pf24bit);
    EXPECT_EQ(io2->IEBitmap()->Width(), 4);
}

TEST_F(IOLoad, FinishFiresOnceAfterProgressReachesHundred) {
    TDirozIzIO io;
    Events ev(io);
    const auto f = Write("a.jpg", FakeJpeg(4, 3, 96, 200));
    EXPECT_TRUE(io.LoadFromFile(f, false));
    EXPECT_FALSE(io.Aborting());
    EXPECT_EQ(ev.finished, 1);
    EXPECT_EQ(ev.lastProgressAtFinish, 100);
    // The coder reports 50 and the load adds 100 itself, before the finish event.
    EXPECT_EQ(ev.progress, (std::vector<std::int32_t>{50, 100}));
    EXPECT_EQ(io.IEBitmap()->Width(), 4);
    EXPECT_EQ(io.Params().FileType(), ftJPEG);
    EXPECT_EQ(io.Params().FileName(), f);
    EXPECT_EQ(io.Params().DpiX(), 96);
    EXPECT_FALSE(io.IEBitmap()->Modified());
}

TEST_F(IOLoad, ViewIsRefreshedAndToldOnce) {
    FakeView view;
    TDirozIzIO io;
    io.SetAttachedDirozIz(&view);
    EXPECT_TRUE(io.LoadFromFile(Write("a.jpg", FakeJpeg(4, 3, 96, 200)), false));
    EXPECT_EQ(view.layers[0]->Width(), 4);
    // One load, one call of each kind: the steps inside it, such as allocating the image and
    // setting the parameters, must not reach the view one by one.
    EXPECT_EQ(view.updates, 1);
    EXPECT_EQ(view.imageChanges, 1);
    EXPECT_EQ(view.loadedEvents, 1);
    EXPECT_FALSE(view.modified);
    io.SetAttachedDirozIz(nullptr);
}

TEST_F(IOLoad, WrongExtensionIsRetriedByContentOnlyWhenAsked) {
    const auto f = Write("really-a-jpeg.tif", FakeJpeg(5, 2, 72, 9));
    TDirozIzIO io;
    Events ev(io);
    // The extension picks the TIFF reader, which fails without the JPEG coder being called. With
    // false as the second argument that result is final.
    EXPECT_FALSE(io.LoadFromFile(f, false));
    EXPECT_TRUE(io.Aborting());
    EXPECT_EQ(gJpegReads, 0);
    EXPECT_EQ(ev.finished, 1);
    // The TIFF attempt fails again, then the content is examined and the JPEG coder gets its turn.
    // The abort state of the first attempt must not leak into the second.
    EXPECT_TRUE(io.LoadFromFile(f, true));
    EXPECT_EQ(gJpegReads, 1);
    EXPECT_EQ(io.Params().FileType(), ftJPEG);
    EXPECT_EQ(io.IEBitmap()->Width(), 5);
    // One finish per attempt: the TIFF one and the JPEG one.
    EXPECT_EQ(ev.finished, 3);
}

TEST_F(IOLoad, NoExtensionLetsTheContentDecide) {
    const auto f = Write("noext", FakeJpeg(5, 2, 72, 9));
    TDirozIzIO io;
    Events ev(io);
    EXPECT_FALSE(io.LoadFromFile(f, false));
    // There is no reader to try, yet the caller still gets its finish event.
    EXPECT_EQ(ev.finished, 1);
    EXPECT_TRUE(io.LoadFromFile(f, true));
    // One more and not two: with no extension there is no failed attempt before the one chosen by
    // content.
    EXPECT_EQ(ev.finished, 2);
    const auto junk = Write("junk", std::vector<std::uint8_t>(64, 'x'));
    EXPECT_FALSE(io.LoadFromFile(junk, true));
    EXPECT_EQ(ev.finished, 3);
    EXPECT_TRUE(io.Aborting());
}

TEST_F(IOLoad, MissingFileRaisesAfterClosingStepsAndKeepsTheImage) {
    TDirozIzIO io;
    ASSERT_TRUE(io.LoadFromFile(Write("a.jpg", FakeJpeg(4, 3, 96, 200)), false));
    // Attached after the first load, so that the counts belong to the failing one alone.
    Events ev(io);
    // The exception passes through to the caller even with the retry allowed, as there is no
    // content to examine. The finish event and the abort state are still set on the way out.
    EXPECT_THROW(io.LoadFromFile(dir.File("missing.jpg"), true), EFOpenError);
    EXPECT_TRUE(io.Aborting());
    EXPECT_EQ(ev.finished, 1);
    // Nothing was decoded, so the earlier image stays; a decode that fails half-way empties it
    // instead.
    EXPECT_EQ(io.IEBitmap()->Width(), 4);
}

TEST_F(IOLoad, FailedDecodeLeavesNoPartialImage) {
    TDirozIzIO io;
    Events ev(io);
    // The fail flag makes the coder abort after it has allocated and filled 6 by 6 pixels, which
    // the load must then throw away.
    EXPECT_FALSE(io.LoadFromFile(Write("bad.jpg", FakeJpeg(6, 6, 96, 1, true)), false));
    EXPECT_TRUE(io.Aborting());
    EXPECT_TRUE(io.IEBitmap()->IsEmpty());
    EXPECT_EQ(ev.finished, 1);
}

TEST_F(IOLoad, MissingCoderRaisesTheLibraryError) {
    // Takes out the coder that the fixture installed. Nothing has to be put back, since the
    // fixture's cleanup leaves null as well.
    IECodecBridges().ReadJpegStream = nullptr;
    TDirozIzIO io;
    Events ev(io);
    try {
        io.LoadFromFileJpeg(Write("a.jpg", FakeJpeg(4, 3, 96, 1)));
        FAIL() << "no exception";
    } catch (const EIEException& e) {
        EXPECT_EQ(std::string(e.what()), "A required library file (zoderaza64.dll or vivaz64.dll) was not found, "
                                         "or is outdated (Version expected: 5.3.0.0)");
    }
    // The finish event has fired although the call ended in an exception.
    EXPECT_EQ(ev.finished, 1);
}

TEST_F(IOLoad, ResolutionBelowTwoTakesTheDefaults) {
    TDirozIzIO io;
    EXPECT_TRUE(io.LoadFromFile(Write("a.jpg", FakeJpeg(4, 3, 1, 1)), false));
    // A resolution of 1 counts as unknown and is replaced on both axes, while 2, the lowest value
    // kept, passes unchanged below.
    EXPECT_EQ(io.Params().DpiX(), 300);
    EXPECT_EQ(io.Params().DpiY(), 300);
    EXPECT_TRUE(io.LoadFromFile(Write("b.jpg", FakeJpeg(4, 3, 2, 1)), false));
    EXPECT_EQ(io.Params().DpiX(), 2);
}

TEST_F(IOLoad, FastPathOnlyAtFullScale) {
    TDirozIzIO io;
    io.SetWicFastLoading(true);
    const auto f = Write("a.jpg", FakeJpeg(4, 3, 96, 1));
    // At half size the fast path is passed over although it is switched on, so the ordinary coder
    // does the work and the read count becomes 1.
    io.Params().SetJPEG_Scale(ioJPEG_HALF);
    EXPECT_TRUE(io.LoadFromFile(f, false));
    EXPECT_EQ(gJpegReads, 1);
    // With the imaging component switched off it decodes nothing: the load
    // fails and keeps the image held before; into an empty image that is
    // its loading error.
    auto& settings = IEGlobalSettings();
    // The setting is global, so it is saved here and put back at the end for the tests that
    // follow.
    const TIEWICAvailableFunc wic = settings.WICAvailableFunc();
    settings.SetWICAvailableFunc(nullptr);
    io.Params().SetJPEG_Scale(ioJPEG_FULLSIZE);
    const std::int32_t width = io.IEBitmap()->Width();
    Events ev(io);
    EXPECT_FALSE(io.LoadFromFile(f, false));
    // Still 1: a failing fast path does not fall back on the ordinary coder.
    EXPECT_EQ(gJpegReads, 1);
    EXPECT_EQ(ev.finished, 1);
    EXPECT_EQ(io.IEBitmap()->Width(), width);
    io.IEBitmap()->FreeImage(true);
    EXPECT_THROW(io.LoadFromFile(f, false), EIEException);
    EXPECT_TRUE(io.IEBitmap()->IsEmpty());
    settings.SetWICAvailableFunc(wic);
}

TEST_F(IOLoad, StreamHeaderIsSkippedAndTheStreamLeftAfterItsData) {
    // A 12-byte header: four letters, four zero bytes and the data length 20, lowest byte first.
    std::vector<std::uint8_t> b = {'J', 'F', 'I', 'F', 0, 0, 0, 0, 20, 0, 0, 0};
    auto jpeg = FakeJpeg(3, 3, 50, 7);
    b.insert(b.end(), jpeg.begin(), jpeg.end());
    // The picture takes 10 of the 20 bytes announced, and 5 more follow that belong to someone
    // else.
    b.resize(12 + 20 + 5, 0xEE);
    TIEMemStream s(b.data(), static_cast<IESize>(b.size()));
    TDirozIzIO io;
    // Detection looks past the header and must leave the position alone, as the load after it
    // starts from the same place.
    EXPECT_EQ(IEDetectStreamFormat(s), ftJPEG);
    EXPECT_TRUE(io.LoadFromStream(s, 0));
    // 12 + 20 = 32: the length in the header decides, not the end of the picture at 22.
    EXPECT_EQ(s.Position(), 32);
    EXPECT_EQ(io.IEBitmap()->Width(), 3);
    // A TIFF stream load expecting a header that is not there reads nothing.
    io.SetStreamHeaders(true);
    s.Seek(0, soBeginning);
    // The stream begins with the header of a JPEG, which does not count as a TIFF one.
    EXPECT_EQ(LoadFromStreamTIFF(io, s), -1);
    EXPECT_TRUE(io.Aborting());
}

TEST_F(IOLoad, StreamsAndBuffersWithoutAFormat) {
    TDirozIzIO io;
    Events ev(io);
    std::vector<std::uint8_t> junk(40, 'x');
    TIEMemStream s(junk.data(), static_cast<IESize>(junk.size()));
    EXPECT_FALSE(io.LoadFromStream(s, 0));
    EXPECT_TRUE(io.Aborting());
    // No format was found, so no load began and no finish event is sent; a file without a known
    // format does send one.
    EXPECT_EQ(ev.finished, 0);
    // Cleared by hand, so that the next check shows what the call with a null pointer sets.
    io.SetAborting(false);
    io.LoadFromBuffer(nullptr, 10, ftJPEG);
    EXPECT_TRUE(io.Aborting());
    const auto jpeg = FakeJpeg(2, 2, 100, 3);
    // A format of 0 asks for detection by content, for a buffer just as for a stream.
    io.LoadFromBuffer(jpeg.data(), static_cast<IESize>(jpeg.size()), 0);
    EXPECT_FALSE(io.Aborting());
    EXPECT_EQ(io.IEBitmap()->Width(), 2);
    // Formats this program does not read fail without reading.
    EXPECT_FALSE(io.LoadFromFile(Write("a.gif", {'G', 'I', 'F', '8', '9', 'a'}), false));
    EXPECT_TRUE(io.Aborting());
    EXPECT_FALSE(io.LoadFromFile(Write("a.pdf", {'%', 'P', 'D', 'F'}), ftPDF));
}

TEST_F(IOLoad, SquarePixelsFromUnequalResolutions) {
    struct Case {
        // The width and the horizontal resolution are kept and the height becomes 500 * dpiX /
        // dpiY: 500 * 200 / 100 = 1000 in the first case, 500 * 100 / 200 = 250 in the second.
        int dpiX, dpiY, w, h, dpi;
    } cases[] = {{200, 100, 1000, 1000, 200}, {100, 200, 1000, 250, 100}};
    for (const auto& c : cases) {
        TDirozIzIO io;
        io.SetAutoAdjustDPI(true);
        TIEBitmap* b = io.IEBitmap();
        b->Allocate(1000, 500, ie8g);
        for (int y = 0; y < 500; ++y)
            for (int x = 0; x < 1000; ++x) b->GetScanLine(y)[x] = static_cast<std::uint8_t>(x + y);
        // The pixels were put in without a load, so the parameters have to be set to match them.
        io.Params().SetWidth(1000);
        io.Params().SetHeight(500);
        io.Params().SetDpiX(c.dpiX);
        io.Params().SetDpiY(c.dpiY);
        io.AdjustToSquarePixels();
        EXPECT_EQ(b->Width(), c.w);
        EXPECT_EQ(b->Height(), c.h);
        EXPECT_EQ(io.Params().DpiX(), c.dpi);
        EXPECT_EQ(io.Params().DpiY(), c.dpi);
        EXPECT_EQ(b->PixelFormat(), ie8g);
        // Nearest pixel: destination row y shows source row y * 500 / h.
        const int y = c.h - 1;
        // In the first case y is 999 and 999 * 500 / 1000 = 499; with 7 for the column that makes
        // 506, stored in a byte as 250.
        EXPECT_EQ(b->GetScanLine(y)[7], static_cast<std::uint8_t>(7 * 1000 / c.w + y * 500 / c.h));
    }
}

namespace {

// An 8-bit gray page of w x h whose pixels are value + x + y.
folio::test::MiniTiffPage GrayPage(int w, int h, int value) {
    folio::test::MiniTiffPage p;
    p.tags[256] = {static_cast<std::uint64_t>(w)};
    p.tags[257] = {static_cast<std::uint64_t>(h)};
    p.tags[258] = {8};
    p.tags[259] = {1};
    p.tags[262] = {1};
    p.tags[277] = {1};
    // The rows per strip equal the height, so one strip holds the whole page.
    p.tags[278] = {static_cast<std::uint64_t>(h)};
    std::vector<std::uint8_t> strip;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) strip.push_back(static_cast<std::uint8_t>(value + x + y));
    p.strips = {strip};
    return p;
}

// A one-strip gray TIFF whose offsets count from base, as a stream save
// with headers writes them.
std::vector<std::uint8_t> GrayTiffAt(std::uint32_t base, int w, int h, int value) {
    std::vector<std::uint8_t> b = {'I', 'I', 42, 0};
    auto put = [&](std::uint32_t v, int n) {
        for (int i = 0; i < n; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    const auto count = static_cast<std::uint32_t>(w * h);
    // The position of the directory, behind the pixels: 3 x 2 pixels at base 12 give 12 + 8 + 6 =
    // 26. An odd pixel count gets a pad byte so that the directory starts at an even offset.
    put(base + 8 + count + (count & 1), 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) b.push_back(static_cast<std::uint8_t>(value + x + y));
    if (count & 1) b.push_back(0);
    const std::uint32_t tags[][3] = {{256, 3, static_cast<std::uint32_t>(w)}, {257, 3, static_cast<std::uint32_t>(h)},
                                     {258, 3, 8}, {262, 3, 1}, {273, 4, base + 8}, {277, 3, 1},
                                     {278, 3, static_cast<std::uint32_t>(h)}, {279, 4, count}};
    // The entry count has to match the rows of the table above, which stay in ascending tag order
    // as TIFF requires.
    put(8, 2);
    for (const auto& t : tags) {
        put(t[0], 2);
        put(t[1], 2);
        put(1, 4);
        // Four bytes even for a 16-bit value: with the low byte first, the value stands in the
        // half that a reader takes.
        put(t[2], 4);
    }
    put(0, 4);
    return b;
}

}  // namespace

TEST_F(IOLoad, TIFFPagesBySelectedIndex) {
    const std::string f = dir.File("two.tif");
    folio::test::WriteMiniTiff(f, {GrayPage(5, 3, 10), GrayPage(4, 6, 100)});
    TDirozIzIO io;
    Events ev(io);
    // The index counts from 0, so this is the second page, 4 by 6 pixels.
    io.Params().SetImageIndex(1);
    io.Params().SetNativePixelFormat(true);
    // The result is the number of pages in the file, not the number of pages read.
    EXPECT_EQ(LoadFromFileTIFF(io, f), 2);
    EXPECT_EQ(ev.finished, 1);
    TIEBitmap* b = io.IEBitmap();
    ASSERT_EQ(b->Width(), 4);
    ASSERT_EQ(b->Height(), 6);
    // 100 + 3 + 5 = 108, which only the second page has at that place.
    EXPECT_EQ(b->GetScanLine(5)[3], 108);
    EXPECT_EQ(io.Params().FileType(), ftTIFF);
    EXPECT_EQ(io.Params().DpiX(), 300);
    // The same page through the name dispatcher, with a wrong extension.
    const std::string named = dir.File("two.jpg");
    std::filesystem::copy_file(f, named);
    // Emptied first, so the width checked below must come from the new load. The page index is
    // still 1, and the retry by content has to respect it.
    io.IEBitmap()->Clear();
    EXPECT_TRUE(io.LoadFromFile(named, true));
    EXPECT_EQ(io.IEBitmap()->Width(), 4);
}

TEST_F(IOLoad, CutTIFFFailsWithoutPartialImage) {
    const std::string f = dir.File("cut.tif");
    auto bytes = GrayTiffAt(0, 40, 30, 0);
    // The file ends inside the strip; the directory after it is lost.
    TDirozIzIO io;
    // An image is held before the bad load, so finding it empty afterwards shows that the failure
    // cleared it.
    ASSERT_TRUE(io.LoadFromFile(Write("ok.jpg", FakeJpeg(4, 3, 96, 200)), false));
    Events ev(io);
    // The header points to a directory at 8 + 1200 = 1208, far behind the 108 bytes that remain.
    bytes.resize(8 + 100);
    folio::test::WriteFileBytes(f, bytes);
    EXPECT_EQ(LoadFromFileTIFF(io, f), -1);
    EXPECT_TRUE(io.Aborting());
    EXPECT_TRUE(io.IEBitmap()->IsEmpty());
    EXPECT_EQ(ev.finished, 1);
}

TEST_F(IOLoad, TIFFStreamsWithHeadersBackToBack) {
    std::vector<std::uint8_t> all;
    std::vector<std::size_t> sizes;
    for (int i = 0; i < 2; ++i) {
        // Offsets count from the start of the whole stream, so the base is all that came before
        // plus the 12 bytes of this picture's own header: 12 for the first, 128 + 12 = 140 for the
        // second.
        const auto data = GrayTiffAt(static_cast<std::uint32_t>(all.size() + 12), i ? 2 : 3, i ? 5 : 2, i ? 50 : 1);
        const auto n = static_cast<std::uint32_t>(data.size());
        const std::uint8_t header[12] = {'T', 'I', 'F', 'F', 0, 0, 0, 0, static_cast<std::uint8_t>(n),
                                         static_cast<std::uint8_t>(n >> 8), 0, 0};
        all.insert(all.end(), header, header + 12);
        all.insert(all.end(), data.begin(), data.end());
        sizes.push_back(data.size());
    }
    TIEMemStream s(all.data(), static_cast<IESize>(all.size()));
    TDirozIzIO io;
    io.SetStreamHeaders(true);
    io.Params().SetNativePixelFormat(true);
    EXPECT_EQ(LoadFromStreamTIFF(io, s), 1);
    EXPECT_EQ(io.IEBitmap()->Width(), 3);
    // The first picture has 116 bytes, so the stream stands at 128, exactly on the next header;
    // the second load needs no seek.
    EXPECT_EQ(s.Position(), static_cast<IESize>(12 + sizes[0]));
    ASSERT_TRUE(io.LoadFromStream(s, ftTIFF));
    ASSERT_EQ(io.IEBitmap()->Height(), 5);
    // 50 + 1 + 4 = 55, a pixel of the second picture.
    EXPECT_EQ(io.IEBitmap()->GetScanLine(4)[1], 55);
    EXPECT_EQ(s.Position(), static_cast<IESize>(all.size()));
}
