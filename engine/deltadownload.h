#pragma once

#include "transfer/fetch.h"
#include "transfer/partialdownload.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>

class InstallerHost;

// The download of a delta into the temporary folder, the package's way: one
// fetch with the package's retries and time-outs, "<name>.part" that a
// broken transfer keeps and the next attempt resumes, the SHA-512 digest
// taken as the data arrives, and the file under its name only once the
// digest matched. It ends in downloaded() or in failed() with the reason,
// and never shows an error: a delta that cannot be had leaves the full
// package.
class DeltaDownload : public QObject
{
    Q_OBJECT

public:
    // fetch is made for this download (its attempt calls start()).
    DeltaDownload(InstallerHost *host, Fetch *fetch, const QString &path, const QString &url,
                  const QByteArray &sha512, qint64 size, QObject *parent = nullptr);
    ~DeltaDownload() override;

    // One attempt: from the kept bytes on, when there are any.
    void start();
    QString path() const { return m_path; }

signals:
    // The bytes of the whole delta so far, and its size (0 while unknown).
    void progressed(qint64 received, qint64 total);
    void downloaded();
    void failed(const QString &reason);

private:
    bool takeAnswer(QNetworkReply *reply);
    void receive(QNetworkReply *reply);
    void finish(QNetworkReply *reply);
    void suspend();
    void giveUp(const QString &reason);

    InstallerHost *const m_host;
    Fetch *const m_fetch;
    const QString m_path;
    const QString m_url;
    const QByteArray m_sha512;
    const qint64 m_size;
    std::unique_ptr<PartialDownload> m_receiver;
    bool m_receiving = false;
};
