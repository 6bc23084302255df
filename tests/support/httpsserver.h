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
        Stall, // send the headers, then nothing, keeping the connection open
        TruncatedBody, // announce the whole body, send half of it and close
        SlowBody, // send the body in pieces, pieceDelay milliseconds apart
    };
    struct Response
    {
        int status = 200;
        QByteArray body;
        QMap<QByteArray, QByteArray> headers;
        Fault fault = Fault::None;
        int pieceDelay = 0;
    };
    using Handler = std::function<Response(const Request &)>;

    HttpsServer(const QString &certificateFile, const QString &keyFile, QObject *parent = nullptr);

    bool start(); // listens on 127.0.0.1, any free port
    QString origin() const; // "https://localhost:PORT"
    void setHandler(Handler handler);
    QList<Request> requests() const; // every request answered so far

protected:
    void incomingConnection(qintptr socketDescriptor) override;

private:
    void readRequest(QSslSocket *socket);
    void answer(QSslSocket *socket, const Response &response);
    static void sendInPieces(QSslSocket *socket, const QByteArray &body, int pieceSize,
                             int pieceDelay);

    QByteArray m_certificate;
    QByteArray m_key;
    Handler m_handler;
    QList<Request> m_requests;
};
