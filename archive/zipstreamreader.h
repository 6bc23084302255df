#pragma once

#include "archive/zipentryrecord.h"

#include <QByteArray>
#include <QString>
#include <QVector>

#include <memory>

class ZipStreamReaderPrivate;

// What a stream reader hands each entry's data to, in archive order.
class ZipStreamSink
{
public:
    virtual ~ZipStreamSink() = default;

    // An entry begins: its local header's name bytes, flags and extra
    // fields (the directory, which comes last, decides what the name is).
    [[nodiscard]] virtual bool beginEntry(int index, const QByteArray &rawName, quint16 flags,
                                          const QByteArray &extra)
            = 0;
    // The next piece of the entry's uncompressed data.
    [[nodiscard]] virtual bool writeEntryData(const char *data, qint64 size) = 0;
    // The data is whole: its size and CRC-32 matched the header's, or the
    // data descriptor's that followed it.
    [[nodiscard]] virtual bool endEntry() = 0;
    // Why the last call failed, in English.
    virtual QString errorString() const = 0;
};

// Reads a ZIP archive as its bytes arrive, in pieces of any size: it follows
// the local headers from the first byte on and unpacks each stored or
// deflated entry into the sink as its data comes, checking its size and
// CRC-32, also where they come only after the data in a data descriptor
// (ZIP64 ones too). The first record that is no entry ends the entries; the
// rest (the central directory) is left to the caller, who checks it against
// entries(). Memory stays bounded by the reader's buffers and one record per
// entry.
//
// Entries that it cannot unpack (encrypted, another method) are skipped
// when their size is known and recorded as not unpacked, for the directory
// to say whether they mattered; one whose end cannot be found without
// unpacking it (a data descriptor after such data, or after stored data)
// fails. Failures are final: feed() gives false from then on.
class ZipStreamReader
{
public:
    explicit ZipStreamReader(ZipStreamSink *sink);
    ~ZipStreamReader();
    ZipStreamReader(const ZipStreamReader &) = delete;
    ZipStreamReader &operator=(const ZipStreamReader &) = delete;

    [[nodiscard]] bool feed(const char *data, qint64 size);

    // An entry as it was met: the local header's name, flags and method,
    // where it began, and the CRC-32 and sizes its data turned out to have.
    struct Entry
    {
        ZipEntryRecord record;
        bool unpacked = false;
        QString notUnpackedReason; // for one that was skipped
    };
    // The entries whose data is complete, in archive order.
    const QVector<Entry> &entries() const;
    // Whether the entries have ended: the bytes after them are no entry.
    bool reachedEnd() const;
    // Whether the archive cannot be followed as a stream, though a reader of
    // its directory may read it: data before its first entry (a
    // self-extracting program's stub), or an entry whose end only the
    // directory can tell (a failure of feed()).
    bool cannotFollow() const;
    // Where the entries ended (the offset of the first record that is none).
    qint64 endOffset() const;
    qint64 bytesRead() const;
    QString errorString() const;

private:
    std::unique_ptr<ZipStreamReaderPrivate> d;
};
