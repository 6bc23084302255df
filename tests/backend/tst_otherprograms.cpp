#include "backend/installerbackend.h"
#include "platform/environment.h"
#include "platform/registry.h"
#include "tests/support/simmachine.h"
#include "tests/support/testhost.h"

#include <QtTest>

using namespace platform;

namespace {

const QString productCode = QStringLiteral("{6F3C2A10-1B2C-4D5E-8F90-A1B2C3D4E5F6}");
// A machine-wide product that an uninstall entry of the user names.
const QString victimCode = QStringLiteral("{0B1C2D3E-4F50-6172-8394-A5B6C7D8E9F0}");

const QString userKey = QStringLiteral("HKEY_CURRENT_USER\\Software");
const QString machineKey = QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE");
const QString machineKey32 = QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node");

Model::SoftwareRule rule(const QJsonObject &patterns, Model::SoftwareRule::RuleKind kind)
{
    return Model::SoftwareRule(QJsonObject { { QStringLiteral("patterns"), patterns } }, kind);
}

// An uninstall entry below a software key, as a .reg file writes it.
QString entry(const QString &softwareKey, const QString &code, const QString &name,
              const QString &uninstallString)
{
    QString escaped = uninstallString;
    escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\"))
            .replace(QLatin1Char('"'), QLatin1String("\\\""));
    return QStringLiteral("[%1\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\%2]\n"
                          "\"DisplayName\"=\"%3\"\n\"UninstallString\"=\"%4\"\n\n")
            .arg(softwareKey, code, name, escaped);
}

QByteArray registry(const QStringList &entries)
{
    return (QStringLiteral("Windows Registry Editor Version 5.00\n\n") + entries.join(QString()))
            .toUtf8();
}

// The Windows Installer's record of a product.
QJsonObject msiProduct(const QString &code, const QString &name,
                       const QString &state = QStringLiteral("installed"))
{
    return { { QStringLiteral("productCode"), code },
             { QStringLiteral("state"), state },
             { QStringLiteral("properties"),
               QJsonObject { { QStringLiteral("ProductName"), name },
                             { QStringLiteral("VersionString"), QStringLiteral("1.9.0") } } } };
}

QMap<QString, QByteArray> machine(int elevationType, const QByteArray &registryFile,
                                  const QJsonArray &msiProducts)
{
    const QJsonObject facts { { QStringLiteral("elevationType"), elevationType },
                              { QStringLiteral("msiProducts"), msiProducts } };
    return { { QStringLiteral("machine.json"), QJsonDocument(facts).toJson() },
             { QStringLiteral("registry.reg"), registryFile } };
}

// The machine's system folder.
QString systemFolder()
{
    WCHAR folder[MAX_PATH] = {};
    const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    return QString::fromUtf16(folder, int(length));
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
    QTest::addColumn<QJsonObject>("patterns");
    QTest::addColumn<QByteArray>("registryFile");
    QTest::addColumn<QJsonArray>("msiProducts");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QStringList>("logLines");
    // The product that MsiExec removes; empty when nothing is run.
    QTest::addColumn<QString>("removed");

    const QJsonObject quarv { { QStringLiteral("name"), QStringLiteral("quarv") } };
    const QString quarvName = QStringLiteral("Quarv Usenet 1.9");
    const QString msiInstall = QStringLiteral("MsiExec.exe /I%1").arg(productCode);
    const QString msiCommand = QStringLiteral("MsiExec.exe /x %1 /qn").arg(productCode);
    const QString found
            = QStringLiteral("Found installed software 'Quarv Usenet 1.9', will remove via '%1'");
    const QString starting
            = QStringLiteral("Starting silent uninstall routine for 'Quarv Usenet 1.9'");
    const QString removing = QStringLiteral(
            "Removing Windows Installer product %1 'Quarv Usenet 1.9', version '1.9.0'");
    const QString unknown = QStringLiteral(
            "The Windows Installer has no installed product %1; nothing is removed");
    const QString complete = QStringLiteral("Uninstall complete");
    const QJsonArray quarvProduct { msiProduct(productCode, quarvName) };

    QTest::newRow("Windows Installer product of the machine, elevated")
            << 2 << quarv << registry({ entry(machineKey, productCode, quarvName, msiInstall) })
            << quarvProduct << true
            << QStringList { found.arg(msiCommand), starting, removing.arg(productCode), complete }
            << productCode;
    QTest::newRow("in the machine's 32-bit view, product code in lower case")
            << 2 << quarv
            << registry({ entry(machineKey32, productCode, quarvName,
                                QStringLiteral("msiexec.exe /X%1").arg(productCode.toLower())) })
            << quarvProduct << true
            << QStringList { found.arg(msiCommand.toLower().replace(QLatin1String("msiexec"),
                                                                    QLatin1String("MsiExec"))),
                             starting, removing.arg(productCode), complete }
            << productCode;
    // Without administrator rights only the user's own entries are listed,
    // and nothing is run.
    QTest::newRow("Windows Installer product, not elevated")
            << 3 << quarv
            << registry({ entry(userKey, productCode, quarvName,
                                QStringLiteral("msiexec.exe /X%1").arg(productCode)) })
            << quarvProduct << true
            << QStringList { found.arg(msiCommand),
                             QStringLiteral("Cannot execute uninstall %1 because of missing "
                                            "privileges")
                                     .arg(msiCommand) }
            << QString();

    // Any program of the user can write entries of the user's own: with
    // administrator rights they name nothing to remove, neither under the
    // rule's name nor by the product code the rule gives.
    const QStringList victim { entry(machineKey, victimCode, QStringLiteral("Endpoint Protection"),
                                     QStringLiteral("MsiExec.exe /X%1").arg(victimCode)) };
    const QJsonArray victimProduct { msiProduct(victimCode,
                                                QStringLiteral("Endpoint Protection")) };
    QTest::newRow("the user's own entry naming another product, elevated")
            << 2
            << QJsonObject { { QStringLiteral("name"), QStringLiteral("Quarv Usenet") },
                             { QStringLiteral("uninstall"), QStringLiteral("MsiExec") } }
            << registry(victim
                        + QStringList { entry(userKey, QStringLiteral("Quarv Usenet"),
                                              QStringLiteral("Quarv Usenet"),
                                              QStringLiteral("MsiExec.exe /X%1").arg(victimCode)) })
            << victimProduct << false << QStringList() << QString();
    QTest::newRow("the user's own entry under the rule's product code, elevated")
            << 2 << QJsonObject { { QStringLiteral("uninstall"), productCode } }
            << registry(victim
                        + QStringList { entry(userKey, productCode, quarvName,
                                              QStringLiteral("MsiExec.exe /X%1 %2")
                                                      .arg(victimCode, productCode)) })
            << victimProduct << false << QStringList() << QString();

    // The machine's entry proposes a product; only the Windows Installer
    // says whether it is one, and what it is.
    const QByteArray machineEntry
            = registry({ entry(machineKey, productCode, quarvName, msiInstall) });
    QTest::newRow("a product the Windows Installer does not know")
            << 2 << quarv << machineEntry << QJsonArray() << true
            << QStringList { found.arg(msiCommand), starting, unknown.arg(productCode), complete }
            << QString();
    QTest::newRow("a product that is only advertised")
            << 2 << quarv << machineEntry
            << QJsonArray { msiProduct(productCode, quarvName, QStringLiteral("advertised")) }
            << true
            << QStringList { found.arg(msiCommand), starting, unknown.arg(productCode), complete }
            << QString();
    QTest::newRow("a product of another user")
            << 2 << quarv << machineEntry
            << QJsonArray { msiProduct(productCode, quarvName, QStringLiteral("otherUser")) }
            << true
            << QStringList { found.arg(msiCommand), starting, unknown.arg(productCode), complete }
            << QString();
    QTest::newRow("the Windows Installer names another product")
            << 2 << quarv
            << registry({ entry(machineKey, QStringLiteral("Quarv"), quarvName,
                                QStringLiteral("MsiExec.exe /X%1").arg(victimCode)) })
            << victimProduct << true
            << QStringList { found.arg(QStringLiteral("MsiExec.exe /x %1 /qn").arg(victimCode)),
                             starting,
                             QStringLiteral("The Windows Installer names product %1 'Endpoint "
                                            "Protection', which the rule does not name; nothing "
                                            "is removed")
                                     .arg(victimCode),
                             complete }
            << QString();

    // Nothing but the Windows Installer's removal of one product is run.
    QTest::newRow("MsiExec installing a package")
            << 2 << quarv
            << registry({ entry(machineKey, productCode, quarvName,
                                QStringLiteral("MsiExec.exe /i C:\\Temp\\foo.msi")) })
            << quarvProduct << true
            << QStringList { found.arg(QStringLiteral("MsiExec.exe /i C:\\Temp\\foo.msi")),
                             starting, complete }
            << QString();
    QTest::newRow("product code that is no GUID")
            << 2 << quarv
            << registry({ entry(machineKey, productCode, quarvName,
                                QStringLiteral("MsiExec.exe /I{AAAA-BBBB}")) })
            << quarvProduct << true
            << QStringList { found.arg(QStringLiteral("MsiExec.exe /x {AAAA-BBBB} /qn")), starting,
                             complete }
            << QString();
    QTest::newRow("uninstaller of its own")
            << 2 << quarv
            << registry({ entry(machineKey, productCode, quarvName,
                                QStringLiteral("\"C:\\Program Files\\Quarv\\uninstall.exe\" /S")) })
            << quarvProduct << true
            << QStringList { found.arg(QStringLiteral(
                                     "\"C:\\Program Files\\Quarv\\uninstall.exe\" /S")),
                             starting, complete }
            << QString();
}

void TestOtherPrograms::silentUninstall()
{
    QFETCH(int, elevationType);
    QFETCH(QJsonObject, patterns);
    QFETCH(QByteArray, registryFile);
    QFETCH(QJsonArray, msiProducts);
    QFETCH(bool, found);
    QFETCH(QStringList, logLines);
    QFETCH(QString, removed);
    SimMachine sim(machine(elevationType, registryFile, msiProducts));
    QVERIFY(sim.isSeeded());
    QStringList products;
    for (const QJsonValue &product : qAsConst(msiProducts))
        products.append(product.toObject().value(QStringLiteral("productCode")).toString());
    TestHost host;
    InstallerBackend backend(&host);

    const bool matched
            = backend.silentUninstall(rule(patterns, Model::SoftwareRule::Uninstall), 30);
    // What was run first, then what was said.
    const QJsonObject runas = lastSimEvent(QStringLiteral("runas"));
    if (removed.isEmpty()) {
        QCOMPARE(runas, QJsonObject());
        QCOMPARE(simMsiProductCodes(), products);
        QCOMPARE(matched, found);
        QCOMPARE(host.deliveredLines(), logLines);
        return;
    }
    products.removeOne(removed);
    QCOMPARE(simMsiProductCodes(), products);
    // Windows' own MsiExec, from the system folder, never one found on a
    // search path.
    const QFileInfo program(runas.value(QStringLiteral("program")).toString());
    QCOMPARE(program.fileName(), QStringLiteral("msiexec.exe"));
    QCOMPARE(program.absolutePath(), systemFolder());
    QCOMPARE(runas.value(QStringLiteral("parameters")).toString(),
             QStringLiteral("/x %1 /qn").arg(removed));
    QCOMPARE(runas.value(QStringLiteral("wait")).toBool(), true);
    QCOMPARE(runas.value(QStringLiteral("exitCode")).toInt(), 0);
    const QJsonObject wait = lastSimEvent(QStringLiteral("wait"));
    QCOMPARE(wait.value(QStringLiteral("milliseconds")).toInt(), 30000);
    QCOMPARE(wait.value(QStringLiteral("result")).toString(), QStringLiteral("WAIT_OBJECT_0"));
    QCOMPARE(matched, found);
    QCOMPARE(host.deliveredLines(), logLines);
}

void TestOtherPrograms::nothingToUninstall()
{
    const QString name = QStringLiteral("Quarv Usenet 1.9");
    SimMachine sim(machine(2,
                           registry({ entry(machineKey, productCode, name,
                                            QStringLiteral("MsiExec.exe /I%1").arg(productCode)) }),
                           { msiProduct(productCode, name) }));
    QVERIFY(sim.isSeeded());
    TestHost host;
    InstallerBackend backend(&host);

    QVERIFY(!backend.silentUninstall(rule({ { QStringLiteral("name"), QStringLiteral("Other") } },
                                          Model::SoftwareRule::Uninstall),
                                     30));
    QVERIFY(host.deliveredLines().isEmpty());
    QVERIFY(lastSimEvent(QStringLiteral("runas")).isEmpty());
    QCOMPARE(simMsiProductCodes(), QStringList { productCode });
}

QTEST_GUILESS_MAIN(TestOtherPrograms)
#include "tst_otherprograms.moc"
