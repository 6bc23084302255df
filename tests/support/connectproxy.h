#pragma once

#include <QByteArray>
#include <QStringList>
#include <QTcpServer>

class QTcpSocket;

// An HTTP proxy on 127.0.0.1 for tests that only tunnels, as proxies do for
// https: "CONNECT host:port" opens a connection to host:port and relays the
// bytes both ways until either side closes. With credentials set, a CONNECT
// without their Basic "Proxy-Authorization" is answered 407 with a
// "Proxy-Authenticate" challenge and the connection is closed. A silent proxy
// accepts connections and never answers.
class ConnectProxy : public QTcpServer
{
    Q_OBJECT

public:
    explicit ConnectProxy(QObject *parent = nullptr);

    bool start(); // listens on 127.0.0.1, any free port
    QString url() const; // "http://127.0.0.1:PORT"

    void setCredentials(const QByteArray &user, const QByteArray &password);
    void setSilent(bool silent);

    // "host:port" of every tunnel opened so far.
    QStringList tunnels() const;
    // How many CONNECT requests were refused for want of the credentials.
    int refusals() const;
    // What each refused request offered, as "user:password"; empty where it
    // offered nothing (or something other than Basic).
    QByteArrayList refusedLogins() const;

protected:
    void incomingConnection(qintptr socketDescriptor) override;

private:
    void readRequest(QTcpSocket *client);
    void openTunnel(QTcpSocket *client, const QString &target, const QByteArray &early);
    static void relay(QTcpSocket *from, QTcpSocket *to);

    QByteArray m_expectedAuthorization; // empty: none asked
    bool m_silent = false;
    QStringList m_tunnels;
    QByteArrayList m_refusedLogins;
};
