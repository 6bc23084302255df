#include "archive/zipwriter.h"

#include "archive/zipformat_p.h"

#include <QBuffer>
#include <QDateTime>

#include <zlib.h>

using namespace ZipFormat;

namespace {

constexpr quint16 VersionMadeBy = 30; // 3.0, as Info-ZIP writes it
constexpr quint16 VersionNeeded = 20;
constexpr quint16 VersionNeededZip64 = 45;

// An entry whose size is unknown or near the 32-bit limit gets a ZIP64
// extra field in its local header, filled in once its sizes are known;
// deflate may make incompressible data a little larger.
constexpr qint64 Zip64Threshold = 0xf0000000;
// Two bytes of field id, two of length, then two 64-bit sizes: 2 + 2 + 8 + 8.
constexpr int LocalZip64ExtraSize = 20;

// What the central directory needs of an entry once its data is written.
struct WrittenEntry : ZipEntryRecord
{
    quint16 madeBy = 0;
    quint32 externalAttributes = 0;
    QByteArray extraFields;
};

// Ends a deflate stream however the entry ends.
struct DeflateStream
{
    z_stream stream {};
    bool initialised = false;
    DeflateStream()
    {
        // Negative window bits make zlib emit raw deflate data without its own header and
        // checksum, which is the form ZIP entries hold.
        initialised = deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8,
                                   Z_DEFAULT_STRATEGY)
                == Z_OK;
    }
    ~DeflateStream()
    {
        if (initialised)
            deflateEnd(&stream);
    }
};

// The Unix mode fills the upper 16 bits; the lower half stays free for MS-DOS attributes, which
// addFolder() adds.
quint32 unixAttributes(quint32 type, QFile::Permissions permissions)
{
    return (type | modeFromPermissions(permissions)) << 16;
}

} // namespace

class ZipWriterPrivate
{
public:
    explicit ZipWriterPrivate(const QString &fileName)
        : file(fileName)
    {
        const QDateTime now = QDateTime::currentDateTime();
        const QDate date = now.date();
        const QTime time = now.time();
        // The local time is taken once and stamped on every entry. The date packs years since
        // 1980, month and day: 15 March 2024 gives 44 << 9 | 3 << 5 | 15 = 0x586f. An earlier year
        // counts as 1980, since the field cannot go lower.
        dosDate = quint16(((qMax(date.year(), 1980) - 1980) << 9) | (date.month() << 5)
                          | date.day());
        // Seconds are kept in steps of two to fit five bits: 13:45:30 gives 13 << 11 | 45 << 5 |
        // 15 = 0x6daf.
        dosTime = quint16((time.hour() << 11) | (time.minute() << 5) | (time.second() / 2));
    }

    // Keeps only the first reason, so a follow-up error cannot hide the cause. The result is false
    // in every case, so callers can return it directly.
    bool fail(const QString &reason)
    {
        if (errorString.isEmpty())
            errorString = reason;
        return false;
    }
    bool write(const QByteArray &bytes)
    {
        // A short write counts as a failure too, because every later offset relies on all bytes
        // being in the file.
        if (file.write(bytes) != bytes.size())
            return fail(QStringLiteral("Cannot write the archive: %1").arg(file.errorString()));
        return true;
    }

    bool addEntry(const QByteArray &name, quint16 flags, ZipWriter::Host host,
                  quint32 externalAttributes, QIODevice *data, ZipWriter::Compression compression,
                  const QByteArray &extraFields = QByteArray());
    bool writeEntryBytes(const QByteArray &bytes);
    bool writeData(QIODevice *data, ZipWriter::Compression compression, WrittenEntry *entry);
    bool writeDeflated(QIODevice *data, WrittenEntry *entry);
    bool patchLocalHeader(const WrittenEntry &entry, bool zip64);
    QByteArray centralHeader(const WrittenEntry &entry) const;
    bool writeEnd();

    QFile file;
    QString errorString;
    bool open = false;
    quint16 dosDate = 0;
    quint16 dosTime = 0;
    quint64 entryCount = 0;
    // A small entry's header and data, held back until its header is
    // complete: one write instead of a seek back, whose cost adds up over
    // thousands of entries.
    QByteArray heldBack;
    // True from addEntry() until the entry outgrows heldBack or patchLocalHeader() writes it; it
    // tells the latter whether to patch memory or the file.
    bool holding = false;
    // The central directory grows with the number of entries, not their size.
    QByteArray centralDirectory;
};

