#include "app/singleapplication.h"

#include "platform/session.h"

#include <QFileOpenEvent>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QWidget>

SingleApplication::SingleApplication(int &argc, char **argv, const QString &key)
    : QApplication(argc, argv)
    , m_key(key)
{
    m_sharedMemory.setKey(QString::fromStdString(platform::sessionObjectName(m_key.toStdString())));
    if (attachToLiveSegment())
        m_running = true;
    else if (createSegment())
        startMessageServer();
}

bool SingleApplication::isRunning() const
{
    return m_running;
}

bool SingleApplication::recheckRunning()
{
    if (!m_running)
        return false;
    m_sharedMemory.detach();
    m_running = false;
    if (attachToLiveSegment()) {
        m_running = true;
        return true;
    }
    if (createSegment())
        startMessageServer();
    return false;
}

// On Windows the segment vanishes with its last holder. Elsewhere it outlives
// a crashed or killed installer and would block every later start, so a
// segment that this process turns out to hold alone is let go of (the last
// holder's detach removes it) and attached again: only a segment that some
// other live process still holds survives that.
bool SingleApplication::attachToLiveSegment()
{
    if (!m_sharedMemory.attach(QSharedMemory::ReadWrite))
        return false;
    m_sharedMemory.detach();
    return m_sharedMemory.attach(QSharedMemory::ReadWrite);
}

bool SingleApplication::createSegment()
{
    return m_sharedMemory.create(1, QSharedMemory::ReadWrite);
}

// Failing to listen (the port is taken) only costs the message channel.
void SingleApplication::startMessageServer()
{
    if (m_server)
        return;
    m_server = new QTcpServer(this);
    connect(m_server, &QTcpServer::newConnection, this, &SingleApplication::receiveMessage);
    m_server->listen(QHostAddress::LocalHost, messagePort);
}

void SingleApplication::setActivationWindow(QWidget *window, bool activateOnMessage)
{
    m_activationWindow = window;
    if (activateOnMessage)
        connect(this, &SingleApplication::messageAvailable, this,
                &SingleApplication::activateWindow, Qt::UniqueConnection);
    else
        disconnect(this, &SingleApplication::messageAvailable, this,
                   &SingleApplication::activateWindow);
}

void SingleApplication::receiveMessage()
{
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        // Nothing here waits on the window's thread: each client has its
        // second to send, all at once, and more than a few at a time are
        // turned away.
        if (m_clients >= maxClients) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        ++m_clients;
        connect(socket, &QObject::destroyed, this, [this] { --m_clients; });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        auto *silence = new QTimer(socket);
        silence->setSingleShot(true);
        connect(silence, &QTimer::timeout, socket, [socket] {
            socket->abort();
            socket->deleteLater();
        });
        silence->start(clientTimeoutMs);
        connect(socket, &QTcpSocket::readyRead, silence, [this, socket, silence] {
            silence->deleteLater();
            disconnect(socket, &QTcpSocket::readyRead, nullptr, nullptr);
            QByteArray data = socket->readAll();
            const int end = data.indexOf('\0');
            if (end >= 0)
                data.truncate(end);
            emit messageAvailable(QString::fromUtf8(data));
            socket->disconnectFromHost();
        });
    }
}

void SingleApplication::activateWindow()
{
    if (!m_activationWindow)
        return;
    m_activationWindow->setWindowState(m_activationWindow->windowState() & ~Qt::WindowMinimized);
    m_activationWindow->raise();
    m_activationWindow->activateWindow();
}

bool SingleApplication::event(QEvent *e)
{
    if (e->type() == QEvent::FileOpen) {
        emit fileOpenRequest(static_cast<QFileOpenEvent *>(e)->file());
        return true;
    }
    return QApplication::event(e);
}
