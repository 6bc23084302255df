#include "ui/downloadwatch.h"

#include "base/datasize.h"

#include <QElapsedTimer>

namespace {

// Without data for this long a user wonders whether anything happens.
constexpr int stallMsecs = 5000;

qint64 steadyMsecs()
{
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    return clock.elapsed();
}

} // namespace

DownloadWatch::DownloadWatch(QObject *parent, Clock clock)
    : QObject(parent)
    , m_clock(clock ? std::move(clock) : Clock(steadyMsecs))
{
    m_stallTimer.setSingleShot(true);
    m_stallTimer.setInterval(stallMsecs);
    connect(&m_stallTimer, &QTimer::timeout, this, &DownloadWatch::onStalled);
}

void DownloadWatch::progressed(qint64 received, qint64 total)
{
    // A new download, or a request that starts below the bytes seen.
    const bool fresh = m_received < 0 || received < m_received;
    const bool moved = fresh || received != m_received;
    // The speed is measured afresh for a new request and when data comes
    // again after a stall.
    if (fresh || (m_stalled && moved))
        m_rate = TransferRate();
    if (moved) {
        m_stalled = false;
        m_stallTimer.start();
    }
    m_received = received;
    if (total > 0 && received >= total) {
        stop();
        return;
    }
    m_rate.add(m_clock(), received);
    if (m_stalled)
        return; // the notice stays until data comes
    if (!m_rate.isSettled()) {
        setText(QString());
        return;
    }
    const QString speed = tr("%1/s").arg(formatDataSize(qint64(m_rate.bytesPerSecond())));
    const qint64 left = m_rate.secondsLeft(total);
    setText(left < 0 ? speed : tr("%1, about %2 left").arg(speed, durationText(left)));
}

void DownloadWatch::stop()
{
    m_stallTimer.stop();
    m_stalled = false;
    m_received = -1;
    setText(QString());
}

void DownloadWatch::onStalled()
{
    m_stalled = true;
    setText(tr("Waiting for the network… The installer tries again by itself."));
    emit stalled();
}

void DownloadWatch::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    emit textChanged(text);
}

QString DownloadWatch::durationText(qint64 seconds)
{
    if (seconds < 60)
        return tr("%1 s").arg(seconds);
    const qint64 minutes = (seconds + 59) / 60;
    if (minutes < 60)
        return tr("%1 min").arg(minutes);
    return tr("%1 h %2 min").arg(minutes / 60).arg(minutes % 60);
}
