// How a run of the window goes between its two threads: the copy of the
// settings and rows it reads, its thread, the gate it waits at while the
// window asks something, the stop, and what it tells the window. The
// window's thread never waits for the run: Start returns at once, and the
// end of the run comes to the window as a call on its own thread.
//
// What the run tells is gathered, not posted one call a line: log lines in
// batches, and progress, status and preview as the newest of each, taken
// by the window a few times a second. A run of thousands of small pages
// then costs the window's thread the same as a run of a few big ones.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QElapsedTimer>
#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>
#include <QStringList>

#include "app/core/doclist.h"
#include "app/core/settingsstore.h"
#include "app/window/runthread.h"
#include "job/batchjob.h"
#include "job/jobmemorystore.h"

class QTimer;

namespace ie {
class TIEBitmap;
}

namespace folio::app {

// What the window shows of a run; each is called on the window's thread.
struct TRunShow {
    // Lines logged since the last call, oldest first.
    std::function<void(const QStringList& lines)> log;
    std::function<void(std::int64_t position, std::int64_t maximum)> progress;
    std::function<void(const QString& text)> status;
    // The run's page with its picture fitted to box on the run's thread:
    // the window only draws it.
    std::function<void(std::shared_ptr<ie::TIEBitmap> page, const QImage& shown, QSize box)> preview;
    // The run began or ended waiting for a dialog to close.
    std::function<void(bool paused)> paused;
    // Everything the run told has been shown, its thread has ended and what
    // it changed is written back.
    std::function<void()> ended;
};

class TRunProtocol final : public QObject, private job::JobHost {
    Q_OBJECT
public:
    // How often the window takes what the run told, at most.
    static constexpr int kShowEveryMs = 100;

    TRunProtocol(TShellSettings& settings, TDocumentList& list, std::string temppath, TRunShow show,
                 QObject* parent = nullptr);
    // Stops the run and waits for its thread: it reads nothing of what goes
    // after this.
    ~TRunProtocol() override;

    job::TBatchJob& job() { return fJob; }

    // Copies the settings and rows and starts the run; returns at once. The
    // thread starts once the events posted before are handled: a command
    // given as the run starts finds it going, and stopped or waiting before
    // its first page.
    void start();
    void noteProfile(std::string path) { fProfile = std::move(path); }
    // From start until the end has been shown.
    bool goes() const { return fRunning; }
    // Asks the run to stop at its next stop check. What waited for the run
    // to hold still runs now: a stopping run holds still no more.
    void stop();
    // The window closes once the run has ended: the run's last work files
    // are let go behind the work folder's removal, not at the run's end, so
    // that the removal does not wait for the disk to free them.
    void closesAfterRun() { fClosesAfterRun = true; }
    // Stop was asked for during this run.
    bool stopping() const { return fRunning && fStopRequested; }

    // Runs then on the window's thread once the run waits at a stop check
    // (so that what it has done holds still), at once when no run goes or
    // it stops; the run waits until then returns.
    void whenRunWaits(std::function<void()> then);
    // A modal dialog opened or closed: the run waits while one is open.
    void dialogShown(bool shown);
    int modalsOpen() const { return fModalsOpen; }
    // What a stop would leave, as the run said when it last waited.
    std::string stopLeaves() const;
    // The size the preview's pictures are made for (window's thread).
    void previewBox(QSize box);
    // What the last run's stop left ("3 of 300 pages written"), empty when
    // it was not stopped before its end.
    std::string stoppedLeft() const;
    // The run's failure lines other than the stop's own, oldest first.
    const std::vector<std::string>& errorLines() const { return fErrorLines; }

private:
    // JobHost, called on the run's thread (pump also on threads it writes on).
    void log(const std::string& line) override;
    void failure(const std::string& line) override;
    void progress(std::int64_t position, std::int64_t maximum) override;
    void status(const std::string& text) override;
    void pump(job::JobState& state) override;
    void preview(ie::TDirozIzView& workpic, const job::TJobPage& page) override;
    std::string settingwords(const std::string& line) const override;

    void snapshot();
    // Writes into the window's settings and rows what the run changed in
    // its copies: only that, so that nothing of the window's is undone.
    void writeBack();
    // Shows what the run told since the last time (window's thread); last:
    // the run has ended, and everything is shown.
    void showTold(bool last = false);
    void finish();
    void runWaits();
    void releaseHold();
    // The run waits while the window asks something (run's thread).
    void holdWhileAsked();

    TShellSettings& fSettings;
    TDocumentList& fList;
    TRunShow fShow;
    // What a run reads, and the same as it began, to tell what it changed.
    job::TMemorySettings fRunSettings, fStartSettings;
    job::TMemoryRows fRunRows, fStartRows;
    // The profile last loaded: a run never writes over it or deletes it.
    std::string fProfile;
    job::TBatchJob fJob;
    TRunThread fThread;
    QTimer* fShowTimer;

    bool fRunning = false;
    bool fClosesAfterRun = false;
    std::atomic<bool> fStopRequested{false};
    std::vector<std::string> fErrorLines;
    std::string fStoppedLine;  // under fToldLock

    // The gate: holds taken by whenRunWaits and by an open modal dialog.
    mutable std::mutex fGate;
    std::condition_variable fGateOpen;
    int fHolds = 0;
    bool fModalHold = false;
    bool fRunWaiting = false;
    std::string fStopLeaves;
    std::vector<std::function<void()>> fWhenWaiting;
    int fModalsOpen = 0;

    // What the run told and the window has not shown yet.
    struct TTold {
        QStringList lines;
        std::vector<std::string> failures;
        std::optional<std::pair<std::int64_t, std::int64_t>> progress;
        std::optional<QString> status;
        std::shared_ptr<ie::TIEBitmap> preview;
        QImage shown;  // the preview's picture, made for box
        QSize box;
        std::optional<bool> paused;
        bool empty() const {
            return lines.isEmpty() && failures.empty() && !progress && !status && !preview && !paused;
        }
    };
    mutable std::mutex fToldLock;
    TTold fTold;
    QSize fPreviewBox;  // under fToldLock
    // When the window last showed a page of the run.
    QElapsedTimer fLastPreview;
};

}  // namespace folio::app
