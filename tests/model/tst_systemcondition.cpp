/*
 * These data-driven tests pin down how a condition text such as "windows64 >= 10.0.0" is split
 * into name, architecture, comparison and version, and when the result accepts a machine. Qt Test
 * runs each slot ending in _data first and then its partner once for each row. Matching is tested
 * twice: with architecture and version passed in, and against a simulated machine that must be set
 * up before the condition is asked. The last pair covers the separate wildcard matcher.
 */
#include "model/systemcondition.h"
#include "model/wildcardmatch.h"
#include "tests/support/simmachine.h"

#include <QtTest>

using Model::SystemCondition;
using Model::Version;

class TestSystemCondition : public QObject
{
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
    void matches_data();
    void matches();
    void matchesRunningMachine_data();
    void matchesRunningMachine();
    void wildcard_data();
    void wildcard();
};

void TestSystemCondition::parse_data()
{
    // Names and types of the columns must agree with the QFETCH lines in parse(). The rows use
    // architecture 0 when nothing was parsed, 1 for plain or 32-bit, 2 for 64-bit and 3 for ARM64;
    // comparison 1 is <, 2 is <=, 3 is =, 4 is >= and 5 is >, which also applies when no operator
    // is given.
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("isNull");
    QTest::addColumn<bool>("isWindows");
    QTest::addColumn<int>("architecture");
    QTest::addColumn<int>("comparison");
    QTest::addColumn<QString>("version");

    const QString none = QStringLiteral("-1.-1.-1");
    QTest::newRow("empty") << QString() << true << false << 0 << 0 << none;
    QTest::newRow("white space") << QStringLiteral("  \t") << true << false << 0 << 0 << none;
    QTest::newRow("windows") << QStringLiteral("windows") << false << true << 1 << 5 << none;
    QTest::newRow("win") << QStringLiteral("win") << false << true << 1 << 5 << none;
    QTest::newRow("windows64") << QStringLiteral("windows64") << false << true << 2 << 5 << none;
    QTest::newRow("windows*64") << QStringLiteral("windows*64") << false << true << 2 << 5 << none;
    QTest::newRow("windows32") << QStringLiteral("windows32") << false << true << 1 << 5 << none;
    QTest::newRow("windows*arm64")
            << QStringLiteral("windows*arm64") << false << true << 3 << 5 << none;
    // The architecture suffix ignores case, unlike the name, whose capital forms further down are
    // not taken as Windows.
    QTest::newRow("windows*ARM64")
            << QStringLiteral("windows*ARM64") << false << true << 3 << 5 << none;
    // The greedy name swallows the letters "arm".
    QTest::newRow("windowsarm64") << QStringLiteral("windowsarm64") << false << true << 2 << 5
                                  << none;
    // The blank ends the name, so arm64 is tried as a version. It does not parse, and the
    // architecture stays 1.
    QTest::newRow("windows arm64 is a version text")
            << QStringLiteral("windows arm64") << false << true << 1 << 5 << none;
    QTest::newRow("capital Windows")
            << QStringLiteral("Windows") << false << false << 1 << 5 << none;
    QTest::newRow("WIN32") << QStringLiteral("WIN32") << false << false << 1 << 5 << none;
    QTest::newRow("linux") << QStringLiteral("linux") << false << false << 1 << 5 << none;
    // Without a leading name nothing is read, so even the operator and 10.0.0 are dropped. The
    // condition is still not null, as its text is not empty.
    QTest::newRow("no name") << QStringLiteral(">= 10.0.0") << false << false << 0 << 0 << none;
    QTest::newRow(">=") << QStringLiteral(" windows >= 10.0.0 ") << false << true << 1 << 4
                        << QStringLiteral("10.0.0");
    QTest::newRow("=>") << QStringLiteral("windows64=>10.0.0") << false << true << 2 << 4
                        << QStringLiteral("10.0.0");
    QTest::newRow("<") << QStringLiteral("windows < 6.2.0") << false << true << 1 << 1
                       << QStringLiteral("6.2.0");
    QTest::newRow("<=") << QStringLiteral("windows <= 6.2.0") << false << true << 1 << 2
                        << QStringLiteral("6.2.0");
    QTest::newRow("=<") << QStringLiteral("windows =< 6.2.0") << false << true << 1 << 2
                        << QStringLiteral("6.2.0");
    QTest::newRow("=") << QStringLiteral("windows = 6.2.0") << false << true << 1 << 3
                       << QStringLiteral("6.2.0");
    QTest::newRow("==") << QStringLiteral("windows == 6.2.0") << false << true << 1 << 3
                        << QStringLiteral("6.2.0");
    QTest::newRow(">") << QStringLiteral("windows > 6.2.0") << false << true << 1 << 5
                       << QStringLiteral("6.2.0");
    QTest::newRow("no operator") << QStringLiteral("windows 10.0.0") << false << true << 1 << 5
                                 << QStringLiteral("10.0.0");
    QTest::newRow("<>") << QStringLiteral("windows <> 10.0.0") << false << true << 1 << 0
                        << QStringLiteral("10.0.0");
    // The character ! starts no operator, so the whole rest, "!= 10.0.0", is tried as a version
    // and fails. The comparison falls back to 5 with a null version.
    QTest::newRow("!= reads as a version text")
            << QStringLiteral("windows != 10.0.0") << false << true << 1 << 5 << none;
    // A two-part text is read as major and patch, so 6.1 becomes 6.0.1 and not 6.1.0. A row of
    // matches_data() depends on this.
    QTest::newRow("two-part version") << QStringLiteral("windows >= 6.1") << false << true << 1 << 4
                                      << QStringLiteral("6.0.1");
}

