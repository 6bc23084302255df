#include "ui/installerdownload.h"

#include "files/filetree.h"

#include <QFileInfo>
#include <QNetworkReply>
#include <QTimer>

InstallerDownload::InstallerDownload(InstallerHost *host, const QString &address,
                                     const QString &savePath, const QByteArray &sha512,
                                     QObject *parent)
    : QObject(parent)
    , m_address(address)
    , m_fetch(new Fetch(
              host, [this](const QNetworkRequest &request) { return m_send(request); },
              [this] { send(); }, this))
    , m_file(resolvedFolder(QFileInfo(savePath).absolutePath()) + QLatin1Char('/')
                     + QFileInfo(savePath).fileName(),
             address, sha512)
{
    // The user asked for this file and may ask again: no attempt of its own.
    m_fetch->setRetries(0);
    // Whether the answer is the file or its rest, the partial file tells.
    m_fetch->setAcceptance([](int status) { return status == 200 || status == 206; });
    connect(m_fetch, &Fetch::stalled, this,
            [this] { fail(QStringLiteral("no data for %1 ms").arg(m_fetch->stallTimeout())); });
    connect(m_fetch, &Fetch::received, this, &InstallerDownload::onReplyFinished);
    connect(m_fetch, &Fetch::failed, this, &InstallerDownload::onReplyFinished);
}

void InstallerDownload::setInactivityTimeout(int milliseconds)
{
    m_fetch->setStallTimeout(milliseconds);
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
    m_reply = m_fetch->send(m_address, m_file.requestHeaders());
    m_reply->setParent(this);
    connect(m_reply, &QNetworkReply::metaDataChanged, this, &InstallerDownload::acceptAnswer);
    connect(m_reply, &QIODevice::readyRead, this, &InstallerDownload::writeAvailable);
    connect(m_reply, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64 total) {
        // The whole file, kept bytes included, not just the rest.
        const qint64 offset = m_file.offset();
        emit progressed(offset + received, total > 0 ? offset + total : total);
    });
}

// Reported once the caller has returned, as every other outcome.
void InstallerDownload::failLater(const QString &reason)
{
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
    m_fetch->abandon();
    refused->disconnect(this);
    refused->abort();
    m_file.discard();
    if (!m_file.open())
        failLater(m_file.errorString());
    else
        send();
    return false;
}

void InstallerDownload::writeAvailable()
{
    if (!m_errorString.isEmpty() || !acceptAnswer())
        return;
    if (!m_file.write(m_reply->readAll()))
        fail(m_file.errorString());
}

// Aborting the reply ends the fetch, which reports the first reason.
void InstallerDownload::fail(const QString &reason)
{
    if (m_errorString.isEmpty())
        m_errorString = reason;
    if (m_reply && m_reply->isRunning())
        m_reply->abort();
}

void InstallerDownload::onReplyFinished()
{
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
