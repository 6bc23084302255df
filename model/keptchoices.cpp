#include "model/keptchoices.h"

#include <QJsonValue>

namespace Model {

KeptChoices KeptChoices::read(const QJsonObject &installedDocument)
{
    KeptChoices choices;
    if (installedDocument.value(QLatin1String("channel")).toString() == channelName(Channel::Beta))
        choices.channel = Channel::Beta;
    const QJsonValue number = installedDocument.value(QLatin1String("rollout_number"));
    if (number.isUndefined())
        return choices;
    const double value = number.toDouble(-1);
    if (number.isDouble() && value >= 0 && value <= lastRolloutNumber && value == int(value))
        choices.rolloutNumber = int(value);
    else
        choices.rolloutNumberDamaged = true;
    return choices;
}

QString channelName(Channel channel)
{
    return channel == Channel::Beta ? QStringLiteral("beta") : QStringLiteral("stable");
}

} // namespace Model
