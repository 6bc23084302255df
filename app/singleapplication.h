#pragma once

#include <QApplication>
#include <QSharedMemory>

class QTcpServer;
class QWidget;

// The application object of an installer that must run only once per user
// session. A one-byte shared-memory segment named by the key (qualified by
// the session, see platform/session.h) tells a starting process whether
// another instance holds it; the first instance also listens on
// 127.0.0.1:58300 for a text message, which brings its window forward.
class SingleApplication : public QApplication
{
    Q_OBJECT

public:
    // The segment is a member, so it is released before the application
    // object goes: a waiting installer sees the key free at once.
    SingleApplication(int &argc, char **argv, const QString &key);

    // Another instance held the key at the last check.
    bool isRunning() const;

    // Looks again; a process whose rival has gone takes the key over and
    // starts listening. Returns the new isRunning().
    bool recheckRunning();

    void setActivationWindow(QWidget *window, bool activateOnMessage);

    bool event(QEvent *e) override;

    static constexpr quint16 messagePort = 58300;
    // A client that sends nothing for this long is dropped.
    static constexpr int clientTimeoutMs = 1000;
    // Clients served at a time; a further one is closed at once.
    static constexpr int maxClients = 16;

signals:
    void fileOpenRequest(const QString &message);
    void messageAvailable(const QString &message);

public slots:
    void receiveMessage();
    void activateWindow();

private:
    bool attachToLiveSegment();
    bool createSegment();
    void startMessageServer();

    bool m_running = false;
    int m_clients = 0;
    const QString m_key;
    QSharedMemory m_sharedMemory;
    QTcpServer *m_server = nullptr;
    QWidget *m_activationWindow = nullptr;
};
