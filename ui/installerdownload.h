#pragma once

#include <QByteArray>
#include <QCryptographicHash>
#include <QObject>
#include <QSaveFile>
#include <QString>
#include <QTimer>

class QNetworkReply;

// Saves a newer build of the installer from a network reply. The data streams
// into a temporary file beside the chosen file while its SHA-512 digest is
// taken; only a complete, successful (2xx) answer with the expected digest
// replaces the chosen file. Anything else leaves whatever the user had there
// untouched. A reply that delivers nothing for the inactivity time-out is
// given up.
class InstallerDownload : public QObject
{
    Q_OBJECT

public:
    enum Outcome { Saved, NotValid, Failed };

    static constexpr int defaultInactivityTimeout = 30000; // ms, as the engine's downloads

    // Takes ownership of reply.
    InstallerDownload(QNetworkReply *reply, const QString &savePath, const QByteArray &sha512,
                      QObject *parent = nullptr);

    void setInactivityTimeout(int milliseconds);

    // Opens the temporary file and follows the reply; finished comes later,
    // also when the file cannot be written.
    void start();

    Outcome outcome() const { return m_outcome; }
    // Why it failed, in English for the log.
    QString errorString() const { return m_errorString; }

signals:
    void progressed(qint64 received, qint64 total);
    void finished();

private:
    void onReadyRead();
    void writeAvailable();
    void onReplyFinished();
    void fail(const QString &reason);

    QNetworkReply *const m_reply;
    const QByteArray m_sha512;
    QSaveFile m_file;
    QCryptographicHash m_hash{ QCryptographicHash::Sha512 };
    QTimer m_inactivity;
    Outcome m_outcome = Failed;
    QString m_errorString;
};
