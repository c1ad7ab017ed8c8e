/*
 * Checks how rows are split into bands, how many threads an image gets, how physical cores are
 * counted, and how the pool runs executors and hands on their exceptions. Probe is the executor
 * the pool tests share: it writes the id of the thread that ran it through a reference and counts
 * destructions in a static counter. A test may read those ids only after Add has returned for an
 * inline probe, or after WaitFor or Join for a worker.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "image/buffer/iesettings.h"
#include "image/buffer/iethreadpool.h"

using namespace ie;
namespace fs = std::filesystem;

namespace {

// The settings are one instance for the whole process. Dropping it on both sides of each test
// keeps a cached core count or thread limit from reaching the next one.
class ThreadCount : public ::testing::Test {
protected:
    void SetUp() override { DestroySingletonInstance(); }
    void TearDown() override { DestroySingletonInstance(); }
};

// Records which thread ran it; optionally fails.
class Probe : public TIEExecutor {
public:
    // ranOn is kept as a reference, so the caller's variable must outlive the executor and a
    // vector holding it must not be resized meanwhile.
    Probe(bool inThread, std::thread::id& ranOn, const char* failWith = nullptr)
        : TIEExecutor(inThread), ranOn_(ranOn), failWith_(failWith) {}
    ~Probe() override { ++destroyed; }
    void Execute() override {
        // The id is stored before the throw, so a failing probe still shows that it ran.
        ranOn_ = std::this_thread::get_id();
        if (failWith_ != nullptr) throw std::runtime_error(failWith_);
    }
    // Shared by all tests in the process, so a test that checks it sets it to 0 first.
    static inline std::atomic<int> destroyed{0};

private:
    std::thread::id& ranOn_;
    const char* failWith_;
};

std::string caught(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    // An empty result stands for "nothing was thrown".
    return "";
}

}  // namespace

TEST(RowBands, LastBandTakesRemainder) {
    struct Case {
        std::int32_t rows, count;
        std::vector<TIERowBand> bands;
    };
    // Ten rows in 4 bands give 10 / 4 = 2 rows each, and the last band starts at 6 and takes 4.
    // With more bands than rows the height is 0 and the last band takes everything; a count of 0
    // gives one band.
    const std::vector<Case> cases = {
        {10, 4, {{0, 2}, {2, 2}, {4, 2}, {6, 4}}},
        {300, 4, {{0, 75}, {75, 75}, {150, 75}, {225, 75}}},
        {7, 1, {{0, 7}}},
        {5, 2, {{0, 2}, {2, 3}}},
        {3, 4, {{0, 0}, {0, 0}, {0, 0}, {0, 3}}},
        {9, 3, {{0, 3}, {3, 3}, {6, 3}}},
        {11, 0, {{0, 11}}},
    };
    for (const Case& c : cases) EXPECT_EQ(IESplitRowBands(c.rows, c.count), c.bands) << c.rows << "/" << c.count;
}

TEST_F(ThreadCount, FromImageSizeCoresAndLimit) {
    struct Case {
        std::int32_t width, height, cores, maxThreads, expected;
    };
    // 255 x 256 stays on one thread while 256 x 256 gets the smaller of cores and limit. A limit
    // of 0 or a negative side also means one thread, and 50000 x 50000 is more pixels than a
    // signed 32-bit integer holds.
    for (const Case c : {Case{255, 256, 8, 4, 1},
                         {256, 256, 8, 4, 4},
                         {256, 256, 2, 4, 2},
                         {50000, 50000, 8, 4, 4},
                         {50000, 50000, 3, 4, 3},
                         {300, 300, 8, 0, 1},
                         {300, 300, 8, 6, 6},
                         {200, 300, 8, 4, 1},
                         {-300, 300, 8, 4, 1}}) {
        TIEDirozIzGlobalSettings& s = IEGlobalSettings();
        s.SetDefaultCoresCount(c.cores);
        s.SetImageProcMaxThreads(c.maxThreads);
        EXPECT_EQ(IEGetProcessingThreadCount(c.width, c.height), c.expected)
            << c.width << "x" << c.height << " cores " << c.cores << " max " << c.maxThreads;
    }
}

TEST_F(ThreadCount, CoreCountIsCountedOnceAndCached) {
    TIEDirozIzGlobalSettings& s = IEGlobalSettings();
    const std::int32_t first = IEGetPhysicalCoresCount();
    EXPECT_GE(first, 1);
    EXPECT_EQ(s.DefaultCoresCount(), first);
    EXPECT_EQ(s.CoreCount(), first);
    // A count set by hand is returned as it is; the processors are not counted again.
    s.SetDefaultCoresCount(13);
    EXPECT_EQ(IEGetPhysicalCoresCount(), 13);
}

TEST(PhysicalCores, CountsDistinctCoresOfOnlineProcessors) {
    const fs::path root = fs::temp_directory_path() / ("iecpu_" + std::to_string(::getpid()));
    const auto write = [](const fs::path& p, const std::string& text) {
        fs::create_directories(p.parent_path());
        std::ofstream(p) << text << "\n";
    };
    struct Cpu {
        int package, core;
    };
    const auto makeTree = [&](const std::string& online, const std::map<int, Cpu>& cpus) {
        // Without this, cpu folders of the case before would remain, and the case with a missing
        // topology would find one.
        fs::remove_all(root);
        write(root / "online", online);
        for (const auto& [n, c] : cpus) {
            const fs::path topo = root / ("cpu" + std::to_string(n)) / "topology";
            write(topo / "physical_package_id", std::to_string(c.package));
            write(topo / "core_id", std::to_string(c.core));
        }
    };
    // Two cores with two hardware threads each.
    makeTree("0-3", {{0, {0, 0}}, {1, {0, 1}}, {2, {0, 0}}, {3, {0, 1}}});
    EXPECT_EQ(IECountPhysicalCores(root), 2);
    // Core ids repeat on the second package.
    makeTree("0-3", {{0, {0, 0}}, {1, {0, 1}}, {2, {1, 0}}, {3, {1, 1}}});
    // The same core id on two packages is two cores, so package and core must be compared
    // together.
    EXPECT_EQ(IECountPhysicalCores(root), 4);
    // Offline processors are not counted.
    makeTree("0,2", {{0, {0, 0}}, {1, {0, 1}}, {2, {0, 2}}, {3, {0, 3}}});
    EXPECT_EQ(IECountPhysicalCores(root), 2);
    // Missing or malformed topology.
    makeTree("0-1", {{0, {0, 0}}});
    // Processor 1 is online but has no topology: the result is 0, not the partial count of 1.
    EXPECT_EQ(IECountPhysicalCores(root), 0);
    makeTree("zero", {{0, {0, 0}}});
    EXPECT_EQ(IECountPhysicalCores(root), 0);
    fs::remove_all(root);
    EXPECT_EQ(IECountPhysicalCores(root), 0);
    EXPECT_GE(IECountPhysicalCores("/sys/devices/system/cpu"), 1);
}

TEST(ThreadPool, ExecutorsWithoutThreadRunDuringAdd) {
    const auto caller = std::this_thread::get_id();
    std::vector<std::thread::id> ran(3);
    Probe::destroyed = 0;
    TIEThreadPool pool;
    for (auto& id : ran) {
        pool.Add(std::make_unique<Probe>(false, id));
        EXPECT_EQ(id, caller);
    }
    EXPECT_EQ(pool.Count(), 3);
    EXPECT_EQ(pool.GetThreads(1)->GetThread(), nullptr);
    pool.Join();
    EXPECT_EQ(pool.Count(), 0);
    EXPECT_EQ(Probe::destroyed, 3);
}

TEST(ThreadPool, WorkersRunOnTheirOwnThreads) {
    const auto caller = std::this_thread::get_id();
    std::vector<std::thread::id> ran(4);
    TIEThreadPool pool;
    for (auto& id : ran) pool.Add(std::make_unique<Probe>(true, id));
    // The ids may be read only once the workers are done. WaitFor keeps the executors, so the
    // count stays at 4 until Join.
    pool.WaitFor();
    EXPECT_EQ(pool.Count(), 4);
    for (const auto& id : ran) {
        EXPECT_NE(id, std::thread::id{});
        EXPECT_NE(id, caller);
    }
    pool.Join();
    // The pool takes new work after a join.
    std::thread::id again;
    pool.Add(std::make_unique<Probe>(true, again));
    pool.Join();
    EXPECT_NE(again, std::thread::id{});
}

TEST(ThreadPool, WorkerExceptionIsRethrownAtJoinAfterAllFinish) {
    std::vector<std::thread::id> ran(4);
    Probe::destroyed = 0;
    TIEThreadPool pool;
    pool.Add(std::make_unique<Probe>(true, ran[0]));
    pool.Add(std::make_unique<Probe>(true, ran[1], "band 1 failed"));
    pool.Add(std::make_unique<Probe>(true, ran[2]));
    pool.Add(std::make_unique<Probe>(true, ran[3], "band 3 failed"));
    // Two workers fail, and the one added first is reported. The pool is still emptied, and the
    // other executors have run to their end.
    EXPECT_EQ(caught([&] { pool.Join(); }), "band 1 failed");
    EXPECT_EQ(pool.Count(), 0);
    EXPECT_EQ(Probe::destroyed, 4);
    for (const auto& id : ran) EXPECT_NE(id, std::thread::id{});
}

TEST(ThreadPool, WaitForRethrowsOnceAndKeepsExecutors) {
    std::thread::id a, b;
    TIEThreadPool pool;
    pool.Add(std::make_unique<Probe>(true, a, "worker failed"));
    pool.Add(std::make_unique<Probe>(true, b));
    EXPECT_EQ(caught([&] { pool.WaitFor(); }), "worker failed");
    EXPECT_EQ(pool.Count(), 2);
    // WaitFor has already delivered the exception, so Join has nothing left to throw.
    EXPECT_EQ(caught([&] { pool.Join(); }), "");
}

TEST(ThreadPool, ExceptionInCallingThreadLeavesExecutorForJoin) {
    // The worker writes b until the pool is gone, so b outlives the pool.
    std::thread::id a, b;
    Probe::destroyed = 0;
    {
        TIEThreadPool pool;
        // An inline failure comes straight out of Add, yet the executor is already in the pool and
        // is destroyed with it.
        EXPECT_EQ(caught([&] { pool.Add(std::make_unique<Probe>(false, a, "inline failed")); }), "inline failed");
        EXPECT_EQ(pool.Count(), 1);
        pool.Add(std::make_unique<Probe>(true, b, "dropped with the pool"));
    }
    EXPECT_EQ(Probe::destroyed, 2);
}
