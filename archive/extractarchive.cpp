#include "archive/extractarchive.h"

#include "archive/digestingdevice.h"
#include "archive/extraction_p.h"
#include "archive/fileflusher.h"
#include "archive/zipformat_p.h"
#include "archive/zipreader.h"
#include "files/filetree.h"
#include "files/handledevice.h"
#include "files/lockedfile.h"

#include "platform/files.h"

namespace {

// The entries' data read from the archive file, each file streamed to disk
// as it is made.
class ArchiveFileSource : public ExtractionSource
{
public:
    explicit ArchiveFileSource(QIODevice *archive)
        : reader(archive)
    { }

    bool readLinkTarget(int index, qint64 maxSize, QByteArray *data) override
    {
        return reader.readEntry(index, maxSize, data);
    }
    bool placeFile(int index, platform::HANDLE root, const QString &path, platform::DWORD mode,
                   FileFlusher *flusher, QByteArray *sha512, platform::DWORD *placeError) override;
    QString errorString() const override { return error.isEmpty() ? reader.errorString() : error; }
    platform::DWORD systemError() const override { return lastSystemError; }

    ZipReader reader;
    QString error;
    platform::DWORD lastSystemError = 0;
};

bool ArchiveFileSource::placeFile(int index, platform::HANDLE root, const QString &path,
                                  platform::DWORD mode, FileFlusher *flusher, QByteArray *sha512,
                                  platform::DWORD *placeError)
{
    error.clear();
    // New only: a link made in its place since is not followed.
    platform::UniqueHandle handle(platform::CreateFileBeneath(root, platformText(path)));
    if (!handle) {
        *placeError = platform::GetLastError();
        error = QStringLiteral("cannot create the file (error %1)").arg(*placeError);
        return false;
    }
    HandleDevice file(handle.get());
    bool written = file.open(QIODevice::WriteOnly);
    DigestingDevice digesting(&file);
    // A failed write or read leaves its code; an entry that is not what the
    // archive says leaves none.
    platform::SetLastError(platform::ERROR_SUCCESS);
    written = written && reader.extractEntry(index, &digesting);
    lastSystemError = written ? 0 : platform::GetLastError();
    if (written && !platform::SetFilePermissions(handle.get(), mode)) {
        error = QStringLiteral("%1: cannot set the file's permissions")
                        .arg(reader.entries().at(index).filePath);
        written = false;
    }
    if (!written) {
        handle.reset();
        // The extraction fails either way, for the reason already given; a
        // half-written file that cannot be deleted either is overwritten by
        // the next extraction, which replaces every file it meets.
        static_cast<void>(platform::DeleteBeneath(root, platformText(path)));
        return false;
    }
    // On the disk before the version can become the installed one: a power
    // cut must not leave it empty or cut short. Flushed while the next files
    // are written; the extraction ends when all are.
    flusher->flush(std::move(handle));
    *sha512 = digesting.digest();
    return true;
}

// A folder's data is never written, and yet it must be what the directory
// says, as every other entry's data must.
bool checkFolderData(ZipReader *reader)
{
    const QVector<ZipEntryRecord> records = reader->records();
    const QVector<ZipEntryInfo> entries = reader->entries();
    for (int i = 0; i < entries.size(); ++i) {
        if (entries.at(i).isDir && ZipFormat::canUnpack(records.at(i)) && !reader->checkEntryData(i))
            return false;
    }
    return true;
}

} // namespace

bool extractArchive(QIODevice *archive, const QString &destination,
                    const ExtractProgress &progress, QString *errorString,
                    QList<ExtractedFile> *files, platform::DWORD *systemError)
{
    ArchiveFileSource source(archive);
    QString error;
    platform::DWORD stoppedBy = 0;
    bool extracted = false;
    if (!source.reader.isReadable() || !source.reader.checkLocalHeaders(headerNameProblem)
        || !checkFolderData(&source.reader)) {
        error = source.reader.errorString();
    } else if (const platform::UniqueHandle root = openDestination(destination, &error)) {
        extracted = extractEntries(root.get(), source.reader.entries(), &source, progress, &error,
                                   files, &stoppedBy);
    }
    if (errorString)
        *errorString = error;
    if (systemError)
        *systemError = extracted ? 0 : stoppedBy;
    return extracted;
}

bool extractArchive(const QString &archive, const QString &destination,
                    const ExtractProgress &progress, QString *errorString)
{
    LockedFile file(archive);
    if (!file.open(QIODevice::ReadOnly)) {
        if (errorString)
            *errorString = QStringLiteral("Cannot open the archive: %1").arg(file.errorString());
        return false;
    }
    return extractArchive(&file, destination, progress, errorString);
}
