#include "archive/zipwriter.h"
#include "tests/support/linkreader.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <memory>

namespace {

const QString installRootPath = QStringLiteral("drives/C/Users/User/AppData/Local/Quarv");
const QString tempFolderPath
        = QStringLiteral("drives/C/Users/User/AppData/Local/Temp/Quarv-installer");
const QString linkFolderPath = QStringLiteral(
        "drives/C/Users/User/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Quarv");

const QByteArray manifestSkeleton = R"({
    "exe_base_name": "Quarv",
    "app_name": "Quarv",
    "auto_start": "%PATH_APP%/%APP_EXE_NAME%",
    "folders": [ { "name": "Quarv", "folder": "%STARTMENU_PROGRAMS%", "uninstall_remove": true } ],
    "shortcuts": [ { "name": "Quarv", "folder": "%STARTMENU_PROGRAMS%/Quarv",
                     "target": "%PATH_APP%/%APP_EXE_NAME%" } ]
})";

bool writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    return QDir().mkpath(QFileInfo(path).path()) && file.open(QIODevice::WriteOnly)
            && file.write(data) == data.size();
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every file and folder below root with its size and modification time, so
// two snapshots show what a run wrote.
QMap<QString, QString> snapshot(const QString &root)
{
    QMap<QString, QString> entries;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        entries.insert(QDir(root).relativeFilePath(info.filePath()),
                       QStringLiteral("%1 %2").arg(info.size()).arg(
                               info.lastModified().toMSecsSinceEpoch()));
    }
    return entries;
}

struct Run
{
    bool ended = false; // on its own, without being stopped
    QString log;
    QString shownError() const
    {
        const QRegularExpressionMatch match
                = QRegularExpression(QStringLiteral("Error shown: (.*) \\(recoverable"))
                          .match(log);
        return match.captured(1);
    }
};

} // namespace

// The real installer executable, headless with -force, against the real
// development server on a fresh simulated machine per test.
class TestEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void installs();
    void updatesOverAnOlderVersion();
    void removesThroughTheUninstallString();
    void faults_data();
    void faults();
    void retriedAfterThreeFailures();
    void resumedByTheNextRun();
    void damagedRegistryIsLeftAlone();

private:
    QString machinePath(const QString &relative = QString()) const
    {
        return m_scratch->filePath(QStringLiteral("machine/") + relative);
    }
    QString manifestPath() const { return m_scratch->filePath(QStringLiteral("published/setup/package.json")); }
    bool startServer(const QStringList &options);
    bool publish(const QString &version);
    QString packagePath(const QString &version) const
    {
        return m_scratch->filePath(QStringLiteral("published/setup/quarv-%1-x86.zip").arg(version));
    }
    void setPackage(const QString &version, const QByteArray &data, bool fixDigest);
    Run runInstaller(const QString &program, const QStringList &arguments,
                     const QMap<QString, QString> &environment = {});
    QJsonArray reports() const;
    QJsonObject uninstallEntry() const;

    std::unique_ptr<QTemporaryDir> m_scratch;
    std::unique_ptr<QProcess> m_server;
    QMap<QString, QString> m_settings;
};

void TestEndToEnd::init()
{
    m_scratch.reset(new QTemporaryDir);
    QVERIFY(m_scratch->isValid());
    QVERIFY(QDir().mkpath(machinePath()));
    QVERIFY(writeFile(manifestPath(), manifestSkeleton));
}

void TestEndToEnd::cleanup()
{
    if (m_server) {
        m_server->terminate(); // lets it remove its authority's folder
        if (!m_server->waitForFinished(10000))
            m_server->kill();
        m_server.reset();
    }
    m_settings.clear();
    m_scratch.reset();
}

