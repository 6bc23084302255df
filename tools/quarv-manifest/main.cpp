// quarv-manifest: what a release engineer runs before publishing a package
// manifest. "check FILE" reads the document exactly as the installer does, on
// the current (simulated) machine and in the current locale, and prints as
// JSON what the installer would do with it. With --public-key it also
// verifies the manifest's signature "FILE.minisig", as an installer built
// with those keys does.

#include "tools/quarv-manifest/manifestreport.h"

#include "crypto/minisign.h"
#include "settings/runmode.h"
#include "settings/settings.h"
#include "system/userfolders.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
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
        *mode = RunMode::Install;
    else if (text == QLatin1String("update"))
        *mode = RunMode::Update;
    else if (text == QLatin1String("remove"))
        *mode = RunMode::Remove;
    else
        return false;
    return true;
}

bool readFile(const QString &path, QByteArray *data, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return false;
    }
    *data = file.readAll();
    return true;
}

// Why the file's data is not a JSON object; empty when it is, and then
// document holds it.
QString documentProblem(const QString &path, const QByteArray &data, QJsonObject *document)
{
    QJsonParseError parseError {};
    const QJsonDocument json = QJsonDocument::fromJson(data, &parseError);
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

// The keys given as texts ("RW...") or minisign public key files.
bool readPublicKeys(const QStringList &values, QList<Minisign::PublicKey> *keys, QString *error)
{
    for (const QString &value : values) {
        QByteArray text = value.toUtf8();
        if (QFileInfo::exists(value) && !readFile(value, &text, error))
            return false;
        const std::optional<Minisign::PublicKey> key = Minisign::parsePublicKey(text);
        if (!key) {
            *error = QStringLiteral("%1 is not a minisign public key").arg(value);
            return false;
        }
        keys->append(*key);
    }
    return true;
}

// How the signature beside the manifest fares with the keys.
QJsonObject signatureReport(const QString &path, const QByteArray &data,
                            const QList<Minisign::PublicKey> &keys)
{
    QByteArray signature;
    QString error;
    const QString signaturePath = path + QStringLiteral(".minisig");
    Minisign::Verification verification;
    if (readFile(signaturePath, &signature, &error))
        verification = Minisign::verify(data, signature, keys);
    else
        verification.reason = error;
    return { { QStringLiteral("file"), signaturePath },
             { QStringLiteral("verified"), verification.verdict == Minisign::Verdict::Verified },
             { QStringLiteral("reason"), verification.reason },
             { QStringLiteral("trustedComment"), verification.trustedComment } };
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
    const QCommandLineOption publicKeyOption(
            QStringLiteral("public-key"),
            QStringLiteral("Verify FILE.minisig with this minisign public key (the key or its "
                           "file); may be given more than once."),
            QStringLiteral("KEY"));
    parser.addOption(installRootOption);
    parser.addOption(modeOption);
    parser.addOption(publicKeyOption);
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
                                   "[--mode install|update|remove] [--public-key KEY]..."));
    RunMode mode = RunMode::Install;
    if (!parseMode(parser.value(modeOption), &mode))
        return fail(QStringLiteral("unknown mode \"%1\" (install, update or remove)")
                            .arg(parser.value(modeOption)));

    // The installer reads anything but a JSON object as an empty manifest
    // without a word; a release engineer wants to know.
    QList<Minisign::PublicKey> keys;
    QString error;
    if (!readPublicKeys(parser.values(publicKeyOption), &keys, &error))
        return fail(error);
    const QString path = arguments.at(1);
    QByteArray data;
    QJsonObject document;
    const QString problem
            = readFile(path, &data, &error) ? documentProblem(path, data, &document) : error;
    if (!problem.isEmpty())
        return fail(problem + QStringLiteral("; the installer would read it as an empty manifest"));

    const Model::Instructions instructions(parser.value(installRootOption), document);
    QJsonObject report = manifestReport(instructions);
    report.insert(QStringLiteral("mode"), parser.value(modeOption));
    bool verified = true;
    if (!keys.isEmpty()) {
        const QJsonObject signature = signatureReport(path, data, keys);
        verified = signature.value(QStringLiteral("verified")).toBool();
        report.insert(QStringLiteral("signature"), signature);
    }
    const QByteArray output = QJsonDocument(report).toJson(QJsonDocument::Indented);
    std::fwrite(output.constData(), 1, std::size_t(output.size()), stdout);
    return instructions.isValidFor(mode) && verified ? usable : notUsable;
}
