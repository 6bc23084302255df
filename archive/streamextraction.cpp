#include "archive/streamextraction.h"

#include "archive/archivetail.h"
#include "archive/digestingdevice.h"
#include "archive/entrypath.h"
#include "archive/extraction_p.h"
#include "archive/fileflusher.h"
#include "archive/zipformat_p.h"
#include "archive/zipreader.h"
#include "archive/zipstreamreader.h"
#include "crypto/primitives.h"
#include "files/filetree.h"
#include "files/handledevice.h"
#include "files/windowsnames.h"

#include <QHash>
#include <QSet>

#include "platform/files.h"

using namespace ZipFormat;

namespace {

// The folder inside the destination that holds the entries as they are
// unpacked, each under its index, until they take their places.
const QString unpackedFolderName = QStringLiteral(".unpacking");

// How far the data unpacked so far may outgrow the archive's bytes read so
// far before the stream stops (deflate reaches about 1,000 on zeros; real
// packages stay below 10), once past an allowance.
constexpr qint64 MaxInflation = 100;
constexpr qint64 MaxUnpackedAllowance = 64ll * 1024 * 1024;

// The end record lies in the archive's last bytes, followed only by its
// comment: they are kept while the entries stream in.
constexpr qint64 KeptEndSize = EndOfDirectorySize + MaxCommentSize;
// Bytes dropped from the front of the kept ones at a time, so that they are
// not moved for every piece.
constexpr qint64 KeptSlack = 256 * 1024;
// A directory larger than this (some hundred thousand entries) is not
// kept: it is read from the archive's file instead.
constexpr qint64 MaxKeptDirectory = 16ll * 1024 * 1024;

// Where an entry can be written as it streams, below the destination: the
// path its name makes when every reading of its header makes the same
// acceptable one, outside the folder of unpacked entries; empty otherwise.
// The directory still decides; where it reads the entry otherwise, the
// file goes back among the unpacked ones.
QString placeWhileStreaming(const QByteArray &rawName, quint16 flags, const QByteArray &extra)
{
    const QString name = decodeName(rawName, flags, HostMsDos, extra);
    QStringList parts;
    if (name != decodeName(rawName, flags, HostUnix, extra) || name.endsWith(QLatin1Char('/'))
        || !splitEntryPath(name, &parts) || parts.isEmpty() || !windowsPathProblem(parts).isEmpty()
        || parts.constFirst().toCaseFolded().startsWith(unpackedFolderName))
        return {};
    return parts.join(QLatin1Char('/'));
}

} // namespace

class StreamExtractionPrivate : public ZipStreamSink, public ExtractionSource
{
public:
    explicit StreamExtractionPrivate(const QString &destination)
        : destination(destination)
        , reader(this)
    { }

    bool fail(const QString &reason, platform::DWORD code = 0)
    {
        error = reason;
        systemError = code;
        failed = true;
        return false;
    }

    QString unpackedPath(int index) const
    {
        return unpackedFolder + QLatin1Char('/') + QString::number(index);
    }

    // ZipStreamSink
    bool beginEntry(int index, const QByteArray &rawName, quint16 flags,
                    const QByteArray &extra) override;
    bool writeEntryData(const char *data, qint64 size) override;
    bool endEntry() override;

    // ExtractionSource, once the directory is read
    bool readLinkTarget(int index, qint64 maxSize, QByteArray *data) override;
    bool placeFile(int index, platform::HANDLE root, const QString &path, platform::DWORD mode,
                   FileFlusher *flusher, QByteArray *sha512, platform::DWORD *placeError) override;
    bool holdsFileAt(int index, const QString &path) const override
    {
        return inPlace.value(index) == path && !path.isEmpty();
    }
    QString errorString() const override { return error; }

    bool open();
    platform::HANDLE createInPlace(const QString &path);
    bool openEntryFile();
    QString entryFilePath(int entryIndex) const
    {
        return inPlace.value(entryIndex, unpackedPath(entryIndex));
    }
    bool inPlaceAgrees() const;
    bool putBackInPlaceFiles();
    bool removeInPlace();
    void keep(const char *data, qint64 size);
    bool checkDirectory(const ZipReader &directory);
    bool moveUnpackedFolderAside(const QVector<ZipEntryInfo> &entries);
    bool entryUnpacked(int index);
    void removeUnpacked();

