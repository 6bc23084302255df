/*
 * Tests the publishing program from the outside, through its exit code, its two output streams and
 * the files it leaves on disk. init() builds a fresh application folder and manifest, publish()
 * and publishPackage() start the program on them, and the tests then examine the results, partly
 * with other tools. Exit code 1 stands for content that is refused, 2 for a command line or key
 * that cannot be used. The programs unzip and minisign have to be on the PATH, and the file system
 * has to tell upper from lower case.
 */
#include "archive/extractarchive.h"
#include "tests/support/simmachine.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QtTest>

namespace {

struct Run
{
    // Stays -1 unless the program came to a normal end, so a failed start, a crash or a timeout
    // cannot be taken for an exit code of 0, 1 or 2.
    int exitCode = -1;
    QString output;
    QString errors;
};

// Starts the program without a shell, so spaces, backslashes and colons in the arguments arrive as
// they are. Blocks for up to 30 seconds; after a failed start, a timeout or a crash the returned
// Run has empty output and errors.
Run runProgram(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    Run run;
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit)
        return run;
    run.exitCode = process.exitCode();
    run.output = QString::fromUtf8(process.readAllStandardOutput());
    run.errors = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// Creates the parent folders, then replaces what the file held; the chain stops at the first step
// that fails. The permissions are set explicitly so that the umask plays no part: the default is
// rw-r--r--, which publishesAPackage() expects to find in the archive.
bool writeFile(const QString &path, const QByteArray &data,
               QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner
                       | QFile::ReadGroup | QFile::ReadOther)
{
    QFile file(path);
    return QDir().mkpath(QFileInfo(path).path()) && file.open(QIODevice::WriteOnly)
            && file.write(data) == data.size() && file.setPermissions(permissions);
}

// A file that cannot be opened gives the same empty array as an empty file, so a missing file
// shows up as a mismatch only where the expected content is not empty.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QJsonObject readJson(const QString &path)
{
    return QJsonDocument::fromJson(readFile(path)).object();
}

// Has no slash at its end. publishPackage() adds one and publishesAnInstaller() does not, yet both
// expect a single slash before the file name, so both spellings of --base-url are covered.
const QString base = QStringLiteral("https://dl.example.com/setup");

} // namespace

// The publish command, run as a release engineer runs it: the package it
// writes is read back with Info-ZIP's unzip, the manifest with quarv-manifest.
class TestQuarvPublish : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void publishesAPackage();
    void replacesAndOrdersEntries();
    void publishesAnInstaller();
    void refusesWhatTheInstallerWouldRefuse_data();
    void refusesWhatTheInstallerWouldRefuse();
    void wrongCommandLine_data();
    void wrongCommandLine();
    void signsTheManifest();
    void signingKeyThatCannotSign_data();
    void signingKeyThatCannotSign();

private:
    Run publish(const QStringList &arguments)
    {
        return runProgram(QStringLiteral(QUARV_PUBLISH_BINARY), arguments);
    }
    // Passes no --output, so the archive lands beside the manifest. The arguments in more go last;
    // refusesWhatTheInstallerWouldRefuse() uses them for --file-name.
    Run publishPackage(const QString &version, const QString &os,
                       const QStringList &more = QStringList())
    {
        return publish(QStringList { QStringLiteral("package"), m_app, QStringLiteral("--version"),
                                     version, QStringLiteral("--os"), os,
                                     QStringLiteral("--manifest"), m_manifest,
                                     QStringLiteral("--base-url"), base + QLatin1Char('/') }
                       + more);
    }
    QJsonArray productFiles() const
    {
        return readJson(m_manifest).value(QStringLiteral("product_files")).toArray();
    }

    // Held by pointer so that init() can swap in a new folder; replacing or destroying it deletes
    // the old folder with everything below it.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_app;
    // The output folder exists before the program runs because the manifest is written into it. At
    // that point package.json is its only file, which the failure tests rely on.
    QString m_published;
    QString m_manifest;
};

