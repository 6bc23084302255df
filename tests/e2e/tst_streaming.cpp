#include "tests/e2e/endtoendfixture.h"
#include "tests/support/archiveparts.h"
#include "tests/support/testtime.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QtTest>

#include <memory>

namespace {

const QString packageUrlPath = QStringLiteral("/setup/quarv-1.0.0-x86.zip");
// Enough files that the package takes a while on a slow line.
constexpr int extraFiles = 300;

} // namespace

// The package unpacked while it downloads, through the real installer and
// the development server: files reach the staging folder before the last
// byte has come, the version folder only after the digest matched, and
// every way it can go wrong ends with nothing installed.
class TestStreaming : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void unpacksWhileItArrives();
    void failuresLeaveNothing_data();
    void failuresLeaveNothing();
    void resumedInTheMiddleOfAnEntry();
    void killedWhileStreamingAndStartedAgain();

private:
    QString machinePath(const QString &relative) const { return m_fixture->machinePath(relative); }
    QString versionPath() const { return machinePath(installRootPath + QStringLiteral("/1.0.0")); }
    QString stagingPath() const
    {
        return machinePath(installRootPath + QStringLiteral("/.staging-1.0.0"));
    }
    QString partialPath() const
    {
        return machinePath(tempFolderPath + QStringLiteral("/quarv-1.0.0-x86.zip.part"));
    }
    bool stagingHoldsFiles() const
    {
        return !QDir(stagingPath() + QStringLiteral("/.unpacking")).isEmpty(QDir::Files);
    }
    void verifyInstalled();

    std::unique_ptr<EndToEndFixture> m_fixture;
};

void TestStreaming::init()
{
    m_fixture.reset(new EndToEndFixture);
    QVERIFY(m_fixture->isValid());
}

void TestStreaming::cleanup()
{
    m_fixture.reset();
}

void TestStreaming::verifyInstalled()
{
    QCOMPARE(readFile(versionPath() + QStringLiteral("/docs/readme.txt")), QByteArray("1.0.0"));
    for (int i = 0; i < extraFiles; ++i) {
        QCOMPARE(readFile(versionPath() + QStringLiteral("/data/%1/%2.txt").arg(i / 100).arg(i)),
                 QByteArray::number(i).repeated(100));
    }
    QCOMPARE(m_fixture->uninstallEntry().value(QStringLiteral("version")).toString(),
             QStringLiteral("1.0.0"));
    QVERIFY(!QFileInfo::exists(stagingPath()));
}

// On a slow line the staging folder fills while the package still comes;
// the version folder appears once the whole package matched its digest.
void TestStreaming::unpacksWhileItArrives()
{
    QVERIFY(m_fixture->startServer(
            { QStringLiteral("--rate"), QStringLiteral("10000:*:") + packageUrlPath }));
    QVERIFY(m_fixture->publish(QStringLiteral("1.0.0"), extraFiles));
    const qint64 packageSize = QFileInfo(m_fixture->packagePath(QStringLiteral("1.0.0"))).size();

    const auto installer = m_fixture->startInstaller({ QStringLiteral("-force") });
    QVERIFY2(QTest::qWaitFor([this] { return stagingHoldsFiles(); }, testTime(30000)),
             qPrintable(installer->log()));
    const qint64 arrived = QFileInfo(partialPath()).size();
    QVERIFY2(QFileInfo::exists(partialPath()) && arrived < packageSize,
             qPrintable(QStringLiteral("%1 of %2 bytes").arg(arrived).arg(packageSize)));
    QVERIFY(!QFileInfo::exists(versionPath()));

    QVERIFY(QTest::qWaitFor(
            [&] { return QFileInfo::exists(versionPath()) || !installer->isRunning(); },
            testTime(60000)));
    const QString logWhenInPlace = installer->log();
    const QRegularExpression digestMatched(
            QStringLiteral("SHA512: Expected ([0-9a-f]{128}) - File \\1"));
    QVERIFY2(logWhenInPlace.contains(digestMatched), qPrintable(logWhenInPlace));

    const InstallerRun run = installer->finish();
    QVERIFY2(run.ended && run.shownError().isEmpty(), qPrintable(run.log));
    QVERIFY2(run.log.contains(QLatin1String("Putting the files unpacked in")), qPrintable(run.log));
    verifyInstalled();
}

enum class Damage {
    Digest,
    DirectoryName,
    DirectorySize,
    MissingFromDirectory,
    ExtraEntry,
    DescriptorCrc
};
Q_DECLARE_METATYPE(Damage)

void TestStreaming::failuresLeaveNothing_data()
{
    QTest::addColumn<Damage>("damage");
    QTest::addColumn<QString>("error");

    const QString verification = QStringLiteral("File verification failed.");
    const QString extraction = QStringLiteral("Cannot extract installer data.");
    QTest::newRow("digest mismatch found at the end") << Damage::Digest << verification;
    QTest::newRow("directory names an entry otherwise") << Damage::DirectoryName << extraction;
    QTest::newRow("directory gives another size") << Damage::DirectorySize << extraction;
    QTest::newRow("entry missing from the directory") << Damage::MissingFromDirectory << extraction;
    QTest::newRow("extra entry") << Damage::ExtraEntry << extraction;
    QTest::newRow("data descriptor with a wrong CRC-32") << Damage::DescriptorCrc << extraction;
}

