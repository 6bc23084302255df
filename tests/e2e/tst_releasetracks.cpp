#include "tests/e2e/endtoendfixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QtTest>

#include <memory>

// The two ways a release reaches only some machines, through the real
// installer: a staged rollout, decided by the machine's rollout number that
// the installation keeps, and the beta channel, which an installation made
// from it keeps for its updates.
class TestReleaseTracks : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void stagedReleaseReachesTheNumbersBelowIt_data();
    void stagedReleaseReachesTheNumbersBelowIt();
    void firstInstallationDrawsItsNumber();
    void betaChannelSticks();

private:
    QString machinePath(const QString &relative = QString()) const
    {
        return m_fixture->machinePath(relative);
    }
    QString versionFolder(const QString &version) const
    {
        return machinePath(installRootPath + QLatin1Char('/') + version);
    }
    QJsonObject installedDocument(const QString &version) const
    {
        return QJsonDocument::fromJson(readFile(versionFolder(version)
                                                + QStringLiteral("/package.json")))
                .object();
    }
    // The reports went to the setup service without the number.
    void verifyNumberNotReported() const;

    std::unique_ptr<EndToEndFixture> m_fixture;
};

void TestReleaseTracks::init()
{
    m_fixture.reset(new EndToEndFixture);
    QVERIFY(m_fixture->isValid());
    QVERIFY(m_fixture->startServer({}));
}

void TestReleaseTracks::cleanup()
{
    m_fixture.reset();
}

void TestReleaseTracks::verifyNumberNotReported() const
{
    const QJsonArray reports = m_fixture->reports();
    QVERIFY(!reports.isEmpty());
    for (const QJsonValue &report : reports)
        QVERIFY2(!QJsonDocument(report.toObject()).toJson().contains("rollout"),
                 QJsonDocument(report.toObject()).toJson().constData());
}

void TestReleaseTracks::stagedReleaseReachesTheNumbersBelowIt_data()
{
    QTest::addColumn<QJsonValue>("storedNumber"); // in the installation of 1.0.0
    QTest::addColumn<QString>("updatedTo");
    QTest::addColumn<int>("keptNumber"); // -1: a new one, drawn

    QTest::newRow("number 0") << QJsonValue(0) << QStringLiteral("1.1.0") << 0;
    QTest::newRow("number 29") << QJsonValue(29) << QStringLiteral("1.1.0") << 29;
    QTest::newRow("number 30") << QJsonValue(30) << QStringLiteral("1.0.0") << 30;
    QTest::newRow("number 99") << QJsonValue(99) << QStringLiteral("1.0.0") << 99;
    // A damaged number is never used: the machine draws a new one, which the
    // installation keeps from then on.
    QTest::newRow("damaged") << QJsonValue(QStringLiteral("abc")) << QString() << -1;
    QTest::newRow("out of range") << QJsonValue(100) << QString() << -1;
}

// 1.1.0 goes to 30% of the machines; the others stay with 1.0.0. The number
// is the installation's, kept through the update, and never reported.
void TestReleaseTracks::stagedReleaseReachesTheNumbersBelowIt()
{
    QFETCH(QJsonValue, storedNumber);
    QFETCH(QString, updatedTo);
    QFETCH(int, keptNumber);

    QVERIFY(m_fixture->publish(QStringLiteral("1.0.0")));
    const InstallerRun installed = m_fixture->runInstaller();
    QVERIFY2(installed.ended && installed.shownError().isEmpty(), qPrintable(installed.log));
    QJsonObject document = installedDocument(QStringLiteral("1.0.0"));
    const int drawn = document.value(QStringLiteral("rollout_number")).toInt(-1);
    QVERIFY2(drawn >= 0 && drawn <= 99, qPrintable(installed.log));
    document.insert(QStringLiteral("rollout_number"), storedNumber);
    QVERIFY(writeFile(versionFolder(QStringLiteral("1.0.0")) + QStringLiteral("/package.json"),
                      QJsonDocument(document).toJson()));

    QVERIFY(m_fixture->publishStaged(QStringLiteral("1.1.0"), 30));
    const InstallerRun run = m_fixture->runInstaller({ QStringLiteral("update") });
    QVERIFY2(run.ended && run.shownError().isEmpty(), qPrintable(run.log));

    const QString version = QFileInfo::exists(versionFolder(QStringLiteral("1.1.0")))
            ? QStringLiteral("1.1.0")
            : QStringLiteral("1.0.0");
    const int number = installedDocument(version).value(QStringLiteral("rollout_number")).toInt(-1);
    if (keptNumber >= 0) {
        QCOMPARE(version, updatedTo);
        QCOMPARE(number, keptNumber);
    } else {
        QVERIFY2(run.log.contains(QLatin1String("Ignoring the rollout number of")),
                 qPrintable(run.log));
        QVERIFY(number >= 0 && number <= 99);
        QCOMPARE(version, number < 30 ? QStringLiteral("1.1.0") : QStringLiteral("1.0.0"));
    }
    QCOMPARE(readFile(versionFolder(version) + QStringLiteral("/docs/readme.txt")),
             version.toUtf8());
    // The number stays on the machine: neither the reports nor the log,
    // which a report of a failure carries, hold it.
    verifyNumberNotReported();
    QVERIFY(!run.log.contains(QLatin1String("rollout_number")));
}

