#pragma once

#include <QString>
#include <QStringList>

// Archive entries name their paths and links their targets with whatever an
// archiving tool (or an attacker) wrote. These split them into plain folder
// and file names, with "\" taken as a separator as Windows takes it, and
// empty and "." parts dropped.

// The parts of an entry's path below the extraction folder. False for a path
// that could lead elsewhere: absolute ("/x", "\\server\x"), with a drive
// letter ("C:x", "C:/x"), or with ".." or another part that Windows reads
// as one (only dots and spaces).
bool splitEntryPath(const QString &filePath, QStringList *parts);

// A link target relative to the link's folder: how many folders up it first
// goes (its leading ".." parts) and the names it then goes down. False for
// an absolute target or one with a drive letter, and for ".." after a name:
// "a/../b" would go up from wherever the link "a" leads, not from "a"'s
// folder.
bool splitLinkTarget(const QString &target, int *levelsUp, QStringList *parts);
