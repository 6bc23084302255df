#pragma once

#include "tools/quarv-devserver/httprequest.h"

#include <QByteArray>

// The most a request's head and body may take; a client that sends more
// than one request could hold is cut off.
constexpr int MaxHeaderSize = 64 * 1024;
// A "failed" report carries the whole log; nothing else sends a body.
constexpr qint64 MaxBodySize = 16 * 1024 * 1024;

// What taking a request off the front of a client's bytes gave.
struct RequestParse
{
    enum Outcome {
        Incomplete, // not all of it is there yet
        Complete, // *request holds it, and its bytes are gone from the buffer
        Refused, // it cannot be read: answer status with text and close
    };
    Outcome outcome = Incomplete;
    int status = 0;
    QByteArray text;
};

// Takes the first complete request (head, then a body of Content-Length
// bytes) off buffer.
RequestParse takeHttpRequest(QByteArray *buffer, HttpRequest *request);
