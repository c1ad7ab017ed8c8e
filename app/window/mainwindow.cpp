#include "app/window/mainwindow.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCursor>
#include <QDesktopServices>
#include <QDockWidget>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEventLoop>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>
#include <QStatusBar>
#include <QStyle>
#include <QTabBar>
#include <QTableView>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>
#include <QToolBar>
#include <QUrl>

#include "app/core/profiles.h"
#include "app/core/saveinfolder.h"
#include "app/window/dialogs.h"
#include "app/window/documentmodel.h"
#include "app/window/inspector.h"
#include "app/window/lookaside.h"
#include "app/window/previewimage.h"
#include "app/window/previewloader.h"
#include "app/window/previewpanel.h"
#include "app/window/productinfo.h"
#include "app/window/updatecheck.h"
#include "app/window/windowask.h"
#include "image/buffer/iesettings.h"
#include "image/buffer/iestream.h"
#include "image/formats/tiff/ietiffpages.h"
#include "job/jobtext.h"
#include "job/outputmode.h"

namespace folio::app {
namespace fs = std::filesystem;

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// The shell core's prompter as the window answers it: questions through the
// window's dialogs, log lines into the status log, the pump through the
// event loop.
class TListPrompter final : public TPrompter {
public:
    TListPrompter(TMainWindow& window, TWindowAsk& ask) : fWindow(window), fAsk(ask) {}
    std::optional<std::string> AskPassword(const std::string& message) override { return fAsk.AskPassword(message); }
    void Message(const std::string& text) override { fAsk.Message(text); }
    bool Confirm(const std::string& question) override { return fAsk.Confirm(question); }
    void Log(const std::string& text) override { fWindow.addLog(Q(text)); }
    void Pump() override { fWindow.pumpWhileAdding(); }
    bool Stopped() const override { return fWindow.loadStopped(); }
    void Aside(const TLook& work) override { fWindow.lookAside({work}); }
    std::size_t LooksAtOnce() const override { return folio::app::LooksAtOnce(); }
    void AsideAll(const std::vector<TLook>& works) override { fWindow.lookAside(works); }

private:
    TMainWindow& fWindow;
    TWindowAsk& fAsk;
};

QDockWidget* MakeDock(const QString& title, const QString& name, QWidget* content, QWidget* parent) {
    auto* dock = new QDockWidget(title, parent);
    dock->setObjectName(name);
    // Panels stay where they are: no moving, floating or closing.
    dock->setFeatures(QDockWidget::NoDockWidgetFeatures);
    dock->setWidget(content);
    return dock;
}

constexpr const char* kLoadFilesFilters =
    "All Files (*.jpg *.jpe *.jpeg *.tiff *.tif *.bmp *.png *.pdf);;TIFF Files (*.tiff *.tif);;PDF Files (*.pdf);;"
    "JPEG Files (*.jpg *.jpe *.jpeg);;PNG Files (*.png);;BMP Files (*.bmp);;Lists (*.csv *.txt)";
// What the window says as soon as Stop is pressed, before the run hears it
// (the run says "Stopping Process Now" then).
constexpr const char* kStopAskedLine = "Stop asked for: the run ends at its next stop check";
// Said when the program ends on a signal before the run the command line
// asked for began.
constexpr const char* kNotRunLine = "stopped by a signal before the run began: no document was done";
constexpr const char* kStoppingStatus = "Stopping the run...";
constexpr const char* kClosingStatus = "Stopping the run; the window closes when it has ended...";
constexpr const char* kPausedStatus = "Paused while this dialog is open";
constexpr const char* kStoppingQuestion =
    "The run is stopping, and the window closes once it has ended. Do You Want to Exit?";

constexpr const char* kListFilters = "CSV *.csv,TXT *.txt (*.csv *.txt);;CSV *.csv (*.csv);;TXT *.txt (*.txt)";

// What the run's listed lines come to: a page done from damaged data is
// a warning, and is not counted among the errors.
std::string FinishedLine(const std::vector<std::string>& listed) {
    const auto warnings = std::count_if(listed.begin(), listed.end(),
                                        [](const std::string& l) { return l.starts_with(job::kWarningPrefix); });
    const auto errors = static_cast<std::ptrdiff_t>(listed.size()) - warnings;
    auto counted = [](std::ptrdiff_t n, const char* one) {
        return std::to_string(n) + " " + one + (n == 1 ? "" : "s");
    };
    std::string line = "Finished with ";
    if (errors > 0) line += counted(errors, "Error");
    if (errors > 0 && warnings > 0) line += " and ";
    if (warnings > 0) line += counted(warnings, "Warning");
    return line + ", listed below";
}

}  // namespace

TMainWindow::TMainWindow(TShellSettings& settings, TDocumentList& list, TWindowAsk& ask, std::string temppath,
                         QWidget* parent)
    : QMainWindow(parent),
      fSettings(settings),
      fList(list),
      fAsk(ask),
      fTempPath(std::move(temppath)),
      fListPrompter(std::make_unique<TListPrompter>(*this, ask)) {
    setObjectName(QStringLiteral("TForm2"));
    // A damaged PDF is refused as it is added: a password cannot help, and
    // the log says why.
    fList.SetRefuseDamaged(true);
    setWindowTitle(ProductCaption());
    TRunShow show;
    show.log = [this](const QStringList& lines) { addLogLines(lines); };
    show.progress = [this](std::int64_t position, std::int64_t maximum) { showProgress(position, maximum); };
    show.status = [this](const QString& text) { showStatus(text); };
    show.preview = [this](std::shared_ptr<ie::TIEBitmap> page, const QImage& shown, QSize box) {
        fPreview->showPicture(std::move(page), shown, box);
    };
    show.paused = [this](bool paused) { showPaused(paused); };
    show.ended = [this] { runEnded(); };
    fRun = std::make_unique<TRunProtocol>(fSettings, fList, fTempPath, std::move(show));
    fBusyTimer = new QTimer(this);
    fBusyTimer->setInterval(30);
    buildTopBar();
    buildPanels();
    buildMenus();
    buildBottomBar();
    fPreviewWindow = new TPreviewWindow(this);
    fPreviewLoader =
        std::make_unique<TPreviewLoader>(fTempPath, [this](TPreviewAnswer& answer) { previewShown(answer); });
    // Any modal dialog a run waits on is seen as it opens and closes.
    qApp->installEventFilter(this);
    setMinimumSize(969, 439);
    resize(958, 581);
    refreshSettings();
}

TMainWindow::~TMainWindow() {
    // The run's and the preview's threads are stopped and waited for before
    // anything of the window goes.
    fPreviewLoader.reset();
    fRun.reset();
}

// ---------------------------------------------------------------- layout

