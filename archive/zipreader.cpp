#include "archive/zipreader.h"

#include "archive/zipformat_p.h"

#include <QBuffer>
#include <QFile>

#include <zlib.h>

#include <limits>

using namespace ZipFormat;

namespace {

ZipEntryInfo describeEntry(const QString &name, quint16 madeBy, quint32 externalAttributes,
                           quint64 size)
{
    ZipEntryInfo info;
    info.size = qint64(size);
    bool isDir = name.endsWith(QLatin1Char('/'));
    bool isSymLink = false;
    // On Unix the upper 16 bits hold the mode, type included: 0120777 there describes a link open
    // to everyone. A mode of 0 carries no information and is handled like an entry from another
    // system.
    const quint32 mode = externalAttributes >> 16;
    if ((madeBy >> 8) == HostUnix && mode != 0) {
        const quint32 type = mode & UnixTypeMask;
        isDir = isDir || type == UnixDirectory;
        // A folder wins over a link: a name ending in "/" stays a folder even if the mode's type
        // says link, so that only one of the three kinds is set.
        isSymLink = !isDir && type == UnixSymLink;
        info.permissions = permissionsFromMode(mode);
    } else {
        isDir = isDir || (externalAttributes & MsDosDirectory);
        // No Unix mode: what a new file or folder would get, read-only when
        // the archiving system said so.
        quint32 defaultMode = isDir ? 0755 : 0644;
        // Takes every write bit away: 0644 becomes 0444 and 0755 becomes 0555.
        if (externalAttributes & MsDosReadOnly)
            defaultMode &= ~0222u;
        info.permissions = permissionsFromMode(defaultMode);
    }
    info.isDir = isDir;
    info.isSymLink = isSymLink;
    info.isFile = !isDir && !isSymLink;
    info.filePath = isDir && name.endsWith(QLatin1Char('/')) ? name.chopped(1) : name;
    return info;
}

} // namespace

class ZipReaderPrivate
{
public:
    ZipReaderPrivate(QIODevice *device, std::unique_ptr<QFile> owned)
        : ownedFile(std::move(owned))
        , file(*device)
    { }

    // The result is false in every case, so that a caller can record the reason and give up in one
    // return statement.
    bool fail(const QString &reason)
    {
        errorString = reason;
        return false;
    }
    // The index must be valid, since the entry's name is looked up for the message.
    bool failEntry(int index, const QString &reason)
    {
        return fail(QStringLiteral("%1: %2").arg(entries.at(index).filePath, reason));
    }

    bool moveTo(qint64 offset);
    bool readAt(qint64 offset, qint64 size, QByteArray *data);
    bool readDirectory();
    bool readEndOfDirectory(quint64 *count, quint64 *size, quint64 *offset, qint64 *directoryEnd);
    bool centralHeaderAt(quint64 offset);
    bool readCentralHeader(const QByteArray &header, ZipEntryRecord *record);

    bool checkLocalHeaders(const ZipReader::HeaderNameCheck &nameProblem);
    bool seekToData(int index);
    bool copyStored(int index, QIODevice *device, quint32 *crc, quint64 *written);
    bool inflate(int index, QIODevice *device, quint32 *crc, quint64 *written);
    bool writeOut(int index, QIODevice *device, const char *data, qint64 size, quint32 *crc,
                  quint64 *written);

    const std::unique_ptr<QFile> ownedFile; // when opened by name
    QIODevice &file;
    qint64 fileSize = 0;
    bool readable = false;
    QString errorString;
    QVector<ZipEntryInfo> entries;
    QVector<ZipEntryRecord> records;
    qint64 directoryStart = 0;
};

