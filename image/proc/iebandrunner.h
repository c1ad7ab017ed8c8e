// Runs a per-row body over the rows of an image split into bands: bands 1..
// T-1 on worker threads, band 0 in the calling thread, so that the progress
// band 0 reports reaches the caller's callback on the caller's thread. A
// worker's exception is rethrown after every band has ended. A band whose
// thread cannot be started runs in the calling thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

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

// row(y) processes row y; afterBand0Row(y) runs in the calling thread after
// each row of band 0; afterOtherRow(y), when given, runs in the calling
// thread for every row of the other bands, in order, once all have ended.
template <typename Row, typename After>
void IERunBands(std::int32_t rows, std::int32_t threads, Row&& row, After&& afterBand0Row,
                const std::function<void(std::int32_t)>& afterOtherRow = {}) {
    const std::vector<TIERowBand> bands = IESplitRowBands(rows, threads);
    {
        TIEThreadPool pool;
        for (std::size_t b = 1; b < bands.size(); ++b) {
            const TIERowBand band = bands[b];
            const auto rows = [band, &row] {
                for (std::int32_t y = band.startY; y < band.startY + band.rowCount; ++y) row(y);
            };
            // Without a thread to be had the band is this thread's.
            if (!pool.AddIfStarted(std::make_unique<TIEBandExecutor>(rows))) rows();
        }
        for (std::int32_t y = bands[0].startY; y < bands[0].startY + bands[0].rowCount; ++y) {
            row(y);
            afterBand0Row(y);
        }
        pool.Join();
    }
    if (afterOtherRow)
        for (std::size_t b = 1; b < bands.size(); ++b)
            for (std::int32_t y = bands[b].startY; y < bands[b].startY + bands[b].rowCount; ++y) afterOtherRow(y);
}

}  // namespace ie
