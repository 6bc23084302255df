#pragma once

#include <QObject>
#include <QTimer>

class QWidget;
class RunOutcome;

// A run started with "force" may have nobody at its window, so the window
// closes by itself once the run has ended, and the process ends with the
// outcome's code: a failure stays readable for a while first (trying again
// meanwhile keeps the window), and an installation whose application could
// not be started closes a little later than one that started it.
class ForcedClose : public QObject
{
    Q_OBJECT

public:
    // A child of window.
    ForcedClose(QWidget *window, RunOutcome *outcome);

private:
    QWidget *const m_window;
    QTimer m_close;
};
