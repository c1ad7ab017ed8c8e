// The one network request of the program: the version text on the maker's
// web server, fetched over verified HTTPS and compared with our version.
#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;

namespace folio::app {

inline constexpr const char* kUnknownVersionMessage =
    "We are unable to determine the current version. Please try again later";
inline constexpr const char* kUpToDateMessage = "You are Up To Date";
inline constexpr const char* kVersionPath = "/download/ver/folioscale.txt";
// Replaces the web server's address (tests, mirrors); https only.
inline constexpr const char* kUpdateUrlVariable = "FOLIOSCALE_UPDATE_URL";
// The answer is a few bytes; anything longer is no version text.
inline constexpr qint64 kMaxVersionBytes = 1024;
inline constexpr int kUpdateTimeoutMs = 10000;

struct TUpdateResult {
    enum Kind { Newer, UpToDate, Unknown };
    Kind kind = Unknown;
    QString remote;  // the server's text, blanks and line breaks trimmed
    QString reason;  // why the version could not be determined
    // "v" + the server's text.
    QString vernum() const { return QStringLiteral("v") + remote; }
    // The notice, "You are Up To Date" or the unable message (without the
    // reason).
    QString text() const;
};

// Compares the server's answer with our version. Both are read with "." as
// the decimal separator whatever the user's locale; a text that does not
// read as a positive number leaves the version undetermined.
TUpdateResult JudgeVersion(const QString& current, const QByteArray& body);

// The server's base address: FOLIOSCALE_UPDATE_URL when set, else the
// maker's web site. An address that is not https is refused with a reason.
QUrl UpdateBaseUrl(QString* error);

// The installer button captions of the update notice.
QString InstallerCaption(const QString& kind, const QString& vernum);
// Where both installer buttons lead: the download page, never a program.
QUrl DownloadPageUrl(const QUrl& base);

class TUpdateChecker : public QObject {
    Q_OBJECT
public:
    explicit TUpdateChecker(QObject* parent = nullptr);
    ~TUpdateChecker() override;

    // The base address ("/download/ver/folioscale.txt" is appended); only
    // https addresses are fetched.
    void setBaseUrl(const QUrl& base) { fBase = base; }
    QUrl baseUrl() const { return fBase; }
    // Certificates trusted besides the system's store (a test's own CA).
    void addCaCertificates(const QList<QSslCertificate>& certificates) { fExtraCAs += certificates; }
    void setTimeout(int ms) { fTimeoutMs = ms; }

    // Starts the request; finished() follows exactly once.
    void start();
    bool busy() const { return !fReply.isNull(); }

signals:
    void finished(const folio::app::TUpdateResult& result);

private:
    void fail(const QString& reason);
    void onReadyRead();
    void onFinished();

    QNetworkAccessManager* fManager;
    QPointer<QNetworkReply> fReply;
    QUrl fBase;
    QList<QSslCertificate> fExtraCAs;
    QByteArray fBody;
    QString fFailure;
    int fTimeoutMs = kUpdateTimeoutMs;
};

// Runs one check to its end in a local event loop (the command line).
TUpdateResult CheckForUpdatesNow(TUpdateChecker& checker);

// "folioscale3 --check-for-updates": prints the notice or the message (and
// the reason on stderr); 0 when the version was determined, else 1. Needs
// no display.
int RunCheckForUpdatesCommand(int argc, char** argv);

}  // namespace folio::app
