#pragma once

#include <QtGlobal>

// The speed of a download as the user should see it: measured over the
// bytes received at given times, smoothed so that it does not jump with each
// burst of data, and shown only once it has had time to settle.
class TransferRate
{
public:
    // Data arrived: bytes is the count so far, at msecs on a steady clock.
    void add(qint64 msecs, qint64 bytes);

    // The measure has run long enough (two seconds) to be shown.
    [[nodiscard]] bool isSettled() const;
    // Smoothed bytes per second; 0 before the first interval.
    [[nodiscard]] double bytesPerSecond() const { return m_rate; }
    // Seconds until total at the smoothed speed; -1 when unknown.
    [[nodiscard]] qint64 secondsLeft(qint64 total) const;

private:
    qint64 m_firstMsecs = -1;
    qint64 m_firstBytes = 0;
    qint64 m_lastMsecs = -1;
    qint64 m_lastBytes = 0;
    double m_rate = 0;
    bool m_measured = false;
};
