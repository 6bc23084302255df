#include "tests/support/connectproxy.h"

#include <QTcpSocket>

namespace {

// A request head larger than this is not an HTTP client of ours.
constexpr int maxHeadSize = 64 * 1024;

void answerAndClose(QTcpSocket *client, const QByteArray &head)
{
    client->write(head + "Content-Length: 0\r\nConnection: close\r\n\r\n");
    client->disconnectFromHost();
}

} // namespace

ConnectProxy::ConnectProxy(QObject *parent)
    : QTcpServer(parent)
{ }

bool ConnectProxy::start()
{
    return listen(QHostAddress::LocalHost, 0);
}

QString ConnectProxy::url() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(serverPort());
}

void ConnectProxy::setCredentials(const QByteArray &user, const QByteArray &password)
{
    m_expectedAuthorization = "Basic " + (user + ':' + password).toBase64();
}

void ConnectProxy::setSilent(bool silent)
{
    m_silent = silent;
}

QStringList ConnectProxy::tunnels() const
{
    return m_tunnels;
}

int ConnectProxy::refusals() const
{
    return m_refusedLogins.size();
}

QByteArrayList ConnectProxy::refusedLogins() const
{
    return m_refusedLogins;
}

void ConnectProxy::incomingConnection(qintptr socketDescriptor)
{
    auto *client = new QTcpSocket(this);
    client->setSocketDescriptor(socketDescriptor);
    connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
    if (m_silent)
        return;
    connect(client, &QTcpSocket::readyRead, this, [this, client] { readRequest(client); });
}

// Waits for the whole request head, then refuses, answers an error or tunnels.
void ConnectProxy::readRequest(QTcpSocket *client)
{
    QByteArray buffered = client->property("head").toByteArray() + client->readAll();
    const int end = buffered.indexOf("\r\n\r\n");
    if (end < 0) {
        if (buffered.size() > maxHeadSize)
            answerAndClose(client, "HTTP/1.1 400 Bad Request\r\n");
        else
            client->setProperty("head", buffered);
        return;
    }
    disconnect(client, &QTcpSocket::readyRead, this, nullptr);
    const QList<QByteArray> lines = buffered.left(end).split('\n');
    const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
    if (requestLine.size() != 3 || requestLine.at(0) != "CONNECT") {
        answerAndClose(client, "HTTP/1.1 405 Method Not Allowed\r\n");
        return;
    }
    QByteArray authorization;
    for (const QByteArray &line : lines.mid(1)) {
        const int colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().toLower() == "proxy-authorization")
            authorization = line.mid(colon + 1).trimmed();
    }
    if (!m_expectedAuthorization.isEmpty() && authorization != m_expectedAuthorization) {
        m_refusedLogins.append(authorization.startsWith("Basic ")
                                       ? QByteArray::fromBase64(authorization.mid(6))
                                       : QByteArray());
        answerAndClose(client,
                       "HTTP/1.1 407 Proxy Authentication Required\r\n"
                       "Proxy-Authenticate: Basic realm=\"test proxy\"\r\n");
        return;
    }
    openTunnel(client, QString::fromLatin1(requestLine.at(1)), buffered.mid(end + 4));
}

void ConnectProxy::openTunnel(QTcpSocket *client, const QString &target, const QByteArray &early)
{
    const int colon = target.lastIndexOf(QLatin1Char(':'));
    auto *server = new QTcpSocket(client);
    connect(server, &QTcpSocket::connected, this, [this, client, server, target, early] {
        m_tunnels.append(target);
        client->setProperty("tunnel", true);
        client->write("HTTP/1.1 200 Connection established\r\n\r\n");
        server->write(early);
        connect(client, &QTcpSocket::readyRead, server,
                [client, server] { relay(client, server); });
        connect(server, &QTcpSocket::readyRead, client,
                [client, server] { relay(server, client); });
        relay(client, server);
    });
    connect(server, &QTcpSocket::errorOccurred, client, [client] {
        if (!client->property("tunnel").toBool())
            answerAndClose(client, "HTTP/1.1 502 Bad Gateway\r\n");
    });
    // Either side closing ends the tunnel once what it sent has been passed on.
    connect(server, &QTcpSocket::disconnected, client, [client, server] {
        relay(server, client);
        client->disconnectFromHost();
    });
    connect(client, &QTcpSocket::disconnected, server, [client, server] {
        relay(client, server);
        server->disconnectFromHost();
    });
    server->connectToHost(target.left(colon), target.mid(colon + 1).toUShort());
}

void ConnectProxy::relay(QTcpSocket *from, QTcpSocket *to)
{
    const QByteArray data = from->readAll();
    if (!data.isEmpty() && to->state() == QAbstractSocket::ConnectedState)
        to->write(data);
}
