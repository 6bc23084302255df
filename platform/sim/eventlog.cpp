/*
 * Writes JSON events from several processes one after another into one log.
 */
#include "platform/sim/eventlog.h"

#include "platform/sim/machinefolder.h"

#include <QFile>
#include <QJsonDocument>
#include <QLockFile>

namespace platform::sim {

void recordEvent(const QJsonObject &event)
{
    const QString path = machineFile(QStringLiteral("events.log"));
    // Declared before the file, so that the file is flushed and closed before the lock goes.
    QLockFile lock(path + QStringLiteral(".lock"));
    lock.lock();
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Append))
        file.write(QJsonDocument(event).toJson(QJsonDocument::Compact) + '\n');
}

} // namespace platform::sim
