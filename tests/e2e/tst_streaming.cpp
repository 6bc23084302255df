#include "tests/e2e/endtoendfixture.h"
#include "tests/support/archiveparts.h"
#include "tests/support/testtime.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QRegularExpression>
#include <QtTest>

#include <memory>

namespace {

const QString packageUrlPath = QStringLiteral("/setup/quarv-1.0.0-x86.zip");
// Enough files that the package takes a while on a slow line.
constexpr int extraFiles = 300;

// The standard CRC-32 of ZIP, bit by bit.
quint32 crc32Of(const QByteArray &data)
{
    quint32 crc = 0xffffffffu;
    for (const char byte : data) {
        crc ^= quint8(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Other bytes of the same length and the same CRC-32: the first byte
// changed, and the four after it chosen to make up for it. The CRC-32 of
// data of one length is linear in the data but for a constant, so the
// four bytes are the solution of 32 linear equations over GF(2).
QByteArray sameCrcOtherBytes(const QByteArray &data)
{
    const QByteArray zeros(data.size(), '\0');
    const auto linear = [&zeros](const QByteArray &x) { return crc32Of(x) ^ crc32Of(zeros); };
    QByteArray change = zeros;
    change[0] = char(0x5a);
    // Each bit of bytes 1 to 4, with the bits of those it is made of.
    QVector<quint32> basis(32, 0);
    QVector<quint32> madeOf(32, 0);
    for (int bit = 0; bit < 32; ++bit) {
        QByteArray unit = zeros;
        unit[1 + bit / 8] = char(1 << (bit % 8));
        quint32 value = linear(unit);
        quint32 bits = 1u << bit;
        for (int high = 31; high >= 0 && value != 0; --high) {
            if (!(value & (1u << high)))
                continue;
            if (basis.at(high) == 0) {
                basis[high] = value;
                madeOf[high] = bits;
                break;
            }
            value ^= basis.at(high);
            bits ^= madeOf.at(high);
        }
    }
    quint32 target = linear(change);
    quint32 chosen = 0;
    for (int high = 31; high >= 0; --high) {
        if (target & (1u << high)) {
            target ^= basis.at(high);
            chosen ^= madeOf.at(high);
        }
    }
    for (int bit = 0; bit < 32; ++bit) {
        if (chosen & (1u << bit))
            change[1 + bit / 8] = char(change.at(1 + bit / 8) ^ (1 << (bit % 8)));
    }
    QByteArray other = data;
    for (int i = 0; i < other.size(); ++i)
        other[i] = char(other.at(i) ^ change.at(i));
    return other;
}

// A stored entry of the given name and data, its local record and its
// directory record (to be given its offset).
void addStoredEntry(ArchiveParts *parts, const QByteArray &name, const QByteArray &data)
{
    QByteArray local = le32(0x04034b50) + QByteArray::fromHex("0a00" "0000" "0000" "0000" "2100")
            + le32(crc32Of(data)) + le32(quint32(data.size())) + le32(quint32(data.size()));
    local += QByteArray::fromHex("0000" "0000");
    set16(local, 26, quint16(name.size()));
    local += name + data;
    QByteArray central = le32(0x02014b50) + QByteArray::fromHex("1403" "0a00" "0000" "0000")
            + QByteArray::fromHex("0000" "2100") + le32(crc32Of(data))
            + le32(quint32(data.size())) + le32(quint32(data.size()))
            + QByteArray::fromHex("0000" "0000" "0000" "0000" "0000") + le32(0100644u << 16)
            + le32(0);
    set16(central, 28, quint16(name.size()));
    central += name;
    parts->locals.prepend(local);
    for (ArchiveParts::Central &other : parts->centrals)
        ++other.local;
    parts->centrals.prepend({ central, 0 });
}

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
    void keptBytesChanged_data();
    void keptBytesChanged();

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
        return QDirIterator(stagingPath(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories)
                .hasNext();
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

enum class Change { BetweenRuns, UnderTheResumedRun };
Q_DECLARE_METATYPE(Change)

void TestStreaming::keptBytesChanged_data()
{
    QTest::addColumn<Change>("change");
    QTest::newRow("between the runs") << Change::BetweenRuns;
    QTest::newRow("under the resumed run") << Change::UnderTheResumedRun;
}

// Bytes kept from a broken transfer are changed in the partial file, in a
// way that no check of the archive can see (a stored entry's data, its
// CRC-32 the same): before the run that resumes reads them, or while it
// receives the rest. The unpacking takes exactly the bytes the digest
// takes, in the same read, and the file is not read again: the run ends
// correctly installed, never with bytes installed that the digest did not
// see.
void TestStreaming::keptBytesChanged()
{
    QFETCH(Change, change);

    // The first transfer stops past the stored entry, which comes first;
    // the next one sends the rest slowly, so that the partial file can be
    // changed meanwhile.
    const qint64 kept = 6000;
    QVERIFY(m_fixture->startServer(
            { QStringLiteral("--stall"), QStringLiteral("%1:1:").arg(kept) + packageUrlPath,
              QStringLiteral("--rate"), QStringLiteral("4000:*:") + packageUrlPath }));
    QVERIFY(m_fixture->publish(QStringLiteral("1.0.0"), 100));
    const QString path = m_fixture->packagePath(QStringLiteral("1.0.0"));
    ArchiveParts parts;
    QVERIFY(ArchiveParts::read(path, &parts));
    QByteArray stored;
    for (int i = 0; i < 4096; ++i)
        stored += char('a' + i % 26);
    addStoredEntry(&parts, "aaa-stored.txt", stored);
    QVERIFY(parts.write(path));
    const QByteArray package = readFile(path);
    QVERIFY(m_fixture->setPackage(QStringLiteral("1.0.0"), package, true));
    QVERIFY(parts.locals.at(0).size() < kept && kept < package.size() / 2);
    const QByteArray other = sameCrcOtherBytes(stored);
    QVERIFY(other != stored);
    QCOMPARE(crc32Of(other), crc32Of(stored));
    const int storedAt = parts.locals.at(0).size() - stored.size();

    const auto changeKeptBytes = [&] {
        QFile partial(partialPath());
        return partial.open(QIODevice::ReadWrite) && partial.seek(storedAt)
                && partial.write(other) == other.size();
    };
    {
        const auto first = m_fixture->startInstaller({ QStringLiteral("-force") });
        const bool stopped = QTest::qWaitFor(
                [&] { return QFileInfo(partialPath()).size() == kept; }, testTime(30000));
        QVERIFY2(stopped, qPrintable(first->log()));
        first->stop();
    }
    if (change == Change::BetweenRuns)
        QVERIFY(changeKeptBytes());
    const auto again = m_fixture->startInstaller({ QStringLiteral("-force") });
    if (change == Change::UnderTheResumedRun) {
        QVERIFY2(again->waitForLog(QStringLiteral("Asking for the rest of")),
                 qPrintable(again->log()));
        QVERIFY(changeKeptBytes());
        QVERIFY2(again->isRunning() && !QFileInfo::exists(versionPath()), "changed too late");
    }
    const InstallerRun run = again->finish();
    QVERIFY2(run.ended && run.shownError().isEmpty(), qPrintable(run.log));
    QVERIFY2(run.log.contains(QLatin1String("Resuming download of")), qPrintable(run.log));
    // Read before they were changed, they were unpacked as the digest saw
    // them; read changed, the digest failed and the package came again.
    QVERIFY2(run.log.contains(QLatin1String("failed its checksum, downloading it from the start"))
                     == (change == Change::BetweenRuns),
             qPrintable(run.log));
    QCOMPARE(readFile(versionPath() + QStringLiteral("/aaa-stored.txt")), stored);
    QCOMPARE(readFile(versionPath() + QStringLiteral("/docs/readme.txt")), QByteArray("1.0.0"));
    QVERIFY(!QFileInfo::exists(stagingPath()));
}

QTEST_GUILESS_MAIN(TestStreaming)
#include "tst_streaming.moc"
