#include "engine/versionfolders.h"

namespace {

const QString stagingPrefix = QStringLiteral(".staging-");
const QString removalPrefix = QStringLiteral(".removing-");

} // namespace

QString stagingFolderName(const QString &versionFolderName)
{
    return stagingPrefix + versionFolderName;
}

QString removalFolderName(const QString &versionFolderName)
{
    return removalPrefix + versionFolderName;
}

bool isLeftoverName(const QString &name)
{
    return name.startsWith(stagingPrefix) || name.startsWith(removalPrefix)
            || name.endsWith(QLatin1String(".saving"));
}

