#include "core/installationuid.h"

#include "base/logmessage.h"
#include "core/setupserviceanswer.h"
#include "values/installationdocument.h"

#include <QFile>

QString newestInstallationUid(const InstallerHost *host,
                              const QList<Model::InstalledVersion> &installations)
{
    if (installations.isEmpty())
        return {};
    const QString path = installations.last().path() + QStringLiteral("/package.json");
    if (!QFile::exists(path))
        return {};
    logMessage(host, "Reading info from '%s'", qUtf8Printable(path));
    const QString uid = Model::readInstallationDocument(path).value(QStringLiteral("uid")).toString();
    if (!uid.isEmpty() && !isWellFormedUid(uid)) {
        logMessage(host, "Ignoring the uid of '%s', which is not one", qUtf8Printable(path));
        return {};
    }
    if (!uid.isEmpty())
        logMessage(host, "Existing installation '%s' (%s)", qUtf8Printable(path),
                   qUtf8Printable(uid));
    return uid;
}
