#include "tools/quarv-publish/startingmanifest.h"

#include <QDir>
#include <QJsonArray>

QJsonObject startingManifest(const QString &exeName, const QString &appName,
                             const QString &version)
{
    const QString program = QStringLiteral("%PATH_APP%/%APP_EXE_NAME%");
    return QJsonObject {
        { QStringLiteral("exe_name"), exeName },
        { QStringLiteral("app_name"), appName },
        { QStringLiteral("app_version"), version },
        { QStringLiteral("auto_start"), program },
        { QStringLiteral("product_files"), QJsonArray() },
        { QStringLiteral("shortcuts"),
          QJsonArray { QJsonObject { { QStringLiteral("name"), appName },
                                     { QStringLiteral("folder"),
                                       QStringLiteral("%STARTMENU_PROGRAMS%") },
                                     { QStringLiteral("target"), program } } } },
    };
}

QString startingManifestGuide(const QString &manifestPath)
{
    return QStringLiteral(
                   "%1 holds:\n"
                   "  exe_name       the program in the package, started after installing\n"
                   "  app_name       the application's name, also the Start menu link's\n"
                   "  app_version    the release; each package's \"version\" takes its place\n"
                   "  auto_start     what is started after installing (%PATH_APP% is the\n"
                   "                 version folder, %APP_EXE_NAME% the program)\n"
                   "  product_files  the package for 32-bit and 64-bit x86 Windows (\"windows\")\n"
                   "  shortcuts      one link to the program in the Start menu\n"
                   "Next: add builds for other machines (quarv-publish package FOLDER --os\n"
                   "windows64 ...; --os windows*arm64 ...), check with quarv-manifest check,\n"
                   "and see docs/manifest.md for every key.\n")
            .arg(manifestPath);
}

QString onlyProgramIn(const QString &folder)
{
    const QStringList programs = QDir(folder).entryList(
            { QStringLiteral("*.exe"), QStringLiteral("*.EXE") }, QDir::Files | QDir::Hidden);
    return programs.size() == 1 ? programs.first() : QString();
}
