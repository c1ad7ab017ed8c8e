/*
 * Fetches a version text over HTTPS, judges it against the program's own version and reports a
 * TUpdateResult. A check goes from start through onReadyRead, which gathers the body, to
 * onFinished, which judges it or hands a reason to fail. fReply marks the request under way, and
 * fFailure carries a reason found during the transfer to onFinished, where it goes ahead of the
 * reply's general abort error. The command line runs the same checker in a local event loop.
 */
#include "app/window/updatecheck.h"

#include <cmath>
#include <cstdio>

#include <QCoreApplication>
#include <QEventLoop>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QTextStream>

#include "app/window/productinfo.h"

namespace folio::app {
namespace {

// A version text as a number: "." is the separator for everyone, so a
// German desktop reads "3.90" as the server means it.
double ReadVersion(const QString& text) {
    bool ok = false;
    const double v = QLocale::c().toDouble(text, &ok);
    // Zero stands for unreadable, which JudgeVersion relies on: the parser also accepts "inf", and
    // that must not pass as the newest version.
    return (ok && std::isfinite(v) && v > 0) ? v : 0.0;
}

}  // namespace

QString TUpdateResult::text() const {
    switch (kind) {
        case Newer:
            return QStringLiteral("There is a newer version v%1 available for download").arg(remote);
        case UpToDate:
            return QLatin1String(kUpToDateMessage);
        case Unknown:
            break;
    }
    return QLatin1String(kUnknownVersionMessage);
}

TUpdateResult JudgeVersion(const QString& current, const QByteArray& body) {
    TUpdateResult r;
    r.remote = QString::fromUtf8(body).trimmed();
    const double now = ReadVersion(current);
    const double latest = ReadVersion(r.remote);
    // The comparison is numeric: "3.90" equals "3.9", and a server text of "3.85" against 3.90
    // counts as up to date.
    if (now > 0 && latest > 0) {
        r.kind = latest > now ? TUpdateResult::Newer : TUpdateResult::UpToDate;
    } else {
        r.kind = TUpdateResult::Unknown;
        r.reason = QStringLiteral("The server's answer is not a version number.");
    }
    return r;
}

QUrl UpdateBaseUrl(QString* error) {
    const QByteArray env = qgetenv(kUpdateUrlVariable);
    const QUrl url = env.isEmpty() ? QUrl(QLatin1String(kWebSite)) : QUrl(QString::fromUtf8(env), QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty()) {
        if (error) {
            *error = QStringLiteral("%1 must be an https address.").arg(QLatin1String(kUpdateUrlVariable));
        }
        return {};
    }
    return url;
}

QString InstallerCaption(const QString& kind, const QString& vernum) {
    return QStringLiteral("%1 Installer %2 %3").arg(kind, vernum, QLatin1String(kBinType));
}

QUrl DownloadPageUrl(const QUrl& base) {
    QUrl page = base;
    QString path = page.path();
    // Trailing slashes go first so that the joined path has no doubled one: "/a//" becomes
    // "/a/download/", and an empty path "/download/".
    while (path.endsWith(QLatin1Char('/'))) {
        path.chop(1);
    }
    page.setPath(path + QStringLiteral("/download/"));
    return page;
}

TUpdateChecker::TUpdateChecker(QObject* parent) : QObject(parent), fManager(new QNetworkAccessManager(this)) {
    QString ignored;
    fBase = UpdateBaseUrl(&ignored);
}

TUpdateChecker::~TUpdateChecker() {
    if (fReply) {
        // Disconnected before the abort, because abort emits finished and onFinished would then
        // report from an object being destroyed.
        fReply->disconnect(this);
        fReply->abort();
    }
}

void TUpdateChecker::start() {
    // A second call during a request changes nothing; its caller gets the result of the one under
    // way.
    if (fReply) {
        return;
    }
    fBody.clear();
    fFailure.clear();
    if (!fBase.isValid() || fBase.scheme() != QLatin1String("https")) {
        QString why;
        UpdateBaseUrl(&why);
        // Queued so that finished comes after start has returned: CheckForUpdatesNow enters its
        // loop only then, and a quit before exec would be lost. The fallback text serves an
        // address given through setBaseUrl.
        QMetaObject::invokeMethod(
            this, [this, why] { fail(why.isEmpty() ? QStringLiteral("The update address is not https.") : why); },
            Qt::QueuedConnection);
        return;
    }
    QUrl url = fBase;
    QString path = url.path();
    while (path.endsWith(QLatin1Char('/'))) {
        path.chop(1);
    }
    url.setPath(path + QLatin1String(kVersionPath));

    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::UserAgentHeader,
                      QStringLiteral("%1/%2").arg(QLatin1String(kProductName), QLatin1String(kVersionText)));
    request.setRawHeader("Accept", "text/plain");
    // Redirects stay on https; the certificate of every hop is verified.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(5);
    // Also bounds the wait in CheckForUpdatesNow: a stalled transfer is aborted, and the abort
    // leads to finished.
    request.setTransferTimeout(fTimeoutMs);
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setProtocol(QSsl::TlsV1_2OrLater);
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    if (!fExtraCAs.isEmpty()) {
        tls.addCaCertificates(fExtraCAs);
    }
    request.setSslConfiguration(tls);

