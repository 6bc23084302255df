#pragma once

#include "settings/runmode.h"

#include <QByteArray>
#include <QNetworkRequest>
#include <QString>

class QUrl;

// One report to the setup service: what the installer is doing, on which
// system, for which installation.
struct SetupServiceReport
{
    QString action; // "opened", "started", "installed", "removed" or "failed"
    QString logs; // the whole log for "failed", else empty
};

// The JSON body of a report: the installer's version, the run mode, the
// machine, the uid (when there is one), the action and the logs (when there
// are any).
QByteArray setupServiceBody(const SetupServiceReport &report, RunMode mode, const QString &uid);

// The POST request for a report to url, with the JSON headers and the
// language of the installer. Over https, and only there, it carries the
// Usenet client's stored account (clientAuthorization()).
QNetworkRequest setupServiceRequest(const QUrl &url);
