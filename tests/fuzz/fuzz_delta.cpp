// A delta applied to an installed base into a staging folder, as an update
// does. Promises: no crash; the base and everything around the staging
// folder stay as they were, and no link made inside the staging folder
// leads out of it; a delta that is applied leaves exactly the files of its
// list, each with the size and digest the list gives.
#include "tests/fuzz/deltafixture.h"
#include "tests/fuzz/fuzzsupport.h"

#include "archive/extractarchive.h"
#include "archive/zipreader.h"
#include "crypto/primitives.h"
#include "delta/deltaapplier.h"
#include "delta/deltalist.h"
#include "files/lockedfile.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include <unistd.h>

namespace {

QString deltaPath;
QString around; // the installation root: the base and the staging folder
QString staging;
Delta::Base base;
QMap<QString, QByteArray> baseDigests; // every base file, by its path

QByteArray fileDigest(const QString &path)
{
    QFile file(path);
    Crypto::Sha512 hash;
    FUZZ_CHECK(file.open(QIODevice::ReadOnly) && hash.addData(&file));
    return hash.result();
}

void checkAround()
{
    QStringList entries = QDir(around).entryList(QDir::AllEntries | QDir::Hidden | QDir::System
                                                 | QDir::NoDotAndDotDot);
    entries.removeOne(QStringLiteral(".staging-1.1.0"));
    FUZZ_CHECK(entries == QStringList { QStringLiteral("1.0.0") });
    QMap<QString, QByteArray> digests;
    QDirIterator files(base.folder, QDir::Files | QDir::Hidden | QDir::System,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        digests.insert(QDir(base.folder).relativeFilePath(path), fileDigest(path));
    }
    FUZZ_CHECK(digests == baseDigests);
}

bool insideStaging(const QString &path)
{
    return path == staging || path.startsWith(staging + QLatin1Char('/'));
}

// The staging folder's files and their digests; every link in it, read as
// the system reads it, leads inside.
QMap<QString, QByteArray> stagedFiles()
{
    QMap<QString, QByteArray> files;
    QDirIterator entries(staging,
                         QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                         QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        const QFileInfo entry(entries.next());
        if (entry.isSymLink()) {
            char target[4096];
            const ssize_t length = readlink(QFile::encodeName(entry.filePath()).constData(), target,
                                            sizeof target);
            FUZZ_CHECK(length > 0 && length < ssize_t(sizeof target));
            const QString text = QFile::decodeName(QByteArray(target, int(length)));
            FUZZ_CHECK(!text.startsWith(QLatin1Char('/')));
            FUZZ_CHECK(insideStaging(
                    QDir::cleanPath(QFileInfo(entry.absolutePath()).canonicalFilePath()
                                    + QLatin1Char('/') + text)));
        } else if (entry.isFile()) {
            files.insert(QDir(staging).relativeFilePath(entry.filePath()),
                         fileDigest(entry.filePath()));
        }
    }
    return files;
}

// The files that the delta's list names, by the list's own reader.
QMap<QString, QByteArray> listedFiles()
{
    ZipReader reader(deltaPath);
    const QVector<ZipEntryInfo> entries = reader.entries();
    for (int i = 0; i < entries.size(); ++i) {
        if (entries.at(i).filePath != QLatin1String(Delta::listEntryName))
            continue;
        QByteArray data;
        DeltaList list;
        FUZZ_CHECK(reader.readEntry(i, Delta::maxListSize, &data)
                   && Delta::fromJson(QJsonDocument::fromJson(data).object(), &list, nullptr));
        QMap<QString, QByteArray> files;
        for (const DeltaEntry &entry : qAsConst(list.entries)) {
            if (entry.kind == DeltaEntry::Kind::File)
                files.insert(entry.path, entry.sha512);
        }
        return files;
    }
    FUZZ_CHECK(!"an applied delta has a list");
    return {};
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzzQuietQt();
    deltaPath = fuzzScratchFolder() + QStringLiteral("/delta.zip");
    around = fuzzScratchFolder() + QStringLiteral("/root");
    QDir().mkpath(around);
    around = QFileInfo(around).canonicalFilePath();
    staging = around + QStringLiteral("/.staging-1.1.0");
    base = { QStringLiteral("1.0.0"), around + QStringLiteral("/1.0.0"), {} };
    const QMap<QString, QByteArray> files = fuzzDeltaBaseFiles();
    for (auto file = files.cbegin(); file != files.cend(); ++file) {
        const QString path = base.folder + QLatin1Char('/') + file.key();
        QDir().mkpath(QFileInfo(path).path());
        fuzzWriteFile(path, file.value());
        base.files.append({ file.key(), file.value().size(), Crypto::Sha512::hash(file.value()) });
        baseDigests.insert(file.key(), Crypto::Sha512::hash(file.value()));
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzzEmptyFolder(staging);
    QDir(around).rmdir(QStringLiteral(".staging-1.1.0"));
    fuzzWriteFile(deltaPath, fuzzBytes(data, size));
    LockedFile delta(deltaPath);
    FUZZ_CHECK(delta.open(QIODevice::ReadOnly));
    QString reason;
    QList<ExtractedFile> made;
    const bool applied
            = Delta::applyDelta(&delta, base, QStringLiteral("1.1.0"), staging, {}, &reason, &made);
    FUZZ_CHECK(applied || !reason.isEmpty());
    checkAround();
    const QMap<QString, QByteArray> staged = stagedFiles();
    if (applied) {
        FUZZ_CHECK(staged == listedFiles());
        FUZZ_CHECK(made.size() == staged.size());
        for (const ExtractedFile &file : qAsConst(made))
            FUZZ_CHECK(staged.value(file.path) == file.sha512);
    }
    return 0;
}