    const QString destination;
    ZipStreamReader reader;
    platform::UniqueHandle root;
    QString unpackedFolder = unpackedFolderName;
    bool failed = false;
    QString error;
    platform::DWORD systemError = 0;
    // Made once the destination is open, on whose volume it flushes.
    std::unique_ptr<FileFlusher> flusher;

    // The entry being unpacked, and where it may be written while it
    // streams.
    int index = -1;
    QString place;
    platform::UniqueHandle file;
    std::unique_ptr<HandleDevice> fileDevice;
    std::unique_ptr<DigestingDevice> digesting;

    QVector<QByteArray> digests; // of the entries unpacked, by index
    QSet<int> inUnpackedFolder; // entries whose data waits in the folder for its place
    // Entries written where their names say as they streamed, by index: in
    // their places already if the directory agrees.
    QHash<int, QString> inPlace;
    QVector<ZipEntryInfo> entries; // as the directory describes them
    qint64 unpackedBytes = 0;
    bool tooLarge = false; // stopped by MaxInflation

    // The archive's last bytes as they were fed, from keptFrom on: at least
    // KeptEndSize of them, and once the entries have ended everything from
    // where they ended, unless that outgrew MaxKeptDirectory (keptLost).
    QByteArray kept;
    qint64 keptFrom = 0;
    bool keptLost = false;
};

bool StreamExtractionPrivate::open()
{
    root = openDestination(destination, &error);
    if (!root)
        return fail(error);
    flusher = std::make_unique<FileFlusher>(root.get());
    const platform::UniqueHandle folder(
            platform::CreateFolderBeneath(root.get(), platformText(unpackedFolder)));
    if (!folder)
        return fail(QStringLiteral("Cannot create the folder %1 in %2 (error %3)")
                            .arg(unpackedFolder, destination)
                            .arg(platform::GetLastError()));
    return true;
}

bool StreamExtractionPrivate::beginEntry(int entryIndex, const QByteArray &rawName, quint16 flags,
                                         const QByteArray &extra)
{
    const QString problem = headerNameProblem(rawName, flags, extra);
    if (!problem.isEmpty()) {
        QString name = decodeName(rawName, flags, HostUnix, extra);
        if (name.endsWith(QLatin1Char('/')))
            name.chop(1);
        return fail(QStringLiteral("%1: %2").arg(name, problem));
    }
    index = entryIndex;
    place = placeWhileStreaming(rawName, flags, extra);
    return true;
}

// The file of the entry at its place, with the folders it lies in; null
// when anything is in the way (an entry twice, a file where a folder would
// be): the entry then waits among the unpacked ones.
platform::HANDLE StreamExtractionPrivate::createInPlace(const QString &path)
{
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash > 0
        && !platform::UniqueHandle(
                platform::CreateFolderBeneath(root.get(), platformText(path.left(slash)))))
        return nullptr;
    return platform::CreateFileBeneath(root.get(), platformText(path));
}

// The entry's file, at its place when it can be, else among the unpacked
// entries.
bool StreamExtractionPrivate::openEntryFile()
{
    if (!place.isEmpty())
        file.reset(createInPlace(place));
    if (file) {
        inPlace.insert(index, place);
    } else {
        const QString path = unpackedPath(index);
        file.reset(platform::CreateFileBeneath(root.get(), platformText(path)));
        if (!file) {
            const platform::DWORD code = platform::GetLastError();
            return fail(QStringLiteral("Cannot create %1 in %2 (error %3)")
                                .arg(path, destination)
                                .arg(code),
                        code);
        }
        inUnpackedFolder.insert(index);
    }
    fileDevice = std::make_unique<HandleDevice>(file.get());
    if (!fileDevice->open(QIODevice::WriteOnly))
        return fail(QStringLiteral("Cannot write %1: %2")
                            .arg(entryFilePath(index), fileDevice->errorString()));
    digesting = std::make_unique<DigestingDevice>(fileDevice.get());
    return true;
}

// An entry's file is made with its first byte: folders and empty files
// need none.
bool StreamExtractionPrivate::writeEntryData(const char *data, qint64 size)
{
    // The bytes have not been checked against their digest yet: a package
    // made to inflate without end (or a damaged one) must not fill the disk
    // before that check. Beyond this, the package is left to the file.
    unpackedBytes += size;
    if (unpackedBytes > MaxUnpackedAllowance
        && unpackedBytes > MaxInflation * reader.bytesRead()) {
        tooLarge = true;
        return fail(QStringLiteral("The archive unpacks to more than %1 times its size so far")
                            .arg(MaxInflation));
    }
    if (!file && !openEntryFile())
        return false;
    platform::SetLastError(platform::ERROR_SUCCESS);
    if (digesting->write(data, size) != size)
        return fail(QStringLiteral("Cannot write %1 in %2: %3")
                            .arg(entryFilePath(index), destination, fileDevice->errorString()),
                    platform::GetLastError());
    return true;
}