bool TestEndToEnd::startServer(const QStringList &options)
{
    m_server.reset(new QProcess);
    m_server->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_server->start(QStringLiteral(QUARV_DEVSERVER_BINARY),
                    options
                            + QStringList { QStringLiteral("--reports"),
                                            m_scratch->filePath(QStringLiteral("reports.jsonl")),
                                            m_scratch->filePath(QStringLiteral("published")) });
    const QRegularExpression exportLine(QStringLiteral("^export (\\w+)='([^']*)'$"));
    for (;;) {
        if (!m_server->canReadLine() && !m_server->waitForReadyRead(30000))
            return false;
        const QString line = QString::fromUtf8(m_server->readLine()).trimmed();
        if (line.startsWith(QLatin1Char('#')))
            break;
        const QRegularExpressionMatch match = exportLine.match(line);
        if (match.hasMatch())
            m_settings.insert(match.captured(1), match.captured(2));
    }
    return m_settings.size() == 3;
}

// The sample application "Quarv.exe" notes each start in the machine folder.
bool TestEndToEnd::publish(const QString &version)
{
    const QString folder = m_scratch->filePath(QStringLiteral("application-") + version);
    const QByteArray program = "#!/bin/sh\necho " + version.toUtf8() + " >>'"
            + machinePath(QStringLiteral("started.log")).toUtf8() + "'\n";
    if (!writeFile(folder + QStringLiteral("/Quarv.exe"), program)
        || !QFile::setPermissions(folder + QStringLiteral("/Quarv.exe"),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)
        || !writeFile(folder + QStringLiteral("/docs/readme.txt"), version.toUtf8()))
        return false;
    QProcess publisher;
    publisher.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    publisher.start(QStringLiteral(QUARV_PUBLISH_BINARY),
                    { QStringLiteral("package"), folder, QStringLiteral("--version"), version,
                      QStringLiteral("--manifest"), manifestPath(), QStringLiteral("--base-url"),
                      m_settings.value(QStringLiteral("QUARV_DOWNLOAD_SERVER"))
                              + QStringLiteral("/setup") });
    return publisher.waitForFinished(30000) && publisher.exitCode() == 0;
}

// Replaces a published package; the manifest's digest follows it or not.
void TestEndToEnd::setPackage(const QString &version, const QByteArray &data, bool fixDigest)
{
    QVERIFY(writeFile(packagePath(version), data));
    QJsonObject manifest = QJsonDocument::fromJson(readFile(manifestPath())).object();
    QJsonArray files = manifest.value(QStringLiteral("product_files")).toArray();
    QJsonObject entry = files.at(0).toObject();
    const QByteArray digest = QCryptographicHash::hash(data, QCryptographicHash::Sha512).toHex();
    QByteArray wrong = digest;
    wrong[0] = wrong[0] == '0' ? '1' : '0';
    entry.insert(QStringLiteral("checksums"),
                 QJsonObject { { QStringLiteral("sha512"),
                                 QString::fromLatin1(fixDigest ? digest : wrong) } });
    files.replace(0, entry);
    manifest.insert(QStringLiteral("product_files"), files);
    QVERIFY(writeFile(manifestPath(), QJsonDocument(manifest).toJson()));
}

// Runs the installer until it ends, or until it shows an error (its window
// then stays open and is closed here).
Run TestEndToEnd::runInstaller(const QString &program, const QStringList &arguments,
                               const QMap<QString, QString> &environment)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QUARV_SIM_DIR"), machinePath());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("QUARV_LOG"), QStringLiteral("stderr"));
    env.insert(QStringLiteral("HOME"), m_scratch->filePath(QStringLiteral("home")));
    for (auto it = m_settings.cbegin(); it != m_settings.cend(); ++it)
        env.insert(it.key(), it.value());
    for (auto it = environment.cbegin(); it != environment.cend(); ++it)
        env.insert(it.key(), it.value());

    QProcess installer;
    installer.setProcessEnvironment(env);
    installer.setProcessChannelMode(QProcess::SeparateChannels);
    installer.start(program, arguments + QStringList { QStringLiteral("-force") });
    Run run;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 60000) {
        if (installer.waitForFinished(100)) {
            run.ended = true;
            break;
        }
        run.log += QString::fromUtf8(installer.readAllStandardError());
        // Another half second shows whether anything goes on after it.
        if (run.log.contains(QLatin1String("Error shown: ")) && !installer.waitForFinished(500))
            break;
    }
    if (!run.ended) {
        installer.kill();
        installer.waitForFinished();
    }
    run.log += QString::fromUtf8(installer.readAllStandardError());
    return run;
}