bool ZipWriterPrivate::addEntry(const QByteArray &name, quint16 flags, ZipWriter::Host host,
                                quint32 externalAttributes, QIODevice *data,
                                ZipWriter::Compression compression, const QByteArray &extraFields)
{
    if (!open || !errorString.isEmpty())
        return fail(QStringLiteral("The archive is not open for writing"));
    if (name.size() > 0xffff)
        return fail(QStringLiteral("Entry name too long"));
    // Room for a ZIP64 field in either header.
    if (extraFields.size() > 0xffff - 2 * LocalZip64ExtraSize)
        return fail(QStringLiteral("Extra fields too long"));
    const qint64 knownSize = data->isSequential() ? -1 : data->size() - data->pos();
    const bool zip64 = knownSize < 0 || knownSize >= Zip64Threshold;

    WrittenEntry entry;
    entry.rawName = name;
    entry.madeBy = quint16((host << 8) | VersionMadeBy);
    entry.flags = flags;
    entry.method = compression == ZipWriter::Stored ? MethodStored : MethodDeflated;
    entry.localHeaderOffset = quint64(file.pos());
    entry.externalAttributes = externalAttributes;
    entry.extraFields = extraFields;

    QByteArray header;
    put32(header, LocalHeaderSignature);
    put16(header, zip64 ? VersionNeededZip64 : VersionNeeded);
    put16(header, entry.flags);
    put16(header, entry.method);
    put16(header, dosTime);
    put16(header, dosDate);
    put32(header, 0); // CRC-32 and sizes: filled in once the data is written
    put32(header, zip64 ? Zip64Marker32 : 0);
    put32(header, zip64 ? Zip64Marker32 : 0);
    put16(header, quint16(name.size()));
    put16(header, quint16((zip64 ? LocalZip64ExtraSize : 0) + extraFields.size()));
    header.append(name);
    if (zip64) {
        put16(header, Zip64ExtraId);
        put16(header, LocalZip64ExtraSize - 4);
        put64(header, 0);
        put64(header, 0);
    }
    header.append(extraFields);
    heldBack = header;
    holding = true;
    if (!writeData(data, compression, &entry) || !patchLocalHeader(entry, zip64))
        return false;
    centralDirectory.append(centralHeader(entry));
    ++entryCount;
    return true;
}

bool ZipWriterPrivate::writeEntryBytes(const QByteArray &bytes)
{
    // The limit covers header and data together. The first bytes that do not fit push out what is
    // held, and the rest of the entry goes straight to the file.
    if (holding && heldBack.size() + bytes.size() <= ChunkSize) {
        heldBack.append(bytes);
        return true;
    }
    if (holding) {
        holding = false;
        if (!write(heldBack))
            return false;
        heldBack.clear();
    }
    return write(bytes);
}

bool ZipWriterPrivate::writeData(QIODevice *data, ZipWriter::Compression compression,
                                 WrittenEntry *entry)
{
    if (compression == ZipWriter::Deflated)
        return writeDeflated(data, entry);
    QByteArray chunk(ChunkSize, Qt::Uninitialized);
    for (;;) {
        const qint64 got = data->read(chunk.data(), chunk.size());
        if (got < 0)
            return fail(QStringLiteral("Cannot read entry data: %1").arg(data->errorString()));
        if (got == 0)
            return true;
        // The checksum runs on from chunk to chunk, starting at the zero that WrittenEntry sets,
        // which is also zlib's start value.
        entry->crc
                = crc32(entry->crc, reinterpret_cast<const Bytef *>(chunk.constData()), uInt(got));
        entry->uncompressedSize += quint64(got);
        entry->compressedSize += quint64(got);
        if (!writeEntryBytes(chunk.left(int(got))))
            return false;
    }
}

bool ZipWriterPrivate::writeDeflated(QIODevice *data, WrittenEntry *entry)
{
    DeflateStream deflater;
    if (!deflater.initialised)
        return fail(QStringLiteral("Cannot start compression"));
    z_stream &stream = deflater.stream;
    QByteArray input(ChunkSize, Qt::Uninitialized);
    QByteArray output(ChunkSize, Qt::Uninitialized);
    int flush = Z_NO_FLUSH;
    while (flush != Z_FINISH) {
        const qint64 got = data->read(input.data(), input.size());
        if (got < 0)
            return fail(QStringLiteral("Cannot read entry data: %1").arg(data->errorString()));
        // The end shows only as a read of zero bytes, so a last pass without input lets deflate
        // release what it still holds. Empty data goes through that pass alone and still yields a
        // short, valid stream.
        flush = got == 0 ? Z_FINISH : Z_NO_FLUSH;
        entry->crc
                = crc32(entry->crc, reinterpret_cast<const Bytef *>(input.constData()), uInt(got));
        entry->uncompressedSize += quint64(got);
        stream.next_in = reinterpret_cast<Bytef *>(input.data());
        stream.avail_in = uInt(got);
        int result = Z_OK;
        // A full output buffer may mean that more is waiting, so deflate runs again until it
        // leaves room, by which time it has also taken all the input. Z_STREAM_END stops the loop
        // when the stream ends exactly at the buffer's end.
        do {
            stream.next_out = reinterpret_cast<Bytef *>(output.data());
            stream.avail_out = uInt(output.size());
            result = deflate(&stream, flush);
            const int produced = output.size() - int(stream.avail_out);
            entry->compressedSize += quint64(produced);
            if (!writeEntryBytes(output.left(produced)))
                return false;
        } while (stream.avail_out == 0 && result != Z_STREAM_END);
    }
    return true;
}

