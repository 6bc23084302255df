/*
 * Assembles the bytes of a link file in memory, front to back. The flags are worked out first from
 * which texts are non-empty; they go into the header and also decide which sections follow, so the
 * two agree. Numbers pass through little-endian append helpers, and the offsets in the link info
 * are computed before its first byte is written. File metadata comes from realTarget, while the
 * stored path comes from target.
 */
#include "platform/sim/shelllinkfile.h"

#include "platform/sim/filetime.h"

#include <QDateTime>
#include <QFileInfo>
#include <QTextCodec>
#include <QtEndian>

namespace platform::sim {

namespace {

// LinkFlags
constexpr quint32 HasLinkInfo = 0x00000002;
constexpr quint32 HasName = 0x00000004;
constexpr quint32 HasIconLocation = 0x00000040;
constexpr quint32 IsUnicode = 0x00000080;

// FileAttributes
constexpr quint32 FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr quint32 FILE_ATTRIBUTE_ARCHIVE = 0x20;

// LinkInfoFlags and the VolumeID's drive type
constexpr quint32 VolumeIDAndLocalBasePath = 0x1;
constexpr quint32 DRIVE_FIXED = 3;

constexpr quint32 SW_SHOWNORMAL = 1;

// The LinkInfo header with the offsets of the Unicode paths.
constexpr quint32 linkInfoHeaderSize = 0x24;
// A VolumeID without serial number and with an empty ANSI label.
constexpr quint32 volumeIdSize = 0x11;

void appendUInt16(QByteArray &data, quint16 value)
{
    const quint16 le = qToLittleEndian(value);
    data.append(reinterpret_cast<const char *>(&le), sizeof le);
}

void appendUInt32(QByteArray &data, quint32 value)
{
    const quint32 le = qToLittleEndian(value);
    data.append(reinterpret_cast<const char *>(&le), sizeof le);
}

void appendUInt64(QByteArray &data, quint64 value)
{
    const quint64 le = qToLittleEndian(value);
    data.append(reinterpret_cast<const char *>(&le), sizeof le);
}

// Writes UTF-16 code units, so a character outside the basic plane takes two. No terminator is
// added; callers that need one append it.
void appendUtf16(QByteArray &data, const QString &text)
{
    for (const QChar c : text)
        appendUInt16(data, c.unicode());
}

// The ANSI form of a path, as an English Windows (code page 1252) writes it;
// characters outside the code page become question marks.
QByteArray ansi(const QString &text)
{
    QTextCodec *codec = QTextCodec::codecForName("Windows-1252");
    return codec ? codec->fromUnicode(text) : text.toLatin1();
}

// Writes exactly 76 bytes (0x4C), the size its first field declares. A target that does not exist
// gets zero attributes and size, and its times are converted from null dates.
void appendHeader(QByteArray &data, quint32 flags, const ShellLinkContent &content)
{
    const QFileInfo target(content.realTarget);
    const bool exists = !content.realTarget.isEmpty() && target.exists();
    appendUInt32(data, 0x4C); // HeaderSize
    // LinkCLSID 00021401-0000-0000-C000-000000000046
    appendUInt32(data, 0x00021401);
    appendUInt16(data, 0);
    appendUInt16(data, 0);
    // The explicit length is needed because the bytes contain zeros.
    data.append("\xC0\x00\x00\x00\x00\x00\x00\x46", 8);
    appendUInt32(data, flags);
    appendUInt32(data,
                 !exists                  ? 0
                         : target.isDir() ? FILE_ATTRIBUTE_DIRECTORY
                                          : FILE_ATTRIBUTE_ARCHIVE);
    const QDateTime modified = exists ? target.lastModified() : QDateTime();
    // Some file systems record no birth time; the modification time then stands in for it.
    const QDateTime created
            = exists && target.birthTime().isValid() ? target.birthTime() : modified;
    appendUInt64(data, fileTimeTicks(created));
    appendUInt64(data, fileTimeTicks(exists ? target.lastRead() : QDateTime()));
    appendUInt64(data, fileTimeTicks(modified));
    // The field holds the low 32 bits of the size: a file of 5 GiB is recorded as 1 GiB.
    appendUInt32(data, exists && target.isFile() ? quint32(target.size()) : 0);
    // A negative index keeps its bit pattern: -5 is written as 0xFFFFFFFB.
    appendUInt32(data, quint32(content.iconIndex));
    appendUInt32(data, SW_SHOWNORMAL);
    appendUInt16(data, 0); // HotKey
    appendUInt16(data, 0); // Reserved1
    appendUInt32(data, 0); // Reserved2
    appendUInt32(data, 0); // Reserved3
}

// The appends must follow the order in which the offsets are computed. For C:\a.exe (8 units) the
// ANSI path starts at 53, its suffix at 62, the Unicode path at 63 and its suffix at 81, which
// makes 83 bytes in all.
void appendLinkInfo(QByteArray &data, const QString &target)
{
    // The terminator is part of the array, so size() already counts it in the offset of the
    // suffix.
    const QByteArray localBasePath = ansi(target) + '\0';
    const quint32 volumeIdOffset = linkInfoHeaderSize;
    const quint32 localBasePathOffset = volumeIdOffset + volumeIdSize;
    const quint32 commonPathSuffixOffset = localBasePathOffset + quint32(localBasePath.size());
    const quint32 localBasePathUnicodeOffset = commonPathSuffixOffset + 1;
    const quint32 commonPathSuffixUnicodeOffset
            = localBasePathUnicodeOffset + quint32(target.size() + 1) * 2;
    const quint32 size = commonPathSuffixUnicodeOffset + 2;

    appendUInt32(data, size);
    appendUInt32(data, linkInfoHeaderSize);
    appendUInt32(data, VolumeIDAndLocalBasePath);
    appendUInt32(data, volumeIdOffset);
    appendUInt32(data, localBasePathOffset);
    appendUInt32(data, 0); // CommonNetworkRelativeLinkOffset
    appendUInt32(data, commonPathSuffixOffset);
    appendUInt32(data, localBasePathUnicodeOffset);
    appendUInt32(data, commonPathSuffixUnicodeOffset);
    // VolumeID
    appendUInt32(data, volumeIdSize);
    appendUInt32(data, DRIVE_FIXED);
    appendUInt32(data, 0); // DriveSerialNumber
    appendUInt32(data, 0x10); // VolumeLabelOffset
    data.append('\0'); // empty label
    data.append(localBasePath);
    data.append('\0'); // CommonPathSuffix
    appendUtf16(data, target);
    appendUInt16(data, 0);
    appendUInt16(data, 0); // CommonPathSuffixUnicode
}

// A StringData entry: a count of UTF-16 units, then the units, unterminated.
void appendCountedString(QByteArray &data, const QString &text)
{
    // The count has 16 bits; a description set through ShellLink has at most 1024 units and fits.
    appendUInt16(data, quint16(text.size()));
    appendUtf16(data, text);
}

} // namespace

QByteArray shellLinkFileData(const ShellLinkContent &content)
{
    // As Windows writes it: a link without a description has no name at all.
    quint32 flags = IsUnicode;
    if (!content.description.isEmpty())
        flags |= HasName;
    if (!content.target.isEmpty())
        flags |= HasLinkInfo;
    if (!content.iconLocation.isEmpty())
        flags |= HasIconLocation;

    QByteArray data;
    appendHeader(data, flags, content);
    // A reader finds the sections by their order and the flags alone, so link info, name and icon
    // location must keep this sequence.
    if (flags & HasLinkInfo)
        appendLinkInfo(data, content.target);
    if (flags & HasName)
        appendCountedString(data, content.description);
    if (flags & HasIconLocation)
        appendCountedString(data, content.iconLocation);
    appendUInt32(data, 0); // TerminalBlock of the (empty) ExtraData
    return data;
}

} // namespace platform::sim
