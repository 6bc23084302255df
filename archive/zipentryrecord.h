#pragma once

#include <QByteArray>

// Where an entry lies in a ZIP archive and what its data is, as a header
// gives it: the central directory's, or (in a stream) the local header's
// with what the data turned out to be. The name's bytes are as stored.
struct ZipEntryRecord
{
    QByteArray rawName;
    quint16 flags = 0;
    quint16 method = 0;
    quint32 crc = 0;
    quint64 compressedSize = 0;
    quint64 uncompressedSize = 0;
    quint64 localHeaderOffset = 0;
};
