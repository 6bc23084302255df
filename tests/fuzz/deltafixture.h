#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

// The two releases that fuzz_delta's inputs start from: the base, installed
// as 1.0.0 before every input, and 1.1.0, which the seeds' deltas make from
// it (one file unchanged, one patched, one new, one gone, a folder and a
// link). fuzz_seeds writes the seeds with the same files.
inline QByteArray fuzzDeltaLibrary(char mark)
{
    QByteArray data;
    for (int i = 0; i < 2000; ++i)
        data += QByteArray::number(i * 7919 % 10007) + ' ';
    data[data.size() / 2] = mark;
    return data;
}

inline QMap<QString, QByteArray> fuzzDeltaBaseFiles()
{
    return { { QStringLiteral("Quarv.exe"), "base program" },
             { QStringLiteral("bin/library.dll"), fuzzDeltaLibrary('a') },
             { QStringLiteral("docs/gone.txt"), "only in 1.0.0" } };
}

inline QMap<QString, QByteArray> fuzzDeltaNewFiles()
{
    return { { QStringLiteral("Quarv.exe"), "base program" },
             { QStringLiteral("bin/library.dll"), fuzzDeltaLibrary('b') },
             { QStringLiteral("docs/new.txt"), "new in 1.1.0" } };
}
