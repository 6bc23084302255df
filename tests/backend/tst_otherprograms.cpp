/*
 * Checks how InstallerBackend treats other software on a simulated machine: asking a window picked
 * by a rule to close, and silently removing a program found in the user's uninstall list. A test
 * seeds SimMachine with JSON and registry text first, puts a TestHost and a backend on top, and
 * makes its calls. It then judges the return value, the lines delivered to the host and the latest
 * simulated event of a kind. For removals the seeded registry key is a further witness, since it
 * disappears when the simulated MsiExec really runs.
 */
#include "backend/installerbackend.h"
#include "platform/registry.h"
#include "tests/support/simmachine.h"
#include "tests/support/testhost.h"

#include <QtTest>

using namespace platform;

namespace {

// Names the seeded registry key and also stands in the MsiExec command lines, so removing this
// product removes exactly the key that programIsListed opens.
const QString productCode = QStringLiteral("{6F3C2A10-1B2C-4D5E-8F90-A1B2C3D4E5F6}");

Model::SoftwareRule rule(const QJsonObject &patterns, Model::SoftwareRule::RuleKind kind)
{
    return Model::SoftwareRule(QJsonObject { { QStringLiteral("patterns"), patterns } }, kind);
}

// A machine with one program in the user's uninstall list.
QMap<QString, QByteArray> machineWithProgram(int elevationType, const QString &uninstallString)
{
    QString escaped = uninstallString;
    escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\"))
            .replace(QLatin1Char('"'), QLatin1String("\\\""));
    return { { QStringLiteral("machine.json"),
               QStringLiteral(R"({"elevationType": %1})").arg(elevationType).toUtf8() },
             { QStringLiteral("registry.reg"),
               QStringLiteral("Windows Registry Editor Version 5.00\n\n"
                              "[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\"
                              "Uninstall\\%1]\n"
                              "\"DisplayName\"=\"Quarv Usenet 1.9\"\n"
                              "\"UninstallString\"=\"%2\"\n")
                       .arg(productCode, escaped)
                       .toUtf8() } };
}

bool programIsListed()
{
    const std::u16string path = u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"
            + productCode.toStdU16String();
    // The key is opened afresh on each call, so the answer reflects the registry as it is now,
    // after any removal.
    return RegKey(HKEY_CURRENT_USER, path.c_str(), KEY_READ).valid();
}

} // namespace

class TestOtherPrograms : public QObject
{
    Q_OBJECT

private slots:
    void closeWindows();
    void silentUninstall_data();
    void silentUninstall();
    void nothingToUninstall();
};

