#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QVector>
#include <QtEndian>

// Little-endian fields of ZIP records, read and written in place.
inline quint16 get16(const QByteArray &bytes, int at)
{
    return qFromLittleEndian<quint16>(bytes.constData() + at);
}
inline quint32 get32(const QByteArray &bytes, int at)
{
    return qFromLittleEndian<quint32>(bytes.constData() + at);
}
inline void set16(QByteArray &bytes, int at, quint16 value)
{
    qToLittleEndian(value, bytes.data() + at);
}
inline void set32(QByteArray &bytes, int at, quint32 value)
{
    qToLittleEndian(value, bytes.data() + at);
}
inline QByteArray le32(quint32 value)
{
    QByteArray bytes(4, Qt::Uninitialized);
    set32(bytes, 0, value);
    return bytes;
}
inline QByteArray le64(quint64 value)
{
    QByteArray bytes(8, Qt::Uninitialized);
    qToLittleEndian(value, bytes.data());
    return bytes;
}

// A small archive (no ZIP64 offsets) taken apart into its records, to be
// changed and put together again with every offset that points at a record
// set anew: the local entries (header and data), the directory's headers
// (each naming the local entry it describes) and the end record.
struct ArchiveParts
{
    QVector<QByteArray> locals;
    struct Central
    {
        QByteArray header;
        int local;
    };
    QVector<Central> centrals;
    QByteArray end;

    static bool read(const QString &path, ArchiveParts *parts)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return false;
        const QByteArray bytes = file.readAll();
        const int endAt = bytes.lastIndexOf("PK\x05\x06");
        if (endAt < 0)
            return false;
        parts->end = bytes.mid(endAt);
        int at = int(get32(bytes, endAt + 16));
        QVector<int> offsets;
        for (int i = 0; i < get16(bytes, endAt + 10); ++i) {
            const int size
                    = 46 + get16(bytes, at + 28) + get16(bytes, at + 30) + get16(bytes, at + 32);
            offsets.append(int(get32(bytes, at + 42)));
            parts->centrals.append({ bytes.mid(at, size), i });
            at += size;
        }
        offsets.append(int(get32(bytes, endAt + 16)));
        for (int i = 0; i + 1 < offsets.size(); ++i)
            parts->locals.append(bytes.mid(offsets.at(i), offsets.at(i + 1) - offsets.at(i)));
        return true;
    }

    bool write(const QString &path) const
    {
        QByteArray bytes;
        QVector<int> offsets;
        for (const QByteArray &local : locals) {
            offsets.append(bytes.size());
            bytes += local;
        }
        const int directoryAt = bytes.size();
        for (Central central : centrals) {
            set32(central.header, 42, quint32(offsets.value(central.local)));
            bytes += central.header;
        }
        QByteArray endRecord = end;
        set16(endRecord, 8, quint16(centrals.size()));
        set16(endRecord, 10, quint16(centrals.size()));
        set32(endRecord, 12, quint32(bytes.size() - directoryAt));
        set32(endRecord, 16, quint32(directoryAt));
        QFile file(path);
        return file.open(QIODevice::WriteOnly)
                && file.write(bytes + endRecord) == bytes.size() + endRecord.size();
    }

    // Moves the entry's CRC-32 and sizes behind its data, as a zipper that
    // cannot seek back writes them; the directory keeps them.
    void addDataDescriptor(int index, bool withSignature, bool zip64)
    {
        QByteArray &local = locals[index];
        QByteArray &central = centrals[index].header;
        const quint32 crc = get32(central, 16);
        const quint32 compressed = get32(central, 20);
        const quint32 uncompressed = get32(central, 24);
        set16(local, 6, get16(local, 6) | 0x0008);
        set16(central, 8, get16(central, 8) | 0x0008);
        set32(local, 14, 0);
        QByteArray descriptor = withSignature ? le32(0x08074b50) : QByteArray();
        descriptor += le32(crc);
        if (zip64) {
            // Sizes of eight bytes, which a ZIP64 field in the local header announces.
            set32(local, 18, 0xffffffff);
            set32(local, 22, 0xffffffff);
            const int nameSize = get16(local, 26);
            QByteArray field = QByteArray::fromHex("01001000") + le64(0) + le64(0);
            local.insert(30 + nameSize + get16(local, 28), field);
            set16(local, 28, quint16(get16(local, 28) + field.size()));
            descriptor += le64(compressed) + le64(uncompressed);
        } else {
            set32(local, 18, 0);
            set32(local, 22, 0);
            descriptor += le32(compressed) + le32(uncompressed);
        }
        local += descriptor;
    }
};
