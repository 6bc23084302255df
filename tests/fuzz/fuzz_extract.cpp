// Extraction of an archive into a scratch folder, links included, from the
// file and fed as a stream in pieces of random sizes. Promises: no crash;
// nothing is created outside the destinations (the folder around them holds
// nothing else afterwards), and no link made inside one leads out of it; a
// successful extraction leaves every entry of the archive in place; the
// stream accepts exactly what the file extraction accepts, and then leaves
// the same files, links and folders (unless it said it cannot follow the
// archive, which leaves the verdict to the file).
#include "tests/fuzz/fuzzsupport.h"

#include "archive/extractarchive.h"
#include "archive/streamextraction.h"
#include "archive/zipreader.h"
#include "files/lockedfile.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include <unistd.h>

namespace {

QString archivePath;
QString around; // the destination's parent, which must stay as it was
QString destination;
QString streamed; // where the stream extraction unpacks

bool inside(const QString &folder, const QString &path)
{
    return path == folder || path.startsWith(folder + QLatin1Char('/'));
}

// Where a link leads when its target is read from its real folder, as the
// system reads it; the target need not exist.
QString linkLeadsTo(const QFileInfo &link)
{
    char target[4096];
    const ssize_t length
            = readlink(QFile::encodeName(link.filePath()).constData(), target, sizeof target);
    FUZZ_CHECK(length > 0 && length < ssize_t(sizeof target));
    const QString text = QFile::decodeName(QByteArray(target, int(length)));
    if (text.startsWith(QLatin1Char('/')))
        return QDir::cleanPath(text);
    const QString folder = QFileInfo(link.absolutePath()).canonicalFilePath();
    return QDir::cleanPath(folder + QLatin1Char('/') + text);
}

void checkNothingLeadsOut(const QString &folder)
{
    const QStringList aroundEntries = QDir(around).entryList(QDir::AllEntries | QDir::Hidden
                                                             | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &name : aroundEntries)
        FUZZ_CHECK(name == QLatin1String("destination") || name == QLatin1String("streamed"));
    QDirIterator entries(folder,
                         QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                         QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        const QFileInfo entry(entries.next());
        FUZZ_CHECK(inside(folder, QFileInfo(entry.absolutePath()).canonicalFilePath()));
        if (entry.isSymLink())
            FUZZ_CHECK(inside(folder, linkLeadsTo(entry)));
    }
}

// Every path below folder with its kind, permissions and content or target.
QStringList describeTree(const QString &folder)
{
    QStringList lines;
    QDirIterator entries(folder,
                         QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                         QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        const QFileInfo entry(entries.next());
        QString line = QDir(folder).relativeFilePath(entry.filePath()) + QLatin1Char(' ')
                + QString::number(int(entry.permissions() & QFile::Permissions(0x0777)), 16);
        if (entry.isSymLink()) {
            line += QStringLiteral(" link ") + QDir(folder).relativeFilePath(linkLeadsTo(entry));
        } else if (entry.isDir()) {
            line += QStringLiteral(" folder");
        } else {
            QFile file(entry.filePath());
            FUZZ_CHECK(file.open(QIODevice::ReadOnly));
            line += QLatin1Char(' ')
                    + QString::fromLatin1(
                            QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256)
                                    .toHex());
        }
        lines.append(line);
    }
    lines.sort();
    return lines;
}

enum class Verdict { Accepted, Refused, LeftToTheFile };

// The archive fed in pieces of sizes drawn from the input itself, so that a
// finding replays the same way.
Verdict extractStreamed(const QByteArray &bytes, QList<ExtractedFile> *files)
{
    QRandomGenerator random(qHash(bytes));
    StreamExtraction extraction(streamed);
    for (int at = 0; at < bytes.size();) {
        const int largest = random.bounded(2) ? 16 : 4096;
        const int size = qMin(bytes.size() - at, 1 + int(random.bounded(largest)));
        if (!extraction.feed(bytes.constData() + at, size))
            break;
        at += size;
    }
    // As the engine does: from the bytes fed when their directory was kept.
    LockedFile file(archivePath);
    FUZZ_CHECK(file.open(QIODevice::ReadOnly));
    const bool extracted = extraction.finish(extraction.keptDirectory() ? nullptr : &file, {},
                                             files);
    FUZZ_CHECK(extracted || !extraction.errorString().isEmpty());
    if (extraction.needsTheFile()) {
        FUZZ_CHECK(!extracted);
        return Verdict::LeftToTheFile;
    }
    return extracted ? Verdict::Accepted : Verdict::Refused;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzzQuietQt();
    archivePath = fuzzScratchFolder() + QStringLiteral("/archive.zip");
    around = fuzzScratchFolder() + QStringLiteral("/around");
    QDir().mkpath(around);
    around = QFileInfo(around).canonicalFilePath();
    destination = around + QStringLiteral("/destination");
    streamed = around + QStringLiteral("/streamed");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzzEmptyFolder(around);
    const QByteArray bytes = fuzzBytes(data, size);
    fuzzWriteFile(archivePath, bytes);
    int announced = 0;
    QString error;
    QList<ExtractedFile> files;
    bool extracted = false;
    {
        LockedFile file(archivePath);
        FUZZ_CHECK(file.open(QIODevice::ReadOnly));
        extracted = extractArchive(
                &file, destination,
                [&](const ZipEntryInfo &, int index, int) { FUZZ_CHECK(index == ++announced); },
                &error, &files);
    }
    FUZZ_CHECK(extracted || !error.isEmpty());
    checkNothingLeadsOut(destination);
    if (extracted) {
        const QVector<ZipEntryInfo> entries = ZipReader(archivePath).entries();
        FUZZ_CHECK(announced == entries.size());
    }

    QList<ExtractedFile> streamedFiles;
    const Verdict verdict = extractStreamed(bytes, &streamedFiles);
    checkNothingLeadsOut(streamed);
    if (verdict != Verdict::LeftToTheFile)
        FUZZ_CHECK(extracted == (verdict == Verdict::Accepted));
    if (verdict == Verdict::Accepted) {
        FUZZ_CHECK(describeTree(streamed) == describeTree(destination));
        FUZZ_CHECK(streamedFiles.size() == files.size());
        for (int i = 0; i < files.size(); ++i) {
            FUZZ_CHECK(streamedFiles.at(i).path == files.at(i).path);
            FUZZ_CHECK(streamedFiles.at(i).size == files.at(i).size);
            FUZZ_CHECK(streamedFiles.at(i).sha512 == files.at(i).sha512);
        }
    }
    return 0;
}
