#include "files/pathwithin.h"

#include <QDir>

bool isWithinFolder(const QString &path, const QString &folder)
{
    const QString cleanPath = QDir::cleanPath(path);
    const QString cleanFolder = QDir::cleanPath(folder);
    if (cleanFolder.isEmpty())
        return false;
    return cleanPath.compare(cleanFolder, Qt::CaseInsensitive) == 0
            || cleanPath.startsWith(cleanFolder.endsWith(QLatin1Char('/'))
                                            ? cleanFolder
                                            : cleanFolder + QLatin1Char('/'),
                                    Qt::CaseInsensitive);
}