void TestSystemCondition::parse()
{
    QFETCH(QString, text);
    QFETCH(bool, isNull);
    QFETCH(bool, isWindows);
    QFETCH(int, architecture);
    QFETCH(int, comparison);
    QFETCH(QString, version);

    const SystemCondition condition(text);
    QCOMPARE(condition.isNull(), isNull);
    QCOMPARE(condition.isWindows(), isWindows);
    // The name is normalised: win also reports windows, while a name that is not Windows, such as
    // linux, reports an empty text.
    QCOMPARE(condition.name(), isWindows ? QStringLiteral("windows") : QString());
    QCOMPARE(condition.architecture(), architecture);
    QCOMPARE(int(condition.comparison()), comparison);
    QCOMPARE(condition.version().toString(), version);
    QCOMPARE(condition.text(), text.trimmed());
}

void TestSystemCondition::matches_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("architecture");
    QTest::addColumn<Version>("system");
    QTest::addColumn<bool>("matches");

    const Version win10(10, 0, 19045);
    const Version win7(6, 1, 7601);
    const Version none;
    // The helper names the row and fills the first column only, so each use must stream the other
    // three in column order. It returns a reference so that those values reach the row itself.
    const auto row = [](const char *text, const char *machine) -> QTestData & {
        return QTest::addRow("%s on %s", text, machine) << QString::fromLatin1(text);
    };

    // An empty condition matches no machine; it does not mean any system.
    row("", "x86_64") << 2 << win10 << false;
    row("windows", "x86") << 1 << win10 << true;
    row("windows", "x86_64") << 2 << win10 << true;
    // Plain windows accepts architectures 1 and 2 but not 3, while windows64 and windows*arm64
    // below demand their own code.
    row("windows", "arm64") << 3 << win10 << false;
    row("windows64", "x86") << 1 << win10 << false;
    row("windows64", "x86_64") << 2 << win10 << true;
    row("windows64", "arm64") << 3 << win10 << false;
    row("windows*arm64", "x86_64") << 2 << win10 << false;
    row("windows*arm64", "arm64") << 3 << win10 << true;
    row("Windows", "x86") << 1 << win10 << false;
    row("WIN32", "x86") << 1 << win10 << false;
    row("linux", "x86_64") << 2 << win10 << false;
    row("win", "x86") << 1 << win10 << true;
    row("windows >= 10.0.0", "10.0.19045") << 2 << win10 << true;
    row("windows >= 10.0.0", "6.3.9600") << 2 << Version(6, 3, 9600) << false;
    row("windows < 6.2.0", "6.1.7601") << 1 << win7 << true;
    // The condition asks for 6.0.1, and 6.0.6002 is above that, so this system passes although it
    // is older than 6.1.0.
    row("windows >= 6.1", "6.0.6002") << 1 << Version(6, 0, 6002) << true;
    row("windows 10.0.0", "10.0.19045") << 1 << win10 << true;
    row("windows 10.0.0", "10.0.0") << 1 << Version(10, 0, 0) << false;
    row("windows = 10.0.0", "10.0.0") << 1 << Version(10, 0, 0) << true;
    row("windows <> 10.0.0", "6.1.7601") << 1 << win7 << true;
    row("windows != 10.0.0", "6.1.7601") << 1 << win7 << true;
    // An unreadable system version counts as -1.-1.-1, which is below 10.0.0: the conditions with
    // < and <= hold, those with =, >= and > do not.
    row("windows < 10.0.0", "unreadable version") << 1 << none << true;
    row("windows <= 10.0.0", "unreadable version") << 1 << none << true;
    row("windows = 10.0.0", "unreadable version") << 1 << none << false;
    row("windows >= 10.0.0", "unreadable version") << 1 << none << false;
    row("windows > 10.0.0", "unreadable version") << 1 << none << false;
    // A condition without a version passes even here. A plain comparison would fail, since one
    // null version is not greater than another, so a missing version has to mean no demand at all.
    row("windows", "unreadable version") << 1 << none << true;
}