// A machine without an installation draws its number at the first run; the
// release it gets agrees with the number its installation keeps.
void TestReleaseTracks::firstInstallationDrawsItsNumber()
{
    QVERIFY(m_fixture->publish(QStringLiteral("1.0.0")));
    QVERIFY(m_fixture->publishStaged(QStringLiteral("1.1.0"), 50));
    const InstallerRun run = m_fixture->runInstaller();
    QVERIFY2(run.ended && run.shownError().isEmpty(), qPrintable(run.log));
    const QString version = QFileInfo::exists(versionFolder(QStringLiteral("1.1.0")))
            ? QStringLiteral("1.1.0")
            : QStringLiteral("1.0.0");
    const int number = installedDocument(version).value(QStringLiteral("rollout_number")).toInt(-1);
    QVERIFY(number >= 0 && number <= 99);
    QCOMPARE(version, number < 50 ? QStringLiteral("1.1.0") : QStringLiteral("1.0.0"));
    verifyNumberNotReported();
}

// Installed by a beta build, the installation updates from the beta
// manifest through its kept copy "installer.exe", whose name says nothing
// of the beta; a stable installation stays on the stable channel.
void TestReleaseTracks::betaChannelSticks()
{
    const QString published = QFileInfo(m_fixture->manifestPath()).path();
    const QString beta = published + QStringLiteral("/package-beta.json");
    // The beta manifest offers 2.0.0, the stable one 1.0.0.
    QVERIFY(m_fixture->publish(QStringLiteral("2.0.0")));
    QVERIFY(QFile::copy(m_fixture->manifestPath(), beta));
    QVERIFY(m_fixture->publish(QStringLiteral("1.0.0")));

    const QString betaBuild = m_fixture->scratchPath(QStringLiteral("quarv-installer-beta.exe"));
    QVERIFY(QFile::copy(QStringLiteral(QUARV_INSTALLER_BINARY), betaBuild));
    QVERIFY(QFile::setPermissions(betaBuild, QFile::ReadOwner | QFile::ExeOwner));
    const InstallerRun installed = m_fixture->runInstaller({}, {}, QString(), betaBuild);
    QVERIFY2(installed.ended && installed.shownError().isEmpty(), qPrintable(installed.log));
    QCOMPARE(installedDocument(QStringLiteral("2.0.0")).value(QStringLiteral("channel")).toString(),
             QStringLiteral("beta"));

    // A new beta; the stable manifest still offers 1.0.0, older than what
    // is installed, which a run on the stable channel would refuse.
    QVERIFY(m_fixture->publish(QStringLiteral("2.1.0")));
    QVERIFY(QFile::remove(beta) && QFile::copy(m_fixture->manifestPath(), beta));
    QVERIFY(m_fixture->publish(QStringLiteral("1.0.0")));
    const QString keptCopy = machinePath(installRootPath + QStringLiteral("/installer.exe"));
    const InstallerRun updated
            = m_fixture->runInstaller({ QStringLiteral("update") }, {}, QString(), keptCopy);
    QVERIFY2(updated.ended && updated.shownError().isEmpty(),
             qPrintable(QString::number(updated.exitCode) + updated.log + updated.shownError()));
    QVERIFY2(updated.log.contains(QLatin1String("/setup/package-beta.json")),
             qPrintable(updated.log));
    QCOMPARE(readFile(versionFolder(QStringLiteral("2.1.0")) + QStringLiteral("/docs/readme.txt")),
             QByteArray("2.1.0"));
    QCOMPARE(installedDocument(QStringLiteral("2.1.0")).value(QStringLiteral("channel")).toString(),
             QStringLiteral("beta"));

    // Removed, the beta is left: the stable installer installs the stable
    // release again, on the stable channel.
    const InstallerRun removed = m_fixture->runUninstallString();
    QVERIFY2(removed.ended, qPrintable(removed.log));
    QVERIFY(!QFileInfo::exists(versionFolder(QStringLiteral("2.1.0"))));
    const InstallerRun stable = m_fixture->runInstaller();
    QVERIFY2(stable.ended && stable.shownError().isEmpty(), qPrintable(stable.log));
    QVERIFY2(!stable.log.contains(QLatin1String("package-beta.json")), qPrintable(stable.log));
    QCOMPARE(installedDocument(QStringLiteral("1.0.0")).value(QStringLiteral("channel")).toString(),
             QStringLiteral("stable"));
}

QTEST_GUILESS_MAIN(TestReleaseTracks)
#include "tst_releasetracks.moc"
