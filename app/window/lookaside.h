// Long work the window does not wait for: a look at a document being added
// (a PDF read by the worker) and the preview's page run on a thread of
// their own, so that the window's thread goes on drawing and answering
// clicks, Stop and signals.
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <vector>

#include "app/core/prompter.h"
#include "app/window/runthread.h"

class QTimer;

namespace folio::app {

// One piece of work on a thread of its own, its end heard on the thread the
// TAside was made on (the window's). Work is handed a test that says yes
// once it is given up; the PDF layer asks it every 100 ms.
class TAside {
public:
    // Called on the TAside's thread once the work has ended, with what it
    // threw; never after the TAside has gone.
    using TEnded = std::function<void(std::exception_ptr failed)>;
    TAside(TPrompter::TLook work, TEnded ended);
    // Gives the work up and waits for it: as long as it takes to hear its
    // test, never for the work to end by itself.
    ~TAside();
    TAside(const TAside&) = delete;
    TAside& operator=(const TAside&) = delete;

    void giveUp() noexcept;
    // Waits for the work to end, for a caller whose loop no longer runs
    // (ended is then not called); what the work threw.
    std::exception_ptr wait();

private:
    struct TState;
    void heard();

    std::shared_ptr<TState> fState;
    TEnded fEnded;
    // Started from the work's thread as it ends, so that the end is heard
    // here; made here, so that nothing the window reads of it was written
    // there but under the state's lock.
    QTimer* fHeard;
    TRunThread fThread;
};

// Runs works, each as a TAside, all at once, and the window's events
// meanwhile; returns once all have ended (what the first that threw threw
// is thrown here). giveUp is asked on the window's thread a few times a
// second, and once it says yes, or the program's event loop is told to
// end, the works' test says to give up.
void LookAside(const std::vector<TPrompter::TLook>& works, const std::function<bool()>& giveUp);

// How many looks the window runs at once: one a processor, a few at most,
// since each holds a worker process.
std::size_t LooksAtOnce();

}  // namespace folio::app