void TestSystemCondition::matches()
{
    QFETCH(QString, text);
    QFETCH(int, architecture);
    QFETCH(Version, system);
    QFETCH(bool, matches);
    QCOMPARE(SystemCondition(text).matchesSystem(architecture, system), matches);
}

namespace {

// The conditions tried on each simulated machine, in this order.
const QStringList machineConditions { QStringLiteral("windows"), QStringLiteral("windows64"),
                                      QStringLiteral("windows*arm64"),
                                      QStringLiteral("windows >= 10.0.0") };

} // namespace

void TestSystemCondition::matchesRunningMachine_data()
{
    QTest::addColumn<QByteArray>("machine");
    QTest::addColumn<QStringList>("matching");

    // With IsWow64Process2 absent, the architecture has to come from IsWow64Process, whose answer
    // false leads to 32-bit here. Version 6.1.7601 then rules out the condition that asks for
    // 10.0.0.
    QTest::newRow("x86") << QByteArray(
            R"({"isWow64Process2":{"present":false},"isWow64Process":{"wow64":false},
                            "version":"6.1.7601"})")
                         << QStringList { QStringLiteral("windows") };
    QTest::newRow("x86_64") << QByteArray(R"({"isWow64Process2":{"nativeMachine":"x86_64"}})")
                            << QStringList { QStringLiteral("windows"), QStringLiteral("windows64"),
                                             QStringLiteral("windows >= 10.0.0") };
    QTest::newRow("arm64") << QByteArray(R"({"isWow64Process2":{"nativeMachine":"arm64"}})")
                           << QStringList { QStringLiteral("windows*arm64") };
}

void TestSystemCondition::matchesRunningMachine()
{
    QFETCH(QByteArray, machine);
    QFETCH(QStringList, matching);

    // The machine must be in place before the loop, because matchesSystem() without arguments
    // takes architecture and version from the running system.
    const SimMachine sim({ { QStringLiteral("machine.json"), machine } });
    QVERIFY(sim.isSeeded());
    QStringList matched;
    for (const QString &text : machineConditions) {
        if (SystemCondition(text).matchesSystem())
            matched.append(text);
    }
    // Order counts in this comparison, so the expected lists must follow machineConditions.
    QCOMPARE(matched, matching);
}

void TestSystemCondition::wildcard_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<bool>("matches");

    QTest::newRow("prefix") << QStringLiteral("quarv usenet") << QStringLiteral("Quarv*") << true;
    QTest::newRow("prefix fails") << QStringLiteral("my quarv") << QStringLiteral("Quarv*")
                                  << false;
    QTest::newRow("suffix") << QStringLiteral("Quarv Usenet") << QStringLiteral("*usenet") << true;
    QTest::newRow("infix") << QStringLiteral("Quarv Usenet") << QStringLiteral("*arv us*") << true;
    QTest::newRow("exact ignoring case")
            << QStringLiteral("quarv") << QStringLiteral("Quarv") << true;
    QTest::newRow("exact is not prefix")
            << QStringLiteral("Quarv2") << QStringLiteral("Quarv") << false;
    // A single star is a literal and not a wildcard, so a caller that passes it to mean anything
    // matches just the text "*".
    QTest::newRow("lone star matches star") << QStringLiteral("*") << QStringLiteral("*") << true;
    QTest::newRow("lone star matches nothing else")
            << QStringLiteral("Quarv") << QStringLiteral("*") << false;
    QTest::newRow("double star needs a trailing star")
            << QStringLiteral("Quarv") << QStringLiteral("**") << false;
    // The first star is the wildcard and the second a literal ending, so "Quarv*" passes while
    // "Quarv" in the row above does not.
    QTest::newRow("double star") << QStringLiteral("Quarv*") << QStringLiteral("**") << true;
    QTest::newRow("inner star is literal")
            << QStringLiteral("Quarv Usenet") << QStringLiteral("Quarv*Usenet") << false;
    QTest::newRow("empty pattern, empty text") << QString() << QString() << true;
    QTest::newRow("empty pattern") << QStringLiteral("Quarv") << QString() << false;
}

void TestSystemCondition::wildcard()
{
    QFETCH(QString, text);
    QFETCH(QString, pattern);
    QFETCH(bool, matches);
    QCOMPARE(Model::wildcardMatch(text, pattern), matches);
}

QTEST_GUILESS_MAIN(TestSystemCondition)
#include "tst_systemcondition.moc"
