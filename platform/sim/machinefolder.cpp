#include "platform/sim/machinefolder.h"

#include "platform/sim/atomicfile.h"
#include "platform/token.h"
#include "platform/version.h"

#include <cmath>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QStandardPaths>

namespace platform::sim {

QString machineFolder()
{
    QString folder = qEnvironmentVariable("QUARV_SIM_DIR");
    if (folder.isEmpty())
        folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
                + QStringLiteral("/quarv-sim/machine");
    QDir().mkpath(folder);
    return QDir(folder).absolutePath();
}

QString machineFile(const QString &name)
{
    return machineFolder() + QLatin1Char('/') + name;
}

namespace {

// machine.json's object; an empty one when the file is missing. False with
// the reason when the file exists but cannot be used.
bool readMachineObject(QJsonObject *machine, QString *problem)
{
    QFile file(machineFile(QStringLiteral("machine.json")));
    if (!file.exists())
        return true;
    if (!file.open(QIODevice::ReadOnly)) {
        *problem = file.errorString();
        return false;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        *problem = file.errorString();
        return false;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError) {
        *problem = QStringLiteral("%1 at offset %2").arg(error.errorString()).arg(error.offset);
        return false;
    }
    if (!document.isObject()) {
        *problem = QStringLiteral("the document is not a JSON object");
        return false;
    }
    *machine = document.object();
    return true;
}

} // namespace

QJsonValue machineValue(const QString &key)
{
    // A file that cannot be used counts as missing: every key its default.
    QJsonObject machine;
    QString problem;
    readMachineObject(&machine, &problem);
    return machine.value(key);
}

QString machineFileProblem()
{
    QJsonObject machine;
    QString problem;
    readMachineObject(&machine, &problem);
    return problem;
}

bool updateMachineValue(const QString &key,
                        const std::function<QJsonValue(const QJsonValue &)> &change)
{
    const QString path = machineFile(QStringLiteral("machine.json"));
    QLockFile lock(path + QStringLiteral(".lock"));
    if (!lock.lock())
        return false;
    QJsonObject machine;
    QString problem;
    if (!readMachineObject(&machine, &problem))
        return false;
    const QJsonValue changed = change(machine.value(key));
    // Nothing to write: the file keeps its layout, and a missing one stays so.
    if (changed == machine.value(key))
        return true;
    if (changed.isUndefined())
        machine.remove(key);
    else
        machine.insert(key, changed);
    return writeFileAtomically(path, QJsonDocument(machine).toJson(QJsonDocument::Indented));
}

QString machineSubfolder(const QString &relativePath)
{
    const QString folder = machineFile(relativePath);
    QDir().mkpath(folder);
    return folder;
}

qint64 machineInteger(const QJsonValue &value, qint64 fallback)
{
    constexpr double limit = 9007199254740992.0; // 2^53: every whole number is exact
    const double number = value.toDouble(0.5);
    if (!value.isDouble() || number != std::floor(number) || std::fabs(number) > limit)
        return fallback;
    return qint64(number);
}

int imageFileMachine(const QJsonValue &value, int fallback)
{
    if (value.isDouble())
        return value.toInt();
    const QString name = value.toString();
    if (name == QLatin1String("x86"))
        return IMAGE_FILE_MACHINE_I386;
    if (name == QLatin1String("x86_64"))
        return IMAGE_FILE_MACHINE_AMD64;
    if (name == QLatin1String("arm64"))
        return IMAGE_FILE_MACHINE_ARM64;
    return fallback;
}

bool isNative64BitMachine()
{
    const QJsonObject wow64Process2 = machineValue(QStringLiteral("isWow64Process2")).toObject();
    if (wow64Process2.value(QStringLiteral("present")).toBool(true)
        && wow64Process2.value(QStringLiteral("succeeds")).toBool(true)) {
        const int native = imageFileMachine(wow64Process2.value(QStringLiteral("nativeMachine")),
                                            IMAGE_FILE_MACHINE_AMD64);
        return native == IMAGE_FILE_MACHINE_AMD64 || native == IMAGE_FILE_MACHINE_ARM64;
    }
    // A missing or failing IsWow64Process reports no WOW64, as the installer's
    // own bitness query reads it.
    const QJsonObject wow64Process = machineValue(QStringLiteral("isWow64Process")).toObject();
    return wow64Process.value(QStringLiteral("present")).toBool(true)
            && wow64Process.value(QStringLiteral("succeeds")).toBool(true)
            && wow64Process.value(QStringLiteral("wow64")).toBool(true);
}

int tokenElevationType()
{
    if (qEnvironmentVariable("QUARV_SIM_ELEVATED") == QLatin1String("1"))
        return TokenElevationTypeFull;
    return machineValue(QStringLiteral("elevationType")).toInt(TokenElevationTypeLimited);
}

} // namespace platform::sim
