#include "app/window/lookaside.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <utility>

#include <QEventLoop>
#include <QTimer>

namespace folio::app {

namespace {

// How often the window asks whether to give up: Stop is heard well within
// the second it is promised in, and the PDF layer asks the look as often.
constexpr int kGiveUpCheckMs = 50;

}  // namespace

// Shared with the work's thread. What the work wrote (its answer too) is
// read here only after the lock has been taken once it ended.
struct TAside::TState {
    std::atomic<bool> stop{false};
    std::mutex lock;
    bool ended = false;
    std::exception_ptr failed;
};

TAside::TAside(TPrompter::TLook work, TEnded ended)
    : fState(std::make_shared<TState>()), fEnded(std::move(ended)), fHeard(new QTimer) {
    fHeard->setSingleShot(true);
    fHeard->setInterval(0);
    QObject::connect(fHeard, &QTimer::timeout, fHeard, [this] { heard(); });
    // A thread of its own, as a run has: the work holds it for as long as
    // the PDF layer takes, which no pool thread may.
    fThread.start([state = fState, work = std::move(work), timer = fHeard] {
        const std::function<bool()> stopped = [s = state.get()] { return s->stop.load(); };
        std::exception_ptr failed;
        try {
            work(stopped);
        } catch (...) {
            failed = std::current_exception();
        }
        {
            const std::lock_guard<std::mutex> hold(state->lock);
            state->failed = failed;
            state->ended = true;
        }
        // The timer outlives this thread: the TAside waits for the thread
        // before it lets the timer go.
        QMetaObject::invokeMethod(timer, "start", Qt::QueuedConnection);
    });
}

TAside::~TAside() {
    fState->stop = true;
    fThread.join();
    // Let go as the window's loop goes on: this may run inside its signal.
    fHeard->disconnect();
    fHeard->stop();
    fHeard->deleteLater();
}

void TAside::heard() {
    std::exception_ptr failed;
    {
        const std::lock_guard<std::mutex> hold(fState->lock);
        if (!fState->ended) return;
        failed = fState->failed;
    }
    // The call may end this TAside: nothing of it is touched after.
    const TEnded ended = fEnded;
    ended(failed);
}

void TAside::giveUp() noexcept { fState->stop = true; }

std::exception_ptr TAside::wait() {
    fHeard->disconnect();
    fThread.join();
    const std::lock_guard<std::mutex> hold(fState->lock);
    return fState->failed;
}

void LookAside(const std::vector<TPrompter::TLook>& works, const std::function<bool()>& giveUp) {
    if (works.empty()) return;
    QEventLoop wait;
    std::size_t left = works.size();
    std::vector<std::exception_ptr> failed(works.size());
    std::vector<std::unique_ptr<TAside>> looks;
    looks.reserve(works.size());
    for (std::size_t i = 0; i < works.size(); ++i) {
        looks.push_back(std::make_unique<TAside>(works[i], [&, i](std::exception_ptr e) {
            failed[i] = std::move(e);
            if (--left == 0) wait.quit();
        }));
    }
    QTimer check;
    check.setInterval(kGiveUpCheckMs);
    QObject::connect(&check, &QTimer::timeout, &wait, [&] {
        if (!giveUp()) return;
        for (const auto& look : looks) look->giveUp();
    });
    check.start();
    wait.exec();
    // Left with looks still going: the program is ending, whose loops all
    // end at once and run no more.
    if (left > 0) {
        for (const auto& look : looks) look->giveUp();
        for (std::size_t i = 0; i < looks.size(); ++i)
            if (std::exception_ptr e = looks[i]->wait()) failed[i] = e;
    }
    for (const std::exception_ptr& e : failed)
        if (e) std::rethrow_exception(e);
}

std::size_t LooksAtOnce() {
    constexpr std::size_t kMostLooks = 4;
    return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, kMostLooks);
}

}  // namespace folio::app
