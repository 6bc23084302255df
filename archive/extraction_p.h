#pragma once

#include "archive/extractarchive.h"
#include "archive/zipentryinfo.h"

#include <QList>
#include <QString>
#include <QVector>

#include "platform/handle.h"
#include "platform/types.h"

class FileFlusher;

// Where an extraction takes the entries' data from: the archive file, read
// entry by entry, or an archive that was unpacked as it arrived.
class ExtractionSource
{
public:
    virtual ~ExtractionSource() = default;

    // The whole data of a link entry, its target; false when it is larger
    // than maxSize or cannot be read (errorString() names the entry).
    [[nodiscard]] virtual bool readLinkTarget(int index, qint64 maxSize, QByteArray *data) = 0;

    // Puts the file of the entry at path beneath root, where nothing is,
    // with the Unix mode given, and gives its SHA-512 digest. A file it
    // wrote is handed to flusher. False when it fails: with *placeError set
    // when the place refused the file (the error of the call, and
    // errorString() the reason without the entry's name), else with the
    // reason, the entry named, in errorString().
    [[nodiscard]] virtual bool placeFile(int index, platform::HANDLE root, const QString &path,
                                         platform::DWORD mode, FileFlusher *flusher,
                                         QByteArray *sha512, platform::DWORD *placeError)
            = 0;

    // Whether the entry's file is at path beneath the root already, written
    // there as the archive came: placeFile() then gives it its mode alone,
    // and nothing is made or cleared at its place.
    virtual bool holdsFileAt(int /*index*/, const QString & /*path*/) const { return false; }

    virtual QString errorString() const = 0;
    // The system's error code of the call that made the last call fail, or
    // 0 when the archive itself did.
    virtual platform::DWORD systemError() const { return 0; }
};

// What is wrong with the name of an entry's local header, however the
// directory may read it (it says which way), as the extraction would word
// it; empty when one reading may be acceptable. An entry is refused when
// the name is wrong either way, before anything of it is written.
QString headerNameProblem(const QByteArray &rawName, quint16 flags, const QByteArray &extra);

// Opens destination, made with its parents, as a folder that is no link,
// held for the extraction; a null handle and the reason in *errorString
// when that fails.
platform::UniqueHandle openDestination(const QString &destination, QString *errorString);

// Makes the entries beneath root (a handle of openDestination) from source,
// with every check that extractArchive describes; files receives the files
// made, in order, and systemError the system's error code of the call that
// stopped it (0 when the archive did).
bool extractEntries(platform::HANDLE root, const QVector<ZipEntryInfo> &entries,
                    ExtractionSource *source, const ExtractProgress &progress, QString *errorString,
                    QList<ExtractedFile> *files, platform::DWORD *systemError = nullptr);