bool ZipWriterPrivate::patchLocalHeader(const WrittenEntry &entry, bool zip64)
{
    const bool large
            = entry.compressedSize >= Zip64Marker32 || entry.uncompressedSize >= Zip64Marker32;
    if (large && !zip64)
        return fail(QStringLiteral("The entry grew beyond the size its header can hold"));
    QByteArray fields;
    put32(fields, entry.crc);
    if (!zip64) {
        put32(fields, quint32(entry.compressedSize));
        put32(fields, quint32(entry.uncompressedSize));
    }
    QByteArray sizes64;
    put64(sizes64, entry.uncompressedSize);
    put64(sizes64, entry.compressedSize);
    const int crcOffset = 14;
    const int extraOffset = LocalHeaderSize + entry.rawName.size() + 4;
    if (holding) {
        holding = false;
        heldBack.replace(crcOffset, fields.size(), fields);
        if (zip64)
            heldBack.replace(extraOffset, sizes64.size(), sizes64);
        return write(heldBack);
    }
    const qint64 end = file.pos();
    const qint64 start = qint64(entry.localHeaderOffset);
    if (!file.seek(start + crcOffset) || !write(fields)
        || (zip64 && (!file.seek(start + extraOffset) || !write(sizes64))) || !file.seek(end)) {
        return fail(QStringLiteral("Cannot write the archive: %1").arg(file.errorString()));
    }
    return true;
}

QByteArray ZipWriterPrivate::centralHeader(const WrittenEntry &entry) const
{
    QByteArray extra;
    for (quint64 value : { entry.uncompressedSize, entry.compressedSize, entry.localHeaderOffset }) {
        if (value >= Zip64Marker32)
            put64(extra, value);
    }
    const bool zip64 = !extra.isEmpty();
    if (zip64) {
        QByteArray field;
        put16(field, Zip64ExtraId);
        put16(field, quint16(extra.size()));
        extra.prepend(field);
    }
    extra.append(entry.extraFields);
    const auto field32 = [](quint64 value) {
        return value >= Zip64Marker32 ? Zip64Marker32 : quint32(value);
    };
    QByteArray header;
    put32(header, CentralHeaderSignature);
    put16(header, entry.madeBy);
    put16(header, zip64 ? VersionNeededZip64 : VersionNeeded);
    put16(header, entry.flags);
    put16(header, entry.method);
    put16(header, dosTime);
    put16(header, dosDate);
    put32(header, entry.crc);
    put32(header, field32(entry.compressedSize));
    put32(header, field32(entry.uncompressedSize));
    put16(header, quint16(entry.rawName.size()));
    put16(header, quint16(extra.size()));
    put16(header, 0); // comment
    put16(header, 0); // disk
    put16(header, 0); // internal attributes
    put32(header, entry.externalAttributes);
    put32(header, field32(entry.localHeaderOffset));
    header.append(entry.rawName);
    header.append(extra);
    return header;
}

