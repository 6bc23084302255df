#include "engine/deltadownload.h"

#include "base/logmessage.h"

#include <QNetworkReply>

namespace {

// Bytes a reply may hold before they are written out, and taken at a time.
constexpr qint64 receiveBufferSize = 1024 * 1024;
constexpr qint64 receiveChunkSize = 64 * 1024;

} // namespace

DeltaDownload::DeltaDownload(InstallerHost *host, Fetch *fetch, const QString &path,
                             const QString &url, const QByteArray &sha512, qint64 size,
                             QObject *parent)
    : QObject(parent)
    , m_host(host)
    , m_fetch(fetch)
    , m_path(path)
    , m_url(url)
    , m_sha512(sha512)
    , m_size(size)
{
    m_fetch->setAcceptance([this](int status) {
        return status == 200
                || (status == 206 && m_receiver
                    && m_receiver->answer() == PartialDownload::Answer::Rest);
    });
    connect(m_fetch, &Fetch::received, this, &DeltaDownload::finish);
    connect(m_fetch, &Fetch::attemptFailed, this, &DeltaDownload::suspend);
    connect(m_fetch, &Fetch::failed, this, [this] {
        const Fetch::Failure failure = m_fetch->lastFailure();
        emit failed(QStringLiteral("its download failed (error %1, HTTP status %2)")
                            .arg(int(failure.error))
                            .arg(failure.status));
    });
}

DeltaDownload::~DeltaDownload()
{
    m_fetch->abandon();
}

void DeltaDownload::start()
{
    m_receiver = std::make_unique<PartialDownload>(m_path, m_url, m_sha512);
    if (!m_receiver->open()) {
        giveUp(QStringLiteral("'%1' cannot be written").arg(m_receiver->partialPath()));
        return;
    }
    m_fetch->setSizeLimit(m_size);
    m_fetch->setExpectedSize(m_size);
    m_receiving = false;
    QNetworkReply *reply = m_fetch->send(m_url, m_receiver->requestHeaders());
    reply->setReadBufferSize(receiveBufferSize);
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply] { takeAnswer(reply); });
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] { receive(reply); });
    connect(reply, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64 total) {
        const qint64 offset = m_receiver ? m_receiver->offset() : 0;
        emit progressed(received + offset, total > 0 ? total + offset : 0);
    });
}

bool DeltaDownload::takeAnswer(QNetworkReply *reply)
{
    if (reply != m_fetch->reply() || !m_receiver)
        return false;
    if (m_receiving)
        return true;
    switch (m_receiver->accept(reply)) {
    case PartialDownload::Answer::Pending:
        return false;
    case PartialDownload::Answer::Rest:
        if (m_size >= 0)
            m_fetch->setSizeLimit(qMax<qint64>(0, m_size - m_receiver->keptSize()));
        break;
    case PartialDownload::Answer::FromStart:
    case PartialDownload::Answer::NotData:
        break;
    case PartialDownload::Answer::Refused:
        // Without kept bytes the next request asks for the whole file.
        m_fetch->abandon();
        reply->abort();
        m_receiver->discard();
        QMetaObject::invokeMethod(
                this, [this] { start(); }, Qt::QueuedConnection);
        return false;
    }
    m_receiving = true;
    return true;
}

void DeltaDownload::receive(QNetworkReply *reply)
{
    if (!takeAnswer(reply))
        return;
    while (reply->bytesAvailable() > 0) {
        if (!m_receiver->write(reply->read(receiveChunkSize))) {
            m_fetch->abandon();
            reply->abort();
            giveUp(QStringLiteral("'%1' cannot be written").arg(m_receiver->partialPath()));
            return;
        }
    }
}

void DeltaDownload::suspend()
{
    m_fetch->abandon();
    if (m_receiver)
        m_receiver->suspend();
    m_receiver.reset();
}

void DeltaDownload::giveUp(const QString &reason)
{
    if (m_receiver)
        m_receiver->discard();
    m_receiver.reset();
    emit failed(reason);
}

void DeltaDownload::finish(QNetworkReply *reply)
{
    receive(reply);
    m_fetch->abandon();
    if (!m_receiver)
        return;
    if (!m_receiver->finish()) {
        giveUp(QStringLiteral("'%1' cannot be written").arg(m_receiver->partialPath()));
        return;
    }
    logMessage(m_host, "SHA512 of the delta: Expected %s - File %s", m_sha512.toHex().constData(),
               m_receiver->digest().toHex().constData());
    if (m_receiver->digest() != m_sha512) {
        giveUp(QStringLiteral("its digest does not match the manifest's"));
        return;
    }
    if (!m_receiver->commit()) {
        giveUp(QStringLiteral("'%1' cannot be renamed").arg(m_receiver->partialPath()));
        return;
    }
    m_receiver.reset();
    emit downloaded();
}
