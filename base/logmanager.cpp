#include "base/logmanager.h"

#include "base/logmanager_p.h"

#include <QTimer>

#include <cstdio>

LogManagerPrivate::LogManagerPrivate(LogManager *owner)
    : q(owner)
{ }

void LogManagerPrivate::append(const LogLine &line)
{
    lock.lockForWrite();
    pending.append(line);
    lock.unlock();
    QTimer::singleShot(0, this, [this] { flush(); });
}

// The first flush delivers everything pending, including lines added by
// receivers while it runs; the lock is never held while a line is delivered.
void LogManagerPrivate::flush()
{
    lock.lockForWrite();
    while (!pending.isEmpty()) {
        const LogLine line = pending.takeFirst();
        lock.unlock();
        lines.append(line);
        emit q->lineAdded(line);
        lock.lockForWrite();
    }
    lock.unlock();
}

LogManager::LogManager(QObject *parent)
    : QObject(parent)
    , d(new LogManagerPrivate(this))
{
    qRegisterMetaType<LogLine>();
}

LogManager::~LogManager()
{
    delete d;
}

void LogManager::add(const QString &text)
{
    const LogLine line(QDateTime::currentDateTime(), text);
    if (d->echo) {
        // One write per line, so lines of several threads never interleave.
        std::fputs(qUtf8Printable(line.toString() + QLatin1Char('\n')), stderr);
        std::fflush(stderr);
    }
    d->append(line);
}

void LogManager::setEchoToStandardError(bool echo)
{
    d->echo = echo;
}

QList<LogLine> LogManager::lines() const
{
    return d->lines;
}
