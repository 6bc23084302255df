#include "core/setupserviceanswer.h"

#include <QJsonDocument>
#include <QJsonObject>

bool readSetupServiceAnswer(const QByteArray &body, SetupServiceAnswer *answer)
{
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (!document.isObject())
        return false;
    const QJsonObject object = document.object();
    const QString uid = object.value(QStringLiteral("uid")).toString();
    // A uid that is not one is as none: the answer clears the kept one.
    answer->uid = isWellFormedUid(uid) ? uid : QString();
    answer->installInfoText = object.value(QStringLiteral("install_info_text")).toString();
    return true;
}

bool isWellFormedUid(const QString &text)
{
    static const QString punctuation = QStringLiteral("-_.:+/=~{}");
    if (text.isEmpty() || text.size() > maxUidLength)
        return false;
    for (const QChar c : text) {
        const bool letterOrDigit = (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
                || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
                || (c >= QLatin1Char('0') && c <= QLatin1Char('9'));
        if (!letterOrDigit && !punctuation.contains(c))
            return false;
    }
    return true;
}
