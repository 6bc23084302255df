#pragma once

#include <QByteArray>

// The part of a file of `size` bytes that a "Range" header asks for. Only a
// single "bytes=" range is served; anything else (several ranges, another
// unit, bad syntax) is ignored as HTTP allows, and the whole file is sent.
struct ByteRange
{
    enum Outcome { Whole, Part, Unsatisfiable };

    Outcome outcome = Whole;
    qint64 first = 0;
    qint64 last = -1; // inclusive

    qint64 length() const { return last - first + 1; }

    static ByteRange parse(const QByteArray &header, qint64 size);
};
