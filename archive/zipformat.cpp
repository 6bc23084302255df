#include "archive/zipformat_p.h"

#include "archive/codepage437.h"

#include <QTextCodec>

#include <zlib.h>

namespace ZipFormat {

namespace {

struct PermissionBit
{
    quint32 mode;
    QFile::Permissions permissions;
};

const PermissionBit permissionBits[] = {
    { 0400, QFile::ReadOwner | QFile::ReadUser },
    { 0200, QFile::WriteOwner | QFile::WriteUser },
    { 0100, QFile::ExeOwner | QFile::ExeUser },
    { 0040, QFile::ReadGroup },
    { 0020, QFile::WriteGroup },
    { 0010, QFile::ExeGroup },
    { 0004, QFile::ReadOther },
    { 0002, QFile::WriteOther },
    { 0001, QFile::ExeOther },
};

constexpr int Utf8Mib = 106;

quint32 crc32Of(const QByteArray &bytes)
{
    return crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef *>(bytes.constData()),
                 uInt(bytes.size()));
}

bool isValidUtf8(const QByteArray &bytes)
{
    QTextCodec::ConverterState state;
    QTextCodec::codecForMib(Utf8Mib)->toUnicode(bytes.constData(), bytes.size(), &state);
    return state.invalidChars == 0 && state.remainingChars == 0;
}

} // namespace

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

bool readZip64Extra(const QByteArray &extra, ZipEntryRecord *record)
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

bool isRecordSignature(quint32 signature)
{
    return signature == LocalHeaderSignature || signature == CentralHeaderSignature
            || signature == EndOfDirectorySignature || signature == Zip64EndOfDirectorySignature;
}

void readEntryFields(const char *fields, ZipEntryRecord *record)
{
    record->flags = get16(fields);
    record->method = get16(fields + 2);
    record->crc = get32(fields + 8);
    record->compressedSize = get32(fields + 12);
    record->uncompressedSize = get32(fields + 16);
}

bool readLocalHeader(const QByteArray &header, ZipEntryRecord *record, QByteArray *extra,
                     bool *zip64)
{
    readEntryFields(header.constData() + 6, record);
    const int nameSize = get16(header.constData() + 26);
    record->rawName = header.mid(LocalHeaderSize, nameSize);
    *extra = header.mid(LocalHeaderSize + nameSize);
    QByteArray zip64Field;
    return findExtraField(*extra, Zip64ExtraId, &zip64Field, zip64)
            && readZip64Extra(*extra, record);
}

int dataDescriptorSize(const char *firstBytes, bool zip64)
{
    return (get32(firstBytes) == DataDescriptorSignature ? 4 : 0) + 4 + (zip64 ? 16 : 8);
}

DataDescriptor readDataDescriptor(const char *descriptor, bool zip64)
{
    const char *p = descriptor;
    if (get32(p) == DataDescriptorSignature)
        p += 4;
    DataDescriptor values;
    values.crc = get32(p);
    values.compressedSize = zip64 ? get64(p + 4) : get32(p + 4);
    values.uncompressedSize = zip64 ? get64(p + 12) : get32(p + 8);
    return values;
}

bool describeSameData(const ZipEntryRecord &listed, const ZipEntryRecord &local, bool unpacked)
{
    constexpr quint16 readingFlags = FlagEncrypted | FlagDataDescriptor;
    return listed.method == local.method
            && (listed.flags & readingFlags) == (local.flags & readingFlags)
            && listed.compressedSize == local.compressedSize
            && (!unpacked
                || (listed.crc == local.crc && listed.uncompressedSize == local.uncompressedSize));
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

QFile::Permissions permissionsFromMode(quint32 mode)
{
    QFile::Permissions permissions;
    for (const PermissionBit &bit : permissionBits) {
        // Bits outside the table, such as the file type, are ignored: 0100644 gives read and write
        // to the owner, read to group and others.
        if (mode & bit.mode)
            permissions |= bit.permissions;
    }
    return permissions;
}

quint32 modeFromPermissions(QFile::Permissions permissions)
{
    quint32 mode = 0;
    for (const PermissionBit &bit : permissionBits) {
        // Either of the owner and user flags is enough to set the owner's bit.
        if (permissions & bit.permissions)
            mode |= bit.mode;
    }
    return mode;
}

} // namespace ZipFormat
