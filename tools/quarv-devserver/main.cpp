// quarv-devserver: a local stand-in for the download server and the setup
// service, so the installer can be run and tested end to end on one machine.
// It serves a published folder over HTTPS on 127.0.0.1 with a certificate
// authority made for this run, records the setup service's reports, injects
// faults on request, and prints the settings that point the installer at it.

#include "tools/quarv-devserver/devserver.h"
#include "tools/quarv-devserver/stopsignals.h"
#include "tools/throwawayca/throwawayca.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// Returned through fail() for each problem found before the event loop starts; a run ended by
// quit() returns 0 instead.
constexpr int cannotStart = 2;

// Writes to stderr, so that a message never mixes with the export lines on stdout, and hands back
// the exit code so that main can leave with "return fail(...)".
int fail(const QString &message)
{
    std::fprintf(stderr, "quarv-devserver: %s\n", qUtf8Printable(message));
    return cannotStart;
}

// A shell word that stays one word whatever the text holds.
QString shellQuoted(QString text)
{
    // A shell takes everything between single quotes literally except the quote itself. Each quote
    // therefore closes the word, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
    return QLatin1Char('\'') + text.replace(QLatin1String("'"), QLatin1String("'\\''"))
            + QLatin1Char('\'');
}

// Only the value is quoted; name goes out as it is and must be a plain variable name.
void printExport(const char *name, const QString &value)
{
    std::printf("export %s=%s\n", name, qUtf8Printable(shellQuoted(value)));
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("quarv-devserver"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
            "Serves FOLDER over HTTPS on 127.0.0.1 as Quarv's download server\n"
            "(/setup/package.json, /setup/package-beta.json, the packages) and\n"
            "answers the setup service at /system/api/json/setup. Prints the\n"
            "QUARV_* settings for the installer as shell export lines, then runs\n"
            "until SIGINT or SIGTERM.\n\n"
            "Faults, each VALUE:COUNT:PATH for the first COUNT requests of PATH\n"
            "(COUNT * for every request); the options may be repeated."));
    parser.addHelpOption();
    const QCommandLineOption portOption(
            QStringLiteral("port"), QStringLiteral("The port (default: any free one)."),
            QStringLiteral("PORT"), QStringLiteral("0"));
    const QCommandLineOption reportsOption(
            QStringLiteral("reports"),
            QStringLiteral("The file that every setup service report is appended to as one "
                           "JSON line (default: setup-reports.jsonl)."),
            QStringLiteral("FILE"), QStringLiteral("setup-reports.jsonl"));
    const QCommandLineOption infoTextOption(
            QStringLiteral("install-info-text"),
            QStringLiteral("The \"install_info_text\" of every answer (default: none)."),
            QStringLiteral("TEXT"));
    const QCommandLineOption statusOption(
            QStringLiteral("status"), QStringLiteral("Answer with the HTTP status VALUE."),
            QStringLiteral("STATUS:COUNT:PATH"));
    const QCommandLineOption stallOption(
            QStringLiteral("stall"),
            QStringLiteral("Stop sending after VALUE body bytes; the connection stays open."),
            QStringLiteral("BYTES:COUNT:PATH"));
    const QCommandLineOption truncateOption(
            QStringLiteral("truncate"),
            QStringLiteral("Serve only the first VALUE bytes, as if the file ended there."),
            QStringLiteral("BYTES:COUNT:PATH"));
    const QCommandLineOption dropOption(
            QStringLiteral("drop"),
            QStringLiteral("Cut the connection after VALUE body bytes."),
            QStringLiteral("BYTES:COUNT:PATH"));
    const QCommandLineOption trickleOption(
            QStringLiteral("trickle"),
            QStringLiteral("Send the body one byte at a time, VALUE milliseconds apart."),
            QStringLiteral("MS:COUNT:PATH"));
    const QCommandLineOption rateOption(
            QStringLiteral("rate"),
            QStringLiteral("Send the body at most VALUE bytes a second, as a slow line would."),
            QStringLiteral("BYTES:COUNT:PATH"));
    parser.addOptions({ portOption, reportsOption, infoTextOption, statusOption, stallOption,
                        truncateOption, dropOption, trickleOption, rateOption });
    parser.addPositionalArgument(QStringLiteral("folder"),
                                 QStringLiteral("The published folder."));
    if (!parser.parse(QCoreApplication::arguments()))
        return fail(parser.errorText());
    if (parser.isSet(QStringLiteral("help")))
        parser.showHelp(0);
    if (parser.positionalArguments().size() != 1)
        return fail(QStringLiteral("usage: quarv-devserver [options] FOLDER (see --help)"));

    DevServer::Options options;
    options.folder = parser.positionalArguments().first();
    options.reportsFile = QFileInfo(parser.value(reportsOption)).absoluteFilePath();
    options.installInfoText = parser.value(infoTextOption);
    QString error;
    const QList<QPair<QCommandLineOption, FaultPlan::Kind>> faultOptions {
        { statusOption, FaultPlan::Status },
        { stallOption, FaultPlan::Stall },
        { truncateOption, FaultPlan::Truncate },
        { dropOption, FaultPlan::Drop },
        { trickleOption, FaultPlan::Trickle },
        { rateOption, FaultPlan::Rate },
    };
    for (const auto &faultOption : faultOptions) {
        for (const QString &text : parser.values(faultOption.first)) {
            if (!options.faults.add(faultOption.second, text, &error))
                return fail(QStringLiteral("--%1: %2").arg(faultOption.first.names().first(),
                                                           error));
        }
    }
    bool portOk = false;
    const uint port = parser.value(portOption).toUInt(&portOk);
    if (!portOk || port > 65535)
        return fail(QStringLiteral("--port: \"%1\" is no port").arg(parser.value(portOption)));
    if (!QFileInfo(options.folder).isDir())
        return fail(QStringLiteral("%1 is not a folder").arg(options.folder));

    // The authority lives as long as this run: its folder goes with it.
    QTemporaryDir temporary(QDir::tempPath() + QStringLiteral("/quarv-devserver-XXXXXX"));
    if (!temporary.isValid())
        return fail(QStringLiteral("cannot make a temporary folder: %1")
                            .arg(temporary.errorString()));
    const ThrowawayCa ca = ThrowawayCa::create(temporary.path(), &error);
    if (ca.caCertificateFile.isEmpty())
        return fail(error);
    options.certificateFile = ca.certificateFile;
    options.keyFile = ca.keyFile;

    DevServer server(options);
    if (!server.start(quint16(port), &error))
        return fail(error);
    if (!quitOnStopSignals())
        return fail(QStringLiteral("cannot catch SIGINT and SIGTERM"));

    printExport("QUARV_DOWNLOAD_SERVER", server.origin());
    printExport("QUARV_SETUP_SERVER", server.origin());
    printExport("QUARV_EXTRA_CA_CERTS", ca.caCertificateFile);
    std::printf("# quarv-devserver: serving %s; setup reports in %s\n",
                qUtf8Printable(QFileInfo(options.folder).absoluteFilePath()),
                qUtf8Printable(options.reportsFile));
    std::fflush(stdout);

    return app.exec();
}
