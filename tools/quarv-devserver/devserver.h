#pragma once

#include "tools/quarv-devserver/faultplan.h"
#include "tools/quarv-devserver/setupservice.h"

#include <QDir>
#include <QSslCertificate>
#include <QSslKey>
#include <QTcpServer>

// The development server: HTTPS on 127.0.0.1 that serves a published folder
// as the download server and answers the setup service's endpoint, with
// the faults of its plan. Each connection is an HttpConnection.
class DevServer : public QTcpServer
{
    Q_OBJECT

public:
    struct Options
    {
        QString folder; // the published folder, served from "/"
        QString certificateFile;
        QString keyFile;
        QString reportsFile;
        QString installInfoText;
        FaultPlan faults;
    };

    explicit DevServer(const Options &options, QObject *parent = nullptr);

    // Reads the certificate, opens the reports file and listens on
    // 127.0.0.1 (port 0: any free one); false with the reason in *error.
    bool start(quint16 port, QString *error);
    QString origin() const; // "https://127.0.0.1:PORT"

    // The file a request path names, when it is a regular file inside the
    // published folder; empty otherwise.
    QString localFile(const QByteArray &path) const;
    SetupService &setupService() { return m_setupService; }
    FaultPlan &faults() { return m_faults; }

protected:
    void incomingConnection(qintptr socketDescriptor) override;

private:
    QString m_folder; // canonical
    QString m_certificateFile;
    QString m_keyFile;
    QSslCertificate m_certificate;
    QSslKey m_key;
    SetupService m_setupService;
    FaultPlan m_faults;
};
