#pragma once

#include "base/logline.h"

#include <QList>
#include <QObject>
#include <QReadWriteLock>

#include <atomic>

class LogManager;

// Lives on the log's owning thread and is the context of the posted flushes,
// so that delivery always happens there, whichever thread added the line.
class LogManagerPrivate : public QObject
{
    Q_OBJECT

public:
    explicit LogManagerPrivate(LogManager *owner);

    void append(const LogLine &line);
    void flush();

    LogManager *const q;
    QReadWriteLock lock; // guards pending
    QList<LogLine> pending;
    QList<LogLine> lines; // owning thread only
    std::atomic<bool> echo { false };
};
