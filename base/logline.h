#pragma once

#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QMetaType>
#include <QSharedDataPointer>
#include <QString>

class LogLineData;

// One line of the installer's in-memory log: a text stamped with the local
// time and the default locale of the moment it was made. Implicitly shared.
class LogLine
{
public:
    LogLine();
    LogLine(const QDateTime &time, const QString &text);
    LogLine(const LogLine &other);
    LogLine &operator=(const LogLine &other);
    ~LogLine();

    bool isNull() const;
    QDateTime time() const;
    QString text() const;
    QLocale locale() const;

    // "time: text", the time in the line's locale's long date-and-time format.
    QString toString() const;

private:
    QSharedDataPointer<LogLineData> d;
};

Q_DECLARE_METATYPE(LogLine)

// The lines' toString() joined by CR LF, as the setup service receives a log.
QString joinLogLines(const QList<LogLine> &lines);
