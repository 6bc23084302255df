/*
 * Keeps a line's time, text and locale in one data block that copies of the line share. The
 * display text is built only on request, with the locale stored at creation, so a later change of
 * the default locale leaves older lines as they were.
 */
#include "base/logline.h"

#include <QStringList>

class LogLineData : public QSharedData
{
public:
    bool isNull = true;
    QDateTime time;
    QString text;
    QLocale locale;
};

LogLine::LogLine()
    : d(new LogLineData)
{ }

LogLine::LogLine(const QDateTime &time, const QString &text)
    : d(new LogLineData)
{
    d->isNull = false;
    d->time = time;
    d->text = text;
}

// Defaulted here because QSharedDataPointer needs the complete LogLineData to copy or delete it.
LogLine::LogLine(const LogLine &other) = default;
LogLine &LogLine::operator=(const LogLine &other) = default;
LogLine::~LogLine() = default;

bool LogLine::isNull() const
{
    return d->isNull;
}

QDateTime LogLine::time() const
{
    return d->time;
}

QString LogLine::text() const
{
    return d->text;
}

QLocale LogLine::locale() const
{
    return d->locale;
}

QString LogLine::toString() const
{
    // One arg() call fills both places, so a "%1" inside the logged text is not replaced.
    return QStringLiteral("%1: %2").arg(d->locale.toString(d->time, QLocale::LongFormat), d->text);
}

QString joinLogLines(const QList<LogLine> &lines)
{
    QStringList texts;
    texts.reserve(lines.size());
    for (const LogLine &line : lines)
        texts.append(line.toString());
    return texts.join(QStringLiteral("\r\n"));
}
