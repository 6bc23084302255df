#include "platform/environment.h"
#include "platform/msi.h"
#include "platform/registry.h"
#include "platform/shellexecute.h"
#include "tests/support/simmachine.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QtTest>

using namespace platform;

namespace {

// The registry text below spells out this code again, so both must change together. Braces
// included it has 38 characters.
const QString productCode = QStringLiteral("{6F3C2A10-1B2C-4D5E-8F90-A1B2C3D4E5F6}");
const QString otherProductCode = QStringLiteral("{00000000-1111-2222-3333-444444444444}");
const char16_t uninstallKey[] = u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

// A machine whose product is registered in every place Windows Installer
// uses, beside another product that must stay.
const char registry[] = R"reg(Windows Registry Editor Version 5.00

[HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\{6F3C2A10-1B2C-4D5E-8F90-A1B2C3D4E5F6}]
"DisplayName"="Old Quarv (64-bit)"
"UninstallString"="MsiExec.exe /X{6F3C2A10-1B2C-4D5E-8F90-A1B2C3D4E5F6}"

[HKEY_LOCAL_MACHINE\SOFTWARE\WOW6432Node\Microsoft\Windows\CurrentVersion\Uninstall\{6F3C2A10-1B2C-4D5E-8F90-A1B2C3D4E5F6}]
"DisplayName"="Old Quarv"

[HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Uninstall\{6F3C2A10-1B2C-4D5E-8F90-A1B2C3D4E5F6}]
"DisplayName"="Old Quarv"

[HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Uninstall\{6F3C2A10-1B2C-4D5E-8F90-A1B2C3D4E5F6}\Details]
"Note"="a subkey goes with its product"

[HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\{00000000-1111-2222-3333-444444444444}]
"DisplayName"="Other"
)reg";

struct Place
{
    HKEY root;
    REGSAM view;
};
// The other product is registered in the 64-bit view of HKEY_LOCAL_MACHINE only, so tests look for
// it through entry 0, which must keep its position.
const Place productPlaces[] = {
    { HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY },
    { HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY },
    { HKEY_CURRENT_USER, KEY_WOW64_64KEY },
};

