#include "tools/quarv-manifest/manifestreport.h"

#include "system/installedsoftware.h"
#include "system/toplevelwindows.h"

#include <QJsonArray>

using namespace Model;

namespace {

QJsonValue fileJson(const RemoteFile &file)
{
    return QJsonObject {
        { QStringLiteral("isNull"), file.isNull() },
        { QStringLiteral("condition"), file.condition().text() },
        { QStringLiteral("url"), file.url() },
        { QStringLiteral("fileName"), file.fileName() },
        { QStringLiteral("version"), file.version().toString() },
        { QStringLiteral("sha512"), QString::fromLatin1(file.sha512().toHex()) },
        { QStringLiteral("problems"), QJsonArray::fromStringList(file.problems()) },
    };
}

// A chosen file that is null is JSON null: nothing would be downloaded.
QJsonValue chosenFileJson(const RemoteFile &file)
{
    return file.isNull() ? QJsonValue() : fileJson(file);
}

// Unlike a chosen file, a null entry keeps its place here as a full object, so the array has as
// many entries as the list.
QJsonArray filesJson(const QList<RemoteFile> &files)
{
    QJsonArray array;
    for (const RemoteFile &file : files)
        array.append(fileJson(file));
    return array;
}

QJsonArray foldersJson(const QList<Folder> &folders)
{
    QJsonArray array;
    for (const Folder &folder : folders) {
        array.append(QJsonObject {
                { QStringLiteral("name"), folder.name() },
                { QStringLiteral("parentFolder"), folder.parentFolder() },
                { QStringLiteral("path"), folder.path() },
                { QStringLiteral("removeOnUninstall"), folder.removeOnUninstall() },
        });
    }
    return array;
}

QJsonArray shortcutsJson(const QList<Shortcut> &shortcuts)
{
    QJsonArray array;
    for (const Shortcut &shortcut : shortcuts) {
        array.append(QJsonObject {
                { QStringLiteral("name"), shortcut.name() },
                { QStringLiteral("displayName"), shortcut.displayName() },
                { QStringLiteral("folder"), shortcut.folder() },
                { QStringLiteral("target"), shortcut.target() },
                { QStringLiteral("icon"), shortcut.icon() },
                { QStringLiteral("linkPath"), shortcut.linkPath() },
        });
    }
    return array;
}

// "isMet" is the result for the condition as a whole; the locations are listed without a result of
// their own.
QJsonArray elevationConditionsJson(const QList<ElevationCondition> &conditions)
{
    QJsonArray array;
    for (const ElevationCondition &condition : conditions) {
        QJsonArray locations;
        for (const ElevationCondition::Location &location : condition.locations()) {
            locations.append(
                    QJsonObject { { QStringLiteral("directory"), location.directory },
                                  { QStringLiteral("namePattern"), location.namePattern } });
        }
        array.append(QJsonObject { { QStringLiteral("filePattern"), condition.filePattern() },
                                   { QStringLiteral("locations"), locations },
                                   { QStringLiteral("isMet"), condition.isMet() } });
    }
    return array;
}

// The part that both kinds of rule share; the callers add what the rule matched on this machine.
QJsonObject ruleJson(const SoftwareRule &rule)
{
    QJsonObject patterns;
    // The local variable keeps begin() and end() on the same map, whatever patterns() returns.
    const QMap<QString, QString> map = rule.patterns();
    for (auto it = map.begin(); it != map.end(); ++it)
        patterns.insert(it.key(), it.value());
    return QJsonObject { { QStringLiteral("description"), rule.description() },
                         { QStringLiteral("condition"), rule.condition().text() },
                         { QStringLiteral("patterns"), patterns } };
}

// Shows for each rule the window that findWindowForRule() picks, at most one. A window is not used
// up by a match, so several rules may report the same one.
QJsonArray autoCloseRulesJson(const QList<SoftwareRule> &rules)
{
    // Listed once, so that all rules are matched against the same set of windows even if some open
    // or close meanwhile.
    const QList<WindowInfo> windows = enumerateWindows();
    QJsonArray array;
    for (const SoftwareRule &rule : rules) {
        QJsonObject entry = ruleJson(rule);
        // A default QJsonValue is null, so a rule without a match still has the key, as "window":
        // null.
        QJsonValue window;
        if (const auto found = findWindowForRule(rule, windows)) {
            window = QJsonObject { { QStringLiteral("title"), found->title() },
                                   { QStringLiteral("processId"), found->processId() },
                                   { QStringLiteral("programPath"), found->programPath() } };
        }
        entry.insert(QStringLiteral("window"), window);
        array.append(entry);
    }
    return array;
}

// Works like autoCloseRulesJson(), with installed programs in place of windows and one list of
// them for all rules.
QJsonArray uninstallRulesJson(const QList<SoftwareRule> &rules)
{
    const QList<InstalledSoftware> programs = enumerateInstalledSoftware();
    QJsonArray array;
    for (const SoftwareRule &rule : rules) {
        QJsonObject entry = ruleJson(rule);
        // Both stay null when no program matches, so a reader can count on the two keys being
        // there.
        QJsonValue program;
        QJsonValue command;
        if (const auto found = findProgramForRule(rule, programs)) {
            program = QJsonObject { { QStringLiteral("name"), found->name() },
                                    { QStringLiteral("version"), found->version() },
                                    { QStringLiteral("comments"), found->comments() },
                                    { QStringLiteral("uninstallString"),
                                      found->uninstallString() } };
            // The result of uninstallCommand() stands beside the program's own "uninstallString",
            // so that the two can be compared.
            command = found->uninstallCommand();
        }
        entry.insert(QStringLiteral("program"), program);
        entry.insert(QStringLiteral("command"), command);
        array.append(entry);
    }
    return array;
}

} // namespace

QJsonObject manifestReport(const Instructions &instructions, RunMode mode)
{
    return QJsonObject {
        { QStringLiteral("valid"), instructions.isValidFor(RunMode::Install) },
        { QStringLiteral("validForUninstall"), instructions.isValidFor(RunMode::Remove) },
        { QStringLiteral("problems"), QJsonArray::fromStringList(instructions.problemsFor(mode)) },
        { QStringLiteral("installerFile"), chosenFileJson(instructions.installerFile()) },
        { QStringLiteral("productFile"), chosenFileJson(instructions.productFile()) },
        { QStringLiteral("installerFiles"), filesJson(instructions.installerFiles()) },
        { QStringLiteral("productFiles"), filesJson(instructions.productFiles()) },
        { QStringLiteral("installRoot"), instructions.installRoot() },
        { QStringLiteral("appName"), instructions.appName() },
        { QStringLiteral("appVersion"), instructions.appVersion().toString() },
        { QStringLiteral("appPath"), instructions.appPath() },
        { QStringLiteral("exeName"), instructions.exeName() },
        { QStringLiteral("installText"), instructions.installText() },
        { QStringLiteral("autoStart"), instructions.autoStart() },
        { QStringLiteral("folders"), foldersJson(instructions.folders()) },
        { QStringLiteral("shortcuts"), shortcutsJson(instructions.shortcuts()) },
        { QStringLiteral("elevationConditions"),
          elevationConditionsJson(instructions.elevationConditions()) },
        { QStringLiteral("autoCloseRules"), autoCloseRulesJson(instructions.autoCloseRules()) },
        { QStringLiteral("uninstallRules"), uninstallRulesJson(instructions.uninstallRules()) },
        { QStringLiteral("installedCopy"), instructions.toInstalledJson() },
        { QStringLiteral("refused"), QJsonArray::fromStringList(instructions.refusals()) },
    };
}
