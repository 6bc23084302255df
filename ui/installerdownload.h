#pragma once

#include "transfer/fetch.h"
#include "transfer/partialdownload.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

class InstallerHost;
class QNetworkReply;

// Saves a newer build of the installer. The data streams into
// "<chosen file>.part" while its SHA-512 digest is taken; only a complete,
// successful answer with the expected digest replaces the chosen file.
// Anything else leaves whatever the user had there untouched. A transfer
// that breaks off keeps its bytes when the server gave a validator, and the
// next download of the same build into the same file asks only for the rest.
// The request is one fetch, logged on the host's log, without retries: a
// reply that delivers nothing for the inactivity time-out is given up.
class InstallerDownload : public QObject
{
    Q_OBJECT

public:
    enum Outcome { Saved, NotValid, Failed };
    // Sends the GET request for the installer and gives its reply.
    using Sender = Fetch::Sender;

    InstallerDownload(InstallerHost *host, const QString &address, const QString &savePath,
                      const QByteArray &sha512, QObject *parent = nullptr);

    // 30 seconds, as the engine's downloads, unless changed.
    void setInactivityTimeout(int milliseconds);

    // Opens the partial file and sends the request through sender, taking
    // ownership of its reply; finished comes later, also when the file
    // cannot be written.
    void start(const Sender &sender);

    Outcome outcome() const { return m_outcome; }
    // Why it failed, in English for the log.
    QString errorString() const { return m_errorString; }
signals:
    // The server sends only what an earlier attempt did not get.
    void resumed(qint64 keptBytes);
    void progressed(qint64 received, qint64 total);
    void finished();

private:
    void send();
    bool acceptAnswer();
    void writeAvailable();
    void onReplyFinished();
    void fail(const QString &reason);
    void failLater(const QString &reason);

    const QString m_address;
    Sender m_send;
    Fetch *const m_fetch;
    // The fetch's reply while it runs, and when it has just ended.
    QPointer<QNetworkReply> m_reply;
    PartialDownload m_file;
    Outcome m_outcome = Failed;
    QString m_errorString;
};
