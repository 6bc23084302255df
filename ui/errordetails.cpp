#include "ui/errordetails.h"

#include "ui/plaintext.h"

#include <QStringList>

QString errorDetails(const QString &title, const QString &error, const QString &cause,
                     const QList<LogLine> &log)
{
    QStringList lines { title, windowsText(error) };
    if (!cause.isEmpty())
        lines.append(windowsText(cause));
    lines.append(QString());
    lines.append(joinLogLines(log.mid(qMax(0, log.size() - detailedLogLines))));
    return lines.join(QStringLiteral("\r\n"));
}
