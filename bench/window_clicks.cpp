// How soon the window answers a click while a run of many small documents
// goes: the real window over the real run, a click on the Process menu
// posted as the window system posts one (from outside the window's thread)
// about every tenth of a second, timed until the menu shows, and a plain
// event timed until the window's thread handles it. Prints the answer
// times, the share over 0.2 s and the window thread's share of a core,
// and the memory the window and its workers hold before the run, at the
// run's peak and once idle after it (FOLIO_BENCH_IDLE_S seconds, default
// 15: idle workers are let go after twelve).
//   window_clicks FOLDER_OF_DOCUMENTS OUTPUT_FOLDER WORK_FOLDER [MODE [DPI]]
// Runs off-screen unless a display is named.
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QTimer>

#include "app/core/doclist.h"
#include "app/core/settingsstore.h"
#include "app/window/mainwindow.h"
#include "app/window/windowask.h"
#include "image/engine/ieengine.h"
#include "job/outputmode.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The calling thread's processor time so far, in seconds.
double ThreadCpuSeconds(long tid) {
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::istringstream rest(text.substr(text.rfind(')') + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) utime = std::stoull(field);
        if (i == 15) stime = std::stoull(field);
    }
    return double(utime + stime) / double(::sysconf(_SC_CLK_TCK));
}

class TProbeEvent final : public QEvent {
public:
    static QEvent::Type Kind() {
        static const auto kind = QEvent::Type(QEvent::registerEventType());
        return kind;
    }
    explicit TProbeEvent(Clock::time_point at) : QEvent(Kind()), posted(at) {}
    Clock::time_point posted;
};

class TProbeTarget final : public QObject {
public:
    std::vector<double> answers;
    bool event(QEvent* e) override {
        if (e->type() != TProbeEvent::Kind()) return QObject::event(e);
        answers.push_back(Ms(Clock::now() - static_cast<TProbeEvent*>(e)->posted));
        return true;
    }
};

