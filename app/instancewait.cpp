/*
 * Polls the key through recheckRunning, which also takes it over once it is free; the defaults
 * sleep at most 5 × 2000 ms = 10 s.
 */
#include "app/instancewait.h"

#include "app/singleapplication.h"

#include <QEventLoop>
#include <QThread>

bool waitForOtherInstance(SingleApplication &app, int checks, int intervalMs)
{
    if (!app.isRunning())
        return true;
    for (int check = 0; check < checks; ++check) {
        if (!app.recheckRunning())
            return true;
        QThread::msleep(intervalMs);
        app.processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    return !app.isRunning();
}
