#pragma once

#include "ui/transferrate.h"

#include <QObject>
#include <QTimer>

#include <functional>

// Follows the engine's package download for the progress page's second
// line: the speed and the time left once they have settled, or, after five
// seconds without data, that the installer waits for the network and tries
// again by itself (the engine's own time-out and retries do that).
class DownloadWatch : public QObject
{
    Q_OBJECT

public:
    // Milliseconds on a steady clock.
    using Clock = std::function<qint64()>;

    explicit DownloadWatch(QObject *parent, Clock clock = {});

    // The engine's downloadProgressed: a request went out or data came.
    void progressed(qint64 received, qint64 total);
    // The download is over (done, failed or given up): the line empties.
    void stop();

    [[nodiscard]] QString text() const { return m_text; }

signals:
    void textChanged(const QString &text);
    // The line has begun to say that the installer waits for the network.
    void stalled();

private:
    void setText(const QString &text);
    void onStalled();
    static QString durationText(qint64 seconds);

    Clock m_clock;
    QTimer m_stallTimer;
    TransferRate m_rate;
    qint64 m_received = -1; // -1 while no download is watched
    bool m_stalled = false; // the notice shows: no data for a while
    QString m_text;
};
