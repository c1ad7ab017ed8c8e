// Writes on threads of their own and the work that waits for them: the job
// sees them end in the order it queued them, never more at once than the
// bound, and every failure with its cause.
#include "job/orderedwrites.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "image/buffer/iebitmap.h"
#include "image/io/iedirozizio.h"
#include "image/layers/iedirozizview.h"
#include "job/pagesave.h"

namespace folio::job {
namespace {

// A write that takes its time: a quick one queued after it ends first.
TOrderedWrites::TWrite Slow(int ms) {
    return [ms] { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
}

TEST(OrderedWrites, WorkAfterAWriteWaitsForItAndEveryWriteEndsInQueueOrder) {
    std::vector<std::string> seen;
    TOrderedWrites writes(3);
    writes.After([&] { seen.push_back("now"); });  // nothing queued: at once
    EXPECT_EQ(seen, std::vector<std::string>{"now"});
    // The first write takes longest: its done still comes first.
    writes.Add(Slow(40), [&](const std::exception_ptr&) { seen.push_back("w1"); });
    writes.After([&] { seen.push_back("after w1"); });
    writes.Add(Slow(0), [&](const std::exception_ptr&) { seen.push_back("w2"); });
    writes.After([&] {
        seen.push_back("after w2");
        // Work queued while the queue drains waits for the writes after it.
        writes.After([&] { seen.push_back("queued in after w2"); });
    });
    writes.Add(Slow(0), [&](const std::exception_ptr&) { seen.push_back("w3"); });
    EXPECT_EQ(seen.size(), 1u);
    EXPECT_EQ(writes.Writes(), 3u);
    // Settling down to one write runs what waited only for the first two.
    writes.Settle(1);
    EXPECT_EQ(seen, (std::vector<std::string>{"now", "w1", "after w1", "w2", "after w2"}));
    EXPECT_EQ(writes.Writes(), 1u);
    writes.Settle();
    EXPECT_EQ(seen, (std::vector<std::string>{"now", "w1", "after w1", "w2", "after w2", "w3",
                                              "queued in after w2"}));
    EXPECT_TRUE(writes.Empty());
}

TEST(OrderedWrites, NoMoreWritesGoAtOnceThanTheBound) {
    for (const std::size_t bound : {std::size_t{1}, std::size_t{2}, std::size_t{3}}) {
        std::atomic<int> running{0}, most{0};
        std::vector<int> done;
        TOrderedWrites writes(bound);
        for (int i = 0; i < 8; ++i) {
            writes.Add(
                [&] {
                    const int now = ++running;
                    int seen = most.load();
                    while (now > seen && !most.compare_exchange_weak(seen, now)) {
                    }
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                    --running;
                },
                [&done, i](const std::exception_ptr&) { done.push_back(i); });
            EXPECT_LE(writes.Writes(), bound);
            // Room for the write was made by settling the oldest.
            EXPECT_EQ(done.size(), static_cast<std::size_t>(i + 1 > static_cast<int>(bound) ? i + 1 - bound : 0));
        }
        writes.Settle();
        EXPECT_LE(most.load(), static_cast<int>(bound)) << bound;
        EXPECT_EQ(done, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
    }
}

// The wait for writes to end holds while one is under way and gives way as
// soon as it ends: a caller pumps between waits instead of sleeping.
TEST(OrderedWrites, WaitingForWritesHoldsUntilTheyEnd) {
    TOrderedWrites writes(2);
    EXPECT_TRUE(writes.WaitEnded(0, std::chrono::milliseconds(0)));  // nothing queued
    std::atomic<bool> release{false};
    writes.Add(Slow(0), [](const std::exception_ptr&) {});
    writes.Add(
        [&] {
            while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        },
        [](const std::exception_ptr&) {});
    // The quick first write ended leaves one under way: keep 1 holds, 0 not.
    EXPECT_TRUE(writes.WaitEnded(1, std::chrono::seconds(60)));
    EXPECT_FALSE(writes.WaitEnded(0, std::chrono::milliseconds(20)));
    release = true;
    EXPECT_TRUE(writes.WaitEnded(0, std::chrono::seconds(60)));
    writes.Settle();
}

TEST(OrderedWrites, AWritesFailureReachesItsDoneWithItsCause) {
    struct TCase {
        TOrderedWrites::TWrite Write;
        std::string Cause;
    };
    const TCase cases[] = {
        {[] {}, ""},
        {[] { throw std::runtime_error("No space left on device"); }, "No space left on device"},
        {[] { throw 42; }, "unexpected failure"},
    };
    TOrderedWrites writes(2);
    std::vector<std::string> causes;
    for (const TCase& c : cases)
        writes.Add(c.Write, [&](const std::exception_ptr& failure) {
            causes.push_back(failure ? FailureText(failure) : "");
        });
    writes.Settle();
    ASSERT_EQ(causes.size(), 3u);
    for (std::size_t i = 0; i < causes.size(); ++i) EXPECT_EQ(causes[i], cases[i].Cause) << i;
    // A write that ran is not run again, nor is its done.
    writes.Settle();
    EXPECT_EQ(causes.size(), 3u);
}

TEST(OrderedWrites, AbandonedWritesEndButWhatWaitsForThemDoesNotRun) {
    std::atomic<int> written{0};
    int ran = 0;
    {
        TOrderedWrites writes(2);
        writes.Add([&] { std::this_thread::sleep_for(std::chrono::milliseconds(10)); ++written; },
                   [&](const std::exception_ptr&) { ++ran; });
        writes.After([&] { ++ran; });
    }
    EXPECT_EQ(written.load(), 1);
    EXPECT_EQ(ran, 0);
}

// The page saves the job hands to the queue: the page leaves the view at
// once; a save that cannot reach its folder fails with a cause.
TEST(OrderedWrites, PageSavesWriteTheirOwnPageAndReportWhyOneFailed) {
    char dir[] = "/tmp/orderedwritesXXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    const std::string good = std::string(dir) + "/page.png";
    const std::string bad = std::string(dir) + "/missing/page.png";
    std::vector<std::string> outcome;
    {
        TOrderedWrites writes(2);
        for (const std::string& file : {good, bad}) {
            ie::TDirozIzView view;
            view.IEBitmap()->Allocate(24, 16, 0x3366CC, 255);
            auto save = std::make_shared<TPageSave>(view, view.IO().Params(), file);
            EXPECT_TRUE(view.IEBitmap()->Width() == 0 || view.IsEmpty());
            writes.Add([save] { save->Write(); }, [&outcome, save](const std::exception_ptr& failure) {
                if (!failure && save->Written()) {
                    outcome.push_back("written");
                    return;
                }
                const std::string cause = failure ? FailureText(failure) : save->IO().LastFailure().Text();
                outcome.push_back(cause.empty() ? "failed without a cause" : "failed");
            });
        }
        writes.Settle();
    }
    EXPECT_EQ(outcome, (std::vector<std::string>{"written", "failed"}));
    ie::TDirozIzView back;
    ASSERT_TRUE(back.IO().LoadFromFile(good, true));
    EXPECT_EQ(back.IEBitmap()->Width(), 24);
    EXPECT_EQ(back.IEBitmap()->Height(), 16);
    ::unlink(good.c_str());
    ::rmdir(dir);
}

}  // namespace
}  // namespace folio::job