// Entries are read in archive order, each right after the one before: a short
// step forward reads on through the file's buffer, where a seek would drop
// it and read the same bytes again.
bool ZipReaderPrivate::moveTo(qint64 offset)
{
    const qint64 step = offset - file.pos();
    if (step == 0)
        return true;
    // A step of 30 bytes is skipped over, one of 100000 or one backwards is a seek. A skip that
    // comes up short counts as failure.
    if (step > 0 && step <= ChunkSize)
        return file.skip(step) == step;
    return file.seek(offset);
}

bool ZipReaderPrivate::readAt(qint64 offset, qint64 size, QByteArray *data)
{
    // Written with a subtraction because offset + size could overflow. In a file of 100 bytes, 20
    // bytes at offset 90 are refused since only 10 remain.
    if (offset < 0 || size < 0 || offset > fileSize || size > fileSize - offset)
        return fail(QStringLiteral("The archive is truncated"));
    if (!moveTo(offset))
        return fail(QStringLiteral("Cannot read the archive: %1").arg(file.errorString()));
    *data = file.read(size);
    if (data->size() != size)
        return fail(QStringLiteral("Cannot read the archive: %1").arg(file.errorString()));
    return true;
}

bool ZipReaderPrivate::readEndOfDirectory(quint64 *count, quint64 *size, quint64 *offset,
                                          qint64 *directoryEnd)
{
    // The end record is the last one, followed only by its comment.
    const qint64 tailSize = qMin<qint64>(fileSize, EndOfDirectorySize + MaxCommentSize);
    QByteArray tail;
    if (!readAt(fileSize - tailSize, tailSize, &tail))
        return false;
    // Searches backwards, so the last matching record wins. The signature alone could also turn up
    // inside a comment, so the comment length must fit in what follows. In a file of 1000 bytes
    // with a 10-byte comment the record is found at 968, as 968 + 22 + 10 = 1000. A file under 22
    // bytes starts below 0 and is refused.
    int pos = tail.size() - EndOfDirectorySize;
    for (; pos >= 0; --pos) {
        const char *record = tail.constData() + pos;
        if (get32(record) == EndOfDirectorySignature
            && pos + EndOfDirectorySize + get16(record + 20) <= tail.size())
            break;
    }
    if (pos < 0)
        return fail(QStringLiteral("Not a ZIP archive, or the archive is truncated"));
    const char *record = tail.constData() + pos;
    const qint64 endOffset = fileSize - tailSize + pos;
    *count = get16(record + 10);
    *size = get32(record + 12);
    *offset = get32(record + 16);
    if (get16(record + 4) != 0 || get16(record + 6) != 0)
        return fail(QStringLiteral("Archives split into parts are not supported"));

    // A ZIP64 archive puts a locator of its own end record before this one.
    *directoryEnd = endOffset;
    QByteArray locator;
    const qint64 locatorOffset = endOffset - Zip64LocatorSize;
    // Without a locator the values of the ordinary end record stand, and the directory is taken to
    // end where that record begins.
    if (locatorOffset < 0 || !readAt(locatorOffset, Zip64LocatorSize, &locator)
        || get32(locator.constData()) != Zip64LocatorSignature) {
        return true;
    }
    // The record lies right before its locator, which gives its offset from
    // where the archive began: further into the file when data was put
    // before the archive.
    QByteArray zip64Record;
    // Leaves what it read in zip64Record, so the branch that succeeds last decides which record
    // the values below come from.
    const auto recordAt = [&](qint64 at) {
        return at >= 0 && at <= fileSize - Zip64EndOfDirectorySize
                && readAt(at, Zip64EndOfDirectorySize, &zip64Record)
                && get32(zip64Record.constData()) == Zip64EndOfDirectorySignature;
    };
    const qint64 adjacent = locatorOffset - Zip64EndOfDirectorySize;
    const quint64 stored = get64(locator.constData() + 8);
    // The size a ZIP64 end record gives for itself leaves out its first 12 bytes, so 56 - 12 = 44
    // is expected. A longer record does not start at this place and is looked for at the stored
    // offset instead.
    if (recordAt(adjacent)
        && get64(zip64Record.constData() + 4) == quint64(Zip64EndOfDirectorySize - 12)) {
        *directoryEnd = adjacent;
    } else if (stored <= quint64(fileSize) && recordAt(qint64(stored))) {
        *directoryEnd = qint64(stored);
    } else {
        return fail(QStringLiteral("The archive's ZIP64 end record is missing or damaged"));
    }
    *count = get64(zip64Record.constData() + 32);
    *size = get64(zip64Record.constData() + 40);
    *offset = get64(zip64Record.constData() + 48);
    return true;
}

