#pragma once

#include "transfer/getrequest.h"

#include <QNetworkReply>
#include <QObject>
#include <QString>

#include <functional>

class InstallerHost;

// One request with its retries: the engine's manifest, its signature or its
// package, or the window's newer installer. It holds one reply at a time; a
// reply that receives nothing for the stall time-out, more than the size
// limit, or is not complete by its deadline, is aborted and fails like any
// other. A failed attempt is followed by another, queued, as often as the
// retries allow; the attempt is the owner's, which ends in send() or in a
// failure of the owner's own. Every request and its end is logged.
class Fetch : public QObject
{
    Q_OBJECT

public:
    using Sender = std::function<QNetworkReply *(const QNetworkRequest &request)>;
    using Attempt = std::function<void()>;
    // Whether an answer without a network error and with this status is the
    // one the request wants.
    using Acceptance = std::function<bool(int status)>;

    // Why a reply was aborted here, if it was.
    enum class Abort { None, Stalled, TooLarge, TooLate };

    // How the last failed reply ended: its error, its HTTP status (0 when it
    // was aborted here), its address and why it was aborted.
    struct Failure
    {
        QNetworkReply::NetworkError error = QNetworkReply::NoError;
        int status = 0;
        QString url;
        Abort abort = Abort::None;
    };

    // sender makes the reply of each request; attempt starts each retry.
    Fetch(InstallerHost *host, Sender sender, Attempt attempt, QObject *parent);

    void setStallTimeout(int milliseconds);
    int stallTimeout() const { return m_stallTimeout; }
    // Of the answer's body; -1, the default, for no limit.
    void setSizeLimit(qint64 bytes);
    // The bytes an answer is expected to hold at most, which set how long
    // it may take in all: twice the stall time-out, and the bytes at the
    // lowest average rate allowed (minimumRate), so that a server sending a
    // byte now and then, never long enough apart to stall, cannot hold the
    // request for ever. Unknown (-1, the default): as many as a ZIP archive
    // can hold.
    void setExpectedSize(qint64 bytes);
    static constexpr qint64 minimumRate = 16 * 1024; // bytes a second
    // In milliseconds, for an answer of expectedBytes (-1: unknown).
    [[nodiscard]] static qint64 deadlineFor(qint64 expectedBytes, int stallTimeout);
    // Two unless changed.
    void setRetries(int retries);
    // A plain 200 unless changed: no redirect is followed, and other 2xx
    // answers carry nothing that the engine wants.
    void setAcceptance(const Acceptance &acceptance);

    // Sends the request for address; a reply still running is no longer
    // this fetch's, its end is only logged.
    QNetworkReply *send(const QString &address, const RawHeaders &headers = {});
    // The reply in flight, or null.
    QNetworkReply *reply() const { return m_reply; }
    bool isRunning() const { return m_reply != nullptr; }
    // The reply in flight is given up: its end is only logged.
    void abandon();

    // The fetch reached what it was for: a later failure has all its
    // retries again.
    void done();
    // Counts a failed attempt: true when another one follows (retrying
    // has been emitted and the attempt is queued), false when none is left.
    bool retryAfterFailure();
    // The user asked to try again: the attempts count afresh, this one
    // included.
    void retry();

    Failure lastFailure() const { return m_lastFailure; }

signals:
    // A good answer; its body is still to be read.
    void received(QNetworkReply *reply);
    // The reply in flight received nothing for the stall time-out; it is
    // aborted next.
    void stalled();
    // A reply failed, before another attempt follows or the fetch fails.
    void attemptFailed();
    // Another attempt follows a failed one.
    void retrying();
    // The last attempt failed; lastFailure tells how.
    void failed();

private:
    void onFinished(QNetworkReply *reply);
    void abort(QNetworkReply *reply, Abort reason);

    InstallerHost *const m_host;
    const Sender m_sender;
    const Attempt m_attempt;
    Acceptance m_acceptance;
    int m_stallTimeout = 30000;
    qint64 m_sizeLimit = -1;
    qint64 m_expectedSize = -1;
    int m_retries = 2;
    int m_failedAttempts = 0;
    QNetworkReply *m_reply = nullptr;
    Failure m_lastFailure;
};
