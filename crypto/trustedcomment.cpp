#include "crypto/trustedcomment.h"

#include <QMap>
#include <QStringList>

namespace Minisign {

namespace {

// Seconds are plain decimal digits: no sign, no space, no hexadecimal.
std::optional<qint64> seconds(const QString &text)
{
    if (text.isEmpty() || text.size() > 18)
        return std::nullopt;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
    }
    return text.toLongLong();
}

} // namespace

TrustedComment parseTrustedComment(const QString &text)
{
    QMap<QString, QString> fields;
    QStringList repeated;
    for (const QString &field : text.split(QLatin1Char('\t'))) {
        const int colon = field.indexOf(QLatin1Char(':'));
        if (colon < 0)
            continue;
        const QString name = field.left(colon);
        if (fields.contains(name))
            repeated.append(name);
        fields.insert(name, field.mid(colon + 1));
    }
    for (const QString &name : qAsConst(repeated))
        fields.remove(name);

    TrustedComment comment;
    comment.timestamp = seconds(fields.value(QStringLiteral("timestamp")));
    comment.file = fields.value(QStringLiteral("file"));
    comment.expires = seconds(fields.value(QStringLiteral("expires")));
    return comment;
}

QString trustedCommentText(qint64 timestamp, const QString &file, std::optional<qint64> expires)
{
    QString text = QStringLiteral("timestamp:%1\tfile:%2").arg(timestamp).arg(file);
    if (expires)
        text += QStringLiteral("\texpires:%1").arg(*expires);
    return text + QStringLiteral("\thashed");
}

} // namespace Minisign
