// Page saves written on threads of their own while the job makes the next
// pages, and the job's work that must come after them: the run reads as if
// every page were written before the next was made.
//
// Invariant, which keeps the writer threads free of races by construction:
// - a writer thread touches only what its write was handed (its own I/O
//   object and the bitmap it took from the job's view) and its own entry;
// - it reads engine settings that no thread changes while writes are
//   pending: they are set when the program or a run starts, and the job's
//   per-row set-up writes EnableCMS only when it differs, which after the
//   first row it never does;
// - everything else (the log, counts, progress, documents, file names) is
//   touched on the job's thread only, in the closures given here, which run
//   in the order they were queued, each once every write queued before it
//   has ended.
// Settle everything before anything that needs no other thread of ours
// alive (a fork).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace folio::job {

// What a write raised, as the run reports it; empty for none.
std::string FailureText(const std::exception_ptr& failure);

class TOrderedWrites {
public:
    // done runs on the job's thread once the write ended, with what it
    // raised (null when nothing).
    using TWrite = std::function<void()>;
    using TDone = std::function<void(std::exception_ptr)>;

    // bound: how many writes may be under way at once (at least one).
    explicit TOrderedWrites(std::size_t bound = 1);
    ~TOrderedWrites();
    TOrderedWrites(const TOrderedWrites&) = delete;
    TOrderedWrites& operator=(const TOrderedWrites&) = delete;

    void SetBound(std::size_t bound);
    std::size_t Bound() const noexcept { return fBound; }
    // Settles the oldest writes until another may start.
    void MakeRoom() { Settle(fBound - 1); }
    // Starts write on a thread of its own (here, when no thread can be had),
    // after making room for it.
    void Add(TWrite write, TDone done);
    // Runs call now when nothing is queued, else once the writes queued
    // before it have ended and their done ran.
    void After(std::function<void()> call);
    // Waits for the oldest writes until at most keep remain under way,
    // running each one's done and the calls that waited for it.
    void Settle(std::size_t keep = 0);
    // Writes not yet settled, and whether anything is queued at all.
    std::size_t Writes() const noexcept { return fWrites; }
    // Whether Settle(keep) would find every write it waits for ended, so
    // that it would not block (the writes are not settled here).
    bool Ended(std::size_t keep) const noexcept;
    // Waits, at most for most, until Ended(keep) holds, waking as soon as a
    // write ends; returns whether it holds.
    bool WaitEnded(std::size_t keep, std::chrono::milliseconds most);
    bool Empty() const noexcept { return fQueue.empty(); }
    // Waits for the writes and drops what waited for them (a run that
    // ended early).
    void Abandon() noexcept;

private:
    struct TEntry {
        std::function<void()> Call;  // set: work waiting for the writes before it
        TWrite Write;
        TDone Done;
        std::exception_ptr Failure;
        std::atomic<bool> Finished{false};
        std::thread Thread;
    };
    static void Run(TEntry& e) noexcept;
    // Wakes WaitEnded once e has run on its thread.
    void Wake() noexcept;
    std::deque<std::unique_ptr<TEntry>> fQueue;
    std::size_t fWrites = 0;
    std::size_t fBound = 1;
    std::mutex fEndLock;
    std::condition_variable fEnd;
};

}  // namespace folio::job
