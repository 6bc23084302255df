// quarv-publish: what a release engineer runs to put a release on the
// download server. "package FOLDER" packs an application folder into the
// package ZIP, "installer FILE" takes a build of the installer; either way
// the file lands in the output folder and its entry (address, machines,
// version, SHA-512) is added to or replaced in the manifest, and the machines
// it reaches are named. What the installer would refuse or read otherwise
// than written is refused here, with the reason, before anything is made.
// "init FOLDER" starts a manifest with the folder's first package. "keygen
// FILE" makes the key pair whose secret half signs manifests (--sign-key,
// or "sign FILE" for one edited by hand) in minisign's format, for
// installers built with its public half.

#include "tools/quarv-publish/manifestentry.h"
#include "tools/quarv-publish/packagefolder.h"
#include "tools/quarv-publish/publisheddeltas.h"
#include "tools/quarv-publish/startingmanifest.h"

#include "crypto/minisign.h"
#include "crypto/trustedcomment.h"
#include "crypto/primitives.h"
#include "model/filename.h"
#include "model/instructions.h"
#include "model/systemcondition.h"
#include "settings/settings.h"
#include "signing/minisignsigning.h"
#include "values/version.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>
#include <QUrl>

#include <cstdio>

namespace {

// These three values are the program's exit codes, so a calling script can tell a release the
// installer would reject (1) from a run that broke down (2), such as an unreadable file or a bad
// command line. They must stay in step with the exit codes in the help text in main().
constexpr int published = 0;
constexpr int refused = 1;
constexpr int failed = 2;

// Prints the message and returns the exit code, so that a caller can end with "return fail(...)".
// Messages go to standard error, which keeps standard output for results.
int fail(const QString &message)
{
    std::fprintf(stderr, "quarv-publish: %s\n", qUtf8Printable(message));
    return failed;
}

// The counterpart of fail() for input that was read properly but breaks a rule of publishing: same
// channel, a different prefix and exit code 1.
int refuse(const QString &reason)
{
    std::fprintf(stderr, "quarv-publish: refused: %s\n", qUtf8Printable(reason));
    return refused;
}

// The program's name without ".exe", in lower case: "quarv" of "Quarv.exe".
QString programWord(const QJsonObject &manifest)
{
    return Model::FileName(Model::Instructions(QString(), manifest).exeName()).baseName().toLower();
}

// "quarv-2.1.0-x86_64.zip" for the program Quarv.exe: one name per version
// and architecture, so the packages of one release sit side by side.
QString defaultPackageName(const QJsonObject &manifest, const QString &version, const QString &os)
{
    static const char *const architectures[] = { "x86", "x86", "x86_64", "arm64" };
    return QStringLiteral("%1-%2-%3.zip")
            .arg(programWord(manifest), version,
                 QLatin1String(architectures[Model::SystemCondition(os).architecture()]));
}

// "quarv-installer-1.4.0.exe", or "installer-1.4.0.exe" while the manifest
// names no program yet.
QString defaultInstallerName(const QJsonObject &manifest, const QString &version)
{
    const QString program = programWord(manifest);
    return QStringLiteral("%1installer-%2.exe")
            .arg(program.isEmpty() ? QString() : program + QLatin1Char('-'), version);
}

// The path with every link and "." or ".." of its existing part resolved,
// also when its end does not exist yet.
QString resolvedPath(const QString &path)
{
    QString existing = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    QString rest;
    while (!QFileInfo::exists(existing) && existing != QDir::rootPath()) {
        rest = QLatin1Char('/') + QFileInfo(existing).fileName() + rest;
        existing = QFileInfo(existing).path();
    }
    return QFileInfo(existing).canonicalFilePath() + rest;
}

// The manifest as it stands, or an empty one when there is none yet.
bool readManifest(const QString &path, QJsonObject *manifest, QString *error)
{
    QFile file(path);
    // A missing file counts as success and leaves *manifest as the caller passed it, which in
    // main() is an empty object.
    if (!file.exists())
        return true;
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return false;
    }
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    // Text that does not parse gives a null document and ends here too, as does an empty file.
    // Treating either as an empty manifest would let the later write replace a damaged manifest
    // and lose its other entries.
    if (!document.isObject()) {
        *error = QStringLiteral("%1 is not a JSON object").arg(path);
        return false;
    }
    *manifest = document.object();
    return true;
}

