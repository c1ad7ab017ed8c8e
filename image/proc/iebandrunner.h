// Runs a per-row body over the rows of an image split into bands: bands 1..
// T-1 on worker threads, band 0 in the calling thread, so that the progress
// band 0 reports reaches the caller's callback on the caller's thread. A
// worker's exception is rethrown after every band has ended. A band whose
// thread cannot be started runs in the calling thread.
//
// The caller's callbacks are where a stop is heard (a progress callback
// that throws): an exception in the calling thread makes the other bands
// give up at their next row, and is rethrown once they have, instead of
// waiting for them to finish work nobody will use.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>

#include "image/buffer/iethreadpool.h"

namespace ie {

class TIEBandExecutor : public TIEExecutor {
public:
    // Without execInThread the pool runs the body in the calling thread.
    explicit TIEBandExecutor(std::function<void()> body, bool execInThread = true)
        : TIEExecutor(execInThread), fBody(std::move(body)) {}
    void Execute() override { fBody(); }

private:
    std::function<void()> fBody;
};

// The band (index into IESplitRowBands' answer) that holds row y, for bodies
// that keep scratch space per band.
inline std::size_t IEBandOf(const std::vector<TIERowBand>& bands, std::int32_t y) noexcept {
    std::size_t b = 0;
    while (b + 1 < bands.size() && y >= bands[b + 1].startY) ++b;
    return b;
}

// The worker bands of one run: how many are still going, and whether they
// are to give up.
class TIEBandsGoing {
public:
    void Begin() {
        const std::lock_guard<std::mutex> lock(fLock);
        ++fGoing;
    }
    void End() {
        {
            const std::lock_guard<std::mutex> lock(fLock);
            --fGoing;
        }
        fEnded.notify_all();
    }
    // True when every band ended within the time given.
    bool WaitFor(std::chrono::milliseconds most) {
        std::unique_lock<std::mutex> lock(fLock);
        return fEnded.wait_for(lock, most, [this] { return fGoing == 0; });
    }
    void GiveUp() noexcept { fGiveUp.store(true, std::memory_order_relaxed); }
    bool GivingUp() const noexcept { return fGiveUp.load(std::memory_order_relaxed); }

private:
    std::mutex fLock;
    std::condition_variable fEnded;
    int fGoing = 0;
    std::atomic<bool> fGiveUp{false};
};

// row(y) processes row y; afterBand0Row(y) runs in the calling thread after
// each row of band 0; afterOtherRow(y), when given, runs in the calling
// thread for every row of the other bands, in order, once all have ended.
// whileWaiting(y), when given, runs in the calling thread with band 0's last
// row about every 50 ms while it waits for the other bands after its own: a
// progress report made again there hears a stop while the last bands go on.
template <typename Row, typename After>
void IERunBands(std::int32_t rows, std::int32_t threads, Row&& row, After&& afterBand0Row,
                const std::function<void(std::int32_t)>& afterOtherRow = {},
                const std::function<void(std::int32_t)>& whileWaiting = {}) {
    const std::vector<TIERowBand> bands = IESplitRowBands(rows, threads);
    {
        TIEBandsGoing going;
        TIEThreadPool pool;
        try {
            for (std::size_t b = 1; b < bands.size(); ++b) {
                const TIERowBand band = bands[b];
                const auto rowsOf = [band, &row, &going] {
                    for (std::int32_t y = band.startY; y < band.startY + band.rowCount && !going.GivingUp(); ++y)
                        row(y);
                };
                going.Begin();
                const auto inThread = [rowsOf, &going] {
                    struct TEnd {
                        TIEBandsGoing& Going;
                        ~TEnd() { Going.End(); }
                    } end{going};
                    rowsOf();
                };
                // Without a thread to be had the band is this thread's.
                if (!pool.AddIfStarted(std::make_unique<TIEBandExecutor>(inThread))) {
                    going.End();
                    rowsOf();
                }
            }
            for (std::int32_t y = bands[0].startY; y < bands[0].startY + bands[0].rowCount; ++y) {
                row(y);
                afterBand0Row(y);
            }
            const std::int32_t last0 = bands[0].startY + bands[0].rowCount - 1;
            if (whileWaiting)
                while (!going.WaitFor(std::chrono::milliseconds(50))) whileWaiting(last0);
        } catch (...) {
            going.GiveUp();
            // The calling thread's exception is the one told; a band's, met
            // while the others are joined, is dropped for it.
            try {
                pool.Join();
            } catch (const std::exception&) {
            }
            throw;
        }
        pool.Join();
    }
    if (afterOtherRow)
        for (std::size_t b = 1; b < bands.size(); ++b)
            for (std::int32_t y = bands[b].startY; y < bands[b].startY + bands[b].rowCount; ++y) afterOtherRow(y);
}

}  // namespace ie
