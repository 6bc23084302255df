/*
 * Checks what the installer learns about the Windows it runs on: native architecture, bitness and
 * version, plus the texts for architectures and the executable suffix. Each row describes a
 * machine as JSON, from which SimMachine sets up the answers of IsWow64Process2, IsWow64Process
 * and RtlGetVersion before the functions are called. Many rows pin down fallbacks, for functions
 * that are missing or fail and for a native machine the code does not know.
 */
#include "system/osversion.h"
#include "tests/support/simmachine.h"

#include <QtTest>

class TestOsVersion : public QObject
{
    Q_OBJECT

private slots:
    void architectureAndBitness_data();
    void architectureAndBitness();
    void systemVersion_data();
    void systemVersion();
    void names();
};

// Architecture and bitness are decided apart. Architecture takes the native machine if it is known
// and otherwise the WOW64 flag, which gives X86_64 when set and X86 when not. Bitness turns to
// that flag only when IsWow64Process2 is missing; if the function is there but fails or names an
// unknown machine, the answer is 32. That is why a row can expect X86_64 together with 32.
void TestOsVersion::architectureAndBitness_data()
{
    QTest::addColumn<QByteArray>("machine");
    QTest::addColumn<int>("architecture");
    QTest::addColumn<int>("bitness");

    // The column holds an int, so the enumerators are cast to the type that QFETCH asks for.
    QTest::newRow("fresh machine") << QByteArray("{}") << int(X86_64) << 64;
    QTest::newRow("x86_64 by number")
            << QByteArray(R"({"isWow64Process2": {"nativeMachine": 34404}})") << int(X86_64) << 64;
    QTest::newRow("arm64") << QByteArray(R"({"isWow64Process2": {"nativeMachine": "arm64"}})")
                           << int(Arm64) << 64;
    QTest::newRow("32-bit Windows 10")
            << QByteArray(R"({"isWow64Process2": {"nativeMachine": "x86"},
                              "isWow64Process": {"wow64": false}})")
            << int(X86) << 32;
    QTest::newRow("32-bit Windows without IsWow64Process2")
            << QByteArray(R"({"isWow64Process2": {"present": false},
                              "isWow64Process": {"wow64": false}})")
            << int(X86) << 32;
    QTest::newRow("older 64-bit Windows without IsWow64Process2")
            << QByteArray(R"({"isWow64Process2": {"present": false},
                              "isWow64Process": {"wow64": true}})")
            << int(X86_64) << 64;
    // The fallback cannot see ARM64: only the WOW64 flag is left.
    QTest::newRow("arm64 whose IsWow64Process2 is missing")
            << QByteArray(R"({"isWow64Process2": {"present": false, "nativeMachine": "arm64"}})")
            << int(X86_64) << 64;
    QTest::newRow("neither function") << QByteArray(R"({"isWow64Process2": {"present": false},
                              "isWow64Process": {"present": false}})")
                                      << int(X86) << 32;
    // The flag is true but the call that delivers it fails, so it must not be used: the result is
    // the same as without WOW64.
    QTest::newRow("IsWow64Process fails") << QByteArray(R"({"isWow64Process2": {"present": false},
                              "isWow64Process": {"succeeds": false, "wow64": true}})")
                                          << int(X86) << 32;
    // Once IsWow64Process2 exists, bitness never falls back; architecture does.
    QTest::newRow("IsWow64Process2 fails under WOW64")
            << QByteArray(R"({"isWow64Process2": {"succeeds": false},
                              "isWow64Process": {"wow64": true}})")
            << int(X86_64) << 32;
    QTest::newRow("IsWow64Process2 fails, no WOW64")
            << QByteArray(R"({"isWow64Process2": {"succeeds": false},
                              "isWow64Process": {"wow64": false}})")
            << int(X86) << 32;
    QTest::newRow("unknown native machine under WOW64")
            << QByteArray(R"({"isWow64Process2": {"nativeMachine": 452},
                              "isWow64Process": {"wow64": true}})")
            << int(X86_64) << 32;
    QTest::newRow("unknown native machine, IsWow64Process missing")
            << QByteArray(R"({"isWow64Process2": {"nativeMachine": 452},
                              "isWow64Process": {"present": false}})")
            << int(X86) << 32;
}

void TestOsVersion::architectureAndBitness()
{
    QFETCH(QByteArray, machine);
    QFETCH(int, architecture);
    QFETCH(int, bitness);
    SimMachine sim({ { QStringLiteral("machine.json"), machine } });
    QVERIFY(sim.isSeeded());

    QCOMPARE(nativeArchitecture(), architecture);
    QCOMPARE(nativeBitness(), bitness);
}

void TestOsVersion::systemVersion_data()
{
    QTest::addColumn<QByteArray>("machine");
    QTest::addColumn<QString>("version");

    QTest::newRow("fresh machine") << QByteArray("{}") << QStringLiteral("10.0.19045");
    QTest::newRow("Windows 11") << QByteArray(R"({"version": "10.0.22631"})")
                                << QStringLiteral("10.0.22631");
    QTest::newRow("Windows 7") << QByteArray(R"({"version": "6.1.7601"})")
                               << QStringLiteral("6.1.7601");
    // A null version makes the call fail, and "missing" takes the function away. Both must give
    // the same null version, which prints -1 for each of its three parts.
    QTest::newRow("RtlGetVersion fails")
            << QByteArray(R"({"version": null})") << QStringLiteral("-1.-1.-1");
    QTest::newRow("RtlGetVersion missing")
            << QByteArray(R"({"version": "missing"})") << QStringLiteral("-1.-1.-1");
}

void TestOsVersion::systemVersion()
{
    QFETCH(QByteArray, machine);
    QFETCH(QString, version);
    SimMachine sim({ { QStringLiteral("machine.json"), machine } });
    QVERIFY(sim.isSeeded());

    // The :: is needed because the test slot of the same name hides the function.
    const Model::Version found = ::systemVersion();
    QCOMPARE(found.toString(), version);
    // Only the failure rows expect a text with a leading minus sign, so this also checks that a
    // version that could be read is not null.
    QCOMPARE(found.isNull(), version.startsWith(QLatin1Char('-')));
}

void TestOsVersion::names()
{
    QCOMPARE(architectureName(X86), QStringLiteral("x86"));
    QCOMPARE(architectureName(X86_64), QStringLiteral("x86_64"));
    QCOMPARE(architectureName(Arm64), QStringLiteral("arm64"));
    // Numbers that stand for none of the three architectures, negative ones included, give a
    // question mark.
    QCOMPARE(architectureName(0), QStringLiteral("?"));
    QCOMPARE(architectureName(4), QStringLiteral("?"));
    QCOMPARE(architectureName(-1), QStringLiteral("?"));
    QCOMPARE(executableSuffix(), QStringLiteral("exe"));
}

QTEST_GUILESS_MAIN(TestOsVersion)
#include "tst_osversion.moc"