QJsonArray TestEndToEnd::reports() const
{
    QJsonArray result;
    const QList<QByteArray> lines
            = readFile(m_scratch->filePath(QStringLiteral("reports.jsonl"))).split('\n');
    for (const QByteArray &line : lines) {
        if (!line.trimmed().isEmpty())
            result.append(QJsonDocument::fromJson(line).object());
    }
    return result;
}

// The machine's uninstall entry for Quarv as quarv-sim sees it; empty when
// there is none.
QJsonObject TestEndToEnd::uninstallEntry() const
{
    QProcess sim;
    sim.start(QStringLiteral(QUARV_SIM_BINARY),
              { QStringLiteral("--machine"), machinePath(), QStringLiteral("info"),
                QStringLiteral("--json") });
    if (!sim.waitForFinished(30000) || sim.exitCode() != 0)
        return {};
    const QJsonArray software = QJsonDocument::fromJson(sim.readAllStandardOutput())
                                        .object()
                                        .value(QStringLiteral("installedSoftware"))
                                        .toArray();
    for (const QJsonValue &program : software) {
        if (program.toObject().value(QStringLiteral("name")).toString() == QLatin1String("Quarv"))
            return program.toObject();
    }
    return {};
}

void TestEndToEnd::installs()
{
    QVERIFY(startServer({}));
    QVERIFY(publish(QStringLiteral("1.0.0")));

    const Run run = runInstaller(QStringLiteral(QUARV_INSTALLER_BINARY), {});
    QVERIFY2(run.ended, qPrintable(run.log));
    QVERIFY2(run.log.contains(QLatin1String("Installer started")), "another installer ran");
    QVERIFY2(run.shownError().isEmpty(), qPrintable(run.log));

    const QString appPath = machinePath(installRootPath + QStringLiteral("/1.0.0"));
    QCOMPARE(readFile(appPath + QStringLiteral("/docs/readme.txt")), QByteArray("1.0.0"));
    QVERIFY(QFileInfo(appPath + QStringLiteral("/Quarv.exe")).isExecutable());
    QVERIFY(QFileInfo(machinePath(installRootPath + QStringLiteral("/installer.exe"))).isExecutable());
    const QJsonObject installed
            = QJsonDocument::fromJson(readFile(appPath + QStringLiteral("/package.json"))).object();
    QCOMPARE(installed.value(QStringLiteral("app_version")).toString(), QStringLiteral("1.0.0"));

    const QJsonObject entry = uninstallEntry();
    QCOMPARE(entry.value(QStringLiteral("version")).toString(), QStringLiteral("1.0.0"));
    QCOMPARE(entry.value(QStringLiteral("uninstallString")).toString(),
             QLatin1Char('"') + machinePath(installRootPath + QStringLiteral("/installer.exe"))
                     + QStringLiteral("\" -uninstall"));

    const QMap<QString, QString> link
            = readLink(machinePath(linkFolderPath + QStringLiteral("/Quarv.lnk")));
    QCOMPARE(link.value(QStringLiteral("Local path")), appPath + QStringLiteral("/Quarv.exe"));

    // The application was started, and the setup service heard of it all.
    QTRY_COMPARE(readFile(machinePath(QStringLiteral("started.log"))), QByteArray("1.0.0\n"));
    QStringList actions;
    for (const QJsonValue &report : reports())
        actions << report.toObject().value(QStringLiteral("action")).toString();
    QCOMPARE(actions, QStringList({ QStringLiteral("opened"), QStringLiteral("started"),
                                    QStringLiteral("installed") }));
}

