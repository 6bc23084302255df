#include "platform/sim/eventlog.h"

#include "platform/sim/machinefolder.h"

#include <QFile>
#include <QJsonDocument>
#include <QLockFile>

#include <mutex>

namespace platform::sim {

void recordEvent(const QJsonObject &event)
{
    // The threads of one process take turns here first: the lock file would
    // keep a second one waiting a tenth of a second or more (QLockFile sleeps
    // between its tries), long enough for another process to record first
    // what happened after.
    static std::mutex writers;
    const std::lock_guard<std::mutex> turn(writers);
    const QString path = machineFile(QStringLiteral("events.log"));
    QLockFile lock(path + QStringLiteral(".lock"));
    lock.lock();
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Append))
        file.write(QJsonDocument(event).toJson(QJsonDocument::Compact) + '\n');
}

} // namespace platform::sim