bool ZipReaderPrivate::centralHeaderAt(quint64 offset)
{
    QByteArray signature;
    // The offset is compared before the cast, as a value above the range of qint64 would turn
    // negative.
    return offset <= quint64(fileSize) && readAt(qint64(offset), 4, &signature)
            && get32(signature.constData()) == CentralHeaderSignature;
}

bool ZipReaderPrivate::readCentralHeader(const QByteArray &header, ZipEntryRecord *record)
{
    if (get32(header.constData()) != CentralHeaderSignature)
        return false;
    readEntryFields(header.constData() + 8, record);
    record->localHeaderOffset = get32(header.constData() + 42);
    return true;
}

bool ZipReaderPrivate::readDirectory()
{
    if (ownedFile && !ownedFile->open(QIODevice::ReadOnly))
        return fail(QStringLiteral("Cannot open the archive: %1").arg(file.errorString()));
    if (!file.isReadable())
        return fail(QStringLiteral("Cannot read the archive: it is not open for reading"));
    fileSize = file.size();
    quint64 count = 0;
    quint64 directorySize = 0;
    quint64 directoryOffset = 0;
    qint64 directoryEnd = 0;
    if (!readEndOfDirectory(&count, &directorySize, &directoryOffset, &directoryEnd))
        return false;
    if (directoryOffset > quint64(directoryEnd)
        || directorySize > quint64(directoryEnd) - directoryOffset)
        return fail(QStringLiteral("The archive is truncated"));
    // Data before the archive (a self-extracting stub, or anything put in
    // front of it) moves every record, while the offsets stored in the
    // archive still count from where it began. The central directory ends
    // where the end records begin, so the difference is the size of that
    // data, and every offset is read that much further on, as Info-ZIP's
    // unzip reads it. A directory found where its offset says, and not
    // there, is taken as it is: something lies between it and its end.
    quint64 shift = quint64(directoryEnd) - (directoryOffset + directorySize);
    if (shift > 0 && count > 0 && !centralHeaderAt(directoryOffset + shift)
        && centralHeaderAt(directoryOffset)) {
        shift = 0;
    }
    directoryOffset += shift;
    directoryStart = qint64(directoryOffset);

    // Read front to back without seeking, so the file's buffer serves it.
    if (!file.seek(qint64(directoryOffset)))
        return fail(QStringLiteral("Cannot read the archive: %1").arg(file.errorString()));
    qint64 left = qint64(directorySize);
    const auto readNext = [&](qint64 size, QByteArray *data) {
        if (size > left)
            return false;
        *data = file.read(size);
        left -= size;
        return data->size() == size;
    };
    for (quint64 i = 0; i < count; ++i) {
        QByteArray header;
        QByteArray extra;
        QByteArray comment;
        ZipEntryRecord record;
        if (!readNext(CentralHeaderSize, &header) || !readCentralHeader(header, &record)
            || !readNext(get16(header.constData() + 28), &record.rawName)
            || !readNext(get16(header.constData() + 30), &extra)
            || !readNext(get16(header.constData() + 32), &comment)
            || !readZip64Extra(extra, &record)
            || record.uncompressedSize > quint64(std::numeric_limits<qint64>::max())) {
            return fail(QStringLiteral("The archive's central directory is damaged"));
        }
        record.localHeaderOffset = qMin(record.localHeaderOffset, quint64(fileSize)) + shift;
        const quint16 madeBy = get16(header.constData() + 4);
        entries.append(describeEntry(decodeName(record.rawName, record.flags, madeBy >> 8, extra),
                                     madeBy, get32(header.constData() + 38),
                                     record.uncompressedSize));
        records.append(record);
    }
    return true;
}

