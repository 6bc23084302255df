#include "core/setupserviceclient.h"

#include "base/installerhost.h"
#include "base/networkaccess.h"
#include "core/setupserviceanswer.h"
#include "settings/settings.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>

SetupServiceClient::SetupServiceClient(InstallerHost *host, RunMode mode, QObject *parent)
    : QObject(parent)
    , m_host(host)
    , m_mode(mode)
{
    m_stall.setSingleShot(true);
    m_stall.setInterval(Settings::downloadStallTimeout());
    // Aborting ends in the reply's finished, which retries as for any failure.
    connect(&m_stall, &QTimer::timeout, this, [this] {
        if (m_reply)
            m_reply->abort();
    });
}

void SetupServiceClient::enqueue(const QString &action, const QString &logs, QueuePlace place)
{
    const QueuedReport queued { { action, logs }, 0 };
    if (place == QueuePlace::Front)
        m_queue.prepend(queued);
    else
        m_queue.append(queued);
    scheduleProcessing();
}

void SetupServiceClient::setReady()
{
    m_ready = true;
}

QNetworkReply *SetupServiceClient::get(const QNetworkRequest &request)
{
    return network()->get(request);
}

bool SetupServiceClient::isIdle() const
{
    if (m_current)
        return m_current->retries >= maxRetries && !m_reply;
    return m_queue.isEmpty();
}

void SetupServiceClient::setRetryInterval(int milliseconds)
{
    m_retryInterval = milliseconds;
}

void SetupServiceClient::setStallTimeout(int milliseconds)
{
    m_stall.setInterval(milliseconds);
}

void SetupServiceClient::scheduleProcessing()
{
    QTimer::singleShot(0, this, [this] { processActions(); });
}

void SetupServiceClient::processActions()
{
    if (!m_ready || m_current)
        return;
    if (m_queue.isEmpty()) {
        emit idle();
        return;
    }
    m_current = m_queue.takeFirst();
    sendCurrentAction();
}

void SetupServiceClient::sendCurrentAction()
{
    if (!m_current)
        return;
    const QUrl url(Settings::setupServiceEndpoint(), QUrl::TolerantMode);
    if (url.isEmpty()) {
        // Nowhere to send to: the report is dropped, and so is every later one.
        m_current.reset();
        scheduleProcessing();
        return;
    }
    // Built now, not when queued: the report carries the uid of the answers
    // received so far.
    const QByteArray body = setupServiceBody(m_current->report, m_mode, m_host->uid());
    QNetworkReply *reply = network()->post(setupServiceRequest(url), body);
    // The body is read only once the reply has finished; an answer that grows
    // past the limit is cut off on the way instead of piling up in memory.
    connect(reply, &QNetworkReply::readyRead, reply, [reply] {
        if (reply->bytesAvailable() > maxAnswerSize) {
            reply->setProperty("answerTooLarge", true);
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] { onServiceReply(reply); });
    // A service that takes the connection and then stays silent must not
    // hold up every later report: any data either way counts as activity.
    const auto active = [this] { m_stall.start(); };
    connect(reply, &QNetworkReply::uploadProgress, this, active);
    connect(reply, &QNetworkReply::downloadProgress, this, active);
    m_reply = reply;
    m_stall.start();
}

void SetupServiceClient::onServiceReply(QNetworkReply *reply)
{
    m_stall.stop();
    m_reply = nullptr;
    reply->deleteLater();
    if (takeAnswer(reply)) {
        m_current.reset();
    } else if (m_current) {
        if (m_current->retries >= maxRetries) {
            emit idle();
            return;
        }
        ++m_current->retries;
        QTimer::singleShot(m_retryInterval, this, [this] { sendCurrentAction(); });
        return;
    }
    // The next report, or the word that there is none.
    scheduleProcessing();
}

// A good answer is status 200 with a JSON content type and a body that is a
// JSON object of at most maxAnswerSize bytes; it is handed out as answered.
bool SetupServiceClient::takeAnswer(QNetworkReply *reply)
{
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QString contentType = reply->header(QNetworkRequest::ContentTypeHeader).toString();
    if (reply->error() != QNetworkReply::NoError || status != 200
        || !contentType.startsWith(QLatin1String("application/json"), Qt::CaseInsensitive)
        || reply->property("answerTooLarge").toBool() || reply->bytesAvailable() > maxAnswerSize)
        return false;
    SetupServiceAnswer answer;
    if (!readSetupServiceAnswer(reply->readAll(), &answer))
        return false;
    emit answered(answer.uid, answer.installInfoText);
    return true;
}

QNetworkAccessManager *SetupServiceClient::network()
{
    if (!m_network)
        m_network = newNetworkAccessManager(m_host, this);
    return m_network;
}
