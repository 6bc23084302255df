#include "platform/sim/registrystore.h"

#include "platform/sim/machinefolder.h"
#include "platform/sim/registryfile.h"

#include <QFile>
#include <QLockFile>
#include <QMutex>
#include <QSaveFile>

namespace platform::sim {

namespace {

// Waiting longer than this for another process means it hangs; the lock of a
// process that died is taken over long before (QLockFile checks its PID).
constexpr int kLockTimeoutMs = 30000;

// One change at a time within this process; QLockFile orders the processes.
QMutex &changeMutex()
{
    static QMutex mutex;
    return mutex;
}

// The last parse failure warned about, so that a broken file is reported
// once rather than on every call.
void warnCorrupt(const QString &message)
{
    static QMutex mutex;
    static QString lastMessage;
    QMutexLocker locker(&mutex);
    if (message == lastMessage)
        return;
    lastMessage = message;
    qWarning("%s", qPrintable(message));
}

} // namespace

QString registryFilePath()
{
    return machineFile(QStringLiteral("registry.reg"));
}

LONG readRegistry(RegistryTree *tree, QString *error)
{
    *tree = RegistryTree();
    const QString path = registryFilePath();
    QFile file(path);
    if (!file.exists())
        return ERROR_SUCCESS;
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("Cannot read %1: %2").arg(path, file.errorString());
        return ERROR_REGISTRY_IO_FAILED;
    }
    const QByteArray bytes = file.readAll();
    if (bytes.isEmpty())
        return ERROR_SUCCESS;
    QString reason;
    if (!applyRegFile(bytes, tree, &reason)) {
        const QString message
                = QStringLiteral("The simulated registry %1 does not parse (%2); it is left "
                                 "untouched and every registry call fails until it is repaired.")
                          .arg(path, reason);
        warnCorrupt(message);
        if (error)
            *error = message;
        *tree = RegistryTree();
        return ERROR_REGISTRY_CORRUPT;
    }
    return ERROR_SUCCESS;
}

LONG changeRegistry(const RegistryChange &change, QString *error)
{
    QMutexLocker locker(&changeMutex());
    const QString path = registryFilePath();
    QLockFile lock(path + QStringLiteral(".lock"));
    if (!lock.tryLock(kLockTimeoutMs)) {
        if (error)
            *error = QStringLiteral("Cannot lock %1 (error %2)").arg(path).arg(lock.error());
        return ERROR_REGISTRY_IO_FAILED;
    }
    RegistryTree tree;
    LONG result = readRegistry(&tree, error);
    if (result != ERROR_SUCCESS)
        return result;
    bool changed = false;
    result = change(tree, changed);
    if (result != ERROR_SUCCESS || !changed)
        return result;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(regFileBytes(tree)) < 0 || !file.commit()) {
        if (error)
            *error = QStringLiteral("Cannot write %1: %2").arg(path, file.errorString());
        return ERROR_REGISTRY_IO_FAILED;
    }
    return ERROR_SUCCESS;
}

} // namespace platform::sim