void TestOtherPrograms::closeWindows()
{
    // One process owns all three windows, so the title decides between them. Window 5 fails the
    // name pattern, while 6 and 7 both fit it. Window 6 fits "Quarv*" despite its small q, and
    // "QUARV.EXE" fits the file name at the end of the full path, so case is ignored in both.
    SimMachine sim({ { QStringLiteral("machine.json"), R"({
        "processes": [{"pid": 70, "moduleFileName": "C:\\Quarv\\quarv.exe"}],
        "windows": [{"handle": 5, "title": "Notes", "pid": 70},
                    {"handle": 6, "title": "quarv - inbox", "pid": 70},
                    {"handle": 7, "title": "Quarv - outbox", "pid": 70}]
    })" } });
    QVERIFY(sim.isSeeded());
    TestHost host;
    InstallerBackend backend(&host);
    const Model::SoftwareRule quarv
            = rule({ { QStringLiteral("name"), QStringLiteral("Quarv*") },
                     { QStringLiteral("exe"), QStringLiteral("QUARV.EXE") } },
                   Model::SoftwareRule::AutoClose);

    // Only the first matching window is asked to close.
    QVERIFY(backend.closeWindows(quarv));
    const QJsonObject close = lastSimEvent(QStringLiteral("WM_CLOSE"));
    QCOMPARE(close.value(QStringLiteral("handle")).toInt(), 6);
    QCOMPARE(close.value(QStringLiteral("call")).toString(), QStringLiteral("PostMessageW"));
    QCOMPARE(host.deliveredLines(),
             QStringList {
                     QStringLiteral("Closing window 'quarv - inbox' @'C:\\Quarv\\quarv.exe'") });

    // The titles still fit, but the process does not, so a rule with both patterns needs both to
    // hold.
    const Model::SoftwareRule other
            = rule({ { QStringLiteral("name"), QStringLiteral("Quarv*") },
                     { QStringLiteral("exe"), QStringLiteral("other.exe") } },
                   Model::SoftwareRule::AutoClose);
    QVERIFY(!backend.closeWindows(other));
    // The latest close request is still the one from the first call; a request to window 7 would
    // show up here.
    QCOMPARE(lastSimEvent(QStringLiteral("WM_CLOSE")).value(QStringLiteral("handle")).toInt(), 6);
}

void TestOtherPrograms::silentUninstall_data()
{
    QTest::addColumn<int>("elevationType");
    QTest::addColumn<QString>("uninstallString");
    QTest::addColumn<QStringList>("logLines");
    QTest::addColumn<bool>("runsMsiExec");

    // Both spellings of the registered command, "/I{...}" and "/X{...}", are expected to be turned
    // into this one: removal, with a blank before the product code and no user interface.
    const QString msiCommand = QStringLiteral("MsiExec.exe /x %1 /qn").arg(productCode);
    const QString found
            = QStringLiteral("Found installed software 'Quarv Usenet 1.9', will remove via '%1'");
    const QString starting
            = QStringLiteral("Starting silent uninstall routine for 'Quarv Usenet 1.9'");
    const QString complete = QStringLiteral("Uninstall complete");

    // The elevation type 2 stands for an elevated process and 3 for one that is not, as the row
    // names show.
    QTest::newRow("Windows Installer product, elevated")
            << 2 << QStringLiteral("MsiExec.exe /I%1").arg(productCode)
            << QStringList { found.arg(msiCommand), starting, complete } << true;
    // The privilege check comes before the start of the routine, so neither the starting nor the
    // completion line is logged.
    QTest::newRow("Windows Installer product, not elevated")
            << 3 << QStringLiteral("msiexec.exe /X%1").arg(productCode)
            << QStringList { found.arg(msiCommand),
                             QStringLiteral("Cannot execute uninstall %1 because of missing "
                                            "privileges")
                                     .arg(msiCommand) }
            << false;
    // Nothing but the Windows Installer's removal of one product is run.
    QTest::newRow("MsiExec installing a package")
            << 2 << QStringLiteral("MsiExec.exe /i C:\\Temp\\foo.msi")
            << QStringList { found.arg(QStringLiteral("MsiExec.exe /i C:\\Temp\\foo.msi")),
                             starting, complete }
            << false;
    // The command is rewritten and logged like that of a real product, yet nothing is run.
    QTest::newRow("product code that is no GUID")
            << 2 << QStringLiteral("MsiExec.exe /I{AAAA-BBBB}")
            << QStringList { found.arg(QStringLiteral("MsiExec.exe /x {AAAA-BBBB} /qn")), starting,
                             complete }
            << false;
    // The quotes and backslashes here also exercise the escaping in machineWithProgram; the logged
    // command must equal this string unchanged.
    QTest::newRow("uninstaller of its own")
            << 2 << QStringLiteral("\"C:\\Program Files\\Quarv\\uninstall.exe\" /S")
            << QStringList { found.arg(QStringLiteral(
                                     "\"C:\\Program Files\\Quarv\\uninstall.exe\" /S")),
                             starting, complete }
            << false;
}

void TestOtherPrograms::silentUninstall()
{
    QFETCH(int, elevationType);
    QFETCH(QString, uninstallString);
    QFETCH(QStringList, logLines);
    QFETCH(bool, runsMsiExec);
    SimMachine sim(machineWithProgram(elevationType, uninstallString));
    QVERIFY(sim.isSeeded());
    TestHost host;
    InstallerBackend backend(&host);

    // True is expected in every row, even where nothing is run: the result tells that a listed
    // program matched, not that it was removed. The pattern "quarv" finds "Quarv Usenet 1.9", so
    // it matches part of the name and ignores case.
    QVERIFY(backend.silentUninstall(rule({ { QStringLiteral("name"), QStringLiteral("quarv") } },
                                         Model::SoftwareRule::Uninstall),
                                    30));
    QCOMPARE(host.deliveredLines(), logLines);
    const QJsonObject runas = lastSimEvent(QStringLiteral("runas"));
    // The key is gone exactly in the rows where MsiExec is expected to run.
    QCOMPARE(programIsListed(), !runsMsiExec);
    if (!runsMsiExec) {
        QVERIFY(runas.isEmpty());
        return;
    }
    QCOMPARE(runas.value(QStringLiteral("program")).toString(), QStringLiteral("MsiExec.exe"));
    QCOMPARE(runas.value(QStringLiteral("parameters")).toString(),
             QStringLiteral("/x %1 /qn").arg(productCode));
    QCOMPARE(runas.value(QStringLiteral("wait")).toBool(), true);
    QCOMPARE(runas.value(QStringLiteral("exitCode")).toInt(), 0);
    const QJsonObject wait = lastSimEvent(QStringLiteral("wait"));
    // The timeout of 30 passed above is in seconds and reaches the wait as 30 * 1000 milliseconds.
    QCOMPARE(wait.value(QStringLiteral("milliseconds")).toInt(), 30000);
    QCOMPARE(wait.value(QStringLiteral("result")).toString(), QStringLiteral("WAIT_OBJECT_0"));
}

void TestOtherPrograms::nothingToUninstall()
{
    // The product is removable and the process elevated, so the name that does not match is all
    // that prevents an uninstall.
    SimMachine sim(machineWithProgram(2, QStringLiteral("MsiExec.exe /I%1").arg(productCode)));
    QVERIFY(sim.isSeeded());
    TestHost host;
    InstallerBackend backend(&host);

    QVERIFY(!backend.silentUninstall(rule({ { QStringLiteral("name"), QStringLiteral("Other") } },
                                          Model::SoftwareRule::Uninstall),
                                     30));
    QVERIFY(host.deliveredLines().isEmpty());
    QVERIFY(lastSimEvent(QStringLiteral("runas")).isEmpty());
    QVERIFY(programIsListed());
}

QTEST_GUILESS_MAIN(TestOtherPrograms)
#include "tst_otherprograms.moc"
