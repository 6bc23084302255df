#include "tools/quarv-publish/manifestentry.h"

#include "tools/knownmachines/knownmachines.h"

#include "model/instructions.h"
#include "model/remotefile.h"
#include "model/systemcondition.h"

#include <QJsonArray>
#include <QRegularExpression>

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
    if (!entry.deltas.isEmpty())
        object.insert(QStringLiteral("deltas"), entry.deltas);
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

// What the reader makes of a condition, in words: "x86_64 Windows above 10.0.0".
QString readingOf(const Model::SystemCondition &condition)
{
    static const char *const architectures[] = { "any", "32-bit x86", "x86_64", "ARM64" };
    static const char *const comparisons[] = { "", "below", "up to", "exactly", "from", "above" };
    const QString windows
            = QStringLiteral("%1 Windows").arg(QLatin1String(architectures[condition.architecture()]));
    if (condition.version().isNull() || condition.comparison() == Model::SystemCondition::None)
        return windows + QStringLiteral(" of any version");
    return QStringLiteral("%1 %2 %3")
            .arg(windows, QLatin1String(comparisons[condition.comparison()]),
                 condition.version().toString());
}

// The index of the entry with this "os" text, or -1.
int indexOfCondition(const QJsonArray &list, const Model::SystemCondition &condition)
{
    for (int i = 0; i < list.size(); ++i) {
        if (list.at(i).toObject().value(QStringLiteral("os")).toString().trimmed()
            == condition.text())
            return i;
    }
    return -1;
}

} // namespace

QString versionProblem(const QString &text)
{
    const Model::Version version(text, Model::Version::Strict);
    if (version.isNull())
        return QStringLiteral("\"%1\" is not a version the installer reads (MAJOR.MINOR.PATCH)")
                .arg(text);
    // The installer reads "1.2" as 1.0.2 and drops a suffix ("1.2.3rc1" is
    // 1.2.3): only the three numbers as it reads them say what it will see.
    if (version.toString() != text)
        return QStringLiteral("the installer reads \"%1\" as %2; write the version as exactly "
                              "three numbers, MAJOR.MINOR.PATCH")
                .arg(text, version.toString());
    if (version.isZero())
        return QStringLiteral("version %1 counts as no version").arg(text);
    return QString();
}

QString conditionProblem(const QString &text)
{
    const Model::SystemCondition condition(text);
    if (condition.isNull())
        return QStringLiteral("a file without an \"os\" condition is never chosen");
    if (!condition.isWindows())
        return QStringLiteral("the condition \"%1\" names no Windows (it must begin with \"win\" "
                              "in lower case) and is never chosen")
                .arg(text);
    // The reader takes much that does not mean what it seems to:
    // "windowsarm64" is x86_64, "windows arm64" 32-bit Windows of any version,
    // "windows 10.0.0" is above 10.0.0. Only these forms mean what they say.
    static const QRegularExpression intended(QStringLiteral(
            "^windows(?:\\*arm64|64)?(?: (<|<=|==|>=|>) ([0-9]+\\.[0-9]+\\.[0-9]+))?$"));
    const QRegularExpressionMatch match = intended.match(text);
    if (!match.hasMatch()
        || (match.lastCapturedIndex() == 2
            && Model::Version(match.captured(2), Model::Version::Strict).toString()
                    != match.captured(2))) {
        return QStringLiteral("the installer reads the condition \"%1\" as %2; write windows, "
                              "windows64 or windows*arm64, optionally followed by one of "
                              "< <= == >= > and a version of three numbers "
                              "(\"windows64 >= 10.0.0\")")
                .arg(text, readingOf(condition));
    }
    return QString();
}

QString fileEntryProblem(const FileEntry &entry, Model::RemoteFile::Content content)
{
    QString problem = versionProblem(entry.version);
    if (problem.isEmpty())
        problem = conditionProblem(entry.os);
    if (!problem.isEmpty())
        return problem;
    const Model::RemoteFile file(toJson(entry), Model::Version(0, 0, 0), content);
    if (file.isNull())
        return file.problems().join(QStringLiteral("; "));
    return QString();
}

bool putFileEntry(QJsonObject *manifest, const QString &listKey, const FileEntry &entry,
                  QString *refusal)
{
    const Model::SystemCondition condition(entry.os);
    QJsonArray list = manifest->value(listKey).toArray();
    int position = indexOfCondition(list, condition);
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

QStringList machinesReached(const QJsonObject &manifest, const QString &listKey, const QString &os)
{
    const QJsonArray list = manifest.value(listKey).toArray();
    const int index = indexOfCondition(list, Model::SystemCondition(os));
    QList<Model::RemoteFile> files;
    for (const QJsonValue &element : list)
        files.append(Model::RemoteFile(element.toObject(), Model::Version(0, 0, 0)));
    QStringList machines;
    for (const KnownMachine &known : knownMachines()) {
        if (index >= 0
            && Model::Instructions::indexOfFileFor(files, known.machine.architecture,
                                                   known.machine.windowsVersion)
                    == index)
            machines.append(known.name());
    }
    return machines;
}
