#include "core/coremanager.h"
#include "base/logmanager.h"
#include "tests/support/simmachine.h"

#include <QtTest>

class TestCoreManager : public QObject
{
    Q_OBJECT

private slots:
    void startWritesTheMachineFirst_data();
    void startWritesTheMachineFirst();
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
    SimMachine simulated({ { QStringLiteral("machine.json"), machine } });
    QVERIFY(simulated.isSeeded());

    CoreManager core(Install);
    core.start();
    QTRY_COMPARE(core.logManager()->lines().size(), 4);
    QStringList texts;
    for (const LogLine &line : core.logManager()->lines())
        texts.append(line.text());
    QCOMPARE(texts, QStringList { QStringLiteral("Installer started") } + lines);
}

QTEST_GUILESS_MAIN(TestCoreManager)
#include "tst_coremanager.moc"
