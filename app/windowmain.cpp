#include "app/windowmain.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/cli/unattended.h"
#include "platform/text/ieownfiles.h"
#ifdef FOLIO_HAS_WINDOW
#include <QApplication>
#include <QSocketNotifier>
#include <QStyleFactory>

#include "app/cli/workfolder.h"
#include "app/core/autosave/autosave.h"
#include "app/window/commandlinestart.h"
#include "app/window/mainwindow.h"
#include "app/window/productinfo.h"
#include "app/window/updatecheck.h"
#include "app/window/windowask.h"
#include "image/engine/ieengine.h"
#endif

namespace folio::app {

#ifdef FOLIO_HAS_WINDOW
namespace {

// Why the X server of a local display (":N") cannot be reached, empty when
// it can or when the window does not go to one: Qt's X platform ends the
// process with an abort when it cannot connect, as when a test's server
// ended just before. Asked at the server's socket, abstract or named.
std::string UnreachableDisplay() {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const char* display = std::getenv("DISPLAY");
    if ((platform && *platform && std::strncmp(platform, "xcb", 3) != 0) || (wayland && *wayland) || !display ||
        display[0] != ':')
        return {};
    const std::string number(display + 1, std::strcspn(display + 1, "."));
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) return {};
    const std::string path = "/tmp/.X11-unix/X" + number;
    int err = 0;
    for (const bool abstract : {true, false}) {
        sockaddr_un at{};
        at.sun_family = AF_UNIX;
        std::memcpy(at.sun_path + (abstract ? 1 : 0), path.c_str(), path.size());
        const socklen_t size =
            static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + (abstract ? 1 : 0));
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return {};
        const bool reached = ::connect(fd, reinterpret_cast<const sockaddr*>(&at), size) == 0;
        err = errno;
        ::close(fd);
        if (reached) return {};
    }
    return std::string("the display ") + display + " cannot be reached: " + std::strerror(err);
}

// The write end of the pipe a signal to end is told through: the handler
// may do no more than write, the window hears it in its own loop.
int gEndSignalPipe = -1;

extern "C" void OnEndSignal(int) {
    const int saved = errno;
    const char one = 1;
    (void)!::write(gEndSignalPipe, &one, 1);
    errno = saved;
}

// SIGTERM, SIGINT and SIGHUP end the window as a stop does, with its
// cleanup, rather than where it stands (work files and unfinished outputs
// left behind). Heard from before the work folder is made; a signal that
// comes before the window is there waits in the pipe. Where the pipe cannot
// be made the signals keep their default.
class TEndSignals {
public:
    TEndSignals() {
        if (::pipe2(fEnds, O_CLOEXEC | O_NONBLOCK) != 0) return;
        gEndSignalPipe = fEnds[1];
        struct sigaction sa {};
        sa.sa_handler = OnEndSignal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        for (const int s : kSignals) ::sigaction(s, &sa, nullptr);
    }
    ~TEndSignals() {
        // Past the window's loop nobody hears them: they end the program as
        // before.
        for (const int s : kSignals) ::signal(s, SIG_DFL);
    }
    TEndSignals(const TEndSignals&) = delete;
    TEndSignals& operator=(const TEndSignals&) = delete;

    void Tell(TMainWindow& window) {
        if (fEnds[0] < 0) return;
        fNotifier = std::make_unique<QSocketNotifier>(fEnds[0], QSocketNotifier::Read);
        QObject::connect(fNotifier.get(), &QSocketNotifier::activated, &window, [&window, fd = fEnds[0]] {
            char drained[16];
            while (::read(fd, drained, sizeof drained) > 0) {
            }
            window.endOnSignal();
        });
    }

private:
    static constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
    int fEnds[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> fNotifier;
};

}  // namespace

// Without a display the window cannot open: say so and run nothing, as a
// refused parameter does, rather than abort inside Qt.
int RunWindow(int argc, char** argv, const TCommandLine& cmd) {
    if (!HaveDisplay()) {
        std::fprintf(stderr,
                     "folioscale3: the window needs a display (DISPLAY or WAYLAND_DISPLAY); run a batch without "
                     "one with autostart autoexit\n");
        return ecNothingRun;
    }
    if (const std::string why = UnreachableDisplay(); !why.empty()) {
        std::fprintf(stderr, "folioscale3: %s\n", why.c_str());
        return ecNothingRun;
    }
    QApplication app(argc, argv);
    // The application name only: a display name would be appended to every
    // window title.
    QApplication::setApplicationName(QLatin1String(kProductName));
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    try {
        TEndSignals ends;
        ie::IEStartEngine();
        TWorkFolder work;
        TShellSettings settings;
        TAutoSaveStore store;
        TDocumentList list;
        TQtWindowAsk ask;
        store.Load(settings, &ask);
        TMainWindow window(settings, list, ask, work.Path());
        ask.SetParent(&window);
        window.hasParameters = argc > 1;
        window.autostart = cmd.doautostart;
        window.saveSettings = [&] {
            try {
                store.Save(settings);
            } catch (const std::exception& e) {
                ask.Message(e.what());
            }
        };
        window.processCommandLine = [&cmd](TMainWindow& w) { ProcessCommandLine(w, cmd); };
        ends.Tell(window);
        window.show();
        return app.exec();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "folioscale3: %s\n", e.what());
        return ecNothingRun;
    }
}

int RunCheckForUpdates(int argc, char** argv) { return RunCheckForUpdatesCommand(argc, argv); }

#else

namespace {

#ifdef FOLIO_WINDOW_PROGRAM
// The window's program beside this one (found from this program's own path,
// never through the search path) runs the same command line. Returns only
// when there is none.
void RunWindowProgram(char** argv) {
    const std::string path = ie::text::OwnProgramFile(FOLIO_WINDOW_PROGRAM);
    if (path.empty() || access(path.c_str(), X_OK) != 0) return;
    execv(path.c_str(), argv);
}
#else
void RunWindowProgram(char**) {}
#endif

}  // namespace

int RunWindow(int, char** argv, const TCommandLine&) {
    RunWindowProgram(argv);
    std::fprintf(stderr, "folioscale3: this build has no window; run a batch with autostart autoexit (see --help)\n");
    return ecNothingRun;
}

int RunCheckForUpdates(int, char** argv) {
    RunWindowProgram(argv);
    std::fprintf(stderr, "folioscale3: this build has no update check\n");
    return ecNothingRun;
}

#endif

}  // namespace folio::app
