// quarv-manifest: what a release engineer runs before publishing a package
// manifest. "check FILE" reads the document exactly as the installer does, on
// the current (simulated) machine and in the current locale, and prints as
// JSON what the installer would do with it.

#include "tools/quarv-manifest/manifestreport.h"

#include "settings/runmode.h"
#include "settings/settings.h"
#include "system/userfolders.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonParseError>

#include <cstdio>

namespace {

// Exit codes: the manifest is usable in the mode asked for, it is not, or it
// could not be checked at all.
constexpr int usable = 0;
constexpr int notUsable = 1;
constexpr int cannotCheck = 2;

int fail(const QString &message)
{
    std::fprintf(stderr, "quarv-manifest: %s\n", qUtf8Printable(message));
    return cannotCheck;
}

// The folder the installer keeps its version folders in.
QString defaultInstallRoot()
{
    return localAppDataFolder() + QLatin1Char('/') + Settings::productWord();
}

bool parseMode(const QString &text, RunMode *mode)
{
    if (text == QLatin1String("install"))
        *mode = Install;
    else if (text == QLatin1String("update"))
        *mode = Update;
    else if (text == QLatin1String("remove"))
        *mode = Remove;
    else
        return false;
    return true;
}

// Why the file is not a JSON object; empty when it is, and then document
// holds it.
QString documentProblem(const QString &path, QJsonObject *document)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
    QJsonParseError parseError {};
    const QJsonDocument json = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        return QStringLiteral("%1 is not JSON (%2 at offset %3)")
                .arg(path, parseError.errorString())
                .arg(parseError.offset);
    }
    if (!json.isObject())
        return QStringLiteral("%1 is not a JSON object").arg(path);
    *document = json.object();
    return QString();
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("quarv-manifest"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
            "Checks a Quarv Installer package manifest on this (simulated) machine.\n\n"
            "Commands:\n"
            "  check FILE   print as JSON what the installer would do with FILE\n\n"
            "Exit code 0 when the manifest is usable in the mode, 1 when it is not,\n"
            "2 when it cannot be checked."));
    const QCommandLineOption helpOption = parser.addHelpOption();
    const QCommandLineOption installRootOption(
            QStringLiteral("install-root"),
            QStringLiteral("The folder of the version folders (default: %1).")
                    .arg(defaultInstallRoot()),
            QStringLiteral("DIR"), defaultInstallRoot());
    const QCommandLineOption modeOption(
            QStringLiteral("mode"),
            QStringLiteral(
                    "The installer's run mode: install, update or remove (default: install)."),
            QStringLiteral("MODE"), QStringLiteral("install"));
    parser.addOption(installRootOption);
    parser.addOption(modeOption);
    parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("check"));
    parser.addPositionalArgument(QStringLiteral("file"), QStringLiteral("The manifest."));
    // parse() rather than process(): process() ends the program with exit
    // code 1 on a wrong option, which would read as "not usable".
    if (!parser.parse(QCoreApplication::arguments()))
        return fail(parser.errorText());
    if (parser.isSet(helpOption))
        parser.showHelp(usable);

    const QStringList arguments = parser.positionalArguments();
    if (arguments.size() != 2 || arguments.first() != QLatin1String("check"))
        return fail(QStringLiteral("usage: quarv-manifest check FILE [--install-root DIR] "
                                   "[--mode install|update|remove]"));
    RunMode mode = Install;
    if (!parseMode(parser.value(modeOption), &mode))
        return fail(QStringLiteral("unknown mode \"%1\" (install, update or remove)")
                            .arg(parser.value(modeOption)));

    // The installer reads anything but a JSON object as an empty manifest
    // without a word; a release engineer wants to know.
    QJsonObject document;
    const QString problem = documentProblem(arguments.at(1), &document);
    if (!problem.isEmpty())
        return fail(problem + QStringLiteral("; the installer would read it as an empty manifest"));

    const Model::Instructions instructions(parser.value(installRootOption), document);
    QJsonObject report = manifestReport(instructions);
    report.insert(QStringLiteral("mode"), parser.value(modeOption));
    const QByteArray output = QJsonDocument(report).toJson(QJsonDocument::Indented);
    std::fwrite(output.constData(), 1, std::size_t(output.size()), stdout);
    return instructions.isValidFor(mode) ? usable : notUsable;
}
