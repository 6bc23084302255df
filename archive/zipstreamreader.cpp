#include "archive/zipstreamreader.h"

#include "archive/zipformat_p.h"

#include <zlib.h>

using namespace ZipFormat;

namespace {

enum class Stage { Signature, LocalHeader, Data, Descriptor, End, Failed };

} // namespace

class ZipStreamReaderPrivate
{
public:
    explicit ZipStreamReaderPrivate(ZipStreamSink *sink)
        : sink(*sink)
    { }

    bool fail(const QString &reason)
    {
        errorString = reason;
        stage = Stage::Failed;
        return false;
    }
    bool failEntry(const QString &reason)
    {
        return fail(QStringLiteral("%1: %2").arg(entryName, reason));
    }
    bool failSink() { return fail(sink.errorString()); }

    bool feed(const char *data, qint64 size);
    int headerBytesWanted() const;
    bool takeHeaderBytes(const char *data, qint64 size, qint64 *used);
    bool headerComplete();
    bool beginEntry();
    bool takeData(const char *data, qint64 size, qint64 *used);
    bool inflateSome(const char *data, qint64 size, qint64 *used);
    bool writeOut(const char *data, qint64 size);
    bool dataComplete();
    bool readDescriptor();
    bool finishEntry();

    ZipStreamSink &sink;
    Stage stage = Stage::Signature;
    QString errorString;
    qint64 position = 0; // bytes read so far
    qint64 recordStart = 0; // where the record being gathered began
    qint64 endOffset = -1;
    bool cannotFollow = false;
    QByteArray pending; // the record being gathered
    QVector<ZipStreamReader::Entry> entries;

    // The entry whose data is being read.
    ZipStreamReader::Entry entry;
    QString entryName; // as the local header suggests, for messages
    bool withDescriptor = false;
    bool zip64Descriptor = false;
    bool skipping = false; // data that is not unpacked, or left after the deflate stream
    bool sizeKnown = false;
    quint64 remaining = 0; // compressed bytes left, when sizeKnown
    quint64 consumed = 0; // compressed bytes read
    quint64 produced = 0; // uncompressed bytes written
    quint32 crc = 0;
    std::unique_ptr<InflateStream> inflater;
    QByteArray output;
};

bool ZipStreamReaderPrivate::feed(const char *data, qint64 size)
{
    if (stage == Stage::Failed)
        return false;
    while (size > 0 && stage != Stage::End) {
        qint64 used = 0;
        const bool ok = stage == Stage::Data ? takeData(data, size, &used)
                                             : takeHeaderBytes(data, size, &used);
        position += used;
        data += used;
        size -= used;
        if (!ok) {
            stage = Stage::Failed;
            return false;
        }
    }
    // What follows the entries is the caller's to read.
    position += size;
    return true;
}

int ZipStreamReaderPrivate::headerBytesWanted() const
{
    switch (stage) {
    case Stage::LocalHeader:
        if (pending.size() < LocalHeaderSize)
            return LocalHeaderSize;
        return LocalHeaderSize + get16(pending.constData() + 26) + get16(pending.constData() + 28);
    case Stage::Descriptor:
        return pending.size() < 4 ? 4 : dataDescriptorSize(pending.constData(), zip64Descriptor);
    default:
        return 4;
    }
}

// Gathers a record's bytes until it is whole; a record's size may grow with
// what its first bytes say.
bool ZipStreamReaderPrivate::takeHeaderBytes(const char *data, qint64 size, qint64 *used)
{
    if (pending.isEmpty())
        recordStart = position;
    const int wanted = headerBytesWanted();
    const int take = int(qMin<qint64>(size, wanted - pending.size()));
    pending.append(data, take);
    *used = take;
    if (pending.size() < wanted)
        return true;
    const int wantedNow = headerBytesWanted();
    return wantedNow > pending.size() || headerComplete();
}

bool ZipStreamReaderPrivate::headerComplete()
{
    switch (stage) {
    case Stage::Signature:
        if (get32(pending.constData()) != LocalHeaderSignature) {
            cannotFollow = recordStart == 0 && !isRecordSignature(get32(pending.constData()));
            endOffset = recordStart;
            stage = Stage::End;
            pending.clear();
            return true;
        }
        stage = Stage::LocalHeader;
        return headerBytesWanted() > pending.size() || headerComplete();
    case Stage::LocalHeader:
        return beginEntry();
    case Stage::Descriptor:
        return readDescriptor();
    default:
        return fail(QStringLiteral("The archive could not be read"));
    }
}

bool ZipStreamReaderPrivate::beginEntry()
{
    entry = ZipStreamReader::Entry();
    ZipEntryRecord &record = entry.record;
    record.localHeaderOffset = quint64(recordStart);
    QByteArray extra;
    const bool headerRead = readLocalHeader(pending, &record, &extra, &zip64Descriptor);
    pending.clear();
    entryName = decodeName(record.rawName, record.flags, HostUnix, extra);
    if (!headerRead)
        return failEntry(QStringLiteral("the entry's header is damaged"));
    withDescriptor = record.flags & FlagDataDescriptor;
    sizeKnown = !withDescriptor;
    remaining = record.compressedSize;
    consumed = 0;
    produced = 0;
    crc = crc32(0, nullptr, 0);
    inflater.reset();
    stage = Stage::Data;

    QString unreadable;
    if (record.flags & FlagEncrypted)
        unreadable = QStringLiteral("the entry is encrypted");
    else if (record.method != MethodStored && record.method != MethodDeflated)
        unreadable = QStringLiteral("unsupported compression method %1").arg(record.method);
    skipping = !unreadable.isEmpty();
    if (skipping) {
        entry.notUnpackedReason = unreadable;
        if (withDescriptor) {
            cannotFollow = true;
            return failEntry(unreadable + QStringLiteral(", and its end is not known"));
        }
    } else {
        // A stored entry's end is known only from its size.
        if (withDescriptor && record.method == MethodStored) {
            cannotFollow = true;
            return failEntry(QStringLiteral("a stored entry's size comes after its data, so its "
                                            "end cannot be found as it arrives"));
        }
        if (!sink.beginEntry(entries.size(), record.rawName, record.flags, extra))
            return failSink();
        entry.unpacked = true;
        if (record.method == MethodDeflated) {
            inflater = std::make_unique<InflateStream>();
            if (!inflater->initialised)
                return failEntry(QStringLiteral("cannot start decompression"));
            output.resize(ChunkSize);
        }
    }
    if (sizeKnown && remaining == 0) {
        qint64 used = 0;
        return inflater ? inflateSome(nullptr, 0, &used) : dataComplete();
    }
    return true;
}

