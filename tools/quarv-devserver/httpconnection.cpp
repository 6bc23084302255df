#include "tools/quarv-devserver/httpconnection.h"

#include "tools/quarv-devserver/byterange.h"
#include "tools/quarv-devserver/devserver.h"
#include "tools/quarv-devserver/requestparser.h"

#include <QDateTime>
#include <QFileInfo>
#include <QLocale>
#include <QSslSocket>
#include <QUrl>

#include <cstdio>

namespace {

constexpr qint64 ChunkSize = 64 * 1024;
// At 256 KiB waiting, pump stops reading. One more chunk may be added just below that, so less
// than 320 KiB of body is queued.
constexpr qint64 MaxPending = 4 * ChunkSize;

const QByteArray SetupEndpoint = "/system/api/json/setup";

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 413: return "Payload Too Large";
    case 416: return "Range Not Satisfiable";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    // Injected statuses can be any from 100 to 599, so those not listed need some phrase too.
    default: return "Status";
    }
}

bool hasNoBody(int status)
{
    return status == 204 || status == 304 || status < 200;
}

QByteArray httpDate(const QDateTime &time)
{
    // The C locale keeps day and month names English on any system, and the conversion to UTC
    // makes the literal GMT true.
    return QLocale::c()
            .toString(time.toUTC(), QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'"))
            .toLatin1();
}

QByteArray contentType(const QString &path)
{
    if (path.endsWith(QLatin1String(".json"), Qt::CaseInsensitive))
        return "application/json";
    if (path.endsWith(QLatin1String(".zip"), Qt::CaseInsensitive))
        return "application/zip";
    return "application/octet-stream";
}

// A range request names its range, so a resumed download shows in the log.
void logRequest(const HttpRequest &request, int status)
{
    const QByteArray range = request.headers.value("range");
    // The joined range text is a temporary that lives until fprintf returns, so its constData()
    // can be passed.
    std::fprintf(stderr, "quarv-devserver: %s %s %d%s\n", request.method.constData(),
                 request.target.constData(), status,
                 range.isEmpty() ? "" : (" (Range: " + range + ')').constData());
}

} // namespace

HttpConnection::HttpConnection(QSslSocket *socket, DevServer *server)
    : QObject(server)
    , m_socket(socket)
    , m_server(server)
    , m_trickle(new QTimer(this))
{
    m_trickle->setSingleShot(true);
    connect(m_trickle, &QTimer::timeout, this, &HttpConnection::pump);
    socket->setParent(this);
    connect(socket, &QSslSocket::readyRead, this, &HttpConnection::readRequests);
    connect(socket, &QSslSocket::bytesWritten, this, &HttpConnection::pump);
    connect(socket, &QSslSocket::encryptedBytesWritten, this, &HttpConnection::pump);
    connect(socket, &QSslSocket::disconnected, this, &QObject::deleteLater);
}

// Called for new data and again by finishResponse, since no further readyRead comes for a request
// already in m_buffer.
void HttpConnection::readRequests()
{
    m_buffer += m_socket->readAll();
    // Requests sent ahead wait while a file streams; a client that sends
    // more than one request could hold is cut off.
    if (m_buffer.size() > MaxHeaderSize + MaxBodySize) {
        m_file.close();
        m_socket->abort();
        return;
    }
    HttpRequest request;
    // m_busy is tested on each turn, as handle() may return with a file still streaming.
    while (!m_busy && takeRequest(&request))
        handle(request);
}

// Takes the first complete request off the buffer; false while it is not
// complete yet (or after answering one that cannot be read).
bool HttpConnection::takeRequest(HttpRequest *request)
{
    const RequestParse parse = takeHttpRequest(&m_buffer, request);
    // fail() sends the answer, empties the buffer and closes the connection, so the caller's loop
    // has to stop.
    if (parse.outcome == RequestParse::Refused)
        fail(parse.status, parse.text);
    if (parse.outcome != RequestParse::Complete)
        return false;
    // Set anew for each request. The search also finds "close" within a list such as "keep-alive,
    // close".
    m_closeAfterResponse = request->version == "HTTP/1.0"
            || request->headers.value("connection").toLower().contains("close");
    return true;
}