// Qt Test calls this before every test function and every data row, so no row sees what an earlier
// one published. The folder gets one of each kind of entry the archive must carry: an executable,
// a plain file in a subfolder, an empty folder and a link.
void TestQuarvPublish::init()
{
    m_dir.reset(new QTemporaryDir);
    m_app = m_dir->filePath(QStringLiteral("app"));
    m_published = m_dir->filePath(QStringLiteral("published"));
    m_manifest = m_published + QStringLiteral("/package.json");
    const QFile::Permissions executable = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
            | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
    QVERIFY(writeFile(m_app + QStringLiteral("/Quarv.exe"), "program", executable));
    QVERIFY(writeFile(m_app + QStringLiteral("/sub/readme.txt"), "read me"));
    QVERIFY(QDir().mkpath(m_app + QStringLiteral("/sub/empty")));
    // The first argument becomes the link's text and is relative to the link's own folder: from
    // app/sub, ../Quarv.exe is app/Quarv.exe, so the link stays inside the packaged folder.
    QVERIFY(QFile::link(QStringLiteral("../Quarv.exe"), m_app + QStringLiteral("/sub/link.exe")));
    QVERIFY(writeFile(m_manifest, R"({"exe_name": "Quarv.exe", "app_name": "Quarv"})"));
}

void TestQuarvPublish::publishesAPackage()
{
    const Run run = publishPackage(QStringLiteral("1.0.0"), QStringLiteral("windows"));
    QCOMPARE(run.exitCode, 0);
    const QString zip = m_published + QStringLiteral("/quarv-1.0.0-x86.zip");
    QVERIFY(run.output.startsWith(zip));

    // Folders included, in sorted order, with their permissions and the link.
    const Run names = runProgram(QStringLiteral("unzip"), { QStringLiteral("-Z1"), zip });
    QCOMPARE(names.exitCode, 0);
    // -Z1 prints bare names, one per line, and the final newline would leave an empty last part.
    // Folders are entries of their own with a slash at the end; sub/empty/ would otherwise be
    // lost, having no file to imply it.
    QCOMPARE(names.output.split(QLatin1Char('\n'), Qt::SkipEmptyParts),
             QStringList({ QStringLiteral("Quarv.exe"), QStringLiteral("sub/"),
                           QStringLiteral("sub/empty/"), QStringLiteral("sub/link.exe"),
                           QStringLiteral("sub/readme.txt") }));
    const Run listing = runProgram(QStringLiteral("unzip"), { QStringLiteral("-Z"), zip });
    QCOMPARE(listing.exitCode, 0);
    const QStringList lines = listing.output.split(QLatin1Char('\n'));
    // The -Z listing starts an entry with a ten-character mode and ends it with the name. The
    // space before the name keeps a search for readme.txt from matching sub/readme.txt. A name
    // that is not listed gives an empty string, which fails the comparison.
    const auto modeOf = [&lines](const QString &name) {
        for (const QString &line : lines) {
            if (line.endsWith(QLatin1Char(' ') + name))
                return line.left(10);
        }
        return QString();
    };
    QCOMPARE(modeOf(QStringLiteral("Quarv.exe")), QStringLiteral("-rwxr-xr-x"));
    QCOMPARE(modeOf(QStringLiteral("sub/readme.txt")), QStringLiteral("-rw-r--r--"));
    // For the folder and the link only the type letter is compared: mkpath() leaves the folder's
    // bits to the umask, and a link's own bits differ between systems.
    QCOMPARE(modeOf(QStringLiteral("sub/empty/")).left(1), QStringLiteral("d"));
    QCOMPARE(modeOf(QStringLiteral("sub/link.exe")).left(1), QStringLiteral("l"));
    const Run content = runProgram(QStringLiteral("unzip"),
                                   { QStringLiteral("-p"), zip, QStringLiteral("sub/readme.txt") });
    QCOMPARE(content.output, QStringLiteral("read me"));

    // The installer's own extraction gives back the folder.
    const QString unpacked = m_dir->filePath(QStringLiteral("unpacked"));
    QString error;
    QVERIFY2(extractArchive(zip, unpacked, {}, &error), qPrintable(error));
    QCOMPARE(readFile(unpacked + QStringLiteral("/Quarv.exe")), QByteArray("program"));
    QVERIFY(QFileInfo(unpacked + QStringLiteral("/Quarv.exe")).isExecutable());
    QCOMPARE(readFile(unpacked + QStringLiteral("/sub/readme.txt")), QByteArray("read me"));
    QVERIFY(QFileInfo(unpacked + QStringLiteral("/sub/empty")).isDir());
    // symLinkTarget() gives an absolute path even for a relative link, so the expected side has to
    // be absolute too.
    QCOMPARE(QFile::symLinkTarget(unpacked + QStringLiteral("/sub/link.exe")),
             QFileInfo(unpacked + QStringLiteral("/Quarv.exe")).canonicalFilePath());

    const QJsonArray files = productFiles();
    QCOMPARE(files.size(), 1);
    const QJsonObject entry = files.first().toObject();
    QCOMPARE(entry.value(QStringLiteral("os")).toString(), QStringLiteral("windows"));
    QCOMPARE(entry.value(QStringLiteral("version")).toString(), QStringLiteral("1.0.0"));
    QCOMPARE(entry.value(QStringLiteral("url")).toString(),
             base + QStringLiteral("/quarv-1.0.0-x86.zip"));
    QCOMPARE(entry.value(QStringLiteral("checksums"))
                     .toObject()
                     .value(QStringLiteral("sha512"))
                     .toString(),
             QString::fromLatin1(
                     QCryptographicHash::hash(readFile(zip), QCryptographicHash::Sha512).toHex()));

    // The installer reads it as a manifest it can install from.
    const SimMachine sim({ { QStringLiteral("machine.json"),
                             R"({"isWow64Process2":{"nativeMachine":"x86_64"}})" } });
    // sim is not used by name, but it has to stay alive until this program has ended, since the
    // check chooses a package for the machine it describes. That machine is 64-bit, and the
    // "windows" package is good enough for it.
    const Run check = runProgram(QStringLiteral(QUARV_MANIFEST_BINARY),
                                 { QStringLiteral("check"), m_manifest });
    QCOMPARE(check.exitCode, 0);
    QCOMPARE(QJsonDocument::fromJson(check.output.toUtf8())
                     .object()
                     .value(QStringLiteral("appVersion"))
                     .toString(),
             QStringLiteral("1.0.0"));
}

