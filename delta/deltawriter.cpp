#include "delta/deltawriter.h"

#include "archive/digestingdevice.h"
#include "archive/entrypath.h"
#include "archive/unixmode.h"
#include "archive/zipreader.h"
#include "archive/zipwriter.h"
#include "delta/deltalist.h"
#include "delta/makepatch.h"

#include <QBuffer>
#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QTemporaryFile>

namespace {

// A link's target is a path, not data.
constexpr qint64 maxLinkTargetSize = 4096;

class DeltaMaker
{
public:
    DeltaMaker(const QString &basePackage, const QString &newPackage, const QString &deltaPath)
        : base(basePackage)
        , target(newPackage)
        , writer(deltaPath)
    { }

    bool make(int level);
    QString reason;
    DeltaList list;
    Delta::WriteSummary summary;

private:
    bool fail(const QString &text)
    {
        if (reason.isEmpty())
            reason = text;
        return false;
    }
    bool readSmall(ZipReader &reader, int index, QByteArray *data);
    bool addFile(int index, const QString &path, DeltaEntry *entry, int level);
    bool addLarge(int index, const QString &path, DeltaEntry *entry);

    ZipReader base;
    ZipReader target;
    ZipWriter writer;
    QHash<QString, int> baseFiles;
};

bool DeltaMaker::readSmall(ZipReader &reader, int index, QByteArray *data)
{
    QBuffer buffer(data);
    buffer.open(QIODevice::WriteOnly);
    return reader.extractEntry(index, &buffer) || fail(reader.errorString());
}

// A file too large to patch travels whole, streamed through a temporary
// file rather than memory.
bool DeltaMaker::addLarge(int index, const QString &path, DeltaEntry *entry)
{
    QTemporaryFile file;
    if (!file.open())
        return fail(QStringLiteral("cannot make a temporary file"));
    DigestingDevice digesting(&file);
    if (!target.extractEntry(index, &digesting))
        return fail(target.errorString());
    entry->sha512 = digesting.digest();
    entry->source = DeltaEntry::Source::Whole;
    ++summary.whole;
    return (file.seek(0) && writer.addFile(Delta::wholeEntryName(path), &file))
            || fail(writer.errorString());
}

bool DeltaMaker::addFile(int index, const QString &path, DeltaEntry *entry, int level)
{
    if (entry->size > Delta::maxPatchedFileSize)
        return addLarge(index, path, entry);
    QByteArray data;
    if (!readSmall(target, index, &data))
        return false;
    entry->sha512 = Crypto::Sha512::hash(data);
    const int baseIndex = baseFiles.value(path, -1);
    QByteArray baseData;
    const bool inBase = baseIndex >= 0
            && base.entries().at(baseIndex).size <= Delta::maxPatchedFileSize
            && readSmall(base, baseIndex, &baseData);
    if (!reason.isEmpty())
        return false;
    if (inBase && baseData == data) {
        entry->source = DeltaEntry::Source::Base;
        ++summary.unchanged;
        return true;
    }
    if (inBase) {
        const QByteArray patch = Delta::makePatch(baseData, data, level);
        if (!patch.isEmpty() && patch.size() < qCompress(data).size()) {
            entry->source = DeltaEntry::Source::Patch;
            entry->baseSha512 = Crypto::Sha512::hash(baseData);
            ++summary.patched;
            return writer.addFile(Delta::patchEntryName(path), patch,
                                  ZipWriter::DefaultFilePermissions, ZipWriter::Stored)
                    || fail(writer.errorString());
        }
    }
    entry->source = DeltaEntry::Source::Whole;
    ++summary.whole;
    return writer.addFile(Delta::wholeEntryName(path), data) || fail(writer.errorString());
}

bool DeltaMaker::make(int level)
{
    if (!base.isReadable())
        return fail(base.errorString());
    if (!target.isReadable())
        return fail(target.errorString());
    if (!writer.isWritable())
        return fail(writer.errorString());
    const QVector<ZipEntryInfo> baseEntries = base.entries();
    for (int i = 0; i < baseEntries.size(); ++i) {
        QStringList parts;
        if (baseEntries.at(i).isFile && splitEntryPath(baseEntries.at(i).filePath, &parts))
            baseFiles.insert(parts.join(QLatin1Char('/')), i);
    }
    const QVector<ZipEntryInfo> entries = target.entries();
    for (int i = 0; i < entries.size(); ++i) {
        const ZipEntryInfo &info = entries.at(i);
        QStringList parts;
        if (!splitEntryPath(info.filePath, &parts))
            return fail(QStringLiteral("%1: the entry would be written outside the folder")
                                .arg(info.filePath));
        if (parts.isEmpty())
            continue;
        DeltaEntry entry;
        entry.path = parts.join(QLatin1Char('/'));
        entry.mode = unixMode(info.permissions);
        if (info.isDir) {
            entry.kind = DeltaEntry::Kind::Folder;
        } else if (info.isSymLink) {
            entry.kind = DeltaEntry::Kind::Link;
            QByteArray data;
            if (!target.readEntry(i, maxLinkTargetSize, &data))
                return fail(target.errorString());
            entry.target = QFile::decodeName(data);
        } else {
            entry.kind = DeltaEntry::Kind::File;
            entry.size = info.size;
            if (!addFile(i, entry.path, &entry, level))
                return false;
        }
        list.entries.append(entry);
    }
    // Read back as the installer reads it, so a list it would refuse is
    // never published.
    const QJsonObject json = Delta::toJson(list);
    DeltaList check;
    QString problem;
    if (!Delta::fromJson(json, &check, &problem))
        return fail(problem);
    return (writer.addFile(QLatin1String(Delta::listEntryName),
                           QJsonDocument(json).toJson(QJsonDocument::Compact))
            && writer.close())
            || fail(writer.errorString());
}

} // namespace

namespace Delta {

bool writeDelta(const QString &basePackage, const QString &baseVersion, const QString &newPackage,
                const QString &newVersion, const QString &deltaPath, QString *reason,
                WriteSummary *summary, int level)
{
    const QString writing = deltaPath + QStringLiteral(".writing");
    QFile::remove(writing);
    bool written = false;
    QString problem;
    {
        DeltaMaker maker(basePackage, newPackage, writing);
        maker.list.from = baseVersion;
        maker.list.to = newVersion;
        written = maker.make(level);
        problem = maker.reason;
        if (summary)
            *summary = maker.summary;
    }
    if (written) {
        QFile::remove(deltaPath);
        written = QFile::rename(writing, deltaPath);
        if (!written)
            problem = QStringLiteral("cannot rename %1 to %2").arg(writing, deltaPath);
    }
    if (!written)
        QFile::remove(writing);
    if (reason)
        *reason = problem;
    return written;
}

} // namespace Delta