void TestEndToEnd::updatesOverAnOlderVersion()
{
    QVERIFY(startServer({}));
    QVERIFY(publish(QStringLiteral("1.0.0")));
    QVERIFY(runInstaller(QStringLiteral(QUARV_INSTALLER_BINARY), {}).ended);
    QVERIFY(publish(QStringLiteral("1.1.0")));

    const Run run = runInstaller(QStringLiteral(QUARV_INSTALLER_BINARY), { QStringLiteral("update") });
    QVERIFY2(run.ended, qPrintable(run.log));

    const QString root = machinePath(installRootPath);
    QVERIFY(!QFileInfo::exists(root + QStringLiteral("/1.0.0")));
    QCOMPARE(readFile(root + QStringLiteral("/1.1.0/docs/readme.txt")), QByteArray("1.1.0"));
    QCOMPARE(uninstallEntry().value(QStringLiteral("version")).toString(), QStringLiteral("1.1.0"));
    const QMap<QString, QString> link
            = readLink(machinePath(linkFolderPath + QStringLiteral("/Quarv.lnk")));
    QCOMPARE(link.value(QStringLiteral("Local path")), root + QStringLiteral("/1.1.0/Quarv.exe"));
    QCOMPARE(reports().last().toObject().value(QStringLiteral("mode")).toString(),
             QStringLiteral("update"));
}

void TestEndToEnd::removesThroughTheUninstallString()
{
    QVERIFY(startServer({}));
    QVERIFY(publish(QStringLiteral("1.0.0")));
    QVERIFY(runInstaller(QStringLiteral(QUARV_INSTALLER_BINARY), {}).ended);

    // "PROGRAM" ARGUMENTS, as Windows would start it.
    const QRegularExpressionMatch command
            = QRegularExpression(QStringLiteral("^\"([^\"]+)\"\\s*(.*)$"))
                      .match(uninstallEntry().value(QStringLiteral("uninstallString")).toString());
    QVERIFY(command.hasMatch());
    const Run run = runInstaller(command.captured(1),
                                 command.captured(2).split(QLatin1Char(' '), Qt::SkipEmptyParts));
    QVERIFY2(run.ended, qPrintable(run.log));

    QVERIFY(!QFileInfo::exists(machinePath(installRootPath + QStringLiteral("/1.0.0"))));
    QVERIFY(uninstallEntry().isEmpty());
    QVERIFY(!QFileInfo::exists(machinePath(linkFolderPath)));
    QCOMPARE(reports().last().toObject().value(QStringLiteral("action")).toString(),
             QStringLiteral("removed"));
}

enum Preparation { Published, WrongDigest, CorruptZip, EscapingZip, NoServer, NotJson, HostileName,
                   TempFolderIsFile };
Q_DECLARE_METATYPE(Preparation)

void TestEndToEnd::faults_data()
{
    QTest::addColumn<QStringList>("serverOptions");
    QTest::addColumn<Preparation>("preparation");
    QTest::addColumn<QString>("error");

    const QString package = QStringLiteral("/setup/quarv-1.0.0-x86.zip");
    const QString download = QStringLiteral("Cannot download installation files.<br/>HTTP status %1.");
    QTest::newRow("refused connection") << QStringList() << NoServer << download.arg(0);
    QTest::newRow("404 three times") << QStringList { QStringLiteral("--status"), QStringLiteral("404:3:") + package }
                                     << Published << download.arg(404);
    QTest::newRow("500") << QStringList { QStringLiteral("--status"), QStringLiteral("500:*:") + package }
                         << Published << download.arg(500);
    QTest::newRow("301") << QStringList { QStringLiteral("--status"), QStringLiteral("301:*:") + package }
                         << Published << download.arg(301);
    QTest::newRow("204") << QStringList { QStringLiteral("--status"), QStringLiteral("204:*:") + package }
                         << Published << download.arg(204);
    QTest::newRow("truncated body") << QStringList { QStringLiteral("--truncate"), QStringLiteral("100:*:") + package }
                                    << Published << QStringLiteral("File verification failed.");
    QTest::newRow("stall mid-transfer") << QStringList { QStringLiteral("--stall"), QStringLiteral("100:*:") + package }
                                        << Published << download.arg(0);
    QTest::newRow("wrong digest") << QStringList() << WrongDigest
                                  << QStringLiteral("File verification failed.");
    QTest::newRow("corrupt zip") << QStringList() << CorruptZip
                                 << QStringLiteral("Cannot extract installer data.");
    QTest::newRow("zip escaping its folder") << QStringList() << EscapingZip
                                             << QStringLiteral("Cannot extract installer data.");
    QTest::newRow("manifest not json") << QStringList() << NotJson
                                       << QStringLiteral("No install information was found.");
    QTest::newRow("manifest naming a file outside the temporary folder")
            << QStringList() << HostileName << QStringLiteral("No install information was found.");
    QTest::newRow("temporary folder is a file") << QStringList() << TempFolderIsFile
                                                << QStringLiteral("Cannot write to disk.");
}

