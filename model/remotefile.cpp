#include "model/remotefile.h"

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
    Version version;
    QByteArray sha512;
};

namespace {

// The file is stored under this name in the download folder, so a decoded
// name that would lead out of that folder on Windows ("..%5Cx.exe" decodes
// to "..\x.exe"), or into a stream of another file ("a.zip:b"), names no
// file at all and leaves the entry unusable.
QString safeFileName(const QString &decoded)
{
    if (decoded == QLatin1String(".") || decoded == QLatin1String("..")
        || decoded.contains(QLatin1Char('\\')) || decoded.contains(QLatin1Char(':'))) {
        return QString();
    }
    return decoded;
}

} // namespace

RemoteFile::RemoteFile()
    : d(new RemoteFileData)
{ }

RemoteFile::RemoteFile(const QJsonObject &fileObject, const Version &defaultVersion)
    : d(new RemoteFileData)
{
    d->condition = SystemCondition(fileObject.value(QLatin1String("os")).toString());

    d->url = fileObject.value(QLatin1String("url")).toString();
    d->fileName = safeFileName(QUrl(d->url, QUrl::TolerantMode).fileName(QUrl::FullyDecoded));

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

Version RemoteFile::version() const
{
    return d->version;
}

QByteArray RemoteFile::sha512() const
{
    return d->sha512;
}

} // namespace Model
