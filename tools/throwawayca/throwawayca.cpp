/*
 * Creates a test certificate authority and a server certificate signed by it, by running the
 * openssl command three times. The steps build on files in the given folder: the authority's key
 * and certificate, then the server's key and request, then the signing that joins them. The first
 * failure stops the chain and the caller gets a result with empty paths, though files already
 * written stay in the folder.
 */
#include "tools/throwawayca/throwawayca.h"

#include <QFile>
#include <QProcess>

namespace {

bool runOpenssl(const QStringList &arguments, QString *error)
{
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"), arguments);
    // waitForFinished() is also false when the program could not be started, not just after 60
    // seconds. The exit code has meaning only after a normal exit, so it is tested last.
    if (!openssl.waitForFinished(60000) || openssl.exitStatus() != QProcess::NormalExit
        || openssl.exitCode() != 0) {
        *error = QStringLiteral("openssl %1 failed: %2")
                         .arg(arguments.value(0),
                              QString::fromLocal8Bit(openssl.readAllStandardError()));
        return false;
    }
    return true;
}

} // namespace

ThrowawayCa ThrowawayCa::create(const QString &folder, QString *error)
{
    ThrowawayCa result;
    const QString ca = folder + QStringLiteral("/ca.pem");
    const QString caKey = folder + QStringLiteral("/ca-key.pem");
    const QString request = folder + QStringLiteral("/server.csr");
    const QString certificate = folder + QStringLiteral("/server.pem");
    const QString key = folder + QStringLiteral("/server-key.pem");
    const QString extensions = folder + QStringLiteral("/server.ext");

    QFile extensionFile(extensions);
    if (!extensionFile.open(QIODevice::WriteOnly)) {
        *error = extensionFile.errorString();
        return result;
    }
    // Clients match the host against these names, and an address needs an IP entry of its own, so
    // both ways to reach the local server are listed.
    extensionFile.write("subjectAltName=DNS:localhost,IP:127.0.0.1\n");
    // Closing flushes the text to disk before openssl reads the file.
    extensionFile.close();

    // "-nodes" leaves the keys unencrypted, so openssl does not stop to ask for a passphrase.
    if (!runOpenssl({ QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                      QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-days"),
                      QStringLiteral("2"), QStringLiteral("-subj"),
                      QStringLiteral("/CN=Quarv Test CA"), QStringLiteral("-keyout"), caKey,
                      QStringLiteral("-out"), ca },
                    error)
        || !runOpenssl({ QStringLiteral("req"), QStringLiteral("-newkey"),
                         QStringLiteral("rsa:2048"), QStringLiteral("-nodes"),
                         QStringLiteral("-subj"), QStringLiteral("/CN=localhost"),
                         QStringLiteral("-keyout"), key, QStringLiteral("-out"), request },
                       error)
        || !runOpenssl({ QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                         request, QStringLiteral("-CA"), ca, QStringLiteral("-CAkey"), caKey,
                         QStringLiteral("-CAcreateserial"), QStringLiteral("-days"),
                         QStringLiteral("2"), QStringLiteral("-extfile"), extensions,
                         QStringLiteral("-out"), certificate },
                       error))
        return result;

    // The paths are set together, only after all three runs succeeded.
    result.caCertificateFile = ca;
    result.certificateFile = certificate;
    result.keyFile = key;
    return result;
}
