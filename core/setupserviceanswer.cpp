/*
 * Parses the body of an answer into its two texts; when the body is not a JSON object, the
 * caller's answer is left as it was.
 */
#include "core/setupserviceanswer.h"

#include <QJsonDocument>
#include <QJsonObject>

bool readSetupServiceAnswer(const QByteArray &body, SetupServiceAnswer *answer)
{
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (!document.isObject())
        return false;
    const QJsonObject object = document.object();
    answer->uid = object.value(QStringLiteral("uid")).toString();
    answer->installInfoText = object.value(QStringLiteral("install_info_text")).toString();
    return true;
}
