// How soon the window answers a click while a run of many small documents
// goes: the real window over the real run, a click on the Process menu
// posted as the window system posts one (from outside the window's thread)
// about every tenth of a second, timed until the menu shows, and a plain
// event timed until the window's thread handles it. Prints the answer
// times, the share over 0.2 s and the window thread's share of a core.
//   window_clicks FOLDER_OF_DOCUMENTS OUTPUT_FOLDER WORK_FOLDER [MODE]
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
    std::thread prober([&] {
        for (int i = 0; going; ++i) {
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
    Report("event answer", target.answers);
    Report("menu opens", menus);
    const std::string first = window.statusLog().section('\n', 0, 0).toStdString();
    std::printf("last line: %s\n", first.c_str());
    return first == "All Done." ? 0 : 1;
}
