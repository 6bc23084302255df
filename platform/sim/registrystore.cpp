#include "platform/sim/registrystore.h"

#include "platform/sim/atomicfile.h"
#include "platform/sim/machinechange.h"
#include "platform/sim/machinefolder.h"
#include "platform/sim/registryfile.h"

#include <QFile>
#include <QLockFile>
#include <QMutex>

#include <atomic>

#include <sys/stat.h>
#include <time.h>

namespace platform::sim {

namespace {

// Waiting longer than this for another process means it hangs; the lock of a
// process that died is taken over long before (QLockFile checks its PID).
std::atomic<int> lockTimeoutMs { 30000 };

// Why a lock could not be taken, in words: who holds it, or what keeps the
// lock file from being made.
QString lockFailure(const QLockFile &lock, const QString &lockPath)
{
    qint64 pid = 0;
    QString host;
    QString program;
    switch (lock.error()) {
    case QLockFile::LockFailedError:
        if (!lock.getLockInfo(&pid, &host, &program))
            return QStringLiteral("Cannot lock %1: another process holds it and did not let go "
                                  "within %2 ms")
                    .arg(lockPath)
                    .arg(lockTimeoutMs.load());
        return QStringLiteral("Cannot lock %1: process %2 (%3 on %4) holds it and did not let go "
                              "within %5 ms")
                .arg(lockPath)
                .arg(pid)
                .arg(program.isEmpty() ? QStringLiteral("unknown program") : program,
                     host.isEmpty() ? QStringLiteral("unknown host") : host)
                .arg(lockTimeoutMs.load());
    case QLockFile::PermissionError:
        return QStringLiteral("Cannot create the lock file %1: permission denied").arg(lockPath);
    default:
        return QStringLiteral("Cannot create or read the lock file %1").arg(lockPath);
    }
}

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

// What stat says of a file: a file replaced or written since shows a
// different stamp, unless the change fell within the file system's time
// stamp granularity (see isSettled).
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

// False when the file does not exist or cannot be asked about.
bool fileStamp(const QString &path, FileStamp *stamp)
{
    struct stat status;
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return false;
    *stamp = { status.st_dev, status.st_ino, status.st_size, status.st_mtim, status.st_ctim };
    return true;
}

// Whether a stamp taken at the time now can be trusted to change with the
// next write: the file's inode last changed (written, or its times set) at
// least one time stamp step before. Any later change then carries a later
// time. A step is a clock tick on file systems with sub-second time stamps,
// and up to two seconds on the others (whose stamps have no fraction).
bool isSettled(const FileStamp &stamp, const timespec &now)
{
    const qint64 stepNs = stamp.changed.tv_nsec != 0 ? 100000000 : 2000000000;
    const qint64 changedNs = qint64(stamp.changed.tv_sec) * 1000000000 + stamp.changed.tv_nsec;
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec - changedNs > stepNs;
}

// The last file content parsed, shared with every reader of the same bytes.
// While its stamp is settled and unchanged the file need not be read at all.
struct ParsedFile
{
    QString path;
    QByteArray bytes;
    RegistrySnapshot tree;
    FileStamp stamp;
    bool settled = false;
};

QMutex parsedMutex;
ParsedFile parsed;

void keepParsed(const ParsedFile &file)
{
    QMutexLocker locker(&parsedMutex);
    parsed = file;
}

timespec currentTime()
{
    timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    return now;
}

} // namespace

void setRegistryLockTimeout(int milliseconds)
{
    lockTimeoutMs = milliseconds;
}

QString registryFilePath()
{
    return machineFile(QStringLiteral("registry.reg"));
}

// The file is parsed unless the last parse was of the very same bytes, and
// not even read while its stamp is settled and unchanged. Stamps alone cannot
// tell a fresh file: an edit in place within the time stamps' granularity,
// or a new file on a recycled inode, keeps size, inode and times.
LONG readRegistry(RegistrySnapshot *tree, QString *error)
{
    const QString path = registryFilePath();
    ParsedFile current { path, {}, {}, {}, false };
    // Taken before the file is asked about, so that a write after it cannot
    // pass for settled.
    const timespec now = currentTime();
    const bool stamped = fileStamp(path, &current.stamp);
    if (!stamped && !QFile::exists(path)) {
        const QString problem = machineFolderProblem();
        if (!problem.isEmpty()) {
            if (error)
                *error = QStringLiteral("Cannot read %1: %2").arg(path, problem);
            return ERROR_REGISTRY_IO_FAILED;
        }
        *tree = std::make_shared<const RegistryTree>();
        return ERROR_SUCCESS;
    }
    current.settled = stamped && isSettled(current.stamp, now);
    {
        QMutexLocker locker(&parsedMutex);
        if (parsed.tree && parsed.settled && parsed.path == path && parsed.stamp == current.stamp) {
            *tree = parsed.tree;
            return ERROR_SUCCESS;
        }
    }
    QFile file(path);
    if (file.open(QIODevice::ReadOnly))
        current.bytes = file.readAll();
    if (!file.isOpen() || file.error() != QFileDevice::NoError) {
        if (error)
            *error = QStringLiteral("Cannot read %1: %2").arg(path, file.errorString());
        return ERROR_REGISTRY_IO_FAILED;
    }
    {
        QMutexLocker locker(&parsedMutex);
        if (parsed.tree && parsed.path == path && parsed.bytes == current.bytes)
            current.tree = parsed.tree;
    }
    if (!current.tree) {
        auto result = std::make_shared<RegistryTree>();
        QString reason;
        if (!current.bytes.isEmpty() && !applyRegFile(current.bytes, result.get(), &reason)) {
            const QString message
                    = QStringLiteral(
                              "The simulated registry %1 does not parse (%2); it is left "
                              "untouched and every registry call fails until it is repaired.")
                              .arg(path, reason);
            warnCorrupt(message);
            if (error)
                *error = message;
            return ERROR_REGISTRY_CORRUPT;
        }
        current.tree = result;
    }
    keepParsed(current);
    *tree = current.tree;
    return ERROR_SUCCESS;
}

LONG changeRegistry(const RegistryChange &change, QString *error)
{
    beforeMachineChange();
    QMutexLocker locker(&changeMutex());
    const QString path = registryFilePath();
    const QString folderProblem = machineFolderProblem();
    if (!folderProblem.isEmpty()) {
        if (error)
            *error = QStringLiteral("Cannot change %1: %2").arg(path, folderProblem);
        return ERROR_REGISTRY_IO_FAILED;
    }
    const QString lockPath = path + QStringLiteral(".lock");
    QLockFile lock(lockPath);
    if (!lock.tryLock(lockTimeoutMs)) {
        if (error)
            *error = lockFailure(lock, lockPath);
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
    ParsedFile written { path, regFileBytes(tree), {}, {}, false };
    if (!writeFileAtomically(path, written.bytes, error))
        return ERROR_REGISTRY_IO_FAILED;
    // The next reader need not parse what was just written; it reads the
    // file once more, as the new stamp has not settled yet.
    written.tree = std::make_shared<const RegistryTree>(std::move(tree));
    fileStamp(path, &written.stamp);
    keepParsed(written);
    return ERROR_SUCCESS;
}

} // namespace platform::sim