bool StreamExtractionPrivate::endEntry()
{
    if (digests.size() <= index)
        digests.resize(index + 1);
    if (!file) {
        digests[index] = Crypto::Sha512::hash(QByteArray());
        return true;
    }
    digests[index] = digesting->digest();
    digesting.reset();
    fileDevice.reset();
    // On the disk before the version can become the installed one, flushed
    // while the stream goes on.
    flusher->flush(std::move(file));
    return true;
}

void StreamExtractionPrivate::keep(const char *data, qint64 size)
{
    if (keptLost)
        return;
    kept.append(data, int(size));
    const qint64 end = keptFrom + kept.size();
    qint64 keepFrom = end - KeptEndSize;
    if (reader.reachedEnd()) {
        keepFrom = qMin(keepFrom, reader.endOffset());
        if (keptFrom > reader.endOffset() || end - keepFrom > MaxKeptDirectory) {
            keptLost = true;
            kept = QByteArray();
            return;
        }
    }
    if (keepFrom - keptFrom > KeptSlack) {
        kept.remove(0, int(keepFrom - keptFrom));
        keptFrom = keepFrom;
    }
}

// The directory, read as the file reader reads it, must describe the
// entries that came, one for one and in their order, and begin where they
// ended: anything else means the archive shows one thing to a reader that
// follows its headers and another to one that reads its directory.
bool StreamExtractionPrivate::checkDirectory(const ZipReader &directory)
{
    const QVector<ZipEntryRecord> records = directory.records();
    const QVector<ZipStreamReader::Entry> &streamed = reader.entries();
    const QVector<ZipEntryInfo> described = directory.entries();
    for (int i = 0; i < qMax(records.size(), streamed.size()); ++i) {
        if (i >= streamed.size())
            return fail(QStringLiteral("%1: the directory describes an entry that is not in the "
                                       "archive where it says")
                                .arg(described.at(i).filePath));
        const ZipEntryRecord &local = streamed.at(i).record;
        const QString name = QString::fromUtf8(local.rawName);
        if (i >= records.size())
            return fail(
                    QStringLiteral("%1: the entry is not in the archive's directory").arg(name));
        const ZipEntryRecord &listed = records.at(i);
        if (listed.localHeaderOffset != local.localHeaderOffset)
            return fail(
                    QStringLiteral("%1: the directory gives the entry another place").arg(name));
        if (listed.rawName != local.rawName)
            return fail(QStringLiteral("%1: the directory names the entry %2")
                                .arg(name, described.at(i).filePath));
        if (!describeSameData(listed, local, streamed.at(i).unpacked))
            return fail(QStringLiteral("%1: the directory describes the entry's data otherwise")
                                .arg(name));
    }
    if (directory.directoryOffset() != reader.endOffset())
        return fail(QStringLiteral("Something lies between the archive's last entry and its "
                                   "directory"));
    return true;
}

// The entries' own names may take the unpacked entries' folder's; it then
// moves to a name that none takes.
bool StreamExtractionPrivate::moveUnpackedFolderAside(const QVector<ZipEntryInfo> &described)
{
    QSet<QString> taken;
    for (const ZipEntryInfo &entry : described) {
        QStringList parts;
        if (splitEntryPath(entry.filePath, &parts) && !parts.isEmpty())
            taken.insert(parts.constFirst().toCaseFolded());
    }
    QString name = unpackedFolder;
    for (int n = 1; taken.contains(name.toCaseFolded()); ++n)
        name = unpackedFolderName + QLatin1Char('-') + QString::number(n);
    if (name == unpackedFolder)
        return true;
    if (!platform::MoveFolderBeneath(root.get(), platformText(unpackedFolder), platformText(name)))
        return fail(QStringLiteral("Cannot rename the folder %1 in %2 (error %3)")
                            .arg(unpackedFolder, destination)
                            .arg(platform::GetLastError()));
    unpackedFolder = name;
    return true;
}

