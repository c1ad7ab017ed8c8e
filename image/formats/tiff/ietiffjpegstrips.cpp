// Pages of JPEG strips (compression 7) decode their strips on the engine's
// worker threads. Each strip is a JPEG stream of its own (with the page's
// shared tables) and decodes into a block of its own, so strips decode
// independently. This thread reads the strips from the stream (it alone
// touches the stream, the page, the progress event and the caller's abort
// flag) and takes the decoded blocks in page order, doing with each what
// the strip-by-strip reader does once a strip is decoded: failure reasons,
// row progress, the abort check, placing. So the pixels, the events, the
// failure and the strip the reading stops at are the strip-by-strip
// reader's, which stays the reference (one worker thread). While it waits
// for a strip it decodes the strips no worker has taken yet.
//
// A strip whose image is the page's rows (its width, its rows, the page's
// pixel format, a page held in memory) is decoded straight into those rows
// instead of a block of its own placed afterwards: a copy of the page
// less, and no block memory to bring in for every strip in flight. Workers
// thus write rows ahead of the strip this thread has reached; where the
// reading stops early (a failure, an abort, an exception) the rows from the
// strip it stopped at on are cleared once the workers have ended, as the
// strip-by-strip reader leaves them on a new page.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <vector>

#include <sched.h>
#include <unistd.h>

#include "image/buffer/iecolorspace.h"
#include "image/buffer/iesettings.h"
#include "image/buffer/iethreadpool.h"
#include "image/formats/bridges/iecodecservices.h"
#include "image/formats/jpeg/iejpeg.h"
#include "image/io/ioparams.h"
#include "image/formats/tiff/ietiffblock.h"
#include "image/formats/tiff/ietiffread.h"

