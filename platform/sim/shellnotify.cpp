#include "platform/shelllink.h"

#include "platform/sim/eventlog.h"
#include "platform/sim/nativepath.h"

#include <QJsonObject>

namespace platform {

namespace {

// The items of a notification whose flags say they are wide-string paths;
// other item types carry nothing the log could show.
QJsonValue pathItem(UINT flags, LPCVOID item)
{
    if ((flags & 0xFF) != SHCNF_PATHW || !item)
        return QJsonValue(QJsonValue::Null);
    return sim::fromWide(static_cast<LPCWSTR>(item));
}

} // namespace

void SHChangeNotify(LONG wEventId, UINT uFlags, LPCVOID dwItem1, LPCVOID dwItem2)
{
    sim::recordEvent(QJsonObject {
            { QStringLiteral("event"), QStringLiteral("SHChangeNotify") },
            { QStringLiteral("eventId"), qint64(wEventId) },
            { QStringLiteral("flags"), qint64(uFlags) },
            { QStringLiteral("item1"), pathItem(uFlags, dwItem1) },
            { QStringLiteral("item2"), pathItem(uFlags, dwItem2) },
    });
}

} // namespace platform