// The os condition identifies an entry: a second publish for "windows" takes the place of the
// first, while "windows64" and "windows*arm64" add entries. Order matters because an earlier entry
// that fits the machine wins over a later one.
void TestQuarvPublish::replacesAndOrdersEntries()
{
    QCOMPARE(publishPackage(QStringLiteral("1.0.0"), QStringLiteral("windows")).exitCode, 0);
    QCOMPARE(publishPackage(QStringLiteral("1.1.0"), QStringLiteral("windows")).exitCode, 0);
    QCOMPARE(productFiles().size(), 1);
    QCOMPARE(productFiles().first().toObject().value(QStringLiteral("url")).toString(),
             base + QStringLiteral("/quarv-1.1.0-x86.zip"));

    // A 64-bit package goes before the 32-bit one, which would otherwise be
    // chosen on x86_64 machines; an ARM64 one anywhere, here at the end.
    QCOMPARE(publishPackage(QStringLiteral("1.1.0"), QStringLiteral("windows64")).exitCode, 0);
    QCOMPARE(publishPackage(QStringLiteral("1.1.0"), QStringLiteral("windows*arm64")).exitCode, 0);
    QStringList conditions;
    for (const QJsonValue &file : productFiles())
        conditions.append(file.toObject().value(QStringLiteral("os")).toString());
    QCOMPARE(conditions, QStringList({ QStringLiteral("windows64"), QStringLiteral("windows"),
                                       QStringLiteral("windows*arm64") }));

    // Replacing keeps the place.
    QCOMPARE(publishPackage(QStringLiteral("1.2.0"), QStringLiteral("windows")).exitCode, 0);
    QCOMPARE(productFiles().size(), 3);
    QCOMPARE(productFiles().at(1).toObject().value(QStringLiteral("version")).toString(),
             QStringLiteral("1.2.0"));
}

