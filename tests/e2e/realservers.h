#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// Debian's nginx as the download server: it serves a folder over HTTPS on a
// free loopback port with a throw-away certificate, with the server rules
// that docs/hosting.md gives vendors. Everything it writes (pid, logs,
// temporary files) stays in a folder of its own.
class NginxServer
{
public:
    NginxServer();
    ~NginxServer();

    // slowWholeFiles: answers without a Range come at 32 KiB/s, so that a
    // test can end a download part way; ranges come at full speed.
    bool start(const QString &root, bool slowWholeFiles = false);
    QString origin() const;
    QString caCertificateFile() const { return m_caCertificateFile; }
    // The access log's lines: "METHOD PATH STATUS RANGE".
    QStringList requests() const;

private:
    QTemporaryDir m_folder;
    QProcess m_process;
    QString m_caCertificateFile;
    quint16 m_port = 0;
};

// Debian's squid as a proxy on a free loopback port that wants a user name
// and password (basic_ncsa_auth with an htpasswd file made here).
class SquidProxy
{
public:
    SquidProxy();
    ~SquidProxy();

    bool start(const QString &user, const QString &password);
    QString url() const;
    // The access log's lines: "RESULT/STATUS METHOD TARGET USER".
    QStringList requests() const;

private:
    QTemporaryDir m_folder;
    QProcess m_process;
    quint16 m_port = 0;
};
