#pragma once

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QString>
#include <QThread>

#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>

// Removes what the single-instance guard of an installer leaves behind on
// Unix when its process was killed: the shared-memory segment of `key` on the
// simulated machine in machineFolder (a machine is a session of its own, so
// the key is qualified by its folder), the semaphore that guards the segment,
// and their key files in the temporary folder. Qt names those files
// "qipc_sharedmemory_" and "qipc_systemsem_" followed by the key's letters
// and the SHA-1 of the key, and takes the System V keys from them with
// ftok(file, 'Q'). Callers call it once the processes that held the key are
// gone; a segment that a live process still holds is left alone.
inline void removeSingleInstanceObjects(const QString &key, const QString &machineFolder)
{
    const QString qualified = key + QStringLiteral(" @ ") + QDir(machineFolder).absolutePath();
    QString letters;
    for (const QChar c : qualified) {
        if ((c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            || (c >= QLatin1Char('A') && c <= QLatin1Char('Z')))
            letters += c;
    }
    const QString suffix = letters
            + QString::fromLatin1(
                    QCryptographicHash::hash(qualified.toUtf8(), QCryptographicHash::Sha1).toHex());
    const QString memoryFile = QDir::tempPath() + QStringLiteral("/qipc_sharedmemory_") + suffix;
    const QString semaphoreFile = QDir::tempPath() + QStringLiteral("/qipc_systemsem_") + suffix;

    if (QFile::exists(memoryFile)) {
        const key_t memoryKey = ftok(QFile::encodeName(memoryFile).constData(), 'Q');
        const int memory = memoryKey == -1 ? -1 : shmget(memoryKey, 0, 0);
        // The kernel may detach a killed process from the segment only
        // after the process has been reaped, from a worker thread of its
        // own, so the count of holders can lag for a moment: wait for it.
        shmid_ds state {};
        QDeadlineTimer deadline(10000);
        while (memory != -1 && shmctl(memory, IPC_STAT, &state) == 0 && state.shm_nattch != 0) {
            if (deadline.hasExpired())
                return;
            QThread::msleep(10);
        }
        if (memory != -1)
            shmctl(memory, IPC_RMID, nullptr);
        QFile::remove(memoryFile);
    }
    if (QFile::exists(semaphoreFile)) {
        const key_t semaphoreKey = ftok(QFile::encodeName(semaphoreFile).constData(), 'Q');
        const int semaphore = semaphoreKey == -1 ? -1 : semget(semaphoreKey, 1, 0);
        if (semaphore != -1)
            semctl(semaphore, 0, IPC_RMID);
        QFile::remove(semaphoreFile);
    }
}