// The installer command takes a finished file instead of a folder and copies its bytes unchanged
// under a name with the version, so the expected checksum can be computed from the test's own
// content.
void TestQuarvPublish::publishesAnInstaller()
{
    const QString build = m_dir->filePath(QStringLiteral("quarv-installer.exe"));
    QVERIFY(writeFile(build, "installer build"));
    const Run run = publish({ QStringLiteral("installer"), build, QStringLiteral("--version"),
                              QStringLiteral("1.4.0"), QStringLiteral("--manifest"), m_manifest,
                              QStringLiteral("--base-url"), base });
    QCOMPARE(run.exitCode, 0);
    const QString copy = m_published + QStringLiteral("/quarv-installer-1.4.0.exe");
    QCOMPARE(readFile(copy), QByteArray("installer build"));
    const QJsonObject entry = readJson(m_manifest)
                                      .value(QStringLiteral("installer_files"))
                                      .toArray()
                                      .first()
                                      .toObject();
    QCOMPARE(entry.value(QStringLiteral("url")).toString(),
             base + QStringLiteral("/quarv-installer-1.4.0.exe"));
    QCOMPARE(entry.value(QStringLiteral("checksums"))
                     .toObject()
                     .value(QStringLiteral("sha512"))
                     .toString(),
             QString::fromLatin1(QCryptographicHash::hash("installer build",
                                                          QCryptographicHash::Sha512)
                                         .toHex()));

    // Publishing the package after the installer also shows that a change to product_files leaves
    // installer_files alone: the check below still finds version 1.4.0.
    QCOMPARE(publishPackage(QStringLiteral("1.0.0"), QStringLiteral("windows")).exitCode, 0);
    const SimMachine sim;
    const Run check = runProgram(QStringLiteral(QUARV_MANIFEST_BINARY),
                                 { QStringLiteral("check"), m_manifest });
    QCOMPARE(check.exitCode, 0);
    QCOMPARE(QJsonDocument::fromJson(check.output.toUtf8())
                     .object()
                     .value(QStringLiteral("installerFile"))
                     .toObject()
                     .value(QStringLiteral("version"))
                     .toString(),
             QStringLiteral("1.4.0"));
}

