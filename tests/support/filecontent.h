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

// Writes data as the whole file; false when not all of it was written.
inline bool writeFileContent(const QString &path, const QByteArray &data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}