// Each ends in its error with nothing installed and the staging folder gone.
void TestStreaming::failuresLeaveNothing()
{
    QFETCH(Damage, damage);
    QFETCH(QString, error);

    QVERIFY(m_fixture->startServer({}));
    QVERIFY(m_fixture->publish(QStringLiteral("1.0.0"), 20));
    if (damage == Damage::Digest) {
        QVERIFY(m_fixture->breakDigest(QStringLiteral("1.0.0")));
    } else {
        const QString path = m_fixture->packagePath(QStringLiteral("1.0.0"));
        ArchiveParts parts;
        QVERIFY(ArchiveParts::read(path, &parts));
        QVERIFY(parts.locals.size() > 3);
        QByteArray &second = parts.centrals[1].header;
        switch (damage) {
        case Damage::Digest:
            break;
        case Damage::DirectoryName:
            second[46] = char(second.at(46) ^ 0x20);
            break;
        case Damage::DirectorySize:
            set32(second, 24, get32(second, 24) + 1);
            break;
        case Damage::MissingFromDirectory:
            parts.centrals.removeAt(1);
            break;
        case Damage::ExtraEntry:
            parts.locals.insert(2, parts.locals.at(1));
            for (ArchiveParts::Central &central : parts.centrals)
                central.local += central.local >= 2 ? 1 : 0;
            break;
        case Damage::DescriptorCrc: {
            // A deflated entry: stored data with a descriptor is unpacked
            // from the file.
            int deflated = 0;
            while (get16(parts.centrals.at(deflated).header, 10) != 8)
                ++deflated;
            parts.addDataDescriptor(deflated, true, false);
            set32(parts.locals[deflated], parts.locals.at(deflated).size() - 12, 12345);
            break;
        }
        }
        QVERIFY(parts.write(path));
        QVERIFY(m_fixture->setPackage(QStringLiteral("1.0.0"), readFile(path), true));
    }

    const InstallerRun run = m_fixture->runInstaller();
    QCOMPARE(run.shownError(), error);
    QVERIFY(!run.log.contains(QLatin1String("Creating uninstall entry")));
    QVERIFY(!QFileInfo::exists(versionPath()));
    QVERIFY2(!QFileInfo::exists(stagingPath()), qPrintable(run.log));
    QVERIFY(m_fixture->uninstallEntry().isEmpty());
}

// A transfer cut in the middle of an entry's data resumes there: the
// unpacking reads the kept bytes again to come to the same place.
void TestStreaming::resumedInTheMiddleOfAnEntry()
{
    QVERIFY(m_fixture->startServer({}));
    QVERIFY(m_fixture->publish(QStringLiteral("1.0.0"), extraFiles));
    ArchiveParts parts;
    QVERIFY(ArchiveParts::read(m_fixture->packagePath(QStringLiteral("1.0.0")), &parts));
    qint64 cut = 0;
    for (int i = 0; i < parts.locals.size() / 2; ++i)
        cut += parts.locals.at(i).size();
    const QByteArray &middle = parts.locals.at(parts.locals.size() / 2);
    cut += 30 + get16(middle, 26) + get16(middle, 28) + 3; // into its data
    // Published again for the server that cuts there, at its own address:
    // the same files make a package of the same layout.
    QVERIFY(m_fixture->stopServer());
    QVERIFY(m_fixture->startServer(
            { QStringLiteral("--drop"), QStringLiteral("%1:1:").arg(cut) + packageUrlPath }));
    QVERIFY(m_fixture->publish(QStringLiteral("1.0.0"), extraFiles));
    ArchiveParts again;
    QVERIFY(ArchiveParts::read(m_fixture->packagePath(QStringLiteral("1.0.0")), &again));
    QCOMPARE(again.locals.at(parts.locals.size() / 2).size(), middle.size());

    const InstallerRun run = m_fixture->runInstaller();
    QVERIFY2(run.ended && run.shownError().isEmpty(), qPrintable(run.log));
    QVERIFY2(run.log.contains(QStringLiteral("Resuming download of '%1' at %2 bytes")
                                      .arg(machinePath(tempFolderPath
                                                       + QStringLiteral("/quarv-1.0.0-x86.zip")))
                                      .arg(cut)),
             qPrintable(run.log));
    verifyInstalled();
}

// Killed while files were being unpacked as they came, the installer run
// again resumes the download and ends correctly installed.
void TestStreaming::killedWhileStreamingAndStartedAgain()
{
    QVERIFY(m_fixture->startServer(
            { QStringLiteral("--rate"), QStringLiteral("10000:1:") + packageUrlPath }));
    QVERIFY(m_fixture->publish(QStringLiteral("1.0.0"), extraFiles));
    {
        const auto installer = m_fixture->startInstaller({ QStringLiteral("-force") });
        QVERIFY2(QTest::qWaitFor([this] { return stagingHoldsFiles(); }, testTime(30000)),
                 qPrintable(installer->log()));
        const InstallerRun killed = installer->stop();
        QVERIFY2(!killed.log.contains(QLatin1String("Putting the files unpacked in")),
                 "killed too late");
    }
    QVERIFY(!QFileInfo::exists(versionPath()));

    const InstallerRun again = m_fixture->runInstaller();
    QVERIFY2(again.ended && again.shownError().isEmpty(), qPrintable(again.log));
    QVERIFY2(again.log.contains(QLatin1String("Resuming download of")), qPrintable(again.log));
    verifyInstalled();
}

QTEST_GUILESS_MAIN(TestStreaming)
#include "tst_streaming.moc"