bool ZipReaderPrivate::checkLocalHeaders(const ZipReader::HeaderNameCheck &nameProblem)
{
    qint64 expected = records.isEmpty() ? directoryStart
                                        : qint64(records.constFirst().localHeaderOffset);
    // Data in front of the archive is a stub (a self-extracting program's)
    // only when it does not begin as a record does.
    if (expected > 0) {
        QByteArray first;
        if (!readAt(0, 4, &first) || isRecordSignature(get32(first.constData())))
            return fail(QStringLiteral("The archive does not begin with the entry that its "
                                       "directory lists first"));
    }
    for (int i = 0; i < records.size(); ++i) {
        const ZipEntryRecord &listed = records.at(i);
        if (qint64(listed.localHeaderOffset) != expected)
            return failEntry(i, QStringLiteral("the entry does not begin where the one before "
                                               "it ends"));
        QByteArray header;
        QByteArray rest;
        if (!readAt(expected, LocalHeaderSize, &header)
            || get32(header.constData()) != LocalHeaderSignature) {
            return failEntry(i,
                             QStringLiteral("the entry's header is missing; the archive is "
                                            "damaged or truncated"));
        }
        if (!readAt(expected + LocalHeaderSize,
                    get16(header.constData() + 26) + get16(header.constData() + 28), &rest))
            return failEntry(i, QStringLiteral("the archive is truncated"));
        header += rest;
        ZipEntryRecord local;
        QByteArray extra;
        bool zip64 = false;
        if (!readLocalHeader(header, &local, &extra, &zip64))
            return failEntry(i, QStringLiteral("the entry's header is damaged"));
        if (local.rawName != listed.rawName)
            return failEntry(i, QStringLiteral("the entry's header names it otherwise"));
        const bool unpacked = canUnpack(local);
        if (unpacked && nameProblem) {
            const QString problem = nameProblem(local.rawName, local.flags, extra);
            if (!problem.isEmpty())
                return failEntry(i, problem);
        }
        const qint64 dataOffset = expected + header.size();
        if (dataOffset > fileSize || listed.compressedSize > quint64(fileSize - dataOffset))
            return failEntry(i, QStringLiteral("the archive is truncated"));
        expected = dataOffset + qint64(listed.compressedSize);
        if (local.flags & FlagDataDescriptor) {
            QByteArray descriptor;
            if (!readAt(expected, 4, &descriptor)
                || !readAt(expected, dataDescriptorSize(descriptor.constData(), zip64),
                           &descriptor)) {
                return failEntry(i, QStringLiteral("the archive is truncated"));
            }
            const DataDescriptor given = readDataDescriptor(descriptor.constData(), zip64);
            local.crc = given.crc;
            local.compressedSize = given.compressedSize;
            local.uncompressedSize = given.uncompressedSize;
            expected += descriptor.size();
        }
        if (!describeSameData(listed, local, unpacked))
            return failEntry(i, QStringLiteral("the entry's header describes its data otherwise"));
    }
    if (expected != directoryStart)
        return fail(QStringLiteral("Something lies between the archive's last entry and its "
                                   "directory"));
    // A directory that lists no entry may span bytes that begin one.
    QByteArray next;
    if (!readAt(expected, 4, &next) || get32(next.constData()) == LocalHeaderSignature)
        return fail(QStringLiteral("The archive holds an entry after those its directory lists"));
    return true;
}