// Each row spoils one thing in an otherwise good call: the version, the condition, the manifest,
// an extra entry or the package's name. The reason is a piece of the expected message, so a
// refusal for another cause does not pass.
void TestQuarvPublish::refusesWhatTheInstallerWouldRefuse_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("os");
    QTest::addColumn<QByteArray>("manifest");
    // Added to the application folder, or with "name:" the package's name.
    QTest::addColumn<QString>("extraEntry");
    QTest::addColumn<QString>("reason");

    const QByteArray named = R"({"exe_name": "Quarv.exe", "app_name": "Quarv"})";
    QTest::newRow("suffix the installer does not read")
            << QStringLiteral("1.2.3-beta") << QStringLiteral("windows") << named << QString()
            << QStringLiteral("is not a version the installer reads");
    QTest::newRow("zero version") << QStringLiteral("0.0.0") << QStringLiteral("windows") << named
                                  << QString() << QStringLiteral("counts as no version");
    QTest::newRow("capital Windows") << QStringLiteral("1.0.0") << QStringLiteral("Windows")
                                     << named << QString() << QStringLiteral("names no Windows");
    QTest::newRow("no condition") << QStringLiteral("1.0.0") << QStringLiteral(" ") << named
                                  << QString() << QStringLiteral("is never chosen");
    QTest::newRow("no program") << QStringLiteral("1.0.0") << QStringLiteral("windows")
                                << QByteArray(R"({"app_name": "Quarv"})") << QString()
                                << QStringLiteral("names no program");
    QTest::newRow("no application name")
            << QStringLiteral("1.0.0") << QStringLiteral("windows")
            << QByteArray(R"({"exe_base_name": "quarv"})") << QString()
            << QStringLiteral("has no \"app_name\"");
    // Publishing for windows64 replaces the second entry where it stands. "windows" still comes
    // first and fits 64-bit machines too, so the new package could not be reached. Without a
    // windows64 entry in the manifest it would have gone in front.
    QTest::newRow("shadowed by an earlier entry")
            << QStringLiteral("1.0.0") << QStringLiteral("windows64")
            << QByteArray(R"({"exe_name": "Quarv.exe", "app_name": "Quarv", "product_files": [
                   {"os": "windows", "url": "https://x/a.zip", "checksums": {"sha512": "00"}},
                   {"os": "windows64", "url": "https://x/b.zip", "checksums": {"sha512": "00"}}]})")
            << QString() << QStringLiteral("would never be chosen");
    // Only the prefix counts here, as the test makes the link with a fixed target. From app/sub,
    // ../../outside lies beside app; it need not exist for the link to be made.
    QTest::newRow("link out of the folder")
            << QStringLiteral("1.0.0") << QStringLiteral("windows") << named
            << QStringLiteral("link:../../outside") << QStringLiteral("leads outside the folder");
    QTest::newRow("backslash in a name")
            << QStringLiteral("1.0.0") << QStringLiteral("windows") << named
            << QStringLiteral("file:sub/a\\b.txt") << QStringLiteral("reads this name differently");
    QTest::newRow("name of dots") << QStringLiteral("1.0.0") << QStringLiteral("windows") << named
                                  << QStringLiteral("file:...")
                                  << QStringLiteral("reads this name differently");
    const auto unholdable = [&](const char *row, const char *extraEntry, const char *reason) {
        QTest::newRow(row) << QStringLiteral("1.0.0") << QStringLiteral("windows") << named
                           << QString::fromUtf8(extraEntry) << QString::fromUtf8(reason);
    };
    // Windows takes Aux for a device in any letter case and even with an extension. The message
    // gives the path first and then the part at fault; in the next row that is the folder com1,
    // not x.txt.
    unholdable("device name", "file:sub/Aux.txt", "sub/Aux.txt: \"Aux.txt\" names a device");
    unholdable("device folder", "file:com1/x.txt", "com1: \"com1\" names a device");
    unholdable("stream", "file:sub/a.txt:b", "names a stream");
    unholdable("trailing dot", "file:sub/readme.", "ends in a dot or space");
    unholdable("forbidden character", "file:sub/what?.txt", "forbids");
    unholdable("control character", "file:sub/a\tb.txt", "control character U+0009");
    // init() has already made sub/readme.txt, so here the two files lie side by side, which an
    // ordinary Windows folder does not allow.
    unholdable("letter case", "file:sub/README.txt",
               "sub/readme.txt: differs from \"sub/README.txt\" only in letter case");
    // These two rows leave the folder alone and go in through --file-name: the archive's own name
    // is held to the same rules as the names inside it.
    unholdable("device as the package's name", "name:CON.zip", "\"CON.zip\" names a device");
    unholdable("stream as the package's name", "name:quarv.zip:x", "names a stream");
}

void TestQuarvPublish::refusesWhatTheInstallerWouldRefuse()
{
    QFETCH(QString, version);
    QFETCH(QString, os);
    QFETCH(QByteArray, manifest);
    QFETCH(QString, extraEntry);
    QFETCH(QString, reason);

    QVERIFY(writeFile(m_manifest, manifest));
    // section() takes everything after the first colon, later colons included: "file:sub/a.txt:b"
    // gives sub/a.txt:b. With an empty extraEntry the path is not used, because none of the
    // prefixes below match.
    const QString extraPath = m_app + QLatin1Char('/') + extraEntry.section(QLatin1Char(':'), 1);
    QStringList more;
    if (extraEntry.startsWith(QLatin1String("link:")))
        QVERIFY(QFile::link(QStringLiteral("../../outside"), m_app + QStringLiteral("/sub/out")));
    else if (extraEntry.startsWith(QLatin1String("file:")))
        QVERIFY(writeFile(extraPath, "x"));
    else if (extraEntry.startsWith(QLatin1String("name:")))
        more = QStringList { QStringLiteral("--file-name"),
                             extraEntry.section(QLatin1Char(':'), 1) };

    const Run run = publishPackage(version, os, more);
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.errors.startsWith(QLatin1String("quarv-publish: refused: "))
                     && run.errors.contains(reason),
             qPrintable(run.errors));
    // Nothing was written.
    QCOMPARE(readFile(m_manifest), manifest);
    // An archive begun before the refusal would show up here as a second file.
    QCOMPARE(QDir(m_published).entryList(QDir::Files), QStringList { QStringLiteral("package.json") });
}

