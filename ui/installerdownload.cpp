#include "ui/installerdownload.h"

#include <QNetworkReply>

InstallerDownload::InstallerDownload(QNetworkReply *reply, const QString &savePath,
                                     const QByteArray &sha512, QObject *parent)
    : QObject(parent)
    , m_reply(reply)
    , m_sha512(sha512)
    , m_file(savePath)
{
    m_reply->setParent(this);
    m_file.setDirectWriteFallback(false);
    m_inactivity.setSingleShot(true);
    m_inactivity.setInterval(defaultInactivityTimeout);
    connect(&m_inactivity, &QTimer::timeout, this, [this] {
        fail(QStringLiteral("no data for %1 ms").arg(m_inactivity.interval()));
    });
}

void InstallerDownload::setInactivityTimeout(int milliseconds)
{
    m_inactivity.setInterval(milliseconds);
}

void InstallerDownload::start()
{
    connect(m_reply, &QNetworkReply::finished, this, &InstallerDownload::onReplyFinished);
    connect(m_reply, &QIODevice::readyRead, this, &InstallerDownload::onReadyRead);
    connect(m_reply, &QNetworkReply::downloadProgress, this,
            [this](qint64 received, qint64 total) {
                m_inactivity.start();
                emit progressed(received, total);
            });
    m_inactivity.start();
    if (!m_file.open(QIODevice::WriteOnly)) {
        // Reported once the caller has returned, as every other outcome.
        const QString reason = m_file.errorString();
        QTimer::singleShot(0, this, [this, reason] { fail(reason); });
    }
}

void InstallerDownload::onReadyRead()
{
    m_inactivity.start();
    writeAvailable();
}

void InstallerDownload::writeAvailable()
{
    if (!m_file.isOpen() || !m_errorString.isEmpty())
        return;
    const QByteArray data = m_reply->readAll();
    m_hash.addData(data);
    if (m_file.write(data) != data.size())
        fail(m_file.errorString());
}

// Aborting the reply ends in onReplyFinished, which reports the first reason.
void InstallerDownload::fail(const QString &reason)
{
    if (m_errorString.isEmpty())
        m_errorString = reason;
    if (m_reply->isRunning())
        m_reply->abort();
}

void InstallerDownload::onReplyFinished()
{
    m_inactivity.stop();
    writeAvailable();
    const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (m_errorString.isEmpty() && m_reply->error() != QNetworkReply::NoError)
        m_errorString = m_reply->errorString();
    if (m_errorString.isEmpty() && (status < 200 || status > 299))
        m_errorString = QStringLiteral("HTTP status %1").arg(status);

    if (!m_errorString.isEmpty()) {
        m_outcome = Failed;
    } else if (m_hash.result() != m_sha512) {
        m_outcome = NotValid;
        m_errorString = QStringLiteral("the digest does not match");
    } else if (!m_file.commit()) {
        m_outcome = Failed;
        m_errorString = m_file.errorString();
    } else {
        m_outcome = Saved;
    }
    if (m_outcome != Saved && m_file.isOpen()) {
        // Drops the temporary file now; the chosen file stays as it was.
        m_file.cancelWriting();
        m_file.commit();
    }
    emit finished();
}
