#pragma once

#include "tools/quarv-devserver/httprequest.h"

#include <QFile>
#include <QString>

// The setup service's endpoint: answers every report with the installation's
// identifier ("uid": the one the report carries, or a new random one when it
// carries none) and the configured "install_info_text", and records the
// report as one JSON line in a file. Of an "Authorization" header only the
// user name is kept; the password is never written anywhere.
class SetupService
{
public:
    SetupService(const QString &reportsFile, const QString &installInfoText);

    // Opens the reports file for appending; false with the reason in *error.
    bool open(QString *error);
    HttpResponse answer(const HttpRequest &request);

private:
    void record(const QJsonObject &line);

    QFile m_reports;
    QString m_installInfoText;
};
