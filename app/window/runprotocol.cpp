#include "app/window/runprotocol.h"

#include <algorithm>
#include <utility>

#include <QTimer>

#include "app/window/previewimage.h"
#include "image/buffer/iebitmap.h"
#include "image/buffer/iefiles.h"
#include "job/jobfiles.h"
#include "job/jobhost.h"

namespace folio::app {

namespace {

// The preview is the costliest of what the window shows (it fits the page
// to the panel): a few pages a second are all anyone can follow.
constexpr int kPreviewEveryMs = 250;

// The log line of a run that waits for a dialog, and of its going on.
constexpr const char* kPausedLine = "Paused while a dialog is open";
constexpr const char* kGoesOnLine = "Going on: the dialog was closed";

}  // namespace

TRunProtocol::TRunProtocol(TShellSettings& settings, TDocumentList& list, std::string temppath, TRunShow show,
                           QObject* parent)
    : QObject(parent),
      fSettings(settings),
      fList(list),
      fShow(std::move(show)),
      fJob(fRunSettings, fRunRows),
      fShowTimer(new QTimer(this)) {
    fJob.temppath = std::move(temppath);
    fJob.isprocessing = false;
    fShowTimer->setInterval(kShowEveryMs);
    connect(fShowTimer, &QTimer::timeout, this, [this] { showTold(); });
}

TRunProtocol::~TRunProtocol() {
    {
        const std::lock_guard lock(fGate);
        fStopRequested = true;
        fHolds = 0;
        fModalHold = false;
    }
    fGateOpen.notify_all();
    fThread.join();
}

void TRunProtocol::start() {
    fStopRequested = false;
    fErrorLines.clear();
    {
        const std::lock_guard lock(fToldLock);
        fStoppedLine.clear();
    }
    snapshot();
    {
        const std::lock_guard lock(fGate);
        fHolds = 0;
        fModalHold = fModalsOpen > 0;
        fRunWaiting = false;
        fStopLeaves.clear();
    }
    {
        const std::lock_guard lock(fToldLock);
        fTold = TTold();
    }
    fRunning = true;
    fShowTimer->start();
    const bool keepStructure = fRunSettings.Checked("keep_structure") && !fRunRows.folderlinks().empty();
    QMetaObject::invokeMethod(
        this,
        [this, keepStructure] {
            fThread.start([this, keepStructure] {
                try {
                    if (keepStructure) fJob.keepstructuresetup(fRunRows.folderlinks(), fRunRows.temporglist());
                    fJob.processfiles(*this);
                } catch (const std::exception& e) {
                    // What the run could not handle ends it with its cause in
                    // the log, as a failure of the run.
                    const std::string line = std::string("Error ") + e.what();
                    log(line);
                    failure(line);
                }
                QMetaObject::invokeMethod(
                    this, [this] { finish(); }, Qt::QueuedConnection);
            });
        },
        Qt::QueuedConnection);
}

void TRunProtocol::snapshot() {
    fRunSettings = fSettings;
    fStartSettings = fSettings;
    fRunRows = job::TMemoryRows();
    for (std::int32_t r = 0; r < fList.RowCount(); ++r) {
        job::TMemoryRows::Row row;
        for (std::size_t c = 0; c < job::kColumnCount; ++c) row[c] = fList.Cell(r, job::TColumn(c));
        fRunRows.AddRow(row);
    }
    fRunRows.SetFolderLists(fList.folderlinks(), fList.temporglist());
    fStartRows = fRunRows;
    fJob.runinputs.clear();
    for (const std::string& file : fList.ListFiles()) fJob.runinputs.emplace_back(file, "list file");
    if (!fProfile.empty()) fJob.runinputs.emplace_back(fProfile, "profile");
}

void TRunProtocol::writeBack() {
    for (const std::string_view name : fSettings.Names()) {
        const std::string text = fRunSettings.Text(name);
        if (text != fStartSettings.Text(name)) fSettings.SetText(name, text);
    }
    const std::int32_t rows = std::min({fList.RowCount(), fRunRows.RowCount(), fStartRows.RowCount()});
    for (std::int32_t r = 0; r < rows; ++r) {
        for (std::size_t c = 0; c < job::kColumnCount; ++c) {
            const auto column = job::TColumn(c);
            const std::string text = fRunRows.Cell(r, column);
            if (text != fStartRows.Cell(r, column)) fList.SetCell(r, column, text);
        }
    }
}

void TRunProtocol::finish() {
    if (!fRunning) return;
    fThread.join();
    // The run's last work files go off the disk now that it has ended.
    if (!fClosesAfterRun) ie::IELetGoHeldFiles();
    fShowTimer->stop();
    // Everything told is shown before the end, in order.
    showTold(true);
    writeBack();
    fRunning = false;
    {
        const std::lock_guard lock(fGate);
        fModalHold = false;
        fRunWaiting = false;
    }
    if (fShow.ended) fShow.ended();
    // What waited for the run to wait is done now that it has ended.
    runWaits();
}

void TRunProtocol::stop() {
    {
        // Under the gate's lock: a run that is about to wait there either
        // sees the stop or is woken by it, never misses it until the next
        // wake-up.
        const std::lock_guard lock(fGate);
        fStopRequested = true;
    }
    fGateOpen.notify_all();
    if (fRunning) runWaits();
}

// ---------------------------------------------------------------- the gate

void TRunProtocol::whenRunWaits(std::function<void()> then) {
    bool waiting = false;
    {
        const std::lock_guard lock(fGate);
        ++fHolds;
        waiting = fRunWaiting;
    }
    fWhenWaiting.push_back(std::move(then));
    if (waiting || !fRunning || fStopRequested) runWaits();
}

void TRunProtocol::runWaits() {
    // Each runs once and lets the run go on after it; one may open a dialog
    // whose events call this again.
    std::vector<std::function<void()>> waiting;
    waiting.swap(fWhenWaiting);
    for (std::function<void()>& then : waiting) {
        then();
        releaseHold();
    }
}

void TRunProtocol::releaseHold() {
    {
        const std::lock_guard lock(fGate);
        fHolds = std::max(fHolds - 1, 0);
    }
    fGateOpen.notify_all();
}

void TRunProtocol::dialogShown(bool shown) {
    fModalsOpen = std::max(fModalsOpen + (shown ? 1 : -1), 0);
    {
        // The run waits while a dialog is open, as it did when it shared
        // the window's thread.
        const std::lock_guard lock(fGate);
        fModalHold = fRunning && fModalsOpen > 0;
    }
    fGateOpen.notify_all();
}

std::string TRunProtocol::stoppedLeft() const {
    const std::lock_guard lock(fToldLock);
    return fStoppedLine;
}

std::string TRunProtocol::stopLeaves() const {
    const std::lock_guard lock(fGate);
    return fStopLeaves;
}

void TRunProtocol::holdWhileAsked() {
    std::unique_lock lock(fGate);
    const auto open = [this] { return (fHolds == 0 && !fModalHold) || fStopRequested; };
    if (open()) return;
    // What a stop would leave now, said on the run's own thread: the window
    // asks with it while the run waits.
    fStopLeaves = fJob.isprocessing ? fJob.StopLeaves() : std::string();
    fRunWaiting = true;
    const bool forDialog = fModalHold;
    if (forDialog) {
        const std::lock_guard told(fToldLock);
        fTold.lines << QLatin1String(kPausedLine);
        fTold.paused = true;
    }
    QMetaObject::invokeMethod(
        this,
        [this] {
            showTold();
            runWaits();
        },
        Qt::QueuedConnection);
    fGateOpen.wait(lock, open);
    fRunWaiting = false;
    if (forDialog) {
        const std::lock_guard told(fToldLock);
        if (!fStopRequested) fTold.lines << QLatin1String(kGoesOnLine);
        fTold.paused = false;
    }
}

// ---------------------------------------------------------------- what the run tells

void TRunProtocol::log(const std::string& line) {
    const std::lock_guard lock(fToldLock);
    fTold.lines << QString::fromStdString(line);
}

void TRunProtocol::failure(const std::string& line) {
    const std::lock_guard lock(fToldLock);
    // A stop the operator asked for is no error of the run; what it left
    // is kept for whoever asked for the run from a command line.
    if (line.starts_with(job::kStoppedPrefix)) fStoppedLine = line.substr(job::kStoppedPrefix.size());
    if (job::IsStopLine(line)) return;
    fTold.failures.push_back(job::ListedFailureLine(line));
}

std::string TRunProtocol::settingwords(const std::string& line) const { return LabelledNote(line); }

void TRunProtocol::progress(std::int64_t position, std::int64_t maximum) {
    const std::lock_guard lock(fToldLock);
    fTold.progress = {position, maximum};
}

void TRunProtocol::status(const std::string& text) {
    const std::lock_guard lock(fToldLock);
    fTold.status = QString::fromStdString(text);
}

void TRunProtocol::pump(job::JobState& state) {
    if (fThread.isRunThread()) holdWhileAsked();
    if (fStopRequested) state.stopnow = true;
}

void TRunProtocol::previewBox(QSize box) {
    const std::lock_guard lock(fToldLock);
    fPreviewBox = box;
}

void TRunProtocol::preview(ie::TDirozIzView& workpic, const job::TJobPage& page) {
    (void)page;
    // Reduced and fitted to the panel here, on the run's thread; the
    // window only draws the picture. Pages that come faster than the
    // window shows them replace the one waiting.
    std::shared_ptr<ie::TIEBitmap> reduced = RunPreviewPage(workpic);
    if (reduced->Width() <= 0) return;
    QSize box;
    {
        const std::lock_guard lock(fToldLock);
        box = fPreviewBox;
    }
    QImage shown = FitImage(*reduced, box);
    const std::lock_guard lock(fToldLock);
    fTold.preview = std::move(reduced);
    fTold.shown = std::move(shown);
    fTold.box = box;
}

void TRunProtocol::showTold(bool last) {
    TTold told;
    {
        const std::lock_guard lock(fToldLock);
        std::swap(told, fTold);
        // A page that came sooner than the preview is shown waits for the
        // next time, unless a newer one replaces it first; the run's last
        // page is shown as it ends.
        if (told.preview && !last && fLastPreview.isValid() && fLastPreview.elapsed() < kPreviewEveryMs) {
            fTold.preview = std::move(told.preview);
            fTold.shown = std::move(told.shown);
            fTold.box = told.box;
        } else if (told.preview) {
            fLastPreview.start();
        }
    }
    fErrorLines.insert(fErrorLines.end(), told.failures.begin(), told.failures.end());
    if (!told.lines.isEmpty() && fShow.log) fShow.log(told.lines);
    if (told.progress && fShow.progress) fShow.progress(told.progress->first, told.progress->second);
    if (told.paused && fShow.paused) fShow.paused(*told.paused);
    if (told.status && fShow.status) fShow.status(*told.status);
    if (told.preview && fShow.preview) fShow.preview(std::move(told.preview), told.shown, told.box);
}

}  // namespace folio::app
