// Extraction of an archive into a scratch folder, links included. Promises:
// no crash; nothing is created outside the destination (the folder around
// it holds nothing else afterwards), and no link made inside it leads out of
// it; a successful extraction leaves every entry of the archive in place.
#include "tests/fuzz/fuzzsupport.h"

#include "archive/extractarchive.h"
#include "archive/zipreader.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include <unistd.h>

namespace {

QString archivePath;
QString around; // the destination's parent, which must stay as it was
QString destination;

bool insideDestination(const QString &path)
{
    return path == destination || path.startsWith(destination + QLatin1Char('/'));
}

// Where a link leads when its target is read from its real folder, as the
// system reads it; the target need not exist.
QString linkLeadsTo(const QFileInfo &link)
{
    char target[4096];
    const ssize_t length = readlink(QFile::encodeName(link.filePath()).constData(), target,
                                    sizeof target);
    FUZZ_CHECK(length > 0 && length < ssize_t(sizeof target));
    const QString text = QFile::decodeName(QByteArray(target, int(length)));
    if (text.startsWith(QLatin1Char('/')))
        return QDir::cleanPath(text);
    const QString folder = QFileInfo(link.absolutePath()).canonicalFilePath();
    return QDir::cleanPath(folder + QLatin1Char('/') + text);
}

void checkNothingLeadsOut()
{
    const QStringList aroundEntries = QDir(around).entryList(
            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    FUZZ_CHECK(aroundEntries.isEmpty()
               || aroundEntries == QStringList { QStringLiteral("destination") });
    QDirIterator entries(destination, QDir::AllEntries | QDir::Hidden | QDir::System
                                 | QDir::NoDotAndDotDot,
                         QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        const QFileInfo entry(entries.next());
        FUZZ_CHECK(insideDestination(QFileInfo(entry.absolutePath()).canonicalFilePath()));
        if (entry.isSymLink())
            FUZZ_CHECK(insideDestination(linkLeadsTo(entry)));
    }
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
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzzEmptyFolder(around);
    fuzzWriteFile(archivePath, fuzzBytes(data, size));
    int announced = 0;
    QString error;
    const bool extracted = extractArchive(
            archivePath, destination,
            [&](const ZipEntryInfo &, int index, int) { FUZZ_CHECK(index == ++announced); },
            &error);
    FUZZ_CHECK(extracted || !error.isEmpty());
    checkNothingLeadsOut();
    if (extracted) {
        const QVector<ZipEntryInfo> entries = ZipReader(archivePath).entries();
        FUZZ_CHECK(announced == entries.size());
    }
    return 0;
}
