// The package manifest, as the engine reads the download server's document:
// the model with its validity test and placeholder resolution. Promises: no
// crash; a manifest valid for any mode has its version folder directly in
// the installation root, named by its version; no path it resolves keeps a
// placeholder; and the reduced copy written into the version folder reads
// back as valid for removal, with the same version, program, folders and
// shortcuts, so that a removal finds what the installation made.
#include "tests/fuzz/fuzzsupport.h"

#include "model/instructions.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>

namespace {

const QString installRoot = QStringLiteral("C:/Users/Fuzz/AppData/Local/Quarv");

bool resolved(const QString &path)
{
    static const QRegularExpression placeholder(QStringLiteral("%[A-Za-z0-9\\-_]+%"));
    return !path.contains(placeholder);
}

QStringList folderPaths(const Model::Instructions &instructions, bool removedOnly)
{
    QStringList paths;
    for (const Model::Folder &folder : instructions.folders()) {
        // The folder's own name is taken as written, percent signs and all.
        FUZZ_CHECK(resolved(folder.parentFolder()));
        if (!removedOnly || folder.removeOnUninstall())
            paths.append(folder.path());
    }
    return paths;
}

QStringList shortcutPaths(const Model::Instructions &instructions)
{
    QStringList paths;
    for (const Model::Shortcut &shortcut : instructions.shortcuts()) {
        FUZZ_CHECK(resolved(shortcut.folder()) && resolved(shortcut.target())
                   && resolved(shortcut.icon()));
        paths.append(shortcut.linkPath() + QLatin1Char('>') + shortcut.target());
    }
    return paths;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzzQuietQt();
    // The machine the manifest is read on: a fresh simulated one.
    qputenv("QUARV_SIM_DIR", QFile::encodeName(fuzzScratchFolder()));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QJsonObject document = QJsonDocument::fromJson(fuzzBytes(data, size)).object();
    const Model::Instructions instructions(installRoot, document);
    FUZZ_CHECK(resolved(instructions.autoStart()));
    folderPaths(instructions, false);
    const QStringList shortcuts = shortcutPaths(instructions);
    for (const Model::ElevationCondition &condition : instructions.elevationConditions())
        condition.isMet();

    const bool valid = instructions.isValidFor(RunMode::Install);
    FUZZ_CHECK(valid == instructions.isValidFor(RunMode::Update));
    FUZZ_CHECK(!valid || instructions.isValidFor(RunMode::Remove));
    if (!instructions.isValidFor(RunMode::Remove))
        return 0;

    const QString versionName = instructions.appVersion().toString();
    FUZZ_CHECK(!instructions.appVersion().isNull());
    FUZZ_CHECK(instructions.appPath() == installRoot + QLatin1Char('/') + versionName);
    FUZZ_CHECK(!versionName.contains(QLatin1Char('/')) && !versionName.contains(QLatin1Char('\\'))
               && QDir::cleanPath(instructions.appPath()) == instructions.appPath());
    FUZZ_CHECK(instructions.resolvePlaceholders(QStringLiteral("%PATH_APP%/x"))
               == instructions.appPath() + QStringLiteral("/x"));

    const Model::Instructions installed(installRoot, instructions.toInstalledJson());
    FUZZ_CHECK(installed.isValidFor(RunMode::Remove));
    FUZZ_CHECK(installed.appVersion() == instructions.appVersion());
    FUZZ_CHECK(installed.appPath() == instructions.appPath());
    FUZZ_CHECK(installed.exeName() == instructions.exeName());
    FUZZ_CHECK(folderPaths(installed, false) == folderPaths(instructions, true));
    FUZZ_CHECK(shortcutPaths(installed) == shortcuts);
    return 0;
}
