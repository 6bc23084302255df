#include "system/elevation.h"
#include "tests/support/simmachine.h"

#include <QtTest>

class TestElevation : public QObject
{
    Q_OBJECT

private slots:
    void elevation_data();
    void elevation();
};

void TestElevation::elevation_data()
{
    QTest::addColumn<QByteArray>("machine");
    QTest::addColumn<QByteArray>("startedElevated");
    QTest::addColumn<bool>("elevated");

    QTest::newRow("fresh machine: limited") << QByteArray("{}") << QByteArray() << false;
    QTest::newRow("default: unsplit token")
            << QByteArray(R"({"elevationType": 1})") << QByteArray() << false;
    QTest::newRow("full") << QByteArray(R"({"elevationType": 2})") << QByteArray() << true;
    QTest::newRow("limited") << QByteArray(R"({"elevationType": 3})") << QByteArray() << false;
    QTest::newRow("token unreadable")
            << QByteArray(R"({"elevationType": 0})") << QByteArray() << false;
    QTest::newRow("started through runas")
            << QByteArray(R"({"elevationType": 3})") << QByteArray("1") << true;
}

void TestElevation::elevation()
{
    QFETCH(QByteArray, machine);
    QFETCH(QByteArray, startedElevated);
    QFETCH(bool, elevated);
    SimMachine sim({ { QStringLiteral("machine.json"), machine } });
    QVERIFY(sim.isSeeded());
    const QByteArray previous = qgetenv("QUARV_SIM_ELEVATED");
    qputenv("QUARV_SIM_ELEVATED", startedElevated);

    QCOMPARE(isElevated(), elevated);
    qputenv("QUARV_SIM_ELEVATED", previous);
}

QTEST_GUILESS_MAIN(TestElevation)
#include "tst_elevation.moc"
