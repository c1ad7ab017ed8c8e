#include "app/window/lookaside.h"

#include <algorithm>
#include <atomic>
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

// Shared with the thread and with the call that tells the end, either of
// which may outlive the TAside by a moment.
struct TAside::TState {
    std::atomic<bool> stop{false};
    std::exception_ptr failed;
    // Read and cleared on the context's thread only.
    bool wanted = true;
};

TAside::TAside(QObject* context, TPrompter::TLook work, TEnded ended) : fState(std::make_shared<TState>()) {
    // A thread of its own, as a run has: the work holds it for as long as
    // the PDF layer takes, which no pool thread may.
    fThread.start([state = fState, context, work = std::move(work), ended = std::move(ended)] {
        const std::function<bool()> stopped = [s = state.get()] { return s->stop.load(); };
        try {
            work(stopped);
        } catch (...) {
            state->failed = std::current_exception();
        }
        // The context outlives this thread: the TAside, which it owns, waits
        // for the thread as it goes.
        QMetaObject::invokeMethod(
            context,
            [state, ended] {
                if (state->wanted) ended(state->failed);
            },
            Qt::QueuedConnection);
    });
}

TAside::~TAside() {
    fState->wanted = false;
    fState->stop = true;
    fThread.join();
}

void TAside::giveUp() noexcept { fState->stop = true; }

std::exception_ptr TAside::wait() {
    fState->wanted = false;
    fThread.join();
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
        looks.push_back(std::make_unique<TAside>(&wait, works[i], [&, i](std::exception_ptr e) {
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
