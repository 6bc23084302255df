#include "model/instructions.h"

#include "model/entrypaths.h"

#include "system/osversion.h"
#include "system/programfolders.h"
#include "system/userfolders.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QLocale>
#include <QRegularExpression>
#include <QSharedData>

namespace Model {

class InstructionsData : public QSharedData
{
public:
    bool valid = false;
    bool validForUninstall = false;
    QString installText;
    QList<RemoteFile> installerFiles;
    QList<RemoteFile> productFiles;
    RemoteFile installerFile;
    RemoteFile productFile;
    QString installRoot;
    QString appName;
    Version appVersion;
    QString appPath;
    QString shortcutSuffix;
    QList<ElevationCondition> elevationConditions;
    QList<SoftwareRule> autoCloseRules;
    QList<SoftwareRule> uninstallRules;
    QList<Folder> folders;
    QList<Shortcut> shortcuts;
    QString exeName;
    QStringList refusals;
    QString autoStart;
    QStringList installProblems;
    QStringList uninstallProblems;
};

namespace {

QString text(const QJsonObject &object, const char *key)
{
    return object.value(QLatin1String(key)).toString();
}

// The elements of an array-valued key; a value of another type has none,
// and an element that is not an object reads as an empty one.
QList<QJsonObject> elements(const QJsonObject &object, const char *key)
{
    QList<QJsonObject> result;
    const QJsonArray array = object.value(QLatin1String(key)).toArray();
    for (const QJsonValue &element : array)
        result.append(element.toObject());
    return result;
}

// The text of "install_texts" for the current language, else the English
// one. The fallback does not depend on where the language sorts among the
// keys: an empty German text falls back to English just as a French one.
QString localText(const QJsonObject &texts)
{
    const QString language = QLocale().name().left(2);
    const QString localised = texts.value(language).toString();
    return localised.isEmpty() ? texts.value(QLatin1String("en")).toString() : localised;
}

RemoteFile firstMatching(const QList<RemoteFile> &files, const Instructions::Machine &machine)
{
    const int index = Instructions::indexOfFileFor(files, machine);
    return index < 0 ? RemoteFile() : files.at(index);
}

// Why no usable package is chosen for this machine; empty when one is.
QStringList productProblems(const QList<RemoteFile> &files, const Instructions::Machine &machine)
{
    if (files.isEmpty())
        return { QStringLiteral("\"product_files\" lists no package") };
    const int index = Instructions::indexOfFileFor(files, machine);
    if (index < 0) {
        return { QStringLiteral("no element of \"product_files\" is for this machine (%1, "
                                "Windows %2)")
                         .arg(architectureName(machine.architecture),
                              machine.windowsVersion.toString()) };
    }
    QStringList problems;
    for (const QString &problem : files.at(index).problems())
        problems.append(QStringLiteral("\"product_files\"[%1], the package for this machine: %2")
                                .arg(index)
                                .arg(problem));
    return problems;
}

bool isWindowsXpOrOlder()
{
    const Version version = systemVersion();
    return !version.isNull() && version < Version(5, 2, 0);
}

// The user's downloads folder; Windows XP has none of its own and keeps
// downloads in "Downloads" in the home folder.
QString downloadFolder()
{
    if (!isWindowsXpOrOlder())
        return downloadsFolder();
    const QString home = userProfileFolder();
    return home.isEmpty() ? QString() : home + QLatin1String("/Downloads");
}

// Replaces a placeholder that stands for a machine folder. A folder that
// could not be found empties the whole text instead of leaving a path that
// starts at the drive root.
void replaceFolder(QString &text, const QString &placeholder, const QString &folder,
                   Qt::CaseSensitivity sensitivity = Qt::CaseSensitive)
{
    if (folder.isEmpty() && text.contains(placeholder, sensitivity))
        text.clear();
    text.replace(placeholder, folder, sensitivity);
}

} // namespace

Instructions::Instructions()
    : d(new InstructionsData)
{
    d->installProblems.append(QStringLiteral("no manifest was read"));
    d->uninstallProblems = d->installProblems;
}

Instructions::Instructions(const QString &installRoot, const QJsonObject &document,
                           int rolloutNumber)
    : Instructions(installRoot, document,
                   Machine { nativeArchitecture(), systemVersion(), rolloutNumber })
{ }

Instructions::Instructions(const QString &installRoot, const QJsonObject &document,
                           const Machine &machine)
    : d(new InstructionsData)
{
    d->installRoot = installRoot;
    read(document, machine);
}

Instructions::Instructions(const Instructions &other) = default;
Instructions &Instructions::operator=(const Instructions &other) = default;
Instructions::~Instructions() = default;

// The order matters: placeholders resolved on the way see appPath and
// exeName as far as they have been read.
void Instructions::read(const QJsonObject &document, const Machine &machine)
{
    // Both keys are read before any placeholder is resolved, so that
    // %APP_EXE_NAME% names the program also in a document that has only
    // "exe_name" (as every installed copy does); otherwise its shortcuts
    // would point at the version folder, or be dropped.
    d->exeName = text(document, "exe_base_name");
    if (!d->exeName.isEmpty())
        d->exeName += QLatin1String(".exe");
    else
        d->exeName = text(document, "exe_name");

    d->appName = text(document, "app_name");
    d->appVersion = Version(text(document, "app_version"), Version::Strict);

    const QJsonValue installTexts = document.value(QLatin1String("install_texts"));
    if (installTexts.isObject())
        d->installText = localText(installTexts.toObject());

    for (const QJsonObject &element : elements(document, "installer_files"))
        d->installerFiles.append(RemoteFile(element, Version(0, 0, 0)));
    for (const QJsonObject &element : elements(document, "product_files"))
        d->productFiles.append(RemoteFile(element, d->appVersion, RemoteFile::Content::ZipPackage));

    // One description of the machine for all files.
    d->installerFile = firstMatching(d->installerFiles, machine);
    d->productFile = firstMatching(d->productFiles, machine);

    if (!d->productFile.isNull())
        d->appVersion = d->productFile.version();
    d->appPath = d->installRoot + QLatin1Char('/') + d->appVersion.toString();

    d->autoStart = resolvePlaceholders(text(document, "auto_start"));

    for (const QJsonObject &element : elements(document, "elevation_conditions")) {
        const ElevationCondition condition(*this, element);
        if (condition.hasLocations())
            d->elevationConditions.append(condition);
    }
    for (const QJsonObject &element : elements(document, "auto_close")) {
        const SoftwareRule rule(element, SoftwareRule::AutoClose);
        if (rule.appliesToSystem())
            d->autoCloseRules.append(rule);
    }
    // What a signed manifest may still hold by mistake is refused here,
    // each entry with its reason.
    const auto refuse = [this](const char *what, const QJsonObject &element,
                               const QString &problem) {
        d->refusals.append(
                QStringLiteral("%1 %2: %3")
                        .arg(QLatin1String(what),
                             QString::fromUtf8(QJsonDocument(element).toJson(
                                     QJsonDocument::Compact)),
                             problem));
    };
    for (const QJsonObject &element : elements(document, "uninstall")) {
        const SoftwareRule rule(element, SoftwareRule::Uninstall);
        if (!rule.problem().isEmpty())
            refuse("uninstall rule", element, rule.problem());
        else if (rule.appliesToSystem())
            d->uninstallRules.append(rule);
    }
    for (const QJsonObject &element : elements(document, "folders")) {
        const Folder folder(*this, element);
        if (!folder.problem().isEmpty())
            refuse("folder", element, folder.problem());
        else if (!folder.isNull())
            d->folders.append(folder);
    }
    for (const QJsonObject &element : elements(document, "shortcuts")) {
        const Shortcut shortcut(*this, element);
        if (!shortcut.problem().isEmpty())
            refuse("shortcut", element, shortcut.problem());
        else if (!shortcut.isNull() && shortcut.appliesToSystem())
            d->shortcuts.append(shortcut);
    }
    // A program name that is a path names no program of the version folder.
    const QString programProblem = programNameProblem(d->exeName);
    if (!programProblem.isEmpty()) {
        d->exeName.clear();
        d->uninstallProblems.append(programProblem);
    } else if (d->exeName.isEmpty()) {
        d->uninstallProblems.append(
                QStringLiteral("neither \"exe_base_name\" nor \"exe_name\" names the program"));
    }
    if (d->appVersion.isZero() && d->productFile.isNull())
        d->uninstallProblems.append(
                QStringLiteral("\"app_version\" is missing or not above 0.0.0"));
    else if (d->appVersion.isZero())
        d->uninstallProblems.append(QStringLiteral("the package's \"version\" is not above 0.0.0"));
    d->installProblems = d->uninstallProblems;
    if (d->appName.isEmpty())
        d->installProblems.append(QStringLiteral("\"app_name\" is missing or empty"));
    d->installProblems += productProblems(d->productFiles, machine);

    d->validForUninstall = d->uninstallProblems.isEmpty();
    d->valid = d->installProblems.isEmpty();
}

bool Instructions::isValidFor(RunMode mode) const
{
    return mode == RunMode::Remove ? d->validForUninstall : d->valid;
}

QStringList Instructions::problemsFor(RunMode mode) const
{
    return mode == RunMode::Remove ? d->uninstallProblems : d->installProblems;
}

QString Instructions::installText() const
{
    return d->installText;
}

QList<RemoteFile> Instructions::installerFiles() const
{
    return d->installerFiles;
}

QList<RemoteFile> Instructions::productFiles() const
{
    return d->productFiles;
}

RemoteFile Instructions::installerFile() const
{
    return d->installerFile;
}

RemoteFile Instructions::productFile() const
{
    return d->productFile;
}

QString Instructions::installRoot() const
{
    return d->installRoot;
}

QString Instructions::appName() const
{
    return d->appName;
}

Version Instructions::appVersion() const
{
    return d->appVersion;
}

QString Instructions::appPath() const
{
    return d->appPath;
}

QString Instructions::shortcutSuffix() const
{
    return d->shortcutSuffix;
}

QList<ElevationCondition> Instructions::elevationConditions() const
{
    return d->elevationConditions;
}

QList<SoftwareRule> Instructions::autoCloseRules() const
{
    return d->autoCloseRules;
}

QList<SoftwareRule> Instructions::uninstallRules() const
{
    return d->uninstallRules;
}

QList<Folder> Instructions::folders() const
{
    return d->folders;
}

QList<Shortcut> Instructions::shortcuts() const
{
    return d->shortcuts;
}

QStringList Instructions::refusals() const
{
    return d->refusals;
}

QString Instructions::exeName() const
{
    return d->exeName;
}

QString Instructions::autoStart() const
{
    return d->autoStart;
}

void Instructions::setShortcutSuffix(const QString &suffix)
{
    d->shortcutSuffix = suffix;
    for (Shortcut &shortcut : d->shortcuts)
        shortcut.setNameSuffix(suffix);
}

QString Instructions::resolvePlaceholders(const QString &text) const
{
    const QStringList paths = expand(text, false);
    return paths.isEmpty() ? QString() : paths.first();
}

QStringList Instructions::resolvePlaceholdersAll(const QString &text) const
{
    return expand(text, true);
}

QStringList Instructions::expand(QString text, bool all) const
{
    // %PATH_PROGRAMS% counts only at the start of the text.
    const QString programs = QStringLiteral("%PATH_PROGRAMS%");
    if (text.startsWith(programs)) {
        const QStringList folders = programsFolders();
        if (all && folders.size() > 1) {
            QStringList paths;
            for (const QString &folder : folders) {
                QString path = text;
                replaceFolder(path, programs, folder);
                paths.append(path);
            }
            return paths;
        }
        replaceFolder(text, programs, programsFolder());
    }
    // A folder is looked up only when the text names it: every lookup asks the
    // machine, and a manifest resolves many texts.
    const QString startMenu = QStringLiteral("%STARTMENU_PROGRAMS%");
    if (text.contains(startMenu))
        replaceFolder(text, startMenu, startMenuProgramsFolder());
    text.replace(QLatin1String("%APP_EXE_NAME%"), d->exeName);
    text.replace(QLatin1String("%PATH_APP%"), d->appPath, Qt::CaseInsensitive);
    const QString desktop = QStringLiteral("%PATH_DESKTOP%");
    if (text.contains(desktop, Qt::CaseInsensitive))
        replaceFolder(text, desktop, desktopFolder(), Qt::CaseInsensitive);
    const QString downloads = QStringLiteral("%PATH_DOWNLOADS%");
    if (text.contains(downloads, Qt::CaseInsensitive))
        replaceFolder(text, downloads, downloadFolder(), Qt::CaseInsensitive);

    static const QRegularExpression unresolved(QStringLiteral("%[A-Za-z0-9\\-_]+%"),
                                               QRegularExpression::CaseInsensitiveOption);
    if (text.contains(QLatin1Char('%')) && text.contains(unresolved))
        return QStringList();
    return QStringList { text };
}

QJsonObject Instructions::toInstalledJson() const
{
    QJsonArray shortcuts;
    for (const Shortcut &shortcut : qAsConst(d->shortcuts))
        shortcuts.append(shortcut.toJson());

    QJsonArray folders;
    for (const Folder &folder : qAsConst(d->folders)) {
        if (folder.removeOnUninstall())
            folders.append(folder.json());
    }

    return QJsonObject {
        { QStringLiteral("exe_name"), d->exeName },
        { QStringLiteral("app_name"), d->appName },
        { QStringLiteral("app_version"), d->appVersion.toString() },
        { QStringLiteral("shortcuts"), shortcuts },
        { QStringLiteral("folders"), folders },
    };
}

RemoteFile Instructions::selectFileForSystem(const QList<RemoteFile> &files, int rolloutNumber)
{
    return firstMatching(files, Machine { nativeArchitecture(), systemVersion(), rolloutNumber });
}

// A file that the machine's condition matches but whose rollout has not
// reached the machine yet is passed over: the release listed after it (the
// current one) serves the machines outside the rollout.
int Instructions::indexOfFileFor(const QList<RemoteFile> &files, const Machine &machine)
{
    for (int i = 0; i < files.size(); ++i) {
        const RemoteFile &file = files.at(i);
        if (file.condition().matchesSystem(machine.architecture, machine.windowsVersion)
            && file.reaches(machine.rolloutNumber))
            return i;
    }
    return -1;
}

} // namespace Model