void HttpConnection::handle(const HttpRequest &request)
{
    const QByteArray path = request.path();
    // Faults name paths as files are named, percent escapes resolved.
    const QList<FaultPlan::Fault> faults =
            m_server->faults().faultsForNextRequest(QUrl::fromPercentEncoding(path));
    for (const FaultPlan::Fault &fault : faults) {
        // The first Status fault decides the answer. The other kinds act only in serveFile and
        // have no effect on the setup endpoint.
        if (fault.kind != FaultPlan::Status)
            continue;
        // The cast loses nothing, because FaultPlan::add admits only 100 to 599 for this kind.
        HttpResponse response { int(fault.value), {}, {} };
        // A redirection says where to, so a client that follows it could.
        if (fault.value >= 300 && fault.value < 400)
            response.headers.insert("Location", m_server->origin().toLatin1() + request.target);
        if (!hasNoBody(response.status))
            response.body = "Injected status " + QByteArray::number(fault.value) + ".\n";
        sendComplete(request, response);
        return;
    }

    if (path == SetupEndpoint) {
        if (request.method != "POST")
            sendComplete(request, { 405, { { "Allow", "POST" } }, "Reports are POSTed.\n" });
        else
            sendComplete(request, m_server->setupService().answer(request));
        return;
    }
    if (request.method != "GET" && request.method != "HEAD") {
        sendComplete(request, { 405, { { "Allow", "GET, HEAD" } }, "Files are read with GET.\n" });
        return;
    }
    serveFile(request, faults);
}

void HttpConnection::serveFile(const HttpRequest &request, const QList<FaultPlan::Fault> &faults)
{
    const QString path = m_server->localFile(request.path());
    m_file.setFileName(path);
    if (path.isEmpty() || !m_file.open(QIODevice::ReadOnly)) {
        sendComplete(request, { 404, {}, "Not found.\n" });
        return;
    }
    const QFileInfo info(path);
    qint64 size = m_file.size();
    m_stallAt = -1;
    m_dropAt = -1;
    m_trickleMs = 0;
    m_rate = 0;
    for (const FaultPlan::Fault &fault : faults) {
        if (fault.kind == FaultPlan::Truncate)
            size = qMin(size, fault.value);
        else if (fault.kind == FaultPlan::Stall)
            m_stallAt = fault.value;
        else if (fault.kind == FaultPlan::Drop)
            m_dropAt = fault.value;
        else if (fault.kind == FaultPlan::Trickle)
            m_trickleMs = int(fault.value);
        else if (fault.kind == FaultPlan::Rate)
            m_rate = qMax<qint64>(1, fault.value);
    }

    // Strong validators: any change of the file changes its size or time.
    const QDateTime modified = info.lastModified();
    const QByteArray etag = '"' + QByteArray::number(info.size(), 16) + '-'
            + QByteArray::number(modified.toMSecsSinceEpoch(), 16) + '"';
    const QByteArray lastModified = httpDate(modified);
    QMap<QByteArray, QByteArray> headers {
        { "Content-Type", contentType(path) },
        { "Accept-Ranges", "bytes" },
        { "ETag", etag },
        { "Last-Modified", lastModified },
    };

    ByteRange range = ByteRange::parse(QByteArray(), size);
    const QByteArray ifRange = request.headers.value("if-range");
    if (request.headers.contains("range") && (ifRange.isEmpty() || ifRange == etag
                                               || ifRange == lastModified)) {
        range = ByteRange::parse(request.headers.value("range"), size);
    }
    if (range.outcome == ByteRange::Unsatisfiable) {
        headers.insert("Content-Range", "bytes */" + QByteArray::number(size));
        m_file.close();
        sendComplete(request, { 416, headers, "The range lies beyond the file.\n" });
        return;
    }
    const int status = range.outcome == ByteRange::Part ? 206 : 200;
    if (status == 206) {
        headers.insert("Content-Range",
                       "bytes " + QByteArray::number(range.first) + '-'
                               + QByteArray::number(range.last) + '/' + QByteArray::number(size));
    }
    logRequest(request, status);
    m_busy = true;
    sendHead(status, headers, range.length());
    if (request.method == "HEAD" || !m_file.seek(range.first)) {
        finishResponse();
        return;
    }
    m_sent = 0;
    m_remaining = range.length();
    m_rateClock.start();
    pump();
}

