/*
 * Sets up the listening HTTPS server, maps request paths to files and hands each accepted socket
 * to an HttpConnection. start() must succeed first, as it loads the certificate and key that
 * incomingConnection() gives to the sockets.
 */
#include "tools/quarv-devserver/devserver.h"

#include "tools/quarv-devserver/httpconnection.h"

#include <QFile>
#include <QFileInfo>
#include <QSslSocket>
#include <QUrl>

namespace {

// An unreadable file gives an empty array, from which the certificate or key comes out null, so
// start() reports it like unusable content.
QByteArray readWhole(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

DevServer::DevServer(const Options &options, QObject *parent)
    : QTcpServer(parent)
    , m_folder(QFileInfo(options.folder).canonicalFilePath())
    , m_certificateFile(options.certificateFile)
    , m_keyFile(options.keyFile)
    , m_setupService(options.reportsFile, options.installInfoText)
    , m_faults(options.faults)
{ }

bool DevServer::start(quint16 port, QString *error)
{
    m_certificate = QSslCertificate(readWhole(m_certificateFile), QSsl::Pem);
    m_key = QSslKey(readWhole(m_keyFile), QSsl::Rsa, QSsl::Pem);
    if (m_certificate.isNull() || m_key.isNull()) {
        *error = QStringLiteral("cannot read the server certificate %1 or its key %2")
                         .arg(m_certificateFile, m_keyFile);
        return false;
    }
    // canonicalFilePath() gives an empty string for a path that does not exist.
    if (m_folder.isEmpty() || !QFileInfo(m_folder).isDir()) {
        *error = QStringLiteral("the published folder does not exist");
        return false;
    }
    if (!m_setupService.open(error))
        return false;
    if (!listen(QHostAddress::LocalHost, port)) {
        *error = QStringLiteral("cannot listen on 127.0.0.1:%1: %2").arg(port).arg(errorString());
        return false;
    }
    return true;
}

QString DevServer::origin() const
{
    // Uses the port really bound, which matters when start() was given 0.
    return QStringLiteral("https://127.0.0.1:%1").arg(serverPort());
}

// Only names below the folder are served: "..", a "\" (a separator to
// Windows) and links that lead out are refused.
QString DevServer::localFile(const QByteArray &path) const
{
    // Decoded before the checks, so "%2e%2e" is recognised as "..".
    const QString decoded = QUrl::fromPercentEncoding(path);
    if (!decoded.startsWith(QLatin1Char('/')) || decoded.contains(QLatin1Char('\\'))
        || decoded.contains(QChar(0)))
        return QString();
    const QStringList parts = decoded.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.contains(QStringLiteral("..")))
        return QString();
    const QFileInfo info(m_folder + QLatin1Char('/') + parts.join(QLatin1Char('/')));
    const QString canonical = info.canonicalFilePath();
    // The added slash keeps a sibling out: for /srv/pub, a link to /srv/pub-old/a does not match.
    if (!info.isFile() || !canonical.startsWith(m_folder + QLatin1Char('/')))
        return QString();
    return canonical;
}

void DevServer::incomingConnection(qintptr socketDescriptor)
{
    auto *socket = new QSslSocket;
    if (!socket->setSocketDescriptor(socketDescriptor)) {
        delete socket;
        return;
    }
    socket->setLocalCertificate(m_certificate);
    socket->setPrivateKey(m_key);
    // Takes over the socket and connects its signals before the handshake starts.
    new HttpConnection(socket, this);
    socket->startServerEncryption();
}
