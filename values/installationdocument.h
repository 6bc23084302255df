#pragma once

#include <QJsonObject>
#include <QString>

namespace Model {

// A manifest or an installation's "package.json" is a few kilobytes; a file
// larger than this is not one, and is never read into memory.
constexpr qint64 maxDocumentSize = 4 * 1024 * 1024;

// The JSON object that an installation's "package.json" (the file at path)
// holds: the one reader of that file for the engine and the core. Empty when
// the file is missing or unreadable, larger than maxDocumentSize, not JSON or
// another kind of document. Reads at most maxDocumentSize + 1 bytes, whatever
// size the file claims.
QJsonObject readInstallationDocument(const QString &path);

} // namespace Model
