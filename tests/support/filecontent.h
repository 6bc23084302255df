#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

// The whole content of the file, or "<none>" when it cannot be read, so that
// a missing file never compares equal to an empty one.
inline QByteArray fileContent(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<none>");
}