namespace ie {

namespace {

// Strips whose data claim more than this are read strip by strip: the
// strips in flight hold their data at once.
constexpr std::int64_t kMaxStripBytes = std::int64_t{8} << 20;

enum class TStripStep : std::uint8_t { Past, Outside, Skip, Decode };

// What the strip-by-strip reader does with strip i before decoding it.
struct TStripPlan {
    TStripStep step = TStripStep::Past;
    std::int64_t first = 0;
    std::int32_t rows = 0;
    std::int64_t offset = 0, pos = -1, count = 0;
};

TStripPlan PlanStrip(const TTIFFReaderContext& c, std::size_t i) {
    TStripPlan p;
    p.first = static_cast<std::int64_t>(i) * c.RowsPerStrip;
    if (p.first >= c.ImageHeight) return p;
    p.rows = static_cast<std::int32_t>(std::min<std::int64_t>(c.RowsPerStrip, c.ImageHeight - p.first));
    p.offset = c.StripOffsets[i];
    p.pos = BlockPosition(c, p.offset);
    if (p.pos < 0) {
        p.step = TStripStep::Outside;
        return p;
    }
    p.count = BlockByteCount(c, c.StripByteCounts, i, p.pos, 0);
    p.step = p.count > 0 ? TStripStep::Decode : TStripStep::Skip;
    return p;
}

// Whether the strip holds ICC profile chunks, which the JPEG reader puts
// into the page's parameters: such a strip is decoded on the page's thread
// with them, as strip by strip.
bool HoldsProfile(const std::vector<std::uint8_t>& data) {
    // Every chunk starts with this tag: most strips are passed over by it.
    static constexpr char kTag[] = "ICC_PROFILE";
    if (std::search(data.begin(), data.end(), kTag, kTag + sizeof kTag) == data.end()) return false;
    TIEMemStream s(data.data(), static_cast<IESize>(data.size()));
    const IESize start = IEJpegFindStart(s, true);
    if (start < 0) return false;
    s.Seek(start, soBeginning);
    TIOParams scratch;
    IEJpegReadICCProfile(s, scratch);
    return scratch.HasInputICCProfile();
}

// Whether the page's rows lie in memory one row length from the next (no
// fragments, no file), so that the rows of any strip make an image of
// their own.
bool RowsInOneBlock(TIEBitmap& page) {
    if (page.IsVirtual() || page.Location() != ieMemory || page.Height() < 1) return false;
    const std::uint8_t* first = page.GetScanLine(0);
    if (first == nullptr) return false;
    const std::ptrdiff_t step = page.Height() > 1 ? page.GetScanLine(1) - first : page.RowLen();
    if (step != page.RowLen() && step != -page.RowLen()) return false;
    for (std::int32_t y = 0; y < page.Height(); ++y)
        if (page.GetScanLine(y) != first + y * step) return false;
    return true;
}

enum class TSlotState : std::uint8_t { Free, Queued, Busy, Done };

// One strip in flight: its data, and what decoding it left.
struct TStripSlot {
    std::size_t strip = 0;
    TStripPlan plan;
    std::vector<std::uint8_t> data;
    std::int64_t got = 0;
    TSlotState state = TSlotState::Free;
    // The page's parameters, as the strip's decoding leaves them.
    TIOParams params;
    TIEBitmap block;
    bool aborted = false;
    TProgressRec progress, quiet;
    bool ownProfile = false;
    std::exception_ptr error;
};

std::atomic<std::int64_t> gWorkerStrips{0};

class TStripPipeline {
public:
    // `workers` threads with `slots` strips in flight, idle until Begin:
    // they start while the page's thread decodes the first strip.
    TStripPipeline(TTIFFReaderContext& c, TIEBitmap& pageBitmap, std::int32_t workers, std::size_t slots)
        : c(c), fPage(pageBitmap), fSlots(slots) {
        fDirect = fPage.Width() == c.ImageWidth && fPage.Height() == c.ImageHeight && RowsInOneBlock(fPage);
        for (auto& s : fSlots) s = std::make_unique<TStripSlot>();
        fBatch = static_cast<std::size_t>(std::max(workers, 1));
        // Fewer threads where one cannot be started, for want of a thread
        // or of the memory to start one: the page's thread decodes what
        // none takes.
        try {
            for (std::int32_t k = 0; k < workers; ++k) fPool.Add(std::make_unique<TWorker>(*this));
        } catch (const std::system_error&) {
        } catch (const std::bad_alloc&) {
        } catch (...) {
            // The pool, destroyed on the way out, would wait for ever for
            // workers never told to stop.
            Stop();
            throw;
        }
    }
    ~TStripPipeline() { Stop(); }
    // Strips from `first` on, starting from the parameters the strips
    // before left.
    void Begin(std::size_t first) {
        TIOParams& page = *c.RefParams;
        IEJpegCopyDecodeFields(page, fStart);
        for (auto& s : fSlots) s->params.Assign(page);
        fNext = first;
        fBegun = true;
    }
    bool Begun() const noexcept { return fBegun; }
    // Ends the workers once they are done with their strips.
    void Stop() noexcept {
        {
            std::lock_guard lock(fLock);
            fStop = true;
        }
        fWork.notify_all();
        try {
            fPool.Join();
        } catch (...) {
            // Workers keep every failure in their slots; nothing is left here.
        }
    }
    TStripPipeline(const TStripPipeline&) = delete;
    TStripPipeline& operator=(const TStripPipeline&) = delete;

    // Strip i's slot once decoded (strips i to i + slots - 1 are handed out
    // first, as far as the page goes). While it is not, this thread decodes
    // the strips no worker has taken yet, strip i first, and waits only for
    // a strip a worker is decoding, which may be writing the page's rows.
    // Null when strip i was never handed out: this thread decodes it from
    // the stream.
    TStripSlot* Take(std::size_t i) {
        HandOut(i);
        std::unique_lock lock(fLock);
        if (fNext <= i) {
            fNext = i + 1;
            return nullptr;
        }
        TStripSlot& s = *fSlots[i % fSlots.size()];
        while (s.state != TSlotState::Done) {
            if (s.state != TSlotState::Queued && fQueue.empty()) {
                fDone.wait(lock);
                continue;
            }
            TStripSlot* q = s.state == TSlotState::Queued ? &s : fQueue.front();
            fQueue.erase(std::find(fQueue.begin(), fQueue.end(), q));
            q->state = TSlotState::Busy;
            lock.unlock();
            Decode(*q, false);
            lock.lock();
            q->state = TSlotState::Done;
        }
        return &s;
    }
    void Release(TStripSlot& s) {
        std::lock_guard lock(fLock);
        s.state = TSlotState::Free;
    }
    // The last strip decoded into the page's rows, -1 when none.
    std::int64_t LastDirect() {
        std::lock_guard lock(fLock);
        return fLastDirect;
    }

private:
    class TWorker final : public TIEExecutor {
    public:
        explicit TWorker(TStripPipeline& p) : TIEExecutor(true), fP(p) {}
        void Execute() override { fP.Work(); }

