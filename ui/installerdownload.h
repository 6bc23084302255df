#pragma once

#include "transfer/partialdownload.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

class QNetworkReply;

// Saves a newer build of the installer. The data streams into
// "<chosen file>.part" while its SHA-512 digest is taken; only a complete,
// successful answer with the expected digest replaces the chosen file.
// Anything else leaves whatever the user had there untouched. A transfer
// that breaks off keeps its bytes when the server gave a validator, and the
// next download of the same build into the same file asks only for the rest.
// A reply that delivers nothing for the inactivity time-out is given up.
class InstallerDownload : public QObject
{
    Q_OBJECT

public:
    enum Outcome { Saved, NotValid, Failed };
    // Sends the GET request for the installer with the given extra headers
    // and gives its reply, or null when it cannot.
    using Sender = std::function<QNetworkReply *(const RawHeaders &headers)>;

    static constexpr int defaultInactivityTimeout = 30000; // ms, as the engine's downloads

    InstallerDownload(const QString &address, const QString &savePath, const QByteArray &sha512,
                      QObject *parent = nullptr);

    void setInactivityTimeout(int milliseconds);

    // Opens the partial file and sends the request through sender, taking
    // ownership of its reply; finished comes later, also when the file
    // cannot be written or nothing could be sent.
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
    void onReadyRead();
    void writeAvailable();
    void onReplyFinished();
    void fail(const QString &reason);
    void failLater(const QString &reason);

    Sender m_send;
    QNetworkReply *m_reply = nullptr;
    PartialDownload m_file;
    QTimer m_inactivity;
    Outcome m_outcome = Failed;
    QString m_errorString;
};
