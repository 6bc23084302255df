#include "tools/quarv-publish/manifestentry.h"

#include "model/instructions.h"
#include "model/remotefile.h"
#include "model/systemcondition.h"

#include <QJsonArray>

namespace {

constexpr int Architectures[] = { 1, 2, 3 }; // x86, x86_64, arm64

QJsonObject toJson(const FileEntry &entry)
{
    QJsonObject object {
        { QStringLiteral("os"), entry.os },
        { QStringLiteral("url"), entry.url },
        { QStringLiteral("version"), entry.version },
        { QStringLiteral("checksums"),
          QJsonObject { { QStringLiteral("sha512"), QString::fromLatin1(entry.sha512.toHex()) } } },
    };
    // The installer stops a download one byte past it.
    if (entry.size >= 0)
        object.insert(QStringLiteral("size"), double(entry.size));
    return object;
}

// Whether the earlier condition is chosen before the later one on every
// machine the later one can hold on. Only an earlier condition without a
// version can be sure to; the later one's version narrows it further.
bool shadows(const Model::SystemCondition &earlier, const Model::SystemCondition &later)
{
    if (earlier.isNull() || !earlier.version().isNull())
        return false;
    // The later condition's architectures, whatever the Windows version.
    static const char *const suffixes[] = { "", "", "64", "*arm64" };
    const Model::SystemCondition plain(QStringLiteral("windows")
                                       + QLatin1String(suffixes[later.architecture()]));
    for (const int architecture : Architectures) {
        if (plain.matchesSystem(architecture, Model::Version())
            && !earlier.matchesSystem(architecture, Model::Version()))
            return false;
    }
    return true;
}

} // namespace

QString fileEntryProblem(const FileEntry &entry)
{
    const Model::Version version(entry.version, true);
    if (version.isNull())
        return QStringLiteral("\"%1\" is not a version the installer reads (MAJOR.MINOR.PATCH)")
                .arg(entry.version);
    if (version.isZero())
        return QStringLiteral("version %1 counts as no version").arg(entry.version);
    const Model::SystemCondition condition(entry.os);
    if (condition.isNull())
        return QStringLiteral("a file without an \"os\" condition is never chosen");
    if (!condition.isWindows())
        return QStringLiteral("the condition \"%1\" names no Windows (it must begin with \"win\" "
                              "in lower case) and is never chosen")
                .arg(entry.os);
    const Model::RemoteFile file(toJson(entry), Model::Version(0, 0, 0));
    if (file.isNull()) {
        const QString why = file.fileNameProblem();
        return QStringLiteral("the installer cannot store a download from \"%1\" under its "
                              "name%2")
                .arg(entry.url, why.isEmpty() ? QString() : QStringLiteral(": ") + why);
    }
    return QString();
}

bool putFileEntry(QJsonObject *manifest, const QString &listKey, const FileEntry &entry,
                  QString *refusal)
{
    const Model::SystemCondition condition(entry.os);
    QJsonArray list = manifest->value(listKey).toArray();
    int position = -1;
    for (int i = 0; i < list.size() && position < 0; ++i) {
        if (list.at(i).toObject().value(QStringLiteral("os")).toString().trimmed()
            == condition.text())
            position = i;
    }
    const bool replacing = position >= 0;
    if (!replacing) {
        position = list.size();
        for (int i = 0; i < list.size() && position == list.size(); ++i) {
            const Model::SystemCondition other(
                    list.at(i).toObject().value(QStringLiteral("os")).toString());
            if (shadows(other, condition))
                position = i;
        }
    }
    for (int i = 0; i < position; ++i) {
        const QString other = list.at(i).toObject().value(QStringLiteral("os")).toString();
        if (shadows(Model::SystemCondition(other), condition)) {
            *refusal = QStringLiteral("the entry \"%1\" before it in %2 is chosen on every machine "
                                      "\"%3\" is for, so it would never be chosen")
                               .arg(other, listKey, entry.os);
            return false;
        }
    }
    if (replacing)
        list.replace(position, toJson(entry));
    else
        list.insert(position, toJson(entry));
    manifest->insert(listKey, list);
    return true;
}

QString manifestProblem(const QJsonObject &manifest)
{
    const Model::Instructions instructions(QString(), manifest);
    if (instructions.exeName().isEmpty())
        return QStringLiteral("the manifest names no program (\"exe_base_name\" or \"exe_name\")");
    if (instructions.appName().isEmpty())
        return QStringLiteral("the manifest has no \"app_name\"");
    return QString();
}
