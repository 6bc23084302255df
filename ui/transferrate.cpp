#include "ui/transferrate.h"

#include <QtMath>

namespace {

// Speed and time left show after this long, when the first bursts and the
// connection's start no longer dominate.
constexpr qint64 settleMsecs = 2000;
// Samples closer together than this are taken with the next one: a burst
// of small reads would make the speed flicker.
constexpr qint64 intervalMsecs = 250;
// The smoothing's time constant: a change of speed shows to two thirds
// after this long.
constexpr double smoothingMsecs = 3000;

} // namespace

void TransferRate::add(qint64 msecs, qint64 bytes)
{
    if (m_firstMsecs < 0) {
        m_firstMsecs = m_lastMsecs = msecs;
        m_firstBytes = m_lastBytes = bytes;
        return;
    }
    const qint64 elapsed = msecs - m_lastMsecs;
    if (elapsed < intervalMsecs)
        return;
    if (!isSettled()) {
        // Until it settles, the average since the start: the smoothing below
        // then starts from a fair value, not from the first burst.
        m_rate = double(bytes - m_firstBytes) * 1000.0 / double(msecs - m_firstMsecs);
    } else {
        const double instant = double(bytes - m_lastBytes) * 1000.0 / double(elapsed);
        const double weight = 1.0 - qExp(-double(elapsed) / smoothingMsecs);
        m_rate += weight * (instant - m_rate);
    }
    m_measured = true;
    m_lastMsecs = msecs;
    m_lastBytes = bytes;
}

bool TransferRate::isSettled() const
{
    return m_measured && m_lastMsecs - m_firstMsecs >= settleMsecs;
}

qint64 TransferRate::secondsLeft(qint64 total) const
{
    if (total <= 0 || m_rate <= 0)
        return -1;
    return qCeil(double(qMax<qint64>(total - m_lastBytes, 0)) / m_rate);
}
