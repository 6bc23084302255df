#pragma once

#include "tools/quarv-devserver/faultplan.h"
#include "tools/quarv-devserver/httprequest.h"

#include <QElapsedTimer>
#include <QFile>
#include <QObject>
#include <QTimer>

class DevServer;
class QSslSocket;

// One client connection of the development server: reads requests one after
// the other (keep-alive), answers the setup service's endpoint, and streams
// files from disk in chunks as the socket drains, so a large package never
// sits in memory. Body faults (stall, truncate, drop, trickle) act on file
// bodies.
class HttpConnection : public QObject
{
    Q_OBJECT

public:
    // Takes ownership of the socket; deletes itself when it disconnects.
    HttpConnection(QSslSocket *socket, DevServer *server);

private:
    void readRequests();
    bool takeRequest(HttpRequest *request);
    void handle(const HttpRequest &request);
    void serveFile(const HttpRequest &request, const QList<FaultPlan::Fault> &faults);
    void sendComplete(const HttpRequest &request, const HttpResponse &response);
    void sendHead(int status, const QMap<QByteArray, QByteArray> &headers, qint64 length);
    void pump();
    void finishResponse();
    void fail(int status, const QByteArray &text);

    QSslSocket *m_socket;
    DevServer *m_server;
    QByteArray m_buffer;
    bool m_busy = false; // a response is being sent
    bool m_closeAfterResponse = false;

    QFile m_file;
    qint64 m_remaining = 0; // body bytes still to send from m_file
    qint64 m_sent = 0; // body bytes sent so far
    qint64 m_stallAt = -1; // body bytes after which to stop sending
    qint64 m_dropAt = -1; // body bytes after which to cut the connection
    int m_trickleMs = 0; // milliseconds between single bytes; 0: no trickle
    QTimer *m_trickle; // until the next byte may go
    qint64 m_rate = 0; // bytes a second at most; 0: as fast as the socket takes them
    QElapsedTimer m_rateClock; // since the body began
};