// Each fault ends in its error text, never in "installed", and leaves nothing
// outside the installation root, the temporary folder and the link folder.
void TestEndToEnd::faults()
{
    QFETCH(QStringList, serverOptions);
    QFETCH(Preparation, preparation);
    QFETCH(QString, error);

    QVERIFY(startServer(serverOptions));
    QVERIFY(publish(QStringLiteral("1.0.0")));
    QMap<QString, QString> environment { { QStringLiteral("QUARV_STALL_TIMEOUT_MS"),
                                           QStringLiteral("500") } };
    switch (preparation) {
    case Published:
        break;
    case WrongDigest:
        setPackage(QStringLiteral("1.0.0"), readFile(packagePath(QStringLiteral("1.0.0"))), false);
        break;
    case CorruptZip: {
        QByteArray data = readFile(packagePath(QStringLiteral("1.0.0")));
        for (int i = data.size() / 3; i < data.size(); i += 7)
            data[i] = char(data[i] ^ 0x5a);
        setPackage(QStringLiteral("1.0.0"), data, true);
        break;
    }
    case EscapingZip: {
        const QString path = m_scratch->filePath(QStringLiteral("escaping.zip"));
        {
            ZipWriter zip(path);
            QVERIFY(zip.addFile(QStringLiteral("Quarv.exe"), QByteArray("#!/bin/sh\n")));
            QVERIFY(zip.addFile(QStringLiteral("../../escaped.txt"), QByteArray("out")));
            QVERIFY(zip.close());
        }
        setPackage(QStringLiteral("1.0.0"), readFile(path), true);
        break;
    }
    case NoServer: {
        // A port that was just in use and is closed now refuses connections.
        const QString origin = m_settings.value(QStringLiteral("QUARV_DOWNLOAD_SERVER"));
        m_server->terminate();
        QVERIFY(m_server->waitForFinished(10000));
        m_server.reset();
        environment.insert(QStringLiteral("QUARV_DOWNLOAD_SERVER"), origin);
        break;
    }
    case NotJson:
        QVERIFY(writeFile(manifestPath(), "<html>not found</html>"));
        break;
    case HostileName: {
        QByteArray manifest = readFile(manifestPath());
        manifest.replace("quarv-1.0.0-x86.zip", "..%5C..%5Cescaped.zip");
        QVERIFY(writeFile(manifestPath(), manifest));
        break;
    }
    case TempFolderIsFile:
        QVERIFY(writeFile(machinePath(tempFolderPath), "in the way"));
        break;
    }

    const QMap<QString, QString> before = snapshot(machinePath());
    const Run run = runInstaller(QStringLiteral(QUARV_INSTALLER_BINARY), {}, environment);
    QVERIFY2(run.log.contains(QLatin1String("Installer started")), "another installer ran");
    QCOMPARE(run.shownError(), error);
    // At most the start-up request, its two retries and one more for the install.
    QVERIFY2(run.log.count(QRegularExpression(QStringLiteral("GET \\S+/setup/package.json\n"))) <= 4,
             qPrintable(run.log));
    QVERIFY(!run.log.contains(QLatin1String("Creating uninstall entry")));
    for (const QJsonValue &report : reports())
        QVERIFY(report.toObject().value(QStringLiteral("action")).toString() != QLatin1String("installed"));
    QVERIFY(!QFileInfo::exists(machinePath(installRootPath + QStringLiteral("/1.0.0"))));

    const QMap<QString, QString> after = snapshot(machinePath());
    // The simulated Windows makes its programs folders when first asked for,
    // as they exist on every real machine.
    const QStringList allowed { installRootPath, tempFolderPath, linkFolderPath,
                                QStringLiteral("drives/C/Program Files"),
                                QStringLiteral("drives/C/Program Files (x86)") };
    for (auto entry = after.cbegin(); entry != after.cend(); ++entry) {
        if (before.value(entry.key()) == entry.value())
            continue;
        const QString &path = entry.key();
        const bool inside = std::any_of(allowed.cbegin(), allowed.cend(), [&](const QString &folder) {
            // A folder on the way to an allowed one may be created too.
            return path == folder || path.startsWith(folder + QLatin1Char('/'))
                    || (QFileInfo(machinePath(path)).isDir()
                        && folder.startsWith(path + QLatin1Char('/')));
        });
        QVERIFY2(inside, qPrintable(QStringLiteral("written outside: ") + path));
    }
}

