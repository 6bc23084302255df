#pragma once

#include <QString>
#include <QStringList>

// Packages are installed on Windows, so their names are judged as Windows
// judges them, on every platform: a name it cannot hold, or holds as
// another name, is refused rather than unpacked into something else.

// The reason Windows cannot hold name as one file or folder name as it is
// written, for the log; empty when it can. Refused: device names (CON, PRN,
// AUX, NUL, COM1 to COM9, LPT1 to LPT9 and the like, in any case, with or
// without an extension), a ":" (it names a stream of a file), a trailing dot
// or space (dropped by Windows), the characters < > " | ? * / \ and control
// characters (Windows forbids those below U+0020).
QString windowsNameProblem(const QString &name);

// The same for each of a path's names, the first problem found.
QString windowsPathProblem(const QStringList &names);

// Windows takes paths that differ only in letter case for one, so a second
// such entry would overwrite the first. The reason the first path that
// differs only in letter case from an earlier one is refused, for the log,
// with its index in *index; empty when there is none.
QString caseClashProblem(const QStringList &paths, int *index);