bool productExists(const Place &place, const QString &code)
{
    const std::u16string path = uninstallKey + code.toStdU16String();
    HKEY key = nullptr;
    // Any failure counts as absent, even one that has nothing to do with a missing key. That is
    // why a test expecting 0 places first checks for 3.
    if (RegOpenKeyExW(place.root, path.c_str(), 0, KEY_READ | place.view, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

int productPlaceCount()
{
    int count = 0;
    for (const Place &place : productPlaces)
        count += productExists(place, productCode);
    return count;
}

// The Windows Installer's record of the product, in the given state.
QJsonObject productRecord(const QString &state)
{
    return { { QStringLiteral("productCode"), productCode },
             { QStringLiteral("state"), state },
             { QStringLiteral("properties"),
               QJsonObject { { QStringLiteral("ProductName"), QStringLiteral("Old Quarv") } } } };
}

// A machine whose registry and Windows Installer hold the product, beside
// the other product, with more of machine.json.
QMap<QString, QByteArray> machineFiles(QJsonObject machineJson = {},
                                       const QString &state = QStringLiteral("installed"))
{
    machineJson.insert(
            QStringLiteral("msiProducts"),
            QJsonArray { productRecord(state),
                         QJsonObject { { QStringLiteral("productCode"), otherProductCode } } });
    return { { QStringLiteral("registry.reg"), QByteArray(registry) },
             { QStringLiteral("machine.json"), QJsonDocument(machineJson).toJson() } };
}

// The program with "%SYSTEM%" as the current machine's system folder.
QString inSystemFolder(QString program)
{
    WCHAR folder[MAX_PATH] = {};
    const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    return program.replace(QLatin1String("%SYSTEM%"), QString::fromUtf16(folder, int(length)));
}

// Runs MsiExec with "runas" as the backend does, waiting for it; the exit
// code, or -1 when it could not be started or did not end.
qint64 runMsiExec(const QString &program, const QString &parameters)
{
    // The structure only borrows pointers, so both strings must outlive the ShellExecuteExW call.
    const std::u16string file = program.toStdU16String();
    const std::u16string commandLine = parameters.toStdU16String();
    SHELLEXECUTEINFOW info {};
    info.cbSize = sizeof info;
    // Without this flag hProcess is not filled in, and there would be nothing to wait for.
    info.fMask = SEE_MASK_NOCLOSEPROCESS;
    info.lpVerb = u"runas";
    info.lpFile = file.c_str();
    info.lpParameters = commandLine.c_str();
    info.nShow = SW_SHOW;
    if (!ShellExecuteExW(&info))
        return -1;
    const UniqueHandle process(info.hProcess);
    DWORD exitCode = 0;
    // The exit code is read only after the wait succeeds, because a process still running would
    // report STILL_ACTIVE (259) as if it were its result.
    if (WaitForSingleObject(process.get(), 30000) != WAIT_OBJECT_0
        || !GetExitCodeProcess(process.get(), &exitCode))
        return -1;
    // The wider return type keeps an exit code of 0xFFFFFFFF as 4294967295, distinct from the -1
    // for failure.
    return exitCode;
}

} // namespace

class tst_MsiExec : public QObject
{
    Q_OBJECT

private slots:
    void removesProductEverywhere_data();
    void removesProductEverywhere();
    void rejectsBadCommandLine_data();
    void rejectsBadCommandLine();
    void unknownProduct_data();
    void unknownProduct();
    void msiExecElsewhereIsAnotherProgram();
    void productQueries_data();
    void productQueries();
    void propertyBuffers();
    void refusedPromptRemovesNothing();
};

void tst_MsiExec::removesProductEverywhere_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("parameters");
    QTest::addColumn<QString>("state");

    const QString installed = QStringLiteral("installed");
    QTest::newRow("from the system folder, as the backend starts it")
            << QStringLiteral("%SYSTEM%\\msiexec.exe")
            << QStringLiteral("/x %1 /qn").arg(productCode) << installed;
    QTest::newRow("named alone") << QStringLiteral("MsiExec.exe")
                                 << QStringLiteral("/x %1 /qn").arg(productCode) << installed;
    QTest::newRow("drive form, other letter case, dashes")
            << QStringLiteral("C:\\Windows\\System32\\msiexec.exe")
            << QStringLiteral("-X %1 -QN").arg(productCode.toLower()) << installed;
    QTest::newRow("long switches, no extension")
            << QStringLiteral("MSIEXEC")
            << QStringLiteral("/uninstall %1 /quiet /norestart").arg(productCode) << installed;
    QTest::newRow("an advertised product")
            << QStringLiteral("MsiExec.exe") << QStringLiteral("/x %1 /qn").arg(productCode)
            << QStringLiteral("advertised");
}

void tst_MsiExec::removesProductEverywhere()
{
    QFETCH(QString, program);
    QFETCH(QString, parameters);
    QFETCH(QString, state);
    const SimMachine machine(machineFiles({}, state));
    QVERIFY(machine.isSeeded());
    QCOMPARE(productPlaceCount(), 3);
    program = inSystemFolder(program);

    QCOMPARE(runMsiExec(program, parameters), 0);

    QCOMPARE(productPlaceCount(), 0);
    QVERIFY(productExists(productPlaces[0], otherProductCode));
    QCOMPARE(simMsiProductCodes(), QStringList { otherProductCode });
    const QJsonObject event = lastSimEvent(QStringLiteral("runas"));
    QCOMPARE(event.value(QStringLiteral("program")).toString(), program);
    QCOMPARE(event.value(QStringLiteral("parameters")).toString(), parameters);
    QCOMPARE(event.value(QStringLiteral("outcome")).toString(), QStringLiteral("started"));
    QCOMPARE(event.value(QStringLiteral("exitCode")).toInt(), 0);
}

void tst_MsiExec::rejectsBadCommandLine_data()
{
    QTest::addColumn<QString>("parameters");

    QTest::newRow("nothing") << QString();
    QTest::newRow("no product") << QStringLiteral("/x /qn");
    QTest::newRow("install instead of remove") << QStringLiteral("/i %1 /qn").arg(productCode);
    // Taking 36 characters from index 1 drops just the two braces.
    QTest::newRow("product code without braces")
            << QStringLiteral("/x %1 /qn").arg(productCode.mid(1, 36));
    // The argument begins with a complete product code but goes on after it; only a code standing
    // alone is accepted.
    QTest::newRow("a key path for a product")
            << QStringLiteral("/x %1\\..\\..\\Uninstall /qn").arg(productCode);
    QTest::newRow("unknown switch") << QStringLiteral("/x %1 /qn /z").arg(productCode);
    QTest::newRow("two products")
            << QStringLiteral("/x %1 /x %2 /qn").arg(productCode, otherProductCode);
    QTest::newRow("switch without a mark") << QStringLiteral("x %1 qn").arg(productCode);
}

void tst_MsiExec::rejectsBadCommandLine()
{
    QFETCH(QString, parameters);
    const SimMachine machine(machineFiles());
    QVERIFY(machine.isSeeded());

    // 1639 is ERROR_INVALID_COMMAND_LINE. It comes from the process itself, so the start succeeded
    // and the rejection is an exit code, not -1.
    QCOMPARE(runMsiExec(QStringLiteral("MsiExec.exe"), parameters), 1639);

    QCOMPARE(productPlaceCount(), 3);
    QVERIFY(productExists(productPlaces[0], otherProductCode));
    QCOMPARE(lastSimEvent(QStringLiteral("runas")).value(QStringLiteral("exitCode")).toInt(), 1639);
}

void tst_MsiExec::unknownProduct_data()
{
    QTest::addColumn<QString>("productToRemove");
    QTest::addColumn<QString>("state");

    QTest::newRow("not in the Windows Installer")
            << QStringLiteral("{11111111-2222-3333-4444-555555555555}")
            << QStringLiteral("installed");
    // Its uninstall entry alone does not make a product one.
    QTest::newRow("installed for another user") << productCode << QStringLiteral("otherUser");
}

void tst_MsiExec::unknownProduct()
{
    QFETCH(QString, productToRemove);
    QFETCH(QString, state);
    const SimMachine machine(machineFiles({}, state));
    QVERIFY(machine.isSeeded());
    QCOMPARE(runMsiExec(QStringLiteral("MsiExec.exe"),
                        QStringLiteral("/x %1 /qn").arg(productToRemove)),
             1605);
    QCOMPARE(productPlaceCount(), 3);
    QCOMPARE(simMsiProductCodes(), (QStringList { productCode, otherProductCode }));
}

// Only Windows' own MsiExec is the Windows Installer: a program of that name
// in another folder must be there to start, and is not the simulated one.
void tst_MsiExec::msiExecElsewhereIsAnotherProgram()
{
    const SimMachine machine(machineFiles());
    QVERIFY(machine.isSeeded());
    QCOMPARE(runMsiExec(QStringLiteral("C:\\Users\\User\\Downloads\\msiexec.exe"),
                        QStringLiteral("/x %1 /qn").arg(productCode)),
             -1);
    QCOMPARE(GetLastError(), ERROR_FILE_NOT_FOUND);
    QCOMPARE(productPlaceCount(), 3);
    QCOMPARE(lastSimEvent(QStringLiteral("runas")).value(QStringLiteral("outcome")).toString(),
             QStringLiteral("file not found"));
}

void tst_MsiExec::refusedPromptRemovesNothing()
{
    const SimMachine machine(
            machineFiles({ { QStringLiteral("elevationPrompt"), QStringLiteral("refuse") } }));
    QVERIFY(machine.isSeeded());
    QCOMPARE(
            runMsiExec(QStringLiteral("MsiExec.exe"), QStringLiteral("/x %1 /qn").arg(productCode)),
            -1);
    QCOMPARE(GetLastError(), ERROR_CANCELLED);
    QCOMPARE(productPlaceCount(), 3);
    QCOMPARE(lastSimEvent(QStringLiteral("runas")).value(QStringLiteral("outcome")).toString(),
             QStringLiteral("refused"));
}

// What the Windows Installer answers of the product in each state.
void tst_MsiExec::productQueries_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<int>("installState");
    QTest::addColumn<uint>("nameResult");
    QTest::addColumn<uint>("versionResult");

    QTest::newRow("installed") << QStringLiteral("installed") << INSTALLSTATE_DEFAULT
                               << ERROR_SUCCESS << ERROR_SUCCESS;
    // Offered for installing on first use: a name, but no installation's
    // version.
    QTest::newRow("advertised") << QStringLiteral("advertised") << INSTALLSTATE_ADVERTISED
                                << ERROR_SUCCESS << ERROR_UNKNOWN_PROPERTY;
    QTest::newRow("another user's") << QStringLiteral("otherUser") << INSTALLSTATE_ABSENT
                                    << ERROR_UNKNOWN_PRODUCT << ERROR_UNKNOWN_PRODUCT;
}