bool ZipStreamReaderPrivate::takeData(const char *data, qint64 size, qint64 *used)
{
    if (!skipping && inflater)
        return inflateSome(data, size, used);
    const qint64 take = sizeKnown ? qint64(qMin<quint64>(quint64(size), remaining)) : size;
    *used = take;
    remaining -= quint64(take);
    consumed += quint64(take);
    if (!skipping && !writeOut(data, take))
        return false;
    return remaining > 0 || dataComplete();
}

bool ZipStreamReaderPrivate::inflateSome(const char *data, qint64 size, qint64 *used)
{
    z_stream &stream = inflater->stream;
    const qint64 input = qMin<qint64>(
            sizeKnown ? qint64(qMin<quint64>(quint64(size), remaining)) : size, ChunkSize);
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data));
    stream.avail_in = uInt(input);
    bool ended = false;
    for (;;) {
        stream.next_out = reinterpret_cast<Bytef *>(output.data());
        stream.avail_out = uInt(output.size());
        const int result = ::inflate(&stream, Z_NO_FLUSH);
        const qint64 made = output.size() - qint64(stream.avail_out);
        if (made > 0 && !writeOut(output.constData(), made))
            return false;
        if (result == Z_STREAM_END) {
            ended = true;
            break;
        }
        if (result != Z_OK && result != Z_BUF_ERROR) {
            return failEntry(
                    QStringLiteral("the data does not inflate (%1)")
                            .arg(QString::fromLatin1(stream.msg ? stream.msg : "zlib error")));
        }
        if (stream.avail_in == 0 && stream.avail_out != 0)
            break;
    }
    const auto taken = quint64(input) - stream.avail_in;
    *used = qint64(taken);
    consumed += taken;
    if (sizeKnown)
        remaining -= taken;
    if (ended) {
        // Compressed bytes that the header counts after the stream's end
        // are passed over, as the file reader passes over them.
        inflater.reset();
        skipping = sizeKnown && remaining > 0;
        return skipping || dataComplete();
    }
    if (sizeKnown && remaining == 0)
        return failEntry(QStringLiteral("the compressed data ends early"));
    return true;
}

bool ZipStreamReaderPrivate::writeOut(const char *data, qint64 size)
{
    if (sizeKnown && produced + quint64(size) > entry.record.uncompressedSize)
        return failEntry(QStringLiteral("the data is larger than the archive says"));
    if (!sink.writeEntryData(data, size))
        return failSink();
    crc = crc32(crc, reinterpret_cast<const Bytef *>(data), uInt(size));
    produced += quint64(size);
    return true;
}

bool ZipStreamReaderPrivate::dataComplete()
{
    if (withDescriptor) {
        stage = Stage::Descriptor;
        return true;
    }
    if (entry.unpacked) {
        if (produced != entry.record.uncompressedSize)
            return failEntry(QStringLiteral("the data is smaller than the archive says"));
        if (crc != entry.record.crc)
            return failEntry(QStringLiteral("CRC-32 mismatch; the data is damaged"));
    }
    return finishEntry();
}

bool ZipStreamReaderPrivate::readDescriptor()
{
    const DataDescriptor given = readDataDescriptor(pending.constData(), zip64Descriptor);
    pending.clear();
    if (given.compressedSize != consumed || given.uncompressedSize != produced)
        return failEntry(QStringLiteral("the sizes after the data do not match the data"));
    if (given.crc != crc)
        return failEntry(QStringLiteral("CRC-32 mismatch; the data is damaged"));
    return finishEntry();
}

bool ZipStreamReaderPrivate::finishEntry()
{
    if (entry.unpacked) {
        entry.record.crc = crc;
        entry.record.uncompressedSize = produced;
        if (!sink.endEntry())
            return failSink();
    }
    entry.record.compressedSize = consumed;
    entries.append(entry);
    stage = Stage::Signature;
    return true;
}

ZipStreamReader::ZipStreamReader(ZipStreamSink *sink)
    : d(std::make_unique<ZipStreamReaderPrivate>(sink))
{ }

ZipStreamReader::~ZipStreamReader() = default;

bool ZipStreamReader::feed(const char *data, qint64 size)
{
    return d->feed(data, size);
}

const QVector<ZipStreamReader::Entry> &ZipStreamReader::entries() const
{
    return d->entries;
}

bool ZipStreamReader::reachedEnd() const
{
    return d->stage == Stage::End;
}

bool ZipStreamReader::cannotFollow() const
{
    return d->cannotFollow;
}

qint64 ZipStreamReader::endOffset() const
{
    return d->endOffset;
}

qint64 ZipStreamReader::bytesRead() const
{
    return d->position;
}

QString ZipStreamReader::errorString() const
{
    return d->errorString;
}
