// quarv-sim: the command-line view of a simulated Windows machine, for people
// and tests. It shows what the installer sees of the machine and moves
// registry contents in and out in the Registry Editor's format.

#include "tools/quarv-sim/machineinfo.h"

#include "platform/registry.h"
#include "platform/sim/machinefolder.h"
#include "platform/sim/registryadmin.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QJsonDocument>

#include <cstdio>

namespace {

// Returns the exit code as well as printing, so that callers can leave with "return fail(...)".
// Messages go to stderr and stay out of the output on stdout.
int fail(const QString &message)
{
    std::fprintf(stderr, "quarv-sim: %s\n", qUtf8Printable(message));
    return 1;
}

// The files the queries read silently fall back to a fresh machine when they
// are broken; the tool says so instead.
QString machineProblem()
{
    const QString problem = platform::sim::machineFileProblem();
    if (!problem.isEmpty())
        return problem;
    // A registry file that does not parse fails every registry call; the
    // simulation has already warned with the reason.
    platform::RegKey key;
    // Opening the root with an empty subkey is enough to make the simulation read the registry
    // file; only the result code matters here, not the key.
    const platform::LONG result = key.open(platform::HKEY_CURRENT_USER, u"", platform::KEY_READ);
    const QString registryFile = platform::sim::machineFile(QStringLiteral("registry.reg"));
    if (result == platform::LONG(platform::ERROR_REGISTRY_CORRUPT))
        return QStringLiteral("%1 does not parse").arg(registryFile);
    if (result == platform::LONG(platform::ERROR_REGISTRY_IO_FAILED))
        return QStringLiteral("%1 cannot be read").arg(registryFile);
    // An empty text means no problem was found. Results other than the two above end here too.
    return QString();
}

int info(bool json)
{
    // Checked before any query, because a broken file would otherwise be reported as the facts of
    // a fresh machine.
    const QString problem = machineProblem();
    if (!problem.isEmpty())
        return fail(problem);
    const QString folder = platform::sim::machineFolder();
    // Only a warning: the facts are still printed and the exit code stays 0. A path of exactly the
    // maximum length passes without it.
    if (folder.size() > platform::sim::maxMachineFolderLength) {
        std::fprintf(stderr,
                     "quarv-sim: warning: the machine folder's path %s is %d characters long; "
                     "beyond %d the default folders pass MAX_PATH and the installer finds none\n",
                     qUtf8Printable(folder), int(folder.size()),
                     platform::sim::maxMachineFolderLength);
    }
    const QJsonObject facts = machineInfo();
    const QByteArray output = json ? QJsonDocument(facts).toJson(QJsonDocument::Indented)
                                   : machineInfoText(facts).toUtf8();
    // Written by length and not as a format string, so percent signs in titles or uninstall
    // commands come out unchanged.
    std::fwrite(output.constData(), 1, std::size_t(output.size()), stdout);
    return 0;
}

// Runs one import or export and turns its outcome into the exit code; on failure the text left in
// error becomes the end of the message.
int registry(const QString &action, const QString &file)
{
    QString error;
    bool done = false;
    if (action == QLatin1String("import"))
        done = platform::sim::importRegistryFile(file, &error);
    else if (action == QLatin1String("export"))
        done = platform::sim::exportRegistryFile(file, &error);
    else
        return fail(
                QStringLiteral("unknown registry action \"%1\" (import or export)").arg(action));
    return done ? 0 : fail(QStringLiteral("reg %1 %2: %3").arg(action, file, error));
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("quarv-sim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
            QStringLiteral("The simulated Windows machine of Quarv Installer (QUARV_SIM_DIR).\n\n"
                           "Commands:\n"
                           "  info [--json]      what the installer sees of the machine\n"
                           "  reg import FILE    merge a .reg file into the machine's registry\n"
                           "  reg export FILE    write the machine's registry as a .reg file"));
    parser.addHelpOption();
    const QCommandLineOption jsonOption(QStringLiteral("json"),
                                        QStringLiteral("info: print JSON instead of text."));
    const QCommandLineOption machineOption(
            QStringLiteral("machine"),
            QStringLiteral("Use the machine folder <dir> instead of QUARV_SIM_DIR."),
            QStringLiteral("dir"));
    parser.addOption(jsonOption);
    parser.addOption(machineOption);
    parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("info or reg"));
    // parse() leaves errors and help to this code, where process() would print and exit by itself.
    // That way a wrong option is reported through fail() like other errors.
    if (!parser.parse(app.arguments()))
        return fail(parser.errorText());
    // showHelp() ends the process, so no command runs after it.
    if (parser.isSet(QStringLiteral("help")))
        parser.showHelp(0);

    if (parser.isSet(machineOption)) {
        // Has to happen before a command runs, since the machine folder is taken from this
        // variable. The path is made absolute against the current directory: "--machine m1"
        // started in /tmp gives /tmp/m1.
        qputenv("QUARV_SIM_DIR", QDir(parser.value(machineOption)).absolutePath().toLocal8Bit());
    }
    const QStringList arguments = parser.positionalArguments();
    // value(0) gives an empty string when there are no arguments, which matches no command and
    // ends at the usage message.
    const QString command = arguments.value(0);
    if (command == QLatin1String("info") && arguments.size() == 1)
        return info(parser.isSet(jsonOption));
    // The exact count makes at(1) and at(2) valid. An unknown action with a file still goes to
    // registry(), which names it in its message; "reg import" without a file gets the usage text.
    if (command == QLatin1String("reg") && arguments.size() == 3)
        return registry(arguments.at(1), arguments.at(2));
    return fail(QStringLiteral("usage: quarv-sim [--machine DIR] info [--json] | "
                               "reg import FILE | reg export FILE"));
}