// A failure is not the end: the next start downloads and installs.
void TestEndToEnd::retriedAfterThreeFailures()
{
    const QString package = QStringLiteral("/setup/quarv-1.0.0-x86.zip");
    QVERIFY(startServer({ QStringLiteral("--status"), QStringLiteral("404:3:") + package }));
    QVERIFY(publish(QStringLiteral("1.0.0")));
    QCOMPARE(runInstaller(QStringLiteral(QUARV_INSTALLER_BINARY), {}).shownError(),
             QStringLiteral("Cannot download installation files.<br/>HTTP status 404."));

    const Run again = runInstaller(QStringLiteral(QUARV_INSTALLER_BINARY), {});
    QVERIFY2(again.ended, qPrintable(again.log));
    QCOMPARE(uninstallEntry().value(QStringLiteral("version")).toString(), QStringLiteral("1.0.0"));
}

// A download cut off in every attempt of a run keeps its bytes; the next run
// asks the development server only for the rest and installs.
void TestEndToEnd::resumedByTheNextRun()
{
    const QString package = QStringLiteral("/setup/quarv-1.0.0-x86.zip");
    QVERIFY(startServer({ QStringLiteral("--drop"), QStringLiteral("40:3:") + package }));
    QVERIFY(publish(QStringLiteral("1.0.0")));
    QVERIFY(readFile(packagePath(QStringLiteral("1.0.0"))).size() > 120);
    const Run cut = runInstaller(QStringLiteral(QUARV_INSTALLER_BINARY), {});
    QVERIFY2(!cut.shownError().isEmpty(), qPrintable(cut.log));
    QVERIFY2(cut.log.contains(QRegularExpression(
                     QStringLiteral("Keeping 120 bytes of '[^']*/quarv-1.0.0-x86.zip.part'"))),
             qPrintable(cut.log));

    const Run again = runInstaller(QStringLiteral(QUARV_INSTALLER_BINARY), {});
    QVERIFY2(again.ended, qPrintable(again.log));
    QVERIFY2(again.log.contains(QRegularExpression(QStringLiteral(
                     "Resuming download of '[^']*/quarv-1.0.0-x86.zip' at 120 bytes"))),
             qPrintable(again.log));
    QCOMPARE(uninstallEntry().value(QStringLiteral("version")).toString(), QStringLiteral("1.0.0"));
}

// A registry file that does not parse is never rewritten; the installation
// goes on without its uninstall entry and says why in the log.
void TestEndToEnd::damagedRegistryIsLeftAlone()
{
    const QByteArray damaged = "Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\Software\n\"x\"=oops\n";
    QVERIFY(writeFile(machinePath(QStringLiteral("registry.reg")), damaged));
    QVERIFY(startServer({}));
    QVERIFY(publish(QStringLiteral("1.0.0")));

    const Run run = runInstaller(QStringLiteral(QUARV_INSTALLER_BINARY), {});
    QVERIFY2(run.log.contains(QLatin1String("Installer started")), "another installer ran");
    QCOMPARE(readFile(machinePath(QStringLiteral("registry.reg"))), damaged);
    QVERIFY2(run.log.contains(QLatin1String("error 1015")), qPrintable(run.log));
    QVERIFY(uninstallEntry().isEmpty());
    // Not installed: nothing could remove the files again.
    QCOMPARE(run.shownError(), QStringLiteral("Cannot write to disk."));
    for (const QJsonValue &report : reports())
        QVERIFY(report.toObject().value(QStringLiteral("action")).toString() != QLatin1String("installed"));
    QVERIFY(!QFileInfo::exists(machinePath(installRootPath + QStringLiteral("/1.0.0"))));
}

QTEST_GUILESS_MAIN(TestEndToEnd)
#include "tst_endtoend.moc"
