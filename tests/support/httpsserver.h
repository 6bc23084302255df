#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QTcpServer>

#include <functional>

class QSslSocket;

// A small HTTPS/1.1 server on 127.0.0.1 for tests: every request is parsed
// whole (headers and Content-Length body), handed to the handler, and
// answered with its response; the connection is then closed. A response may
// carry a fault, to test how clients cope with a server that misbehaves.
class HttpsServer : public QTcpServer
{
    Q_OBJECT

public:
    struct Request
    {
        QByteArray method;
        QByteArray path;
        QMap<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body;
    };
    enum class Fault {
        None,
        Drop, // close the connection without an answer
        Stall, // send the headers and partBeforeFault bytes, then nothing, keeping
               // the connection open
        TruncatedBody, // announce the whole body, send half of it and close
        SlowBody, // send the body in pieces, pieceDelay milliseconds apart
        DropAfter, // announce the whole body, send partBeforeFault bytes of it, close
    };
    struct Response
    {
        int status = 200;
        QByteArray body;
        QMap<QByteArray, QByteArray> headers;
        Fault fault = Fault::None;
        int pieceDelay = 0;
        int partBeforeFault = 0;
    };
    using Handler = std::function<Response(const Request &)>;

    HttpsServer(const QString &certificateFile, const QString &keyFile, QObject *parent = nullptr);

    bool start(); // listens on 127.0.0.1, any free port
    QString origin() const; // "https://localhost:PORT"
    void setHandler(Handler handler);
    QList<Request> requests() const; // every request answered so far
    qint64 bodyBytesSent(const QByteArray &path) const; // in all responses to path so far

    // The answer of a file server that honours "Range: bytes=N-" when
    // "If-Range" is absent or equals etag: 206 with the rest, 416 from
    // beyond the end; otherwise 200 with the whole content. It names etag
    // as the file's ETag.
    static Response fileResponse(const Request &request, const QByteArray &content,
                                 const QByteArray &etag);

protected:
    void incomingConnection(qintptr socketDescriptor) override;

private:
    void readRequest(QSslSocket *socket);
    // Gives the body bytes sent.
    qint64 answer(QSslSocket *socket, const Response &response);
    static void sendInPieces(QSslSocket *socket, const QByteArray &body, int pieceSize,
                             int pieceDelay);

    QByteArray m_certificate;
    QByteArray m_key;
    Handler m_handler;
    QList<Request> m_requests;
    QMap<QByteArray, qint64> m_bodyBytesSent;
};