bool StreamExtractionPrivate::entryUnpacked(int entryIndex)
{
    const ZipStreamReader::Entry &entry = reader.entries().at(entryIndex);
    if (entry.unpacked)
        return true;
    error = QStringLiteral("%1: %2").arg(entries.at(entryIndex).filePath, entry.notUnpackedReason);
    return false;
}

bool StreamExtractionPrivate::readLinkTarget(int entryIndex, qint64 maxSize, QByteArray *data)
{
    if (entries.at(entryIndex).size > maxSize) {
        error = QStringLiteral("%1: the entry is too large").arg(entries.at(entryIndex).filePath);
        return false;
    }
    if (!entryUnpacked(entryIndex))
        return false;
    if (!inUnpackedFolder.contains(entryIndex)) {
        data->clear();
        return true;
    }
    const platform::UniqueHandle handle(platform::OpenFileBeneath(
            root.get(), platformText(unpackedPath(entryIndex)), platform::GENERIC_READ));
    HandleDevice device(handle.get());
    if (!handle || !device.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("%1: cannot read the unpacked entry")
                        .arg(entries.at(entryIndex).filePath);
        return false;
    }
    *data = device.read(maxSize);
    return true;
}

bool StreamExtractionPrivate::placeFile(int entryIndex, platform::HANDLE placeRoot,
                                        const QString &path, platform::DWORD mode,
                                        FileFlusher *placeFlusher, QByteArray *sha512,
                                        platform::DWORD *placeError)
{
    if (!entryUnpacked(entryIndex))
        return false;
    *sha512 = digests.value(entryIndex);
    if (inPlace.contains(entryIndex)) {
        if (!holdsFileAt(entryIndex, path)) {
            error = QStringLiteral("%1: the entry was unpacked elsewhere")
                            .arg(entries.at(entryIndex).filePath);
            return false;
        }
        const platform::UniqueHandle handle(platform::OpenFileBeneath(
                placeRoot, platformText(path), platform::GENERIC_READ | platform::GENERIC_WRITE));
        if (!handle || !platform::SetFilePermissions(handle.get(), mode)) {
            error = QStringLiteral("%1: cannot set the file's permissions")
                            .arg(entries.at(entryIndex).filePath);
            return false;
        }
        return true;
    }
    const QString unpacked = unpackedPath(entryIndex);
    if (!inUnpackedFolder.contains(entryIndex)) {
        // Empty: made where it belongs, new only, as the file reader makes it.
        platform::UniqueHandle handle(platform::CreateFileBeneath(placeRoot, platformText(path)));
        if (!handle) {
            *placeError = platform::GetLastError();
            error = QStringLiteral("cannot create the file (error %1)").arg(*placeError);
            return false;
        }
        if (!platform::SetFilePermissions(handle.get(), mode)) {
            error = QStringLiteral("%1: cannot set the file's permissions")
                            .arg(entries.at(entryIndex).filePath);
            return false;
        }
        placeFlusher->flush(std::move(handle));
        return true;
    }
    {
        const platform::UniqueHandle handle(platform::OpenFileBeneath(
                placeRoot, platformText(unpacked),
                platform::GENERIC_READ | platform::GENERIC_WRITE));
        if (!handle || !platform::SetFilePermissions(handle.get(), mode)) {
            error = QStringLiteral("%1: cannot set the file's permissions")
                            .arg(entries.at(entryIndex).filePath);
            return false;
        }
    }
    if (!platform::MoveFileBeneath(placeRoot, platformText(unpacked), platformText(path))) {
        *placeError = platform::GetLastError();
        error = QStringLiteral("cannot create the file (error %1)").arg(*placeError);
        return false;
    }
    inUnpackedFolder.remove(entryIndex);
    return true;
}

// Whether the directory reads every entry written in place as a file of
// that name, where no link of the archive can lead it elsewhere.
bool StreamExtractionPrivate::inPlaceAgrees() const
{
    for (const ZipEntryInfo &entry : entries) {
        if (entry.isSymLink)
            return false;
    }
    for (auto written = inPlace.cbegin(); written != inPlace.cend(); ++written) {
        QStringList parts;
        if (written.key() >= entries.size() || !entries.at(written.key()).isFile
            || !splitEntryPath(entries.at(written.key()).filePath, &parts)
            || parts.join(QLatin1Char('/')) != written.value())
            return false;
    }
    return true;
}