void TMainWindow::buildTopBar() {
    auto* bar = new QToolBar(QStringLiteral("Commands"), this);
    bar->setObjectName(QStringLiteral("topbar"));
    bar->setMovable(false);
    bar->setFloatable(false);
    bar->setFixedHeight(44);
    bar->toggleViewAction()->setEnabled(false);
    const auto button = [&](const char* name, const char* caption) {
        auto* b = new QPushButton(QLatin1String(caption), bar);
        b->setObjectName(QLatin1String(name));
        QFont bold = b->font();
        bold.setBold(true);
        b->setFont(bold);
        bar->addWidget(b);
        return b;
    };
    loadfilesbtn = button("loadfilesbtn", "Load Files");
    loadfoldersbtn = button("loadfoldersbtn", "Load Folders");
    startbtn = button("startbtn", "Start");
    stopbtn = button("stopbtn", "Stop");
    clearbtn = button("clearbtn", "Clear List");
    loadsettingsbtn = button("loadsettingsbtn", "Load Settings Profile");
    savesettingsbtn = button("savesettingsbtn", "Save Settings Profile");
    addToolBar(Qt::TopToolBarArea, bar);

    connect(loadfilesbtn, &QPushButton::clicked, this, [this] {
        if (!listBusy()) loadfilesdialog();
    });
    connect(loadfoldersbtn, &QPushButton::clicked, this, [this] {
        if (!listBusy()) loadfolderdialog();
    });
    connect(startbtn, &QPushButton::clicked, this, &TMainWindow::startbtnClick);
    connect(stopbtn, &QPushButton::clicked, this, &TMainWindow::stopClick);
    connect(clearbtn, &QPushButton::clicked, this, &TMainWindow::clearListButton);
    connect(loadsettingsbtn, &QPushButton::clicked, this, &TMainWindow::loadsettingsprofile);
    connect(savesettingsbtn, &QPushButton::clicked, this, &TMainWindow::savesettingsprofile);
}

void TMainWindow::buildPanels() {
    // Control Center: the document list.
    fModel = new TDocumentModel(fList, this);
    FileList = new QTableView(this);
    FileList->setObjectName(QStringLiteral("FileList"));
    FileList->setModel(fModel);
    FileList->setSelectionBehavior(QAbstractItemView::SelectRows);
    FileList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    FileList->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                              QAbstractItemView::SelectedClicked);
    // Tab and Shift+Tab go on to the next panel: a keyboard user could not
    // leave a list whose cells they walk.
    FileList->setTabKeyNavigation(false);
    FileList->verticalHeader()->setDefaultSectionSize(20);
    FileList->verticalHeader()->hide();
    for (int c = 0; c < int(job::kColumnCount); ++c) {
        FileList->setColumnWidth(c, TDocumentModel::columnWidth(c));
    }
    FileList->setColumnHidden(int(job::Col_istiled), true);
    FileList->setColumnHidden(int(job::Col_UnlockPassword), true);
    FileList->setContextMenuPolicy(Qt::CustomContextMenu);
    FileList->setAcceptDrops(true);
    FileList->viewport()->setAcceptDrops(true);
    FileList->viewport()->installEventFilter(this);
    connect(FileList->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { FileListSelect(selectedRow()); });
    fControlCenter = MakeDock(QStringLiteral("Control Center"), QStringLiteral("LMDDockPanel1"), FileList, this);

    // Settings: the inspector.
    fInspector = new TSettingsInspector(fSettings, fAsk, this);
    connect(fInspector, &TSettingsInspector::settingsChanged, this, &TMainWindow::refreshSettings);
    fSettingsDock = MakeDock(QStringLiteral("Settings"), QStringLiteral("LMDDockPanel4"), fInspector, this);

    // Preview.
    fPreview = new TPreviewPanel(this);
    connect(fPreview->pagecounter(), &QComboBox::currentIndexChanged, this, [this] { pagecounterChange(); });
    connect(fPreview, &TPreviewPanel::doubleClicked, this, &TMainWindow::previewpicDblClick);
    connect(fPreview, &TPreviewPanel::pictureBoxChanged, this, [this](QSize box) { fRun->previewBox(box); });
    fPreviewDock = MakeDock(QStringLiteral("Preview"), QStringLiteral("LMDDockPanel2"), fPreview, this);

    // Save In Properties.
    auto* saveIn = new QWidget(this);
    auto* grid = new QGridLayout(saveIn);
    grid->setContentsMargins(4, 2, 4, 2);
    grid->setVerticalSpacing(2);
    savein = new QLineEdit(saveIn);
    savein->setObjectName(QStringLiteral("savein"));
    savein->setReadOnly(true);
    auto* saveinButton = new QPushButton(QStringLiteral("..."), saveIn);
    saveinButton->setObjectName(QStringLiteral("saveinbutton"));
    saveinButton->setFixedWidth(30);
    savetoorginalfolder = new QCheckBox(QStringLiteral("Save to Original Folder"), saveIn);
    savetoorginalfolder->setObjectName(QStringLiteral("savetoorginalfolder"));
    imageformat = new QComboBox(saveIn);
    imageformat->setObjectName(QStringLiteral("imageformat"));
    imageformat->setMaxVisibleItems(10);
    imageformat->setToolTip(QStringLiteral("Use the \"Extract .. \" method to get One Row to One File"));
    for (std::string_view mode : job::OutputModes()) {
        imageformat->addItem(QString::fromUtf8(mode.data(), qsizetype(mode.size())));
    }
    keep_structure = new QCheckBox(QStringLiteral("Keep Sub-Folder Structure"), saveIn);
    keep_structure->setObjectName(QStringLiteral("keep_structure"));
    extracttoownfolder = new QCheckBox(QStringLiteral("Extract to Own Sub-Folder"), saveIn);
    extracttoownfolder->setObjectName(QStringLiteral("extracttoownfolder"));
    multitifffilename = new QComboBox(saveIn);
    multitifffilename->setObjectName(QStringLiteral("multitifffilename"));
    multitifffilename->setEditable(true);
    multitifffilename->addItems(
        {QStringLiteral("merged.tif"), QStringLiteral("{OrgFirstFilename}"), QStringLiteral("{OrgLastFilename}")});
    taggedsuffix = new QLineEdit(saveIn);
    taggedsuffix->setObjectName(QStringLiteral("taggedsuffix"));
    grid->addWidget(new QLabel(QStringLiteral("Save In Folder"), saveIn), 0, 0);
    grid->addWidget(savein, 0, 1);
    grid->addWidget(saveinButton, 0, 2);
    grid->addWidget(savetoorginalfolder, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("Image Format"), saveIn), 2, 0);
    grid->addWidget(imageformat, 2, 1, 1, 2);
    auto* checks = new QHBoxLayout;
    checks->addWidget(keep_structure);
    checks->addWidget(extracttoownfolder);
    grid->addLayout(checks, 3, 1, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("MultiTIFF/PDF Filename"), saveIn), 4, 0);
    grid->addWidget(multitifffilename, 4, 1);
    grid->addWidget(new QLabel(QStringLiteral("Suffix"), saveIn), 5, 0);
    grid->addWidget(taggedsuffix, 5, 1);
    grid->setRowStretch(6, 1);
    fSaveInDock = MakeDock(QStringLiteral("Save In Properties"), QStringLiteral("LMDDockPanel5"), saveIn, this);

    connect(saveinButton, &QPushButton::clicked, this, [this] {
        if (listBusy()) return;
        const QString folder = fAsk.Folder(QStringLiteral("Save In Folder Path"));
        if (!folder.isEmpty()) {
            fSettings.Type("savein", (folder.endsWith('/') ? folder : folder + '/').toStdString());
            refreshSettings();
        }
    });
    connect(savetoorginalfolder, &QCheckBox::clicked, this, [this](bool on) {
        fSettings.Check("savetoorginalfolder", on);
        refreshSettings();
    });
    connect(keep_structure, &QCheckBox::clicked, this, [this](bool on) { fSettings.Check("keep_structure", on); });
    connect(extracttoownfolder, &QCheckBox::clicked, this,
            [this](bool on) { fSettings.Check("extracttoownfolder", on); });
    connect(imageformat, &QComboBox::activated, this, [this](int) {
        fSettings.Select("imageformat", imageformat->currentText().toStdString());
        refreshSettings();
    });
    connect(multitifffilename, &QComboBox::currentTextChanged, this, [this](const QString& text) {
        if (text.toStdString() != fSettings.Text("multitifffilename")) {
            fSettings.Type("multitifffilename", text.toStdString());
        }
    });
    connect(taggedsuffix, &QLineEdit::textEdited, this,
            [this](const QString& text) { fSettings.Type("taggedsuffix", text.toStdString()); });

    // Status.
    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    fStatusDock = MakeDock(QStringLiteral("Status"), QStringLiteral("LMDDockPanel3"), Memo1, this);

    // Upper row: the tabbed Control Center and Settings beside Preview;
    // lower row: Save In Properties beside Status.
    setDockNestingEnabled(true);
    addDockWidget(Qt::TopDockWidgetArea, fControlCenter);
    splitDockWidget(fControlCenter, fPreviewDock, Qt::Horizontal);
    tabifyDockWidget(fControlCenter, fSettingsDock);
    addDockWidget(Qt::BottomDockWidgetArea, fSaveInDock);
    splitDockWidget(fSaveInDock, fStatusDock, Qt::Horizontal);
    fControlCenter->raise();
    arrangePanels();

    // The list's context menu: entries enabled as it opens.
    fListMenu = new QMenu(this);
    fPreviewAction = fListMenu->addAction(QStringLiteral("Preview Image"), this, &TMainWindow::PreviewImage1Click);
    fRemoveAction = fListMenu->addAction(QStringLiteral("Remove"), this, &TMainWindow::removeSelectedRows);
    fListMenu->addSeparator();
    const std::pair<const char*, TSortMode> sorts[] = {{"Sort Ascendingly", TSortMode::asc},
                                                       {"Sort Descendingly", TSortMode::desc},
                                                       {"Smart Sort Ascendingly", TSortMode::ascf},
                                                       {"Smart Sort Descendingly", TSortMode::descf}};
    for (const auto& [caption, mode] : sorts) {
        fSortActions << fListMenu->addAction(QLatin1String(caption), this, [this, mode = mode] {
            if (listBusy()) return;
            fList.sortfilelist(mode);
            listChanged();
        });
    }
    fListMenu->addSeparator();
    fLoadListAction = fListMenu->addAction(QStringLiteral("Load from CSV File"), this, [this] {
        if (listBusy()) return;
        const QStringList files = fAsk.OpenFiles(QStringLiteral("Load File to List"), QLatin1String(kListFilters));
        if (files.isEmpty()) return;
        std::vector<std::string> paths;
        for (const QString& f : files) paths.push_back(f.toStdString());
        busy(true);
        addListFiles(paths);
        busy(false);
    });
    fListMenu->addAction(QStringLiteral("Save to CSV File"), this, [this] {
        const QString file = fAsk.SaveFile(QStringLiteral("Save List to File"), QLatin1String(kListFilters),
                                           QStringLiteral("filelist.csv"));
        if (file.isEmpty()) return;
        try {
            fList.savelisttocsv(file.toStdString(), fListPrompter.get());
        } catch (const std::exception& e) {
            fAsk.Message(e.what());
        }
    });
    connect(fListMenu, &QMenu::aboutToShow, this, [this] {
        const bool selected = selectedRowCount() > 0;
        const bool idle = !listBusy();
        fPreviewAction->setEnabled(selected && idle);
        fRemoveAction->setEnabled(selected && idle);
        for (QAction* a : fSortActions) a->setEnabled(fList.RowCount() > 0 && idle);
        fLoadListAction->setEnabled(idle);
    });
    connect(FileList, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { fListMenu->popup(FileList->viewport()->mapToGlobal(at)); });
}

