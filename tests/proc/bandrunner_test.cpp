// Rows in bands over worker threads: a stop heard in the calling thread (a
// progress callback that throws), in its own band or while it waits for the
// others, ends the other bands at their next row instead of after their
// last.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <thread>

#include "image/proc/iebandrunner.h"

namespace {

using ie::IERunBands;

constexpr std::int32_t kBands = 4, kRowsEach = 400, kRows = kBands * kRowsEach;
// The worker bands' rows, each long enough that they run for seconds.
constexpr std::int32_t kWorkerRows = kRows - kRowsEach;

struct TStopped : std::runtime_error {
    TStopped() : std::runtime_error("stopped") {}
};

// Rows done by the workers; band 0's rows cost nothing.
struct TRows {
    std::atomic<std::int32_t> workers{0};
    void Row(std::int32_t y) {
        if (y < kRowsEach) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
        ++workers;
    }
};

TEST(BandRunner, AStopInTheCallingThreadsBandEndsTheOthers) {
    TRows rows;
    EXPECT_THROW(IERunBands(
                     kRows, kBands, [&](std::int32_t y) { rows.Row(y); },
                     [&](std::int32_t y) {
                         // Band 0 goes slowly too, so the workers are well begun.
                         std::this_thread::sleep_for(std::chrono::milliseconds(3));
                         if (y == 20) throw TStopped();
                     }),
                 TStopped);
    // Running on, the workers would have done every row of theirs (some 1.2 s
    // each); they gave up after a few.
    EXPECT_LT(rows.workers.load(), kWorkerRows / 2);
}

TEST(BandRunner, AStopHeardWhileWaitingForTheOthersEndsThem) {
    TRows rows;
    std::int32_t askedWith = -1;
    std::int32_t others = 0;
    EXPECT_THROW(
        IERunBands(
            kRows, kBands, [&](std::int32_t y) { rows.Row(y); }, [](std::int32_t) {}, [&](std::int32_t) { ++others; },
            [&](std::int32_t y) {
                askedWith = y;
                throw TStopped();
            }),
        TStopped);
    EXPECT_EQ(askedWith, kRowsEach - 1) << "asked again with band 0's last row";
    EXPECT_LT(rows.workers.load(), kWorkerRows / 2);
    EXPECT_EQ(others, 0) << "the other bands' rows are told only once all are done";
}

// Without a stop every row is done once, the other bands' rows told in order
// after all have ended.
TEST(BandRunner, WithoutAStopEveryRowIsDoneAndToldInOrder) {
    std::atomic<std::int32_t> done{0};
    std::int32_t next = kRowsEach;
    bool inOrder = true;
    IERunBands(
        kRows, kBands, [&](std::int32_t) { ++done; }, [](std::int32_t) {},
        [&](std::int32_t y) { inOrder = inOrder && y == next++; }, [](std::int32_t) {});
    EXPECT_EQ(done.load(), kRows);
    EXPECT_TRUE(inOrder);
    EXPECT_EQ(next, kRows);
}

}  // namespace