void tst_MsiExec::productQueries()
{
    QFETCH(QString, state);
    QFETCH(int, installState);
    QFETCH(uint, nameResult);
    QFETCH(uint, versionResult);
    QJsonObject product = productRecord(state);
    product.insert(QStringLiteral("properties"),
                   QJsonObject { { QStringLiteral("ProductName"), QStringLiteral("Old Quarv") },
                                 { QStringLiteral("VersionString"), QStringLiteral("0.9.0") } });
    const SimMachine machine({ { QStringLiteral("machine.json"),
                                 QJsonDocument(QJsonObject { { QStringLiteral("msiProducts"),
                                                               QJsonArray { product } } })
                                         .toJson() } });
    QVERIFY(machine.isSeeded());
    const std::u16string code = productCode.toStdU16String();
    // Product codes are GUIDs, whatever their letter case.
    const std::u16string lowerCase = productCode.toLower().toStdU16String();

    QCOMPARE(MsiQueryProductStateW(code.c_str()), installState);
    QCOMPARE(MsiQueryProductStateW(lowerCase.c_str()), installState);
    WCHAR value[16] = {};
    DWORD size = 16;
    QCOMPARE(MsiGetProductInfoW(lowerCase.c_str(), INSTALLPROPERTY_PRODUCTNAME, value, &size),
             nameResult);
    if (nameResult == ERROR_SUCCESS) {
        QCOMPARE(QString::fromUtf16(value), QStringLiteral("Old Quarv"));
        QCOMPARE(size, DWORD(9));
    }
    size = 16;
    QCOMPARE(MsiGetProductInfoW(code.c_str(), INSTALLPROPERTY_VERSIONSTRING, value, &size),
             versionResult);
    if (versionResult == ERROR_SUCCESS)
        QCOMPARE(QString::fromUtf16(value), QStringLiteral("0.9.0"));
    size = 16;
    QCOMPARE(MsiGetProductInfoW(code.c_str(), u"Publisher", value, &size),
             nameResult == ERROR_SUCCESS ? ERROR_UNKNOWN_PROPERTY : ERROR_UNKNOWN_PRODUCT);
}

