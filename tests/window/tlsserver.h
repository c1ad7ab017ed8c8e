// A one-answer HTTPS server on 127.0.0.1 for the update check's tests, with
// a certificate authority and a server certificate made by openssl at test
// time.
#pragma once

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslServer>
#include <QString>
#include <QTemporaryDir>

class TTestTlsServer : public QObject {
    Q_OBJECT
public:
    // Makes the certificates; false (with the reason in error()) when
    // openssl fails.
    bool setUp();
    QString error() const { return fError; }
    // Starts listening; the port is then known.
    bool listen();
    quint16 port() const { return fServer.serverPort(); }
    QString baseUrl() const { return QStringLiteral("https://127.0.0.1:%1").arg(port()); }
    QList<QSslCertificate> caCertificates() const { return {fCA}; }
    // The full HTTP response to each request.
    void setResponse(const QByteArray& response) { fResponse = response; }
    static QByteArray okResponse(const QByteArray& body);
    QByteArray lastRequest() const { return fLastRequest; }

private:
    bool runOpenssl(const QStringList& args);
    QTemporaryDir fDir;
    QSslServer fServer;
    QSslCertificate fCA;
    QByteArray fResponse;
    QByteArray fLastRequest;
    QString fError;
};