bool ZipWriterPrivate::writeEnd()
{
    const quint64 directoryOffset = quint64(file.pos());
    const quint64 directorySize = quint64(centralDirectory.size());
    if (!write(centralDirectory))
        return false;
    // One value at its limit is enough to need the ZIP64 records.
    const bool zip64 = entryCount >= Zip64Marker16 || directoryOffset >= Zip64Marker32
            || directorySize >= Zip64Marker32;
    QByteArray end;
    if (zip64) {
        const quint64 zip64EndOffset = quint64(file.pos());
        put32(end, Zip64EndOfDirectorySignature);
        // The record's length leaves out its own signature and length field, 4 + 8 bytes: 56 - 12
        // = 44.
        put64(end, Zip64EndOfDirectorySize - 12);
        put16(end, (ZipWriter::Unix << 8) | VersionNeededZip64);
        put16(end, VersionNeededZip64);
        put32(end, 0); // this disk
        put32(end, 0); // the directory's disk
        // Entries on this disk, then in total; they agree because the archive is a single volume.
        put64(end, entryCount);
        put64(end, entryCount);
        put64(end, directorySize);
        put64(end, directoryOffset);
        put32(end, Zip64LocatorSignature);
        put32(end, 0);
        // Leads a reader from the locator, found just before the ordinary end record, back to the
        // ZIP64 record.
        put64(end, zip64EndOffset);
        put32(end, 1); // disks
    }
    const quint16 count16 = entryCount >= Zip64Marker16 ? Zip64Marker16 : quint16(entryCount);
    put32(end, EndOfDirectorySignature);
    put16(end, 0);
    put16(end, 0);
    put16(end, count16);
    put16(end, count16);
    put32(end, directorySize >= Zip64Marker32 ? Zip64Marker32 : quint32(directorySize));
    put32(end, directoryOffset >= Zip64Marker32 ? Zip64Marker32 : quint32(directoryOffset));
    put16(end, 0); // comment
    return write(end);
}

ZipWriter::ZipWriter(const QString &fileName)
    : d(new ZipWriterPrivate(fileName))
{
    // Unbuffered: data goes out in large chunks anyway, and every entry
    // seeks back to its header, which would flush a buffer each time.
    d->open = d->file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered);
    // The object stays usable after this, but every add call gives false.
    if (!d->open)
        d->fail(QStringLiteral("Cannot create the archive: %1").arg(d->file.errorString()));
}

ZipWriter::~ZipWriter()
{
    if (d->open)
        close();
}

bool ZipWriter::isWritable() const
{
    return d->open && d->errorString.isEmpty();
}

QString ZipWriter::errorString() const
{
    return d->errorString;
}

bool ZipWriter::addFolder(const QString &path, QFile::Permissions permissions)
{
    QByteArray name = path.toUtf8();
    // The trailing slash is what marks a folder by name: "docs" becomes "docs/".
    if (!name.endsWith('/'))
        name.append('/');
    QBuffer empty;
    empty.open(QIODevice::ReadOnly);
    return d->addEntry(name, FlagUtf8Names, Unix,
                       unixAttributes(UnixDirectory, permissions) | MsDosDirectory, &empty, Stored);
}

bool ZipWriter::addFile(const QString &path, QIODevice *data, QFile::Permissions permissions,
                        Compression compression)
{
    return d->addEntry(path.toUtf8(), FlagUtf8Names, Unix, unixAttributes(UnixRegular, permissions),
                       data, compression);
}

bool ZipWriter::addFile(const QString &path, const QByteArray &data, QFile::Permissions permissions,
                        Compression compression)
{
    // The buffer need only live for this call, as the data is read to its end before it returns.
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    return addFile(path, &buffer, permissions, compression);
}

bool ZipWriter::addSymLink(const QString &path, const QString &target,
                           QFile::Permissions permissions)
{
    QBuffer buffer;
    // A link's target is stored as the entry's data; the mode in its attributes tells it from a
    // file.
    buffer.setData(QFile::encodeName(target));
    buffer.open(QIODevice::ReadOnly);
    return d->addEntry(path.toUtf8(), FlagUtf8Names, Unix, unixAttributes(UnixSymLink, permissions),
                       &buffer, Stored);
}

bool ZipWriter::addEntry(const QByteArray &rawName, Host host, quint32 externalAttributes,
                         QIODevice *data, Compression compression, quint16 flags,
                         const QByteArray &extraFields)
{
    // Name and flags pass unchanged: no slash is added, and the UTF-8 flag is set only if the
    // caller gives it.
    return d->addEntry(rawName, flags, host, externalAttributes, data, compression, extraFields);
}

bool ZipWriter::close()
{
    if (!d->open)
        return d->fail(QStringLiteral("The archive is not open for writing"));
    // Cleared first, so that the destructor does not close again and a second close() gives false.
    d->open = false;
    // After an earlier failure no directory is written, and the file is left incomplete.
    const bool written = d->errorString.isEmpty() && d->writeEnd();
    // QFile::close() ignores errors of its own flush, so the flush is made separately for its
    // result.
    const bool flushed = d->file.flush();
    d->file.close();
    if (!flushed || d->file.error() != QFileDevice::NoError)
        return d->fail(QStringLiteral("Cannot write the archive: %1").arg(d->file.errorString()));
    return written;
}
