#include "app/window/lookaside.h"

#include <atomic>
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

void LookAside(const TPrompter::TLook& work, const std::function<bool()>& giveUp) {
    QEventLoop wait;
    bool done = false;
    std::exception_ptr failed;
    TAside look(&wait, work, [&](std::exception_ptr e) {
        failed = std::move(e);
        done = true;
        wait.quit();
    });
    QTimer check;
    check.setInterval(kGiveUpCheckMs);
    QObject::connect(&check, &QTimer::timeout, &wait, [&] {
        if (giveUp()) look.giveUp();
    });
    check.start();
    wait.exec();
    // Left with the look still going: the program is ending, whose loops all
    // end at once and run no more.
    if (!done) {
        look.giveUp();
        failed = look.wait();
    }
    if (failed) std::rethrow_exception(failed);
}

}  // namespace folio::app
