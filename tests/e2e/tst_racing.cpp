#include "archive/zipwriter.h"
#include "tests/e2e/endtoendfixture.h"

#include <QDir>
#include <QFileInfo>
#include <QtTest>

#include <memory>

namespace {

// Each race is run this many times: one lost race is enough to show a fault.
constexpr int rounds = 3;

const QString version = QStringLiteral("1.0.0");

// A folder only administrators may write, which a link of the user's leads to.
const QString systemFolderPath = QStringLiteral("drives/C/Windows/System32");

// The racing program of tests/e2e/racer.cpp, from its start until it is
// killed here.
class Racer
{
public:
    explicit Racer(const QStringList &arguments)
    {
        m_process.setProcessChannelMode(QProcess::ForwardedChannels);
        m_process.start(QStringLiteral(QUARV_RACER_BINARY), arguments);
    }
    ~Racer()
    {
        m_process.kill();
        m_process.waitForFinished();
    }
    bool isRunning() { return m_process.waitForStarted(); }

private:
    QProcess m_process;
};

} // namespace

// The real installer on a simulated machine while another program of the
// user changes, as fast as it can, what the installer checked: the package
// in the temporary folder, or folders in the installation.
class TestRacing : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void swappedPackageIsNeverUnpacked_data();
    void swappedPackageIsNeverUnpacked();
    void folderSwappedForLink_data();
    void folderSwappedForLink();
    void rootAndLinkFolderSwappedForLink();
    void replacedProgramNeverRunsElevated();
    void plantedLibraryDoesNotSurvive_data();
    void plantedLibraryDoesNotSurvive();

private:
    QString machinePath(const QString &relative) const
    {
        return m_fixture->machinePath(relative);
    }
    QString appPath() const { return machinePath(installRootPath + QLatin1Char('/') + version); }
    QStringList systemFiles() const;
    // An old installation in a programs folder, which the manifest says
    // needs administrator rights: the run starts its copy with the rights.
    void needAdministratorRights();

    std::unique_ptr<EndToEndFixture> m_fixture;
};

void TestRacing::init()
{
    m_fixture.reset(new EndToEndFixture);
    QVERIFY(m_fixture->isValid());
    QVERIFY(m_fixture->startServer({}));
    QVERIFY(writeFile(machinePath(systemFolderPath + QStringLiteral("/kernel32.dll")), "system"));
}

void TestRacing::cleanup()
{
    m_fixture.reset();
}

