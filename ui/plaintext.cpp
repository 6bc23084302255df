#include "ui/plaintext.h"

#include <QTextDocumentFragment>

QString plainText(const QString &richText)
{
    return QTextDocumentFragment::fromHtml(richText).toPlainText();
}

QString windowsText(const QString &richText)
{
    return plainText(richText).replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
}
