/*
 * Cuts one request at a time off the front of a client's bytes. The buffer changes only once head
 * and body are both there; until then the caller adds bytes and calls again, and the head is
 * parsed afresh. A refusal leaves the buffer as it was.
 */
#include "tools/quarv-devserver/requestparser.h"

#include <QList>

namespace {

RequestParse refused(int status, const QByteArray &text)
{
    return { RequestParse::Refused, status, text };
}

} // namespace

RequestParse takeHttpRequest(QByteArray *buffer, HttpRequest *request)
{
    const int headerEnd = buffer->indexOf("\r\n\r\n");
    if (headerEnd < 0) {
        if (buffer->size() > MaxHeaderSize)
            return refused(431, "The request's header is too large.\n");
        return {};
    }
    const QList<QByteArray> lines = buffer->left(headerEnd).split('\n');
    const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
    if (requestLine.size() != 3)
        return refused(400, "The request line is not METHOD TARGET VERSION.\n");
    request->method = requestLine.at(0);
    request->target = requestLine.at(1);
    request->version = requestLine.at(2);
    request->headers.clear();
    for (int i = 1; i < lines.size(); ++i) {
        const int colon = lines.at(i).indexOf(':');
        if (colon > 0)
            request->headers.insert(lines.at(i).left(colon).trimmed().toLower(),
                                    lines.at(i).mid(colon + 1).trimmed());
    }
    // Otherwise a chunked body would count as empty and its bytes would be read as the next
    // request.
    if (request->headers.contains("transfer-encoding"))
        return refused(501, "Request bodies are read by Content-Length only.\n");
    bool lengthOk = true;
    const qint64 length = request->headers.value("content-length", "0").toLongLong(&lengthOk);
    if (!lengthOk || length < 0 || length > MaxBodySize)
        return refused(413, "The request's body is too large.\n");
    // The 4 covers the line ends that close the head: with headerEnd 40 and length 10, 54 bytes
    // are needed.
    if (buffer->size() < headerEnd + 4 + length)
        return {};
    request->body = buffer->mid(headerEnd + 4, int(length));
    buffer->remove(0, headerEnd + 4 + int(length));
    return { RequestParse::Complete, 0, {} };
}
