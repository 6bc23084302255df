#include "engine/installinfotext.h"

#include <QRegularExpression>

QString safeInstallInfoText(const QString &text)
{
    static const QRegularExpression allowedTag(QStringLiteral("<(/?b|br\\s*/?)>"),
                                               QRegularExpression::CaseInsensitiveOption);
    QString result;
    int visible = 0;
    int breaks = 0;
    bool bold = false;
    int from = 0;
    // Appends plain text, escaped, as far as the cap allows; false once cut.
    const auto appendPlain = [&](const QString &plain) {
        const int room = maxVisibleCharacters - visible;
        const bool fits = plain.size() <= room;
        result += (fits ? plain : plain.left(room)).toHtmlEscaped();
        visible += fits ? plain.size() : room;
        if (!fits)
            result += QStringLiteral("...");
        return fits;
    };
    QRegularExpressionMatchIterator tags = allowedTag.globalMatch(text);
    bool open = true;
    while (open && tags.hasNext()) {
        const QRegularExpressionMatch tag = tags.next();
        open = appendPlain(text.mid(from, tag.capturedStart() - from));
        from = tag.capturedEnd();
        if (!open)
            break;
        const QString name = tag.captured(1).toLower();
        if (name == QLatin1String("b")) {
            if (!bold)
                result += QStringLiteral("<b>");
            bold = true;
        } else if (name == QLatin1String("/b")) {
            if (bold)
                result += QStringLiteral("</b>");
            bold = false;
        } else if (++breaks <= maxLineBreaks) {
            result += QStringLiteral("<br/>");
        } else {
            open = appendPlain(QStringLiteral(" "));
        }
    }
    if (open)
        appendPlain(text.mid(from));
    if (bold)
        result += QStringLiteral("</b>");
    return result;
}
