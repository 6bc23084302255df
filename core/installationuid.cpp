#include "core/installationuid.h"

#include "base/logmessage.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// The object a JSON file holds; empty for a missing or unreadable file,
// invalid JSON or another kind of document.
QJsonObject readJsonObjectFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

} // namespace

QString newestInstallationUid(const InstallerHost *host,
                              const QList<Model::InstalledVersion> &installations)
{
    if (installations.isEmpty())
        return {};
    const QString path = installations.last().path() + QStringLiteral("/package.json");
    if (!QFile::exists(path))
        return {};
    logMessage(host, "Reading info from '%s'", qUtf8Printable(path));
    const QString uid = readJsonObjectFile(path).value(QStringLiteral("uid")).toString();
    if (!uid.isEmpty())
        logMessage(host, "Existing installation '%s' (%s)", qUtf8Printable(path),
                   qUtf8Printable(uid));
    return uid;
}
