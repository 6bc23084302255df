#pragma once

#include "archive/extractarchive.h"

#include <QJsonObject>
#include <QList>

namespace Delta {

// The installed file list of a version's "package.json" ("files": path,
// size, SHA-512 in hex), as the installation wrote it; entries that are not
// whole (no path, no size, a digest that is not 128 hex digits) are left
// out, so a base file they name counts as unknown.
QList<ExtractedFile> installedFiles(const QJsonObject &installationDocument);

} // namespace Delta
