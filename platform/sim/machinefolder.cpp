#include "platform/sim/machinefolder.h"

#include "platform/sim/atomicfile.h"
#include "platform/sim/machinecheck.h"
#include "platform/token.h"
#include "platform/version.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QMutex>
#include <QStandardPaths>

namespace platform::sim {

QString machineFolderPath()
{
    QString folder = qEnvironmentVariable("QUARV_SIM_DIR");
    if (folder.isEmpty())
        folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
                + QStringLiteral("/quarv-sim/machine");
    return QDir(folder).absolutePath();
}

namespace {

// folder, made when it is not there yet. Every machine query asks for its
// folders, so a look comes first: it costs one call where making the folder
// tries to create it before it looks.
QString madeFolder(const QString &folder)
{
    if (!QFileInfo(folder).isDir())
        QDir().mkpath(folder);
    return folder;
}

} // namespace

QString machineFolder()
{
    return madeFolder(machineFolderPath());
}

QString machineFile(const QString &name)
{
    return machineFolder() + QLatin1Char('/') + name;
}

QString machineFolderProblem()
{
    const QString folder = madeFolder(machineFolderPath());
    const QFileInfo info(folder);
    if (info.isDir())
        return QString();
    return info.exists()
            ? QStringLiteral("the machine folder %1 is a file, not a folder").arg(folder)
            : QStringLiteral("the machine folder %1 cannot be created").arg(folder);
}

namespace {

// machine.json as it was last parsed, what the parse gave and what the
// check said of the values asked for. Every query reads the file, as another
// process may have changed it; the parse is done again only when its bytes
// differ, and each key's value is checked once per parse: a query that looks
// through a list (a window among the windows) would otherwise check the
// whole list each time.
struct ParsedMachine
{
    QString path;
    QByteArray bytes;
    QJsonObject machine;
    QString problem;
    QHash<QString, QString> valueProblems;
};

// The machine parsed from bytes and, when key is given, the check of its
// value in *valueProblem.
bool parseMachineObject(const QString &path, const QByteArray &bytes, QJsonObject *machine,
                        QString *problem, const QString &key, QString *valueProblem)
{
    static QMutex mutex;
    static ParsedMachine last;
    QMutexLocker locker(&mutex);
    if (last.path != path || last.bytes != bytes) {
        last = { path, bytes, QJsonObject(), QString(), {} };
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
        if (error.error != QJsonParseError::NoError)
            last.problem = QStringLiteral("%1: %2 at offset %3")
                                   .arg(path, error.errorString())
                                   .arg(error.offset);
        else if (!document.isObject())
            last.problem = QStringLiteral("%1: the document is not a JSON object").arg(path);
        else
            last.machine = document.object();
    }
    *machine = last.machine;
    *problem = last.problem;
    if (!problem->isEmpty())
        return false;
    if (valueProblem) {
        auto checked = last.valueProblems.constFind(key);
        if (checked == last.valueProblems.constEnd())
            checked = last.valueProblems.insert(key, machineValueProblem(key, machine->value(key)));
        *valueProblem = *checked;
    }
    return true;
}

// machine.json's object; an empty one when the file is missing. False with
// the reason when the file exists but cannot be used, or the machine folder
// is none. When valueProblem is given, also what the check says of key's
// value.
bool readMachineObject(QJsonObject *machine, QString *problem, const QString &key = QString(),
                       QString *valueProblem = nullptr)
{
    QFile file(machineFolderPath() + QStringLiteral("/machine.json"));
    const QString path = file.fileName();
    // Read at once into one array of the file's size: a buffered read would
    // go through a buffer of its own on every query.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        if (!file.exists()) {
            *problem = machineFolderProblem();
            if (valueProblem)
                *valueProblem = machineValueProblem(key, QJsonValue(QJsonValue::Undefined));
            return problem->isEmpty();
        }
        *problem = QStringLiteral("%1: %2").arg(path, file.errorString());
        return false;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        *problem = QStringLiteral("%1: %2").arg(path, file.errorString());
        return false;
    }
    return parseMachineObject(path, bytes, machine, problem, key, valueProblem);
}

