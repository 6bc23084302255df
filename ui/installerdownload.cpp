#include "ui/installerdownload.h"

#include "files/filetree.h"

#include <QFileInfo>
#include <QNetworkReply>

InstallerDownload::InstallerDownload(const QString &address, const QString &savePath,
                                     const QByteArray &sha512, QObject *parent)
    : QObject(parent)
    , m_file(resolvedFolder(QFileInfo(savePath).absolutePath()) + QLatin1Char('/')
                     + QFileInfo(savePath).fileName(),
             address, sha512)
{
    m_inactivity.setSingleShot(true);
    m_inactivity.setInterval(defaultInactivityTimeout);
    connect(&m_inactivity, &QTimer::timeout, this,
            [this] { fail(QStringLiteral("no data for %1 ms").arg(m_inactivity.interval())); });
}

void InstallerDownload::setInactivityTimeout(int milliseconds)
{
    m_inactivity.setInterval(milliseconds);
}

void InstallerDownload::start(const Sender &sender)
{
    m_send = sender;
    if (!m_file.open()) {
        failLater(m_file.errorString());
        return;
    }
    send();
}

void InstallerDownload::send()
{
    m_reply = m_send(m_file.requestHeaders());
    if (!m_reply) {
        failLater(QStringLiteral("no request"));
        return;
    }
    m_reply->setParent(this);
    connect(m_reply, &QNetworkReply::finished, this, &InstallerDownload::onReplyFinished);
    connect(m_reply, &QNetworkReply::metaDataChanged, this, &InstallerDownload::acceptAnswer);
    connect(m_reply, &QIODevice::readyRead, this, &InstallerDownload::onReadyRead);
    connect(m_reply, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64 total) {
        m_inactivity.start();
        // The whole file, kept bytes included, not just the rest.
        const qint64 offset = m_file.offset();
        emit progressed(offset + received, total > 0 ? offset + total : total);
    });
    m_inactivity.start();
}

// Reported once the caller has returned, as every other outcome.
void InstallerDownload::failLater(const QString &reason)
{
    m_inactivity.stop();
    m_errorString = reason;
    QTimer::singleShot(0, this, [this] { emit finished(); });
}

// False when the server would not send the rest: the kept bytes go, and the
// whole file is asked for again, once, as no bytes are kept any more.
bool InstallerDownload::acceptAnswer()
{
    const bool first = m_file.answer() == PartialDownload::Answer::Pending;
    const PartialDownload::Answer answer = m_file.accept(m_reply);
    if (first && answer == PartialDownload::Answer::Rest)
        emit resumed(m_file.keptSize());
    if (answer != PartialDownload::Answer::Refused)
        return true;
    QNetworkReply *refused = m_reply;
    m_reply = nullptr;
    refused->disconnect(this);
    refused->abort();
    refused->deleteLater();
    m_file.discard();
    if (!m_file.open())
        failLater(m_file.errorString());
    else
        send();
    return false;
}

void InstallerDownload::onReadyRead()
{
    m_inactivity.start();
    writeAvailable();
}

void InstallerDownload::writeAvailable()
{
    if (!m_errorString.isEmpty() || !acceptAnswer())
        return;
    if (!m_file.write(m_reply->readAll()))
        fail(m_file.errorString());
}

// Aborting the reply ends in onReplyFinished, which reports the first reason.
void InstallerDownload::fail(const QString &reason)
{
    if (m_errorString.isEmpty())
        m_errorString = reason;
    if (m_reply && m_reply->isRunning())
        m_reply->abort();
}

void InstallerDownload::onReplyFinished()
{
    m_inactivity.stop();
    writeAvailable();
    const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (m_errorString.isEmpty() && m_reply->error() != QNetworkReply::NoError)
        m_errorString = m_reply->errorString();
    const PartialDownload::Answer answer = m_file.answer();
    if (m_errorString.isEmpty() && answer != PartialDownload::Answer::FromStart
        && answer != PartialDownload::Answer::Rest)
        m_errorString = QStringLiteral("HTTP status %1").arg(status);

    if (!m_file.finish() && m_errorString.isEmpty())
        m_errorString = m_file.errorString();
    if (!m_errorString.isEmpty()) {
        m_outcome = Failed;
        m_file.suspend();
    } else if (m_file.digest() != m_file.expectedDigest()) {
        m_outcome = NotValid;
        m_errorString = QStringLiteral("the digest does not match");
        m_file.discard();
    } else if (!m_file.commit()) {
        m_outcome = Failed;
        m_errorString = m_file.errorString();
        m_file.discard();
    } else {
        m_outcome = Saved;
    }
    emit finished();
}
