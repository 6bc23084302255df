#pragma once

#include <QFile>
#include <QString>

// One entry of a ZIP archive as its central directory describes it.
// filePath is the entry's name as stored (decoded, without the trailing "/"
// of folders); exactly one of isDir, isFile and isSymLink is set. size is
// the uncompressed size; a link's data is its target.
struct ZipEntryInfo
{
    QString filePath;
    bool isDir = false;
    bool isFile = false;
    bool isSymLink = false;
    QFile::Permissions permissions;
    qint64 size = 0;
};
