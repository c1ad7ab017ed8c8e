/*
 * Runs units of work on their own threads or in the caller, and works out how many threads an
 * image deserves. The pool owns its executors; each may own a thread that calls back into its
 * Execute. An exception in a worker is stored in its thread object, then collected after the join
 * and rethrown by the pool once all workers are done. The core count comes from the settings if
 * already known, otherwise from sysfs, otherwise from the standard library.
 */
#include "image/buffer/iethreadpool.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <tuple>
#include <utility>

#include "image/buffer/iesettings.h"

namespace ie {

TIEExecutorThread::TIEExecutorThread(TIEExecutorFunc func) : fExecFunc(std::move(func)) {}

TIEExecutorThread::~TIEExecutorThread() { WaitFor(); }

void TIEExecutorThread::Start() {
    if (fStarted) return;
    fThread = std::thread([this] {
        try {
            fExecFunc();
        } catch (...) {
            // Kept and rethrown on the joining thread, whatever it is.
            fFatalException = std::current_exception();
        }
    });
    // Set only after the std::thread exists, so a start that throws leaves the object unstarted
    // and WaitFor returns at once.
    fStarted = true;
}

void TIEExecutorThread::WaitFor() {
    if (fThread.joinable()) fThread.join();
}

TIEExecutor::TIEExecutor(bool execInThread) {
    // The lambda is only stored here. Execute is virtual and the derived part is not built yet, so
    // the thread must be started later, by the pool.
    if (execInThread) fThread = std::make_unique<TIEExecutorThread>([this] { Execute(); });
}

// By this point the derived part is already gone, so the join in the thread's destructor would
// come too late for a running Execute; the pool therefore waits before it frees an executor.
TIEExecutor::~TIEExecutor() = default;

TIEThreadPool::~TIEThreadPool() {
    try {
        Join();
    } catch (...) {
        // The owner is already leaving on another path; the first failure wins.
    }
}

void TIEThreadPool::Add(std::unique_ptr<TIEExecutor> executor) {
    TIEExecutor* e = executor.get();
    fThreads.push_back(std::move(executor));
    if (TIEExecutorThread* t = e->GetThread()) {
        t->Start();
    } else {
        e->Execute();
    }
}

bool TIEThreadPool::AddIfStarted(std::unique_ptr<TIEExecutor> executor) {
    TIEExecutorThread* t = executor->GetThread();
    if (t == nullptr) {
        Add(std::move(executor));
        return true;
    }
    // Room first: a started executor must reach the pool that waits for it.
    fThreads.reserve(fThreads.size() + 1);
    try {
        t->Start();
    } catch (const std::system_error&) {
        return false;  // never started: nothing to wait for
    }
    fThreads.push_back(std::move(executor));
    return true;
}

namespace {

void keepFirst(std::exception_ptr& first, TIEExecutor& e) {
    if (TIEExecutorThread* t = e.GetThread()) {
        t->WaitFor();
        // Read only after the join, which makes the worker's write to the exception visible here.
        // Taking it clears it, so a later Join does not throw the same failure again.
        std::exception_ptr ex = t->TakeFatalException();
        if (ex && !first) first = std::move(ex);
    }
}

}  // namespace

void TIEThreadPool::WaitFor() {
    std::exception_ptr first;
    for (auto& e : fThreads) keepFirst(first, *e);
    if (first) std::rethrow_exception(first);
}

void TIEThreadPool::Join() {
    std::exception_ptr first;
    for (auto& e : fThreads) {
        keepFirst(first, *e);
        // Freed even when a failure was found; rethrowing inside the loop would leave later
        // workers running.
        e.reset();
    }
    fThreads.clear();
    if (first) std::rethrow_exception(first);
}

std::vector<TIERowBand> IESplitRowBands(std::int32_t rows, std::int32_t count) {
    count = std::max<std::int32_t>(count, 1);
    const std::int32_t perBand = rows / count;
    std::vector<TIERowBand> bands(static_cast<std::size_t>(count));
    for (std::int32_t b = 0; b < count; ++b) {
        // With 10 rows and 4 bands perBand is 2: the starts are 0, 2, 4 and 6, and the last band
        // gets 10 - 6 = 4 rows. With fewer rows than bands, all but the last are empty.
        const std::int32_t start = b * perBand;
        bands[static_cast<std::size_t>(b)] = {start, b == count - 1 ? rows - start : perBand};
    }
    return bands;
}

std::int32_t IEGetProcessingThreadCount(std::int32_t width, std::int32_t height) {
    TIEDirozIzGlobalSettings& s = IEGlobalSettings();
    // Widened before multiplying, since the product of two 32-bit sizes can overflow.
    const std::int64_t pixels = static_cast<std::int64_t>(width) * height;
    if (pixels < s.ImageProcThreadsMinSize()) return 1;
    return std::min(s.ImageProcMaxThreads(), IEGetPhysicalCoresCount());
}

namespace {

// Plain reads: a stream object per file cost more than the reading, and
// counting the cores reads three files for every processor.
bool readFirstLine(const std::filesystem::path& file, std::string& line) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    line.clear();
    char buf[512];
    bool any = false;
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        any = true;
        const std::string_view got(buf, static_cast<std::size_t>(n));
        const std::size_t end = got.find('\n');
        // Without a newline end is npos and the whole chunk is taken, so a line longer than the
        // buffer is put together over several reads.
        line.append(got.substr(0, end));
        if (end != std::string_view::npos) break;
    }
    ::close(fd);
    return any;
}

