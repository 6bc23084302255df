#include "model/softwarerule.h"
#include "system/installedsoftware.h"
#include "system/toplevelwindows.h"
#include "tests/support/simmachine.h"

#include <QtTest>

using Model::InstalledSoftware;
using Model::SoftwareRule;

class TestSoftwareRule : public QObject
{
    Q_OBJECT

private slots:
    void read();
    void uninstallSelection_data();
    void uninstallSelection();
    void uninstallRulesOnTheRegistry();
    void windowSelection_data();
    void windowSelection();
};

namespace {

// Text that isn't valid JSON gives an empty object here and not an error. A typo in a test's JSON
// therefore shows up as a rule without patterns, which selects nothing.
SoftwareRule rule(const QByteArray &json, SoftwareRule::RuleKind kind)
{
    return SoftwareRule(QJsonDocument::fromJson(json).object(), kind);
}

// Selection is tested by name and uninstall string, so the two arguments between them stay null.
InstalledSoftware program(const char *name, const char *uninstallString)
{
    return InstalledSoftware(QString::fromUtf8(name), QString(), QString(),
                             QString::fromUtf8(uninstallString));
}

// Programs of the current user as the registry lists them.
const QByteArray registry = R"J(Windows Registry Editor Version 5.00

[HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Uninstall\A-Blank]
"DisplayName"="Quarv Usenet Blank"
"UninstallString"="   "

[HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Uninstall\B-Msi]
"DisplayName"="Quarv Usenet 2.1"
"DisplayVersion"="2.1"
"UninstallString"="msiexec.exe /I{12345678-ABCD-1234-ABCD-1234567890AB}"

[HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Uninstall\C-Own]
"DisplayName"="Quarv Usenet Portable"
"UninstallString"="\"C:\\Quarv\\uninst.exe\" /S"
)J";

} // namespace

void TestSoftwareRule::read()
{
    // The mixed-case names and the number 5 are deliberate input for the lookups below.
    const SoftwareRule quarv = rule(R"J({ "os": "windows64",
                                         "patterns": {"Name": "Quarv*", "EXE": "quarv.exe", "x": 5} })J",
                                    SoftwareRule::AutoClose);
    QVERIFY(!quarv.isNull());
    QCOMPARE(quarv.kind(), SoftwareRule::AutoClose);
    QCOMPARE(quarv.condition().architecture(), 2);
    // Pattern names are stored in lower case, so "Name" and "EXE" are found as "name" and "exe".
    QCOMPARE(quarv.pattern(QStringLiteral("name")), QStringLiteral("Quarv*"));
    QCOMPARE(quarv.pattern(QStringLiteral("exe")), QStringLiteral("quarv.exe"));
    QCOMPARE(quarv.patterns().keys(),
             QStringList({ QStringLiteral("exe"), QStringLiteral("name"), QStringLiteral("x") }));
    // A value that isn't a string keeps its key but reads as an empty pattern.
    QVERIFY(quarv.pattern(QStringLiteral("x")).isEmpty());
    // The description keeps the original spelling of the names, unlike the lookup. QJsonObject
    // sorts its keys, and upper case sorts before lower case, hence "EXE", "Name", "x" whatever
    // the input order.
    QCOMPARE(
            quarv.description(),
            QStringLiteral(
                    R"J({"os":"windows64","patterns":{"EXE":"quarv.exe","Name":"Quarv*","x":5}})J"));

    // Names differing only in case: the later in sorted order wins.
    QCOMPARE(rule(R"J({"patterns":{"NAME":"a","name":"b"}})J", SoftwareRule::Uninstall)
                     .pattern(QStringLiteral("name")),
             QStringLiteral("b"));

    // A default-constructed rule applies nowhere, whereas a rule read from an empty object has no
    // system condition and therefore applies.
    const SoftwareRule empty;
    QVERIFY(empty.isNull());
    QCOMPARE(empty.kind(), SoftwareRule::NoKind);
    QVERIFY(!empty.appliesToSystem());
    QVERIFY(rule("{}", SoftwareRule::Uninstall).appliesToSystem());
    QVERIFY(!rule(R"J({"os":"linux"})J", SoftwareRule::Uninstall).appliesToSystem());
}

void TestSoftwareRule::uninstallSelection_data()
{
    QTest::addColumn<QByteArray>("patterns");
    // the selected program's name; empty when none
    QTest::addColumn<QString>("selected");

    QTest::newRow("name ignoring case")
            << QByteArray(R"J({"name":"quarv"})J") << QStringLiteral("Quarv Usenet 2.1");
    QTest::newRow("name and uninstall string")
            << QByteArray(R"J({"name":"quarv","uninstall":"UNINST.EXE"})J")
            << QStringLiteral("Quarv Usenet Portable");
    QTest::newRow("uninstall string alone")
            << QByteArray(R"J({"uninstall":"{12345678-ABCD-1234-ABCD-1234567890AB}"})J")
            << QStringLiteral("Quarv Usenet 2.1");
    QTest::newRow("no match") << QByteArray(R"J({"name":"Other"})J") << QString();
    QTest::newRow("uninstall string does not match")
            << QByteArray(R"J({"name":"quarv","uninstall":"setup.exe"})J") << QString();
    // A rule that names nothing must not remove whatever comes first.
    QTest::newRow("no patterns") << QByteArray("{}") << QString();
    QTest::newRow("empty patterns") << QByteArray(R"J({"name":"","uninstall":""})J") << QString();
}

