#pragma once

#include <QSharedDataPointer>
#include <QString>

namespace Model {

class FileNameData;

// A path split into folder, file name, base name and a recognised archive or
// program extension (exe, tar.gz, tgz, zip, in any letter case). Backslashes
// are read as "/". A path without a file name (empty, or ending in "/") is
// null.
class FileName
{
public:
    FileName();
    explicit FileName(const QString &path);
    FileName(const FileName &other);
    FileName &operator=(const FileName &other);
    ~FileName();

    bool isNull() const;
    QString path() const;
    // The path up to its last "/"; empty when there is none.
    QString directory() const;
    QString fileName() const;
    // fileName without the recognised extension and its dot.
    QString baseName() const;
    // The recognised extension as written, without the dot; empty when none.
    QString extension() const;

private:
    QSharedDataPointer<FileNameData> d;
};

} // namespace Model
