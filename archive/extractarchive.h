#pragma once

#include "archive/zipentryinfo.h"
#include "platform/types.h"

#include <QByteArray>
#include <QList>
#include <QString>

class QIODevice;

#include <functional>

// A file that the extraction wrote: its path below the destination (with
// "/"), its size and its SHA-512 digest, taken as it was written.
struct ExtractedFile
{
    QString path;
    qint64 size = 0;
    QByteArray sha512;
};

// Called once per archive entry, in archive order, before any file is
// written; index counts from 1 to total.
using ExtractProgress = std::function<void(const ZipEntryInfo &entry, int index, int total)>;

// Unpacks the ZIP archive read from archive (open for reading, seekable:
// a LockedFile) into destination (created with its parents): first
// the folders, then one progress call per entry, creating the links on the
// way, then the files, each streamed to disk and checked against its CRC-32.
// Files get the folders they lie in even without folder entries.
//
// An earlier extraction may have left things behind (a repair, a run that
// was killed): a link or a file at an entry's place is replaced, a read-only
// file included; a folder stays a folder. A destination that is itself a
// link is refused: it could lead anywhere.
//
// An archive whose entries, followed from its start by their local
// headers, are not what its central directory describes (ZipReader::
// checkLocalHeaders) is refused before anything is created, as a hostile
// one: a reader that follows the headers would unpack something else.
//
// Nothing is written outside destination: an entry named with an absolute
// path, a drive letter or "..", or a link leading out of destination, stops
// the extraction before anything is created. Every file, folder and link is
// made through the link-refusing calls of platform/files.h beneath a handle
// of destination: a link of the extraction's own is followed by the target
// the archive gave it, and any other link met on the way (one that was
// there, or one swapped in while it runs) stops the extraction as a
// hostile entry does. A name that Windows cannot hold or would
// read as another (windowsnames.h), or two that differ only in letter case,
// stop it the same way. True when every entry was unpacked; false
// when the extraction stopped, with the reason in English in *errorString
// (for the log). A file that was being written when it stopped is removed;
// what was created before stays. Every file is flushed to the disk
// (FlushFileBuffers) before it is closed. With files given, it receives the
// files written, in the order written; with systemError given, the system's
// error code of the call that stopped it (a full disk, a file another
// program holds), or 0 when the archive itself stopped it.
bool extractArchive(QIODevice *archive, const QString &destination,
                    const ExtractProgress &progress, QString *errorString = nullptr,
                    QList<ExtractedFile> *files = nullptr,
                    platform::DWORD *systemError = nullptr);

// The same for the archive file of that name, read through a LockedFile.
bool extractArchive(const QString &archive, const QString &destination,
                    const ExtractProgress &progress, QString *errorString = nullptr);
