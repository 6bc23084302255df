#pragma once

#include <QHash>
#include <QList>
#include <QString>

// The faults the development server injects, each for the first requests of
// one path, so demos and tests can show how the installer copes:
//   status    answer with this HTTP status instead (value: the status)
//   stall     stop sending after this many body bytes, keep the connection
//   truncate  serve only this many bytes, as if the file ended there
//   drop      cut the connection after this many body bytes
//   trickle   send the body one byte at a time, this many milliseconds apart
//   rate      send the body at most this many bytes a second (a slow line)
class FaultPlan
{
public:
    enum Kind { Status, Stall, Truncate, Drop, Trickle, Rate };

    struct Fault
    {
        Kind kind = Status;
        qint64 value = 0;
        int count = 0; // the first `count` requests of the path; 0: every one
        QString path;
    };

    // Reads "VALUE:COUNT:PATH" (COUNT a number or "*" for every request);
    // false with the reason in *error when the text is not of that form.
    bool add(Kind kind, const QString &text, QString *error);

    // Counts one more request of the path and gives the faults that hit it.
    QList<Fault> faultsForNextRequest(const QString &path);

private:
    QList<Fault> m_faults;
    QHash<QString, int> m_requestCounts;
};