bool ZipReaderPrivate::seekToData(int index)
{
    const ZipEntryRecord &record = records.at(index);
    if (record.flags & FlagEncrypted)
        return failEntry(index, QStringLiteral("the entry is encrypted"));
    if (record.method != MethodStored && record.method != MethodDeflated)
        return failEntry(index,
                         QStringLiteral("unsupported compression method %1").arg(record.method));
    QByteArray header;
    if (record.localHeaderOffset > quint64(fileSize)
        || !readAt(qint64(record.localHeaderOffset), LocalHeaderSize, &header)
        || get32(header.constData()) != LocalHeaderSignature) {
        return failEntry(index,
                         QStringLiteral("the entry's header is missing; the archive is "
                                        "damaged or truncated"));
    }
    const qint64 dataOffset = qint64(record.localHeaderOffset) + LocalHeaderSize
            + get16(header.constData() + 26) + get16(header.constData() + 28);
    if (dataOffset > fileSize || record.compressedSize > quint64(fileSize - dataOffset))
        return failEntry(index, QStringLiteral("the archive is truncated"));
    if (!moveTo(dataOffset))
        return failEntry(index, file.errorString());
    return true;
}

bool ZipReaderPrivate::writeOut(int index, QIODevice *device, const char *data, qint64 size,
                                quint32 *crc, quint64 *written)
{
    // Checked before the write, so data that inflates beyond its stated size is stopped before the
    // excess chunk reaches the device. The total therefore never exceeds uncompressedSize.
    if (*written + quint64(size) > records.at(index).uncompressedSize)
        return failEntry(index, QStringLiteral("the data is larger than the archive says"));
    if (device->write(data, size) != size)
        return failEntry(index, QStringLiteral("cannot write: %1").arg(device->errorString()));
    *crc = crc32(*crc, reinterpret_cast<const Bytef *>(data), uInt(size));
    *written += quint64(size);
    return true;
}

bool ZipReaderPrivate::copyStored(int index, QIODevice *device, quint32 *crc, quint64 *written)
{
    quint64 remaining = records.at(index).compressedSize;
    QByteArray chunk;
    while (remaining > 0) {
        chunk = file.read(qint64(qMin<quint64>(remaining, ChunkSize)));
        // A short read is fine and the loop goes on; an empty one with bytes still due would
        // repeat forever, so it ends the copy.
        if (chunk.isEmpty())
            return failEntry(index, QStringLiteral("cannot read: %1").arg(file.errorString()));
        remaining -= quint64(chunk.size());
        if (!writeOut(index, device, chunk.constData(), chunk.size(), crc, written))
            return false;
    }
    return true;
}

bool ZipReaderPrivate::inflate(int index, QIODevice *device, quint32 *crc, quint64 *written)
{
    InflateStream inflater;
    if (!inflater.initialised)
        return failEntry(index, QStringLiteral("cannot start decompression"));
    z_stream &stream = inflater.stream;
    quint64 remaining = records.at(index).compressedSize;
    QByteArray input;
    QByteArray output(ChunkSize, Qt::Uninitialized);
    for (;;) {
        if (stream.avail_in == 0 && remaining > 0) {
            input = file.read(qint64(qMin<quint64>(remaining, ChunkSize)));
            if (input.isEmpty())
                return failEntry(index, QStringLiteral("cannot read: %1").arg(file.errorString()));
            remaining -= quint64(input.size());
            stream.next_in = reinterpret_cast<Bytef *>(input.data());
            stream.avail_in = uInt(input.size());
        }
        stream.next_out = reinterpret_cast<Bytef *>(output.data());
        stream.avail_out = uInt(output.size());
        const int result = ::inflate(&stream, Z_NO_FLUSH);
        const qint64 produced = output.size() - qint64(stream.avail_out);
        if (produced > 0 && !writeOut(index, device, output.constData(), produced, crc, written))
            return false;
        if (result == Z_STREAM_END) {
            // With a data descriptor, its place is where the data ends,
            // and the directory's size must end there too.
            if ((records.at(index).flags & FlagDataDescriptor)
                && (stream.avail_in > 0 || remaining > 0))
                return failEntry(index, QStringLiteral("the compressed data ends before its size"));
            return true;
        }
        if (result == Z_BUF_ERROR && stream.avail_in == 0 && remaining == 0)
            return failEntry(index, QStringLiteral("the compressed data ends early"));
        if (result != Z_OK && result != Z_BUF_ERROR) {
            return failEntry(
                    index,
                    QStringLiteral("the data does not inflate (%1)")
                            .arg(QString::fromLatin1(stream.msg ? stream.msg : "zlib error")));
        }
    }
}

