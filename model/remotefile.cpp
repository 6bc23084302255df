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

    d->version = Version(fileObject.value(QLatin1String("version")).toString(), Version::Strict);
    if (d->version.isZero())
        d->version = defaultVersion;

    // Hex digits are paired from the end; anything else is skipped.
    const QString sha512 = fileObject.value(QLatin1String("checksums"))
                                   .toObject()
                                   .value(QLatin1String("sha512"))
                                   .toString();
    if (!sha512.isEmpty())
        d->sha512 = QByteArray::fromHex(sha512.toLatin1());
}

RemoteFile::RemoteFile(const RemoteFile &other) = default;
RemoteFile &RemoteFile::operator=(const RemoteFile &other) = default;
RemoteFile::~RemoteFile() = default;

bool RemoteFile::isNull() const
{
    return d->condition.isNull() || d->url.isEmpty() || d->fileName.isEmpty() || d->version.isNull()
            || d->sha512.isEmpty();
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

} // namespace Model
