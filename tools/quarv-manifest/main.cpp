// quarv-manifest: what a release engineer runs before publishing a package
// manifest. "check FILE" reads the document exactly as the installer does, on
// the current (simulated) machine and in the current locale, and prints as
// JSON what the installer would do with it; on every kind of machine
// (--all-machines, the default when no machine is named) it adds which file
// each gets. Besides what makes the manifest unusable it warns of what the
// installer passes over in silence (unknown keys and placeholders). With
// --public-key it also verifies the manifest's signature "FILE.minisig", as
// an installer built with those keys does.

#include "tools/quarv-manifest/deltacheck.h"
#include "tools/quarv-manifest/fetchcheck.h"
#include "tools/quarv-manifest/machinetable.h"
#include "tools/quarv-manifest/manifestlint.h"
#include "tools/quarv-manifest/manifestreport.h"
#include "tools/quarv-manifest/packagecheck.h"

#include "crypto/minisign.h"
#include "settings/runmode.h"
#include "settings/settings.h"
#include "system/osversion.h"
#include "system/userfolders.h"

#include <QBuffer>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QSslCertificate>
#include <QTemporaryDir>
#include <QUrl>

#include <cstdio>

namespace {

// Exit codes: the manifest is usable in the mode asked for, it is not, it
// could not be checked at all, or it is usable but has warnings (with
// --strict those count as not usable).
constexpr int usable = 0;
constexpr int notUsable = 1;
constexpr int cannotCheck = 2;
constexpr int usableWithWarnings = 3;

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

bool isAddress(const QString &path)
{
    return path.startsWith(QLatin1String("https://"), Qt::CaseInsensitive)
            || path.startsWith(QLatin1String("http://"), Qt::CaseInsensitive);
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

// The file's data, or what its https:// address answers.
bool readOrFetch(const QString &path, const Fetcher &fetcher, QByteArray *data, QString *error)
{
    if (!isAddress(path))
        return readFile(path, data, error);
    QBuffer buffer(data);
    buffer.open(QIODevice::WriteOnly);
    const Fetcher::Result fetched = fetcher.fetch(QUrl(path), &buffer);
    *error = fetched.problems.join(QStringLiteral("; "));
    return fetched.problems.isEmpty();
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

// How the signature beside the manifest fares with the keys: the file
// "<manifest>.minisig", or fetched from that address when the manifest was.
QJsonObject signatureReport(const QString &path, const QByteArray &data,
                            const QList<Minisign::PublicKey> &keys, const Fetcher &fetcher)
{
    QByteArray signature;
    QString error;
    const QString signaturePath = path + QStringLiteral(".minisig");
    Minisign::Verification verification;
    if (readOrFetch(signaturePath, fetcher, &signature, &error))
        verification = Minisign::verify(data, signature, keys);
    else
        verification.reason = error;
    return { { QStringLiteral("file"), signaturePath },
             { QStringLiteral("verified"), verification.verdict == Minisign::Verdict::Verified },
             { QStringLiteral("reason"), verification.reason },
             { QStringLiteral("trustedComment"), verification.trustedComment } };
}

// What the listed files lack, for the files no machine checked gets (those
// that one gets are judged with the manifest's validity).
QStringList listedFileErrors(const QList<Model::RemoteFile> &files, const char *key,
                             const QList<int> &judged)
{
    QStringList errors;
    for (int i = 0; i < files.size(); ++i) {
        // An unusable delta leaves the package usable; it is an error all
        // the same, as every installer would pass over it.
        for (const QString &problem : files.at(i).deltaProblems())
            errors.append(QStringLiteral("\"%1\"[%2]: %3").arg(QLatin1String(key)).arg(i).arg(problem));
        if (judged.contains(i))
            continue;
        for (const QString &problem : files.at(i).problems())
            errors.append(QStringLiteral("\"%1\"[%2]: %3").arg(QLatin1String(key)).arg(i).arg(problem));
    }
    return errors;
}

void printLines(const char *prefix, const QStringList &lines)
{
    for (const QString &line : lines)
        std::fprintf(stderr, "%s: %s\n", prefix, qUtf8Printable(line));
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
            "  check FILE   print as JSON what the installer would do with FILE, a file\n"
            "               or the manifest's https:// address\n\n"
            "Exit code 0 when the manifest is usable in the mode, 1 when it is not,\n"
            "2 when it cannot be checked, 3 when it is usable but has warnings."));
    const QCommandLineOption helpOption = parser.addHelpOption();
    // No default value here: the folder is asked of the machine, which is
    // chosen only once the command line is read.
    const QCommandLineOption installRootOption(
            QStringLiteral("install-root"),
            QStringLiteral("The folder of the version folders (default: the installer's own, "
                           "the local application data folder + /%1).")
                    .arg(Settings::productWord()),
            QStringLiteral("DIR"));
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
    const QCommandLineOption machineOption(
            QStringLiteral("machine"),
            QStringLiteral("Check on the simulated machine of this folder (default: "
                           "QUARV_SIM_DIR; without either, every kind of machine)."),
            QStringLiteral("DIR"));
    const QCommandLineOption allMachinesOption(
            QStringLiteral("all-machines"),
            QStringLiteral("Show which files x86, x86_64 and ARM64 Windows 7, 8.1, 10 and 11 "
                           "get, and judge the manifest on all of them."));
    const QCommandLineOption fetchOption(
            QStringLiteral("fetch"),
            QStringLiteral("Fetch every file the manifest lists (HEAD, then GET) and compare it "
                           "with its entry."));
    const QCommandLineOption authoritiesOption(
            QStringLiteral("ca-certificates"),
            QStringLiteral("Trust the certificate authorities of this PEM file too (default: "
                           "QUARV_EXTRA_CA_CERTS, as the installer)."),
            QStringLiteral("FILE"));
    const QCommandLineOption strictOption(
            QStringLiteral("strict"), QStringLiteral("Count warnings as errors (exit code 1)."));
    const QCommandLineOption releasesOption(
            QStringLiteral("releases"),
            QStringLiteral("The folder of earlier packages that the deltas beside the manifest "
                           "are applied to, to check them (default: the manifest's folder)."),
            QStringLiteral("DIR"));
    parser.addOption(installRootOption);
    parser.addOption(modeOption);
    parser.addOption(publicKeyOption);
    parser.addOption(machineOption);
    parser.addOption(allMachinesOption);
    parser.addOption(strictOption);
    parser.addOption(fetchOption);
    parser.addOption(authoritiesOption);
    parser.addOption(releasesOption);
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
                                   "[--mode install|update|remove] [--public-key KEY]... "
                                   "[--machine DIR | --all-machines] [--strict] [--releases DIR]"));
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
    const QString authoritiesFile = parser.isSet(authoritiesOption)
            ? parser.value(authoritiesOption)
            : Settings::extraCaCertificatesFile();
    const Fetcher fetcher(authoritiesFile.isEmpty()
                                  ? QList<QSslCertificate>()
                                  : QSslCertificate::fromPath(authoritiesFile, QSsl::Pem));
    const QString path = arguments.at(1);
    QByteArray data;
    QJsonObject document;
    const QString problem = readOrFetch(path, fetcher, &data, &error)
            ? documentProblem(path, data, &document)
            : error;
    if (!problem.isEmpty())
        return fail(problem + QStringLiteral("; the installer would read it as an empty manifest"));

    // Checked on every kind of machine, the rest of the report describes a
    // fresh simulated one of its own, so that nothing of the host's is read
    // or made.
    if (parser.isSet(machineOption))
        qputenv("QUARV_SIM_DIR", QFile::encodeName(QDir(parser.value(machineOption)).absolutePath()));
    const bool machineNamed = !qEnvironmentVariableIsEmpty("QUARV_SIM_DIR");
    const bool allMachines = parser.isSet(allMachinesOption) || !machineNamed;
    QTemporaryDir scratchMachine;
    if (!machineNamed) {
        if (!scratchMachine.isValid())
            return fail(QStringLiteral("cannot make a temporary machine folder"));
        qputenv("QUARV_SIM_DIR", QFile::encodeName(scratchMachine.path()));
    }
    const QString installRoot = parser.isSet(installRootOption) ? parser.value(installRootOption)
                                                                : defaultInstallRoot();

    const Model::Instructions instructions(installRoot, document);
    QJsonObject report = manifestReport(instructions, mode);
    report.insert(QStringLiteral("mode"), parser.value(modeOption));
    QStringList errors;
    QStringList warnings;
    QList<int> judgedProducts;
    if (allMachines) {
        const MachineTable table = machineTable(installRoot, document, mode);
        report.insert(QStringLiteral("machines"), table.rows);
        std::fputs(qUtf8Printable(table.text), stderr);
        errors += table.errors;
        warnings += table.warnings;
        judgedProducts = table.productsChosen;
    } else {
        errors += instructions.problemsFor(mode);
        judgedProducts.append(Model::Instructions::indexOfFileFor(
                instructions.productFiles(), { nativeArchitecture(), systemVersion() }));
    }
    errors += listedFileErrors(instructions.productFiles(), "product_files", judgedProducts);
    errors += listedFileErrors(instructions.installerFiles(), "installer_files", {});
    warnings += manifestWarnings(document, mode);
    if (mode != RunMode::Remove && !isAddress(path)) {
        QJsonArray checked;
        errors += localPackageErrors(path, instructions, &checked);
        report.insert(QStringLiteral("packagesChecked"), checked);
        QJsonArray applied;
        errors += localDeltaErrors(path, instructions,
                                   parser.isSet(releasesOption)
                                           ? parser.value(releasesOption)
                                           : QFileInfo(path).absolutePath(),
                                   &applied);
        report.insert(QStringLiteral("deltasApplied"), applied);
    }
    if (parser.isSet(fetchOption)) {
        QJsonArray fetched;
        errors += fetchedFileErrors(instructions, fetcher, &fetched);
        report.insert(QStringLiteral("fetched"), fetched);
    }
    if (!keys.isEmpty()) {
        const QJsonObject signature = signatureReport(path, data, keys, fetcher);
        if (!signature.value(QStringLiteral("verified")).toBool())
            errors.append(QStringLiteral("the signature %1 does not verify: %2")
                                  .arg(signature.value(QStringLiteral("file")).toString(),
                                       signature.value(QStringLiteral("reason")).toString()));
        report.insert(QStringLiteral("signature"), signature);
    }
    report.insert(QStringLiteral("errors"), QJsonArray::fromStringList(errors));
    report.insert(QStringLiteral("warnings"), QJsonArray::fromStringList(warnings));
    printLines("error", errors);
    printLines("warning", warnings);
    const QByteArray output = QJsonDocument(report).toJson(QJsonDocument::Indented);
    std::fwrite(output.constData(), 1, std::size_t(output.size()), stdout);
    if (!errors.isEmpty())
        return notUsable;
    if (!warnings.isEmpty())
        return parser.isSet(strictOption) ? notUsable : usableWithWarnings;
    return usable;
}