    private:
        TStripPipeline& fP;
    };

    void Work() {
        for (;;) {
            TStripSlot* s = nullptr;
            {
                std::unique_lock lock(fLock);
                fWork.wait(lock, [&] { return fStop || !fQueue.empty(); });
                if (fStop) return;
                s = fQueue.front();
                fQueue.pop_front();
                s->state = TSlotState::Busy;
            }
            Decode(*s, true);
            {
                std::lock_guard lock(fLock);
                s->state = TSlotState::Done;
            }
            fDone.notify_all();
        }
    }

    // Plans and reads the strips up to i + slots - 1 into their free slots,
    // until the strip where the strip-by-strip reader stops.
    void HandOut(std::size_t i) {
        {
            // In batches, so that workers go from strip to strip without
            // sleeping in between.
            std::lock_guard lock(fLock);
            if (fQueue.size() >= fBatch) return;
        }
        bool queued = false;
        while (!fEnded && fNext < c.StripOffsets.size() && fNext < i + fSlots.size()) {
            TStripSlot& s = *fSlots[fNext % fSlots.size()];
            {
                // Not yet taken by this thread.
                std::lock_guard lock(fLock);
                if (s.state != TSlotState::Free) break;
            }
            s.strip = fNext;
            s.error = nullptr;
            s.plan = PlanStrip(c, fNext);
            ++fNext;
            if (s.plan.step == TStripStep::Decode) {
                try {
                    s.got = ReadBlock(c, s.plan.pos, s.plan.count, s.data);
                } catch (...) {
                    s.error = std::current_exception();
                }
            } else if (s.plan.step != TStripStep::Skip) {
                fEnded = true;
            }
            std::lock_guard lock(fLock);
            if (s.plan.step == TStripStep::Decode && !s.error) {
                s.state = TSlotState::Queued;
                fQueue.push_back(&s);
                queued = true;
            } else {
                s.state = TSlotState::Done;
            }
        }
        if (queued) fWork.notify_all();
    }

    // Decodes the slot's strip as the strip-by-strip reader would, but into
    // the slot: its parameters, its failure and abort flag, and the page's
    // rows or its block.
    void Decode(TStripSlot& s, bool onWorker) {
        s.aborted = false;
        s.progress = TProgressRec{};
        s.progress.Aborting = &s.aborted;
        s.quiet = TProgressRec{};
        s.quiet.Aborting = &s.aborted;
        s.ownProfile = false;
        try {
            if (HoldsProfile(s.data)) {
                s.ownProfile = true;
                return;
            }
            // From where the first strip left the fields, whichever strip
            // this slot decoded before.
            IEJpegCopyDecodeFields(fStart, s.params);
            const bool view = ViewPageRows(s);
            IETIFFDecodeJPEGData(c, s.params, s.data.data(), s.got, false, s.progress, s.quiet, s.block);
            // The reader kept the rows only where the strip's image is
            // theirs; otherwise the block has memory of its own.
            if (s.block.EncapsulatedFromMemory() && !(view && IsPageRows(s))) s.block.FreeImage(true);
            if (view) {
                std::lock_guard lock(fLock);
                fLastDirect = std::max(fLastDirect, static_cast<std::int64_t>(s.strip));
            }
        } catch (...) {
            s.error = std::current_exception();
        }
        if (onWorker) gWorkerStrips.fetch_add(1, std::memory_order_relaxed);
    }