// The files written in place go back among the unpacked entries, and the
// folders made for them go, so that the extraction starts from an empty
// destination as for any other archive.
bool StreamExtractionPrivate::putBackInPlaceFiles()
{
    for (auto written = inPlace.cbegin(); written != inPlace.cend(); ++written) {
        if (!platform::MoveFileBeneath(root.get(), platformText(written.value()),
                                       platformText(unpackedPath(written.key()))))
            return fail(QStringLiteral("Cannot move %1 in %2 (error %3)")
                                .arg(written.value(), destination)
                                .arg(platform::GetLastError()));
        inUnpackedFolder.insert(written.key());
    }
    return removeInPlace();
}

// What was written in place goes, with the folders made for it.
bool StreamExtractionPrivate::removeInPlace()
{
    QSet<QString> tops;
    for (const QString &written : qAsConst(inPlace))
        tops.insert(written.section(QLatin1Char('/'), 0, 0));
    inPlace.clear();
    for (const QString &top : qAsConst(tops)) {
        if (!removeTree(destination, top))
            return fail(QStringLiteral("Cannot remove %1 in %2").arg(top, destination));
    }
    return true;
}

// What did not take a place (folders' and links' data, or all of it after a
// failure) goes, and the folder with it.
void StreamExtractionPrivate::removeUnpacked()
{
    if (!root)
        return;
    for (const int left : qAsConst(inUnpackedFolder))
        static_cast<void>(platform::DeleteBeneath(root.get(), platformText(unpackedPath(left))));
    inUnpackedFolder.clear();
    static_cast<void>(platform::DeleteBeneath(root.get(), platformText(unpackedFolder)));
}

StreamExtraction::StreamExtraction(const QString &destination)
    : d(std::make_unique<StreamExtractionPrivate>(destination))
{ }

StreamExtraction::~StreamExtraction() = default;

bool StreamExtraction::feed(const char *data, qint64 size)
{
    if (d->failed)
        return false;
    if (!d->root && !d->open())
        return false;
    if (!d->reader.feed(data, size)) {
        if (!d->failed)
            d->fail(d->reader.errorString());
        return false;
    }
    d->keep(data, size);
    return true;
}

qint64 StreamExtraction::bytesFed() const
{
    return d->reader.bytesRead();
}

bool StreamExtraction::finish(QIODevice *archive, const ExtractProgress &progress,
                              QList<ExtractedFile> *files)
{
    d->file.reset();
    const bool flushed = !d->flusher || d->flusher->finish();
    ArchiveTail tail(d->kept, d->keptFrom);
    if (!archive) {
        static_cast<void>(tail.open(QIODevice::ReadOnly));
        archive = &tail;
    }
    const ZipReader directory(archive);
    bool placed = !d->failed;
    // The directory of an archive that streams begins where its entries
    // ended: one that points before that disagrees with them.
    if (placed && tail.readBeforeKept())
        placed = d->fail(QStringLiteral("The archive's directory lies before its last entry's "
                                        "end"));
    if (placed && !directory.isReadable())
        placed = d->fail(directory.errorString());
    if (placed && !d->reader.reachedEnd())
        placed = d->fail(QStringLiteral("The archive is truncated"));
    if (placed && d->reader.cannotFollow())
        placed = d->fail(QStringLiteral("Data lies before the archive's first entry"));
    if (placed && !flushed)
        placed = d->fail(QStringLiteral("Cannot flush the files to the disk"));
    d->entries = directory.entries();
    placed = placed && d->checkDirectory(directory)
            && (d->inPlaceAgrees() || d->putBackInPlaceFiles())
            && d->moveUnpackedFolderAside(d->entries);
    if (placed) {
        QString reason;
        platform::DWORD code = 0;
        placed = extractEntries(d->root.get(), d->entries, d.get(), progress, &reason, files,
                                &code);
        if (!placed)
            d->fail(reason, code);
    }
    d->removeUnpacked();
    // A refused archive leaves nothing of its own in the destination.
    if (!placed)
        static_cast<void>(d->removeInPlace());
    return placed;
}

bool StreamExtraction::keptDirectory() const
{
    return d->reader.reachedEnd() && !d->keptLost;
}

bool StreamExtraction::needsTheFile() const
{
    return d->reader.cannotFollow() || d->tooLarge;
}

QString StreamExtraction::errorString() const
{
    return d->error;
}

platform::DWORD StreamExtraction::systemError() const
{
    return d->systemError;
}
