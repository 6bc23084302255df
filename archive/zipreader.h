#pragma once

#include "archive/zipentryinfo.h"
#include "archive/zipentryrecord.h"

#include <QByteArray>
#include <QString>
#include <QVector>

#include <functional>
#include <memory>

class QFile;
class QIODevice;
class ZipReaderPrivate;

// Reads a ZIP archive from a file or a device: its central directory (ZIP64 included,
// so archives and entries beyond 4 GiB work) and the data of stored and
// deflated entries. Entry data is streamed in chunks to a device, so memory
// stays bounded whatever an entry's size; every entry's size and CRC-32 are
// checked against the central directory.
//
// Failures are not thrown: isReadable() tells whether the directory was
// read, the data calls give false, and errorString() says why, in English,
// for the log.
class ZipReader
{
public:
    explicit ZipReader(const QString &fileName);
    // Reads from a device that is open for reading and can seek (a
    // LockedFile), which must outlive the reader.
    explicit ZipReader(QIODevice *device);
    ~ZipReader();
    ZipReader(const ZipReader &) = delete;
    ZipReader &operator=(const ZipReader &) = delete;

    bool isReadable() const;
    QString errorString() const;

    // In archive order; empty when the archive is not readable.
    QVector<ZipEntryInfo> entries() const;
    // Where each entry lies and what its data is, as the directory says (the
    // offsets counted from the file's start), in the same order; and where the
    // directory begins. For a check of the entries as a stream met them.
    QVector<ZipEntryRecord> records() const;
    qint64 directoryOffset() const;

    // What is wrong with the name of a local header (its bytes, flags and
    // extra fields); empty when nothing is.
    using HeaderNameCheck = std::function<QString(const QByteArray &rawName, quint16 flags,
                                                  const QByteArray &extra)>;

    // Follows the entries from the archive's start as a reader of their local
    // headers would, and checks that it meets what the directory describes:
    // each entry where the one before it ends (the first where the archive
    // begins, after nothing that could be taken for a record), its local
    // header (and data descriptor) agreeing with the directory, and the
    // directory right after the last. Each entry that can be unpacked has
    // the name of its local header judged by nameProblem, when given. False,
    // with the reason in errorString(), when anything disagrees.
    [[nodiscard]] bool checkLocalHeaders(const HeaderNameCheck &nameProblem = {});

    // Reads the entry's data, writing it nowhere, and checks it as
    // extractEntry does.
    [[nodiscard]] bool checkEntryData(int index);

    // Writes the uncompressed data of the entry at index to device, which is
    // open for writing. False when the data cannot be read or does not match
    // the directory, or when a write fails; the device then holds part of it.
    bool extractEntry(int index, QIODevice *device);

    // The whole data of a small entry (a link's target): false when it is
    // larger than maxSize or cannot be read.
    bool readEntry(int index, qint64 maxSize, QByteArray *data);

private:
    ZipReader(QIODevice *device, std::unique_ptr<QFile> ownedFile);

    std::unique_ptr<ZipReaderPrivate> d;
};
