#include "platform/sim/registrystore.h"

#include "platform/sim/machinefolder.h"
#include "platform/sim/registryfile.h"

#include <QFile>
#include <QLockFile>
#include <QMutex>
#include <QSaveFile>

#include <sys/stat.h>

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

// One version of the registry file. Changes replace the file (a new inode);
// an editor that rewrites it in place changes its size or times.
struct FileStamp
{
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = -1;
    timespec modified {};
    timespec changed {};

    bool operator==(const FileStamp &other) const
    {
        return device == other.device && inode == other.inode && size == other.size
                && modified.tv_sec == other.modified.tv_sec
                && modified.tv_nsec == other.modified.tv_nsec
                && changed.tv_sec == other.changed.tv_sec
                && changed.tv_nsec == other.changed.tv_nsec;
    }
};

bool stampOf(const QFile &file, FileStamp *stamp)
{
    struct stat status;
    if (fstat(file.handle(), &status) != 0)
        return false;
    *stamp = { status.st_dev, status.st_ino, status.st_size, status.st_mtim, status.st_ctim };
    return true;
}

// The last file version parsed, shared with every reader of that version.
struct ParsedFile
{
    QString path;
    FileStamp stamp;
    RegistrySnapshot tree;
};

QMutex parsedMutex;
ParsedFile parsed;

} // namespace

QString registryFilePath()
{
    return machineFile(QStringLiteral("registry.reg"));
}

namespace {

// Reads the file; with useParsed, a parse of the same file version is taken
// over instead. Changes never rely on that: on a file system with coarse
// time stamps a recycled inode could pass for the version parsed before.
LONG readRegistryFile(RegistrySnapshot *tree, QString *error, bool useParsed)
{
    const QString path = registryFilePath();
    QFile file(path);
    if (!file.exists()) {
        *tree = std::make_shared<const RegistryTree>();
        return ERROR_SUCCESS;
    }
    FileStamp stamp;
    if (!file.open(QIODevice::ReadOnly) || !stampOf(file, &stamp)) {
        if (error)
            *error = QStringLiteral("Cannot read %1: %2").arg(path, file.errorString());
        return ERROR_REGISTRY_IO_FAILED;
    }
    if (useParsed) {
        QMutexLocker locker(&parsedMutex);
        if (parsed.tree && parsed.path == path && parsed.stamp == stamp) {
            *tree = parsed.tree;
            return ERROR_SUCCESS;
        }
    }
    const QByteArray bytes = file.readAll();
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
    QMutexLocker locker(&parsedMutex);
    parsed = { path, stamp, result };
    *tree = result;
    return ERROR_SUCCESS;
}

} // namespace

LONG readRegistry(RegistrySnapshot *tree, QString *error)
{
    return readRegistryFile(tree, error, true);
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
    LONG result = readRegistryFile(&current, error, false);
    if (result != ERROR_SUCCESS)
        return result;
    RegistryTree tree = *current;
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
    // Still inside the lock, the new file is the tree just written: the next
    // reader need not parse it again.
    QFile written(path);
    FileStamp stamp;
    if (written.open(QIODevice::ReadOnly) && stampOf(written, &stamp)) {
        QMutexLocker parsedLocker(&parsedMutex);
        parsed = { path, stamp, std::make_shared<const RegistryTree>(std::move(tree)) };
    }
    return ERROR_SUCCESS;
}

} // namespace platform::sim
