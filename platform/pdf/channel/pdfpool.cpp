// The workers a process keeps (pdfpool.h).
#include "platform/pdf/channel/pdfpool.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <system_error>
#include <thread>

#include "platform/text/ieownfiles.h"

namespace folio::pdf {

namespace {

// How long idle workers are given to leave once their requests end: a
// sound one leaves within milliseconds.
constexpr std::chrono::milliseconds kLeaveGrace{250};
// A worker idle this long is let go (longer than it keeps its last
// document read): what its pages, its document and its libraries' caches
// held goes with it, and the next document starts another.
constexpr std::chrono::milliseconds kIdleEnds{12'000};
constexpr std::chrono::seconds kSweepEvery{1};
// A worker started ahead of the first document waits for it however long.
constexpr auto kNever = std::chrono::steady_clock::time_point::max();

// As many stay as the program has had documents under way at once, up to
// a bound.
std::size_t MostIdle() { return std::max<std::size_t>(std::thread::hardware_concurrency(), 2); }

// The worker program, in the running program's own folder; a start that
// fails names it.
const std::string& WorkerProgram() {
    static const std::string path = ie::text::OwnProgramFile(FOLIO_PDF_WORKER_NAME);
    return path;
}

}  // namespace

TPDFPool::TPDFPool() : fIdleEnds(kIdleEnds) {}

TPDFPool& TPDFPool::Get() {
    // At the program's end the idle workers are let go and waited for, a
    // while at most, then ended: none outlives the program, and their time
    // counts as the program's own.
    static TPDFPool pool;
    return pool;
}

TPDFPool::~TPDFPool() {
    {
        const std::lock_guard<std::mutex> hold(fLock);
        fEnding = true;
    }
    fSweepWake.notify_all();
    if (fSweeper.joinable()) fSweeper.join();
    EndIdle();
}

void TPDFPool::LetIdleGo() noexcept {
    const std::lock_guard<std::mutex> hold(fLock);
    for (TPDFWorker* w : fIdle) w->LetGo();
    fLeaving.insert(fLeaving.end(), fIdle.begin(), fIdle.end());
    fIdle.clear();
    fIdleSince.clear();
}

void TPDFPool::Sweep() {
    std::unique_lock<std::mutex> hold(fLock);
    while (!fEnding) {
        fSweepWake.wait_for(hold, kSweepEvery);
        if (fEnding) break;
        const auto now = std::chrono::steady_clock::now();
        for (std::size_t i = 0; i < fIdle.size();) {
            if (fIdleSince[i] == kNever || now - fIdleSince[i] < fIdleEnds) {
                ++i;
                continue;
            }
            // Its requests end, and it leaves by itself: collected below
            // once it has, ended with the others at the program's end if
            // it never does.
            fIdle[i]->LetGo();
            fLeaving.push_back(fIdle[i]);
            fIdle.erase(fIdle.begin() + static_cast<std::ptrdiff_t>(i));
            fIdleSince.erase(fIdleSince.begin() + static_cast<std::ptrdiff_t>(i));
        }
        hold.unlock();
        CollectLeaving();
        hold.lock();
    }
}

void TPDFPool::EndIdle() noexcept {
    LetIdleGo();
    std::vector<TPDFWorker*> leaving;
    {
        const std::lock_guard<std::mutex> hold(fLock);
        leaving.swap(fLeaving);
    }
    // Told all at once (above), so that they leave together; one that has
    // not left within the grace (a worker stuck in the library) is ended:
    // the program's end waits for none without bound.
    const auto by = std::chrono::steady_clock::now() + kLeaveGrace;
    for (TPDFWorker* w : leaving) {
        w->Leave(by);
        delete w;
    }
}

void TPDFPool::CollectLeaving() noexcept {
    const std::lock_guard<std::mutex> hold(fLock);
    fLeaving.erase(std::remove_if(fLeaving.begin(), fLeaving.end(),
                                  [](TPDFWorker* w) {
                                      if (w->Alive()) return false;
                                      delete w;
                                      return true;
                                  }),
                   fLeaving.end());
}

std::string TPDFPool::Program() {
    {
        const std::lock_guard<std::mutex> hold(fLock);
        if (!fProgram.empty()) return fProgram;
    }
    return WorkerProgram();
}

TPDFWorker* TPDFPool::Lend(std::string& why, const std::string& file) {
    CollectLeaving();
    for (;;) {
        TPDFWorker* w = nullptr;
        {
            const std::lock_guard<std::mutex> hold(fLock);
            if (fIdle.empty()) break;
            auto it = std::prev(fIdle.end());
            if (!file.empty())
                for (auto r = fIdle.rbegin(); r != fIdle.rend(); ++r)
                    if ((*r)->lastFile == file) {
                        it = std::prev(r.base());
                        break;
                    }
            w = *it;
            fIdleSince.erase(fIdleSince.begin() + (it - fIdle.begin()));
            fIdle.erase(it);
        }
        if (w->Alive()) return w;
        delete w;
    }
    return TPDFWorker::Start(Program(), why);
}

void TPDFPool::GiveBack(TPDFWorker* w) noexcept {
    if (w == nullptr) return;
    if (!w->broken && !w->hasAhead) {
        // No answer comes. The worker keeps a document read from a file for
        // a while, for the next request that names the same file unchanged.
        TPDFRequest forget;
        forget.head.kind = TPDFRequestKind::Forget;
        if (w->Send(forget, {}, {}, -1)) {
            w->document = 0;
            const std::lock_guard<std::mutex> hold(fLock);
            if (fIdle.size() < MostIdle()) {
                fIdle.push_back(w);
                fIdleSince.push_back(std::chrono::steady_clock::now());
                if (!fSweeper.joinable()) {
                    try {
                        fSweeper = std::thread([this] { Sweep(); });
                    } catch (const std::system_error&) {
                        // Idle workers stay until the program lets them go.
                    }
                }
                return;
            }
        }
    }
    delete w;
}

void TPDFPool::StartEarly() {
    std::string why;
    TPDFWorker* w = TPDFWorker::Start(Program(), why);
    if (w == nullptr) return;  // the first page says why
    const std::lock_guard<std::mutex> hold(fLock);
    fIdle.push_back(w);
    fIdleSince.push_back(kNever);
}

void TPDFPool::UseProgram(std::string program) {
    EndIdle();
    const std::lock_guard<std::mutex> hold(fLock);
    fProgram = std::move(program);
}

void TPDFPool::EndIdleAfter(std::chrono::milliseconds idle) {
    const std::lock_guard<std::mutex> hold(fLock);
    fIdleEnds = idle;
}

void PDFUseWorkerProgramForTests(std::string program) { TPDFPool::Get().UseProgram(std::move(program)); }

void PDFEndIdleWorkersAfterForTests(std::chrono::milliseconds idle) { TPDFPool::Get().EndIdleAfter(idle); }

}  // namespace folio::pdf
