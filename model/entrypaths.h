#pragma once

#include <QString>

// What a manifest entry may name, signed or not: a mistake in a signed
// manifest is trusted as much as the rest of it. Each gives why the text is
// refused, for the log and quarv-manifest check; empty when it is fine.
namespace Model {

// A folder's or a shortcut's name stays beneath the folder it is made in: no
// ".." part, not a path from a root or a drive ("/x", "\x", "C:x").
QString nameLeavesFolderProblem(const QString &name);
// The program's file name is a name, not a path: no "/" or "\", no "..".
QString programNameProblem(const QString &name);
// A shortcut's icon lies inside the version folder (appPath), never on
// another machine ("//host/share", "\\host\share"); empty icons are fine.
QString iconPathProblem(const QString &icon, const QString &appPath);

} // namespace Model