void HttpConnection::sendComplete(const HttpRequest &request, const HttpResponse &response)
{
    logRequest(request, response.status);
    m_busy = true;
    sendHead(response.status, response.headers, response.body.size());
    if (request.method != "HEAD")
        m_socket->write(response.body);
    // The response is over once it is queued; the socket sends the bytes later by itself.
    finishResponse();
}

void HttpConnection::sendHead(int status, const QMap<QByteArray, QByteArray> &headers,
                              qint64 length)
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
    for (auto header = headers.cbegin(); header != headers.cend(); ++header)
        head += header.key() + ": " + header.value() + "\r\n";
    // Statuses without a body carry no length either.
    if (!hasNoBody(status))
        head += "Content-Length: " + QByteArray::number(length) + "\r\n";
    if (m_closeAfterResponse)
        head += "Connection: close\r\n";
    m_socket->write(head + "\r\n");
}

// Sends the next chunks of the file while little is waiting to go out.
void HttpConnection::pump()
{
    while (m_file.isOpen() && m_remaining > 0
           && m_socket->bytesToWrite() + m_socket->encryptedBytesToWrite() < MaxPending) {
        if (m_sent == m_stallAt)
            return; // stalled: the connection stays, nothing more comes
        if (m_sent == m_dropAt) {
            // Closed, not reset: a reset makes the client's system throw away
            // bytes it has not read yet, and the client would never see the
            // part of the body that came before the cut.
            std::fprintf(stderr, "quarv-devserver: dropping the connection after %lld bytes\n",
                         static_cast<long long>(m_sent));
            m_file.close();
            m_closeAfterResponse = true;
            m_socket->disconnectFromHost();
            return;
        }
        if (m_trickle->isActive())
            return;
        qint64 chunk = qMin(m_trickleMs > 0 ? qint64(1) : ChunkSize, m_remaining);
        for (const qint64 limit : { m_stallAt, m_dropAt }) {
            if (limit > m_sent)
                chunk = qMin(chunk, limit - m_sent);
        }
        if (m_rate > 0) {
            // What the line would have carried by now, and a twentieth of a
            // second more, so that the bytes go in pieces of that size.
            const qint64 due = m_rate * m_rateClock.elapsed() / 1000 + m_rate / 20 + 1;
            if (due <= m_sent) {
                m_trickle->start(int(qMax<qint64>(1, (m_sent - due + 1) * 1000 / m_rate)));
                return;
            }
            chunk = qMin(chunk, due - m_sent);
        }
        const QByteArray data = m_file.read(chunk);
        if (data.size() != chunk) {
            // The file shrank under us: the length sent no longer holds.
            m_file.close();
            m_socket->abort();
            return;
        }
        m_socket->write(data);
        m_sent += chunk;
        m_remaining -= chunk;
        if (m_remaining == 0)
            finishResponse();
        else if (m_trickleMs > 0)
            m_trickle->start(m_trickleMs);
    }
}

void HttpConnection::finishResponse()
{
    m_file.close();
    m_remaining = 0;
    m_busy = false;
    if (m_closeAfterResponse) {
        // disconnectFromHost() lets queued bytes go out first, so the end of the response is not
        // lost.
        m_socket->disconnectFromHost();
        return;
    }
    // Must come after m_busy is cleared, or no waiting request would be taken.
    readRequests();
}

void HttpConnection::fail(int status, const QByteArray &text)
{
    // After an unreadable request it is unknown where the next one begins, so the rest is thrown
    // away and the connection ends.
    m_buffer.clear();
    m_closeAfterResponse = true;
    HttpRequest request;
    // The dashes fill the log line; as the method is not HEAD, sendComplete also sends the text.
    request.method = "-";
    request.target = "-";
    sendComplete(request, { status, {}, text });
}
