#include "model/remotefile.h"

#include "files/windowsnames.h"

#include <QJsonValue>
#include <QSharedData>
#include <QUrl>

namespace Model {

class RemoteFileData : public QSharedData
{
public:
    SystemCondition condition;
    QString url;
    QString fileName;
    QString fileNameProblem;
    Version version;
    QByteArray sha512;
    qint64 size = -1;
    bool sizeUnreadable = false;
};

RemoteFile::RemoteFile()
    : d(new RemoteFileData)
{ }

RemoteFile::RemoteFile(const QJsonObject &fileObject, const Version &defaultVersion)
    : d(new RemoteFileData)
{
    d->condition = SystemCondition(fileObject.value(QLatin1String("os")).toString());

    d->url = fileObject.value(QLatin1String("url")).toString();
    // The file is stored under this name in the download folder, so a name
    // that Windows cannot hold as written ("..%5Cx.exe" decodes to "..\x.exe",
    // "a.zip%3Ab" names a stream of another file, "CON.zip" a device) names no
    // file at all and leaves the entry unusable.
    const QString decoded = QUrl(d->url, QUrl::TolerantMode).fileName(QUrl::FullyDecoded);
    d->fileNameProblem = windowsNameProblem(decoded);
    if (d->fileNameProblem.isEmpty())
        d->fileName = decoded;

    d->version = Version(fileObject.value(QLatin1String("version")).toString(), true);
    if (d->version.isZero())
        d->version = defaultVersion;

    // Hex digits are paired from the end; anything else is skipped.
    const QString sha512 = fileObject.value(QLatin1String("checksums"))
                                   .toObject()
                                   .value(QLatin1String("sha512"))
                                   .toString();
    if (!sha512.isEmpty())
        d->sha512 = QByteArray::fromHex(sha512.toLatin1());

    // The download stops one byte past the size; a size that says no byte
    // count says nothing that could be trusted, and leaves the entry
    // unusable rather than unlimited.
    const QJsonValue size = fileObject.value(QLatin1String("size"));
    if (!size.isUndefined()) {
        const double bytes = size.toDouble(-1);
        if (size.isDouble() && bytes >= 0 && bytes <= maxFileSize && bytes == qint64(bytes))
            d->size = qint64(bytes);
        else
            d->sizeUnreadable = true;
    }
}

RemoteFile::RemoteFile(const RemoteFile &other) = default;
RemoteFile &RemoteFile::operator=(const RemoteFile &other) = default;
RemoteFile::~RemoteFile() = default;

bool RemoteFile::isNull() const
{
    return d->condition.isNull() || d->url.isEmpty() || d->fileName.isEmpty() || d->version.isNull()
            || d->sha512.isEmpty() || d->sizeUnreadable;
}

SystemCondition RemoteFile::condition() const
{
    return d->condition;
}

QString RemoteFile::url() const
{
    return d->url;
}

QString RemoteFile::fileName() const
{
    return d->fileName;
}

QString RemoteFile::fileNameProblem() const
{
    return d->fileNameProblem;
}

Version RemoteFile::version() const
{
    return d->version;
}

QByteArray RemoteFile::sha512() const
{
    return d->sha512;
}

qint64 RemoteFile::size() const
{
    return d->size;
}

} // namespace Model