// What a process holds in memory (VmRSS), in bytes; 0 once it is gone.
std::int64_t ResidentOf(const std::string& pid) {
    std::ifstream status("/proc/" + pid + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stoll(line.substr(6)) * 1024;
    return 0;
}

// What this process and its children (the PDF workers, whichever thread
// started them) hold.
std::int64_t ResidentWithWorkers() {
    std::int64_t total = ResidentOf("self");
    for (const fs::directory_entry& task : fs::directory_iterator("/proc/self/task")) {
        std::ifstream children(task.path() / "children");
        for (std::string pid; children >> pid;) total += ResidentOf(pid);
    }
    return total;
}

void Report(const char* what, std::vector<double> ms) {
    if (ms.empty()) {
        std::printf("%-14s none\n", what);
        return;
    }
    std::sort(ms.begin(), ms.end());
    const auto at = [&](double q) { return ms[std::min(ms.size() - 1, std::size_t(q * double(ms.size())))]; };
    const auto over = std::count_if(ms.begin(), ms.end(), [](double v) { return v > 200; });
    std::printf("%-14s n=%-4zu median %6.1f ms  p90 %6.1f ms  max %6.1f ms  over 0.2 s: %.1f %%\n", what, ms.size(),
                at(0.5), at(0.9), ms.back(), 100.0 * double(over) / double(ms.size()));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: window_clicks FOLDER OUTPUT WORK [MODE]\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ie::IEStartEngine();
    const std::string folder = fs::path(argv[1]).string() + "/";
    std::vector<std::string> files;
    for (const fs::directory_entry& e : fs::directory_iterator(folder)) files.push_back(e.path().string());
    std::sort(files.begin(), files.end());

    folio::app::TShellSettings settings;
    folio::app::TDocumentList list;
    folio::app::TQtWindowAsk ask;
    folio::app::TMainWindow window(settings, list, ask, fs::path(argv[3]).string() + "/");
    window.resize(1000, 600);
    window.show();
    QCoreApplication::processEvents();
    list.AddFound(files, folder, window.listPrompter());
    settings.Type("savein", fs::path(argv[2]).string() + "/");
    settings.SetText("imageformat", argc > 4 ? argv[4] : std::string(folio::job::kModeSingleTIFF));
    if (argc > 5) settings.SetText("dotsperinch", argv[5]);
    window.listChanged();
    window.refreshSettings();

    // The Process menu's title on the menu bar, where a click opens it.
    QMenuBar* bar = window.menuBar();
    QMenu* process = window.findChild<QMenu*>(QStringLiteral("processmenu"));
    const QPoint title = bar->actionGeometry(process->menuAction()).center();
    std::mutex clickLock;
    Clock::time_point clicked{};
    std::vector<double> menus;
    QObject::connect(process, &QMenu::aboutToShow, process, [&] {
        const std::lock_guard lock(clickLock);
        if (clicked == Clock::time_point{}) return;
        menus.push_back(Ms(Clock::now() - clicked));
        clicked = {};
        QTimer::singleShot(0, process, [process] { process->close(); });
    });

    TProbeTarget target;
    const long windowThread = ::syscall(SYS_gettid);
    std::atomic<bool> going{true};
    const std::int64_t before = ResidentWithWorkers();
    std::atomic<std::int64_t> peak{before};
    std::thread prober([&] {
        for (int i = 0; going; ++i) {
            peak = std::max<std::int64_t>(peak, ResidentWithWorkers());
            std::this_thread::sleep_for(std::chrono::milliseconds(43 + 7 * (i % 5)));
            if (!going) break;
            if (i % 2 == 0) {
                QCoreApplication::postEvent(&target, new TProbeEvent(Clock::now()));
                continue;
            }
            {
                const std::lock_guard lock(clickLock);
                if (clicked != Clock::time_point{}) continue;  // the last is not answered yet
                clicked = Clock::now();
            }
            const QPointF at(title);
            QCoreApplication::postEvent(bar, new QMouseEvent(QEvent::MouseButtonPress, at, bar->mapToGlobal(at),
                                                             Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
            QCoreApplication::postEvent(bar, new QMouseEvent(QEvent::MouseButtonRelease, at, bar->mapToGlobal(at),
                                                             Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
        }
    });

    const double cpuBefore = ThreadCpuSeconds(windowThread);
    const Clock::time_point began = Clock::now();
    window.startprocess();
    // The window's own loop waits for events as the program's does.
    QEventLoop loop;
    QTimer ended;
    QObject::connect(&ended, &QTimer::timeout, &loop, [&] {
        if (!window.isRunning()) loop.quit();
    });
    ended.start(20);
    if (window.isRunning()) loop.exec();
    const double seconds = Ms(Clock::now() - began) / 1000;
    const double cpu = ThreadCpuSeconds(windowThread) - cpuBefore;
    going = false;
    prober.join();
    QCoreApplication::processEvents();

    std::printf("documents %zu, run %.1f s, window thread %.1f %% of a core\n", files.size(), seconds,
                100.0 * cpu / seconds);
    // Idle as a window left open after its run: its own loop waits.
    ended.stop();
    const int idle =
        qEnvironmentVariableIsSet("FOLIO_BENCH_IDLE_S") ? qEnvironmentVariableIntValue("FOLIO_BENCH_IDLE_S") : 15;
    QTimer::singleShot(idle * 1000, &loop, &QEventLoop::quit);
    loop.exec();
    const std::int64_t after = ResidentWithWorkers(), windowAfter = ResidentOf("self");
    std::printf(
        "resident, window and workers: before %lld MB, peak %lld MB, idle %d s after %lld MB (%.2f x before; the "
        "window %lld MB)\n",
        static_cast<long long>(before >> 20), static_cast<long long>(peak.load() >> 20), idle,
        static_cast<long long>(after >> 20), double(after) / double(std::max<std::int64_t>(before, 1)),
        static_cast<long long>(windowAfter >> 20));
    Report("event answer", target.answers);
    Report("menu opens", menus);
    const std::string first = window.statusLog().section('\n', 0, 0).toStdString();
    std::printf("last line: %s\n", first.c_str());
    return first == "All Done." ? 0 : 1;
}
