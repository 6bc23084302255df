/*
 * Writes the bytes through a QSaveFile, where only a successful commit() replaces the target, and
 * turns any failure into a message.
 */
#include "platform/sim/atomicfile.h"

#include <QSaveFile>

namespace platform::sim {

bool writeFileAtomically(const QString &path, const QByteArray &bytes, QString *error)
{
    QSaveFile file(path);
    // A short write counts as a failure, and without commit() the temporary file is discarded.
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit())
        return true;
    if (error)
        *error = QStringLiteral("Cannot write %1: %2").arg(path, file.errorString());
    return false;
}

} // namespace platform::sim
