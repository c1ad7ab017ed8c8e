// The main window: top bar, the five panels (Control Center with the
// document list, Settings with the inspector, Preview, Save In Properties,
// Status), the menus and the bottom bar. It is a view over the shell core's
// settings and document list. A run goes on a thread of its own over a
// copy of the settings and rows taken at its start; the window shows what
// it posts and stays live throughout.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QMainWindow>
#include <QPointer>

#include "app/core/doclist.h"
#include "app/core/settingsstore.h"
#include "app/window/runprotocol.h"
#include "job/batchjob.h"

class QAction;
class QCheckBox;
class QComboBox;
class QDockWidget;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTableView;
class QTimer;

namespace folio::app {

class TDocumentModel;
class TSettingsInspector;
class TWindowAsk;
class TPreviewLoader;
class TPreviewPanel;
class TPreviewWindow;
struct TPreviewAnswer;
class TUpdateChecker;
struct TUpdateResult;

class TMainWindow final : public QMainWindow {
    Q_OBJECT
public:
    // temppath: the instance's work folder, ending in "/".
    TMainWindow(TShellSettings& settings, TDocumentList& list, TWindowAsk& ask, std::string temppath,
                QWidget* parent = nullptr);
    ~TMainWindow() override;

    // Called when closing by the window's close button saves the settings.
    std::function<void()> saveSettings;
    // The first activation of a start with parameters: the command line is
    // processed here (flags, profile, folders, documents, autostart).
    std::function<void(TMainWindow&)> processCommandLine;
    bool hasParameters = false;
    // The command line asks for a run (autostart): until it has begun, a
    // signal to end leaves it undone, and the program ends with status 1.
    bool autostart = false;

    job::TBatchJob& job() { return fRun->job(); }
    // The profile last loaded: a run never writes over it or deletes it.
    void noteProfile(const std::string& path) { fRun->noteProfile(path); }
    TDocumentList& list() { return fList; }
    TShellSettings& settings() { return fSettings; }
    TWindowAsk& ask() { return fAsk; }
    // The prompter the shell core's list operations talk to: the asker's
    // dialogs, the status log and the event pump.
    TPrompter& listPrompter() { return *fListPrompter; }
    // Ends the program without the exit question and without saving.
    void terminateNow();
    // A signal to end (SIGTERM, SIGINT, SIGHUP): a run or an adding stops as
    // Stop stops it, and the program ends once it has, settings saved and
    // the work folder swept, without a question nobody may be there to
    // answer; the exit status is 1 when a run was stopped.
    void endOnSignal();
    const std::string& temppath() const { return fTempPath; }
    // The status log, newest line first: the last kLogLines lines.
    static constexpr int kLogLines = 10000;
    QString statusLog() const;
    // What the status bar says of the run ("Stopping the run...").
    QString runStatusText() const;
    void addLog(const QString& line);
    // Lines in the order they were logged, the last one newest.
    void addLogLines(const QStringList& lines);

    // ---- commands (buttons and menus)
    void loadfilesdialog();
    void loadfolderdialog();
    // Between documents being added: pending events run, the count shows.
    void pumpWhileAdding();
    // Stop was asked for while documents are being added.
    bool loadStopped() const { return fLoading && fLoadStop; }
    // Looks at documents being added that may take long (PDFs): each on a
    // thread of its own, all at once, the window answering meanwhile
    // (lookaside.h).
    void lookAside(const std::vector<TPrompter::TLook>& works);
    // The command line's documents are added as Load Files adds them:
    // locked, shown, stoppable; addingStopped() then says whether Stop or a
    // signal ended the adding.
    void addCommandLineDocuments(const std::function<void()>& add);
    bool addingStopped() const { return fAddingStopped; }
    // Adds the documents of list files; each name passed over is told in
    // the status log with its reason.
    void addListFiles(const std::vector<std::string>& paths);
    // The Start button: the Save In folder must exist, then startprocess.
    void startbtnClick();
    // Every start (the button, Process > Start, autostart) comes here: the
    // batch runs over all rows unless one runs or documents are being
    // added, and not while a merged name, the Save In text or a setting
    // would make it write outside Save In or fail on a value it refuses.
    // Open editors of the inspector are committed first (a value refused
    // there starts nothing). The run goes on its own thread; this returns
    // at once, and the window shows the run's end when it comes.
    void startprocess();
    // A run goes (from its start until the window has taken its end).
    bool isRunning() const { return fRun->goes(); }
    // Runs then once no run goes: at once, or after the run's end is shown.
    void afterRun(std::function<void()> then);
    void stopClick();
    void clearListButton();
    void clearListMenu();
    void removeSelectedRows();
    void confirmexit();
    // Profiles: load one the operator chooses, save the settings to one.
    void loadsettingsprofile();
    void savesettingsprofile();
    // The command line's output folder: the Save In folder, created when
    // missing; a folder that cannot be made is said in the log.
    void setSaveInFolder(std::string folder);
    void checkforupdates();
    void showAbout();
    void openHelp();
    // The Save In panel and the inspector show the settings again.
    void refreshSettings();
    // The grid shows the list again; the count label and buttons follow.
    void listChanged();
    void updatefilecount();
    void updatebuttons();
    // Adds dropped files and folders to the list.
    void dropFiles(const QStringList& paths);

