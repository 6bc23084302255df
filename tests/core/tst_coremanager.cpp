#include "base/logmanager.h"
#include "core/coremanager.h"
#include "core/installationuid.h"
#include "tests/support/simmachine.h"
#include "tests/support/testhost.h"

#include <QDir>
#include <QTemporaryDir>

#include <QtTest>

namespace {

// A "package.json" of exactly size bytes that names the uid "abc".
QByteArray paddedDocument(int size)
{
    // The head takes 20 bytes and the tail 2, so the padding gets size - 22: for 4 MiB (4194304
    // bytes) that is 4194282 times 'x'. A size below 22 cannot be met.
    const QByteArray head = R"({"uid":"abc","pad":")";
    const QByteArray tail = R"("})";
    return head + QByteArray(size - head.size() - tail.size(), 'x') + tail;
}

} // namespace

class TestCoreManager : public QObject
{
    Q_OBJECT

private slots:
    void startWritesTheMachineFirst_data();
    void startWritesTheMachineFirst();
    void newestInstallationUid_data();
    void newestInstallationUid();
};

void TestCoreManager::startWritesTheMachineFirst_data()
{
    QTest::addColumn<QByteArray>("machine");
    QTest::addColumn<QStringList>("lines");

    QTest::newRow("arm64") << QByteArray(
            R"({"version":"10.0.22631","isWow64Process2":{"nativeMachine":"arm64"}})")
                           << QStringList { QStringLiteral("System version is: 10.0.22631"),
                                            QStringLiteral("Native arch: arm64"),
                                            QStringLiteral("Native bitness: 64 bit") };
    // Without a readable version each of the three parts is logged as -1. The bitness is expected
    // from the second query here, as the first one is marked as not present.
    QTest::newRow("32-bit, version unreadable")
            << QByteArray(R"({"version":null,"isWow64Process2":{"present":false},
                             "isWow64Process":{"wow64":false}})")
            << QStringList { QStringLiteral("System version is: -1.-1.-1"),
                             QStringLiteral("Native arch: x86"),
                             QStringLiteral("Native bitness: 32 bit") };
}

void TestCoreManager::startWritesTheMachineFirst()
{
    QFETCH(QByteArray, machine);
    QFETCH(QStringList, lines);
    // Set up before the core is built, so that the core finds the simulated machine from the
    // start.
    SimMachine simulated({ { QStringLiteral("machine.json"), machine } });
    QVERIFY(simulated.isSeeded());

    CoreManager core(RunMode::Install);
    core.start();
    // The scan that start() begins logs lines of its own after these, as
    // soon as the event loop lets it.
    QTRY_VERIFY(core.logManager()->lines().size() >= 4);
    QStringList texts;
    for (const LogLine &line : core.logManager()->lines().mid(0, 4))
        texts.append(line.text());
    QCOMPARE(texts, QStringList { QStringLiteral("Installer started") } + lines);
}

// Installations 1.2.0 and 1.10.0 (the newest); the files are the
// "package.json" of each, none when null.
void TestCoreManager::newestInstallationUid_data()
{
    QTest::addColumn<QByteArray>("olderFile");
    QTest::addColumn<QByteArray>("newestFile");
    QTest::addColumn<QString>("uid");
    // How many of the two possible log lines are expected: 0 when the newest folder has no file, 1
    // when a file is read but yields no uid, 2 when it yields one.
    QTest::addColumn<int>("lines");

    QTest::newRow("newest has one")
            << QByteArray(R"({"uid":"old"})") << QByteArray(R"({"uid":"abc","name":"Quarv"})")
            << QStringLiteral("abc") << 2;
    // The uid of an older installation is no substitute: the result stays empty and nothing is
    // logged.
    QTest::newRow("only the older has one")
            << QByteArray(R"({"uid":"old"})") << QByteArray() << QString() << 0;
    QTest::newRow("newest without uid")
            << QByteArray(R"({"uid":"old"})") << QByteArray("{}") << QString() << 1;
    QTest::newRow("uid not a text")
            << QByteArray() << QByteArray(R"({"uid":42})") << QString() << 1;
    QTest::newRow("not JSON") << QByteArray() << QByteArray("uid=abc") << QString() << 1;
    QTest::newRow("an array") << QByteArray() << QByteArray(R"([{"uid":"abc"}])") << QString() << 1;
    // The file is read with a bound: 4 MiB is a document, a byte more is not.
    QTest::newRow("4 MiB") << QByteArray() << paddedDocument(4 * 1024 * 1024)
                           << QStringLiteral("abc") << 2;
    // One more 'x' than the row above. The text is still valid JSON with a uid, so the size alone
    // decides the result.
    QTest::newRow("larger than 4 MiB")
            << QByteArray() << paddedDocument(4 * 1024 * 1024 + 1) << QString() << 1;
}

void TestCoreManager::newestInstallationUid()
{
    QFETCH(QByteArray, olderFile);
    QFETCH(QByteArray, newestFile);
    QFETCH(QString, uid);
    QFETCH(int, lines);

    QTemporaryDir root;
    QList<Model::InstalledVersion> installations;
    const QList<QPair<QString, QByteArray>> folders { { QStringLiteral("1.2.0"), olderFile },
                                                      { QStringLiteral("1.10.0"), newestFile } };
    for (const auto &[version, file] : folders) {
        const QString folder = root.filePath(version);
        QVERIFY(QDir().mkpath(folder));
        QFile package(folder + QStringLiteral("/package.json"));
        QVERIFY(file.isNull() || (package.open(QIODevice::WriteOnly) && package.write(file) > 0));
        installations.append({ folder, Model::Version(version, Model::Version::Strict) });
    }
    const QString newestFilePath = installations.last().path() + QStringLiteral("/package.json");

    TestHost host;
    QCOMPARE(::newestInstallationUid(&host, installations), uid);
    QCOMPARE(::newestInstallationUid(&host, {}), QString());
    QTRY_COMPARE(host.lines().size(), lines);
    const QStringList expected
            = QStringList { QStringLiteral("Reading info from '%1'").arg(newestFilePath),
                            QStringLiteral("Existing installation '%1' (%2)")
                                    .arg(newestFilePath, uid) }
                      .mid(0, lines);
    QCOMPARE(host.lines(), expected);
}

QTEST_GUILESS_MAIN(TestCoreManager)
#include "tst_coremanager.moc"
