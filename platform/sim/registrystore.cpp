#include "platform/sim/registrystore.h"

#include "platform/sim/atomicfile.h"
#include "platform/sim/machinefolder.h"
#include "platform/sim/registryfile.h"

#include <QFile>
#include <QLockFile>
#include <QMutex>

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

// The last file content parsed, shared with every reader of the same bytes.
struct ParsedFile
{
    QString path;
    QByteArray bytes;
    RegistrySnapshot tree;
};

QMutex parsedMutex;
ParsedFile parsed;

void keepParsed(const QString &path, const QByteArray &bytes, const RegistrySnapshot &tree)
{
    QMutexLocker locker(&parsedMutex);
    parsed = { path, bytes, tree };
}

} // namespace

QString registryFilePath()
{
    return machineFile(QStringLiteral("registry.reg"));
}

// The file is parsed unless the last parse was of the very same bytes. Only
// the content can tell: an edit in place within the time stamps' granularity,
// or a new file on a recycled inode, keeps size, inode and times.
LONG readRegistry(RegistrySnapshot *tree, QString *error)
{
    const QString path = registryFilePath();
    QFile file(path);
    if (!file.exists()) {
        *tree = std::make_shared<const RegistryTree>();
        return ERROR_SUCCESS;
    }
    QByteArray bytes;
    if (file.open(QIODevice::ReadOnly))
        bytes = file.readAll();
    if (!file.isOpen() || file.error() != QFileDevice::NoError) {
        if (error)
            *error = QStringLiteral("Cannot read %1: %2").arg(path, file.errorString());
        return ERROR_REGISTRY_IO_FAILED;
    }
    {
        QMutexLocker locker(&parsedMutex);
        if (parsed.tree && parsed.path == path && parsed.bytes == bytes) {
            *tree = parsed.tree;
            return ERROR_SUCCESS;
        }
    }
    auto result = std::make_shared<RegistryTree>();
    QString reason;
    if (!bytes.isEmpty() && !applyRegFile(bytes, result.get(), &reason)) {
        const QString message
                = QStringLiteral("The simulated registry %1 does not parse (%2); it is left "
                                 "untouched and every registry call fails until it is repaired.")
                          .arg(path, reason);
        warnCorrupt(message);
        if (error)
            *error = message;
        return ERROR_REGISTRY_CORRUPT;
    }
    keepParsed(path, bytes, result);
    *tree = result;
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
    RegistrySnapshot current;
    LONG result = readRegistry(&current, error);
    if (result != ERROR_SUCCESS)
        return result;
    RegistryTree tree = *current;
    bool changed = false;
    result = change(tree, changed);
    if (result != ERROR_SUCCESS || !changed)
        return result;
    const QByteArray bytes = regFileBytes(tree);
    if (!writeFileAtomically(path, bytes, error))
        return ERROR_REGISTRY_IO_FAILED;
    // The next reader need not parse what was just written.
    keepParsed(path, bytes, std::make_shared<const RegistryTree>(std::move(tree)));
    return ERROR_SUCCESS;
}

} // namespace platform::sim
