#include "tests/support/httpsserver.h"

#include <QFile>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QTimer>

namespace {

QByteArray readWhole(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 401:
        return "Unauthorized";
    case 206:
        return "Partial Content";
    case 404:
        return "Not Found";
    case 416:
        return "Range Not Satisfiable";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

} // namespace

HttpsServer::HttpsServer(const QString &certificateFile, const QString &keyFile, QObject *parent)
    : QTcpServer(parent)
    , m_certificate(readWhole(certificateFile))
    , m_key(readWhole(keyFile))
    , m_handler([](const Request &) {
        return Response { 404, {}, {} };
    })
{ }

bool HttpsServer::start()
{
    return listen(QHostAddress::LocalHost, 0);
}

QString HttpsServer::origin() const
{
    return QStringLiteral("https://localhost:%1").arg(serverPort());
}

void HttpsServer::setHandler(Handler handler)
{
    m_handler = std::move(handler);
}

QList<HttpsServer::Request> HttpsServer::requests() const
{
    return m_requests;
}

qint64 HttpsServer::bodyBytesSent(const QByteArray &path) const
{
    return m_bodyBytesSent.value(path);
}

HttpsServer::Response HttpsServer::fileResponse(const Request &request, const QByteArray &content,
                                                const QByteArray &etag)
{
    Response whole { 200, content, { { "ETag", etag }, { "Accept-Ranges", "bytes" } } };
    const QByteArray range = request.headers.value("range");
    const QByteArray ifRange = request.headers.value("if-range");
    if (!range.startsWith("bytes=") || !range.endsWith('-')
        || (!ifRange.isEmpty() && ifRange != etag))
        return whole;
    bool ok = false;
    const int first = range.mid(6, range.size() - 7).toInt(&ok);
    if (!ok || first < 0)
        return whole;
    const QByteArray total = QByteArray::number(content.size());
    if (first >= content.size())
        return { 416, {}, { { "Content-Range", "bytes */" + total } } };
    Response rest = whole;
    rest.status = 206;
    rest.body = content.mid(first);
    rest.headers.insert("Content-Range",
                        "bytes " + QByteArray::number(first) + '-'
                                + QByteArray::number(content.size() - 1) + '/' + total);
    return rest;
}

void HttpsServer::incomingConnection(qintptr socketDescriptor)
{
    auto *socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(socketDescriptor)) {
        delete socket;
        return;
    }
    socket->setLocalCertificate(QSslCertificate(m_certificate, QSsl::Pem));
    socket->setPrivateKey(QSslKey(m_key, QSsl::Rsa, QSsl::Pem));
    connect(socket, &QSslSocket::readyRead, this, [this, socket] { readRequest(socket); });
    connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
    socket->startServerEncryption();
}

void HttpsServer::readRequest(QSslSocket *socket)
{
    QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
    socket->setProperty("buffer", buffer);
    const int headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return;

    Request request;
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
    request.method = requestLine.value(0);
    request.path = requestLine.value(1);
    for (int i = 1; i < lines.size(); ++i) {
        const int colon = lines[i].indexOf(':');
        if (colon > 0)
            request.headers.insert(lines[i].left(colon).trimmed().toLower(),
                                   lines[i].mid(colon + 1).trimmed());
    }
    const int length = request.headers.value("content-length").toInt();
    if (buffer.size() < headerEnd + 4 + length)
        return;
    request.body = buffer.mid(headerEnd + 4, length);
    socket->setProperty("buffer", QByteArray());
    m_requests.append(request);

    m_bodyBytesSent[request.path] += answer(socket, m_handler(request));
}

qint64 HttpsServer::answer(QSslSocket *socket, const Response &response)
{
    if (response.fault == Fault::Drop) {
        socket->disconnectFromHost();
        return 0;
    }
    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' '
            + reasonPhrase(response.status) + "\r\n";
    for (auto it = response.headers.cbegin(); it != response.headers.cend(); ++it)
        head += it.key() + ": " + it.value() + "\r\n";
    head += "Content-Length: " + QByteArray::number(response.body.size())
            + "\r\nConnection: close\r\n\r\n";
    socket->write(head);
    qint64 sent = 0;
    switch (response.fault) {
    case Fault::Stall:
        return socket->write(response.body.left(response.partBeforeFault));
    case Fault::TruncatedBody:
        sent = socket->write(response.body.left(response.body.size() / 2));
        break;
    case Fault::DropAfter:
        sent = socket->write(response.body.left(response.partBeforeFault));
        break;
    case Fault::SlowBody:
        sendInPieces(socket, response.body, qMax(1, (response.body.size() + 7) / 8),
                     response.pieceDelay);
        return response.body.size();
    default:
        sent = socket->write(response.body);
        break;
    }
    socket->disconnectFromHost();
    return sent;
}

// The first piece at once; the connection closes after the last.
void HttpsServer::sendInPieces(QSslSocket *socket, const QByteArray &body, int pieceSize,
                               int pieceDelay)
{
    socket->write(body.left(pieceSize));
    if (body.size() <= pieceSize) {
        socket->disconnectFromHost();
        return;
    }
    const QByteArray rest = body.mid(pieceSize);
    QTimer::singleShot(pieceDelay, socket, [socket, rest, pieceSize, pieceDelay] {
        sendInPieces(socket, rest, pieceSize, pieceDelay);
    });
}
