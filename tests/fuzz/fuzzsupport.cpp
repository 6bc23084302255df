/*
 * Gives the fuzz targets what they share: splitting an input into fields, files to work on,
 * silence from Qt and a way to fail. A target silences Qt and asks for the scratch folder once at
 * start, then writes each input there. Trouble with the folder or a file ends in
 * fuzzPromiseBroken() like a broken promise, so no run goes on without its input.
 */
#include "tests/fuzz/fuzzsupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

void fuzzPromiseBroken(const char *promise, const char *file, int line)
{
    std::fprintf(stderr, "%s:%d: promise broken: %s\n", file, line, promise);
    std::abort();
}

// Returns exactly count fields for a count of at least 1. With count 3, "a\n--\nb" gives "a", "b"
// and an empty field.
QList<QByteArray> fuzzFields(const QByteArray &input, int count)
{
    QList<QByteArray> fields;
    int start = 0;
    while (fields.size() < count - 1) {
        const int separator = input.indexOf("\n--\n", start);
        if (separator < 0)
            break;
        fields.append(input.mid(start, separator - start));
        start = separator + 4;
    }
    // The last field takes the rest, separators included: with count 2, "a\n--\nb\n--\nc" gives
    // "a" and "b\n--\nc".
    fields.append(input.mid(start));
    while (fields.size() < count)
        fields.append(QByteArray());
    return fields;
}

QString fuzzScratchFolder()
{
    // Made at the first call; later calls return the same path.
    static QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/quarv-fuzz-XXXXXX"));
    if (!folder.isValid())
        fuzzPromiseBroken("a scratch folder can be made", __FILE__, __LINE__);
    return folder.path();
}

void fuzzEmptyFolder(const QString &folder)
{
    // QDir::removeRecursively() does not follow links: it removes them.
    QDirIterator entries(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (entries.hasNext()) {
        const QString path = entries.next();
        const QFileInfo info(path);
        // isDir() is also true for a link to a folder, so the link has to be ruled out before
        // anything is removed recursively.
        if (info.isDir() && !info.isSymLink()) {
            // A folder made without write permission for its owner is root's
            // to remove anyway.
            QDir(path).removeRecursively();
        } else {
            QFile::remove(path);
        }
    }
}

void fuzzWriteFile(const QString &path, const QByteArray &data)
{
    // Unbuffered: one write call, without a buffer to set up for every input.
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)
        || file.write(data) != data.size())
        fuzzPromiseBroken("the input can be written to a file", __FILE__, __LINE__);
}

void fuzzQuietQt()
{
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) { });
}