    // Points the slot's block at the strip's rows of the page, for the
    // reader to decode into; false when the page's rows are not one block
    // of memory there.
    bool ViewPageRows(TStripSlot& s) {
        // Never the rows of a strip decoded before.
        if (s.block.EncapsulatedFromMemory()) s.block.FreeImage(true);
        if (!fDirect || s.plan.rows < 1) return false;
        const auto y = static_cast<std::int32_t>(s.plan.first);
        std::uint8_t* top = fPage.GetScanLine(y);
        std::uint8_t* bottom = fPage.GetScanLine(y + s.plan.rows - 1);
        if (top == nullptr || bottom == nullptr) return false;
        s.block.EncapsulateMemoryToFill(std::min(top, bottom), c.ImageWidth, s.plan.rows, fPage.PixelFormat(),
                                        fPage.Origin());
        if (IsPageRows(s)) return true;
        s.block.FreeImage(true);
        return false;
    }
    bool IsPageRows(TStripSlot& s) {
        const auto y = static_cast<std::int32_t>(s.plan.first);
        return s.block.Width() == c.ImageWidth && s.block.Height() == s.plan.rows &&
               s.block.PixelFormat() == fPage.PixelFormat() && s.block.RowLen() == fPage.RowLen() &&
               s.block.GetScanLine(0) == fPage.GetScanLine(y) &&
               s.block.GetScanLine(s.plan.rows - 1) == fPage.GetScanLine(y + s.plan.rows - 1);
    }

