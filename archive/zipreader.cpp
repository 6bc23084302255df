#include "archive/zipreader.h"

#include "archive/codepage437.h"
#include "archive/zipformat_p.h"

#include <QBuffer>
#include <QFile>
#include <QTextCodec>

#include <zlib.h>

#include <limits>

using namespace ZipFormat;

namespace {

constexpr int UTF8Mib = 106;

// What the reader keeps of an entry besides its public description.
struct EntryRecord
{
    quint16 flags = 0;
    quint16 method = 0;
    quint32 crc = 0;
    quint64 compressedSize = 0;
    quint64 uncompressedSize = 0;
    quint64 localHeaderOffset = 0;
};

// Finds the extra field with this id among an entry's extra fields: false
// when they are malformed, *found tells whether it is there.
bool findExtraField(const QByteArray &extra, quint16 id, QByteArray *field, bool *found)
{
    *found = false;
    int pos = 0;
    while (pos + 4 <= extra.size()) {
        const quint16 fieldId = get16(extra.constData() + pos);
        const int length = get16(extra.constData() + pos + 2);
        pos += 4;
        if (pos + length > extra.size())
            return false;
        if (fieldId == id) {
            *field = extra.mid(pos, length);
            *found = true;
            return true;
        }
        pos += length;
    }
    return true;
}

// The ZIP64 extra field holds, in this order, those of the three values
// whose 32-bit fields are set to the marker.
bool readZip64Extra(const QByteArray &extra, EntryRecord *record)
{
    QByteArray field;
    bool found = false;
    if (!findExtraField(extra, Zip64ExtraId, &field, &found))
        return false;
    int pos = 0;
    for (quint64 *value :
         { &record->uncompressedSize, &record->compressedSize, &record->localHeaderOffset }) {
        if (!found || *value != Zip64Marker32)
            continue;
        if (field.size() - pos < 8)
            return false;
        *value = get64(field.constData() + pos);
        pos += 8;
    }
    return true;
}

quint32 crc32Of(const QByteArray &bytes)
{
    return crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef *>(bytes.constData()),
                 uInt(bytes.size()));
}

bool isValidUtf8(const QByteArray &bytes)
{
    QTextCodec::ConverterState state;
    QTextCodec::codecForMib(UTF8Mib)->toUnicode(bytes.constData(), bytes.size(), &state);
    return state.invalidChars == 0 && state.remainingChars == 0;
}

// Names are UTF-8 when the entry's flag says so and code page 437 otherwise,
// as the format has it. Info-ZIP adds the UTF-8 name in an extra field
// instead, bound to the name bytes by their CRC-32: one that does not match
// was left by a tool that changed the name without knowing the field.
// Unix zippers (macOS's Archive Utility among them) write UTF-8 names without
// the flag: a name made on a Unix host that is valid UTF-8 is read as UTF-8,
// as Info-ZIP's unzip reads it there.
QString decodeName(const QByteArray &name, quint16 flags, int host, const QByteArray &extra)
{
    QByteArray field;
    bool found = false;
    if (findExtraField(extra, UnicodePathExtraId, &field, &found) && found
        && field.size() >= UnicodePathHeaderSize && field.at(0) == 1
        && get32(field.constData() + 1) == crc32Of(name)) {
        return QString::fromUtf8(field.mid(UnicodePathHeaderSize));
    }
    const bool utf8 = (flags & FlagUtf8Names) || (host == HostUnix && isValidUtf8(name));
    return utf8 ? QString::fromUtf8(name) : fromCodePage437(name);
}

