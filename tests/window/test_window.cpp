// The main window off-screen: the update check against a local HTTPS
// server, and smoke runs of the window over real documents.
#include <QLocale>
#include <QSignalSpy>
#include <QtTest>

#include "app/window/dialogs.h"
#include "app/window/productinfo.h"
#include "app/window/updatecheck.h"
#include "tlsserver.h"

using folio::app::TUpdateChecker;
using folio::app::TUpdateResult;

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
