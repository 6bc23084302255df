/*
 * Builds the two halves of a report's POST: the JSON body, from the report and the state of the
 * machine, and the request with its headers. Both functions look up what they need at the moment
 * of the call and keep nothing, so a caller that retries gets current values by calling them
 * again.
 */
#include "core/setupservicerequest.h"

#include "core/clientcredentials.h"
#include "settings/settings.h"
#include "system/elevation.h"
#include "system/osversion.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QUrl>

namespace {

QString modeName(RunMode mode)
{
    switch (mode) {
    case RunMode::Update:
        return QStringLiteral("update");
    case RunMode::Remove:
        return QStringLiteral("remove");
    case RunMode::Install:
        // Install leaves the switch for the return below, which also answers for a value outside
        // the enum.
        break;
    }
    return QStringLiteral("install");
}

} // namespace

QByteArray setupServiceBody(const SetupServiceReport &report, RunMode mode, const QString &uid)
{
    QJsonObject body;
    body.insert(QStringLiteral("version"), Settings::applicationVersion());
    body.insert(QStringLiteral("mode"), modeName(mode));
    body.insert(QStringLiteral("elevated"), isElevated());
    body.insert(QStringLiteral("os"), QStringLiteral("windows"));
    body.insert(QStringLiteral("os_version"), systemVersion().toString());
    body.insert(QStringLiteral("os_bits"), nativeBitness());
    if (!uid.isEmpty())
        body.insert(QStringLiteral("uid"), uid);
    body.insert(QStringLiteral("action"), report.action);
    if (!report.logs.isEmpty())
        body.insert(QStringLiteral("logs"), report.logs);
    return QJsonDocument(body).toJson(QJsonDocument::Indented);
}

QNetworkRequest setupServiceRequest(const QUrl &url)
{
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    // QLocale names a locale as "de_DE", while the header wants a hyphen: "de-DE".
    request.setRawHeader("Accept-Language",
                         QLocale().name().replace(QLatin1Char('_'), QLatin1Char('-')).toLatin1());
    request.setRawHeader("Accept", "application/json");
    // Never over plain http: the account would travel in the clear.
    if (url.scheme() == QLatin1String("https")) {
        const QByteArray authorization = clientAuthorization();
        // Without an account the header is left out, not sent blank.
        if (!authorization.isEmpty())
            request.setRawHeader("Authorization", authorization);
    }
    return request;
}
