#include "ui/progressmilestones.h"

#include <QtGlobal>

namespace {

int quarterOf(int value, int max)
{
    return max > 0 ? int(qBound<qint64>(0, qint64(value) * 4 / max, 4)) : 0;
}

} // namespace

bool ProgressMilestones::reached(int value, int max)
{
    const int quarter = quarterOf(value, max);
    if (max != m_max) {
        m_max = max;
        m_quarter = quarter;
        return true;
    }
    if (quarter <= m_quarter)
        return false;
    m_quarter = quarter;
    return true;
}

void ProgressMilestones::reset()
{
    m_max = -1;
    m_quarter = 0;
}
