#include "model/remotefile.h"

#include "files/windowsnames.h"

#include <QJsonArray>
#include <QJsonValue>
#include <QStringList>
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
    QStringList problems;
    qint64 size = -1;
    QList<RemoteFile> deltas;
    QStringList deltaProblems;
    int rollout = 100;
};

namespace {

constexpr int sha512HexDigits = 128;

// Why the address is not one the installer downloads from: only HTTPS
// proves which server answers and keeps the file from being changed on the
// way, so plain http://, any other scheme and a text without a scheme are
// refused, whatever the document says.
QString urlProblem(const QString &text)
{
    const QUrl url(text, QUrl::TolerantMode);
    if (url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0
        && !url.host().isEmpty())
        return QString();
    return QStringLiteral("\"url\" \"%1\" is not an https:// address; the installer downloads "
                          "only over HTTPS")
            .arg(text);
}

// Why the text is not a whole SHA-512 digest: exactly 128 hex digits and
// nothing else. A digest one digit short, or with a character that is not
// a hex digit, would fail every download's check after the whole download.
QString digestProblem(const QString &text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (!((u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F')))
            return QStringLiteral("\"checksums\"/\"sha512\" holds \"%1\", which is not a hex "
                                  "digit")
                    .arg(c);
    }
    if (text.size() != sha512HexDigits)
        return QStringLiteral("\"checksums\"/\"sha512\" has %1 hex digits; a SHA-512 digest has "
                              "exactly %2")
                .arg(text.size())
                .arg(sha512HexDigits);
    return QString();
}

} // namespace

RemoteFile::RemoteFile()
    : d(new RemoteFileData)
{
    d->problems.append(QStringLiteral("no file"));
}

RemoteFile::RemoteFile(const QJsonObject &fileObject, const Version &defaultVersion,
                       Content content)
    : d(new RemoteFileData)
{
    if (content != Content::Delta) {
        d->condition = SystemCondition(fileObject.value(QLatin1String("os")).toString());
        if (d->condition.isNull())
            d->problems.append(QStringLiteral("\"os\" is missing or empty"));
    }

    d->url = fileObject.value(QLatin1String("url")).toString();
    // The file is stored under this name in the download folder, so a name
    // that Windows cannot hold as written ("..%5Cx.exe" decodes to "..\x.exe",
    // "a.zip%3Ab" names a stream of another file, "CON.zip" a device) names no
    // file at all and leaves the entry unusable.
    const QString decoded = QUrl(d->url, QUrl::TolerantMode).fileName(QUrl::FullyDecoded);
    d->fileNameProblem = windowsNameProblem(decoded);
    if (d->fileNameProblem.isEmpty())
        d->fileName = decoded;
    if (d->url.isEmpty()) {
        d->problems.append(QStringLiteral("\"url\" is missing or empty"));
    } else {
        const QString problem = urlProblem(d->url);
        if (!problem.isEmpty())
            d->problems.append(problem);
        if (!d->fileNameProblem.isEmpty())
            d->problems.append(QStringLiteral("\"url\" \"%1\" names no file the installer can "
                                              "store: %2")
                                       .arg(d->url, d->fileNameProblem));
        else if (d->fileName.isEmpty())
            d->problems.append(QStringLiteral("\"url\" \"%1\" names no file").arg(d->url));
        else if (content != Content::AnyFile
                 && !d->fileName.endsWith(QLatin1String(".zip"), Qt::CaseInsensitive))
            d->problems.append(QStringLiteral("\"url\" names \"%1\", which is not a ZIP archive "
                                              "(.zip), the one kind of package the installer "
                                              "unpacks")
                                       .arg(d->fileName));
    }

    if (content == Content::Delta) {
        d->version = Version(fileObject.value(QLatin1String("from")).toString(), Version::Strict);
        if (d->version.isNull() || d->version.isZero())
            d->problems.append(QStringLiteral("\"from\" is missing or no version"));
    } else {
        d->version = Version(fileObject.value(QLatin1String("version")).toString(),
                             Version::Strict);
        if (d->version.isZero())
            d->version = defaultVersion;
        if (d->version.isNull())
            d->problems.append(QStringLiteral("\"version\" is missing or no version, and there "
                                              "is no \"app_version\" to fall back on"));
    }

    const QString sha512 = fileObject.value(QLatin1String("checksums"))
                                   .toObject()
                                   .value(QLatin1String("sha512"))
                                   .toString();
    const QString problem = sha512.isEmpty()
            ? QStringLiteral("\"checksums\"/\"sha512\" is missing or empty")
            : digestProblem(sha512);
    if (problem.isEmpty())
        d->sha512 = QByteArray::fromHex(sha512.toLatin1());
    else
        d->problems.append(problem);

    // The download stops one byte past the size; a size that says no byte
    // count says nothing that could be trusted, and leaves the entry
    // unusable rather than unlimited.
    const QJsonValue size = fileObject.value(QLatin1String("size"));
    if (!size.isUndefined()) {
        const double bytes = size.toDouble(-1);
        if (size.isDouble() && bytes >= 0 && bytes <= maxFileSize && bytes == qint64(bytes))
            d->size = qint64(bytes);
        else
            d->problems.append(QStringLiteral("\"size\" is not a whole number of bytes from 0 "
                                              "to 2^53"));
    }

    // A share that cannot be read stops the file rather than giving it to
    // everybody: the machines take the next file, as outside any rollout.
    const QJsonValue rollout = fileObject.value(QLatin1String("rollout"));
    if (!rollout.isUndefined()) {
        const double percent = rollout.toDouble(-1);
        if (rollout.isDouble() && percent >= 0 && percent <= 100 && percent == int(percent)) {
            d->rollout = int(percent);
        } else {
            d->rollout = 0;
            d->problems.append(QStringLiteral("\"rollout\" is not a whole percentage from 0 to "
                                              "100; the file reaches no machine"));
        }
    }

    // A delta that is unusable is only passed over: the package stays the
    // way to the new version.
    if (content != Content::ZipPackage)
        return;
    const QJsonArray deltas = fileObject.value(QLatin1String("deltas")).toArray();
    for (int i = 0; i < deltas.size(); ++i) {
        const RemoteFile delta(deltas.at(i).toObject(), Version(), Content::Delta);
        if (delta.isNull())
            d->deltaProblems.append(QStringLiteral("\"deltas\"[%1]: %2")
                                            .arg(i)
                                            .arg(delta.problems().join(QLatin1String("; "))));
        else
            d->deltas.append(delta);
    }
}

RemoteFile::RemoteFile(const RemoteFile &other) = default;
RemoteFile &RemoteFile::operator=(const RemoteFile &other) = default;
RemoteFile::~RemoteFile() = default;

bool RemoteFile::isNull() const
{
    return !d->problems.isEmpty();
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

int RemoteFile::rollout() const
{
    return d->rollout;
}

bool RemoteFile::reaches(int rolloutNumber) const
{
    return rolloutNumber < d->rollout;
}

QStringList RemoteFile::problems() const
{
    return d->problems;
}

QList<RemoteFile> RemoteFile::deltas() const
{
    return d->deltas;
}

QStringList RemoteFile::deltaProblems() const
{
    return d->deltaProblems;
}

} // namespace Model
