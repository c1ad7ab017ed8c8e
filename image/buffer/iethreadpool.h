// Worker threads for long image operations: an executor is one unit of work
// (one band of rows), the pool starts executors and waits for them. A worker
// that throws ends its own thread; the pool hands the first such exception
// to the caller when it waits or joins, after every worker has finished.
#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

namespace ie {

using TIEExecutorFunc = std::function<void()>;

// A worker thread created suspended; Start runs the function once.
class TIEExecutorThread {
public:
    explicit TIEExecutorThread(TIEExecutorFunc func);
    // Waits for a started thread to finish.
    ~TIEExecutorThread();
    TIEExecutorThread(const TIEExecutorThread&) = delete;
    TIEExecutorThread& operator=(const TIEExecutorThread&) = delete;

    void Start();
    bool Started() const noexcept { return fStarted; }
    // Waits until the thread has finished; returns at once when it was never
    // started or has already been waited for.
    void WaitFor();
    // The exception that ended the thread, handed out once (null when none).
    std::exception_ptr TakeFatalException() noexcept { return std::exchange(fFatalException, nullptr); }

private:
    TIEExecutorFunc fExecFunc;
    std::thread fThread;
    std::exception_ptr fFatalException;
    bool fStarted = false;
};

// One unit of work. With execInThread it owns a suspended worker thread that
// will run Execute; without, the pool runs Execute in the calling thread.
// An executor whose thread was started must be waited for before it is
// destroyed (the pool does so).
class TIEExecutor {
public:
    explicit TIEExecutor(bool execInThread);
    virtual ~TIEExecutor();
    TIEExecutor(const TIEExecutor&) = delete;
    TIEExecutor& operator=(const TIEExecutor&) = delete;

    virtual void Execute() = 0;
    TIEExecutorThread* GetThread() const noexcept { return fThread.get(); }

private:
    std::unique_ptr<TIEExecutorThread> fThread;
};

// Used by one owning thread; takes no lock.
class TIEThreadPool {
public:
    TIEThreadPool() = default;
    // Joins; a worker's exception not yet handed out is dropped here.
    ~TIEThreadPool();
    TIEThreadPool(const TIEThreadPool&) = delete;
    TIEThreadPool& operator=(const TIEThreadPool&) = delete;

    // Appends the executor and starts its thread; an executor without a
    // thread runs before Add returns (its exception propagates, the executor
    // stays in the pool).
    void Add(std::unique_ptr<TIEExecutor> executor);
    // Add for an executor with a thread, when the system may have no thread
    // to give (a process limit): false, the executor dropped unrun, when
    // its thread cannot be started; the caller then does its work itself.
    bool AddIfStarted(std::unique_ptr<TIEExecutor> executor);
    // Waits for every started thread, in order; executors stay. Then throws
    // the first exception a worker ended with.
    void WaitFor();
    // Waits for and frees every executor, in order, and empties the pool.
    // Then throws the first exception a worker ended with.
    void Join();
    TIEExecutor* GetThreads(std::int32_t idx) const { return fThreads.at(static_cast<std::size_t>(idx)).get(); }
    std::int32_t Count() const noexcept { return static_cast<std::int32_t>(fThreads.size()); }

private:
    std::vector<std::unique_ptr<TIEExecutor>> fThreads;
};

// One band of rows of an image split among workers.
struct TIERowBand {
    std::int32_t startY = 0;
    std::int32_t rowCount = 0;
    bool operator==(const TIERowBand&) const = default;
};

// Splits rows into count bands of rows / count rows each; the last band
// also takes the remainder. A count below 1 is taken as 1.
std::vector<TIERowBand> IESplitRowBands(std::int32_t rows, std::int32_t count);

// Workers for an image of width x height: 1 below the settings'
// ImageProcThreadsMinSize pixels, else the smaller of ImageProcMaxThreads and
// the physical core count.
std::int32_t IEGetProcessingThreadCount(std::int32_t width, std::int32_t height);

// Physical processor cores, counted once and kept in the settings'
// DefaultCoresCount.
std::int32_t IEGetPhysicalCoresCount();

// Counts the distinct cores of the online processors described under a
// sysfs cpu folder (normally /sys/devices/system/cpu); 0 when the topology
// cannot be read.
std::int32_t IECountPhysicalCores(const std::filesystem::path& cpuRoot);

}  // namespace ie