void TestQuarvPublish::wrongCommandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("manifest");
    const QByteArray named = R"({"exe_name": "Quarv.exe", "app_name": "Quarv"})";
    QTest::newRow("no base address") << QStringList { QStringLiteral("--version"),
                                                      QStringLiteral("1.0.0") }
                                     << named;
    QTest::newRow("manifest not an object")
            << QStringList { QStringLiteral("--version"), QStringLiteral("1.0.0"),
                             QStringLiteral("--base-url"), base }
            << QByteArray("[]");
    // "@manifest" stands for the manifest's path: a file where the output
    // folder should be.
    QTest::newRow("output folder is a file")
            << QStringList { QStringLiteral("--version"), QStringLiteral("1.0.0"),
                             QStringLiteral("--base-url"), base, QStringLiteral("--output"),
                             QStringLiteral("@manifest") }
            << named;
}

void TestQuarvPublish::wrongCommandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, manifest);
    QVERIFY(writeFile(m_manifest, manifest));
    // The data function runs before init() has made this row's folder, so the path can only be
    // filled in here. Afterwards --output names package.json, a regular file.
    arguments.replaceInStrings(QStringLiteral("@manifest"), m_manifest);
    const Run run = publish(QStringList { QStringLiteral("package"), m_app,
                                          QStringLiteral("--manifest"), m_manifest }
                            + arguments);
    QCOMPARE(run.exitCode, 2);
    QCOMPARE(readFile(m_manifest), manifest);
}