// Writes the whole file or nothing; a secret one is readable by its owner only.
bool writeWhole(const QString &path, const QByteArray &data, QString *error, bool secret = false)
{
    // QSaveFile writes to a temporary file and puts it in place of the target in commit(). After
    // any earlier failure the old file at path is still there unchanged.
    QSaveFile file(path);
    // The order matters: permissions are narrowed after the file is opened but before the first
    // byte is written, so the secret key is not on disk under wider permissions. A short write
    // counts as a failure as well.
    if (!file.open(QIODevice::WriteOnly)
        || (secret && !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        || file.write(data) != data.size() || !file.commit()) {
        *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

// A new key pair: the secret key into path (never over an existing file,
// which may be the only copy of a key in use), the public key to standard
// output in the form of minisign's public key file.
int makeKeyPair(const QString &path)
{
    // Tested before a key is generated, because writeWhole() itself would replace an existing file
    // without asking.
    if (QFileInfo::exists(path))
        return fail(QStringLiteral("%1 exists; a secret key is never overwritten").arg(path));
    const std::optional<Minisign::SecretKey> key = Minisign::newSecretKey();
    if (!key)
        return fail(QStringLiteral("no random numbers for a new key"));
    QString error;
    // The secret key is stored before the public key is printed, so a public key that reaches the
    // output has its secret half on disk.
    if (!writeWhole(path, Minisign::secretKeyFile(*key), &error, true))
        return fail(error);
    const QByteArray publicKey = Minisign::publicKeyFile(Minisign::publicKeyOf(*key));
    std::fwrite(publicKey.constData(), 1, std::size_t(publicKey.size()), stdout);
    return published;
}

bool readSecretKey(const QString &path, Minisign::SecretKey *key, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return false;
    }
    // A key file is a few lines; anything larger is not one.
    const std::optional<Minisign::SecretKey> parsed
            = Minisign::parseSecretKey(file.read(64 * 1024), error);
    // On failure *error already holds the parser's reason, and the path is put in front of it.
    // *key is assigned only after parsing succeeds.
    if (!parsed) {
        *error = QStringLiteral("%1: %2").arg(path, *error);
        return false;
    }
    *key = *parsed;
    return true;
}

// Writes the signature "<path>.minisig" over data, the file's exact bytes,
// with minisign's trusted comment; with expiryDays, the comment also says
// when installers stop taking it.
bool writeSignature(const QString &path, const QByteArray &data, const Minisign::SecretKey &key,
                    std::optional<int> expiryDays, QString *error)
{
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    std::optional<qint64> expires;
    if (expiryDays)
        expires = now + qint64(*expiryDays) * 24 * 60 * 60;
    const QString comment
            = Minisign::trustedCommentText(now, QFileInfo(path).fileName(), expires);
    const QByteArray signature = Minisign::sign(data, key, comment);
    if (signature.isEmpty()) {
        *error = QStringLiteral("cannot sign %1").arg(path);
        return false;
    }
    return writeWhole(path + QStringLiteral(".minisig"), signature, error);
}

// Writes the manifest and, with a key, its signature over the exact bytes
// written.
bool writeManifest(const QString &path, const QJsonObject &manifest,
                   const std::optional<Minisign::SecretKey> &key, std::optional<int> expiryDays,
                   QString *error)
{
    const QByteArray data = QJsonDocument(manifest).toJson(QJsonDocument::Indented);
    return (!key || writeSignature(path, data, *key, expiryDays, error))
            && writeWhole(path, data, error);
}

// Signs a manifest as it stands, edited by hand, byte for byte.
int signFile(const QString &path, const QString &keyPath, std::optional<int> expiryDays)
{
    QString error;
    Minisign::SecretKey key;
    if (!readSecretKey(keyPath, &key, &error))
        return fail(error);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
    if (!writeSignature(path, file.readAll(), key, expiryDays, &error))
        return fail(error);
    std::printf("%s.minisig\n", qUtf8Printable(path));
    return published;
}

// Reads the file through the hash instead of loading it whole, as packages can be large. *digest
// receives the raw 64 bytes; toJson() turns them into hex for the manifest.
bool sha512Of(const QString &path, QByteArray *digest, QString *error)
{
    QFile file(path);
    Crypto::Sha512 hash;
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file)) {
        *error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return false;
    }
    *digest = hash.result();
    return true;
}

