/*
 * Fetches one URL from a local HTTPS server twice, before and after its certificate authority is
 * named in the environment, and expects a failed handshake first and success afterwards.
 * trustExtraCaCertificates() has to be called again after each change of the variable.
 */
#include "core/trustedcertificates.h"
#include "tests/support/httpsserver.h"
#include "tests/support/testcertificate.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QtTest>

// A development build reaches a local HTTPS server whose authority it was
// told about, and still refuses one it was not: verification stays on.
class TestTrustedCertificates : public QObject
{
    Q_OBJECT

private slots:
    void extraAuthorityIsTrustedOnlyWhenConfigured();

private:
    QNetworkReply::NetworkError fetch(const QString &url);
};

// Uses a new access manager per call, so the second fetch cannot reuse a connection or TLS session
// of the first. The reply is deleted before the manager goes.
QNetworkReply::NetworkError TestTrustedCertificates::fetch(const QString &url)
{
    QNetworkAccessManager network;
    QNetworkReply *reply = network.get(QNetworkRequest(QUrl(url)));
    QSignalSpy finished(reply, &QNetworkReply::finished);
    finished.wait(20000);
    const QNetworkReply::NetworkError error = reply->error();
    delete reply;
    return error;
}

void TestTrustedCertificates::extraAuthorityIsTrustedOnlyWhenConfigured()
{
    QTemporaryDir folder;
    QString error;
    const TestCertificate certificate = TestCertificate::create(folder.path(), &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    HttpsServer server(certificate.certificateFile, certificate.keyFile);
    server.setHandler([](const HttpsServer::Request &) {
        return HttpsServer::Response { 200, "hello", {} };
    });
    QVERIFY(server.start());
    const QString url = server.origin() + QStringLiteral("/setup/package.json");

    qputenv("QUARV_EXTRA_CA_CERTS", "");
    trustExtraCaCertificates();
    // Refused during the handshake, before any HTTP request is sent.
    QCOMPARE(fetch(url), QNetworkReply::SslHandshakeFailedError);

    qputenv("QUARV_EXTRA_CA_CERTS", certificate.caCertificateFile.toLocal8Bit());
    trustExtraCaCertificates();
    QCOMPARE(fetch(url), QNetworkReply::NoError);
    // Shows that the good result came from this server and for this path.
    QCOMPARE(server.requests().last().path, QByteArray("/setup/package.json"));
}

QTEST_GUILESS_MAIN(TestTrustedCertificates)
#include "tst_trustedcertificates.moc"
