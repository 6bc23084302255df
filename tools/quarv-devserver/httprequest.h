#pragma once

#include <QByteArray>
#include <QMap>

// One HTTP/1.1 request as the development server received it.
struct HttpRequest
{
    QByteArray method;
    QByteArray target; // as sent: path, percent escapes and query
    QByteArray version;
    QMap<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;

    // The target without its query, percent escapes kept.
    QByteArray path() const
    {
        const int query = target.indexOf('?');
        return query < 0 ? target : target.left(query);
    }
};

// A complete answer that is not a file.
struct HttpResponse
{
    int status = 200;
    QMap<QByteArray, QByteArray> headers;
    QByteArray body;
};