ZipEntryInfo describeEntry(const QString &name, quint16 madeBy, quint32 externalAttributes,
                           quint64 size)
{
    ZipEntryInfo info;
    info.size = qint64(size);
    bool isDir = name.endsWith(QLatin1Char('/'));
    bool isSymLink = false;
    const quint32 mode = externalAttributes >> 16;
    if ((madeBy >> 8) == HostUnix && mode != 0) {
        const quint32 type = mode & UnixTypeMask;
        isDir = isDir || type == UnixDirectory;
        isSymLink = !isDir && type == UnixSymLink;
        info.permissions = permissionsFromMode(mode);
    } else {
        isDir = isDir || (externalAttributes & MsDosDirectory);
        // No Unix mode: what a new file or folder would get, read-only when
        // the archiving system said so.
        quint32 defaultMode = isDir ? 0755 : 0644;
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

// Ends an inflate stream however the extraction leaves it.
struct InflateStream
{
    z_stream stream {};
    bool initialised = false;
    InflateStream() { initialised = inflateInit2(&stream, -MAX_WBITS) == Z_OK; }
    ~InflateStream()
    {
        if (initialised)
            inflateEnd(&stream);
    }
};

} // namespace

class ZipReaderPrivate
{
public:
    ZipReaderPrivate(QIODevice *device, std::unique_ptr<QFile> owned)
        : ownedFile(std::move(owned))
        , file(*device)
    { }

    bool fail(const QString &reason)
    {
        errorString = reason;
        return false;
    }
    bool failEntry(int index, const QString &reason)
    {
        return fail(QStringLiteral("%1: %2").arg(entries.at(index).filePath, reason));
    }

    bool moveTo(qint64 offset);
    bool readAt(qint64 offset, qint64 size, QByteArray *data);
    bool readDirectory();
    bool readEndOfDirectory(quint64 *count, quint64 *size, quint64 *offset, qint64 *directoryEnd);
    bool centralHeaderAt(quint64 offset);
    bool readCentralHeader(const QByteArray &header, EntryRecord *record);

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
    QVector<EntryRecord> records;
};

// Entries are read in archive order, each right after the one before: a short
// step forward reads on through the file's buffer, where a seek would drop
// it and read the same bytes again.
bool ZipReaderPrivate::moveTo(qint64 offset)
{
    const qint64 step = offset - file.pos();
    if (step == 0)
        return true;
    if (step > 0 && step <= ChunkSize)
        return file.skip(step) == step;
    return file.seek(offset);
}

bool ZipReaderPrivate::readAt(qint64 offset, qint64 size, QByteArray *data)
{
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
    if (locatorOffset < 0 || !readAt(locatorOffset, Zip64LocatorSize, &locator)
        || get32(locator.constData()) != Zip64LocatorSignature) {
        return true;
    }
    // The record lies right before its locator, which gives its offset from
    // where the archive began: further into the file when data was put
    // before the archive.
    QByteArray zip64Record;
    const auto recordAt = [&](qint64 at) {
        return at >= 0 && at <= fileSize - Zip64EndOfDirectorySize
                && readAt(at, Zip64EndOfDirectorySize, &zip64Record)
                && get32(zip64Record.constData()) == Zip64EndOfDirectorySignature;
    };
    const qint64 adjacent = locatorOffset - Zip64EndOfDirectorySize;
    const quint64 stored = get64(locator.constData() + 8);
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
    return offset <= quint64(fileSize) && readAt(qint64(offset), 4, &signature)
            && get32(signature.constData()) == CentralHeaderSignature;
}

bool ZipReaderPrivate::readCentralHeader(const QByteArray &header, EntryRecord *record)
{
    if (get32(header.constData()) != CentralHeaderSignature)
        return false;
    const char *h = header.constData();
    record->flags = get16(h + 8);
    record->method = get16(h + 10);
    record->crc = get32(h + 16);
    record->compressedSize = get32(h + 20);
    record->uncompressedSize = get32(h + 24);
    record->localHeaderOffset = get32(h + 42);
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
        QByteArray name;
        QByteArray extra;
        QByteArray comment;
        EntryRecord record;
        if (!readNext(CentralHeaderSize, &header) || !readCentralHeader(header, &record)
            || !readNext(get16(header.constData() + 28), &name)
            || !readNext(get16(header.constData() + 30), &extra)
            || !readNext(get16(header.constData() + 32), &comment)
            || !readZip64Extra(extra, &record)
            || record.uncompressedSize > quint64(std::numeric_limits<qint64>::max())) {
            return fail(QStringLiteral("The archive's central directory is damaged"));
        }
        record.localHeaderOffset = qMin(record.localHeaderOffset, quint64(fileSize)) + shift;
        const quint16 madeBy = get16(header.constData() + 4);
        entries.append(describeEntry(decodeName(name, record.flags, madeBy >> 8, extra), madeBy,
                                     get32(header.constData() + 38), record.uncompressedSize));
        records.append(record);
    }
    return true;
}

bool ZipReaderPrivate::seekToData(int index)
{
    const EntryRecord &record = records.at(index);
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
        if (result == Z_STREAM_END)
            return true;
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

QVector<ZipEntryInfo> ZipReader::entries() const
{
    return d->entries;
}

bool ZipReader::extractEntry(int index, QIODevice *device)
{
    if (index < 0 || index >= d->entries.size())
        return d->fail(QStringLiteral("No entry %1 in the archive").arg(index));
    if (!d->seekToData(index))
        return false;
    const EntryRecord &record = d->records.at(index);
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
    if (index >= 0 && index < d->entries.size() && d->entries.at(index).size > maxSize)
        return d->failEntry(index, QStringLiteral("the entry is too large"));
    data->clear();
    QBuffer buffer(data);
    buffer.open(QIODevice::WriteOnly);
    return extractEntry(index, &buffer);
}