bool parseInt(std::string_view s, long& out) {
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.remove_suffix(1);
    const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    // The whole text must be a number: "12x" stops early and fails, and so does an empty string.
    return ec == std::errc{} && p == s.data() + s.size();
}

// "0-3,6,8-9" to the listed numbers; false when malformed.
bool parseCpuList(std::string_view list, std::vector<long>& cpus) {
    while (!list.empty() && (list.back() == '\n' || list.back() == ' ')) list.remove_suffix(1);
    while (!list.empty()) {
        const std::size_t comma = list.find(',');
        const std::string_view item = list.substr(0, comma);
        list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
        const std::size_t dash = item.find('-');
        long lo = 0, hi = 0;
        if (!parseInt(item.substr(0, dash), lo)) return false;
        hi = lo;
        if (dash != std::string_view::npos && !parseInt(item.substr(dash + 1), hi)) return false;
        // Limits how many entries one range can add to the list.
        if (lo < 0 || hi < lo || hi - lo > 65535) return false;
        for (long c = lo; c <= hi; ++c) cpus.push_back(c);
    }
    return !cpus.empty();
}

}  // namespace

std::int32_t IECountPhysicalCores(const std::filesystem::path& cpuRoot) {
    std::string online;
    std::vector<long> cpus;
    if (!readFirstLine(cpuRoot / "online", online) || !parseCpuList(online, cpus)) return 0;
    // A core is one (package, die, core) triple; its hardware threads share it.
    std::set<std::tuple<long, long, long>> cores;
    for (long cpu : cpus) {
        const std::filesystem::path topo = cpuRoot / ("cpu" + std::to_string(cpu)) / "topology";
        std::string text;
        long package = 0, die = 0, core = 0;
        if (!readFirstLine(topo / "core_id", text) || !parseInt(text, core)) return 0;
        // A missing package or die file leaves the id at 0, while one that holds no number gives
        // up the count. The core_id file is required.
        if (readFirstLine(topo / "physical_package_id", text) && !parseInt(text, package)) return 0;
        if (readFirstLine(topo / "die_id", text) && !parseInt(text, die)) return 0;
        // The set drops repeats: two hardware threads that both report (0, 0, 5) count as one
        // core.
        cores.emplace(package, die, core);
    }
    return static_cast<std::int32_t>(cores.size());
}

std::int32_t IEGetPhysicalCoresCount() {
    TIEDirozIzGlobalSettings& s = IEGlobalSettings();
    std::int32_t n = s.DefaultCoresCount();
    // -1 in the settings means not counted yet; any other value is returned as it is.
    if (n != -1) return n;
    n = IECountPhysicalCores("/sys/devices/system/cpu");
    // hardware_concurrency may return 0 when it cannot tell, hence the floor of 1 below.
    if (n < 1) n = static_cast<std::int32_t>(std::min(std::thread::hardware_concurrency(), 65535u));
    if (n < 1) n = 1;
    s.SetDefaultCoresCount(n);
    return n;
}

}  // namespace ie
