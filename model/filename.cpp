/*
 * Splits a path into its parts by text alone, without looking at the disk. The constructor does
 * all the splitting and the accessors return what it stored, so the parts agree with each other.
 */
#include "model/filename.h"

#include <QRegularExpression>
#include <QSharedData>

namespace Model {

class FileNameData : public QSharedData
{
public:
    QString path;
    QString directory;
    QString fileName;
    QString baseName;
    QString extension;
};

FileName::FileName()
    : d(new FileNameData)
{ }

FileName::FileName(const QString &path)
    : d(new FileNameData)
{
    d->path = QString(path).replace(QLatin1Char('\\'), QLatin1Char('/'));

    // "C:/a/" leaves the file name empty, which is what isNull tests, while "a.zip" has no slash
    // and leaves the directory empty.
    const int slash = d->path.lastIndexOf(QLatin1Char('/'));
    if (slash >= 0) {
        d->directory = d->path.left(slash);
        d->fileName = d->path.mid(slash + 1);
    } else {
        d->fileName = d->path;
    }

    // The first group is greedy, so only the last extension is cut: "a.zip.exe" gives "a.zip" and
    // "exe". "a.tar.gz" gives "a" and "tar.gz", since "gz" alone is not in the list.
    static const QRegularExpression extension(QStringLiteral("^(.*)\\.(exe|tar\\.gz|tgz|zip)$"),
                                              QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = extension.match(d->fileName);
    if (match.hasMatch()) {
        d->baseName = match.captured(1);
        d->extension = match.captured(2);
    } else {
        d->baseName = d->fileName;
    }
}

FileName::FileName(const FileName &other) = default;
FileName &FileName::operator=(const FileName &other) = default;
FileName::~FileName() = default;

bool FileName::isNull() const
{
    return d->fileName.isEmpty();
}

QString FileName::path() const
{
    return d->path;
}

QString FileName::directory() const
{
    return d->directory;
}

QString FileName::fileName() const
{
    return d->fileName;
}

QString FileName::baseName() const
{
    return d->baseName;
}

QString FileName::extension() const
{
    return d->extension;
}

} // namespace Model