void TMainWindow::arrangePanels() {
    // The list and settings take 76.4 % of the width, the upper row 73.4 %
    // of the height, as far as the panels' least sizes allow.
    resizeDocks({fControlCenter, fPreviewDock}, {764, 236}, Qt::Horizontal);
    resizeDocks({fSaveInDock, fStatusDock}, {764, 236}, Qt::Horizontal);
    // The rows are given in pixels that fill the height between the bars:
    // what sizes leave over or lack, the layout would share out evenly.
    const int separator = style()->pixelMetric(QStyle::PM_DockWidgetSeparatorExtent, nullptr, this);
    const int rows = fSaveInDock->geometry().bottom() + 1 - fPreviewDock->geometry().top() - separator;
    if (rows > 1) {
        const int upper = static_cast<int>(std::lround(rows * 0.734));
        resizeDocks({fPreviewDock, fSaveInDock}, {upper, rows - upper}, Qt::Vertical);
    } else {
        resizeDocks({fPreviewDock, fSaveInDock}, {734, 266}, Qt::Vertical);
    }
}

void TMainWindow::buildMenus() {
    // Only the File menu carries access keys; no entry has a shortcut.
    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    fRunLocked << file->addAction(QStringLiteral("&Load Files"), this, &TMainWindow::loadfilesdialog);
    fRunLocked << file->addAction(QStringLiteral("Lo&ad Folders"), this, &TMainWindow::loadfolderdialog);
    file->addAction(QStringLiteral("E&xit"), this, &TMainWindow::confirmexit);
    QMenu* process = menuBar()->addMenu(QStringLiteral("Process"));
    process->setObjectName(QStringLiteral("processmenu"));
    fRunLocked << process->addAction(QStringLiteral("Start"), this, &TMainWindow::startprocess);
    fStopAction = process->addAction(QStringLiteral("Stop"), this, &TMainWindow::stopClick);
    fRunLocked << process->addAction(QStringLiteral("Clear List"), this, &TMainWindow::clearListMenu);
    QMenu* settings = menuBar()->addMenu(QStringLiteral("Settings"));
    fRunLocked << settings->addAction(QStringLiteral("Load Settings Profile"), this, &TMainWindow::loadsettingsprofile);
    settings->addAction(QStringLiteral("Save Settings Profile"), this, &TMainWindow::savesettingsprofile);
    // There is no profile converter on this platform: a profile is read as
    // it is, and one that cannot be read is refused with its reason.
    QAction* update = settings->addAction(QStringLiteral("Update Settings Profile Template"));
    update->setObjectName(QStringLiteral("updatetemplate"));
    update->setEnabled(false);
    update->setToolTip(QStringLiteral(
        "Not needed here: there are no old settings profile templates to convert; a profile is read as it is, "
        "and one that cannot be read is refused with the reason in the Status log"));
    settings->setToolTipsVisible(true);
    QMenu* help = menuBar()->addMenu(QStringLiteral("Help"));
    help->addAction(QStringLiteral("Help"), this, &TMainWindow::openHelp);
    help->addAction(QStringLiteral("Check for Updates"), this, &TMainWindow::checkforupdates);
    help->addAction(QStringLiteral("About"), this, &TMainWindow::showAbout);
}

