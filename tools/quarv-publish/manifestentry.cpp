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
    if (entry.rollout)
        object.insert(QStringLiteral("rollout"), *entry.rollout);
    return object;
}

// A staged release: its "rollout" keeps it from some machines.
bool isStaged(const QJsonValue &entry)
{
    return entry.toObject().contains(QStringLiteral("rollout"))
            && Model::RemoteFile(entry.toObject(), Model::Version(0, 0, 0)).rollout() < 100;
}

QList<Model::RemoteFile> filesOf(const QJsonArray &list)
{
    QList<Model::RemoteFile> files;
    for (const QJsonValue &element : list)
        files.append(Model::RemoteFile(element.toObject(), Model::Version(0, 0, 0)));
    return files;
}

// Whether the earlier condition is chosen before the later one on every
// machine the later one can hold on. Only an earlier condition without a
// version can be sure to; the later one's version narrows it further. (A
// staged entry is passed over outside its rollout: the caller asks only of
// the others.)
bool shadows(const Model::SystemCondition &earlier, const Model::SystemCondition &later)
{
    // An earlier condition with a version may fail on some machines, so it cannot be said to hide
    // the later one completely.
    if (earlier.isNull() || !earlier.version().isNull())
        return false;
    // The later condition's architectures, whatever the Windows version.
    static const char *const suffixes[] = { "", "", "64", "*arm64" };
    // Rebuilds the later condition without its Windows version, which lets both sides be compared
    // by architecture alone.
    const Model::SystemCondition plain(QStringLiteral("windows")
                                       + QLatin1String(suffixes[later.architecture()]));
    // With "windows" before "windows64", the earlier one holds wherever the later does, so the
    // result is true. The other way round, x86 satisfies "windows" but not "windows64", so the
    // result is false.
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

// The indexes of the entries with this "os" text, in order.
QList<int> indexesOfCondition(const QJsonArray &list, const Model::SystemCondition &condition)
{
    QList<int> indexes;
    for (int i = 0; i < list.size(); ++i) {
        if (list.at(i).toObject().value(QStringLiteral("os")).toString().trimmed()
            == condition.text())
            indexes.append(i);
    }
    return indexes;
}

// Where the entry goes among those with its "os" text (indexes), which it
// replaces from there on: all of them for a release to everybody, the
// staged one for a staged release; none of them when a staged release goes
// before the release to everybody.
void placeAmongItsOwn(QJsonArray *list, const QList<int> &indexes, const FileEntry &entry)
{
    const int first = indexes.first();
    if (!entry.rollout) {
        for (int i = indexes.size() - 1; i >= 0; --i)
            list->removeAt(indexes.at(i));
        list->insert(first, toJson(entry));
    } else if (isStaged(list->at(first))) {
        list->replace(first, toJson(entry));
    } else {
        list->insert(first, toJson(entry));
    }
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
    const QList<int> own = indexesOfCondition(list, condition);
    int position = own.isEmpty() ? list.size() : own.first();
    for (int i = 0; i < list.size() && own.isEmpty() && position == list.size(); ++i) {
        const Model::SystemCondition other(
                list.at(i).toObject().value(QStringLiteral("os")).toString());
        if (!isStaged(list.at(i)) && shadows(other, condition))
            position = i;
    }
    for (int i = 0; i < position; ++i) {
        const QString other = list.at(i).toObject().value(QStringLiteral("os")).toString();
        if (!isStaged(list.at(i)) && shadows(Model::SystemCondition(other), condition)) {
            *refusal = QStringLiteral("the entry \"%1\" before it in %2 is chosen on every machine "
                                      "\"%3\" is for, so it would never be chosen")
                               .arg(other, listKey, entry.os);
            return false;
        }
    }
    if (own.isEmpty())
        list.insert(position, toJson(entry));
    else
        placeAmongItsOwn(&list, own, entry);
    // The machines a staged release has not reached keep the release they
    // have: there must be one for each of them.
    if (entry.rollout) {
        const QList<Model::RemoteFile> files = filesOf(list);
        for (const KnownMachine &known : knownMachines()) {
            Model::Instructions::Machine reached = known.machine;
            reached.rolloutNumber = 0;
            if (Model::Instructions::indexOfFileFor(files, reached) == position
                && Model::Instructions::indexOfFileFor(files, known.machine) < 0) {
                *refusal = QStringLiteral("%1 outside the rollout would get no package: publish "
                                          "the release they are to keep for \"%2\" first, "
                                          "without --rollout")
                                   .arg(known.name(), entry.os);
                return false;
            }
        }
    }
    manifest->insert(listKey, list);
    return true;
}

QString manifestProblem(const QJsonObject &manifest)
{
    // Asks the installer's model instead of looking up keys, so either way of naming the program
    // counts.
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
    const QList<int> own = indexesOfCondition(list, Model::SystemCondition(os));
    if (own.isEmpty())
        return {};
    const QList<Model::RemoteFile> files = filesOf(list);
    const int rollout = files.at(own.first()).rollout();
    const QString share = rollout == 100
            ? QString()
            : QStringLiteral(" for rollout numbers 0-%1 (%2%)").arg(rollout - 1).arg(rollout);
    QStringList machines;
    for (const KnownMachine &known : knownMachines()) {
        // A staged release is asked of the machines it reaches first
        // (number 0), a release to everybody of those that no staged one
        // has reached.
        Model::Instructions::Machine machine = known.machine;
        machine.rolloutNumber = rollout == 100 ? Model::lastRolloutNumber : 0;
        if (Model::Instructions::indexOfFileFor(files, machine) == own.first())
            machines.append(known.name() + share);
    }
    return machines;
}
