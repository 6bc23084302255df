#pragma once

// The ZIP file format's records and numbers, shared by the reader and the
// writer. All numbers in a ZIP file are little-endian.

#include "archive/zipentryrecord.h"

#include <QFile>
#include <QString>
#include <QtEndian>

#include <zlib.h>

namespace ZipFormat {

constexpr quint32 LocalHeaderSignature = 0x04034b50;
constexpr quint32 DataDescriptorSignature = 0x08074b50;
constexpr quint32 CentralHeaderSignature = 0x02014b50;
constexpr quint32 EndOfDirectorySignature = 0x06054b50;
constexpr quint32 Zip64EndOfDirectorySignature = 0x06064b50;
constexpr quint32 Zip64LocatorSignature = 0x07064b50;

constexpr int LocalHeaderSize = 30;
constexpr int CentralHeaderSize = 46;
constexpr int EndOfDirectorySize = 22;
constexpr int Zip64EndOfDirectorySize = 56;
constexpr int Zip64LocatorSize = 20;
constexpr int MaxCommentSize = 0xffff;

constexpr quint16 Zip64ExtraId = 0x0001;
// Info-ZIP's Unicode path: version 1, the CRC-32 of the header's name bytes,
// the name in UTF-8.
constexpr quint16 UnicodePathExtraId = 0x7075;
constexpr int UnicodePathHeaderSize = 5;

// A 32-bit field holding this value (a 16-bit one holding 0xffff) means that
// the real value is in the ZIP64 extra field or end record.
constexpr quint32 Zip64Marker32 = 0xffffffff;
constexpr quint16 Zip64Marker16 = 0xffff;

constexpr quint16 FlagEncrypted = 0x0001;
// The CRC-32 and sizes follow the data, in a data descriptor; the local
// header's are zero.
constexpr quint16 FlagDataDescriptor = 0x0008;
constexpr quint16 FlagUtf8Names = 0x0800;

constexpr quint16 MethodStored = 0;
constexpr quint16 MethodDeflated = 8;

// The high byte of "version made by": the system whose attributes the
// external attributes hold.
constexpr int HostMsDos = 0;
constexpr int HostUnix = 3;

constexpr quint32 MsDosReadOnly = 0x01;
constexpr quint32 MsDosDirectory = 0x10;

constexpr quint32 UnixTypeMask = 0170000;
constexpr quint32 UnixDirectory = 0040000;
constexpr quint32 UnixSymLink = 0120000;
constexpr quint32 UnixRegular = 0100000;

constexpr int ChunkSize = 64 * 1024;

inline quint16 get16(const char *p)
{
    return qFromLittleEndian<quint16>(p);
}
inline quint32 get32(const char *p)
{
    return qFromLittleEndian<quint32>(p);
}
inline quint64 get64(const char *p)
{
    return qFromLittleEndian<quint64>(p);
}

inline void put16(QByteArray &out, quint16 value)
{
    char bytes[2];
    qToLittleEndian(value, bytes);
    out.append(bytes, 2);
}
inline void put32(QByteArray &out, quint32 value)
{
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}
inline void put64(QByteArray &out, quint64 value)
{
    char bytes[8];
    qToLittleEndian(value, bytes);
    out.append(bytes, 8);
}

// Finds the extra field with this id among an entry's extra fields: false
// when they are malformed, *found tells whether it is there.
bool findExtraField(const QByteArray &extra, quint16 id, QByteArray *field, bool *found);

// Reads into record the values that the ZIP64 extra field holds: in this
// order, those of the uncompressed size, the compressed size and the local
// header's offset whose 32-bit fields hold the marker. False when the field
// is damaged.
bool readZip64Extra(const QByteArray &extra, ZipEntryRecord *record);

// Whether a record begins with this signature: a local header, a central
// header or one of the end records. Anything else before an archive's
// first entry is data put in front of it (a self-extracting program's stub).
bool isRecordSignature(quint32 signature);

// The fields that a local and a central header share, in the same order
// (the general purpose flags, the method, the time and date, the CRC-32 and
// the sizes), from the flags on.
void readEntryFields(const char *fields, ZipEntryRecord *record);

// The fields of a local header, whose bytes (its fixed part, name and extra
// fields) are in header: into record the flags, method, CRC-32, sizes
// (those of the ZIP64 extra field where it holds them) and name; into
// *extra its extra fields, and into *zip64 whether one is the ZIP64 field,
// which makes the sizes of a data descriptor eight bytes each. False when
// the extra fields are damaged.
bool readLocalHeader(const QByteArray &header, ZipEntryRecord *record, QByteArray *extra,
                     bool *zip64);

// A data descriptor: its size, told by its first four bytes (the signature
// is optional); and its values, read from its first byte on.
int dataDescriptorSize(const char *firstBytes, bool zip64);
struct DataDescriptor
{
    quint32 crc = 0;
    quint64 compressedSize = 0;
    quint64 uncompressedSize = 0;
};
DataDescriptor readDataDescriptor(const char *descriptor, bool zip64);

// Whether a local header (with its data descriptor's values where it has
// one, or the values its data turned out to have) and the directory's
// header describe the same data: the same method and flags that change how
// it is read, the same compressed size and, for an entry that is unpacked,
// the same CRC-32 and uncompressed size.
bool describeSameData(const ZipEntryRecord &listed, const ZipEntryRecord &local, bool unpacked);

// Whether an entry's data can be unpacked: neither encrypted nor in a method
// other than stored and deflated.
inline bool canUnpack(const ZipEntryRecord &record)
{
    return !(record.flags & FlagEncrypted)
            && (record.method == MethodStored || record.method == MethodDeflated);
}

// The entry's name as its bytes, flags, host ("version made by" >> 8) and
// extra fields give it.
QString decodeName(const QByteArray &name, quint16 flags, int host, const QByteArray &extra);

// A raw deflate stream being inflated, ended however the reading ends.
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
    InflateStream(const InflateStream &) = delete;
    InflateStream &operator=(const InflateStream &) = delete;
};

// The permission bits of a Unix mode and back. Qt's "User" bits stand for
// the current user, who owns the files extracted, so they follow the owner's.
QFile::Permissions permissionsFromMode(quint32 mode);
quint32 modeFromPermissions(QFile::Permissions permissions);

} // namespace ZipFormat