void TMainWindow::buildBottomBar() {
    QStatusBar* bar = statusBar();
    bar->setSizeGripEnabled(false);
    QFont small = bar->font();
    small.setPointSize(8);
    bar->setFont(small);
    copyrightname = new QLabel(this);
    copyrightname->setObjectName(QStringLiteral("copyrightname"));
    lcount = new QLabel(QStringLiteral("No Files"), this);
    lcount->setObjectName(QStringLiteral("lcount"));
    lcount->setAlignment(Qt::AlignCenter);
    progbar = new QProgressBar(this);
    progbar->setObjectName(QStringLiteral("progbar"));
    progbar->setFixedWidth(400);
    progbar->setFixedHeight(12);
    progbar->setRange(0, 100);
    progbar->setValue(0);
    progbar->setTextVisible(false);
    bar->addWidget(copyrightname, 1);
    bar->addWidget(lcount, 1);
    runstatus = new QLabel(this);
    runstatus->setObjectName(QStringLiteral("runstatus"));
    bar->addPermanentWidget(runstatus);
    bar->addPermanentWidget(progbar);
    // 19 pixels in the small face of the design; never less than what the
    // bar holds needs, or the labels' lower edge is cut off.
    bar->setFixedHeight(std::max(19, bar->layout()->totalMinimumSize().height()));
    connect(fBusyTimer, &QTimer::timeout, this, [this] {
        if (progbar->maximum() == 0) return;
        if (progbar->value() > 90) progbar->setValue(0);
        progbar->setValue(progbar->value() + 10);
    });
}

// ---------------------------------------------------------------- life cycle

void TMainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (firststart && !fRunBegan) {
        // The first activation's work runs once the window is on screen.
        QTimer::singleShot(0, this, &TMainWindow::FormActivate);
    }
}

void TMainWindow::FormActivate() {
    if (fRunBegan || !firststart) {
        return;
    }
    ie::IEGlobalSettings().SetEnableCMS(false);
    donotupdate = false;
    fList.Clear();
    listChanged();
    fControlCenter->raise();
    for (const char* name : {"imageformat", "resizingmethod", "tiffcompression"}) {
        if (fSettings.Index(name) < 0) {
            const job::TSettingsItemDef& def = fSettings.Def(name);
            if (!def.Choices.empty()) fSettings.Select(name, std::string(def.Choices.front()));
        }
    }
    refreshSettings();
    copyrightname->setText(QLatin1String(kCopyrightNotice));
    progbar->setValue(0);
    std::error_code ec;
    fs::create_directories(fTempPath, ec);
    // Screen fit: never taller or wider than the screen's free area.
    if (const QScreen* s = screen()) {
        const QRect free = s->availableGeometry();
        const QRect frame = frameGeometry();
        if (frame.height() > free.height()) {
            resize(width(), std::max(free.height() - 50 - (frame.height() - height()), 1));
        }
        if (frame.width() > free.width()) {
            resize(std::max(free.width() - 10 - (frame.width() - width()), 1), height());
        }
        QRect centred = frameGeometry();
        centred.moveCenter(free.center());
        move(std::max(centred.left(), free.left()), std::max(centred.top(), free.top()));
    }
    arrangePanels();
    updatebuttons();
    firststart = false;
    if (!hasParameters) {
        return;
    }
    if (processCommandLine) {
        processCommandLine(*this);
    }
    readColumnLayout();
    refreshSettings();
    listChanged();
    // An autostart's run goes on after this: it keeps what it locked.
    if (!listBusy()) {
        for (QPushButton* b : {loadfilesbtn, loadfoldersbtn, clearbtn, startbtn, loadsettingsbtn, savesettingsbtn}) {
            b->setEnabled(true);
        }
        stopbtn->setEnabled(false);
    }
    donotupdate = false;
}

void TMainWindow::readColumnLayout() {
    // Column widths the operator keeps in the configuration folder (the work
    // folder is swept, so it never holds the file): [columns] Name=width.
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    const QString path = dir + QStringLiteral("/folioscale3/layout.qzl");
    if (!QFileInfo::exists(path)) {
        return;
    }
    QSettings layout(path, QSettings::IniFormat);
    layout.beginGroup(QStringLiteral("columns"));
    for (int c = 0; c < int(job::kColumnCount) - 2; ++c) {
        const QString key = fModel->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
        bool ok = false;
        const int w = layout.value(key).toInt(&ok);
        if (ok && w >= 0 && w <= 4000) FileList->setColumnWidth(c, w);
    }
}

void TMainWindow::sweepWorkFolder() {
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator(fTempPath, ec)) {
        std::error_code fileEc;
        if (e.is_regular_file(fileEc)) fs::remove(e.path(), fileEc);
    }
}

void TMainWindow::closeEvent(QCloseEvent* event) {
    if (fExitConfirmed) {
        event->accept();
        return;
    }
    if (fRun->goes()) {
        // The question is asked once the run waits at a stop check, so that
        // it says what a stop leaves at that moment; the run waits for the
        // answer. A run that stops waits no more: then it is asked at once.
        // Yes stops it as Stop does, and the window closes once the run has
        // ended, for the work folder and the list are in use until then.
        event->ignore();
        if (fCloseAfterRun || fAskingToExit) return;
        fAskingToExit = true;
        fRun->whenRunWaits([this] { askExitDuringRun(); });
        return;
    }
    if (listBusy()) {
        // The adding goes on while the question waits; Yes stops it, and
        // the window closes once it has ended.
        event->ignore();
        // A second close while the question is open is the same request.
        if (fCloseAfterRun || fAskingToExit) return;
        fAskingToExit = true;
        const bool yes = fAsk.Confirm(exitQuestion());
        fAskingToExit = false;
        if (!yes) return;
        fCloseAfterRun = true;
        fRun->closesAfterRun();
        stopClick();
        return;
    }
    if (saveSettings) saveSettings();
    sweepWorkFolder();
    if (fAsk.Confirm("Do You Want to Exit?")) {
        closeForGood();
        event->accept();
    } else {
        event->ignore();
    }
}

std::string TMainWindow::exitQuestion() const {
    // The operator leaving mid-run is told what the stop will leave, for
    // the log that would say it closes with the window.
    if (!fRun->goes()) return "Do You Want to Exit?";
    if (fRun->stopping()) return std::string(kStoppingQuestion);
    const std::string leaves = fRun->stopLeaves();
    if (leaves.empty()) return "Do You Want to Exit?";
    return "A run is going, and exiting stops it: " + leaves + ". Do You Want to Exit?";
}

