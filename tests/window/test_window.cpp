// The main window off-screen: the update check against a local HTTPS
// server, and smoke runs of the window over real documents.
#include <sys/stat.h>
#include <unistd.h>

#include <zlib.h>
#include <cerrno>
#include <csignal>

#include <QLocale>
#include <QSignalSpy>
#include <QtTest>

#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSlider>
#include <QSpinBox>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <functional>
#include <memory>
#include <optional>

#include "app/core/autosave/autosave.h"
#include "app/core/doclist.h"
#include "app/core/settingsstore.h"
#include "app/core/shelltext.h"
#include "app/window/commandlinestart.h"
#include "app/window/dialogs.h"
#include "app/window/inspector.h"
#include "app/window/mainwindow.h"
#include "app/window/previewimage.h"
#include "app/window/previewpanel.h"
#include "app/window/productinfo.h"
#include "app/window/updatecheck.h"
#include "app/window/windowask.h"
#include "fakeask.h"
#include "image/buffer/iebitmap.h"
#include "image/engine/ieengine.h"
#include "image/layers/iedirozizview.h"
#include "job/settingvalues.h"
#include "platform/pdf/channel/pdfpool.h"
#include "spawntool.h"
#include "tlsserver.h"

using folio::app::TMainWindow;
using folio::app::TUpdateChecker;
using folio::app::TUpdateResult;

// Runs a tool of the test's (spawntool.h); the test fails when it does not
// succeed.
QByteArray Tool(const QString& program, const QStringList& args, const QString& dir) {
    int status = -1;
    QByteArray output = SpawnTool(program, args, dir, false, status);
    if (status != 0) {
        qWarning("%s %s failed", qPrintable(program), qPrintable(args.join(' ')));
        return QByteArray("FAILED");
    }
    return output;
}

// A window over a fresh settings store and list, with a work folder, an
// output folder and an INI of its own in a temporary folder.
struct TWindowFixture {
    QTemporaryDir dir;
    folio::app::TShellSettings settings;
    folio::app::TDocumentList list;
    TFakeAsk ask;
    std::unique_ptr<folio::app::TAutoSaveStore> store;
    std::unique_ptr<TMainWindow> window;

    TWindowFixture() {
        QDir(dir.path()).mkpath(QStringLiteral("work"));
        QDir(dir.path()).mkpath(QStringLiteral("out"));
        store = std::make_unique<folio::app::TAutoSaveStore>(path("folioscale3.conf"));
        window = std::make_unique<TMainWindow>(settings, list, ask, path("work/"));
        window->saveSettings = [this] { store->Save(settings); };
        window->resize(1000, 581);
        window->show();
        QCoreApplication::processEvents();
    }
    std::string path(const char* name) const { return (dir.path() + '/' + QLatin1String(name)).toStdString(); }
    QString qpath(const char* name) const { return dir.path() + '/' + QLatin1String(name); }
    template <class W>
    W* find(const char* name) const {
        return window->findChild<W*>(QLatin1String(name));
    }
    QString firstLogLine() const { return window->statusLog().section('\n', 0, 0); }
    // A TIFF of pages (odd sizes, one colour each; side adds to both
    // sides) made by ImageMagick and joined by tiffcp.
    QString makeTIFF(const QString& name, int pages, int side = 0) {
        QStringList parts;
        for (int i = 0; i < pages; ++i) {
            const QString part = QStringLiteral("part%1.tif").arg(i);
            Tool(QStringLiteral("convert"),
                 {QStringLiteral("-size"), QStringLiteral("%1x%2").arg(side + 37 + i).arg(side + 23 + 2 * i),
                  QStringLiteral("xc:rgb(%1,90,200)").arg(40 * i), part},
                 dir.path());
            parts << part;
        }
        Tool(QStringLiteral("tiffcp"), parts + QStringList{name}, dir.path());
        return dir.path() + '/' + name;
    }
    // Start returns at once: this waits for the run's end to be shown,
    // answering the window's events all the while (at once when none goes).
    void waitForRun() const {
        QElapsedTimer waited;
        waited.start();
        while (window->isRunning() && waited.elapsed() < 110000) QTest::qWait(5);
        QVERIFY2(!window->isRunning(), "the run did not end");
    }
    void run() {
        window->startprocess();
        waitForRun();
    }
    // The preview's page loads off the window's thread: this waits until
    // the page asked for last has come (shown, or why not said).
    void waitForPreview() const {
        QElapsedTimer waited;
        waited.start();
        while (window->previewLoading() && waited.elapsed() < 60000) QTest::qWait(5);
        QVERIFY2(!window->previewLoading(), "the preview's page did not come");
    }
    void addFiles(const QStringList& files) {
        ask.files.push_back(files);
        window->loadfilesdialog();
    }
    // Rows of one 3-page TIFF, and the output folder out/ as Save In.
    QString readyToRun(int rows) {
        const QString tif = makeTIFF(QStringLiteral("three.tif"), 3);
        addFiles(QStringList(rows, tif));
        settings.Type("savein", path("out/"));
        window->refreshSettings();
        return tif;
    }
    // A folder of two copies of a TIFF, a.tif and b.tif.
    void folderOfTwo(const char* folder, const QString& tif) {
        QDir(dir.path()).mkpath(QLatin1String(folder));
        for (const char* name : {"/a.tif", "/b.tif"}) {
            QVERIFY(QFile::copy(tif, qpath(folder) + QLatin1String(name)));
        }
    }
    // The list's context-menu entry of that caption.
    QAction* listMenuAction(const char* caption) const {
        for (QMenu* m : window->findChildren<QMenu*>())
            for (QAction* a : m->actions())
                if (a->text() == QLatin1String(caption)) return a;
        return nullptr;
    }
    bool logHas(const QString& line) const { return window->statusLog().split('\n').contains(line); }
    folio::app::TSettingsInspector* inspector() const { return window->findChild<folio::app::TSettingsInspector*>(); }
    // The entry of a menu of the menu bar, by captions without access keys.
    QAction* menuAction(const char* menu, const char* entry) const {
        for (QAction* m : window->menuBar()->actions()) {
            if (!m->menu() || m->text().remove('&') != QLatin1String(menu)) continue;
            for (QAction* a : m->menu()->actions())
                if (a->text().remove('&') == QLatin1String(entry)) return a;
        }
        return nullptr;
    }
    // Every command that changes the list, the settings or the output, as
    // enabled; and the two Stop commands, which a run needs.
    std::vector<bool> listSettingsOutput() const {
        std::vector<bool> on;
        for (const auto& [menu, entry] :
             {std::pair{"File", "Load Files"}, std::pair{"File", "Load Folders"}, std::pair{"Process", "Start"},
              std::pair{"Process", "Clear List"}, std::pair{"Settings", "Load Settings Profile"}})
            on.push_back(menuAction(menu, entry)->isEnabled());
        for (const char* name : {"loadfilesbtn", "loadfoldersbtn", "startbtn", "clearbtn", "loadsettingsbtn",
                                 "FileList", "savein", "saveinbutton", "savetoorginalfolder", "imageformat",
                                 "keep_structure", "extracttoownfolder", "multitifffilename", "taggedsuffix"})
            on.push_back(find<QWidget>(name)->isEnabled());
        on.push_back(inspector()->isEnabled());
        return on;
    }
    std::vector<bool> stops() const {
        return {find<QPushButton>("stopbtn")->isEnabled(), menuAction("Process", "Stop")->isEnabled()};
    }
    // What a run locks: the list, the profile buttons and the inspector.
    std::vector<bool> lockable() const {
        return {find<QWidget>("FileList")->isEnabled(), find<QWidget>("loadsettingsbtn")->isEnabled(),
                find<QWidget>("savesettingsbtn")->isEnabled(), inspector()->isEnabled()};
    }
    // A two-page PDF, the same locked with the user password "u", and a
    // damaged copy cut after 400 bytes.
    void makePDFs() {
        Tool(QStringLiteral("convert"), {"-size", "20x20", "xc:white", "w.png"}, dir.path());
        Tool(QStringLiteral("img2pdf"), {"w.png", "w.png", "-o", "plain.pdf"}, dir.path());
        Tool(QStringLiteral("qpdf"), {"--encrypt", "u", "o", "256", "--", "plain.pdf", "enc.pdf"}, dir.path());
        QFile plain(qpath("plain.pdf")), cut(qpath("cut.pdf"));
        QVERIFY(plain.open(QIODevice::ReadOnly) && cut.open(QIODevice::WriteOnly));
        cut.write(plain.read(400));
    }
};

const std::vector<bool> kAllEnabled(4, true), kAllDisabled(4, false);

// How long the window may take to answer an event during a run, and a run
// to end after Stop, on a loaded two-processor machine (the goals are 0.2
// and 1 second); tests print what they measured.
// What this process holds in memory (VmRSS), in bytes.
qint64 ResidentBytes() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    return -1;
}

constexpr qint64 kAnswerMs = 1000, kStopEndsMs = 3000;

// The window thread's answer time: a timer on it ticks every 5 ms, and the
// longest gap between two ticks is the longest the window could not have
// answered an event. It measures the window, not the work.
struct TWindowLatency {
    QTimer tick;
    QElapsedTimer since;
    qint64 longest = 0;
    explicit TWindowLatency(QObject* on) {
        tick.setInterval(5);
        QObject::connect(&tick, &QTimer::timeout, on, [this] {
            if (since.isValid()) longest = std::max(longest, since.elapsed());
            since.start();
        });
        tick.start();
    }
};

// Children of this process that ended and were not waited for.
int DefunctChildren() {
    int n = 0;
    const QString me = QString::number(QCoreApplication::applicationPid());
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile stat(QStringLiteral("/proc/") + pid + QStringLiteral("/stat"));
        if (!stat.open(QIODevice::ReadOnly)) continue;
        const QString text = QString::fromLatin1(stat.readAll());
        // pid (name) state ppid ...: the name may hold blanks and brackets.
        const QStringList rest = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (rest.size() > 1 && rest[0] == QLatin1String("Z") && rest[1] == me) ++n;
    }
    return n;
}

// While one lives, a test run as root acts as an unprivileged user, for
// whom permissions hold (root passes every permission test).
struct TUnprivileged {
    const bool root = ::geteuid() == 0;
    TUnprivileged() {
        if (root && (::setegid(65534) != 0 || ::seteuid(65534) != 0)) qFatal("cannot leave root");
    }
    ~TUnprivileged() {
        if (root && (::seteuid(0) != 0 || ::setegid(0) != 0)) qFatal("cannot become root again");
    }
};

// The permission bits of a file.
mode_t ModeOf(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : mode_t(-1);
}

