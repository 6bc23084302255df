#pragma once

#include "archive/streamextraction.h"
#include "files/lockedfile.h"

#include <QFile>
#include <QRandomGenerator>

// Unpacks the archive file with a StreamExtraction, fed in pieces of random
// sizes (from one byte up, seeded, so a failure repeats), as a download
// would deliver it; the directory is read from the bytes fed where they
// were kept, as the engine reads it.
inline bool extractStreamed(const QString &archive, const QString &destination, quint32 seed,
                            QString *errorString, QList<ExtractedFile> *files = nullptr,
                            const ExtractProgress &progress = {})
{
    QFile file(archive);
    if (!file.open(QIODevice::ReadOnly)) {
        *errorString = file.errorString();
        return false;
    }
    const QByteArray bytes = file.readAll();
    QRandomGenerator random(seed);
    StreamExtraction extraction(destination);
    bool fed = true;
    for (int at = 0; fed && at < bytes.size();) {
        const int largest = random.bounded(2) ? 64 : 200000;
        const int size = qMin(bytes.size() - at, 1 + random.bounded(largest));
        fed = extraction.feed(bytes.constData() + at, size);
        at += size;
    }
    // As the engine does: from the bytes fed when their directory was kept,
    // else from the file.
    LockedFile whole(archive);
    const bool extracted = extraction.keptDirectory()
            ? extraction.finish(nullptr, progress, files)
            : whole.open(QIODevice::ReadOnly) && extraction.finish(&whole, progress, files);
    *errorString = extraction.errorString();
    return extracted && fed;
}