void TMainWindow::askExitDuringRun() {
    if (!fRun->goes()) {
        // The run ended before it waited: the close goes as any other.
        fAskingToExit = false;
        close();
        return;
    }
    const bool yes = fAsk.Confirm(exitQuestion());
    fAskingToExit = false;
    if (!yes) return;
    fCloseAfterRun = true;
    fRun->closesAfterRun();
    stopClick();
    showRunStatus();
}

void TMainWindow::closeForGood() {
    fExitConfirmed = true;
    // A page still loading is given up now; the window waits for it only as
    // it goes, by then long heard.
    fPreviewLoader->drop();
    fPreviewWindow->close();
}

void TMainWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    // The rows and columns keep their shares of the window at any size.
    arrangePanels();
}

void TMainWindow::terminateNow() {
    closeForGood();
    close();
    // An autostart whose run never began ends as a run that failed.
    QCoreApplication::exit(fSignalExitCode != 0 || (autostart && !fRunBegan) ? 1 : 0);
}

void TMainWindow::confirmexit() {
    if (listBusy()) {
        close();
        return;
    }
    sweepWorkFolder();
    if (fAsk.Confirm("Do You Want to Exit?")) {
        closeForGood();
        close();
    }
}

// ---------------------------------------------------------------- list

QString TMainWindow::statusLog() const { return Memo1->toPlainText(); }

QString TMainWindow::runStatusText() const { return runstatus->text(); }

void TMainWindow::addLog(const QString& line) {
    QTextDocument* log = Memo1->document();
    QTextCursor c(log);
    c.movePosition(QTextCursor::Start);
    c.insertText(log->isEmpty() ? line : line + QLatin1Char('\n'));
    // The oldest lines go: a long run's log would grow without end. Its
    // errors stay listed whole at its end.
    if (log->blockCount() <= kLogLines) return;
    QTextCursor cut(log->findBlockByNumber(kLogLines - 1));
    cut.movePosition(QTextCursor::EndOfBlock);
    cut.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    cut.removeSelectedText();
}

void TMainWindow::addLogLines(const QStringList& lines) {
    // One insertion for a batch: newest first, as line by line.
    QStringList newestFirst;
    newestFirst.reserve(lines.size());
    for (auto line = lines.crbegin(); line != lines.crend(); ++line) newestFirst << *line;
    addLog(newestFirst.join(QLatin1Char('\n')));
}

void TMainWindow::listChanged() {
    fModel->refresh();
    updatefilecount();
}

void TMainWindow::updatefilecount() {
    const int n = fList.RowCount();
    lcount->setText(n == 0 ? QStringLiteral("No Files") : QStringLiteral("%1 Files").arg(n));
    updatebuttons();
}

void TMainWindow::updatebuttons() {
    if (listBusy()) {
        lockForRun(true);
        return;
    }
    const bool rows = fList.RowCount() > 0;
    clearbtn->setEnabled(rows);
    startbtn->setEnabled(rows);
    // Stop gives up a page the preview is loading.
    const bool stoppable = previewLoading();
    stopbtn->setEnabled(stoppable);
    fStopAction->setEnabled(stoppable);
}

void TMainWindow::busy(bool on) {
    fAsk.SetAdding(on);
    if (on) {
        fLoading = true;
        fLoadStop = false;
        lockForRun(true);
        lcount->setText(QStringLiteral("Searching.."));
        progbar->setRange(0, 0);
        fBusyTimer->start();
    } else {
        fLoading = false;
        fLoadStop = false;
        lockForRun(false);
        fBusyTimer->stop();
        progbar->setRange(0, 100);
        progbar->setValue(0);
        listChanged();
        if (fCloseAfterRun) exitAfterRun();
    }
}

void TMainWindow::addListFiles(const std::vector<std::string>& paths) {
    for (const std::string& line : fList.addfilesfromlist(paths, *fListPrompter)) addLog(Q(line));
    listChanged();
}

void TMainWindow::loadfilesdialog() {
    if (listBusy()) return;
    const QStringList files = fAsk.OpenFiles(QStringLiteral("Select Files"), QLatin1String(kLoadFilesFilters));
    if (files.isEmpty()) {
        busy(false);
        return;
    }
    busy(true);
    std::vector<std::string> chosen;
    for (const QString& file : files) chosen.push_back(file.toStdString());
    const int before = fList.RowCount();
    if (fList.AddChosenFiles(chosen, *fListPrompter) < chosen.size())
        addLog(Q(StoppedAddingLine(fList.RowCount() - before, chosen.size())));
    busy(false);
}

void TMainWindow::pumpWhileAdding() {
    // The count shows progress while documents are added one by one.
    if (fList.RowCount() % 10 == 1) lcount->setText(QStringLiteral("%1 Files").arg(fList.RowCount()));
    QCoreApplication::processEvents();
}

void TMainWindow::lookAside(const std::vector<TPrompter::TLook>& works) {
    LookAside(works, [this] { return loadStopped() || fEndingOnSignal; });
}

void TMainWindow::addCommandLineDocuments(const std::function<void()>& add) {
    busy(true);
    add();
    fAddingStopped = fLoadStop;
    busy(false);
}

void TMainWindow::loadfolderdialog() {
    if (listBusy()) return;
    QMenu types(this);
    const std::pair<const char*, const char*> entries[] = {
        {"Include All Supported File Types", "all"}, {"Include Both TIFF && PDF Files", "tiffpdf"},
        {"Include Only TIFF Files", "tif"},          {"Include Only PDF Files", "pdf"},
        {"Include Only JPEG Files", "jpg"},          {"Include Only BMP Files", "bmp"}};
    for (const auto& [caption, filter] : entries) {
        QAction* a = types.addAction(QLatin1String(caption));
        a->setData(QLatin1String(filter));
    }
    if (QAction* chosen = fAsk.PopUp(types, QCursor::pos() + QPoint(5, 5))) {
        selectedfileformats = chosen->data().toString();
    }
    const QString folder = fAsk.Folder(QStringLiteral("Load Files from Folder"));
    if (folder.isEmpty()) {
        return;
    }
    searchsubfolders = fAsk.Confirm("Do You Want Include Files from the Sub-Folders Too?");
    // The search itself logs "Searching for Files..." and what it found.
    busy(true);
    fList.LoadFolders(folder.toStdString(), selectedfileformats.toStdString(), searchsubfolders, *fListPrompter);
    busy(false);
}

void TMainWindow::dropFiles(const QStringList& paths) {
    if (listBusy()) return;
    const int before = fList.RowCount();
    addLog(QStringLiteral("Searching for Images..."));
    if (paths.isEmpty()) {
        return;
    }
    busy(true);
    const std::string root = QFileInfo(paths.front()).absolutePath().toStdString();
    static const QStringList kinds = {"jpg", "jpe", "jpeg", "tiff", "tif", "png", "bmp", "jp2", "pdf"};
    std::vector<std::string> files;
    QStringList folders;
    for (const QString& p : paths) {
        const QFileInfo info(p);
        if (info.isDir()) {
            folders << p;
        } else if (info.isFile() && kinds.contains(info.suffix().toLower())) {
            files.push_back(p.toStdString());
        }
    }
    if (fList.AddFound(files, root, *fListPrompter) < files.size())
        addLog(Q(StoppedAddingLine(fList.RowCount() - before, files.size())));
    for (const QString& folder : folders) {
        if (loadStopped()) break;
        fList.LoadFolders(folder.toStdString(), selectedfileformats.toStdString(), searchsubfolders, *fListPrompter);
    }
    busy(false);
    addLog(QStringLiteral("%1 Images Added").arg(fList.RowCount() - before));
}

