/*
 * Imports and exports the simulated machine's registry as .reg text and deletes whole key trees
 * from it. Changes go through changeRegistry, whose callback edits the tree it is handed and sets
 * changed when there is something to keep. Exports take a snapshot with readRegistry instead. The
 * text format itself is left to applyRegFile and regFileBytes.
 */
#include "platform/sim/registryadmin.h"

#include "platform/sim/atomicfile.h"
#include "platform/sim/registryfile.h"
#include "platform/sim/registrystore.h"

#include <QFile>

namespace platform::sim {

bool importRegistryFile(const QString &path, QString *error)
{
    QFile file(path);
    QByteArray bytes;
    if (file.open(QIODevice::ReadOnly))
        bytes = file.readAll();
    // A read that fails half-way must not import half a file.
    if (!file.isOpen() || file.error() != QFileDevice::NoError) {
        *error = QStringLiteral("Cannot read %1: %2").arg(path, file.errorString());
        return false;
    }
    // Parse once outside the lock, so that a bad file is reported as the
    // import's fault rather than as a broken machine registry.
    RegistryTree check;
    QString reason;
    if (!applyRegFile(bytes, &check, &reason)) {
        *error = QStringLiteral("%1 is not a registry file: %2").arg(path, reason);
        return false;
    }
    const LONG result = changeRegistry(
            [&](RegistryTree &tree, bool &changed) {
                // Whether the text parses depends on bytes alone, never on the keys already in the
                // tree, so the check above has settled that this second run succeeds.
                changed = applyRegFile(bytes, &tree, &reason);
                return ERROR_SUCCESS;
            },
            error);
    return result == ERROR_SUCCESS;
}

bool exportRegistryFile(const QString &path, QString *error)
{
    RegistrySnapshot tree;
    if (readRegistry(&tree, error) != ERROR_SUCCESS)
        return false;
    return writeFileAtomically(path, regFileBytes(*tree), error);
}

bool deleteRegistryKeyTree(const QString &keyPath, QString *error, bool *deleted)
{
    QStringList path = keyPath.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
    // An empty path has no first part to look up, so it takes the same error as an unknown root
    // key.
    const QString hive = path.isEmpty() ? QString() : RegistryTree::hiveName(path.first());
    if (hive.isEmpty() || path.size() < 2) {
        *error = QStringLiteral("%1 names no key below a root key such as HKEY_CURRENT_USER")
                         .arg(keyPath);
        return false;
    }
    path.first() = hive;
    bool removed = false;
    const LONG result = changeRegistry(
            [&](RegistryTree &tree, bool &changed) {
                // A missing key leaves both flags false, and the call still succeeds.
                changed = removed = tree.remove(path);
                return ERROR_SUCCESS;
            },
            error);
    if (deleted)
        *deleted = result == ERROR_SUCCESS && removed;
    return result == ERROR_SUCCESS;
}

} // namespace platform::sim
