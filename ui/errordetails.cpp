#include "ui/errordetails.h"

#include <QStringList>
#include <QTextDocumentFragment>

QString plainText(const QString &richText)
{
    return QTextDocumentFragment::fromHtml(richText).toPlainText().replace(
            QLatin1Char('\n'), QStringLiteral("\r\n"));
}

QString errorDetails(const QString &title, const QString &error, const QString &cause,
                     const QList<LogLine> &log)
{
    QStringList lines { title, plainText(error) };
    if (!cause.isEmpty())
        lines.append(plainText(cause));
    lines.append(QString());
    lines.append(joinLogLines(log.mid(qMax(0, log.size() - detailedLogLines))));
    return lines.join(QStringLiteral("\r\n"));
}
