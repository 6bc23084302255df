#pragma once

#include <QFileInfo>
#include <QString>

// File work that never goes through a link. On Windows a "link" is a
// symbolic link or a junction (a mount point), which any unelevated program
// of the user can make; on Unix a symbolic link.

// Whether the entry itself is a link, whatever it leads to (and whether it
// leads anywhere).
bool isLink(const QFileInfo &entry);

// Removes path: a link or a file as itself, a folder with everything in it,
// links inside deleted as links and never followed. A read-only file stays,
// as Windows keeps it. True when nothing is left at path.
bool removeTree(const QString &path);

// Removes the link or file at path so that something new can take its
// place; a read-only file is made writable first. A link is deleted as a
// link, never changed through. True when nothing is left at path.
bool removeToReplace(const QString &path);