bool copyInstaller(const QString &source, const QString &target, QString *error)
{
    // When the build already lies at its target there is nothing to copy, and going on would
    // delete the source at the remove below. A target that does not exist yet has an empty
    // canonical path, which cannot equal that of the source, since main() has checked that the
    // source is a file.
    if (QFileInfo(source).canonicalFilePath() == QFileInfo(target).canonicalFilePath())
        return true;
    const QString part = target + QStringLiteral(".part");
    // QFile::copy() does not overwrite, so a part file left by an interrupted run would block
    // every later one.
    QFile::remove(part);
    if (!QFile::copy(source, part)) {
        *error = QStringLiteral("cannot copy %1 to %2").arg(source, part);
        return false;
    }
    // QFile::rename() does not overwrite either, so the old installer has to go first. By then the
    // new one is complete beside it, and a failed copy leaves the old one untouched.
    QFile::remove(target);
    if (!QFile::rename(part, target)) {
        *error = QStringLiteral("cannot move %1 to %2").arg(part, target);
        QFile::remove(part);
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("quarv-publish"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
            "Publishes a Quarv release into a manifest.\n\n"
            "Commands:\n"
            "  package FOLDER   pack the application folder into the package ZIP and\n"
            "                   put its entry into \"product_files\"\n"
            "  installer FILE   take the installer build and put its entry into\n"
            "                   \"installer_files\"\n"
            "  init FOLDER      start a new manifest (--manifest, never over an existing\n"
            "                   one) for the application folder and publish its first\n"
            "                   package, as \"package\" does\n"
            "  keygen FILE      write a new secret signing key to FILE (readable by\n"
            "                   its owner only) and print its public key\n"
            "  sign FILE        sign FILE as it stands into FILE.minisig (--sign-key)\n\n"
            "Exit code 0 when published, 1 when refused (the reason is printed),\n"
            "2 when it could not be done."));
    parser.addHelpOption();
    const QCommandLineOption versionOption(QStringLiteral("version"),
                                           QStringLiteral("The version, MAJOR.MINOR.PATCH."),
                                           QStringLiteral("VERSION"));
    const QCommandLineOption osOption(
            QStringLiteral("os"),
            QStringLiteral("The machines the file is for (default: windows)."),
            QStringLiteral("CONDITION"), QStringLiteral("windows"));
    const QCommandLineOption manifestOption(
            QStringLiteral("manifest"),
            QStringLiteral("The manifest to change; created when missing."),
            QStringLiteral("FILE"));
    const QCommandLineOption baseUrlOption(
            QStringLiteral("base-url"),
            QStringLiteral("The address the output folder is downloaded from."),
            QStringLiteral("URL"));
    const QCommandLineOption outputOption(
            QStringLiteral("output"),
            QStringLiteral("The folder the file is written to (default: the manifest's)."),
            QStringLiteral("DIR"));
    const QCommandLineOption nameOption(
            QStringLiteral("file-name"),
            QStringLiteral("The file's name (default: PROGRAM-VERSION-ARCH.zip, "
                           "PROGRAM-installer-VERSION.exe, after the manifest's program)."),
            QStringLiteral("NAME"));
    const QCommandLineOption signKeyOption(
            QStringLiteral("sign-key"),
            QStringLiteral("Sign the manifest with this secret key (from keygen, or minisign's "
                           "without a password) into MANIFEST.minisig."),
            QStringLiteral("FILE"));
    const QCommandLineOption expiresOption(
            QStringLiteral("expires"),
            QStringLiteral("With --sign-key: installers refuse the manifest DAYS days after "
                           "signing (default: never)."),
            QStringLiteral("DAYS"));
    const QCommandLineOption exeOption(
            QStringLiteral("exe"),
            QStringLiteral("init: the program in the folder (default: its only .exe)."),
            QStringLiteral("NAME"));
    const QCommandLineOption appNameOption(
            QStringLiteral("app-name"),
            QStringLiteral("init: the application's name (default: the program's without .exe)."),
            QStringLiteral("NAME"));
    const QCommandLineOption deltaFromOption(
            QStringLiteral("delta-from"),
            QStringLiteral("package: also write a delta from this earlier package (a ZIP whose "
                           "name holds its version), or from each in this folder."),
            QStringLiteral("PACKAGE"));
    const QCommandLineOption maxDeltaRatioOption(
            QStringLiteral("max-delta-ratio"),
            QStringLiteral("package: leave out a delta larger than R times the package "
                           "(default: 0.5)."),
            QStringLiteral("R"), QStringLiteral("0.5"));
    const QCommandLineOption rolloutOption(
            QStringLiteral("rollout"),
            QStringLiteral("A staged release: only this share of machines, in percent (1 to "
                           "100), takes the file; the others keep the release to everybody "
                           "with the same --os, which stays listed after it. Publish again "
                           "with a larger share to reach more; 100 makes it the release to "
                           "everybody."),
            QStringLiteral("PERCENT"));
    parser.addOptions({ versionOption, osOption, manifestOption, baseUrlOption, outputOption,
                        nameOption, signKeyOption, exeOption, appNameOption, expiresOption,
                        rolloutOption, deltaFromOption, maxDeltaRatioOption });
    parser.addPositionalArgument(QStringLiteral("command"),
                                 QStringLiteral("package, installer or keygen"));
    parser.addPositionalArgument(
            QStringLiteral("source"),
            QStringLiteral("The application folder, installer build or secret key file."));
    if (!parser.parse(QCoreApplication::arguments()))
        return fail(parser.errorText());
    if (parser.isSet(QStringLiteral("help")))
        parser.showHelp(published);

    std::optional<int> expiryDays;
    if (parser.isSet(expiresOption)) {
        bool ok = false;
        const int days = parser.value(expiresOption).toInt(&ok);
        if (!ok || days < 1 || days > 36500 || !parser.isSet(signKeyOption))
            return fail(QStringLiteral("--expires takes a number of days from 1 to 36500, "
                                       "with --sign-key"));
        expiryDays = days;
    }
    std::optional<int> rollout;
    if (parser.isSet(rolloutOption)) {
        bool ok = false;
        const int percent = parser.value(rolloutOption).toInt(&ok);
        // 0 stops a release, which is an edit of the manifest, not a
        // publication: nobody would get what is published.
        if (!ok || percent < 1 || percent > 100)
            return fail(QStringLiteral("--rollout takes a percentage from 1 to 100 (to stop a "
                                       "staged release, set its \"rollout\" to 0 in the "
                                       "manifest and sign it with \"sign\")"));
        if (percent < 100)
            rollout = percent;
    }
    const QStringList arguments = parser.positionalArguments();
    const QString command = arguments.value(0);
    if (command == QLatin1String("keygen") && arguments.size() == 2)
        return makeKeyPair(arguments.at(1));
    if (command == QLatin1String("sign") && arguments.size() == 2 && parser.isSet(signKeyOption))
        return signFile(arguments.at(1), parser.value(signKeyOption), expiryDays);
    const bool isInit = command == QLatin1String("init");
    const bool isPackage = isInit || command == QLatin1String("package");
    if (arguments.size() != 2 || (!isPackage && command != QLatin1String("installer"))
        || !parser.isSet(versionOption) || !parser.isSet(manifestOption)
        || !parser.isSet(baseUrlOption))
        return fail(QStringLiteral("usage: quarv-publish package|installer SOURCE --version "
                                   "VERSION --manifest FILE --base-url URL [--os CONDITION] "
                                   "[--output DIR] [--file-name NAME] [--rollout PERCENT] "
                                   "[--delta-from PACKAGE]... [--max-delta-ratio R] "
                                   "[--sign-key FILE [--expires DAYS]]\n"
                                   "       quarv-publish init FOLDER (the same options) "
                                   "[--exe NAME] [--app-name NAME]\n"
                                   "       quarv-publish keygen SECRET-KEY-FILE\n"
                                   "       quarv-publish sign FILE --sign-key SECRET-KEY-FILE "
                                   "[--expires DAYS]"));
    const QString source = arguments.at(1);
    const QString manifestPath = parser.value(manifestOption);
    const QString output = parser.isSet(outputOption) ? parser.value(outputOption)
                                                      : QFileInfo(manifestPath).absolutePath();

    QString error;
    // Read before anything is written: a key that cannot sign stops it all.
    std::optional<Minisign::SecretKey> signKey;
    if (parser.isSet(signKeyOption)) {
        signKey.emplace();
        if (!readSecretKey(parser.value(signKeyOption), &*signKey, &error))
            return fail(error);
    }
    QJsonObject manifest;
    if (isInit) {
        if (QFileInfo::exists(manifestPath))
            return fail(QStringLiteral("%1 exists; init starts a new manifest").arg(manifestPath));
        const QString exeName
                = parser.isSet(exeOption) ? parser.value(exeOption) : onlyProgramIn(source);
        if (exeName.isEmpty())
            return refuse(QStringLiteral("%1 has no single .exe at its top; name the program "
                                         "with --exe")
                                  .arg(source));
        const QString appName = parser.isSet(appNameOption)
                ? parser.value(appNameOption)
                : Model::FileName(exeName).baseName();
        manifest = startingManifest(exeName, appName, parser.value(versionOption));
    } else if (!readManifest(manifestPath, &manifest, &error)) {
        return fail(error);
    }

    FileEntry entry;
    entry.os = parser.value(osOption);
    entry.version = parser.value(versionOption);
    entry.rollout = rollout;
    QString problem = versionProblem(entry.version);
    if (problem.isEmpty() && isPackage)
        problem = manifestProblem(manifest);
    if (!problem.isEmpty())
        return refuse(problem);
    const QString fileName = parser.isSet(nameOption)
            ? parser.value(nameOption)
            : isPackage ? defaultPackageName(manifest, entry.version, entry.os)
                        : defaultInstallerName(manifest, entry.version);
    QString baseUrl = parser.value(baseUrlOption);
    while (baseUrl.endsWith(QLatin1Char('/')))
        baseUrl.chop(1);
    entry.url = baseUrl + QLatin1Char('/')
            + QString::fromUtf8(QUrl::toPercentEncoding(fileName));
    // Checked once with a stand-in digest, before anything is written.
    entry.sha512 = QByteArray(64, '\0');
    problem = fileEntryProblem(entry, isPackage ? Model::RemoteFile::Content::ZipPackage
                                                : Model::RemoteFile::Content::AnyFile);
    if (!problem.isEmpty())
        return refuse(problem);
    const QString listKey = isPackage ? QStringLiteral("product_files")
                                      : QStringLiteral("installer_files");
    QJsonObject trial = manifest;
    if (!putFileEntry(&trial, listKey, entry, &problem))
        return refuse(problem);
    const QStringList machines = machinesReached(trial, listKey, entry.os);
    if (machines.isEmpty())
        return refuse(QStringLiteral("\"%1\" reaches none of the machines in use (x86, x86_64 "
                                     "and ARM64 Windows 7, 8.1, 10 and 11)")
                              .arg(entry.os));

    // Everything that can refuse is asked before the first folder is made.
    const QString target = resolvedPath(QDir(output).absoluteFilePath(fileName));
    bool ratioRead = false;
    const double maxDeltaRatio = parser.value(maxDeltaRatioOption).toDouble(&ratioRead);
    if (!ratioRead || maxDeltaRatio <= 0)
        return fail(QStringLiteral("--max-delta-ratio takes a number above 0"));
    QList<EarlierPackage> earlier;
    if (parser.isSet(deltaFromOption)
        && (!isPackage
            || !earlierPackages(parser.values(deltaFromOption), target, entry.version, &earlier,
                                &error)))
        return fail(isPackage ? error : QStringLiteral("--delta-from is for packages"));
    QList<PackageEntry> entries;
    if (isPackage) {
        const QFileInfo folder(source);
        if (!folder.isDir())
            return fail(QStringLiteral("%1 is not a folder").arg(source));
        const QString root = folder.canonicalFilePath();
        if (target.startsWith(root + QLatin1Char('/')))
            return refuse(QStringLiteral("the package would be written into the folder it packs"));
        if (!listPackageFolder(root, &entries, &problem))
            return refuse(problem);
        problem = installedPackageProblem(entries, Model::Instructions(QString(), manifest).exeName(),
                                          entry.version);
        if (!problem.isEmpty())
            return refuse(problem);
    } else if (!QFileInfo(source).isFile()) {
        return fail(QStringLiteral("%1 is not a file").arg(source));
    }

    if (!QDir().mkpath(QFileInfo(target).path()))
        return fail(QStringLiteral("cannot create the folder %1").arg(output));
    const bool written = isPackage ? writePackage(entries, target, &error)
                                   : copyInstaller(source, target, &error);
    if (!written || !sha512Of(target, &entry.sha512, &error))
        return fail(error);
    entry.size = QFileInfo(target).size();
    if (!writeDeltas(earlier, target, entry.version, baseUrl, maxDeltaRatio, &entry.deltas,
                     &error))
        return fail(error);
    // The trial put the same entry in the same place; only the digest is new.
    putFileEntry(&manifest, listKey, entry, &problem);
    if (!writeManifest(manifestPath, manifest, signKey, expiryDays, &error))
        return fail(error);
    std::printf("%s\n%s\n", qUtf8Printable(target), qUtf8Printable(entry.url));
    for (const QString &machine : machines)
        std::printf("reaches %s\n", qUtf8Printable(machine));
    if (isInit)
        std::printf("%s", qUtf8Printable(startingManifestGuide(manifestPath)));
    return published;
}
