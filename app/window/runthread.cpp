/*
 * Runs work on one owned thread at a time; fId tells which thread that is until join clears it.
 */
#include "app/window/runthread.h"

#include <utility>

namespace folio::app {

void TRunThread::start(std::function<void()> work) {
    join();
    fThread = std::thread([this, work = std::move(work)] {
        fId.store(std::this_thread::get_id());
        work();
    });
}

void TRunThread::join() {
    if (fThread.joinable()) fThread.join();
    fId.store(std::thread::id());
}

}  // namespace folio::app