    fReply = fManager->get(request);
    connect(fReply, &QNetworkReply::redirected, this, [this](const QUrl& to) {
        if (to.scheme() != QLatin1String("https")) {
            // The reason is stored before abort, which can run onFinished and clear fReply before
            // it returns.
            fFailure = QStringLiteral("The server redirected to an address that is not https.");
            fReply->abort();
        }
    });
    connect(fReply, &QNetworkReply::readyRead, this, &TUpdateChecker::onReadyRead);
    connect(fReply, &QNetworkReply::finished, this, &TUpdateChecker::onFinished);
}

void TUpdateChecker::onReadyRead() {
    if (!fReply) {
        return;
    }
    // Room is what the limit leaves: with 1000 bytes held, 24 more are taken and 25 end the
    // request. A body of exactly 1024 bytes passes.
    const qint64 room = kMaxVersionBytes - fBody.size();
    if (fReply->bytesAvailable() > room) {
        fFailure = QStringLiteral("The server's answer is longer than a version text.");
        fReply->abort();
        return;
    }
    fBody += fReply->read(room);
}

void TUpdateChecker::onFinished() {
    QNetworkReply* reply = fReply;
    if (!reply) {
        return;
    }
    // Cleared before any result goes out, so busy is false in the receivers and they may start
    // another check. Deletion waits because the reply's own signal is still running.
    fReply.clear();
    reply->deleteLater();
    // What arrived after the last readyRead.
    while (fFailure.isEmpty() && reply->error() == QNetworkReply::NoError && reply->bytesAvailable() > 0) {
        const qint64 room = kMaxVersionBytes - fBody.size();
        if (reply->bytesAvailable() > room) {
            fFailure = QStringLiteral("The server's answer is longer than a version text.");
        } else {
            fBody += reply->read(room);
        }
    }
    if (!fFailure.isEmpty()) {
        fail(fFailure);
        return;
    }
    if (reply->error() != QNetworkReply::NoError) {
        fail(reply->errorString());
        return;
    }
    // Catches answers that are no network error yet not 200, such as 204; a missing status reads
    // as 0 and fails too.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status != 200) {
        fail(QStringLiteral("The server answered with HTTP status %1.").arg(status));
        return;
    }
    TUpdateResult r = JudgeVersion(QLatin1String(kVersionText), fBody);
    emit finished(r);
}

void TUpdateChecker::fail(const QString& reason) {
    TUpdateResult r;
    r.kind = TUpdateResult::Unknown;
    r.reason = reason;
    emit finished(r);
}

TUpdateResult CheckForUpdatesNow(TUpdateChecker& checker) {
    TUpdateResult result;
    QEventLoop loop;
    // Connected before start so that no result is missed; the handler writes to locals, so the
    // connection must not outlive this call.
    const auto c = QObject::connect(&checker, &TUpdateChecker::finished, &loop, [&](const TUpdateResult& r) {
        result = r;
        loop.quit();
    });
    checker.start();
    loop.exec();
    QObject::disconnect(c);
    return result;
}

int RunCheckForUpdatesCommand(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QLatin1String(kProductName));
    TUpdateChecker checker;
    const TUpdateResult r = CheckForUpdatesNow(checker);
    QTextStream out(stdout);
    out << r.text() << '\n';
    if (r.kind == TUpdateResult::Newer) {
        out << "Download: " << DownloadPageUrl(checker.baseUrl()).toString() << '\n';
    }
    // Flushed before the reason is written, so the message comes first where both streams share a
    // terminal.
    out.flush();
    if (r.kind == TUpdateResult::Unknown) {
        QTextStream err(stderr);
        err << r.reason << '\n';
        return 1;
    }
    return 0;
}

}  // namespace folio::app