// Lengths count units without the terminating zero, as the Windows Installer
// counts them.
void tst_MsiExec::propertyBuffers()
{
    const SimMachine machine(machineFiles());
    QVERIFY(machine.isSeeded());
    const std::u16string code = productCode.toStdU16String();

    DWORD size = 0;
    QCOMPARE(MsiGetProductInfoW(code.c_str(), INSTALLPROPERTY_PRODUCTNAME, nullptr, &size),
             ERROR_SUCCESS);
    QCOMPARE(size, DWORD(9));
    WCHAR value[16] = { u'x', u'x', u'x' };
    size = 9;
    QCOMPARE(MsiGetProductInfoW(code.c_str(), INSTALLPROPERTY_PRODUCTNAME, value, &size),
             UINT(ERROR_MORE_DATA));
    QCOMPARE(size, DWORD(9));
    size = 10;
    QCOMPARE(MsiGetProductInfoW(code.c_str(), INSTALLPROPERTY_PRODUCTNAME, value, &size),
             ERROR_SUCCESS);
    QCOMPARE(QString::fromUtf16(value), QStringLiteral("Old Quarv"));
    QCOMPARE(size, DWORD(9));
}

QTEST_GUILESS_MAIN(tst_MsiExec)
#include "tst_msiexec.moc"