    TTIFFReaderContext& c;
    TIEBitmap& fPage;
    bool fDirect = false;
    std::int64_t fLastDirect = -1;
    bool fBegun = false;
    TIOParams fStart;
    std::vector<std::unique_ptr<TStripSlot>> fSlots;
    std::size_t fNext = 0;
    std::size_t fBatch = 1;
    bool fEnded = false;
    std::mutex fLock;
    std::condition_variable fWork, fDone;
    std::deque<TStripSlot*> fQueue;
    bool fStop = false;
    // Joined by the destructor before anything else goes.
    TIEThreadPool fPool;
};

// Whether the strips after the first may decode on worker threads: the
// first strip's decoding has left the page's parameters as every later
// strip finds them, no colour management or caller's converter runs in the
// rows, and no strip claims a large amount of data.
bool ThreadsFit(const TTIFFReaderContext& c) {
    auto& s = IEGlobalSettings();
    if (s.EnableCMS() || c.RefParams->JPEG_GetExifThumbnail()) return false;
    if (const auto f = s.ConvertColorFunction(); f != nullptr && f != &IEConvertColorRow) return false;
    for (std::size_t i = 1; i < c.StripOffsets.size(); ++i) {
        const TStripPlan p = PlanStrip(c, i);
        if (p.step == TStripStep::Past || p.step == TStripStep::Outside) break;
        if (p.count > kMaxStripBytes) return false;
    }
    return true;
}

// Of the workers the settings allow, those that would find a processor
// free by the load average: on a busy machine a worker gets a processor
// late, and the page's thread waits for what it holds (its lock, its strip,
// its end), which made a page several times slower than on one thread.
std::atomic<bool> gLoadBlind{false};

std::int32_t WorkersFree(std::int32_t allowed) {
    double load = 0;
    const long cpus = sysconf(_SC_NPROCESSORS_ONLN);
    if (gLoadBlind || allowed < 2 || cpus < 1 || getloadavg(&load, 1) != 1) return allowed;
    const double free = static_cast<double>(cpus) - load;
    return free >= allowed ? allowed : static_cast<std::int32_t>(std::max(free, 0.0));
}

}  // namespace

void IETIFFStripThreadsIgnoreLoad(bool v) noexcept { gLoadBlind = v; }

std::int64_t IETIFFStripsDecodedOnWorkers() noexcept { return gWorkerStrips.load(std::memory_order_relaxed); }

void IETIFFCountStripsOnWorkers(std::int64_t n) noexcept { gWorkerStrips.fetch_add(n, std::memory_order_relaxed); }

std::int32_t IETIFFStripWorkers(const TTIFFReaderContext& c) {
    if (gLoadBlind) return IEGlobalSettings().ImageProcMaxThreads();
    // The load first: counting the cores reads the processor topology.
    std::int32_t threads = WorkersFree(IEGlobalSettings().ImageProcMaxThreads());
    if (threads >= 2) threads = std::min(threads, IEGetProcessingThreadCount(c.ImageWidth, c.ImageHeight));
    // A run held to a few processors gains nothing from more workers than
    // those: they only take turns with the page's thread.
    cpu_set_t mine;
    CPU_ZERO(&mine);
    if (threads >= 2 && sched_getaffinity(0, sizeof mine, &mine) == 0) threads = std::min(threads, CPU_COUNT(&mine));
    return threads;
}

bool IETIFFReadJPEGStripsOnThreads(TTIFFReaderContext& c, TIEBitmap& bitmap, TProgressRec& progress) {
    const std::size_t n = c.StripOffsets.size();
    if (n < 2 || c.RowsPerStrip < 1 || c.RefParams == nullptr || progress.Aborting == nullptr ||
        c.PlanarConfiguration == 2)
        return false;
    const std::int32_t threads = IETIFFStripWorkers(c);
    if (threads < 2 || !IECodecLibAvailable()) return false;

    std::unique_ptr<TStripPipeline> pipeline;
    // Strips before this one are in the page as the strip-by-strip reader
    // puts them.
    std::size_t reached = 0;
    // Runs last, also when an exception leaves: the workers end, then the
    // rows they decoded past where the reading stopped are cleared.
    struct TClearPastStop {
        std::unique_ptr<TStripPipeline>& pipeline;
        const std::size_t& reached;
        const TTIFFReaderContext& c;
        TIEBitmap& page;
        ~TClearPastStop() {
            if (!pipeline) return;
            pipeline->Stop();
            const std::int64_t last = pipeline->LastDirect();
            if (last < 0 || static_cast<std::size_t>(last) < reached) return;
            const std::int64_t from = static_cast<std::int64_t>(reached) * c.RowsPerStrip;
            for (std::int64_t y = from; y < page.Height(); ++y)
                std::memset(page.GetScanLine(static_cast<std::int32_t>(y)), 0, static_cast<std::size_t>(page.RowLen()));
        }
    } clearPastStop{pipeline, reached, c, bitmap};
    std::vector<std::uint8_t> buf;
    if (ThreadsFit(c)) pipeline = std::make_unique<TStripPipeline>(c, bitmap, threads, 2 * static_cast<std::size_t>(threads));
    // The workers take strips once one has been decoded here.
    bool decodedOne = false;
    for (std::size_t i = 0; i < n && !progress.IsAborting(); ++i) {
        if (decodedOne && pipeline && !pipeline->Begun()) pipeline->Begin(i);
        // Strip by strip as the one-thread reader, or the strip's slot once
        // a worker has decoded it.
        TStripSlot* s = pipeline && pipeline->Begun() ? pipeline->Take(i) : nullptr;
        const TStripPlan p = s ? s->plan : PlanStrip(c, i);
        if (p.step == TStripStep::Past) break;
        if (p.step == TStripStep::Outside) {
            FailBlockOutside(progress, c, "strip", i, p.offset);
            break;
        }
        if (s && s->error) std::rethrow_exception(s->error);
        if (p.step != TStripStep::Skip && (s == nullptr || s->ownProfile)) {
            const std::int64_t got = s ? s->got : ReadBlock(c, p.pos, p.count, buf);
            IETIFFDecodeJPEGBlock(c, bitmap, static_cast<std::int32_t>(p.first), 0, s ? s->data.data() : buf.data(),
                                  got, c.ImageWidth, p.rows, progress);
            // The workers start from the parameters a decoded strip left.
            decodedOne = true;
        } else if (p.step != TStripStep::Skip) {
            // What the decoding did to the page, in the order it did it.
            if (!s->progress.Failure.Empty() && progress.Failure.Empty()) {
                progress.Failure.Cause = s->progress.Failure.Cause;
                progress.Failure.Offset = s->progress.Failure.Offset;
            }
            if (s->aborted) progress.Abort();
            progress.NoteDamage(s->progress.Damage);
            IEJpegCopyDecodeFields(s->params, *c.RefParams);
            IETIFFPlaceJPEGBlock(c, s->block, bitmap, static_cast<std::int32_t>(p.first), 0, c.ImageWidth, p.rows,
                                 false, progress, s->quiet);
        }
        if (p.step != TStripStep::Skip) progress.NoteBlock("strip", static_cast<std::int64_t>(i), p.offset);
        if (s) pipeline->Release(*s);
        if (!progress.IsAborting()) reached = i + 1;
    }
    return true;
}

}  // namespace ie
