#pragma once

#include "archive/extractarchive.h"

#include <QList>
#include <QString>

#include <functional>

class QIODevice;

namespace Delta {

// The installed version a delta is applied to.
struct Base
{
    QString version;
    QString folder; // its version folder
    QList<ExtractedFile> files; // its installed file list
};

// Called once per entry of the delta's list, before it is made; index
// counts from 1 to total.
using ApplyProgress = std::function<void(const QString &path, int index, int total)>;

// Makes the version `version` in destination (created; it should not exist)
// from the delta read from delta (open for reading, seekable: a LockedFile)
// and the base: the folders and links of the delta's list, unchanged files
// copied from the base folder, patched files made from the base's file of
// the same path, whole files unpacked. A base file is read through a handle
// that refuses links and denies writing, and must have the size and digest
// of the base's installed file list; every file made must have the size and
// digest of the delta's list. Everything is made through the link-refusing
// calls of platform/files.h beneath a handle of destination, nothing outside
// it, and every file is flushed to the disk before the call ends.
//
// True when the whole version was made, with its files (path, size,
// SHA-512) in *files, in list order. False at the first failure, with the
// reason in English in *reason (for the log); what was made stays in
// destination for the caller to remove.
[[nodiscard]] bool applyDelta(QIODevice *delta, const Base &base, const QString &version,
                              const QString &destination, const ApplyProgress &progress,
                              QString *reason, QList<ExtractedFile> *files);

} // namespace Delta