ZipReader::ZipReader(const QString &fileName)
    : ZipReader(nullptr, std::make_unique<QFile>(fileName))
{ }

ZipReader::ZipReader(QIODevice *device)
    : ZipReader(device, nullptr)
{ }

ZipReader::ZipReader(QIODevice *device, std::unique_ptr<QFile> ownedFile)
{
    // Taken before the file moves into the private object.
    QIODevice *const source = ownedFile ? ownedFile.get() : device;
    d.reset(new ZipReaderPrivate(source, std::move(ownedFile)));
    d->readable = d->readDirectory();
    if (!d->readable) {
        // A directory that breaks off midway leaves no partial list, so an unreadable archive
        // offers no index that extractEntry would accept.
        d->entries.clear();
        d->records.clear();
    }
}

ZipReader::~ZipReader() = default;

bool ZipReader::isReadable() const
{
    return d->readable;
}

QString ZipReader::errorString() const
{
    return d->errorString;
}

// In the order of the central directory; a position in this list is the index that extractEntry
// and readEntry take.
QVector<ZipEntryInfo> ZipReader::entries() const
{
    return d->entries;
}

QVector<ZipEntryRecord> ZipReader::records() const
{
    return d->records;
}

qint64 ZipReader::directoryOffset() const
{
    return d->directoryStart;
}

bool ZipReader::checkLocalHeaders(const HeaderNameCheck &nameProblem)
{
    return d->readable && d->checkLocalHeaders(nameProblem);
}

bool ZipReader::checkEntryData(int index)
{
    // Takes every byte and keeps none.
    class Discarding : public QIODevice
    {
    protected:
        qint64 readData(char *, qint64) override { return -1; }
        qint64 writeData(const char *, qint64 size) override { return size; }
    } nowhere;
    nowhere.open(QIODevice::WriteOnly);
    return extractEntry(index, &nowhere);
}

bool ZipReader::extractEntry(int index, QIODevice *device)
{
    if (index < 0 || index >= d->entries.size())
        return d->fail(QStringLiteral("No entry %1 in the archive").arg(index));
    if (!d->seekToData(index))
        return false;
    const ZipEntryRecord &record = d->records.at(index);
    quint32 crc = crc32(0, nullptr, 0);
    quint64 written = 0;
    const bool copied = record.method == MethodStored ? d->copyStored(index, device, &crc, &written)
                                                      : d->inflate(index, device, &crc, &written);
    if (!copied)
        return false;
    if (written != record.uncompressedSize)
        return d->failEntry(index, QStringLiteral("the data is smaller than the archive says"));
    if (crc != record.crc)
        return d->failEntry(index, QStringLiteral("CRC-32 mismatch; the data is damaged"));
    return true;
}

bool ZipReader::readEntry(int index, qint64 maxSize, QByteArray *data)
{
    // The stated size is a reliable limit because writeOut never lets more through, so the memory
    // filled stays within maxSize. A bad index is left for extractEntry to report. A refusal here
    // leaves *data as it was, while a later failure may leave part of the entry in it.
    if (index >= 0 && index < d->entries.size() && d->entries.at(index).size > maxSize)
        return d->failEntry(index, QStringLiteral("the entry is too large"));
    data->clear();
    QBuffer buffer(data);
    buffer.open(QIODevice::WriteOnly);
    return extractEntry(index, &buffer);
}