bool TMainWindow::eventFilter(QObject* watched, QEvent* event) {
    if ((event->type() == QEvent::Show || event->type() == QEvent::Hide) && watched->isWidgetType()) {
        const auto* w = static_cast<QWidget*>(watched);
        if (w != this && w->isWindow() && w->isModal()) dialogShown(event->type() == QEvent::Show);
        return QMainWindow::eventFilter(watched, event);
    }
    if (watched == FileList->viewport()) {
        if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
            auto* drag = static_cast<QDropEvent*>(event);
            if (drag->mimeData()->hasUrls() && !listBusy()) {
                drag->acceptProposedAction();
                return true;
            }
        } else if (event->type() == QEvent::Drop) {
            auto* drop = static_cast<QDropEvent*>(event);
            QStringList paths;
            for (const QUrl& url : drop->mimeData()->urls()) {
                if (url.isLocalFile()) paths << url.toLocalFile();
            }
            if (listBusy()) {
                drop->ignore();
                return true;
            }
            drop->acceptProposedAction();
            dropFiles(paths);
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

int TMainWindow::selectedRow() const {
    const QModelIndexList rows = FileList->selectionModel()->selectedRows();
    return rows.size() == 1 ? rows.front().row() : (rows.isEmpty() ? -1 : FileList->currentIndex().row());
}

int TMainWindow::selectedRowCount() const { return int(FileList->selectionModel()->selectedRows().size()); }

void TMainWindow::removeSelectedRows() {
    // The job walks the rows by number: they stay as they are during a run.
    if (listBusy()) {
        return;
    }
    QList<int> rows;
    for (const QModelIndex& i : FileList->selectionModel()->selectedRows()) rows << i.row();
    if (rows.isEmpty()) {
        return;
    }
    std::sort(rows.begin(), rows.end(), std::greater<>());
    for (int r : rows) fList.RemoveRow(r);
    givePreviewUp(QStringLiteral("its row was removed"), true);
    listChanged();
}

void TMainWindow::clearListButton() {
    if (listBusy()) {
        return;
    }
    donotupdate = true;
    fList.ClearRows();
    givePreviewUp(QStringLiteral("the list was cleared"), true);
    Memo1->clear();
    fPreview->pagecounter()->clear();
    progbar->setValue(0);
    listChanged();
}

void TMainWindow::clearListMenu() {
    if (listBusy()) {
        return;
    }
    donotupdate = true;
    fList.Clear();
    givePreviewUp(QStringLiteral("the list was cleared"), true);
    Memo1->clear();
    fPreview->pagecounter()->clear();
    progbar->setValue(0);
    listChanged();
}

// ---------------------------------------------------------------- settings

void TMainWindow::refreshSettings() {
    fInspector->refreshValues();
    const QSignalBlocker b1(savein), b2(savetoorginalfolder), b3(imageformat), b4(keep_structure),
        b5(extracttoownfolder), b6(multitifffilename), b7(taggedsuffix);
    savein->setText(Q(fSettings.Text("savein")));
    savetoorginalfolder->setChecked(fSettings.Checked("savetoorginalfolder"));
    imageformat->setCurrentIndex(fSettings.Index("imageformat"));
    keep_structure->setChecked(fSettings.Checked("keep_structure"));
    extracttoownfolder->setChecked(fSettings.Checked("extracttoownfolder"));
    multitifffilename->setCurrentText(Q(fSettings.Text("multitifffilename")));
    taggedsuffix->setText(Q(fSettings.Text("taggedsuffix")));
}

void TMainWindow::loadsettingsprofile() {
    if (listBusy()) return;
    const QString file = fAsk.OpenFile(QStringLiteral("Load Settings Profile"),
                                       QStringLiteral("Settings Profile File (*.qzs);;"
                                                      "Old Style Settings Profile File (*.xml);;"
                                                      "All Settings Profile File (*.qzs *.xml)"));
    if (file.isEmpty()) return;
    if (OpenProfile(fSettings, file.toStdString(), *fListPrompter, [this] { refreshSettings(); }))
        noteProfile(file.toStdString());
    refreshSettings();
}

void TMainWindow::savesettingsprofile() {
    QString file = fAsk.SaveFile(QStringLiteral("Save Settings Profile"),
                                 QStringLiteral("Settings Profile File (*.qzs)"), QStringLiteral("FOLIO3Settings.qzs"));
    if (file.isEmpty()) return;
    if (!file.endsWith(QLatin1String(".qzs"), Qt::CaseInsensitive)) file += QStringLiteral(".qzs");
    try {
        SaveProfile(fSettings, file.toStdString(), fListPrompter.get());
    } catch (const std::exception& e) {
        fAsk.Message(e.what());
    }
}

void TMainWindow::setSaveInFolder(std::string folder) {
    if (folder.empty()) return;
    if (folder.back() != '/') folder += '/';
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec || !fs::is_directory(folder, ec)) {
        addLog(Q("Save In folder " + folder + " cannot be created" + (ec ? ": " + ec.message() : std::string())));
    }
    fSettings.Type("savein", folder);
    refreshSettings();
}

// ---------------------------------------------------------------- the run

void TMainWindow::startbtnClick() {
    std::error_code ec;
    const std::string folder = fSettings.Text("savein");
    // "[source folder]" names no folder but means each document's own. Only
    // the button asks for an existing folder; the safety checks are all
    // startprocess's.
    const bool sourceFolder = fSettings.Checked("savetoorginalfolder");
    if (job::Trim(folder).empty() || (!sourceFolder && !fs::is_directory(folder, ec))) {
        fAsk.Message("The Save In Folder does not Exist");
        savein->setFocus();
        return;
    }
    startprocess();
}

std::string TMainWindow::startProblem(QWidget*& focus, QString& item) const {
    // A profile's value that could not be read stands until it is set
    // again: the run would write what the profile did not ask for.
    if (const std::string faults = ValueFaultsText(fSettings); !faults.empty()) {
        const std::string first = fSettings.FirstFaultItem();
        focus = first == "imageformat" ? static_cast<QWidget*>(imageformat) : fInspector;
        item = Q(std::string(fSettings.Def(first).Name));
        return faults;
    }
    // An empty Save In names no folder, not the filesystem's root.
    if (job::Trim(fSettings.Text("savein")).empty()) {
        focus = savein;
        return "The Save In Folder does not Exist";
    }
    // A name setting with a folder in it would write outside Save In.
    const job::TOutputMode mode = job::OutputModeOf(fSettings.Text("imageformat"));
    std::string_view setting;
    if (std::string problem = job::NameSettingsProblem(fSettings, mode, &setting); !problem.empty()) {
        focus = setting == "multitifffilename" ? static_cast<QWidget*>(multitifffilename) : fInspector;
        return problem;
    }
    // A value the run would refuse after its first row, or pass over.
    for (const job::TSettingsItemDef& def : job::SettingsItems()) {
        if (std::string problem = ValueProblem(def, fSettings.Text(def.Name)); !problem.empty()) {
            focus = def.Name == "imageformat" ? static_cast<QWidget*>(imageformat) : fInspector;
            item = Q(std::string(def.Name));
            return problem;
        }
    }
    // A Save In that cannot be written is said now, not by every page.
    if (fList.RowCount() > 0) {
        if (std::string problem = SaveInProblem(fSettings.Text("savein")); !problem.empty()) {
            focus = savein;
            return problem;
        }
    }
    return {};
}

void TMainWindow::startprocess() {
    // Once the window closes or the program ends on a signal, nothing more
    // starts.
    if (listBusy() || fEndingOnSignal || fExitConfirmed) {
        return;
    }
    // A value typed in the inspector and not confirmed is what the operator
    // sees: it is taken (or refused, and nothing starts) before the run's
    // copy of the settings.
    if (!fInspector->commitOpenEditors()) return;
    QWidget* focus = nullptr;
    QString item;
    if (const std::string problem = startProblem(focus, item); !problem.empty()) {
        addLog(Q(problem));
        fAsk.Message(problem);
        // An inspector item is shown selected on its panel.
        if (focus == fInspector) {
            fSettingsDock->raise();
            fInspector->setCurrentItem(fInspector->itemOf(item));
        }
        if (focus) focus->setFocus();
        return;
    }
    fRunPaused = false;
    fRunStatus.clear();
    // The run shows its own pages; the preview's page is not waited for.
    givePreviewUp(QStringLiteral("a run was started"));
    fRun->previewBox(fPreview->pictureBox());
    fRun->start();
    fRunBegan = true;
    lockForRun(true);
}

void TMainWindow::afterRun(std::function<void()> then) {
    if (!fRun->goes()) {
        then();
        return;
    }
    fAfterRun.push_back(std::move(then));
}

void TMainWindow::runEnded() {
    fRunPaused = false;
    lockForRun(false);
    updatebuttons();
    loadfilesbtn->setEnabled(true);
    loadfoldersbtn->setEnabled(true);
    progbar->setValue(0);
    if (fRun->modalsOpen() == 0) runstatus->clear();
    // "All Done." says the run ended; whether it did everything is said
    // above it, with the run's errors together beneath, oldest first.
    const std::vector<std::string>& errors = fRun->errorLines();
    if (!errors.empty()) {
        for (auto line = errors.rbegin(); line != errors.rend(); ++line) addLog(Q(*line));
        addLog(Q(FinishedLine(errors)));
    }
    listChanged();
    refreshSettings();
    if (fEndingOnSignal && autostart) tellSignalledRun();
    std::vector<std::function<void()>> after;
    after.swap(fAfterRun);
    for (std::function<void()>& then : after) then();
    if (fCloseAfterRun) exitAfterRun();
}

void TMainWindow::tellSignalledRun() const {
    // The command line that asked for the run reads what the signal left
    // where it reads the program's words, as the log says it.
    std::string left = fRun->stoppedLeft();
    if (left.empty()) left = "it had gone through every document";
    std::fprintf(stderr, "folioscale3: stopped by a signal during the run: %s\n", left.c_str());
}

void TMainWindow::exitAfterRun() {
    fCloseAfterRun = false;
    if (saveSettings) saveSettings();
    sweepWorkFolder();
    closeForGood();
    QTimer::singleShot(0, this, &QWidget::close);
    // Every event loop ends with it, a question still open among them.
    if (fEndingOnSignal) QCoreApplication::exit(fSignalExitCode);
}

void TMainWindow::endOnSignal() {
    if (fEndingOnSignal) return;
    fEndingOnSignal = true;
    // A run the command line asked for and that has not begun is not done:
    // not a success, and said where the one who asked for it reads.
    if (autostart && !fRunBegan) {
        fSignalExitCode = 1;
        addLog(QLatin1String(kNotRunLine));
        std::fprintf(stderr, "folioscale3: %s\n", kNotRunLine);
    }
    if (fRun->goes() || listBusy()) {
        if (fRun->goes()) fSignalExitCode = 1;
        fCloseAfterRun = true;
        fRun->closesAfterRun();
        stopClick();
        showRunStatus();
        return;
    }
    exitAfterRun();
}

void TMainWindow::stopClick() {
    // Adding documents stops after the one being read; the rows stay.
    if (fLoading) {
        fLoadStop = true;
        // An open unlock-password prompt closes as its Cancel would: the
        // document is passed over and the adding stops.
        fAsk.CancelPrompt();
        return;
    }
    if (!fRun->goes() && fPreviewLoader->waiting()) {
        givePreviewUp(QStringLiteral("stopped"));
        updatebuttons();
        return;
    }
    if (!fRun->goes() || fRun->stopping()) return;
    // The run hears it at its next stop check, which a library's write may
    // keep it from for a while: the window says at once that it heard.
    fRun->stop();
    addLog(QLatin1String(kStopAskedLine));
    lockForRun(true);
    showRunStatus();
}

void TMainWindow::dialogShown(bool shown) {
    fRun->dialogShown(shown);
    // The run says on the status bar whether it waits: a write that cannot
    // pause goes on and says what it does.
    if (!shown && fRun->modalsOpen() == 0 && !fRun->goes()) runstatus->clear();
}

void TMainWindow::showPaused(bool paused) {
    fRunPaused = paused;
    showRunStatus();
}

void TMainWindow::showRunStatus() {
    QString text = fRunStatus;
    if (fRun->stopping()) {
        text = fCloseAfterRun ? QLatin1String(kClosingStatus) : QLatin1String(kStoppingStatus);
    } else if (fRunPaused) {
        text = QLatin1String(kPausedStatus);
    }
    runstatus->setText(text);
}

void TMainWindow::showProgress(std::int64_t position, std::int64_t maximum) {
    progbar->setRange(0, 1000);
    progbar->setValue(maximum > 0 ? int(std::clamp<std::int64_t>(position * 1000 / maximum, 0, 1000)) : 0);
}

void TMainWindow::showStatus(const QString& text) {
    fRunStatus = text;
    showRunStatus();
}

void TMainWindow::lockForRun(bool on) {
    for (QPushButton* b : {loadfilesbtn, loadfoldersbtn, startbtn, clearbtn, loadsettingsbtn, savesettingsbtn}) {
        b->setEnabled(!on);
    }
    // A stop asked for is not asked again: both Stop commands grey.
    const bool stopping = fRun->stopping();
    stopbtn->setEnabled(on && !stopping);
    fStopAction->setEnabled(on && !stopping);
    for (QAction* a : fRunLocked) a->setEnabled(!on);
    // The job reads the rows, the settings and the output folder as it
    // goes: none is edited nor previewed until the run ends or stops.
    FileList->setEnabled(!on);
    fInspector->setEnabled(!on);
    fSaveInDock->widget()->setEnabled(!on);
    // The preview reads the rows and the job's password: not during a run.
    QComboBox* counter = fPreview->pagecounter();
    counter->setEnabled(!on && counter->count() > 1);
}

// ---------------------------------------------------------------- preview

void TMainWindow::previewfile(const std::string& path, std::int32_t pageindex, std::int32_t row) {
    // The run shows its own pages here.
    if (fRun->goes()) return;
    nowupdate = true;
    fOpenPreviewWindow = false;
    QComboBox* counter = fPreview->pagecounter();
    int count = 0;
    bool haveCount = false;
    std::error_code ec;
    if (fs::exists(path, ec) && row >= 0 && row < fList.RowCount()) {
        // What the load needs is copied: the row may go before it ends.
        TPreviewRequest request;
        request.path = path;
        request.password = fList.Cell(row, job::Col_UnlockPassword);
        request.page = pageindex;
        request.box = fPreview->pictureBox();
        fPreviewLoader->ask(std::move(request));
        fPreview->showText(QStringLiteral("Loading page %1 of %2...").arg(pageindex + 1).arg(Q(job::FileNameOf(path))));
        bool ok = false;
        count = Q(fList.Cell(row, job::Col_NoOfPages)).toInt(&ok);
        haveCount = ok;
        const QSignalBlocker block(counter);
        counter->setEnabled(false);
        counter->clear();
        for (int i = 1; i <= std::min(count, 100000); ++i) counter->addItem(QString::number(i));
    } else {
        fPreviewLoader->drop();
        fPreview->clear();
        fPreviewWindow->clear();
    }
    {
        const QSignalBlocker block(counter);
        if (count < 2) {
            // A row without a count shows one page.
            if (!haveCount || counter->count() == 0) {
                counter->clear();
                counter->addItem(QStringLiteral("1"));
            }
            counter->setCurrentIndex(0);
            counter->setEnabled(false);
        } else {
            counter->setCurrentIndex(std::clamp(pageindex, 0, count - 1));
            counter->setEnabled(true);
        }
    }
    nowupdate = false;
    donotupdate = false;
    updatebuttons();
}

void TMainWindow::givePreviewUp(const QString& why, bool clear) {
    // A page given up before it came would leave "Loading..." standing for
    // good: the panel says why it shows none.
    const bool waited = fPreviewLoader->waiting();
    fPreviewLoader->drop();
    // The preview window holds the page and its whole picture too.
    if (clear) {
        fPreview->clear();
        fPreviewWindow->clear();
    }
    if (waited) fPreview->showText(QStringLiteral("not shown: ") + why);
}

bool TMainWindow::previewLoading() const { return fPreviewLoader->waiting(); }

bool TMainWindow::previewBusy() const { return fPreviewLoader->busy(); }

void TMainWindow::previewShown(TPreviewAnswer& answer) {
    if (answer.page) {
        fPreview->setBlankReason(QString());
        fPreview->showPicture(answer.page, answer.fitted, answer.asked.box);
        fPreviewWindow->showPicture(answer.page, answer.whole);
    } else {
        // A blank panel alone would read as a blank page.
        addLog(Q(job::FileNameOf(answer.asked.path) + " cannot be shown: " + answer.why));
        fPreview->showText(QStringLiteral("cannot be shown: ") + Q(answer.why));
    }
    if (fOpenPreviewWindow) openPreviewWindow();
    updatebuttons();
}

void TMainWindow::FileListSelect(int row) {
    if (fRun->goes() || nowupdate || row < 0 || selectedRowCount() != 1 || row >= fList.RowCount()) {
        return;
    }
    displayfile = fList.Cell(row, job::Col_filepath) + fList.Cell(row, job::Col_Filename);
    donotupdate = false;
    nowfile = displayfile;
    previewpage = 0;
    previewname = displayfile;
    addLog(QStringLiteral("Previewing ") + Q(fList.Cell(row, job::Col_Filename)));
    previewfile(nowfile, 0, row);
}

void TMainWindow::PreviewImage1Click() {
    nowfile = displayfile;
    previewname = nowfile;
    previewpage = 0;
    previewfile(nowfile, 0, selectedRow());
}

void TMainWindow::pagecounterChange() {
    previewname = nowfile;
    if (donotupdate || nowupdate) {
        return;
    }
    const int row = selectedRow();
    if (nowfile == displayfile) {
        previewpage = std::max(fPreview->pagecounter()->currentText().toInt() - 1, 0);
        previewfile(nowfile, previewpage, row);
    } else {
        previewpage = 0;
        previewfile(displayfile, 0, row);
    }
}

void TMainWindow::previewpicDblClick() {
    if (fRun->goes() || fPreview->pagecounter()->count() == 0 || fList.RowCount() == 0) {
        return;
    }
    previewfile(previewname, previewpage, selectedRow());
    // It opens with the page, once that has come.
    if (previewLoading()) {
        fOpenPreviewWindow = true;
    } else {
        openPreviewWindow();
    }
}

void TMainWindow::openPreviewWindow() {
    fOpenPreviewWindow = false;
    const int imageWidth = fPreviewWindow->pageWidth() > 0 ? fPreviewWindow->pageWidth() : fPreviewWindow->width();
    const int width = TPreviewWindow::clientWidthFor(imageWidth, this->width());
    fPreviewWindow->resize(std::max(width, 1), fPreviewWindow->height());
    if (!fPreviewWindow->isVisible()) {
        // It opens in the middle of the screen the main window is on.
        if (const QScreen* s = screen()) {
            QRect r(QPoint(), fPreviewWindow->frameGeometry().size());
            r.moveCenter(s->availableGeometry().center());
            fPreviewWindow->move(r.topLeft());
        }
    }
    fPreviewWindow->setWindowState(Qt::WindowNoState);
    fPreviewWindow->show();
}

// ---------------------------------------------------------------- help

void TMainWindow::checkforupdates() {
    if (!fUpdateChecker) {
        fUpdateChecker = new TUpdateChecker(this);
        connect(fUpdateChecker, &TUpdateChecker::finished, this, &TMainWindow::showUpdateResult);
    }
    if (!fUpdateChecker->busy()) fUpdateChecker->start();
}

void TMainWindow::showUpdateResult(const TUpdateResult& result) {
    if (result.kind == TUpdateResult::Newer) {
        auto* notice = findChild<TUpdateNotice*>();
        if (!notice) notice = new TUpdateNotice(this);
        notice->setVersion(result.text(), result.vernum(), DownloadPageUrl(fUpdateChecker->baseUrl()));
        notice->show();
        return;
    }
    std::string text = result.text().toStdString();
    if (result.kind == TUpdateResult::Unknown && !result.reason.isEmpty()) {
        text += "\n\n" + result.reason.toStdString();
    }
    fAsk.Message(text);
}

void TMainWindow::showAbout() {
    TAboutBox about(this);
    about.exec();
}

void TMainWindow::openHelp() {
    const QString manual = QCoreApplication::applicationDirPath() + QStringLiteral("/folioscale3.pdf");
    if (!QFileInfo::exists(manual)) {
        fAsk.Message("The manual was not found: " + manual.toStdString());
        return;
    }
    QDesktopServices::openUrl(QUrl::fromLocalFile(manual));
}

}  // namespace folio::app
