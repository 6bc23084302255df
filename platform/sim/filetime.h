#pragma once

#include <QDateTime>

namespace platform::sim {

// A moment as Windows' FILETIME counts it: 100-nanosecond intervals since
// 1601-01-01 UTC; 0 for a time that is not known (invalid).
inline quint64 fileTimeTicks(const QDateTime &time)
{
    constexpr qint64 msecsFrom1601To1970 = Q_INT64_C(11644473600000);
    return time.isValid() ? quint64(time.toMSecsSinceEpoch() + msecsFrom1601To1970) * 10000 : 0;
}

} // namespace platform::sim
