// The processor frame: undo copies and their store, attachment to a view
// host, events of a resize, and the cases where nothing may happen.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "image/buffer/iebitmap.h"
#include "image/buffer/ieexception.h"
#include "image/io/ioparams.h"
#include "image/proc/ieproc.h"
#include "tests/buffer/bitmap_helpers.h"

using namespace ie;
using ie::buffertest::AllRowBytes;
using ie::buffertest::FillPattern;

namespace {

// A view host without a window: the tests set its bitmap, validity and layer directly, read back
// the notifications it received, and use Fire to play the view's own events to whoever registered.
class FakeView : public TIEProcViewHost {
public:
    TIEBitmap* bitmap = nullptr;
    bool valid = true;
    // Not zero, so that a layer index of 2 in the undo store can only have come from the view.
    std::int32_t layer = 2;
    std::vector<std::string> calls;
    // Registered callbacks by handle. An empty map after a processor is gone shows that it removed
    // its registration.
    std::map<int, TBitmapChangeEvent> callbacks;
    int nextHandle = 1;

    TIEBitmap* IEBitmap() override { return bitmap; }
    TBitmap* Bitmap() override { return nullptr; }
    bool IEBitmapValid(bool) override { return valid; }
    void WaitForImageReady() override {}
    TColor Background() override { return 0x123456; }
    void SetBackground(TColor) override {}
    bool Selected() override { return false; }
    TRect SelectionRect() override { return {}; }
    std::int32_t LayersCurrent() override { return layer; }
    bool LegacyBitmap() override { return false; }
    void SetLegacyBitmap(bool) override {}
    void UpdateImageEdited() override { calls.push_back("update"); }
    void ImageChange(std::int32_t r) override { calls.push_back("change " + std::to_string(r)); }
    void* RegisterBitmapChangeEvent(TBitmapChangeEvent cb) override {
        callbacks[nextHandle] = std::move(cb);
        // The handle is the map key carried in a pointer, never an address to follow. Counting
        // from 1 keeps it from being null.
        return reinterpret_cast<void*>(static_cast<std::intptr_t>(nextHandle++));
    }
    void RemoveBitmapChangeEvent(void* h) override { callbacks.erase(static_cast<int>(reinterpret_cast<std::intptr_t>(h))); }
    void Fire(TIEProcViewChange c) {
        // Iterates over a copy because a callback may remove its own registration while it runs,
        // which would invalidate an iterator into the live map.
        auto copy = callbacks;
        for (auto& [k, cb] : copy) cb(c);
    }
};

// Only the address is used, as an owner to hand to the processor.
const int kOwner = 0;

TEST(Processor, AutoUndoFollowsTheOwner) {
    TDirozIzProc owned(&kOwner);
    EXPECT_TRUE(owned.AutoUndo());
    TDirozIzProc plain;
    EXPECT_FALSE(plain.AutoUndo());
    TIEBitmap b(4, 4, ie24RGB);
    EXPECT_FALSE(TDirozIzProc::CreateFromBitmap(&b)->AutoUndo());
}

TEST(Processor, UndoKeepsTheLatestCopiesOldestFirst) {
    TIEBitmap b(40, 30, ie24RGB);
    FillPattern(b, 4);
    TDirozIzProc proc(&kOwner);
    proc.SetAttachedIEBitmap(&b);
    // Five resizes against a limit of three. The copies hold widths 40 to 44, each the image
    // before its resize, and the two oldest must go, which leaves 42, 43 and 44 at indexes 0, 1
    // and 2.
    proc.SetUndoLimit(3);
    const std::int32_t sizes[][2] = {{41, 30}, {42, 30}, {43, 30}, {44, 30}, {45, 30}};
    for (auto [w, h] : sizes) proc.Resample(w, h, rfTriangle);
    const TIEUndoStore& u = proc.UndoStore();
    ASSERT_EQ(u.Count(), 3);
    for (std::int32_t i = 0; i < 3; ++i) {
        const TIEUndoObject* o = u.GetUndoObjects(i);
        ASSERT_TRUE(o && o->Bitmap);
        EXPECT_EQ(o->Bitmap->Width(), 42 + i);
        EXPECT_EQ(o->Bitmap->Location(), ieFile);
        EXPECT_EQ(u.GetUndoOperations(i), 82);
        EXPECT_EQ(u.GetCaptions(i), IEMsg(IEMsg_ResizeImage));
    }
    // Indexes outside the store, here 7, -1 and 3, get a neutral answer instead of an exception.
    EXPECT_EQ(u.GetUndoOperations(7), 0);
    EXPECT_EQ(u.GetMViewIndexes(-1), -1);
    EXPECT_EQ(u.GetUndoObjects(3), nullptr);
}

TEST(Processor, UndoCopyHoldsTheImageBeforeTheOperation) {
    TIEBitmap b(9, 7, ie8p);
    FillPattern(b, 8);
    b.SetPalette(5, CreateRGB(5, 6, 7));
    const auto before = AllRowBytes(b);
    TDirozIzProc proc(&kOwner);
    proc.SetAttachedIEBitmap(&b);
    proc.Resample(5, 5, rfLanczos3);
    // The resize turned the palette image into 24-bit colour, so the copy can match below only if
    // it was taken before the conversion and not just before the resize.
    EXPECT_EQ(b.PixelFormat(), ie24RGB);
    TIEBitmap& copy = *proc.UndoStore().GetUndoObjects(0)->Bitmap;
    EXPECT_EQ(copy.PixelFormat(), ie8p);
    EXPECT_EQ(AllRowBytes(copy), before);
    EXPECT_EQ(copy.GetPalette(5).g, 6);
}

TEST(Processor, ThinImagesFireTheEventWithoutACopy) {
    // One pixel wide: the save event still fires, but no undo copy is stored.
    TIEBitmap b(1, 500, ie8g);
    TDirozIzProc proc(&kOwner);
    proc.SetAttachedIEBitmap(&b);
    int events = 0;
    proc.SetOnSaveUndo([&](void*, TIEUndoSource s) {
        EXPECT_EQ(s, ieuImage);
        ++events;
    });
    proc.Resample(2, 250, rfFastLinear);
    EXPECT_EQ(events, 1);
    EXPECT_EQ(proc.UndoCount(), 0);
    // The page is 2 x 250 by now. A limit of zero silences the event as well, so the count stays
    // at 1.
    proc.SetUndoLimit(0);
    proc.Resample(3, 3, rfFastLinear);
    EXPECT_EQ(events, 1);
}

TEST(Processor, NothingHappensForSameSizeOrTwoNegativeSides) {
    TIEBitmap b(20, 20, ie24RGB);
    FillPattern(b, 1);
    const auto before = AllRowBytes(b);
    TDirozIzProc proc(&kOwner);
    proc.SetAttachedIEBitmap(&b);
    int events = 0;
    proc.SetOnProgress([&](void*, std::int32_t) { ++events; });
    proc.SetOnFinishWork([&](void*) { ++events; });
    proc.SetOnSaveUndo([&](void*, TIEUndoSource) { ++events; });
    // Three requests that must end before any work: the present size, two negative sides, which
    // leave nothing to derive the other side from, and a scale of zero. All the events share one
    // counter, so a single stray one fails the test.
    proc.Resample(20, 20, rfLanczos3);
    proc.Resample(-1, -1, rfLanczos3);
    proc.Resample(0.0, rfLanczos3);
    EXPECT_EQ(events, 0);
    EXPECT_EQ(AllRowBytes(b), before);
}

TEST(Processor, FailuresLeaveThePageAsItWas) {
    TIEBitmap b(20, 10, ie24RGB);
    FillPattern(b, 2);
    const auto before = AllRowBytes(b);
    TDirozIzProc proc;
    proc.SetAttachedIEBitmap(&b);
    // The negative width asks for one in proportion: 20 / 10 * 2000000000 = 4000000000, more than
    // a signed 32-bit integer holds. The call must throw before it touches the page.
    EXPECT_THROW(proc.Resample(-1, 2000000000, rfTriangle), EIEException);
    EXPECT_EQ(b.Width(), 20);
    EXPECT_EQ(AllRowBytes(b), before);
}

TEST(Processor, ResizeEventsAndViewUpdates) {
    TIEBitmap b(20, 20, ie24RGB);
    FakeView view;
    view.bitmap = &b;
    TDirozIzProc proc(&kOwner);
    // Attached through the view and not by bitmap, so that the undo entry can take its layer, and
    // the processor its background, from the host.
    proc.SetAttachedDirozIz(&view);
    std::vector<std::string> seen;
    proc.SetOnProgress([&](void*, std::int32_t p) { seen.push_back("progress " + std::to_string(p)); });
    proc.SetOnFinishWork([&](void*) { seen.push_back("finish"); });
    proc.SetOnSaveUndo([&](void*, TIEUndoSource) { seen.push_back("saveundo"); });
    proc.Resample(10, 10, rfTriangle);
    // Makes sure that end() - 4 is valid and that the leading undo event is not among those four.
    // The number of progress steps in between is left open.
    ASSERT_GE(seen.size(), 5u);
    EXPECT_EQ(seen.front(), "saveundo");
    // The pair of full progress and finish comes twice in one resize; a handler must not take the
    // first finish for the end.
    EXPECT_EQ(std::vector<std::string>(seen.end() - 4, seen.end()),
              (std::vector<std::string>{"progress 100", "finish", "progress 100", "finish"}));
    // The whole list is compared, so the view must be told exactly once, with the update before
    // the change.
    EXPECT_EQ(view.calls, (std::vector<std::string>{"update", "change 1"}));
    EXPECT_EQ(proc.UndoStore().GetLayerIndexes(0), 2);
    EXPECT_EQ(b.Width(), 10);
    EXPECT_EQ(proc.Background(), 0x123456);
}

TEST(Processor, FollowsAndForgetsTheView) {
    TIEBitmap first(4, 4, ie24RGB), second(6, 6, ie24RGB);
    // Declared before the processors, so it outlives them: their destructors still have to remove
    // a callback from it.
    FakeView view;
    view.bitmap = &first;
    {
        TDirozIzProc proc(&kOwner);
        proc.SetAttachedDirozIz(&view);
        view.bitmap = &second;
        // The view has swapped its bitmap; a general change makes the processor pick up the new
        // one.
        view.Fire(TIEProcViewChange::iectGeneral);
        EXPECT_EQ(proc.AttachedIEBitmap(), &second);
        view.valid = false;
        EXPECT_THROW(proc.Resample(3, 3, rfTriangle), EIEException);
        view.valid = true;
    }
    // The end of the block destroyed the processor, which must have taken its callback off the
    // view.
    EXPECT_TRUE(view.callbacks.empty());
    TDirozIzProc proc;
    proc.SetAttachedDirozIz(&view);
    // A view that announces its end must be dropped at once, or the processor would keep a
    // dangling pointer.
    view.Fire(TIEProcViewChange::iectDestroying);
    EXPECT_EQ(proc.AttachedDirozIz(), nullptr);
}

TEST(Processor, FormatCheckConvertsOnlyWhenAllowed) {
    TIEBitmap b(5, 5, ie8p);
    TDirozIzProc proc;
    proc.SetAttachedIEBitmap(&b);
    // An empty set of formats accepts every image, so nothing is converted even though conversion
    // is allowed.
    EXPECT_TRUE(proc.CheckProcessingFormat({}, true));
    EXPECT_EQ(b.PixelFormat(), ie8p);
    proc.SetAutoConvertFormat(false);
    EXPECT_FALSE(proc.CheckProcessingFormat({ie24RGB}, true));
    EXPECT_EQ(b.PixelFormat(), ie8p);
    proc.SetAutoConvertFormat(true);
    EXPECT_TRUE(proc.CheckProcessingFormat({ie24RGB}, true));
    EXPECT_EQ(b.PixelFormat(), ie24RGB);
}

TEST(Processor, ResampleToLeavesTheSourceAndScaleRounds) {
    TIEBitmap b(5, 3, ie24RGB);
    FillPattern(b, 3);
    const auto before = AllRowBytes(b);
    TDirozIzProc proc;
    proc.SetAttachedIEBitmap(&b);
    TIEBitmap t;
    proc.ResampleTo(t, 8, -1, rfMitchell);
    EXPECT_EQ(t.Width(), 8);
    // The negative side follows the proportions and is cut, not rounded: 3 * 8 / 5 = 4.8 gives 4.
    EXPECT_EQ(t.Height(), 4);
    EXPECT_EQ(AllRowBytes(b), before);
    proc.Resample(0.5, rfTriangle);
    // A scale rounds halves to the even number, unlike the cut above: 5 * 0.5 = 2.5 and 3 * 0.5 =
    // 1.5 both give 2.
    EXPECT_EQ(b.Width(), 2);
    EXPECT_EQ(b.Height(), 2);
}

// The EXIF thumbnail is resized from the attached page through the
// processor, in the page's format, the page itself untouched.
TEST(Processor, ExifThumbnailIsResizedFromThePage) {
    TIEBitmap page(2480, 3508, ie8g);
    FillPattern(page, 6);
    TIOParams p(&page);
    p.UpdateEXIFThumbnail(160, -1, rfTriangle);
    ASSERT_NE(p.EXIF_Bitmap(), nullptr);
    EXPECT_EQ(p.EXIF_Bitmap()->Width(), 160);
    // 3508 * 160 / 2480 = 226.3, cut to 226.
    EXPECT_EQ(p.EXIF_Bitmap()->Height(), 226);
    EXPECT_EQ(p.EXIF_Bitmap()->PixelFormat(), ie8g);
    EXPECT_EQ(page.Width(), 2480);
    // A caller that gives up by its progress gives up in the thumbnail too:
    // it reads the whole page, seconds of a huge one.
    struct TStopped {};
    int reports = 0;
    EXPECT_THROW(p.UpdateEXIFThumbnail(160, -1, rfTriangle,
                                       [&reports](void*, std::int32_t) {
                                           ++reports;
                                           throw TStopped{};
                                       }),
                 TStopped);
    // The exception leaves at the first report, and no further one may follow it.
    EXPECT_EQ(reports, 1);
    EXPECT_EQ(page.Width(), 2480);
    TIOParams alone;
    alone.UpdateEXIFThumbnail(160, -1, rfTriangle);
    // Without a page there is still a thumbnail bitmap, but an empty one, so callers have to test
    // IsEmpty and not only for null.
    ASSERT_NE(alone.EXIF_Bitmap(), nullptr);
    EXPECT_TRUE(alone.EXIF_Bitmap()->IsEmpty());
}

}  // namespace