    // ---- preview
    // Asks for the page of the document in row: it loads off the window's
    // thread, the panel saying so meanwhile, and shows when it comes unless
    // another page was asked for since.
    void previewfile(const std::string& path, std::int32_t pageindex, std::int32_t row);
    // A page asked for has not come yet.
    bool previewLoading() const;
    // The preview's thread loads a page, wanted or given up.
    bool previewBusy() const;
    void FileListSelect(int row);
    void PreviewImage1Click();
    void pagecounterChange();
    void previewpicDblClick();
    TPreviewPanel* previewPanel() const { return fPreview; }
    TPreviewWindow* previewWindow() const { return fPreviewWindow; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The run has ended and everything it told is shown: the window unlocks.
    void runEnded();
    // The exit question asked while the run waits.
    void askExitDuringRun();
    // The run began or ended waiting for a dialog.
    void showPaused(bool paused);
    // The status bar during a run: stopping, paused, or the run's newest
    // word, in that order.
    void showRunStatus();
    void showProgress(std::int64_t position, std::int64_t maximum);
    void showStatus(const QString& text);
    void buildTopBar();
    void buildPanels();
    void buildMenus();
    void buildBottomBar();
    void arrangePanels();
    void FormActivate();
    void sweepWorkFolder();
    // Adding documents: locked as a run is (Stop stays on and ends the
    // adding), the count label and the busy bar show it goes.
    void busy(bool on);
    // A run or an adding of documents goes: the list, the settings and the
    // commands that start either are locked.
    bool listBusy() const { return fRun->goes() || fLoading; }
    // Why the run cannot start (empty when it can), with the control to
    // focus and, for an inspector item, its name.
    std::string startProblem(QWidget*& focus, QString& item) const;
    // A modal dialog opened while a run waits on it.
    void dialogShown(bool shown);
    // What a run locks (the list, the settings, the output) and Stop; any
    // command that enables buttons while a run goes puts this back.
    void lockForRun(bool on);
    // The question a close asks: during a run it says what stopping leaves.
    std::string exitQuestion() const;
    // After a run the close asked for: settings saved, work folder swept.
    // A run the command line started, ended by a signal: said on stderr.
    // The preview's load given up, and why said when a page was awaited;
    // with clear the page shown goes too.
    void givePreviewUp(const QString& why, bool clear = false);
    void tellSignalledRun() const;
    void exitAfterRun();
    int selectedRow() const;
    int selectedRowCount() const;
    void showUpdateResult(const TUpdateResult& result);
    void readColumnLayout();
    // A page asked for has come: drawn, or why not said.
    void previewShown(TPreviewAnswer& answer);
    void openPreviewWindow();
    // The window is closing and nothing of it is wanted any more: no run
    // starts, the preview's page is given up, the preview window closes.
    void closeForGood();

    TShellSettings& fSettings;
    TDocumentList& fList;
    TWindowAsk& fAsk;
    std::string fTempPath;
    std::unique_ptr<TPrompter> fListPrompter;

    // life cycle
    bool firststart = true;
    // fRunBegan stays set after the first run.
    bool fRunBegan = false;
    std::unique_ptr<TRunProtocol> fRun;
    std::vector<std::function<void()>> fAfterRun;
    // The run waits for a dialog to close: the status bar says so.
    bool fRunPaused = false;
    // The run's newest word for the status bar, shown again after a pause.
    QString fRunStatus;
    bool fLoading = false;
    bool fLoadStop = false;
    bool fAddingStopped = false;
    bool fCloseAfterRun = false;
    bool fEndingOnSignal = false;
    int fSignalExitCode = 0;
    bool fAskingToExit = false;
    bool fExitConfirmed = false;
    bool nowupdate = false;
    bool donotupdate = false;
    std::string displayfile, nowfile, previewname;
    std::int32_t previewpage = 0;
    std::unique_ptr<TPreviewLoader> fPreviewLoader;
    // The preview window opens once the page it was asked for has come.
    bool fOpenPreviewWindow = false;
    // The search's filter and sub-folder switch as the last Load Folders
    // left them; drops search with the same.
    QString selectedfileformats = QStringLiteral("all");
    bool searchsubfolders = false;

    // widgets
    QPushButton *loadfilesbtn, *loadfoldersbtn, *startbtn, *stopbtn, *clearbtn, *loadsettingsbtn, *savesettingsbtn;
    QDockWidget *fControlCenter, *fSettingsDock, *fPreviewDock, *fSaveInDock, *fStatusDock;
    QTableView* FileList;
    TDocumentModel* fModel;
    TSettingsInspector* fInspector;
    TPreviewPanel* fPreview;
    TPreviewWindow* fPreviewWindow;
    QPlainTextEdit* Memo1;
    QLineEdit* savein;
    QCheckBox *savetoorginalfolder, *keep_structure, *extracttoownfolder;
    QComboBox *imageformat, *multitifffilename;
    QLineEdit* taggedsuffix;
    QLabel *copyrightname, *lcount;
    // What the run is doing, pausing for or stopping: a widget of the
    // status bar of its own, which no menu's status tip hides.
    QLabel* runstatus;
    QProgressBar* progbar;
    QTimer* fBusyTimer;
    QMenu* fListMenu;
    QAction *fPreviewAction, *fRemoveAction, *fLoadListAction, *fStopAction;
    // The menu commands a run locks: they change the list or the settings.
    QList<QAction*> fRunLocked;
    QList<QAction*> fSortActions;
    TUpdateChecker* fUpdateChecker = nullptr;
};

}  // namespace folio::app
