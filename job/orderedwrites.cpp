#include "job/orderedwrites.h"

#include <algorithm>
#include <system_error>
#include <utility>

namespace folio::job {

std::string FailureText(const std::exception_ptr& failure) {
    if (!failure) return {};
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        // Nothing but its kind is known, and that is not an error's.
        return "unexpected failure";
    }
}

TOrderedWrites::TOrderedWrites(std::size_t bound) : fBound(std::max<std::size_t>(bound, 1)) {}

TOrderedWrites::~TOrderedWrites() { Abandon(); }

void TOrderedWrites::SetBound(std::size_t bound) { fBound = std::max<std::size_t>(bound, 1); }

void TOrderedWrites::Run(TEntry& e) noexcept {
    try {
        e.Write();
    } catch (...) {
        // Kept for the job's thread, which reports it with its page.
        e.Failure = std::current_exception();
    }
    e.Finished.store(true, std::memory_order_release);
}

void TOrderedWrites::Wake() noexcept {
    // Taken after the write's end is stored, so that a waiter that found
    // the writes under way cannot miss it between its look and its wait.
    { const std::lock_guard<std::mutex> hold(fEndLock); }
    fEnd.notify_all();
}

bool TOrderedWrites::WaitEnded(std::size_t keep, std::chrono::milliseconds most) {
    std::unique_lock<std::mutex> hold(fEndLock);
    return fEnd.wait_for(hold, most, [&] { return Ended(keep); });
}

bool TOrderedWrites::Ended(std::size_t keep) const noexcept {
    std::size_t writes = fWrites;
    for (const std::unique_ptr<TEntry>& e : fQueue) {
        if (writes <= keep) return true;
        if (e->Call) continue;
        if (!e->Finished.load(std::memory_order_acquire)) return false;
        --writes;
    }
    return true;
}

void TOrderedWrites::Add(TWrite write, TDone done) {
    MakeRoom();
    auto e = std::make_unique<TEntry>();
    e->Write = std::move(write);
    e->Done = std::move(done);
    TEntry& entry = *e;
    fQueue.push_back(std::move(e));
    ++fWrites;
    try {
        entry.Thread = std::thread([this, &entry] {
            Run(entry);
            Wake();
        });
    } catch (const std::system_error&) {
        // No thread to be had: written here, and settled in its turn.
        Run(entry);
    }
}

void TOrderedWrites::After(std::function<void()> call) {
    if (fQueue.empty()) {
        call();
        return;
    }
    auto e = std::make_unique<TEntry>();
    e->Call = std::move(call);
    fQueue.push_back(std::move(e));
}

void TOrderedWrites::Settle(std::size_t keep) {
    // Taken off the queue before it runs: what it logs or queues meanwhile
    // sees the queue as it is after it.
    while (!fQueue.empty() && (fWrites > keep || fQueue.front()->Call)) {
        const std::unique_ptr<TEntry> e = std::move(fQueue.front());
        fQueue.pop_front();
        if (e->Call) {
            e->Call();
            continue;
        }
        --fWrites;
        if (e->Thread.joinable()) e->Thread.join();
        // What the write held goes before its done runs, which may let go
        // of the rest.
        e->Write = nullptr;
        TDone done = std::move(e->Done);
        done(e->Failure);
    }
}

void TOrderedWrites::Abandon() noexcept {
    for (const std::unique_ptr<TEntry>& e : fQueue)
        if (e->Thread.joinable()) e->Thread.join();
    fQueue.clear();
    fWrites = 0;
}

}  // namespace folio::job