// The last problem warned about, so that a broken machine is reported once
// rather than on every call.
void warnBrokenMachine(const QString &problem)
{
    static QMutex mutex;
    static QString lastProblem;
    QMutexLocker locker(&mutex);
    if (problem == lastProblem)
        return;
    lastProblem = problem;
    qWarning("The simulated machine cannot be used (%s); the calls that read machine.json fail "
             "until it is repaired.",
             qPrintable(problem));
}

} // namespace

bool machineValue(const QString &key, QJsonValue *value)
{
    QJsonObject machine;
    QString problem;
    QString valueProblem;
    if (readMachineObject(&machine, &problem, key, &valueProblem)) {
        *value = machine.value(key);
        problem = valueProblem;
        if (problem.isEmpty())
            return true;
        problem = QStringLiteral("%1: %2").arg(machineFile(QStringLiteral("machine.json")),
                                               problem);
    }
    *value = QJsonValue(QJsonValue::Undefined);
    warnBrokenMachine(problem);
    return false;
}

bool machineSwitch(const QString &key, bool *on)
{
    QJsonValue value;
    if (!machineValue(key, &value))
        return false;
    *on = value.toBool(true);
    return true;
}

QString machineFileProblem()
{
    QJsonObject machine;
    QString problem;
    if (!readMachineObject(&machine, &problem))
        return problem;
    for (auto it = machine.begin(); it != machine.end() && problem.isEmpty(); ++it)
        problem = machineValueProblem(it.key(), it.value());
    return problem.isEmpty()
            ? problem
            : QStringLiteral("%1: %2").arg(machineFile(QStringLiteral("machine.json")), problem);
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
    if (!readMachineObject(&machine, &problem)
        || !machineValueProblem(key, machine.value(key)).isEmpty())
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
    return madeFolder(machineFolderPath() + QLatin1Char('/') + relativePath);
}

qint64 machineInteger(const QJsonValue &value, qint64 fallback)
{
    return value.isDouble() ? qint64(value.toDouble()) : fallback;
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

bool isNative64BitMachine(bool *is64Bit)
{
    QJsonValue wow64Process2;
    QJsonValue wow64Process;
    if (!machineValue(QStringLiteral("isWow64Process2"), &wow64Process2)
        || !machineValue(QStringLiteral("isWow64Process"), &wow64Process))
        return false;
    const QJsonObject process2 = wow64Process2.toObject();
    if (process2.value(QStringLiteral("present")).toBool(true)
        && process2.value(QStringLiteral("succeeds")).toBool(true)) {
        const int native = imageFileMachine(process2.value(QStringLiteral("nativeMachine")),
                                            IMAGE_FILE_MACHINE_AMD64);
        *is64Bit = native == IMAGE_FILE_MACHINE_AMD64 || native == IMAGE_FILE_MACHINE_ARM64;
        return true;
    }
    // A missing or failing IsWow64Process reports no WOW64, as the installer's
    // own bitness query reads it.
    const QJsonObject process = wow64Process.toObject();
    *is64Bit = process.value(QStringLiteral("present")).toBool(true)
            && process.value(QStringLiteral("succeeds")).toBool(true)
            && process.value(QStringLiteral("wow64")).toBool(true);
    return true;
}

int tokenElevationType()
{
    if (qEnvironmentVariable("QUARV_SIM_ELEVATED") == QLatin1String("1"))
        return TokenElevationTypeFull;
    QJsonValue elevationType;
    if (!machineValue(QStringLiteral("elevationType"), &elevationType))
        return -1;
    return elevationType.toInt(TokenElevationTypeLimited);
}

} // namespace platform::sim