// keygen makes a key pair; publishing with its secret half signs the
// manifest so that Debian's minisign and quarv-manifest verify it with the
// public half, and a changed manifest fails both.
void TestQuarvPublish::signsTheManifest()
{
    const QString secretKey = m_dir->filePath(QStringLiteral("keys/release.key"));
    QVERIFY(QDir().mkpath(QFileInfo(secretKey).path()));
    const Run keygen = publish({ QStringLiteral("keygen"), secretKey });
    QCOMPARE(keygen.exitCode, 0);
    // Nobody but the owner may read or write the secret key. Qt also reports the current user's
    // rights in the User bits, so these are masked out before comparing.
    QCOMPARE(QFileInfo(secretKey).permissions() & ~(QFile::ReadUser | QFile::WriteUser),
             QFile::ReadOwner | QFile::WriteOwner);
    const QString publicKey = m_dir->filePath(QStringLiteral("keys/release.pub"));
    // keygen prints the public half on stdout and writes the secret half to the given path. Saved
    // unchanged, the output serves both verifiers as a key file.
    QVERIFY(writeFile(publicKey, keygen.output.toUtf8()));
    // A secret key is never overwritten: it may be the only copy.
    const QByteArray key = readFile(secretKey);
    QCOMPARE(publish({ QStringLiteral("keygen"), secretKey }).exitCode, 2);
    QCOMPARE(readFile(secretKey), key);

    QCOMPARE(
            publish({ QStringLiteral("package"), m_app, QStringLiteral("--version"),
                      QStringLiteral("1.0.0"), QStringLiteral("--manifest"), m_manifest,
                      QStringLiteral("--base-url"), base, QStringLiteral("--sign-key"), secretKey })
                    .exitCode,
            0);
    // No signature file is named: minisign looks for the manifest's name with .minisig added, so
    // the signature has to lie beside the manifest. On success it prints the trusted comment, in
    // which the check below finds the signed file's name.
    const Run minisign = runProgram(QStringLiteral("minisign"),
                                    { QStringLiteral("-V"), QStringLiteral("-p"), publicKey,
                                      QStringLiteral("-m"), m_manifest });
    QVERIFY2(minisign.exitCode == 0, qPrintable(minisign.output + minisign.errors));
    QVERIFY2(minisign.output.contains(QLatin1String("\tfile:package.json\thashed")),
             qPrintable(minisign.output));
    // The key may be the path of a public key file or the key itself as text; both forms are used
    // below.
    const auto check = [&](const QString &key) {
        return runProgram(
                QStringLiteral(QUARV_MANIFEST_BINARY),
                { QStringLiteral("check"), m_manifest, QStringLiteral("--public-key"), key });
    };
    const Run verified = check(publicKey);
    QCOMPARE(verified.exitCode, 0);
    QCOMPARE(QJsonDocument::fromJson(verified.output.toUtf8())
                     .object()
                     .value(QStringLiteral("signature"))
                     .toObject()
                     .value(QStringLiteral("verified")),
             QJsonValue(true));

    // The key as text does as well; a manifest changed afterwards fails.
    const QString keyText = keygen.output.trimmed().section(QLatin1Char('\n'), -1);
    // The key is the last line of keygen's output, trimmed first because the final newline would
    // make the last section empty. 6.6.6 leaves the JSON well formed, so the check fails on the
    // signature and not on the syntax. readFile() has finished before writeFile() empties the
    // file.
    QVERIFY(writeFile(m_manifest, readFile(m_manifest).replace("1.0.0", "6.6.6")));
    const Run changed = check(keyText);
    QCOMPARE(changed.exitCode, 1);
    QVERIFY2(changed.output.contains(QLatin1String("does not match")), qPrintable(changed.output));
    QVERIFY(runProgram(QStringLiteral("minisign"),
                       { QStringLiteral("-V"), QStringLiteral("-P"), keyText, QStringLiteral("-m"),
                         m_manifest })
                    .exitCode
            != 0);
}

void TestQuarvPublish::signingKeyThatCannotSign_data()
{
    QTest::addColumn<QByteArray>("keyFile"); // empty: none there
    QTest::addColumn<QString>("reason");

    QTest::newRow("missing") << QByteArray() << QStringLiteral("cannot read");
    // This file can be read and is laid out like a public key, so the row fails on the kind of key
    // and not on opening the file.
    QTest::newRow("a public key") << QByteArray(
            "untrusted comment: minisign public key 1\n"
            "RWQBAgMEBQYHCAkKCwwNDg8QERITFBUWFxgZGhscHR4fICEiIyQlJicoKQ==\n")
                                  << QStringLiteral("not a secret key");
}

// A key that cannot sign stops publishing before anything is written.
void TestQuarvPublish::signingKeyThatCannotSign()
{
    QFETCH(QByteArray, keyFile);
    QFETCH(QString, reason);

    // The key lies outside the app and published folders, so it neither goes into the package nor
    // counts in the listing at the end.
    const QString secretKey = m_dir->filePath(QStringLiteral("release.key"));
    if (!keyFile.isEmpty())
        QVERIFY(writeFile(secretKey, keyFile));
    const QByteArray manifest = readFile(m_manifest);
    const Run run = publish({ QStringLiteral("package"), m_app, QStringLiteral("--version"),
                              QStringLiteral("1.0.0"), QStringLiteral("--manifest"), m_manifest,
                              QStringLiteral("--base-url"), base, QStringLiteral("--sign-key"),
                              secretKey });
    // The code is 2, as for a wrong command line, because the key is an argument that cannot be
    // used and not content that the installer would refuse.
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(run.errors.contains(reason), qPrintable(run.errors));
    QCOMPARE(readFile(m_manifest), manifest);
    QCOMPARE(QDir(m_published).entryList(QDir::Files),
             QStringList { QStringLiteral("package.json") });
}

QTEST_GUILESS_MAIN(TestQuarvPublish)
#include "tst_quarvpublish.moc"
