// The thread a run of the window goes on. The window's own thread runs no
// job code: a library's long write, a huge page's decode or the unwinding
// after a stop never keep it from answering.
#pragma once

#include <atomic>
#include <functional>
#include <thread>

namespace folio::app {

class TRunThread {
public:
    TRunThread() = default;
    TRunThread(const TRunThread&) = delete;
    TRunThread& operator=(const TRunThread&) = delete;
    ~TRunThread() { join(); }
    // Starts work on a thread of its own; the one before is waited for.
    void start(std::function<void()> work);
    // Waits for the work to end (at once when none goes).
    void join();
    // Whether the caller is the work's thread.
    bool isRunThread() const noexcept { return std::this_thread::get_id() == fId.load(); }

private:
    std::thread fThread;
    // Set by the thread itself, so that it knows itself before start has
    // stored the thread's handle.
    std::atomic<std::thread::id> fId{};
};

}  // namespace folio::app
