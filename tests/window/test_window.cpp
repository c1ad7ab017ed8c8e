// The main window off-screen: the update check against a local HTTPS
// server, and smoke runs of the window over real documents.
#include <QLocale>
#include <QSignalSpy>
#include <QtTest>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <memory>

#include "app/core/autosave/autosave.h"
#include "app/core/doclist.h"
#include "app/core/settingsstore.h"
#include "app/window/dialogs.h"
#include "app/window/inspector.h"
#include "app/window/mainwindow.h"
#include "app/window/previewpanel.h"
#include "app/window/productinfo.h"
#include "app/window/updatecheck.h"
#include "fakeask.h"
#include "image/engine/ieengine.h"
#include "image/layers/iedirozizview.h"
#include "tlsserver.h"

using folio::app::TMainWindow;
using folio::app::TUpdateChecker;
using folio::app::TUpdateResult;

// Runs a tool of the test's; the test fails when it does not succeed.
QByteArray Tool(const QString& program, const QStringList& args, const QString& dir) {
    QProcess p;
    p.setWorkingDirectory(dir);
    p.start(program, args);
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        qWarning("%s %s failed: %s", qPrintable(program), qPrintable(args.join(' ')),
                 p.readAllStandardError().constData());
        return QByteArray("FAILED");
    }
    return p.readAllStandardOutput();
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
    // A TIFF of pages (odd sizes, one colour each) made by ImageMagick and
    // joined by tiffcp.
    QString makeTIFF(const QString& name, int pages) {
        QStringList parts;
        for (int i = 0; i < pages; ++i) {
            const QString part = QStringLiteral("part%1.tif").arg(i);
            Tool(QStringLiteral("convert"),
                 {QStringLiteral("-size"), QStringLiteral("%1x%2").arg(37 + i).arg(23 + 2 * i),
                  QStringLiteral("xc:rgb(%1,90,200)").arg(40 * i), part},
                 dir.path());
            parts << part;
        }
        Tool(QStringLiteral("tiffcp"), parts + QStringList{name}, dir.path());
        return dir.path() + '/' + name;
    }
    void addFiles(const QStringList& files) {
        ask.files.push_back(files);
        window->loadfilesdialog();
    }
};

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
        QVERIFY(f.ask.messages.empty());
        QCOMPARE(f.firstLogLine(), QStringLiteral("All Done."));
        const QStringList written = QDir(f.qpath("out")).entryList({QStringLiteral("*.tif")}, QDir::Files);
        QCOMPARE(written.size(), 1);
        const QByteArray info = Tool(QStringLiteral("tiffinfo"), {f.qpath("out/") + written.front()}, f.dir.path());
        // tiffinfo also lists each page's EXIF directory; count the pages.
        QCOMPARE(info.count("Image Width:"), 3);
        QVERIFY(f.find<QPushButton>("startbtn")->isEnabled());
        QVERIFY(!f.find<QPushButton>("stopbtn")->isEnabled());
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
        f.window->startprocess();
        QCOMPARE(f.firstLogLine(), QStringLiteral("All Done."));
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
        QDir(f.dir.path()).mkpath(QStringLiteral("folder"));
        QVERIFY(QFile::copy(tif, f.qpath("folder/a.tif")));
        QVERIFY(QFile::copy(tif, f.qpath("folder/b.tif")));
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

    // While a run pumps events: Clear List does nothing, Stop ends the run
    // with "Stopping Process Now", and a close waits for the run's end
    // before the question is asked.
    void commandsDuringRun() {
        TWindowFixture f;
        const QString tif = f.makeTIFF(QStringLiteral("three.tif"), 3);
        f.addFiles({tif, tif});
        f.settings.Type("savein", f.path("out/"));
        f.window->refreshSettings();
        bool cleared = false;
        QTimer::singleShot(0, f.window.get(), [&] {
            f.window->clearListButton();
            f.window->clearListMenu();
            cleared = f.list.RowCount() == 2;
            f.find<QPushButton>("stopbtn")->click();
        });
        f.window->startprocess();
        QVERIFY(cleared);
        QVERIFY(f.window->statusLog().contains(QStringLiteral("Stopping Process Now")));
        QCOMPARE(f.firstLogLine(), QStringLiteral("All Done."));

        bool askedWhileRunning = false;
        f.ask.answer = [&](const std::string&) {
            askedWhileRunning = f.window->job().isprocessing;
            return true;
        };
        QTimer::singleShot(0, f.window.get(), [&] { f.window->close(); });
        f.window->startprocess();
        QVERIFY(f.window->isVisible());
        QVERIFY(f.ask.questions.empty());
        QTRY_VERIFY(!f.window->isVisible());
        QCOMPARE(f.ask.questions, std::vector<std::string>{"Do You Want to Exit?"});
        QVERIFY(!askedWhileRunning);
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
        QVERIFY(!f.window->previewPanel()->shownImage().isNull());

        counter->setCurrentIndex(4);
        const QImage rendered(f.qpath("work/renderpage.png"));
        QCOMPARE(rendered.size(), QSize(1275, 1650));
        Tool(QStringLiteral("pdftoppm"),
             {QStringLiteral("-r"), QStringLiteral("150"), QStringLiteral("-f"), QStringLiteral("5"),
              QStringLiteral("-l"), QStringLiteral("5"), QStringLiteral("-png"), QStringLiteral("-singlefile"),
              QStringLiteral("twelve.pdf"), QStringLiteral("oracle")},
             f.dir.path());
        QProcess compare;
        compare.setWorkingDirectory(f.dir.path());
        compare.start(QStringLiteral("compare"), {QStringLiteral("-metric"), QStringLiteral("AE"),
                                                  QStringLiteral("-fuzz"), QStringLiteral("5%"),
                                                  f.qpath("work/renderpage.png"), QStringLiteral("oracle.png"),
                                                  QStringLiteral("null:")});
        QVERIFY(compare.waitForFinished(60000));
        const double differing = QString::fromLatin1(compare.readAllStandardError()).trimmed().toDouble();
        QVERIFY2(differing < 0.001 * 1275 * 1650, qPrintable(QString::number(differing)));

        // The same document locked; its prompt cancelled, the row has no
        // count: one disabled entry and an empty preview.
        Tool(QStringLiteral("qpdf"),
             {QStringLiteral("--encrypt"), QStringLiteral("u"), QStringLiteral("o"), QStringLiteral("256"),
              QStringLiteral("--"), QStringLiteral("twelve.pdf"), QStringLiteral("locked.pdf")},
             f.dir.path());
        f.addFiles({f.qpath("locked.pdf")});
        QCOMPARE(f.list.RowCount(), 2);
        grid->selectRow(1);
        QVERIFY(f.window->previewPanel()->isEmpty());
        QVERIFY(f.window->previewPanel()->shownImage().isNull());
        QVERIFY(!QFile::exists(f.qpath("work/renderpage.png")));
        QCOMPARE(counter->count(), 1);
        QCOMPARE(counter->currentText(), QStringLiteral("1"));
        QVERIFY(!counter->isEnabled());
    }

    // A double click opens the preview window no wider than 70 % of the
    // main window's client width.
    void previewWindowWidth() {
        TWindowFixture f;
        Tool(QStringLiteral("convert"), {QStringLiteral("-size"), QStringLiteral("3000x40"), QStringLiteral("xc:blue"),
                                         QStringLiteral("wide.png")},
             f.dir.path());
        f.addFiles({f.qpath("wide.png")});
        f.window->resize(1000, 581);
        QCOMPARE(f.window->width(), 1000);
        f.find<QTableView>("FileList")->selectRow(0);
        QVERIFY(!f.find<QComboBox>("pagecounter")->isEnabled());
        f.window->previewpicDblClick();
        QVERIFY(f.window->previewWindow()->isVisible());
        QCOMPARE(f.window->previewWindow()->width(), 700);
        QCOMPARE(folio::app::TPreviewWindow::clientWidthFor(500, 1000), 500);
    }

    // The readers' fuzz seeds, previewed under their formats' extensions,
    // leave a live window that previews a good document afterwards.
    void previewHostileFiles() {
        TWindowFixture f;
        const QString seeds = qEnvironmentVariable("FOLIO_SOURCE_DIR") + QStringLiteral("/tests/fuzz/seeds/");
        const std::pair<const char*, const char*> readers[] = {
            {"fuzz_bmp", "bmp"},  {"fuzz_jp2", "jp2"},        {"fuzz_jpeg", "jpg"},
            {"fuzz_png", "png"},  {"fuzz_pdf", "pdf"},        {"fuzz_tiffreader", "tif"},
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
        QVERIFY(!f.window->previewPanel()->isEmpty());
        QCOMPARE(f.find<QComboBox>("pagecounter")->count(), 2);
    }

    void updateCheckVersionTable_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        const QString newer = QStringLiteral("There is a newer version v3.90 available for download");
        const QString same = QStringLiteral("You are Up To Date");
        const QString unable =
            QStringLiteral("We are unable to determine the current version. Please try again later");
        for (const QString& locale : {QStringLiteral("en_US"), QStringLiteral("de_DE")}) {
            const QByteArray l = locale.toLatin1();
            QTest::newRow(l + " newer") << locale << QByteArray("3.90\n") << int(TUpdateResult::Newer) << newer;
            QTest::newRow(l + " same") << locale << QByteArray("3.84") << int(TUpdateResult::UpToDate) << same;
            QTest::newRow(l + " older") << locale << QByteArray("3.5") << int(TUpdateResult::UpToDate) << same;
            QTest::newRow(l + " text") << locale << QByteArray("abc") << int(TUpdateResult::Unknown) << unable;
            QTest::newRow(l + " empty") << locale << QByteArray("") << int(TUpdateResult::Unknown) << unable;
            QTest::newRow(l + " too long")
                << locale << QByteArray(5000, '9') << int(TUpdateResult::Unknown) << unable;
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
