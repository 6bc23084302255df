#pragma once

#include "base/logline.h"

#include <QObject>

class LogManagerPrivate;

// The installer's in-memory log. Lines may be added from any thread; they are
// stamped at once and delivered in order, on the thread that owns the log,
// through lineAdded. Nothing is written to a file: the log leaves the machine
// only when the user asks for support.
class LogManager : public QObject
{
    Q_OBJECT

public:
    explicit LogManager(QObject *parent = nullptr);
    ~LogManager() override;

    // Thread-safe.
    void add(const QString &text);

    // Also writes every line to standard error the moment it is added, for a
    // person or a test watching a development build. Off by default; set it
    // before lines are added.
    void setEchoToStandardError(bool echo);

    // The delivered lines, oldest first. Owning thread only.
    QList<LogLine> lines() const;

signals:
    void lineAdded(const LogLine &line);

private:
    friend class LogManagerPrivate;
    LogManagerPrivate *const d;
};