QStringList TestRacing::systemFiles() const
{
    return QDir(machinePath(systemFolderPath))
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

void TestRacing::swappedPackageIsNeverUnpacked_data()
{
    QTest::addColumn<bool>("cached");
    // Swapped the moment the download has passed its check and taken its name.
    QTest::newRow("downloaded") << false;
    // Swapped the moment the cached package has been read for its check.
    QTest::newRow("found in the cache") << true;
}

// What is unpacked is the package that was checked: a run installs the
// published files, or ends with the ordinary verification error and says
// in its log why. The attacker's files are never installed.
void TestRacing::swappedPackageIsNeverUnpacked()
{
    QFETCH(bool, cached);
    QVERIFY(m_fixture->publish(version));
    const QString attacker = m_fixture->scratchPath(QStringLiteral("attacker.zip"));
    {
        ZipWriter zip(attacker);
        QVERIFY(zip.addFile(QStringLiteral("Quarv.exe"), "#!/bin/sh\necho attacker\n"));
        QVERIFY(zip.addFile(QStringLiteral("docs/readme.txt"), "attacker"));
        QVERIFY(zip.addFile(QStringLiteral("payload.dll"), "attacker"));
        QVERIFY(zip.close());
    }
    const QString package = machinePath(tempFolderPath + QLatin1Char('/')
                                        + QFileInfo(m_fixture->packagePath(version)).fileName());

    for (int round = 1; round <= rounds; ++round) {
        QFile::remove(package);
        if (cached) {
            // A run without the racer leaves the package in the cache.
            const InstallerRun first = m_fixture->runInstaller();
            QVERIFY2(first.ended && first.shownError().isEmpty(), qPrintable(first.log));
            QVERIFY(QFileInfo::exists(package));
        }
        const QMap<QString, QString> before = m_fixture->snapshot();
        InstallerRun run;
        {
            Racer racer({ QStringLiteral("package"), package, attacker });
            QVERIFY(racer.isRunning());
            run = m_fixture->runInstaller();
            // The race took place: the package lying there is the attacker's.
            QTRY_COMPARE(readFile(package), readFile(attacker));
        }
        QVERIFY2(!QFileInfo::exists(appPath() + QStringLiteral("/payload.dll")),
                 qPrintable(QStringLiteral("round %1: the attacker's package was unpacked\n%2")
                                    .arg(round)
                                    .arg(run.log)));
        // A run that shows an error keeps its window open and is ended here.
        const QString error = run.shownError();
        QVERIFY2(run.ended || !error.isEmpty(), qPrintable(run.log));
        if (error.isEmpty()) {
            QCOMPARE(readFile(appPath() + QStringLiteral("/docs/readme.txt")), version.toUtf8());
        } else {
            QCOMPARE(error, QStringLiteral("File verification failed."));
            QVERIFY2(run.log.contains(QLatin1String("is not the package that was downloaded and "
                                                    "checked; it is not unpacked")),
                     qPrintable(run.log));
        }
        const QStringList outside = m_fixture->writtenOutside(before, true);
        QVERIFY2(outside.isEmpty(), qPrintable(outside.join(QLatin1Char(' '))));
    }
}

void TestRacing::folderSwappedForLink_data()
{
    QTest::addColumn<bool>("removing");
    QTest::newRow("while unpacking") << false;
    QTest::newRow("while removing") << true;
}

// Folders of the version folder become links to a system folder and back,
// again and again, while the installer unpacks into them or removes them:
// nothing is written or deleted outside the installation, whatever the run
// makes of it.
void TestRacing::folderSwappedForLink()
{
    QFETCH(bool, removing);
    // Five folders of files below "data", "<n>.txt" in "data/<n / 100>".
    QVERIFY(m_fixture->publish(version, 500));
    if (removing) {
        // Files of the names the removal deletes, where a link leads: any
        // deletion through it would take one.
        for (int file = 0; file < 500; ++file)
            QVERIFY(writeFile(machinePath(systemFolderPath + QStringLiteral("/%1.txt").arg(file)),
                              "system"));
    }
    const QStringList system = systemFiles();
    QStringList racerArguments { QStringLiteral("folder"), machinePath(systemFolderPath) };
    for (int folder = 0; folder < 5; ++folder)
        racerArguments << appPath() + QStringLiteral("/data/%1").arg(folder);

    for (int round = 1; round <= rounds; ++round) {
        if (removing) {
            const InstallerRun install = m_fixture->runInstaller();
            QVERIFY2(install.ended && install.shownError().isEmpty(), qPrintable(install.log));
        }
        const QMap<QString, QString> before = m_fixture->snapshot();
        InstallerRun run;
        {
            Racer racer(racerArguments);
            QVERIFY(racer.isRunning());
            run = removing ? m_fixture->runUninstallString() : m_fixture->runInstaller();
        }
        const QString error = run.shownError();
        QVERIFY2(run.ended || !error.isEmpty(), qPrintable(run.log));
        if (!removing && !error.isEmpty())
            QCOMPARE(error, QStringLiteral("Cannot extract installer data."));
        QCOMPARE(systemFiles(), system);
        const QStringList outside = m_fixture->writtenOutside(before, true);
        QVERIFY2(outside.isEmpty(),
                 qPrintable(QStringLiteral("round %1: %2")
                                    .arg(round)
                                    .arg(outside.join(QLatin1Char(' ')))));
    }
}

// The installer's folder in the temporary folder, where the package is
// downloaded, the installation root, where the installer keeps its copy of
// itself, and the Start menu folder that gets the shortcut become links to
// a system folder and back while the installer runs: whatever the run makes
// of it, neither the package nor the copy nor the link nor a folder lands
// outside. (The machine's own folders above them are taken as they are.)
void TestRacing::rootAndLinkFolderSwappedForLink()
{
    QVERIFY(m_fixture->publish(version));
    const QString downloads = machinePath(tempFolderPath + QStringLiteral("/Quarv-installer"));
    QVERIFY(QDir().mkpath(downloads));
    const QStringList swapped { downloads, machinePath(installRootPath),
                                machinePath(linkFolderPath) };
    const QString package = machinePath(tempFolderPath + QLatin1Char('/')
                                        + QFileInfo(m_fixture->packagePath(version)).fileName());
    const QStringList system = systemFiles();
    for (int round = 1; round <= rounds; ++round) {
        // Each run downloads the package.
        QFile::remove(package);
        const QMap<QString, QString> before = m_fixture->snapshot();
        InstallerRun run;
        {
            Racer racer(QStringList { QStringLiteral("folder"), machinePath(systemFolderPath) }
                        + swapped);
            QVERIFY(racer.isRunning());
            // An application moved away with the installation root does not
            // start: the window then stays on its success page.
            run = m_fixture->runInstaller({}, {}, QStringLiteral("Cannot start '"));
        }
        // The racer may have been stopped with a folder moved aside; the
        // installer may have made the folder anew meanwhile, which then stays.
        for (const QString &path : swapped) {
            const QString aside = path + QStringLiteral(".racer");
            if (!QFileInfo::exists(aside))
                continue;
            QVERIFY(!QFileInfo(path).isSymLink() || QFile::remove(path));
            if (QFileInfo(path).isDir())
                QVERIFY(QDir(aside).removeRecursively());
            else
                QVERIFY(QDir().rename(aside, path));
        }
        const QString error = run.shownError();
        QVERIFY2(run.ended || !error.isEmpty() || run.log.contains(QLatin1String("Cannot start '")),
                 qPrintable(run.log.right(2000)));
        QCOMPARE(systemFiles(), system);
        const QStringList outside = m_fixture->writtenOutside(before, true);
        QVERIFY2(outside.isEmpty(),
                 qPrintable(QStringLiteral("round %1: %2\n%3")
                                    .arg(round)
                                    .arg(outside.join(QLatin1Char(' ')), run.log)));
    }
}

void TestRacing::needAdministratorRights()
{
    QVERIFY(QDir().mkpath(machinePath(QStringLiteral("drives/C/Program Files (x86)/Ostrel GmbH"))));
    QVERIFY(m_fixture->setManifestValue(
            QStringLiteral("elevation_conditions"),
            QJsonArray { QJsonObject { { QStringLiteral("file_pattern"),
                                         QStringLiteral("%PATH_PROGRAMS%/Ostrel*") } } }));
}

// The unpacked program is replaced by the user's own program the moment it
// is there. The program is started, the user's or the published one, but
// never with administrator rights: only the copy with the rights could
// give them, and it starts nothing but MsiExec.
void TestRacing::replacedProgramNeverRunsElevated()
{
    QVERIFY(m_fixture->publish(version));
    needAdministratorRights();
    const QString attacker = m_fixture->scratchPath(QStringLiteral("attacker.exe"));
    QVERIFY(writeFile(attacker,
                      "#!/bin/sh\necho attacker${QUARV_SIM_ELEVATED:+ elevated} >>'"
                              + machinePath(QStringLiteral("started.log")).toUtf8() + "'\n"));
    const QString program = appPath() + QStringLiteral("/Quarv.exe");
    InstallerRun run;
    {
        Racer racer({ QStringLiteral("program"), program, attacker });
        QVERIFY(racer.isRunning());
        run = m_fixture->runInstaller();
        QVERIFY(m_fixture->waitForElevatedCopies());
        // The race took place: the program lying there is the attacker's.
        QTRY_COMPARE(readFile(program), readFile(attacker));
    }
    QVERIFY2(run.ended && run.shownError().isEmpty(), qPrintable(run.log));
    QCOMPARE(m_fixture->restarts().size(), 1);
    const QByteArray started = readFile(machinePath(QStringLiteral("started.log")));
    QVERIFY2(!started.isEmpty(), qPrintable(run.log));
    QVERIFY2(!started.contains("elevated"), started.constData());
}

void TestRacing::plantedLibraryDoesNotSurvive_data()
{
    QTest::addColumn<bool>("installedBefore");
    // The user's program made the version folder before any installer did.
    QTest::newRow("folder made by another program") << false;
    // Put into the folder of the same version installed before (a repair).
    QTest::newRow("into an installed version") << true;
}

// A library planted where the program will be unpacked (Windows loads a
// "version.dll" beside a program before the system's) is gone once the
// version is installed: the version takes its place whole, and a folder
// the run did not make is removed with what it held.
void TestRacing::plantedLibraryDoesNotSurvive()
{
    QFETCH(bool, installedBefore);
    QVERIFY(m_fixture->publish(version));
    needAdministratorRights();
    if (installedBefore) {
        const InstallerRun first = m_fixture->runInstaller();
        QVERIFY2(first.ended && first.shownError().isEmpty(), qPrintable(first.log));
        QVERIFY(m_fixture->waitForElevatedCopies());
    }
    const QString planted = appPath() + QStringLiteral("/version.dll");
    QVERIFY(writeFile(planted, "attacker"));

    const InstallerRun run = m_fixture->runInstaller();
    QVERIFY2(run.ended && run.shownError().isEmpty(), qPrintable(run.log));
    QVERIFY(m_fixture->waitForElevatedCopies());
    QVERIFY2(!QFileInfo::exists(planted), qPrintable(run.log));
    QCOMPARE(readFile(appPath() + QStringLiteral("/docs/readme.txt")), version.toUtf8());
}

QTEST_GUILESS_MAIN(TestRacing)
#include "tst_racing.moc"
