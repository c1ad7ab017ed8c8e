#include "app/window/lookaside.h"

#include <atomic>
#include <exception>

#include <QEventLoop>
#include <QTimer>

#include "app/window/runthread.h"

namespace folio::app {

namespace {

// How often the window asks whether to give up: Stop is heard well within
// the second it is promised in, and the PDF layer asks the look as often.
constexpr int kGiveUpCheckMs = 50;

}  // namespace

void LookAside(const TPrompter::TLook& work, const std::function<bool()>& giveUp) {
    std::atomic<bool> stop{false}, done{false};
    std::exception_ptr failed;
    QEventLoop wait;
    QTimer check;
    check.setInterval(kGiveUpCheckMs);
    QObject::connect(&check, &QTimer::timeout, &wait, [&] {
        if (done.load()) {
            wait.quit();
        } else if (giveUp()) {
            stop = true;
        }
    });
    check.start();
    // A thread of its own, as a run has: the look holds it for as long as
    // the PDF layer takes, which no pool thread may.
    TRunThread look;
    look.start([&] {
        const std::function<bool()> stopped = [&stop] { return stop.load(); };
        try {
            work(stopped);
        } catch (...) {
            failed = std::current_exception();
        }
        done = true;
        // Woken at once rather than at the next check.
        QMetaObject::invokeMethod(&wait, &QEventLoop::quit, Qt::QueuedConnection);
    });
    while (!done.load()) {
        wait.exec();
        // Left with the look still going: the program is ending, whose
        // loops all end at once and run no more.
        if (!done.load()) {
            stop = true;
            break;
        }
    }
    look.join();
    if (failed) std::rethrow_exception(failed);
}

}  // namespace folio::app
