/*
 * Builds a throwaway TLS server out of three openssl runs and one connection handler. setUp() must
 * succeed before listen(), since it makes the key and certificate the server presents and connects
 * the handler that answers clients. A connection gathers its request, stores it in fLastRequest,
 * gets fResponse back and is closed. The generated files live in fDir, and a failed step of
 * setUp() leaves its reason in fError.
 */
#include "tlsserver.h"

#include <QFile>
#include <QSslConfiguration>
#include <QSslSocket>

#include "spawntool.h"

bool TTestTlsServer::runOpenssl(const QStringList& args) {
    // Starts as a failure, so a run that never sets it is reported too.
    int status = -1;
    const QByteArray said = SpawnTool(QStringLiteral("openssl"), args, fDir.path(), true, status);
    if (status != 0) {
        fError = QStringLiteral("openssl %1: %2").arg(args.join(' '), QString::fromLocal8Bit(said));
        return false;
    }
    return true;
}

bool TTestTlsServer::setUp() {
    const QString ec = QStringLiteral("ec");
    QFile ext(fDir.filePath(QStringLiteral("server.ext")));
    if (!ext.open(QIODevice::WriteOnly)) {
        fError = QStringLiteral("cannot write server.ext");
        return false;
    }
    ext.write("subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n");
    ext.close();
    // The order matters: the third run signs server.csr with the CA files from the first. -nodes
    // leaves the keys without a passphrase, so server.key can be read below with none given. The
    // || chain stops at the first failure, whose text stays in fError.
    if (!runOpenssl({"req", "-x509", "-newkey", ec, "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                     "ca.key", "-out", "ca.pem", "-days", "2", "-subj", "/CN=Folioscale Test CA", "-addext",
                     "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"}) ||
        !runOpenssl({"req", "-newkey", ec, "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                     "server.key", "-out", "server.csr", "-subj", "/CN=127.0.0.1"}) ||
        !runOpenssl({"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
                     "-out", "server.pem", "-days", "2", "-extfile", "server.ext"})) {
        return false;
    }
    const auto read = [this](const char* name) {
        QFile f(fDir.filePath(QLatin1String(name)));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    fCA = QSslCertificate(read("ca.pem"));
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificate(QSslCertificate(read("server.pem")));
    tls.setPrivateKey(QSslKey(read("server.key"), QSsl::Ec));
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    fServer.setSslConfiguration(tls);
    connect(&fServer, &QTcpServer::pendingConnectionAvailable, this, [this] {
        while (auto* socket = qobject_cast<QSslSocket*>(fServer.nextPendingConnection())) {
            auto* buffer = new QByteArray;
            connect(socket, &QSslSocket::readyRead, socket, [this, socket, buffer] {
                *buffer += socket->readAll();
                // A request may arrive in pieces, so the whole buffer is searched for the blank
                // line that ends the headers. A request body is not waited for.
                if (buffer->contains("\r\n\r\n")) {
                    fLastRequest = *buffer;
                    socket->write(fResponse);
                    socket->disconnectFromHost();
                }
            });
            // The buffer has to outlive the single reads, so it is freed here, when the connection
            // ends.
            connect(socket, &QSslSocket::disconnected, socket, [socket, buffer] {
                delete buffer;
                socket->deleteLater();
            });
        }
    });
    if (fCA.isNull()) {
        fError = QStringLiteral("the test CA did not read");
        return false;
    }
    return true;
}

// Port 0 lets the system pick a free port, which port() and baseUrl() report afterwards.
bool TTestTlsServer::listen() { return fServer.listen(QHostAddress::LocalHost, 0); }

QByteArray TTestTlsServer::okResponse(const QByteArray& body) {
    return "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\nContent-Length: " +
           QByteArray::number(body.size()) + "\r\n\r\n" + body;
}