void TestSoftwareRule::uninstallSelection()
{
    QFETCH(QByteArray, patterns);
    QFETCH(QString, selected);

    // The order is part of the test, since the first program that fits is selected.
    const QList<InstalledSoftware> programs {
        program("Quarv Usenet Blank", " \t "),
        program("Quarv Usenet 2.1", "MsiExec.exe /I{12345678-ABCD-1234-ABCD-1234567890AB}"),
        program("Quarv Usenet Portable", "\"C:\\Quarv\\uninst.exe\" /S"),
    };
    const auto found = Model::findProgramForRule(
            rule("{\"patterns\":" + patterns + "}", SoftwareRule::Uninstall), programs);
    // A failed comparison returns from the test, so the name is compared only when a program was
    // both expected and found.
    QCOMPARE(found.has_value(), !selected.isEmpty());
    if (found)
        QCOMPARE(found->name(), selected);
}

void TestSoftwareRule::uninstallRulesOnTheRegistry()
{
    const SimMachine sim({ { QStringLiteral("registry.reg"), registry } });
    const QList<InstalledSoftware> programs = enumerateInstalledSoftware();
    // The entry with the blank uninstall string is still listed. It is the rule search that skips
    // it, not the enumeration.
    QCOMPARE(programs.size(), 3);

    const auto msi = Model::findProgramForRule(
            rule(R"J({"patterns":{"name":"QUARV USENET"}})J", SoftwareRule::Uninstall), programs);
    QVERIFY(msi);
    // The version is appended in parentheses even though the name already ends with it.
    QCOMPARE(msi->displayLabel(), QStringLiteral("Quarv Usenet 2.1 (2.1)"));
    // The registered command uses /I, which installs or configures a product. It is rebuilt around
    // the product code with /x to remove it and /qn to show no dialogs.
    QCOMPARE(msi->uninstallCommand(),
             QStringLiteral("MsiExec.exe /x {12345678-ABCD-1234-ABCD-1234567890AB} /qn"));

    const auto own = Model::findProgramForRule(
            rule(R"J({"patterns":{"name":"portable"}})J", SoftwareRule::Uninstall), programs);
    QVERIFY(own);
    // A command that isn't an MSI call is passed on unchanged, including its quotes and its own
    // switch.
    QCOMPARE(own->uninstallCommand(), QStringLiteral("\"C:\\Quarv\\uninst.exe\" /S"));
}

void TestSoftwareRule::windowSelection_data()
{
    QTest::addColumn<QByteArray>("patterns");
    // the selected window's handle; 0 when none
    QTest::addColumn<int>("handle");

    // Windows 2 and 3 both fit the pattern, and the earlier one in the list is taken.
    QTest::newRow("title prefix ignoring case") << QByteArray(R"J({"name":"Quarv*"})J") << 2;
    // Window 2 fits by title, but its process can't be opened and so its program is unknown. The
    // search moves on to window 3, whose path ends in quarv.exe.
    QTest::newRow("title and program")
            << QByteArray(R"J({"name":"Quarv*","exe":"QUARV.EXE"})J") << 3;
    QTest::newRow("exact title") << QByteArray(R"J({"name":"Quarv Usenet"})J") << 3;
    // Windows 1 and 3 both run quarv.exe, yet neither is selected: a program alone is not enough
    // to choose a window.
    QTest::newRow("no name pattern") << QByteArray(R"J({"exe":"quarv.exe"})J") << 0;
    // An unknown program path fails the program pattern; it is not treated as a match just because
    // the title fits.
    QTest::newRow("program path unknown")
            << QByteArray(R"J({"name":"quarv (old)","exe":"quarv"})J") << 0;
}

void TestSoftwareRule::windowSelection()
{
    QFETCH(QByteArray, patterns);
    QFETCH(int, handle);

    // Windows and processes are linked by pid. Window 1 has the right program but the wrong title,
    // window 2 the right title but no readable program, and window 3 has both.
    const SimMachine sim({ { QStringLiteral("machine.json"), R"J({
        "windows": [{"handle": 1, "title": "Editor", "pid": 10},
                    {"handle": 2, "title": "quarv (old)", "pid": 11},
                    {"handle": 3, "title": "Quarv Usenet", "pid": 12}],
        "processes": [{"pid": 10, "moduleFileName": "C:\\Tools\\quarv.exe"},
                      {"pid": 11, "canOpen": false},
                      {"pid": 12, "moduleFileName": "C:\\Users\\me\\Quarv\\2.0.0\\quarv.exe"}]
    })J" } });
    const QList<WindowInfo> windows = enumerateWindows();
    QCOMPARE(windows.size(), 3);

    const auto found = Model::findWindowForRule(
            rule("{\"patterns\":" + patterns + "}", SoftwareRule::AutoClose), windows);
    QCOMPARE(found.has_value(), handle != 0);
    // The handle is a pointer type, so it is converted to an integer to compare it with the number
    // in the table.
    if (found)
        QCOMPARE(reinterpret_cast<quintptr>(found->handle()), quintptr(handle));
}

QTEST_GUILESS_MAIN(TestSoftwareRule)
#include "tst_softwarerule.moc"
