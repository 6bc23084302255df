#pragma once

// Which progress reports a screen reader is told of, so that it speaks the
// status now and then instead of at every step: the first report of each
// phase (a new maximum: the download, the unpacking, the removal) and the
// first one past each further quarter of it.
class ProgressMilestones
{
public:
    // Counts a report; true when it reaches a milestone. A maximum of 0 (an
    // amount not known) has none but its start.
    [[nodiscard]] bool reached(int value, int max);
    // The progress has ended: the next report starts a phase.
    void reset();

private:
    int m_max = -1;
    int m_quarter = 0;
};
