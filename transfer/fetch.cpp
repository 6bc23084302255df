#include "transfer/fetch.h"

#include "base/logmessage.h"

#include <QTimer>

#include <limits>
#include <utility>

namespace {

// Marks a reply that its fetch aborted (nothing arrived, too much, or too
// late), with the reason: it reports no HTTP status, whatever its headers
// said.
const char abortedProperty[] = "quarvAborted";

// What a ZIP archive without its 64-bit extension holds at most: the
// expected size of an answer that names none.
constexpr qint64 largestArchive = 0xFFFFFFFFLL;

} // namespace

Fetch::Fetch(InstallerHost *host, Sender sender, Attempt attempt, QObject *parent)
    : QObject(parent)
    , m_host(host)
    , m_sender(std::move(sender))
    , m_attempt(std::move(attempt))
    , m_acceptance([](int status) { return status == 200; })
{ }

void Fetch::setStallTimeout(int milliseconds)
{
    m_stallTimeout = milliseconds;
}

void Fetch::setSizeLimit(qint64 bytes)
{
    m_sizeLimit = bytes;
}

void Fetch::setExpectedSize(qint64 bytes)
{
    m_expectedSize = bytes;
}

qint64 Fetch::deadlineFor(qint64 expectedBytes, int stallTimeout)
{
    const qint64 bytes = expectedBytes < 0 ? largestArchive : expectedBytes;
    return 2 * qint64(stallTimeout) + bytes * 1000 / minimumRate;
}

void Fetch::setRetries(int retries)
{
    m_retries = retries;
}

void Fetch::setAcceptance(const Acceptance &acceptance)
{
    m_acceptance = acceptance;
}

QNetworkReply *Fetch::send(const QString &address, const RawHeaders &headers)
{
    logMessage(m_host, "GET %s", qUtf8Printable(address));
    QNetworkReply *reply = m_sender(getRequest(address, headers));
    m_reply = reply;
    connect(reply, &QNetworkReply::finished, this, [this, reply] { onFinished(reply); });

    // A server that stops sending would otherwise hold the request, and with
    // it every retry, forever.
    auto *stallTimer = new QTimer(reply);
    stallTimer->setSingleShot(true);
    stallTimer->setInterval(m_stallTimeout);
    connect(stallTimer, &QTimer::timeout, reply, [this, reply, address] {
        logMessage(m_host, "No data received from %s for %d ms, aborting", qUtf8Printable(address),
                   m_stallTimeout);
        emit stalled();
        abort(reply, Abort::Stalled);
    });
    connect(reply, &QNetworkReply::metaDataChanged, stallTimer, qOverload<>(&QTimer::start));
    connect(reply, &QNetworkReply::downloadProgress, stallTimer, qOverload<>(&QTimer::start));
    connect(reply, &QNetworkReply::finished, stallTimer, &QTimer::stop);
    stallTimer->start();

    const qint64 deadline = deadlineFor(m_expectedSize, m_stallTimeout);
    auto *deadlineTimer = new QTimer(reply);
    deadlineTimer->setSingleShot(true);
    deadlineTimer->setInterval(int(qMin<qint64>(deadline, std::numeric_limits<int>::max())));
    connect(deadlineTimer, &QTimer::timeout, reply, [this, reply, address, deadline] {
        logMessage(m_host, "Response from %s not complete after %lld ms, aborting",
                   qUtf8Printable(address), static_cast<long long>(deadline));
        abort(reply, Abort::TooLate);
    });
    connect(reply, &QNetworkReply::finished, deadlineTimer, &QTimer::stop);
    deadlineTimer->start();

    if (m_sizeLimit >= 0) {
        connect(reply, &QNetworkReply::downloadProgress, this,
                [this, reply, address](qint64 received) {
                    if (received <= m_sizeLimit || reply->property(abortedProperty).isValid())
                        return;
                    logMessage(m_host, "Response from %s is larger than %lld bytes, aborting",
                               qUtf8Printable(address), static_cast<long long>(m_sizeLimit));
                    abort(reply, Abort::TooLarge);
                });
    }
    return reply;
}

void Fetch::abort(QNetworkReply *reply, Abort reason)
{
    reply->setProperty(abortedProperty, int(reason));
    reply->abort();
}

void Fetch::abandon()
{
    m_reply = nullptr;
}

void Fetch::done()
{
    m_failedAttempts = 0;
}

bool Fetch::retryAfterFailure()
{
    if (m_failedAttempts >= m_retries)
        return false;
    ++m_failedAttempts;
    emit retrying();
    QMetaObject::invokeMethod(this, m_attempt, Qt::QueuedConnection);
    return true;
}

void Fetch::retry()
{
    m_failedAttempts = 0;
    retryAfterFailure();
}

void Fetch::onFinished(QNetworkReply *reply)
{
    reply->deleteLater();
    const QVariant aborted = reply->property(abortedProperty);
    const int status = aborted.isValid()
            ? 0
            : reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QString url = reply->url().toString();

    // A reply replaced by a newer request, or one given up on, has no say.
    if (reply != m_reply) {
        logMessage(m_host, "Ignoring response with status %d from %s", status, qUtf8Printable(url));
        return;
    }
    m_reply = nullptr;
    if (reply->error() == QNetworkReply::NoError && m_acceptance(status)) {
        logMessage(m_host, "Received response with status %d from %s", status, qUtf8Printable(url));
        emit received(reply);
        return;
    }
    m_lastFailure = { reply->error(), status, url,
                      aborted.isValid() ? Abort(aborted.toInt()) : Abort::None };
    emit attemptFailed();
    if (!retryAfterFailure())
        emit failed();
}