// A one-page PDF whose page is rects small filled rectangles: slow to
// render, whatever the resolution.
void WriteSlowPDF(const QString& path, int rects) {
    QByteArray content;
    for (int i = 0; i < rects; ++i)
        content += QByteArray::number(i * 7 % 600) + ' ' + QByteArray::number(i * 13 % 780) + " 3 3 re f\n";
    const QByteArray objects[] = {
        "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>",
        "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream"};
    QByteArray pdf = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    for (int i = 0; i < 4; ++i) {
        offsets << pdf.size();
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = pdf.size();
    pdf += "xref\n0 5\n0000000000 65535 f \n";
    for (qsizetype o : offsets) pdf += QByteArray::number(o).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size 5 /Root 1 0 R >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    QFile out(path);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(pdf);
}

// An RGB PNG of width x height pixels of a short repeating pattern: under a
// megabyte that takes seconds to decode. A block of rows deflated after a
// full flush refers to nothing before it, so its bytes stand for every copy
// and the image is never made here.
void WriteHugePNG(const QString& path, int width, int height) {
    QByteArray row(1 + 3 * qsizetype(width), '\0');
    for (qsizetype i = 1; i < row.size(); ++i) row[i] = char(40 + (i - 1) % 21);
    constexpr int kRowsABlock = 64;
    const QByteArray block = row.repeated(kRowsABlock), tail = row.repeated(height % kRowsABlock);
    z_stream z{};
    QVERIFY(deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) == Z_OK);
    const auto deflated = [&z](const QByteArray& in, int flush) {
        QByteArray out;
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
        z.avail_in = uInt(in.size());
        char buffer[1 << 16];
        do {
            z.next_out = reinterpret_cast<Bytef*>(buffer);
            z.avail_out = sizeof buffer;
            deflate(&z, flush);
            out.append(buffer, qsizetype(sizeof buffer - z.avail_out));
        } while (z.avail_out == 0);
        return out;
    };
    uLong adler = adler32(0, nullptr, 0);
    for (int i = 0; i < height / kRowsABlock; ++i)
        adler = adler32(adler, reinterpret_cast<const Bytef*>(block.data()), uInt(block.size()));
    adler = adler32(adler, reinterpret_cast<const Bytef*>(tail.data()), uInt(tail.size()));
    QByteArray data("\x78\x9c", 2);
    data += deflated(block, Z_FULL_FLUSH).repeated(height / kRowsABlock);
    data += deflated(tail, Z_FINISH);
    deflateEnd(&z);
    const auto be32 = [](quint32 v) {
        const char b[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
        return QByteArray(b, 4);
    };
    data += be32(quint32(adler));
    const auto chunk = [&be32](const char* kind, const QByteArray& body) {
        const QByteArray typed = QByteArray(kind) + body;
        return be32(quint32(body.size())) + typed +
               be32(quint32(crc32(0, reinterpret_cast<const Bytef*>(typed.data()), uInt(typed.size()))));
    };
    const QByteArray header = be32(quint32(width)) + be32(quint32(height)) + QByteArray("\x08\x02\x00\x00\x00", 5);
    QFile out(path);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", data) + chunk("IEND", {}));
}

class TestWindow : public QObject {
    Q_OBJECT

private:
    TUpdateResult check(TTestTlsServer& server, bool trustTestCA) {
        TUpdateChecker checker;
        checker.setBaseUrl(QUrl(server.baseUrl()));
        if (trustTestCA) {
            checker.addCaCertificates(server.caCertificates());
        }
        return folio::app::CheckForUpdatesNow(checker);
    }

private slots:
    void initTestCase() { ie::IEStartEngine(); }

    // A bilevel page is shrunk for the preview to the share of white under
    // each pixel, read a row at a time: left quarter black, then columns of
    // alternating pixels, then white, and a last row that is black; a page
    // of the batch past the screen's size is kept as that gray reduction.
    void previewShrinksBilevelPagesToGray() {
        ie::TIEBitmap page(400, 201, ie::ie1g);
        for (std::int32_t y = 0; y < 201; ++y) {
            std::uint8_t* row = page.GetScanLine(y);
            for (std::int32_t x = 0; x < 400; ++x) {
                const bool white = y < 200 && (x >= 200 || (x >= 100 && x % 2 == 0));
                if (white) row[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
            }
        }
        const QImage fitted = folio::app::FitImage(page, QSize(40, 40));
        QCOMPARE(fitted.size(), QSize(40, 20));
        const auto gray = [&](int x, int y) { return qGray(fitted.pixel(x, y)); };
        QCOMPARE(gray(0, 0), 0);
        QCOMPARE(gray(15, 5), 128);
        QCOMPARE(gray(30, 5), 255);
        QVERIFY2(gray(30, 19) < 255 && gray(30, 19) > 200, "the black last row darkens the last line a little");

        ie::TDirozIzView source, kept;
        ie::TIEBitmap wide(folio::app::kPreviewMaxSide * 2 + 16, 64, ie::ie1g);
        source.Assign(&wide);
        folio::app::KeepPreviewPage(kept, source);
        QCOMPARE(kept.IEBitmap()->Width(), folio::app::kPreviewMaxSide);
        QCOMPARE(kept.IEBitmap()->PixelFormat(), ie::ie8g);
    }

    // Load Files answered with a 3-page TIFF: one row with its count and
    // range, the count label and the buttons follow.
    void smokeAddDocument() {
        TWindowFixture f;
        QCOMPARE(f.find<QLabel>("lcount")->text(), QStringLiteral("No Files"));
        QVERIFY(!f.find<QPushButton>("startbtn")->isEnabled());
        f.addFiles({f.makeTIFF(QStringLiteral("three.tif"), 3)});
        QCOMPARE(f.list.RowCount(), 1);
        auto* grid = f.find<QTableView>("FileList");
        QCOMPARE(grid->model()->index(0, 0).data().toString(), QStringLiteral("three.tif"));
        QCOMPARE(grid->model()->index(0, 1).data().toString(), QStringLiteral("3"));
        QCOMPARE(grid->model()->index(0, 2).data().toString(), QStringLiteral("1-3"));
        QCOMPARE(f.find<QLabel>("lcount")->text(), QStringLiteral("1 Files"));
        QVERIFY(f.find<QPushButton>("startbtn")->isEnabled());
        QVERIFY(f.find<QPushButton>("clearbtn")->isEnabled());
        QVERIFY(!f.find<QPushButton>("stopbtn")->isEnabled());
        // An edited range is normalised against the count.
        QVERIFY(grid->model()->setData(grid->model()->index(0, 2), QStringLiteral("2-99"), Qt::EditRole));
        QCOMPARE(grid->model()->index(0, 2).data().toString(), QStringLiteral("2-3"));
        f.window->clearListButton();
        QCOMPARE(f.find<QLabel>("lcount")->text(), QStringLiteral("No Files"));
        QVERIFY(!f.find<QPushButton>("startbtn")->isEnabled());
        QVERIFY(!f.find<QPushButton>("clearbtn")->isEnabled());
    }

    // Start runs the batch on the window's thread: the merged TIFF holds
    // the three pages and the log ends with "All Done.".
    void smokeRunJob() {
        TWindowFixture f;
        f.addFiles({f.makeTIFF(QStringLiteral("three.tif"), 3)});
        f.settings.Type("savein", f.path("out/"));
        f.window->refreshSettings();
        f.find<QPushButton>("startbtn")->click();
        f.waitForRun();
        QVERIFY(f.ask.messages.empty());
        QCOMPARE(f.firstLogLine(), QStringLiteral("All Done."));
        const QStringList written = QDir(f.qpath("out")).entryList({QStringLiteral("*.tif")}, QDir::Files);
        QCOMPARE(written.size(), 1);
        const QByteArray info = Tool(QStringLiteral("tiffinfo"), {f.qpath("out/") + written.front()}, f.dir.path());
        // tiffinfo also lists each page's EXIF directory; count the pages.
        QCOMPARE(info.count("Image Width:"), 3);
        QVERIFY(f.find<QPushButton>("startbtn")->isEnabled());
        QVERIFY(!f.find<QPushButton>("stopbtn")->isEnabled());
        QCOMPARE(f.lockable(), kAllEnabled);
    }

    // Closing saves an edited item to the INI, empties the work folder and
    // asks; No keeps the window.
    void smokeCloseSavesSettings() {
        TWindowFixture f;
        auto* inspector = f.window->findChild<folio::app::TSettingsInspector*>();
        QVERIFY(inspector);
        inspector->commit(QStringLiteral("jpegquality"), QStringLiteral("55"));
        QCOMPARE(inspector->itemOf(QStringLiteral("jpegquality"))->text(1), QStringLiteral("55%"));
        QFile left(f.qpath("work/left.png"));
        QVERIFY(left.open(QIODevice::WriteOnly));
        left.close();
        QVERIFY(!f.window->close());
        QVERIFY(f.window->isVisible());
        QCOMPARE(f.ask.questions, std::vector<std::string>{"Do You Want to Exit?"});
        QVERIFY(QDir(f.qpath("work")).isEmpty());
        QFile ini(f.qpath("folioscale3.conf"));
        QVERIFY(ini.open(QIODevice::ReadOnly));
        QVERIFY(ini.readAll().contains("jpegquality.Value=55"));
        // Yes closes.
        f.ask.answer = [](const std::string&) { return true; };
        QVERIFY(f.window->close());
    }

    // The Start button refuses a Save In folder that does not exist and
    // puts the focus there; Process > Start runs anyway.
    void startNeedsSaveInFolder() {
        TWindowFixture f;
        f.addFiles({f.makeTIFF(QStringLiteral("one.tif"), 1)});
        f.settings.Type("savein", f.path("nonexistent"));
        f.window->refreshSettings();
        f.window->activateWindow();
        f.find<QPushButton>("startbtn")->click();
        QCOMPARE(f.ask.messages, std::vector<std::string>{"The Save In Folder does not Exist"});
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(f.find<QLineEdit>("savein")));
        QVERIFY(f.window->statusLog().isEmpty());
        f.run();
        QCOMPARE(f.firstLogLine(), QStringLiteral("All Done."));
    }

    // A Save In that cannot be written is refused at Start by the button,
    // Process > Start and autostart alike, with the system's reason and
    // before any page; nothing is left in it, not even the probe.
    void startRefusesSaveInThatCannotBeWritten() {
        TWindowFixture f;
        f.readyToRun(1);
        // An unprivileged user reaches the folder and may not write in it.
        QVERIFY(::chmod(QFile::encodeName(f.dir.path()).constData(), 0755) == 0);
        QVERIFY(QDir(f.dir.path()).mkpath(QStringLiteral("ro")));
        QVERIFY(::chmod(QFile::encodeName(f.qpath("ro")).constData(), 0555) == 0);
        f.settings.Type("savein", f.path("ro/"));
        f.window->refreshSettings();
        const std::string said = "Save In folder " + f.path("ro/") + " cannot be written: Permission denied";
        const std::vector<std::pair<const char*, std::function<void()>>> starts = {
            {"Process > Start", [&] { f.menuAction("Process", "Start")->trigger(); }},
            {"Start button", [&] { f.find<QPushButton>("startbtn")->click(); }},
            {"autostart", [&] { f.run(); }}};
        for (const auto& [how, start] : starts) {
            f.ask.messages.clear();
            {
                const TUnprivileged user;
                start();
            }
            f.waitForRun();
            QVERIFY2(f.ask.messages == std::vector<std::string>{said}, how);
            QVERIFY2(f.firstLogLine() == QString::fromStdString(said), how);
            QVERIFY2(!f.window->statusLog().contains(QStringLiteral("All Done.")), how);
            QVERIFY2(!f.window->statusLog().contains(QStringLiteral("Processing")), how);
        }
        QCOMPARE(QDir(f.qpath("ro")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
        QVERIFY(::chmod(QFile::encodeName(f.qpath("ro")).constData(), 0755) == 0);
    }

    // A settings profile, a list file or the settings kept between runs,
    // made read-only by their owner, are refused with that reason (a file
    // chosen in a dialog once the dialog has been answered), and
    // stays as it was, byte for byte and mode for mode; as root too, for
    // the file's own bits decide, not the access test root always passes.
    void readOnlyFilesAreNotReplaced() {
        TWindowFixture f;
        f.addFiles({f.makeTIFF(QStringLiteral("one.tif"), 1)});
        const std::vector<std::pair<const char*, std::function<void()>>> saves = {
            {"p1.qzs", [&] { f.find<QPushButton>("savesettingsbtn")->click(); }},
            {"l.csv", [&] { f.listMenuAction("Save to CSV File")->trigger(); }},
            // The settings kept between runs, as the program saves them on closing.
            {"folioscale3.conf", [&] {
                 f.ask.files.clear();
                 try {
                     f.store->Save(f.settings);
                 } catch (const folio::app::EShellError& e) {
                     f.ask.Message(e.what());
                 }
             }}};
        for (const auto& [name, save] : saves) {
            QFile file(f.qpath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("old");
            file.close();
            QVERIFY(::chmod(QFile::encodeName(file.fileName()).constData(), 0444) == 0);
            f.ask.messages.clear();
            f.ask.files.push_back({file.fileName()});
            save();
            QVERIFY2(f.ask.messages == std::vector<std::string>{f.path(name) + " is read-only"}, name);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), QByteArray("old"));
            file.close();
            QCOMPARE(ModeOf(file.fileName()), mode_t(0444));
        }
        QCOMPARE(QDir(f.dir.path()).entryList({QStringLiteral(".folio-*")}, QDir::Files | QDir::Hidden), QStringList());
    }

    // Edits in the inspector and the Save In panel go through the shell
    // core's operations, so their handlers run and every view follows.
    void inspectorEditsRunHandlers() {
        TWindowFixture f;
        auto* inspector = f.window->findChild<folio::app::TSettingsInspector*>();
        inspector->commit(QStringLiteral("resizingmethod"), QStringLiteral("By Paper Size"));
        inspector->commit(QStringLiteral("dotsperinch"), QStringLiteral("300"));
        QCOMPARE(inspector->itemOf(QStringLiteral("maxwidth"))->text(1), QStringLiteral("3300"));
        QCOMPARE(inspector->itemOf(QStringLiteral("maxheight"))->text(1), QStringLiteral("2550"));
        inspector->commit(QStringLiteral("pdfuserpassword"), QStringLiteral("secret"));
        QCOMPARE(inspector->itemOf(QStringLiteral("pdfuserpassword"))->text(1), QStringLiteral("******"));
        QTreeWidgetItem* gray = inspector->itemOf(QStringLiteral("grayscale"));
        gray->setCheckState(1, Qt::Checked);
        QVERIFY(f.settings.Checked("grayscale"));
        auto* mode = f.find<QComboBox>("imageformat");
        mode->setCurrentIndex(3);
        emit mode->activated(3);
        QCOMPARE(QString::fromStdString(f.settings.Text("imageformat")),
                 QStringLiteral("Merge All Documents to a Single PDF File"));
        QCOMPARE(f.find<QComboBox>("multitifffilename")->currentText(), QStringLiteral("merged.pdf"));
        f.settings.Type("savein", f.path("out/"));
        f.window->refreshSettings();
        f.find<QCheckBox>("savetoorginalfolder")->click();
        QCOMPARE(f.find<QLineEdit>("savein")->text(), QStringLiteral("[source folder]"));
        f.find<QCheckBox>("savetoorginalfolder")->click();
        QCOMPARE(f.find<QLineEdit>("savein")->text(), f.qpath("out/"));
    }

    // The caption, the about box and the menus' access keys (File only).
    void captionAboutAndMenus() {
        TWindowFixture f;
        QCOMPARE(f.window->windowTitle(), QStringLiteral("Folioscale v3.84 (64 Bit)"));
        QCOMPARE(folio::app::TAboutBox().header(), QStringLiteral("Folioscale v3.84 (64 Bit)"));
        QStringList titles;
        for (QAction* a : f.window->menuBar()->actions()) titles << a->text();
        QCOMPARE(titles, (QStringList{"&File", "Process", "Settings", "Help"}));
        for (QAction* a : f.window->menuBar()->actions()) {
            for (QAction* entry : a->menu()->actions()) {
                QCOMPARE(entry->text().contains('&'), a->text() == QLatin1String("&File"));
                QVERIFY(entry->shortcut().isEmpty());
            }
        }
    }

    // Files and folders dropped on the list: documents are added, other
    // files ignored, and the log counts what was added.
    void dropAddsDocuments() {
        TWindowFixture f;
        const QString tif = f.makeTIFF(QStringLiteral("dropped.tif"), 2);
        f.folderOfTwo("folder", tif);
        QFile note(f.qpath("notes.txt"));
        QVERIFY(note.open(QIODevice::WriteOnly));
        note.write("not a document\n");
        note.close();
        f.window->dropFiles({tif, f.qpath("folder"), f.qpath("notes.txt")});
        QCOMPARE(f.list.RowCount(), 3);
        QCOMPARE(f.firstLogLine(), QStringLiteral("3 Images Added"));
        QCOMPARE(f.find<QLabel>("lcount")->text(), QStringLiteral("3 Files"));
    }

    // Removing rows 2 and 4 of five leaves 1, 3 and 5 in their order.
    void removeRowsKeepsOrder() {
        TWindowFixture f;
        const QString tif = f.makeTIFF(QStringLiteral("src.tif"), 1);
        QStringList files;
        for (int i = 1; i <= 5; ++i) {
            const QString copy = f.qpath("") + QStringLiteral("r%1.tif").arg(i);
            QVERIFY(QFile::copy(tif, copy));
            files << copy;
        }
        f.addFiles(files);
        QCOMPARE(f.list.RowCount(), 5);
        auto* grid = f.find<QTableView>("FileList");
        grid->selectionModel()->select(grid->model()->index(1, 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
        grid->selectionModel()->select(grid->model()->index(3, 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
        f.window->removeSelectedRows();
        QCOMPARE(f.list.RowCount(), 3);
        QCOMPARE(QString::fromStdString(f.list.Cell(0, folio::job::Col_Filename)), QStringLiteral("r1.tif"));
        QCOMPARE(QString::fromStdString(f.list.Cell(1, folio::job::Col_Filename)), QStringLiteral("r3.tif"));
        QCOMPARE(QString::fromStdString(f.list.Cell(2, folio::job::Col_Filename)), QStringLiteral("r5.tif"));
        QCOMPARE(f.find<QLabel>("lcount")->text(), QStringLiteral("3 Files"));
    }

    // While a run pumps events: Clear List does nothing and Stop ends the
    // run with "Stopping Process Now" and what it left undone.
    void commandsDuringRun() {
        TWindowFixture f;
        f.readyToRun(2);
        bool cleared = false;
        std::vector<bool> duringRun;
        QTimer::singleShot(0, f.window.get(), [&] {
            duringRun = f.lockable();
            f.window->clearListButton();
            f.window->clearListMenu();
            cleared = f.list.RowCount() == 2;
            f.find<QPushButton>("stopbtn")->click();
        });
        f.run();
        QVERIFY(cleared);
        QCOMPARE(duringRun, kAllDisabled);
        QCOMPARE(f.lockable(), kAllEnabled);
        QVERIFY(f.window->statusLog().contains(QStringLiteral("Stopping Process Now")));
        QVERIFY2(f.firstLogLine().startsWith(QStringLiteral("Stopped: ")), qPrintable(f.firstLogLine()));
    }

    // Closing during a run asks first while the run waits: No leaves it
    // going to its end with every page written; Yes stops it as Stop does,
    // then the settings are saved, the work folder swept and the window
    // closes without asking again.
    void closeDuringRunAsksFirst() {
        TWindowFixture f;
        f.readyToRun(2);
        std::vector<bool> asked;
        bool yes = false;
        f.ask.answer = [&](const std::string&) {
            asked.push_back(f.window->isRunning());
            // Closing again while the question is open asks nothing more.
            f.window->close();
            return yes;
        };
        QTimer::singleShot(0, f.window.get(), [&] { f.window->close(); });
        f.run();
        QCOMPARE(asked, std::vector<bool>{true});
        QCOMPARE(f.ask.questions, std::vector<std::string>{"A run is going, and exiting stops it: no page is "
                                                           "written yet (1 with the page in hand). Do You Want to "
                                                           "Exit?"});
        QVERIFY(!f.window->statusLog().contains(QStringLiteral("Stopping Process Now")));
        QCOMPARE(f.firstLogLine(), QStringLiteral("All Done."));
        const QStringList written = QDir(f.qpath("out")).entryList({QStringLiteral("*.tif")}, QDir::Files);
        QCOMPARE(written.size(), 1);
        QCOMPARE(
            Tool(QStringLiteral("tiffinfo"), {f.qpath("out/") + written.front()}, f.dir.path()).count("Image Width:"),
            6);
        QCoreApplication::processEvents();
        QVERIFY(f.window->isVisible());

        // Yes, from File > Exit this time.
        yes = true;
        f.settings.Type("jpegquality", "55");
        QDir(f.qpath("out")).removeRecursively();
        QTimer::singleShot(0, f.window.get(), [&] { f.menuAction("File", "Exit")->trigger(); });
        f.run();
        QCOMPARE(asked, (std::vector<bool>{true, true}));
        QVERIFY(f.window->statusLog().contains(QStringLiteral("Stopping Process Now")));
        QVERIFY2(f.firstLogLine().startsWith(QStringLiteral("Stopped: ")), qPrintable(f.firstLogLine()));
        QTRY_VERIFY(!f.window->isVisible());
        QCOMPARE(f.ask.questions.size(), std::size_t(2));
        QVERIFY(QDir(f.qpath("work")).isEmpty());
        QFile ini(f.qpath("folioscale3.conf"));
        QVERIFY(ini.open(QIODevice::ReadOnly));
        QVERIFY(ini.readAll().contains("jpegquality.Value=55"));
    }

    // File > Exit mid-run asks, once the run waits for the answer, with
    // what a stop leaves: the merged TIFF, which grows page by page, keeps
    // the pages done under its name and reads whole, and the page begun is
    // finished; Yes stops the run and the window closes once it ended.
    void exitDuringRunSaysWhatStoppingLeaves() {
        TWindowFixture f;
        // Pages large enough that the run is still going when the window
        // has seen four of them done.
        f.addFiles(QStringList(2, f.makeTIFF(QStringLiteral("six.tif"), 6, 900)));
        f.settings.Type("savein", f.path("out/"));
        f.window->refreshSettings();
        QProgressBar* bar = f.window->findChild<QProgressBar*>();
        QVERIFY(bar);
        f.ask.answer = [](const std::string&) { return true; };
        bool asked = false;
        QTimer everyPump;
        everyPump.setInterval(0);
        QObject::connect(&everyPump, &QTimer::timeout, f.window.get(), [&] {
            // Four of the twelve pages are in: 4 * 1000 / 12 of the bar.
            if (asked || bar->value() < 333) return;
            asked = true;
            f.menuAction("File", "Exit")->trigger();
        });
        everyPump.start();
        f.run();
        everyPump.stop();
        QCOMPARE(f.ask.questions.size(), std::size_t(1));
        const QRegularExpression said(
            QStringLiteral("^A run is going, and exiting stops it: merged\\.tif will hold the (\\d+) pages done of 12"
                           "(?: \\((\\d+) with the page in hand\\))?\\. Do You Want to Exit\\?$"));
        const QRegularExpressionMatch m = said.match(QString::fromStdString(f.ask.questions.front()));
        QVERIFY2(m.hasMatch(), f.ask.questions.front().c_str());
        const int done = m.captured(1).toInt(), inHand = m.captured(2).isEmpty() ? done : m.captured(2).toInt();
        QVERIFY2(done >= 4 && inHand < 12, f.ask.questions.front().c_str());
        // The page in hand is finished unless a long step of it hears the
        // stop itself.
        const int kept =
            int(Tool(QStringLiteral("tiffinfo"), {f.qpath("out/merged.tif")}, f.dir.path()).count("Image Width:"));
        QVERIFY2(kept == done || kept == inHand, qPrintable(QString::number(kept)));
        QCOMPARE(f.firstLogLine(), QStringLiteral("Stopped: %1 of 12 pages written").arg(kept));
        QTRY_VERIFY(!f.window->isVisible());
        QCOMPARE(QDir(f.qpath("out")).entryList(QDir::Files | QDir::Hidden), QStringList{"merged.tif"});
    }

    // An empty or blank Save In names no folder: Process > Start, the Start
    // button and the start of a command line's autostart refuse it with the
    // message, also beside "Save to Original Folder", and write nothing.
    void emptySaveInWritesNothing() {
        TWindowFixture f;
        const QString stem = QStringLiteral("emptysavein%1").arg(QCoreApplication::applicationPid());
        f.addFiles({f.makeTIFF(stem + QStringLiteral(".tif"), 1)});
        const std::vector<std::pair<const char*, std::function<void()>>> starts = {
            {"Process > Start", [&] { f.menuAction("Process", "Start")->trigger(); }},
            {"Start button", [&] { f.find<QPushButton>("startbtn")->click(); }},
            {"autostart", [&] { f.run(); }}};
        for (const char* savein : {"", "  "}) {
            for (const bool original : {false, true}) {
                for (const auto& [how, start] : starts) {
                    const QString what = QStringLiteral("%1, Save In \"%2\"%3")
                                             .arg(QLatin1String(how), QLatin1String(savein),
                                                  original ? QStringLiteral(", original folder") : QString());
                    f.ask.messages.clear();
                    f.settings.Type("savein", savein);
                    f.settings.Check("savetoorginalfolder", original);
                    f.settings.Type("savein", savein);
                    f.window->refreshSettings();
                    f.window->activateWindow();
                    start();
                    QVERIFY2(f.ask.messages == std::vector<std::string>{"The Save In Folder does not Exist"},
                             qPrintable(what));
                    QVERIFY2(!f.window->statusLog().contains(QStringLiteral("All Done.")), qPrintable(what));
                }
            }
        }
        QCOMPARE(QDir(f.qpath("out")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
        for (const QString& root : {QStringLiteral("/"), QDir::currentPath()})
            QCOMPARE(QDir(root).entryList({QLatin1Char('*') + stem + QLatin1Char('*')}), QStringList());
    }

    // During a run every command that changes the list, the settings or
    // the output is off and refused, and both Stop commands are on, as
    // neither is while idle; a file
    // dialog opened and closed from a menu, a refused Load Files or drop
    // leave it so. After the run all are back.
    void runLocksListSettingsAndOutput() {
        TWindowFixture f;
        const QString tif = f.readyToRun(1);
        // Idle, nothing is there to stop.
        QCOMPARE(f.stops(), (std::vector<bool>{false, false}));
        const std::vector<bool> allOff(f.listSettingsOutput().size(), false);
        std::vector<bool> atStart, afterDialogs, stopsAtStart, stopsAfter;
        int rowsAfter = -1;
        QTimer::singleShot(0, f.window.get(), [&] {
            atStart = f.listSettingsOutput();
            stopsAtStart = f.stops();
            // A closed dialog (no file chosen) of a menu the run leaves on.
            f.menuAction("Settings", "Save Settings Profile")->trigger();
            f.ask.files.push_back({tif});
            f.window->loadfilesdialog();
            f.ask.files.push_back({f.qpath("p.qzs")});
            f.window->loadsettingsprofile();
            f.window->dropFiles({tif});
            f.menuAction("File", "Load Files")->trigger();
            afterDialogs = f.listSettingsOutput();
            stopsAfter = f.stops();
            rowsAfter = f.list.RowCount();
        });
        f.run();
        QCOMPARE(atStart, allOff);
        QCOMPARE(stopsAtStart, (std::vector<bool>{true, true}));
        QCOMPARE(afterDialogs, allOff);
        QCOMPARE(stopsAfter, (std::vector<bool>{true, true}));
        QCOMPARE(rowsAfter, 1);
        QCOMPARE(f.ask.dialogs,
                 (std::vector<QString>{QStringLiteral("Select Files"), QStringLiteral("Save Settings Profile")}));
        QCOMPARE(f.firstLogLine(), QStringLiteral("All Done."));
        QCOMPARE(f.listSettingsOutput(), std::vector<bool>(allOff.size(), true));
        QCOMPARE(f.stops(), (std::vector<bool>{false, false}));
    }

    // Every start goes through the same checks: a merged name that would
    // write outside Save In, a number setting that is no number and an
    // output mode the job does not know are refused by Process > Start, the
    // Start button and autostart alike, naming what is wrong; nothing is
    // written, inside Save In or beside it. So is a loaded profile's value
    // that cannot be read, until it is set again.
    void startRefusedForSafety() {
        TWindowFixture f;
        f.readyToRun(1);
        using folio::job::kModeMergeTIFF, folio::job::kModeMergePDF;
        struct TCase {
            const char* what;
            std::string_view mode;
            const char* item;
            const char* text;
            const char* said;
        };
        const TCase cases[] = {
            {"merged TIFF ../escape.tif", kModeMergeTIFF, "multitifffilename", "../escape.tif", ""},
            {"merged PDF ../escape.pdf", kModeMergePDF, "multitifffilename", "../escape.pdf", ""},
            {"merged name in a folder", kModeMergeTIFF, "multitifffilename", "sub/escape.tif", ""},
            {"Width abc", kModeMergeTIFF, "maxwidth", "abc", "Width: \"abc\" is not a whole number"},
            {"Font Size abc", kModeMergeTIFF, "textsize", "abc", "Font Size: \"abc\" is not a whole number"},
            {"unknown mode", "Bogus Mode", "imageformat", "Bogus Mode", "Image Format: \"Bogus Mode\" is not"},
        };
        const std::vector<std::pair<const char*, std::function<void()>>> starts = {
            {"Process > Start", [&] { f.menuAction("Process", "Start")->trigger(); }},
            {"Start button", [&] { f.find<QPushButton>("startbtn")->click(); }},
            {"autostart", [&] { f.run(); }}};
        for (const TCase& c : cases) {
            for (const auto& [how, start] : starts) {
                const QString what = QLatin1String(c.what) + QStringLiteral(", ") + QLatin1String(how);
                folio::app::TShellSettings fresh;
                for (const char* item : {"multitifffilename", "maxwidth", "textsize", "imageformat"})
                    f.settings.SetText(item, fresh.Text(item));
                f.settings.SetText("imageformat", std::string(c.mode));
                f.settings.SetText(c.item, c.text);
                f.window->refreshSettings();
                f.ask.messages.clear();
                start();
                QVERIFY2(f.ask.messages.size() == 1, qPrintable(what));
                const QString said = QString::fromStdString(f.ask.messages.front());
                QVERIFY2(said.startsWith(QLatin1String(c.said)) && !said.isEmpty(), qPrintable(what + ": " + said));
                QVERIFY2(f.firstLogLine() == said, qPrintable(what));
                QVERIFY2(!f.window->statusLog().contains(QStringLiteral("All Done.")), qPrintable(what));
            }
        }
        QCOMPARE(QDir(f.qpath("out")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
        QCOMPARE(QDir(f.dir.path()).entryList({QStringLiteral("escape*")}), QStringList());
        QCOMPARE(QDir(f.dir.path()).entryList({QStringLiteral("sub")}), QStringList());

        // A loaded profile's value that cannot be read, of each kind: every
        // start refuses with the profile's list, naming the element and its
        // choices, until the item is set again; then the run goes.
        struct TProfileCase {
            const char* entry;
            const char* value;
            const char* item;
            const char* line;
            std::function<void()> mend;
        };
        const std::string jpeg(folio::job::kModeSingleJPEG);
        const TProfileCase faults[] = {
            {"imageformat.Text", "Extract One File to One Multipage TIFF (Each Row to It's Own File)", "imageformat",
             "Image Format 'Extract One File to One Multipage TIFF (Each Row to It's Own File)' is not a choice (",
             [&] {
                 auto* box = f.find<QComboBox>("imageformat");
                 box->setCurrentText(QString::fromStdString(jpeg));
                 emit box->activated(box->currentIndex());
             }},
            // Typed again as the field shows it, the value mends the fault.
            {"jpegquality.Value", "Q", "jpegquality", "JPEG / PNG Quality (%) 'Q' is not a number (10 to 100)",
             [&] {
                 const QString shown = QString::fromStdString(f.settings.Text("jpegquality"));
                 QVERIFY(f.inspector()->isEdit(QStringLiteral("jpegquality"), shown));
                 f.inspector()->commit(QStringLiteral("jpegquality"), shown);
                 QVERIFY(!f.inspector()->isEdit(QStringLiteral("jpegquality"), shown));
             }},
            {"grayscale.State", "maybe", "grayscale",
             "Gray Scale 'maybe' is not a check state (choices: cbChecked, cbUnChecked)",
             [&] { f.settings.Check("grayscale", false); }},
            {"textcolor.Value", "blue", "textcolor", "Font Color 'blue' is not a colour (#RRGGBB)",
             [&] {
                 f.inspector()->commit(QStringLiteral("textcolor"),
                                       QString::fromStdString(f.settings.Text("textcolor")));
             }},
        };
        for (const TProfileCase& c : faults) {
            QVERIFY(QDir(f.qpath("out")).removeRecursively() && QDir(f.dir.path()).mkpath(QStringLiteral("out")));
            f.settings.Select("imageformat", jpeg);
            f.window->refreshSettings();
            QFile profile(f.qpath("fault.qzs"));
            QVERIFY(profile.open(QIODevice::WriteOnly | QIODevice::Truncate));
            profile.write(QStringLiteral("<DOCUMENT><folioscale3><%1>%2</%1></folioscale3></DOCUMENT>")
                              .arg(QLatin1String(c.entry), QLatin1String(c.value))
                              .toUtf8());
            profile.close();
            f.ask.files.push_back({f.qpath("fault.qzs")});
            f.window->loadsettingsprofile();
            for (const auto& [how, start] : starts) {
                const QString what = QLatin1String(c.entry) + QStringLiteral(", ") + QLatin1String(how);
                f.ask.messages.clear();
                const qsizetype done = f.window->statusLog().count(QStringLiteral("All Done."));
                start();
                QVERIFY2(f.ask.messages.size() == 1, qPrintable(what));
                const std::string& said = f.ask.messages.front();
                QVERIFY2(said.starts_with("The profile's values below cannot be used") &&
                             said.find(std::string("\n") + c.line) != std::string::npos,
                         qPrintable(what + ": " + QString::fromStdString(said)));
                QVERIFY2(f.window->statusLog().startsWith(QString::fromStdString(said)), qPrintable(what));
                QVERIFY2(f.window->statusLog().count(QStringLiteral("All Done.")) == done, qPrintable(what));
                QVERIFY2(QDir(f.qpath("out")).isEmpty(), qPrintable(what + ": something was written"));
            }
            c.mend();
            QVERIFY2(f.settings.ValueFaults().empty(), c.entry);
            f.ask.messages.clear();
            f.run();
            QVERIFY2(f.ask.messages.empty(), c.entry);
            QVERIFY2(f.firstLogLine() == QStringLiteral("All Done."), c.entry);
            QVERIFY2(!QDir(f.qpath("out")).isEmpty(), c.entry);
        }
    }

    // Adding a few thousand documents from Load Folders is locked as a run
    // is: the commands that change the list or start a run are off and
    // refused, Stop is on and ends the adding; the rows added stay and the
    // log says how many of how many. Afterwards all is back.
    void loadFoldersLockedAndStoppable() {
        TWindowFixture f;
        constexpr int kFiles = 3000;
        const QString tif = f.makeTIFF(QStringLiteral("src.tif"), 1);
        QVERIFY(QDir(f.dir.path()).mkpath(QStringLiteral("many")));
        // Hard links: thousands of documents without thousands of copies.
        for (int i = 0; i < kFiles; ++i) {
            const QString name = f.qpath("many/") + QStringLiteral("s%1.tif").arg(i, 4, 10, QLatin1Char('0'));
            QVERIFY(::link(QFile::encodeName(tif).constData(), QFile::encodeName(name).constData()) == 0);
        }
        f.settings.Type("savein", f.path("out/"));
        const std::vector<bool> allOff(f.listSettingsOutput().size(), false);
        std::vector<bool> during, stopsDuring;
        int rowsBefore = -1, rowsAfterCommands = -1;
        QTimer::singleShot(0, f.window.get(), [&] {
            during = f.listSettingsOutput();
            stopsDuring = f.stops();
            rowsBefore = f.list.RowCount();
            f.window->clearListMenu();
            f.window->clearListButton();
            f.menuAction("Process", "Start")->trigger();
            f.run();
            f.window->loadfolderdialog();
            f.window->loadfilesdialog();
            rowsAfterCommands = f.list.RowCount();
            f.find<QPushButton>("stopbtn")->click();
        });
        f.ask.popupChoice = 2;  // "Include Only TIFF Files"
        f.ask.folders.push_back(f.qpath("many"));
        f.window->loadfolderdialog();
        QCOMPARE(during, allOff);
        QCOMPARE(stopsDuring, (std::vector<bool>{true, true}));
        QVERIFY(rowsBefore >= 1);
        QVERIFY(rowsAfterCommands >= rowsBefore);
        const int rows = f.list.RowCount();
        QVERIFY2(rows < kFiles, qPrintable(QString::number(rows)));
        QVERIFY(f.logHas(QStringLiteral("Stopped .. %1 of %2 Files Added").arg(rows).arg(kFiles)));
        QVERIFY(f.logHas(QStringLiteral("End Search .. Found %1 Files").arg(kFiles)));
        QVERIFY(!f.window->statusLog().contains(QStringLiteral("All Done.")));
        QCOMPARE(f.ask.dialogs.size(), std::size_t(1));  // only the first Load Folders' menu
        QCOMPARE(f.find<QLabel>("lcount")->text(), QStringLiteral("%1 Files").arg(rows));
        QCOMPARE(f.listSettingsOutput(), std::vector<bool>(allOff.size(), true));
        QCOMPARE(f.find<QPushButton>("stopbtn")->isEnabled(), false);
        QCOMPARE(QDir(f.qpath("out")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
    }

    // The inspector refuses a value not of its kind or range where it is
    // typed, naming the field, and the field keeps its value; a percentage
    // past its slider's end takes that end, told; an empty number is 0. A
    // profile naming an output mode that does not exist says so and keeps
    // the mode shown before (Start refuses it: startRefusedForSafety).
    void inspectorRefusesValues() {
        TWindowFixture f;
        folio::app::TSettingsInspector* inspector = f.inspector();
        struct TCase {
            const char* item;
            const char* text;
            const char* said;  // empty: taken
            const char* kept;
        };
        const TCase cases[] = {
            {"maxwidth", "abc", "Width: \"abc\" is not a whole number", "0"},
            {"maxheight", "-500", "Height: \"-500\" is out of range (at least 0)", "0"},
            {"textsize", "abc", "Font Size: \"abc\" is not a whole number", "16"},
            {"textsize", "0", "Font Size: \"0\" is out of range (6 to 350)", "16"},
            {"textxpad", "1.5", "Alignment X Padding (Text Alignment): \"1.5\" is not a whole number", "0"},
            {"watermarkypadding", "y", "Alignment Y Padding (Watermark Alignment): \"y\" is not a whole number", "0"},
            {"jpegquality", "500", "JPEG / PNG Quality (%): \"500\" is out of range (10 to 100): 100 used", "100"},
            {"jpegquality", "many", "JPEG / PNG Quality (%): \"many\" is not a whole number", "100"},
            {"dotsperinch", "-72", "Dots Per Inch: \"-72\" is out of range (72 to 2400)", "72"},
            {"maxwidth", "1200", "", "1200"},
            {"maxwidth", "", "", "0"},
            {"textypad", "-40", "", "-40"},
        };
        for (const TCase& c : cases) {
            const QString what = QLatin1String(c.item) + QStringLiteral(" \"") + QLatin1String(c.text) + '"';
            f.ask.messages.clear();
            inspector->commit(QLatin1String(c.item), QLatin1String(c.text));
            QCoreApplication::processEvents();
            const std::vector<std::string> said =
                *c.said ? std::vector<std::string>{c.said} : std::vector<std::string>{};
            QVERIFY2(f.ask.messages == said, qPrintable(what));
            QVERIFY2(f.settings.Text(c.item) == c.kept, qPrintable(what));
            QVERIFY2(inspector->itemOf(QLatin1String(c.item))->text(1).startsWith(QLatin1String(c.kept)),
                     qPrintable(what));
        }

        // A profile with an output mode that is no choice.
        const std::string pdfMode(folio::job::kModeMergePDF);
        f.settings.Select("imageformat", pdfMode);
        f.ask.files.push_back({f.qpath("p.qzs")});
        f.window->savesettingsprofile();
        QFile profile(f.qpath("p.qzs"));
        QVERIFY(profile.open(QIODevice::ReadOnly));
        QByteArray text = profile.readAll();
        profile.close();
        QVERIFY(text.contains(QByteArray::fromStdString(pdfMode)));
        text.replace(QByteArray::fromStdString(pdfMode), "Bogus Mode");
        QVERIFY(profile.open(QIODevice::WriteOnly | QIODevice::Truncate));
        profile.write(text);
        profile.close();
        f.settings.Select("imageformat", std::string(folio::job::kModeSingleTIFF));
        f.window->refreshSettings();
        f.ask.messages.clear();
        f.ask.files.push_back({f.qpath("p.qzs")});
        f.window->loadsettingsprofile();
        QCOMPARE(f.ask.messages,
                 (std::vector<std::string>{
                     "The profile's values below cannot be used; nothing starts until each is set again:\n"
                     "Image Format 'Bogus Mode' is not a choice " +
                         folio::job::ChoicesNote(*folio::job::FindSettingsItem("imageformat")),
                     "Profile Loaded from p.qzs"}));
        QCOMPARE(f.settings.Text("imageformat"), std::string(folio::job::kModeSingleTIFF));
        QCOMPARE(f.find<QComboBox>("imageformat")->currentText().toStdString(),
                 std::string(folio::job::kModeSingleTIFF));

        // The slips of a hand-written profile, as the window opens it: a
        // misspelt element is named by the label of the one it most likely
        // meant, and values with blanks around them are taken as values.
        QVERIFY(profile.open(QIODevice::WriteOnly | QIODevice::Truncate));
        profile.write(
            "<DOCUMENT><folioscale3>\r\n  <tiffcompresionbw.Value>CCITT G4</tiffcompresionbw.Value>\r\n"
            "  <jpegquality.Value> 90 </jpegquality.Value>\r\n"
            "  <ImageOrientation.Value> Rotate 180° </ImageOrientation.Value>\r\n"
            "  <textcolor.Value> #AABBCC </textcolor.Value>\r\n"
            "  <progressivejpeg.State> cbChecked </progressivejpeg.State>\r\n"
            "  <pdfauthorname.Value> A. Author </pdfauthorname.Value>\r\n</folioscale3></DOCUMENT>");
        profile.close();
        f.ask.messages.clear();
        f.ask.files.push_back({f.qpath("p.qzs")});
        f.window->loadsettingsprofile();
        QCOMPARE(f.ask.messages,
                 (std::vector<std::string>{"The profile's elements below name no setting and were passed over:\n"
                                           "tiffcompresionbw.Value is not a profile element (\"Mixed Mode Grayscale "
                                           "Pages Compression\"?)",
                                           "Profile Loaded from p.qzs"}));
        QCOMPARE(f.settings.Text("jpegquality"), std::string("90"));
        QCOMPARE(f.settings.Text("ImageOrientation"), std::string("Rotate 180°"));
        QCOMPARE(f.settings.Text("textcolor"), std::string("#AABBCC"));
        QCOMPARE(f.settings.Text("progressivejpeg"), std::string("true"));
        QCOMPARE(f.settings.Text("pdfauthorname"), std::string(" A. Author "));
        QVERIFY(f.settings.ValueFaults().empty());
    }

    // By keyboard: Tab and Shift+Tab leave the document list for the
    // panels beside it; a number typed past a percentage box's end becomes
    // that end, and the operator is told.
    void keyboardLeavesListAndTypedNumbersTakeTheNearestEnd() {
        TWindowFixture f;
        f.readyToRun(3);
        f.window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(f.window.get()));
        auto* grid = f.find<QTableView>("FileList");
        for (const Qt::KeyboardModifier shift : {Qt::NoModifier, Qt::ShiftModifier}) {
            grid->setFocus();
            grid->setCurrentIndex(grid->model()->index(0, 0));
            QTest::keyClick(grid, Qt::Key_Tab, shift);
            QWidget* now = QApplication::focusWidget();
            QVERIFY2(now && now != grid && !grid->isAncestorOf(now), shift ? "Shift+Tab" : "Tab");
        }

        f.window->findChild<QDockWidget*>(QStringLiteral("LMDDockPanel4"))->raise();
        folio::app::TSettingsInspector* inspector = f.inspector();
        struct TCase {
            const char* typed;
            const char* kept;
            const char* said;
        };
        const TCase cases[] = {
            {"5000", "100", "JPEG / PNG Quality (%): \"5000\" is out of range (10 to 100): 100 used"},
            {"5", "10", "JPEG / PNG Quality (%): \"5\" is out of range (10 to 100): 10 used"},
            {"64", "64", ""},
        };
        for (const TCase& c : cases) {
            f.ask.messages.clear();
            QTreeWidgetItem* quality = inspector->itemOf(QStringLiteral("jpegquality"));
            inspector->setCurrentItem(inspector->itemOf(QStringLiteral("jpegquality")), 1);
            auto* spin = inspector->itemWidget(quality, 1)->findChild<QSpinBox*>();
            QVERIFY(spin);
            spin->setFocus();
            spin->selectAll();
            QTest::keyClicks(spin, QLatin1String(c.typed));
            QTest::keyClick(spin, Qt::Key_Return);
            QCOMPARE(f.settings.Text("jpegquality"), std::string(c.kept));
            QCOMPARE(spin->value(), QString::fromLatin1(c.kept).toInt());
            QCoreApplication::processEvents();
            QCOMPARE(f.ask.messages, *c.said ? std::vector<std::string>{c.said} : std::vector<std::string>{});
            inspector->setCurrentItem(inspector->itemOf(QStringLiteral("maxwidth")), 1);
            QCoreApplication::processEvents();
            QCOMPARE(f.ask.messages.size(), *c.said ? std::size_t(1) : std::size_t(0));
        }
    }

    // Load from CSV File tells each name it passes over, with its reason,
    // in the Status log; a relative name is read from the list's folder
    // where the file is there. A run that fails on a row says so above
    // "All Done.".
    void listFileTellsWhatItPassesOver() {
        TWindowFixture f;
        const QString tif = f.makeTIFF(QStringLiteral("one.tif"), 1);
        QVERIFY(QDir(f.dir.path()).mkpath(QStringLiteral("lists/sub")));
        QVERIFY(QFile::copy(tif, f.qpath("lists/sub/rel.tif")));
        QVERIFY(QFile::copy(tif, f.qpath("lists/gone.tif")));
        QFile list(f.qpath("lists/docs.csv"));
        QVERIFY(list.open(QIODevice::WriteOnly));
        list.write("missing.tif\nsub/rel.tif,1,Relative\nsub/nothere.tif\nnotes.doc\ngone.tif\n../one.tif\n");
        list.close();
        f.ask.files.push_back({f.qpath("lists/docs.csv")});
        f.listMenuAction("Load from CSV File")->trigger();
        QCOMPARE(f.list.RowCount(), 3);
        QCOMPARE(QString::fromStdString(f.list.Cell(0, folio::job::Col_filepath)), f.qpath("lists/sub/"));
        QCOMPARE(QString::fromStdString(f.list.Cell(0, folio::job::Col_Title)), QStringLiteral("Relative"));
        QCOMPARE(QFileInfo(QString::fromStdString(f.list.Cell(2, folio::job::Col_filepath))).canonicalFilePath(),
                 QFileInfo(f.dir.path()).canonicalFilePath());
        const QString csv = f.qpath("lists/docs.csv");
        for (const QString& line : {csv + QStringLiteral(": missing.tif: file does not exist, passed over"),
                                    csv + QStringLiteral(": sub/nothere.tif: file does not exist, passed over"),
                                    csv + QStringLiteral(": notes.doc: not a document name, passed over")})
            QVERIFY2(f.logHas(line), qPrintable(f.window->statusLog()));
        QCOMPARE(f.find<QLabel>("lcount")->text(), QStringLiteral("3 Files"));

        // The same through Load Files.
        f.window->clearListButton();
        f.addFiles({csv});
        QCOMPARE(f.list.RowCount(), 3);
        QVERIFY(f.logHas(csv + QStringLiteral(": missing.tif: file does not exist, passed over")));

        QVERIFY(QFile::remove(f.qpath("lists/gone.tif")));
        f.settings.Type("savein", f.path("out/"));
        f.settings.Select("imageformat", std::string(folio::job::kModeSingleTIFF));
        f.window->refreshSettings();
        f.run();
        const QStringList log = f.window->statusLog().split('\n');
        QCOMPARE(log.value(0), QStringLiteral("Finished with 1 Error, listed below"));
        QCOMPARE(log.value(1),
                 QStringLiteral("Error Loading gone.tif: ") + f.qpath("lists/gone.tif") + QStringLiteral(" Not Found"));
        QCOMPARE(log.value(2), QStringLiteral("All Done."));
        QCOMPARE(QDir(f.qpath("out")).entryList(QDir::Files).size(), 2);
    }

    // During a run the preview is refused, however it is asked for: the
    // page selector is off, no page is rendered and the preview window
    // stays shut.
    void previewRefusedDuringRun() {
        TWindowFixture f;
        f.readyToRun(1);
        f.makePDFs();
        f.ask.passwords = {std::string("u")};
        f.addFiles({f.qpath("enc.pdf")});
        QCOMPARE(f.list.RowCount(), 2);
        auto* grid = f.find<QTableView>("FileList");
        grid->selectRow(1);
        f.waitForPreview();
        auto* counter = f.find<QComboBox>("pagecounter");
        QVERIFY(counter->isEnabled());
        QVERIFY(QFile::remove(f.qpath("work/renderpage.png")));
        bool counterOn = true;
        QString logBefore, logAfter;
        QTimer::singleShot(0, f.window.get(), [&] {
            counterOn = counter->isEnabled();
            logBefore = f.window->statusLog();
            f.window->previewpicDblClick();
            f.window->FileListSelect(1);
            f.window->PreviewImage1Click();
            counter->setCurrentIndex(1);
            f.window->pagecounterChange();
            logAfter = f.window->statusLog();
        });
        f.run();
        QVERIFY(!f.window->previewLoading());
        QVERIFY(!counterOn);
        QCOMPARE(logAfter, logBefore);
        QVERIFY(!f.window->previewWindow()->isVisible());
        QVERIFY(!QFile::exists(f.qpath("work/renderpage.png")));
        QCOMPARE(f.firstLogLine(), QStringLiteral("All Done."));
        QVERIFY(counter->isEnabled());
    }

    // Stop while the merged PDF is written, and while one big page is
    // resized (the status bar names the step): the window answers all the
    // while, the run ends soon after Stop with what it left undone as its
    // last line, and nothing takes an output's name.
    void stopDuringLastWriteAndLongPage() {
        struct TCase {
            const char* name;
            std::string_view mode;
            const char* resize;
            const char* source;  // ImageMagick's words for the page
            int copies;
            QString last;
            std::function<bool(TWindowFixture&)> stopNow;
        };
        const std::vector<TCase> cases = {
            {"merged PDF's last write", folio::job::kModeMergePDF, "As Is", "plasma: -attenuate 0.5 +noise Uniform", 24,
             QStringLiteral("Stopped: 0 of 24 pages written; merged.pdf was not written"),
             [](TWindowFixture& f) {
                 return f.window->runStatusText().startsWith(QStringLiteral("Writing merged.pdf: page"));
             }},
            {"a 2x page", folio::job::kModeSingleJPEG, "2x", "gradient:red-blue", 1,
             QStringLiteral("Stopped: 0 of 1 pages written"),
             [](TWindowFixture& f) {
                 return f.window->runStatusText() == QStringLiteral("Resizing p1000.png: page 1");
             }},
        };
        for (const TCase& c : cases) {
            // The window's thread of a loaded machine may miss a short moment
            // between two looks: the case is run again, up to three times.
            for (int attempt = 1;; ++attempt) {
                TWindowFixture f;
                const bool big = c.copies == 1;
                Tool(
                    QStringLiteral("convert"),
                    QStringList{QStringLiteral("-size"), big ? QStringLiteral("3000x4000") : QStringLiteral("1200x900"),
                                QStringLiteral("-seed"), QStringLiteral("4")} +
                        QString::fromLatin1(c.source).split(' ') +
                        QStringList{QStringLiteral("-depth"), QStringLiteral("8"), QStringLiteral("page.png")},
                    f.dir.path());
                QStringList files;
                for (int i = 0; i < c.copies; ++i) {
                    const QString copy = f.qpath("p") + QString::number(1000 + i) + QStringLiteral(".png");
                    QVERIFY(QFile::copy(f.qpath("page.png"), copy));
                    files << copy;
                }
                f.addFiles(files);
                f.settings.Type("savein", f.path("out/"));
                f.settings.SetText("imageformat", std::string(c.mode));
                f.settings.SetText("resizingmethod", c.resize);
                f.window->refreshSettings();
                QElapsedTimer sinceStop;
                QTimer watch;
                watch.setInterval(5);
                QObject::connect(&watch, &QTimer::timeout, f.window.get(), [&] {
                    if (sinceStop.isValid() || !c.stopNow(f)) return;
                    sinceStop.start();
                    f.find<QPushButton>("stopbtn")->click();
                });
                watch.start();
                TWindowLatency latency(f.window.get());
                f.run();
                const qint64 ended = sinceStop.isValid() ? sinceStop.elapsed() : -1;
                watch.stop();
                qInfo("%s: the window answered within %lld ms, the run ended %lld ms after Stop", c.name,
                      latency.longest, ended);
                if (ended < 0 && attempt < 3) continue;
                QVERIFY2(ended >= 0, c.name);
                QVERIFY2(latency.longest < kAnswerMs, c.name);
                QVERIFY2(ended < kStopEndsMs, c.name);
                QCOMPARE(f.firstLogLine(), c.last);
                QVERIFY2(!f.window->statusLog().contains(QStringLiteral("All Done.")), c.name);
                QVERIFY2(QDir(f.qpath("out")).entryList(QDir::Files | QDir::Hidden).isEmpty(), c.name);
                break;
            }
        }
    }

    // A profile on the command line that an autostart refuses is said in a
    // box that stands before the profile's settings, not those the window
    // last had; and nothing runs.
    void refusedProfileBoxStandsBeforeItsSettings() {
        TWindowFixture f;
        const QString tif = f.makeTIFF(QStringLiteral("one.tif"), 1);
        QCOMPARE(f.find<QComboBox>("imageformat")->currentText(), QString::fromUtf8(folio::job::kModeMergeTIFF));
        const QString profile = f.qpath("slipped.qzs");
        {
            QFile out(profile);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(QByteArray("<?xml version=\"1.0\" ?>\n<!-- Folioscale 3 Settings -->\n<DOCUMENT><folioscale3>\n"
                                 "<imageformat.Text>") +
                      QByteArray(folio::job::kModeSinglePNG.data(), qsizetype(folio::job::kModeSinglePNG.size())) +
                      QByteArray("</imageformat.Text><colordepth.Value>3 Bits</colordepth.Value>\n"
                                 "</folioscale3></DOCUMENT>"));
        }
        const std::vector<std::string> args = {tif.toStdString(), "profile=" + profile.toStdString(), "autostart"};
        const auto parsed = folio::app::ParseCommandLine(args);
        QVERIFY(std::holds_alternative<folio::app::TCommandLine>(parsed));
        QString behindTheBox;
        f.ask.onMessage = [&](const std::string&) { behindTheBox = f.find<QComboBox>("imageformat")->currentText(); };
        folio::app::ProcessCommandLine(*f.window, std::get<folio::app::TCommandLine>(parsed));
        QCOMPARE(f.ask.messages.size(), std::size_t{1});
        QVERIFY2(f.ask.messages[0].find("Color Depth '3 Bits' is not a choice") != std::string::npos,
                 f.ask.messages[0].c_str());
        QCOMPARE(behindTheBox, QString::fromUtf8(folio::job::kModeSinglePNG));
        QVERIFY(!f.window->statusLog().contains(QStringLiteral("All Done.")));
    }

    // After a run with errors they stand together under the line that
    // counts them, oldest first, each named as a failure of its file is
    // (a source that is gone, a page that does not load): the lines between
    // them during the run are left below, as the run logged them. A page
    // done from damaged data is listed with them, counted as a warning.
    void errorsStandTogetherAfterRun() {
        TWindowFixture f;
        f.folderOfTwo("gone", f.makeTIFF(QStringLiteral("one.tif"), 1));
        const QString tif = f.makeTIFF(QStringLiteral("three.tif"), 3);
        // Bytes left over before its end: the JPEG library decodes the
        // picture and says the data are damaged.
        QImage picture(64, 48, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        QByteArray coded;
        {
            QBuffer into(&coded);
            QVERIFY(into.open(QIODevice::WriteOnly));
            QVERIFY(picture.save(&into, "JPEG"));
        }
        coded.insert(coded.size() - 2, QByteArray("\x01\x02\x03\x04\x05\x06\x07\x08", 8));
        const QString damaged = f.qpath("extra.jpg");
        {
            QFile out(damaged);
            QVERIFY(out.open(QIODevice::WriteOnly) && out.write(coded) == coded.size());
        }
        f.addFiles({f.qpath("gone/a.tif"), tif, f.qpath("gone/b.tif"), tif, damaged});
        QCOMPARE(f.list.RowCount(), 5);
        QVERIFY(QDir(f.qpath("gone")).removeRecursively());
        f.settings.Type("savein", f.path("out/"));
        f.window->refreshSettings();
        f.run();
        const QStringList log = f.window->statusLog().split('\n');
        const auto listed = [&](const char* name) {
            return QStringLiteral("Error Loading %1: ").arg(QLatin1String(name)) + f.qpath("gone/") +
                   QLatin1String(name) + QStringLiteral(" Not Found");
        };
        QCOMPARE(log.mid(0, 3), (QStringList{QStringLiteral("Finished with 2 Errors and 1 Warning, listed below"),
                                             listed("a.tif"), listed("b.tif")}));
        QVERIFY2(log.value(3).startsWith(QStringLiteral("Warning: extra.jpg page 1: the JPEG data are damaged")),
                 qPrintable(log.value(3)));
        QCOMPARE(log.value(4), QStringLiteral("All Done."));
        // The run's own account keeps its order and words further down.
        QCOMPARE(log.count(f.qpath("gone/a.tif") + QStringLiteral(" Not Found")), 1);
    }

    // A value typed in the inspector and not confirmed when Process > Start
    // is chosen is the run's: Start returns at once, the run writes with
    // it, and its end leaves it, and a setting changed while the run went,
    // as they are. A value the run would not take as typed starts nothing.
    void typedValueIsTakenAtStart() {
        TWindowFixture f;
        f.readyToRun(1);
        f.settings.SetText("imageformat", std::string(folio::job::kModeSingleJPEG));
        f.settings.Type("jpegquality", "75");
        f.window->refreshSettings();
        f.window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(f.window.get()));
        f.window->findChild<QDockWidget*>(QStringLiteral("LMDDockPanel4"))->raise();
        folio::app::TSettingsInspector* inspector = f.inspector();
        const auto type = [&](const char* typed) {
            QTreeWidgetItem* quality = inspector->itemOf(QStringLiteral("jpegquality"));
            inspector->setCurrentItem(quality, 1);
            if (!inspector->itemWidget(quality, 1)) inspector->editItem(quality, 1);
            QWidget* editor = inspector->itemWidget(quality, 1);
            QVERIFY(editor);
            auto* spin = editor->findChild<QSpinBox*>();
            QVERIFY(spin);
            spin->setFocus();
            spin->selectAll();
            QTest::keyClicks(spin, QLatin1String(typed));
        };

        type("5000");
        f.menuAction("Process", "Start")->trigger();
        QVERIFY(!f.window->isRunning());
        QCoreApplication::processEvents();
        QCOMPARE(f.ask.messages,
                 std::vector<std::string>{"JPEG / PNG Quality (%): \"5000\" is out of range (10 to 100): 100 used"});
        QVERIFY(!f.window->statusLog().contains(QStringLiteral("Processing")));

        f.ask.messages.clear();
        type("64");
        f.menuAction("Process", "Start")->trigger();
        QVERIFY(f.window->isRunning());
        QTimer::singleShot(0, f.window.get(), [&] { f.settings.Type("textsize", "20"); });
        f.waitForRun();
        QVERIFY(f.ask.messages.empty());
        QCOMPARE(f.firstLogLine(), QStringLiteral("All Done."));
        const QStringList written = QDir(f.qpath("out")).entryList({QStringLiteral("*.jpg")}, QDir::Files);
        QCOMPARE(written.size(), 3);
        for (const QString& jpeg : written)
            QCOMPARE(Tool(QStringLiteral("identify"), {QStringLiteral("-format"), QStringLiteral("%Q"), jpeg},
                          f.qpath("out")),
                     QByteArray("64"));
        QCOMPARE(f.settings.Text("jpegquality"), std::string("64"));
        QCOMPARE(inspector->itemOf(QStringLiteral("jpegquality"))->text(1), QStringLiteral("64%"));
        QCOMPARE(f.settings.Text("textsize"), std::string("20"));
    }

    // A run of many small documents: every line it logs is in the log once
    // and in order, though the window takes them in batches, and the
    // preview ends on a page of the run.
    void manySmallDocumentsKeepTheirLog() {
        TWindowFixture f;
        constexpr int kDocuments = 150;
        const QString tif = f.makeTIFF(QStringLiteral("src.tif"), 1);
        QVERIFY(QDir(f.dir.path()).mkpath(QStringLiteral("many")));
        QStringList files;
        for (int i = 0; i < kDocuments; ++i) {
            files << f.qpath("many/") + QStringLiteral("s%1.tif").arg(i, 3, 10, QLatin1Char('0'));
            QVERIFY(::link(QFile::encodeName(tif).constData(), QFile::encodeName(files.back()).constData()) == 0);
        }
        f.addFiles(files);
        QCOMPARE(f.list.RowCount(), kDocuments);
        f.settings.Type("savein", f.path("out/"));
        f.settings.SetText("imageformat", std::string(folio::job::kModeSingleTIFF));
        f.window->refreshSettings();
        f.window->previewPanel()->clear();
        f.run();
        QCOMPARE(f.firstLogLine(), QStringLiteral("All Done."));
        QStringList processed =
            f.window->statusLog().split('\n').filter(QRegularExpression(QStringLiteral("^Processing ")));
        std::reverse(processed.begin(), processed.end());
        QStringList expected;
        for (const QString& file : files) expected << QStringLiteral("Processing ") + QFileInfo(file).fileName();
        QCOMPARE(processed, expected);
        QVERIFY(!f.window->previewPanel()->isEmpty());
        QCOMPARE(QDir(f.qpath("out")).entryList(QDir::Files).size(), kDocuments);
    }

    // Stop in the last write of each PDF mode (the test hook paces the
    // write so that three small pages last): the window shows at once that
    // it heard (both Stops grey, the status bar and the log say so) and
    // answers all the while, File > Exit during the stop asks at once, the
    // stop is carried out within about a second, nothing takes an output's
    // name and the last line names what the mode did not write.
    void stopInLastWriteAnswers() {
        struct TCase {
            std::string_view mode;
            QString last;
            bool exitDuringStop;  // File > Exit just after Stop, answered Yes
        };
        const std::vector<TCase> cases = {
            {folio::job::kModeMergePDF, QStringLiteral("Stopped: 0 of 3 pages written; three_new.pdf was not written"),
             true},
            {folio::job::kModeOneToOnePDF,
             QStringLiteral("Stopped: 0 of 3 pages written; three_new.pdf was not written"), false},
            {folio::job::kModeSinglePDF, QStringLiteral("Stopped: 0 of 3 pages written"), false},
        };
        qputenv("FOLIO_TEST_PDF_WRITE_PACE_MS", "300");
        for (const TCase& c : cases) {
            TWindowFixture f;
            f.readyToRun(1);
            f.settings.SetText("imageformat", std::string(c.mode));
            f.window->refreshSettings();
            QElapsedTimer sinceStop, sinceTick, probe;
            qint64 longestGap = 0, probeAnswered = -1;
            std::vector<bool> heard;
            std::optional<QString> statusLost;
            std::vector<std::string> exitAsked;
            QTimer watch;
            watch.setInterval(5);
            QObject::connect(&watch, &QTimer::timeout, f.window.get(), [&] {
                if (sinceTick.isValid()) longestGap = std::max(longestGap, sinceTick.elapsed());
                // The write of an output itself, not of a merge's group.
                const QString said = f.window->runStatusText();
                const bool writing = said.startsWith(QStringLiteral("Writing ")) &&
                                     !said.startsWith(QStringLiteral("Writing pages for "));
                if (!sinceTick.isValid() && !writing) return;
                sinceTick.start();
                if (sinceStop.isValid() && f.window->isRunning()) {
                    // A menu opened mid-stop shows its entries' status tips
                    // on the status bar: the run's status stays all the same.
                    QStatusTipEvent tip(QStringLiteral("Exit the program"));
                    QCoreApplication::sendEvent(f.window.get(), &tip);
                    const QString now = f.window->runStatusText();
                    if (!now.startsWith(QStringLiteral("Stopping the run"))) statusLost = now;
                }
                if (sinceStop.isValid() || !writing) return;
                sinceStop.start();
                f.find<QPushButton>("stopbtn")->click();
                // The window shows at once that it heard, before the run does.
                heard = {f.find<QPushButton>("stopbtn")->isEnabled(), f.menuAction("Process", "Stop")->isEnabled(),
                         f.window->runStatusText() == QStringLiteral("Stopping the run..."),
                         f.firstLogLine() == QStringLiteral("Stop asked for: the run ends at its next stop check")};
                if (c.exitDuringStop) {
                    f.ask.answer = [](const std::string&) { return true; };
                    f.menuAction("File", "Exit")->trigger();
                    exitAsked = f.ask.questions;
                }
                // A probe posted while the stop is carried out.
                probe.start();
                QTimer::singleShot(0, f.window.get(), [&] { probeAnswered = probe.elapsed(); });
            });
            watch.start();
            f.run();
            const qint64 ended = sinceStop.isValid() ? sinceStop.elapsed() : -1;
            watch.stop();
            const QByteArray name(c.mode.data(), static_cast<qsizetype>(c.mode.size()));
            qInfo("%s: a probe answered in %lld ms, the window within %lld ms, the run ended %lld ms after Stop",
                  name.constData(), probeAnswered, longestGap, ended);
            QVERIFY2(ended >= 0, name);
            QVERIFY2(ended < kStopEndsMs, name + " ended " + QByteArray::number(ended) + " ms after Stop");
            QVERIFY2(probeAnswered >= 0 && probeAnswered < kAnswerMs,
                     name + " probe " + QByteArray::number(probeAnswered));
            QVERIFY2(longestGap < kAnswerMs, name + " did not answer for " + QByteArray::number(longestGap) + " ms");
            QCOMPARE(heard, (std::vector<bool>{false, false, true, true}));
            QVERIFY2(!statusLost, qPrintable(name + " said " + statusLost.value_or(QString())));
            QCOMPARE(f.firstLogLine(), c.last);
            QVERIFY2(!f.window->statusLog().contains(QStringLiteral("Error")), qPrintable(f.window->statusLog()));
            QVERIFY2(QDir(f.qpath("out")).entryList(QDir::Files | QDir::Hidden).isEmpty(), name);
            if (c.exitDuringStop) {
                QCOMPARE(exitAsked, std::vector<std::string>{"The run is stopping, and the window closes once it "
                                                             "has ended. Do You Want to Exit?"});
                QTRY_VERIFY(!f.window->isVisible());
                QCOMPARE(f.ask.questions.size(), std::size_t(1));
            } else {
                QVERIFY(f.ask.questions.empty());
                // Idle again: nothing to stop.
                QVERIFY(!f.menuAction("Process", "Stop")->isEnabled());
            }
        }
        qunsetenv("FOLIO_TEST_PDF_WRITE_PACE_MS");
    }

    // While one huge page is read the window answers and says what is
    // read, and Stop ends the read itself: the run stops within about a
    // second, with nothing written.
    void readingHugePageAnswersAndStops() {
        TWindowFixture f;
        WriteHugePNG(f.qpath("huge.png"), 12000, 9000);
        f.addFiles({f.qpath("huge.png")});
        QCOMPARE(f.list.RowCount(), 1);
        f.settings.Type("savein", f.path("out/"));
        f.settings.SetText("imageformat", std::string(folio::job::kModeSingleJPEG));
        f.window->refreshSettings();
        QString reading;
        QElapsedTimer probe, sinceStop;
        qint64 answeredIn = -1;
        QTimer watch;
        watch.setInterval(5);
        QObject::connect(&watch, &QTimer::timeout, f.window.get(), [&] {
            if (!reading.isEmpty()) return;
            reading = f.window->runStatusText();
            if (reading.isEmpty()) return;
            // A probe posted as a click would be: how soon is it handled?
            probe.start();
            QMetaObject::invokeMethod(
                f.window.get(),
                [&] {
                    answeredIn = probe.elapsed();
                    sinceStop.start();
                    f.find<QPushButton>("stopbtn")->click();
                },
                Qt::QueuedConnection);
        });
        watch.start();
        TWindowLatency latency(f.window.get());
        f.run();
        const qint64 stopTook = sinceStop.isValid() ? sinceStop.elapsed() : -1;
        watch.stop();
        qInfo("huge page: a click answered in %lld ms, the window within %lld ms, the run ended %lld ms after Stop",
              answeredIn, latency.longest, stopTook);
        QCOMPARE(reading, QStringLiteral("Reading huge.png: page 1"));
        QVERIFY2(answeredIn >= 0 && answeredIn < kAnswerMs, qPrintable(QString::number(answeredIn)));
        QVERIFY2(latency.longest < kAnswerMs, qPrintable(QString::number(latency.longest)));
        QVERIFY2(stopTook >= 0 && stopTook < kStopEndsMs, qPrintable(QString::number(stopTook)));
        QCOMPARE(f.firstLogLine(), QStringLiteral("Stopped: 0 of 1 pages written"));
        QVERIFY(f.window->runStatusText().isEmpty());
        QVERIFY(QDir(f.qpath("out")).entryList(QDir::Files | QDir::Hidden).isEmpty());
    }

    // Stop while a PDF page renders ends the run as a stop, not as a page
    // that failed; the render's worker is waited for when it ends, and a
    // dialog opened during a run says on the status bar that the run waits.
    void stopDuringRenderAndDialogs() {
        TWindowFixture f;
        WriteSlowPDF(f.qpath("slow.pdf"), 200000);
        f.addFiles({f.qpath("slow.pdf"), f.qpath("slow.pdf")});
        QCOMPARE(f.list.RowCount(), 2);
        f.settings.Type("savein", f.path("out/"));
        f.window->refreshSettings();
        QTimer::singleShot(0, f.window.get(), [&] { f.find<QPushButton>("stopbtn")->click(); });
        f.run();
        const QStringList log = f.window->statusLog().split('\n');
        QVERIFY2(log.filter(QStringLiteral("Error")).isEmpty(), qPrintable(f.window->statusLog()));
        QCOMPARE(log.count(QStringLiteral("Stopping Process Now")), 1);
        QCOMPARE(log.value(0), QStringLiteral("Stopped: 0 of 2 pages written"));
        QTRY_COMPARE_WITH_TIMEOUT(DefunctChildren(), 0, 5000);

        // The dialog is closed once the run says it waits for it, however
        // long the run takes to reach a point where it can.
        QString paused;
        QTimer watch;
        watch.setInterval(5);
        QObject::connect(&watch, &QTimer::timeout, f.window.get(), [&] {
            if (!f.logHas(QStringLiteral("Paused while a dialog is open"))) return;
            paused = f.window->runStatusText();
            if (QWidget* dialog = QApplication::activeModalWidget()) dialog->close();
        });
        QTimer::singleShot(0, f.window.get(), [&] {
            watch.start();
            f.menuAction("Help", "About")->trigger();
            watch.stop();
        });
        f.settings.Type("dotsperinch", "72");
        f.run();
        QCOMPARE(paused, QStringLiteral("Paused while this dialog is open"));
        QCOMPARE(f.window->runStatusText(), QString());
        QCOMPARE(f.firstLogLine(), QStringLiteral("All Done."));
        const QStringList told = f.window->statusLog().split('\n');
        const qsizetype pause = told.indexOf(QStringLiteral("Paused while a dialog is open")),
                        goesOn = told.indexOf(QStringLiteral("Going on: the dialog was closed"));
        QVERIFY2(pause > 0 && goesOn > 0 && goesOn < pause, qPrintable(f.window->statusLog()));
        QCOMPARE(told.count(QStringLiteral("Paused while a dialog is open")), 1);
        QTRY_COMPARE_WITH_TIMEOUT(DefunctChildren(), 0, 5000);
    }

    // A 12-page PDF row: the selector lists 1 to 12; page 5 renders at
    // 150 dpi as pdftoppm renders it. A PDF that does not open with the
    // row's password shows nothing (not the page rendered before).
    void previewPDFPages() {
        TWindowFixture f;
        QStringList pages;
        for (int i = 1; i <= 12; ++i) {
            const QString page = QStringLiteral("p%1.png").arg(i, 2, 10, QLatin1Char('0'));
            Tool(QStringLiteral("convert"),
                 {QStringLiteral("-size"), QStringLiteral("850x1100"), QStringLiteral("xc:white"),
                  QStringLiteral("-fill"), QStringLiteral("rgb(%1,40,160)").arg(20 * i), QStringLiteral("-draw"),
                  QStringLiteral("rectangle 60,80 %1,%2").arg(200 + 40 * i).arg(300 + 50 * i), page},
                 f.dir.path());
            pages << page;
        }
        Tool(QStringLiteral("img2pdf"),
             QStringList{QStringLiteral("--pagesize"), QStringLiteral("Letter")} + pages +
                 QStringList{QStringLiteral("-o"), QStringLiteral("twelve.pdf")},
             f.dir.path());
        f.addFiles({f.qpath("twelve.pdf")});
        QCOMPARE(QString::fromStdString(f.list.Cell(0, folio::job::Col_NoOfPages)), QStringLiteral("12"));
        auto* grid = f.find<QTableView>("FileList");
        grid->selectRow(0);
        QVERIFY(f.window->statusLog().startsWith(QStringLiteral("Previewing twelve.pdf")));
        auto* counter = f.find<QComboBox>("pagecounter");
        QCOMPARE(counter->count(), 12);
        QCOMPARE(counter->itemText(11), QStringLiteral("12"));
        QVERIFY(counter->isEnabled());
        f.waitForPreview();
        QVERIFY(!f.window->previewPanel()->shownImage().isNull());

        counter->setCurrentIndex(4);
        f.waitForPreview();
        const QImage rendered(f.qpath("work/renderpage.png"));
        QCOMPARE(rendered.size(), QSize(1275, 1650));
        Tool(QStringLiteral("pdftoppm"),
             {QStringLiteral("-r"), QStringLiteral("150"), QStringLiteral("-f"), QStringLiteral("5"),
              QStringLiteral("-l"), QStringLiteral("5"), QStringLiteral("-png"), QStringLiteral("-singlefile"),
              QStringLiteral("twelve.pdf"), QStringLiteral("oracle")},
             f.dir.path());
        // compare says how many pixels differ on its errors, and exits 1
        // when any do.
        int compared = -1;
        const QByteArray metric =
            SpawnTool(QStringLiteral("compare"),
                      {QStringLiteral("-metric"), QStringLiteral("AE"), QStringLiteral("-fuzz"), QStringLiteral("5%"),
                       f.qpath("work/renderpage.png"), QStringLiteral("oracle.png"), QStringLiteral("null:")},
                      f.dir.path(), true, compared);
        QVERIFY2(compared == 0 || compared == 1, metric.constData());
        const double differing = QString::fromLatin1(metric).trimmed().toDouble();
        QVERIFY2(differing < 0.001 * 1275 * 1650, qPrintable(QString::number(differing)));

        // The same document locked: its prompt cancelled, no row is added
        // and the log says why; added with its password, a row whose
        // password no longer opens it shows an empty preview.
        Tool(QStringLiteral("qpdf"),
             {QStringLiteral("--encrypt"), QStringLiteral("u"), QStringLiteral("o"), QStringLiteral("256"),
              QStringLiteral("--"), QStringLiteral("twelve.pdf"), QStringLiteral("locked.pdf")},
             f.dir.path());
        f.addFiles({f.qpath("locked.pdf")});
        QCOMPARE(f.list.RowCount(), 1);
        QVERIFY(f.window->statusLog().contains(QStringLiteral("locked.pdf: no unlock password was given, not added")));
        f.ask.passwords = {std::string("u")};
        f.addFiles({f.qpath("locked.pdf")});
        QCOMPARE(f.list.RowCount(), 2);
        f.list.SetCell(1, folio::job::Col_UnlockPassword, "wrong");
        grid->selectRow(1);
        f.waitForPreview();
        QVERIFY(f.window->previewPanel()->isEmpty());
        QVERIFY(f.window->previewPanel()->shownImage().isNull());
        QVERIFY(!QFile::exists(f.qpath("work/renderpage.png")));
    }

    // A double click opens the preview window no wider than 70 % of the
    // main window's client width.
    void previewWindowWidth() {
        TWindowFixture f;
        Tool(
            QStringLiteral("convert"),
            {QStringLiteral("-size"), QStringLiteral("3000x40"), QStringLiteral("xc:blue"), QStringLiteral("wide.png")},
            f.dir.path());
        f.addFiles({f.qpath("wide.png")});
        f.window->resize(1000, 581);
        QCOMPARE(f.window->width(), 1000);
        f.find<QTableView>("FileList")->selectRow(0);
        QVERIFY(!f.find<QComboBox>("pagecounter")->isEnabled());
        f.window->previewpicDblClick();
        f.waitForPreview();
        QVERIFY(f.window->previewWindow()->isVisible());
        QCOMPARE(f.window->previewWindow()->width(), 700);
        // In the middle of the screen.
        const QPoint middle = f.window->screen()->availableGeometry().center();
        const QPoint at = f.window->previewWindow()->frameGeometry().center();
        // The frame is not known before the first show.
        QVERIFY2((at - middle).manhattanLength() <= 8,
                 qPrintable(QStringLiteral("centre %1,%2 of %3,%4 %5x%6 on %7,%8")
                                .arg(at.x())
                                .arg(at.y())
                                .arg(f.window->previewWindow()->frameGeometry().x())
                                .arg(f.window->previewWindow()->frameGeometry().y())
                                .arg(f.window->previewWindow()->width())
                                .arg(f.window->previewWindow()->height())
                                .arg(middle.x())
                                .arg(middle.y())));
        QCOMPARE(folio::app::TPreviewWindow::clientWidthFor(500, 1000), 500);
    }

    // The readers' fuzz seeds, previewed under their formats' extensions,
    // leave a live window that previews a good document afterwards.
    void previewHostileFiles() {
        TWindowFixture f;
        const QString seeds = qEnvironmentVariable("FOLIO_SOURCE_DIR") + QStringLiteral("/tests/fuzz/seeds/");
        const std::pair<const char*, const char*> readers[] = {
            {"fuzz_bmp", "bmp"},       {"fuzz_jp2", "jp2"}, {"fuzz_jpeg", "jpg"},
            {"fuzz_png", "png"},       {"fuzz_pdf", "pdf"}, {"fuzz_tiffreader", "tif"},
            {"fuzz_tiffpages", "tif"}, {"fuzz_wic", "png"}, {"fuzz_detect", "tif"}};
        int previewed = 0;
        for (const auto& [folder, ext] : readers) {
            const QDir dir(seeds + QLatin1String(folder));
            for (const QString& name : dir.entryList(QDir::Files)) {
                const QString copy = f.qpath("") + QStringLiteral("seed%1.").arg(previewed++) + QLatin1String(ext);
                QVERIFY(QFile::copy(dir.filePath(name), copy));
                f.window->previewfile(copy.toStdString(), 0, -1);
                f.window->previewfile(copy.toStdString(), 1, -1);
            }
        }
        QVERIFY(previewed > 20);
        f.addFiles({f.makeTIFF(QStringLiteral("good.tif"), 2)});
        f.find<QTableView>("FileList")->selectRow(0);
        f.waitForPreview();
        QVERIFY(!f.window->previewPanel()->isEmpty());
        QCOMPARE(f.find<QComboBox>("pagecounter")->count(), 2);
    }

    // A picture whose header cannot be read (an empty or cut file of any
    // type) is refused as it is added, from Load Files and from a list file
    // alike, with its reason in the log; a whole picture of each type
    // joins, and so does a JPEG whose data end early, whose blank preview
    // then says why.
    void unreadablePicturesRefusedOnAdding() {
        TWindowFixture f;
        const QString d = f.dir.path();
        Tool(QStringLiteral("convert"), {"-size", "320x240", "-seed", "3", "plasma:", "-quality", "90", "whole.jpg"},
             d);
        for (const char* ext : {"png", "bmp", "jp2", "tif"})
            Tool(QStringLiteral("convert"), {"-size", "32x24", "-seed", "4", "plasma:", QStringLiteral("whole.") + ext},
                 d);
        Tool(QStringLiteral("img2pdf"), {"whole.png", "-o", "whole.pdf"}, d);
        const auto head = [&](const QString& from, const QString& to, qint64 bytes) {
            QFile in(f.dir.filePath(from)), out(f.dir.filePath(to));
            QVERIFY(in.open(QIODevice::ReadOnly) && out.open(QIODevice::WriteOnly));
            out.write(in.read(bytes < 0 ? in.size() / 2 : bytes));
        };
        QStringList refused, joined;
        for (const char* ext : {"jpg", "png", "bmp", "jp2", "tif", "pdf"}) {
            const QString whole = QStringLiteral("whole.") + ext;
            head(whole, QStringLiteral("empty.") + ext, 0);
            head(whole, QStringLiteral("cut.") + ext, 20);
            refused << QStringLiteral("empty.") + ext << QStringLiteral("cut.") + ext;
            joined << whole;
        }
        head(QStringLiteral("whole.jpg"), QStringLiteral("half.jpg"), -1);
        joined << QStringLiteral("half.jpg");
        QStringList files;
        for (const QString& name : refused + joined) files << f.dir.filePath(name);
        f.addFiles(files);
        QFile list(f.qpath("docs.csv"));
        QVERIFY(list.open(QIODevice::WriteOnly));
        list.write((refused + joined).join('\n').toUtf8());
        list.close();
        f.addFiles({f.qpath("docs.csv")});
        QStringList rows;
        for (int r = 0; r < f.list.RowCount(); ++r)
            rows << QString::fromStdString(f.list.Cell(r, folio::job::Col_Filename));
        QCOMPARE(rows, joined + joined);
        const QStringList log = f.window->statusLog().split('\n');
        for (const QString& name : refused) {
            const QString line = QStringLiteral("Error Loading ") + name + QStringLiteral(": ");
            const auto said = std::count_if(
                log.begin(), log.end(), [&](const QString& l) { return l.startsWith(line) && l.size() > line.size(); });
            QVERIFY2(said == 2,
                     qPrintable(name + QStringLiteral(" refused with its reason twice:\n") + log.join('\n')));
        }
        // The JPEG cut in its data: blank, and the panel and the log say why.
        f.find<QTableView>("FileList")->selectRow(int(joined.size()) - 1);
        f.waitForPreview();
        QVERIFY(f.window->previewPanel()->isEmpty());
        const QString why = f.window->previewPanel()->blankReason();
        QVERIFY2(why.startsWith(QStringLiteral("cannot be shown: the data ends after ")) &&
                     why.endsWith(QStringLiteral(" of 240 rows")),
                 qPrintable(why));
        QCOMPARE(f.firstLogLine(), QStringLiteral("half.jpg ") + why);
        // A whole picture shows, with nothing said.
        f.find<QTableView>("FileList")->selectRow(0);
        f.waitForPreview();
        QVERIFY(!f.window->previewPanel()->isEmpty());
        QCOMPARE(f.window->previewPanel()->blankReason(), QString());
    }

    // Load Folders: the search is announced once and its findings counted.
    void loadFoldersLogsSearchOnce() {
        TWindowFixture f;
        f.folderOfTwo("scans", f.makeTIFF(QStringLiteral("src.tif"), 1));
        f.ask.popupChoice = 2;  // "Include Only TIFF Files"
        f.ask.folders.push_back(f.qpath("scans"));
        f.window->loadfolderdialog();
        QCOMPARE(f.list.RowCount(), 2);
        const QStringList log = f.window->statusLog().split('\n');
        QCOMPARE(log.count(QStringLiteral("Searching for Files...")), 1);
        QCOMPARE(log.count(QStringLiteral("End Search .. Found 2 Files")), 1);
        QCOMPARE(f.ask.questions, std::vector<std::string>{"Do You Want Include Files from the Sub-Folders Too?"});
    }

    // The command line's output folder is made when missing, so Start
    // accepts it.
    void outputFolderCreated() {
        TWindowFixture f;
        f.window->setSaveInFolder(f.path("made/deeper"));
        QVERIFY(QFileInfo(f.qpath("made/deeper")).isDir());
        QCOMPARE(f.find<QLineEdit>("savein")->text(), f.qpath("made/deeper/"));
        f.addFiles({f.makeTIFF(QStringLiteral("one.tif"), 1)});
        f.find<QPushButton>("startbtn")->click();
        f.waitForRun();
        QVERIFY(f.ask.messages.empty());
        QCOMPARE(f.firstLogLine(), QStringLiteral("All Done."));
        QCOMPARE(QDir(f.qpath("made/deeper")).entryList(QDir::Files).size(), 1);
        // A folder that cannot be made is said in the log.
        QFile blocker(f.qpath("file"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        f.window->setSaveInFolder(f.path("file/sub"));
        QVERIFY(f.firstLogLine().startsWith(QStringLiteral("Save In folder ") + f.qpath("file/sub/") +
                                            QStringLiteral(" cannot be created")));
    }

    // A folder of PDFs, looked at several at once where the machine has the
    // processors: the rows come in the documents' order, each with its own
    // count (a look handed to another row would show there), an encrypted
    // one asks in its turn, and a damaged one is refused with its reason.
    void folderOfPDFsListsInItsOrder() {
        TWindowFixture f;
        QVERIFY(QDir(f.dir.path()).mkpath(QStringLiteral("pdfs")));
        const QString letter = QString::fromLocal8Bit(qgetenv("FOLIO_SOURCE_DIR")) + "/samples/docs/letter.pdf";
        // name, its letter copies (2 pages each; 0: a TIFF), how it is made
        enum class TMade { Plain, Locked, Cut, TIFF };
        const struct {
            const char* name;
            int copies;
            TMade made;
        } docs[] = {{"d01.pdf", 3, TMade::Plain},  {"d02.tif", 0, TMade::TIFF},  {"d03.pdf", 1, TMade::Plain},
                    {"d04.pdf", 2, TMade::Locked}, {"d05.pdf", 5, TMade::Plain}, {"d06.pdf", 1, TMade::Cut},
                    {"d07.pdf", 4, TMade::Plain},  {"d08.pdf", 6, TMade::Plain}, {"d09.pdf", 2, TMade::Plain},
                    {"d10.pdf", 7, TMade::Plain}};
        QStringList expected;
        for (const auto& d : docs) {
            const QString out = f.qpath("pdfs/") + QLatin1String(d.name);
            if (d.made == TMade::TIFF) {
                QVERIFY(QFile::copy(f.makeTIFF(QStringLiteral("t.tif"), 3), out));
                expected << QStringLiteral("%1 3").arg(QLatin1String(d.name));
                continue;
            }
            QStringList args{QStringLiteral("--empty"), QStringLiteral("--pages")};
            for (int i = 0; i < d.copies; ++i) args << letter;
            args << QStringLiteral("--");
            if (d.made == TMade::Locked)
                args = QStringList{QStringLiteral("--encrypt"), QStringLiteral("u"), QStringLiteral("o"),
                                   QStringLiteral("256"), QStringLiteral("--")} +
                       args;
            Tool(QStringLiteral("qpdf"), args + QStringList{out}, f.dir.path());
            if (d.made == TMade::Cut) {
                QFile cut(out);
                QVERIFY(cut.resize(40));
                continue;
            }
            expected << QStringLiteral("%1 %2").arg(QLatin1String(d.name)).arg(2 * d.copies);
        }
        f.ask.passwords = {std::string("u")};
        f.ask.popupChoice = 0;  // "Include All Supported File Types"
        f.ask.folders.push_back(f.qpath("pdfs"));
        f.window->loadfolderdialog();
        QStringList rows;
        for (int r = 0; r < f.list.RowCount(); ++r)
            rows << QString::fromStdString(f.list.Cell(r, folio::job::Col_Filename) + " " +
                                           f.list.Cell(r, folio::job::Col_NoOfPages));
        QCOMPARE(rows, expected);
        QCOMPARE(f.ask.prompts.size(), std::size_t(1));
        QVERIFY(QString::fromStdString(f.ask.prompts.front()).startsWith(QStringLiteral("d04.pdf is encrypted")));
        QCOMPARE(f.list.Cell(3, folio::job::Col_UnlockPassword), std::string("u"));
        QVERIFY(f.window->statusLog().contains(QStringLiteral("Error Loading d06.pdf: ")));
    }

    // An encrypted PDF asks for its password until it opens, saying so
    // when one was wrong; a damaged one is not asked about and leaves no
    // row, its cause in the log.
    void pdfPromptOnlyWhenEncrypted() {
        TWindowFixture f;
        f.makePDFs();
        f.ask.passwords = {std::string("wrong"), std::string("u")};
        f.addFiles({f.qpath("enc.pdf"), f.qpath("cut.pdf")});
        // The second prompt says the first password was wrong.
        QCOMPARE(f.ask.prompts,
                 (std::vector<std::string>{"enc.pdf is encrypted. Please Enter the Unlock Password below",
                                           "The password for enc.pdf was wrong. Please Enter the Unlock Password "
                                           "below"}));
        QCOMPARE(f.list.RowCount(), 1);
        QCOMPARE(QString::fromStdString(f.list.Cell(0, folio::job::Col_Filename)), QStringLiteral("enc.pdf"));
        QCOMPARE(QString::fromStdString(f.list.Cell(0, folio::job::Col_NoOfPages)), QStringLiteral("2"));
        QCOMPARE(QString::fromStdString(f.list.Cell(0, folio::job::Col_UnlockPassword)), QStringLiteral("u"));
        QVERIFY2(f.window->statusLog().contains(
                     QStringLiteral("Error Loading cut.pdf: the file is not a readable PDF document")),
                 qPrintable(f.window->statusLog()));
        QCOMPARE(f.find<QLabel>("lcount")->text(), QStringLiteral("1 Files"));
        // Listed in a list file, the damaged PDF is refused as well.
        QFile list(f.qpath("docs.csv"));
        QVERIFY(list.open(QIODevice::WriteOnly));
        list.write("cut.pdf\nplain.pdf\n");
        list.close();
        f.addFiles({f.qpath("docs.csv")});
        QCOMPARE(f.list.RowCount(), 2);
        QCOMPARE(QString::fromStdString(f.list.Cell(1, folio::job::Col_Filename)), QStringLiteral("plain.pdf"));
        QCOMPARE(f.ask.prompts.size(), std::size_t(2));
    }

    // Stop pressed (a real click) while the real unlock-password prompt is
    // open, as documents are added: the prompt closes as its Cancel, the
    // document it asked for is not added and the adding stops there.
    void stopClosesThePasswordPrompt() {
        TWindowFixture f;
        f.makePDFs();
        folio::app::TQtWindowAsk real;
        TMainWindow window(f.settings, f.list, real, f.path("work/"));
        real.SetParent(&window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const auto openPrompt = [] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* prompt = qobject_cast<folio::app::TPasswordDialog*>(w); prompt && prompt->isVisible())
                    return prompt;
            return static_cast<folio::app::TPasswordDialog*>(nullptr);
        };
        int clicks = 0;
        QTimer watch;
        watch.setInterval(10);
        QObject::connect(&watch, &QTimer::timeout, &window, [&] {
            folio::app::TPasswordDialog* prompt = openPrompt();
            if (prompt == nullptr || !QTest::qWaitForWindowExposed(prompt) || clicks > 0) return;
            ++clicks;
            QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("stopbtn")), Qt::LeftButton);
        });
        watch.start();
        QElapsedTimer took;
        took.start();
        window.dropFiles({f.qpath("enc.pdf")});
        watch.stop();
        QCOMPARE(clicks, 1);
        QVERIFY(openPrompt() == nullptr);
        QVERIFY2(took.elapsed() < 60000, "the prompt waited for an answer");
        QCOMPARE(f.list.RowCount(), 0);
        QVERIFY(window.findChild<QPushButton*>(QStringLiteral("startbtn")) != nullptr);
        QVERIFY(!window.isRunning());
    }

    // A folder whose PDF's look never answers (hanglook_xvfb.sh runs this
    // in a copy of the program whose worker is a stand-in that answers no
    // request): the window's events run all the while,
    // and a real click on Stop ends the adding within a second, the PDF
    // not added and the adding told as stopped.
    void hangingLookLeavesTheWindowAnswering() {
        if (qEnvironmentVariableIsEmpty("FOLIO_TEST_HANGING_LOOK"))
            QSKIP("run by hanglook_xvfb.sh, beside a worker that never answers");
        TWindowFixture f;
        QVERIFY(QDir(f.dir.path()).mkpath(QStringLiteral("hang")));
        QVERIFY(QFile::copy(QString::fromLocal8Bit(qgetenv("FOLIO_SOURCE_DIR")) + "/samples/docs/letter.pdf",
                            f.qpath("hang/letter.pdf")));
        QElapsedTimer since;
        since.start();
        qint64 last = -1, longestGap = 0, longestAt = 0, stopClicked = -1;
        QTimer tick;
        tick.setInterval(10);
        QObject::connect(&tick, &QTimer::timeout, f.window.get(), [&] {
            const qint64 now = since.elapsed();
            if (last >= 0 && now - last > longestGap) {
                longestGap = now - last;
                longestAt = now;
            }
            last = now;
        });
        QTimer::singleShot(1500, f.window.get(), [&] {
            stopClicked = since.elapsed();
            QTest::mouseClick(f.find<QPushButton>("stopbtn"), Qt::LeftButton);
        });
        tick.start();
        f.ask.popupChoice = 0;  // "Include All Supported File Types"
        f.ask.folders.push_back(f.qpath("hang"));
        f.window->loadfolderdialog();
        const qint64 ended = since.elapsed();
        tick.stop();
        QVERIFY2(stopClicked >= 0, "the adding ended before Stop");
        QVERIFY2(ended - stopClicked < 1000, qPrintable(QStringLiteral("Stop took %1 ms").arg(ended - stopClicked)));
        QVERIFY2(longestGap < 200, qPrintable(QStringLiteral("events waited %1 ms until %2 ms, Stop at %3 ms")
                                                  .arg(longestGap)
                                                  .arg(longestAt)
                                                  .arg(stopClicked)));
        QCOMPARE(f.list.RowCount(), 0);
        QVERIFY(f.logHas(QStringLiteral("Stopped .. 0 of 1 Files Added")));
        QVERIFY(!f.find<QPushButton>("stopbtn")->isEnabled());
    }

    // The centre of the picture the preview panel shows.
    static QColor PreviewCentre(TWindowFixture& f) {
        const QImage shown = f.window->previewPanel()->shownImage();
        return shown.isNull() ? QColor() : shown.pixelColor(shown.width() / 2, shown.height() / 2);
    }

    // Pages asked for one after another before the first has come: only
    // the one asked for last is drawn, whichever takes longer to load, and
    // nothing is said of the one given up.
    void previewShowsOnlyThePageAskedLast() {
        TWindowFixture f;
        QVERIFY(QFile::copy(QString::fromLocal8Bit(qgetenv("FOLIO_SOURCE_DIR")) + "/samples/docs/letter.pdf",
                            f.qpath("letter.pdf")));
        f.addFiles({f.qpath("letter.pdf"), f.makeTIFF(QStringLiteral("blue.tif"), 1, 200)});
        QCOMPARE(f.list.RowCount(), 2);
        const QColor blue(0, 90, 200);
        auto* grid = f.find<QTableView>("FileList");
        const struct {
            int first, last;
            bool lastIsBlue;
        } orders[] = {{0, 1, true}, {1, 0, false}, {0, 1, true}};
        for (const auto& order : orders) {
            grid->selectRow(order.first);
            grid->selectRow(order.last);
            f.waitForPreview();
            QTRY_VERIFY_WITH_TIMEOUT(!f.window->previewBusy(), 10000);
            QVERIFY(!f.window->previewPanel()->isEmpty());
            QCOMPARE(f.window->previewPanel()->blankReason(), QString());
            QCOMPARE(PreviewCentre(f) == blue, order.lastIsBlue);
        }
        QVERIFY2(!f.window->statusLog().contains(QStringLiteral("cannot be shown")), qPrintable(f.window->statusLog()));
    }

    // A large page previewed is given back to the system once the preview
    // lets it go: for another row's page, and on Clear List.
    void previewGivesItsPageBack() {
        TWindowFixture f;
        const QString big = f.makeTIFF(QStringLiteral("big.tif"), 1, 3000);  // 3037 x 3023, 27 MB
        const QString small = f.makeTIFF(QStringLiteral("small.tif"), 1);
        f.addFiles({big, small});
        auto* grid = f.find<QTableView>("FileList");
        constexpr qint64 kPage = qint64{3037} * 3023 * 3;
        const auto shown = [&](int row) {
            grid->selectRow(row);
            f.waitForPreview();
            QTRY_VERIFY_WITH_TIMEOUT(!f.window->previewBusy(), 10000);
        };
        for (const char* then : {"another row", "Clear List"}) {
            shown(0);
            const qint64 holding = ResidentBytes();
            if (std::string_view(then) == "another row")
                shown(1);
            else
                f.find<QPushButton>("clearbtn")->click();
            const qint64 after = ResidentBytes();
            QVERIFY2(holding - after >= kPage * 3 / 4,
                     qPrintable(QStringLiteral("%1: the window holds %2 MB, %3 MB with the page")
                                    .arg(QLatin1String(then))
                                    .arg(after >> 20)
                                    .arg(holding >> 20)));
            if (f.list.RowCount() == 0) f.addFiles({big, small});
        }
    }

    // A PDF's preview whose page never comes (its worker, a stand-in, takes
    // requests and answers none): the window answers all the while, and
    // each way of no longer wanting the page ends the wait within a second,
    // the hung worker ended, nothing of the page drawn later, the panel
    // showing a page or why it shows none, the next page shown. The signal
    // goes last: it ends the test program's loops.
    void hangingPreviewLeavesTheWindowAnswering() {
        enum class TEnd { Stop, OtherDocument, RemoveRow, ClearList, Run, Close, Signal };
        const std::pair<const char*, TEnd> ends[] = {
            {"Stop", TEnd::Stop},        {"another document", TEnd::OtherDocument},
            {"Remove", TEnd::RemoveRow}, {"Clear List", TEnd::ClearList},
            {"a run", TEnd::Run},        {"closing", TEnd::Close},
            {"a signal", TEnd::Signal}};
        const QColor blue(0, 90, 200);
        for (const auto& [name, end] : ends) {
            TWindowFixture f;
            QVERIFY(QFile::copy(QString::fromLocal8Bit(qgetenv("FOLIO_SOURCE_DIR")) + "/samples/docs/letter.pdf",
                                f.qpath("letter.pdf")));
            f.addFiles({f.qpath("letter.pdf"), f.makeTIFF(QStringLiteral("blue.tif"), 1, 200)});
            QCOMPARE(f.list.RowCount(), 2);
            const QString hang = f.qpath("hang.sh");
            {
                QFile script(hang);
                QVERIFY(script.open(QIODevice::WriteOnly));
                // The pid file appears whole: the test reads it as soon as
                // it exists.
                script.write(
                    "#!/bin/sh\necho $$ >\"$0.pid.part\" && mv \"$0.pid.part\" \"$0.pid\"\n"
                    "exec cat <&3 >/dev/null\n");
            }
            QVERIFY(QFile::setPermissions(hang, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
            folio::pdf::PDFUseWorkerProgramForTests(hang.toStdString());
            const std::unique_ptr<void, void (*)(void*)> realWorker(
                &f, [](void*) { folio::pdf::PDFUseWorkerProgramForTests({}); });

            QElapsedTimer since;
            since.start();
            qint64 last = since.elapsed(), longestGap = 0;
            QTimer tick;
            tick.setInterval(10);
            QObject::connect(&tick, &QTimer::timeout, [&] {
                longestGap = std::max(longestGap, since.elapsed() - last);
                last = since.elapsed();
            });
            tick.start();
            auto* grid = f.find<QTableView>("FileList");
            grid->selectRow(0);
            QVERIFY(f.window->previewLoading());
            QVERIFY(f.window->previewPanel()->blankReason().startsWith(QStringLiteral("Loading page 1 of letter.pdf")));
            // The moment: the worker runs, asked for the page.
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(hang + ".pid"), 20000);
            QFile pidFile(hang + ".pid");
            QVERIFY(pidFile.open(QIODevice::ReadOnly));
            const pid_t worker = pidFile.readAll().trimmed().toInt();
            QVERIFY(worker > 0 && ::kill(worker, 0) == 0);
            QVERIFY(f.find<QPushButton>("stopbtn")->isEnabled());

            const qint64 asked = since.elapsed();
            // Closing and a signal save the settings and take the window
            // down, answering nothing more: only their time counts.
            if (end == TEnd::Close || end == TEnd::Signal) tick.stop();
            switch (end) {
                case TEnd::Stop:
                    QTest::mouseClick(f.find<QPushButton>("stopbtn"), Qt::LeftButton);
                    QCOMPARE(f.window->previewPanel()->blankReason(), QStringLiteral("not shown: stopped"));
                    break;
                case TEnd::OtherDocument:
                    grid->selectRow(1);
                    QTRY_VERIFY_WITH_TIMEOUT(!f.window->previewLoading(), 1000);
                    QCOMPARE(PreviewCentre(f), blue);
                    break;
                case TEnd::RemoveRow:
                    f.window->removeSelectedRows();
                    QCOMPARE(f.list.RowCount(), 1);
                    break;
                case TEnd::ClearList:
                    f.window->clearListButton();
                    QCOMPARE(f.list.RowCount(), 0);
                    break;
                case TEnd::Run:
                    // The run's own pages come through a worker that answers.
                    folio::pdf::PDFUseWorkerProgramForTests({});
                    f.settings.Type("savein", f.path("out/"));
                    f.settings.Select("imageformat", "Extract One File to One Text File (Each Row to It's Own File)");
                    f.window->refreshSettings();
                    f.window->startprocess();
                    QVERIFY(f.window->isRunning());
                    break;
                case TEnd::Close:
                    f.ask.answer = [](const std::string&) { return true; };
                    f.window->close();
                    QVERIFY(!f.window->isVisible());
                    f.window.reset();
                    break;
                case TEnd::Signal:
                    f.window->endOnSignal();
                    QTRY_VERIFY_WITH_TIMEOUT(!f.window->isVisible(), 1000);
                    f.window.reset();
                    break;
            }
            QVERIFY2(!f.window || !f.window->previewLoading(), name);
            // The hung worker is ended, and the given-up load's end heard.
            QTRY_VERIFY_WITH_TIMEOUT(::kill(worker, 0) != 0, 1000);
            if (f.window) QTRY_VERIFY_WITH_TIMEOUT(!f.window->previewBusy(), 1000);
            const qint64 took = since.elapsed() - asked;
            QVERIFY2(took < 1000, qPrintable(QStringLiteral("%1: %2 ms").arg(QLatin1String(name)).arg(took)));
            tick.stop();
            QVERIFY2(longestGap < 200,
                     qPrintable(QStringLiteral("%1: events waited %2 ms").arg(QLatin1String(name)).arg(longestGap)));
            if (!f.window) continue;
            if (end == TEnd::Run) f.waitForRun();
            // Nothing of the given-up page was drawn, nor said; the panel
            // never says it is loading what nobody waits for any more.
            QVERIFY2(!f.window->statusLog().contains(QStringLiteral("letter.pdf cannot be shown")), name);
            const QString why = f.window->previewPanel()->blankReason();
            QVERIFY2(!f.window->previewPanel()->isEmpty() || (!why.isEmpty() && !why.startsWith("Loading")),
                     qPrintable(QLatin1String(name) + QStringLiteral(": ") + why));
            if (end == TEnd::Run) QCOMPARE(why, QStringLiteral("not shown: a run was started"));
            if (end == TEnd::Stop) {
                QVERIFY(f.window->previewPanel()->isEmpty());
                QCOMPARE(f.window->previewPanel()->blankReason(), QStringLiteral("not shown: stopped"));
            } else if (end == TEnd::ClearList) {
                QVERIFY(f.window->previewPanel()->isEmpty());
                continue;
            } else if (!f.window->previewPanel()->isEmpty()) {
                QCOMPARE(PreviewCentre(f), blue);
            }
            // With a worker that answers, the PDF's page shows.
            folio::pdf::PDFUseWorkerProgramForTests({});
            grid->clearSelection();
            grid->selectRow(0);
            f.waitForPreview();
            QVERIFY2(!f.window->previewPanel()->isEmpty(), name);
            QVERIFY(!f.find<QPushButton>("stopbtn")->isEnabled());
        }
    }

    // A run's notes on settings it does not use as given name them in the
    // log as the inspector shows them, wherever they stand in the line.
    void runNotesNameSettingsByTheirLabels() {
        TWindowFixture f;
        f.readyToRun(1);
        QVERIFY(f.settings.Select("imageformat", "Merge All Documents to a Single PDF File"));
        QVERIFY(f.settings.Select("colordepth", "8 Bits"));
        QVERIFY(f.settings.Select("papersize", "A5"));
        f.window->refreshSettings();
        f.run();
        QCOMPARE(f.firstLogLine(), QStringLiteral("All Done."));
        QVERIFY2(f.logHas("Color Depth '8 Bits' does nothing in this mode: the colour depth applies to the TIFF "
                          "modes only"),
                 qPrintable(f.window->statusLog()));
        QVERIFY2(f.logHas("Paper Size 'A5' does nothing: it applies with Resizing Method 'By Paper Size' only"),
                 qPrintable(f.window->statusLog()));
        QVERIFY(!f.window->statusLog().contains(QStringLiteral("colordepth")));
    }

    // The status log keeps its newest lines, not a long run's every line.
    void logKeepsItsLastLines() {
        TWindowFixture f;
        QStringList lines;
        for (int i = 0; i < TMainWindow::kLogLines + 500; ++i) lines << QStringLiteral("line %1").arg(i);
        f.window->addLogLines(lines);
        const QStringList log = f.window->statusLog().split('\n');
        QCOMPARE(log.size(), TMainWindow::kLogLines);
        QCOMPARE(log.front(), QStringLiteral("line %1").arg(TMainWindow::kLogLines + 499));
        QCOMPARE(log.back(), QStringLiteral("line 500"));
        f.window->addLog(QStringLiteral("newest"));
        QCOMPARE(f.window->statusLog().split('\n').size(), TMainWindow::kLogLines);
        QCOMPARE(f.firstLogLine(), QStringLiteral("newest"));
    }

    // "..." buttons in the selected row open their dialogs on one click;
    // percentages have a slider; selecting a paper size fills Width and
    // Height at once; profiles load with three filters and say so after
    // the inspector shows what they hold.
    void inspectorButtonsAndSliders() {
        TWindowFixture f;
        f.window->findChild<QDockWidget*>(QStringLiteral("LMDDockPanel4"))->raise();
        folio::app::TSettingsInspector* inspector = f.inspector();
        QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
        QVERIFY(!inspector->findChild<QToolButton*>(QStringLiteral("watermarkfileButton")));

        inspector->setCurrentItem(inspector->itemOf(QStringLiteral("watermarkfile")));
        auto* file = inspector->findChild<QToolButton*>(QStringLiteral("watermarkfileButton"));
        QVERIFY(file);
        QTRY_VERIFY(file->isVisible());
        f.ask.files.push_back({f.qpath("mark.png")});
        QTest::mouseClick(file, Qt::LeftButton);
        QCOMPARE(f.ask.dialogs.back(), QStringLiteral("Select a Watermark File"));
        QCOMPARE(QString::fromStdString(f.settings.Text("watermarkfile")), f.qpath("mark.png"));
        QCOMPARE(inspector->findChild<QLineEdit*>(QStringLiteral("watermarkfileText"))->text(), f.qpath("mark.png"));

        inspector->setCurrentItem(inspector->itemOf(QStringLiteral("textcolor")));
        auto* colour = inspector->findChild<QToolButton*>(QStringLiteral("textcolorButton"));
        QVERIFY(colour);
        QTRY_VERIFY(colour->isVisible());
        QTRY_VERIFY(!inspector->findChild<QToolButton*>(QStringLiteral("watermarkfileButton")));
        f.ask.colours.push_back(QColor(255, 0, 16));
        QTest::mouseClick(colour, Qt::LeftButton);
        QCOMPARE(f.ask.dialogs.back(), QStringLiteral("Font Color"));
        QCOMPARE(QString::fromStdString(f.settings.Text("textcolor")), QStringLiteral("#FF0010"));
        // The text field stays: a colour can be typed.
        auto* field = inspector->findChild<QLineEdit*>(QStringLiteral("textcolorText"));
        QCOMPARE(field->text(), QStringLiteral("#FF0010"));
        field->setText(QStringLiteral("#00AA00"));
        emit field->editingFinished();
        QCOMPARE(QString::fromStdString(f.settings.Text("textcolor")), QStringLiteral("#00AA00"));

        QTreeWidgetItem* quality = inspector->itemOf(QStringLiteral("jpegquality"));
        inspector->setCurrentItem(quality, 1);
        auto* slider = inspector->findChild<QSlider*>(QStringLiteral("jpegqualitySlider"));
        QVERIFY(slider);
        QCOMPARE(slider->minimum(), 10);
        QCOMPARE(slider->maximum(), 100);
        slider->setValue(40);
        QCOMPARE(inspector->itemWidget(quality, 1)->findChild<QSpinBox*>()->value(), 40);
        emit slider->sliderReleased();
        QCOMPARE(QString::fromStdString(f.settings.Text("jpegquality")), QStringLiteral("40"));
        QCOMPARE(quality->text(1), QStringLiteral("40%"));

        inspector->commit(QStringLiteral("resizingmethod"), QStringLiteral("By Paper Size"));
        inspector->commit(QStringLiteral("dotsperinch"), QStringLiteral("300"));
        QTreeWidgetItem* paper = inspector->itemOf(QStringLiteral("papersize"));
        inspector->setCurrentItem(paper, 1);
        auto* box = qobject_cast<QComboBox*>(inspector->itemWidget(paper, 1));
        QVERIFY(box);
        const int a4 = box->findText(QStringLiteral("A4"));
        box->setCurrentIndex(a4);
        emit box->activated(a4);
        QVERIFY(inspector->itemWidget(paper, 1));  // the editor is still open
        QCOMPARE(inspector->itemOf(QStringLiteral("maxwidth"))->text(1), QStringLiteral("2490"));
        QCOMPARE(inspector->itemOf(QStringLiteral("maxheight"))->text(1), QStringLiteral("3510"));

        // Profiles.
        f.settings.Type("copyrighttag", "from the profile");
        f.ask.files.push_back({f.qpath("p.qzs")});
        f.window->savesettingsprofile();
        f.settings.Type("copyrighttag", "before");
        f.window->refreshSettings();
        QString shownWhenSaid;
        f.ask.onMessage = [&](const std::string&) {
            shownWhenSaid = inspector->itemOf(QStringLiteral("copyrighttag"))->text(1);
        };
        f.ask.files.push_back({f.qpath("p.qzs")});
        f.window->loadsettingsprofile();
        QCOMPARE(f.ask.messages.back(), std::string("Profile Loaded from p.qzs"));
        QCOMPARE(shownWhenSaid, QStringLiteral("from the profile"));
        QCOMPARE(f.ask.filters.back(), QStringLiteral("Settings Profile File (*.qzs);;Old Style Settings Profile "
                                                      "File (*.xml);;All Settings Profile File (*.qzs *.xml)"));
        // The converter of old templates stays off and says why.
        auto* update = f.window->findChild<QAction*>(QStringLiteral("updatetemplate"));
        QVERIFY(update && !update->isEnabled());
        QVERIFY(!update->toolTip().isEmpty());
    }

    // The rows keep their 73.4 % / 26.6 % shares, and the columns theirs,
    // as the window grows and shrinks; what the bottom bar holds fits in
    // it; the password prompt shows its whole title and content.
    void windowKeepsItsShape() {
        TWindowFixture f;
        auto* upper = f.window->findChild<QDockWidget*>(QStringLiteral("LMDDockPanel1"));
        auto* lower = f.window->findChild<QDockWidget*>(QStringLiteral("LMDDockPanel5"));
        auto* preview = f.window->findChild<QDockWidget*>(QStringLiteral("LMDDockPanel2"));
        for (const QSize size : {QSize(1600, 1000), QSize(1200, 900), QSize(1600, 1000)}) {
            f.window->resize(size);
            QTRY_COMPARE(f.window->size(), size);
            QCoreApplication::processEvents();
            const double rows = double(preview->height()) / (preview->height() + lower->height());
            const double columns = double(upper->width()) / (upper->width() + preview->width());
            QVERIFY2(qAbs(rows - 0.734) < 0.015 && qAbs(columns - 0.764) < 0.015,
                     qPrintable(QStringLiteral("%1x%2: rows %3, columns %4 (%5 %6 %7 / %8 %9)")
                                    .arg(size.width())
                                    .arg(size.height())
                                    .arg(rows)
                                    .arg(columns)
                                    .arg(upper->height())
                                    .arg(preview->height())
                                    .arg(lower->height())
                                    .arg(preview->geometry().top())
                                    .arg(lower->geometry().top())));
        }
        QStatusBar* bar = f.window->statusBar();
        QVERIFY(bar->height() >= 19);
        QVERIFY(bar->height() >= bar->layout()->totalMinimumSize().height());
        QCOMPARE(bar->geometry().bottom(), f.window->rect().bottom());
        for (QWidget* w : bar->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            if (w->isVisible()) {
                QVERIFY2(bar->rect().contains(w->geometry()), qPrintable(w->objectName()));
            }
        }

        folio::app::TPasswordDialog prompt(
            QStringLiteral("a rather long document name.pdf is encrypted. Please Enter the Unlock Password below"),
            f.window.get());
        prompt.show();
        QVERIFY(QTest::qWaitForWindowExposed(&prompt));
        QFont bold = prompt.font();
        bold.setBold(true);
        QVERIFY(prompt.width() >= QFontMetrics(bold).horizontalAdvance(prompt.windowTitle()) + 120);
        for (QWidget* w : prompt.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            QVERIFY2(prompt.rect().contains(w->geometry()), qPrintable(w->objectName()));
        }
        QVERIFY(prompt.height() >= prompt.sizeHint().height());
    }

    // Three pictures for people to look at, kept where FOLIO_SHOT_DIR says
    // (its ctest entry runs on an X screen): the window during a run, the
    // inspector with the watermark row selected, and a run waiting on a
    // dialog.
    void screenshots() {
        const QString out = qEnvironmentVariable("FOLIO_SHOT_DIR");
        if (out.isEmpty()) QSKIP("FOLIO_SHOT_DIR names no folder for the pictures");
        QVERIFY(QDir().mkpath(out));
        TWindowFixture f;
        QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
        const auto shoot = [&](const QString& name) {
            QCoreApplication::processEvents();
            QPixmap shot = f.window->screen()->grabWindow(f.window->winId());
            if (shot.isNull()) shot = f.window->grab();
            QVERIFY(shot.save(out + '/' + name));
        };
        const QString tif = f.makeTIFF(QStringLiteral("pages.tif"), 3);
        f.addFiles({tif, tif, tif});
        f.settings.Type("savein", f.path("out/"));
        f.window->refreshSettings();
        QTimer::singleShot(0, f.window.get(), [&] { shoot(QStringLiteral("window-mid-run.png")); });
        f.run();
        f.window->findChild<QDockWidget*>(QStringLiteral("LMDDockPanel4"))->raise();
        folio::app::TSettingsInspector* inspector = f.inspector();
        inspector->setCurrentItem(inspector->itemOf(QStringLiteral("watermarkfile")));
        inspector->scrollToItem(inspector->currentItem());
        QTest::qWait(50);
        shoot(QStringLiteral("inspector-watermark-row.png"));
        // A run waiting on the about box: the status bar says so.
        f.window->findChild<QDockWidget*>(QStringLiteral("LMDDockPanel1"))->raise();
        QTimer::singleShot(0, f.window.get(), [&] {
            QTimer::singleShot(300, f.window.get(), [&] {
                if (QWidget* dialog = QApplication::activeModalWidget()) {
                    QPixmap shot = f.window->screen()->grabWindow(0);
                    if (shot.isNull()) shot = f.window->grab();
                    QVERIFY(shot.save(out + QStringLiteral("/run-paused-dialog.png")));
                    dialog->close();
                }
            });
            f.menuAction("Help", "About")->trigger();
        });
        f.run();
    }

    void updateCheckVersionTable_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        const QString newer = QStringLiteral("There is a newer version v3.90 available for download");
        const QString same = QStringLiteral("You are Up To Date");
        const QString unable = QStringLiteral("We are unable to determine the current version. Please try again later");
        for (const QString& locale : {QStringLiteral("en_US"), QStringLiteral("de_DE")}) {
            const QByteArray l = locale.toLatin1();
            QTest::newRow(l + " newer") << locale << QByteArray("3.90\n") << int(TUpdateResult::Newer) << newer;
            QTest::newRow(l + " same") << locale << QByteArray("3.84") << int(TUpdateResult::UpToDate) << same;
            QTest::newRow(l + " older") << locale << QByteArray("3.5") << int(TUpdateResult::UpToDate) << same;
            QTest::newRow(l + " text") << locale << QByteArray("abc") << int(TUpdateResult::Unknown) << unable;
            QTest::newRow(l + " empty") << locale << QByteArray("") << int(TUpdateResult::Unknown) << unable;
            QTest::newRow(l + " too long") << locale << QByteArray(5000, '9') << int(TUpdateResult::Unknown) << unable;
        }
    }

    // The check over verified TLS with the test's CA trusted through the
    // checker's API: the version table in an English and a German locale.
    void updateCheckVersionTable() {
        QFETCH(QString, locale);
        QFETCH(QByteArray, body);
        QFETCH(int, kind);
        QFETCH(QString, text);
        TTestTlsServer server;
        QVERIFY2(server.setUp(), qPrintable(server.error()));
        QVERIFY(server.listen());
        server.setResponse(TTestTlsServer::okResponse(body));
        QLocale::setDefault(QLocale(locale));
        const TUpdateResult r = check(server, true);
        QLocale::setDefault(QLocale::c());
        QCOMPARE(int(r.kind), kind);
        QCOMPARE(r.text(), text);
        QVERIFY(server.lastRequest().startsWith("GET /download/ver/folioscale.txt HTTP/1.1\r\n"));
        QVERIFY(server.lastRequest().contains("User-Agent: Folioscale/3.84\r\n"));
        if (r.kind == TUpdateResult::Newer) {
            folio::app::TUpdateNotice notice;
            notice.setVersion(r.text(), r.vernum(), folio::app::DownloadPageUrl(QUrl(server.baseUrl())));
            QCOMPARE(notice.noticeText(), text);
            QCOMPARE(notice.exeCaption(), QStringLiteral("EXE Installer v3.90 (64 Bit)"));
            QCOMPARE(notice.msiCaption(), QStringLiteral("MSI Installer v3.90 (64 Bit)"));
        }
        if (r.kind == TUpdateResult::Unknown) {
            QVERIFY(!r.reason.isEmpty());
        }
    }

    // Without the test CA the self-signed chain is refused, as are HTTP
    // error statuses: the version stays undetermined with a reason.
    void updateCheckRefusesUntrustedServer() {
        TTestTlsServer server;
        QVERIFY2(server.setUp(), qPrintable(server.error()));
        QVERIFY(server.listen());
        server.setResponse(TTestTlsServer::okResponse("9.99"));
        TUpdateResult r = check(server, false);
        QCOMPARE(int(r.kind), int(TUpdateResult::Unknown));
        QVERIFY(!r.reason.isEmpty());
        QVERIFY(server.lastRequest().isEmpty());

        server.setResponse("HTTP/1.1 404 Not Found\r\nConnection: close\r\nContent-Length: 4\r\n\r\n9.99");
        r = check(server, true);
        QCOMPARE(int(r.kind), int(TUpdateResult::Unknown));
        QVERIFY(!r.reason.isEmpty());

        // A redirect off https is not followed.
        server.setResponse(
            "HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:9/x\r\nConnection: close\r\nContent-Length: 0\r\n\r\n");
        r = check(server, true);
        QCOMPARE(int(r.kind), int(TUpdateResult::Unknown));
    }

    // Only https addresses are fetched, from the checker and from the
    // environment variable alike.
    void updateCheckRefusesPlainHttp() {
        TUpdateChecker checker;
        checker.setBaseUrl(QUrl(QStringLiteral("http://127.0.0.1:9")));
        TUpdateResult r = folio::app::CheckForUpdatesNow(checker);
        QCOMPARE(int(r.kind), int(TUpdateResult::Unknown));

        qputenv(folio::app::kUpdateUrlVariable, "http://127.0.0.1:9");
        QString why;
        QVERIFY(folio::app::UpdateBaseUrl(&why).isEmpty());
        QVERIFY(why.contains(QLatin1String("https")));
        qputenv(folio::app::kUpdateUrlVariable, "https://127.0.0.1:9/base");
        QCOMPARE(folio::app::UpdateBaseUrl(&why), QUrl(QStringLiteral("https://127.0.0.1:9/base")));
        qunsetenv(folio::app::kUpdateUrlVariable);
        QCOMPARE(folio::app::UpdateBaseUrl(&why).scheme(), QStringLiteral("https"));
    }
};

QTEST_MAIN(TestWindow)
#include "test_window.moc"
