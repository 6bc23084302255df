#pragma once

#include "platform/types.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QVector>

// The file list of a delta update ("delta.json" in the delta's ZIP): the
// whole new version, every folder, file and link with its path below the
// version folder ("/" between names). It is the whole truth: what the
// earlier version holds beyond it is not carried over.
//
// A file's content comes from one of three places: the file of the same
// path in the earlier version, unchanged; the whole file, in the delta; or
// a patch in the delta against the earlier version's file of the same path.
// Digests are SHA-512, as the installed file list of a version records
// them, so a base file is checked against that list directly and the new
// version's list is this one's.
struct DeltaEntry
{
    enum class Kind { Folder, File, Link };
    enum class Source { Base, Whole, Patch };

    Kind kind = Kind::File;
    QString path;
    platform::DWORD mode = 0; // Unix permission bits of a folder or a file
    qint64 size = 0; // of a file
    QByteArray sha512; // of a file, raw (64 bytes)
    Source source = Source::Whole; // of a file
    QByteArray baseSha512; // of the earlier file a patch applies to
    QString target; // of a link, relative to its folder
};

struct DeltaList
{
    QString from; // the version it applies to, MAJOR.MINOR.PATCH
    QString to; // the version it makes
    QVector<DeltaEntry> entries;
};

namespace Delta {

// The names of the delta ZIP's entries.
inline constexpr char listEntryName[] = "delta.json";
QString wholeEntryName(const QString &path);
QString patchEntryName(const QString &path);

// The largest file patched: a patch's window reaches over both files, and
// both are mapped into the address space while it is applied. Larger files
// travel whole.
constexpr qint64 maxPatchedFileSize = 256 * 1024 * 1024;
// The largest "delta.json" read.
constexpr qint64 maxListSize = 64 * 1024 * 1024;

QJsonObject toJson(const DeltaList &list);
// Reads and checks the list: its format, both versions, and each entry's
// path (below the version folder, a name Windows holds, none twice, none
// differing from another only in letter case, none below a link), kind,
// mode, size, digests and source, a link's target staying inside the
// version folder. False with the reason in English (for the log).
[[nodiscard]] bool fromJson(const QJsonObject &object, DeltaList *list, QString *reason);

} // namespace Delta
