#pragma once

#include "core/queueplace.h"
#include "core/setupservicerequest.h"
#include "settings/runmode.h"

#include <QList>
#include <QObject>
#include <QTimer>

#include <optional>

class InstallerHost;
class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;

// Sends the installer's reports to the setup service, strictly one at a time
// and in queue order, on the thread it lives on (the GUI thread). Each report
// carries the run mode and the host's uid as it is when the report is sent;
// its network access takes the host's proxy credentials. A report whose
// answer is bad (no answer, an HTTP or TLS error, not a JSON object, too
// large, or nothing received for the stall time-out, as downloads) is sent
// again a second later, at most ten times; after the eleventh failure it
// stays current and nothing more is sent in this run. A good answer's "uid"
// and "install_info_text" are handed out (answered), for the host to keep.
// Nothing here is logged or shown: the service must never hold up or trouble
// an installation.
class SetupServiceClient : public QObject
{
    Q_OBJECT

public:
    static constexpr int maxRetries = 10;
    // An answer is a small JSON object; anything larger is not read.
    static constexpr qint64 maxAnswerSize = 1024 * 1024;

    SetupServiceClient(InstallerHost *host, RunMode mode, QObject *parent = nullptr);

    // Queues a report and schedules sending.
    void enqueue(const QString &action, const QString &logs, QueuePlace place);
    // Until the first scan of installed versions has been handled, reports
    // only queue up.
    void setReady();

    // A GET through the same network manager, for the caller to read and
    // delete.
    QNetworkReply *get(const QNetworkRequest &request);

    // Nothing is left to send in this run: every report queued so far went
    // out (or was dropped for want of an endpoint), or the current one was
    // given up after its retries. A run that ends at once waits for it, so
    // that its last report is not lost.
    bool isIdle() const;

    // One second by default; tests make it short.
    void setRetryInterval(int milliseconds);
    // A report whose exchange moves no data for this long is given up and
    // retried: as long as the engine's downloads wait, by default.
    void setStallTimeout(int milliseconds);

signals:
    // A good answer, before the next report is built: its "uid" (empty
    // when it has none, which clears the host's) and its "install_info_text"
    // (empty when none).
    void answered(const QString &uid, const QString &installInfoText);
    // isIdle() has become true.
    void idle();

private:
    struct QueuedReport
    {
        SetupServiceReport report;
        int retries = 0;
    };

    void scheduleProcessing();
    void processActions();
    void sendCurrentAction();
    void onServiceReply(QNetworkReply *reply);
    bool takeAnswer(QNetworkReply *reply);
    QNetworkAccessManager *network();

    InstallerHost *const m_host;
    const RunMode m_mode;
    QNetworkAccessManager *m_network = nullptr;
    QNetworkReply *m_reply = nullptr; // the current report's exchange
    QTimer m_stall;
    bool m_ready = false;
    int m_retryInterval = 1000;
    std::optional<QueuedReport> m_current;
    QList<QueuedReport> m_queue;
};
